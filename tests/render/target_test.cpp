// Pixel writers of the RasterTarget: packing per format, the opaque
// threshold, blending arithmetic, spans against the clip, layers and masks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/target.h"

namespace tessel {
namespace {

struct Bitmap {
    std::vector<uint8_t> bytes;
    RasterTarget target;
    Bitmap(int32_t format, int32_t width, int32_t height, int32_t areaX0 = 0, int32_t areaY0 = 0,
           uint8_t fill = 0) {
        int32_t bpp = bytesPerPixelOf(format < 0 ? -format : format);
        int32_t stride = (width * (bpp ? bpp : 1) + 3) & ~3;
        bytes.assign((size_t)stride * height, fill);
        TargetBitmap b{0, 0, width, height, format, stride, bytes.data()};
        target.setTargetBitmap(b, areaX0, areaY0);
    }
    uint8_t *at(int32_t x, int32_t y) {
        return bytes.data() + (size_t)target.stride * y + (size_t)x * target.bytesPerPixel;
    }
};

TEST(PixelFormats, OpaqueWriteStoresTheDocumentedLayout) {
    struct Case {
        int32_t format;
        std::vector<uint8_t> expected;
    } cases[] = {
        {8, {0xFF}},
        {12, {0x80, 0x0F}},
        {268, {0x80, 0x0F}},
        {15, {0x00, 0x7E}},
        {16, {0x00, 0xFC}},
        {18, {0x00, 0xF8, 0x03}},
        {24, {0x00, 0x80, 0xFF}},
        {4128, {0xFF, 0x80, 0x00, 0xFF}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        Bitmap bm(c.format, 4, 2);
        bm.target.setCursor(1, 1);
        bm.target.blendPixel(255, 128, 0, 255);
        EXPECT_EQ(std::vector<uint8_t>(bm.at(1, 1), bm.at(1, 1) + c.expected.size()), c.expected);
        EXPECT_EQ(bm.at(0, 1)[0], 0);  // neighbours untouched
    }
}

TEST(PixelFormats, NegativeCodeMeansSwappedRedBlue) {
    Bitmap bm(-24, 2, 1);
    EXPECT_TRUE(bm.target.swapRedBlue);
    EXPECT_EQ(bm.target.format, 24);
    EXPECT_EQ(bm.target.bytesPerPixel, 3);
}

TEST(PixelFormats, UnsupportedFormatWritesNothing) {
    Bitmap bm(17, 4, 2);
    EXPECT_EQ(bm.target.bufferSize, 0);
    bm.target.setCursor(0, 0);
    bm.target.blendPixel(255, 255, 255, 255);
    uint8_t c[4] = {255, 255, 255, 255};
    int32_t x = 0;
    bm.target.fillSolidSpan(x, 0, 3, c);
    EXPECT_EQ(x, 4);
    for (uint8_t b : bm.bytes) EXPECT_EQ(b, 0);
}

TEST(PixelFormats, Alpha239BlendsAnd240IsOpaqueExceptFormat8) {
    for (int32_t format : {12, 15, 16, 18, 24, 4128, 8}) {
        SCOPED_TRACE(format);
        Bitmap a(format, 1, 1), b(format, 1, 1);
        Bitmap opaque(format, 1, 1);
        opaque.target.blendPixel(255, 255, 255, 255);
        a.target.blendPixel(255, 255, 255, 239);
        b.target.blendPixel(255, 255, 255, 240);
        size_t n = (size_t)a.target.bytesPerPixel;
        EXPECT_NE(std::memcmp(a.at(0, 0), opaque.at(0, 0), n), 0);
        if (format == 8)
            EXPECT_NE(std::memcmp(b.at(0, 0), opaque.at(0, 0), n), 0);
        else
            EXPECT_EQ(std::memcmp(b.at(0, 0), opaque.at(0, 0), n), 0);
    }
}

TEST(PixelFormats, BlendArithmeticPerFormat) {
    // White at alpha 128 over black.
    {
        Bitmap bm(24, 1, 1);
        bm.target.blendPixel(255, 255, 255, 128);
        EXPECT_EQ(bm.at(0, 0)[0], 128);  // (255 * 129) >> 8
        EXPECT_EQ(bm.at(0, 0)[1], 128);
        EXPECT_EQ(bm.at(0, 0)[2], 128);
    }
    {
        Bitmap bm(8, 1, 1, 0, 0, 100);
        bm.target.blendPixel(200, 0, 0, 63);
        EXPECT_EQ(bm.at(0, 0)[0], 100 + ((100 * 64) >> 8));
    }
    {
        // Spread 0x7E0F81F times w = 17, >> 5: red 16, green 33, blue 16.
        Bitmap bm(16, 1, 1);
        bm.target.blendPixel(255, 255, 255, 128);
        uint32_t w = bm.at(0, 0)[0] | (bm.at(0, 0)[1] << 8);
        EXPECT_EQ(w >> 11, 16u);
        EXPECT_EQ((w >> 5) & 63, 33u);
        EXPECT_EQ(w & 31, 16u);
    }
    {
        Bitmap bm(12, 1, 1);
        bm.target.blendPixel(255, 0, 255, 128);  // w = 9: 15 * 9 >> 4 = 8
        uint32_t w = bm.at(0, 0)[0] | (bm.at(0, 0)[1] << 8);
        EXPECT_EQ(w, 0x808u);
    }
    {
        // 18-bit round trip: stored 6-bit channels read back as bytes and
        // blended towards black.
        Bitmap bm(18, 1, 1);
        bm.target.blendPixel(252, 128, 64, 255);
        bm.target.blendPixel(0, 0, 0, 127);  // w = 128: halves
        uint8_t *p = bm.at(0, 0);
        uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
        EXPECT_EQ(v >> 12, 126u >> 2);
        EXPECT_EQ((v >> 6) & 63, 64u >> 2);
        EXPECT_EQ(v & 63, 32u >> 2);
    }
}

TEST(PixelFormats, Format4128PremultipliesIntoTransparentPixels) {
    Bitmap bm(4128, 2, 1);
    bm.target.blendPixel(200, 100, 50, 128);
    uint8_t *p = bm.at(0, 0);
    EXPECT_EQ(p[0], (200 * 128) >> 8);
    EXPECT_EQ(p[1], (100 * 128) >> 8);
    EXPECT_EQ(p[2], (50 * 128) >> 8);
    EXPECT_EQ(p[3], 128);
    // Over a stored alpha, the alpha pair moves towards 256 with weight a.
    bm.target.blendPixel(200, 100, 50, 128);
    EXPECT_EQ(p[3], 128 + (((256 - 128) * 128) >> 8));
    EXPECT_EQ(p[0], 100 + (((200 - 100) * 128) >> 8));
}

TEST(Spans, StartLeftOfClipBeginsAtClipAndCursorEndsAfterSpan) {
    Bitmap bm(24, 10, 3);
    bm.target.setTargetClip(3, 6, 0, 2);
    uint8_t c[4] = {1, 2, 3, 255};
    int32_t x = 0;
    bm.target.setCursor(0, 1);
    bm.target.fillSolidSpan(x, 1, 8, c);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(bm.target.cursorX, 9);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bm.at(i, 1)[0], i >= 3 && i <= 6 ? 3 : 0);
    }
    // Wholly outside: nothing written, the cursor still moves.
    x = 7;
    bm.target.fillSolidSpan(x, 1, 9, c);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(bm.target.cursorX, 10);
    EXPECT_EQ(bm.at(7, 1)[0], 0);
}

TEST(Spans, AreaColumnsAreOffsetByTheOrigin) {
    // The bitmap sits at device (0, 0); the Renderer area starts at (-5, 0)
    // so area column 7 is bitmap pixel 2.
    Bitmap bm(8, 6, 1, -5, 0);
    EXPECT_EQ(bm.target.originX, 5);
    uint8_t c[4] = {9, 0, 0, 255};
    int32_t x = 7;
    bm.target.setCursor(x, 0);
    bm.target.fillSolidSpan(x, 0, 8, c);
    EXPECT_EQ(std::vector<uint8_t>(bm.bytes.begin(), bm.bytes.begin() + 6),
              (std::vector<uint8_t>{0, 0, 9, 9, 0, 0}));
}

TEST(Spans, RunsInEveryFormatMatchSinglePixels) {
    // Span writers take their own paths (byte patterns, per-format loops);
    // each must leave what one blendPixel per pixel leaves, over a varied
    // background, for spans long and short and at every alpha class.
    for (int32_t format : {8, 12, 15, 16, 18, 24, 4128}) {
        for (uint32_t alpha : {0u, 1u, 77u, 128u, 239u, 240u, 254u, 255u}) {
            for (int32_t last : {1, 2, 5, 9, 15, 16, 17, 70, 256, 300}) {
                SCOPED_TRACE(testing::Message() << format << " alpha " << alpha << " to " << last);
                Bitmap run(format, 302, 1), single(format, 302, 1);
                for (size_t i = 0; i < run.bytes.size(); ++i)
                    run.bytes[i] = single.bytes[i] = (uint8_t)(i * 37 + (i >> 3) * 11);
                if (format == 4128)  // some transparent pixels among opaque ones
                    for (size_t i = 3; i < run.bytes.size(); i += 20)
                        run.bytes[i] = single.bytes[i] = 0;
                uint8_t c[4] = {250, 17, 99, (uint8_t)alpha};
                int32_t x = 1;
                run.target.setCursor(1, 0);
                run.target.fillSolidSpan(x, 0, last, c);
                EXPECT_EQ(x, last + 1);
                for (int i = 1; i <= last; ++i) {
                    single.target.setCursor(i, 0);
                    single.target.blendPixel(250, 17, 99, alpha);
                }
                ASSERT_EQ(run.bytes, single.bytes);
            }
        }
    }
}

TEST(Spans, TranslucentByteFormatsFollowTheLerpExactly) {
    // Every stored byte value under every alpha: d + (((s - d) * (a + 1)) >> 8),
    // the colour unblended from 240 on (255 for format 8), nothing at 0.
    for (int32_t format : {8, 24}) {
        for (uint32_t alpha = 0; alpha < 256; ++alpha) {
            SCOPED_TRACE(testing::Message() << format << " alpha " << alpha);
            int32_t bpp = format == 8 ? 1 : 3;
            int32_t width = 256 / bpp + 1;
            Bitmap bm(format, width, 1);
            for (size_t i = 0; i < bm.bytes.size(); ++i) bm.bytes[i] = (uint8_t)i;
            std::vector<uint8_t> before = bm.bytes;
            uint8_t c[4] = {3, 250, 128, (uint8_t)alpha};  // format 24 stores c2, c1, c0
            const int src[3] = {format == 8 ? 3 : 128, 250, 3};
            int32_t x = 0;
            bm.target.setCursor(0, 0);
            bm.target.fillSolidSpan(x, 0, width - 1, c);
            uint32_t full = format == 8 ? 255 : 240;
            for (int32_t i = 0; i < width * bpp; ++i) {
                int d = before[i], s = src[i % bpp];
                int want = alpha == 0      ? d
                           : alpha >= full ? s
                                           : d + (((s - d) * (int)(alpha + 1)) >> 8);
                ASSERT_EQ(bm.bytes[i], want) << "byte " << i;
            }
        }
    }
}

TEST(Spans, RunsAfterRunsOfOtherColoursAndFormats) {
    // A run's colour pattern is kept between runs: runs of every length in
    // colours that differ in one channel or in alpha alone, and one target
    // rebound from format 24 to format 8, must each match single pixels.
    const uint8_t colours[][4] = {{10, 200, 90, 100},
                                  {10, 200, 91, 100},
                                  {10, 200, 90, 101},
                                  {11, 200, 90, 100},
                                  {10, 201, 90, 100}};
    RasterTarget t, ref;
    for (int32_t format : {24, 8, 24}) {
        const int32_t width = 200, bpp = format == 8 ? 1 : 3;
        std::vector<uint8_t> bytes(width * bpp), want;
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 37);
        want = bytes;
        TargetBitmap b{0, 0, width, 1, format, width * bpp, bytes.data()};
        TargetBitmap rb{0, 0, width, 1, format, width * bpp, want.data()};
        t.setTargetBitmap(b, 0, 0);
        ref.setTargetBitmap(rb, 0, 0);
        int32_t step = 0;
        for (int32_t n : {40, 3, 40, 1, 70, 17, 33, 80, 16, 6, 47, 48, 49, 97, 150, 193, 96}) {
            for (int32_t repeat = 0; repeat < 2; ++repeat, ++step) {
                SCOPED_TRACE(testing::Message() << format << " run " << n << " step " << step);
                const uint8_t *c = colours[(step * 3 + n) % 5];
                int32_t x = 0;
                t.setCursor(0, 0);
                t.fillSolidSpan(x, 0, n - 1, c);
                for (int32_t i = 0; i < n; ++i)
                    ref.blendAt((int64_t)i * bpp, c[0], c[1], c[2], c[3]);
                ASSERT_EQ(bytes, want);
            }
        }
    }
}

