#include "render/layer.h"

#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#include <tmmintrin.h>
// The vector functions carry their own target attribute (the engine is built
// for the general registers only); the byte shuffles are picked at run time.
#define TESSEL_SSE2_COMPOSE 1
#define TESSEL_SSE2 __attribute__((target("sse2")))
#endif

#include "render/pixel_format.h"

namespace tessel {

ColorLayer *createColorLayer(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top) return nullptr;
    const int64_t w = (int64_t)right - left, h = (int64_t)bottom - top;
    if (w > INT32_MAX / 4 || h > INT32_MAX / (w * 4)) return nullptr;
    auto *layer = new ColorLayer();
    if (!layer) return nullptr;
    layer->bytes = w * h * 4;
    layer->pixels = static_cast<uint8_t *>(allocate((size_t)layer->bytes));
    if (!layer->pixels) {
        delete layer;
        return nullptr;
    }
    std::memset(layer->pixels, 0, (size_t)layer->bytes);
    layer->left = left;
    layer->top = top;
    layer->right = right;
    layer->bottom = bottom;
    // Area pixels are the frame's: bitmap pixel (0, 0) of the layer is area
    // pixel (left, top).
    const TargetBitmap bitmap = {
        left, top, (int32_t)w, (int32_t)h, kPixelFormat32, (int32_t)(w * 4), layer->pixels};
    layer->target.setTargetBitmap(bitmap, 0, 0);
    return layer;
}

void destroyColorLayer(ColorLayer *layer) {
    if (!layer) return;
    release(layer->pixels);
    delete layer;
}

namespace {

constexpr int32_t clampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Luminance of CSS Compositing's non-separable modes (0.3, 0.59, 0.11).
int32_t lum(const int32_t c[3]) { return (30 * c[0] + 59 * c[1] + 11 * c[2] + 50) / 100; }

void clipColor(int32_t c[3]) {
    const int32_t l = lum(c);
    int32_t n = c[0], x = c[0];
    for (int i = 1; i < 3; ++i) {
        if (c[i] < n) n = c[i];
        if (c[i] > x) x = c[i];
    }
    if (n < 0 && l > n)
        for (int i = 0; i < 3; ++i) c[i] = l + (int32_t)((int64_t)(c[i] - l) * l / (l - n));
    if (x > 255 && x > l)
        for (int i = 0; i < 3; ++i) c[i] = l + (int32_t)((int64_t)(c[i] - l) * (255 - l) / (x - l));
    for (int i = 0; i < 3; ++i) c[i] = clampByte(c[i]);
}

void setLum(int32_t c[3], int32_t l) {
    const int32_t d = l - lum(c);
    for (int i = 0; i < 3; ++i) c[i] += d;
    clipColor(c);
}

int32_t sat(const int32_t c[3]) {
    int32_t n = c[0], x = c[0];
    for (int i = 1; i < 3; ++i) {
        if (c[i] < n) n = c[i];
        if (c[i] > x) x = c[i];
    }
    return x - n;
}

void setSat(int32_t c[3], int32_t s) {
    int lo = 0, hi = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] < c[lo]) lo = i;
        if (c[i] > c[hi]) hi = i;
    }
    if (lo == hi) {  // all equal: grey stays grey
        c[0] = c[1] = c[2] = 0;
        return;
    }
    const int mid = 3 - lo - hi;
    const int32_t range = c[hi] - c[lo];
    c[mid] = range > 0 ? (int32_t)((int64_t)(c[mid] - c[lo]) * s / range) : 0;
    c[hi] = range > 0 ? s : 0;
    c[lo] = 0;
}

int32_t isqrt(int32_t v) {
    int32_t r = 0;
    while ((r + 1) * (r + 1) <= v) ++r;
    return r;
}

