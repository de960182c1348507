/*
 * xother <title> <x> <y> <width> <height>
 *
 * Another program's window, for tests that take the game's window out of
 * activation and back: maps a plain grey top-level window with that title and
 * place, and takes the X input focus whenever it is clicked, as a program does
 * on a bare X server where no window manager gives it. Runs until it is ended.
 */
#include "XcbSupport.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool number(const char *text, long &value)
{
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

} // namespace

int main(int argc, char **argv)
{
    std::array<long, 4> place{};
    if (argc != 6 || !number(argv[2], place[0]) || !number(argv[3], place[1]) ||
        !number(argv[4], place[2]) || !number(argv[5], place[3]) || place[2] <= 0 ||
        place[3] <= 0) {
        std::fprintf(stderr, "usage: xother <title> <x> <y> <width> <height>\n");
        return 2;
    }
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xother: cannot connect to the X display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t window = xcb_generate_id(c);
    const std::array<uint32_t, 2> values = {
        0x808080U, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(place[0]),
                      static_cast<int16_t>(place[1]), static_cast<uint16_t>(place[2]),
                      static_cast<uint16_t>(place[3]), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values.data());

    const char *title = argv[1];
    const auto titleLength = static_cast<uint32_t>(std::strlen(title));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        titleLength, title);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, intern(c, "_NET_WM_NAME"),
                        intern(c, "UTF8_STRING"), 8, titleLength, title);
    // WM_HINTS: the window takes input. WM_NORMAL_HINTS: the place is the
    // user's, so window managers keep it.
    const std::array<uint32_t, 9> wmHints = {1U, 1U, 0, 0, 0, 0, 0, 0, 0};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                        wmHints.size(), wmHints.data());
    std::array<uint32_t, 18> sizeHints{};
    sizeHints[0] = 1U | 2U; // USPosition, USSize
    sizeHints[1] = static_cast<uint32_t>(place[0]);
    sizeHints[2] = static_cast<uint32_t>(place[1]);
    sizeHints[3] = static_cast<uint32_t>(place[2]);
    sizeHints[4] = static_cast<uint32_t>(place[3]);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, sizeHints.size(), sizeHints.data());
    xcb_map_window(c, window);
    xcb_flush(c);

    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        const std::unique_ptr<xcb_generic_event_t, FreeDeleter> owned(event);
        if ((event->response_type & 0x7F) == XCB_BUTTON_PRESS) {
            const auto *press = reinterpret_cast<const xcb_button_press_event_t *>(event);
            xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, press->time);
            xcb_flush(c);
        }
    }
    // The display went away.
    xcb_disconnect(c);
    return 0;
}
