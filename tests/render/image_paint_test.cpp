// The image paint: nearest, bilinear and reduced sampling through the
// matrix, alpha and opacity, into every pixel format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/image_codec.h"
#include "raster_fixture.h"
#include "render/image_paint.h"

using namespace tessel;
using namespace tessel::testing_raster;

namespace {

// Premultiplied RGBA pixels, row after row, as the image library gives them.
ImagePixels *makePixels(int32_t width, int32_t height, const std::vector<uint32_t> &rgba) {
    DecodedImage d;
    d.width = width;
    d.height = height;
    d.stride = (uint32_t)width * 4;
    d.pixels = static_cast<uint8_t *>(allocate((size_t)d.stride * (size_t)height));
    for (size_t i = 0; i < rgba.size(); ++i) {
        uint32_t p = rgba[i];
        uint8_t *o = d.pixels + 4 * i;
        o[0] = (uint8_t)(p >> 24);
        o[1] = (uint8_t)(p >> 16);
        o[2] = (uint8_t)(p >> 8);
        o[3] = (uint8_t)p;
    }
    return adoptImagePixels(d);
}

// Fills the device rectangle with the image mapped by `matrix` (image
// pixels to device pixels), repeated when `repeat` (a pattern's tile).
void drawImage(Canvas &c, ImagePixels *image, const Matrix &matrix, int32_t filter, uint8_t alpha,
               Fixed x0, Fixed y0, Fixed x1, Fixed y1, bool repeat = false) {
    PaintDescriptor *d = createImagePaintDescriptor(matrix, 0, image, filter, alpha);
    ASSERT_NE(d, nullptr);
    if (repeat) repeatImagePaint(d);
    const PaintDescriptor *list[2] = {nullptr, d};
    c.setQuality(1);
    c.setFillRule(kFillNonZero, 1, nullptr);
    c.setMatrix(nullptr);
    c.setStrokeStyles(nullptr, 0);
    c.selectStroke(0);
    c.setPaints(list, 2);
    c.setWindingValues(1, 0);
    c.moveTo(x0, y0);
    c.lineTo(x1, y0);
    c.lineTo(x1, y1);
    c.lineTo(x0, y1);
    c.lineTo(x0, y0);
    EXPECT_EQ(c.render(), Status::Ok);
    c.setPaints(nullptr, 0);
    destroyPaintDescriptor(d);
}

// Every row of the bitmap as one span of the image paint (repeated), each
// pixel covered by `count` of 2^shift samples, the columns clipped to
// [2, width - 3] as a stroke's spans are.
void coverRows(Bitmap &b, ImagePixels *image, const Matrix &matrix, int32_t filter, uint8_t alpha,
               uint32_t count, int32_t shift) {
    PaintDescriptor *d = createImagePaintDescriptor(matrix, 0, image, filter, alpha);
    ASSERT_NE(d, nullptr);
    repeatImagePaint(d);
    RasterTarget t;
    PaintContext context;
    context.swapRedBlue = t.setTargetBitmap(b.target(), 0, 0);
    t.setTargetClip(2, b.width - 3, 0, b.height - 1);
    bool outOfMemory = false;
    Paint *paint = makeImagePaint(*d, kIdentityMatrix, context, &outOfMemory);
    ASSERT_NE(paint, nullptr);
    for (int32_t y = 0; y < b.height; ++y) {
        int32_t x = 0;
        t.setCursor(x, y);
        paint->fillSpanCovered(t, x, y, b.width - 1, count, shift);
    }
    delete paint;
    destroyPaintDescriptor(d);
}

Matrix scaleBy(double sx, double sy, double e = 0, double f = 0) {
    Matrix m = kIdentityMatrix;
    m.a = px(sx);
    m.d = px(sy);
    m.e = px(e);
    m.f = px(f);
    return m;
}

void clearWhite(Canvas &c) {
    const uint8_t white[4] = {255, 255, 255, 255};
    c.clear(white);
}

// Red, green, blue and alpha of a format-4128 pixel.
std::vector<int> rgbaAt(const Bitmap &b, int x, int y) {
    const uint8_t *p = b.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

TEST(ImagePaint, NearestPixelsMatchSolidFillsInEveryFormat) {
    const std::vector<uint32_t> colours = {0xff0000ff, 0x00ff00ff, 0x0000ffff, 0x808080ff};
    for (const PixelFormat &f : kPixelFormats) {
        for (int32_t sign : {1, -1}) {
            const int32_t format = f.code * sign;
            SCOPED_TRACE(format);
            ImagePixels *image = makePixels(2, 2, colours);
            Drawn drawn(20, 20, format), reference(20, 20, format);
            clearWhite(*drawn.canvas);
            clearWhite(*reference.canvas);
            drawImage(*drawn.canvas, image, scaleBy(10, 10), kImageNearest, 255, 0, 0, px(20),
                      px(20));
            for (int q = 0; q < 4; ++q) {
                const uint32_t p = colours[(size_t)q];
                const uint8_t rgba[4] = {(uint8_t)(p >> 24), (uint8_t)(p >> 16), (uint8_t)(p >> 8),
                                         255};
                double x = (q % 2) * 10, y = (q / 2) * 10;
                EXPECT_EQ(fillPolygons(*reference.canvas,
                                       {{{px(x), px(y)},
                                         {px(x + 10), px(y)},
                                         {px(x + 10), px(y + 10)},
                                         {px(x), px(y + 10)}}},
                                       kFillNonZero, 1, rgba),
                          Status::Ok);
            }
            EXPECT_EQ(drawn.bitmap.bytes, reference.bitmap.bytes);
            destroyImagePixels(image);
        }
    }
}

TEST(ImagePaint, BilinearEnlargementRampsBetweenPixelCentres) {
    ImagePixels *image = makePixels(2, 1, {0x000000ff, 0xffffffff});
    Drawn d(200, 4);
    drawImage(*d.canvas, image, scaleBy(100, 4), kImageSmooth, 255, 0, 0, px(200), px(4));
    // Left of the first centre and right of the last the edge pixels hold.
    EXPECT_EQ(rgbaAt(d.bitmap, 10, 2), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(d.bitmap, 190, 2), (std::vector<int>{255, 255, 255, 255}));
    EXPECT_NEAR(rgbaAt(d.bitmap, 100, 2)[0], 128, 3);
    for (int x = 51; x < 150; ++x)
        EXPECT_LE(rgbaAt(d.bitmap, x - 1, 2)[0], rgbaAt(d.bitmap, x, 2)[0]);
    destroyImagePixels(image);
}

TEST(ImagePaint, ReductionAveragesInsteadOfPickingPixels) {
    // A one-pixel checkerboard drawn eight times smaller is mid grey
    // everywhere; picking pixels would give black and white.
    std::vector<uint32_t> board(64 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            board[(size_t)y * 64 + x] = (x + y) % 2 ? 0xffffffff : 0x000000ff;
    ImagePixels *image = makePixels(64, 64, board);
    for (double scale : {0.125, 0.3, 0.45}) {
        SCOPED_TRACE(scale);
        Drawn d(32, 32);
        drawImage(*d.canvas, image, scaleBy(scale, scale), kImageSmooth, 255, 0, 0, px(64 * scale),
                  px(64 * scale));
        for (int y = 1; y + 1 < (int)(64 * scale); ++y)
            for (int x = 1; x + 1 < (int)(64 * scale); ++x)
                EXPECT_NEAR(rgbaAt(d.bitmap, x, y)[1], 128, 12) << x << "," << y;
    }
    destroyImagePixels(image);
}

TEST(ImagePaint, RotationTurnsTheImage) {
    // Left half red, right half blue, turned a quarter clockwise about the
    // origin and moved back into view: red ends on top.
    std::vector<uint32_t> halves(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) halves[(size_t)y * 16 + x] = x < 8 ? 0xff0000ff : 0x0000ffff;
    ImagePixels *image = makePixels(16, 16, halves);
    Matrix m = kIdentityMatrix;
    m.a = 0;
    m.c = px(-2);
    m.e = px(32);
    m.b = px(2);
    m.d = 0;
    Drawn d(32, 32);
    drawImage(*d.canvas, image, m, kImageSmooth, 255, 0, 0, px(32), px(32));
    EXPECT_EQ(rgbaAt(d.bitmap, 16, 4), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(rgbaAt(d.bitmap, 16, 28), (std::vector<int>{0, 0, 255, 255}));
    destroyImagePixels(image);
}

TEST(ImagePaint, ImageAlphaAndOpacityBlend) {
    // Half-transparent red (premultiplied 128, 0, 0, 128) at half opacity
    // over white: a quarter red.
    ImagePixels *image = makePixels(1, 1, {0x80000080});
    Drawn d(8, 8);
    clearWhite(*d.canvas);
    drawImage(*d.canvas, image, scaleBy(8, 8), kImageSmooth, 128, 0, 0, px(8), px(8));
    std::vector<int> got = rgbaAt(d.bitmap, 4, 4);
    EXPECT_NEAR(got[0], 255, 2);
    EXPECT_NEAR(got[1], 191, 3);
    EXPECT_NEAR(got[2], 191, 3);
    destroyImagePixels(image);
}

// Premultiplied tile pixels of every kind: opaque, transparent and
// translucent, in runs and alone.
std::vector<uint32_t> mixedTile(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint32_t> out((size_t)width * height);
    for (size_t i = 0; i < out.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t kind = (seed >> 16) % 4, a = kind == 0 ? 0 : kind == 1 ? 120 : 255;
        const uint32_t r = ((seed >> 8) & 255) * a / 255, g = ((seed >> 4) & 255) * a / 255;
        out[i] = r << 24 | g << 16 | (a / 2) << 8 | a;
    }
    return out;
}

// Background bytes that differ from pixel to pixel (alpha too, in 4128).
void scramble(Bitmap &b) {
    uint32_t seed = 7;
    for (uint8_t &byte : b.bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = (uint8_t)(seed >> 16);
    }
}

TEST(ImagePaint, AlignedRepeatedRowsMatchTheSampler) {
    // An image repeated one pixel per device pixel is copied row by row
    // from a stored form; whatever the format, channel order, opacity, tile
    // size and offset, and where the fill covers pixels only in part, the
    // picture must be the bilinear sampler's at the same matrix.
    struct Tile {
        int32_t width, height;
    };
    const Tile tiles[] = {{1, 1}, {3, 2}, {7, 5}, {40, 3}};
    const double offsets[][2] = {{0, 0}, {3, -2}, {-7, 11}, {-100003, 70001}};
    const double areas[][4] = {{0, 0, 36, 20}, {2.25, 1.5, 33.5, 18.75}};
    for (const PixelFormat &f : kPixelFormats)
        for (int32_t sign : {1, -1})
            for (const Tile &t : tiles)
                for (const auto &o : offsets)
                    for (int alpha : {255, 100})
                        for (const auto &a : areas) {
                            const int32_t format = f.code * sign;
                            SCOPED_TRACE(testing::Message()
                                         << "format " << format << " tile " << t.width << "x"
                                         << t.height << " at " << o[0] << "," << o[1] << " alpha "
                                         << alpha << " area " << a[0]);
                            const std::vector<uint32_t> pixels =
                                mixedTile(t.width, t.height, (uint32_t)(t.width * 31 + t.height));
                            ImagePixels *fast = makePixels(t.width, t.height, pixels);
                            ImagePixels *general = makePixels(t.width, t.height, pixels);
                            Drawn copied(36, 20, format), sampled(36, 20, format);
                            scramble(copied.bitmap);
                            scramble(sampled.bitmap);
                            const Matrix m = scaleBy(1, 1, o[0], o[1]);
                            drawImage(*copied.canvas, fast, m, kImageAligned, (uint8_t)alpha,
                                      px(a[0]), px(a[1]), px(a[2]), px(a[3]), true);
                            drawImage(*sampled.canvas, general, m, kImageSmooth, (uint8_t)alpha,
                                      px(a[0]), px(a[1]), px(a[2]), px(a[3]), true);
                            // Not an empty agreement: the rows were copied.
                            EXPECT_NE(fast->prepared, nullptr);
                            EXPECT_EQ(general->prepared, nullptr);
                            EXPECT_EQ(copied.bitmap.bytes, sampled.bitmap.bytes);
                            // Spans covered in part, as strokes paint them.
                            const uint32_t coverage[][2] = {{1, 0}, {5, 4}, {16, 4}, {200, 8}};
                            for (const auto &c : coverage) {
                                SCOPED_TRACE(testing::Message() << c[0] << " of " << (1 << c[1]));
                                coverRows(copied.bitmap, fast, m, kImageAligned, (uint8_t)alpha,
                                          c[0], (int32_t)c[1]);
                                coverRows(sampled.bitmap, general, m, kImageSmooth, (uint8_t)alpha,
                                          c[0], (int32_t)c[1]);
                                EXPECT_EQ(copied.bitmap.bytes, sampled.bitmap.bytes);
                            }
                            destroyImagePixels(fast);
                            destroyImagePixels(general);
                        }
}

TEST(ImagePaint, AlignedMatrixWithinRoundingSnapsToTheGrid) {
    // A matrix a rounding error off one pixel per device pixel, or off whole
    // pixels, draws as the exact one at the nearest whole offset; one
    // really scaled or turned is sampled as it is.
    const std::vector<uint32_t> pixels = mixedTile(5, 4, 3);
    struct Case {
        Matrix aligned;
        Matrix exact;
    };
    Matrix nearOne = scaleBy(1, 1, 4.3, -2.7);
    nearOne.a += 1;
    nearOne.d -= 1;
    const Case cases[] = {
        {scaleBy(1, 1, 4.3, -2.7), scaleBy(1, 1, 4, -3)},
        {scaleBy(1, 1, 0.7, 0.2), scaleBy(1, 1, 1, 0)},
        {nearOne, scaleBy(1, 1, 4, -3)},
    };
    for (const Case &c : cases) {
        ImagePixels *snapped = makePixels(5, 4, pixels), *exact = makePixels(5, 4, pixels);
        Drawn a(30, 20, kPixelFormat24), b(30, 20, kPixelFormat24);
        clearWhite(*a.canvas);
        clearWhite(*b.canvas);
        drawImage(*a.canvas, snapped, c.aligned, kImageAligned, 255, px(0), px(0), px(30), px(20),
                  true);
        drawImage(*b.canvas, exact, c.exact, kImageSmooth, 255, px(0), px(0), px(30), px(20), true);
        EXPECT_NE(snapped->prepared, nullptr);
        EXPECT_EQ(a.bitmap.bytes, b.bitmap.bytes);
        destroyImagePixels(snapped);
        destroyImagePixels(exact);
    }
    for (const Matrix &m : {scaleBy(1.01, 1, 0, 0), scaleBy(1, 0.5, 0, 0)}) {
        ImagePixels *scaled = makePixels(5, 4, pixels), *reference = makePixels(5, 4, pixels);
        Drawn a(30, 20, kPixelFormat24), b(30, 20, kPixelFormat24);
        drawImage(*a.canvas, scaled, m, kImageAligned, 255, px(0), px(0), px(30), px(20), true);
        drawImage(*b.canvas, reference, m, kImageSmooth, 255, px(0), px(0), px(30), px(20), true);
        EXPECT_EQ(scaled->prepared, nullptr);
        EXPECT_EQ(a.bitmap.bytes, b.bitmap.bytes);
        destroyImagePixels(scaled);
        destroyImagePixels(reference);
    }
}

TEST(ImagePaint, DegenerateMatricesDrawNothing) {
    ImagePixels *image = makePixels(1, 1, {0xff0000ff});
    const Matrix kMatrices[] = {scaleBy(0, 0), scaleBy(0, 5), scaleBy(5, 0)};
    for (const Matrix &m : kMatrices) {
        Drawn d(8, 8);
        clearWhite(*d.canvas);
        drawImage(*d.canvas, image, m, kImageSmooth, 255, 0, 0, px(8), px(8));
        EXPECT_EQ(rgbaAt(d.bitmap, 4, 4), (std::vector<int>{255, 255, 255, 255}));
    }
    // Far larger than the target: one pixel covers it all.
    Drawn d(8, 8);
    drawImage(*d.canvas, image, scaleBy(60000, 60000, -30000, -30000), kImageSmooth, 255, 0, 0,
              px(8), px(8));
    EXPECT_EQ(rgbaAt(d.bitmap, 4, 4), (std::vector<int>{255, 0, 0, 255}));
    destroyImagePixels(image);
}

}  // namespace
