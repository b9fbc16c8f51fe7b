#include "render/target.h"

#include <atomic>
#include <cstring>
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
// The wide ramp routines get SSSE3 through a target attribute of their own, so the rest of the
// code stays at the baseline instruction set. hasSsse3 has to return true before either of them is
// called.
#define TESSEL_SSSE3_ENTRIES 1
#endif

#include "platform/platform.h"

namespace tessel {

namespace {

// Reads byte by byte, low byte first, so p needs no alignment and the result does not depend on
// the host's byte order.
inline uint32_t load16(const uint8_t *p) { return (uint32_t)p[0] | ((uint32_t)p[1] << 8); }
inline void store16(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
}

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// d + (((s - d) * w) >> shift) on a packed word, in 64 bits so that the
// product cannot overflow; the lanes that the caller masks out afterwards
// come out exactly as in 32-bit wrapping arithmetic.
inline uint32_t lerpPacked(int64_t d, int64_t s, int64_t w, int shift) {
    // The difference may be negative, so the shift has to be an arithmetic one on a signed value.
    // A borrow from a low lane into the one above it cancels when d is added back.
    return (uint32_t)(d + (((s - d) * w) >> shift));
}

// Two-byte formats blend all three channels at once, spread apart in one
// word: S(p) = ((p & lowMask) | (p << k)) & spreadMask.
inline uint32_t blend16(uint32_t d, uint32_t s, uint32_t a, uint32_t lowMask, uint32_t spreadMask,
                        int spreadShift, int weightBits) {
    // Spreading moves green above the other two channels and leaves empty bits over each channel,
    // where its product with the weight can grow without reaching the next one.
    uint32_t sd = ((d & lowMask) | (d << spreadShift)) & spreadMask;
    uint32_t ss = ((s & lowMask) | (s << spreadShift)) & spreadMask;
    // Alpha is cut to the weight's precision and raised by one. With 5 bits, alpha 128 gives (128
    // >> 3) + 1 = 17 of 32, and 239, the highest alpha that gets here, gives 30 of 32.
    uint32_t w = (a >> (8 - weightBits)) + 1;
    return lerpPacked(sd, ss, w, weightBits);
}

// Touches exactly three bytes, which matters for the last pixel of a run, where a four-byte store
// would reach past the end.
inline void store24(uint8_t *p, uint32_t packed) {
    p[0] = (uint8_t)packed;
    p[1] = (uint8_t)(packed >> 8);
    p[2] = (uint8_t)(packed >> 16);
}

// One pixel of a format, alpha already clamped to 255. F is a positive code
// (12 stands for both of its codes); 24 is blend24 in the header.
template <int32_t F>
inline void blendFormat(uint8_t *p, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t a) {
    if (F == kPixelFormat8) {
        if (a == 0) return;
        if (a == 255) {
            p[0] = (uint8_t)c0;
            return;
        }
        p[0] = (uint8_t)((p[0] * (255 - a) + c0 * (a + 1)) >> 8);
    } else if (F == kPixelFormat12 || F == kPixelFormat15 || F == kPixelFormat16) {
        if (a == 0) return;
        uint32_t s = packPixelAs<F>(c0, c1, c2);
        if (a >= kOpaqueAlpha) {
            store16(p, s);
            return;
        }
        if (F == kPixelFormat12) {
            uint32_t r = blend16(load16(p), s, a, 0x0F0F, 0x0F0F0F, 12, 4);
            store16(p, (r & 0x0F0F) | ((r & 0x0F0F0F) >> 12));
        } else if (F == kPixelFormat15) {
            uint32_t r = blend16(load16(p), s, a, 0x7C1F, 0x3E07C1F, 16, 5) & 0x3E07C1F;
            store16(p, r | (r >> 16));
        } else {
            uint32_t r = blend16(load16(p), s, a, 0xF81F, 0x7E0F81F, 16, 5) & 0x7E0F81F;
            store16(p, r | (r >> 16));
        }
    } else if (F == kPixelFormat18) {
        if (a == 0) return;
        if (a >= kOpaqueAlpha) {
            store24(p, packPixelAs<F>(c0, c1, c2));
            return;
        }
        uint32_t b = (p[0] << 2) & 0xff;
        uint32_t g = ((p[1] << 4) & 0xff) | (p[0] >> 4);
        uint32_t r = ((p[2] << 6) & 0xff) | ((p[1] & 0xf3) >> 2);
        uint32_t w = a + 1;
        uint32_t pair = lerpPacked(b + (g << 16), c2 + (c1 << 16), w, 8);
        uint32_t red = lerpPacked(r, c0, w, 8);
        store24(p, packPixelAs<F>(red & 0xff, (pair >> 16) & 0xff, pair & 0xff));
    } else if (F == kPixelFormat32) {
        if (a >= kOpaqueAlpha) {
            p[0] = (uint8_t)c0;
            p[1] = (uint8_t)c1;
            p[2] = (uint8_t)c2;
            p[3] = 255;
            return;
        }
        uint32_t stored = p[3];
        if (stored == 0) {
            // Into a transparent pixel: premultiplied colour, coverage as alpha.
            p[0] = (uint8_t)((c0 * a) >> 8);
            p[1] = (uint8_t)((c1 * a) >> 8);
            p[2] = (uint8_t)((c2 * a) >> 8);
            p[3] = (uint8_t)a;
            return;
        }
        if (a == 0) return;
        // Channels lerp with weight a; alpha moves towards 256 the same way.
        uint32_t keep = 256 - a;
        p[0] = (uint8_t)((p[0] * keep + c0 * a) >> 8);
        p[1] = (uint8_t)((p[1] * keep + c1 * a) >> 8);
        p[2] = (uint8_t)((p[2] * keep + c2 * a) >> 8);
        p[3] = (uint8_t)((stored * keep + 256 * a) >> 8);
    }
}

// One block of B bytes: q[j] = (q[j] * keep + add[j]) >> 8, in 16-bit sums
// that the compiler runs in vector lanes.
template <int B>
inline void blendBlock(uint8_t *q, uint16_t keep, const uint16_t *add) {
    // The 16-bit sum holds as long as keep and the weight inside add total 256: its maximum is
    // then 255 * 256 = 65280. Other terms would wrap without notice.
    for (int j = 0; j < B; ++j) q[j] = (uint8_t)((uint16_t)(q[j] * keep + add[j]) >> 8);
}

// Runs of 96 bytes or more in blocks of 96 (three 256-bit vectors), the
// part block at the end as the last 96 bytes from a copy.
inline __attribute__((always_inline)) void blendLongPatternBody(uint8_t *p, size_t n, uint16_t keep,
                                                                const uint16_t add[144]) {
    uint8_t last[96];
    std::memcpy(last, p + n - 96, 96);
    size_t i = 0;
    for (; i + 96 <= n; i += 96) blendBlock<96>(p + i, keep, add);
    if (i < n) {
        blendBlock<96>(last, keep, add + n % 48);
        std::memcpy(p + n - 96, last, 96);
    }
}

// p[i] = (p[i] * keep + add[i % 48]) >> 8 over n bytes: a translucent
// colour of 1 or 3 bytes repeated through a row. Blocks of 48 bytes (a
// multiple of both periods) keep the pattern aligned; add holds the pattern
// three times over, so add + k is the pattern from phase k. The part block
// at the end is the last 48 bytes blended from a copy taken before: the
// bytes it shares with the block before get the values they already have.
// Runs under 48 bytes go through a block on the stack.
inline __attribute__((always_inline)) void blendBytePatternBody(uint8_t *p, size_t n, uint16_t keep,
                                                                const uint16_t add[144]) {
    if (n >= 96) {
        blendLongPatternBody(p, n, keep, add);
        return;
    }
    uint8_t last[48];
    if (n < 48) {
        std::memcpy(last, p, n);
        blendBlock<48>(last, keep, add);
        std::memcpy(p, last, n);
        return;
    }
    std::memcpy(last, p + n - 48, 48);
    blendBlock<48>(p, keep, add);
    if (n > 48) {
        blendBlock<48>(last, keep, add + n % 48);
        std::memcpy(p + n - 48, last, 48);
    }
}

// The pattern blend is the hot loop of translucent overdraw: on x86-64 a
// second copy in 256-bit lanes is chosen where the processor has them (same
// arithmetic, same pixels); the engine's own build has no vector registers,
// so the plain copy is the portable one. The choice is an ordinary test,
// not a load-time resolver: resolvers run before sanitizer runtimes are set
// up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TESSEL_AVX2_PATTERN 1
__attribute__((target("avx2"))) void blendBytePatternAvx2(uint8_t *p, size_t n, uint16_t keep,
                                                          const uint16_t add[144]) {
    blendBytePatternBody(p, n, keep, add);
}
#endif

void blendBytePatternPlain(uint8_t *p, size_t n, uint16_t keep, const uint16_t add[144]) {
    blendBytePatternBody(p, n, keep, add);
}

// Whether the vector copies may run (tests switch them off to compare).
std::atomic<bool> vectorSpans{true};

#if defined(TESSEL_AVX2_PATTERN)
bool hasAvx2() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has && vectorSpans.load(std::memory_order_relaxed);
}
#endif

inline void blendBytePattern(uint8_t *p, size_t n, uint16_t keep, const uint16_t add[144]) {
#if defined(TESSEL_AVX2_PATTERN)
    if (hasAvx2()) {
        blendBytePatternAvx2(p, n, keep, add);
        return;
    }
#endif
    blendBytePatternPlain(p, n, keep, add);
}

#if defined(TESSEL_SSSE3_ENTRIES)
// Ramp entries into format 24, four pixels a step: the twelve bytes spread
// to one 16-bit lane per byte (a fourth, zero lane per pixel, as the ramp's
// terms have it), blended as (d * keep + add) >> 8 and packed back. Loads
// and stores take exactly the run's bytes. Returns the pixels written (a
// multiple of four); the caller writes the rest.
__attribute__((target("ssse3"))) int32_t blendEntries24Wide(uint8_t *p, int32_t n,
                                                            const uint8_t *entries,
                                                            const uint64_t *keep,
                                                            const uint64_t *add) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, p += 12) {
        const uint8_t e0 = entries[i], e1 = entries[i + 1], e2 = entries[i + 2],
                      e3 = entries[i + 3];
        int32_t tail;
        std::memcpy(&tail, p + 8, 4);
        __m128i d = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)),
                                       _mm_cvtsi32_si128(tail));
        d = _mm_shuffle_epi8(d, spread);
        __m128i lo = _mm_unpacklo_epi8(d, zero), hi = _mm_unpackhi_epi8(d, zero);
        __m128i k01 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(keep + e0)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(keep + e1)));
        __m128i k23 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(keep + e2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(keep + e3)));
        __m128i a01 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(add + e0)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(add + e1)));
        __m128i a23 =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(add + e2)),
                               _mm_loadl_epi64(reinterpret_cast<const __m128i *>(add + e3)));
        lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, k01), a01), 8);
        hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, k23), a23), 8);
        __m128i out = _mm_shuffle_epi8(_mm_packus_epi16(lo, hi), gather);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), out);
        tail = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
        std::memcpy(p + 8, &tail, 4);
    }
    return i;
}

