// Curve cutting: quadratics and cubics become straight pieces by midpoint
// subdivision, for the scan converter and the hit tester alike. Templates
// over the callbacks, so that each caller's cutting inlines them.
#pragma once

#include <cstdint>
#include <cstring>

#include "render/edge.h"
#include "render/fixed.h"

namespace tessel {

constexpr int32_t kMaxCurveDepth = 10;

// What a caller's reach test says of a piece, judged by its control points
// before it is cut further.
enum CutVerdict : int {
    kSkipPiece = 0,   // drop it
    kCutPiece = 1,    // go on cutting
    kChordPiece = 2,  // emit its chord as it stands
};

inline int64_t curveAbs(int64_t v) { return v < 0 ? -v : v; }

inline int32_t curveBits(uint64_t v) {
    int32_t b = 0;
    while (v) {
        ++b;
        v >>= 1;
    }
    return b;
}

inline Point midPoint(Point a, Point b) {
    return {(Fixed)(((int64_t)a.x + b.x) >> 1), (Fixed)(((int64_t)a.y + b.y) >> 1)};
}

// Cuts a quadratic (count 3) or cubic (count 4) into 2^depth straight pieces
// by midpoint subdivision, depth first, so the pieces come out in path
// order. The depth grows with the square root of the curvature and is
// capped so that hostile control points cannot ask for millions of pieces.
// A template over the callbacks, so that the scan converter's own cutting
// inlines them.
inline int32_t curveDepth(const Point *p, int count) {
    int64_t d;
    if (count == 3) {
        d = curveAbs((int64_t)p[0].x - 2 * (int64_t)p[1].x + p[2].x) +
            curveAbs((int64_t)p[0].y - 2 * (int64_t)p[1].y + p[2].y);
    } else {
        int64_t d0 = curveAbs((int64_t)p[0].x - 2 * (int64_t)p[1].x + p[2].x) +
                     curveAbs((int64_t)p[0].y - 2 * (int64_t)p[1].y + p[2].y);
        int64_t d1 = curveAbs((int64_t)p[1].x - 2 * (int64_t)p[2].x + p[3].x) +
                     curveAbs((int64_t)p[1].y - 2 * (int64_t)p[2].y + p[3].y);
        d = d0 > d1 ? d0 : d1;
    }
    // 2^k pieces keep within |B''| / (8 * 4^k) of the curve, |B''| being 2d
    // for a quadratic and at most 6d for a cubic: both within a quarter of
    // a pixel (2^13 units) once 4^k exceeds d (quadratic) or 3d (cubic)
    // over 2^15.
    const int64_t need = count == 3 ? d : 3 * d;
    int32_t depth = (curveBits((uint64_t)(need >> 15)) + 1) >> 1;
    return depth > kMaxCurveDepth ? kMaxCurveDepth : depth;
}

// Midpoint subdivision of a quadratic (count 3) or cubic (count 4) in
// place: the first half goes to left, q keeps the second. Over any point
// type, given its midpoint.
template <typename P, typename Mid>
inline void halveCurve(P *q, P *left, int count, Mid &&mid) {
    if (count == 3) {
        const P a = mid(q[0], q[1]), b = mid(q[1], q[2]), m = mid(a, b);
        left[0] = q[0], left[1] = a, left[2] = m;
        q[0] = m, q[1] = b;
    } else {
        const P a = mid(q[0], q[1]), b = mid(q[1], q[2]), c = mid(q[2], q[3]);
        const P ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
        left[0] = q[0], left[1] = a, left[2] = ab, left[3] = m;
        q[0] = m, q[1] = bc, q[2] = c;
    }
}

template <typename Emit, typename Reach>
void cutCurveWith(const Point *p, int count, Emit &&emit, Reach &&reach) {
    const int32_t depth = curveDepth(p, count);
    if (depth == 0) {
        if (reach(p, count) != kSkipPiece) emit(p[0], p[count - 1]);
        return;
    }
    // The halves are written in place of the piece they split, point by
    // point: whole-entry copies stall on store forwarding.
    Point stack[kMaxCurveDepth + 2][4];
    int32_t level[kMaxCurveDepth + 2];
    std::memcpy(stack[0], p, sizeof(Point) * count);
    level[0] = 0;
    int top = 1;
    while (top > 0) {
        Point *q = stack[--top];
        const int32_t at = level[top];
        // A piece lies within its control hull: a hull that misses what the
        // caller looks for needs no further cutting.
        const int verdict = reach(q, count);
        if (verdict == kSkipPiece) continue;
        if (at == depth || verdict == kChordPiece) {
            emit(q[0], q[count - 1]);
            continue;
        }
        // The right half stays in this entry, the left goes above it.
        halveCurve(q, stack[top + 1], count, [](Point a, Point b) { return midPoint(a, b); });
        level[top] = level[top + 1] = at + 1;
        top += 2;
    }
}


constexpr int32_t kFlatCurveDepth = 6;

// The same pieces as cutCurveWith cutting every piece to `depth` (at most
// kFlatCurveDepth), level by level in one array: piece i's control points
// are out[i * (count - 1)] .. out[(i + 1) * (count - 1)]. Each level works
// from the last piece back, so its halves never overwrite a piece not yet
// read. Returns the number of pieces.
template <int N>
int32_t cutFlat(const Point *p, int32_t depth, Point *out) {
    for (int i = 0; i < N; ++i) out[i] = p[i];
    int32_t n = 1;
    for (int32_t level = 0; level < depth; ++level) {
        for (int32_t i = n - 1; i >= 0; --i) {
            Point *src = out + i * (N - 1);
            Point *dst = out + 2 * i * (N - 1);
            if (N == 3) {
                const Point q0 = src[0], q1 = src[1], q2 = src[2];
                const Point a = midPoint(q0, q1), b = midPoint(q1, q2), m = midPoint(a, b);
                dst[0] = q0, dst[1] = a, dst[2] = m, dst[3] = b, dst[4] = q2;
            } else {
                const Point q0 = src[0], q1 = src[1], q2 = src[2], q3 = src[3];
                const Point a = midPoint(q0, q1), b = midPoint(q1, q2), c = midPoint(q2, q3);
                const Point ab = midPoint(a, b), bc = midPoint(b, c), m = midPoint(ab, bc);
                dst[0] = q0, dst[1] = a, dst[2] = ab, dst[3] = m;
                dst[4] = bc, dst[5] = c, dst[6] = q3;
            }
        }
        n <<= 1;
    }
    return n;
}

}  // namespace tessel
