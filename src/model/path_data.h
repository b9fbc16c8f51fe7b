// Path data: the compact store that path elements, motion paths and glyph
// outlines keep, the parser of SVG path data, and the conversion of
// elliptical arcs to cubic Béziers. All geometry is Fixed.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// Command codes of a PathStore and the points each one consumes.
enum PathCommand : uint8_t {
    kPathMoveTo = 1,   // 1 point
    kPathLineTo = 2,   // 1 point
    kPathCubicTo = 3,  // 3 points: two control points, then the end
    kPathQuadTo = 4,   // 2 points: control point, then the end
    kPathClose = 6,    // no point
};

// Points consumed by a command code; 0 for close and for unknown codes.
int pathCommandPoints(uint8_t code);

// Points and command codes kept in step: a command is stored together with
// all of its points or not at all. When growing fails (memory, or the size
// limit), the store is marked failed and keeps refusing, so a walker never
// meets a command whose points are missing.
class PathStore {
public:
    static constexpr uint32_t kGrowthStep = 10;
    // Guard against unbounded memory from hostile input: far more than any
    // document attribute can describe.
    static constexpr uint32_t kDefaultPointLimit = 1u << 22;

    PathStore() = default;
    ~PathStore();
    PathStore(const PathStore &) = delete;
    PathStore &operator=(const PathStore &) = delete;
    PathStore(PathStore &&other) noexcept;
    PathStore &operator=(PathStore &&other) noexcept;

    // Appends one command with its points (pathCommandPoints(code) of them).
    // False, and the store marked failed, when it cannot grow.
    bool add(uint8_t code, const Point *pts);
    bool add(uint8_t code, Point p) { return add(code, &p); }

    // Frees both arrays and forgets the failure.
    void clear();
    // A deep copy; false (and this store empty and failed) when memory runs out.
    bool copyFrom(const PathStore &other);

    bool empty() const { return commandCount == 0; }

    Point *points = nullptr;
    uint32_t pointCount = 0;
    uint32_t pointCapacity = 0;
    uint32_t pointStep = kGrowthStep;
    uint8_t *commands = nullptr;
    uint32_t commandCount = 0;
    uint32_t commandCapacity = 0;
    uint32_t commandStep = kGrowthStep;
    uint32_t pointLimit = kDefaultPointLimit;
    uint32_t commandLimit = kDefaultPointLimit;
    bool failed = false;
    // Which limit made it fail, if one did (points are checked first).
    enum Limit : uint8_t { kNoLimit, kPointLimit, kCommandLimit } limitHit = kNoLimit;

private:
    bool reserve(uint32_t extraPoints);
};

// Result of parsePathData.
enum class PathParseResult {
    kOk,       // the whole text was read
    kPartial,  // an error stopped the parse; the commands before it are kept
    kFailed,   // nothing usable: empty text, no complete command, or the
               // store could not grow (then it is emptied and stays failed)
};

// Reads SVG path data into `out` (emptied first). Every command of SVG 1.1
// is understood, elliptical arcs included (stored as cubics, or a line for a
// zero radius). On an error the commands read before it are kept, as SVG
// asks. Numbers follow the compact grammar: a sign, or a second '.', starts
// the next number; arc flags are single '0'/'1' characters.
PathParseResult parsePathData(const char *text, PathStore &out);

// ---- Elliptical arcs ------------------------------------------------------

// An elliptical arc from `from` to `to` as SVG's path data states it.
struct ArcSpec {
    Point from;
    Fixed rx, ry;    // signs are ignored
    Fixed rotation;  // x-axis rotation in degrees (fractions count)
    bool largeArc;
    bool sweep;  // true: the positive-angle direction (clockwise on screen)
    Point to;
};

// What an arc becomes.
struct ArcCurves {
    enum Kind { kNothing, kLine, kCubics } kind = kNothing;
    int count = 0;     // cubic count (1..4) for kCubics
    Point points[12];  // per cubic: control 1, control 2, end
};

// Converts an arc with SVG's out-of-range rules: identical end points give
// nothing, a zero radius a straight line, radii too small for the end
// points are scaled up. Integer arithmetic only; the last end point is
// exactly `to`. Each cubic spans at most 90 degrees.
void arcToCubics(const ArcSpec &arc, ArcCurves &out);

// Appends the arc to the store (nothing, a line, or cubics). False when the
// store cannot grow.
bool appendArc(PathStore &store, const ArcSpec &arc);

}  // namespace tessel
