#include "render/hit_test.h"

#include "render/curve_cut.h"
#include "render/edge.h"

namespace tessel {

namespace {

// a + (b * c) / d truncated toward zero; 128 bits only when the product
// needs them.
int64_t lerpDivHit(int64_t a, int64_t b, int64_t c, int64_t d) {
    int64_t p;
    if (!__builtin_mul_overflow(b, c, &p) && p != INT64_MIN) return a + p / d;
    return a + (int64_t)(((__int128)b * c) / d);
}

}  // namespace

void HitTester::line(Fixed x0, Fixed y0, Fixed x1, Fixed y1, int32_t delta, bool stroke,
                     int32_t shift) {
    Fixed hx = x_ >> shift, hy = y_ >> shift;
    if (y0 > y1) {
        Fixed t = x0;
        x0 = x1, x1 = t;
        t = y0;
        y0 = y1, y1 = t;
        delta = -delta;
    }
    if (!(y0 <= hy && hy < y1)) return;
    int64_t xc = lerpDivHit(x0, (int64_t)hy - y0, (int64_t)x1 - x0, (int64_t)y1 - y0);
    if (xc > hx) return;
    if (stroke)
        stroke_ += delta;
    else
        fill_ += delta;
}

void HitTester::curve(const Point *p, int count, int32_t delta, bool stroke, int32_t shift) {
    const Fixed hx = x_ >> shift, hy = y_ >> shift;
    // Only pieces whose hull reaches the hit row, at or left of the point,
    // can cross it: hostile curves cost their depth, not 2^depth pieces.
    cutCurveWith(
        p, count, [&](Point a, Point b) { line(a.x, a.y, b.x, b.y, delta, stroke, shift); },
        [&](const Point *q, int n) -> int {
            const FixedRect b = hullBounds(q, n);
            return b.y0 <= hy && hy <= b.y1 && b.x0 <= hx ? kCutPiece : kSkipPiece;
        });
}

int32_t HitTester::result(bool evenOdd) const {
    if (stroke_ != 0) return 1;
    if (evenOdd) return (fill_ & 1) != 0;
    return fill_ != 0;
}

}  // namespace tessel
