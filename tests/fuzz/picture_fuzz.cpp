// Arbitrary bytes as a basket picture's BMP file. The decoder either refuses
// them with EInvalidGraphic, gives the empty picture for no bytes, or gives a
// picture within the size bounds whose every pixel the bytes determine: decoded
// a second time, with every block allocated meanwhile filled with another
// pattern, it must come out the same. A pixel taken from memory the decoder
// never wrote differs between the two. A crash, a sanitizer report, any other
// error or a broken property aborts.

#include "media/BasketPicture.h"

#include "base/Errors.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QtGlobal>

// Under clang's AddressSanitizer every block a decode allocates is filled
// first (see below); a replay of the seeds in another build (GCC's sanitizers
// come without the allocator's header) checks the rest.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define POTERIN_FILL_NEW_BLOCKS 1
#endif
#endif
#ifdef POTERIN_FILL_NEW_BLOCKS
#include <sanitizer/allocator_interface.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

// The byte every newly allocated block is filled with while a decode runs, or
// -1 outside one. The filling stands for what a block held before it was
// handed out. The sanitizer's allocator keeps freed blocks out of use for a
// while, so freeing a filled block just before a decode would not do.
std::atomic<int> fillByte{-1};

#ifdef POTERIN_FILL_NEW_BLOCKS
void fillNewBlock(const volatile void *block, std::size_t size)
{
    const int fill = fillByte.load(std::memory_order_relaxed);
    if (fill >= 0)
        std::memset(const_cast<void *>(block), fill, size);
}

void ignoreFree(const volatile void *) { }
#endif

struct Decoded {
    bool refused = false;
    QImage picture;
};

Decoded decode(const QByteArray &bytes, int fill)
{
    Decoded result;
    fillByte = fill;
    try {
        result.picture = media::DecodeBitmap(bytes);
    } catch (const EInvalidGraphic &error) {
        result.refused = true;
        check(error.message() == QStringLiteral("ビットマップイメージが不正です"),
              "a refusal with another message");
    }
    fillByte = -1;
    return result;
}

/// Whether two pictures have the same colours and pixels. QImage's own
/// comparison looks colours up past the end of a colour table for pixels
/// that index beyond it, as a file may ask for; drawing shows those black.
bool samePicture(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.colorTable() != b.colorTable())
        return false;
    if (a.colorCount() == 0)
        return a == b;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixelIndex(x, y) != b.pixelIndex(x, y))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
#ifdef POTERIN_FILL_NEW_BLOCKS
    check(__sanitizer_install_malloc_and_free_hooks(fillNewBlock, ignoreFree) > 0,
          "the allocation hooks are not installed");
#endif
    // A picture of one pixel as Qt writes it, made here, outside the filling,
    // so that only the decoder's own blocks are filled.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(Qt::white);
    pixel.save(&buffer, "BMP");
    check(!media::DecodeBitmap(bytes).isNull(), "a picture of one pixel is not read");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Decoded first = decode(bytes, 0xA5);
    const Decoded second = decode(bytes, 0x5A);
    check(first.refused == second.refused, "the same bytes were refused only once");
    if (bytes.isEmpty()) {
        check(!first.refused && first.picture.isNull(), "no bytes are not the empty picture");
        return 0;
    }
    if (first.refused)
        return 0;
    check(!first.picture.isNull(), "bytes gave neither a picture nor an error");
    check(first.picture.width() <= media::kMaxPictureSide &&
              first.picture.height() <= media::kMaxPictureSide,
          "a picture beyond the size bounds");
    check(samePicture(first.picture, second.picture), "a pixel does not come from the bytes");
    return 0;
}
