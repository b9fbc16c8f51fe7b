// The band worker: what one render keeps per band while it scan-converts.
// Active edges step their sample rows into 4 x 4 cells per unit column and
// flag the columns they touched; winding that enters the clip from its left
// waits as per-sample-row deltas (the fill's) and nodes (each stroke
// layer's) until its band is resolved. The resolvers read the cells, the
// flags and the marks of the band being resolved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/edge.h"
#include "render/edge_store.h"

namespace tessel {

// What stepping writes besides the cells, and what it reads per edge, held
// in the stepping loop's locals: as fields they would be reloaded after
// every cell write (the cells are 32-bit too).
struct BandMarks {
    int32_t low, high;  // columns flagged so far; low > high when none
    uint32_t *cells;
    uint8_t *flags;
    const uint8_t *ahead;
    int64_t aheadOffset, aheadLimit;
    int32_t aheadBytes, aheadShift;
};

// Winding carried by an edge of its layer into the samples on its right.
inline int32_t edgeDelta(const Edge &e) { return (int32_t)e.windFirst - (int32_t)e.windSecond; }

class BandWorker {
public:
    BandWorker() = default;
    ~BandWorker();
    BandWorker(const BandWorker &) = delete;
    BandWorker &operator=(const BandWorker &) = delete;

    // Tables for an area of columns x rows; false when memory runs out (no
    // tables then).
    bool init(int32_t columns, int32_t rows);
    void freeTables();
    // Room for the running windings of this many stroke layers.
    bool reserveStrokeLayers(int32_t count);

    // ---- Stepping ----
    BandMarks marks(int32_t quality) const {
        return {INT32_MAX,    INT32_MIN,   cells_,           flags_,     aheadPixels_,
                aheadOffset_, aheadLimit_, aheadPixelBytes_, quality - 1};
    }
    void beginStep() { noCellWritten_ = 1; }
    // Hands the flagged columns to the resolvers.
    void publish(const BandMarks &m) {
        if (m.low <= m.high) {
            flaggedLow_ = m.low, flaggedHigh_ = m.high;
            noCellWritten_ = 0;
        } else {
            flaggedLow_ = flaggedHigh_ = -32768;
        }
    }
    void clearFlagged() { flaggedLow_ = flaggedHigh_ = -32768; }
    bool cellsWritten() const { return noCellWritten_ == 0; }
    // The next band's first pixel row, for prefetching where the edges will
    // blend (null when not painting into the bitmap).
    void aimAhead(const uint8_t *pixels, int64_t offset, int64_t limit, int32_t bytes) {
        aheadPixels_ = pixels, aheadOffset_ = offset, aheadLimit_ = limit;
        aheadPixelBytes_ = bytes;
    }

    // ---- Stroke ranges: a stroke layer's flagged columns, sorted ----
    void beginRanges() { rangeCount_ = 0; }
    // Adds the columns lo .. hi - 1; ranges that touch join.
    void mergeFlaggedRange(int32_t lo, int32_t hi);

