// The push button of the game's windows.
#pragma once

#include <QPushButton>
#include <QRect>
#include <QString>

#include <functional>

namespace tk {

/// A push button whose OnClick can also be run from code. A button that is
/// disabled or hidden while it has the focus gives it up to its window (see
/// tk::KeepFocusInWindow), not to the next control.
class TButton : public QPushButton {
public:
    TButton(QWidget *parent, const QString &caption, QRect bounds);

    /// Runs OnClick at once and to its end, whatever the button's enabled or
    /// visible state. Errors go to the caller.
    void Click();
    bool Enabled() const { return isEnabled(); }
    void SetEnabled(bool enabled) { setEnabled(enabled); }

    std::function<void()> OnClick;
};

} // namespace tk
