#include "render/paint.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "render/image_paint.h"

namespace tessel {

namespace {

// Gradient space: the linear vector runs from -819.2 to +819.2 along x and
// maps onto ramp entries 0..255; the radial circle (radius 819.2) lies at
// about 254.4 entries.
constexpr int32_t kLinearEntryScale = 5100;
constexpr int32_t kRadialEntryScale = 10177;
constexpr int64_t kLinearEntryOffset = 4177920;  // 127.5 entries
// Entry thresholds of the parameter t (entries << 15): below kFirstEntryEnd
// the nearest entry is 0, from kLastEntryStart on it is 255 or beyond.
constexpr int64_t kFirstEntryEnd = 16384;
constexpr int64_t kLastEntryStart = 255 * 32768 - 16384;

// The inverse of the linear part of device ∘ m times k, each entry in
// gradient units per device pixel, for a gradient matrix whose linear part
// is 2^shift times its value. Integer throughout and 128 bits wide where
// the products need it, so that a gradient space that is a tiny part of the
// picture (a vector of a few thousandths of a thin box) keeps its
// precision. Entries are held within +-2^46; false when singular.
bool gradientInverse(const Matrix &m, int32_t shift, const Matrix &device, int64_t k,
                     int64_t out[4]) {
    using Wide = __int128;
    // device ∘ m: 2^(30 + shift) times its value.
    Wide g[4] = {(Wide)device.a * m.a + (Wide)device.c * m.b,   // a
                 (Wide)device.b * m.a + (Wide)device.d * m.b,   // b
                 (Wide)device.a * m.c + (Wide)device.c * m.d,   // c
                 (Wide)device.b * m.c + (Wide)device.d * m.d};  // d
    int32_t scale = 30 + shift;
    auto magnitude = [](Wide v) { return v < 0 ? -v : v; };
    Wide most = 0;
    for (Wide v : g)
        if (magnitude(v) > most) most = magnitude(v);
    if (most == 0) return false;
    // The largest entry below 2^40, so that the determinant fits 81 bits.
    while (most >= ((Wide)1 << 40)) {
        for (Wide &v : g) v /= 2;
        most /= 2;
        --scale;
    }
    Wide det = g[0] * g[3] - g[1] * g[2];  // 2^(2 scale) times its value
    if (det == 0) return false;
    // det as D 2^p with D in [2^62, 2^63).
    bool negative = det < 0;
    Wide d = magnitude(det);
    int32_t p = 0;
    while (d >= ((Wide)1 << 63)) {
        d >>= 1;
        ++p;
    }
    while (d < ((Wide)1 << 62)) {
        d <<= 1;
        --p;
    }
    // Entry = k cofactor 2^scale / det = k cofactor / D 2^(scale - p).
    const Wide cofactor[4] = {g[3], -g[1], -g[2], g[0]};
    constexpr int64_t kLimit = (int64_t)1 << 46;
    for (int i = 0; i < 4; ++i) {
        Wide n = (Wide)k * cofactor[i];  // below 2^55
        bool minus = (n < 0) != negative;
        n = magnitude(n);
        Wide q = (n << 70) / d;  // below 2^63
        int32_t e = scale - p - 70;
        if (e >= 0) {
            q = e > 62 || q > ((Wide)kLimit >> e) ? (Wide)kLimit : q << e;
        } else {
            q = -e > 126 ? 0 : (q + ((Wide)1 << (-e - 1))) >> -e;
        }
        if (q > kLimit) q = kLimit;
        out[i] = (int64_t)(minus ? -q : q);
    }
    return true;
}

// Root tables, built on first use: floor(sqrt(n)) for n below 65536, one
// byte each, and floor(256 * sqrt(m)) for m below 65536, which gives the
// roots of larger numbers to within one.
struct RootTables {
    uint8_t root[65536];
    uint16_t fine[65536];
    RootTables() {
        // Each root r covers the numbers from r * r up to the next square, so root 3 fills 9 to
        // 15.
        for (uint32_t r = 0; r < 256; ++r)
            for (uint32_t n = r * r; n < (r + 1) * (r + 1); ++n) root[n] = (uint8_t)r;
        // f carries over from one m to the next because the roots never fall. The largest, for m =
        // 65535, is 65535 and still fits 16 bits.
        uint64_t f = 0;
        for (uint64_t m = 0; m < 65536; ++m) {
            while ((f + 1) * (f + 1) <= m << 16) ++f;
            fine[m] = (uint16_t)f;
        }
    }
};

const RootTables *rootTable() {
    // Built by the first caller and kept until the program ends; C++ guarantees one initialisation
    // even when several threads arrive together.
    static const RootTables tables;
    return &tables;
}

// floor(sqrt(n)) for n below 2^62. With n = 4^k * m + j (m in [2^14, 2^16)),
// fine[m] >> (8 - k) is floor(2^k * sqrt(m)), and sqrt(n) exceeds 2^k *
// sqrt(m) by less than 2^k / 256: below 2^33 (k <= 8) one compare settles
// the root; beyond, k - 7 compare steps find the bits the table leaves open.
inline uint32_t isqrtExact(const RootTables *t, uint64_t n) {
    // Small numbers must leave here, zero above all, because __builtin_clzll is undefined for 0.
    if (n < 65536) return t->root[n];
    int bits = 64 - __builtin_clzll(n);
    int k = (bits - 15) >> 1;
    // For n = 100000, bits is 17 and k is 1, so m is 25000 and fine[m] is 40477. Shifted right by
    // 7 that gives 316, and as 317 * 317 exceeds n, 316 is the root.
    uint64_t f = t->fine[n >> (2 * k)];
    if (k <= 8) {
        uint64_t r = f >> (8 - k);
        return (uint32_t)((r + 1) * (r + 1) <= n ? r + 1 : r);
    }
    uint64_t r = f << (k - 8);
    for (uint64_t b = (uint64_t)1 << (k - 8); b; b >>= 1) {
        uint64_t c = r + b;
        if (c * c <= n) r = c;
    }
    return (uint32_t)r;
}

// floor(sqrt(n)) below 2^33; beyond, that of n >> 2j (j = k - 8, n's top 32
// bits) times 2^j: under the root by less than 2^(j + 1), a part in 2^14 of
// it, without the steps that settle the bits the table leaves open.
inline uint32_t isqrtNear(const RootTables *t, uint64_t n) {
    if (n < ((uint64_t)1 << 33)) return isqrtExact(t, n);
    int k = (49 - __builtin_clzll(n)) >> 1, j = k - 8;
    uint64_t m = n >> (2 * j), r = t->fine[n >> (2 * k)];
    return (uint32_t)(((r + 1) * (r + 1) <= m ? r + 1 : r) << j);
}

inline int64_t clampI64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void transformColor(const ColorTransform *t, uint8_t c[4]) {
    if (!t) return;
    // The word holds red in its lowest byte whatever the byte order of the machine. Alpha is
    // widened before the shift, since 255 << 24 does not fit a signed int.
    uint32_t word = c[0] | (c[1] << 8) | (c[2] << 16) | ((uint32_t)c[3] << 24);
    word = applyColorTransform(*t, word);
    c[0] = (uint8_t)word;
    c[1] = (uint8_t)(word >> 8);
    c[2] = (uint8_t)(word >> 16);
    c[3] = (uint8_t)(word >> 24);
}

class SolidPaint final : public Paint {
public:
    // Used for descriptors of kind 1 and for degenerate gradients.
    void setColor(const uint8_t rgba[4], const ColorTransform *transform) {
        std::memcpy(color_, rgba, 4);
        transformColor(transform, color_);
        uint32_t lum = luminanceOf(color_[0], color_[1], color_[2]);
        layerValue_ = renderMode == kRenderMaskLayer   ? lum
                      : renderMode == kRenderClipLayer ? 255u
                                                       : color_[3];
        if (swapRedBlue) {
            uint8_t t = color_[0];
            color_[0] = color_[2];
            color_[2] = t;
        }
    }