// Opaque ramp entries into format 24, four pixels a step: their packed
// colours gathered into twelve bytes. Returns the pixels written.
__attribute__((target("ssse3"))) int32_t storeEntries24Wide(uint8_t *p, int32_t n,
                                                            const uint8_t *entries,
                                                            const uint32_t *packed) {
    const __m128i gather = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, p += 12) {
        __m128i v = _mm_setr_epi32((int)packed[entries[i]], (int)packed[entries[i + 1]],
                                   (int)packed[entries[i + 2]], (int)packed[entries[i + 3]]);
        v = _mm_shuffle_epi8(v, gather);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v);
        int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
        std::memcpy(p + 8, &tail, 4);
    }
    return i;
}

bool hasSsse3() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3"));
    return has && vectorSpans.load(std::memory_order_relaxed);
}
#endif

// A colour below the opaque alpha over n pixels of one format.
template <int32_t F>
inline void blendRunOf(uint8_t *p, size_t n, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t a) {
    constexpr size_t bpp = (size_t)bytesPerPixelOf(F);
    for (size_t i = 0; i < n; ++i, p += bpp) blendFormat<F>(p, c0, c1, c2, a);
}

}  // namespace

bool setVectorSpans(bool enabled) {
    vectorSpans.store(enabled, std::memory_order_relaxed);
    bool has = false;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    has = __builtin_cpu_supports("avx2") || __builtin_cpu_supports("ssse3");
#endif
    return has;
}

