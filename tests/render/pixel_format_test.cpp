// The pixel-format table itself: each row's channels fit its pixel without
// overlapping, and the lookups agree with the codes' documented meanings.
#include <gtest/gtest.h>

#include <climits>

#include "render/pixel_format.h"

namespace tessel {
namespace {

uint64_t fieldMask(ChannelField f) { return f.bits ? ((1ull << f.bits) - 1) << f.shift : 0; }

TEST(PixelFormatTable, ChannelsFitThePixelWithoutOverlap) {
    for (const PixelFormat &f : kPixelFormats) {
        SCOPED_TRACE(f.code);
        ASSERT_GE(f.bytesPerPixel, 1);
        ASSERT_LE(f.bytesPerPixel, 4);
        const uint64_t pixel = (1ull << (8 * f.bytesPerPixel)) - 1;
        uint64_t used = 0;
        for (ChannelField c : {f.c0, f.c1, f.c2}) {
            EXPECT_LE(c.bits, 8);
            EXPECT_EQ(fieldMask(c) & ~pixel, 0u) << "channel past the pixel";
            EXPECT_EQ(fieldMask(c) & used, 0u) << "channels overlap";
            used |= fieldMask(c);
        }
        EXPECT_EQ(f.constantBits & used, 0u);
        EXPECT_EQ(f.constantBits & ~pixel, 0u);
        // White sets every channel bit and nothing else.
        EXPECT_EQ(packPixel(f, 255, 255, 255), used | f.constantBits);
        EXPECT_EQ(packPixel(f, 0, 0, 0), f.constantBits);
        EXPECT_EQ(findPixelFormat(f.code), &f);
        EXPECT_EQ(findPixelFormat(-f.code), &f);
    }
}

TEST(PixelFormatTable, CodesSizesAndStrides) {
    struct Case {
        int32_t code;
        int32_t bytes;
        int64_t stride5;  // a row of five pixels
    };
    const Case cases[] = {
        {8, 1, 16},  {12, 2, 16}, {268, 2, 16},  {15, 2, 16},       {16, 2, 16},
        {18, 3, 16}, {24, 3, 16}, {4128, 4, 20}, {-24, 3, 16},      {-4128, 4, 20},
        {17, 0, 0},  {0, 0, 0},   {32, 0, 0},    {INT32_MIN, 0, 0}, {INT32_MAX, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(bytesPerPixelOf(c.code), c.bytes);
        EXPECT_EQ(rowStrideOf(c.code, 5), c.stride5);
        EXPECT_EQ(rowStrideOf(c.code, 0), 0);
        EXPECT_EQ(rowStrideOf(c.code, -3), 0);
    }
    // Rows of up to three bytes a pixel are width * 3 rounded up to whole words.
    for (int64_t w : {1, 2, 3, 4, 7, 16384}) {
        EXPECT_EQ(rowStrideOf(kPixelFormat8, w), (w * 3 + 3) / 4 * 4) << w;
        EXPECT_EQ(rowStrideOf(kPixelFormat32, w), w * 4) << w;
    }
    EXPECT_EQ(rowStrideOf(kPixelFormat32, 1ll << 40), 1ll << 42);  // no 32-bit wrap
}

}  // namespace
}  // namespace tessel