    bool setup(const PaintDescriptor &descriptor, const ColorTransform *transform, const Matrix &,
               int32_t mode) override {
        renderMode = mode;
        setColor(descriptor.color, transform);
        return true;
    }

    void fillSpan(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) override {
        if (renderMode == kRenderPaint)
            target.fillSolidSpan(x, y, xLast, color_);
        else
            target.fillLayerSpan(x, y, xLast, layerValue_, color_[3]);
    }

    void colorAt(uint8_t out[4], int32_t, int32_t) override {
        std::memcpy(out, color_, 4);
        // For layers the first byte carries the layer value instead of red, which is where
        // Paint::fillSpanCovered looks for it.
        if (renderMode != kRenderPaint) out[0] = (uint8_t)layerValue_;
    }

    void fillSpanCovered(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast, uint32_t count,
                         int32_t shift) override {
        if (renderMode != kRenderPaint || target.readMask) {
            Paint::fillSpanCovered(target, x, y, xLast, count, shift);
            return;
        }
        uint8_t c[4] = {color_[0], color_[1], color_[2], (uint8_t)((color_[3] * count) >> shift)};
        target.fillSolidSpan(x, y, xLast, c);
    }

private:
    uint8_t color_[4] = {0, 0, 0, 0};
    uint32_t layerValue_ = 0;
};

// Stands for full cover, 255 in all channels. It ignores the descriptor, so clip layers can be
// drawn without one.
class CoverPaint final : public Paint {
public:
    bool setup(const PaintDescriptor &, const ColorTransform *, const Matrix &,
               int32_t mode) override {
        renderMode = mode;
        return true;
    }
    void fillSpan(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) override {
        target.fillLayerSpan(x, y, xLast, 255, 255);
    }
    void colorAt(uint8_t out[4], int32_t, int32_t) override {
        out[0] = out[1] = out[2] = out[3] = 255;
    }
};

class GradientPaint final : public Paint {
public:
    // False when the gradient's linear part is singular (a zero-length
    // vector or radius): makePaint then paints the last stop's colour.
    bool setup(const PaintDescriptor &d, const ColorTransform *transform, const Matrix &device,
               int32_t mode) override;
    void fillSpan(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) override;
    void fillSpanCovered(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast, uint32_t count,
                         int32_t shift) override;
    void colorAt(uint8_t out[4], int32_t x, int32_t y) override {
        moveTo(x, y);
        int e = entry();
        std::memcpy(out, ramp_[e], 4);
        if (renderMode != kRenderPaint) out[0] = rampValue_[e];
    }

private:
    // Pixels written per pass: their entries first, then the colours.
    static constexpr int32_t kChunk = 256;

