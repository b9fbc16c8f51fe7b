// The stroker: turns the centre line of a path into closed outline pieces
// (straight and quadratic edges) whose nonzero union is the stroke. Every
// segment, and every dash of it, is its own closed loop; caps and joins add
// further edges. Widths, dashes, caps and joins are worked out in user space
// and mapped to device space through the linear part of the transform, so
// non-uniform transforms distort the stroke correctly.
//
// Points handed in are device points (scaled, relative to the Renderer's
// area); the stroker maps differences back with the inverse linear part.
// Edges go out as directed edges: every loop turns the same way, so the
// receiver gives each edge the winding pair (1, 0) in its own direction.
//
// A stroke at most a thin limit wide on the device (setThinLimit) goes out
// as convex pieces instead (thin_stroke.h): one per straight stretch, a
// wedge or sector for each corner and join, and the caps, whose union is
// the stroke.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

#include "render/dash.h"
#include "render/fixed.h"

namespace tessel {

enum StrokeCap : int32_t { kCapRound = 0, kCapButt = 1, kCapSquare = 2 };
enum StrokeJoin : int32_t { kJoinRound = 0, kJoinMiter = 1, kJoinBevel = 2 };

// Unit-normal tables: sine and cosine of atan(i / 256) as Fixed.
void fillNormalTables(int32_t normalSin[256], int32_t normalCos[256]);

// One outline edge as the stroker produced it: a line (quad 0, c == a), a
// quadratic monotonic in y (quad 1), or a thin stroke's convex piece of
// quad & 7 (3 or 4) points a, c, b, d in order around it, quad >> 4 the
// sides it leaves open (OutlineSink::addThin). top is its smallest y.
struct OutlineEdge {
    void *tag;
    Fixed top;
    int32_t quad;
    Point a, c, b, d;
};

// Where the outline goes. `tag` is what the caller passed with the segment
// the edge belongs to (for joins: the later segment). Edges are gathered
// here without a call each and handed over by deliver(), which the stroker
// calls at the end of every call that made some (and sooner when the buffer
// cannot grow).
class OutlineSink {
public:
    OutlineSink() = default;
    OutlineSink(const OutlineSink &) = delete;
    OutlineSink &operator=(const OutlineSink &) = delete;
    virtual ~OutlineSink();
    virtual void outlineLine(void *tag, Point from, Point to);
    // Monotonic in y.
    virtual void outlineQuad(void *tag, Point from, Point control, Point to);
    // A thin stroke's convex piece of n (3 or 4) points in order around it.
    virtual void outlineThin(void *tag, const Point *v, int n, uint32_t open);
    // Hands over edges()[0, edgeCount()) and empties the buffer; by
    // default one outlineLine or outlineQuad call per edge, in order.
    virtual void deliver();

    size_t edgeCount() const { return count_; }
    const OutlineEdge *edges() const { return edges_; }

    void addLine(void *tag, Point a, Point b) {
        OutlineEdge *e = slot();
        e->tag = tag;
        e->top = a.y < b.y ? a.y : b.y;
        e->quad = 0;
        // Each from a, not c read back: that load would wait on two
        // narrower stores it cannot be forwarded from.
        e->a = a;
        e->c = a;
        e->b = b;
    }
    void addQuad(void *tag, Point a, Point c, Point b) {
        OutlineEdge *e = slot();
        Fixed top = a.y < b.y ? a.y : b.y;
        e->tag = tag;
        e->top = c.y < top ? c.y : top;
        e->quad = 1;
        e->a = a;
        e->c = c;
        e->b = b;
    }
    // Bit i of open leaves out the side from v[i] to v[i + 1]: the next
    // piece along has the same side the other way round, and the two would
    // cancel.
    void addThin(void *tag, const Point *v, int n, uint32_t open = 0) {
        OutlineEdge *e = slot();
        Fixed top = v[0].y;
        for (int i = 1; i < n; ++i)
            if (v[i].y < top) top = v[i].y;
        e->tag = tag;
        e->top = top;
        e->quad = n | (int32_t)(open << 4);
        e->a = v[0];
        e->c = v[1];
        e->b = v[2];
        e->d = n > 3 ? v[3] : v[2];
    }

protected:
    void clearEdges() { count_ = 0; }

private:
    static constexpr size_t kInline = 64;
    OutlineEdge *slot() {
        if (count_ == capacity_ && !grow()) deliver();  // no room: hand over what is held
        return &edges_[count_++];
    }
    bool grow();

