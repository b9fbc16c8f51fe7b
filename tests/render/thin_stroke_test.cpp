// Thin strokes: strokes up to a pixel wide on the device are drawn as
// convex pieces written straight into the cells. Each case is drawn both
// ways, as thin pieces and as the outline, and the pictures must agree:
// the pieces cover what the outline covers except at the rounding of caps
// and joins and where a slight turn leaves a notch, a fraction of a sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "raster_fixture.h"
#include "render/dash.h"
#include "render/stroke.h"

namespace tessel {
namespace {

using namespace testing_raster;

constexpr int32_t kW = 72, kH = 56;


using PathFn = std::function<void(Canvas &)>;

void polyline(Canvas &c, std::initializer_list<std::pair<double, double>> points) {
    bool first = true;
    for (const auto &p : points) {
        if (first)
            c.moveTo(px(p.first), px(p.second));
        else
            c.lineTo(px(p.first), px(p.second));
        first = false;
    }
}

// Open zigzag with sharp and slight turns, a closed star, curves and a dot.
const PathFn kPaths[] = {
    [](Canvas &c) {
        polyline(c, {{4, 50}, {20, 6}, {24, 48}, {46, 44}, {66, 41.5}, {40, 30.25}, {68, 8.5}});
    },
    [](Canvas &c) {
        polyline(c, {{36, 4}, {46.3, 50}, {6, 20.5}, {66, 20.5}, {25.7, 50}, {36, 4}});
    },
    [](Canvas &c) {
        c.moveTo(px(3), px(40));
        c.quadTo(px(20), px(-10), px(36), px(30));
        c.cubicTo(px(44), px(52), px(70), px(50), px(60), px(6));
        c.moveTo(px(10.3), px(10.6));
        c.lineTo(px(10.3), px(10.6));
    },
};

// Thin pieces up to thinLimit (pixels; 0: outlines only).
Bitmap draw(const StrokeStyle *style, const PathFn &path, double thinLimit, const Matrix *m,
            int32_t quality) {
    Bitmap b(kW, kH, kPixelFormat32);
    Canvas *c = Canvas::create(b.target());
    EXPECT_NE(c, nullptr);
    if (!c) return b;
    c->renderer().strokeBuilder()->setThinLimit(px(thinLimit));
    StrokeShape shape(*c, style, m, quality);
    path(*c);
    EXPECT_EQ(c->render(), Status::Ok);
    Canvas::destroy(c);
    return b;
}

struct Difference {
    int maxDelta = 0;
    long beyondSample = 0, touched = 0;  // pixels
    long alphaA = 0, alphaB = 0;         // summed coverage
};

// sample: the alpha one sample of a pixel stands for.
Difference compare(const Bitmap &a, const Bitmap &b, int sample) {
    Difference d;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const int delta = std::abs(a.alpha(x, y) - b.alpha(x, y));
            if (delta > d.maxDelta) d.maxDelta = delta;
            if (delta > sample + 1 || (sample > 128 && delta)) ++d.beyondSample;
            if (a.alpha(x, y) || b.alpha(x, y)) ++d.touched;
            d.alphaA += a.alpha(x, y);
            d.alphaB += b.alpha(x, y);
        }
    return d;
}

// The tolerance: no pixel off by more than three samples (where a pixel has
// more than one), at most one touched pixel in twelve off by more than one,
// and the whole stroke's coverage within 4 % (short dashes are mostly caps).
void expectSamePicture(const StrokeStyle *style, const Matrix *m = nullptr, int32_t quality = 1) {
    // 16, 4 or 1 samples a pixel.
    const int sample = quality == 1 ? 16 : quality == 2 ? 64 : 255;
    for (size_t p = 0; p < sizeof kPaths / sizeof kPaths[0]; ++p) {
        SCOPED_TRACE(testing::Message() << "path " << p);
        const Bitmap outline = draw(style, kPaths[p], 0, m, quality);
        const Bitmap thin = draw(style, kPaths[p], 64, m, quality);
        const Difference d = compare(outline, thin, sample);
        ASSERT_GT(d.alphaA, 0);
        if (sample < 128) {
            EXPECT_LE(d.maxDelta, 3 * sample);
        }
        EXPECT_LE(d.beyondSample * 12, d.touched);
        EXPECT_LE(std::abs(d.alphaA - d.alphaB) * 100, 4 * d.alphaA) << d.alphaA << " " << d.alphaB;
    }
}

TEST(ThinStroke, MatchesTheOutlineOverWidthsCapsAndJoins) {
    for (double width : {0.25, 0.6, 1.0, 2.5})
        for (int cap : {kCapButt, kCapRound, kCapSquare})
            for (int join : {kJoinMiter, kJoinRound, kJoinBevel}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << width << " cap " << cap << " join " << join);
                StrokeStyleBlock s(width, cap, join);
                expectSamePicture(s.style);
            }
}

TEST(ThinStroke, MatchesTheOutlineWithDashes) {
    const std::vector<std::vector<double>> patterns = {{3, 2}, {0.5, 1.5}, {6, 1, 0.1, 1}};
    for (const auto &dashes : patterns)
        for (int cap : {kCapButt, kCapSquare}) {
            SCOPED_TRACE(testing::Message() << "dashes " << dashes.size() << " cap " << cap);
            StrokeStyleBlock s(0.8, cap, kJoinMiter, 4, dashes);
            expectSamePicture(s.style);
        }
    // Round caps are left out here: the outline cuts a cap this small to a
    // quarter pixel (it loses about a fifth of its area), the pieces keep
    // it within kArcTolerance, and dashes this short are mostly caps.
}

