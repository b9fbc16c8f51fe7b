#include "render/stroke.h"

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace tessel {

namespace {

inline bool samePoint(Point a, Point b) { return a.x == b.x && a.y == b.y; }
// Offsets of a stroke wider than the number range saturate: a wrapped
// side would land on the other side of the view.
inline Fixed satAdd(Fixed a, Fixed b) {
    Fixed r;
    if (__builtin_add_overflow(a, b, &r)) return a < 0 ? -kFixedMax : kFixedMax;
    return r;
}
inline Fixed satSub(Fixed a, Fixed b) {
    Fixed r;
    if (__builtin_sub_overflow(a, b, &r)) return a < 0 ? -kFixedMax : kFixedMax;
    return r;
}
inline Point add(Point a, Point b) { return {satAdd(a.x, b.x), satAdd(a.y, b.y)}; }
inline Point sub(Point a, Point b) { return {satSub(a.x, b.x), satSub(a.y, b.y)}; }
inline Point neg(Point a) { return {wrapNeg(a.x), wrapNeg(a.y)}; }
inline int64_t abs64(int64_t v) { return v < 0 ? -v : v; }
inline Fixed clampFixed(int64_t v) {
    return v > kFixedMax ? kFixedMax : v < -kFixedMax ? -kFixedMax : (Fixed)v;
}
inline Fixed mid(Fixed a, Fixed b) { return (Fixed)(((int64_t)a + b) >> 1); }
inline Point midPoint(Point a, Point b) { return {mid(a.x, b.x), mid(a.y, b.y)}; }

// vectorLength(x, y) for |x|, |y| <= kFixedMax: the same floor of the root of
// (x^2 + y^2) / 4, doubled, found from the highest pair of bits down and
// without branches on the bits, which mispredict on every dash piece.
inline Fixed pieceLength(int64_t x, int64_t y) {
    const uint64_t n = (uint64_t)(x * x) + (uint64_t)(y * y);
    if (n >= ((uint64_t)1 << 62)) return kFixedMax;
    uint64_t m = n >> 2;
    if (m == 0) return 0;
    uint64_t bit = (uint64_t)1 << ((63 - __builtin_clzll(m)) & ~1);
    uint64_t root = 0;
    for (; bit; bit >>= 2) {
        const uint64_t trial = root + bit;
        const uint64_t take = 0 - (uint64_t)(m >= trial);
        m -= trial & take;
        root = (root >> 1) + (bit & take);
    }
    return (Fixed)(root * 2);
}

// (linear part of m) * v in 64 bits, without the final >> 15.
inline void mapWide(const Matrix &m, Point v, int64_t &x, int64_t &y) {
    x = (int64_t)m.a * v.x + (int64_t)m.c * v.y;
    y = (int64_t)m.b * v.x + (int64_t)m.d * v.y;
}

// 2 - sqrt(2): quarter arcs as two quadratics.
constexpr Fixed kArcK = 19195;

// floor(sqrt(n)) for n below 2^60.
constexpr uint64_t isqrt(uint64_t n) {
    return isqrt64((uint32_t)((n << 2) >> 32), (uint32_t)(n << 2));
}

// Arc errors against the angle, for choosing how finely an arc is drawn.
// Entry j is for an arc whose 1 - cos is kArcW[j] / 32768 (65536 down to 1,
// by factors of sqrt 2); the errors are relative to the radius, x 2^30,
// rounded up: a chord strays 1 - cos(a/2) from an arc of angle a, a
// quadratic through the tangents' meeting point (1 - cos(a/2))^2 /
// (2 cos(a/2)), at its middle.
struct ArcTables {
    int32_t w[33];
    int64_t chord[33], one[33], two[33], four[33];
    // From the tip where two offset lines meet to the chord between the
    // offsets: (1 - cos a) / (2 cos(a/2)).
    int64_t mitre[33];
};

constexpr int64_t quadError(uint64_t q) {  // q: cos of half the piece, x 2^30
    if (q == 0) return (int64_t)1 << 31;
    uint64_t d = ((uint64_t)1 << 30) - q;
    uint64_t e = (d * d) / (2 * q) + 1;
    return e > ((uint64_t)1 << 31) ? (int64_t)1 << 31 : (int64_t)e;
}

constexpr ArcTables makeArcTables() {
    ArcTables t{};
    for (int j = 0; j <= 32; ++j) {
        // 65536 * 2^(-j/2): odd steps through sqrt(2^33) / 2^((j+1)/2).
        uint64_t w = (j & 1) ? isqrt((uint64_t)1 << 33) >> ((j + 1) / 2 - 1) >> 1
                             : (uint64_t)65536 >> (j / 2);
        if (w < 1) w = 1;
        t.w[j] = (int32_t)w;
        const uint64_t one = (uint64_t)1 << 30;
        // cos(a/2) = sqrt(1 - w / 65536), cos(a/4), cos(a/8) by halving.
        uint64_t q1 = isqrt(((uint64_t)1 << 60) - (w << 44));
        uint64_t q2 = isqrt((one + q1) << 29);
        uint64_t q4 = isqrt((one + q2) << 29);
        t.chord[j] = (int64_t)(one - q1) + 1;
        t.one[j] = quadError(q1);
        t.two[j] = quadError(q2);
        t.four[j] = quadError(q4);
        uint64_t m = q1 ? (w << 45) / (2 * q1) + 1 : (uint64_t)1 << 31;
        t.mitre[j] = m > ((uint64_t)1 << 31) ? (int64_t)1 << 31 : (int64_t)m;
    }
    return t;
}

constexpr ArcTables kArc = makeArcTables();

// 32768 / (1 + c / 32768) for c = 128 i: the control point of a circular
// arc of cosine c lies at (s + e) times this (s, e: the ends' offsets).
struct ControlTable {
    int32_t k[258];
};

constexpr ControlTable makeControlTable() {
    ControlTable t{};
    for (int i = 0; i <= 256; ++i) t.k[i] = (int32_t)(((int64_t)1 << 30) / (32768 + 128 * i));
    t.k[257] = t.k[256];
    return t;
}

constexpr ControlTable kControl = makeControlTable();

// (a + b) / (1 + cosine), the meeting point of two offsets a and b whose
// unit directions have this cosine (Fixed), for angles up to 90 degrees.
inline Point overOnePlusCos(int64_t ax, int64_t ay, int32_t cosine) {
    int32_t c = cosine < 0 ? 0 : cosine > 32768 ? 32768 : cosine;
    int32_t i = c >> 7, frac = c & 127;
    int64_t k = kControl.k[i] + (((kControl.k[i + 1] - kControl.k[i]) * frac) >> 7);
    int64_t x = (ax * k) >> 15, y = (ay * k) >> 15;
    return {x > kFixedMax    ? kFixedMax
            : x < -kFixedMax ? -kFixedMax
                             : (Fixed)x,
            y > kFixedMax    ? kFixedMax
            : y < -kFixedMax ? -kFixedMax
                             : (Fixed)y};
}

// Largest w in the table whose error, times the radius, is within the
// tolerance: errors shrink with w.
int32_t arcLimit(const int64_t *error, int64_t radius) {
    const int64_t budget = Stroker::kArcTolerance << 30;
    for (int j = 0; j <= 32; ++j)
        if (radius * error[j] <= budget) return kArc.w[j];
    return 0;
}

}  // namespace

inline Point Stroker::toDevice(Point v) const {
    if (identity_) return v;
    int64_t x, y;
    mapWide(linear_, v, x, y);
    return {clampFixed(x >> 15), clampFixed(y >> 15)};
}

inline Point Stroker::unitNormal(Fixed ux, Fixed uy) const {
    // Rotated +90 degrees from the direction: (1, 0) gives (0, +h).
    return {wrapNeg(fixedMul(uy, half_)), fixedMul(ux, half_)};
}

OutlineSink::~OutlineSink() {
    if (edges_ != inline_) release(edges_);
}

void OutlineSink::outlineLine(void *, Point, Point) {}
void OutlineSink::outlineQuad(void *, Point, Point, Point) {}
void OutlineSink::outlineThin(void *, const Point *, int, uint32_t) {}

void OutlineSink::deliver() {
    for (size_t i = 0; i < count_; ++i) {
        const OutlineEdge &e = edges_[i];
        if (e.quad >= 3) {
            const Point v[4] = {e.a, e.c, e.b, e.d};
            outlineThin(e.tag, v, e.quad & 7, (uint32_t)e.quad >> 4);
        } else if (e.quad)
            outlineQuad(e.tag, e.a, e.c, e.b);
        else
            outlineLine(e.tag, e.a, e.b);
    }
    count_ = 0;
}

bool OutlineSink::grow() {
    size_t grown = capacity_ * 2;
    // Indices must fit the low half of a receiver's sort key.
    if (grown > 0xffffffffu) return false;
    OutlineEdge *bigger;
    if (edges_ == inline_) {
        bigger = static_cast<OutlineEdge *>(allocate(grown * sizeof(OutlineEdge)));
        if (bigger) std::memcpy(bigger, inline_, count_ * sizeof(OutlineEdge));
    } else {
        bigger = static_cast<OutlineEdge *>(reallocate(edges_, grown * sizeof(OutlineEdge)));
    }
    if (!bigger) return false;
    edges_ = bigger;
    capacity_ = grown;
    return true;
}

void fillNormalTables(int32_t normalSin[256], int32_t normalCos[256]) {
    // floor(32768 * k / sqrt(i^2 + 65536)) for k = i and k = 256: the largest
    // v with v^2 * (i^2 + 65536) <= (32768 k)^2.
    auto root = [](int64_t k, int64_t n) {
        int64_t target = (32768 * k) * (32768 * k);
        int64_t lo = 0, hi = 32768;
        while (lo < hi) {
            int64_t midValue = (lo + hi + 1) / 2;
            if (midValue * midValue * n <= target)
                lo = midValue;
            else
                hi = midValue - 1;
        }
        return (int32_t)lo;
    };
    for (int i = 0; i < 256; ++i) {
        int64_t n = (int64_t)i * i + 65536;
        normalSin[i] = root(i, n);
        normalCos[i] = root(256, n);
    }
}

Stroker *Stroker::create(OutlineSink *sink) {
    auto *s = new Stroker(sink);
    if (!s) return nullptr;
    constexpr int kPieces = 1 << kMaxCurveDepth;
    s->pieces_ = static_cast<Piece *>(allocate(sizeof(Piece) * kPieces));
    s->along_ = static_cast<Fixed *>(allocate(sizeof(Fixed) * (kPieces + 1)));
    s->pattern_ = static_cast<Fixed *>(allocate(sizeof(Fixed) * kMaxDashEntries));
    if (!s->pieces_ || !s->along_ || !s->pattern_) {
        delete s;
        return nullptr;
    }
    // The tables are the same for every stroker, and a canvas (with its
    // stroker) is made per frame: the searches run once.
    struct Tables {
        int32_t sin[256], cos[256];
        Tables() { fillNormalTables(sin, cos); }
    };
    static const Tables tables;
    std::memcpy(s->normalSin_, tables.sin, sizeof tables.sin);
    std::memcpy(s->normalCos_, tables.cos, sizeof tables.cos);
    return s;
}

Stroker::~Stroker() {
    release(pieces_);
    release(along_);
    release(pattern_);
}

void Stroker::destroy(Stroker *stroker) { delete stroker; }

bool Stroker::setLinear(const Matrix *linear) {
    if (!linear ||
        (linear->a == kFixedOne && linear->c == 0 && linear->b == 0 && linear->d == kFixedOne)) {
        linear_ = inverse_ = kIdentityMatrix;
        identity_ = true;
        usable_ = true;
        stretch_ = kFixedOne;
        updateArcLimits();
        return true;
    }
    linear_ = *linear;
    linear_.e = linear_.f = 0;
    inverse_ = linear_;
    identity_ = false;
    usable_ = invertLinear(inverse_);
    // The largest singular value: sqrt((F + sqrt(F^2 - 4 det^2)) / 2) with
    // F the sum of the squared entries, worked out on entries cut to 28 bits.
    int64_t m[4] = {linear_.a, linear_.b, linear_.c, linear_.d};
    int shift = 0;
    for (int64_t v : m)
        while ((abs64(v) >> shift) >= ((int64_t)1 << 28)) ++shift;
    for (int64_t &v : m) v >>= shift;
    int64_t f = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] + m[3] * m[3];
    int64_t det = abs64(m[0] * m[3] - m[1] * m[2]);
    int64_t p = f - 2 * det, q = f + 2 * det;
    if (p < 0) p = 0;
    uint64_t spread = (isqrt((uint64_t)p) + 1) * (isqrt((uint64_t)q) + 1);
    uint64_t s2 = ((uint64_t)f + spread) / 2;
    stretch_ = (int64_t)(isqrt(s2) + 2) << shift;
    updateArcLimits();
    return usable_;
}

