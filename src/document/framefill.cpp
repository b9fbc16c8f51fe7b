#include "document/framefill.h"

#include <cstdlib>

namespace tessel {

int32_t formatBytesPerPixel(int32_t format) {
    if (format == INT32_MIN) return 0;
    switch (std::abs(format)) {
        case 8: return 1;
        case 12:
        case 268:
        case 15:
        case 16: return 2;
        case 18:
        case 24: return 3;
        case 4128: return 4;
        default: return 0;
    }
}

namespace {
// Packs a colour; c0 is red unless the format is swapped.
uint32_t pack(int32_t format, uint8_t r, uint8_t g, uint8_t b, int32_t *bytes) {
    uint32_t c0 = format < 0 ? b : r, c1 = g, c2 = format < 0 ? r : b;
    if (format == INT32_MIN) return 0;
    switch (std::abs(format)) {
        case 8: *bytes = 1; return c0;
        case 12:
        case 268: *bytes = 2; return ((c0 >> 4) << 8) | ((c1 >> 4) << 4) | (c2 >> 4);
        case 15: *bytes = 2; return ((c0 >> 3) << 10) | ((c1 >> 3) << 5) | (c2 >> 3);
        case 16: *bytes = 2; return ((c0 >> 3) << 11) | ((c1 >> 2) << 5) | (c2 >> 3);
        case 18: *bytes = 3; return ((c0 >> 2) << 12) | ((c1 >> 2) << 6) | (c2 >> 2);
        case 24: *bytes = 3; return c2 | (c1 << 8) | (c0 << 16);  // bytes c2, c1, c0
        case 4128: *bytes = 4; return c0 | (c1 << 8) | (c2 << 16) | (0xffu << 24);
        default: *bytes = 0; return 0;
    }
}
}  // namespace

void fillRect(const FrameTarget &t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r,
              uint8_t g, uint8_t b) {
    if (t.pixels == nullptr || t.width <= 0 || t.height <= 0 || t.stride <= 0) return;
    int32_t bytes;
    uint32_t v = pack(t.format, r, g, b, &bytes);
    if (bytes == 0 || (int64_t)t.width * bytes > t.stride) return;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > t.width) x1 = t.width;
    if (y1 > t.height) y1 = t.height;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t *p = t.pixels + (int64_t)y * t.stride + (int64_t)x0 * bytes;
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t k = 0; k < bytes; ++k) *p++ = (uint8_t)(v >> (8 * k));
    }
}

void writePixel(const FrameTarget &t, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
    fillRect(t, x, y, x + 1, y + 1, r, g, b);
}

}  // namespace tessel
