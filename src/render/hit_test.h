// Hit testing: in place of being queued, every fill segment and stroke
// outline segment of a shape counts its signed crossings of the horizontal
// ray left of the hit point; the fill's count is read by the fill rule, any
// outline crossing is a hit.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

class HitTester {
public:
    // A hit point in area-relative device coordinates (Fixed, unscaled).
    void begin(Fixed x, Fixed y) { active_ = true, x_ = x, y_ = y; }
    void end() { active_ = false; }
    bool active() const { return active_; }
    // A new shape: nothing counted.
    void reset() { fill_ = stroke_ = 0; }

    // Segments in scaled device coordinates (shift: quality - 1), with the
    // winding they carry into the samples on their right.
    void line(Fixed x0, Fixed y0, Fixed x1, Fixed y1, int32_t delta, bool stroke, int32_t shift);
    // A quadratic (count 3) or cubic (count 4), cut as the scan converter
    // cuts it.
    void curve(const Point *p, int count, int32_t delta, bool stroke, int32_t shift);
    // 1 when the shape so far covers the point.
    int32_t result(bool evenOdd) const;

private:
    bool active_ = false;
    Fixed x_ = 0, y_ = 0;
    int32_t fill_ = 0, stroke_ = 0;
};

}  // namespace tessel