// One channel of a separable mode, 0..255.
int32_t separable(BlendMode mode, int32_t b, int32_t s) {
    switch (mode) {
        case kBlendMultiply: return (b * s + 127) / 255;
        case kBlendScreen: return b + s - (b * s + 127) / 255;
        case kBlendOverlay:  // hard-light with the layers exchanged
            return separable(kBlendHardLight, s, b);
        case kBlendDarken: return b < s ? b : s;
        case kBlendLighten: return b > s ? b : s;
        case kBlendColorDodge:
            if (b == 0) return 0;
            if (s >= 255) return 255;
            return clampByte((b * 255 + (255 - s) / 2) / (255 - s));
        case kBlendColorBurn:
            if (b >= 255) return 255;
            if (s <= 0) return 0;
            return 255 - clampByte(((255 - b) * 255 + s / 2) / s);
        case kBlendHardLight:
            if (2 * s <= 255) return (b * 2 * s + 127) / 255;
            return separable(kBlendScreen, b, 2 * s - 255);
        case kBlendSoftLight: {
            // In 1/65025 units (255 squared) so that the products stay exact.
            const int64_t B = b, S = s;
            if (2 * s <= 255) {
                // b - (1 - 2s) b (1 - b)
                const int64_t v = B * 65025 - (255 - 2 * S) * B * (255 - B);
                return clampByte((int32_t)((v + 32512) / 65025));
            }
            int64_t d;  // D(b) in 1/255 units
            if (4 * b <= 255)
                d = ((16 * B - 12 * 255) * B * B + 4 * 255 * 255 * B + 32512) / 65025;
            else
                d = isqrt(b * 255);
            const int64_t v = B * 255 + (2 * S - 255) * (d - B);
            return clampByte((int32_t)((v + 127) / 255));
        }
        case kBlendDifference: return b > s ? b - s : s - b;
        case kBlendExclusion: return b + s - (2 * b * s + 127) / 255;
        default: return s;
    }
}

}  // namespace

void blendColors(BlendMode mode, const uint8_t backdrop[3], const uint8_t source[3],
                 uint8_t out[3]) {
    int32_t b[3] = {backdrop[0], backdrop[1], backdrop[2]};
    int32_t s[3] = {source[0], source[1], source[2]};
    int32_t r[3];
    switch (mode) {
        case kBlendHue:
            r[0] = s[0], r[1] = s[1], r[2] = s[2];
            setSat(r, sat(b));
            setLum(r, lum(b));
            break;
        case kBlendSaturation:
            r[0] = b[0], r[1] = b[1], r[2] = b[2];
            setSat(r, sat(s));
            setLum(r, lum(b));
            break;
        case kBlendColor:
            r[0] = s[0], r[1] = s[1], r[2] = s[2];
            setLum(r, lum(b));
            break;
        case kBlendLuminosity:
            r[0] = b[0], r[1] = b[1], r[2] = b[2];
            setLum(r, lum(s));
            break;
        default:
            for (int i = 0; i < 3; ++i) r[i] = separable(mode, b[i], s[i]);
            break;
    }
    for (int i = 0; i < 3; ++i) out[i] = (uint8_t)clampByte(r[i]);
}

void readTargetPixel(const RasterTarget &target, int64_t offset, uint8_t colour[3],
                     uint32_t &alpha) {
    const PixelFormat *f = findPixelFormat(target.format);
    alpha = 255;
    if (!f) {
        colour[0] = colour[1] = colour[2] = 0;
        return;
    }
    const uint8_t *p = target.pixels + offset;
    uint32_t word = 0;
    for (int i = 0; i < f->bytesPerPixel; ++i) word |= (uint32_t)p[i] << (8 * i);
    const ChannelField fields[3] = {f->c0, f->c1, f->c2};
    for (int i = 0; i < 3; ++i) {
        const ChannelField c = fields[i];
        if (c.bits == 0) {
            colour[i] = colour[0];  // one-channel format: grey
            continue;
        }
        uint32_t v = (word >> c.shift) & ((1u << c.bits) - 1);
        v <<= 8 - c.bits;
        // Low bits repeat the high ones, so full channels read back as 255.
        if (c.bits < 8) v |= v >> c.bits;
        if (c.bits < 4) v |= v >> (2 * c.bits);
        colour[i] = (uint8_t)v;
    }
    if (target.format == kPixelFormat32) {
        alpha = p[3];
        for (int i = 0; i < 3; ++i)
            colour[i] =
                alpha ? (uint8_t)clampByte((colour[i] * 255 + (int32_t)alpha / 2) / (int32_t)alpha)
                      : 0;
    }
}

