// The Renderer: the drawing context that turns path segments into pixels.
// User-space commands are transformed into scaled device coordinates,
// culled against the clip, queued as pooled edges and scan-converted band
// by band into 4 x 4 sample cells; resolvers (resolve.h) turn each band into
// coverage and hand colours to the RasterTarget. The same pass serves the
// fill layer and any number of solid stroke layers.
//
// Its parts: the EdgeStore (edge_store.h) holds the pools and the buckets
// edges wait in; the BandWorker (band_worker.h) the cells, flags, marks and
// left-boundary windings of the render in progress; the HitTester
// (hit_test.h) counts crossings in place of queueing; curve_cut.h cuts
// curves for both. The Renderer maps, culls and sets up edges and runs the
// band loop's phases (scan.cpp, scan_band.cpp); the stroker
// (stroke_builder.h) keeps the dash and join state of a stroke.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/arena.h"
#include "render/band_worker.h"
#include "render/edge.h"
#include "render/edge_store.h"
#include "render/fixed.h"
#include "render/hit_test.h"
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
    uint8_t color[4];   // red, green, blue, alpha
    uint16_t cap;       // 0 round, 1 butt, 2 square
    uint16_t join;      // 0 round, 1 miter, 2 bevel
    Fixed miterLength;  // width x miter limit / 2
    Fixed dashOffset;
    int32_t dashCount;
    Fixed *dashes;
    // A paint server for the stroke (its opacity in the descriptor's colour
    // transform, color[3] then only says the stroke is drawn); null paints
    // the colour above.
    const PaintDescriptor *paint;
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
    // A stretch of the path lying far outside the view was left out: the
    // stroke ends where it left (userLength: the length of what was left
    // out in user space, for the dash pattern) and goes on from `resume`.
    virtual void segmentSkipped(Renderer &, Point resume, int64_t userLength) {
        (void)resume;
        (void)userLength;
    }
    // The band of a centre-line segment (or one piece of a cut curve) is
    // reached: build its outline from segment.centre (scaled device
    // coordinates); cutCurve flattens curves with the fill's depth rule.
    virtual void buildOutline(Renderer &, StrokeSegment &) = 0;
    // Strokes at most this half width on the device (pixels, Fixed) are
    // drawn as thin pieces rather than outlines; 0 draws none so. For
    // tests: the default is half a pixel.
    virtual void setThinLimit(Fixed) {}
};

using RowResolver = void (*)(Renderer &, int32_t firstRow, int32_t endRow, uint32_t *acc,
                             RasterTarget &, uint32_t *scratch);
// A stroke layer in its colour, or through `paint` when there is one.
using StrokeRowResolver = void (*)(Renderer &, uint32_t *acc, const uint8_t color[4], Paint *paint,
                                   RasterTarget &, int32_t firstColumn, int32_t firstRow,
                                   int32_t endColumn, int32_t endRow);
using PaintSelector = Paint *(*)(Renderer &, uint32_t winding);

