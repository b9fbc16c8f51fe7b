// Dirty rectangles: the parts of the frame that changed and are redrawn.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// A rectangle x0, y0, x1, y1 in Fixed.
struct DirtyRect {
    Fixed x0, y0, x1, y1;
};

// The rectangles to redraw; never two overlapping ones (touching counts).
class DirtyList {
public:
    ~DirtyList();
    // Clips to `area` (x, y, width, height) and merges; false only when
    // memory ran out (the list is then left as it was).
    bool add(const DirtyRect &r, const DirtyRect &area);
    void clear();
    int32_t count() const { return count_; }
    const DirtyRect &operator[](int32_t i) const { return rects_[i]; }

private:
    DirtyRect *rects_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace tessel
