// What the small X tools of the tests share: atoms by name, and replies and
// events freed with their owner.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

/// Frees what xcb hands over (replies, events, errors) with its owner.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

/// The atom named, made if the server has none yet; XCB_ATOM_NONE when the
/// server does not answer.
inline xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}
