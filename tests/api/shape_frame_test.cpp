// Shapes, strokes and gradients as the host sees them: a document file
// rendered through the exported interface, frame 0 checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tessel.h"

namespace {

struct Frame {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;

    static int32_t take(FrameRecord *f, void *user) {
        auto *out = static_cast<Frame *>(user);
        out->width = f->width;
        out->height = f->height;
        out->stride = f->stride;
        out->pixels.assign(f->pixels, f->pixels + (size_t)f->stride * f->height);
        return 0;
    }
    // red, green, blue (frames are blue, green, red in memory).
    std::vector<int> at(int x, int y) const {
        const uint8_t *p = pixels.data() + (size_t)y * stride + x * 3;
        return {p[2], p[1], p[0]};
    }
};

bool near(const std::vector<int> &got, int r, int g, int b, int tolerance = 8) {
    return std::abs(got[0] - r) <= tolerance && std::abs(got[1] - g) <= tolerance &&
           std::abs(got[2] - b) <= tolerance;
}

std::u16string widen(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Renders `svg` at its own size through QV_GetFirstFrame.
Frame firstFrame(const std::string &svg, int width, int height) {
    char dir[] = "/tmp/tessel-shapes-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(svg.data(), 1, svg.size(), f);
    std::fclose(f);

    Frame frame;
    PlayerHandle player = QV_CreatePlayer();
    EXPECT_NE(player, nullptr);
    DisplayParams dp{};
    dp.frameCallback = &Frame::take;
    dp.userData = &frame;
    dp.width = width;
    dp.height = height;
    std::u16string wide = widen(path);
    EXPECT_EQ(QV_GetFirstFrame(player, wide.c_str(), &dp), 0);
    QV_ReleasePlayer(player);
    std::remove(path.c_str());
    rmdir(dir);
    return frame;
}

TEST(PublicFrame, ShapesStrokesAndGradientsReachTheHost) {
    Frame f = firstFrame(
        "<svg xmlns='http://www.w3.org/2000/svg' width='60' height='40'>"
        "<defs><linearGradient id='g'><stop offset='0' stop-color='#ff0000'/>"
        "<stop offset='1' stop-color='#0000ff'/></linearGradient></defs>"
        "<g fill='#00ff00'><rect x='0' y='0' width='20' height='20'/>"
        "<circle cx='30' cy='10' r='8' stroke='#cdcdcd' stroke-width='2'/></g>"
        "<rect x='0' y='20' width='60' height='20' fill='url(#g)'/>"
        "<path d='M42 2 h16 v16 z' fill='none' stroke='black' stroke-width='2'/>"
        "</svg>",
        60, 40);
    ASSERT_EQ(f.width, 60);
    ASSERT_EQ(f.height, 40);
    EXPECT_TRUE(near(f.at(10, 10), 0, 255, 0));          // inherited fill
    EXPECT_TRUE(near(f.at(30, 10), 0, 255, 0));          // circle inside
    EXPECT_TRUE(near(f.at(38, 10), 205, 205, 205, 30));  // #cdcdcd stroke drawn
    EXPECT_TRUE(near(f.at(45, 17), 255, 255, 255));      // open triangle: inside unfilled
    EXPECT_TRUE(near(f.at(57, 10), 0, 0, 0, 60));        // its right side stroked
    std::vector<int> left = f.at(1, 30), right = f.at(58, 30);
    EXPECT_GT(left[0], 230);
    EXPECT_GT(right[2], 230);
}

TEST(PublicFrame, HostileNumbersGiveAFrame) {
    // Huge, zero and degenerate geometry: a frame arrives and nothing traps.
    Frame f = firstFrame(
        "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'>"
        "<radialGradient id='r' r='0'><stop offset='0' stop-color='red'/></radialGradient>"
        "<rect width='1e9' height='-0' fill='url(#r)'/>"
        "<circle r='65535' cx='-65535' stroke='black' stroke-width='65535' "
        "stroke-dasharray='0.0001'/>"
        "<path d='M0 0 A0 0 0 1 1 0 0 A1e9 1e-9 400 0 0 20 20 Q 99999 -99999 1 1 Z 5'/>"
        "<polyline points='1e30,1e30 -1e30 -1e30 3' stroke='red' stroke-miterlimit='1e9'/>"
        "<ellipse rx='1e-9' ry='1' fill='url(#missing)'/>"
        "</svg>",
        20, 20);
    EXPECT_EQ(f.width, 20);
    EXPECT_EQ(f.height, 20);
}

}  // namespace
