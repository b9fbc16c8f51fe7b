// Records of the scan converter: clip rectangles, edges and their steppers,
// and the per-segment record of a stroke layer.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// All values in scaled device coordinates (Fixed, relative to the area).
struct FixedRect {
    Fixed x0, y0, x1, y1;
};

struct ClipRecord {
    Fixed x0, x1, y0, y1;  // clip; x1 and y1 are the first column and row outside
    FixedRect cullRect;    // clip grown by the stroke margin
    FixedRect innerRect;   // clip shrunk by the stroke margin
    int32_t empty;         // the clip has no area
};

enum EdgeKind : uint16_t {
    kEdgeShallow = 0x01,
    kEdgeSteep = 0x02,
    kEdgeHorizontal = 0x04,
    kEdgeVertical = 0x08,
    kEdgeLine = 0x10,
    kEdgeQuad = 0x20,
    kEdgeCubic = 0x40,
    kEdgeReady = 0x80,  // set up: clipped, snapped, stepper built
};

struct StrokeSegment;

struct Edge {
    uint16_t kind;
    uint16_t layer;  // 0 fill, else the stroke layer
    Edge *next;
    Edge *prev;
    void *stepper;   // LineStepper or CurveStepper
    Fixed x0, y0;    // top end point
    Fixed x1, y1;    // bottom end point
    uint16_t windFirst, windSecond;
    StrokeSegment *strokeSegment;
    uint32_t reversed;  // end points were swapped to put the top first
};

// Bresenham stepping in sample units (one sample = 8192 scaled units).
struct LineStepper {
    int32_t leftward;
    int32_t adx;       // |dx| in samples
    int32_t dy;        // dy in samples
    int32_t error;
    int32_t rowsLeft;  // sample rows to do, from the first row of the current band
    int32_t firstRow;  // sample row within the band where stepping starts
    int32_t x;         // current sample column
    int32_t quotient;  // adx / dy
    int32_t remainder; // adx % dy
    int32_t lastBand;  // band of the bottom end
    int32_t firstBand; // band of the top end
};

struct LineEdge {
    Edge edge;
    LineStepper stepper;
};

// The straight pieces a curve was cut into, in ascending order of top y.
struct CurveStepper {
    Edge *head;
    Edge *tail;
    Edge *cursor;
};

// A curve edge's x0..y1 hold its control hull's bounds (so that it is set
// up in time); the points themselves follow, in path order.
struct QuadEdge {
    Edge edge;
    Point p[3];
    CurveStepper stepper;
};

struct CubicEdge {
    Edge edge;
    Point p[4];
    CurveStepper stepper;
};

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
    int32_t firstBand;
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
