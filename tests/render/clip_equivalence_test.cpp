// A shape drawn under a clip covers every pixel inside the clip exactly as
// the same shape drawn whole: a redraw of a changed area must not differ
// from a full redraw.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "raster_fixture.h"

using namespace tessel;
using namespace tessel::testing_raster;

namespace {

const int kClips[][4] = {{0, 0, 72, 92}, {8, 28, 72, 92}, {9, 3, 120, 160}, {31, 57, 33, 61}};

// Pixels inside the clip that differ between the whole drawing and the one
// drawn under the clip.
int differingInClip(const std::function<void(Canvas &)> &draw, const int clip[4]) {
    Drawn whole(120, 160);
    draw(*whole.canvas);
    Drawn part(120, 160);
    part.canvas->setClip(clip[0], clip[1], clip[2], clip[3]);
    draw(*part.canvas);
    int differing = 0;
    for (int y = clip[1]; y < clip[3]; ++y)
        for (int x = clip[0]; x < clip[2]; ++x)
            if (whole.bitmap.alpha(x, y) != part.bitmap.alpha(x, y)) ++differing;
    return differing;
}

}  // namespace

TEST(ClippedFill, CoversTheClipAsTheWholeFillDoes) {
    struct Case {
        const char *name;
        std::vector<Point> polygon;
    } cases[] = {
        {"slanted edges cross the clip's right side",
         {{px(5), px(5)}, {px(110), px(20)}, {px(30), px(150)}}},
        {"a steep edge crosses its left side", {{px(7), px(5)}, {px(60), px(5)}, {px(9), px(150)}}},
        {"vertical edges",
         {{px(4), px(5)}, {px(20.5), px(5)}, {px(20.5), px(150)}, {px(4), px(150)}}},
        {"nearly flat edges jump across the clip",
         {{px(-40), px(30.3)}, {px(160), px(40.1)}, {px(-40), px(90.7)}}},
    };
    for (const Case &c : cases) {
        for (int quality : {0, 1, 2, 3}) {
            for (const auto &clip : kClips) {
                auto draw = [&](Canvas &canvas) {
                    EXPECT_EQ(fillPolygons(canvas, {c.polygon}, kFillNonZero, quality), Status::Ok);
                };
                EXPECT_EQ(differingInClip(draw, clip), 0)
                    << c.name << ", quality " << quality << ", clip " << clip[0] << "," << clip[1]
                    << " " << clip[2] << "," << clip[3];
            }
        }
    }
}

TEST(ClippedFill, CurvesCoverTheClipAsWholeCurvesDo) {
    // Closed paths of a quadratic and a cubic; the blob's hull straddles
    // every clip, the loop's lies inside some and across others.
    struct Case {
        const char *name;
        Point start, q[2], c[3];
    } cases[] = {
        {"blob",
         {px(3), px(80)},
         {{px(60), px(-30)}, {px(117), px(70)}},
         {{px(130), px(200)}, {px(-20), px(170)}, {px(3), px(80)}}},
        {"small loop",
         {px(20), px(40)},
         {{px(40), px(30)}, {px(50), px(50)}},
         {{px(45), px(70)}, {px(15), px(60)}, {px(20), px(40)}}},
        {"flat sweep",
         {px(-30), px(60.2)},
         {{px(60), px(66.9)}, {px(150), px(61.3)}},
         {{px(100), px(90.6)}, {px(10), px(95.1)}, {px(-30), px(60.2)}}},
    };
    for (const Case &c : cases) {
        for (int rule : {kFillNonZero, kFillEvenOdd}) {
            for (int quality : {1, 2, 3}) {
                for (const auto &clip : kClips) {
                    auto draw = [&](Canvas &canvas) {
                        SolidShape shape(canvas, nullptr, rule, quality);
                        canvas.moveTo(c.start.x, c.start.y);
                        canvas.quadTo(c.q[0].x, c.q[0].y, c.q[1].x, c.q[1].y);
                        canvas.cubicTo(c.c[0].x, c.c[0].y, c.c[1].x, c.c[1].y, c.c[2].x, c.c[2].y);
                        EXPECT_EQ(canvas.render(), Status::Ok);
                    };
                    EXPECT_EQ(differingInClip(draw, clip), 0)
                        << c.name << ", rule " << rule << ", quality " << quality << ", clip "
                        << clip[0] << "," << clip[1] << " " << clip[2] << "," << clip[3];
                }
            }
        }
    }
}

// The target's own edges clip too: a shape partly outside a small target
// covers it exactly as a larger target around it covers the same pixels.
TEST(ClippedFill, ShapesPastTheTargetEdgesCoverItAsALargerTargetDoes) {
    auto draw = [](Canvas &c, int quality) {
        EXPECT_EQ(
            fillPolygons(
                c, {{{px(-13), px(2)}, {px(30.3), px(-9)}, {px(47), px(33.7)}, {px(5), px(51)}}},
                kFillEvenOdd, quality),
            Status::Ok);
        SolidShape shape(c, nullptr, kFillNonZero, quality);
        c.moveTo(px(-6), px(20));
        c.cubicTo(px(10), px(-25), px(52), px(15), px(30), px(45));
        c.quadTo(px(5), px(60), px(-6), px(20));
        EXPECT_EQ(c.render(), Status::Ok);
    };
    for (int quality : {1, 2, 3}) {
        Bitmap small(40, 40), large(80, 80);
        Canvas *inner = Canvas::create(small.target());
        Canvas *outer = Canvas::create(large.target(-20, -20));
        ASSERT_NE(inner, nullptr);
        ASSERT_NE(outer, nullptr);
        draw(*inner, quality);
        draw(*outer, quality);
        int differing = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (small.alpha(x, y) != large.alpha(x + 20, y + 20)) ++differing;
        EXPECT_EQ(differing, 0) << "quality " << quality;
        Canvas::destroy(inner);
        Canvas::destroy(outer);
    }
}
