// Coverage resolution. One template serves the three quality levels: a unit
// column of 4 x 4 samples holds 1, 2 or 4 pixels per side, so a pixel has
// S x S samples with S = 4, 2 or 1. Columns that no edge touched are never
// sampled: while the sample-row windings agree they form one pending run
// that is filled as a span.
#include "render/resolve.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/paint.h"
#include "render/target.h"

namespace tessel {

void fillPaintSpan(Paint *paint, RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) {
    target.setCursor(x, y);
    paint->fillSpan(target, x, y, xLast);
}

namespace {

// The first flagged column in [u, end), or end. Eight flags are tested at
// a time, the last eight too (a hit past end counts as end); the flag table
// is padded so that loads from below end stay inside it.
inline int32_t nextFlagged(const uint8_t *flags, int32_t u, int32_t end) {
    while (u < end) {
        uint64_t w;
        std::memcpy(&w, flags + u, 8);
        if (w) {
            const int32_t v = u + (__builtin_ctzll(w) >> 3);  // little-endian: lowest byte first
            return v < end ? v : end;
        }
        u += 8;
    }
    return end;
}

// The same, knowing that only columns lo..hi of the band are flagged (lo is
// -32768 when none is).
inline int32_t nextFlagged(const uint8_t *flags, int32_t u, int32_t end, int32_t lo, int32_t hi) {
    if (lo == -32768 || u > hi) return end;
    if (u < lo) u = lo;
    int32_t stop = hi + 1 < end ? hi + 1 : end;
    int32_t v = nextFlagged(flags, u, stop);
    return v < stop ? v : end;
}

template <bool EvenOdd>
inline bool inside(uint32_t a) {
    return EvenOdd ? (a & 1u) != 0 : a != 0;
}

// Accumulates one 4 x 4 column into the four sample-row windings and counts
// the inside samples. With SSE2 the four rows run in parallel lanes: the
// cells are transposed so that each step adds one sample column to all rows.
#if defined(__SSE2__)
template <bool EvenOdd>
inline int32_t countColumn(const uint32_t *c, __m128i &v) {
    __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c));
    __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 4));
    __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 8));
    __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(c + 12));
    __m128i lo01 = _mm_unpacklo_epi32(r0, r1), lo23 = _mm_unpacklo_epi32(r2, r3);
    __m128i hi01 = _mm_unpackhi_epi32(r0, r1), hi23 = _mm_unpackhi_epi32(r2, r3);
    __m128i cols[4] = {_mm_unpacklo_epi64(lo01, lo23), _mm_unpackhi_epi64(lo01, lo23),
                       _mm_unpacklo_epi64(hi01, hi23), _mm_unpackhi_epi64(hi01, hi23)};
    __m128i n = _mm_setzero_si128();
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    for (int s = 0; s < 4; ++s) {
        v = _mm_add_epi32(v, cols[s]);
        // Even-odd counts odd windings; nonzero counts zeros (as -1 each).
        n = EvenOdd ? _mm_add_epi32(n, _mm_and_si128(v, one))
                    : _mm_add_epi32(n, _mm_cmpeq_epi32(v, zero));
    }
    n = _mm_add_epi32(n, _mm_shuffle_epi32(n, _MM_SHUFFLE(1, 0, 3, 2)));
    n = _mm_add_epi32(n, _mm_shuffle_epi32(n, _MM_SHUFFLE(2, 3, 0, 1)));
    int32_t sum = _mm_cvtsi128_si32(n);
    return EvenOdd ? sum : 16 + sum;
}
#endif

template <bool EvenOdd>
inline int32_t countColumn(const uint32_t *c, uint32_t *a) {
#if defined(__SSE2__)
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
    int32_t count = countColumn<EvenOdd>(c, v);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(a), v);
    return count;
#else
    int32_t count = 0;
    for (int32_t k = 0; k < 4; ++k) {
        uint32_t v = a[k];
        for (int32_t s = 0; s < 4; ++s) {
            v += c[k * 4 + s];
            count += inside<EvenOdd>(v);
        }
        a[k] = v;
    }
    return count;
#endif
}