TEST(ThinStroke, MatchesTheOutlineUnderTransformsAndQualities) {
    // Rotated and stretched unevenly, and scaled down to a fraction of a pixel.
    const Matrix skew = {30000, 9000, px(2), -6000, 22000, px(6)};
    const Matrix down = {8192, 0, px(9), 0, 8192, px(7)};
    for (int join : {kJoinMiter, kJoinRound}) {
        SCOPED_TRACE(join);
        StrokeStyleBlock s(1.0, kCapRound, join);
        expectSamePicture(s.style, &skew);
        StrokeStyleBlock big(3.0, kCapSquare, join, 4, {2, 1});
        expectSamePicture(big.style, &down);
    }
    for (int32_t quality : {2, 3}) {
        SCOPED_TRACE(quality);
        StrokeStyleBlock s(1.5, kCapRound, kJoinRound);
        expectSamePicture(s.style, nullptr, quality);
    }
}

TEST(ThinStroke, PiecesDoNotAddUpWhereTheyOverlap) {
    // A translucent polyline doubling back on itself: where its pieces,
    // joins and caps overlap the stroke is still painted once.
    StrokeStyleBlock s(1.0, kCapRound, kJoinRound);
    s.style->color[3] = 128;
    const PathFn path = [](Canvas &c) {
        polyline(c, {{4, 20.5}, {60, 20.5}, {8, 21}, {60, 21.5}});
    };
    const Bitmap thin = draw(s.style, path, 64, nullptr, 1);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) ASSERT_LE(thin.alpha(x, y), 128) << x << "," << y;
    EXPECT_EQ(thin.alpha(30, 20), 128);
}

TEST(ThinStroke, PiecesAndOutlinesOfOneLayerUnite) {
    // One layer, two subpaths: a thin one and one scaled up past the limit,
    // drawn as an outline. Where they cross both add the same winding.
    StrokeStyleBlock s(0.8, kCapButt, kJoinMiter);
    s.style->color[3] = 128;
    const PathFn path = [](Canvas &c) {
        polyline(c, {{4, 20.5}, {60, 20.5}});
        const Matrix up = {3 * kFixedOne, 0, 0, 0, 3 * kFixedOne, 0};
        c.setMatrix(&up);
        c.moveTo(px(10), px(2));
        c.lineTo(px(10), px(16));
    };
    const Bitmap b = draw(s.style, path, 0, nullptr, 1);
    const Bitmap mixed = draw(s.style, path, 1, nullptr, 1);
    EXPECT_EQ(b.alpha(30, 20), 128);
    EXPECT_EQ(mixed.alpha(30, 20), 128);
    EXPECT_EQ(mixed.alpha(30, 30), 128);
    EXPECT_EQ(mixed.alpha(50, 20), b.alpha(50, 20));
}

TEST(ThinStroke, HitTestsFindTheStroke) {
    // Hit tests count outline crossings whatever the width: a point on a
    // thin line hits it, one beside it does not.
    StrokeStyleBlock s(0.8, kCapButt, kJoinMiter);
    for (const auto &probe : {std::make_pair(30.0, 20.6), std::make_pair(30.0, 21.5)}) {
        Bitmap b(kW, kH, kPixelFormat32);
        Canvas *c = Canvas::create(b.target());
        ASSERT_NE(c, nullptr);
        const Point hit = {px(probe.first), px(probe.second)};
        StrokeShape shape(*c, s.style, nullptr, 1, &hit);
        c->moveTo(px(4), px(20.5));
        c->lineTo(px(60), px(20.5));
        EXPECT_EQ(c->render(), Status::Ok);
        EXPECT_EQ(c->hitResult(), probe.second < 21 ? 1 : 0) << probe.second;
        Canvas::destroy(c);
    }
}

TEST(ThinStroke, RedrawsUnderAClipMatchTheWholePicture) {
    // Damaged areas are redrawn under a clip: each must come out as the
    // whole picture has it there, pieces cut at the clip's left and right
    // included.
    StrokeStyleBlock s(0.9, kCapRound, kJoinMiter, 4, {5, 1.5});
    for (size_t p = 0; p < sizeof kPaths / sizeof kPaths[0]; ++p) {
        SCOPED_TRACE(p);
        const Bitmap whole = draw(s.style, kPaths[p], 64, nullptr, 1);
        Bitmap tiled(kW, kH, kPixelFormat32);
        Canvas *c = Canvas::create(tiled.target());
        ASSERT_NE(c, nullptr);
        c->renderer().strokeBuilder()->setThinLimit(px(64));
        for (int32_t y0 = 0; y0 < kH; y0 += 13)
            for (int32_t x0 = 0; x0 < kW; x0 += 17) {
                c->setClip(x0, y0, x0 + 17, y0 + 13);
                StrokeShape shape(*c, s.style);
                kPaths[p](*c);
                ASSERT_EQ(c->render(), Status::Ok);
            }
        Canvas::destroy(c);
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                ASSERT_EQ(tiled.alpha(x, y), whole.alpha(x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace tessel
