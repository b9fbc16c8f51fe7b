// Shapes, strokes and gradients as the host sees them: a document file
// rendered through the exported interface, frame 0 checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/first_frame.h"
#include "tessel.h"

namespace {

using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;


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