void Stroker::updateArcLimits() {
    // Device radius, rounded up.
    int64_t radius = (((int64_t)half_ * stretch_) >> 15) + 1;
    if (radius > kFixedMax) radius = kFixedMax;
    // Never more pieces than 45 degrees each asks for: 1 - cos 45 is 9598.
    arcChord_ = arcLimit(kArc.chord, radius);
    int32_t one = arcLimit(kArc.one, radius);
    arcOne_ = one < 9598 ? 9598 : one > 32768 ? 32768 : one;
    int32_t two = arcLimit(kArc.two, radius);
    arcTwo_ = two < 32768 ? 32768 : two;
    // Where the sides meet at a turn of up to 90 degrees, within the
    // tolerance of the chord between the two offsets (a bevel, the inside
    // of a round join).
    int32_t corner = arcLimit(kArc.mitre, radius);
    cornerMiter_ = corner > 32768 ? 32768 : corner;
    thinCurves_ = radius <= kFixedOne;
    // Within a subpath its pieces and their outline must be of one kind.
    if (!inSubpath_) thin_ = thinLimit_ > 0 && radius <= thinLimit_;
}

void Stroker::begin(const StrokeParams &params) {
    finishSubpath(false);
    params_ = params;
    half_ = params.width > 0 ? params.width >> 1 : 0;
    active_ = half_ > 0;
    updateArcLimits();
    // A pattern that is not a valid stored pattern strokes solid.
    bool dashed = params.dashes && params.dashCount >= 2 && params.dashes[0] > 0 &&
                  params.dashCount <= kMaxDashEntries;
    if (dashed) {
        int64_t sum = 0;
        for (int32_t i = 1; i < params.dashCount && dashed; ++i) {
            if (params.dashes[i] < 0) dashed = false;
            sum += params.dashes[i];
        }
        if (sum != params.dashes[0]) dashed = false;
    }
    if (dashed) {
        for (int32_t i = 0; i < params.dashCount; ++i) pattern_[i] = params.dashes[i];
        params_.dashes = pattern_;
    } else {
        params_.dashes = nullptr;
        params_.dashCount = 0;
    }
    dash_ = dashStart(params_.dashes, params_.dashCount, params_.dashOffset);
    dashesDrawn_ = 0;
    inSubpath_ = false;
    deliver();
}

