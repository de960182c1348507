// The application's two error boxes, for an error that left an event handler and
// for one that stopped the start-up, and the guard every event handler runs in.
#pragma once

#include "base/Errors.h"

#include <QString>

#include <exception>
#include <utility>

namespace tk {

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

} // namespace tk
