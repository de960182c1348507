/*
 * xstartup
 *
 * Prints the startup notification messages sent to the root window, one line
 * each, as a launcher's busy cursor reads them: a program that was started with
 * a startup id says "remove: ID=<id>" once its first window is up. The first
 * line, "ready", comes once the tool listens. Runs until it is ended; exits 2
 * when it cannot connect to the X server.
 *
 * A message is sent as client messages of 20 bytes to the root window: the
 * first of type _NET_STARTUP_INFO_BEGIN, the rest _NET_STARTUP_INFO, all with
 * the sender's window, the last holding the message's final zero byte.
 */
#include "XcbSupport.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xstartup: cannot connect to the X server\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t begin = intern(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = intern(c, "_NET_STARTUP_INFO");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // The server has the mask once it answers a request made after it.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    std::map<xcb_window_t, std::string> partial; // by sender
    while (xcb_generic_event_t *raw = xcb_wait_for_event(c)) {
        const std::unique_ptr<xcb_generic_event_t, FreeDeleter> owned(raw);
        if ((raw->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            continue;
        const auto *event = reinterpret_cast<const xcb_client_message_event_t *>(raw);
        if (event->format != 8 || (event->type != begin && event->type != more))
            continue;
        std::string &text = partial[event->window];
        if (event->type == begin)
            text.clear();
        for (const uint8_t byte : event->data.data8) {
            if (byte == 0) {
                std::printf("%s\n", text.c_str());
                std::fflush(stdout);
                partial.erase(event->window);
                break;
            }
            text.push_back(char(byte));
        }
    }
    return 0;
}