void Stroker::end(bool allowClosingJoin) {
    finishSubpath(allowClosingJoin);
    active_ = false;
    deliver();
}

void Stroker::moveTo(Point p) {
    finishSubpath(true);
    start_ = current_ = p;
    inSubpath_ = true;
    dash_ = dashStart(params_.dashes, params_.dashCount, params_.dashOffset);
    deliver();
}

void Stroker::endSubpath(bool allowClosingJoin) {
    finishSubpath(allowClosingJoin);
    deliver();
}

void Stroker::skipTo(Point p, int64_t userLength) {
    if (!active_ || !usable_) {
        current_ = p;
        return;
    }
    if (!inSubpath_) {
        start_ = current_;
        inSubpath_ = true;
    }
    releaseHeld(pending_);
    startMitred_ = false;
    if (pending_.valid)
        cap(pending_.tag, pending_.p, neg(pending_.n), neg(pending_.dn), params_.cap);
    pending_.valid = false;
    if (params_.dashes) dashAdvance(params_.dashes, params_.dashCount, dash_, userLength);
    current_ = p;
    capNextStart_ = hasLength_;
    deliver();
}

void Stroker::lineTo(Point p, void *tag) {
    Point pts[2] = {current_, p};
    segment(pts, 2, tag);
    deliver();
}

void Stroker::quadTo(Point c, Point p, void *tag) {
    Point pts[3] = {current_, c, p};
    segment(pts, 3, tag);
    deliver();
}

void Stroker::cubicTo(Point c1, Point c2, Point p, void *tag) {
    Point pts[4] = {current_, c1, c2, p};
    segment(pts, 4, tag);
    deliver();
}


Point Stroker::unitOf(Fixed dx, Fixed dy) const {
    if (dx == 0) return {0, dy < 0 ? -kFixedOne : kFixedOne};
    if (dy == 0) return {dx < 0 ? -kFixedOne : kFixedOne, 0};
    uint32_t ax = magnitude(dx), ay = magnitude(dy);
    Fixed major, minor;
    if (ax == ay) {
        major = minor = 23167;
    } else {
        bool xMajor = ax > ay;
        uint32_t big = xMajor ? ax : ay, small = xMajor ? ay : ax;
        int i = (int)((((uint64_t)small << 15) / big) >> 7) & 255;
        major = normalCos_[i];
        minor = normalSin_[i];
        if (!xMajor) {
            Fixed t = major;
            major = minor;
            minor = t;
        }
    }
    return {dx < 0 ? -major : major, dy < 0 ? -minor : minor};
}


bool Stroker::makePiece(Point d0, Point d1, Piece &out) const {
    if (samePoint(d0, d1)) return false;
    int64_t dx = (int64_t)d1.x - d0.x, dy = (int64_t)d1.y - d0.y;
    // User-space difference, kept wide so that a short device step under a
    // large scale still has a direction.
    int64_t ux, uy;
    if (identity_) {
        ux = dx * 32768;
        uy = dy * 32768;
    } else {
        ux = (int64_t)inverse_.a * dx + (int64_t)inverse_.c * dy;
        uy = (int64_t)inverse_.b * dx + (int64_t)inverse_.d * dy;
    }
    int64_t lx = ux >> 15, ly = uy >> 15;
    int64_t big = abs64(ux) > abs64(uy) ? abs64(ux) : abs64(uy);
    if (big == 0) return false;
    int shift = 0;
    while ((big >> shift) > 0x3fffffff) ++shift;
    Fixed sx = (Fixed)(ux >> shift), sy = (Fixed)(uy >> shift);
    out.d0 = d0;
    out.d1 = d1;
    out.u = unitOf(sx, sy);
    out.n = unitNormal(out.u.x, out.u.y);
    out.dn = toDevice(out.n);
    if (abs64(lx) > kFixedMax || abs64(ly) > kFixedMax)
        out.length = kFixedMax;
    else if (!params_.dashes) {
        // Solid strokes only need the lengths to order the pieces: an
        // octagonal estimate spares the square root.
        int64_t ax = abs64(lx), ay = abs64(ly);
        int64_t est = ax > ay ? ax + ay / 2 : ay + ax / 2;
        out.length = est > kFixedMax ? kFixedMax : (Fixed)est;
    } else
        out.length = pieceLength(lx, ly);
    return true;
}

