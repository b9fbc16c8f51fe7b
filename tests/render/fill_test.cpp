// Exact pixels of filled shapes on small targets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "raster_fixture.h"

namespace tessel {
namespace {

using namespace testing_raster;

std::vector<int32_t> column(const Bitmap &b, int32_t x) {
    std::vector<int32_t> v;
    for (int32_t y = 0; y < b.height; ++y) v.push_back(b.alpha(x, y));
    return v;
}

bool allZero(const Bitmap &b) {
    for (int32_t y = 0; y < b.height; ++y)
        for (int32_t x = 0; x < b.width; ++x)
            if (b.alpha(x, y)) return false;
    return true;
}

TEST(Fill, RectangleWithFractionalSides) {
    Drawn d(16, 16);
    ASSERT_NE(d.canvas, nullptr);
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(2, 2, 6.5, 6.25)}), Status::Ok);
    for (int32_t y = 0; y < 8; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            int32_t want = 0;
            if (y >= 2 && y < 6 && x >= 2 && x < 6) want = 255;
            if (y >= 2 && y < 6 && x == 6) want = 127;  // 8 of 16 samples
            if (y == 6 && x >= 2 && x < 6) want = 63;   // 1 of 4 sample rows
            if (y == 6 && x == 6) want = 31;            // 2 of 16
            EXPECT_EQ(d.bitmap.alpha(x, y), want) << x << "," << y;
        }
    }
}

// A shape wider than the clip: its sides never reach a cell, so the rows
// are whole spans carried by the left-boundary winding, and the horizontal
// top and bottom give half coverage.
TEST(Fill, WiderThanClipHalfCoveredRows) {
    Drawn d(8, 32);
    d.canvas->setClip(2, 0, 6, 32);
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(-5, 10.5, 20, 20.5)}), Status::Ok);
    for (int32_t x = 0; x < 8; ++x) {
        for (int32_t y = 0; y < 32; ++y) {
            int32_t want = 0;
            if (x >= 2 && x < 6) want = (y > 10 && y < 20) ? 255 : (y == 10 || y == 20) ? 127 : 0;
            EXPECT_EQ(d.bitmap.alpha(x, y), want) << x << "," << y;
        }
    }
}

// A nearly flat side crosses the narrow clip within one sample row, the
// last of a band below its own: no edge is active there, yet the
// band's rows enter with different windings and must resolve row by row.
TEST(Fill, BoundaryChangeInsideABandWithNoActiveEdge) {
    Drawn d(8, 16);
    d.canvas->setClip(2, 0, 4, 16);
    EXPECT_EQ(fillPolygons(*d.canvas, {{{px(-20), px(2)}, {px(40), px(6.3)}, {px(-20), px(12)}}}),
              Status::Ok);
    for (int32_t x = 2; x < 4; ++x) {
        EXPECT_EQ(d.bitmap.alpha(x, 2), 0) << x;
        EXPECT_EQ(d.bitmap.alpha(x, 3), 63) << x;  // sample row 15 of 12..15
        for (int32_t y = 4; y < 9; ++y) EXPECT_EQ(d.bitmap.alpha(x, y), 255) << x << "," << y;
    }
}

TEST(Fill, QualityThreeBandBottom) {
    Drawn d(8, 32);
    d.canvas->setClip(0, 0, 8, 32);
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(-5, 4, 20, 22)}, kFillNonZero, 3), Status::Ok);
    std::vector<int32_t> want(32, 0);
    for (int32_t y = 4; y < 22; ++y) want[y] = 255;
    EXPECT_EQ(column(d.bitmap, 3), want);
}

TEST(Fill, LeftOfClipAndAboveClip) {
    struct Case {
        const char *name;
        std::vector<Point> poly;
        int32_t wantInside;  // expected alpha at (5, 5)
    } cases[] = {
        {"entirely left", rect(-10, 2, 3.5, 12), 0},
        {"left part outside", rect(-10, 2, 7, 12), 255},
        {"entirely above, crossing x0", rect(-10, -20, 12, -2), 0},
        {"triangle poking in from the left",
         {{px(-30), px(0)}, {px(10), px(5.5)}, {px(-30), px(11)}},
         255},
    };
    for (const Case &c : cases) {
        Drawn d(16, 16);
        d.canvas->setClip(4, 0, 16, 16);
        EXPECT_EQ(fillPolygons(*d.canvas, {c.poly}), Status::Ok);
        EXPECT_EQ(d.bitmap.alpha(5, 5), c.wantInside) << c.name;
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(d.bitmap.alpha(x, y), 0) << c.name;
        if (c.wantInside == 0) {
            EXPECT_TRUE(allZero(d.bitmap)) << c.name;
        }
    }
}