    void buildRamp(const PaintDescriptor &d, const ColorTransform *transform);
    void moveTo(int32_t x, int32_t y) {
        int64_t dx = (int64_t)x - lastX_, dy = (int64_t)y - lastY_;
        if (dx == 1) {
            u_ += du_;
            v_ += dv_;
        } else if (dx) {
            u_ += dx * du_;
            v_ += dx * dv_;
        }
        if (dy) {
            u_ += dy * duRow_;
            v_ += dy * dvRow_;
        }
        lastX_ = x;
        lastY_ = y;
    }
    void advance(int32_t n) {
        u_ += n * du_;
        v_ += n * dv_;
        lastX_ += n;
    }
    int entryOfT(int64_t t) const {
        int64_t i = (t + 16384) >> 15;
        if (spread_ == kSpreadPad) return (int)clampI64(i, 0, 255);
        return (int)(i & 255);
    }
    // Thousands of radii out the colour no longer changes; the clamp keeps
    // the squares below well inside 64 bits.
    static int64_t radialCoordinate(int64_t w) {
        return clampI64(w >> 15, -(1ll << 24), 1ll << 24);
    }
    static bool inClampRange(int64_t w) { return w >= -(1ll << 39) && w < ((1ll << 24) + 1) << 15; }
    int radialEntry(const RootTables *roots, int64_t u, int64_t v) const {
        int64_t x = radialCoordinate(u), y = radialCoordinate(v);
        uint64_t n = (uint64_t)(x * x) + (uint64_t)(y * y);
        if (spread_ == kSpreadPad) return roots->root[n < 65535 ? n : 65535];
        return (int)(isqrtExact(roots, n) & 255);
    }
    // Reflect and repeat follow the cone on beyond the circle: one radius
    // is 256 entries of t, which the reflected ramp holds in its first half.
    // With the focal point f = (fx, 0) inside the circle of radius 256, the
    // pixel p = f + s (c - f) for the point c where the ray from f through p
    // meets the circle solves a s^2 - 2 b s - |p - f|^2 = 0, a = 256^2 - fx^2,
    // b = fx (x - fx); t = 256 s = 256 (b + sqrt(b^2 + a |p - f|^2)) / a,
    // the division a multiplication by a's reciprocal. x and y are in
    // entries, clamped to 2^20 (4096 radii; focalCoordinate) so that the
    // root's argument stays below 2^58.
    static int64_t focalCoordinate(int64_t w) { return clampI64(w >> 15, -(1ll << 20), 1ll << 20); }
    static bool inFocalRange(int64_t w) { return w >= -(1ll << 35) && w < ((1ll << 20) + 1) << 15; }
    int focalEntry(const RootTables *roots, int64_t x, int64_t y) const {
        const bool pad = spread_ == kSpreadPad;
        if (pad && x * x + y * y >= 65025) return 255;
        int64_t dx = x - focalX_;
        int64_t b = focalX_ * dx;
        // b^2 + a dx^2 = 65536 dx^2. The root is short by a part in 2^14 at
        // most, t by as much of 256 root / a: finer than the unit coordinates.
        uint64_t root = isqrtNear(roots, ((uint64_t)(dx * dx) << 16) + focalRest_ * y * y);
        // It is at least 256 |dx| - 2^(j + 1) >= 255 |dx| >= |b| when |dx| >=
        // 2^(k - 7), and far above 255 |dx| when not (it is near 2^(k + 8)):
        // b + root >= 0. (b + root) << 8 < 2^38, for which the reciprocal
        // (2^56 / a rounded up) gives the exact quotient.
        uint64_t scaled = (uint64_t)(b + (int64_t)root) << 8;
        int64_t t = (int64_t)(((unsigned __int128)scaled * focalReciprocal_) >> 56);
        if (pad) return t > 255 ? 255 : (int)t;
        return (int)((spread_ == kSpreadReflect ? t >> 1 : t) & 255);
    }
    int entry() const {
        if (type_ == kPaintLinearGradient) return entryOfT(u_);
        if (!focal_) return radialEntry(rootTable(), u_, v_);
        return focalEntry(rootTable(), focalCoordinate(u_), focalCoordinate(v_));
    }
    // The entries of the next n (<= kChunk) pixels of the row, advancing.
    void entriesOf(uint8_t *out, int32_t n);
    // Writes entry e at a pixel of beginSpan's range (paint mode).
    void writeEntry(RasterTarget &target, int64_t off, int32_t px, int32_t py, int e) const {
        const uint8_t *c = ramp_[e];
        if (!target.readMask) {
            if (!transparent_)
                target.storePacked(off, prepared_.packed[e]);
            else
                target.blendAt(off, c[0], c[1], c[2], c[3]);
        } else if (!transparent_) {
            target.writeOpaqueMasked(off, px, py, prepared_.packed[e], c[0], c[1], c[2]);
        } else if (type_ == kPaintRadialGradient) {
            target.blendMaskGated(off, px, py, c[0], c[1], c[2], c[3]);
        } else {
            target.blendMaskWeighted(off, px, py, c[0], c[1], c[2], c[3]);
        }
    }
    // The next n pixels from byte offset `off` (bitmap pixel px of row py),
    // each in its own entry, or all in entry e; both advance.
    void writeRun(RasterTarget &target, int64_t off, int32_t px, int32_t py, int32_t n);
    void writeConstant(RasterTarget &target, int64_t off, int32_t px, int32_t py, int32_t n, int e);
    // n pixels of the span from byte offset `off` in the way the gradient
    // writes fastest, advancing.
    void writeSpan(RasterTarget &target, int64_t off, int32_t px, int32_t py, int32_t n);
    void linearPadSpan(RasterTarget &target, int64_t off, int32_t px, int32_t py, int32_t n);

