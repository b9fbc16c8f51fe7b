// The band loop: queued edges are sorted into bands, set up when their band
// is reached, stepped into the cells, and each band is resolved into pixels
// for the fill layer and then for every stroke layer.
#include <cstdlib>
#include <cstring>

#include "render/renderer.h"
#include "render/paint.h"
#include "render/resolve.h"
#include "render/target.h"

namespace tessel {

namespace {

constexpr int64_t kPrefetchBitmapBytes = 256 * 1024;

// a + (b * c) / d truncated toward zero; 128 bits only when the product
// needs them.
int64_t lerpDivHit(int64_t a, int64_t b, int64_t c, int64_t d) {
    int64_t p;
    if (!__builtin_mul_overflow(b, c, &p) && p != INT64_MIN) return a + p / d;
    return a + (int64_t)(((__int128)b * c) / d);
}

}  // namespace

// ---------------------------------------------------------------------------
// Hit testing: crossings of the horizontal line through the hit point.

void Renderer::hitLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1, int32_t delta, bool stroke) {
    Fixed hx = hitX >> (quality - 1), hy = hitY >> (quality - 1);
    if (y0 > y1) {
        Fixed t = x0;
        x0 = x1, x1 = t;
        t = y0;
        y0 = y1, y1 = t;
        delta = -delta;
    }
    if (!(y0 <= hy && hy < y1)) return;
    int64_t xc = lerpDivHit(x0, (int64_t)hy - y0, (int64_t)x1 - x0, (int64_t)y1 - y0);
    if (xc > hx) return;
    if (stroke)
        hitStroke += delta;
    else
        hitFill += delta;
}

void Renderer::hitCurve(const Point *p, int count, int32_t delta, bool stroke) {
    struct Ctx {
        int32_t delta;
        bool stroke;
        Fixed hx, hy;
    } ctx = {delta, stroke, hitX >> (quality - 1), hitY >> (quality - 1)};
    // Only pieces whose hull reaches the hit row, at or left of the point,
    // can cross it: hostile curves cost their depth, not 2^depth pieces.
    cutCurve(
        p, count,
        [](Renderer &r, Point a, Point b, void *c) {
            Ctx &k = *static_cast<Ctx *>(c);
            r.hitLine(a.x, a.y, b.x, b.y, k.delta, k.stroke);
        },
        &ctx,
        [](const Point *q, int n, void *c) -> int {
            const Ctx &k = *static_cast<const Ctx *>(c);
            const FixedRect b = hullBounds(q, n);
            return b.y0 <= k.hy && k.hy <= b.y1 && b.x0 <= k.hx ? kCutPiece : kSkipPiece;
        });
}

int32_t Renderer::hitResult() const {
    if (hitStroke != 0) return 1;
    if (fillRule == kFillEvenOdd) return (hitFill & 1) != 0;
    return hitFill != 0;
}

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
    if (hitTestMode) {
        hitLine(x0, y0, x1, y1, (int32_t)wf - (int32_t)ws, true);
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
    if (hitTestMode) {
        hitCurve(p, 3, (int32_t)wf - (int32_t)ws, true);
        return;
    }
    if (outOfMemory()) return;
    Edge *e = makeCurveEdge(p, 3, wf, ws, segment.layer);
    if (!e) return;
    insertOutline(segment, e);
}

// Adds the columns lo .. hi - 1 to the band's flagged ranges, which stay
// sorted and coalesced (ranges that touch join).
void Renderer::mergeFlaggedRange(int32_t lo, int32_t hi) {
    int16_t *r = strokeRanges;
    int32_t n = strokeRangeCount;
    if (n == 0 || r[2 * n - 1] < lo) {
        // Past every range: the common case once ranges are joined per walk.
        r[2 * n] = (int16_t)lo;
        r[2 * n + 1] = (int16_t)hi;
        strokeRangeCount = n + 1;
        return;
    }
    // The first range that ends at or after lo (the ends ascend too).
    int32_t i = 0, k = n;
    while (i < k) {
        const int32_t m = (i + k) >> 1;
        if (r[2 * m + 1] < lo) i = m + 1;
        else k = m;
    }
    int32_t j = i;
    while (j < n && r[2 * j] <= hi) {
        if (r[2 * j] < lo) lo = r[2 * j];
        if (r[2 * j + 1] > hi) hi = r[2 * j + 1];
        ++j;
    }
    // Ranges i..j-1 merge into one.
    int32_t removed = j - i;
    if (removed == 0) {
        std::memmove(r + 2 * (i + 1), r + 2 * i, sizeof(int16_t) * 2 * (n - i));
        ++n;
    } else if (removed > 1) {
        std::memmove(r + 2 * (i + 1), r + 2 * j, sizeof(int16_t) * 2 * (n - j));
        n -= removed - 1;
    }
    r[2 * i] = (int16_t)lo;
    r[2 * i + 1] = (int16_t)hi;
    strokeRangeCount = n;
}