// Each command answers Ok, or OutOfMemory once a drawing allocation has
// failed (nothing more is queued then). render answers InvalidArgument
// without an area or a target; in hit-test mode it answers Ok and the hit is
// read from hitResult.
class RendererBase {
public:
    TESSEL_PLATFORM_ALLOCATED
    RendererBase();
    virtual ~RendererBase();                                                               // 0
    virtual Status init(int32_t x0, int32_t x1, int32_t y0, int32_t y1);                   // 1
    virtual Status setFillRule(int32_t rule, int32_t paintMode);                           // 2
    virtual Status render(RasterTarget *target);                                           // 3
    virtual Status setMatrix(const Matrix *m);                                             // 4
    virtual Status reserved5() { return Status::Ok; }                                      // 5
    virtual Status reserved6() { return Status::Ok; }                                      // 6
    virtual Status setPaints(const PaintDescriptor *const *descriptors, int32_t count);    // 7
    virtual Status setWindingValues(int32_t first, int32_t second);                        // 8
    virtual Status setStrokeStyles(const StrokeStyle *const *styles, int32_t count);       // 9
    virtual Status selectStroke(int32_t index);                                            // 10
    virtual Status clipChanged();                                                          // 11
    virtual Status marginsChanged();                                                       // 12
    virtual Status moveTo(Fixed x, Fixed y);                                               // 13
    virtual Status lineTo(Fixed x, Fixed y);                                               // 14
    virtual Status quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y);                           // 15
    virtual Status cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y);  // 16
    virtual Status deviceQuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y);                     // 17
    virtual Status deviceCubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x,
                                 Fixed y);          // 18
    virtual Status deviceLineTo(Fixed x, Fixed y);  // 19
    virtual Status deviceMoveTo(Fixed x, Fixed y);  // 20

    RendererBase(const RendererBase &) = delete;
    RendererBase &operator=(const RendererBase &) = delete;

    bool outOfMemory() const { return (errorFlags_ & kOutOfMemory) != 0; }
    void markOutOfMemory() { errorFlags_ |= kOutOfMemory; }
    // OutOfMemory once a drawing allocation failed, else Ok.
    Status errorStatus() const { return outOfMemory() ? Status::OutOfMemory : Status::Ok; }
    // Once a drawing allocation fails nothing more is queued or drawn until
    // this is called; the canvas calls it as each frame begins.
    void clearErrors() { errorFlags_ = 0; }

    // The area drawn into, device pixels (x1 and y1 exclusive).
    int32_t areaX0() const { return areaX0_; }
    int32_t areaY0() const { return areaY0_; }
    int32_t areaX1() const { return areaX1_; }
    int32_t areaY1() const { return areaY1_; }
    // 1, 2 or 3: 4, 2 or 1 samples per pixel side; coordinates are scaled
    // down by quality - 1 bits. The caller brings the clip, matrix and
    // margins up to date after a change.
    int32_t quality() const { return quality_; }
    void setQuality(int32_t level) { quality_ = level; }
    int32_t renderMode() const { return renderMode_; }
    void setRenderMode(int32_t mode) { renderMode_ = mode; }
    // The clip the canvas keeps; clipChanged after each change.
    void setClipRecord(ClipRecord *clip) { clipRecord_ = clip; }
    // The user-to-scaled-device map (null for the identity) and its linear
    // part for the stroker (null when that is the identity).
    const Matrix *transform() const { return transform_; }
    const Matrix *strokeLinear() const { return strokeLinear_; }
    const int32_t *normalSin() const { return normalSin_; }
    const int32_t *normalCos() const { return normalCos_; }

protected:
    void storeTransform(const Matrix *m);

    Fixed currentX_ = 0, currentY_ = 0;
    int32_t areaY0_ = 0, areaY1_ = 0, areaX0_ = 0, areaX1_ = 0;
    int32_t renderMode_ = kRenderPaint;
    int32_t quality_ = 1;
    int32_t subpathOutside_ = 0;
    Matrix transformStorage_ = kIdentityMatrix;
    Matrix *transform_ = nullptr;  // null for the identity
    Matrix *strokeLinear_ = nullptr;
    uint32_t errorFlags_ = 0;
    ClipRecord *clipRecord_ = nullptr;
    int32_t normalSin_[256];
    int32_t normalCos_[256];
    int32_t fillRule_ = kFillNonZero;
    int32_t paintMode_ = 1;
};