// Draws the same runs twice, with the vector copies and with the portable
// path, into equal backgrounds; both pictures must be the same bytes.
template <typename Draw>
void compareVectorAndPortable(int32_t format, int32_t width, Draw &&draw) {
    Bitmap vector(format, width, 1), portable(format, width, 1);
    uint32_t seed = 12345;
    for (size_t i = 0; i < vector.bytes.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        vector.bytes[i] = portable.bytes[i] = (uint8_t)(seed >> 16);
    }
    setVectorSpans(true);
    draw(vector.target);
    setVectorSpans(false);
    draw(portable.target);
    setVectorSpans(true);
    ASSERT_EQ(vector.bytes, portable.bytes);
}

TEST(VectorSpans, TranslucentRunsMatchThePortablePath) {
    // Every length class of the pattern blend (under one block, one to two
    // blocks, long runs with a part block), at every start phase, first in
    // a new colour and again in the same one (the kept pattern).
    const bool vector = setVectorSpans(true);
    SCOPED_TRACE(vector ? "vector copies present" : "no vector copy on this processor");
    for (int32_t format : {8, 12, 15, 16, 18, 24, 4128}) {
        for (uint32_t alpha : {0u, 1u, 17u, 128u, 200u, 239u, 240u, 255u}) {
            for (int32_t n : {1, 2, 3, 15, 16, 17, 31, 32, 33, 47, 48, 49, 95, 96, 97, 191, 250}) {
                for (int32_t start = 0; start < 4; ++start) {
                    SCOPED_TRACE(testing::Message()
                                 << format << " alpha " << alpha << " n " << n << " at " << start);
                    compareVectorAndPortable(format, 260, [&](RasterTarget &t) {
                        const int64_t off = (int64_t)start * t.bytesPerPixel;
                        t.blendRun(off, n, 250, 17, 99, alpha);
                        t.blendRun(off, n, 250, 17, 99, alpha);
                        t.blendRun(off + t.bytesPerPixel, n, 3, 140, 77, alpha);
                    });
                }
            }
        }
    }
}

