/*
 * Turns a path's points and command codes into a linked list of measured segments, then answers
 * where a given share of the total length lies. Building walks the commands once, passing the
 * control points of each drawn piece to addSegment, which halves a curve repeatedly and stores the
 * running sum of its chord lengths. A lookup scales the fraction to a distance, walks the list to
 * the segment holding it, searches that segment's running sums for a piece, and evaluates the
 * curve at the matching parameter. Lookups change nothing, so they can be repeated in any order
 * once the path is built.
 */
#include "render/measure.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace tessel {

namespace {

inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }
inline Fixed mid(Fixed a, Fixed b) { return (Fixed)(((int64_t)a + b) >> 1); }
inline bool samePoint(const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }
// A chord whose coordinate difference does not fit in 32 bits saturates,
// so the running total reports the overflow instead of wrapping.
inline Fixed chord(const Point &a, const Point &b) {
    int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
    if (dx > kFixedMax || dx < -kFixedMax || dy > kFixedMax || dy < -kFixedMax) return kFixedMax;
    return vectorLength((Fixed)dx, (Fixed)dy);
}

// Sums |a - 2b + c| over x and y: zero when b lies midway between a and c, larger the more the
// curve bends or the more unevenly its points are spaced. For (0,0), (10,0), (10,10) it is 10 + 10
// = 20.
int64_t secondDifference(const Point &a, const Point &b, const Point &c) {
    return abs64((int64_t)a.x - 2 * (int64_t)b.x + c.x) +
           abs64((int64_t)a.y - 2 * (int64_t)b.y + c.y);
}

// Normalised direction; (0, 1.0) for a zero vector.
Point unitOf(Fixed x, Fixed y) {
    Fixed len = vectorLength(x, y);
    if (len == 0) return {0, kFixedOne};
    return {fixedDiv(x, len), fixedDiv(y, len)};
}

}  // namespace

int curveMeasureLevel(const Point *p, int count) {
    int64_t d = secondDifference(p[0], p[1], p[2]);
    // A cubic has two second differences, and the larger one decides, so a bend at either end gets
    // enough pieces.
    if (count == 4) {
        int64_t d2 = secondDifference(p[1], p[2], p[3]);
        if (d2 > d) d = d2;
    }
    // Halving a curve divides its second difference by four, so the level rises by one for every
    // two bits of v. With d = 327680 (10.0), 3d / 8192 = 120, v = 30 has 5 bits, and the level is
    // 3, giving 8 pieces. A d of 10922 or less gives v = 0 and a single piece.
    uint64_t v = (uint64_t)((3 * d) / 8192) >> 2;
    int bits = 0;
    while (v) {
        ++bits;
        v >>= 1;
    }
    int level = (1 + bits) >> 1;
    return level > PathMeasure::kMaxLevel ? PathMeasure::kMaxLevel : level;
}

PathMeasure::~PathMeasure() {
    for (PathMeasureSegment *s = head_; s;) {
        // The link is read before its segment is released. The lengths array needs no release of
        // its own, as it lies inside the data block.
        PathMeasureSegment *next = s->next;
        release(s->data);
        release(s);
        s = next;
    }
}

void PathMeasure::destroy(PathMeasure *measure) { delete measure; }