inline int32_t windingIndex(const Renderer &r, uint32_t w) {
    int32_t v = (int32_t)w;
    uint32_t m = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
    uint32_t last = (uint32_t)(r.paintCount() - 1);
    return (int32_t)(m > last ? last : m);
}

Paint *selectEvenOdd(Renderer &r, uint32_t w) {
    return (w & 1u) && r.paintCount() > 1 ? r.paint(1) : nullptr;
}

Paint *selectNonZero(Renderer &r, uint32_t w) {
    return w != 0 && r.paintCount() > 1 ? r.paint(1) : nullptr;
}

Paint *selectByWinding(Renderer &r, uint32_t w) {
    if (w == 0 || r.paintCount() < 2) return nullptr;
    return r.paint(windingIndex(r, w));
}

// Painting without a mask, a resolver writes straight at byte offsets: the
// row's bounds are tested once, giving the area columns it may write.
struct DirectRow {
    bool direct = false;
    int64_t xLo = 1, xHi = 0;  // writable area columns, inclusive (none when xLo > xHi)
    int64_t base = 0;          // byte offset of area column 0 in this row

    DirectRow(const Renderer &r, const RasterTarget &t, int32_t y) {
        direct = r.renderMode() == kRenderPaint && !t.readMask && t.bytesPerPixel > 0;
        if (!direct) return;
        int64_t by = (int64_t)y - t.originY;
        if (by < t.clipYMin || by > t.clipYMax) return;
        const int64_t rowOffset = by * t.stride, bpp = t.bytesPerPixel;
        int64_t hi = t.clipXMax;
        // Only a stride too small for the clip runs past the buffer; the
        // division is left for that case.
        if (rowOffset + (hi + 1) * bpp > t.bufferSize) {
            int64_t room = t.bufferSize - rowOffset - bpp;
            hi = room < 0 ? -1 : room / bpp < hi ? room / bpp : hi;
        }
        if (hi < t.clipXMin) return;
        xLo = (int64_t)t.clipXMin + t.originX;
        xHi = hi + t.originX;
        base = rowOffset - (int64_t)t.originX * bpp;
    }
    // The byte offset of area column x, or -1 when it must not be written.
    int64_t offsetOf(const RasterTarget &t, int32_t x) const {
        return x >= xLo && x <= xHi ? base + (int64_t)x * t.bytesPerPixel : -1;
    }
};

// Columns [x, xEnd) of row y in one solid colour, painting without a mask:
// as fillSolidSpan would write them, with the row's bounds already tested
// and the cursor left alone (every writer here places it first).
inline void directSolidSpan(RasterTarget &t, const DirectRow &row, int32_t x, int32_t xEnd,
                            const uint8_t c[4]) {
    int64_t b0 = x > row.xLo ? x : row.xLo, b1 = xEnd - 1 < row.xHi ? xEnd - 1 : row.xHi;
    if (b0 > b1) return;
    t.blendRun(row.base + b0 * t.bytesPerPixel, (int32_t)(b1 - b0 + 1), c[0], c[1], c[2], c[3]);
}

// A pixel covered by `count` of 2^shift samples (or sample rows).
inline __attribute__((always_inline)) void writeCovered(Renderer &r, RasterTarget &t,
                                                        const DirectRow &row, Paint *p, int32_t x,
                                                        int32_t y, int32_t count, int32_t shift) {
    if (row.direct && r.solidFill()) {
        const uint8_t *c = r.solidColor();
        int64_t off = row.offsetOf(t, x);
        if (off >= 0) t.blendAt(off, c[0], c[1], c[2], (c[3] * count) >> shift);
        return;
    }
    if (row.direct) {
        int64_t off = row.offsetOf(t, x);
        if (off < 0) return;
        uint8_t c[4];
        p->colorAt(c, x, y);
        t.blendAt(off, c[0], c[1], c[2], (c[3] * count) >> shift);
        return;
    }
    t.setCursor(x, y);
    if (r.renderMode() == kRenderClipLayer) {
        t.writeLayerPixel(255, ((count << (8 - shift)) + 255) & 255);
        return;
    }
    uint8_t c[4];
    p->colorAt(c, x, y);
    int32_t alpha = (c[3] * count) >> shift;
    if (r.renderMode() == kRenderPaint)
        t.blendPixel(c[0], c[1], c[2], alpha);
    else
        t.writeLayerPixel(c[0], alpha);
}