    int32_t type_ = kPaintLinearGradient;
    int32_t spread_ = kSpreadPad;
    bool transparent_ = false;
    bool focal_ = false;
    int64_t focalX_ = 0;            // entries, negative
    int64_t focalRest_ = 0;         // 65536 - focalX^2, 511 or more
    uint64_t focalReciprocal_ = 0;  // 2^56 / focalRest_, rounded up
    // Gradient coordinates of pixel (lastX_, lastY_) and their per-column
    // and per-row steps.
    int64_t u_ = 0, v_ = 0;
    int32_t lastX_ = 0, lastY_ = 0;
    int64_t du_ = 0, dv_ = 0, duRow_ = 0, dvRow_ = 0;
    uint8_t ramp_[256][4];
    // What a layer receives for each entry: luminance for a mask layer, 255 for a clip layer, else
    // alpha.
    uint8_t rampValue_[256];
    PreparedRamp prepared_;  // ramp_ for the last target format painted
};

void GradientPaint::buildRamp(const PaintDescriptor &d, const ColorTransform *transform) {
    int n = d.stopCount;
    std::memset(ramp_, 0, sizeof ramp_);
    transparent_ = n <= 0;
    bool reflect = spread_ == kSpreadReflect;
    int last = reflect ? 127 : 255;
    uint8_t prev[4] = {0, 0, 0, 0};
    uint32_t prevOffset = 0;
    int prevPos = -1;
    for (int i = 0; i < n; ++i) {
        const PaintStop &s = d.stops[i];
        uint8_t c[4] = {s.red, s.green, s.blue, s.alpha};
        transformColor(transform, c);
        if (c[3] < 255) transparent_ = true;
        // Offsets never go back: each is at least the one before it.
        uint32_t offset = s.offset > 255 ? 255 : s.offset;
        if (i > 0 && offset < prevOffset) offset = prevOffset;
        int pos = reflect ? (int)(offset >> 1) : (int)offset;
        if (i == 0) {
            for (int k = 0; k <= pos; ++k) std::memcpy(ramp_[k], c, 4);
        } else {
            // Entry prevPos + j is prev + (delta * num) / span (truncated),
            // num = j, or 2j - 1 when reflecting; stepped as quotient and
            // remainder of |delta| * num, without a division per entry.
            int32_t span = (int32_t)(offset - prevOffset);  // >= 1 when the range is not empty
            if (pos > prevPos) {
                int32_t step = reflect ? 2 : 1;
                for (int ch = 0; ch < 4; ++ch) {
                    int32_t delta = (int32_t)c[ch] - (int32_t)prev[ch];
                    int32_t mag = delta < 0 ? -delta : delta, sign = delta < 0 ? -1 : 1;
                    int32_t q = mag / span, r = mag % span;  // num = 1
                    int32_t qStep = mag * step / span, rStep = mag * step % span;
                    for (int k = prevPos + 1; k <= pos; ++k) {
                        ramp_[k][ch] = (uint8_t)(prev[ch] + sign * q);
                        q += qStep;
                        r += rStep;
                        if (r >= span) {
                            r -= span;
                            ++q;
                        }
                    }
                }
            }
        }
        std::memcpy(prev, c, 4);
        prevOffset = offset;
        prevPos = pos;
    }
    if (n > 0)
        for (int k = prevPos + 1; k <= last; ++k) std::memcpy(ramp_[k], prev, 4);
    if (reflect)
        for (int k = 0; k < 128; ++k) std::memcpy(ramp_[255 - k], ramp_[k], 4);
    for (int k = 0; k < 256; ++k) {
        const uint8_t *c = ramp_[k];
        rampValue_[k] = renderMode == kRenderMaskLayer   ? (uint8_t)luminanceOf(c[0], c[1], c[2])
                        : renderMode == kRenderClipLayer ? 255
                                                         : c[3];
    }
    if (swapRedBlue)
        for (auto &c : ramp_) {
            uint8_t t = c[0];
            c[0] = c[2];
            c[2] = t;
        }
}

bool GradientPaint::setup(const PaintDescriptor &d, const ColorTransform *transform,
                          const Matrix &device, int32_t mode) {
    renderMode = mode;
    type_ = d.kind;
    spread_ = d.spread == kSpreadReflect || d.spread == kSpreadRepeat ? d.spread : kSpreadPad;
    buildRamp(d, transform);
    prepared_.format = -1;

    const Matrix &m = d.matrix ? *d.matrix : kIdentityMatrix;
    // The translation goes through as it is; the linear part may be scaled
    // up by 2^matrixShift (a small gradient space keeping its precision).
    Matrix g;
    multiply(m, device, g);
    Fixed tx = g.e, ty = g.f;
    int32_t shift = d.matrixShift > 0 && d.matrixShift <= 30 ? d.matrixShift : 0;
    int64_t inv[4];  // a, b, c, d
    int32_t k = type_ == kPaintLinearGradient ? kLinearEntryScale : kRadialEntryScale;
    if (!gradientInverse(m, shift, device, k, inv)) return false;

    // Anchor at pixel (tx >> 15, ty >> 15), where only the fractions of the
    // translation remain.
    lastX_ = tx >> 15;
    lastY_ = ty >> 15;
    int64_t fxp = -(tx & 0x7fff), fyp = -(ty & 0x7fff);
    u_ = (inv[0] * fxp + inv[2] * fyp) >> 15;
    v_ = (inv[1] * fxp + inv[3] * fyp) >> 15;
    du_ = inv[0];
    dv_ = inv[1];
    duRow_ = inv[2];
    dvRow_ = inv[3];
    if (type_ == kPaintLinearGradient) u_ += kLinearEntryOffset;

    focal_ = false;
    if (type_ == kPaintRadialGradient) {
        // The focal point in gradient space, in entries (Fixed).
        using Wide = __int128;
        Wide dx = (Wide)d.focalX - tx, dy = (Wide)d.focalY - ty;
        Wide wu = (inv[0] * dx + inv[2] * dy) / 32768;
        Wide wv = (inv[1] * dx + inv[3] * dy) / 32768;
        bool far = false;
        while (wu > (1ll << 29) || wu < -(1ll << 29) || wv > (1ll << 29) || wv < -(1ll << 29)) {
            wu /= 2;
            wv /= 2;
            far = true;
        }
        int64_t fu = (int64_t)wu, fv = (int64_t)wv;
        Fixed len = vectorLength((Fixed)fu, (Fixed)fv);
        int64_t radius = far ? 255 : ((int64_t)len + 16384) >> 15;
        if (radius > 255) radius = 255;  // on or beyond the circle
        if (radius > 0 && len > 0) {
            // Rotate gradient space so that the focal point lies on the
            // negative x axis: R = [-c -s; s -c] with (c, s) its direction.
            Fixed c = fixedDiv((Fixed)fu, len), s = fixedDiv((Fixed)fv, len);
            auto rotate = [c, s](int64_t &x, int64_t &y) {
                int64_t nx = (-(int64_t)c * x - (int64_t)s * y) >> 15;
                int64_t ny = ((int64_t)s * x - (int64_t)c * y) >> 15;
                x = nx;
                y = ny;
            };
            rotate(u_, v_);
            rotate(du_, dv_);
            rotate(duRow_, dvRow_);
            focal_ = true;
            focalX_ = -radius;
            focalRest_ = 65536 - radius * radius;
            focalReciprocal_ = ((uint64_t)1 << 56) / (uint64_t)focalRest_ + 1;
        }
    }
    if (spread_ == kSpreadReflect && !focal_) {
        u_ >>= 1;
        v_ >>= 1;
        du_ >>= 1;
        dv_ >>= 1;
        duRow_ >>= 1;
        dvRow_ >>= 1;
    }
    return true;
}

void GradientPaint::entriesOf(uint8_t *out, int32_t n) {
    int64_t u = u_, v = v_;
    const int64_t du = du_, dv = dv_;
    if (type_ == kPaintLinearGradient) {
        int64_t first = (u + 16384) >> 15, last = (u + (n - 1) * du + 16384) >> 15;
        if (spread_ == kSpreadPad && (first < 0 || first > 255 || last < 0 || last > 255)) {
            for (int32_t i = 0; i < n; ++i, u += du)
                out[i] = (uint8_t)clampI64((u + 16384) >> 15, 0, 255);
        } else {
            // Repeat and reflect wrap; a pad run whose ends lie on the ramp
            // never leaves it. The entry is bits 15..22 of u + 16384, which
            // only the low 32 bits of u and du decide: 32-bit lanes.
            uint32_t w = (uint32_t)u + 16384, dw = (uint32_t)du;
            for (int32_t i = 0; i < n; ++i) out[i] = (uint8_t)((w + (uint32_t)i * dw) >> 15);
        }
    } else {
        const RootTables *roots = rootTable();
        if (focal_) {
            // Both ends of the run inside the clamp: every pixel between is.
            int64_t uEnd = u + (n - 1) * du, vEnd = v + (n - 1) * dv;
            if (inFocalRange(u) && inFocalRange(uEnd) && inFocalRange(v) && inFocalRange(vEnd)) {
                for (int32_t i = 0; i < n; ++i, u += du, v += dv)
                    out[i] = (uint8_t)focalEntry(roots, u >> 15, v >> 15);
            } else {
                for (int32_t i = 0; i < n; ++i, u += du, v += dv)
                    out[i] = (uint8_t)focalEntry(roots, focalCoordinate(u), focalCoordinate(v));
            }
        } else {
            // Coordinates move linearly: when both ends of the run lie inside
            // the clamp, every pixel between does, and the loop goes without.
            int64_t uEnd = u + (n - 1) * du, vEnd = v + (n - 1) * dv;
            bool unclamped =
                inClampRange(u) && inClampRange(uEnd) && inClampRange(v) && inClampRange(vEnd);
            if (spread_ == kSpreadPad && unclamped) {
                // Roots of 65535 and beyond are 255 or more: the table's last byte.
                for (int32_t i = 0; i < n; ++i, u += du, v += dv) {
                    int64_t x = u >> 15, y = v >> 15;
                    uint64_t sq = (uint64_t)(x * x) + (uint64_t)(y * y);
                    out[i] = roots->root[sq < 65535 ? sq : 65535];
                }
            } else if (spread_ == kSpreadPad) {
                for (int32_t i = 0; i < n; ++i, u += du, v += dv) {
                    int64_t x = radialCoordinate(u), y = radialCoordinate(v);
                    uint64_t sq = (uint64_t)(x * x) + (uint64_t)(y * y);
                    out[i] = roots->root[sq < 65535 ? sq : 65535];
                }
            } else if (unclamped) {
                for (int32_t i = 0; i < n; ++i, u += du, v += dv) {
                    int64_t x = u >> 15, y = v >> 15;
                    out[i] = (uint8_t)isqrtExact(roots, (uint64_t)(x * x) + (uint64_t)(y * y));
                }
            } else {
                for (int32_t i = 0; i < n; ++i, u += du, v += dv) {
                    int64_t x = radialCoordinate(u), y = radialCoordinate(v);
                    out[i] = (uint8_t)isqrtExact(roots, (uint64_t)(x * x) + (uint64_t)(y * y));
                }
            }
        }
    }
    advance(n);
}

void GradientPaint::writeRun(RasterTarget &target, int64_t off, int32_t px, int32_t py, int32_t n) {
    const int32_t bpp = target.bytesPerPixel;
    uint8_t entries[kChunk];
    while (n > 0) {
        int32_t m = n < kChunk ? n : kChunk;
        entriesOf(entries, m);
        if (renderMode == kRenderMaskLayer) {
            int64_t o = off;
            for (int32_t i = 0; i < m; ++i, o += bpp) {
                int e = entries[i];
                target.blendLayerAt(o, px + i, py, rampValue_[e], ramp_[e][3]);
            }
        } else if (!target.readMask) {
            target.blendEntries(off, m, entries, prepared_);
        } else {
            int64_t o = off;
            for (int32_t i = 0; i < m; ++i, o += bpp) writeEntry(target, o, px + i, py, entries[i]);
        }
        off += (int64_t)m * bpp;
        px += m;
        n -= m;
    }
}

void GradientPaint::writeConstant(RasterTarget &target, int64_t off, int32_t px, int32_t py,
                                  int32_t n, int e) {
    const uint8_t *c = ramp_[e];
    const int32_t bpp = target.bytesPerPixel;
    if (renderMode == kRenderMaskLayer) {
        for (int32_t i = 0; i < n; ++i, off += bpp)
            target.blendLayerAt(off, px + i, py, rampValue_[e], c[3]);
    } else if (!target.readMask) {
        // Without a mask the whole run goes out in one call; an opaque ramp passes 255 as its
        // alpha.
        target.blendRun(off, n, c[0], c[1], c[2], transparent_ ? c[3] : 255u);
    } else {
        for (int32_t i = 0; i < n; ++i, off += bpp) writeEntry(target, off, px + i, py, e);
    }
    // No entries were computed on this path, so the position has to be moved here.
    advance(n);
}

// Splits a padded linear span into at most three kinds of run: before the vector, on the ramp and
// past its end. The outer ones have one colour and need no entry per pixel. Each pass covers at
// least one pixel, so the loop ends.
void GradientPaint::linearPadSpan(RasterTarget &target, int64_t off, int32_t px, int32_t py,
                                  int32_t n) {
    const int32_t bpp = target.bytesPerPixel;
    while (n > 0) {
        int64_t t = u_;
        int64_t run;
        if (t < kFirstEntryEnd || t >= kLastEntryStart) {
            // Before the vector's start or past its end: one colour until t
            // comes back. A zero step (a gradient vertical in device space)
            // keeps it for the whole span.
            int e = t < kFirstEntryEnd ? 0 : 255;
            if (du_ == 0)
                run = n;
            else if (e == 0)
                run = du_ > 0 ? (kFirstEntryEnd - 1 - t) / du_ + 1 : n;
            else
                run = du_ < 0 ? (t - kLastEntryStart) / -du_ + 1 : n;
            // Cut to n while still 64 bits wide, because a tiny step can give a run too long for
            // the casts below.
            if (run > n) run = n;
            // An end colour with zero alpha is skipped without touching the target, but the
            // position still has to move past it.
            if (ramp_[e][3] != 0)
                writeConstant(target, off, px, py, (int32_t)run, e);
            else
                advance((int32_t)run);
        } else {
            if (du_ > 0)
                run = (kLastEntryStart - 1 - t) / du_ + 1;
            else if (du_ < 0)
                run = (t - kFirstEntryEnd) / -du_ + 1;
            else
                run = n;
            if (run > n) run = n;
            // With no change along the row, one entry serves the whole run.
            if (du_ == 0)
                writeConstant(target, off, px, py, (int32_t)run, entryOfT(t));
            else
                writeRun(target, off, px, py, (int32_t)run);
        }
        off += run * bpp;
        px += (int32_t)run;
        n -= (int32_t)run;
    }
}

void GradientPaint::fillSpan(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) {
    if (renderMode == kRenderClipLayer) {
        target.fillLayerSpan(x, y, xLast, 255, 255);
        return;
    }
    int32_t skipped;
    int32_t n = target.beginSpan(x, y, xLast, skipped);
    if (n > 0) {
        moveTo(x + skipped, y);
        int64_t off = target.cursorOffset;
        int32_t px = target.cursorX, py = target.cursorY;
        if (renderMode == kRenderPaint && prepared_.format != target.format)
            target.prepareRamp(prepared_, ramp_, !transparent_);
        LayerBuffer *const mask = renderMode == kRenderPaint ? target.readMask : nullptr;
        if (!mask) {
            writeSpan(target, off, px, py, n);
        } else {
            // Runs the mask keeps whole are written as without it; what it
            // drops is skipped.
            target.forMaskRuns(
                px, py, n,
                [&](uint32_t kind, int64_t at, int32_t from, int32_t run) {
                    if (kind == 255) target.readMask = nullptr;
                    writeSpan(target, at, from, py, run);
                    target.readMask = mask;
                },
                [&](int32_t run) { advance(run); });
        }
    }
    target.endSpan(x, xLast);
}

void GradientPaint::writeSpan(RasterTarget &target, int64_t off, int32_t px, int32_t py,
                              int32_t n) {
    if (type_ == kPaintLinearGradient && spread_ == kSpreadPad && renderMode == kRenderPaint)
        linearPadSpan(target, off, px, py, n);
    else if (type_ == kPaintLinearGradient && du_ == 0)
        writeConstant(target, off, px, py, n, entryOfT(u_));
    else
        writeRun(target, off, px, py, n);
}

// Scales each entry's alpha by the coverage and blends every pixel, even for an opaque ramp, since
// partial cover lets the background through. It reads ramp_ directly and so needs no packed ramp.
void GradientPaint::fillSpanCovered(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast,
                                    uint32_t count, int32_t shift) {
    if (renderMode != kRenderPaint || target.readMask) {
        Paint::fillSpanCovered(target, x, y, xLast, count, shift);
        return;
    }
    int32_t skipped;
    int32_t n = target.beginSpan(x, y, xLast, skipped);
    if (n > 0) {
        moveTo(x + skipped, y);
        int64_t off = target.cursorOffset;
        const int32_t bpp = target.bytesPerPixel;
        uint8_t entries[kChunk];
        while (n > 0) {
            int32_t m = n < kChunk ? n : kChunk;
            entriesOf(entries, m);
            for (int32_t i = 0; i < m; ++i, off += bpp) {
                const uint8_t *c = ramp_[entries[i]];
                target.blendAt(off, c[0], c[1], c[2], (c[3] * count) >> shift);
            }
            n -= m;
        }
    }
    target.endSpan(x, xLast);
}

}  // namespace

Paint::~Paint() = default;

void Paint::fillSpanCovered(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast,
                            uint32_t count, int32_t shift) {
    // Columns outside the clip are never written: the loop skips them.
    int64_t from = (int64_t)target.clipXMin + target.originX;
    // Both limits are inclusive and computed in 64 bits, so adding the origin cannot overflow.
    int64_t to = (int64_t)target.clipXMax + target.originX;
    if (from < x) from = x;
    if (to > xLast) to = xLast;
    for (int64_t column = from; column <= to; ++column) {
        int32_t px = (int32_t)column;
        target.setCursor(px, y);
        if (renderMode == kRenderClipLayer) {
            // For counts from 1 to 1 << shift this is (count << (8 - shift)) - 1, which keeps full
            // cover within a byte: 8 of 16 gives 127 and 16 of 16 gives 255.
            target.writeLayerPixel(255, ((count << (8 - shift)) + 255) & 255);
            continue;
        }
        uint8_t c[4];
        colorAt(c, px, y);
        uint32_t alpha = (c[3] * count) >> shift;
        if (renderMode == kRenderPaint)
            target.blendPixel(c[0], c[1], c[2], alpha);
        else
            target.writeLayerPixel(c[0], alpha);
    }
    // The caller's x ends one past the span even when the clip cut it short, and the cursor
    // follows it.
    x = xLast + 1;
    target.setCursor(x, y);
}

// Takes n below 2^62, the range of isqrtExact. The first call may have to build the tables.
uint32_t floorSqrt(uint64_t n) { return isqrtExact(rootTable(), n); }

PaintDescriptor *createSolidPaintDescriptor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                            const ColorTransform *transform) {
    size_t size = sizeof(PaintDescriptor) + (transform ? sizeof(ColorTransform) : 0);
    auto *d = static_cast<PaintDescriptor *>(allocate(size));
    if (!d) return nullptr;
    std::memset(d, 0, size);
    d->kind = kPaintSolid;
    d->color[0] = red;
    d->color[1] = green;
    d->color[2] = blue;
    d->color[3] = alpha;
    if (transform) {
        d->colorTransform = reinterpret_cast<ColorTransform *>(d + 1);
        *d->colorTransform = *transform;
    }
    return d;
}

