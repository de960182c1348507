// The main window as the game sees it: the operations the game's handlers need
// of the window's controls, and nothing of any window system.
#pragma once

#include <QString>

namespace game {

enum class DragMode { Manual, Automatic };

class GamePort {
public:
    virtual ~GamePort() = default;

    // Apples, numbered 1 .. 20.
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
    /// The count label.
    virtual void setCountCaption(const QString &caption) = 0;
};

} // namespace game