// Paints by winding: each inside sample takes the paint of its own winding;
// the colours are averaged by weight. ids/ns list the paints and their
// sample counts.
inline void writeByWinding(Renderer &r, RasterTarget &t, int32_t x, int32_t y, const int32_t *ids,
                           const int32_t *ns, int32_t m, int32_t total, int32_t shift) {
    t.setCursor(x, y);
    if (r.renderMode() == kRenderClipLayer) {
        int32_t a = total << (8 - shift);
        t.writeLayerPixel(255, a > 255 ? 255 : a);
        return;
    }
    int64_t sw = 0, s0 = 0, s1 = 0, s2 = 0;
    for (int32_t j = 0; j < m; ++j) {
        Paint *p = r.paint(ids[j]);
        if (!p) continue;
        uint8_t c[4];
        p->colorAt(c, x, y);
        int64_t w = (int64_t)(c[3] * ns[j]) << (4 - shift);
        sw += w;
        s0 += c[0] * w;
        s1 += c[1] * w;
        s2 += c[2] * w;
    }
    // Every contributing paint transparent: nothing to draw, and nothing to
    // divide by.
    if (sw == 0) return;
    int32_t alpha = (int32_t)(sw >> 4);
    if (alpha > 255) alpha = 255;
    // The weighted mean by exact division: a reciprocal in 22 bits would
    // turn one opaque 255 into 254.
    int32_t c0 = (int32_t)(s0 / sw);
    int32_t c1 = (int32_t)(s1 / sw);
    int32_t c2 = (int32_t)(s2 / sw);
    if (r.renderMode() == kRenderPaint)
        t.blendPixel(c0, c1, c2, alpha);
    else
        t.writeLayerPixel(c0, alpha);
}

inline void addSample(int32_t *ids, int32_t *ns, int32_t &m, int32_t id) {
    for (int32_t j = 0; j < m; ++j) {
        if (ids[j] == id) {
            ++ns[j];
            return;
        }
    }
    ids[m] = id;
    ns[m] = 1;
    ++m;
}

#if defined(__SSE2__)
// One pixel row of a solid fill painted without a mask at quality 1, each
// column one pixel: what the general loop below writes, with the four
// sample-row windings held in one register across the columns.
template <bool EvenOdd>
void solidRowQ1(Renderer &r, RasterTarget &t, const DirectRow &direct, uint32_t *acc) {
    static constexpr int8_t kInsideRows[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    uint32_t *cells = r.band().cells();
    uint8_t *flags = r.band().flags();
    const int32_t x0 = r.band().resolveX0(), x1 = r.band().resolveX1();
    const uint8_t *sc = r.solidColor();
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(acc));
    // The sample rows inside, as a 4-bit mask.
    auto insideRows = [&]() {
        __m128i in = EvenOdd ? _mm_cmpeq_epi32(_mm_and_si128(a, one), one)
                             : _mm_xor_si128(_mm_cmpeq_epi32(a, zero), _mm_set1_epi32(-1));
        return _mm_movemask_ps(_mm_castsi128_ps(in));
    };
    int32_t runStart = x0;
    auto flush = [&](int32_t to) {
        if (to > x1) to = x1;
        if (runStart < to && inside<EvenOdd>((uint32_t)_mm_cvtsi128_si32(a)))
            directSolidSpan(t, direct, runStart, to, sc);
    };
    int32_t u = x0;
    while (u < x1) {
        if (!flags[u]) {
            const int32_t next =
                nextFlagged(flags, u + 1, x1, r.band().flaggedLow(), r.band().flaggedHigh());
            const __m128i first = _mm_shuffle_epi32(a, 0);
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, first)) == 0xffff) {
                u = next;
                continue;
            }
            // A horizontal boundary passes through these pixels: they share
            // one coverage up to the next flagged column.
            flush(u);
            const int32_t n = kInsideRows[insideRows()];
            if (n) {
                uint8_t c[4] = {sc[0], sc[1], sc[2], (uint8_t)((sc[3] * n) >> 2)};
                directSolidSpan(t, direct, u, next, c);
            }
            runStart = next;
            u = next;
            continue;
        }
        flush(u);
        uint32_t *c = cells + ((size_t)u << 4);
        const int32_t count = countColumn<EvenOdd>(c, a);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 4), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 8), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 12), zero);
        flags[u] = 0;
        // A fully covered column joins the run that follows.
        if (count == 16) {
            runStart = u;
        } else {
            if (count) {
                int64_t off = direct.offsetOf(t, u);
                if (off >= 0) t.blendAt(off, sc[0], sc[1], sc[2], (sc[3] * count) >> 4);
            }
            runStart = u + 1;
        }
        ++u;
    }
    flush(x1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(acc), a);
}
#endif

