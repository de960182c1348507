// The main window as the game sees it: the operations the game's handlers need
// of the window's controls, and nothing of any window system.
#pragma once

#include "besttimes/BestTimes.h"

#include <QString>

namespace game {

enum class DragMode { Manual, Automatic };

class GamePort {
public:
    virtual ~GamePort() = default;

    // Apples, numbered 1 .. kApples.
    virtual int appleLeft(int n) const = 0;
    virtual int appleTop(int n) const = 0;
    virtual int appleWidth(int n) const = 0;
    virtual int appleHeight(int n) const = 0;
    virtual void setAppleLeft(int n, int left) = 0;
    virtual void setAppleTop(int n, int top) = 0;
    virtual bool appleVisible(int n) const = 0;
    virtual void setAppleVisible(int n, bool visible) = 0;
    virtual void setAppleDragMode(int n, DragMode mode) = 0;
    virtual void bringAppleToFront(int n) = 0;

    // The basket.
    virtual int basketLeft() const = 0;
    virtual int basketTop() const = 0;
    virtual void bringBasketToFront() = 0;
    /// Loads a picture file into the basket; raises when the file cannot be used.
    virtual void loadBasketPicture(const QString &fileName) = 0;

    /// The drop sound.
    virtual void playDropSound() = 0;

    // Labels and buttons.
    virtual void setCountCaption(const QString &caption) = 0; // lkazu
    virtual void setElapsedCaption(const QString &caption) = 0; // elapLabel
    virtual void setCountdownCaption(const QString &caption) = 0; // cdl
    virtual void setCountdownVisible(bool visible) = 0;
    virtual void setStartEnabled(bool enabled) = 0; // hajime1
    /// Clicks the hidden start-of-play button from code: runs its handler to its end.
    virtual void clickHiddenStart() = 0;

    // Timers; an interval of 0 stops one.
    virtual void setCountdownInterval(quint32 interval) = 0; // hajimetimer
    virtual void setBlinkInterval(quint32 interval) = 0; // Timer0

    // The best times.
    /// Shows the table in the best-time panel.
    virtual void showBestTimes(const besttimes::Table &table) = 0;
    /// Asks the player for a name for a new best time: shows the name dialog
    /// with an empty field and returns the field's text once it is closed,
    /// however it was closed.
    virtual QString askName() = 0;
};

} // namespace game