namespace {

// Channel bytes spread into 16-bit lanes of a word: byte i to lane i.
inline uint64_t spreadLanes(uint32_t v) {
    uint64_t w = v;
    w = (w | (w << 16)) & 0x0000ffff0000ffffull;
    return (w | (w << 8)) & 0x00ff00ff00ff00ffull;
}

inline uint32_t packLanes(uint64_t w) {
    w = (w | (w >> 8)) & 0x0000ffff0000ffffull;
    return (uint32_t)(w | (w >> 16));
}

// mul255 of every lane by k (0..255).
inline uint64_t mulLanes(uint64_t lanes, uint32_t k) {
    uint64_t t = lanes * k + 0x0080008000800080ull;
    t += (t >> 8) & 0x00ff00ff00ff00ffull;
    return (t >> 8) & 0x00ff00ff00ff00ffull;
}

// Source-over of one premultiplied layer pixel s (c0, c1, c2, alpha from
// the low byte) at weight k onto the premultiplied lanes d: s k + d (1 - a k).
// Every lane stays within 255, since no channel of s exceeds its alpha.
inline uint64_t overLanes(uint32_t s, uint32_t k, uint64_t d) {
    const uint32_t a = mul255(s >> 24, k);
    return mulLanes(spreadLanes(s), k) + mulLanes(d, 255 - a);
}

#if defined(TESSEL_SSE2_COMPOSE)
// mul255 in each 16-bit lane: (t + (t >> 8)) >> 8 is (t * 257) >> 16.
TESSEL_SSE2 inline __m128i mul255x8(__m128i a, __m128i b) {
    const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
    return _mm_mulhi_epu16(t, _mm_set1_epi16(257));
}

// Two pixels in 16-bit lanes: s (premultiplied, alpha in lane 3) at weights
// k over d, as overLanes does.
TESSEL_SSE2 inline __m128i over2(__m128i s, __m128i k, __m128i d) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(s, 0xff), 0xff);
    const __m128i keep = _mm_sub_epi16(_mm_set1_epi16(255), mul255x8(alpha, k));
    return _mm_add_epi16(mul255x8(s, k), mul255x8(d, keep));
}

// Byte shuffles between four 24-bit pixels (bytes c2, c1, c0) and the 16-bit
// lanes of their channels in the layer's order: pixels 0-1 and 2-3 spread,
// and the four packed back.
alignas(16) constexpr int8_t kSpreadLo[16] = {2, -1, 1, -1, 0, -1, -1, -1,
                                              5, -1, 4, -1, 3, -1, -1, -1};
alignas(16) constexpr int8_t kSpreadHi[16] = {8,  -1, 7,  -1, 6, -1, -1, -1,
                                              11, -1, 10, -1, 9, -1, -1, -1};
alignas(16) constexpr int8_t kGather[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1};

TESSEL_SSE2 inline __m128i shuffleOf(const int8_t (&bytes)[16]) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes));
}

// The twelve bytes of four 24-bit pixels, loaded and stored exactly.
TESSEL_SSE2 inline __m128i load12(const uint8_t *p) {
    uint32_t tail;
    std::memcpy(&tail, p + 8, 4);
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                              _mm_cvtsi32_si128((int32_t)tail));
}

TESSEL_SSE2 inline void store12(uint8_t *p, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
    const uint32_t tail = (uint32_t)_mm_cvtsi128_si32(_mm_srli_si128(v, 8));
    std::memcpy(p + 8, &tail, 4);
}

// The weights of four pixels, each in the four lanes of its pixel: the
// opacity times the weight bytes, or the opacity alone without them.
TESSEL_SSE2 inline bool weightsOf4(const uint8_t *w, __m128i opacity, __m128i &kLo, __m128i &kHi) {
    kLo = kHi = opacity;
    if (!w) return true;
    uint32_t four;
    std::memcpy(&four, w, 4);
    if (four == 0) return false;
    __m128i k = _mm_unpacklo_epi8(_mm_cvtsi32_si128((int32_t)four), _mm_setzero_si128());
    k = mul255x8(_mm_unpacklo_epi16(k, k), opacity);
    kLo = _mm_unpacklo_epi32(k, k);
    kHi = _mm_unpackhi_epi32(k, k);
    return true;
}

