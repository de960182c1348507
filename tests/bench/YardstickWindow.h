// The start-up benchmark's yardstick: a bare window like the game's main
// window (its size, face and menus) and nothing of the game. The chart
// windows build the same one, so what they add is all that differs.
#pragma once

#include "toolkit/Fonts.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QString>

inline void buildYardstickWindow(QMainWindow &window, const QString &title)
{
    window.setWindowTitle(title);
    window.setFont(tk::designFont(tk::kPGothic, 12));
    window.menuBar()->setNativeMenuBar(false);
    QMenu *game = window.menuBar()->addMenu(QStringLiteral("ぽてりん"));
    game->addAction(QStringLiteral("はじめ"));
    game->addAction(QStringLiteral("リセット"));
    game->addAction(QStringLiteral("おしまい"));
    window.menuBar()
        ->addMenu(QStringLiteral("バージョン情報"))
        ->addAction(QStringLiteral("バージョン情報"));
    window.resize(842, 615 + window.menuBar()->sizeHint().height());
}
