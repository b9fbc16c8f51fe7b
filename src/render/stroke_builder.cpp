#include "render/stroke_builder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "render/edge.h"
#include "render/stroke.h"

namespace tessel {

namespace {

class RendererStroker final : public StrokeBuilder, private OutlineSink {
public:
    bool init() {
        stroker_ = Stroker::create(this);
        std::memset(&hitSegment_, 0, sizeof hitSegment_);
        return stroker_ != nullptr;
    }
    ~RendererStroker() override {
        Stroker::destroy(stroker_);
        release(keys_);
    }

    void strokeSelected(Renderer &r, const StrokeStyle &style) override {
        renderer_ = &r;
        updateLinear(r);
        StrokeParams p;
        p.width = style.width;
        p.cap = style.cap;
        p.join = style.join;
        p.miterLength = style.miterLength;
        p.dashes = style.dashes;
        p.dashCount = style.dashes ? style.dashCount : 0;
        p.dashOffset = style.dashOffset;
        stroker_->begin(p);
    }

    void strokeEnded(Renderer &r) override {
        renderer_ = &r;
        // A stroke turned off mid-subpath (a polyline's closing edge) gets
        // caps, never a closing join.
        stroker_->end(false);
    }

    void subpathStarted(Renderer &r, Point start) override {
        renderer_ = &r;
        updateLinear(r);
        stroker_->moveTo(start);
    }

    void segmentAdded(Renderer &r, StrokeSegment *segment, const Point *pts, int count) override {
        renderer_ = &r;
        updateLinear(r);
        void *tag = segment;
        if (!tag && r.hitTestMode) {
            hitSegment_.layer = (uint16_t)r.currentLayer;
            tag = &hitSegment_;
        }
        // A segment culled away leaves no outline (it lies wholly outside
        // the clip grown by the stroke margin), but still moves the
        // stroke's position and dash state.
        if (count == 1)
            stroker_->lineTo(pts[0], tag);
        else if (count == 2)
            stroker_->quadTo(pts[0], pts[1], tag);
        else if (count == 3)
            stroker_->cubicTo(pts[0], pts[1], pts[2], tag);
    }

    void zeroLengthSegment(Renderer &r) override {
        renderer_ = &r;
        if (!stroker_->wouldDrawDot()) return;
        Point p = device(r, r.currentUser);
        void *tag = nullptr;
        if (r.hitTestMode) {
            hitSegment_.layer = (uint16_t)r.currentLayer;
            tag = &hitSegment_;
        } else if (!r.outOfMemory() && r.columnBuckets && !(r.clipRecord && r.clipRecord->empty)) {
            // The dot needs a segment of its own to carry its outline: a
            // one-unit centre line that adds nothing to the fill.
            Fixed x1 = p.x < kFixedMax ? p.x + 1 : p.x - 1;
            Edge *e = r.makeLineEdge(p.x, p.y, x1, p.y, 0, 0, (uint16_t)r.currentLayer);
            if (e) {
                StrokeSegment *s = r.newStrokeSegment(e);
                if (!s) {
                    r.freeEdge(e);
                } else {
                    s->centre[0] = p;
                    s->centre[1] = {x1, p.y};
                    s->centreCount = 2;
                    e->strokeSegment = s;
                    r.queueEdge(e);
                    tag = s;
                }
            }
        }
        stroker_->lineTo(p, tag);
    }

    void subpathEnding(Renderer &r) override {
        renderer_ = &r;
        stroker_->endSubpath(true);
    }

    // Outlines are complete when their segment arrives.
    void buildOutline(Renderer &, StrokeSegment &) override {}

private:
    static Point device(const Renderer &r, Point user) {
        Point p;
        r.finishDevicePoint(p.x, p.y, user.x, user.y);
        return p;
    }

    void updateLinear(const Renderer &r) {
        const Matrix *m = r.strokeLinear;
        bool same = m ? (haveLinear_ && std::memcmp(m, &linear_, sizeof linear_) == 0)
                      : !haveLinear_;
        if (same && linearKnown_) return;
        linearKnown_ = true;
        haveLinear_ = m != nullptr;
        if (m) linear_ = *m;
        stroker_->setLinear(m);
    }

