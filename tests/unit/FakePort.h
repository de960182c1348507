// A window port made of plain values that records every effect in order.
#pragma once

#include "game/Game.h"
#include "toolkit/Errors.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>

namespace testing_support {

struct FakeApple {
    int left = 0;
    int top = 0;
    bool visible = true;
    game::DragMode mode = game::DragMode::Manual;
};

class FakePort : public game::GamePort {
public:
    FakePort()
    {
        for (int n = 1; n <= game::kApples; ++n) {
            apples[n].left = game::DesignPlace(n).left;
            apples[n].top = game::DesignPlace(n).top;
        }
    }

    int appleLeft(int n) const override { return apples.at(n).left; }
    int appleTop(int n) const override { return apples.at(n).top; }
    int appleWidth(int) const override { return 65; }
    int appleHeight(int) const override { return 65; }
    void setAppleLeft(int n, int left) override
    {
        log << QStringLiteral("ap%1.Left=%2").arg(n).arg(left);
        apples.at(n).left = left;
    }
    void setAppleTop(int n, int top) override
    {
        log << QStringLiteral("ap%1.Top=%2").arg(n).arg(top);
        apples.at(n).top = top;
    }
    bool appleVisible(int n) const override { return apples.at(n).visible; }
    void setAppleVisible(int n, bool visible) override
    {
        log << QStringLiteral("ap%1.Visible=%2").arg(n).arg(visible);
        apples.at(n).visible = visible;
    }
    void setAppleDragMode(int n, game::DragMode mode) override
    {
        log << QStringLiteral("ap%1.DragMode=%2")
                   .arg(n)
                   .arg(mode == game::DragMode::Automatic ? "auto" : "manual");
        apples.at(n).mode = mode;
    }
    void bringAppleToFront(int n) override { log << QStringLiteral("ap%1.BringToFront").arg(n); }
    int basketLeft() const override { return 744; }
    int basketTop() const override { return 459; }
    void bringBasketToFront() override { log << QStringLiteral("kago.BringToFront"); }
    void loadBasketPicture(const QString &fileName) override
    {
        log << QStringLiteral("load ") + fileName;
        if (failingPictures.contains(fileName))
            throw EFOpenError(QStringLiteral("ファイル %1 は開けません").arg(fileName));
        basketPicture = fileName;
    }
    void playDropSound() override { log << QStringLiteral("play"); }
    void setCountCaption(const QString &caption) override
    {
        log << QStringLiteral("lkazu=") + caption;
        countCaption = caption;
    }

    std::array<FakeApple, game::kApples + 1> apples{};
    QSet<QString> failingPictures;
    QString basketPicture;
    QString countCaption = QStringLiteral("0");
    QStringList log;
};

} // namespace testing_support