bool PathMeasure::addSegment(const Point *in, int count) {
    Point pts[4];
    int n = 0;
    // Drop repeated points while three or more remain: a cubic with a
    // repeated control point becomes a quadratic or a line.
    n = 0;
    int remaining = count;
    for (int i = 0; i < count; ++i) {
        // The count stops the dropping at two points, so four equal points still leave a line of
        // zero length. Whatever keeps three or more points has no equal neighbours, which gives
        // the end tangents of a curve two distinct points to work from.
        if (n > 0 && remaining >= 3 && samePoint(in[i], pts[n - 1])) {
            --remaining;
            continue;
        }
        pts[n++] = in[i];
    }

    auto *seg = static_cast<PathMeasureSegment *>(allocate(sizeof(PathMeasureSegment)));
    if (!seg) return false;
    std::memset(seg, 0, sizeof *seg);
    int level = n >= 3 ? curveMeasureLevel(pts, n) : 0;
    int pieces = n >= 3 ? 1 << level : 0;
    // One block holds the n points followed by one running length per piece; a line stores points
    // only.
    size_t bytes = (size_t)n * sizeof(Point) + (size_t)pieces * sizeof(Fixed);
    seg->data = static_cast<Point *>(allocate(bytes));
    if (!seg->data) {
        release(seg);
        return false;
    }
    std::memcpy(seg->data, pts, (size_t)n * sizeof(Point));
    seg->kind = (uint16_t)n;
    if (n < 3) {
        seg->length = chord(pts[0], pts[n - 1]);
    } else {
        seg->lengths = reinterpret_cast<Fixed *>(seg->data + n);
        seg->pieces = (uint16_t)pieces;
        // Depth-first midpoint subdivision on an explicit stack, first half
        // first; each leaf is measured by its chord.
        struct Entry {
            Point p[4];
            int depth;
        };
        // Each split removes one entry and adds two, so the stack grows by one per level and holds
        // at most level + 1 entries, 11 at the deepest.
        Entry stack[kMaxLevel + 2];
        int top = 0;
        stack[0].depth = 0;
        std::memcpy(stack[0].p, pts, (size_t)n * sizeof(Point));
        ++top;
        int64_t sum = 0;
        int leaf = 0;
        while (top > 0) {
            Entry e = stack[--top];
            if (e.depth == level) {
                sum += chord(e.p[0], e.p[n - 1]);
                // The segment is not in the list yet, so the destructor would not reach it and
                // both blocks are released here.
                if (sum > 0x7fffffff) {
                    release(seg->data);
                    release(seg);
                    return false;
                }
                seg->lengths[leaf++] = (Fixed)sum;
                continue;
            }
            Entry first, second;
            first.depth = second.depth = e.depth + 1;
            const Point *p = e.p;
            if (n == 3) {
                Point p01 = {mid(p[0].x, p[1].x), mid(p[0].y, p[1].y)};
                Point p12 = {mid(p[1].x, p[2].x), mid(p[1].y, p[2].y)};
                Point m = {mid(p01.x, p12.x), mid(p01.y, p12.y)};
                first.p[0] = p[0], first.p[1] = p01, first.p[2] = m;
                second.p[0] = m, second.p[1] = p12, second.p[2] = p[2];
            } else {
                Point p01 = {mid(p[0].x, p[1].x), mid(p[0].y, p[1].y)};
                Point p12 = {mid(p[1].x, p[2].x), mid(p[1].y, p[2].y)};
                Point p23 = {mid(p[2].x, p[3].x), mid(p[2].y, p[3].y)};
                Point a = {mid(p01.x, p12.x), mid(p01.y, p12.y)};
                Point b = {mid(p12.x, p23.x), mid(p12.y, p23.y)};
                Point m = {mid(a.x, b.x), mid(a.y, b.y)};
                first.p[0] = p[0], first.p[1] = p01, first.p[2] = a, first.p[3] = m;
                second.p[0] = m, second.p[1] = b, second.p[2] = p23, second.p[3] = p[3];
            }
            // The second half goes on first so that the first half is popped next. Leaves then
            // come out in curve order, which the running sums, and the binary search over them,
            // depend on.
            stack[top++] = second;
            stack[top++] = first;
        }
        seg->length = seg->lengths[pieces - 1];
    }
    // The total is checked before the segment is linked, so a failure leaves the list and total_
    // as they were.
    int64_t total = (int64_t)total_ + seg->length;
    if (total > 0x7fffffff) {
        release(seg->data);
        release(seg);
        return false;
    }
    total_ = (Fixed)total;
    if (tail_)
        tail_->next = seg;
    else
        head_ = seg;
    tail_ = seg;
    return true;
}

// A moveto only sets the current point and adds no segment, so a path of movetos alone gives a
// measure with length 0 and an empty list. On failure, deleting the measure also frees the
// segments linked so far.
PathMeasure *PathMeasure::create(const Point *points, int32_t pointCount, const uint8_t *commands,
                                 int32_t commandCount) {
    if (!points || !commands || pointCount < 1 || commandCount < 1) return nullptr;
    auto *m = new PathMeasure();
    if (!m) return nullptr;
    int32_t next = 0;
    const Point *previous = nullptr;
    const Point *start = nullptr;
    for (int32_t i = 0; i < commandCount; ++i) {
        int need;
        switch (commands[i]) {
            case kPathMoveTo:
            case kPathLineTo: need = 1; break;
            case kPathCubicTo: need = 3; break;
            case kPathQuadTo: need = 2; break;
            case kPathClose: need = 0; break;
            default: continue;  // unknown codes consume no point
        }
        // Checked before any point is read, so a truncated point array fails instead of being read
        // past its end.
        if (pointCount - next < need) {
            delete m;
            return nullptr;
        }
        if (commands[i] == kPathMoveTo) {
            start = previous = &points[next++];
            continue;
        }
        if (!previous) {
            delete m;
            return nullptr;
        }
        Point seg[4];
        seg[0] = *previous;
        int count;
        if (commands[i] == kPathClose) {
            seg[1] = *start;
            count = 2;
            // After a close the current point is the subpath's start, so a segment that follows
            // without a new moveto begins there.
            previous = start;
        } else {
            for (int k = 0; k < need; ++k) seg[1 + k] = points[next + k];
            count = need + 1;
            next += need;
            previous = &points[next - 1];
        }
        if (!m->addSegment(seg, count)) {
            delete m;
            return nullptr;
        }
    }
    return m;
}

