/*
 * Keeps queued edges in per-column linked lists, from which bucketByBand moves them into per-band
 * lists. Both lists are threaded through the edge's own next field, so an edge can sit in only one
 * at a time. init must succeed before queue is called, and each release path returns an edge to
 * the pool its kind bits select.
 */
#include "render/edge_store.h"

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

EdgeStore::EdgeStore()
    : linePool_(sizeof(LineEdge)),
      quadPool_(sizeof(QuadEdge)),
      cubicPool_(sizeof(CubicEdge)),
      segmentPool_(sizeof(StrokeSegment)),
      nodePool_(sizeof(BoundaryNode)) {}

EdgeStore::~EdgeStore() {
    // Needs the column table to find the edges, so it runs before the tables go.
    releaseQueued();
    freeTables();
}

bool EdgeStore::init(int32_t columns, int32_t rows) {
    freeTables();
    // Indices -1 to columns are valid after the shift by one: 4 columns take 6 slots.
    Edge **cb = allocZeroed<Edge *>((size_t)columns + 2);
    rowBuckets_ = allocZeroed<Edge *>((size_t)rows + 2);
    // Set before the check so that freeTables can release this table when only the other
    // allocation failed.
    if (cb) columnBuckets_ = cb + 1;
    if (!cb || !rowBuckets_) {
        freeTables();
        return false;
    }
    columns_ = columns;
    rows_ = rows;
    return true;
}

void EdgeStore::freeTables() {
    if (columnBuckets_) release(columnBuckets_ - 1);
    release(rowBuckets_);
    columnBuckets_ = rowBuckets_ = nullptr;
    columns_ = rows_ = 0;
}

void EdgeStore::freeEdge(Edge *e) {
    // Tested first because takeThin draws from cubicPool_, whatever other kind bits are set.
    if (e->kind & kEdgeThin) {
        cubicPool_.give(e);
        return;
    }
    if (e->kind & kEdgeLine) {
        linePool_.give(e);
        return;
    }
    for (Edge *p = e->curve.head; p;) {
        Edge *next = p->next;
        linePool_.give(p);
        p = next;
    }
    if (e->kind & kEdgeQuad)
        quadPool_.give(e);
    else
        cubicPool_.give(e);
}

void EdgeStore::freeSegment(StrokeSegment *s) {
    for (Edge *e = s->outlineHead; e;) {
        Edge *next = e->next;
        freeEdge(e);
        e = next;
    }
    segmentPool_.give(s);
}

void EdgeStore::queue(Edge *e, int32_t firstColumn, int32_t lastColumn) {
    // Rounds down: an x0 of 98304 gives column 3. The area clamps come last, so the index stays
    // within 0 to columns_ whatever the clip.
    int32_t col = e->x0 >> 15;
    if (col < firstColumn) col = firstColumn;
    if (col > lastColumn) col = lastColumn;
    if (col < 0) col = 0;
    if (col > columns_) col = columns_;
    // Pushing at the head reverses a column's order; bucketByBand pushes again, which restores it.
    e->next = columnBuckets_[col];
    columnBuckets_[col] = e;
    if (col < bucketLow_) bucketLow_ = col;
    if (col > bucketHigh_) bucketHigh_ = col;
}

void EdgeStore::releaseQueued() {
    if (columnBuckets_) {
        for (int32_t c = bucketLow_; c <= bucketHigh_; ++c) {
            for (Edge *e = columnBuckets_[c]; e;) {
                Edge *next = e->next;
                if (e->strokeSegment) freeSegment(e->strokeSegment);
                freeEdge(e);
                e = next;
            }
            columnBuckets_[c] = nullptr;
        }
    }
    // Low above high marks an empty range: loops over it do nothing, and the next queued edge sets
    // both ends.
    bucketLow_ = 0x7fffffff;
    bucketHigh_ = -1;
}

void EdgeStore::releaseBands(int32_t first, int32_t last) {
    if (first < 0) first = 0;
    // The table has rows_ + 2 slots, so 10 rows end at band 11.
    if (last > rows_ + 1) last = rows_ + 1;
    for (int32_t b = first; b <= last; ++b) {
        // Most bands were emptied by the loop: no store for those.
        if (!rowBuckets_[b]) continue;
        for (Edge *e = rowBuckets_[b]; e;) {
            Edge *next = e->next;
            if (e->strokeSegment) freeSegment(e->strokeSegment);
            freeEdge(e);
            e = next;
        }
        rowBuckets_[b] = nullptr;
    }
}

void EdgeStore::setPoolBlockLimit(size_t blocks) {
    linePool_.arena().setBlockLimit(blocks);
    quadPool_.arena().setBlockLimit(blocks);
    cubicPool_.arena().setBlockLimit(blocks);
    segmentPool_.arena().setBlockLimit(blocks);
    nodePool_.arena().setBlockLimit(blocks);
}

size_t EdgeStore::liveRecords() const {
    return linePool_.live() + quadPool_.live() + cubicPool_.live() + segmentPool_.live() +
           nodePool_.live();
}

}  // namespace tessel
