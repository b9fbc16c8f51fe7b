// Kept apart from the path store code: the measuring side names the same
// command codes in its own header.
#include "render/measure.h"

namespace tessel {

// Declared in model/shape.h.
Fixed measurePathStore(const Point *points, uint32_t pointCount, const uint8_t *commands,
                       uint32_t commandCount);

Fixed measurePathStore(const Point *points, uint32_t pointCount, const uint8_t *commands,
                       uint32_t commandCount) {
    if (!points || !commands || pointCount == 0 || commandCount == 0) return 0;
    if (pointCount > 0x7fffffffu || commandCount > 0x7fffffffu) return 0;
    PathMeasure *m = PathMeasure::create(points, (int32_t)pointCount, commands, (int32_t)commandCount);
    if (!m) return 0;
    Fixed total = m->totalLength();
    PathMeasure::destroy(m);
    return total;
}

}  // namespace tessel
