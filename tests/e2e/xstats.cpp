/*
 * xstats <window-id|root> [--save FILE] MEASURE...
 *
 * Takes one picture of a window (as the screen shows it there: one GetImage
 * request, so all measures see the same moment) and measures rectangles of
 * it. A MEASURE is one argument "KIND X Y W H", the rectangle in the window's
 * own pixels, with KIND one of
 *   vivid               how many pixels are vividly coloured: HSB saturation
 *                       above 25%
 *   red, green, blue    the mean of that channel, 0..255, rounded
 *   colour:RRGGBB:F%    how many pixels lie within F% of the colour
 *   columns:RRGGBB:F%   how many columns hold such a pixel
 * The results are printed on one line, in the order of the measures. They are
 * ImageMagick's (6, Q16) for the same picture: a saturation "above 25%" is
 * above a quarter of 65536 in 16-bit steps, and a pixel within F% of a colour
 * has a distance (the root of the sum of the squared differences of red, green
 * and blue) of at most the square root of 3 times F% of 65536 in those steps.
 * A window is measured in a few milliseconds, where starting ImageMagick takes
 * a second on a busy machine.
 *
 * --save FILE also writes the picture to FILE as a binary PPM of the whole
 * screen: the window at its place, black elsewhere.
 *
 * Exits 0 when measured, 1 when the window cannot be read (it is gone or not
 * shown), 2 on a usage or connection error; gives up after 20 s (killed by
 * SIGALRM) when the X server does not answer.
 */
#include "XcbSupport.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double quantumRange = 65535.0;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

/// The picture of a window, 8 bits a channel, row by row.
struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;
    const Rgb &at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

enum class Kind { Vivid, Red, Green, Blue, Colour, Columns };

struct Measure {
    Kind kind = Kind::Vivid;
    Rgb colour;
    double fuzz = 0; // in 16-bit steps
    int x = 0, y = 0, w = 0, h = 0;
};

bool parseMeasure(const std::string &text, Measure &m)
{
    char kind[64] = {};
    if (std::sscanf(text.c_str(), "%63s %d %d %d %d", kind, &m.x, &m.y, &m.w, &m.h) != 5)
        return false;
    const std::string k = kind;
    if (k == "vivid") {
        m.kind = Kind::Vivid;
    } else if (k == "red") {
        m.kind = Kind::Red;
    } else if (k == "green") {
        m.kind = Kind::Green;
    } else if (k == "blue") {
        m.kind = Kind::Blue;
    } else {
        // NAME:RRGGBB:F%
        const size_t first = k.find(':'), second = k.find(':', first + 1);
        if (second != first + 7 || k.size() < second + 3 || k.back() != '%')
            return false;
        const std::string name = k.substr(0, first), hex = k.substr(first + 1, 6);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        char *end = nullptr;
        const double percent = std::strtod(k.c_str() + second + 1, &end);
        if (end != k.c_str() + k.size() - 1 || percent < 0)
            return false;
        if (name == "colour")
            m.kind = Kind::Colour;
        else if (name == "columns")
            m.kind = Kind::Columns;
        else
            return false;
        const unsigned long colour = std::strtoul(hex.c_str(), nullptr, 16);
        m.colour = {int(colour >> 16 & 0xFF), int(colour >> 8 & 0xFF), int(colour & 0xFF)};
        // ImageMagick takes a percentage of the range plus one step.
        m.fuzz = std::max(percent / 100.0 * (quantumRange + 1.0), std::sqrt(0.5));
    }
    return m.w > 0 && m.h > 0 && m.x >= 0 && m.y >= 0;
}

/// 8 bits to ImageMagick's 16.
double q16(int v)
{
    return v * 257.0;
}

bool vivid(const Rgb &p)
{
    const double max = q16(std::max({p.r, p.g, p.b}));
    const double min = q16(std::min({p.r, p.g, p.b}));
    if (max <= 0)
        return false;
    // The saturation as stored in 16 bits (rounded), against a quarter of
    // 65536.
    const double saturation = std::floor(quantumRange * (max - min) / max + 0.5);
    return saturation > 0.25 * (quantumRange + 1.0);
}

