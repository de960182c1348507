// The platform plugin Qt runs the game on, chosen before the application object
// is made.
#pragma once

namespace tk {

/// Picks the X11 platform (XWayland) in a Wayland session that also offers an X
/// display, unless the player chose a platform in QT_QPA_PLATFORM: the game
/// centres its main window and keeps its dialogs where they were, which a
/// Wayland compositor does not let a client do. Call before the application
/// object is made.
void choosePlatform();

} // namespace tk
