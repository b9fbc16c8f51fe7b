/*
 * Writes and moves opaque pixels directly in the bytes of a caller's frame. Fills pack the colour
 * once and clip to the frame, single pixels take the same path, and scrolling copies raw bytes
 * without regard to colour. An unusable frame is refused before a byte is touched.
 */
#include "document/framefill.h"

#include <cstring>

#include "render/pixel_format.h"

namespace tessel {

namespace {
// Packs a colour; c0 is red unless the format is swapped.
uint32_t pack(const PixelFormat &f, bool swapped, uint8_t r, uint8_t g, uint8_t b) {
    return swapped ? packPixel(f, b, g, r) : packPixel(f, r, g, b);
}
}  // namespace

void fillRect(const FrameTarget &t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r,
              uint8_t g, uint8_t b) {
    if (t.pixels == nullptr || t.width <= 0 || t.height <= 0 || t.stride <= 0) return;
    const PixelFormat *format = findPixelFormat(t.format);
    if (format == nullptr) return;
    const int32_t bytes = format->bytesPerPixel;
    uint32_t v = pack(*format, t.format < 0, r, g, b);
    if ((int64_t)t.width * bytes > t.stride) return;
    // An empty, inverted or wholly outside rectangle needs no test of its own: after clipping, the
    // loops below run zero times.
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > t.width) x1 = t.width;
    if (y1 > t.height) y1 = t.height;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t *p = t.pixels + (int64_t)y * t.stride + (int64_t)x0 * bytes;
        // Stored low byte first whatever the machine's byte order: 0x1234 in a two-byte format
        // becomes 0x34, 0x12.
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t k = 0; k < bytes; ++k) *p++ = (uint8_t)(v >> (8 * k));
    }
}

void writePixel(const FrameTarget &t, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    fillRect(t, x, y, x + 1, y + 1, r, g, b);
}

bool scrollRect(const FrameTarget &t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t dx,
                int32_t dy) {
    if (t.pixels == nullptr || t.width <= 0 || t.height <= 0 || t.stride <= 0) return false;
    const int32_t bytes = bytesPerPixelOf(t.format);
    if (bytes == 0 || (int64_t)t.width * bytes > t.stride) return false;
    if (x0 < 0 || y0 < 0 || x1 > t.width || y1 > t.height || x0 >= x1 || y0 >= y1) return false;
    const int64_t w = (int64_t)x1 - x0, h = (int64_t)y1 - y0;
    // Widened before negating, since the negative of INT32_MIN does not fit in 32 bits.
    if ((dx < 0 ? -(int64_t)dx : dx) >= w || (dy < 0 ? -(int64_t)dy : dy) >= h) return false;
    // Each kept row moves as one block; rows are visited away from the
    // direction of the move so that no source row is overwritten first.
    const int64_t keptWidth = w - (dx < 0 ? -(int64_t)dx : dx);
    // With x0 = 10, x1 = 20 and dx = -3, the 7 kept columns 13 to 19 land on 10 to 16.
    const int64_t fromX = dx < 0 ? (int64_t)x0 - dx : x0;
    const int64_t toX = dx < 0 ? x0 : (int64_t)x0 + dx;
    const int64_t keptRows = h - (dy < 0 ? -(int64_t)dy : dy);
    for (int64_t k = 0; k < keptRows; ++k) {
        const int64_t i = dy > 0 ? keptRows - 1 - k : k;
        const int64_t fromY = dy < 0 ? (int64_t)y0 - dy + i : (int64_t)y0 + i;
        const int64_t toY = fromY + dy;
        // When dy is 0 the source and destination share a row and may overlap, which memmove
        // allows and memcpy does not.
        std::memmove(t.pixels + toY * t.stride + toX * bytes,
                     t.pixels + fromY * t.stride + fromX * bytes, (size_t)(keptWidth * bytes));
    }
    return true;
}

}  // namespace tessel