// Four pixels at a time, as composeNormalRow writes them; returns how many
// were done (a multiple of four). A transparent source pixel leaves its
// destination as it was (d * 255 / 255), so no lane needs a test. The
// twelve bytes of four 24-bit pixels are shuffled straight into lanes of the
// source's channel order and back.
template <int Bpp>
__attribute__((target("ssse3"))) int64_t composeNormalWide(const uint8_t *src, uint8_t *dst,
                                                           int64_t n, uint32_t opacity,
                                                           const uint8_t *w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i all = _mm_set1_epi16((int16_t)opacity);
    const __m128i spreadLo = shuffleOf(kSpreadLo), spreadHi = shuffleOf(kSpreadHi);
    const __m128i gather = shuffleOf(kGather);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4, src += 16, dst += 4 * Bpp) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(s, zero)) == 0xffff) continue;
        __m128i kLo, kHi;
        if (!weightsOf4(w ? w + i : nullptr, all, kLo, kHi)) continue;
        const __m128i d =
            Bpp == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(dst)) : load12(dst);
        const __m128i dLo = Bpp == 4 ? _mm_unpacklo_epi8(d, zero) : _mm_shuffle_epi8(d, spreadLo);
        const __m128i dHi = Bpp == 4 ? _mm_unpackhi_epi8(d, zero) : _mm_shuffle_epi8(d, spreadHi);
        const __m128i r = _mm_packus_epi16(over2(_mm_unpacklo_epi8(s, zero), kLo, dLo),
                                           over2(_mm_unpackhi_epi8(s, zero), kHi, dHi));
        if (Bpp == 4)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), r);
        else
            store12(dst, _mm_shuffle_epi8(r, gather));
    }
    return i;
}

// The same eight pixels a step, four in each half of the register.
__attribute__((target("avx2"))) inline __m256i mul255x16(__m256i a, __m256i b) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
    return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i over4(__m256i s, __m256i k, __m256i d) {
    const __m256i alpha = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xff), 0xff);
    const __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(255), mul255x16(alpha, k));
    return _mm256_add_epi16(mul255x16(s, k), mul255x16(d, keep));
}

template <int Bpp>
__attribute__((target("avx2"))) int64_t composeNormalAvx2(const uint8_t *src, uint8_t *dst,
                                                          int64_t n, uint32_t opacity,
                                                          const uint8_t *w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i all = _mm256_set1_epi16((int16_t)opacity);
    const __m256i spreadLo = _mm256_broadcastsi128_si256(shuffleOf(kSpreadLo));
    const __m256i spreadHi = _mm256_broadcastsi128_si256(shuffleOf(kSpreadHi));
    const __m256i gather = _mm256_broadcastsi128_si256(shuffleOf(kGather));
    int64_t i = 0;
    for (; i + 8 <= n; i += 8, src += 32, dst += 8 * Bpp) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
        if (_mm256_testz_si256(s, s)) continue;
        __m256i kLo = all, kHi = all;
        if (w) {
            uint64_t eight;
            std::memcpy(&eight, w + i, 8);
            if (eight == 0) continue;
            // Pixel p's weight in the four lanes of p: pixels 0-3 in the low
            // half, 4-7 in the high one.
            const __m128i k16 =
                _mm_unpacklo_epi8(_mm_cvtsi64_si128((int64_t)eight), _mm_setzero_si128());
            const __m128i a = _mm_unpacklo_epi16(k16, k16), b = _mm_unpackhi_epi16(k16, k16);
            const __m256i k = mul255x16(_mm256_set_m128i(b, a),
                                        all);  // k0 k0 k1 k1 k2 k2 k3 k3 | k4 k4 ... k7 k7
            kLo = _mm256_unpacklo_epi32(k, k);
            kHi = _mm256_unpackhi_epi32(k, k);
        }
        const __m256i d = Bpp == 4 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(dst))
                                   : _mm256_set_m128i(load12(dst + 12), load12(dst));
        const __m256i dLo =
            Bpp == 4 ? _mm256_unpacklo_epi8(d, zero) : _mm256_shuffle_epi8(d, spreadLo);
        const __m256i dHi =
            Bpp == 4 ? _mm256_unpackhi_epi8(d, zero) : _mm256_shuffle_epi8(d, spreadHi);
        const __m256i r = _mm256_packus_epi16(over4(_mm256_unpacklo_epi8(s, zero), kLo, dLo),
                                              over4(_mm256_unpackhi_epi8(s, zero), kHi, dHi));
        if (Bpp == 4) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), r);
        } else {
            const __m256i packed = _mm256_shuffle_epi8(r, gather);
            store12(dst, _mm256_castsi256_si128(packed));
            store12(dst + 12, _mm256_extracti128_si256(packed, 1));
        }
    }
    return i;
}
#endif

