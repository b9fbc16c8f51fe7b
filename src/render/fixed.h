// Fixed-point numbers, matrices, trigonometry in degrees and colour
// transforms. Inline, allocation-free and free of floating point.
//
// Fixed: signed 32-bit, 15 fraction bits (1.0 = 32768), range about
// -65536.0 .. +65536.0. Arithmetic that wraps is done in unsigned 32 bits and
// converted back, so nothing relies on signed overflow.
#pragma once

#include <cstdint>

namespace tessel {

using Fixed = int32_t;

constexpr Fixed kFixedOne = 32768;
constexpr Fixed kFixedHalf = 16384;
constexpr Fixed kFixedMax = 0x7fffffff;

constexpr Fixed intToFixed(int32_t v) { return (Fixed)((uint32_t)v << 15); }
constexpr int32_t fixedToInt(Fixed v) { return v >> 15; }  // toward minus infinity
constexpr int32_t fixedRound(Fixed v) { return (Fixed)((uint32_t)v + 16384u) >> 15; }

// Deliberate wrap-around, named so that sanitizers report the rest.
constexpr int32_t wrapAdd(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
constexpr int32_t wrapSub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
constexpr int32_t wrapMul(int32_t a, int32_t b) { return (int32_t)((uint32_t)a * (uint32_t)b); }
constexpr int32_t wrapNeg(int32_t a) { return (int32_t)(0u - (uint32_t)a); }
// |v| as unsigned, so that INT32_MIN has a magnitude.
constexpr uint32_t magnitude(int32_t v) { return v < 0 ? 0u - (uint32_t)v : (uint32_t)v; }

// floor(a * b / 32768), wrapping on overflow: the same bits as the 32-bit
// device arithmetic's four-part expansion, since the full product fits in 64
// bits and only its low 32 bits after the shift are kept.
constexpr Fixed fixedMul(Fixed a, Fixed b) {
    return (Fixed)(uint32_t)(uint64_t)(((int64_t)a * b) >> 15);
}

// a * 32768 / b truncated toward zero; 0x7fffffff when b is 0.
constexpr Fixed fixedDiv(Fixed a, Fixed b) {
    if (b == 0) return kFixedMax;
    uint32_t ua = magnitude(a), ub = magnitude(b);
    uint32_t q = ua / ub;
    uint32_t r = ua % ub;
    // Restoring long division for 15 more bits, in 64 bits so that a
    // remainder near 2^32 cannot overflow when doubled.
    uint64_t run = (uint64_t)r * 2;
    uint32_t bits = 0;
    for (int i = 0; i < 15; ++i) {
        bits <<= 1;
        if (run >= ub) {
            run -= ub;
            bits |= 1;
        }
        run *= 2;
    }
    uint32_t mag = (q << 15) + bits;
    bool negative = ((a < 0) != (b < 0)) && a != 0;
    return negative ? (Fixed)(0u - mag) : (Fixed)mag;
}

// floor(sqrt(floor(N / 4))) of the 64-bit value N = high:low; 0x7fffffff
// when N >= 2^62.
constexpr uint32_t isqrt64(uint32_t high, uint32_t low) {
    if (high & 0xc0000000u) return 0x7fffffffu;
    uint64_t n = ((uint64_t)high << 32) | low;
    // Digit-by-digit square root over the 30 groups from bits 61..60 down to
    // 3..2; the final group 1..0 is brought down but decides no bit.
    uint64_t rem = 0;
    uint64_t root = 0;
    for (int shift = 60; shift >= 2; shift -= 2) {
        rem = (rem << 2) | ((n >> shift) & 3u);
        uint64_t trial = (root << 2) | 1u;
        root <<= 1;
        if (trial <= rem) {
            rem -= trial;
            root |= 1u;
        }
    }
    return (uint32_t)root;
}

// sqrt(x^2 + y^2), always even; 0x7fffffff on overflow.
constexpr Fixed vectorLength(Fixed x, Fixed y) {
    uint64_t ux = magnitude(x), uy = magnitude(y);
    uint64_t n = ux * ux + uy * uy;  // at most 2^63: no overflow
    uint32_t r = isqrt64((uint32_t)(n >> 32), (uint32_t)n);
    if (r == 0x7fffffffu) return kFixedMax;
    return (Fixed)(r * 2u);
}

struct Point {
    Fixed x;
    Fixed y;
};

// Whole-degree sine table: entry k = floor(32768 * sin(k degrees)).
struct SineTable {
    Fixed entry[91];
};

// Fills the table with integer arithmetic only.
void fillSineTable(SineTable &table);

// sin(w degrees) for whole w in [0, 360].
inline Fixed sinWholeDeg(const SineTable &t, uint32_t w) {
    const bool negative = w > 180;
    if (negative) w -= 180;
    const Fixed v = t.entry[w <= 90 ? w : 180 - w];
    return negative ? -v : v;
}

// sin(|angle|) of a Fixed angle in degrees, whole degrees from the table
// and the fraction between two entries linear (within 4 units of the true
// sine; whole degrees exactly as the table has them).
inline Fixed sinMagnitudeDeg(const SineTable &t, uint32_t magnitudeDegrees) {
    const uint32_t w = (magnitudeDegrees >> 15) % 360u, frac = magnitudeDegrees & 0x7fffu;
    const Fixed v = sinWholeDeg(t, w);
    if (frac == 0) return v;
    const int64_t step = (int64_t)sinWholeDeg(t, w + 1) - v;
    return (Fixed)(v + ((step * frac) >> 15));
}

inline Fixed sinDeg(const SineTable &t, Fixed angle) {
    const Fixed v = sinMagnitudeDeg(t, magnitude(angle));
    return angle < 0 ? -v : v;
}

inline Fixed cosDeg(const SineTable &t, Fixed angle) {
    // cos a = sin(|a| + 90), the sum kept below 2^32 by reducing first.
    const uint32_t m = magnitude(angle);
    const uint32_t reduced = (((m >> 15) % 360u) << 15) | (m & 0x7fffu);
    return sinMagnitudeDeg(t, reduced + (90u << 15));
}

// 0, 1, 2, 3 for 0, 90, 180, 270 degrees (mod 360); -1 otherwise.
constexpr int quarterTurnIndex(int32_t degrees) {
    int32_t r = degrees % 360;
    if (r < 0) r += 360;
    switch (r) {
        case 0: return 0;
        case 90: return 1;
        case 180: return 2;
        case 270: return 3;
        default: return -1;
    }
}

// 2x3 affine map [a c e; b d f], stored in this order.
struct Matrix {
    Fixed a, c, e, b, d, f;
};

constexpr Matrix kIdentityMatrix = {kFixedOne, 0, 0, 0, kFixedOne, 0};

inline void setIdentity(Matrix &m) { m = kIdentityMatrix; }

constexpr bool isIdentity(const Matrix &m) {
    return m.a == kFixedOne && m.c == 0 && m.e == 0 && m.b == 0 && m.d == kFixedOne && m.f == 0;
}

// out = the map that applies `first`, then `second`. out may alias either.
inline void multiply(const Matrix &first, const Matrix &second, Matrix &out) {
    if (isIdentity(first)) {
        out = second;
        return;
    }
    if (isIdentity(second)) {
        out = first;
        return;
    }
    const Matrix &m1 = first, &m2 = second;
    Matrix r;
    r.a = wrapAdd(fixedMul(m2.a, m1.a), fixedMul(m2.c, m1.b));
    r.c = wrapAdd(fixedMul(m2.a, m1.c), fixedMul(m2.c, m1.d));
    r.e = wrapAdd(wrapAdd(fixedMul(m2.a, m1.e), fixedMul(m2.c, m1.f)), m2.e);
    r.b = wrapAdd(fixedMul(m2.b, m1.a), fixedMul(m2.d, m1.b));
    r.d = wrapAdd(fixedMul(m2.b, m1.c), fixedMul(m2.d, m1.d));
    r.f = wrapAdd(wrapAdd(fixedMul(m2.b, m1.e), fixedMul(m2.d, m1.f)), m2.f);
    out = r;
}

// Inverts the linear part in place (e and f untouched). False when
// singular; the matrix is then undefined.
bool invertLinear(Matrix &m);

inline Point transformPoint(const Matrix &m, Point p) {
    if (isIdentity(m)) return p;
    return {wrapAdd(wrapAdd(fixedMul(m.a, p.x), fixedMul(m.c, p.y)), m.e),
            wrapAdd(wrapAdd(fixedMul(m.b, p.x), fixedMul(m.d, p.y)), m.f)};
}

// Colour transform: 8.8 scales and 0..255 offsets, alpha first, then the
// three channels (bytes 0, 1, 2 of a colour word; alpha is byte 3).
struct ColorTransform {
    int16_t alphaScale, alphaOffset;
    int16_t scale0, offset0;
    int16_t scale1, offset1;
    int16_t scale2, offset2;
};

constexpr ColorTransform kIdentityColorTransform = {256, 0, 256, 0, 256, 0, 256, 0};

inline void setIdentity(ColorTransform &t) { t = kIdentityColorTransform; }

inline uint32_t applyColorTransform(const ColorTransform &t, uint32_t color) {
    auto channel = [](int32_t in, int32_t scale, int32_t offset) -> uint32_t {
        int32_t v = offset + ((scale * in) >> 8);
        return (uint32_t)(v < 0 ? 0 : v > 255 ? 255 : v);
    };
    uint32_t c0 = channel((int32_t)(color & 0xff), t.scale0, t.offset0);
    uint32_t c1 = channel((int32_t)((color >> 8) & 0xff), t.scale1, t.offset1);
    uint32_t c2 = channel((int32_t)((color >> 16) & 0xff), t.scale2, t.offset2);
    uint32_t a = channel((int32_t)(color >> 24), t.alphaScale, t.alphaOffset);
    return c0 | (c1 << 8) | (c2 << 16) | (a << 24);
}

// floor(sqrt(n)) for n below 2^62, in integers (defined in paint.cpp).
uint32_t floorSqrt(uint64_t n);

}  // namespace tessel