template <int Q, bool EvenOdd, bool ByWinding>
void resolveFill(Renderer &r, int32_t firstRow, int32_t endRow, uint32_t *acc, RasterTarget &t,
                 uint32_t *scratch) {
    (void)scratch;
    constexpr int32_t SH = Q - 1;  // pixels per unit column = 1 << SH
    constexpr int32_t P = 1 << SH;
    constexpr int32_t S = 4 >> SH;                                // samples per pixel side
    constexpr int32_t fullShift = 2 * (2 - SH < 0 ? 0 : 2 - SH);  // log2(S * S)
    constexpr int32_t rowShift = 2 - SH;                          // log2(S)
    uint32_t *cells = r.band().cells();
    uint8_t *flags = r.band().flags();
    const int32_t x0 = r.band().resolveX0(), x1 = r.band().resolveX1();
    const int32_t u0 = x0 >> SH, u1 = (x1 + P - 1) >> SH;
    Paint *single = r.paintCount() > 1 ? r.paint(1) : nullptr;
    PaintSelector select = r.paintSelector();

    for (int32_t pr = firstRow; pr < endRow; ++pr) {
        const int32_t y = r.band().resolveTop() + pr;
        const bool last = pr == endRow - 1;
        const DirectRow direct(r, t, y);
#if defined(__SSE2__)
        if constexpr (Q == 1 && !ByWinding) {
            if (r.solidFill() && direct.direct) {
                solidRowQ1<EvenOdd>(r, t, direct, acc + pr * S);
                continue;
            }
        }
#endif
        uint32_t a[S];
        for (int32_t k = 0; k < S; ++k) a[k] = acc[pr * S + k];
        int32_t runStart = x0;
        auto flush = [&](int32_t to) {
            if (to > x1) to = x1;
            if (runStart < to && inside<EvenOdd>(a[0])) {
                if (!ByWinding && r.solidFill() && direct.direct) {
                    directSolidSpan(t, direct, runStart, to, r.solidColor());
                } else if (!ByWinding && r.solidFill()) {
                    // Paint 1 is this solid colour: its span without the
                    // two calls through the paint.
                    int32_t x = runStart;
                    t.setCursor(x, y);
                    t.fillSolidSpan(x, y, to - 1, r.solidColor());
                } else if (Paint *p = select(r, a[0])) {
                    int32_t x = runStart;
                    fillPaintSpan(p, t, x, y, to - 1);
                }
            }
        };
        int32_t u = u0;
        while (u < u1) {
            if (!flags[u]) {
                bool equal = true;
                for (int32_t k = 1; k < S; ++k) equal &= a[k] == a[0];
                int32_t next =
                    nextFlagged(flags, u + 1, u1, r.band().flaggedLow(), r.band().flaggedHigh());
                if (equal) {
                    u = next;
                    continue;
                }
                // A horizontal boundary passes through these pixels: they
                // share one coverage up to the next flagged column.
                flush(u << SH);
                int32_t from = u << SH, to = next << SH;
                if (from < x0) from = x0;
                if (to > x1) to = x1;
                if (ByWinding) {
                    int32_t ids[S], ns[S], m = 0, total = 0;
                    for (int32_t k = 0; k < S; ++k) {
                        if (inside<false>(a[k])) {
                            addSample(ids, ns, m, windingIndex(r, a[k]));
                            ++total;
                        }
                    }
                    if (total && r.paintCount() > 1)
                        for (int32_t x = from; x < to; ++x)
                            writeByWinding(r, t, x, y, ids, ns, m, total, rowShift);
                } else {
                    int32_t n = 0;
                    for (int32_t k = 0; k < S; ++k) n += inside<EvenOdd>(a[k]);
                    if (n && direct.direct && r.solidFill()) {
                        // One colour and coverage: a span blends each pixel
                        // as writeCovered would.
                        if (from < to) {
                            const uint8_t *sc = r.solidColor();
                            uint8_t c[4] = {sc[0], sc[1], sc[2],
                                            (uint8_t)((sc[3] * n) >> rowShift)};
                            directSolidSpan(t, direct, from, to, c);
                        }
                    } else if (n && (single || r.renderMode() == kRenderClipLayer)) {
                        for (int32_t x = from; x < to; ++x)
                            writeCovered(r, t, direct, single, x, y, n, rowShift);
                    }
                }
                runStart = to > x0 ? to : x0;
                if (runStart < (next << SH)) runStart = next << SH;
                u = next;
                continue;
            }
            flush(u << SH);
            uint32_t *c = cells + ((size_t)u << 4);
            bool fullColumn = false;
            for (int32_t i = 0; i < P; ++i) {
                const int32_t x = (u << SH) + i;
                if (ByWinding) {
                    int32_t ids[S * S], ns[S * S], m = 0, total = 0;
                    for (int32_t k = 0; k < S; ++k) {
                        const uint32_t *row = c + ((pr * S + k) << 2) + i * S;
                        for (int32_t s = 0; s < S; ++s) {
                            a[k] += row[s];
                            if (a[k] != 0) {
                                addSample(ids, ns, m, windingIndex(r, a[k]));
                                ++total;
                            }
                        }
                    }
                    if (total && x >= x0 && x < x1 && r.paintCount() > 1)
                        writeByWinding(r, t, x, y, ids, ns, m, total, fullShift);
                } else {
                    int32_t count = 0;
                    if (Q == 1) {
                        count = countColumn<EvenOdd>(c, a);
                    } else {
                        for (int32_t k = 0; k < S; ++k) {
                            const uint32_t *row = c + ((pr * S + k) << 2) + i * S;
                            uint32_t v = a[k];
                            for (int32_t s = 0; s < S; ++s) {
                                v += row[s];
                                count += inside<EvenOdd>(v);
                            }
                            a[k] = v;
                        }
                    }
                    // A fully covered column joins the run that follows: every
                    // sample row ends inside, so the run is filled from here.
                    if (Q == 1 && count == 16) {
                        fullColumn = true;
                    } else if (count && x >= x0 && x < x1 &&
                               (single || r.renderMode() == kRenderClipLayer)) {
                        writeCovered(r, t, direct, single, x, y, count, fullShift);
                    }
                }
            }
            if (last) {
                std::memset(c, 0, 16 * sizeof(uint32_t));
                flags[u] = 0;
            }
            runStart = fullColumn ? u : (u + 1) << SH;
            ++u;
        }
        flush(x1);
        for (int32_t k = 0; k < S; ++k) acc[pr * S + k] = a[k];
    }
    // Rows of the band outside the clip may still hold cells: clear every
    // column that is flagged.
    if (endRow <= firstRow) {
        for (int32_t u = nextFlagged(flags, u0, u1); u < u1; u = nextFlagged(flags, u + 1, u1)) {
            std::memset(cells + ((size_t)u << 4), 0, 16 * sizeof(uint32_t));
            flags[u] = 0;
        }
    }
}

