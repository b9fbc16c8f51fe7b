// Records of the scan converter: clip rectangles, edges and their steppers,
// and the per-segment record of a stroke layer.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// All values in scaled device coordinates (Fixed, relative to the area).
struct FixedRect {
    Fixed x0, y0, x1, y1;
};

// The bounds of n >= 1 points (a curve's control hull), inclusive.
inline FixedRect hullBounds(const Point *p, int n) {
    FixedRect b = {p[0].x, p[0].y, p[0].x, p[0].y};
    for (int i = 1; i < n; ++i) {
        if (p[i].x < b.x0) b.x0 = p[i].x;
        if (p[i].x > b.x1) b.x1 = p[i].x;
        if (p[i].y < b.y0) b.y0 = p[i].y;
        if (p[i].y > b.y1) b.y1 = p[i].y;
    }
    return b;
}

struct ClipRecord {
    TESSEL_PLATFORM_ALLOCATED
    Fixed x0, x1, y0, y1;  // clip; x1 and y1 are the first column and row outside
    FixedRect cullRect;    // clip grown by the stroke margin
    FixedRect innerRect;   // clip shrunk by the stroke margin
    int32_t empty;         // the clip has no area
};

enum EdgeKind : uint16_t {
    kEdgeLine = 0x10,
    kEdgeQuad = 0x20,
    kEdgeCubic = 0x40,
    kEdgeReady = 0x80,  // set up: clipped, snapped, stepper built
    kEdgeThin = 0x100,  // a convex piece of a thin stroke (ThinEdge)
};

struct StrokeSegment;
struct Edge;

// Bresenham stepping in sample units (one sample = 8192 scaled units), kept
// in the form the band loop steps it.
struct LineStepper {
    int32_t firstBand;  // band of the top end
    int32_t rowsLeft;   // sample rows to do, from the first row of the current band
    int32_t firstRow;   // sample row within the band where stepping starts
    int32_t x;          // current sample column
    int32_t error;
    int32_t stepCarry;        // columns moved on a row whose error carries
    int32_t dy;               // dy in samples
    int32_t remainderLessDy;  // |dx| % dy - dy
    uint8_t leftward;
    uint8_t vertical;    // the same column every row
    uint8_t contiguous;  // moves at most 4 samples a row, so skips no column
};

// One side of a thin stroke's piece, in samples: the rows it crosses, the
// column at its top and the columns it moves a row (16.16), or, when that
// would not fit, its whole |dx| (flagged in the piece's `exact`).
struct ThinSide {
    int32_t top, bottom;
    int32_t x;
    int32_t slope;
};

// The first two sides of a thin piece; the rest follow the edge (ThinEdge).
struct ThinStepper {
    ThinSide side[2];
    int32_t bottom;    // the piece's last row + 1
    uint8_t count;     // sides that step
    uint8_t leftward;  // bit i: side i moves left going down
    uint8_t negative;  // bit i: side i takes winding -1
    uint8_t exact;     // bit i: side i's slope holds |dx|
};

// The straight pieces a curve was cut into, in ascending order of top y.
struct CurveStepper {
    Edge *head;
    Edge *tail;
    Edge *cursor;
};

// The band loop reads only the first cache line of an edge (its kind,
// winding, links and stepper); the end points and the segment it starts
// are needed when it is queued and set up.
struct Edge {
    uint16_t kind;
    uint16_t layer;  // 0 fill, else the stroke layer
    uint16_t windFirst, windSecond;
    Edge *next;
    Edge *prev;
    union {
        LineStepper line;    // kEdgeLine
        CurveStepper curve;  // kEdgeQuad, kEdgeCubic
        ThinStepper thin;    // kEdgeThin
    };
    Fixed x0, y0;  // top end point
    Fixed x1, y1;  // bottom end point
    StrokeSegment *strokeSegment;
};

static_assert(offsetof(Edge, x0) <= 64, "an edge's stepping fields share one cache line");

// Records a whole number of cache lines long: pool records start on one.
struct alignas(64) LineEdge {
    Edge edge;
};

// A curve edge's x0..y1 hold its control hull's bounds (so that it is set
// up in time); the points themselves follow, in path order.
struct alignas(64) QuadEdge {
    Edge edge;
    Point p[3];
};

struct alignas(64) CubicEdge {
    Edge edge;
    Point p[4];
};

// A thin stroke's piece (thin_stroke.h) in a cubic's record.
struct alignas(64) ThinEdge {
    Edge edge;
    ThinSide more[2];  // sides 2 and 3
};

static_assert(sizeof(ThinEdge) <= sizeof(CubicEdge), "thin pieces share the cubic pool");

// One centre-line segment of a stroke layer. The stroker fills the outline
// points and builds the outline edges when the segment's first band is
// reached; the band loop steps them with the layer's index.
struct StrokeSegment {
    // Band loop bookkeeping and the outline first: the band loop walks the
    // active segments every band and reads only this first cache line.
    StrokeSegment *next;
    Edge *outlineHead;  // outline edges, ordered by top y
    Edge *outlineTail;
    Edge *outlineCursor;
    int32_t built;
    uint16_t layer;
    int32_t dashIndexAtStart;
    Fixed dashUsedAtStart;
    int32_t startClosed;
    int32_t endClosed;
    // The centre line in scaled device coordinates, in path order: 2 points
    // for a line, 3 for a quadratic, 4 for a cubic.
    int32_t centreCount;
    Point centre[4];
    Point startLeft, startRight;
    Point endLeft, endRight;
};

}  // namespace tessel