int Stroker::flatten(const Point *pts, int count) {
    int n = 0;
    if (count == 2) {
        if (makePiece(pts[0], pts[1], pieces_[0])) n = 1;
        return n;
    }
    // The fill's rule: 2^depth pieces, 4^depth above 3d / 2^15 with d the
    // larger second difference (|x| + |y|), keep the chords within 1/24 unit
    // of a quadratic and 1/8 of a cubic.
    int64_t x0 = abs64((int64_t)pts[0].x - 2 * (int64_t)pts[1].x + pts[2].x);
    int64_t y0 = abs64((int64_t)pts[0].y - 2 * (int64_t)pts[1].y + pts[2].y);
    int64_t x1 = 0, y1 = 0;
    if (count == 4) {
        x1 = abs64((int64_t)pts[1].x - 2 * (int64_t)pts[2].x + pts[3].x);
        y1 = abs64((int64_t)pts[1].y - 2 * (int64_t)pts[2].y + pts[3].y);
    }
    int64_t d = x0 + y0 > x1 + y1 ? x0 + y0 : x1 + y1;
    constexpr int kMaxPieces = 1 << kMaxCurveDepth;
    int k = 1;
    for (uint64_t v = (uint64_t)(3 * d) >> 15; v; v >>= 2) k <<= 1;
    if (k > kMaxPieces) k = kMaxPieces;
    const int fillPieces = k;
    if (thinCurves_ && k > 1) {
        // A thin stroke's sides stray from the offset curves about as far
        // as the centre line from the curve, so fewer pieces do where they
        // keep within 1/32 unit: a chord over 1/k of the curve strays at
        // most |B''| / (8 k^2), and |B''| is at most 2 |D| for a quadratic,
        // 6 max |D| for a cubic (D: second differences, their lengths taken
        // from above by an octagonal estimate).
        auto octagon = [](int64_t x, int64_t y) { return x > y ? x + y / 2 : y + x / 2; };
        int64_t e0 = octagon(x0, y0), e1 = octagon(x1, y1);
        int64_t need = e0 > e1 ? e0 : e1;
        if (count == 4) need *= 3;
        // Fewest j with j^2 * 4096 >= need (a unit is 2^15), at most k.
        int lo = 1, hi = k;
        while (lo < hi) {
            int m = (lo + hi) >> 1;
            if ((int64_t)m * m * 4096 >= need)
                hi = m;
            else
                lo = m + 1;
        }
        k = lo;
    }
    if (k == fillPieces) {
        // The fill's cutting: depth-first midpoint subdivision, first half
        // first.
        int depth = 0;
        while ((1 << depth) < k) ++depth;
        // The halves are written in place of the piece they split, point by
        // point: whole-entry copies stall on store forwarding.
        Point stack[kMaxCurveDepth + 2][4];
        int level[kMaxCurveDepth + 2];
        for (int i = 0; i < count; ++i) stack[0][i] = pts[i];
        level[0] = 0;
        int top = 1;
        Point previous = pts[0];
        while (top > 0) {
            Point *p = stack[--top];
            const int at = level[top];
            if (at == depth) {
                Point end = p[count - 1];
                if (makePiece(previous, end, pieces_[n])) {
                    ++n;
                    previous = end;
                }
                continue;
            }
            Point *first = stack[top + 1];
            if (count == 3) {
                Point p01 = midPoint(p[0], p[1]), p12 = midPoint(p[1], p[2]);
                Point m = midPoint(p01, p12);
                first[0] = p[0], first[1] = p01, first[2] = m;
                p[0] = m, p[1] = p12;
            } else {
                Point p01 = midPoint(p[0], p[1]), p12 = midPoint(p[1], p[2]);
                Point p23 = midPoint(p[2], p[3]);
                Point q0 = midPoint(p01, p12), q1 = midPoint(p12, p23);
                Point m = midPoint(q0, q1);
                first[0] = p[0], first[1] = p01, first[2] = q0, first[3] = m;
                p[0] = m, p[1] = q1, p[2] = p23;
            }
            level[top] = level[top + 1] = at + 1;
            top += 2;
        }
        // Midpoint subdivision keeps the end point; a piece lost to rounding is
        // closed by one more.
        if (!samePoint(previous, pts[count - 1]) && n < (1 << kMaxCurveDepth)) {
            if (makePiece(previous, pts[count - 1], pieces_[n])) ++n;
        }
        return n;
    }
    // Fewer pieces: points at t = i / k, worked out exactly and rounded to
    // nearest.
    const int64_t den = count == 3 ? (int64_t)k * k : (int64_t)k * k * k;
    const int64_t halfDen = den >> 1;
    auto divide = [den, halfDen](int64_t num) {
        return (Fixed)(num >= 0 ? (num + halfDen) / den : -((-num + halfDen) / den));
    };
    Point previous = pts[0];
    for (int i = 1; i <= k; ++i) {
        Point end;
        if (i == k) {
            end = pts[count - 1];
        } else {
            int64_t s = k - i, t = i;
            int64_t x, y;
            if (count == 3) {
                int64_t w0 = s * s, w1 = 2 * s * t, w2 = t * t;
                x = w0 * pts[0].x + w1 * pts[1].x + w2 * pts[2].x;
                y = w0 * pts[0].y + w1 * pts[1].y + w2 * pts[2].y;
            } else {
                int64_t w0 = s * s * s, w1 = 3 * s * s * t, w2 = 3 * s * t * t, w3 = t * t * t;
                x = w0 * pts[0].x + w1 * pts[1].x + w2 * pts[2].x + w3 * pts[3].x;
                y = w0 * pts[0].y + w1 * pts[1].y + w2 * pts[2].y + w3 * pts[3].y;
            }
            end = {divide(x), divide(y)};
        }
        if (makePiece(previous, end, pieces_[n])) {
            ++n;
            previous = end;
        }
    }
    return n;
}

void Stroker::line(void *tag, Point a, Point b) {
    if (!samePoint(a, b) && sink_) sink_->addLine(tag, a, b);
}

void Stroker::quad(void *tag, Point a, Point c, Point b) {
    if (!sink_) return;
    int64_t d1 = (int64_t)c.y - a.y, d2 = (int64_t)b.y - c.y;
    if ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) {
        // Split at the extreme in y, so that both halves are monotonic.
        int64_t num = (int64_t)a.y - c.y, den = (int64_t)a.y - 2 * (int64_t)c.y + b.y;
        int64_t t = den ? num * 32768 / den : 16384;
        if (t < 1) t = 1;
        if (t > 32767) t = 32767;
        auto lerp = [t](Fixed p, Fixed q) { return (Fixed)(p + ((((int64_t)q - p) * t) >> 15)); };
        Point p01 = {lerp(a.x, c.x), lerp(a.y, c.y)};
        Point p12 = {lerp(c.x, b.x), lerp(c.y, b.y)};
        Point m = {lerp(p01.x, p12.x), lerp(p01.y, p12.y)};
        p01.y = p12.y = m.y;
        sink_->addQuad(tag, a, p01, m);
        sink_->addQuad(tag, m, p12, b);
        return;
    }
    if (samePoint(a, b) && samePoint(a, c)) return;
    sink_->addQuad(tag, a, c, b);
}