LayerBuffer *createLayerBuffer(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top) return nullptr;
    const int64_t w = (int64_t)right - left, h = (int64_t)bottom - top;
    if (w > INT32_MAX || h > INT32_MAX / w) return nullptr;
    const int64_t size = w * h;
    const size_t bytes = sizeof(LayerBuffer) + (size_t)size;
    auto *layer = static_cast<LayerBuffer *>(allocate(bytes));
    if (!layer) return nullptr;
    std::memset(layer, 0, bytes);
    layer->left = left;
    layer->top = top;
    layer->right = right;
    layer->bottom = bottom;
    layer->width = (int32_t)w;
    layer->size = size;
    layer->bytes = reinterpret_cast<uint8_t *>(layer + 1);
    return layer;
}

LayerBuffer *createLayerBuffer(const RasterTarget &target) {
    if (target.bytesPerPixel == 0 || target.bufferSize <= 0) return nullptr;
    return createLayerBuffer(target.originX, target.originY, target.originX + target.width,
                             target.originY + target.height);
}

void destroyLayerBuffer(LayerBuffer *layer) { release(layer); }

// Binding resets geometry, cursor and clip, but leaves writeLayer and readMask as they are; the
// caller has to change them if they belong to another bitmap.
bool RasterTarget::setTargetBitmap(const TargetBitmap &bitmap, int32_t areaX0, int32_t areaY0) {
    swapRedBlue = bitmap.format < 0;
    format = bitmap.format < 0 ? (int32_t)magnitude(bitmap.format) : bitmap.format;
    // The magnitude of INT32_MIN does not fit in 32 signed bits and comes back negative. Format 0
    // has no pixel size, so nothing is written.
    if (format < 0) format = 0;  // INT32_MIN
    bytesPerPixel = bytesPerPixelOf(format);
    pixels = bitmap.pixels;
    width = bitmap.width;
    height = bitmap.height;
    stride = bitmap.stride;
    // Stays 0 unless every field below is usable; beginSpan then finds no room and returns 0.
    bufferSize = 0;
    if (pixels && bytesPerPixel && width > 0 && height > 0 && stride > 0)
        bufferSize = (int64_t)stride * height;
    // An origin is an area position: a bitmap at x = 10 in an area starting at 4 gets origin 6, so
    // area column 8 is bitmap column 2. The subtraction is done in 64 bits to avoid signed
    // overflow.
    originX = (int32_t)((int64_t)bitmap.x - areaX0);
    originY = (int32_t)((int64_t)bitmap.y - areaY0);
    // Offset and position have to agree from the start, because setCursor and moveCursorInRow
    // adjust the offset by the difference to the old column.
    cursorOffset = 0;
    cursorX = 0;
    cursorY = 0;
    clipXMin = 0;
    clipYMin = 0;
    // An empty size gives a maximum of -1 below the minimum of 0, a range that no pixel passes.
    clipXMax = width > 0 ? width - 1 : -1;
    clipYMax = height > 0 ? height - 1 : -1;
    return swapRedBlue;
}

