// Hit testing, clearing and the Canvas's settings.
#include <gtest/gtest.h>

#include "raster_fixture.h"

namespace tessel {
namespace {

using namespace testing_raster;

// Runs a fill with a hit point on a new canvas, so no state carries over from one query to the
// next, and returns whether the point is inside under the given rule and quality.
int32_t hitAt(double x, double y, const std::vector<std::vector<Point>> &polys,
              int32_t rule = kFillNonZero, int32_t quality = 1) {
    Drawn d(32, 32);
    Point p = {px(x), px(y)};
    EXPECT_EQ(fillPolygons(*d.canvas, polys, rule, quality, nullptr, nullptr, &p), Status::Ok);
    const int32_t r = d.canvas->hitResult();
    // Hit testing never touches pixels.
    for (uint8_t b : d.bitmap.bytes) EXPECT_EQ(b, 0);
    return r;
}

// The shape is half open: its top and left edges belong to it, its bottom and right edges do not.
// Two rectangles sharing an edge therefore never both claim a point on it.
TEST(HitTest, RectangleEdges) {
    struct Case {
        double x, y;
        int32_t want;
    } cases[] = {
        {5, 4, 1},     // on the top edge: inside
        {5, 12, 0},    // on the bottom edge: outside
        {5, 11.9, 1},  // just above the bottom
        {5, 3.9, 0},   // just above the top
        {2, 8, 1},     // on the left edge
        {10, 8, 0},    // on the right edge: both crossings count
        {1.9, 8, 0},   // left of the shape
        {20, 8, 0},    // right of the shape
    };
    auto r = rect(2, 4, 10, 12);
    // The answers must agree at all three qualities, so points 0.1 off an edge have to fall on the
    // correct side even on the coarsest sample grid.
    for (const Case &c : cases)
        for (int32_t q = 1; q <= 3; ++q)
            EXPECT_EQ(hitAt(c.x, c.y, {r}, kFillNonZero, q), c.want)
                << c.x << "," << c.y << " quality " << q;
}

TEST(HitTest, FillRules) {
    auto outer = rect(2, 2, 20, 20), inner = rect(6, 6, 12, 12);
    // Both rectangles come from the same helper and wind the same way, so (8, 8) has a winding of
    // 2 in size: nonzero counts it as inside, even-odd as outside. At (4, 8) just the outer one
    // counts, and 1 is odd.
    EXPECT_EQ(hitAt(8, 8, {outer, inner}, kFillNonZero), 1);
    EXPECT_EQ(hitAt(8, 8, {outer, inner}, kFillEvenOdd), 0);
    EXPECT_EQ(hitAt(4, 8, {outer, inner}, kFillEvenOdd), 1);
}

TEST(HitTest, ModeEndsWithoutHitPoint) {
    Drawn d(16, 16);
    Point p = {px(5), px(5)};
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(2, 2, 8, 8)}, kFillNonZero, 1, nullptr, nullptr, &p),
              Status::Ok);
    EXPECT_EQ(d.canvas->hitResult(), 1);
    // The same canvas is filled again without a hit point. This call must draw, which shows that
    // the earlier query did not leave the canvas in hit mode.
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(2, 2, 8, 8)}), Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(5, 5), 255);
    // After a render the renderer holds no records, neither from the query nor from the fill.
    EXPECT_EQ(d.canvas->renderer().liveRecords(), 0u);
}

TEST(Clear, SixteenBitAndThirtyTwoBit) {
    const uint8_t transparent[4] = {10, 200, 30, 0};
    const uint8_t red[4] = {255, 0, 0, 255};
    {
        Drawn d(5, 3, kPixelFormat16);
        // A nonzero pattern makes any write visible: a clear with alpha 0 must leave every byte of
        // this 16-bit bitmap as it was.
        for (auto &b : d.bitmap.bytes) b = 0x5a;
        auto before = d.bitmap.bytes;
        d.canvas->clear(transparent);
        EXPECT_EQ(d.bitmap.bytes, before);
        d.canvas->clear(red);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                // Full red sets the top five bits, 0xF800, stored low byte first as 00 F8.
                EXPECT_EQ(d.bitmap.at(x, y)[0], 0x00);
                EXPECT_EQ(d.bitmap.at(x, y)[1], 0xF8);
            }
    }
    {
        Drawn d(5, 3, kPixelFormat32);
        // Unlike the 16-bit case, a 32-bit clear with alpha 0 does write: the colour goes in as
        // given and the stored alpha becomes 255.
        d.canvas->clear(transparent);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 5; ++x) {
                const uint8_t *p = d.bitmap.at(x, y);
                EXPECT_EQ(p[0], 10);
                EXPECT_EQ(p[1], 200);
                EXPECT_EQ(p[2], 30);
                EXPECT_EQ(p[3], 255);
            }
    }
}

TEST(Clear, OnlyTheClipAndSwappedFormats) {
    Drawn d(6, 6, -kPixelFormat24);  // red and blue swapped
    const uint8_t red[4] = {255, 0, 0, 255};
    // The upper bounds are exclusive, so the clear reaches a 3 x 3 block, x 1 to 3 and y 2 to 4.
    d.canvas->setClip(1, 2, 4, 5);
    d.canvas->clear(red);
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x) {
            bool in = x >= 1 && x < 4 && y >= 2 && y < 5;
            const uint8_t *p = d.bitmap.at(x, y);
            // Format 24 stores c2 first; swapped, c2 is red.
            EXPECT_EQ(p[0], in ? 255 : 0) << x << "," << y;
            EXPECT_EQ(p[2], 0) << x << "," << y;
        }
}

