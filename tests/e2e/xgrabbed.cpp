/*
 * xgrabbed
 *
 * Tells whether some client holds the pointer or the keyboard grabbed, as a
 * drag does while it lasts: tries to grab each itself on the root window and
 * lets go at once. Prints "pointer free|grabbed" and "keyboard free|grabbed";
 * exits 0 when both are free, 1 when either is grabbed, 2 when it cannot ask.
 */
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xgrabbed: cannot connect to the X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;

    xcb_grab_pointer_reply_t *pointer = xcb_grab_pointer_reply(
        c,
        xcb_grab_pointer(c, 0, root, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                         XCB_NONE, XCB_CURRENT_TIME),
        nullptr);
    xcb_grab_keyboard_reply_t *keyboard = xcb_grab_keyboard_reply(
        c,
        xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    if (!pointer || !keyboard) {
        std::fprintf(stderr, "xgrabbed: the X server did not answer\n");
        return 2;
    }
    const bool pointerFree = pointer->status == XCB_GRAB_STATUS_SUCCESS;
    const bool keyboardFree = keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    std::printf("pointer %s\nkeyboard %s\n", pointerFree ? "free" : "grabbed",
                keyboardFree ? "free" : "grabbed");
    std::free(pointer);
    std::free(keyboard);
    xcb_disconnect(c);
    return pointerFree && keyboardFree ? 0 : 1;
}