#if defined(__SSE2__)
// One pixel row of a stroke layer painted without a mask at quality 1: what
// the general loop below writes, the windings held in one register.
void strokeRowQ1(Renderer &r, uint32_t *acc, const uint8_t color[4], RasterTarget &t,
                 const DirectRow &direct, int32_t firstColumn, int32_t endColumn) {
    static constexpr int8_t kZeroRows[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    uint32_t *cells = r.band().cells();
    uint8_t *flags = r.band().flags();
    const int16_t *ranges = r.band().ranges();
    const int32_t count = r.band().rangeCount();
    const uint32_t alpha = color[3];
    const __m128i zero = _mm_setzero_si128();
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(acc));
    // Untouched columns share the sample-row windings, so one coverage.
    auto span = [&](int32_t from, int32_t to) {
        if (from < firstColumn) from = firstColumn;
        if (to > endColumn) to = endColumn;
        if (from >= to) return;
        const int32_t n =
            4 - kZeroRows[_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, zero)))];
        if (!n) return;
        uint8_t c[4] = {color[0], color[1], color[2], (uint8_t)((alpha * n) >> 2)};
        directSolidSpan(t, direct, from, to, c);
    };
    int32_t cur = firstColumn;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t lo = ranges[2 * i], hi = ranges[2 * i + 1];
        span(cur, lo);
        for (int32_t u = lo; u < hi;) {
            if (!flags[u]) {
                const int32_t next = nextFlagged(flags, u + 1, hi);
                span(u, next);
                u = next;
                continue;
            }
            uint32_t *c = cells + ((size_t)u << 4);
            const int32_t n = countColumn<false>(c, a);
            if (n && u >= firstColumn && u < endColumn) {
                int64_t off = direct.offsetOf(t, u);
                if (off >= 0) t.blendAt(off, color[0], color[1], color[2], (alpha * n) >> 4);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(c), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 4), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 8), zero);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(c + 12), zero);
            flags[u] = 0;
            ++u;
        }
        cur = hi;
    }
    span(cur, endColumn);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(acc), a);
}
#endif

