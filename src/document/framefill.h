// Opaque writes into a frame in any supported pixel format, clipped to the
// frame. Used for the player's own background and for device-font text.
#pragma once

#include <cstdint>

namespace tessel {

// The bitmap the renderer draws into, in TargetBitmap order.
struct FrameTarget {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;  // negative: red and blue swapped
    int32_t stride = 0;
    uint8_t *pixels = nullptr;
};

// Writes one pixel of colour (r, g, b); nothing outside the frame.
void writePixel(const FrameTarget &target, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b);

// Fills columns [x0, x1) of rows [y0, y1), clipped to the frame.
void fillRect(const FrameTarget &target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t r,
              uint8_t g, uint8_t b);

}  // namespace tessel