    // The stroker hands over its edges once per call; they go to the
    // outline lists in order of top y, so that each lands at the end of its
    // segment's list instead of being inserted into the middle of a long
    // one. Edges of different segments go to different lists, so one order
    // by top serves them all.
    void emit(const OutlineEdge &p) {
        if (!p.tag || !renderer_) return;
        auto &segment = *static_cast<StrokeSegment *>(p.tag);
        if (p.quad)
            renderer_->addOutlineQuad(segment, p.a.x, p.a.y, p.c.x, p.c.y, p.b.x, p.b.y, 1, 0);
        else
            renderer_->addOutlineLine(segment, p.a.x, p.a.y, p.b.x, p.b.y, 1, 0);
    }

    // Room for 3 x n keys (sort keys, merge room and run starts).
    bool reserveKeys(size_t n) {
        if (n <= keyCapacity_) return true;
        size_t grown = keyCapacity_ ? keyCapacity_ : 256;
        while (grown < n) grown *= 2;
        auto *keys = static_cast<uint64_t *>(reallocate(keys_, 3 * grown * sizeof(uint64_t)));
        if (!keys) return false;
        keys_ = keys;
        keyCapacity_ = grown;
        return true;
    }

    // Orders keys[0, n) (all distinct). The stroker's edges come as a few
    // monotone runs (one side of a stretch forward, the other backward), so
    // runs are found, falling ones turned round, and neighbours merged.
    // spare and starts hold n entries each.
    static void sortKeys(uint64_t *keys, uint64_t *spare, uint64_t *starts, size_t n) {
        size_t runs = 0;
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            if (j < n && keys[j] < keys[i]) {
                while (j + 1 < n && keys[j + 1] < keys[j]) ++j;
                std::reverse(keys + i, keys + j + 1);
            } else {
                while (j + 1 < n && keys[j + 1] > keys[j]) ++j;
            }
            if (runs >= n / 2) {  // short runs: no gain from merging
                std::sort(keys, keys + n);
                return;
            }
            starts[runs++] = i;
            i = j + 1;
        }
        // Merge neighbouring runs until one is left; each pass halves them.
        while (runs > 1) {
            size_t kept = 0;
            for (size_t r = 0; r < runs; r += 2) {
                size_t lo = (size_t)starts[r];
                if (r + 1 == runs) {
                    starts[kept++] = lo;
                    break;
                }
                size_t mid = (size_t)starts[r + 1], hi = r + 2 < runs ? (size_t)starts[r + 2] : n;
                if (keys[mid - 1] > keys[mid]) {
                    std::copy(keys + lo, keys + mid, spare);
                    std::merge(spare, spare + (mid - lo), keys + mid, keys + hi, keys + lo);
                }
                starts[kept++] = lo;
            }
            runs = kept;
        }
    }

    void deliver() override {
        const OutlineEdge *edges = this->edges();
        const size_t count = edgeCount();
        // The outline lists insert an edge after every edge with the same
        // or a smaller top, walking back from the tail: for a few edges, or
        // when no room is left for keys, that is the stable order by top
        // at no sorting cost.
        if (count <= 16 || !reserveKeys(count)) {
            for (size_t i = 0; i < count; ++i) emit(edges[i]);
            clearEdges();
            return;
        }
        uint64_t *keys = keys_;
        bool ordered = true;
        for (size_t i = 0; i < count; ++i) {
            keys[i] = (uint64_t)((uint32_t)edges[i].top ^ 0x80000000u) << 32 | i;
            if (i && keys[i] < keys[i - 1]) ordered = false;
        }
        if (ordered) {
            for (size_t i = 0; i < count; ++i) emit(edges[i]);
        } else {
            sortKeys(keys, keys + keyCapacity_, keys + 2 * keyCapacity_, count);
            for (size_t i = 0; i < count; ++i) emit(edges[(uint32_t)keys[i]]);
        }
        clearEdges();
    }

    Stroker *stroker_ = nullptr;
    uint64_t *keys_ = nullptr;  // sort keys, merge room and run starts: 3 x keyCapacity_
    size_t keyCapacity_ = 0;
    Renderer *renderer_ = nullptr;
    StrokeSegment hitSegment_;
    Matrix linear_ = kIdentityMatrix;
    bool haveLinear_ = false;
    bool linearKnown_ = false;
};

}  // namespace

StrokeBuilder *createStrokeBuilder() {
    auto *b = new (std::nothrow) RendererStroker();
    if (!b) return nullptr;
    if (!b->init()) {
        delete b;
        return nullptr;
    }
    return b;
}

void destroyStrokeBuilder(StrokeBuilder *builder) { delete builder; }

}  // namespace tessel
