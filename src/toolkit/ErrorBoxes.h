// The application's two error channels and the guard every event handler runs in.
#pragma once

#include "base/Errors.h"

#include <QString>

#include <exception>
#include <utility>

namespace tk {

/// Picks the X11 platform (XWayland) in a Wayland session that also offers an X
/// display, unless the player chose a platform in QT_QPA_PLATFORM: the game
/// centres its main window and keeps its dialogs where they were, which a
/// Wayland compositor does not let a client do. Call before the application
/// object is made.
void choosePlatform();

/// The program file's name without directory and extension: the caption of the
/// error box.
QString applicationTitle();

/// Channel 1: the application's error box for an error that left an event
/// handler. Modal, stop icon, one OK button; returns when it is dismissed.
void showException(const std::exception &error);

/// Text of the fatal start-up box: class, module, code location and message.
QString fatalText(const Exception &error);

/// Channel 2: the fatal start-up box. Returns the process exit code, 1.
int showFatal(const Exception &error);

/// Runs an event handler; an error that escapes it is reported in the error box
/// and the program goes on with whatever state the handler left behind.
template <typename Handler> void guarded(Handler &&handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception &error) {
        showException(error);
    }
}

/// Builds a window the way the program's start-up does: the reference is set
/// before construction starts (so the window's creation handler can use it) and
/// cleared again if construction fails.
template <typename Form> void CreateForm(Form *&reference)
{
    reference = nullptr;
    try {
        new Form(reference);
    } catch (...) {
        reference = nullptr;
        throw;
    }
}

} // namespace tk
