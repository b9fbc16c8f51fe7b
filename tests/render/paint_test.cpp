// Paints: ramps, spreads, gradient geometry and the degenerate cases
// (zero-length vectors, unordered stops, steps of zero).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "render/paint.h"

namespace tessel {
namespace {

struct PaintDeleter {
    void operator()(Paint *p) const { delete p; }
};
using PaintPtr = std::unique_ptr<Paint, PaintDeleter>;
struct DescriptorDeleter {
    void operator()(PaintDescriptor *d) const { destroyPaintDescriptor(d); }
};
using DescriptorPtr = std::unique_ptr<PaintDescriptor, DescriptorDeleter>;

// Gradient space x in [-819.2, 819.2] onto device x in [0, 256] (so pixel k
// is ramp entry k), constant along y; `rotate` turns it into a vertical
// gradient (entries along device y).
Matrix gradientMatrix(bool vertical = false, Fixed scale = 5120) {
    Matrix m = kIdentityMatrix;
    if (vertical) {
        m = {0, scale, 0, scale, 0, 128 << 15};
        m.c = kFixedOne;  // gradient y -> device x, keeps it invertible
        m.a = 0;
        m.b = scale;
        m.d = 0;
        m.e = 0;
    } else {
        m = {scale, 0, 128 << 15, 0, kFixedOne, 0};
    }
    return m;
}

DescriptorPtr gradient(int32_t kind, std::vector<PaintStop> stops, int32_t spread, const Matrix *m,
                       const ColorTransform *ct = nullptr, Fixed fx = 0, Fixed fy = 0) {
    return DescriptorPtr(createGradientPaintDescriptor(kind, m, ct, stops.data(),
                                                       (int32_t)stops.size(), spread, fx, fy));
}

PaintPtr make(const PaintDescriptor *d, int32_t mode = kRenderPaint, bool swap = false) {
    PaintContext ctx;
    ctx.renderMode = mode;
    ctx.swapRedBlue = swap;
    bool oom = true;
    PaintPtr p(makePaint(d, ctx, &oom));
    EXPECT_FALSE(oom);
    return p;
}

std::vector<int> colorAt(Paint &p, int32_t x, int32_t y = 0) {
    uint8_t out[4];
    p.colorAt(out, x, y);
    return {out[0], out[1], out[2], out[3]};
}

const PaintStop kRed = {0, 255, 0, 0, 255}, kBlue = {255, 0, 0, 255, 255};

TEST(SolidPaint, ColourLayerValuesAndSwap) {
    DescriptorPtr white(createSolidPaintDescriptor(255, 255, 255, 255, nullptr));
    DescriptorPtr green(createSolidPaintDescriptor(0, 255, 0, 255, nullptr));
    DescriptorPtr orange(createSolidPaintDescriptor(255, 128, 0, 200, nullptr));
    EXPECT_EQ(colorAt(*make(white.get(), kRenderMaskLayer), 0)[0], 255);
    EXPECT_EQ(colorAt(*make(green.get(), kRenderMaskLayer), 0)[0], 182);
    EXPECT_EQ(colorAt(*make(orange.get(), kRenderClipLayer), 0),
              (std::vector<int>{255, 255, 255, 255}));  // clip layers cover
    EXPECT_EQ(colorAt(*make(orange.get()), 3), (std::vector<int>{255, 128, 0, 200}));
    EXPECT_EQ(colorAt(*make(orange.get(), kRenderPaint, true), 3),
              (std::vector<int>{0, 128, 255, 200}));
    ColorTransform half = {128, 0, 256, 0, 0, 10, 256, 0};
    DescriptorPtr t(createSolidPaintDescriptor(255, 128, 0, 200, &half));
    EXPECT_EQ(colorAt(*make(t.get()), 0), (std::vector<int>{255, 10, 0, 100}));
}

TEST(SolidPaint, UnknownKindPaintsNothing) {
    DescriptorPtr d(createSolidPaintDescriptor(1, 2, 3, 255, nullptr));
    d->kind = 7;
    PaintContext ctx;
    bool oom = true;
    EXPECT_EQ(makePaint(d.get(), ctx, &oom), nullptr);
    EXPECT_FALSE(oom);
    EXPECT_EQ(makePaint(nullptr, ctx, &oom), nullptr);
}

TEST(LinearGradient, RampInterpolatesBetweenStops) {
    Matrix m = gradientMatrix();
    auto d = gradient(kPaintLinearGradient, {kRed, kBlue}, kSpreadPad, &m);
    PaintPtr p = make(d.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(colorAt(*p, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(colorAt(*p, 128),
              (std::vector<int>{255 + (-255 * 128) / 255, 0, (255 * 128) / 255, 255}));
    EXPECT_EQ(colorAt(*p, 300), (std::vector<int>{0, 0, 255, 255}));
}

TEST(LinearGradient, RampEntriesFollowTheStopFormulaExactly) {
    // Entry k between stops at offsets o0 < o1 (positions halved when
    // reflecting) is c0 + ((c1 - c0) * num) / (o1 - o0), truncated, with num
    // counted from the first entry after o0 (odd steps when reflecting).
    // Four pixels or more per entry: sweeping the row visits every entry in
    // order, so the row's run of distinct colours is the ramp's.
    Matrix m = gradientMatrix(false, 20480);  // the vector on device x -384..640
    const std::vector<PaintStop> ramps[] = {
        {{0, 255, 0, 10, 255}, {255, 0, 255, 200, 255}},
        {{20, 3, 250, 128, 90}, {97, 251, 2, 128, 255}, {98, 0, 0, 0, 0}, {240, 17, 99, 201, 33}},
        {{0, 0, 0, 0, 255}, {7, 255, 255, 255, 255}, {200, 1, 254, 77, 255}},
    };
    auto distinct = [](const std::vector<std::vector<int>> &colours) {
        std::vector<std::vector<int>> out;
        for (const auto &c : colours)
            if (out.empty() || out.back() != c) out.push_back(c);
        return out;
    };
    for (const std::vector<PaintStop> &stops : ramps) {
        for (int32_t spread : {kSpreadPad, kSpreadReflect}) {
            SCOPED_TRACE(testing::Message() << stops.size() << " stops, spread " << spread);
            auto d = gradient(kPaintLinearGradient, stops, spread, &m);
            PaintPtr p = make(d.get());
            ASSERT_TRUE(p);
            bool reflect = spread == kSpreadReflect;
            const PaintStop &first = stops.front(), &end = stops.back();
            std::vector<std::vector<int>> want(256, {end.red, end.green, end.blue, end.alpha});
            int firstPos = reflect ? (int)first.offset >> 1 : (int)first.offset;
            for (int k = 0; k <= firstPos; ++k)
                want[k] = {first.red, first.green, first.blue, first.alpha};
            for (size_t i = 1; i < stops.size(); ++i) {
                const PaintStop &a = stops[i - 1], &b = stops[i];
                int pa = reflect ? (int)a.offset >> 1 : (int)a.offset;
                int pb = reflect ? (int)b.offset >> 1 : (int)b.offset;
                int ca[4] = {a.red, a.green, a.blue, a.alpha};
                int cb[4] = {b.red, b.green, b.blue, b.alpha};
                for (int k = pa + 1; k <= pb; ++k) {
                    int j = k - pa, num = reflect ? 2 * j - 1 : j;
                    for (int ch = 0; ch < 4; ++ch)
                        want[k][ch] =
                            ca[ch] + ((cb[ch] - ca[ch]) * num) / (int)(b.offset - a.offset);
                }
            }
            if (reflect)
                for (int k = 0; k < 128; ++k) want[255 - k] = want[k];
            // Reflecting, the vector spans entries 0..127 and its mirror the
            // next 1024 pixels (entry 255 equals entry 0); the sweep starts
            // where entry 0 does, before it lie the mirrored entries.
            std::vector<std::vector<int>> row;
            for (int32_t x = reflect ? -384 : -400; x <= (reflect ? 1700 : 660); ++x)
                row.push_back(colorAt(*p, x));
            std::vector<std::vector<int>> seen = distinct(row), ramp = distinct(want);
            if (reflect && seen.size() > ramp.size()) seen.resize(ramp.size());  // wrapped on
            ASSERT_EQ(seen.size(), ramp.size());
            for (size_t i = 0; i < ramp.size(); ++i) ASSERT_EQ(seen[i], ramp[i]) << "colour " << i;
        }
    }
}

TEST(LinearGradient, SpreadMethodsBeyondTheVector) {
    Matrix m = gradientMatrix();
    struct Case {
        int32_t spread;
        int32_t x;
        int red;
    } cases[] = {
        {kSpreadPad, -40, 255},          {kSpreadPad, 300, 0},
        {kSpreadPad, 5000, 0},           {kSpreadRepeat, 259, 253},
        {kSpreadRepeat, 256 + 128, 127}, {kSpreadReflect, 250, 6},
        {kSpreadReflect, 262, 6},        {kSpreadReflect, 513, 253},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.spread << " at " << c.x);
        auto d = gradient(kPaintLinearGradient, {kRed, kBlue}, c.spread, &m);
        PaintPtr p = make(d.get());
        ASSERT_TRUE(p);
        EXPECT_NEAR(colorAt(*p, c.x)[0], c.red, 4);
    }
}

TEST(LinearGradient, StopsAreClampedAscendingAndFirstStopFillsTheStart) {
    Matrix m = gradientMatrix();
    PaintStop a = {100, 0, 255, 0, 255}, b = {50, 255, 255, 255, 255}, c = {255, 0, 0, 0, 255};
    auto d = gradient(kPaintLinearGradient, {a, b, c}, kSpreadPad, &m);
    PaintPtr p = make(d.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(colorAt(*p, 0), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(colorAt(*p, 100), (std::vector<int>{0, 255, 0, 255}));
    // Stop b moved up to 100: the ramp after 100 runs from white to black.
    EXPECT_EQ(colorAt(*p, 101)[0], 255 - 255 / 155);
    EXPECT_EQ(colorAt(*p, 300), (std::vector<int>{0, 0, 0, 255}));
}

TEST(LinearGradient, ZeroLengthVectorPaintsTheLastStop) {
    Matrix zero = {0, 0, 100 << 15, 0, 0, 0};
    auto d = gradient(kPaintLinearGradient, {kRed, kBlue}, kSpreadPad, &zero);
    PaintPtr p = make(d.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(colorAt(*p, 0), (std::vector<int>{0, 0, 255, 255}));
    auto r = gradient(kPaintRadialGradient, {kRed, kBlue}, kSpreadPad, &zero);
    PaintPtr q = make(r.get());
    ASSERT_TRUE(q);
    EXPECT_EQ(colorAt(*q, 50, 50), (std::vector<int>{0, 0, 255, 255}));
}

TEST(LinearGradient, NoStopsPaintsNothing) {
    Matrix m = gradientMatrix();
    auto d = gradient(kPaintLinearGradient, {}, kSpreadPad, &m);
    PaintContext ctx;
    bool oom = true;
    EXPECT_EQ(makePaint(d.get(), ctx, &oom), nullptr);
    EXPECT_FALSE(oom);
}

std::vector<uint8_t> spanBytes(Paint &p, int32_t format, int32_t width, int32_t y, int32_t x0,
                               int32_t x1) {
    int32_t bpp = bytesPerPixelOf(format);
    int32_t stride = width * bpp;
    std::vector<uint8_t> bytes((size_t)stride * (y + 1), 0);
    RasterTarget t;
    TargetBitmap b{0, 0, width, y + 1, format, stride, bytes.data()};
    t.setTargetBitmap(b, 0, 0);
    int32_t x = x0;
    t.setCursor(x, y);
    p.fillSpan(t, x, y, x1);
    EXPECT_EQ(x, x1 + 1);
    EXPECT_EQ(t.cursorX, x1 + 1);
    return std::vector<uint8_t>(bytes.begin() + (size_t)stride * y, bytes.end());
}

TEST(LinearGradient, PadSpanMatchesColorAtAcrossBothEnds) {
    Matrix m = gradientMatrix();
    for (int32_t spread : {kSpreadPad, kSpreadRepeat, kSpreadReflect}) {
        SCOPED_TRACE(spread);
        auto d = gradient(kPaintLinearGradient, {kRed, kBlue}, spread, &m);
        PaintPtr p = make(d.get());
        std::vector<uint8_t> row = spanBytes(*p, 24, 400, 0, 0, 399);
        for (int x = 0; x < 400; x += 7) {
            std::vector<int> c = colorAt(*p, x);
            EXPECT_EQ(row[x * 3 + 2], c[0]) << x;
            EXPECT_EQ(row[x * 3 + 0], c[2]) << x;
        }
    }
}

TEST(LinearGradient, VerticalGradientHasAZeroStepAlongTheRow) {
    // No division by the per-pixel step of 0: the whole row is one entry.
    Matrix m = gradientMatrix(true);
    auto d = gradient(kPaintLinearGradient, {kRed, kBlue}, kSpreadPad, &m);
    PaintPtr p = make(d.get());
    ASSERT_TRUE(p);
    for (int32_t y : {0, 100, 300}) {
        std::vector<uint8_t> row = spanBytes(*p, 24, 50, y, 0, 49);
        for (int x = 1; x < 50; ++x) ASSERT_EQ(row[x * 3 + 2], row[2]);
        EXPECT_EQ(row[2], colorAt(*p, 0, y)[0]);
    }
}

TEST(LinearGradient, TransparentStopsBlendAndMaskLayersGetLuminance) {
    Matrix m = gradientMatrix();
    PaintStop clear = {0, 255, 255, 255, 0}, white = {255, 255, 255, 255, 255};
    auto d = gradient(kPaintLinearGradient, {clear, white}, kSpreadPad, &m);
    PaintPtr p = make(d.get());
    std::vector<uint8_t> row = spanBytes(*p, 8, 300, 0, 0, 299);
    EXPECT_EQ(row[0], 0);
    EXPECT_EQ(row[290], 255);
    EXPECT_NEAR(row[128], 128, 2);
    PaintPtr mask = make(d.get(), kRenderMaskLayer);
    EXPECT_EQ(colorAt(*mask, 200)[0], 255);
}

TEST(RadialGradient, CentredAndFocalFormulas) {
    // Circle radius 819.2 in gradient space onto a 100-pixel radius at
    // (128, 128): scale 100 / 819.2.
    Fixed s = 4000;
    Matrix m = {s, 0, 128 << 15, 0, s, 128 << 15};
    auto centred = gradient(kPaintRadialGradient, {kRed, kBlue}, kSpreadPad, &m, nullptr, 128 << 15,
                            128 << 15);
    PaintPtr p = make(centred.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(colorAt(*p, 128, 128)[0], 255);
    EXPECT_NEAR(colorAt(*p, 178, 128)[0], 128, 4);
    EXPECT_NEAR(colorAt(*p, 128, 178)[0], 128, 4);
    EXPECT_EQ(colorAt(*p, 250, 250)[0], 0);
    // Focal point half way to the left edge: t = 0 there, and the colour
    // grows faster towards the near side of the circle.
    auto focal =
        gradient(kPaintRadialGradient, {kRed, kBlue}, kSpreadPad, &m, nullptr, 78 << 15, 128 << 15);
    PaintPtr f = make(focal.get());
    ASSERT_TRUE(f);
    EXPECT_NEAR(colorAt(*f, 78, 128)[0], 255, 2);
    EXPECT_LT(colorAt(*f, 53, 128)[0], colorAt(*f, 103, 128)[0]);
    EXPECT_NEAR(colorAt(*f, 29, 128)[0], 0, 8);
    EXPECT_EQ(colorAt(*f, 20, 128)[0], 0);
    std::vector<uint8_t> row = spanBytes(*f, 4128, 256, 128, 0, 255);
    EXPECT_NEAR(row[78 * 4], 255, 2);
    EXPECT_NEAR(row[228 * 4 + 2], 255, 2);
    EXPECT_EQ(row[240 * 4 + 2], 255);
}

TEST(RadialGradient, FocalPointOnTheCircleDoesNotTrap) {
    Fixed s = 4000;
    Matrix m = {s, 0, 128 << 15, 0, s, 128 << 15};
    for (Fixed fx : {28 << 15, 27 << 15, -(30000 << 15)}) {
        auto d =
            gradient(kPaintRadialGradient, {kRed, kBlue}, kSpreadPad, &m, nullptr, fx, 128 << 15);
        PaintPtr p = make(d.get());
        ASSERT_TRUE(p);
        spanBytes(*p, 24, 256, 128, 0, 255);
    }
}

TEST(RadialGradient, TinyCircleEvaluatedFarAwayStaysDefined) {
    // A circle a few units across: gradient coordinates of distant pixels
    // are huge, their squares must not overflow.
    Matrix m = {1, 0, 10 << 15, 0, 1, 10 << 15};
    for (int32_t spread : {kSpreadPad, kSpreadRepeat}) {
        for (Fixed fx : {10 << 15, 11 << 15}) {
            auto d =
                gradient(kPaintRadialGradient, {kRed, kBlue}, spread, &m, nullptr, fx, 10 << 15);
            PaintPtr p = make(d.get());
            ASSERT_TRUE(p);
            std::vector<uint8_t> row = spanBytes(*p, 24, 4000, 3999, 0, 3999);
            std::vector<int> far = colorAt(*p, 2000000000, -2000000000);
            if (spread == kSpreadPad) {
                EXPECT_EQ(row[3000 * 3], 255);  // blue, the last stop
                EXPECT_EQ(far[2], 255);
            }
        }
    }
}

TEST(RadialGradient, FloorSqrtIsExact) {
    for (uint64_t n = 0; n < (1u << 20); ++n) {
        uint32_t r = floorSqrt(n);
        ASSERT_TRUE((uint64_t)r * r <= n && ((uint64_t)r + 1) * (r + 1) > n) << n;
    }
    // Around the squares of roots up to 2^31 (every bit length of n).
    for (uint64_t r = 1; r < (1ull << 31); r = r * 3 / 2 + 1) {
        for (uint64_t root : {r - 1, r, r + 1}) {
            uint64_t sq = root * root;
            EXPECT_EQ(floorSqrt(sq), root) << sq;
            EXPECT_EQ(floorSqrt(sq + 2 * root), root) << sq;  // (root + 1)^2 - 1
            if (sq) {
                EXPECT_EQ(floorSqrt(sq - 1), root - 1) << sq;
            }
        }
    }
    EXPECT_EQ(floorSqrt((1ull << 62) - 1), (1u << 31) - 1);
    // Scattered values of every size.
    uint64_t x = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 200000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        uint64_t n = x >> (2 + (i % 46));
        uint64_t r = floorSqrt(n);
        ASSERT_TRUE(r * r <= n && (r + 1) * (r + 1) > n) << n;
    }
}

// A gradient kind, its matrix and (radial) focal point.
struct GradientCase {
    int32_t kind;
    Matrix m;
    Fixed fx, fy;
};

// Ramp entry k is red k (pad and repeat).
const std::vector<PaintStop> kIdentityRamp = {{0, 0, 0, 0, 255}, {255, 255, 0, 0, 255}};

TEST(Gradients, SpansWriteWhatColorAtGivesEveryPixel) {
    // Spans take their own loops per kind, spread and format; a fully
    // covered pixel must come out as colorAt's colour blended at its alpha,
    // in paint and in mask-layer mode.
    const Fixed s = 4000;
    const GradientCase kinds[] = {
        {kPaintLinearGradient, {5120, 1500, 128 << 15, -700, kFixedOne, 0}, 0, 0},
        {kPaintLinearGradient, gradientMatrix(true), 0, 0},  // one entry per row
        {kPaintRadialGradient, {s, 0, 128 << 15, 0, s, 128 << 15}, 128 << 15, 128 << 15},
        {kPaintRadialGradient, {s, 0, 128 << 15, 0, s, 128 << 15}, 78 << 15, 120 << 15},
        {kPaintRadialGradient, {600, 90, 100 << 15, 40, 500, 60 << 15}, 100 << 15, 60 << 15},
    };
    const PaintStop clearGreen = {0, 0, 255, 0, 0}, halfRed = {90, 255, 0, 0, 128},
                    blue = {255, 0, 0, 255, 255};
    const std::vector<std::vector<PaintStop>> ramps = {{kRed, kBlue}, {clearGreen, halfRed, blue}};
    for (const GradientCase &k : kinds) {
        for (int32_t spread : {kSpreadPad, kSpreadRepeat, kSpreadReflect}) {
            for (const std::vector<PaintStop> &stops : ramps) {
                auto d = gradient(k.kind, stops, spread, &k.m, nullptr, k.fx, k.fy);
                for (int32_t mode : {kRenderPaint, kRenderMaskLayer}) {
                    for (int32_t format : {24, 8, 16, 4128}) {
                        if (mode == kRenderMaskLayer && format != 24) continue;
                        SCOPED_TRACE(testing::Message()
                                     << "kind " << k.kind << " m.a " << k.m.a << " spread "
                                     << spread << " stops " << stops.size() << " mode " << mode
                                     << " format " << format);
                        PaintPtr span = make(d.get(), mode), single = make(d.get(), mode);
                        ASSERT_TRUE(span && single);
                        const int32_t w = 600, h = 3, bpp = bytesPerPixelOf(format);
                        std::vector<uint8_t> a((size_t)w * bpp * h), b;
                        for (size_t i = 0; i < a.size(); ++i) a[i] = (uint8_t)(i * 29 + (i >> 5));
                        // Stored alphas of 4128 kept above 0: a clear pad run
                        // is skipped, where alpha 0 would premultiply into a
                        // transparent pixel.
                        if (format == 4128)
                            for (size_t i = 3; i < a.size(); i += 4) a[i] |= 1;
                        b = a;
                        RasterTarget ta, tb;
                        TargetBitmap bm{0, 0, w, h, format, w * bpp, a.data()};
                        ta.setTargetBitmap(bm, 0, 0);
                        bm.pixels = b.data();
                        tb.setTargetBitmap(bm, 0, 0);
                        LayerBuffer *la = nullptr, *lb = nullptr;
                        if (mode == kRenderMaskLayer) {
                            la = createLayerBuffer(ta);
                            lb = createLayerBuffer(tb);
                            ASSERT_TRUE(la && lb);
                            ta.writeLayer = la;
                            tb.writeLayer = lb;
                        }
                        for (int32_t y = 0; y < h; ++y) {
                            int32_t x = y * 7;
                            ta.setCursor(x, y);
                            span->fillSpan(ta, x, y, w - 1);
                            for (int32_t px = y * 7; px < w; ++px) {
                                uint8_t c[4];
                                single->colorAt(c, px, y);
                                tb.setCursor(px, y);
                                if (mode == kRenderPaint)
                                    tb.blendPixel(c[0], c[1], c[2], c[3]);
                                else
                                    tb.writeLayerPixel(c[0], c[3]);
                            }
                        }
                        EXPECT_EQ(a, b);
                        if (la) {
                            EXPECT_EQ(0, std::memcmp(la->bytes, lb->bytes, (size_t)la->size));
                            destroyLayerBuffer(la);
                            destroyLayerBuffer(lb);
                        }
                    }
                }
            }
        }
    }
}

TEST(Gradients, SpanEntriesMatchPerPixelEntriesAcrossTransformsAndOffsets) {
    // A ramp whose entry k is red k (pad and repeat): the span loops, chunked
    // and with or without the clamp, must pick every pixel's entry as colorAt
    // does, wherever the span starts and however long it is. Tiny circles
    // put far pixels past the clamp, so that runs straddle its edge.
    const Fixed s = 4000;
    const GradientCase cases[] = {
        {kPaintLinearGradient, {5120, 1500, 128 << 15, -700, kFixedOne, 0}, 0, 0},
        {kPaintLinearGradient, {-90, 7, 300 << 15, 13, 2, 9 << 15}, 0, 0},
        {kPaintRadialGradient, {s, 0, 128 << 15, 0, s, 128 << 15}, 128 << 15, 128 << 15},
        {kPaintRadialGradient, {s, 0, 128 << 15, 0, s, 128 << 15}, 78 << 15, 120 << 15},
        {kPaintRadialGradient, {s, 0, 128 << 15, 0, s, 128 << 15}, 200 << 15, 60 << 15},
        {kPaintRadialGradient, {s, 0, 128 << 15, 0, s, 128 << 15}, 29 << 15, 128 << 15},
        {kPaintRadialGradient, {600, 90, 100 << 15, 40, 500, 60 << 15}, 100 << 15, 60 << 15},
        {kPaintRadialGradient, {3000, -2500, 90 << 15, 1800, 2200, 40 << 15}, 95 << 15, 30 << 15},
        {kPaintRadialGradient, {2, 0, 10 << 15, 0, 2, 1 << 15}, 10 << 15, 1 << 15},
        {kPaintRadialGradient, {2, 1, 10 << 15, 0, 3, 1 << 15}, 11 << 15, 1 << 15},
    };
    const int32_t width = 3000;
    for (const GradientCase &c : cases) {
        for (int32_t spread : {kSpreadPad, kSpreadRepeat, kSpreadReflect}) {
            auto d = gradient(c.kind, kIdentityRamp, spread, &c.m, nullptr, c.fx, c.fy);
            PaintPtr span = make(d.get()), single = make(d.get());
            ASSERT_TRUE(span && single);
            const int32_t runs[][3] = {{0, 0, 2999}, {3, 1, 300}, {90, 255, 256}, {1999, 7, 2999}};
            for (const auto &r : runs) {
                SCOPED_TRACE(testing::Message() << "kind " << c.kind << " m.a " << c.m.a << " fx "
                                                << c.fx << " spread " << spread << " row " << r[0]
                                                << " from " << r[1] << " to " << r[2]);
                std::vector<uint8_t> row = spanBytes(*span, 4128, width, r[0], r[1], r[2]);
                int mismatches = 0;
                for (int32_t x = r[1]; x <= r[2]; ++x) {
                    uint8_t px[4];
                    single->colorAt(px, x, r[0]);
                    if (std::memcmp(px, &row[(size_t)x * 4], 4) != 0 && ++mismatches < 4)
                        ADD_FAILURE() << "pixel " << x << ": span " << (int)row[(size_t)x * 4]
                                      << " colorAt " << (int)px[0];
                }
                EXPECT_EQ(mismatches, 0);
            }
        }
    }
}

TEST(RadialGradient, FocalEntriesFollowTheConeWithinFiveEntries) {
    // Circle radius 256 pixels at (300, 300), about one entry a pixel along
    // the radius; focal points out to the circle's edge. The entry is 256 s
    // for the pixel at s of the way from the focal point to the circle; the
    // whole-entry coordinates keep it within 5 of that below 254 (pad) and
    // around the ramp (repeat). A garbled root or quotient is far off.
    const Fixed s = 10240;  // 256 / 819.2
    const Matrix m = {s, 0, 300 << 15, 0, s, 300 << 15};
    struct Focal {
        int32_t dx, dy;
    };
    for (Focal f : {Focal{-64, 0}, Focal{0, 200}, Focal{153, -204}, Focal{-255, 0}}) {
        for (int32_t spread : {kSpreadPad, kSpreadRepeat}) {
            auto d = gradient(kPaintRadialGradient, kIdentityRamp, spread, &m, nullptr,
                              (300 + f.dx) << 15, (300 + f.dy) << 15);
            PaintPtr p = make(d.get());
            ASSERT_TRUE(p);
            // Gradient space runs at 10177 / 10240 entries a pixel; the focal
            // point sits at a whole number of entries from the centre.
            const double k = 10177.0 / 10240.0, len = std::hypot(f.dx, f.dy);
            const double flen = std::min(255.0, std::floor(len * k + 0.5));
            const double gx = f.dx * flen / len, gy = f.dy * flen / len;
            const double a = 65536.0 - flen * flen;
            auto tAt = [&](int32_t x, int32_t y) {
                double px = (x - 300.0) * k - gx, py = (y - 300.0) * k - gy;
                double b = gx * px + gy * py;
                return 256.0 * (b + std::sqrt(b * b + a * (px * px + py * py))) / a;
            };
            int worst = 0, wx = 0, wy = 0;
            for (int32_t y = 0; y < 600; y += 3) {
                std::vector<uint8_t> row = spanBytes(*p, 4128, 600, y, 0, 599);
                for (int32_t x = 0; x < 600; ++x) {
                    double t = tAt(x, y);
                    // Where t moves by more than 3 a pixel (close to a focal
                    // point near the edge), the whole-entry coordinates can
                    // be out by more than the bound.
                    if (std::fabs(tAt(x + 1, y) - t) > 3 || std::fabs(tAt(x, y + 1) - t) > 3)
                        continue;
                    int got = row[(size_t)x * 4], err;
                    if (spread == kSpreadPad) {
                        if (t >= 254.0) continue;  // the last entry or the one before
                        err = (int)std::ceil(std::fabs(got - t));
                    } else {
                        double e = std::fmod(std::fabs(got - std::fmod(t, 256.0)), 256.0);
                        e = e > 128 ? 256 - e : e;
                        err = (int)std::ceil(e);
                    }
                    if (err > worst) worst = err, wx = x, wy = y;
                }
            }
            EXPECT_LE(worst, 5) << "focal " << f.dx << "," << f.dy << " spread " << spread << " at "
                                << wx << "," << wy;
        }
    }
}

// Two 24-bit targets over equal patterned bitmaps, clipped to columns 5 to
// 290: one for the writer under test, one for the pixel-by-pixel reference.
struct TwoTargets {
    std::vector<uint8_t> a, b;
    RasterTarget ta, tb;
    TwoTargets(int32_t w, int32_t h) : a((size_t)w * 3 * h) {
        for (size_t i = 0; i < a.size(); ++i) a[i] = (uint8_t)(i * 13 + (i >> 4));
        b = a;
        TargetBitmap bm{0, 0, w, h, 24, w * 3, a.data()};
        ta.setTargetBitmap(bm, 0, 0);
        bm.pixels = b.data();
        tb.setTargetBitmap(bm, 0, 0);
        ta.setTargetClip(5, 290, 0, h - 1);
        tb.setTargetClip(5, 290, 0, h - 1);
    }
};

TEST(Paints, CoveredSpansWriteWhatPerPixelWritesLeave) {
    // A run of pixels sharing one coverage, written at once, must leave what
    // a colorAt and one write per pixel leave, in every mode, through a read
    // mask, and with the run reaching past the clip on both sides.
    Matrix lin = {5120, 1500, 128 << 15, -700, kFixedOne, 0};
    Matrix rad = {4000, 0, 60 << 15, 0, 4000, 2 << 15};
    PaintStop halfRed = {90, 255, 0, 0, 128};
    DescriptorPtr solid(createSolidPaintDescriptor(200, 100, 50, 180, nullptr));
    auto linear = gradient(kPaintLinearGradient, {kRed, halfRed, kBlue}, kSpreadRepeat, &lin);
    auto radial =
        gradient(kPaintRadialGradient, {kRed, kBlue}, kSpreadPad, &rad, nullptr, 60 << 15, 2 << 15);
    const PaintDescriptor *descriptors[] = {solid.get(), linear.get(), radial.get()};
    struct Coverage {
        uint32_t count;
        int32_t shift;
    } coverages[] = {{7, 4}, {16, 4}, {1, 2}};
    for (const PaintDescriptor *d : descriptors) {
        for (int32_t mode : {kRenderPaint, kRenderMaskLayer, kRenderClipLayer}) {
            for (bool masked : {false, true}) {
                for (const Coverage &cov : coverages) {
                    SCOPED_TRACE(testing::Message()
                                 << "kind " << d->kind << " mode " << mode << " masked " << masked
                                 << " count " << cov.count << " shift " << cov.shift);
                    PaintPtr span = make(d, mode), single = make(d, mode);
                    ASSERT_TRUE(span && single);
                    const int32_t w = 300, h = 2;
                    TwoTargets two(w, h);
                    std::vector<uint8_t> &a = two.a, &b = two.b;
                    RasterTarget &ta = two.ta, &tb = two.tb;
                    LayerBuffer *layers[4] = {createLayerBuffer(ta), createLayerBuffer(tb),
                                              createLayerBuffer(ta), nullptr};
                    ASSERT_TRUE(layers[0] && layers[1] && layers[2]);
                    for (int64_t i = 0; i < layers[2]->size; ++i)
                        layers[2]->bytes[i] = (uint8_t)(i * 61);  // the read mask
                    if (mode != kRenderPaint) {
                        ta.writeLayer = layers[0];
                        tb.writeLayer = layers[1];
                    }
                    if (masked) ta.readMask = tb.readMask = layers[2];
                    int32_t y = 1, x = 0;
                    span->fillSpanCovered(ta, x, y, w - 1, cov.count, cov.shift);
                    EXPECT_EQ(x, w);
                    for (int32_t px = 0; px < w; ++px) {
                        tb.setCursor(px, y);
                        if (mode == kRenderClipLayer) {
                            tb.writeLayerPixel(255, ((cov.count << (8 - cov.shift)) + 255) & 255);
                            continue;
                        }
                        uint8_t c[4];
                        single->colorAt(c, px, y);
                        uint32_t alpha = (c[3] * cov.count) >> cov.shift;
                        if (mode == kRenderPaint)
                            tb.blendPixel(c[0], c[1], c[2], alpha);
                        else
                            tb.writeLayerPixel(c[0], alpha);
                    }
                    EXPECT_EQ(a, b);
                    EXPECT_EQ(0, std::memcmp(layers[0]->bytes, layers[1]->bytes,
                                             (size_t)layers[0]->size));
                    for (LayerBuffer *l : layers) destroyLayerBuffer(l);
                }
            }
        }
    }
}

// A span through a read mask is written run by run: what the mask keeps
// whole as without it, what it drops not at all, the soft bytes between one
// pixel at a time. Every pixel must come out as the masked writers leave it
// one by one: a solid colour as fillSolidSpan weighs it, an opaque gradient
// through writeOpaqueMasked, a translucent linear one weighted, a
// translucent radial one gated; covered runs as blendPixel writes them.
TEST(Paints, SpansThroughAReadMaskWriteWhatPixelByPixelWritesLeave) {
    Matrix lin = {5120, 1500, 128 << 15, -700, kFixedOne, 0};
    Matrix rad = {4000, 0, 60 << 15, 0, 4000, 2 << 15};
    const PaintStop halfRed = {90, 255, 0, 0, 128};
    DescriptorPtr opaque(createSolidPaintDescriptor(200, 100, 50, 255, nullptr));
    DescriptorPtr translucent(createSolidPaintDescriptor(20, 200, 90, 150, nullptr));
    auto pad = gradient(kPaintLinearGradient, {kRed, kBlue}, kSpreadPad, &lin);
    auto repeat = gradient(kPaintLinearGradient, {kRed, halfRed, kBlue}, kSpreadRepeat, &lin);
    auto radial = gradient(kPaintRadialGradient, {kRed, halfRed}, kSpreadPad, &rad, nullptr,
                           60 << 15, 2 << 15);
    const PaintDescriptor *descriptors[] = {opaque.get(), translucent.get(), pad.get(),
                                            repeat.get(), radial.get()};
    const int32_t w = 300, h = 2, y = 1;
    // Runs of each kind, long and short, and soft bytes up to 254.
    std::vector<uint8_t> row((size_t)w);
    for (int32_t x = 0; x < w; ++x) {
        const int32_t k = x % 60;
        row[(size_t)x] = k < 17   ? 0
                         : k < 40 ? 255
                         : k < 44 ? (uint8_t)(240 + k - 40)
                         : k < 46 ? 0
                         : k < 48 ? 255
                                  : (uint8_t)(k * 21);
    }
    for (const PaintDescriptor *d : descriptors) {
        for (bool covered : {false, true}) {
            // Covered gradient spans are written pixel by pixel already.
            if (covered && d->kind != kPaintSolid) continue;
            SCOPED_TRACE(testing::Message() << "kind " << d->kind << " alpha " << (int)d->color[3]
                                            << " covered " << covered);
            PaintPtr span = make(d), single = make(d);
            ASSERT_TRUE(span && single);
            TwoTargets two(w, h);
            std::vector<uint8_t> &a = two.a, &b = two.b;
            RasterTarget &ta = two.ta, &tb = two.tb;
            LayerBuffer *mask = createLayerBuffer(2, 0, w - 3, h);
            ASSERT_TRUE(mask);
            std::memcpy(mask->bytes + mask->width, row.data() + 2, (size_t)mask->width);
            ta.readMask = tb.readMask = mask;
            int32_t x = 0;
            ta.setCursor(0, y);
            const uint32_t cover = 170;
            if (!covered) {
                span->fillSpan(ta, x, y, w - 1);
                EXPECT_EQ(x, w);
            } else {
                ta.blendPixels(0, y, w - 1, d->color[0], d->color[1], d->color[2], cover);
            }
            const bool isSolid = d->kind == kPaintSolid;
            for (int32_t px = 5; px <= 290; ++px) {
                tb.setCursor(px, y);
                if (covered) {
                    tb.blendPixel(d->color[0], d->color[1], d->color[2], cover);
                    continue;
                }
                uint8_t c[4];
                single->colorAt(c, px, y);
                const int64_t off = tb.cursorOffset;
                const uint32_t m = tb.maskAt(off, tb.cursorX, tb.cursorY);
                if (isSolid) {
                    if (c[3] < tb.opaqueAlpha()) {
                        if (m) tb.blendAt(off, c[0], c[1], c[2], maskWeight(m, c[3]));
                    } else if (m >= tb.opaqueAlpha()) {
                        tb.storePacked(off, tb.packColor(c[0], c[1], c[2]));
                    } else if (m) {
                        tb.blendAt(off, c[0], c[1], c[2], m);
                    }
                } else if (d == pad.get()) {
                    tb.writeOpaqueMasked(off, tb.cursorX, tb.cursorY,
                                         tb.packColor(c[0], c[1], c[2]), c[0], c[1], c[2]);
                } else if (d == radial.get()) {
                    tb.blendMaskGated(off, tb.cursorX, tb.cursorY, c[0], c[1], c[2], c[3]);
                } else {
                    tb.blendMaskWeighted(off, tb.cursorX, tb.cursorY, c[0], c[1], c[2], c[3]);
                }
            }
            EXPECT_EQ(a, b);
            destroyLayerBuffer(mask);
        }
    }
}

}  // namespace
}  // namespace tessel
