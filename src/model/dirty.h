// Dirty rectangles: the parts of the frame that changed and are redrawn.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// A rectangle x0, y0, x1, y1 in Fixed.
struct DirtyRect {
    Fixed x0, y0, x1, y1;
};

// The rectangles to redraw; never two sharing any area. Rectangles that
// only touch stay apart, so the strips around a rectangle left out of a
// change are not merged back over it.
class DirtyList {
public:
    ~DirtyList();
    // Clips to `area` (x, y, width, height) and merges; false only when
    // memory ran out (the list is then left as it was).
    bool add(const DirtyRect &r, const DirtyRect &area);
    // Adds `box` less `hole` (rounded inwards to whole pixels, so that no
    // pixel of it is redrawn): up to four strips. On running out of memory
    // the whole box is tried; false when that fails too.
    bool addAround(const DirtyRect &box, const DirtyRect &hole, const DirtyRect &area);
    void clear();
    int32_t count() const { return count_; }
    const DirtyRect &operator[](int32_t i) const { return rects_[i]; }

private:
    DirtyRect *rects_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// A shape's state on one side of a sample: its device box, a rectangle its
// paint certainly covers in full (x0 >= x1 for none) and a key of that paint.
struct CoveredShape {
    const void *who;
    DirtyRect box;
    DirtyRect covered;
    uint64_t paint;
};

// Pairs the marks of shapes before and after a sample. A pixel inside the
// covered rectangle both before and after shows the same paint over the
// same content, so only the boxes less that common part change; whatever
// else changes there marks its own area.
class MovePairs {
public:
    ~MovePairs();
    // Before the sample: shapes with a covered rectangle are held back.
    void begin();
    // After the sample: shapes are paired with what was held back.
    void after() { phase_ = 2; }
    // Marks what is still held back and returns to plain marking.
    void finish(DirtyList &list, const DirtyRect &area);
    // Marks one shape's box, or holds it back, or pairs it. Paired shapes
    // of the same key leave out the common covered part.
    void mark(const CoveredShape &shape, DirtyList &list, const DirtyRect &area);
    bool pairing() const { return phase_ != 0 && plain == 0; }
    // While positive every shape is marked whole (a shape drawn in more
    // than one place).
    int32_t plain = 0;

private:
    CoveredShape *held_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t cursor_ = 0;
    uint8_t phase_ = 0;
};

}  // namespace tessel