// One row of normal composition onto a 24-bit (Bpp 3: bytes c2, c1, c0) or
// 4128 (Bpp 4) target: n pixels at `opacity`, times the weight row's bytes
// when `w` is given.
template <int Bpp>
void composeNormalRow(const uint8_t *src, uint8_t *dst, int64_t n, uint32_t opacity,
                      const uint8_t *w) {
    int64_t i = 0;
#if defined(TESSEL_SSE2_COMPOSE)
    static const bool ssse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) i = composeNormalAvx2<Bpp>(src, dst, n, opacity, w);
    if (ssse3)
        i +=
            composeNormalWide<Bpp>(src + 4 * i, dst + Bpp * i, n - i, opacity, w ? w + i : nullptr);
    src += 4 * i;
    dst += Bpp * i;
#endif
    for (; i < n; ++i, src += 4, dst += Bpp) {
        uint32_t s;
        std::memcpy(&s, src, 4);
        if (s == 0) continue;
        const uint32_t k = w ? mul255(opacity, w[i]) : opacity;
        if (k == 0) continue;
        if (Bpp == 4) {
            uint32_t d;
            std::memcpy(&d, dst, 4);
            const uint32_t out = packLanes(overLanes(s, k, spreadLanes(d)));
            std::memcpy(dst, &out, 4);
        } else {
            const uint32_t d = (uint32_t)dst[2] | (uint32_t)dst[1] << 8 | (uint32_t)dst[0] << 16;
            const uint32_t out = packLanes(overLanes(s, k, spreadLanes(d)));
            dst[0] = (uint8_t)(out >> 16);
            dst[1] = (uint8_t)(out >> 8);
            dst[2] = (uint8_t)out;
        }
    }
}

}  // namespace

