// The Renderer: the drawing context that turns path segments into pixels.
// User-space commands are transformed into scaled device coordinates,
// culled against the clip, queued as pooled edges and scan-converted band
// by band into 4 x 4 sample cells; resolvers (resolve.h) turn each band into
// coverage and hand colours to the RasterTarget. The same pass serves the
// fill layer and any number of solid stroke layers.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/arena.h"
#include "render/edge.h"
#include "render/fixed.h"
#include "render/paint.h"

namespace tessel {

struct RasterTarget;
struct PaintDescriptor;
class Paint;
class Renderer;

enum RendererError : uint32_t {
    kOutOfMemory = 1,
};

enum FillRule : int32_t {
    kFillNonZero = 1,
    kFillEvenOdd = 2,
};

// One stroke, as built by the element code. A dashed style keeps its
// pattern (period first, then the lengths) in `dashes`.
struct StrokeStyle {
    Fixed width;
    uint8_t color[4];  // red, green, blue, alpha
    uint16_t cap;      // 0 round, 1 butt, 2 square
    uint16_t join;     // 0 round, 1 miter, 2 bevel
    Fixed miterLength; // width x miter limit / 2
    Fixed dashOffset;
    int32_t dashCount;
    Fixed *dashes;
};

// The hooks through which the stroker builds stroke outlines. The Renderer
// calls them; the stroker answers by adding outline edges to the segment
// with Renderer::addOutlineLine / addOutlineQuad. Without a stroker stroke
// layers keep their plumbing but draw nothing.
class StrokeBuilder {
public:
    TESSEL_PLATFORM_ALLOCATED
    virtual ~StrokeBuilder() {}
    // A stroke layer became current (dash state already started).
    virtual void strokeSelected(Renderer &, const StrokeStyle &) {}
    // Path events, after the Renderer's own work, with the device points
    // (finishDevicePoint) it has already computed: the subpath's start, and
    // a segment's points after the current one (1 for a line, 2 for a
    // quadratic, 3 for a cubic).
    virtual void subpathStarted(Renderer &, Point) {}
    virtual void segmentAdded(Renderer &, StrokeSegment *, const Point *points, int count) {
        (void)points;
        (void)count;
    }
    // The pending subpath ends (moveTo, setMatrix or render).
    virtual void subpathEnding(Renderer &) {}
    // The current stroke layer is being deselected (no closing join).
    virtual void strokeEnded(Renderer &) {}
    // A segment of zero length was dropped (a dot for round and square caps).
    virtual void zeroLengthSegment(Renderer &) {}
    // The band of a centre-line segment (or one piece of a cut curve) is
    // reached: build its outline from segment.centre (scaled device
    // coordinates); cutCurve flattens curves with the fill's depth rule.
    virtual void buildOutline(Renderer &, StrokeSegment &) = 0;
};

using RowResolver = void (*)(Renderer &, int32_t firstRow, int32_t endRow, uint32_t *acc,
                             RasterTarget &, uint32_t *scratch);
using StrokeRowResolver = void (*)(Renderer &, uint32_t *acc, const uint8_t color[4],
                                   RasterTarget &, int32_t firstColumn, int32_t firstRow,
                                   int32_t endColumn, int32_t endRow);
using PaintSelector = Paint *(*)(Renderer &, uint32_t winding);

class RendererBase {
public:
    TESSEL_PLATFORM_ALLOCATED
    RendererBase();
    virtual ~RendererBase();                                          // 0
    virtual int32_t init(int32_t x0, int32_t x1, int32_t y0, int32_t y1);  // 1
    virtual int32_t setFillRule(int32_t rule, int32_t paintMode);    // 2
    virtual int32_t render(RasterTarget *target);                    // 3
    virtual int32_t setMatrix(const Matrix *m);                      // 4
    virtual int32_t reserved5() { return 0; }                        // 5
    virtual int32_t reserved6() { return 0; }                        // 6
    virtual int32_t setPaints(const PaintDescriptor *const *descriptors, int32_t count);  // 7
    virtual int32_t setWindingValues(int32_t first, int32_t second);                   // 8
    virtual int32_t setStrokeStyles(const StrokeStyle *const *styles, int32_t count);   // 9
    virtual int32_t selectStroke(int32_t index);                     // 10
    virtual int32_t clipChanged();                                   // 11
    virtual int32_t marginsChanged();                                // 12
    virtual int32_t moveTo(Fixed x, Fixed y);                        // 13
    virtual int32_t lineTo(Fixed x, Fixed y);                        // 14
    virtual int32_t quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y);    // 15
    virtual int32_t cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y);  // 16
    virtual int32_t deviceQuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y);                    // 17
    virtual int32_t deviceCubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y);  // 18
    virtual int32_t deviceLineTo(Fixed x, Fixed y);                  // 19
    virtual int32_t deviceMoveTo(Fixed x, Fixed y);                  // 20

    RendererBase(const RendererBase &) = delete;
    RendererBase &operator=(const RendererBase &) = delete;

    bool outOfMemory() const { return (errorFlags & kOutOfMemory) != 0; }

    Fixed currentX = 0, currentY = 0;
    int32_t areaY0 = 0, areaY1 = 0, areaX0 = 0, areaX1 = 0;
    int32_t renderMode = kRenderPaint;
    int32_t quality = 1;
    int32_t subpathOutside = 0;
    Matrix transformStorage = kIdentityMatrix;
    Matrix *transform = nullptr;  // null for the identity
    Matrix *strokeLinear = nullptr;
    uint32_t errorFlags = 0;
    ClipRecord *clipRecord = nullptr;
    int32_t normalSin[256];
    int32_t normalCos[256];
    int32_t fillRule = kFillNonZero;
    int32_t paintMode = 1;
    int32_t hitTestMode = 0;
    void *hitTester = nullptr;
    Fixed hitX = 0, hitY = 0;