TEST(Fill, DegenerateShapesWriteNothing) {
    struct Case {
        const char *name;
        std::vector<Point> poly;
    } cases[] = {
        {"horizontal line", {{px(1), px(4)}, {px(9), px(4)}}},
        {"zero height after snapping", rect(1, 4, 9, 4.1)},
        {"single point", {{px(3), px(3)}, {px(3), px(3)}}},
        {"back and forth", {{px(1), px(1)}, {px(9), px(7)}}},
    };
    for (const Case &c : cases) {
        Drawn d(12, 12);
        EXPECT_EQ(fillPolygons(*d.canvas, {c.poly}), Status::Ok);
        EXPECT_TRUE(allZero(d.bitmap)) << c.name;
        EXPECT_EQ(d.canvas->renderer().liveRecords(), 0u) << c.name;
    }
}

TEST(Fill, WindingPairZeroDrawsNothing) {
    Drawn d(12, 12);
    Canvas &c = *d.canvas;
    PaintDescriptor *fill = createSolidPaintDescriptor(255, 255, 255, 255, nullptr);
    const PaintDescriptor *list[2] = {nullptr, fill};
    c.setFillRule(kFillNonZero, 1, nullptr);
    c.setPaints(list, 2);
    c.setWindingValues(0, 0);
    c.moveTo(px(1), px(1));
    c.lineTo(px(9), px(1));
    c.lineTo(px(9), px(9));
    c.lineTo(px(1), px(9));
    c.lineTo(px(1), px(1));
    EXPECT_EQ(c.render(), Status::Ok);
    destroyPaintDescriptor(fill);
    EXPECT_TRUE(allZero(d.bitmap));
    EXPECT_EQ(c.renderer().liveRecords(), 0u);
}

TEST(Fill, EdgeThroughPixelMiddle) {
    // A vertical edge at x = 3.5 and a diagonal through a pixel's centre.
    Drawn d(8, 8);
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(3.5, 0, 8, 8)}), Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(3, 4), 127);
    EXPECT_EQ(d.bitmap.alpha(4, 4), 255);
    EXPECT_EQ(d.bitmap.alpha(2, 4), 0);
}

TEST(Fill, EvenOddAndNonZeroDifferOnAStar) {
    std::vector<Point> star = {
        {px(10), px(0)}, {px(16), px(20)}, {px(0), px(7)}, {px(20), px(7)}, {px(4), px(20)}};
    Drawn nz(20, 20), eo(20, 20);
    EXPECT_EQ(fillPolygons(*nz.canvas, {star}, kFillNonZero), Status::Ok);
    EXPECT_EQ(fillPolygons(*eo.canvas, {star}, kFillEvenOdd), Status::Ok);
    EXPECT_EQ(nz.bitmap.alpha(10, 11), 255);  // the pentagon in the middle
    EXPECT_EQ(eo.bitmap.alpha(10, 11), 0);
    EXPECT_EQ(nz.bitmap.alpha(10, 5), 255);  // a point of the star
    EXPECT_EQ(eo.bitmap.alpha(10, 5), 255);
}

TEST(Fill, IntegralSquareSameAtEveryQuality) {
    Drawn q1(16, 16), q2(16, 16), q3(16, 16);
    EXPECT_EQ(fillPolygons(*q1.canvas, {rect(3, 2, 13, 12)}, kFillNonZero, 1), Status::Ok);
    EXPECT_EQ(fillPolygons(*q2.canvas, {rect(3, 2, 13, 12)}, kFillNonZero, 2), Status::Ok);
    EXPECT_EQ(fillPolygons(*q3.canvas, {rect(3, 2, 13, 12)}, kFillNonZero, 3), Status::Ok);
    EXPECT_EQ(q1.bitmap.bytes, q2.bitmap.bytes);
    EXPECT_EQ(q1.bitmap.bytes, q3.bitmap.bytes);
    EXPECT_EQ(q1.bitmap.alpha(3, 2), 255);
    EXPECT_EQ(q1.bitmap.alpha(12, 11), 255);
    EXPECT_EQ(q1.bitmap.alpha(13, 11), 0);
}

