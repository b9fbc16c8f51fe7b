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

// Moves the pixels of columns [x0, x1) and rows [y0, y1) (frame pixels) by
// (dx, dy) within that rectangle, in the frame's own bytes per pixel and
// stride; what moves out of the rectangle is dropped and the strips it
// uncovers keep their old bytes. False, with nothing moved, when the frame
// is unusable, the rectangle is empty or not inside the frame, or the move
// is as large as the rectangle or larger.
bool scrollRect(const FrameTarget &target, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                int32_t dx, int32_t dy);

}  // namespace tessel
