#include "render/stroke_builder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "render/edge.h"
#include "render/stroke.h"

namespace tessel {

namespace {

// Strokes up to a pixel wide are drawn as thin pieces.
constexpr Fixed kThinHalfWidth = kFixedOne >> 1;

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
        // Hit tests count the outline's crossings; pictures draw strokes up
        // to a pixel wide as thin pieces.
        stroker_->setThinLimit(
            r.hitTesting() || thinLimit_ <= 0 ? 0 : (thinLimit_ >> (r.quality() - 1)) + 1);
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
        if (!tag && r.hitTesting()) {
            hitSegment_.layer = (uint16_t)r.strokeLayer();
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

    void segmentSkipped(Renderer &r, Point resume, int64_t userLength) override {
        renderer_ = &r;
        updateLinear(r);
        stroker_->skipTo(resume, userLength);
    }

    void zeroLengthSegment(Renderer &r) override {
        renderer_ = &r;
        if (!stroker_->wouldDrawDot()) return;
        Point p = device(r, r.userPoint());
        void *tag = nullptr;
        if (r.hitTesting()) {
            hitSegment_.layer = (uint16_t)r.strokeLayer();
            tag = &hitSegment_;
        } else {
            tag = r.queueDot(p);
        }
        stroker_->lineTo(p, tag);
    }

    void subpathEnding(Renderer &r) override {
        renderer_ = &r;
        stroker_->endSubpath(true);
    }

    // Outlines are complete when their segment arrives.
    void buildOutline(Renderer &, StrokeSegment &) override {}

    void setThinLimit(Fixed halfWidth) override {
        thinLimit_ = halfWidth > (1 << 30) ? (1 << 30) : halfWidth;
    }

private:
    static Point device(const Renderer &r, Point user) {
        Point p;
        r.finishDevicePoint(p.x, p.y, user.x, user.y);
        return p;
    }

    void updateLinear(const Renderer &r) {
        const Matrix *m = r.strokeLinear();
        bool same =
            m ? (haveLinear_ && std::memcmp(m, &linear_, sizeof linear_) == 0) : !haveLinear_;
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
        if (p.quad >= 3) {
            const Point v[4] = {p.a, p.c, p.b, p.d};
            renderer_->addOutlineThin(segment, v, p.quad & 7, (uint32_t)p.quad >> 4);
        } else if (p.quad)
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

    // Merges a run of an entries read with step as and one of bn read with
    // step bs into out.
    static void mergeRuns(uint64_t *out, const uint64_t *a, ptrdiff_t as, size_t an,
                          const uint64_t *b, ptrdiff_t bs, size_t bn) {
        while (an && bn) {
            if (*b < *a) {
                *out++ = *b;
                b += bs;
                --bn;
            } else {
                *out++ = *a;
                a += as;
                --an;
            }
        }
        for (; an; --an, a += as) *out++ = *a;
        for (; bn; --bn, b += bs) *out++ = *b;
    }

    // Orders keys[0, n) (all distinct) and returns where the result is:
    // keys or spare. The stroker's edges come as a few monotone runs (one
    // side of a stretch forward, the other backward), so runs are found and
    // neighbours merged, back and forth between keys and spare; falling
    // runs are read backwards by the first merge. spare and starts hold n
    // entries each.
    static const uint64_t *sortKeys(uint64_t *keys, uint64_t *spare, uint64_t *starts, size_t n) {
        constexpr uint64_t kFalling = (uint64_t)1 << 63;
        size_t runs = 0;
        for (size_t i = 0; i < n;) {
            size_t j = i + 1;
            bool falling = false;
            if (j < n && keys[j] < keys[i]) {
                while (j + 1 < n && keys[j + 1] < keys[j]) ++j;
                falling = true;
            } else {
                while (j + 1 < n && keys[j + 1] > keys[j]) ++j;
            }
            if (runs >= n / 2) {  // short runs: no gain from merging
                std::sort(keys, keys + n);
                return keys;
            }
            starts[runs++] = i | (falling ? kFalling : 0);
            i = j + 1;
        }
        if (runs == 1) {
            if (starts[0] & kFalling) std::reverse(keys, keys + n);
            return keys;
        }
        uint64_t *from = keys, *to = spare;
        size_t kept = 0;
        for (size_t r = 0; r < runs; r += 2) {
            const size_t lo = (size_t)(starts[r] & ~kFalling);
            const size_t mid = r + 1 < runs ? (size_t)(starts[r + 1] & ~kFalling) : n;
            const size_t hi = r + 2 < runs ? (size_t)(starts[r + 2] & ~kFalling) : n;
            const bool fallA = (starts[r] & kFalling) != 0;
            const uint64_t *a = fallA ? from + mid - 1 : from + lo;
            if (r + 1 == runs) {
                mergeRuns(to + lo, a, fallA ? -1 : 1, mid - lo, nullptr, 1, 0);
            } else {
                const bool fallB = (starts[r + 1] & kFalling) != 0;
                const uint64_t *b = fallB ? from + hi - 1 : from + mid;
                mergeRuns(to + lo, a, fallA ? -1 : 1, mid - lo, b, fallB ? -1 : 1, hi - mid);
            }
            starts[kept++] = lo;
        }
        runs = kept;
        std::swap(from, to);
        while (runs > 1) {
            kept = 0;
            for (size_t r = 0; r < runs; r += 2) {
                const size_t lo = (size_t)starts[r];
                const size_t mid = r + 1 < runs ? (size_t)starts[r + 1] : n;
                const size_t hi = r + 2 < runs ? (size_t)starts[r + 2] : n;
                mergeRuns(to + lo, from + lo, 1, mid - lo, from + mid, 1, hi - mid);
                starts[kept++] = lo;
            }
            runs = kept;
            std::swap(from, to);
        }
        return from;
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
            const uint64_t *sorted =
                sortKeys(keys, keys + keyCapacity_, keys + 2 * keyCapacity_, count);
            for (size_t i = 0; i < count; ++i) emit(edges[(uint32_t)sorted[i]]);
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
    Fixed thinLimit_ = kThinHalfWidth;  // device pixels
};

}  // namespace

StrokeBuilder *createStrokeBuilder() {
    auto *b = new RendererStroker();
    if (!b) return nullptr;
    if (!b->init()) {
        delete b;
        return nullptr;
    }
    return b;
}

void destroyStrokeBuilder(StrokeBuilder *builder) { delete builder; }

}  // namespace tessel
