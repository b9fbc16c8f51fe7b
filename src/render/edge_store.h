// The edge store: the pools every edge, stroke segment and boundary node
// comes from, and the buckets queued edges wait in until their band. Edges
// are queued by column (so that each band's list comes out in ascending x)
// and moved into bands once, when the render starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/arena.h"
#include "render/edge.h"

namespace tessel {

// A stroke layer's change of winding along the clip's left side, at one
// sample row (the fill's changes are plain per-row deltas).
struct BoundaryNode {
    BoundaryNode *next;
    int32_t layer;
    int32_t delta;
};

class EdgeStore {
public:
    EdgeStore();
    ~EdgeStore();
    EdgeStore(const EdgeStore &) = delete;
    EdgeStore &operator=(const EdgeStore &) = delete;

    // Buckets for an area of columns x rows; false when memory runs out (no
    // buckets then). Queued edges must have been released.
    bool init(int32_t columns, int32_t rows);
    void freeTables();
    bool ready() const { return columnBuckets_ != nullptr; }

    // Records, inline for the scan converter's callers; null when a pool
    // cannot grow. A line's ends are ordered top first, its winding pair
    // swapped when they were not.
    Edge *makeLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1, uint16_t wf, uint16_t ws,
                   uint16_t layer);
    // A quadratic (Count 3) or cubic (Count 4): the control points in path
    // order, the bounds their hull's.
    template <int Count>
    Edge *makeCurve(const Point *p, uint16_t wf, uint16_t ws, uint16_t layer);
    LineEdge *takeLine() { return static_cast<LineEdge *>(linePool_.take()); }
    // A thin stroke's piece, unset.
    ThinEdge *takeThin() { return static_cast<ThinEdge *>(cubicPool_.take()); }
    void giveLine(Edge *e) { linePool_.give(e); }
    // An edge with, for a curve, the pieces it was cut into.
    void freeEdge(Edge *e);
    StrokeSegment *takeSegment() { return static_cast<StrokeSegment *>(segmentPool_.take()); }
    void giveSegment(StrokeSegment *s) { segmentPool_.give(s); }
    // A segment with its outline edges.
    void freeSegment(StrokeSegment *s);
    BoundaryNode *takeNode() { return static_cast<BoundaryNode *>(nodePool_.take()); }
    void giveNode(BoundaryNode *n) { nodePool_.give(n); }
    size_t liveNodes() const { return nodePool_.live(); }

    // Queues an edge in the column of its top end, held to firstColumn ..
    // lastColumn (the clip's columns) and the area.
    void queue(Edge *e, int32_t firstColumn, int32_t lastColumn);
    // Every queued edge, with its stroke segment, back to its pool.
    void releaseQueued();
    // Moves the queued edges into bands, last column first so that each
    // band's list ascends in x; bandOf(edge) names the band.
    template <typename BandOf>
    void bucketByBand(BandOf &&bandOf);
    // The band's edges, taken out of it.
    Edge *takeBand(int32_t band) {
        Edge *e = rowBuckets_[band];
        rowBuckets_[band] = nullptr;
        return e;
    }
    // Whether no edge waits in the band.
    bool bandEmpty(int32_t band) const {
        return band < 0 || band > rows_ + 1 || rowBuckets_[band] == nullptr;
    }
    // What bands first .. last still hold (a loop cut short), with stroke
    // segments, back to the pools.
    void releaseBands(int32_t first, int32_t last);

    // Test hooks: limit every pool's arena to this many blocks (0 = none);
    // records taken and not given back.
    void setPoolBlockLimit(size_t blocks);
    size_t liveRecords() const;

private:
    ObjectPool linePool_;
    ObjectPool quadPool_;
    ObjectPool cubicPool_;
    ObjectPool segmentPool_;
    ObjectPool nodePool_;
    Edge **columnBuckets_ = nullptr;  // addressed from column -1
    Edge **rowBuckets_ = nullptr;
    int32_t columns_ = 0, rows_ = 0;
    int32_t bucketLow_ = 0x7fffffff, bucketHigh_ = -1;  // columns holding queued edges
};

// Every outline edge is made here: inline, so that its callers in the scan
// converter need no call per edge.
inline Edge *EdgeStore::makeLine(Fixed x0, Fixed y0, Fixed x1, Fixed y1, uint16_t wf, uint16_t ws,
                                 uint16_t layer) {
    LineEdge *le = takeLine();
    if (!le) return nullptr;
    Edge *e = &le->edge;
    e->layer = layer;
    if (y0 > y1 || (y0 == y1 && x0 > x1)) {
        e->x0 = x1, e->y0 = y1, e->x1 = x0, e->y1 = y0;
        e->windFirst = ws, e->windSecond = wf;
    } else {
        e->x0 = x0, e->y0 = y0, e->x1 = x1, e->y1 = y1;
        e->windFirst = wf, e->windSecond = ws;
    }
    e->kind = kEdgeLine;
    return e;
}

template <int Count>
inline Edge *EdgeStore::makeCurve(const Point *p, uint16_t wf, uint16_t ws, uint16_t layer) {
    static_assert(Count == 3 || Count == 4, "quadratics and cubics");
    static_assert(offsetof(QuadEdge, p) == offsetof(CubicEdge, p), "curve points at one place");
    constexpr int count = Count;
    void *record = count == 3 ? quadPool_.take() : cubicPool_.take();
    if (!record) return nullptr;
    Edge *e = static_cast<Edge *>(record);
    e->kind = count == 3 ? kEdgeQuad : kEdgeCubic;
    e->layer = layer;
    e->windFirst = wf;
    e->windSecond = ws;
    std::memcpy(static_cast<QuadEdge *>(record)->p, p, sizeof(Point) * count);
    const FixedRect hull = hullBounds(p, count);
    e->x0 = hull.x0, e->y0 = hull.y0, e->x1 = hull.x1, e->y1 = hull.y1;
    return e;
}

template <typename BandOf>
void EdgeStore::bucketByBand(BandOf &&bandOf) {
    for (int32_t col = bucketHigh_; col >= bucketLow_; --col) {
        Edge *e = columnBuckets_[col];
        columnBuckets_[col] = nullptr;
        while (e) {
            Edge *next = e->next;
            // Queued edges lie wherever the pools put them.
            __builtin_prefetch(next);
            const int32_t band = bandOf(*e);
            e->next = rowBuckets_[band];
            rowBuckets_[band] = e;
            e = next;
        }
    }
    bucketLow_ = 0x7fffffff;
    bucketHigh_ = -1;
}

}  // namespace tessel