TEST(Fill, QualityTwoHalvesCoverageSteps) {
    // At quality 2 a pixel has 2 x 2 samples: an edge at x = 4.5 covers half.
    Drawn d(8, 8);
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(4.5, 1, 7, 7)}, kFillNonZero, 2), Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(4, 3), 127);
    EXPECT_EQ(d.bitmap.alpha(5, 3), 255);
    EXPECT_EQ(d.bitmap.alpha(3, 3), 0);
}

TEST(Fill, SinglePieceQuadraticIsItsChord) {
    // Second differences below 32768 / 3: one straight piece.
    Drawn curve(16, 16), line(16, 16);
    for (Drawn *d : {&curve, &line}) {
        Canvas &c = *d->canvas;
        PaintDescriptor *fill = createSolidPaintDescriptor(255, 255, 255, 255, nullptr);
        const PaintDescriptor *list[2] = {nullptr, fill};
        c.setFillRule(kFillNonZero, 1, nullptr);
        c.setPaints(list, 2);
        c.setWindingValues(1, 0);
        c.moveTo(px(1), px(1));
        if (d == &curve) {
            c.quadTo(px(6), px(1.15), px(11), px(1));
        } else {
            c.lineTo(px(11), px(1));
        }
        c.lineTo(px(11), px(9.3));
        c.lineTo(px(1), px(9.3));
        c.lineTo(px(1), px(1));
        EXPECT_EQ(c.render(), Status::Ok);
        destroyPaintDescriptor(fill);
    }
    EXPECT_EQ(curve.bitmap.bytes, line.bitmap.bytes);
}

TEST(Fill, CurvesAreFilled) {
    // A circle of radius 6 from four cubics: each quarter is cut into four
    // pieces, so the area is that of the inscribed 16-gon, 8 r^2 sin(pi / 8).
    Drawn d(16, 16);
    Canvas &c = *d.canvas;
    PaintDescriptor *fill = createSolidPaintDescriptor(255, 255, 255, 255, nullptr);
    const PaintDescriptor *list[2] = {nullptr, fill};
    c.setFillRule(kFillNonZero, 1, nullptr);
    c.setPaints(list, 2);
    c.setWindingValues(1, 0);
    const double k = 6 * 0.5523;
    c.moveTo(px(14), px(8));
    c.cubicTo(px(14), px(8 + k), px(8 + k), px(14), px(8), px(14));
    c.cubicTo(px(8 - k), px(14), px(2), px(8 + k), px(2), px(8));
    c.cubicTo(px(2), px(8 - k), px(8 - k), px(2), px(8), px(2));
    c.cubicTo(px(8 + k), px(2), px(14), px(8 - k), px(14), px(8));
    EXPECT_EQ(c.render(), Status::Ok);
    destroyPaintDescriptor(fill);
    int64_t sum = 0;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) sum += d.bitmap.alpha(x, y);
    EXPECT_NEAR(static_cast<double>(sum) / 255.0, 8 * 36 * 0.38268, 1.0);
    EXPECT_EQ(d.bitmap.alpha(8, 8), 255);
    EXPECT_EQ(d.bitmap.alpha(1, 1), 0);
    EXPECT_EQ(c.renderer().liveRecords(), 0u);
}

// Cells are 32-bit: 65536 coincident rectangles leave a winding of 65536,
// which a 16-bit cell would have wrapped to 0.
TEST(Fill, ManyCrossingsInOneCellDoNotWrap) {
    Drawn d(4, 4);
    std::vector<std::vector<Point>> polys(65536, rect(1.25, 1.25, 2.75, 2.75));
    EXPECT_EQ(fillPolygons(*d.canvas, polys, kFillNonZero), Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(1, 1), 143);  // 3 x 3 of 16 samples
    EXPECT_EQ(d.bitmap.alpha(2, 2), 143);
    EXPECT_EQ(d.canvas->renderer().liveRecords(), 0u);
}

TEST(Fill, TransformScalesAndMoves) {
    Drawn d(16, 16);
    Matrix m = {2 * kFixedOne, 0, px(4), 0, 2 * kFixedOne, px(2)};  // x2, then +(4, 2)
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(0, 0, 3, 2)}, kFillNonZero, 1, nullptr, &m),
              Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(4, 2), 255);
    EXPECT_EQ(d.bitmap.alpha(9, 5), 255);
    EXPECT_EQ(d.bitmap.alpha(10, 5), 0);
    EXPECT_EQ(d.bitmap.alpha(9, 6), 0);
    EXPECT_EQ(d.bitmap.alpha(3, 2), 0);
}

