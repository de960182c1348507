/*
 * xwmsync
 *
 * Waits until the window manager has handled what it was given before: asks
 * it for the frame it would give a window of this tool's own, one never
 * mapped (_NET_REQUEST_FRAME_EXTENTS), and waits for the answer, the
 * window's _NET_FRAME_EXTENTS. A window manager handles its events in order,
 * so by then it has handled the requests, clicks and drags that came before.
 * Exits 0 on the answer, 1 when none came within 10 s, 2 on a connection
 * error.
 */
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

} // namespace

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xwmsync: cannot connect to the X server\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t request = intern(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = intern(c, "_NET_FRAME_EXTENTS");
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                      &events);

    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(c, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(c);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 1;
    while (status == 1 && std::chrono::steady_clock::now() < deadline) {
        std::unique_ptr<xcb_generic_event_t, FreeDeleter> event(xcb_poll_for_event(c));
        if (!event) {
            if (xcb_connection_has_error(c))
                break;
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&fd, 1, 100);
            continue;
        }
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t *>(event.get())->atom == extents)
            status = 0;
    }
    if (status != 0)
        std::fprintf(stderr, "xwmsync: the window manager did not answer within 10 s\n");
    xcb_disconnect(c);
    return status;
}
