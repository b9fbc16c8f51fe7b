// Strokes through the Canvas: exact pixels of simple strokes, hit testing,
// dashes and a polyline's unstroked closing edge.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/canvas.h"
#include "render/dash.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/target.h"
#include "raster_fixture.h"

namespace tessel {
namespace {

// Fixed point has 15 fractional bits, so 1.0 is 32768 and F(21.5) is 704512. The cast drops any
// finer fraction toward zero: F(4.3) becomes 140902, not 140902.4.
constexpr Fixed F(double v) { return (Fixed)(v * 32768.0); }

// A 32-bit canvas over pixels it owns. The vector starts zeroed, so a pixel no stroke reaches
// reads alpha 0. The canvas is created on the vector's storage, so bytes must not be resized while
// the canvas lives, and a copy of the struct would destroy the same canvas twice.
struct Target {
    int32_t w, h;
    std::vector<uint8_t> bytes;
    Canvas *canvas;
    Target(int32_t width, int32_t height) : w(width), h(height), bytes((size_t)width * height * 4) {
        TargetBitmap b{0, 0, w, h, kPixelFormat32, w * 4, bytes.data()};
        canvas = Canvas::create(b);
    }
    // The destructor body runs before the members go, so the canvas is destroyed while its pixels
    // still exist.
    ~Target() { Canvas::destroy(canvas); }
    int alpha(int x, int y) const { return bytes[((size_t)y * w + x) * 4 + 3]; }
};

using Style = testing_raster::StrokeStyleBlock;

// Strokes one path (no fill) and renders it.
template <typename Path>
int32_t stroke(Canvas &c, const StrokeStyle *style, Path path, const Matrix *m = nullptr,
               const Point *hit = nullptr, int32_t quality = 1) {
    // The shape stays in scope until the function returns, so the path, the render and the read of
    // the hit result all happen while it is alive. Without a hit point the function returns 1 and
    // the pixels carry the result.
    testing_raster::StrokeShape shape(c, style, m, quality, hit);
    path(c);
    EXPECT_EQ(c.render(), Status::Ok);
    return hit ? c.hitResult() : 1;
}

TEST(CanvasStroke, ButtAndSquareCapsCoverExactRectangles) {
    for (int cap : {1, 2}) {
        SCOPED_TRACE(cap);
        Target t(20, 10);
        Style s(2, cap, 1);
        stroke(*t.canvas, s.style, [](Canvas &c) {
            c.moveTo(F(4), F(5));
            c.lineTo(F(14), F(5));
        });
        // Width 2 around y = 5 fills rows 4 and 5. Cap 1 stops at the line's ends, 4 and 14; cap 2
        // adds the half width of 1 at both ends, giving 3 to 15. The edges fall on whole pixels,
        // so the alpha is exactly 0 or 255.
        int x0 = cap == 1 ? 4 : 3, x1 = cap == 1 ? 14 : 15;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                bool in = x >= x0 && x < x1 && (y == 4 || y == 5);
                ASSERT_EQ(t.alpha(x, y), in ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(CanvasStroke, LowerQualitiesKeepTheStrokeGeometry) {
    for (int32_t quality : {2, 3}) {
        SCOPED_TRACE(quality);
        Target t(24, 24);
        // Half of width 8 is 4, so the line at y = 12 covers rows 8 to 15. The path and the width
        // are given in the same units at both qualities; a stroke scaled wrongly for the coarser
        // grid would move these edges.
        Style s(8, 1, 1);
        stroke(
            *t.canvas, s.style,
            [](Canvas &c) {
                c.moveTo(F(4), F(12));
                c.lineTo(F(20), F(12));
            },
            nullptr, nullptr, quality);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                bool in = x >= 4 && x < 20 && y >= 8 && y < 16;
                ASSERT_EQ(t.alpha(x, y), in ? 255 : 0) << x << "," << y;
            }
    }
}

TEST(CanvasStroke, DashesAndPolylineClosingEdge) {
    Target t(40, 10);
    // The pattern is 4 on and 2 off, a period of 6. As the line starts at x = 0, the phase is
    // simply x % 6: pixel 3 is drawn, 4 and 5 are gap, and 6 starts the next dash. Cap 1 keeps the
    // dashes from growing into the gaps.
    Style s(2, 1, 1, 4, {4, 2});
    stroke(*t.canvas, s.style, [](Canvas &c) {
        c.moveTo(F(0), F(5));
        c.lineTo(F(30), F(5));
    });
    for (int x = 0; x < 30; ++x) EXPECT_EQ(t.alpha(x, 5), x % 6 < 4 ? 255 : 0) << x;

    // A polyline's closing edge is drawn with the stroke turned off.
    Target p(30, 30);
    Style b(2, 1, 1);
    stroke(*p.canvas, b.style, [](Canvas &c) {
        c.moveTo(F(5), F(5));
        c.lineTo(F(25), F(5));
        c.lineTo(F(25), F(25));
        // The switch applies to the segments added after it: the two earlier sides keep their
        // stroke, while the line from (25, 25) back to (5, 5) gets none.
        c.selectStroke(0);
        c.lineTo(F(5), F(5));
    });
    EXPECT_EQ(p.alpha(15, 5), 255);
    EXPECT_EQ(p.alpha(25, 15), 255);
    EXPECT_EQ(p.alpha(12, 12), 0);  // on the unstroked diagonal
}

TEST(CanvasStroke, NonUniformScaleWidensAlongX) {
    Target t(60, 20);
    Style s(2, 1, 1);
    // The matrix lists the x row first (a, c, e), then the y row (b, d, f), so this scales x by 4
    // and leaves y alone.
    Matrix m = {F(4), 0, 0, 0, kFixedOne, 0};
    stroke(
        *t.canvas, s.style,
        [](Canvas &c) {
            c.moveTo(F(5), F(2));
            c.lineTo(F(5), F(18));
        },
        &m);
    // x = 5 maps to 20; half width 1 becomes 4 pixels each side.
    for (int x = 14; x < 28; ++x) EXPECT_EQ(t.alpha(x, 10), x >= 16 && x < 24 ? 255 : 0) << x;
}

TEST(CanvasStroke, ZeroLengthSubpathsDrawDotsForRoundAndSquareCaps) {
    // A subpath that goes nowhere has no direction, so what shows is its caps: 0 gives a disc, 2 a
    // square and 1 nothing. With width 8 the dots reach 4 from their centres, at x = 10 and x =
    // 30, and do not touch.
    for (int cap : {0, 1, 2}) {
        SCOPED_TRACE(cap);
        Target t(40, 20);
        Style s(8, cap, 1);
        stroke(*t.canvas, s.style, [](Canvas &c) {
            c.moveTo(F(10), F(10));
            c.lineTo(F(10), F(10));
            c.moveTo(F(30), F(10));  // the close of "M 30 10 Z" is a lineTo to the start
            c.lineTo(F(30), F(10));
        });
        int expectCentre = cap == 1 ? 0 : 255;
        EXPECT_EQ(t.alpha(10, 10), expectCentre);
        EXPECT_EQ(t.alpha(30, 10), expectCentre);
        // The farthest corner of this pixel, (13, 9), lies about 3.16 from the centre, inside the
        // radius of 4, so a round dot covers it fully too.
        EXPECT_EQ(t.alpha(12, 9), expectCentre);
        // Square caps reach the corners, round ones do not.
        EXPECT_EQ(t.alpha(13, 13), cap == 2 ? 255 : 0);
        // Both dot shapes end at x = 14, so this pixel stays empty for every cap.
        EXPECT_EQ(t.alpha(15, 10), 0);
    }
}

TEST(CanvasStroke, HitTestingCountsTheStrokeOutline) {
    Target t(40, 40);
    Style s(4, 1, 1);
    auto path = [](Canvas &c) {
        c.moveTo(F(10), F(20));
        c.lineTo(F(30), F(20));
    };
    // Width 4 around y = 20 spans 18 to 22, so 21.5 is inside and 23 outside.
    Point on = {F(20), F(21.5)}, off = {F(20), F(23)};
    EXPECT_EQ(stroke(*t.canvas, s.style, path, nullptr, &on), 1);
    EXPECT_EQ(stroke(*t.canvas, s.style, path, nullptr, &off), 0);
    // A round dot is hit inside its radius only.
    Style round(6, 0, 1);
    auto dot = [](Canvas &c) {
        c.moveTo(F(10), F(10));
        c.lineTo(F(10), F(10));
    };
    // With radius 3, an offset of 1.5 both ways is about 2.12 from the centre and hits; 2.5 both
    // ways is about 3.54 and misses. The second point would lie inside a square dot of the same
    // width, so it tells the two shapes apart.
    Point inDot = {F(11.5), F(11.5)}, outDot = {F(12.5), F(12.5)};
    EXPECT_EQ(stroke(*t.canvas, round.style, dot, nullptr, &inDot), 1);
    EXPECT_EQ(stroke(*t.canvas, round.style, dot, nullptr, &outDot), 0);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// A stroke painted by a gradient goes through the paint, in every pixel
// format and quality: a gradient of one colour draws exactly what the solid
// stroke of that colour draws (partial coverage included), and a two-colour
// gradient shows its stops at the ends.
TEST(CanvasStroke, GradientStrokesMatchSolidOnesInEveryFormatAndQuality) {
    // Eight formats by three qualities by two alphas make 48 comparisons, each on a fresh pair of
    // canvases. The negative format is the one with red and blue swapped.
    const int32_t formats[] = {kPixelFormat8,  kPixelFormat12, kPixelFormat15,  kPixelFormat16,
                               kPixelFormat18, kPixelFormat24, -kPixelFormat24, kPixelFormat32};
    // Across x from 0 to 40: gradient space runs from -819.2 to 819.2.
    const Matrix across = {800, 0, F(20), 0, 800, F(20)};
    auto draw = [&](Canvas &c, const StrokeStyle *style, int32_t quality) {
        stroke(
            c, style,
            [](Canvas &k) {
                // Slanted sides at fractional positions give partly covered edge pixels, where a
                // paint blended differently from a solid colour would show.
                k.moveTo(F(4.3), F(5.6));
                k.lineTo(F(35.2), F(9.1));
                k.lineTo(F(30.7), F(33.4));
                k.lineTo(F(4.3), F(5.6));
            },
            nullptr, nullptr, quality);
        // Detaches the styles while the caller's Style and its paint are still alive. The caller
        // destroys the paint descriptor right after this, before the canvas itself goes.
        c.setStrokeStyles(nullptr, 0);
    };
    for (int32_t format : formats) {
        for (int32_t quality = 1; quality <= 3; ++quality) {
            for (uint8_t alpha : {(uint8_t)255, (uint8_t)128}) {
                SCOPED_TRACE(::testing::Message() << "format " << format << " quality " << quality
                                                  << " alpha " << (int)alpha);
                testing_raster::Bitmap solidBitmap(40, 40, format), paintBitmap(40, 40, format);
                Canvas *solidCanvas = Canvas::create(solidBitmap.target());
                Canvas *paintCanvas = Canvas::create(paintBitmap.target());
                ASSERT_TRUE(solidCanvas && paintCanvas);
                Style solid(3.5, 0, 1);
                solid.style->color[0] = 200, solid.style->color[1] = 40;
                solid.style->color[2] = 90, solid.style->color[3] = alpha;
                draw(*solidCanvas, solid.style, quality);

                // Both stops hold the same colour and alpha, so the ramp is constant and position
                // along it cannot change a pixel.
                PaintStop stops[2] = {{0, 200, 40, 90, alpha}, {255, 200, 40, 90, alpha}};
                PaintDescriptor *d = createGradientPaintDescriptor(
                    kPaintLinearGradient, &across, nullptr, stops, 2, kSpreadPad, 0, 0);
                ASSERT_NE(d, nullptr);
                Style painted(3.5, 0, 1);
                painted.style->paint = d;
                draw(*paintCanvas, painted.style, quality);
                destroyPaintDescriptor(d);
                // Compares the raw bytes of the whole bitmap, so the check needs no decoding for
                // the packed formats and also catches stray writes outside the stroke.
                EXPECT_EQ(solidBitmap.bytes, paintBitmap.bytes);
                Canvas::destroy(solidCanvas);
                Canvas::destroy(paintCanvas);
            }
        }
    }

    // Red to blue along x: the left corner is red, the right one blue.
    Target t(40, 40);
    PaintStop stops[2] = {{0, 255, 0, 0, 255}, {255, 0, 0, 255, 255}};
    PaintDescriptor *d = createGradientPaintDescriptor(kPaintLinearGradient, &across, nullptr,
                                                       stops, 2, kSpreadPad, 0, 0);
    ASSERT_NE(d, nullptr);
    Style painted(4, 1, 1);
    painted.style->paint = d;
    stroke(*t.canvas, painted.style, [](Canvas &c) {
        c.moveTo(F(2), F(20));
        c.lineTo(F(38), F(20));
    });
    destroyPaintDescriptor(d);
    // Pixels 3 and 36 of row 20 lie well inside the stroke, which covers x 2 to 38 and y 18 to 22,
    // so edge coverage does not dilute them. Pixel 3 has its centre at 3.5 of 40, about 9% along
    // the ramp: red is near 233 and blue near 22, which leaves the limits of 200 and 60 some
    // slack.
    const uint8_t *left = &t.bytes[(20 * 40 + 3) * 4], *right = &t.bytes[(20 * 40 + 36) * 4];
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[2], 200);
    EXPECT_EQ(t.alpha(20, 10), 0);  // nothing outside the stroke
}

}  // namespace
}  // namespace tessel