bool PathMeasure::pointAtFraction(Fixed fraction, Point &point, Point &tangent) const {
    if (fraction < 0 || fraction > kFixedOne || !head_) return false;
    Fixed target = fixedMul(total_, fraction);
    const PathMeasureSegment *s = head_;
    int64_t before = 0;
    // The strict comparison puts a target exactly on a joint at the end of the earlier segment,
    // with that segment's tangent. For lines of 10 and 30, fraction 0.25 gives target 10 and stays
    // on the first; fraction 0.5 gives 20 and lands 10 along the second.
    while (s->next && before + s->length < target) {
        before += s->length;
        s = s->next;
    }
    Fixed along = (Fixed)(target - before);
    if (along > s->length) along = s->length;
    if (along < 0) along = 0;
    const Point *p = s->data;

    if (s->kind == 2) {
        Fixed dx = wrapSub(p[1].x, p[0].x), dy = wrapSub(p[1].y, p[0].y);
        Fixed len = vectorLength(dx, dy);
        if (len == 0) {
            point = p[0];
            tangent = {0, kFixedOne};
            return true;
        }
        Point dir = {fixedDiv(dx, len), fixedDiv(dy, len)};
        // The two ends return the stored points themselves, free of the rounding in the unit
        // direction.
        if (along == 0)
            point = p[0];
        else if (along == s->length)
            point = p[1];
        else
            point = {wrapAdd(p[0].x, fixedMul(along, dir.x)),
                     wrapAdd(p[0].y, fixedMul(along, dir.y))};
        tangent = dir;
        return true;
    }

    // First piece whose cumulative length reaches the target.
    int lo = 0, hi = s->pieces - 1;
    while (lo < hi) {
        int midIndex = (lo + hi) / 2;
        if (along <= s->lengths[midIndex])
            hi = midIndex;
        else
            lo = midIndex + 1;
    }
    int i = lo;
    Fixed t;
    if (i > 0) {
        // The search leaves lengths[i - 1] < along <= lengths[i], so the divisor is above zero.
        // Pieces are equal steps of the parameter: halfway through piece 2 of 4, t = (16384 +
        // 65536) / 4 = 20480, which is 0.625.
        Fixed within = fixedDiv(along - s->lengths[i - 1], s->lengths[i] - s->lengths[i - 1]);
        t = (Fixed)(((int64_t)within + ((int64_t)i << 15)) / s->pieces);
    } else {
        // A zero-length first piece has nothing to divide by.
        t = s->lengths[0] > 0 ? fixedDiv(along, s->lengths[0]) / s->pieces : 0;
    }
    if (t > kFixedOne) t = kFixedOne;
    Fixed mt = kFixedOne - t;
    if (s->kind == 3) {
        Fixed w0 = fixedMul(mt, mt), w1 = 2 * fixedMul(t, mt), w2 = fixedMul(t, t);
        point.x =
            wrapAdd(wrapAdd(fixedMul(w0, p[0].x), fixedMul(w1, p[1].x)), fixedMul(w2, p[2].x));
        point.y =
            wrapAdd(wrapAdd(fixedMul(w0, p[0].y), fixedMul(w1, p[1].y)), fixedMul(w2, p[2].y));
        // Half the derivative, t p2 - (1 - t) p0 + (1 - 2t) p1; the factor 2 is dropped because
        // unitOf normalises. It can vanish inside a curve that doubles back on itself, and the
        // tangent is then (0, 1.0).
        Fixed k = kFixedOne - 2 * t;
        Fixed tx = wrapAdd(wrapSub(fixedMul(t, p[2].x), fixedMul(mt, p[0].x)), fixedMul(k, p[1].x));
        Fixed ty = wrapAdd(wrapSub(fixedMul(t, p[2].y), fixedMul(mt, p[0].y)), fixedMul(k, p[1].y));
        tangent = unitOf(tx, ty);
    } else {
        Fixed mt2 = fixedMul(mt, mt), t2 = fixedMul(t, t);
        Fixed w0 = fixedMul(mt2, mt), w1 = 3 * fixedMul(t, mt2), w2 = 3 * fixedMul(t2, mt);
        Fixed w3 = fixedMul(t2, t);
        point.x = wrapAdd(wrapAdd(fixedMul(w0, p[0].x), fixedMul(w1, p[1].x)),
                          wrapAdd(fixedMul(w2, p[2].x), fixedMul(w3, p[3].x)));
        point.y = wrapAdd(wrapAdd(fixedMul(w0, p[0].y), fixedMul(w1, p[1].y)),
                          wrapAdd(fixedMul(w2, p[2].y), fixedMul(w3, p[3].y)));
        // Weights of the three control-point differences in the cubic's derivative: 3t^2, 6t(1 -
        // t) and 3(1 - t)^2.
        Fixed a = 3 * t2, b = 6 * fixedMul(t, mt), c = 3 * mt2;
        Fixed tx = wrapAdd(
            wrapAdd(fixedMul(a, wrapSub(p[3].x, p[2].x)), fixedMul(b, wrapSub(p[2].x, p[1].x))),
            fixedMul(c, wrapSub(p[1].x, p[0].x)));
        Fixed ty = wrapAdd(
            wrapAdd(fixedMul(a, wrapSub(p[3].y, p[2].y)), fixedMul(b, wrapSub(p[2].y, p[1].y))),
            fixedMul(c, wrapSub(p[1].y, p[0].y)));
        tangent = unitOf(tx, ty);
    }
    return true;
}

}  // namespace tessel
