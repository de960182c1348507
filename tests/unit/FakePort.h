// A window port made of plain values that records every effect in order.
#pragma once

#include "game/Game.h"
#include "toolkit/Errors.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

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
    void setElapsedCaption(const QString &caption) override
    {
        log << QStringLiteral("elapLabel=") + caption;
        elapsedCaption = caption;
    }
    void setCountdownCaption(const QString &caption) override
    {
        log << QStringLiteral("cdl=") + caption;
        countdownCaption = caption;
    }
    void setCountdownVisible(bool visible) override
    {
        log << QStringLiteral("cdl.Visible=%1").arg(visible);
        countdownVisible = visible;
    }
    void setStartEnabled(bool enabled) override
    {
        log << QStringLiteral("hajime1.Enabled=%1").arg(enabled);
        startEnabled = enabled;
    }
    void clickHiddenStart() override
    {
        log << QStringLiteral("hajime.Click");
        if (onHiddenStart)
            onHiddenStart();
    }
    void setCountdownInterval(quint32 interval) override
    {
        log << QStringLiteral("hajimetimer=%1").arg(interval);
        countdownInterval = interval;
    }
    void setBlinkInterval(quint32 interval) override
    {
        log << QStringLiteral("Timer0=%1").arg(interval);
        blinkInterval = interval;
    }
    // A stopwatch on a virtual clock, as the real one behaves.
    void stopwatchStart() override
    {
        log << QStringLiteral("HITimer.Start");
        if (!stopwatchEnabled) {
            stopwatchEnabled = true; // stored even when arming fails
            if (failStopwatchArming && stopwatchInterval != 0)
                throw EHITimerError(QStringLiteral("No timer available"));
        }
        startTime = clock;
    }
    void stopwatchStop() override
    {
        log << QStringLiteral("HITimer.Stop");
        stoppedElapsed = clock - startTime;
        stopwatchEnabled = false;
    }
    quint32 stopwatchElapsed() const override
    {
        return stopwatchEnabled ? clock - startTime : stoppedElapsed;
    }
    void setStopwatchInterval(quint32 interval) override
    {
        log << QStringLiteral("HITimer.Interval=%1").arg(interval);
        if (interval == stopwatchInterval)
            return;
        stopwatchInterval = interval;
        if (failStopwatchArming && stopwatchEnabled && interval != 0)
            throw EHITimerError(QStringLiteral("No timer available"));
    }
    void rankBestTime() override { log << QStringLiteral("RankBestTime"); }
    void saveBestTimes() override { log << QStringLiteral("SaveBestTimes"); }

    /// The log without the per-apple lines.
    QStringList steps() const
    {
        QStringList result;
        for (const QString &line : log)
            if (!line.startsWith(QLatin1String("ap")))
                result << line;
        return result;
    }

    std::array<FakeApple, game::kApples + 1> apples{};
    QSet<QString> failingPictures;
    QString basketPicture;
    QString countCaption = QStringLiteral("0");
    QString elapsedCaption = QStringLiteral("0'00\"00");
    QString countdownCaption;
    bool countdownVisible = false;
    bool startEnabled = true;
    quint32 countdownInterval = 0;
    quint32 blinkInterval = 0;
    std::function<void()> onHiddenStart;
    quint32 clock = 0;
    quint32 startTime = 0;
    quint32 stoppedElapsed = 0;
    bool stopwatchEnabled = true;
    quint32 stopwatchInterval = 0;
    bool failStopwatchArming = false;
    QStringList log;
};

} // namespace testing_support
