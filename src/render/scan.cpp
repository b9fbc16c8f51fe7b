// Scan conversion: device-space segments become pooled edges, are culled
// against the clip, bucketed by column and then by band, and stepped band by
// band into 4 x 4 sample cells. Winding that enters the clip from its left
// is carried down the line x = clip.x0 as per-sample-row deltas.
#include <cstring>

#include "render/curve_cut.h"
#include "render/renderer.h"
#include "render/target.h"

namespace tessel {

namespace {

constexpr int32_t kSampleShift = 13;  // 8192 scaled units per sample
// Fill curves of up to 2^this pieces are cut when queued: their lines take
// no more room than the curve's record would.
constexpr int32_t kQueuedCurveDepth = 1;

inline Fixed clampFixed(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (Fixed)v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Stroke segments

StrokeSegment *Renderer::newStrokeSegment(Edge *centre) {
    StrokeSegment *s = edges_.takeSegment();
    if (!s) {
        errorFlags_ |= kOutOfMemory;
        return nullptr;
    }
    s->layer = centre->layer;
    return s;
}

StrokeSegment *Renderer::queueDot(Point p) {
    if (hit_.active() || outOfMemory() || !edges_.ready() || (clipRecord_ && clipRecord_->empty))
        return nullptr;
    const Fixed x1 = p.x < kFixedMax ? p.x + 1 : p.x - 1;
    Edge *e = makeLineEdge(p.x, p.y, x1, p.y, 0, 0, (uint16_t)currentLayer_);
    if (!e) return nullptr;
    StrokeSegment *s = newStrokeSegment(e);
    if (!s) {
        edges_.freeEdge(e);
        return nullptr;
    }
    s->centre[0] = p;
    s->centre[1] = {x1, p.y};
    s->centreCount = 2;
    e->strokeSegment = s;
    queueEdge(e);
    return s;
}

// ---------------------------------------------------------------------------
// Culling and the left boundary

int32_t Renderer::cullOutcode(Fixed x, Fixed y) const {
    const FixedRect &r = clipRecord_->cullRect;
    int32_t code = 0;
    if (x < r.x0) code |= 1;
    if (x > r.x1) code |= 2;
    if (y < r.y0) code |= 4;
    if (y > r.y1) code |= 8;
    return code;
}

void Renderer::addBoundaryDelta(int32_t layer, Fixed y, int32_t delta) {
    if (!band_.addBoundaryDelta(layer, y, delta, *clipRecord_, edges_)) errorFlags_ |= kOutOfMemory;
}

// A fill line rejected by culling still changes the winding along the left
// boundary when it crosses it above the clip.
void Renderer::rejectedLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1) {
    if (windFirst_ == windSecond_) return;
    const ClipRecord &c = *clipRecord_;
    if (y0 >= c.y1 || y1 >= c.y1) return;
    int32_t d = (int32_t)windSecond_ - (int32_t)windFirst_;
    if (x0 < c.x0 && x1 >= c.x0)
        addBoundaryDelta(0, c.y0, d);
    else if (x1 < c.x0 && x0 >= c.x0)
        addBoundaryDelta(0, c.y0, -d);
}

// ---------------------------------------------------------------------------
// Device-space segments

Status Renderer::deviceLineTo(Fixed x, Fixed y) {
    Fixed x0 = currentX_, y0 = currentY_;
    currentX_ = x;
    currentY_ = y;
    if (outOfMemory()) return Status::OutOfMemory;
    if (!edges_.ready()) return Status::InvalidArgument;
    uint16_t layer = (uint16_t)currentLayer_;
    bool fills = windFirst_ != windSecond_;
    if (hit_.active()) {
        const int32_t shift = quality_ - 1;
        if (fills)
            hit_.line(x0, y0, x, y, (int32_t)windFirst_ - (int32_t)windSecond_, false, shift);
        if (layer && strokeBuilder_) {
            StrokeSegment s;
            std::memset(&s, 0, sizeof s);
            s.layer = layer;
            s.centre[0] = {x0, y0};
            s.centre[1] = {x, y};
            s.centreCount = 2;
            strokeBuilder_->buildOutline(*this, s);
        }
        return Status::Ok;
    }
    if (!fills && layer == 0) return Status::Ok;
    if (clipRecord_->empty) return Status::Ok;
    if (subpathOutside_) {
        int32_t a = cullOutcode(x0, y0), b = cullOutcode(x, y);
        // A stroke's outline above the clip still crosses the left boundary
        // (its pieces close each other there), so only a fill segment is
        // dropped when it lies wholly above.
        if ((a & b) && !(layer && (a & b) == 4)) {
            rejectedLine(x0, y0, x, y);
            return Status::Ok;
        }
    }
    if (x0 == x && y0 == y) return Status::Ok;
    Edge *e = makeLineEdge(x0, y0, x, y, windFirst_, windSecond_, layer);
    if (!e) return Status::OutOfMemory;
    if (layer) {
        StrokeSegment *s = newStrokeSegment(e);
        if (!s) {
            edges_.freeEdge(e);
            return Status::OutOfMemory;
        }
        s->centre[0] = {x0, y0};
        s->centre[1] = {x, y};
        s->centreCount = 2;
        e->strokeSegment = s;
        lastSegment_ = s;
    }
    queueEdge(e);
    return Status::Ok;
}

// A quadratic (count 3) or cubic (count 4) from the current point: p[0] is
// the current point, p[count - 1] the new one.
template <int Count>
Status Renderer::queueCurve(const Point *p) {
    constexpr int count = Count;
    currentX_ = p[count - 1].x;
    currentY_ = p[count - 1].y;
    if (outOfMemory()) return Status::OutOfMemory;
    if (!edges_.ready()) return Status::InvalidArgument;
    uint16_t layer = (uint16_t)currentLayer_;
    bool fills = windFirst_ != windSecond_;
    if (hit_.active()) {
        const int32_t shift = quality_ - 1;
        if (fills) hit_.curve(p, count, (int32_t)windFirst_ - (int32_t)windSecond_, false, shift);
        if (layer && strokeBuilder_) {
            StrokeSegment s;
            std::memset(&s, 0, sizeof s);
            s.layer = layer;
            std::memcpy(s.centre, p, sizeof(Point) * count);
            s.centreCount = count;
            strokeBuilder_->buildOutline(*this, s);
        }
        return Status::Ok;
    }
    if (!fills && layer == 0) return Status::Ok;
    if (clipRecord_->empty) return Status::Ok;
    // A quadratic that returns to its start encloses nothing; at the left
    // boundary its two halves cancel.
    if (count == 3 && !layer && p[0].x == p[2].x && p[0].y == p[2].y) return Status::Ok;
    if (subpathOutside_) {
        int32_t all = cullOutcode(p[0].x, p[0].y);
        for (int i = 1; i < count; ++i) all &= cullOutcode(p[i].x, p[i].y);
        if (all && !(layer && all == 4)) {
            // The net crossing of the boundary above the clip depends only on
            // the end points.
            if (all == 4) rejectedLine(p[0].x, p[0].y, p[count - 1].x, p[count - 1].y);
            return Status::Ok;
        }
    }
    if (!layer) {
        const int32_t depth = curveDepth(p, count);
        if (depth <= kQueuedCurveDepth) {
            // A curve of a piece or two on the device is queued as the lines
            // set-up would cut it into (the same pieces and steps, no curve
            // record). A stroke's centre keeps its curve for the outline.
            Point flat[(3 << kQueuedCurveDepth) + 1];
            const int32_t n = cutFlat<Count>(p, depth, flat);
            // Inside the clip a piece within one sample row steps nothing
            // and crosses no boundary either.
            const ClipRecord &c = *clipRecord_;
            const FixedRect hull = hullBounds(p, count);
            const bool inside =
                hull.x0 >= c.x0 && hull.x1 < c.x1 && hull.y0 >= c.y0 && hull.y1 < c.y1;
            for (int32_t i = 0; i < n; ++i) {
                const Point a = flat[i * (count - 1)], b = flat[(i + 1) * (count - 1)];
                if (a.x == b.x && a.y == b.y) continue;
                if (inside && (a.y >> kSampleShift) == (b.y >> kSampleShift)) continue;
                Edge *e = makeLineEdge(a.x, a.y, b.x, b.y, windFirst_, windSecond_, 0);
                if (!e) return Status::OutOfMemory;
                queueEdge(e);
            }
            return Status::Ok;
        }
    }
    Edge *e = makeCurveEdge<Count>(p, windFirst_, windSecond_, layer);
    if (!e) return Status::OutOfMemory;
    if (layer) {
        StrokeSegment *s = newStrokeSegment(e);
        if (!s) {
            edges_.freeEdge(e);
            return Status::OutOfMemory;
        }
        std::memcpy(s->centre, p, sizeof(Point) * count);
        s->centreCount = count;
        e->strokeSegment = s;
        lastSegment_ = s;
    }
    queueEdge(e);
    return Status::Ok;
}

Status Renderer::deviceQuadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) {
    const Point p[3] = {{currentX_, currentY_}, {cx, cy}, {x, y}};
    return queueCurve<3>(p);
}

Status Renderer::deviceCubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) {
    const Point p[4] = {{currentX_, currentY_}, {c1x, c1y}, {c2x, c2y}, {x, y}};
    return queueCurve<4>(p);
}