TEST(VectorSpans, RampEntriesMatchThePortablePath) {
    // Opaque and translucent ramps (alpha 0, opaque and in between among the
    // entries), runs of every remainder of the four-pixel steps.
    uint8_t colours[256][4];
    for (int e = 0; e < 256; ++e) {
        colours[e][0] = (uint8_t)(e * 7), colours[e][1] = (uint8_t)(255 - e);
        colours[e][2] = (uint8_t)(e * 13 + 5), colours[e][3] = (uint8_t)(e % 5 == 0 ? 0 : e);
    }
    uint8_t entries[300];
    for (int i = 0; i < 300; ++i) entries[i] = (uint8_t)((i * 89 + 3) & 255);
    for (int32_t format : {8, 16, 24, 4128}) {
        for (bool opaque : {true, false}) {
            for (int32_t n : {1, 3, 4, 5, 8, 13, 64, 127, 300}) {
                for (int32_t start = 0; start < 3; ++start) {
                    SCOPED_TRACE(testing::Message()
                                 << format << (opaque ? " opaque" : " translucent") << " n " << n
                                 << " at " << start);
                    compareVectorAndPortable(format, 304, [&](RasterTarget &t) {
                        PreparedRamp ramp;
                        t.prepareRamp(ramp, colours, opaque);
                        t.blendEntries((int64_t)start * t.bytesPerPixel, n, entries, ramp);
                    });
                }
            }
        }
    }
}