void RasterTarget::setTargetClip(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    if (width <= 0 || height <= 0) {
        clipXMin = clipYMin = 0;
        clipXMax = clipYMax = -1;
        return;
    }
    // Area positions become bitmap pixels and are held inside the bitmap. With width 100 and
    // origin 10, columns 0 to 59 become the clip 0 to 49.
    clipXMin = (int32_t)clamp64((int64_t)x0 - originX, 0, width - 1);
    clipXMax = (int32_t)clamp64((int64_t)x1 - originX, 0, width - 1);
    clipYMin = (int32_t)clamp64((int64_t)y0 - originY, 0, height - 1);
    clipYMax = (int32_t)clamp64((int64_t)y1 - originY, 0, height - 1);
}

uint32_t RasterTarget::packColor(uint32_t c0, uint32_t c1, uint32_t c2) const {
    const PixelFormat *f = findPixelFormat(format);
    return f ? packPixel(*f, c0, c1, c2) : 0;
}

// Goes by byte size and not by format, because packColor has already applied the layout.
void RasterTarget::storeAt(uint8_t *p, uint32_t packed) const {
    switch (bytesPerPixel) {
        case 1: p[0] = (uint8_t)packed; break;
        case 2: store16(p, packed); break;
        case 3: store24(p, packed); break;
        case 4: std::memcpy(p, &packed, 4); break;  // little-endian host
        default: break;
    }
}

void RasterTarget::blendRaw(uint8_t *p, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t a) const {
    // Has to come before the dispatch, since blendFormat computes 255 - a in unsigned arithmetic.
    if (a > 255) a = 255;
    switch (format) {
        case kPixelFormat8: blendFormat<kPixelFormat8>(p, c0, c1, c2, a); return;
        case kPixelFormat12:
        case kPixelFormat12Alt: blendFormat<kPixelFormat12>(p, c0, c1, c2, a); return;
        case kPixelFormat15: blendFormat<kPixelFormat15>(p, c0, c1, c2, a); return;
        case kPixelFormat16: blendFormat<kPixelFormat16>(p, c0, c1, c2, a); return;
        case kPixelFormat18: blendFormat<kPixelFormat18>(p, c0, c1, c2, a); return;
        case kPixelFormat24: blend24(p, c0, c1, c2, a); return;
        case kPixelFormat32: blendFormat<kPixelFormat32>(p, c0, c1, c2, a); return;
        default: return;  // unsupported formats write nothing
    }
}

