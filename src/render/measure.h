// PathMeasure: the length of a path of lines, quadratic and cubic Beziers,
// measured by subdivision, and the point and direction at a fraction of that
// length. Serves motion paths, keySplines timing and pathLength ratios.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// Command codes of the path store.
enum PathCommand : uint8_t {
    kPathMoveTo = 1,
    kPathLineTo = 2,
    kPathCubicTo = 3,
    kPathQuadTo = 4,
    kPathClose = 6,
};

struct PathMeasureSegment {
    Point *data;      // control points, then (curves) the cumulative piece lengths
    Fixed *lengths;   // into data; null for a line
    uint16_t kind;    // 2 line, 3 quadratic, 4 cubic (number of control points)
    uint16_t pieces;  // entries in lengths (0 for a line)
    Fixed length;
    PathMeasureSegment *next;
};

class PathMeasure {
public:
    TESSEL_PLATFORM_ALLOCATED
    // Deepest subdivision: 2^10 pieces per curve.
    static constexpr int kMaxLevel = 10;

    // Null on bad input (missing arrays, counts below 1, too few points for
    // the commands, a segment before any moveto), exhausted memory or a
    // length that overflows. Unknown command codes are skipped.
    static PathMeasure *create(const Point *points, int32_t pointCount, const uint8_t *commands,
                               int32_t commandCount);
    static void destroy(PathMeasure *measure);

    Fixed totalLength() const { return total_; }
    const PathMeasureSegment *head() const { return head_; }

    // The point at fraction (0..32768) of the length and the unit tangent
    // there; false when the fraction is outside 0..32768 or the path has no
    // segment (outputs untouched).
    bool pointAtFraction(Fixed fraction, Point &point, Point &tangent) const;

private:
    PathMeasure() = default;
    ~PathMeasure();
    bool addSegment(const Point *points, int count);

    PathMeasureSegment *head_ = nullptr;
    PathMeasureSegment *tail_ = nullptr;
    Fixed total_ = 0;
};

// Subdivision level of a curve (count of control points 3 or 4) from its
// second differences, in 64 bits and clamped to PathMeasure::kMaxLevel.
int curveMeasureLevel(const Point *points, int count);

}  // namespace tessel
