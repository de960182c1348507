/*
 * xlook <window-id> <x> <y> <width> <height>
 *     Prints how a rectangle of a window (in the window's own coordinates)
 *     looks now: "<red> <green> <blue> <checksum>", the mean of each channel
 *     (0..255, rounded) and a checksum of its pixels (64-bit FNV-1a, in hex),
 *     which tells a change that leaves the means as they were. One request
 *     to the X server: a look quick enough to make while the chime is
 *     playing, where a screenshot and its measurement take a busy machine
 *     half a second.
 *
 * xlook --watch <file> <window-id> <x> <y> <width> <height>
 *     Looks again every 10 ms and, at the first look and whenever the look
 *     changes, replaces the file with one line "<changes> <look>": how often
 *     the rectangle has changed so far, and how it looks now. A test reads
 *     the file without starting a process; a change that comes and goes
 *     within 10 ms can be missed. Runs until killed or the window is gone.
 *
 * The window id may be decimal (as xdotool prints it) or hex with 0x. The
 * window must be viewable and its visual a TrueColor one of 24 or 32 bits.
 */
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

bool parse(const char *text, unsigned long max, unsigned long *value)
{
    char *end = nullptr;
    errno = 0;
    *value = std::strtoul(text, &end, 0);
    return errno == 0 && end != text && *end == '\0' && *value <= max;
}

// The visual's description, found among the screen's.
const xcb_visualtype_t *findVisual(const xcb_setup_t *setup, xcb_visualid_t id)
{
    for (xcb_screen_iterator_t s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(s.data); d.rem;
             xcb_depth_next(&d))
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem;
                 xcb_visualtype_next(&v))
                if (v.data->visual_id == id)
                    return v.data;
    return nullptr;
}

// The 8-bit channel a mask selects from a pixel.
unsigned channel(std::uint32_t pixel, std::uint32_t mask)
{
    int shift = 0;
    while (shift < 32 && ((mask >> shift) & 1U) == 0)
        ++shift;
    return (pixel & mask) >> shift;
}

struct Rectangle {
    xcb_window_t window;
    std::int16_t x, y;
    std::uint16_t w, h;
};

// How the rectangle looks now, or an empty string with a message.
std::string look(xcb_connection_t *c, const xcb_visualtype_t *visual, const Rectangle &r)
{
    xcb_generic_error_t *error = nullptr;
    const Reply<xcb_get_image_reply_t> image(xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, r.window, r.x, r.y, r.w, r.h, ~0U), &error));
    if (!image) {
        std::fprintf(stderr, "xlook: cannot read %ux%u+%d+%d of window 0x%x (X error %d)\n", r.w,
                     r.h, r.x, r.y, r.window, error ? error->error_code : 0);
        std::free(error);
        return {};
    }
    // 24 and 32-bit windows alike come as 32-bit pixels, in the server's byte
    // order.
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    const std::size_t pixels = std::size_t(r.w) * r.h;
    if (std::size_t(xcb_get_image_data_length(image.get())) < 4 * pixels) {
        std::fprintf(stderr, "xlook: window 0x%x does not have 32-bit pixels\n", r.window);
        return {};
    }
    const std::uint8_t *data = xcb_get_image_data(image.get());
    unsigned long long sum[3] = {0, 0, 0};
    std::uint64_t checksum = 14695981039346656037ULL;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t *p = data + 4 * i;
        const std::uint32_t pixel = lsbFirst
            ? p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24)
            : p[3] | (p[2] << 8) | (p[1] << 16) | (std::uint32_t(p[0]) << 24);
        sum[0] += channel(pixel, visual->red_mask);
        sum[1] += channel(pixel, visual->green_mask);
        sum[2] += channel(pixel, visual->blue_mask);
        for (int byte = 0; byte < 4; ++byte)
            checksum = (checksum ^ ((pixel >> (8 * byte)) & 0xffU)) * 1099511628211ULL;
    }
    char text[80];
    std::snprintf(text, sizeof text, "%llu %llu %llu %016llx", (sum[0] + pixels / 2) / pixels,
                  (sum[1] + pixels / 2) / pixels, (sum[2] + pixels / 2) / pixels,
                  static_cast<unsigned long long>(checksum));
    return text;
}

// Replaces the file with one line, whole: a reader sees the old line or the
// new one.
bool writeLine(const std::string &path, const std::string &line)
{
    const std::string temporary = path + ".new";
    FILE *file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr || std::fprintf(file, "%s\n", line.c_str()) < 0 || std::fclose(file) != 0 ||
        std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "xlook: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const bool watch = argc > 1 && std::strcmp(argv[1], "--watch") == 0;
    const int first = watch ? 3 : 1;
    unsigned long id = 0, x = 0, y = 0, w = 0, h = 0;
    if (argc != first + 5 || !parse(argv[first], 0xffffffffUL, &id) || id == 0 ||
        !parse(argv[first + 1], 0x7fff, &x) || !parse(argv[first + 2], 0x7fff, &y) ||
        !parse(argv[first + 3], 0xffff, &w) || !parse(argv[first + 4], 0xffff, &h) || w == 0 ||
        h == 0) {
        std::fprintf(stderr,
                     "usage: xlook [--watch <file>] <window-id> <x> <y> <width> <height>\n");
        return 2;
    }
    const Rectangle rectangle{static_cast<xcb_window_t>(id), std::int16_t(x), std::int16_t(y),
                              std::uint16_t(w), std::uint16_t(h)};
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xlook: cannot connect to the X server\n");
        return 1;
    }
    const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
        c, xcb_get_window_attributes(c, rectangle.window), nullptr));
    const xcb_visualtype_t *visual =
        attributes ? findVisual(xcb_get_setup(c), attributes->visual) : nullptr;
    if (visual == nullptr || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) {
        std::fprintf(stderr, "xlook: window 0x%x has no TrueColor visual\n", rectangle.window);
        xcb_disconnect(c);
        return 1;
    }
    std::string now = look(c, visual, rectangle);
    int status = now.empty() ? 1 : 0;
    if (watch) {
        long changes = 0;
        std::string seen = now;
        if (status == 0 && !writeLine(argv[2], "0 " + now))
            status = 1;
        while (status == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            now = look(c, visual, rectangle);
            if (now.empty()) {
                status = 1;
            } else if (now != seen) {
                if (!writeLine(argv[2], std::to_string(++changes) + " " + now))
                    status = 1;
                seen = now;
            }
        }
    } else if (status == 0) {
        std::printf("%s\n", now.c_str());
    }
    xcb_disconnect(c);
    return status;
}