// Steps the outline edges of every segment of one stroke layer through the
// band; builds outlines whose band has been reached.
void Renderer::stepStrokeLayer(int32_t layer, StrokeSegment *&active, int32_t band) {
    (void)layer;
    StrokeSegment **link = &active;
    const Fixed clipY0 = clipRecord->y0;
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
            if (strokeBuilder) strokeBuilder->buildOutline(*this, *s);
        }
        BandMarks marks = bandMarks();
        for (Edge *e = s->outlineHead; e;) {
            Edge *next = e->next;
            // The stepping fields share the edge's first line; only an edge
            // not yet set up reads its end points in the second.
            if (next) __builtin_prefetch(next);
            // An edge already set up may have been moved down by the clip: it is no
            // longer in top order, and the edges behind it may start now.
            if (!(e->kind & kEdgeReady) && ((e->y0 < clipY0 ? clipY0 : e->y0) >> 15) > band) break;
            bool done;
            if (e->kind & kEdgeLine) {
                if (!(e->kind & kEdgeReady)) {
                    Fixed cross;
                    setupLine(e, &cross);
                }
                stepLine(e, band, marks);
                done = e->line.rowsLeft <= 0;
            } else {
                if (!(e->kind & kEdgeReady)) setupCurve(e, band);
                stepCurve(e, band, marks);
                done = e->curve.head == nullptr;
            }
            if (done) {
                if (e->prev) e->prev->next = e->next;
                else s->outlineHead = e->next;
                if (e->next) e->next->prev = e->prev;
                else s->outlineTail = e->prev;
                freeEdge(e);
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
                if (pendingLo <= pendingHi) mergeFlaggedRange(pendingLo, pendingHi);
                pendingLo = lo, pendingHi = hi;
            }
        }
        if (!s->outlineHead) {
            *link = s->next;
            segmentPool.give(s);
        } else {
            link = &s->next;
        }
    }
    if (pendingLo <= pendingHi) mergeFlaggedRange(pendingLo, pendingHi);
    flaggedLow = flaggedHigh = -32768;
}

// ---------------------------------------------------------------------------
// The band loop, in phases: edges are bucketed by band once; then each band
// sets up the edges that start in it, steps and resolves the fill layer and
// then every stroke layer; the loop's leftovers are returned at the end.

Renderer::BandRange::BandRange(const ClipRecord &c, int32_t quality) {
    shift = quality - 1;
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
    const ClipRecord &c = *clipRecord;
    const int32_t layers = strokeCount;
    for (int32_t col = bucketHigh; col >= bucketLow; --col) {
        Edge *e = columnBuckets[col];
        columnBuckets[col] = nullptr;
        while (e) {
            Edge *next = e->next;
            // Queued edges lie wherever the pools put them.
            __builtin_prefetch(next);
            Fixed y0 = e->y0;
            if (e->layer && e->layer < layers) {
                const StrokeStyle *st = strokeStyles[e->layer];
                if (st && st->width != 0 && st->color[3] != 0)
                    y0 = (Fixed)((int64_t)y0 - marginY - 16384 < INT32_MIN
                                     ? INT32_MIN
                                     : (int64_t)y0 - marginY - 16384);
            }
            int32_t band = y0 < c.y0 ? range.clipTopBand
                           : y0 >= c.y1 ? range.clipBottomBand
                                        : y0 >> 15;
            if (band < range.clipTopBand) band = range.clipTopBand;
            if (band > range.clipBottomBand) band = range.clipBottomBand;
            e->next = rowBuckets[band];
            rowBuckets[band] = e;
            e = next;
        }
    }
    bucketLow = 0x7fffffff;
    bucketHigh = -1;
}