protected:
    void storeTransform(const Matrix *m);
};

class Renderer final : public RendererBase {
public:
    Renderer();
    ~Renderer() override;
    int32_t init(int32_t x0, int32_t x1, int32_t y0, int32_t y1) override;
    int32_t setFillRule(int32_t rule, int32_t paintMode) override;
    int32_t render(RasterTarget *target) override;
    int32_t setMatrix(const Matrix *m) override;
    int32_t setPaints(const PaintDescriptor *const *descriptors, int32_t count) override;
    int32_t setWindingValues(int32_t first, int32_t second) override;
    int32_t setStrokeStyles(const StrokeStyle *const *styles, int32_t count) override;
    int32_t selectStroke(int32_t index) override;
    int32_t clipChanged() override;
    int32_t marginsChanged() override;
    int32_t moveTo(Fixed x, Fixed y) override;
    int32_t lineTo(Fixed x, Fixed y) override;
    int32_t quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) override;
    int32_t cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) override;
    int32_t deviceQuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) override;
    int32_t deviceCubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) override;
    int32_t deviceLineTo(Fixed x, Fixed y) override;

    // For the stroker: outline edges of a stroke segment, in scaled device
    // coordinates, with the winding pair (1, 0) or (0, 1). In hit-test mode
    // they are counted instead of queued.
    void addOutlineLine(StrokeSegment &segment, Fixed x0, Fixed y0, Fixed x1, Fixed y1,
                        uint16_t windFirst, uint16_t windSecond);
    void addOutlineQuad(StrokeSegment &segment, Fixed x0, Fixed y0, Fixed cx, Fixed cy,
                        Fixed x1, Fixed y1, uint16_t windFirst, uint16_t windSecond);
    void setStrokeBuilder(StrokeBuilder *builder) { strokeBuilder = builder; }
    // Hit-test result so far (for tests and the hit test flush).
    int32_t hitResult() const;
    // Test hook: limit every pool's arena to this many blocks (0 = none).
    void setPoolBlockLimit(size_t blocks);
    size_t liveRecords() const;

    // ---- State (the band loop, resolvers and stroker work on it) ----
    Edge **columnBuckets = nullptr;  // addressed from column -1
    Edge **rowBuckets = nullptr;
    const StrokeStyle *const *strokeStyles = nullptr;
    int16_t strokeCount = 0;
    int16_t currentLayer = 0;
    Paint **paints = nullptr;
    int32_t paintCount = 0;
    int32_t paintCapacity = 0;    // slots the paints array holds
    Paint *sparePaint = nullptr;  // the first solid slot's paint, kept across shapes
    // Paint 1 is a solid colour (painting mode): its colour, for the
    // resolvers' partially covered pixels.
    bool solidFill = false;
    uint8_t solidColor[4] = {0, 0, 0, 0};
    uint16_t windFirst = 0, windSecond = 0;
    Fixed strokeMargin = 0;
    Fixed marginX = 0, marginY = 0;
    int32_t swapRedBlue = 0;
    ObjectPool linePool;
    ObjectPool quadPool;
    ObjectPool cubicPool;
    ObjectPool segmentPool;
    ObjectPool nodePool;  // stroke boundary nodes
    int32_t noCellWritten = 1;
    uint32_t *cells = nullptr;       // 16 per column, addressed from column -1
    uint32_t *cellStore = nullptr;   // the allocation cells lie in
    int32_t *leftWinding = nullptr;  // one delta per sample row
    struct BoundaryNode {
        BoundaryNode *next;
        int32_t layer;
        int32_t delta;
    };
    BoundaryNode **strokeBoundary = nullptr;  // per sample row
    int16_t *strokeRanges = nullptr;          // (first, end) pairs, sorted
    int32_t strokeRangeCount = 0;
    uint8_t *columnFlags = nullptr;           // addressed from column -1
    RowResolver rowResolver = nullptr;
    StrokeRowResolver strokeRowResolver = nullptr;
    PaintSelector paintSelector = nullptr;
    int32_t flaggedLow = -32768, flaggedHigh = -32768;
    unsigned char curveWork[624];
    // Dash state.
    int32_t dashing = 0;
    int32_t dashIndex = -1;
    Fixed dashRemaining = 0;
    Point dashPoint = {0, 0};
    // Join state.
    StrokeSegment *firstSegment = nullptr;
    StrokeSegment *lastSegment = nullptr;
    StrokeSegment *previousSegment = nullptr;
    Point subpathStart = {0, 0};
    Point firstSegmentEnd = {0, 0};
    Point currentUser = {0, 0};
    Point previousTangent = {0, 0};
    int32_t stroking = 0;
    int32_t newSubpath = 1;
    int32_t clipFirstColumn = 0, clipLastColumn = 0;

    StrokeBuilder *strokeBuilder = nullptr;
    int32_t columns = 0;  // area width in columns
    int32_t rows = 0;     // area height in rows
    int32_t bucketLow = 0x7fffffff, bucketHigh = -1;  // columns holding queued edges
    int32_t hitFill = 0, hitStroke = 0;
    int32_t hitPending = 0;

    // Winding carried by an edge of this layer into the samples on its right.
    static int32_t edgeDelta(const Edge &e) { return (int32_t)e.windFirst - (int32_t)e.windSecond; }

    // ---- Band loop internals (scan.cpp) ----
    // What stepping writes besides the cells, and what it reads per edge,
    // held in the stepping loop's locals: as fields they would be reloaded
    // after every cell write (the cells are 32-bit too).
    struct BandMarks {
        int32_t low, high;  // columns flagged so far; low > high when none
        uint32_t *cells;
        uint8_t *flags;
        const uint8_t *ahead;
        int64_t aheadOffset, aheadLimit;
        int32_t aheadBytes, aheadShift;
    };
    BandMarks bandMarks() const {
        return {INT32_MAX,   INT32_MIN,  cells,           columnFlags, aheadPixels,
                aheadOffset, aheadLimit, aheadPixelBytes, quality - 1};
    }
    // Hands the flagged columns to the resolvers.
    void publishMarks(const BandMarks &m) {
        if (m.low <= m.high) {
            flaggedLow = m.low, flaggedHigh = m.high;
            noCellWritten = 0;
        } else {
            flaggedLow = flaggedHigh = -32768;
        }
    }
    void freeEdge(Edge *e);
    void releaseQueued();
    void addBoundaryDelta(int32_t layer, Fixed y, int32_t delta);
    bool setupLine(Edge *e, Fixed *crossY);
    void stepLine(Edge *e, int32_t band, BandMarks &m);
    bool setupCurve(Edge *e, int32_t band);
    void stepCurve(Edge *e, int32_t band, BandMarks &m);
    Edge *makeLineEdge(Fixed x0, Fixed y0, Fixed x1, Fixed y1, uint16_t wf, uint16_t ws,
                       uint16_t layer);
    // A quadratic (count 3) or cubic (count 4) edge: its control points in
    // path order, its bounds the control hull's.
    Edge *makeCurveEdge(const Point *p, int count, uint16_t wf, uint16_t ws, uint16_t layer);
    int32_t queueCurve(const Point *p, int count);
    void queueEdge(Edge *e);
    void rejectedLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
    int32_t cullOutcode(Fixed x, Fixed y) const;
    void hitLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1, int32_t delta, bool stroke);
    void hitCurve(const Point *p, int count, int32_t delta, bool stroke);
    // reach, when given, judges each piece by its control points before it
    // is cut further: kSkipPiece drops it, kChordPiece emits its chord as it
    // stands, kCutPiece goes on cutting.
    enum { kSkipPiece = 0, kCutPiece = 1, kChordPiece = 2 };
    void cutCurve(const Point *p, int count, void (*emit)(Renderer &, Point, Point, void *),
                  void *context, int (*reach)(const Point *, int, void *) = nullptr);
    void installResolvers();
    void stepStrokeLayer(int32_t layer, StrokeSegment *&active, int32_t band);
    void mergeFlaggedRange(int32_t lo, int32_t hi);
    // The band loop and its phases (scan_band.cpp).
    struct BandRange {
        BandRange(const ClipRecord &clip, int32_t quality);
        int32_t shift, rowsPerBand;
        int32_t pixelX0, pixelX1, pixelY0, pixelY1;  // the clip in pixels
        int32_t firstBand, endBand;                  // bands holding clip pixels
        int32_t clipTopBand, clipBottomBand;         // bands the clip's edges lie in
    };
    struct BandRow {
        int32_t band;
        int32_t top;          // its first pixel row
        int32_t first, end;   // its rows inside the clip, from top
        int32_t x0, x1;       // the clip's pixel columns
    };
    void bandLoop(RasterTarget &target);
    void bucketByBand(const BandRange &range);
    void setUpBand(int32_t band, Edge *&active, StrokeSegment **strokeActive);
    void stepFill(int32_t band, Edge *&active);
    void resolveFill(const BandRow &row, bool stepped, RasterTarget &target, uint32_t *scratch);
    void resolveStrokeLayer(int32_t layer, const BandRow &row, StrokeSegment *&active,
                            RasterTarget &target);
    void finishBands(const BandRange &range, Edge *active, StrokeSegment **strokeActive);
    void updateSubpathOutside(Fixed x, Fixed y);
    void finishDevicePoint(Fixed &x, Fixed &y, Fixed ux, Fixed uy) const;
    StrokeSegment *newStrokeSegment(Edge *centre);
    void freeStrokeSegment(StrokeSegment *s);
    void freePaints();
    void freeTables();
    void clearBoundary();
    bool segmentsMatter() const;
    uint32_t runningLeft = 0;
    int32_t resolveTop = 0, resolveX0 = 0, resolveX1 = 0;  // band being resolved, in pixels
    Matrix deviceMatrix = kIdentityMatrix;                  // unscaled, for the paints
    uint32_t *strokeRunning = nullptr;  // per stroke layer
    int32_t strokeRunningCount = 0;
    // The next band's first pixel row, for prefetching where the edges
    // will blend (null when not painting into the bitmap).
    const uint8_t *aheadPixels = nullptr;
    int64_t aheadOffset = 0, aheadLimit = 0;
    int32_t aheadPixelBytes = 0;
};

