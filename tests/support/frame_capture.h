// A frame sink for interface tests that look at whole pictures: every frame
// is copied whole (the player's buffer or a host buffer alike), and the
// rectangles a background callback is asked for are recorded (and painted
// white in a format-24 host buffer, as the host must paint them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tessel.h"

namespace apitest {

struct FrameCapture {
    std::vector<uint8_t> bytes;
    FrameRecord record{};
    int count = 0;
    std::vector<std::vector<int32_t>> backgrounds;  // {x, y, width, height}

    static int32_t onFrame(FrameRecord *f, void *user) {
        FrameCapture *c = static_cast<FrameCapture *>(user);
        c->record = *f;
        c->bytes.assign(f->pixels, f->pixels + (size_t)f->stride * f->height);
        ++c->count;
        return 0;
    }
    static int32_t paint(HostBuffer *hb, int32_t *rect, void *user, DisplayParams *) {
        static_cast<FrameCapture *>(user)->backgrounds.push_back(
            {rect[0], rect[1], rect[2], rect[3]});
        if (hb == nullptr) return 0;
        const int32_t stride = TESSEL_HOST_STRIDE(hb->width, hb->format);
        for (int32_t y = std::max(rect[1] - hb->y, 0);
             y < std::min(rect[1] + rect[3] - hb->y, hb->height); ++y)
            for (int32_t x = std::max(rect[0] - hb->x, 0);
                 x < std::min(rect[0] + rect[2] - hb->x, hb->width); ++x)
                std::memset(hb->pixels + (size_t)y * stride + x * 3, 255, 3);
        return 0;
    }

    // Red, green, blue of pixel (x, y) of a format-24 frame.
    std::vector<int> rgb(int x, int y) const {
        const uint8_t *p = &bytes[(size_t)y * record.stride + x * 3];
        return {p[2], p[1], p[0]};
    }
    // The box {x0, y0, x1, y1} of the pixels of a format-24 frame whose
    // colour passes `match`; x1 <= x0 when there are none.
    template <typename Match>
    std::vector<int> boxWhere(Match match) const {
        std::vector<int> box = {1 << 30, 1 << 30, -1, -1};
        for (int y = 0; y < record.height; ++y)
            for (int x = 0; x < record.width; ++x)
                if (match(rgb(x, y))) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x + 1);
                    box[3] = std::max(box[3], y + 1);
                }
        return box;
    }
    std::vector<int> boxOf(int r, int g, int b) const {
        return boxWhere([&](const std::vector<int> &c) { return c == std::vector<int>{r, g, b}; });
    }
};

}  // namespace apitest
