// The few X11 calls the toolkit makes itself, where Qt has no interface: the
// window manager's hints and what it tells of a window's frame.
#pragma once

#include <xcb/xcb.h>

namespace tk {

/// The connection to the X server the application runs on; nullptr on any
/// other platform.
xcb_connection_t *X11Connection();

/// The atom of the name on the connection. With onlyIfExists, XCB_ATOM_NONE
/// when no client has made it yet (then no window can carry it); otherwise it
/// is made. XCB_ATOM_NONE also when the server does not answer.
xcb_atom_t X11Atom(xcb_connection_t *connection, const char *name, bool onlyIfExists);

} // namespace tk
