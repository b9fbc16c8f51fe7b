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
// The band loop

void Renderer::bandLoop(RasterTarget &target) {
    const ClipRecord &c = *clipRecord;
    const int32_t shift = quality - 1;
    const int32_t rpb = 1 << shift;  // pixel rows per band
    const int32_t pixelY0 = (int32_t)(((int64_t)c.y0 << shift) >> 15);
    const int32_t pixelY1 = (int32_t)(((int64_t)c.y1 << shift) >> 15);
    const int32_t pixelX0 = (int32_t)(((int64_t)c.x0 << shift) >> 15);
    const int32_t pixelX1 = (int32_t)(((int64_t)c.x1 << shift) >> 15);
    const int32_t firstBand = pixelY0 >> shift;
    const int32_t endBand = (pixelY1 + rpb - 1) >> shift;
    const int32_t clipTopBand = c.y0 >> 15;
    const int32_t clipBottomBand = (c.y1 - 1) >> 15;
    const int32_t layers = strokeCount;

    // Two bucket passes: by column, then by band, so that each band's list is
    // in ascending order of x.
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
            int32_t band = y0 < c.y0 ? clipTopBand : y0 >= c.y1 ? clipBottomBand : y0 >> 15;
            if (band < clipTopBand) band = clipTopBand;
            if (band > clipBottomBand) band = clipBottomBand;
            e->next = rowBuckets[band];
            rowBuckets[band] = e;
            e = next;
        }
    }
    bucketLow = 0x7fffffff;
    bucketHigh = -1;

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

    for (int32_t band = firstBand; band < endBand && strokeActive; ++band) {
        // 1. Set up the edges that start in this band.
        if (band >= 0 && band <= rows) {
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
                // From here on the centre line only fills: its crossings of
                // the left boundary are the fill's, not its stroke layer's.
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

        // 2. Pixel rows of this band.
        int32_t bandTop = band << shift;
        if (prefetchPixels) {
            // The row whose pixels the continuing edges will blend next.
            const int64_t row = ((int64_t)(band + 1) << shift) - target.originY;
            aheadPixels = row >= 0 && row < target.height ? target.pixels : nullptr;
            aheadOffset = row * target.stride - (int64_t)target.originX * target.bytesPerPixel;
            aheadLimit = target.bufferSize;
            aheadPixelBytes = target.bytesPerPixel;
        }
        int32_t rowFirst = pixelY0 > bandTop ? pixelY0 - bandTop : 0;
        int32_t rowEnd = pixelY1 < bandTop + rpb ? pixelY1 - bandTop : rpb;
        uint32_t acc[4];
        int32_t *lw = leftWinding + band * 4;

        if (active) {
            // 3. Fill layer with active edges.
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
            uint32_t run = runningLeft;
            for (int k = 0; k < 4; ++k) {
                run += (uint32_t)lw[k];
                lw[k] = 0;
                acc[k] = run;
            }
            runningLeft = run;
            if (!noCellWritten || acc[0] || acc[1] || acc[2] || acc[3]) {
                resolveTop = bandTop;
                resolveX0 = pixelX0;
                resolveX1 = pixelX1;
                target.setCursor(pixelX0, bandTop + rowFirst);
                rowResolver(*this, rowFirst, rowEnd, acc, target, scratchWords);
            }
        } else {
            // 4. No active edge: the band is one span per row.
            uint32_t run = runningLeft;
            for (int k = 0; k < 4; ++k) {
                run += (uint32_t)lw[k];
                lw[k] = 0;
            }
            runningLeft = run;
            if (run != 0 && pixelX1 > pixelX0) {
                if (Paint *p = paintSelector(*this, run)) {
                    for (int32_t r = rowFirst; r < rowEnd; ++r) {
                        int32_t x = pixelX0;
                        target.setCursor(x, bandTop + r);
                        fillPaintSpan(p, target, x, bandTop + r, pixelX1 - 1);
                    }
                }
            }
        }

        // 5. Stroke layers, over the fill.
        for (int32_t layer = 1; layer < layers; ++layer) {
            BoundaryNode **rowNodes = strokeBoundary + band * 4;
            uint32_t run = strokeRunning[layer];
            if (!strokeActive[layer] && run == 0 && !rowNodes[0] && !rowNodes[1] && !rowNodes[2] &&
                !rowNodes[3])
                continue;
            // Stepping first: edges set up in this band add their own
            // boundary deltas for its rows.
            strokeRangeCount = 0;
            noCellWritten = 1;
            stepStrokeLayer(layer, strokeActive[layer], band);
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
            if (strokeRangeCount == 0 && !acc[0] && !acc[1] && !acc[2] && !acc[3]) continue;
            const StrokeStyle *st = strokeStyles[layer];
            uint8_t color[4] = {0, 0, 0, 0};
            if (st) std::memcpy(color, st->color, 4);
            if (swapRedBlue) {
                uint8_t t = color[0];
                color[0] = color[2];
                color[2] = t;
            }
            resolveTop = bandTop;
            resolveX0 = pixelX0;
            resolveX1 = pixelX1;
            target.setCursor(pixelX0, bandTop + rowFirst);
            strokeRowResolver(*this, acc, color, target, pixelX0, rowFirst, pixelX1, rowEnd);
            strokeRangeCount = 0;
        }
    }

    // Clean up: sentinel column, remaining edges, segments and nodes.
    std::memset(cells + (size_t)columns * 16, 0, 16 * sizeof(uint32_t));
    columnFlags[columns] = 0;
    for (Edge *e = active; e;) {
        Edge *next = e->next;
        freeEdge(e);
        e = next;
    }
    // Only the clip's bands were filled; a loop cut short leaves them here.
    for (int32_t b = clipTopBand; b <= clipBottomBand && b <= rows + 1; ++b) {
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
        for (int32_t l = 0; l < layers; ++l) {
            for (StrokeSegment *s = strokeActive[l]; s;) {
                StrokeSegment *next = s->next;
                freeStrokeSegment(s);
                s = next;
            }
        }
    }
    int32_t sampleRows = (rows + 2) * 4;
    int32_t rowLow = firstBand * 4, rowHigh = endBand * 4 + 4;
    if (rowLow < 0) rowLow = 0;
    if (rowHigh > sampleRows) rowHigh = sampleRows;
    // Every band the loop reached zeroed its own left windings: with all of
    // them done and no stroke node left, only the rows below remain.
    if (strokeActive && nodePool.live() == 0) rowLow = endBand * 4 > rowLow ? endBand * 4 : rowLow;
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
    if (strokeActive != strokeActiveStack) release(strokeActive);
    if (scratchWords != scratch) release(scratchWords);
    strokeRangeCount = 0;
    flaggedLow = flaggedHigh = -32768;
}

}  // namespace tessel