void RasterTarget::storeRun(uint8_t *p, size_t n, uint32_t packed) const {
    switch (bytesPerPixel) {
        case 1: std::memset(p, (int)(packed & 0xff), n); return;
        case 2: {
            uint8_t b[2] = {(uint8_t)packed, (uint8_t)(packed >> 8)};
            // Colours with two equal bytes, such as 0x0000 or 0xFFFF, can be filled with memset.
            if (b[0] == b[1]) {
                std::memset(p, b[0], n * 2);
                return;
            }
            for (size_t i = 0; i < n; ++i, p += 2) std::memcpy(p, b, 2);
            return;
        }
        case 4:
            for (size_t i = 0; i < n; ++i, p += 4) std::memcpy(p, &packed, 4);
            return;
        case 3: {
            if (n == 0) return;
            // Eight pixels are three words, stored from registers; past 768
            // bytes what is written is copied, doubling each time.
            size_t total = n * 3;
            uint64_t c = packed & 0xffffff;
            // The words split pixels 2 and 5: w0 ends with two bytes of pixel 2, w1 starts with
            // its third byte and ends with the first byte of pixel 5, and w2 holds the rest. Bits
            // shifted out at the top are the ones the next word supplies.
            uint64_t w0 = c | c << 24 | c << 48;
            uint64_t w1 = c >> 16 | c << 8 | c << 32 | c << 56;
            uint64_t w2 = c >> 8 | c << 16 | c << 40;
            size_t words = total < 768 ? total : 768;
            size_t i = 0;
            for (; i + 24 <= words; i += 24) {
                std::memcpy(p + i, &w0, 8);
                std::memcpy(p + i + 8, &w1, 8);
                std::memcpy(p + i + 16, &w2, 8);
            }
            if (total < 768) {
                // At most seven pixels are left after the 24-byte steps, and they are stored
                // singly to end exactly at the run's last byte.
                for (; i < total; i += 3) store24(p + i, packed);
                return;
            }
            size_t done = i;  // 768: a whole number of pixels
            while (done < total) {
                // A chunk is never longer than what is already written, so source and destination
                // do not overlap. Since done is a whole number of pixels, copying from p keeps the
                // colour in phase: 3000 bytes go 768, 1536, 3000.
                size_t chunk = done < total - done ? done : total - done;
                std::memcpy(p + done, p, chunk);
                done += chunk;
            }
            return;
        }
        default: return;
    }
}

// Just the difference of xStart and xEnd counts; the position comes from the cursor. The buffer's
// end is respected, but the clip range and the read mask are not consulted, so the caller has to
// deal with those.
void RasterTarget::writeOpaqueRun(uint32_t c0, uint32_t c1, uint32_t c2, int32_t xStart,
                                  int32_t xEnd) {
    if (xEnd <= xStart || bytesPerPixel == 0 || cursorOffset < 0) return;
    int64_t count = (int64_t)xEnd - xStart;
    if (cursorOffset + count * bytesPerPixel > bufferSize) {
        // Rounds down to whole pixels. A cursor beyond the buffer gives no positive room, and the
        // test below returns.
        int64_t room = (bufferSize - cursorOffset) / bytesPerPixel;
        if (count > room) count = room;
    }
    if (count <= 0) return;
    storeRun(pixels + cursorOffset, (size_t)count, packColor(c0, c1, c2));
}

void RasterTarget::blendRun(int64_t offset, int32_t n, uint32_t c0, uint32_t c1, uint32_t c2,
                            uint32_t a) {
    // Alpha 0 writes nothing, except into transparent pixels of format 4128.
    if (n <= 0 || (a == 0 && format != kPixelFormat32)) return;
    if (a > 255) a = 255;
    uint8_t *p = pixels + offset;
    size_t count = (size_t)n;
    // Above this threshold blending would store the plain colour anyway, so the run becomes a
    // fill. For format 8 the threshold is 255, for the others 240.
    if (a >= opaqueAlpha()) {
        storeRun(p, count, packColor(c0, c1, c2));
        return;
    }
    switch (format) {
        case kPixelFormat8:
        case kPixelFormat24: {
            uint16_t keep = (uint16_t)(255 - a), w = (uint16_t)(a + 1);
            // s0 belongs to the first stored byte, which is c0 in format 8 and c2 in format 24.
            // The largest product is 255 * 255 = 65025, so it fits in 16 bits.
            uint16_t s0 = (uint16_t)((format == kPixelFormat8 ? c0 : c2) * w);
            uint16_t s1 = (uint16_t)(c1 * w), s2 = (uint16_t)(c0 * w);
            size_t bytes = count * (size_t)bytesPerPixel;
            // A shape's runs share one colour: the pattern is kept for the
            // next run.
            const uint64_t key = s0 | (uint64_t)s1 << 16 | (uint64_t)s2 << 32 |
                                 (uint64_t)(format == kPixelFormat8) << 48;
            // A short run does not replace the stored pattern either, so a long run's pattern
            // survives a few short ones in other colours. A short run whose colour matches it
            // still takes the fast path.
            if (bytes < 96 && key != patternKey) {
                // A short run in a new colour: building the pattern would
                // cost more than it saves.
                if (format == kPixelFormat8) {
                    for (size_t i = 0; i < bytes; ++i) p[i] = (uint8_t)((p[i] * keep + s0) >> 8);
                } else {
                    for (size_t i = 0; i < bytes; i += 3) {
                        uint32_t d0 = p[i], d1 = p[i + 1], d2 = p[i + 2];
                        p[i] = (uint8_t)((d0 * keep + s0) >> 8);
                        p[i + 1] = (uint8_t)((d1 * keep + s1) >> 8);
                        p[i + 2] = (uint8_t)((d2 * keep + s2) >> 8);
                    }
                }
                return;
            }
            // The key covers the add terms and the format, which is all the pattern depends on;
            // keep is passed separately. The initial all-ones key has bits set above bit 48 that
            // no real key has, so the first run cannot match by accident.
            if (key != patternKey) {
                patternKey = key;
                if (format == kPixelFormat8) {
                    for (int j = 0; j < 144; ++j) pattern[j] = s0;
                } else {
                    // 144 and 48 are both multiples of three, so the channel order carries on
                    // unbroken from one copy of the pattern to the next.
                    for (int j = 0; j < 144; j += 3) {
                        pattern[j] = s0;
                        pattern[j + 1] = s1;
                        pattern[j + 2] = s2;
                    }
                }
            }
            blendBytePattern(p, bytes, keep, pattern);
            return;
        }
        case kPixelFormat12:
        case kPixelFormat12Alt: blendRunOf<kPixelFormat12>(p, count, c0, c1, c2, a); return;
        case kPixelFormat15: blendRunOf<kPixelFormat15>(p, count, c0, c1, c2, a); return;
        case kPixelFormat16: blendRunOf<kPixelFormat16>(p, count, c0, c1, c2, a); return;
        case kPixelFormat18: blendRunOf<kPixelFormat18>(p, count, c0, c1, c2, a); return;
        case kPixelFormat32: blendRunOf<kPixelFormat32>(p, count, c0, c1, c2, a); return;
        default: return;
    }
}