// Every outline edge is made here: inline, so that its callers in the
// scan converter need no call per edge.
inline Edge *Renderer::makeLineEdge(Fixed x0, Fixed y0, Fixed x1, Fixed y1, uint16_t wf,
                                    uint16_t ws, uint16_t layer) {
    LineEdge *le = static_cast<LineEdge *>(linePool.take());
    if (!le) {
        errorFlags |= kOutOfMemory;
        return nullptr;
    }
    Edge *e = &le->edge;
    e->layer = layer;
    if (y0 > y1 || (y0 == y1 && x0 > x1)) {
        e->x0 = x1, e->y0 = y1, e->x1 = x0, e->y1 = y0;
        e->windFirst = ws, e->windSecond = wf;
    } else {
        e->x0 = x0, e->y0 = y0, e->x1 = x1, e->y1 = y1;
        e->windFirst = wf, e->windSecond = ws;
    }
    e->kind = kEdgeLine;
    return e;
}

inline Edge *Renderer::makeCurveEdge(const Point *p, int count, uint16_t wf, uint16_t ws,
                                     uint16_t layer) {
    static_assert(offsetof(QuadEdge, p) == offsetof(CubicEdge, p), "curve points at one place");
    void *record = count == 3 ? quadPool.take() : cubicPool.take();
    if (!record) {
        errorFlags |= kOutOfMemory;
        return nullptr;
    }
    Edge *e = static_cast<Edge *>(record);
    e->kind = count == 3 ? kEdgeQuad : kEdgeCubic;
    e->layer = layer;
    e->windFirst = wf;
    e->windSecond = ws;
    std::memcpy(static_cast<QuadEdge *>(record)->p, p, sizeof(Point) * count);
    const FixedRect hull = hullBounds(p, count);
    e->x0 = hull.x0, e->y0 = hull.y0, e->x1 = hull.x1, e->y1 = hull.y1;
    return e;
}