TEST(Spans, NothingPastTheBufferEvenWithAWideClip) {
    // A stride smaller than the row would let a span run past the end.
    std::vector<uint8_t> bytes(3 * 4 + 8, 0xAA);
    RasterTarget t;
    TargetBitmap b{0, 0, 4, 4, 8, 3, bytes.data()};
    t.setTargetBitmap(b, 0, 0);
    uint8_t c[4] = {1, 1, 1, 255};
    int32_t x = 0;
    t.setCursor(0, 3);
    t.fillSolidSpan(x, 3, 3, c);
    for (size_t i = 12; i < bytes.size(); ++i) EXPECT_EQ(bytes[i], 0xAA);
}

TEST(Layers, ALayerCoversItsRectangleOnly) {
    // A 24-bit target whose bitmap starts at area pixel (2, 1).
    Bitmap bm(24, 10, 6);
    bm.target.originX = 2;
    bm.target.originY = 1;
    LayerBuffer *layer = createLayerBuffer(3, 2, 7, 5);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->size, 4 * 3);
    std::vector<const uint8_t *> seen;
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x) {
            const uint8_t *p = bm.target.layerByte(layer, x, y);
            const int32_t ax = x + 2, ay = y + 1;
            const bool inside = ax >= 3 && ax < 7 && ay >= 2 && ay < 5;
            EXPECT_EQ(p != nullptr, inside) << x << "," << y;
            if (p) {
                EXPECT_EQ(p, layer->bytes + (ay - 2) * 4 + (ax - 3));
                seen.push_back(p);
            }
        }
    EXPECT_EQ(seen.size(), 12u);
    destroyLayerBuffer(layer);
    EXPECT_EQ(createLayerBuffer(3, 2, 3, 5), nullptr);
}