PaintDescriptor *createGradientPaintDescriptor(int32_t kind, const Matrix *matrix,
                                               const ColorTransform *transform,
                                               const PaintStop *stops, int32_t stopCount,
                                               int32_t spread, Fixed focalX, Fixed focalY) {
    // Negative counts, a count without an array and more than 2^20 stops are refused; the null
    // looks the same as the one for failed allocation.
    if (stopCount < 0 || (stopCount > 0 && !stops) || stopCount > (1 << 20)) return nullptr;
    // Block: header, matrix, colour transform, stops (all 4-byte aligned).
    size_t size = sizeof(PaintDescriptor) + sizeof(Matrix) + sizeof(ColorTransform) +
                  (size_t)stopCount * sizeof(PaintStop);
    auto *d = static_cast<PaintDescriptor *>(allocate(size));
    if (!d) return nullptr;
    std::memset(d, 0, size);
    auto *base = reinterpret_cast<uint8_t *>(d + 1);
    d->kind = kind;
    if (matrix) {
        d->matrix = reinterpret_cast<Matrix *>(base);
        *d->matrix = *matrix;
    }
    if (transform) {
        d->colorTransform = reinterpret_cast<ColorTransform *>(base + sizeof(Matrix));
        *d->colorTransform = *transform;
    }
    d->stopCount = stopCount;
    d->spread = spread;
    d->focalX = focalX;
    d->focalY = focalY;
    d->stops = reinterpret_cast<PaintStop *>(base + sizeof(Matrix) + sizeof(ColorTransform));
    if (stopCount) std::memcpy(d->stops, stops, (size_t)stopCount * sizeof(PaintStop));
    return d;
}

