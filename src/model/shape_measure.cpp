// Kept apart from the path store code: the measuring side names the same
// command codes in its own header.
#include "render/measure.h"

namespace tessel {

// Declared in model/shape.h.
Fixed measurePathStore(const Point *points, uint32_t pointCount, const uint8_t *commands,
                       uint32_t commandCount);

namespace {

// Most curve pieces one path may cost to measure, whatever the store's own
// limits allow.
constexpr int64_t kPieceBudget = int64_t(1) << 22;

// Length of one curve from `from` through the given points, measured on its
// own so that only one curve's piece table exists at a time (a whole-path
// measure keeps every curve's); -1 on failure.
int64_t curveLength(Point from, const Point *rest, int restCount, int64_t &budget) {
    Point pts[4] = {from, rest[0], rest[1], restCount == 3 ? rest[2] : rest[1]};
    int count = restCount + 1;
    budget -= int64_t(1) << curveMeasureLevel(pts, count);
    if (budget < 0) return -1;
    const uint8_t codes[2] = {kPathMoveTo, (uint8_t)(count == 4 ? kPathCubicTo : kPathQuadTo)};
    PathMeasure *m = PathMeasure::create(pts, count, codes, 2);
    if (!m) return -1;
    int64_t length = m->totalLength();
    PathMeasure::destroy(m);
    return length;
}

}  // namespace

Fixed measurePathStore(const Point *points, uint32_t pointCount, const uint8_t *commands,
                       uint32_t commandCount) {
    if (!points || !commands || pointCount == 0 || commandCount == 0) return 0;
    int64_t total = 0, budget = kPieceBudget;
    Point start = {0, 0}, current = {0, 0};
    uint32_t used = 0;
    bool started = false;
    for (uint32_t i = 0; i < commandCount; ++i) {
        uint8_t code = commands[i];
        uint32_t need = code == kPathMoveTo || code == kPathLineTo ? 1
                        : code == kPathCubicTo                     ? 3
                        : code == kPathQuadTo                      ? 2
                                                                   : 0;
        if (used + need > pointCount) break;
        const Point *p = points + used;
        if (code != kPathMoveTo && !started) return 0;  // a segment before any moveto
        switch (code) {
            case kPathMoveTo:
                start = current = p[0];
                started = true;
                break;
            case kPathLineTo:
                total += vectorLength(wrapSub(p[0].x, current.x), wrapSub(p[0].y, current.y));
                current = p[0];
                break;
            case kPathCubicTo:
            case kPathQuadTo: {
                int64_t l = curveLength(current, p, (int)need, budget);
                if (l < 0) return 0;
                total += l;
                current = p[need - 1];
                break;
            }
            case kPathClose:
                total += vectorLength(wrapSub(start.x, current.x), wrapSub(start.y, current.y));
                current = start;
                break;
            default: break;
        }
        used += need;
        if (total > 0x7fffffff) return 0;  // beyond what a Fixed can scale by
    }
    return (Fixed)total;
}

}  // namespace tessel
