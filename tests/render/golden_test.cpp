// Golden images: a few filled paths drawn into every pixel format. Each
// target is expanded to 8-bit channels by bit replication (exact and
// reversible for every format) and compared with a PNG under golden/.
// TESSEL_UPDATE_GOLDEN=1 rewrites the images instead (check them by eye).
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>

#include "raster_fixture.h"

namespace tessel {
namespace {

using namespace testing_raster;

// Draws one fixed scene per pixel format, converts the stored pixels to RGBA and compares them
// byte for byte with a reference PNG. drawScene fills a star, a curved blob and a turned square;
// decode unpacks each pixel, widening narrow channels with expand. The same RGBA buffer is either
// written as the new reference or checked against the old one, never both in one run.
constexpr int32_t kSize = 40;

// Repeats the bits of v downwards until eight are filled, so zero stays 0 and the largest value
// becomes 255. For 5 bits the shifts are 3 and -2: 16 gives 128 | 4 = 132. v must fit in the given
// number of bits.
uint8_t expand(uint32_t v, int bits) {
    uint32_t out = 0;
    for (int shift = 8 - bits; shift > -bits; shift -= bits)
        out |= shift >= 0 ? v << shift : v >> -shift;
    return (uint8_t)(out & 0xff);
}

// RGBA of one stored pixel.
void decode(int32_t format, const uint8_t *p, uint8_t out[4]) {
    // Format 8 has one byte per pixel, so p[1] would belong to the next pixel or lie past the end.
    const uint32_t w16 = format == 8 ? 0 : (uint32_t)p[0] | ((uint32_t)p[1] << 8);
    out[3] = 255;
    switch (format) {
        case 8: out[0] = out[1] = out[2] = p[0]; break;
        case 12:
        case 268:
            out[0] = expand((w16 >> 8) & 15, 4), out[1] = expand((w16 >> 4) & 15, 4),
            out[2] = expand(w16 & 15, 4);
            break;
        case 15:
            out[0] = expand((w16 >> 10) & 31, 5), out[1] = expand((w16 >> 5) & 31, 5),
            out[2] = expand(w16 & 31, 5);
            break;
        case 16:
            out[0] = expand(w16 >> 11, 5), out[1] = expand((w16 >> 5) & 63, 6),
            out[2] = expand(w16 & 31, 5);
            break;
        case 18: {
            uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16);
            out[0] = expand((v >> 12) & 63, 6), out[1] = expand((v >> 6) & 63, 6),
            out[2] = expand(v & 63, 6);
            break;
        }
        case 24: out[0] = p[2], out[1] = p[1], out[2] = p[0]; break;
        // Copied as stored, alpha included, with no division by alpha.
        case 4128: out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3]; break;
    }
}

void drawScene(Canvas &c) {
    const uint8_t sky[4] = {20, 40, 90, 255};
    // Format 32 is left uncleared, so that the alpha written by the fills shows in its image.
    if (c.target().format != kPixelFormat32) c.clear(sky);
    // A self-crossing star, even-odd, opaque orange.
    const uint8_t orange[4] = {250, 140, 20, 255};
    std::vector<Point> star;
    // Each vertex jumps two places round the star, so the edges cross and the middle has winding
    // 2, which even-odd leaves unfilled.
    const double sx[5] = {20, 31, 3, 37, 9}, sy[5] = {2, 36, 14, 14, 36};
    for (int i = 0; i < 5; ++i) star.push_back({px(sx[i]), px(sy[i])});
    EXPECT_EQ(fillPolygons(c, {star}, kFillEvenOdd, 1, orange), Status::Ok);
    // A translucent green blob of cubics, nonzero.
    {
        const uint8_t green[4] = {40, 220, 90, 150};
        SolidShape shape(c, green);
        c.moveTo(px(4), px(26));
        c.cubicTo(px(4), px(12), px(30), px(16), px(28), px(28));
        c.cubicTo(px(27), px(39), px(4), px(40), px(4), px(26));
        EXPECT_EQ(c.render(), Status::Ok);
    }
    // A rotated square at quality 2, partly outside the left and top edges.
    const uint8_t white[4] = {255, 255, 255, 200};
    // 23170 / 32768 is about 0.7071. The corners land near (2, -4), (9.1, 3.1), (2, 10.1) and
    // (-5.1, 3.1), so both edges clip the square.
    Matrix m = {23170, -23170, px(2), 23170, 23170, px(-4)};  // 45 degrees
    EXPECT_EQ(fillPolygons(c, {rect(0, 0, 10, 10)}, kFillNonZero, 2, white, &m), Status::Ok);
}

std::string goldenPath(int32_t format) {
    return std::string(TESSEL_SOURCE_DIR) + "/tests/render/golden/fill_" + std::to_string(format) +
           ".png";
}

TEST(Golden, FilledPathsInEveryFormat) {
    // Being set is enough: an empty value or 0 also rewrites the images.
    const bool update = std::getenv("TESSEL_UPDATE_GOLDEN") != nullptr;
    for (int32_t format : {8, 12, 268, 15, 16, 18, 24, 4128}) {
        Drawn d(kSize, kSize, format);
        ASSERT_NE(d.canvas, nullptr) << format;
        drawScene(*d.canvas);
        std::vector<uint8_t> rgba((size_t)kSize * kSize * 4);
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                decode(format, d.bitmap.at(x, y), &rgba[((size_t)y * kSize + x) * 4]);
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = kSize;
        image.height = kSize;
        image.format = PNG_FORMAT_RGBA;
        const std::string path = goldenPath(format);
        if (update) {
            ASSERT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr))
                << path;
            continue;
        }
        png_image in = {};
        in.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_file(&in, path.c_str())) << path;
        // Has to come between the two read calls: it makes libpng convert to RGBA, and
        // PNG_IMAGE_SIZE below depends on it.
        in.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> want(PNG_IMAGE_SIZE(in));
        ASSERT_TRUE(png_image_finish_read(&in, nullptr, want.data(), 0, nullptr)) << path;
        // Both sizes must match before the loop below, which indexes want by the length of rgba.
        ASSERT_EQ(in.width, (png_uint_32)kSize);
        ASSERT_EQ(in.height, (png_uint_32)kSize);
        size_t differing = 0;
        for (size_t i = 0; i < rgba.size(); ++i) differing += rgba[i] != want[i];
        EXPECT_EQ(differing, 0u) << "format " << format;
    }
}

}  // namespace
}  // namespace tessel
