/*
 * Steers Qt to X11 through its environment variable; an empty variable counts as an unset one.
 */
#include "toolkit/Platform.h"

#include <QByteArray>
#include <QtGlobal>

namespace tk {

void choosePlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace tk
