// Scan conversion: device-space segments become pooled edges, are culled
// against the clip, bucketed by column and then by band, and stepped band by
// band into 4 x 4 sample cells. Winding that enters the clip from its left
// is carried down the line x = clip.x0 as per-sample-row deltas.
#include <cstring>

#include "render/renderer.h"
#include "render/target.h"

namespace tessel {

namespace {

constexpr int32_t kSampleShift = 13;  // 8192 scaled units per sample
constexpr int32_t kMaxCurveDepth = 10;

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

// a + (b * c) / d, the quotient truncated toward zero. The product of two
// coordinate differences fits 64 bits unless both come near 2^32, so the
// 128-bit division (a library call) is kept for those alone; both give the
// same quotient.
inline int64_t lerpDiv(int64_t a, int64_t b, int64_t c, int64_t d) {
    int64_t p;
    if (!__builtin_mul_overflow(b, c, &p) && p != INT64_MIN) return a + p / d;
    return a + (int64_t)(((__int128)b * c) / d);
}

inline Fixed clampFixed(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (Fixed)v;
}

inline int32_t bitCount(uint64_t v) {
    int32_t b = 0;
    while (v) {
        ++b;
        v >>= 1;
    }
    return b;
}

inline Point mid(Point a, Point b) {
    return {(Fixed)(((int64_t)a.x + b.x) >> 1), (Fixed)(((int64_t)a.y + b.y) >> 1)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Edges and pools

void Renderer::freeEdge(Edge *e) {
    if (e->kind & kEdgeLine) {
        linePool.give(e);
        return;
    }
    for (Edge *p = e->curve.head; p;) {
        Edge *next = p->next;
        linePool.give(p);
        p = next;
    }
    if (e->kind & kEdgeQuad)
        quadPool.give(e);
    else
        cubicPool.give(e);
}

void Renderer::queueEdge(Edge *e) {
    int32_t col = e->x0 >> 15;
    if (col < clipFirstColumn) col = clipFirstColumn;
    if (col > clipLastColumn) col = clipLastColumn;
    if (col < 0) col = 0;
    if (col > columns) col = columns;
    e->next = columnBuckets[col];
    columnBuckets[col] = e;
    if (col < bucketLow) bucketLow = col;
    if (col > bucketHigh) bucketHigh = col;
}

StrokeSegment *Renderer::newStrokeSegment(Edge *centre) {
    StrokeSegment *s = static_cast<StrokeSegment *>(segmentPool.take());
    if (!s) {
        errorFlags |= kOutOfMemory;
        return nullptr;
    }
    s->layer = centre->layer;
    s->dashIndexAtStart = dashIndex;
    s->dashUsedAtStart = dashRemaining;
    return s;
}

void Renderer::freeStrokeSegment(StrokeSegment *s) {
    for (Edge *e = s->outlineHead; e;) {
        Edge *next = e->next;
        freeEdge(e);
        e = next;
    }
    segmentPool.give(s);
}

// Returns every queued edge, stroke segment and boundary node to its pool.
void Renderer::releaseQueued() {
    if (columnBuckets) {
        for (int32_t c = bucketLow; c <= bucketHigh; ++c) {
            for (Edge *e = columnBuckets[c]; e;) {
                Edge *next = e->next;
                if (e->strokeSegment) freeStrokeSegment(e->strokeSegment);
                freeEdge(e);
                e = next;
            }
            columnBuckets[c] = nullptr;
        }
    }
    bucketLow = 0x7fffffff;
    bucketHigh = -1;
}

// ---------------------------------------------------------------------------
// Culling and the left boundary

int32_t Renderer::cullOutcode(Fixed x, Fixed y) const {
    const FixedRect &r = clipRecord->cullRect;
    int32_t code = 0;
    if (x < r.x0) code |= 1;
    if (x > r.x1) code |= 2;
    if (y < r.y0) code |= 4;
    if (y > r.y1) code |= 8;
    return code;
}

void Renderer::addBoundaryDelta(int32_t layer, Fixed y, int32_t delta) {
    if (delta == 0) return;
    const ClipRecord &c = *clipRecord;
    if (y >= c.y1) return;
    if (y < c.y0) y = c.y0;
    int32_t row = y >> kSampleShift;
    int32_t limit = (rows + 2) * 4;
    if (row < 0 || row >= limit) return;
    if (layer == 0) {
        leftWinding[row] = (int32_t)((uint32_t)leftWinding[row] + (uint32_t)delta);
        return;
    }
    BoundaryNode *n = static_cast<BoundaryNode *>(nodePool.take());
    if (!n) {
        errorFlags |= kOutOfMemory;
        return;
    }
    n->layer = layer;
    n->delta = delta;
    n->next = strokeBoundary[row];
    strokeBoundary[row] = n;
}

// A fill line rejected by culling still changes the winding along the left
// boundary when it crosses it above the clip.
void Renderer::rejectedLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    if (windFirst == windSecond) return;
    const ClipRecord &c = *clipRecord;
    if (y0 >= c.y1 || y1 >= c.y1) return;
    int32_t d = (int32_t)windSecond - (int32_t)windFirst;
    if (x0 < c.x0 && x1 >= c.x0)
        addBoundaryDelta(0, c.y0, d);
    else if (x1 < c.x0 && x0 >= c.x0)
        addBoundaryDelta(0, c.y0, -d);
}

// ---------------------------------------------------------------------------
// Device-space segments

int32_t Renderer::deviceLineTo(Fixed x, Fixed y) {
    Fixed x0 = currentX, y0 = currentY;
    currentX = x;
    currentY = y;
    if (outOfMemory() || !columnBuckets) return 0;
    uint16_t layer = (uint16_t)currentLayer;
    bool fills = windFirst != windSecond;
    if (hitTestMode) {
        if (fills) hitLine(x0, y0, x, y, (int32_t)windFirst - (int32_t)windSecond, false);
        if (layer && strokeBuilder) {
            StrokeSegment s;
            std::memset(&s, 0, sizeof s);
            s.layer = layer;
            s.centre[0] = {x0, y0};
            s.centre[1] = {x, y};
            s.centreCount = 2;
            strokeBuilder->buildOutline(*this, s);
        }
        return 1;
    }
    if (!fills && layer == 0) return 1;
    if (clipRecord->empty) return 1;
    if (subpathOutside) {
        int32_t a = cullOutcode(x0, y0), b = cullOutcode(x, y);
        // A stroke's outline above the clip still crosses the left boundary
        // (its pieces close each other there), so only a fill segment is
        // dropped when it lies wholly above.
        if ((a & b) && !(layer && (a & b) == 4)) {
            rejectedLine(x0, y0, x, y);
            return 1;
        }
    }
    if (x0 == x && y0 == y) return 1;
    Edge *e = makeLineEdge(x0, y0, x, y, windFirst, windSecond, layer);
    if (!e) return 0;
    if (layer) {
        StrokeSegment *s = newStrokeSegment(e);
        if (!s) {
            freeEdge(e);
            return 0;
        }
        s->centre[0] = {x0, y0};
        s->centre[1] = {x, y};
        s->centreCount = 2;
        e->strokeSegment = s;
        lastSegment = s;
    }
    queueEdge(e);
    return 1;
}

// A quadratic (count 3) or cubic (count 4) from the current point: p[0] is
// the current point, p[count - 1] the new one.
int32_t Renderer::queueCurve(const Point *p, int count) {
    currentX = p[count - 1].x;
    currentY = p[count - 1].y;
    if (outOfMemory() || !columnBuckets) return 0;
    uint16_t layer = (uint16_t)currentLayer;
    bool fills = windFirst != windSecond;
    if (hitTestMode) {
        if (fills) hitCurve(p, count, (int32_t)windFirst - (int32_t)windSecond, false);
        if (layer && strokeBuilder) {
            StrokeSegment s;
            std::memset(&s, 0, sizeof s);
            s.layer = layer;
            std::memcpy(s.centre, p, sizeof(Point) * count);
            s.centreCount = count;
            strokeBuilder->buildOutline(*this, s);
        }
        return 1;
    }
    if (!fills && layer == 0) return 1;
    if (clipRecord->empty) return 1;
    // A quadratic that returns to its start encloses nothing; at the left
    // boundary its two halves cancel.
    if (count == 3 && !layer && p[0].x == p[2].x && p[0].y == p[2].y) return 1;
    if (subpathOutside) {
        int32_t all = cullOutcode(p[0].x, p[0].y);
        for (int i = 1; i < count; ++i) all &= cullOutcode(p[i].x, p[i].y);
        if (all && !(layer && all == 4)) {
            // The net crossing of the boundary above the clip depends only on
            // the end points.
            if (all == 4) rejectedLine(p[0].x, p[0].y, p[count - 1].x, p[count - 1].y);
            return 1;
        }
    }
    Edge *e = makeCurveEdge(p, count, windFirst, windSecond, layer);
    if (!e) return 0;
    if (layer) {
        StrokeSegment *s = newStrokeSegment(e);
        if (!s) {
            freeEdge(e);
            return 0;
        }
        std::memcpy(s->centre, p, sizeof(Point) * count);
        s->centreCount = count;
        e->strokeSegment = s;
        lastSegment = s;
    }
    queueEdge(e);
    return 1;
}

int32_t Renderer::deviceQuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) {
    const Point p[3] = {{currentX, currentY}, {cx, cy}, {x, y}};
    return queueCurve(p, 3);
}

int32_t Renderer::deviceCubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) {
    const Point p[4] = {{currentX, currentY}, {c1x, c1y}, {c2x, c2y}, {x, y}};
    return queueCurve(p, 4);
}

// ---------------------------------------------------------------------------
// Curve cutting

namespace {

// Cuts a quadratic (count 3) or cubic (count 4) into 2^depth straight pieces
// by midpoint subdivision, depth first, so the pieces come out in path
// order. The depth grows with the square root of the curvature and is
// capped so that hostile control points cannot ask for millions of pieces.
// A template over the callbacks, so that the scan converter's own cutting
// inlines them.
inline int32_t curveDepth(const Point *p, int count) {
    int64_t d;
    if (count == 3) {
        d = abs64((int64_t)p[0].x - 2 * (int64_t)p[1].x + p[2].x) +
            abs64((int64_t)p[0].y - 2 * (int64_t)p[1].y + p[2].y);
    } else {
        int64_t d0 = abs64((int64_t)p[0].x - 2 * (int64_t)p[1].x + p[2].x) +
                     abs64((int64_t)p[0].y - 2 * (int64_t)p[1].y + p[2].y);
        int64_t d1 = abs64((int64_t)p[1].x - 2 * (int64_t)p[2].x + p[3].x) +
                     abs64((int64_t)p[1].y - 2 * (int64_t)p[2].y + p[3].y);
        d = d0 > d1 ? d0 : d1;
    }
    int32_t depth = (bitCount((uint64_t)((3 * d) >> 15)) + 1) >> 1;
    return depth > kMaxCurveDepth ? kMaxCurveDepth : depth;
}

template <typename Emit, typename Reach>
void cutCurveWith(const Point *p, int count, Emit &&emit, Reach &&reach) {
    const int32_t depth = curveDepth(p, count);
    if (depth == 0) {
        if (reach(p, count) != Renderer::kSkipPiece) emit(p[0], p[count - 1]);
        return;
    }
    // The halves are written in place of the piece they split, point by
    // point: whole-entry copies stall on store forwarding.
    Point stack[kMaxCurveDepth + 2][4];
    int32_t level[kMaxCurveDepth + 2];
    std::memcpy(stack[0], p, sizeof(Point) * count);
    level[0] = 0;
    int top = 1;
    while (top > 0) {
        Point *q = stack[--top];
        const int32_t at = level[top];
        // A piece lies within its control hull: a hull that misses what the
        // caller looks for needs no further cutting.
        const int verdict = reach(q, count);
        if (verdict == Renderer::kSkipPiece) continue;
        if (at == depth || verdict == Renderer::kChordPiece) {
            emit(q[0], q[count - 1]);
            continue;
        }
        // The right half stays in this entry, the left goes above it.
        Point *left = stack[top + 1];
        if (count == 3) {
            const Point a = mid(q[0], q[1]), b = mid(q[1], q[2]), m = mid(a, b);
            left[0] = q[0], left[1] = a, left[2] = m;
            q[0] = m, q[1] = b;
        } else {
            const Point a = mid(q[0], q[1]), b = mid(q[1], q[2]), c = mid(q[2], q[3]);
            const Point ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
            left[0] = q[0], left[1] = a, left[2] = ab, left[3] = m;
            q[0] = m, q[1] = bc, q[2] = c;
        }
        level[top] = level[top + 1] = at + 1;
        top += 2;
    }
}

}  // namespace

namespace {

constexpr int32_t kFlatCurveDepth = 6;

// The same pieces as cutCurveWith cutting every piece to `depth` (at most
// kFlatCurveDepth), level by level in one array: piece i's control points
// are out[i * (count - 1)] .. out[(i + 1) * (count - 1)]. Each level works
// from the last piece back, so its halves never overwrite a piece not yet
// read. Returns the number of pieces.
template <int N>
int32_t cutFlat(const Point *p, int32_t depth, Point *out) {
    for (int i = 0; i < N; ++i) out[i] = p[i];
    int32_t n = 1;
    for (int32_t level = 0; level < depth; ++level) {
        for (int32_t i = n - 1; i >= 0; --i) {
            Point *src = out + i * (N - 1);
            Point *dst = out + 2 * i * (N - 1);
            if (N == 3) {
                const Point q0 = src[0], q1 = src[1], q2 = src[2];
                const Point a = mid(q0, q1), b = mid(q1, q2), m = mid(a, b);
                dst[0] = q0, dst[1] = a, dst[2] = m, dst[3] = b, dst[4] = q2;
            } else {
                const Point q0 = src[0], q1 = src[1], q2 = src[2], q3 = src[3];
                const Point a = mid(q0, q1), b = mid(q1, q2), c = mid(q2, q3);
                const Point ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
                dst[0] = q0, dst[1] = a, dst[2] = ab, dst[3] = m;
                dst[4] = bc, dst[5] = c, dst[6] = q3;
            }
        }
        n <<= 1;
    }
    return n;
}

}  // namespace

void Renderer::cutCurve(const Point *p, int count, void (*emit)(Renderer &, Point, Point, void *),
                        void *context, int (*reach)(const Point *, int, void *)) {
    cutCurveWith(
        p, count, [&](Point a, Point b) { emit(*this, a, b, context); },
        [&](const Point *q, int n) { return reach ? reach(q, n, context) : (int)kCutPiece; });
}

namespace {

void insertPiece(CurveStepper &cs, Edge *piece) {
    // Pieces arrive in path order, so they are monotone runs in y: try the
    // ends first, then walk from the cursor.
    piece->next = piece->prev = nullptr;
    if (!cs.head) {
        cs.head = cs.tail = cs.cursor = piece;
        return;
    }
    if (piece->y0 >= cs.tail->y0) {
        piece->prev = cs.tail;
        cs.tail->next = piece;
        cs.tail = piece;
        cs.cursor = piece;
        return;
    }
    if (piece->y0 <= cs.head->y0) {
        piece->next = cs.head;
        cs.head->prev = piece;
        cs.head = piece;
        cs.cursor = piece;
        return;
    }
    Edge *at = cs.cursor ? cs.cursor : cs.head;
    while (at->prev && at->y0 > piece->y0) at = at->prev;
    while (at->next && at->next->y0 <= piece->y0) at = at->next;
    // Insert after `at`.
    piece->prev = at;
    piece->next = at->next;
    if (at->next) at->next->prev = piece;
    at->next = piece;
    if (cs.tail == at) cs.tail = piece;
    cs.cursor = piece;
}

}  // namespace

namespace {

// The stepper of a line snapped to samples (sx0, sy0) .. (sx1, sy1), sy0 < sy1.
inline void buildStepper(LineStepper &s, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1) {
    const bool leftward = sx1 < sx0;
    const int32_t adx = leftward ? sx0 - sx1 : sx1 - sx0;
    const int32_t dy = sy1 - sy0;
    int32_t quotient, remainder;
    // Steep lines, the most common, need no division.
    if (adx < dy) {
        quotient = 0;
        remainder = adx;
    } else if (adx < 2 * dy) {
        quotient = 1;
        remainder = adx - dy;
    } else {
        quotient = adx / dy;
        remainder = adx % dy;
    }
    s.firstBand = sy0 >> 2;
    s.firstRow = sy0 & 3;
    s.rowsLeft = dy + s.firstRow;
    s.x = sx0;
    s.error = 0;
    s.stepCarry = leftward ? -quotient - 1 : quotient + 1;
    s.dy = dy;
    s.remainderLessDy = remainder - dy;
    s.leftward = leftward;
    s.vertical = adx == 0;
    s.contiguous = quotient < 4;
}

}  // namespace

bool Renderer::setupCurve(Edge *e, int32_t band) {
    (void)band;
    CurveStepper &cs = e->curve;
    cs.head = cs.tail = cs.cursor = nullptr;
    const Point *p;
    int count;
    if (e->kind & kEdgeQuad) {
        p = reinterpret_cast<QuadEdge *>(e)->p;
        count = 3;
    } else {
        p = reinterpret_cast<CubicEdge *>(e)->p;
        count = 4;
    }
    bool failed = false;
    const ClipRecord &clip = *clipRecord;
    const FixedRect hull = hullBounds(p, count);
    if (hull.x0 >= clip.x0 && hull.x1 < clip.x1 && hull.y0 >= clip.y0 && hull.y1 < clip.y1) {
        // The hull lies inside the clip, and so does every piece: no piece
        // needs judging, clipping or a boundary crossing, only its stepper.
        const uint16_t wf = e->windFirst, ws = e->windSecond, layer = e->layer;
        auto emit = [&](Point a, Point b) {
            if (failed) return;
            const bool rev = a.y > b.y;
            const Point top = rev ? b : a, bottom = rev ? a : b;
            const int32_t sy0 = top.y >> kSampleShift, sy1 = bottom.y >> kSampleShift;
            // Within one sample row a piece steps nothing.
            if (sy0 == sy1) return;
            LineEdge *le = static_cast<LineEdge *>(linePool.take());
            if (!le) {
                errorFlags |= kOutOfMemory;
                failed = true;
                return;
            }
            Edge *piece = &le->edge;
            piece->layer = layer;
            piece->x0 = top.x, piece->y0 = top.y, piece->x1 = bottom.x, piece->y1 = bottom.y;
            piece->windFirst = rev ? ws : wf;
            piece->windSecond = rev ? wf : ws;
            piece->kind = kEdgeLine | kEdgeReady;
            buildStepper(piece->line, top.x >> kSampleShift, sy0, bottom.x >> kSampleShift, sy1);
            insertPiece(cs, piece);
        };
        const int32_t depth = curveDepth(p, count);
        if (depth <= kFlatCurveDepth) {
            Point flat[(3 << kFlatCurveDepth) + 1];
            const int32_t n = count == 3 ? cutFlat<3>(p, depth, flat) : cutFlat<4>(p, depth, flat);
            const int32_t stride = count - 1;
            for (int32_t i = 0; i < n; ++i) emit(flat[i * stride], flat[(i + 1) * stride]);
        } else {
            cutCurveWith(p, count, emit, [](const Point *, int) -> int { return kCutPiece; });
        }
        e->kind |= kEdgeReady;
        return cs.head != nullptr;
    }
    cutCurveWith(
        p, count,
        [&](Point a, Point b) {
            if (failed || (a.x == b.x && a.y == b.y)) return;
            // The pieces carry the curve's layer: their crossings of the
            // left boundary belong to it.
            Edge *piece = makeLineEdge(a.x, a.y, b.x, b.y, e->windFirst, e->windSecond, e->layer);
            if (!piece) {
                failed = true;
                return;
            }
            Fixed cross;
            if (!setupLine(piece, &cross)) {
                linePool.give(piece);
                return;
            }
            insertPiece(cs, piece);
        },
        [&](const Point *q, int n) -> int {
            // Pieces right of, left of or below the clip leave nothing;
            // one wholly above it only moves the boundary winding, which
            // its chord does just as well.
            const FixedRect b = hullBounds(q, n);
            if (b.x0 >= clip.x1 || b.y0 >= clip.y1) return kSkipPiece;
            if (b.x1 < clip.x0) return kSkipPiece;
            if (b.y1 < clip.y0) return kChordPiece;
            return kCutPiece;
        });
    e->kind |= kEdgeReady;
    return cs.head != nullptr;
}

// ---------------------------------------------------------------------------
// Line set-up and stepping

// Clips the line to the clip (right side exclusive, bottom one unit below
// clip.y1), records its crossing of the left boundary, snaps it to the
// sample grid and builds its stepper. Returns false when nothing of it is
// left to step (it then steps no rows).
bool Renderer::setupLine(Edge *e, Fixed *crossY) {
    const ClipRecord &c = *clipRecord;
    LineStepper &s = e->line;
    std::memset(&s, 0, sizeof s);
    e->kind |= kEdgeReady;
    int64_t x0 = e->x0, y0 = e->y0, x1 = e->x1, y1 = e->y1;
    const int64_t X0 = c.x0, X1 = c.x1, Y0 = c.y0, Y1 = (int64_t)c.y1 + 32768;

    // Left boundary.
    int32_t delta = edgeDelta(*e);
    *crossY = INT32_MAX;
    if (delta != 0 && ((x0 < X0 && x1 >= X0) || (x1 < X0 && x0 >= X0))) {
        int64_t yc = (y0 == y1) ? y0 : lerpDiv(y0, X0 - x0, y1 - y0, x1 - x0);
        if (yc < c.y1) {
            *crossY = (Fixed)yc;
            addBoundaryDelta(e->layer, clampFixed(yc), x1 > x0 ? -delta : delta);
        }
    }

    bool keep = true;
    if (y0 == y1) {
        keep = false;
    } else if (x0 == x1) {
        if (x0 < X0 || x0 >= X1) keep = false;
        if (y0 < Y0) y0 = Y0;
        if (y1 > Y1) y1 = Y1;
    } else {
        // The y range over which x lies in [X0, X1).
        int64_t ya = y0, yb = y1;
        int64_t dx = x1 - x0, dy = y1 - y0;
        if (dx > 0) {
            if (x0 < X0) ya = lerpDiv(y0, X0 - x0, dy, dx);
            if (x1 >= X1) yb = lerpDiv(y0, X1 - x0, dy, dx);
        } else {
            if (x0 >= X1) ya = lerpDiv(y0, X1 - x0, dy, dx);
            if (x1 < X0) yb = lerpDiv(y0, X0 - x0, dy, dx);
        }
        if (ya < Y0) ya = Y0;
        if (yb > Y1) yb = Y1;
        if (ya >= yb) {
            keep = false;
        } else {
            // Ends the clip left in place keep their x as it stands (the
            // division would give it back exactly).
            int64_t nx0 = ya == y0 ? x0 : lerpDiv(x0, ya - y0, dx, dy);
            int64_t nx1 = yb == y1 ? x1 : lerpDiv(x0, yb - y0, dx, dy);
            x0 = nx0, x1 = nx1, y0 = ya, y1 = yb;
        }
        if (x0 < X0) x0 = X0;
        if (x1 < X0) x1 = X0;
        if (x0 >= X1) x0 = X1 - 1;
        if (x1 >= X1) x1 = X1 - 1;
    }
    if (keep && y0 >= y1) keep = false;
    if (keep) {
        e->x0 = (Fixed)x0, e->y0 = (Fixed)y0, e->x1 = (Fixed)x1, e->y1 = (Fixed)y1;
    } else {
        e->y1 = e->y0;
        y0 = e->y0;
    }

    int32_t sy0 = (int32_t)(y0 >> kSampleShift);
    if (!keep) {
        if (sy0 < 0) sy0 = 0;
        s.firstBand = sy0 >> 2;
        s.rowsLeft = 0;
        return false;
    }
    int32_t sy1 = (int32_t)(y1 >> kSampleShift);
    s.firstBand = sy0 >> 2;
    if (sy0 == sy1) {
        s.rowsLeft = 0;
        return false;
    }
    buildStepper(s, (int32_t)(x0 >> kSampleShift), sy0, (int32_t)(x1 >> kSampleShift), sy1);
    return true;
}

}  // namespace tessel