// Stepping runs for every active edge in every band, hence inline.
inline void Renderer::stepLine(Edge *e, int32_t band, BandMarks &m) {
    LineStepper &s = e->line;
    if (band < s.firstBand || s.rowsLeft <= 0) return;
    const int32_t rowEnd = s.rowsLeft < 4 ? s.rowsLeft : 4;
    const int32_t first = s.firstRow;
    s.rowsLeft -= 4;
    s.firstRow = 0;
    if (rowEnd <= first) return;
    // Locals throughout: the cells are 32-bit too, so the compiler could
    // not keep the stepper's fields in registers across the cell writes.
    const uint32_t delta = (uint32_t)edgeDelta(*e);
    uint32_t *cellBase = m.cells;
    uint8_t *flags = m.flags;
    int32_t x = s.x;
    // x moves one way only, so the first and last rows' columns bound the
    // ones written.
    const int32_t firstCol = x >> 2;
    int32_t lastCol = firstCol;
    if (s.vertical) {
        uint32_t *cell = cellBase + (firstCol << 4) + (x & 3);
        for (int32_t r = first; r < rowEnd; ++r) cell[r << 2] += delta;
        flags[firstCol] = 1;
    } else {
        const int32_t stepCarry = s.stepCarry;
        const int32_t carryBack = s.leftward ? 1 : -1;
        const int32_t dy = s.dy, remainderLessDy = s.remainderLessDy;
        // A step of at most 4 samples skips no column: the columns from the
        // first row's to the last row's are flagged after the loop, which
        // keeps the flags out of the loop's registers.
        const bool contiguous = s.contiguous;
        int32_t error = s.error;
        auto row = [&](int32_t r) {
            const int32_t col = x >> 2;
            cellBase[(col << 4) + (r << 2) + (x & 3)] += delta;
            if (!contiguous) flags[col] = 1;
            lastCol = col;
            // Branch-free, as masks (the compiler turns selects into
            // branches): the carry follows the slope's remainder, which a
            // branch predictor cannot guess. `keep` is all ones when there
            // is no carry.
            const int32_t over = error + remainderLessDy;
            const int32_t keep = over >> 31;
            error = over + (dy & keep);
            x += stepCarry + (carryBack & keep);
        };
        if (first == 0 && rowEnd == 4) {
            // A whole band, the common case: no row counter.
            row(0), row(1), row(2), row(3);
        } else {
            for (int32_t r = first; r < rowEnd; ++r) row(r);
        }
        if (contiguous) {
            // At most 4 rows, each at most one column on: lo .. lo + 3.
            const int32_t lo = firstCol < lastCol ? firstCol : lastCol;
            const int32_t hi = firstCol < lastCol ? lastCol : firstCol;
            flags[lo] = 1;
            flags[lo + 1 < hi ? lo + 1 : hi] = 1;
            flags[lo + 2 < hi ? lo + 2 : hi] = 1;
            flags[hi] = 1;
        }
        s.x = x;
        s.error = error;
    }
    const int32_t colLow = firstCol < lastCol ? firstCol : lastCol;
    const int32_t colHigh = firstCol < lastCol ? lastCol : firstCol;
    if (colLow < m.low) m.low = colLow;
    if (colHigh > m.high) m.high = colHigh;
    // The resolver's first touch of the next band's row is otherwise a
    // cache miss: ask for the pixel this edge will reach there.
    if (m.ahead && s.rowsLeft > 0) {
        const int64_t off = m.aheadOffset + (((int64_t)x << m.aheadShift) >> 2) * m.aheadBytes;
        if (off >= 0 && off < m.aheadLimit) __builtin_prefetch(m.ahead + off, 1, 3);
    }
}

inline void Renderer::stepCurve(Edge *e, int32_t band, BandMarks &m) {
    CurveStepper &cs = e->curve;
    for (Edge *p = cs.head; p;) {
        Edge *next = p->next;
        LineStepper &s = p->line;
        if (s.firstBand > band) break;
        stepLine(p, band, m);
        if (s.rowsLeft <= 0) {
            if (p->prev) p->prev->next = p->next;
            else cs.head = p->next;
            if (p->next) p->next->prev = p->prev;
            else cs.tail = p->prev;
            if (cs.cursor == p) cs.cursor = nullptr;
            linePool.give(p);
        }
        p = next;
    }
}


}  // namespace tessel
