/*
 * Fetches the application's XCB connection from Qt and interns atoms over it, waiting for each
 * reply.
 */
#include "toolkit/X11.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace tk {

xcb_connection_t *X11Connection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t X11Atom(xcb_connection_t *connection, const char *name, bool onlyIfExists)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, onlyIfExists, quint16(std::strlen(name)), name),
        nullptr);
    // A failed request gives a null reply, which std::free accepts; the atom is copied out before
    // the release.
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace tk
