// The frame filler writes every pixel format as the rasteriser's target
// stores an opaque colour, swapped codes included, and refuses what it
// cannot write.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "document/framefill.h"
#include "render/target.h"

namespace tessel {
namespace {

// Each code is tried as listed and negated, and the bytes the filler writes for one opaque pixel
// are compared with those the rasteriser writes for the same pixel. A second test covers clipping
// and refused targets. Every buffer starts out as 0x5a, so a write to a neighbouring pixel or to
// the padding after a row makes the check of the whole buffer fail.
const int32_t kCodes[] = {8, 12, 268, 15, 16, 18, 24, 4128};

struct Frame {
    std::vector<uint8_t> bytes;
    FrameTarget target;
    Frame(int32_t format, int32_t width, int32_t height, int32_t stride) {
        bytes.assign((size_t)stride * height, 0x5a);
        target.width = width;
        target.height = height;
        target.format = format;
        target.stride = stride;
        target.pixels = bytes.data();
    }
};

TEST(FrameFill, EveryFormatMatchesTheRasterisersOpaqueWrite) {
    const uint8_t colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0x12, 0x9a, 0xf7}};
    for (int32_t base : kCodes) {
        for (int32_t code : {base, -base}) {
            for (const auto &c : colours) {
                SCOPED_TRACE(::testing::Message()
                             << code << " " << (int)c[0] << "," << (int)c[1] << "," << (int)c[2]);
                const int32_t bpp = bytesPerPixelOf(code);
                ASSERT_GT(bpp, 0);
                const int32_t stride = (int32_t)rowStrideOf(code, 3);
                Frame frame(code, 3, 2, stride);
                // The right and bottom edges are exclusive, so the corners 1,1 and 2,2 cover just
                // the pixel at column 1, row 1.
                fillRect(frame.target, 1, 1, 2, 2, c[0], c[1], c[2]);

                std::vector<uint8_t> reference((size_t)stride * 2, 0x5a);
                RasterTarget raster;
                raster.setTargetBitmap({0, 0, 3, 2, code, stride, reference.data()}, 0, 0);
                raster.setCursor(1, 1);
                // The paints hand a swapped target blue first.
                if (code < 0)
                    raster.blendPixel(c[2], c[1], c[0], 255);
                else
                    raster.blendPixel(c[0], c[1], c[2], 255);
                EXPECT_EQ(frame.bytes, reference);
            }
        }
    }
}

TEST(FrameFill, ClipsToTheFrameAndRefusesWhatItCannotWrite) {
    {
        Frame frame(24, 2, 2, 8);
        // Clipping leaves both pixels of row 0, stored blue, green, red in six bytes; the two
        // padding bytes of the 8-byte stride keep 0x5a. The bottom edge of 1 keeps row 1 out.
        fillRect(frame.target, -5, -5, 50, 1, 1, 2, 3);
        const std::vector<uint8_t> expected = {3,    2,    1,    3,    2,    1,    0x5a, 0x5a,
                                               0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a, 0x5a};
        EXPECT_EQ(frame.bytes, expected);
    }
    struct Case {
        int32_t format;
        int32_t stride;
    };
    // Unknown codes, the one code without a magnitude, rows longer than the
    // stride.
    const Case refused[] = {{17, 16}, {0, 16}, {INT32_MIN, 16}, {4128, 7}, {24, 5}};
    // In the last case two pixels of three bytes need 6 bytes a row, one more than the stride of
    // 5.
    for (const Case &c : refused) {
        SCOPED_TRACE(c.format);
        Frame frame(c.format, 2, 2, c.stride);
        fillRect(frame.target, 0, 0, 2, 2, 255, 255, 255);
        // The pixel lies inside the frame, so only the format or the stride can be the reason it
        // stays unwritten.
        writePixel(frame.target, 0, 0, 255, 255, 255);
        for (uint8_t b : frame.bytes) EXPECT_EQ(b, 0x5a);
    }
}

}  // namespace
}  // namespace tessel