void Stroker::cap(void *tag, Point p, Point n, Point dn, int32_t shape) {
    if (thin_) {
        thinCap(tag, p, n, dn, shape);
        return;
    }
    Point t = {wrapNeg(n.y), n.x};  // away from the segment
    Point dt = toDevice(t);
    Point right = sub(p, dn), left = add(p, dn);
    switch (shape) {
        case kCapSquare: {
            Point r2 = add(right, dt), l2 = add(left, dt);
            line(tag, right, r2);
            line(tag, r2, l2);
            line(tag, l2, left);
            return;
        }
        case kCapRound: {
            // Two quarter arcs, each as two quadratics, or as one or a
            // chord when the cap is small on the device.
            if (65536 <= arcChord_) {
                line(tag, right, left);
                return;
            }
            Point tip = add(p, dt);
            if (65536 <= arcTwo_) {
                quad(tag, right, add(right, dt), tip);
                quad(tag, tip, add(left, dt), left);
                return;
            }
            Point corners[2] = {add(right, dt), add(left, dt)};
            Point ends[3] = {right, tip, left};
            for (int q = 0; q < 2; ++q) {
                Point s = ends[q], e = ends[q + 1], k = corners[q];
                Point a = sub(
                    k, {fixedMul(wrapSub(k.x, s.x), kArcK), fixedMul(wrapSub(k.y, s.y), kArcK)});
                Point b = sub(
                    k, {fixedMul(wrapSub(k.x, e.x), kArcK), fixedMul(wrapSub(k.y, e.y), kArcK)});
                Point m = midPoint(a, b);
                quad(tag, s, a, m);
                quad(tag, m, b, e);
            }
            return;
        }
        default: line(tag, right, left); return;
    }
}

bool Stroker::miterTip(const End &before, const End &after, int64_t cross, Point &tipOffset) const {
    if (abs64(cross) <= 2048 || params_.miterLength < 1) return false;
    // Tip m along c = (a + b) / 2 with |m| = h^2 / |c|; used when |m| is
    // within the miter length.
    const Point a = before.n, b = after.n;
    int64_t cx = ((int64_t)a.x + b.x) / 2, cy = ((int64_t)a.y + b.y) / 2;
    __int128 c2 = (__int128)cx * cx + (__int128)cy * cy;
    if (c2 <= 0) return false;
    __int128 h2 = (__int128)half_ * half_;
    __int128 mx = (__int128)cx * h2 / c2, my = (__int128)cy * h2 / c2;
    __int128 ml = params_.miterLength;
    if (mx * mx + my * my > ml * ml) return false;
    tipOffset = {(Fixed)mx, (Fixed)my};
    return true;
}

void Stroker::join(const End &before, const End &after, void *tag) {
    if (thin_) {
        thinJoin(before, after, tag);
        return;
    }
    Point p = after.p;
    if (params_.join == kJoinRound) {
        // The outer side follows the circle from one offset to the other;
        // the inner side closes with a straight edge.
        const Point ua = before.u, ub = after.u;
        int64_t cross = ((int64_t)ua.x * ub.y - (int64_t)ua.y * ub.x) >> 15;
        int32_t cosine = (int32_t)(((int64_t)ua.x * ub.x + (int64_t)ua.y * ub.y) >> 15);
        Point da = before.dn, db = after.dn;
        if (cross < 0) {
            arc(tag, p, {wrapNeg(ua.y), ua.x}, {wrapNeg(ub.y), ub.x}, da, db, cosine, ua);
            line(tag, sub(p, db), p);
            line(tag, p, sub(p, da));
        } else {
            line(tag, add(p, da), p);
            line(tag, p, add(p, db));
            arc(tag, p, {ub.y, wrapNeg(ub.x)}, {ua.y, wrapNeg(ua.x)}, neg(db), neg(da), cosine, ua);
        }
        return;
    }
    if (params_.join != kJoinMiter && params_.join != kJoinBevel) {
        // No join: the two pieces simply end square to their direction.
        Point da = before.dn, db = after.dn;
        line(before.tag, add(before.p, da), sub(before.p, da));
        line(tag, sub(p, db), add(p, db));
        return;
    }
    Point da = before.dn, db = after.dn;
    int64_t cross = ((int64_t)before.u.x * after.u.y - (int64_t)before.u.y * after.u.x) >> 15;
    Point tipOffset = {0, 0};
    const bool miter = params_.join == kJoinMiter && miterTip(before, after, cross, tipOffset);
    // The inner side goes through the centre point: a straight edge
    // between the two inner offsets would wind against the segments and
    // cut a notch out of a stroke wider than its segments are long.
    Point leftBefore = add(p, da), leftAfter = add(p, db);
    Point rightBefore = sub(p, da), rightAfter = sub(p, db);
    if (miter && cross < 0) {
        Point tip = add(p, toDevice(tipOffset));
        line(tag, leftBefore, tip);
        line(tag, tip, leftAfter);
    } else if (cross <= 0) {
        line(tag, leftBefore, leftAfter);
    } else {
        line(tag, leftBefore, p);
        line(tag, p, leftAfter);
    }
    if (miter && cross > 0) {
        Point tip = sub(p, toDevice(tipOffset));
        line(tag, rightAfter, tip);
        line(tag, tip, rightBefore);
    } else if (cross >= 0) {
        line(tag, rightAfter, rightBefore);
    } else {
        line(tag, rightAfter, p);
        line(tag, p, rightBefore);
    }
}

Point Stroker::bisector(Point su, Point eu, Point through) const {
    int64_t x = (int64_t)su.x + eu.x, y = (int64_t)su.y + eu.y;
    // Nearly opposite ends leave no direction to speak of.
    if (abs64(x) <= 512 && abs64(y) <= 512) return through;
    return unitOf((Fixed)x, (Fixed)y);
}

