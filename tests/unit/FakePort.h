// A window port made of plain values that records every effect in order, and
// a game wired to it as the main window wires the real one.
#pragma once

#include "base/Errors.h"
#include "base/Stopwatch.h"
#include "besttimes/BestTimeFile.h"
#include "besttimes/BestTimes.h"
#include "game/Game.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <functional>
#include <utility>

namespace testing_support {

/// The port's record of effects: a list of lines that, before each line is
/// added, lets an onlooker add what it saw change since the line before.
class EffectLog : public QStringList {
public:
    EffectLog &operator<<(const QString &line)
    {
        if (beforeEachLine)
            beforeEachLine();
        append(line);
        return *this;
    }
    std::function<void()> beforeEachLine;
};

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
    void showBestTimes(const besttimes::Table &table) override
    {
        log << QStringLiteral("show best times");
        shownTimes = table;
    }
    QString askName() override
    {
        log << QStringLiteral("ask name");
        if (onAskName)
            onAskName();
        return typedName;
    }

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
    /// The table as last shown, the name the player types and what happens
    /// while the name dialog is up.
    besttimes::Table shownTimes;
    QString typedName;
    std::function<void()> onAskName;
    EffectLog log;
};

/// The milliseconds of the stopwatch's clock, set by the test.
struct FakeCounter {
    quint32 value = 0;
};

/// A game on the fake window, wired as the main window wires it, with a
/// stopwatch on a clock the test sets, a blink draw of timeOfDay % 20, and its
/// best-time file in a folder of its own. The stopwatch's display tick is
/// armed on the event loop, which the unit tests do not run: a test calls the
/// tick's handler itself. Each arming and stopping of the display tick is
/// noted in the port's log where it happened among the port's effects, as
/// "HITimer armed <interval>" and "HITimer killed".
class FakeGame {
public:
    FakeGame()
    {
        port.onHiddenStart = [this] { game.hajimeClick(); };
        game.HITimer.OnTimer = [this](THITimer *) { game.HITimerTimer(); };
        game.HITimer.Loaded();
        noteDisplayTick();
        port.log.beforeEachLine = [this] { noteDisplayTick(); };
    }

    QString bestTimeFile() const { return dir.filePath(besttimes::kFileName); }

    QTemporaryDir dir;
    FakePort port;
    FakeCounter counter;
    quint32 timeOfDay = 0;
    game::Game game{
        port,
        {{[this] { return timeOfDay; }, [](quint32 seed) { return int(seed % game::kApples); }},
         [this] { return THITimer::Clock::time_point(std::chrono::milliseconds(counter.value)); },
         bestTimeFile()}};

private:
    /// Notes a change of the display tick's id since the last look.
    void noteDisplayTick()
    {
        const quint32 id = game.HITimer.TimerID();
        if (id == tickId_)
            return;
        const auto note = std::exchange(port.log.beforeEachLine, nullptr);
        if (tickId_ != 0)
            port.log << QStringLiteral("HITimer killed");
        if (id != 0)
            port.log << QStringLiteral("HITimer armed %1").arg(game.HITimer.Interval());
        port.log.beforeEachLine = note;
        tickId_ = id;
    }

    quint32 tickId_ = 0;
};

} // namespace testing_support