template Status Renderer::queueCurve<3>(const Point *);
template Status Renderer::queueCurve<4>(const Point *);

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
    const ClipRecord &clip = *clipRecord_;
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
            LineEdge *le = edges_.takeLine();
            if (!le) {
                errorFlags_ |= kOutOfMemory;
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
                edges_.giveLine(piece);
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

namespace {

// The first step k >= 0 of a line stepper at which the line has moved at
// least m columns from its top sample, floor(k * adx / dy) >= m; dy when it
// never does within its dy rows. A line that stays inside the clip's
// columns needs no division.
inline int64_t firstStepReaching(int64_t m, int64_t adx, int64_t dy) {
    if (m <= 0) return 0;
    if (m >= adx) return dy;
    return (m * dy + adx - 1) / adx;
}

}  // namespace

// Builds the line's stepper from its own snapped end points and starts it at
// the first sample row it steps inside the clip (right side exclusive,
// bottom one band below clip.y1), so that every row it steps lands on the
// column the whole line steps there: a redraw under any clip matches a
// whole redraw. Rows whose column lies left of the clip are carried by the
// left boundary instead, from the row the stepped column crosses it.
// Returns false when nothing of it is left to step (it then steps no rows).
bool Renderer::setupLine(Edge *e, Fixed *crossY) {
    const ClipRecord &c = *clipRecord_;
    LineStepper &s = e->line;
    std::memset(&s, 0, sizeof s);
    e->kind |= kEdgeReady;
    *crossY = INT32_MAX;

    // The clip lies on the sample grid.
    const int64_t sx0 = e->x0 >> kSampleShift, sy0 = e->y0 >> kSampleShift;
    const int64_t sx1 = e->x1 >> kSampleShift, sy1 = e->y1 >> kSampleShift;
    const int64_t cx0 = c.x0 >> kSampleShift, cx1 = c.x1 >> kSampleShift;
    const int64_t cy0 = c.y0 >> kSampleShift, cy1 = c.y1 >> kSampleShift;
    const int64_t rowLimit = ((int64_t)c.y1 + 32768) >> kSampleShift;
    const bool leftward = sx1 < sx0;
    const int64_t adx = leftward ? sx0 - sx1 : sx1 - sx0;
    const int64_t dy = sy1 - sy0;

    // Most lines lie inside the clip: they cross no boundary and every row
    // they step is kept, so the stepper is built as it stands.
    if (dy > 0 && sx0 >= cx0 && sx1 >= cx0 && sx0 < cx1 && sx1 < cx1 && sy0 >= cy0 &&
        sy1 <= rowLimit) {
        buildStepper(s, (int32_t)sx0, (int32_t)sy0, (int32_t)sx1, (int32_t)sy1);
        return true;
    }

    // Left boundary: the row where the stepped column enters or leaves the
    // clip's first column.
    const int32_t delta = edgeDelta(*e);
    if (delta != 0) {
        int64_t row = -1;
        int32_t d = 0;
        if (sx0 < cx0 && sx1 >= cx0) {
            row = sy0 + firstStepReaching(cx0 - sx0, adx, dy);
            d = -delta;
        } else if (sx1 < cx0 && sx0 >= cx0) {
            row = sy0 + firstStepReaching(sx0 - cx0 + 1, adx, dy);
            d = delta;
        }
        if (d != 0 && row < cy1) {
            const Fixed y = clampFixed(row * (1 << kSampleShift));
            *crossY = y;
            addBoundaryDelta(e->layer, y, d);
        }
    }

    // The steps whose column lies in [cx0, cx1): x moves one way only.
    int64_t kLo, kHi;
    if (!leftward) {
        kLo = firstStepReaching(cx0 - sx0, adx, dy);
        kHi = firstStepReaching(cx1 - sx0, adx, dy);
    } else {
        kLo = firstStepReaching(sx0 - cx1 + 1, adx, dy);
        kHi = firstStepReaching(sx0 - cx0 + 1, adx, dy);
    }
    if (kLo < cy0 - sy0) kLo = cy0 - sy0;
    if (kHi > rowLimit - sy0) kHi = rowLimit - sy0;
    if (kHi > dy) kHi = dy;
    if (kLo >= kHi) {
        e->y1 = e->y0;
        const int32_t top = sy0 < 0 ? 0 : (int32_t)sy0;
        s.firstBand = top >> 2;
        s.rowsLeft = 0;
        return false;
    }

    buildStepper(s, (int32_t)sx0, (int32_t)sy0, (int32_t)sx1, (int32_t)sy1);
    if (kLo > 0) {
        // Advanced exactly: after k rows the column has moved
        // floor(k * adx / dy) and the error is the remainder.
        const int64_t moved = kLo * adx / dy;
        s.x = (int32_t)(leftward ? sx0 - moved : sx0 + moved);
        s.error = (int32_t)(kLo * adx % dy);
        const int32_t row = (int32_t)(sy0 + kLo);
        s.firstBand = row >> 2;
        s.firstRow = row & 3;
        // Later pieces and outline edges order by the top of what is stepped.
        e->y0 = row << kSampleShift;
    }
    s.rowsLeft = (int32_t)(kHi - kLo) + s.firstRow;
    if (kHi < dy) e->y1 = (Fixed)((sy0 + kHi) << kSampleShift);
    return true;
}

}  // namespace tessel