void Stroker::arcPiece(void *tag, Point p, Point su, Point eu, Point ds, Point de, int32_t cosine) {
    // Control point (su + eu) h / (1 + cos), the factor from a table.
    int32_t c = cosine < 0 ? 0 : cosine > 32768 ? 32768 : cosine;
    int32_t i = c >> 7, frac = c & 127;
    int32_t k = kControl.k[i] + (((kControl.k[i + 1] - kControl.k[i]) * frac) >> 7);
    int64_t kh = ((int64_t)k * half_) >> 15;
    Point offset = {(Fixed)((((int64_t)su.x + eu.x) * kh) >> 15),
                    (Fixed)((((int64_t)su.y + eu.y) * kh) >> 15)};
    quad(tag, add(p, ds), add(p, toDevice(offset)), add(p, de));
}

void Stroker::arc(void *tag, Point p, Point su, Point eu, Point ds, Point de, int32_t cosine,
                  Point through) {
    int32_t w = 32768 - cosine;
    if (w <= arcChord_) {
        line(tag, add(p, ds), add(p, de));
        return;
    }
    if (w <= arcOne_) {
        arcPiece(tag, p, su, eu, ds, de, cosine);
        return;
    }
    auto scaled = [this](Point u) {
        return toDevice({fixedMul(u.x, half_), fixedMul(u.y, half_)});
    };
    auto dot = [](Point a, Point b) {
        return (int32_t)(((int64_t)a.x * b.x + (int64_t)a.y * b.y) >> 15);
    };
    Point mu = bisector(su, eu, through);
    Point dm = scaled(mu);
    if (w <= arcTwo_) {
        arcPiece(tag, p, su, mu, ds, dm, dot(su, mu));
        arcPiece(tag, p, mu, eu, dm, de, dot(mu, eu));
        return;
    }
    Point m1 = bisector(su, mu, through), m2 = bisector(mu, eu, through);
    Point d1 = scaled(m1), d2 = scaled(m2);
    arcPiece(tag, p, su, m1, ds, d1, dot(su, m1));
    arcPiece(tag, p, m1, mu, d1, dm, dot(m1, mu));
    arcPiece(tag, p, mu, m2, dm, d2, dot(mu, m2));
    arcPiece(tag, p, m2, eu, d2, de, dot(m2, eu));
}

Point Stroker::pointAt(int i, Fixed along) const {
    const Piece &pc = pieces_[i];
    if (along <= 0 || pc.length <= 0) return pc.d0;
    if (along >= pc.length) return pc.d1;
    int64_t dx = (int64_t)pc.d1.x - pc.d0.x, dy = (int64_t)pc.d1.y - pc.d0.y;
    return {(Fixed)(pc.d0.x + dx * along / pc.length), (Fixed)(pc.d0.y + dy * along / pc.length)};
}

bool Stroker::mitreJoin(const End &before, const End &after) {
    if (!before.held || !samePoint(before.p, after.p)) return false;
    int32_t cosine =
        (int32_t)(((int64_t)before.u.x * after.u.x + (int64_t)before.u.y * after.u.y) >> 15);
    if (32768 - cosine > cornerMiter_) return false;
    Point m = overOnePlusCos((int64_t)before.dn.x + after.dn.x, (int64_t)before.dn.y + after.dn.y,
                             cosine);
    line(before.tag, before.leftFrom, add(before.p, m));
    line(before.tag, sub(before.p, m), before.rightTo);
    startMitred_ = true;
    startMiter_ = m;
    return true;
}

void Stroker::releaseHeld(End &end) {
    if (!end.held) return;
    end.held = false;
    if (!end.valid) return;
    line(end.tag, end.leftFrom, add(end.p, end.dn));
    line(end.tag, sub(end.p, end.dn), end.rightTo);
}

void Stroker::keepHeld(bool drawing, const Piece &last, void *tag) {
    if (!holding_) return;
    holding_ = false;
    if (drawing && pending_.valid) {
        pending_.held = true;
        return;
    }
    // Not reached while stretches that end open always leave a pending end;
    // kept so that no edge is ever lost.
    End e = endOf(last, tag);
    e.held = true;
    e.leftFrom = pending_.leftFrom;
    e.rightTo = pending_.rightTo;
    releaseHeld(e);
}

void Stroker::markCorners(int n) {
    for (int k = 0; k + 1 < n; ++k) {
        Piece &a = pieces_[k];
        const Piece &b = pieces_[k + 1];
        int32_t cosine = (int32_t)(((int64_t)a.u.x * b.u.x + (int64_t)a.u.y * b.u.y) >> 15);
        a.mitred = 32768 - cosine <= cornerMiter_ && samePoint(a.d1, b.d0);
        if (!a.mitred) continue;
        a.miter = overOnePlusCos((int64_t)a.dn.x + b.dn.x, (int64_t)a.dn.y + b.dn.y, cosine);
    }
    if (n > 0) pieces_[n - 1].mitred = false;
}

void Stroker::emitStretch(int first, int last, Fixed from, Fixed to, bool startOpen, bool endOpen,
                          void *tag) {
    // Pieces holding the two ends.
    int i0 = searchFrom_ > first ? searchFrom_ : first, i1;
    // Pieces too short to have a user-space length still count at the ends.
    if (from > 0)
        while (i0 < last && along_[i0 + 1] <= from) ++i0;
    i1 = i0;
    if (to >= along_[last + 1])
        i1 = last;
    else
        while (i1 < last && along_[i1 + 1] < to) ++i1;
    searchFrom_ = i1;  // stretches arrive in order along the segment
    ++dashesDrawn_;
    Point p0 = pointAt(i0, from - along_[i0]);
    Point p1 = pointAt(i1, to - along_[i1]);
    if (thin_) {
        thinStretch(i0, i1, p0, p1, startOpen, endOpen, tag);
        return;
    }
    // The sides start at the meeting points of a slight turn into the
    // segment, and the last edges are held back while the join is open.
    Point startOffset = pieces_[i0].dn;
    if (startMitred_ && startOpen && from == 0) startOffset = startMiter_;
    startMitred_ = false;
    const bool hold = endOpen && params_.join >= kJoinRound && params_.join <= kJoinBevel;
    bool holdRight = hold;
    auto right = [&](Point a, Point b) {
        if (holdRight) {
            pending_.rightTo = b;
            holdRight = false;
        } else {
            line(tag, a, b);
        }
    };
    // Left side forward, through every piece corner.
    Point at = add(p0, startOffset);
    for (int k = i0; k < i1; ++k) {
        const Piece &pc = pieces_[k];
        if (pc.mitred) {
            Point m = add(pc.d1, pc.miter);
            line(tag, at, m);
            at = m;
            continue;
        }
        Point e = add(pc.d1, pc.dn);
        line(tag, at, e);
        at = add(pieces_[k + 1].d0, pieces_[k + 1].dn);
        // On the inside of the turn through the centre, as at joins.
        if (turn(pc, pieces_[k + 1]) > 0) {
            line(tag, e, pc.d1);
            line(tag, pc.d1, at);
        } else {
            line(tag, e, at);
        }
    }
    Point leftEnd = add(p1, pieces_[i1].dn);
    if (hold) {
        holding_ = true;
        pending_.leftFrom = at;
    } else {
        line(tag, at, leftEnd);
    }
    if (!endOpen) cap(tag, p1, neg(pieces_[i1].n), neg(pieces_[i1].dn), params_.cap);
    // Right side backward.
    at = sub(p1, pieces_[i1].dn);
    for (int k = i1; k > i0; --k) {
        const Piece &before = pieces_[k - 1];
        if (before.mitred) {
            Point m = sub(before.d1, before.miter);
            right(at, m);
            at = m;
            continue;
        }
        Point s = sub(pieces_[k].d0, pieces_[k].dn);
        right(at, s);
        at = sub(before.d1, before.dn);
        if (turn(before, pieces_[k]) < 0) {
            right(s, before.d1);
            right(before.d1, at);
        } else {
            right(s, at);
        }
    }
    right(at, sub(p0, startOffset));
    if (!startOpen) cap(tag, p0, pieces_[i0].n, pieces_[i0].dn, params_.cap);
}