// Columns x..xLast of row y through a stroke's paint, each covered by n of
// 2^shift samples.
inline void paintCovered(Paint *paint, RasterTarget &t, int32_t x, int32_t y, int32_t xLast,
                         int32_t n, int32_t shift) {
    t.setCursor(x, y);
    paint->fillSpanCovered(t, x, y, xLast, (uint32_t)n, shift);
}

template <int Q>
void resolveStroke(Renderer &r, uint32_t *acc, const uint8_t color[4], Paint *paint,
                   RasterTarget &t, int32_t firstColumn, int32_t firstRow, int32_t endColumn,
                   int32_t endRow) {
    constexpr int32_t SH = Q - 1;
    constexpr int32_t P = 1 << SH;
    constexpr int32_t S = 4 >> SH;
    constexpr int32_t fullShift = 2 * (2 - SH);
    constexpr int32_t rowShift = 2 - SH;
    uint32_t *cells = r.band().cells();
    uint8_t *flags = r.band().flags();
    const int16_t *ranges = r.band().ranges();
    const int32_t count = r.band().rangeCount();
    const int32_t alpha = color[3];

    for (int32_t pr = firstRow; pr < endRow; ++pr) {
        const int32_t y = r.band().resolveTop() + pr;
        const bool last = pr == endRow - 1;
        const DirectRow direct(r, t, y);
#if defined(__SSE2__)
        if constexpr (Q == 1) {
            if (direct.direct && !paint) {
                strokeRowQ1(r, acc + pr * S, color, t, direct, firstColumn, endColumn);
                continue;
            }
        }
#endif
        uint32_t a[S];
        for (int32_t k = 0; k < S; ++k) a[k] = acc[pr * S + k];
        auto gap = [&](int32_t from, int32_t to) {
            if (from < firstColumn) from = firstColumn;
            if (to > endColumn) to = endColumn;
            if (from >= to) return;
            int32_t n = 0;
            for (int32_t k = 0; k < S; ++k) n += a[k] != 0;
            if (!n) return;
            if (paint) return paintCovered(paint, t, from, y, to - 1, n, rowShift);
            uint8_t c[4] = {color[0], color[1], color[2], (uint8_t)((alpha * n) >> rowShift)};
            if (direct.direct) {
                directSolidSpan(t, direct, from, to, c);
                return;
            }
            int32_t x = from;
            t.setCursor(x, y);
            t.fillSolidSpan(x, y, to - 1, c);
        };
        int32_t cur = firstColumn;
        for (int32_t i = 0; i < count; ++i) {
            int32_t lo = ranges[2 * i], hi = ranges[2 * i + 1];
            gap(cur, lo << SH);
            for (int32_t u = lo; u < hi;) {
                uint32_t *c = cells + ((size_t)u << 4);
                if (flags[u]) {
                    for (int32_t i2 = 0; i2 < P; ++i2) {
                        int32_t n = 0;
                        if (Q == 1) {
                            n = countColumn<false>(c, a);
                        } else {
                            for (int32_t k = 0; k < S; ++k) {
                                const uint32_t *row = c + ((pr * S + k) << 2) + i2 * S;
                                for (int32_t s = 0; s < S; ++s) {
                                    a[k] += row[s];
                                    n += a[k] != 0;
                                }
                            }
                        }
                        int32_t x = (u << SH) + i2;
                        if (n && x >= firstColumn && x < endColumn) {
                            const uint32_t cover = (uint32_t)((alpha * n) >> fullShift);
                            if (paint) {
                                paintCovered(paint, t, x, y, x, n, fullShift);
                            } else if (direct.direct) {
                                int64_t off = direct.offsetOf(t, x);
                                if (off >= 0) t.blendAt(off, color[0], color[1], color[2], cover);
                            } else {
                                t.setCursor(x, y);
                                t.blendPixel(color[0], color[1], color[2], cover);
                            }
                        }
                    }
                    if (last) {
                        std::memset(c, 0, 16 * sizeof(uint32_t));
                        flags[u] = 0;
                    }
                    ++u;
                    continue;
                }
                // Untouched columns up to the next flagged one share the
                // sample-row windings, so they share one coverage.
                const int32_t next = nextFlagged(flags, u + 1, hi);
                int32_t n = 0;
                for (int32_t k = 0; k < S; ++k) n += a[k] != 0;
                if (n) {
                    int32_t from = u << SH, to = next << SH;
                    if (from < firstColumn) from = firstColumn;
                    if (to > endColumn) to = endColumn;
                    const uint32_t cover = (uint32_t)((alpha * n) >> rowShift);
                    if (from < to && paint) {
                        paintCovered(paint, t, from, y, to - 1, n, rowShift);
                    } else if (from < to && !t.readMask) {
                        // Without a mask a span blends each pixel exactly as
                        // blendPixel does.
                        uint8_t span[4] = {color[0], color[1], color[2], (uint8_t)cover};
                        if (direct.direct) {
                            directSolidSpan(t, direct, from, to, span);
                        } else {
                            int32_t x = from;
                            t.setCursor(x, y);
                            t.fillSolidSpan(x, y, to - 1, span);
                        }
                    } else if (from < to) {
                        t.blendPixels(from, y, to - 1, color[0], color[1], color[2], cover);
                    }
                }
                u = next;
            }
            cur = hi << SH;
        }
        gap(cur, endColumn);
        for (int32_t k = 0; k < S; ++k) acc[pr * S + k] = a[k];
    }
    if (endRow <= firstRow) {
        for (int32_t i = 0; i < count; ++i)
            for (int32_t u = ranges[2 * i]; u < ranges[2 * i + 1]; ++u) {
                std::memset(cells + ((size_t)u << 4), 0, 16 * sizeof(uint32_t));
                flags[u] = 0;
            }
    }
}

}  // namespace

RowResolver selectRowResolver(int32_t quality, int32_t fillRule, int32_t paintMode) {
    bool evenOdd = fillRule == kFillEvenOdd;
    bool byWinding = !evenOdd && paintMode != 1;
    switch (quality) {
        case 2:
            return evenOdd     ? resolveFill<2, true, false>
                   : byWinding ? resolveFill<2, false, true>
                               : resolveFill<2, false, false>;
        case 3:
            return evenOdd     ? resolveFill<3, true, false>
                   : byWinding ? resolveFill<3, false, true>
                               : resolveFill<3, false, false>;
        default:
            return evenOdd     ? resolveFill<1, true, false>
                   : byWinding ? resolveFill<1, false, true>
                               : resolveFill<1, false, false>;
    }
}

StrokeRowResolver selectStrokeRowResolver(int32_t quality) {
    switch (quality) {
        case 2: return resolveStroke<2>;
        case 3: return resolveStroke<3>;
        default: return resolveStroke<1>;
    }
}

PaintSelector selectPaintSelector(int32_t fillRule, int32_t paintMode) {
    if (fillRule == kFillEvenOdd) return selectEvenOdd;
    return paintMode == 1 ? selectNonZero : selectByWinding;
}

}  // namespace tessel