TEST(Fill, BitmapOffsetFromDeviceOrigin) {
    // The area starts at device (100, 50): paths are in device coordinates.
    Bitmap b(8, 8);
    Canvas *c = Canvas::create(b.target(100, 50));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(fillPolygons(*c, {rect(102, 52, 104, 54)}), Status::Ok);
    Canvas::destroy(c);
    EXPECT_EQ(b.alpha(2, 2), 255);
    EXPECT_EQ(b.alpha(3, 3), 255);
    EXPECT_EQ(b.alpha(4, 4), 0);
    EXPECT_EQ(b.alpha(1, 2), 0);
}

TEST(Fill, PoolExhaustionSetsOutOfMemory) {
    Drawn d(64, 64);
    d.canvas->renderer().setPoolBlockLimit(1);
    std::vector<Point> many;
    for (int i = 0; i < 2000; ++i) many.push_back({px(2 + (i % 60)), px(2 + (i * 7 % 60))});
    EXPECT_EQ(fillPolygons(*d.canvas, {many}), Status::OutOfMemory);
    EXPECT_TRUE(d.canvas->outOfMemory());
    EXPECT_EQ(d.canvas->renderer().liveRecords(), 0u);
    // Later shapes are ignored, not crashed on.
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(1, 1, 5, 5)}), Status::OutOfMemory);
    // The next frame draws again.
    d.canvas->beginFrame();
    EXPECT_EQ(fillPolygons(*d.canvas, {rect(1, 1, 5, 5)}), Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(3, 3), 255);
}