void Stroker::segment(const Point *pts, int count, void *tag) {
    Point endPoint = pts[count - 1];
    if (!active_ || !usable_) {
        current_ = endPoint;
        return;
    }
    if (!inSubpath_) {
        start_ = current_;
        inSubpath_ = true;
    }
    int n = flatten(pts, count);
    current_ = endPoint;
    lastTag_ = tag;
    if (n == 0) {
        zeroLength_ = true;
        return;
    }
    End startEnd;
    setEnd(startEnd, pieces_[0].d0, pieces_[0], tag);
    bool startDrawing = dashDrawing(dash_);
    if (!hasLength_) {
        setEnd(first_, pieces_[0].d0, pieces_[0], tag);
        first_.valid = startDrawing;
        startDash_ = dash_;
    } else if (capNextStart_) {
        if (startDrawing) cap(tag, startEnd.p, startEnd.n, startEnd.dn, params_.cap);
    } else if (pending_.valid && startDrawing) {
        if (mitreJoin(pending_, startEnd)) {
            pending_.held = false;
        } else {
            releaseHeld(pending_);
            join(pending_, startEnd, tag);
        }
    }
    releaseHeld(pending_);
    pending_.valid = false;
    hasLength_ = true;
    holding_ = false;
    capNextStart_ = false;

    const Piece &last = pieces_[n - 1];
    if (n == 1 && !thin_ && !params_.dashes && params_.join >= kJoinRound &&
        params_.join <= kJoinBevel) {
        // A solid straight piece with a join to come: its sides are both
        // held back whole, so only their starts need working out.
        Point startOffset = startMitred_ ? startMiter_ : last.dn;
        startMitred_ = false;
        ++dashesDrawn_;
        setEnd(pending_, last.d1, last, tag);
        pending_.leftFrom = add(last.d0, startOffset);
        pending_.rightTo = sub(last.d0, startOffset);
        pending_.held = true;
        return;
    }
    markCorners(n);
    searchFrom_ = 0;
    along_[0] = 0;
    for (int i = 0; i < n; ++i) along_[i + 1] = clampFixed((int64_t)along_[i] + pieces_[i].length);
    Fixed total = along_[n];

    const Fixed *pattern = params_.dashes;
    int32_t entries = params_.dashCount;
    bool dashed = pattern && dash_.index >= 1;
    if (dashed) {
        int64_t steps = ((int64_t)total / pattern[0] + 1) * (entries - 1);
        if (steps > kMaxDashSteps || dashesDrawn_ > kMaxDashesPerStroke) dashed = false;
    }
    if (!dashed) {
        if (pattern && dash_.index >= 1) {
            // Too fine to walk: this segment is drawn solid, the pattern
            // carries on after it.
            dashAdvance(pattern, entries, dash_, total);
            bool endDrawing = dashDrawing(dash_);
            emitStretch(0, n - 1, 0, total, startDrawing, endDrawing, tag);
            if (endDrawing) setEnd(pending_, pieces_[n - 1].d1, pieces_[n - 1], tag);
            keepHeld(endDrawing, pieces_[n - 1], tag);
            return;
        }
        emitStretch(0, n - 1, 0, total, true, true, tag);
        setEnd(pending_, pieces_[n - 1].d1, pieces_[n - 1], tag);
        keepHeld(true, pieces_[n - 1], tag);
        return;
    }
    DashState st = dash_;
    int64_t s = 0;
    for (;;) {
        int64_t left = (int64_t)pattern[st.index] - st.used;
        bool drawing = (st.index & 1) != 0;
        if (s + left > total) {
            if (drawing) emitStretch(0, n - 1, (Fixed)s, total, s == 0, true, tag);
            st.used = (Fixed)(st.used + (total - s));
            break;
        }
        int64_t e = s + left;
        if (drawing) emitStretch(0, n - 1, (Fixed)s, (Fixed)e, s == 0, false, tag);
        s = e;
        st.used = 0;
        st.index = st.index + 1 < entries ? st.index + 1 : 1;
    }
    dash_ = st;
    if (dashDrawing(dash_)) setEnd(pending_, pieces_[n - 1].d1, pieces_[n - 1], tag);
    keepHeld(dashDrawing(dash_), pieces_[n - 1], tag);
}

void Stroker::finishSubpath(bool allowClosingJoin) {
    if (!inSubpath_) return;
    releaseHeld(pending_);
    startMitred_ = false;
    if (active_ && usable_) {
        if (hasLength_) {
            bool closed =
                allowClosingJoin && samePoint(current_, start_) && first_.valid && pending_.valid;
            if (closed) {
                join(pending_, first_, first_.tag);
            } else {
                if (pending_.valid)
                    cap(pending_.tag, pending_.p, neg(pending_.n), neg(pending_.dn), params_.cap);
                if (first_.valid) cap(first_.tag, first_.p, first_.n, first_.dn, params_.cap);
            }
        } else if (zeroLength_ && params_.cap != kCapButt && dashDrawing(dash_)) {
            // A zero-length subpath shows its caps, as seen along user x.
            Point n = unitNormal(kFixedOne, 0);
            Point dn = toDevice(n);
            cap(lastTag_, start_, n, dn, params_.cap);
            cap(lastTag_, start_, neg(n), neg(dn), params_.cap);
        }
    }
    inSubpath_ = false;
    hasLength_ = false;
    zeroLength_ = false;
    capNextStart_ = false;
    first_.valid = false;
    pending_.valid = false;
}

