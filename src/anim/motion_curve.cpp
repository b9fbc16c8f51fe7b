/*
 * Builds, measures and frees the single curves of a motion path by forwarding to PathMeasure,
 * after charging each curve's cost to the caller's budget.
 */
#include "anim/motion_curve.h"

#include "render/measure.h"

namespace tessel {

PathMeasure *measureMotionCurve(const Point *points, int count, int64_t &budget) {
    if (count != 3 && count != 4) return nullptr;
    // At level 5 a curve costs 32 pieces; a refused curve still leaves the budget reduced.
    budget -= int64_t(1) << curveMeasureLevel(points, count);
    if (budget < 0) return nullptr;
    const uint8_t codes[2] = {kPathMoveTo, (uint8_t)(count == 4 ? kPathCubicTo : kPathQuadTo)};
    return PathMeasure::create(points, count, codes, 2);
}

void destroyMotionCurve(PathMeasure *curve) { PathMeasure::destroy(curve); }

Fixed motionCurveLength(const PathMeasure &curve) { return curve.totalLength(); }

bool motionCurvePoint(const PathMeasure &curve, Fixed fraction, Point &point, Point &tangent) {
    return curve.pointAtFraction(fraction, point, tangent);
}

}  // namespace tessel