TEST(Fill, RenderLeavesTablesClean) {
    // A shape cut off by the clip's bottom must leave no cells or boundary
    // deltas behind for the next one.
    // Every quality, with clip bottoms on and off a band boundary.
    for (int32_t quality = 1; quality <= 3; ++quality) {
        for (int32_t bottom : {7, 8}) {
            SCOPED_TRACE(quality * 100 + bottom);
            Drawn d(16, 16);
            d.canvas->setClip(0, 0, 16, bottom);
            EXPECT_EQ(
                fillPolygons(*d.canvas, {{{px(-4), px(2)}, {px(12), px(14)}, {px(-4), px(14)}}},
                             kFillNonZero, quality),
                Status::Ok);
            d.canvas->setClip(0, 0, 16, 16);
            std::memset(d.bitmap.bytes.data(), 0, d.bitmap.bytes.size());
            EXPECT_EQ(fillPolygons(*d.canvas, {rect(10, 10, 11, 11)}, kFillNonZero, quality),
                      Status::Ok);
            for (int32_t y = 0; y < 16; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    EXPECT_EQ(d.bitmap.alpha(x, y), (x == 10 && y == 10) ? 255 : 0)
                        << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

using namespace testing_raster;

int g_allocations = 0;
bool countAllocation(size_t) {
    ++g_allocations;
    return false;
}

std::vector<Point> zigzag(int segments) {
    std::vector<Point> p;
    for (int i = 0; i < segments; ++i)
        p.push_back({px(1 + (i * 37 % 60) + 0.3), px(1 + (i * 53 % 60) + 0.7)});
    return p;
}

// Edges come from pooled arena blocks: once the pools are warm, drawing a
// path allocates the same few blocks (paints, descriptor) whatever its
// length.
TEST(Fill, NoAllocationPerSegment) {
    Drawn d(64, 64);
    auto longPath = zigzag(20000), shortPath = zigzag(50);
    EXPECT_EQ(fillPolygons(*d.canvas, {longPath}, kFillEvenOdd), Status::Ok);
    int counts[2];
    int i = 0;
    for (const auto *path : {&shortPath, &longPath}) {
        g_allocations = 0;
        setAllocationFailureHook(countAllocation);
        EXPECT_EQ(fillPolygons(*d.canvas, {*path}, kFillEvenOdd), Status::Ok);
        setAllocationFailureHook(nullptr);
        counts[i++] = g_allocations;
    }
    EXPECT_EQ(counts[0], counts[1]);
    EXPECT_LE(counts[1], 4);
    EXPECT_EQ(d.canvas->renderer().liveRecords(), 0u);
}

// Successive solid fills share one kept paint and paints array: each must
// still draw its own colour (red and blue swapped where the format asks),
// as on a canvas that never drew before, and allocate nothing but the
// caller's descriptor.
TEST(Fill, SolidFillsReuseTheirPaint) {
    const uint8_t colors[][4] = {{200, 30, 10, 255}, {20, 220, 40, 128}, {5, 60, 250, 200}};
    const std::vector<Point> squares[] = {
        {{px(1.5), px(1.5)}, {px(12.5), px(1.5)}, {px(12.5), px(12.5)}, {px(1.5), px(12.5)}},
        {{px(8.25), px(4.5)}, {px(20.5), px(4.5)}, {px(20.5), px(18.75)}, {px(8.25), px(18.75)}},
        {{px(4), px(10.5)}, {px(16.5), px(10.5)}, {px(16.5), px(22)}, {px(4), px(22)}}};
    for (int32_t format :
         {(int32_t)kPixelFormat32, (int32_t)kPixelFormat24, -(int32_t)kPixelFormat24}) {
        SCOPED_TRACE(format);
        Drawn shared(24, 24, format);
        Bitmap fresh(24, 24, format);
        EXPECT_EQ(fillPolygons(*shared.canvas, {squares[2]}),
                  Status::Ok);  // warm the pools and the paint
        Canvas *once = Canvas::create(fresh.target());
        EXPECT_EQ(fillPolygons(*once, {squares[2]}), Status::Ok);
        Canvas::destroy(once);
        for (int i = 0; i < 3; ++i) {
            g_allocations = 0;
            setAllocationFailureHook(countAllocation);
            EXPECT_EQ(fillPolygons(*shared.canvas, {squares[i]}, kFillNonZero, 1, colors[i]),
                      Status::Ok);
            setAllocationFailureHook(nullptr);
            EXPECT_EQ(g_allocations, 1);
            once = Canvas::create(fresh.target());
            EXPECT_EQ(fillPolygons(*once, {squares[i]}, kFillNonZero, 1, colors[i]), Status::Ok);
            Canvas::destroy(once);
        }
        EXPECT_EQ(shared.bitmap.bytes, fresh.bytes);
        // Inside the opaque first square only: its colour in the format's
        // byte order (format 24 keeps blue first unless swapped).
        const uint8_t *p = shared.bitmap.at(3, 3);
        const bool blueFirst = format == kPixelFormat24;
        EXPECT_EQ(p[0], blueFirst ? 10 : 200);
        EXPECT_EQ(p[1], 30);
        EXPECT_EQ(p[2], blueFirst ? 200 : 10);
    }
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

using namespace testing_raster;

void drawCurvedShape(Canvas &c, int32_t quality) {
    SolidShape shape(c, nullptr, kFillNonZero, quality);
    // Loops that wander above, left of and below any inner clip.
    c.moveTo(px(-6), px(-8));
    c.cubicTo(px(40), px(-30), px(50), px(30), px(20.3), px(22.6));
    c.quadTo(px(-20), px(40), px(3.7), px(9.2));
    c.cubicTo(px(12), px(-4), px(-30), px(5), px(-6), px(-8));
    c.moveTo(px(30), px(-10));
    c.quadTo(px(10), px(15), px(28), px(40));
    c.lineTo(px(34), px(40));
    c.quadTo(px(20), px(15), px(30), px(-10));
    EXPECT_EQ(c.render(), Status::Ok);
}

// Rendering with a clip gives the unclipped pixels inside it: what lies left
// of or above the clip still arrives through the boundary winding. (Lines cut
// at the clip are stepped again from the cut, so a pixel may differ by a
// sample or two there.)
TEST(Fill, ClipCutsWithoutChangingPixels) {
    const int32_t clips[][4] = {
        {8, 6, 30, 28}, {0, 12, 40, 13}, {13, 0, 14, 40}, {20, 20, 40, 40}, {1, 1, 9, 9}};
    for (int32_t q = 1; q <= 3; ++q) {
        Drawn whole(40, 40);
        drawCurvedShape(*whole.canvas, q);
        for (const auto &k : clips) {
            Drawn part(40, 40);
            part.canvas->setClip(k[0], k[1], k[2], k[3]);
            drawCurvedShape(*part.canvas, q);
            // Two samples' worth of coverage at quality 1 and 2; at quality 3
            // a sample is the whole pixel, so a few pixels along cuts may flip.
            const int32_t tolerance = q == 1 ? 32 : q == 2 ? 128 : 0;
            int32_t off = 0;
            for (int32_t y = 0; y < 40; ++y)
                for (int32_t x = 0; x < 40; ++x) {
                    bool in = x >= k[0] && x < k[2] && y >= k[1] && y < k[3];
                    int32_t want = in ? whole.bitmap.alpha(x, y) : 0;
                    int32_t got = part.bitmap.alpha(x, y);
                    if (!in) {
                        ASSERT_EQ(got, 0) << x << "," << y;
                    }
                    off += std::abs(got - want) > tolerance;
                }
            EXPECT_LE(off, q == 3 ? 4 : 0) << "quality " << q << " clip " << k[0] << "," << k[1];
        }
    }
}

// Curves whose control points lie inside the clip are cut without judging
// their pieces against it; curves whose control points reach past the clip
// while the curve itself stays inside take the judged path. Both must give
// the same pieces, at every cutting depth (the deepest ones here are cut
// one way for shallow curves and another for deep ones).
void drawBulgingShapes(Canvas &c) {
    SolidShape shape(c);
    // Sides bulge towards a clip 50 pixels in from each edge of 1500; the
    // top is a cubic deep enough to be cut 128 times.
    c.moveTo(px(100), px(100));
    c.cubicTo(px(1200), px(40), px(300), px(40), px(1400), px(100));
    c.quadTo(px(1490), px(750), px(1400), px(1400));
    c.cubicTo(px(1000), px(1460), px(500), px(1460), px(100), px(1400));
    c.quadTo(px(10), px(750), px(100), px(100));
    // Small curves at the right edge: 16 pieces, and one piece.
    c.moveTo(px(1440), px(700));
    c.quadTo(px(1452), px(703), px(1440), px(706));
    c.lineTo(px(1430), px(706));
    c.lineTo(px(1430), px(700));
    c.moveTo(px(1449.9), px(800));
    c.quadTo(px(1450.05), px(800.5), px(1449.9), px(801));
    c.lineTo(px(1449.9), px(800));
    EXPECT_EQ(c.render(), Status::Ok);
}

TEST(Fill, CurvesInsideAndAcrossTheClipCutAlike) {
    Drawn inside(1500, 1500), across(1500, 1500);
    drawBulgingShapes(*inside.canvas);
    across.canvas->setClip(50, 50, 1450, 1450);
    drawBulgingShapes(*across.canvas);
    EXPECT_GT(inside.bitmap.alpha(750, 750), 0);
    EXPECT_GT(inside.bitmap.alpha(1445, 703), 0);
    EXPECT_EQ(inside.bitmap.alpha(1451, 703), 0);
    EXPECT_TRUE(inside.bitmap.bytes == across.bitmap.bytes);
    EXPECT_EQ(inside.canvas->renderer().liveRecords(), 0u);
    EXPECT_EQ(across.canvas->renderer().liveRecords(), 0u);
}

TEST(Fill, TranslucentRunsStopAtTheBufferWhenRowsOverlap) {
    // A stride shorter than a row: later rows reach past the buffer, and the
    // runs are cut there. Each pixel that fits is blended once, row by row,
    // and the bytes after the buffer stay as they were.
    const int32_t width = 10, height = 4, stride = 15, size = stride * height;
    for (const auto &shape : {rect(0, 0, 10, 4), rect(0.5, 0.25, 9.5, 3.75)}) {
        std::vector<uint8_t> bytes(size + 32, 0x5a);
        for (int32_t i = 0; i < size; ++i) bytes[i] = (uint8_t)(i * 7);
        std::vector<uint8_t> want = bytes;
        Canvas *c =
            Canvas::create(TargetBitmap{0, 0, width, height, kPixelFormat24, stride, bytes.data()});
        ASSERT_NE(c, nullptr);
        const uint8_t colour[4] = {200, 40, 90, 128};
        EXPECT_EQ(fillPolygons(*c, {shape}, kFillNonZero, 1, colour), Status::Ok);
        Canvas::destroy(c);
        // The same shape on a bitmap with room for every row gives each
        // pixel's alpha (format 4128, white on transparent black).
        Drawn cover(width, height);
        const uint8_t white[4] = {255, 255, 255, 128};
        EXPECT_EQ(fillPolygons(*cover.canvas, {shape}, kFillNonZero, 1, white), Status::Ok);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const int32_t off = y * stride + x * 3;
                if (off + 3 <= size)
                    blend24(want.data() + off, colour[0], colour[1], colour[2],
                            cover.bitmap.alpha(x, y));
            }
        EXPECT_EQ(bytes, want);
    }
}

}  // namespace
}  // namespace tessel