bool near(const Rgb &p, const Measure &m)
{
    const double dr = q16(p.r) - q16(m.colour.r);
    const double dg = q16(p.g) - q16(m.colour.g);
    const double db = q16(p.b) - q16(m.colour.b);
    return dr * dr + dg * dg + db * db <= 3.0 * m.fuzz * m.fuzz;
}

long long measure(const Picture &pic, const Measure &m)
{
    long long count = 0, sum = 0;
    std::vector<bool> column(size_t(m.w), false);
    for (int y = m.y; y < m.y + m.h; ++y) {
        for (int x = m.x; x < m.x + m.w; ++x) {
            const Rgb &p = pic.at(x, y);
            switch (m.kind) {
            case Kind::Vivid: count += vivid(p); break;
            case Kind::Red: sum += p.r; break;
            case Kind::Green: sum += p.g; break;
            case Kind::Blue: sum += p.b; break;
            case Kind::Colour: count += near(p, m); break;
            case Kind::Columns:
                if (near(p, m))
                    column[size_t(x - m.x)] = true;
                break;
            }
        }
    }
    switch (m.kind) {
    case Kind::Red:
    case Kind::Green:
    case Kind::Blue:
        return static_cast<long long>(std::floor(double(sum) / double(m.w * m.h) + 0.5));
    case Kind::Columns: return std::count(column.begin(), column.end(), true);
    default: return count;
    }
}

/// The shift that brings a channel's mask down to bit 0, and its width.
void maskShape(uint32_t mask, int &shift, int &bits)
{
    shift = 0;
    bits = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
}

const xcb_visualtype_t *findVisual(const xcb_screen_t *screen, xcb_visualid_t id)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == id)
                return v.data;
        }
    }
    return nullptr;
}

int bitsPerPixel(const xcb_setup_t *setup, uint8_t depth)
{
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == depth)
            return f.data->bits_per_pixel;
    }
    return 0;
}

/// Reads the window's picture; false (with a message) when it cannot.
bool grab(xcb_connection_t *c, const xcb_screen_t *screen, xcb_window_t window, Picture &pic)
{
    const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeDeleter> attributes{
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr)};
    const std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry{
        xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)};
    if (!attributes || !geometry) {
        std::fprintf(stderr, "xstats: no window 0x%x\n", window);
        return false;
    }
    const xcb_visualtype_t *visual = findVisual(screen, attributes->visual);
    const int bpp = bitsPerPixel(xcb_get_setup(c), geometry->depth);
    if (!visual || (bpp != 32 && bpp != 24) || geometry->depth < 24) {
        std::fprintf(stderr, "xstats: window 0x%x has a depth of %d: not measured\n", window,
                     geometry->depth);
        return false;
    }
    xcb_generic_error_t *rawError = nullptr;
    const std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> image{
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          geometry->width, geometry->height, ~0U),
                            &rawError)};
    const std::unique_ptr<xcb_generic_error_t, FreeDeleter> error{rawError};
    if (!image) {
        std::fprintf(stderr, "xstats: cannot read window 0x%x (X error %d): is it shown?\n", window,
                     error ? error->error_code : 0);
        return false;
    }
    const uint8_t *data = xcb_get_image_data(image.get());
    const int length = xcb_get_image_data_length(image.get());
    const int bytes = bpp / 8;
    // Rows are padded to the scanline unit.
    const int pad = xcb_get_setup(c)->bitmap_format_scanline_pad;
    const int stride = ((geometry->width * bpp + pad - 1) / pad) * pad / 8;
    if (length < stride * geometry->height) {
        std::fprintf(stderr, "xstats: short picture of window 0x%x\n", window);
        return false;
    }
    const bool lsbFirst = xcb_get_setup(c)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    int shift[3], bits[3];
    maskShape(visual->red_mask, shift[0], bits[0]);
    maskShape(visual->green_mask, shift[1], bits[1]);
    maskShape(visual->blue_mask, shift[2], bits[2]);
    pic.width = geometry->width;
    pic.height = geometry->height;
    pic.pixels.resize(size_t(pic.width) * size_t(pic.height));
    for (int y = 0; y < pic.height; ++y) {
        const uint8_t *row = data + size_t(y) * size_t(stride);
        for (int x = 0; x < pic.width; ++x) {
            const uint8_t *p = row + size_t(x) * size_t(bytes);
            uint32_t v = 0;
            for (int i = 0; i < bytes; ++i)
                v |= uint32_t(p[lsbFirst ? i : bytes - 1 - i]) << (8 * i);
            int channel[3];
            for (int k = 0; k < 3; ++k) {
                const uint32_t raw = (v >> shift[k]) & ((1U << bits[k]) - 1);
                channel[k] = bits[k] == 8 ? int(raw) : int(raw * 255 / ((1U << bits[k]) - 1));
            }
            pic.pixels[size_t(y) * size_t(pic.width) + size_t(x)] = {channel[0], channel[1],
                                                                     channel[2]};
        }
    }
    return true;
}