void RasterTarget::prepareRamp(PreparedRamp &ramp, const uint8_t colours[256][4],
                               bool opaque) const {
    ramp.format = format;
    ramp.opaque = opaque;
    // Only what blendEntries and the masked writers read for this ramp.
    if (opaque) {
        const PixelFormat *f = findPixelFormat(format);
        for (int e = 0; e < 256; ++e)
            ramp.packed[e] = f ? packPixel(*f, colours[e][0], colours[e][1], colours[e][2]) : 0;
        return;
    }
    if (format != kPixelFormat8 && format != kPixelFormat24) {
        std::memcpy(ramp.colour, colours, sizeof ramp.colour);
        return;
    }
    uint32_t full = opaqueAlpha();
    const bool frame = format == kPixelFormat24;  // stores c2 first; format 8 uses c0 alone
    for (int e = 0; e < 256; ++e) {
        const uint8_t *c = colours[e];
        uint32_t a = c[3];
        uint32_t keep = a == 0 ? 256 : a >= full ? 0 : 255 - a;
        uint32_t w = a == 0 ? 0 : a >= full ? 256 : a + 1;
        uint64_t b0 = frame ? c[2] : c[0], b2 = frame ? c[0] : c[2];
        ramp.keep[e] = keep * 0x000100010001ull;
        ramp.add[e] = b0 * w | (uint64_t)(c[1] * w) << 16 | (b2 * w) << 32;
    }
}