    OutlineEdge inline_[kInline];
    OutlineEdge *edges_ = inline_;
    size_t count_ = 0, capacity_ = kInline;
};

struct StrokeParams {
    Fixed width = 0;
    int32_t cap = kCapButt;
    int32_t join = kJoinMiter;
    Fixed miterLength = 0;  // width x miter limit / 2
    // Stored pattern (dash.h) or null / count < 2 for a solid stroke.
    const Fixed *dashes = nullptr;
    int32_t dashCount = 0;
    Fixed dashOffset = 0;
};

class Stroker {
public:
    TESSEL_PLATFORM_ALLOCATED
    // Most straight pieces a curve is cut into.
    static constexpr int kMaxCurveDepth = 8;
    // A segment whose dashes would need more steps than this is drawn
    // solid, and so is every segment once a stroke has drawn this many
    // dashes: hostile patterns cannot multiply the outline without bound.
    static constexpr int64_t kMaxDashSteps = 1 << 12;
    static constexpr int64_t kMaxDashesPerStroke = 1 << 13;
    // How far (device units, Fixed) a round join or cap may stray from its
    // circle: 1/32 of a device unit.
    static constexpr int64_t kArcTolerance = 1024;

    // Null when memory runs out.
    static Stroker *create(OutlineSink *sink);
    static void destroy(Stroker *stroker);

    // The linear part of the device transform (null: identity). False, and
    // nothing is stroked until the next call, when it cannot be inverted.
    bool setLinear(const Matrix *linear);
    // Strokes whose half width on the device is at most this (scaled
    // Fixed; 0: none) go out as thin pieces. Takes effect at begin().
    void setThinLimit(Fixed deviceHalfWidth) { thinLimit_ = deviceHalfWidth; }
    // Starts a stroke with these parameters (the pattern is copied); ends
    // any open subpath without a closing join.
    void begin(const StrokeParams &params);
    // Ends the open subpath (closing join when it returns to its start and
    // allowClosingJoin is set, else caps) and stops stroking.
    void end(bool allowClosingJoin = true);

    void moveTo(Point p);
    void lineTo(Point p, void *tag);
    void quadTo(Point c, Point p, void *tag);
    void cubicTo(Point c1, Point c2, Point p, void *tag);
    // Ends the open subpath as moveTo would, without starting another.
    void endSubpath(bool allowClosingJoin = true);
    // Leaves out a stretch of the subpath, userLength long: the end reached
    // so far is capped, the dash pattern walks on by that length and the
    // stroke goes on from p with a cap. The subpath keeps its start, so
    // that returning to it still closes.
    void skipTo(Point p, int64_t userLength);