class Renderer final : public RendererBase {
public:
    Renderer();
    ~Renderer() override;
    Status init(int32_t x0, int32_t x1, int32_t y0, int32_t y1) override;
    Status setFillRule(int32_t rule, int32_t paintMode) override;
    Status render(RasterTarget *target) override;
    Status setMatrix(const Matrix *m) override;
    Status setPaints(const PaintDescriptor *const *descriptors, int32_t count) override;
    Status setWindingValues(int32_t first, int32_t second) override;
    Status setStrokeStyles(const StrokeStyle *const *styles, int32_t count) override;
    Status selectStroke(int32_t index) override;
    Status clipChanged() override;
    Status marginsChanged() override;
    Status moveTo(Fixed x, Fixed y) override;
    Status lineTo(Fixed x, Fixed y) override;
    Status quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) override;
    Status cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) override;
    Status deviceQuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) override;
    Status deviceCubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) override;
    Status deviceLineTo(Fixed x, Fixed y) override;

    // ---- For the stroker ----
    // Outline edges of a stroke segment, in scaled device coordinates, with
    // the winding pair (1, 0) or (0, 1). In hit-test mode they are counted
    // instead of queued.
    void addOutlineLine(StrokeSegment &segment, Fixed x0, Fixed y0, Fixed x1, Fixed y1,
                        uint16_t windFirst, uint16_t windSecond);
    void addOutlineQuad(StrokeSegment &segment, Fixed x0, Fixed y0, Fixed cx, Fixed cy, Fixed x1,
                        Fixed y1, uint16_t windFirst, uint16_t windSecond);
    // A convex piece of a thin stroke (thin_stroke.h): n (3 or 4) points in
    // order around it, scaled device coordinates; bit i of open leaves out
    // the side from v[i] to v[i + 1].
    void addOutlineThin(StrokeSegment &segment, const Point *v, int n, uint32_t open);
    // The segment a dot's outline hangs on: a one-unit centre line at p
    // (scaled device coordinates) that adds nothing to the fill. Null when
    // nothing is queued (hit testing, no area or clip, out of memory).
    StrokeSegment *queueDot(Point p);
    void setStrokeBuilder(StrokeBuilder *builder) { strokeBuilder_ = builder; }
    StrokeBuilder *strokeBuilder() const { return strokeBuilder_; }
    void finishDevicePoint(Fixed &x, Fixed &y, Fixed ux, Fixed uy) const;
    int16_t strokeLayer() const { return currentLayer_; }
    Point userPoint() const { return currentUser_; }  // the current point, user space

    // Hit testing: a point (area-relative device Fixed) switches it on; the
    // result so far (for tests and the hit test flush).
    void beginHitTest(Fixed x, Fixed y) { hit_.begin(x, y); }
    void endHitTest() { hit_.end(); }
    bool hitTesting() const { return hit_.active(); }
    int32_t hitResult() const { return hit_.result(fillRule_ == kFillEvenOdd); }
    // Test hooks: limit every pool's arena to this many blocks (0 = none);
    // records taken and not given back.
    void setPoolBlockLimit(size_t blocks) { edges_.setPoolBlockLimit(blocks); }
    size_t liveRecords() const { return edges_.liveRecords(); }

    // ---- What the resolvers read ----
    const BandWorker &band() const { return band_; }
    Paint *paint(int32_t i) const { return paints_[i]; }
    int32_t paintCount() const { return paintCount_; }
    // Paint 1 is a solid colour (painting mode): its colour, for the
    // resolvers' partially covered pixels.
    bool solidFill() const { return solidFill_; }
    const uint8_t *solidColor() const { return solidColor_; }
    PaintSelector paintSelector() const { return paintSelector_; }

    // ---- For the canvas ----
    uint16_t windFirst() const { return windFirst_; }
    uint16_t windSecond() const { return windSecond_; }
    int16_t strokeCount() const { return strokeCount_; }
    const StrokeStyle *const *strokeStyles() const { return strokeStyles_; }
    // The list the band loop reads, as it stands (margins and running
    // windings are set up by setStrokeStyles).
    void setStrokeList(const StrokeStyle *const *styles, int16_t count) {
        strokeStyles_ = styles, strokeCount_ = count;
    }
    // The target takes colours with red and blue exchanged.
    void setSwapRedBlue(bool swap) { swapRedBlue_ = swap ? 1 : 0; }
    bool swapsRedBlue() const { return swapRedBlue_ != 0; }

    // Device points (scaled, area-relative) in 64 bits. Paths are mapped
    // without wrapping; segments reaching beyond kGuard are clipped to it
    // before they meet the 32-bit scan converter and stroker.
    struct WidePoint {
        int64_t x, y;
    };
    static constexpr int64_t kGuardLow = -((int64_t)1 << 30);
    static constexpr int64_t kGuardHigh = ((int64_t)1 << 31) - ((int64_t)1 << 29);

