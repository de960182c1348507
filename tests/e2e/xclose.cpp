/*
 * xclose <window-id>
 *
 * Asks a top-level window to close the way a window manager's close box does:
 * sends it a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. Fails when
 * the window does not take part in WM_DELETE_WINDOW (a window manager would
 * then kill the client instead, which is not what a test wants).
 *
 * The window id may be decimal (as xdotool prints it) or hex with 0x.
 */
#include "XcbSupport.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

/* Whether WM_PROTOCOLS of the window lists WM_DELETE_WINDOW. */
static int takes_delete(xcb_connection_t *c, xcb_window_t w, xcb_atom_t protocols,
                        xcb_atom_t delete_window)
{
    xcb_generic_error_t *err = nullptr;
    xcb_get_property_reply_t *r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, protocols, XCB_ATOM_ATOM, 0, 64), &err);
    if (err) {
        fprintf(stderr, "xclose: window 0x%x: X error %d reading WM_PROTOCOLS\n", w,
                err->error_code);
        free(err);
        return -1;
    }
    int found = 0;
    if (r && r->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(r));
        int n = xcb_get_property_value_length(r) / 4;
        for (int i = 0; i < n; ++i)
            if (atoms[i] == delete_window)
                found = 1;
    }
    free(r);
    return found;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: xclose <window-id>\n");
        return 2;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long id = strtoul(argv[1], &end, 0);
    if (errno || !end || *end || id == 0 || id > 0xffffffffUL) {
        fprintf(stderr, "xclose: not a window id: %s\n", argv[1]);
        return 2;
    }
    const auto window = static_cast<xcb_window_t>(id);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "xclose: cannot connect to the X display\n");
        return 1;
    }
    xcb_atom_t protocols = intern(c, "WM_PROTOCOLS");
    xcb_atom_t delete_window = intern(c, "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || delete_window == XCB_ATOM_NONE) {
        fprintf(stderr, "xclose: cannot intern the WM_PROTOCOLS atoms\n");
        xcb_disconnect(c);
        return 1;
    }

    int takes = takes_delete(c, window, protocols, delete_window);
    if (takes <= 0) {
        if (takes == 0)
            fprintf(stderr, "xclose: window 0x%x does not take WM_DELETE_WINDOW\n", window);
        xcb_disconnect(c);
        return 1;
    }

    xcb_client_message_event_t ev;
    memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = protocols;
    ev.data.data32[0] = delete_window;
    ev.data.data32[1] = XCB_CURRENT_TIME;

    xcb_void_cookie_t cookie = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                      reinterpret_cast<const char *>(&ev));
    xcb_generic_error_t *err = xcb_request_check(c, cookie);
    if (err) {
        fprintf(stderr, "xclose: X error %d sending to window 0x%x\n", err->error_code, window);
        free(err);
        xcb_disconnect(c);
        return 1;
    }
    xcb_disconnect(c);
    return 0;
}
