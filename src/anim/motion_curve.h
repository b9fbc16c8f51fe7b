// Measured curves of a motion path, behind functions of their own: the
// measure and the path store name the same command codes in two headers.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

class PathMeasure;

// The quadratic (count 3) or cubic (count 4) from points[0]; null when memory
// runs out, the curve cannot be measured or its pieces would take `budget`
// (which it reduces) below zero.
PathMeasure *measureMotionCurve(const Point *points, int count, int64_t &budget);
void destroyMotionCurve(PathMeasure *curve);
Fixed motionCurveLength(const PathMeasure &curve);
// The point and unit tangent at a fraction of the length.
bool motionCurvePoint(const PathMeasure &curve, Fixed fraction, Point &point, Point &tangent);

}  // namespace tessel