void composeColorLayer(const ColorLayer &layer, RasterTarget &dest, const LayerBuffer *weight,
                       uint32_t opacity, BlendMode mode, bool swapRedBlue) {
    if (opacity == 0 || dest.bufferSize <= 0 || dest.clipXMax < dest.clipXMin ||
        dest.clipYMax < dest.clipYMin)
        return;
    if (opacity > 255) opacity = 255;
    // The destination's clip in area pixels, met with the layer.
    int64_t x0 = (int64_t)dest.clipXMin + dest.originX,
            x1 = (int64_t)dest.clipXMax + 1 + dest.originX;
    int64_t y0 = (int64_t)dest.clipYMin + dest.originY,
            y1 = (int64_t)dest.clipYMax + 1 + dest.originY;
    if (x0 < layer.left) x0 = layer.left;
    if (y0 < layer.top) y0 = layer.top;
    if (x1 > layer.right) x1 = layer.right;
    if (y1 > layer.bottom) y1 = layer.bottom;
    const int32_t lw = layer.right - layer.left;
    if (mode == kBlendNormal && (dest.format == kPixelFormat24 || dest.format == kPixelFormat32)) {
        // Outside the weight layer nothing is composed.
        if (weight) {
            if (x0 < weight->left) x0 = weight->left;
            if (x1 > weight->right) x1 = weight->right;
            if (y0 < weight->top) y0 = weight->top;
            if (y1 > weight->bottom) y1 = weight->bottom;
        }
        const int32_t bpp = dest.bytesPerPixel;
        for (int64_t y = y0; y < y1 && x0 < x1; ++y) {
            const int64_t offset = (y - dest.originY) * dest.stride + (x0 - dest.originX) * bpp;
            if (offset < 0) continue;
            int64_t n = x1 - x0;
            if (offset + n * bpp > dest.bufferSize) n = (dest.bufferSize - offset) / bpp;
            if (n <= 0) continue;
            const uint8_t *src = layer.pixels + ((y - layer.top) * lw + (x0 - layer.left)) * 4;
            const uint8_t *w =
                weight ? weight->bytes + (y - weight->top) * weight->width + (x0 - weight->left)
                       : nullptr;
            if (bpp == 4)
                composeNormalRow<4>(src, dest.pixels + offset, n, opacity, w);
            else
                composeNormalRow<3>(src, dest.pixels + offset, n, opacity, w);
        }
        return;
    }
    for (int64_t y = y0; y < y1; ++y) {
        const uint8_t *src = layer.pixels + ((y - layer.top) * lw + (x0 - layer.left)) * 4;
        const uint8_t *w = nullptr;
        if (weight) {
            if (y < weight->top || y >= weight->bottom) continue;
            w = weight->bytes + (y - weight->top) * weight->width;
        }
        int64_t offset =
            (y - dest.originY) * dest.stride + (x0 - dest.originX) * dest.bytesPerPixel;
        for (int64_t x = x0; x < x1; ++x, src += 4, offset += dest.bytesPerPixel) {
            const uint32_t a0 = src[3];
            if (a0 == 0) continue;
            uint32_t k = opacity;
            if (weight) {
                if (x < weight->left || x >= weight->right) continue;
                k = mul255(k, w[x - weight->left]);
            }
            const uint32_t a = mul255(a0, k);
            if (a == 0 || offset < 0 || offset + dest.bytesPerPixel > dest.bufferSize) continue;
            uint8_t cs[3];
            for (int i = 0; i < 3; ++i)
                cs[i] = (uint8_t)clampByte(((int32_t)src[i] * 255 + (int32_t)a0 / 2) / (int32_t)a0);
            if (mode != kBlendNormal) {
                uint8_t cb[3], mixed[3];
                uint32_t ab;
                readTargetPixel(dest, offset, cb, ab);
                if (swapRedBlue && mode >= kBlendHue) {
                    uint8_t b2[3] = {cb[2], cb[1], cb[0]}, s2[3] = {cs[2], cs[1], cs[0]};
                    blendColors(mode, b2, s2, mixed);
                    const uint8_t t = mixed[0];
                    mixed[0] = mixed[2];
                    mixed[2] = t;
                } else {
                    blendColors(mode, cb, cs, mixed);
                }
                // Where the backdrop is not opaque the source shows through
                // in its own colour.
                for (int i = 0; i < 3; ++i)
                    cs[i] = (uint8_t)(((255 - ab) * cs[i] + ab * mixed[i] + 127) / 255);
            }
            dest.blendAt(offset, cs[0], cs[1], cs[2], a);
        }
    }
}

void maskFromColorLayer(const ColorLayer &layer, LayerBuffer &out, const LayerBuffer *weight,
                        bool swapRedBlue) {
    const int32_t lw = layer.right - layer.left;
    const uint32_t k0 = swapRedBlue ? 2363 : 6963, k2 = swapRedBlue ? 6963 : 2363;
    for (int32_t y = out.top; y < out.bottom; ++y) {
        uint8_t *o = out.bytes + (int64_t)(y - out.top) * out.width;
        for (int32_t x = out.left; x < out.right; ++x, ++o) {
            if (x < layer.left || x >= layer.right || y < layer.top || y >= layer.bottom) {
                *o = 0;
                continue;
            }
            const uint8_t *p =
                layer.pixels + ((int64_t)(y - layer.top) * lw + (x - layer.left)) * 4;
            // Premultiplied channels: their luminance is already times alpha.
            uint32_t v = (k0 * p[0] + 23442u * p[1] + k2 * p[2] + 16384) >> 15;
            if (v > 255) v = 255;
            if (weight) {
                uint32_t m = 0;
                if (x >= weight->left && x < weight->right && y >= weight->top &&
                    y < weight->bottom)
                    m = weight->bytes[(int64_t)(y - weight->top) * weight->width +
                                      (x - weight->left)];
                v = mul255(v, m);
            }
            *o = (uint8_t)v;
        }
    }
}

}  // namespace tessel