TEST(Layers, LayerSpansAndPixelsWithAReadMask) {
    Bitmap bm(16, 6, 2);
    LayerBuffer *layer = createLayerBuffer(bm.target);
    LayerBuffer *mask = createLayerBuffer(bm.target);
    ASSERT_TRUE(layer && mask);
    bm.target.writeLayer = layer;
    int32_t x = 0;
    bm.target.setCursor(0, 0);
    bm.target.fillLayerSpan(x, 0, 5, 200, 255);
    EXPECT_EQ(x, 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(layer->bytes[i], 200);
    // Blend: l + ((v - l) * (a + 1)) >> 8.
    bm.target.setCursor(2, 0);
    bm.target.writeLayerPixel(0, 127);
    EXPECT_EQ(layer->bytes[2], 100);
    // The read mask weights layer writes: a layer drawn inside another is
    // their product.
    bm.target.readMask = mask;
    mask->bytes[1] = 128;
    mask->bytes[3] = 255;
    x = 0;
    bm.target.setCursor(0, 0);
    bm.target.fillLayerSpan(x, 0, 5, 7, 255);
    EXPECT_EQ(layer->bytes[0], 200);
    EXPECT_EQ(layer->bytes[1], 200 + (((7 - 200) * (int)(mul255(255, 128) + 1)) >> 8));
    EXPECT_EQ(layer->bytes[3], 7);
    EXPECT_EQ(layer->bytes[4], 200);
    bm.target.readMask = nullptr;
    bm.target.writeLayer = nullptr;
    destroyLayerBuffer(layer);
    destroyLayerBuffer(mask);
}

TEST(Layers, MaskWeightsSolidSpans) {
    Bitmap bm(24, 4, 1);
    LayerBuffer *mask = createLayerBuffer(bm.target);
    ASSERT_TRUE(mask);
    const uint8_t m[4] = {0, 128, 240, 255};
    for (int i = 0; i < 4; ++i) mask->bytes[i] = m[i];
    bm.target.readMask = mask;
    uint8_t opaque[4] = {0, 0, 255, 255}, half[4] = {0, 0, 255, 128};
    int32_t x = 0;
    bm.target.setCursor(0, 0);
    bm.target.fillSolidSpan(x, 0, 3, opaque);
    EXPECT_EQ(bm.at(0, 0)[0], 0);
    EXPECT_EQ(bm.at(1, 0)[0], 128);  // mask as alpha: (255 * 129) >> 8
    EXPECT_EQ(bm.at(2, 0)[0], 255);
    EXPECT_EQ(bm.at(3, 0)[0], 255);
    Bitmap b2(24, 4, 1);
    b2.target.readMask = mask;
    x = 0;
    b2.target.setCursor(0, 0);
    b2.target.fillSolidSpan(x, 0, 3, half);
    EXPECT_EQ(b2.at(0, 0)[0], 0);
    EXPECT_EQ(b2.at(3, 0)[0], (255 * (((256 * 128) >> 8) + 1)) >> 8);
    destroyLayerBuffer(mask);
}

}  // namespace
}  // namespace tessel