// Phase 1: the edges that start in this band join the fill's active list
// (set up), their stroke segments their layer's.
void Renderer::setUpBand(int32_t band, Edge *&active, StrokeSegment **strokeActive) {
    if (band < 0 || band > rows) return;
    const int32_t layers = strokeCount;
    Edge *e = rowBuckets[band];
    rowBuckets[band] = nullptr;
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
                freeStrokeSegment(s);
            }
        }
        if (e->windFirst == e->windSecond) {
            freeEdge(e);
            e = next;
            continue;
        }
        // From here on the centre line only fills: its crossings of the left
        // boundary are the fill's, not its stroke layer's.
        e->layer = 0;
        if (e->kind & kEdgeLine) {
            Fixed cross;
            setupLine(e, &cross);
        } else {
            setupCurve(e, band);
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
void Renderer::stepFill(int32_t band, Edge *&active) {
    noCellWritten = 1;
    BandMarks marks = bandMarks();
    for (Edge *e = active; e;) {
        Edge *next = e->next;
        bool done;
        if (e->kind & kEdgeLine) {
            stepLine(e, band, marks);
            done = e->line.rowsLeft <= 0;
        } else {
            stepCurve(e, band, marks);
            done = e->curve.head == nullptr;
        }
        if (done) {
            if (e->prev) e->prev->next = e->next;
            else active = e->next;
            if (e->next) e->next->prev = e->prev;
            freeEdge(e);
        }
        e = next;
    }
    publishMarks(marks);
}

// Phase 3: the fill layer's pixels. The left boundary's running winding
// enters each sample row; cells, when any were written, change it along the
// row. A band no edge stepped whose rows all enter with one winding is one
// span per row.
void Renderer::resolveFill(const BandRow &row, bool stepped, RasterTarget &target,
                           uint32_t *scratch) {
    int32_t *lw = leftWinding + row.band * 4;
    uint32_t acc[4];
    uint32_t run = runningLeft;
    for (int k = 0; k < 4; ++k) {
        run += (uint32_t)lw[k];
        lw[k] = 0;
        acc[k] = run;
    }
    runningLeft = run;
    // Rows that enter with different windings resolve row by row even when
    // no edge is active (the boundary changed inside the band).
    const bool perRow = stepped ? !noCellWritten || acc[0] || acc[1] || acc[2] || acc[3]
                                : acc[0] != run || acc[1] != run || acc[2] != run;
    if (perRow) {
        if (!stepped) noCellWritten = 1, flaggedLow = flaggedHigh = -32768;
        resolveTop = row.top;
        resolveX0 = row.x0;
        resolveX1 = row.x1;
        target.setCursor(row.x0, row.top + row.first);
        rowResolver(*this, row.first, row.end, acc, target, scratch);
        return;
    }
    if (stepped) return;
    if (run == 0 || row.x1 <= row.x0) return;
    if (Paint *p = paintSelector(*this, run)) {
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
void Renderer::resolveStrokeLayer(int32_t layer, const BandRow &row, StrokeSegment *&active,
                                  RasterTarget &target) {
    BoundaryNode **rowNodes = strokeBoundary + row.band * 4;
    uint32_t run = strokeRunning[layer];
    if (!active && run == 0 && !rowNodes[0] && !rowNodes[1] && !rowNodes[2] && !rowNodes[3])
        return;
    // Stepping first: edges set up in this band add their own boundary
    // deltas for its rows.
    strokeRangeCount = 0;
    noCellWritten = 1;
    stepStrokeLayer(layer, active, row.band);
    uint32_t acc[4];
    for (int k = 0; k < 4; ++k) {
        for (BoundaryNode **link = &rowNodes[k]; *link;) {
            BoundaryNode *n = *link;
            if (n->layer == layer) {
                run += (uint32_t)n->delta;
                *link = n->next;
                nodePool.give(n);
            } else {
                link = &n->next;
            }
        }
        acc[k] = run;
    }
    strokeRunning[layer] = run;
    if (strokeRangeCount == 0 && !acc[0] && !acc[1] && !acc[2] && !acc[3]) return;
    const StrokeStyle *st = strokeStyles[layer];
    uint8_t color[4] = {0, 0, 0, 0};
    if (st) std::memcpy(color, st->color, 4);
    if (swapRedBlue) {
        uint8_t t = color[0];
        color[0] = color[2];
        color[2] = t;
    }
    resolveTop = row.top;
    resolveX0 = row.x0;
    resolveX1 = row.x1;
    target.setCursor(row.x0, row.top + row.first);
    strokeRowResolver(*this, acc, color, target, row.x0, row.first, row.x1, row.end);
    strokeRangeCount = 0;
}

// The end of the loop: the sentinel column, and every edge, segment and
// boundary node a loop cut short (or a band outside the clip) left behind.
void Renderer::finishBands(const BandRange &range, Edge *active, StrokeSegment **strokeActive) {
    std::memset(cells + (size_t)columns * 16, 0, 16 * sizeof(uint32_t));
    columnFlags[columns] = 0;
    for (Edge *e = active; e;) {
        Edge *next = e->next;
        freeEdge(e);
        e = next;
    }
    // Only the clip's bands were filled; a loop cut short leaves them here.
    for (int32_t b = range.clipTopBand; b <= range.clipBottomBand && b <= rows + 1; ++b) {
        if (b < 0) continue;
        for (Edge *e = rowBuckets[b]; e;) {
            Edge *next = e->next;
            if (e->strokeSegment) freeStrokeSegment(e->strokeSegment);
            freeEdge(e);
            e = next;
        }
        rowBuckets[b] = nullptr;
    }
    if (strokeActive) {
        for (int32_t l = 0; l < strokeCount; ++l) {
            for (StrokeSegment *s = strokeActive[l]; s;) {
                StrokeSegment *next = s->next;
                freeStrokeSegment(s);
                s = next;
            }
        }
    }
    int32_t sampleRows = (rows + 2) * 4;
    int32_t rowLow = range.firstBand * 4, rowHigh = range.endBand * 4 + 4;
    if (rowLow < 0) rowLow = 0;
    if (rowHigh > sampleRows) rowHigh = sampleRows;
    // Every band the loop reached zeroed its own left windings: with all of
    // them done and no stroke node left, only the rows below remain.
    if (strokeActive && nodePool.live() == 0)
        rowLow = range.endBand * 4 > rowLow ? range.endBand * 4 : rowLow;
    for (int32_t r = rowLow; r < rowHigh; ++r) {
        leftWinding[r] = 0;
        for (BoundaryNode *n = strokeBoundary[r]; n;) {
            BoundaryNode *next = n->next;
            nodePool.give(n);
            n = next;
        }
        strokeBoundary[r] = nullptr;
    }
    aheadPixels = nullptr;
    strokeRangeCount = 0;
    flaggedLow = flaggedHigh = -32768;
}

void Renderer::bandLoop(RasterTarget &target) {
    const BandRange range(*clipRecord, quality);
    const int32_t layers = strokeCount;
    bucketByBand(range);

    // Per-layer active lists and running left-boundary windings.
    StrokeSegment *strokeActiveStack[8];
    StrokeSegment **strokeActive = strokeActiveStack;
    if (layers > 8) {
        strokeActive = static_cast<StrokeSegment **>(allocate((size_t)layers * sizeof *strokeActive));
        if (strokeActive)
            for (int32_t i = 0; i < layers; ++i) strokeActive[i] = nullptr;
        else
            errorFlags |= kOutOfMemory;
    } else {
        for (int32_t i = 0; i < 8; ++i) strokeActiveStack[i] = nullptr;
    }
    for (int32_t i = 0; i < strokeRunningCount; ++i) strokeRunning[i] = 0;
    runningLeft = 0;

    // A bitmap that stays in the core's cache gains nothing from asking
    // for its pixels ahead.
    const bool prefetchPixels = renderMode == kRenderPaint && target.bytesPerPixel > 0 &&
                                target.bufferSize > kPrefetchBitmapBytes;
    aheadPixels = nullptr;

    Edge *active = nullptr;  // fill layer, doubly linked
    uint32_t scratch[256];
    uint32_t *scratchWords = scratch;
    if (paintCount > 256) {
        scratchWords = static_cast<uint32_t *>(allocate((size_t)paintCount * sizeof(uint32_t)));
        if (scratchWords) {
            for (int32_t i = 0; i < paintCount; ++i) scratchWords[i] = 0;
        } else {
            errorFlags |= kOutOfMemory;
            scratchWords = scratch;
        }
    }

    for (int32_t band = range.firstBand; band < range.endBand && strokeActive; ++band) {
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
            aheadPixels = next >= 0 && next < target.height ? target.pixels : nullptr;
            aheadOffset = next * target.stride - (int64_t)target.originX * target.bytesPerPixel;
            aheadLimit = target.bufferSize;
            aheadPixelBytes = target.bytesPerPixel;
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