    // ---- The left boundary ----
    // A change of winding at scaled device y on the clip's left side; false
    // when a stroke layer's node cannot be had.
    bool addBoundaryDelta(int32_t layer, Fixed y, int32_t delta, const ClipRecord &clip,
                          EdgeStore &store) {
        if (delta == 0 || y >= clip.y1) return true;
        if (y < clip.y0) y = clip.y0;
        const int32_t row = y >> 13;  // 8192 scaled units per sample row
        if (row < 0 || row >= sampleRows()) return true;
        if (layer == 0) {
            leftWinding_[row] = (int32_t)((uint32_t)leftWinding_[row] + (uint32_t)delta);
            return true;
        }
        BoundaryNode *n = store.takeNode();
        if (!n) return false;
        n->layer = layer;
        n->delta = delta;
        n->next = strokeBoundary_[row];
        strokeBoundary_[row] = n;
        return true;
    }
    // A render starts: every running winding at zero.
    void beginRender();
    // The fill's windings entering the band's four sample rows.
    void enterFillRows(int32_t band, uint32_t acc[4]) {
        int32_t *lw = leftWinding_ + band * 4;
        uint32_t run = runningLeft_;
        for (int k = 0; k < 4; ++k) {
            run += (uint32_t)lw[k];
            lw[k] = 0;
            acc[k] = run;
        }
        runningLeft_ = run;
    }
    // No winding runs in from the left, for the fill or any of the first
    // `layers` stroke layers, and none changes in the band's rows: a band
    // without edges then draws nothing.
    bool boundaryQuiet(int32_t band, int32_t layers) const {
        if (runningLeft_) return false;
        for (int32_t l = 1; l < layers && l < strokeRunningCount_; ++l)
            if (strokeRunning_[l]) return false;
        const int32_t *lw = leftWinding_ + band * 4;
        BoundaryNode *const *n = strokeBoundary_ + band * 4;
        return !(lw[0] | lw[1] | lw[2] | lw[3]) && !n[0] && !n[1] && !n[2] && !n[3];
    }
    // A stroke layer with nothing active, no winding and no node in the band
    // has nothing to resolve there.
    bool strokeRowsIdle(int32_t layer, int32_t band) const {
        BoundaryNode *const *n = strokeBoundary_ + band * 4;
        return strokeRunning_[layer] == 0 && !n[0] && !n[1] && !n[2] && !n[3];
    }
    // The layer's windings entering the band's rows; its nodes go back.
    void enterStrokeRows(int32_t layer, int32_t band, uint32_t acc[4], EdgeStore &store) {
        BoundaryNode **rowNodes = strokeBoundary_ + band * 4;
        uint32_t run = strokeRunning_[layer];
        for (int k = 0; k < 4; ++k) {
            for (BoundaryNode **link = &rowNodes[k]; *link;) {
                BoundaryNode *n = *link;
                if (n->layer == layer) {
                    run += (uint32_t)n->delta;
                    *link = n->next;
                    store.giveNode(n);
                } else {
                    link = &n->next;
                }
            }
            acc[k] = run;
        }
        strokeRunning_[layer] = run;
    }
    // Every boundary delta and node of sample rows rowLow .. rowHigh - 1
    // cleared (held to the table).
    void clearBoundaryRows(int32_t rowLow, int32_t rowHigh, EdgeStore &store);
    int32_t sampleRows() const { return (rows_ + 2) * 4; }
    // The loop is over: the sentinel column, the marks and the prefetch.
    void endRender();

    // ---- What the resolvers read ----
    void setResolveRow(int32_t top, int32_t x0, int32_t x1) {
        resolveTop_ = top, resolveX0_ = x0, resolveX1_ = x1;
    }
    uint32_t *cells() const { return cells_; }  // 16 per column, from column -1
    uint8_t *flags() const { return flags_; }   // from column -1
    int32_t flaggedLow() const { return flaggedLow_; }
    int32_t flaggedHigh() const { return flaggedHigh_; }
    const int16_t *ranges() const { return ranges_; }  // (first, end) pairs
    int32_t rangeCount() const { return rangeCount_; }
    int32_t resolveTop() const { return resolveTop_; }  // band being resolved, in pixels
    int32_t resolveX0() const { return resolveX0_; }
    int32_t resolveX1() const { return resolveX1_; }

private:
    int32_t noCellWritten_ = 1;
    uint32_t *cells_ = nullptr;
    uint32_t *cellStore_ = nullptr;            // the allocation cells lie in
    int32_t *leftWinding_ = nullptr;           // one delta per sample row
    BoundaryNode **strokeBoundary_ = nullptr;  // per sample row
    int16_t *ranges_ = nullptr;
    int32_t rangeCount_ = 0;
    uint8_t *flags_ = nullptr;
    int32_t flaggedLow_ = -32768, flaggedHigh_ = -32768;
    int32_t columns_ = 0, rows_ = 0;
    uint32_t runningLeft_ = 0;
    int32_t resolveTop_ = 0, resolveX0_ = 0, resolveX1_ = 0;
    uint32_t *strokeRunning_ = nullptr;  // per stroke layer
    int32_t strokeRunningCount_ = 0;
    const uint8_t *aheadPixels_ = nullptr;
    int64_t aheadOffset_ = 0, aheadLimit_ = 0;
    int32_t aheadPixelBytes_ = 0;
};

// Stepping runs for every active edge in every band, hence inline.
inline void stepLine(Edge *e, int32_t band, BandMarks &m) {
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

// A curve steps its pieces that have begun; finished pieces go back.
inline void stepCurve(Edge *e, int32_t band, BandMarks &m, EdgeStore &store) {
    CurveStepper &cs = e->curve;
    for (Edge *p = cs.head; p;) {
        Edge *next = p->next;
        LineStepper &s = p->line;
        if (s.firstBand > band) break;
        stepLine(p, band, m);
        if (s.rowsLeft <= 0) {
            if (p->prev)
                p->prev->next = p->next;
            else
                cs.head = p->next;
            if (p->next)
                p->next->prev = p->prev;
            else
                cs.tail = p->prev;
            if (cs.cursor == p) cs.cursor = nullptr;
            store.giveLine(p);
        }
        p = next;
    }
}

}  // namespace tessel