    const DashState &dashState() const { return dash_; }
    // Whether a zero-length segment now would show as a dot: the subpath has
    // no length yet, the caps are round or square and the dash is drawing.
    bool wouldDrawDot() const {
        return active_ && usable_ && !hasLength_ && params_.cap != kCapButt && dashDrawing(dash_);
    }
    bool stroking() const { return active_; }

private:
    struct Piece {
        Point d0, d1;  // device end points
        Point u;       // user-space unit direction
        Point n;       // user-space half-width normal
        Point dn;      // n mapped to device
        Fixed length;  // user-space length
        // Where both sides turn at the corner into the next piece: the
        // meeting point of the two offset lines, as a device offset, when
        // the turn is slight enough for one point to stand for the corner
        // (within kArcTolerance); else the sides close the corner with a
        // short edge from one offset to the other.
        bool mitred;
        Point miter;
    };
    // Sign of the turn from piece a into piece b: positive when the left
    // side (+n) is the inside of the turn.
    static int64_t turn(const Piece &a, const Piece &b) {
        return (int64_t)a.u.x * b.u.y - (int64_t)a.u.y * b.u.x;
    }
    // One end of a segment where a cap or join is still to be decided.
    struct End {
        bool valid = false;
        Point p;   // device point
        Point u;   // user-space unit direction of travel there
        Point n;   // user-space half-width normal
        Point dn;  // n mapped to device, as the segment's sides use it
        void *tag = nullptr;
        // The segment's last left edge (from leftFrom to p + dn) and first
        // right edge (from p - dn to rightTo), held back until the join is
        // known: a slight turn moves their ends to the sides' meeting points.
        bool held = false;
        Point leftFrom = {0, 0}, rightTo = {0, 0};
    };
    static End endOf(const Piece &last, void *tag) {
        End e;
        e.valid = true;
        e.p = last.d1;
        e.u = last.u;
        e.n = last.n;
        e.dn = last.dn;
        e.tag = tag;
        return e;
    }

    // The same, field by field into e: a whole End built apart and copied
    // in stalls on store forwarding. Held edges are not touched (not held).
    static void setEnd(End &e, Point p, const Piece &pc, void *tag) {
        e.valid = true;
        e.p = p;
        e.u = pc.u;
        e.n = pc.n;
        e.dn = pc.dn;
        e.tag = tag;
        e.held = false;
    }

    explicit Stroker(OutlineSink *sink) : sink_(sink) {}
    ~Stroker();

    void segment(const Point *pts, int count, void *tag);
    int flatten(const Point *pts, int count);
    bool makePiece(Point d0, Point d1, Piece &out) const;
    Point toDevice(Point userOffset) const;
    Point unitNormal(Fixed ux, Fixed uy) const;
    Point unitOf(Fixed dx, Fixed dy) const;

    // Hands the edges made so far to the sink.
    void deliver() {
        if (sink_ && sink_->edgeCount()) sink_->deliver();
    }
    void line(void *tag, Point a, Point b);
    void quad(void *tag, Point a, Point c, Point b);
    // Cap at device point p for travel direction u with normal n (negated
    // for end caps by the caller) and its device image dn: edges from p - dn
    // round to p + dn. dn is passed so that the cap meets the sides' ends
    // exactly (the image of -n may round apart from -dn).
    void cap(void *tag, Point p, Point n, Point dn, int32_t shape);
    void join(const End &before, const End &after, void *tag);
    // The tip of a miter join from before to after (cross: their turn), as
    // a user-space offset from the corner; false when the join is beveled.
    bool miterTip(const End &before, const End &after, int64_t cross, Point &tipOffset) const;
    // ---- Thin pieces ----
    void thinPolygon(void *tag, Point a, Point b, Point c);
    void thinPolygon(void *tag, Point a, Point b, Point c, Point d, uint32_t open = 0);
    // The circular sector about p the short way from p + ds to p + de (as
    // arc() draws its side), as triangles and quadrilaterals; depth counts
    // the halvings so far.
    void thinSector(void *tag, Point p, Point su, Point eu, Point ds, Point de, int32_t cosine,
                    Point through, int depth);
    void thinCap(void *tag, Point p, Point n, Point dn, int32_t shape);
    void thinJoin(const End &before, const End &after, void *tag);
    void thinStretch(int i0, int i1, Point p0, Point p1, bool startOpen, bool endOpen, void *tag);
    // A slight turn between before and after: before's held edges end at
    // the sides' meeting points, where the next stretch starts. False when
    // the turn needs a join.
    bool mitreJoin(const End &before, const End &after);
    // Emits held edges as they were.
    void releaseHeld(End &end);
    // Keeps the edges the last stretch held back in pending_ when the
    // segment ends drawing, else emits them.
    void keepHeld(bool drawing, const Piece &last, void *tag);
    // Circular arc about device point p, the short way from p + ds to
    // p + de (device offsets of the user-space unit directions su and eu
    // scaled by h); `cosine` is su . eu and `through` the unit direction of
    // its middle when su and eu are opposite. It is drawn as a chord or as
    // 1, 2 or 4 quadratics, as few as keep within kArcTolerance of the
    // circle on the device.
    void arc(void *tag, Point p, Point su, Point eu, Point ds, Point de, int32_t cosine,
             Point through);
    // One quadratic for an arc of at most 90 degrees.
    void arcPiece(void *tag, Point p, Point su, Point eu, Point ds, Point de, int32_t cosine);
    // Unit direction halfway between su and eu (through when they cancel).
    Point bisector(Point su, Point eu, Point through) const;
    // Recomputes the arc piece thresholds for the current width and linear part.
    void updateArcLimits();
    void emitStretch(int first, int last, Fixed from, Fixed to, bool startOpen, bool endOpen,
                     void *tag);
    Point pointAt(int piece, Fixed along) const;
    // Sets the corner points of pieces [0, n - 1).
    void markCorners(int n);
    void finishSubpath(bool allowClosingJoin);

