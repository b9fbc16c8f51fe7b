// The band loop: queued edges are sorted into bands, set up when their band
// is reached, stepped into the cells, and each band is resolved into pixels
// for the fill layer and then for every stroke layer.
#include <cstdlib>
#include <cstring>

#include "render/curve_cut.h"
#include "render/renderer.h"
#include "render/paint.h"
#include "render/resolve.h"
#include "render/target.h"
#include "render/thin_stroke.h"

namespace tessel {

namespace {

constexpr int64_t kPrefetchBitmapBytes = 256 * 1024;


}  // namespace

// ---------------------------------------------------------------------------
// Stroke outline edges

namespace {

void insertOutline(StrokeSegment &s, Edge *e) {
    e->next = e->prev = nullptr;
    if (!s.outlineHead) {
        s.outlineHead = s.outlineTail = e;
        return;
    }
    if (e->y0 >= s.outlineTail->y0) {
        e->prev = s.outlineTail;
        s.outlineTail->next = e;
        s.outlineTail = e;
        return;
    }
    // New edges mostly land near the end: walk back from the tail, so long
    // dashed outlines do not cost a full scan per edge.
    Edge *at = s.outlineTail;
    while (at->prev && at->prev->y0 > e->y0) at = at->prev;
    e->next = at;
    e->prev = at->prev;
    if (at->prev)
        at->prev->next = e;
    else
        s.outlineHead = e;
    at->prev = e;
}

}  // namespace

void Renderer::addOutlineLine(StrokeSegment &segment, Fixed x0, Fixed y0, Fixed x1, Fixed y1,
                              uint16_t wf, uint16_t ws) {
    if (hit_.active()) {
        hit_.line(x0, y0, x1, y1, (int32_t)wf - (int32_t)ws, true, quality_ - 1);
        return;
    }
    if (outOfMemory() || (x0 == x1 && y0 == y1)) return;
    Edge *e = makeLineEdge(x0, y0, x1, y1, wf, ws, segment.layer);
    if (!e) return;
    insertOutline(segment, e);
}

void Renderer::addOutlineQuad(StrokeSegment &segment, Fixed x0, Fixed y0, Fixed cx, Fixed cy,
                              Fixed x1, Fixed y1, uint16_t wf, uint16_t ws) {
    Point p[3] = {{x0, y0}, {cx, cy}, {x1, y1}};
    if (hit_.active()) {
        hit_.curve(p, 3, (int32_t)wf - (int32_t)ws, true, quality_ - 1);
        return;
    }
    if (outOfMemory()) return;
    Edge *e = makeCurveEdge<3>(p, wf, ws, segment.layer);
    if (!e) return;
    insertOutline(segment, e);
}

void Renderer::addOutlineThin(StrokeSegment &segment, const Point *v, int n, uint32_t open) {
    if (hit_.active()) {
        for (int i = 0; i < n; ++i) {
            if (open & (1u << i)) continue;
            const Point a = v[i], b = v[i + 1 < n ? i + 1 : 0];
            hit_.line(a.x, a.y, b.x, b.y, 1, true, quality_ - 1);
        }
        return;
    }
    if (outOfMemory()) return;
    ThinEdge *t = edges_.takeThin();
    if (!t) {
        errorFlags_ |= kOutOfMemory;
        return;
    }
    if (!setUpThin(*t, v, n, open, segment.layer)) {
        edges_.freeEdge(&t->edge);
        return;
    }
    insertOutline(segment, &t->edge);
}

// Steps the outline edges of every segment of one stroke layer through the
// band; builds outlines whose band has been reached.
void Renderer::stepStrokeLayer(StrokeSegment *&active, int32_t band) {
    StrokeSegment **link = &active;
    const Fixed clipY0 = clipRecord_->y0;
    const ThinClip thinClip = {clipRecord_->x0 >> 13, clipRecord_->x1 >> 13, clipRecord_->y0 >> 13,
                               clipRecord_->y1 >> 13};
    int32_t pendingLo = INT32_MAX, pendingHi = INT32_MIN;  // none yet
    while (StrokeSegment *s = *link) {
        // Many segments are active at once and their records lie far
        // apart: ask for the next segment's first edge (that segment was
        // asked for one step ago) and for the one after it. Edges already
        // set up are stepped from their first line alone.
        if (StrokeSegment *n = s->next) {
            __builtin_prefetch(n->next);
            if (Edge *h = n->outlineHead) __builtin_prefetch(h);
        }
        if (!s->built) {
            s->built = 1;
            if (strokeBuilder_) strokeBuilder_->buildOutline(*this, *s);
        }
        BandMarks marks = band_.marks(quality_);
        for (Edge *e = s->outlineHead; e;) {
            Edge *next = e->next;
            // The stepping fields share the edge's first line; only an edge
            // not yet set up reads its end points in the second.
            if (next) __builtin_prefetch(next);
            // An edge already set up may have been moved down by the clip: it is no
            // longer in top order, and the edges behind it may start now.
            if (!(e->kind & kEdgeReady) && ((e->y0 < clipY0 ? clipY0 : e->y0) >> 15) > band) break;
            bool done;
            if (e->kind & kEdgeThin) {
                done = stepThin(*reinterpret_cast<ThinEdge *>(e), band, marks, thinClip);
            } else if (e->kind & kEdgeLine) {
                if (!(e->kind & kEdgeReady)) {
                    Fixed cross;
                    setupLine(e, &cross);
                }
                stepLine(e, band, marks);
                done = e->line.rowsLeft <= 0;
            } else {
                if (!(e->kind & kEdgeReady)) setupCurve(e, band);
                stepCurve(e, band, marks, edges_);
                done = e->curve.head == nullptr;
            }
            if (done) {
                if (e->prev)
                    e->prev->next = e->next;
                else
                    s->outlineHead = e->next;
                if (e->next)
                    e->next->prev = e->prev;
                else
                    s->outlineTail = e->prev;
                edges_.freeEdge(e);
            }
            e = next;
        }
        if (marks.low <= marks.high) {
            // Segments one after the other along a path mostly touch:
            // their columns join here and reach the sorted ranges at once.
            const int32_t lo = marks.low, hi = marks.high + 1;
            if (pendingLo <= hi && lo <= pendingHi) {
                if (lo < pendingLo) pendingLo = lo;
                if (hi > pendingHi) pendingHi = hi;
            } else {
                if (pendingLo <= pendingHi) band_.mergeFlaggedRange(pendingLo, pendingHi);
                pendingLo = lo, pendingHi = hi;
            }
        }
        if (!s->outlineHead) {
            *link = s->next;
            edges_.giveSegment(s);
        } else {
            link = &s->next;
        }
    }
    if (pendingLo <= pendingHi) band_.mergeFlaggedRange(pendingLo, pendingHi);
    band_.clearFlagged();
}

// ---------------------------------------------------------------------------
// The band loop, in phases: edges are bucketed by band once; then each band
// sets up the edges that start in it, steps and resolves the fill layer and
// then every stroke layer; the loop's leftovers are returned at the end.

Renderer::BandRange::BandRange(const ClipRecord &c, int32_t level) {
    shift = level - 1;
    rowsPerBand = 1 << shift;
    pixelY0 = (int32_t)(((int64_t)c.y0 << shift) >> 15);
    pixelY1 = (int32_t)(((int64_t)c.y1 << shift) >> 15);
    pixelX0 = (int32_t)(((int64_t)c.x0 << shift) >> 15);
    pixelX1 = (int32_t)(((int64_t)c.x1 << shift) >> 15);
    firstBand = pixelY0 >> shift;
    endBand = (pixelY1 + rowsPerBand - 1) >> shift;
    clipTopBand = c.y0 >> 15;
    clipBottomBand = (c.y1 - 1) >> 15;
}

// Two bucket passes: by column, then by band, so that each band's list is in
// ascending order of x. A stroke's centre line is bucketed its margin
// earlier, where its outline may begin.
void Renderer::bucketByBand(const BandRange &range) {
    const ClipRecord &c = *clipRecord_;
    const int32_t layers = strokeCount_;
    edges_.bucketByBand([&](const Edge &e) {
        Fixed y0 = e.y0;
        if (e.layer && e.layer < layers) {
            const StrokeStyle *st = strokeStyles_[e.layer];
            if (st && st->width != 0 && st->color[3] != 0)
                y0 = (Fixed)((int64_t)y0 - marginY_ - 16384 < INT32_MIN
                                 ? INT32_MIN
                                 : (int64_t)y0 - marginY_ - 16384);
        }
        int32_t band = y0 < c.y0 ? range.clipTopBand : y0 >= c.y1 ? range.clipBottomBand : y0 >> 15;
        if (band < range.clipTopBand) band = range.clipTopBand;
        if (band > range.clipBottomBand) band = range.clipBottomBand;
        return band;
    });
}

// Phase 1: the edges that start in this band join the fill's active list
// (set up), their stroke segments their layer's.
// Inline: a call per band and phase costs small shapes measurably.
inline __attribute__((always_inline)) void Renderer::setUpBand(int32_t band, Edge *&active,
                                                               StrokeSegment **strokeActive) {
    if (band < 0 || band > rows_) return;
    const int32_t layers = strokeCount_;
    Edge *e = edges_.takeBand(band);
    while (e) {
        Edge *next = e->next;
        if (next) {
            __builtin_prefetch(next);
            __builtin_prefetch(reinterpret_cast<const char *>(next) + 64);
        }
        if (e->strokeSegment) {
            StrokeSegment *s = e->strokeSegment;
            e->strokeSegment = nullptr;
            if (s->layer < layers) {
                s->next = strokeActive[s->layer];
                strokeActive[s->layer] = s;
            } else {
                edges_.freeSegment(s);
            }
        }
        if (e->windFirst == e->windSecond) {
            edges_.freeEdge(e);
            e = next;
            continue;
        }
        // From here on the centre line only fills: its crossings of the left
        // boundary are the fill's, not its stroke layer's.
        e->layer = 0;
        Fixed cross;
        // What steps no row (its boundary crossing, if any, is recorded)
        // never joins the active list.
        const bool steps = e->kind & kEdgeLine ? setupLine(e, &cross) : setupCurve(e, band);
        if (!steps) {
            edges_.freeEdge(e);
            e = next;
            continue;
        }
        e->prev = nullptr;
        e->next = active;
        if (active) active->prev = e;
        active = e;
        e = next;
    }
}

// Phase 2: the fill layer's active edges step their rows of the band into
// the cells; finished edges leave the list.
// Inline: a call per band and phase costs small shapes measurably.
inline __attribute__((always_inline)) void Renderer::stepFill(int32_t band, Edge *&active) {
    band_.beginStep();
    BandMarks marks = band_.marks(quality_);
    for (Edge *e = active; e;) {
        Edge *next = e->next;
        bool done;
        if (e->kind & kEdgeLine) {
            stepLine(e, band, marks);
            done = e->line.rowsLeft <= 0;
        } else {
            stepCurve(e, band, marks, edges_);
            done = e->curve.head == nullptr;
        }
        if (done) {
            if (e->prev)
                e->prev->next = e->next;
            else
                active = e->next;
            if (e->next) e->next->prev = e->prev;
            edges_.freeEdge(e);
        }
        e = next;
    }
    band_.publish(marks);
}

// Phase 3: the fill layer's pixels. The left boundary's running winding
// enters each sample row; cells, when any were written, change it along the
// row. A band no edge stepped whose rows all enter with one winding is one
// span per row.
// Inline: a call per band and phase costs small shapes measurably.
inline __attribute__((always_inline)) void Renderer::resolveFill(const BandRow &row, bool stepped,
                                                                 RasterTarget &target,
                                                                 uint32_t *scratch) {
    uint32_t acc[4];
    band_.enterFillRows(row.band, acc);
    const uint32_t run = acc[3];
    // Rows that enter with different windings resolve row by row even when
    // no edge is active (the boundary changed inside the band).
    const bool perRow = stepped ? band_.cellsWritten() || acc[0] || acc[1] || acc[2] || acc[3]
                                : acc[0] != run || acc[1] != run || acc[2] != run;
    if (perRow) {
        if (!stepped) band_.beginStep(), band_.clearFlagged();
        band_.setResolveRow(row.top, row.x0, row.x1);
        target.setCursor(row.x0, row.top + row.first);
        rowResolver_(*this, row.first, row.end, acc, target, scratch);
        return;
    }
    if (stepped) return;
    if (run == 0 || row.x1 <= row.x0) return;
    if (Paint *p = paintSelector_(*this, run)) {
        for (int32_t r = row.first; r < row.end; ++r) {
            int32_t x = row.x0;
            target.setCursor(x, row.top + r);
            fillPaintSpan(p, target, x, row.top + r, row.x1 - 1);
        }
    }
}

// Phase 4: one stroke layer over the fill: its segments step, its boundary
// nodes of the band's rows enter its running winding, and its rows resolve
// in its colour.
// Inline: a call per band and phase costs small shapes measurably.
inline __attribute__((always_inline)) void Renderer::resolveStrokeLayer(int32_t layer,
                                                                        const BandRow &row,
                                                                        StrokeSegment *&active,
                                                                        RasterTarget &target) {
    if (!active && band_.strokeRowsIdle(layer, row.band)) return;
    // Stepping first: edges set up in this band add their own boundary
    // deltas for its rows.
    band_.beginRanges();
    band_.beginStep();
    stepStrokeLayer(active, row.band);
    uint32_t acc[4];
    band_.enterStrokeRows(layer, row.band, acc, edges_);
    if (band_.rangeCount() == 0 && !acc[0] && !acc[1] && !acc[2] && !acc[3]) return;
    const StrokeStyle *st = strokeStyles_[layer];
    uint8_t color[4] = {0, 0, 0, 0};
    if (st) std::memcpy(color, st->color, 4);
    // A paint that could not be made (no stops, no memory) draws nothing,
    // but the rows' cells are still consumed.
    Paint *paint = st && st->paint && layer < strokePaintCount_ ? strokePaints_[layer] : nullptr;
    if (st && st->paint && !paint) color[3] = 0;
    if (swapRedBlue_) {
        uint8_t t = color[0];
        color[0] = color[2];
        color[2] = t;
    }
    band_.setResolveRow(row.top, row.x0, row.x1);
    target.setCursor(row.x0, row.top + row.first);
    strokeRowResolver_(*this, acc, color, paint, target, row.x0, row.first, row.x1, row.end);
    band_.beginRanges();
}

// The end of the loop: the sentinel column, and every edge, segment and
// boundary node a loop cut short (or a band outside the clip) left behind.
void Renderer::finishBands(const BandRange &range, Edge *active, StrokeSegment **strokeActive) {
    for (Edge *e = active; e;) {
        Edge *next = e->next;
        edges_.freeEdge(e);
        e = next;
    }
    // Only the clip's bands were filled; a loop cut short leaves them here.
    edges_.releaseBands(range.clipTopBand, range.clipBottomBand);
    if (strokeActive) {
        for (int32_t l = 0; l < strokeCount_; ++l) {
            for (StrokeSegment *s = strokeActive[l]; s;) {
                StrokeSegment *next = s->next;
                edges_.freeSegment(s);
                s = next;
            }
        }
    }
    int32_t rowLow = range.firstBand * 4, rowHigh = range.endBand * 4 + 4;
    if (rowLow < 0) rowLow = 0;
    // Every band the loop reached zeroed its own left windings: with all of
    // them done and no stroke node left, only the rows below remain.
    if (strokeActive && edges_.liveNodes() == 0)
        rowLow = range.endBand * 4 > rowLow ? range.endBand * 4 : rowLow;
    band_.clearBoundaryRows(rowLow, rowHigh, edges_);
    band_.endRender();
}

void Renderer::bandLoop(RasterTarget &target) {
    const BandRange range(*clipRecord_, quality_);
    const int32_t layers = strokeCount_;
    bucketByBand(range);

    // Per-layer active lists and running left-boundary windings.
    StrokeSegment *strokeActiveStack[8];
    StrokeSegment **strokeActive = strokeActiveStack;
    if (layers > 8) {
        strokeActive =
            static_cast<StrokeSegment **>(allocate((size_t)layers * sizeof *strokeActive));
        if (strokeActive)
            for (int32_t i = 0; i < layers; ++i) strokeActive[i] = nullptr;
        else
            errorFlags_ |= kOutOfMemory;
    } else {
        for (int32_t i = 0; i < 8; ++i) strokeActiveStack[i] = nullptr;
    }
    band_.beginRender();

    // A bitmap that stays in the core's cache gains nothing from asking
    // for its pixels ahead.
    const bool prefetchPixels = renderMode_ == kRenderPaint && target.bytesPerPixel > 0 &&
                                target.bufferSize > kPrefetchBitmapBytes;

    Edge *active = nullptr;  // fill layer, doubly linked
    uint32_t scratch[256];
    uint32_t *scratchWords = scratch;
    if (paintCount_ > 256) {
        scratchWords = static_cast<uint32_t *>(allocate((size_t)paintCount_ * sizeof(uint32_t)));
        if (scratchWords) {
            for (int32_t i = 0; i < paintCount_; ++i) scratchWords[i] = 0;
        } else {
            errorFlags_ |= kOutOfMemory;
            scratchWords = scratch;
        }
    }

    for (int32_t band = range.firstBand; band < range.endBand && strokeActive; ++band) {
        // Bands the shape does not reach cost nothing: with no edge active
        // or starting and nothing at the left boundary, a band draws nothing.
        if (!active && edges_.bandEmpty(band) && band_.boundaryQuiet(band, layers)) {
            bool strokesIdle = true;
            for (int32_t layer = 1; layer < layers && strokesIdle; ++layer)
                strokesIdle = strokeActive[layer] == nullptr;
            if (strokesIdle) continue;
        }
        setUpBand(band, active, strokeActive);
        BandRow row;
        row.band = band;
        row.top = band << range.shift;
        row.first = range.pixelY0 > row.top ? range.pixelY0 - row.top : 0;
        row.end = range.pixelY1 < row.top + range.rowsPerBand ? range.pixelY1 - row.top
                                                              : range.rowsPerBand;
        row.x0 = range.pixelX0;
        row.x1 = range.pixelX1;
        if (prefetchPixels) {
            // The row whose pixels the continuing edges will blend next.
            const int64_t next = ((int64_t)(band + 1) << range.shift) - target.originY;
            band_.aimAhead(next >= 0 && next < target.height ? target.pixels : nullptr,
                           next * target.stride - (int64_t)target.originX * target.bytesPerPixel,
                           target.bufferSize, target.bytesPerPixel);
        }
        const bool stepped = active != nullptr;
        if (stepped) stepFill(band, active);
        resolveFill(row, stepped, target, scratchWords);
        for (int32_t layer = 1; layer < layers; ++layer)
            resolveStrokeLayer(layer, row, strokeActive[layer], target);
    }

    finishBands(range, active, strokeActive);
    if (strokeActive != strokeActiveStack) release(strokeActive);
    if (scratchWords != scratch) release(scratchWords);
}

}  // namespace tessel