TEST(Canvas, EmptyClipDrawsNothing) {
    Drawn d(8, 8);
    // The right bound 3 is left of the left bound 5, so the clip is empty. Rendering under it
    // still returns Ok, and the next setClip replaces it, so the state does not stick.
    d.canvas->setClip(5, 5, 3, 9);
    EXPECT_TRUE(d.canvas->clip().empty);
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(0, 0, 8, 8)}), Status::Ok);
    for (uint8_t b : d.bitmap.bytes) EXPECT_EQ(b, 0);
    d.canvas->setClip(-100, -100, 100, 100);  // clamped to the area
    EXPECT_FALSE(d.canvas->clip().empty);
    EXPECT_EQ(d.canvas->clip().x1, px(8));
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(0, 0, 8, 8)}), Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(7, 7), 255);
}

TEST(Canvas, RejectsUnusableBitmaps) {
    uint8_t pixels[64];
    // Zero width.
    EXPECT_EQ(Canvas::create(TargetBitmap{0, 0, 0, 4, 24, 12, pixels}), nullptr);
    EXPECT_EQ(Canvas::create(TargetBitmap{0, 0, 4, 4, 24, 12, nullptr}), nullptr);
    // A format number that is not supported, with otherwise usable sizes.
    EXPECT_EQ(Canvas::create(TargetBitmap{0, 0, 4, 4, 77, 16, pixels}), nullptr);
    // The row is far longer than the 64 bytes behind the pointer, so the refusal has to come from
    // the descriptor alone, before any pixel is touched.
    EXPECT_EQ(Canvas::create(TargetBitmap{0, 0, 100000, 1, 8, 100000, pixels}), nullptr);
    // The right edge, INT32_MAX - 2 + 4, would overflow 32 bits.
    EXPECT_EQ(Canvas::create(TargetBitmap{INT32_MAX - 2, 0, 4, 4, 8, 4, pixels}), nullptr);
}

TEST(Canvas, QualityRescalesClipAndMatrix) {
    Drawn d(16, 16);
    Matrix m = {kFixedOne, 0, px(2), 0, kFixedOne, 0};
    d.canvas->setMatrix(&m);
    d.canvas->setClip(0, 0, 8, 8);
    // Each quality step halves the scaled coordinates: the clip's 8 becomes 4, then 2, and the
    // matrix's offset 2 becomes 0.5 at quality 3. Going back to quality 1 must give 8 again, so
    // the changes do not accumulate.
    d.canvas->setQuality(2);
    EXPECT_EQ(d.canvas->clip().x1, px(4));
    d.canvas->setQuality(3);
    EXPECT_EQ(d.canvas->clip().x1, px(2));
    EXPECT_EQ(d.canvas->renderer().transform()->e, px(0.5));
    d.canvas->setQuality(1);
    EXPECT_EQ(d.canvas->clip().x1, px(8));
}

TEST(Renderer, WindingValuesClampToPaints) {
    Drawn d(4, 4);
    Renderer &r = d.canvas->renderer();
    EXPECT_EQ(r.setWindingValues(1, 0), Status::Ok);
    EXPECT_EQ(r.windFirst(), 0);  // no paints yet
    PaintDescriptor *fill = createSolidPaintDescriptor(1, 2, 3, 255, nullptr);
    const PaintDescriptor *list[3] = {nullptr, fill, fill};
    EXPECT_EQ(r.setPaints(list, 3), Status::Ok);
    // Values are limited to the paint list's indices. With three entries the highest is 2, so 7
    // becomes 2 and -2 becomes 0.
    EXPECT_EQ(r.setWindingValues(7, -2), Status::Ok);
    EXPECT_EQ(r.windFirst(), 2);
    EXPECT_EQ(r.windSecond(), 0);
    // The list has an index 1 but no paint in it, so a winding value of 1 still falls back to 0.
    const PaintDescriptor *none[2] = {nullptr, nullptr};
    EXPECT_EQ(r.setPaints(none, 2), Status::Ok);
    EXPECT_EQ(r.setWindingValues(1, 0), Status::Ok);
    EXPECT_EQ(r.windFirst(), 0);
    destroyPaintDescriptor(fill);
}

TEST(Renderer, NormalTables) {
    // A renderer built without a canvas already has its tables filled.
    Renderer r;
    EXPECT_EQ(r.normalSin()[0], 0);
    EXPECT_EQ(r.normalCos()[0], 32768);
    // i = 256: 45 degrees, floor(32768 / sqrt 2).
    EXPECT_EQ(r.normalSin()[255], 23125);  // floor(32768 * 255 / sqrt(255^2 + 65536))
    // Entry i stands for the slope i / 256. Here the exact value is about 29308.6, so rounding to
    // nearest instead of down would give 29309 and fail.
    EXPECT_EQ(r.normalCos()[128], 29308);  // floor(32768 * 256 / sqrt(128^2 + 65536))
}

}  // namespace
}  // namespace tessel