/// Writes the screen as a binary PPM: the picture at (left, top), black around it.
bool save(const char *file, const Picture &pic, int left, int top, int screenW, int screenH)
{
    const std::unique_ptr<FILE, int (*)(FILE *)> out{std::fopen(file, "wb"), &std::fclose};
    if (!out)
        return false;
    std::fprintf(out.get(), "P6\n%d %d\n255\n", screenW, screenH);
    std::vector<unsigned char> row(size_t(screenW) * 3);
    for (int y = 0; y < screenH; ++y) {
        std::fill(row.begin(), row.end(), 0);
        const int py = y - top;
        if (py >= 0 && py < pic.height) {
            for (int x = std::max(0, left); x < std::min(screenW, left + pic.width); ++x) {
                const Rgb &p = pic.at(x - left, py);
                row[size_t(x) * 3] = static_cast<unsigned char>(p.r);
                row[size_t(x) * 3 + 1] = static_cast<unsigned char>(p.g);
                row[size_t(x) * 3 + 2] = static_cast<unsigned char>(p.b);
            }
        }
        if (std::fwrite(row.data(), 1, row.size(), out.get()) != row.size())
            return false;
    }
    return std::fflush(out.get()) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    alarm(20);
    const char *usage = "usage: xstats <window-id|root> [--save FILE] \"KIND X Y W H\"...\n";
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    int next = 2;
    const char *saveAs = nullptr;
    if (argc > 3 && std::string(argv[2]) == "--save") {
        saveAs = argv[3];
        next = 4;
    }
    std::vector<Measure> measures;
    for (int i = next; i < argc; ++i) {
        Measure m;
        if (!parseMeasure(argv[i], m)) {
            std::fprintf(stderr, "xstats: not a measure: '%s'\n%s", argv[i], usage);
            return 2;
        }
        measures.push_back(m);
    }

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "xstats: cannot connect to the X display\n");
        return 2;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t window = screen->root;
    if (std::string(argv[1]) != "root") {
        char *end = nullptr;
        const unsigned long id = std::strtoul(argv[1], &end, 0);
        if (end == argv[1] || *end != '\0' || id == 0 || id > 0xffffffffUL) {
            std::fprintf(stderr, "xstats: not a window id: %s\n", argv[1]);
            xcb_disconnect(c);
            return 2;
        }
        window = static_cast<xcb_window_t>(id);
    }

    Picture pic;
    int status = 0;
    if (!grab(c, screen, window, pic)) {
        status = 1;
    } else {
        for (const Measure &m : measures) {
            if (m.x + m.w > pic.width || m.y + m.h > pic.height) {
                std::fprintf(stderr, "xstats: %dx%d+%d+%d lies outside the %dx%d window\n", m.w,
                             m.h, m.x, m.y, pic.width, pic.height);
                status = 2;
            }
        }
    }
    if (status == 0 && saveAs) {
        const std::unique_ptr<xcb_translate_coordinates_reply_t, FreeDeleter> place{
            xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr)};
        if (!place ||
            !save(saveAs, pic, place->dst_x, place->dst_y, screen->width_in_pixels,
                  screen->height_in_pixels)) {
            std::fprintf(stderr, "xstats: cannot save the picture as %s\n", saveAs);
            status = 1;
        }
    }
    xcb_disconnect(c);
    if (status != 0)
        return status;
    std::string line;
    for (const Measure &m : measures) {
        if (!line.empty())
            line += ' ';
        line += std::to_string(measure(pic, m));
    }
    std::printf("%s\n", line.c_str());
    return 0;
}