// ---------------------------------------------------------------------------
// Thin pieces

void Stroker::thinPolygon(void *tag, Point a, Point b, Point c) {
    if (!sink_) return;
    const Point v[3] = {a, b, c};
    sink_->addThin(tag, v, 3);
}

void Stroker::thinPolygon(void *tag, Point a, Point b, Point c, Point d, uint32_t open) {
    if (!sink_) return;
    const Point v[4] = {a, b, c, d};
    sink_->addThin(tag, v, 4, open);
}

void Stroker::thinStretch(int i0, int i1, Point p0, Point p1, bool startOpen, bool endOpen,
                          void *tag) {
    // Each piece runs between the offsets the outline's sides pass at its
    // ends: the sides' meeting point at a slight turn, else the normal
    // (the outer side beveled, as the outline's corners are). Where one
    // piece ends on the side across the stroke that the next starts on,
    // that side is left out of both: the two would cancel.
    Point held[4];
    bool holding = false;
    uint32_t heldOpen = 0;
    auto piece = [&](Point from, Point fromOffset, Point to, Point toOffset) {
        if (samePoint(from, to)) return;
        const Point start[2] = {add(from, fromOffset), sub(from, fromOffset)};
        uint32_t open = 0;
        if (holding) {
            const bool shared = samePoint(held[1], start[0]) && samePoint(held[2], start[1]);
            thinPolygon(tag, held[0], held[1], held[2], held[3], heldOpen | (shared ? 2u : 0u));
            open = shared ? 8u : 0u;
        }
        held[0] = start[0];
        held[1] = add(to, toOffset);
        held[2] = sub(to, toOffset);
        held[3] = start[1];
        heldOpen = open;
        holding = true;
    };
    Point at = p0, offset = pieces_[i0].dn;
    for (int k = i0; k < i1; ++k) {
        const Piece &pc = pieces_[k];
        const Piece &next = pieces_[k + 1];
        piece(at, offset, pc.d1, pc.mitred ? pc.miter : pc.dn);
        at = next.d0;
        offset = pc.mitred ? pc.miter : next.dn;
        if (pc.mitred) continue;
        if (turn(pc, next) > 0)
            thinPolygon(tag, pc.d1, sub(pc.d1, pc.dn), sub(next.d0, next.dn));
        else
            thinPolygon(tag, pc.d1, add(pc.d1, pc.dn), add(next.d0, next.dn));
    }
    piece(at, offset, p1, pieces_[i1].dn);
    if (holding) thinPolygon(tag, held[0], held[1], held[2], held[3], heldOpen);
    if (!endOpen) cap(tag, p1, neg(pieces_[i1].n), neg(pieces_[i1].dn), params_.cap);
    if (!startOpen) cap(tag, p0, pieces_[i0].n, pieces_[i0].dn, params_.cap);
}

void Stroker::thinSector(void *tag, Point p, Point su, Point eu, Point ds, Point de, int32_t cosine,
                         Point through, int depth) {
    // Chords within kArcTolerance of the circle, as the outline's arcs are;
    // at most 22.5 degrees a chord.
    if (32768 - cosine <= arcChord_) {
        thinPolygon(tag, p, add(p, ds), add(p, de));
        return;
    }
    const Point mu = bisector(su, eu, through);
    const Point dm = toDevice({fixedMul(mu.x, half_), fixedMul(mu.y, half_)});
    const int32_t half = (int32_t)(((int64_t)su.x * mu.x + (int64_t)su.y * mu.y) >> 15);
    if (32768 - half <= arcChord_ || depth >= 2) {
        thinPolygon(tag, p, add(p, ds), add(p, dm), add(p, de));
        return;
    }
    thinSector(tag, p, su, mu, ds, dm, half, through, depth + 1);
    thinSector(tag, p, mu, eu, dm, de, half, through, depth + 1);
}

void Stroker::thinCap(void *tag, Point p, Point n, Point dn, int32_t shape) {
    const Point t = {wrapNeg(n.y), n.x};  // away from the segment
    const Point dt = toDevice(t);
    if (shape == kCapSquare) {
        const Point right = sub(p, dn), left = add(p, dn);
        thinPolygon(tag, right, add(right, dt), add(left, dt), left);
        return;
    }
    // A cap too small to stray from its chord ends at the chord, as an
    // outline's does.
    if (shape != kCapRound || 65536 <= arcChord_) return;
    // Half a circle from the right end through the tip to the left end, in
    // user-space unit directions.
    const Point un = unitOf(n.x, n.y);
    const Point ut = {wrapNeg(un.y), un.x};
    thinSector(tag, p, neg(un), ut, neg(dn), dt, 0, ut, 0);
    thinSector(tag, p, ut, un, dt, dn, 0, ut, 0);
}

void Stroker::thinJoin(const End &before, const End &after, void *tag) {
    // Only the outer side of the corner lies outside both stretches.
    const Point p = after.p;
    const Point ua = before.u, ub = after.u;
    const int64_t cross = ((int64_t)ua.x * ub.y - (int64_t)ua.y * ub.x) >> 15;
    const Point da = before.dn, db = after.dn;
    if (params_.join == kJoinRound) {
        const int32_t cosine = (int32_t)(((int64_t)ua.x * ub.x + (int64_t)ua.y * ub.y) >> 15);
        if (cross < 0)
            thinSector(tag, p, {wrapNeg(ua.y), ua.x}, {wrapNeg(ub.y), ub.x}, da, db, cosine, ua, 0);
        else
            thinSector(tag, p, {ua.y, wrapNeg(ua.x)}, {ub.y, wrapNeg(ub.x)}, neg(da), neg(db),
                       cosine, ua, 0);
        return;
    }
    if ((params_.join != kJoinMiter && params_.join != kJoinBevel) || cross == 0) return;
    Point tipOffset = {0, 0};
    const bool miter = params_.join == kJoinMiter && miterTip(before, after, cross, tipOffset);
    const Point sa = cross < 0 ? da : neg(da), sb = cross < 0 ? db : neg(db);
    if (miter) {
        const Point tip = toDevice(tipOffset);
        thinPolygon(tag, p, add(p, sa), cross < 0 ? add(p, tip) : sub(p, tip), add(p, sb));
    } else {
        thinPolygon(tag, p, add(p, sa), add(p, sb));
    }
}

}  // namespace tessel
