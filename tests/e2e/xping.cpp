/*
 * xping <window-id> [pause-ms]
 *
 * Waits until a client has handled what the X server gave it so far: sends
 * its top-level window the window manager's ping (_NET_WM_PING) three times,
 * each after the answer to the one before, and the second after a pause
 * (100 ms unless given). A client answers a ping as it reads it, in order with
 * its other events; the input it read before is handed on to its windows
 * within the next round of its event loop, and a timer it started then
 * (Qt's own, for a window that loses the focus, runs 100 ms) has run out by
 * the second ping. Exits 0 when all three were answered, 1 when the client
 * did not answer within 30 s each, 2 on a usage or connection error.
 *
 * The window id may be decimal (as xdotool prints it) or hex with 0x.
 */
#include "XcbSupport.h"

#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <thread>

namespace {

/* Sends one ping with the serial number in place of a time stamp and waits
 * for its answer, which the client sends to the root window. */
bool ping(xcb_connection_t *c, xcb_window_t root, xcb_window_t window, xcb_atom_t protocols,
          xcb_atom_t pingAtom, uint32_t serial)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = pingAtom;
    event.data.data32[1] = serial;
    event.data.data32[2] = window;
    const xcb_void_cookie_t cookie = xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                            reinterpret_cast<const char *>(&event));
    if (const std::unique_ptr<xcb_generic_error_t, FreeDeleter> error{
            xcb_request_check(c, cookie)}) {
        std::fprintf(stderr, "xping: X error %d sending to window 0x%x\n", error->error_code,
                     window);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t *raw = xcb_poll_for_event(c)) {
            const std::unique_ptr<xcb_generic_event_t, FreeDeleter> owned(raw);
            if ((raw->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
                continue;
            const auto *answer = reinterpret_cast<const xcb_client_message_event_t *>(raw);
            if (answer->window == root && answer->type == protocols &&
                answer->data.data32[0] == pingAtom && answer->data.data32[1] == serial &&
                answer->data.data32[2] == window)
                return true;
        }
        if (xcb_connection_has_error(c))
            return false;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, 100);
    }
    std::fprintf(stderr, "xping: window 0x%x did not answer ping %u within 30 s\n", window, serial);
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: xping <window-id> [pause-ms]\n");
        return 2;
    }
    char *end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (errno != 0 || end == argv[1] || *end != '\0' || id == 0 || id > 0xffffffffUL) {
        std::fprintf(stderr, "xping: not a window id: %s\n", argv[1]);
        return 2;
    }
    long pauseMs = 100;
    if (argc == 3) {
        errno = 0;
        pauseMs = std::strtol(argv[2], &end, 10);
        if (errno != 0 || end == argv[2] || *end != '\0' || pauseMs < 0) {
            std::fprintf(stderr, "xping: not a pause in milliseconds: %s\n", argv[2]);
            return 2;
        }
    }
    const auto window = static_cast<xcb_window_t>(id);

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xping: cannot connect to the X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The answers go to the root window, to those who listen to its structure.
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    const xcb_atom_t protocols = intern(c, "WM_PROTOCOLS");
    const xcb_atom_t pingAtom = intern(c, "_NET_WM_PING");
    if (protocols == XCB_ATOM_NONE || pingAtom == XCB_ATOM_NONE) {
        std::fprintf(stderr, "xping: cannot intern the ping atoms\n");
        xcb_disconnect(c);
        return 2;
    }
    bool answered = ping(c, root, window, protocols, pingAtom, 1);
    if (answered) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        answered = ping(c, root, window, protocols, pingAtom, 2) &&
            ping(c, root, window, protocols, pingAtom, 3);
    }
    xcb_disconnect(c);
    return answered ? 0 : 1;
}