void RasterTarget::blendEntries(int64_t offset, int32_t n, const uint8_t *entries,
                                const PreparedRamp &ramp) {
    uint8_t *p = pixels + offset;
    if (ramp.opaque) {
        switch (bytesPerPixel) {
            case 1:
                for (int32_t i = 0; i < n; ++i) p[i] = (uint8_t)ramp.packed[entries[i]];
                return;
            case 2:
                for (int32_t i = 0; i < n; ++i, p += 2) store16(p, ramp.packed[entries[i]]);
                return;
            case 3: {
#if defined(TESSEL_SSSE3_ENTRIES)
                if (hasSsse3()) {
                    int32_t done = storeEntries24Wide(p, n, entries, ramp.packed);
                    p += (size_t)done * 3;
                    entries += done;
                    n -= done;
                }
#endif
                // Four bytes a pixel, the fourth overwritten by the next one.
                int32_t i = 0;
                for (; i + 1 < n; ++i, p += 3) std::memcpy(p, &ramp.packed[entries[i]], 4);
                if (i < n) store24(p, ramp.packed[entries[i]]);
                return;
            }
            case 4:
                for (int32_t i = 0; i < n; ++i, p += 4) std::memcpy(p, &ramp.packed[entries[i]], 4);
                return;
            default: return;
        }
    }
    if (format == kPixelFormat24) {
#if defined(TESSEL_SSSE3_ENTRIES)
        if (hasSsse3()) {
            int32_t done = blendEntries24Wide(p, n, entries, ramp.keep, ramp.add);
            p += (size_t)done * 3;
            entries += done;
            n -= done;
        }
#endif
        // The terms of each pixel spread into one 16-bit lane per byte (a
        // word per pixel, its fourth lane overwritten by the next pixel's),
        // then one pass over the bytes that the compiler runs in vector
        // lanes.
        constexpr int32_t kBlock = 128;
        uint16_t keep[kBlock * 3 + 1], add[kBlock * 3 + 1];
        for (int32_t done = 0; done < n; done += kBlock) {
            int32_t m = n - done < kBlock ? n - done : kBlock;
            for (int32_t i = 0; i < m; ++i) {
                uint8_t e = entries[done + i];
                std::memcpy(keep + 3 * i, &ramp.keep[e], 8);
                std::memcpy(add + 3 * i, &ramp.add[e], 8);
            }
            uint8_t *q = p + (size_t)done * 3;
            for (int32_t j = 0; j < 3 * m; ++j)
                q[j] = (uint8_t)((uint16_t)(q[j] * keep[j] + add[j]) >> 8);
        }
        return;
    }
    if (format == kPixelFormat8) {
        for (int32_t i = 0; i < n; ++i) {
            uint8_t e = entries[i];
            p[i] = (uint8_t)((p[i] * (uint32_t)(ramp.keep[e] & 0xffff) +
                              (uint32_t)(ramp.add[e] & 0xffff)) >>
                             8);
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i, p += bytesPerPixel) {
        const uint8_t *c = ramp.colour[entries[i]];
        blendRaw(p, c[0], c[1], c[2], c[3]);
    }
}

// Clip 0 to 99 with origin 0 and a span from -5 to 20 gives skipped = 5, the cursor at column 0
// and a count of 21. Callers with one colour per column need skipped to start at the right entry.
// A span rejected by the first test leaves the cursor where it was.
int32_t RasterTarget::beginSpan(int32_t x, int32_t y, int32_t xLast, int32_t &skipped) {
    skipped = 0;
    int64_t bx = (int64_t)x - originX, bLast = (int64_t)xLast - originX;
    int64_t by = (int64_t)y - originY;
    if (bytesPerPixel == 0 || xLast < x || by < clipYMin || by > clipYMax || bLast < clipXMin ||
        bx > clipXMax)
        return 0;
    int64_t start = bx < clipXMin ? clipXMin : bx;
    // end is exclusive, and adding one in 64 bits cannot overflow even at the largest column.
    int64_t end = bLast + 1 < (int64_t)clipXMax + 1 ? bLast + 1 : (int64_t)clipXMax + 1;
    skipped = (int32_t)(start - bx);
    // A new row needs its offset computed from the stride; within a row, adjusting the old offset
    // is enough.
    if (cursorY != by)
        setCursor((int32_t)(start + originX), y);
    else
        moveCursorInRow((int32_t)(start + originX));
    if (cursorOffset < 0) return 0;
    int64_t count = end - start;
    // Only a stride too small for the clip can run past the buffer; the
    // division is left for that case.
    if (cursorOffset + count * bytesPerPixel > bufferSize) {
        int64_t room = (bufferSize - cursorOffset) / bytesPerPixel;
        if (count > room) count = room;
    }
    return count > 0 ? (int32_t)count : 0;
}

int32_t RasterTarget::maskRun(int32_t x, int32_t y, int32_t n, uint32_t &kind) const {
    const LayerBuffer *l = readMask;
    kind = 255;
    if (!l || n <= 0) return n;
    kind = 0;
    const int64_t ax = (int64_t)x + originX, ay = (int64_t)y + originY;
    if (ay < l->top || ay >= l->bottom || ax >= l->right || ax + n <= l->left) return n;
    if (ax < l->left) return (int32_t)(l->left - ax);
    const uint8_t *p = l->bytes + (ay - l->top) * l->width + (ax - l->left);
    const int32_t limit = (int32_t)(n < l->right - ax ? n : l->right - ax);
    const uint8_t first = p[0];
    int32_t i = 1;
    if (first == 0 || first == 255) {
        const uint64_t same = first ? ~0ull : 0;
        for (uint64_t word; i + 8 <= limit; i += 8) {
            std::memcpy(&word, p + i, 8);
            if (word != same) break;
        }
        while (i < limit && p[i] == first) ++i;
        kind = first;
    } else {
        while (i < limit && p[i] != 0 && p[i] != 255) ++i;
        kind = 1;
    }
    return i;
}

void RasterTarget::fillSolidSpan(int32_t &x, int32_t y, int32_t xLast, const uint8_t colour[4]) {
    int32_t skipped;
    int32_t n = beginSpan(x, y, xLast, skipped);
    if (n > 0) {
        uint32_t c0 = colour[0], c1 = colour[1], c2 = colour[2], a = colour[3];
        if (!readMask) {
            blendRun(cursorOffset, n, c0, c1, c2, a);
        } else {
            const uint32_t packed = packColor(c0, c1, c2);
            forMaskRuns(cursorX, cursorY, n,
                        [&](uint32_t kind, int64_t off, int32_t px, int32_t run) {
                            // What a mask of 255 leaves: the colour as it is.
                            if (kind == 255) return blendRun(off, run, c0, c1, c2, a);
                            for (int32_t i = 0; i < run; ++i, off += bytesPerPixel) {
                                const uint32_t m = maskAt(off, px + i, cursorY);
                                if (a < opaqueAlpha())
                                    blendRaw(pixels + off, c0, c1, c2, maskWeight(m, a));
                                else if (m >= opaqueAlpha())
                                    storeAt(pixels + off, packed);
                                else
                                    blendRaw(pixels + off, c0, c1, c2, m);
                            }
                        });
        }
    }
    endSpan(x, xLast);
}

void RasterTarget::blendPixels(int32_t x, int32_t y, int32_t xLast, uint32_t c0, uint32_t c1,
                               uint32_t c2, uint32_t alpha) {
    int32_t skipped;
    const int32_t n = beginSpan(x, y, xLast, skipped);
    forMaskRuns(cursorX, cursorY, n, [&](uint32_t kind, int64_t off, int32_t px, int32_t run) {
        if (kind == 255) return blendRun(off, run, c0, c1, c2, alpha);
        for (int32_t i = 0; i < run; ++i, off += bytesPerPixel)
            blendAt(off, c0, c1, c2, maskWeight(maskAt(off, px + i, cursorY), alpha));
    });
    endSpan(x, xLast);
}

void RasterTarget::blendLayerAt(int64_t offset, int32_t x, int32_t y, uint32_t value,
                                uint32_t alpha) {
    uint8_t *p = layerByte(writeLayer, x, y);
    if (!p) return;
    if (alpha > 255) alpha = 255;
    if (readMask) {
        const uint32_t m = maskAt(offset, x, y);
        if (m == 0) return;
        alpha = mul255(alpha, m);
    }
    int32_t l = *p;
    *p = (uint8_t)(l + ((((int32_t)(value & 0xff) - l) * (int32_t)(alpha + 1)) >> 8));
}

void RasterTarget::writeLayerPixel(uint32_t value, uint32_t alpha) {
    // blendLayerAt checks neither clip nor buffer, so the cursor is tested here.
    if (!writeLayer || !cursorWritable()) return;
    blendLayerAt(cursorOffset, cursorX, cursorY, value, alpha);
}

void RasterTarget::fillLayerSpan(int32_t &x, int32_t y, int32_t xLast, uint32_t value,
                                 uint32_t alpha) {
    int32_t skipped;
    int32_t n = writeLayer ? beginSpan(x, y, xLast, skipped) : 0;
    int64_t off = cursorOffset;
    int32_t px = cursorX;
    if (n > 0 && alpha >= 255 && !readMask) {
        // One run of the layer's row: the part of the span inside it.
        const LayerBuffer *l = writeLayer;
        const int64_t ay = (int64_t)cursorY + originY;
        int64_t a0 = (int64_t)px + originX, a1 = a0 + n;
        if (a0 < l->left) a0 = l->left;
        if (a1 > l->right) a1 = l->right;
        if (ay >= l->top && ay < l->bottom && a0 < a1)
            std::memset(l->bytes + (ay - l->top) * l->width + (a0 - l->left), (int)(value & 0xff),
                        (size_t)(a1 - a0));
        n = 0;
    }
    for (int32_t i = 0; i < n; ++i, off += bytesPerPixel, ++px)
        blendLayerAt(off, px, cursorY, value, alpha);
    endSpan(x, xLast);
}

void RasterTarget::blendMaskWeighted(int64_t offset, int32_t x, int32_t y, uint32_t c0, uint32_t c1,
                                     uint32_t c2, uint32_t alpha) {
    blendRaw(pixels + offset, c0, c1, c2, maskWeight(maskAt(offset, x, y), alpha));
}

void RasterTarget::blendMaskGated(int64_t offset, int32_t x, int32_t y, uint32_t c0, uint32_t c1,
                                  uint32_t c2, uint32_t alpha) {
    uint32_t m = maskAt(offset, x, y);
    if (m == 0) return;
    if (m < kOpaqueAlpha) alpha = maskWeight(m, alpha);
    blendRaw(pixels + offset, c0, c1, c2, alpha);
}

void RasterTarget::writeOpaqueMasked(int64_t offset, int32_t x, int32_t y, uint32_t packed,
                                     uint32_t c0, uint32_t c1, uint32_t c2) {
    uint32_t m = maskAt(offset, x, y);
    if (m == 0) return;
    if (m >= kOpaqueAlpha && format != kPixelFormat8)
        storeAt(pixels + offset, packed);
    else
        blendRaw(pixels + offset, c0, c1, c2, m);
}

}  // namespace tessel