private:
    // ---- Far geometry (renderer.cpp) ----
    static bool inGuard(WidePoint p) {
        return p.x >= kGuardLow && p.x <= kGuardHigh && p.y >= kGuardLow && p.y <= kGuardHigh;
    }
    static Point toGuard(WidePoint p);
    // A box of device points within the guard.
    struct WideBox {
        int64_t x0, y0, x1, y1;
        bool holds(WidePoint p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
        Point hold(WidePoint p) const;  // the nearest point of the box
    };
    WideBox farBox() const;
    // The segment from wide_ to p[count - 1] (count 2: a line, 3 and 4:
    // curves; user: the same points in user space) when some point of it
    // lies beyond the guard: it is cut to farBox, what lies inside is drawn
    // as it is, what lies outside is moved onto the box's border for the
    // fill (which keeps every winding inside) and left out of the stroke.
    void farSegment(const WidePoint *p, const WidePoint *user, int count);
    void farLine(const WideBox &box, WidePoint from, WidePoint to, WidePoint user0,
                 WidePoint user1);
    void boxedLine(const WideBox &box, WidePoint from, WidePoint to, bool inside,
                   int64_t userLength);

    // ---- Queueing (scan.cpp) ----
    Edge *makeLineEdge(Fixed x0, Fixed y0, Fixed x1, Fixed y1, uint16_t wf, uint16_t ws,
                       uint16_t layer);
    template <int Count>
    Edge *makeCurveEdge(const Point *p, uint16_t wf, uint16_t ws, uint16_t layer);
    // A quadratic (Count 3) or cubic (Count 4) from the current point p[0];
    // built for each count, so that its copies and loops have fixed sizes.
    template <int Count>
    Status queueCurve(const Point *p);
    void queueEdge(Edge *e) { edges_.queue(e, clipFirstColumn_, clipLastColumn_); }
    StrokeSegment *newStrokeSegment(Edge *centre);
    void rejectedLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1);
    int32_t cullOutcode(Fixed x, Fixed y) const;
    void addBoundaryDelta(int32_t layer, Fixed y, int32_t delta);
    void updateSubpathOutside(Fixed x, Fixed y);
    bool segmentsMatter() const;

    // ---- Set-up (scan.cpp) ----
    bool setupLine(Edge *e, Fixed *crossY);
    bool setupCurve(Edge *e, int32_t band);

    // ---- The band loop and its phases (scan_band.cpp) ----
    struct BandRange {
        BandRange(const ClipRecord &clip, int32_t level);
        int32_t shift, rowsPerBand;
        int32_t pixelX0, pixelX1, pixelY0, pixelY1;  // the clip in pixels
        int32_t firstBand, endBand;                  // bands holding clip pixels
        int32_t clipTopBand, clipBottomBand;         // bands the clip's edges lie in
    };
    struct BandRow {
        int32_t band;
        int32_t top;         // its first pixel row
        int32_t first, end;  // its rows inside the clip, from top
        int32_t x0, x1;      // the clip's pixel columns
    };
    void bandLoop(RasterTarget &target);
    void bucketByBand(const BandRange &range);
    void setUpBand(int32_t band, Edge *&active, StrokeSegment **strokeActive);
    void stepFill(int32_t band, Edge *&active);
    void resolveFill(const BandRow &row, bool stepped, RasterTarget &target, uint32_t *scratch);
    void stepStrokeLayer(StrokeSegment *&active, int32_t band);
    void resolveStrokeLayer(int32_t layer, const BandRow &row, StrokeSegment *&active,
                            RasterTarget &target);
    void finishBands(const BandRange &range, Edge *active, StrokeSegment **strokeActive);

    void installResolvers();
    // The culling rectangles grown by the stroke margins, mapped.
    void updateMargins();
    // What makePaint needs, as the transform and mode stand.
    PaintContext paintContext() const;
    void freePaints();
    void freeStrokePaints();
    void freeTables();

    const StrokeStyle *const *strokeStyles_ = nullptr;
    int16_t strokeCount_ = 0;
    Paint **paints_ = nullptr;
    int32_t paintCount_ = 0;
    int32_t paintCapacity_ = 0;    // slots the paints array holds
    Paint *sparePaint_ = nullptr;  // the first solid slot's paint, kept across shapes
    // The paints of stroke layers whose style has one (null for solid ones).
    Paint **strokePaints_ = nullptr;
    int32_t strokePaintCount_ = 0;
    bool solidFill_ = false;
    uint8_t solidColor_[4] = {0, 0, 0, 0};
    uint16_t windFirst_ = 0, windSecond_ = 0;
    int32_t swapRedBlue_ = 0;
    // The parts, where the pools and the band state lay before the split
    // (the stepping loops are sensitive to where their fields fall).
    EdgeStore edges_;
    BandWorker band_;
    HitTester hit_;
    int16_t currentLayer_ = 0;
    Fixed strokeMargin_ = 0;
    Fixed marginX_ = 0, marginY_ = 0;
    RowResolver rowResolver_ = nullptr;
    StrokeRowResolver strokeRowResolver_ = nullptr;
    PaintSelector paintSelector_ = nullptr;
    // The stroke of the current path: whether a layer is stroked, the
    // segment the last command queued (for the stroker), the current point
    // in user space. Dash and join state live in the stroker.
    int32_t stroking_ = 0;
    StrokeSegment *lastSegment_ = nullptr;
    Point currentUser_ = {0, 0};
    WidePoint wide_ = {0, 0};  // the current point, device, unclipped
    int32_t clipFirstColumn_ = 0, clipLastColumn_ = 0;
    StrokeBuilder *strokeBuilder_ = nullptr;
    int32_t columns_ = 0;                    // area width in columns
    int32_t rows_ = 0;                       // area height in rows
    Matrix deviceMatrix_ = kIdentityMatrix;  // unscaled, for the paints
};

inline Edge *Renderer::makeLineEdge(Fixed x0, Fixed y0, Fixed x1, Fixed y1, uint16_t wf,
                                    uint16_t ws, uint16_t layer) {
    Edge *e = edges_.makeLine(x0, y0, x1, y1, wf, ws, layer);
    if (!e) errorFlags_ |= kOutOfMemory;
    return e;
}

template <int Count>
inline Edge *Renderer::makeCurveEdge(const Point *p, uint16_t wf, uint16_t ws, uint16_t layer) {
    Edge *e = edges_.makeCurve<Count>(p, wf, ws, layer);
    if (!e) errorFlags_ |= kOutOfMemory;
    return e;
}

}  // namespace tessel
