/*
 * Owns the tables that one band-by-band render works in, keeps a stroke layer's flagged columns as
 * sorted ranges, and resets state around each render. init has to succeed before stepping or
 * endRender touches the tables. Boundary nodes are borrowed from an EdgeStore: clearBoundaryRows
 * hands them back, while freeTables releases just the array of list heads.
 */
#include "render/band_worker.h"

#include <cstring>

#include "platform/platform.h"

namespace tessel {

namespace {

template <typename T>
T *allocZeroed(size_t count) {
    void *p = allocate(count * sizeof(T));
    if (p) std::memset(p, 0, count * sizeof(T));
    return static_cast<T *>(p);
}

}  // namespace

BandWorker::~BandWorker() {
    freeTables();
    release(strokeRunning_);
}

bool BandWorker::init(int32_t columns, int32_t rows) {
    freeTables();
    const size_t cols2 = (size_t)columns + 2, rows2 = (size_t)rows + 2;
    leftWinding_ = allocZeroed<int32_t>(rows2 * 4);
    strokeBoundary_ = allocZeroed<BoundaryNode *>(rows2 * 4);
    // One column's 16 cells fill one cache line: 16 more words leave room
    // to start them on a line.
    uint32_t *cl = allocZeroed<uint32_t>(cols2 * 16 + 16);
    uint8_t *fl = allocZeroed<uint8_t>(cols2 + 8);  // the flag scan reads 8 at a time
    ranges_ = allocZeroed<int16_t>((cols2 + 4) * 2);
    if (cl) {
        cellStore_ = cl;
        uintptr_t first = reinterpret_cast<uintptr_t>(cl) + 63;
        // Rounding up to a 64-byte line uses at most 15 of the 16 spare words; the further 16 make
        // cells_[-16] the start of column -1.
        cells_ = reinterpret_cast<uint32_t *>(first & ~(uintptr_t)63) + 16;
    }
    if (fl) flags_ = fl + 1;
    // The fields already hold cl and fl, so freeTables also gives back whichever allocations
    // succeeded.
    if (!leftWinding_ || !strokeBoundary_ || !cl || !fl || !ranges_) {
        freeTables();
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    return true;
}

void BandWorker::freeTables() {
    release(leftWinding_);
    release(strokeBoundary_);
    release(cellStore_);
    if (flags_) release(flags_ - 1);
    release(ranges_);
    leftWinding_ = nullptr;
    strokeBoundary_ = nullptr;
    cells_ = nullptr;
    cellStore_ = nullptr;
    flags_ = nullptr;
    ranges_ = nullptr;
    columns_ = rows_ = 0;
}

// Grows but never shrinks. Old windings are not copied, so growing in mid-render would lose them;
// on failure the old table stays.
bool BandWorker::reserveStrokeLayers(int32_t count) {
    if (count <= strokeRunningCount_) return true;
    uint32_t *r = allocZeroed<uint32_t>((size_t)count);
    if (!r) return false;
    release(strokeRunning_);
    strokeRunning_ = r;
    strokeRunningCount_ = count;
    return true;
}

// Ranges stay sorted, half-open and apart. With 2-5, 8-10 and 14-16 stored, adding 5-9 finds i = 0
// and j = 2, widens to 2-10 and moves the tail down, leaving 2-10 and 14-16.
void BandWorker::mergeFlaggedRange(int32_t lo, int32_t hi) {
    int16_t *r = ranges_;
    int32_t n = rangeCount_;
    if (n == 0 || r[2 * n - 1] < lo) {
        // Past every range: the common case once ranges are joined per walk.
        r[2 * n] = (int16_t)lo;
        r[2 * n + 1] = (int16_t)hi;
        rangeCount_ = n + 1;
        return;
    }
    // The first range that ends at or after lo (the ends ascend too).
    int32_t i = 0, k = n;
    while (i < k) {
        const int32_t m = (i + k) >> 1;
        if (r[2 * m + 1] < lo)
            i = m + 1;
        else
            k = m;
    }
    int32_t j = i;
    while (j < n && r[2 * j] <= hi) {
        if (r[2 * j] < lo) lo = r[2 * j];
        if (r[2 * j + 1] > hi) hi = r[2 * j + 1];
        ++j;
    }
    // Ranges i..j-1 merge into one.
    int32_t removed = j - i;
    // Nothing touched: open a slot at i. A single absorbed range needs no move, as its slot is
    // overwritten below.
    if (removed == 0) {
        std::memmove(r + 2 * (i + 1), r + 2 * i, sizeof(int16_t) * 2 * (n - i));
        ++n;
    } else if (removed > 1) {
        std::memmove(r + 2 * (i + 1), r + 2 * j, sizeof(int16_t) * 2 * (n - j));
        n -= removed - 1;
    }
    r[2 * i] = (int16_t)lo;
    r[2 * i + 1] = (int16_t)hi;
    rangeCount_ = n;
}

void BandWorker::beginRender() {
    for (int32_t i = 0; i < strokeRunningCount_; ++i) strokeRunning_[i] = 0;
    runningLeft_ = 0;
    aheadPixels_ = nullptr;
}

void BandWorker::clearBoundaryRows(int32_t rowLow, int32_t rowHigh, EdgeStore &store) {
    // Without tables rows_ is 0 but sampleRows() still answers 8, so the clamps alone would not
    // prevent a null access.
    if (!leftWinding_) return;
    if (rowLow < 0) rowLow = 0;
    if (rowHigh > sampleRows()) rowHigh = sampleRows();
    for (int32_t r = rowLow; r < rowHigh; ++r) {
        leftWinding_[r] = 0;
        for (BoundaryNode *n = strokeBoundary_[r]; n;) {
            BoundaryNode *next = n->next;
            store.giveNode(n);
            n = next;
        }
        strokeBoundary_[r] = nullptr;
    }
}

void BandWorker::endRender() {
    std::memset(cells_ + (size_t)columns_ * 16, 0, 16 * sizeof(uint32_t));
    flags_[columns_] = 0;
    aheadPixels_ = nullptr;
    rangeCount_ = 0;
    flaggedLow_ = flaggedHigh_ = -32768;
}

}  // namespace tessel