// One release is enough for both kinds of descriptor, as their matrix, transform and stops lie
// inside the same block.
void destroyPaintDescriptor(PaintDescriptor *descriptor) { release(descriptor); }

Paint *makePaint(const PaintDescriptor *d, const PaintContext &context, bool *outOfMemory) {
    if (outOfMemory) *outOfMemory = false;
    auto fail = [outOfMemory]() -> Paint * {
        if (outOfMemory) *outOfMemory = true;
        return nullptr;
    };
    Matrix device = context.deviceMatrix;
    Fixed shiftX = (Fixed)((uint32_t)context.areaX0 << 15);
    Fixed shiftY = (Fixed)((uint32_t)context.areaY0 << 15);
    device.e = wrapSub(device.e, shiftX);
    device.f = wrapSub(device.f, shiftY);

    if (context.renderMode == kRenderClipLayer) {
        Paint *p = new CoverPaint();
        if (!p) return fail();
        p->renderMode = context.renderMode;
        p->swapRedBlue = context.swapRedBlue;
        return p;
    }
    if (!d) return nullptr;
    if (d->kind == kPaintSolid) {
        auto *p = new SolidPaint();
        if (!p) return fail();
        setupSparePaint(p, *d, context);
        return p;
    }
    if (d->kind == kPaintImagePixels) return makeImagePaint(*d, device, context, outOfMemory);
    if (d->kind != kPaintLinearGradient && d->kind != kPaintRadialGradient) return nullptr;
    if (d->stopCount <= 0 || !d->stops) return nullptr;  // no stops: nothing to paint

    auto *g = new GradientPaint();
    if (!g) return fail();
    g->swapRedBlue = context.swapRedBlue;
    PaintDescriptor local = *d;
    local.focalX = wrapSub(d->focalX, shiftX);
    local.focalY = wrapSub(d->focalY, shiftY);
    if (g->setup(local, d->colorTransform, device, context.renderMode)) return g;
    delete g;

    // A zero-length vector or radius: the whole area takes the last stop.
    auto *p = new SolidPaint();
    if (!p) return fail();
    p->swapRedBlue = context.swapRedBlue;
    p->renderMode = context.renderMode;
    const PaintStop &s = d->stops[d->stopCount - 1];
    uint8_t c[4] = {s.red, s.green, s.blue, s.alpha};
    p->setColor(c, d->colorTransform);
    return p;
}

Paint *makeSparePaint() { return new SolidPaint(); }

void setupSparePaint(Paint *spare, const PaintDescriptor &d, const PaintContext &context) {
    // The cast is unchecked: spare must be a SolidPaint, as made by makeSparePaint or makePaint's
    // solid branch. The paint can be set up again for another descriptor, whose color field is the
    // one used.
    auto *p = static_cast<SolidPaint *>(spare);
    p->swapRedBlue = context.swapRedBlue;
    p->setup(d, d.colorTransform, context.deviceMatrix, context.renderMode);
}

}  // namespace tessel