    OutlineSink *sink_;
    int32_t normalSin_[256];
    int32_t normalCos_[256];
    Matrix linear_ = kIdentityMatrix;
    Matrix inverse_ = kIdentityMatrix;
    bool identity_ = true;
    // Largest factor by which the linear part stretches a user length.
    int64_t stretch_ = kFixedOne;
    // An arc whose 32768 - cosine is at most arcChord_ is drawn as a chord,
    // at most arcOne_ as one quadratic, at most arcTwo_ as two, else four.
    int32_t arcChord_ = 0, arcOne_ = 0, arcTwo_ = 0;
    // A corner between curve pieces whose 32768 - cosine is at most this
    // turns at a single point on each side.
    int32_t cornerMiter_ = 0;
    // The stroke is at most two units wide on the device: curves are cut
    // into as few pieces as keep the centre line within tolerance.
    bool thinCurves_ = false;
    // Drawn as thin pieces (the device half width is within thinLimit_).
    bool thin_ = false;
    Fixed thinLimit_ = 0;
    bool usable_ = true;
    bool active_ = false;
    StrokeParams params_;
    Fixed half_ = 0;
    DashState dash_;
    int64_t dashesDrawn_ = 0;
    int searchFrom_ = 0;  // first piece emitStretch looks at
    // Set by mitreJoin: the device offset the next stretch starts its sides
    // at, in place of its first piece's normal.
    bool startMitred_ = false;
    Point startMiter_ = {0, 0};

    Fixed *pattern_ = nullptr;  // copy of the dash pattern, kMaxDashEntries
    Piece *pieces_ = nullptr;   // work area, 2^kMaxCurveDepth entries
    Fixed *along_ = nullptr;    // cumulative lengths of pieces_

    // Subpath state.
    bool inSubpath_ = false;
    bool hasLength_ = false;   // some segment of the subpath has length
    bool zeroLength_ = false;  // a zero-length segment was seen
    Point start_ = {0, 0};     // device
    Point current_ = {0, 0};   // device
    void *lastTag_ = nullptr;
    DashState startDash_;
    End first_;    // start of the subpath's first segment, when drawing there
    End pending_;  // end of the last segment, when drawing there
    // The current segment's last stretch held edges back. They are kept
    // straight in pending_ (free while a segment is built), which its end
    // becomes: copied over from elsewhere right after being stored, they
    // would be read back before the stores could be forwarded.
    bool holding_ = false;
    // The next segment starts after a skipped stretch: its start is capped
    // instead of joined.
    bool capNextStart_ = false;
};

}  // namespace tessel
