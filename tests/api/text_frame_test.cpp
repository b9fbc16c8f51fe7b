// Device-font text as the host sees it: glyph outlines drawn through the
// rasterizer with the element's paints, opacity and transform, clipped at
// the frame's edges. The full block (U+2588) fills its cell, so its pixels
// are predictable in any face that has it (DejaVu Sans does).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/first_frame.h"
#include "tessel.h"

namespace {

using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;

const char *kBlocks = "\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88\xE2\x96\x88";  // four full blocks

std::string page(const std::string &body, int w = 80, int h = 40) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" +
           std::to_string(h) + "'><rect width='100%' height='100%' fill='white'/>" + body +
           "</svg>";
}

TEST(TextFrame, PaintsOpacityAndStroke) {
    Frame f = firstFrame(
        page("<defs><linearGradient id='g'><stop offset='0' stop-color='#ff0000'/>"
             "<stop offset='1' stop-color='#0000ff'/></linearGradient></defs>"
             "<text x='0' y='20' font-family='DejaVu Sans' font-size='20' fill='url(#g)'>" +
             std::string(kBlocks) +
             "</text>"
             "<text x='0' y='38' font-family='DejaVu Sans' font-size='16' fill='black' "
             "opacity='0.5'>" +
             kBlocks + "</text>"),
        80, 40);
    ASSERT_EQ(f.width, 80);
    std::vector<int> left = f.at(2, 12), right = f.at(44, 12);
    EXPECT_GT(left[0], 180);  // the gradient starts red
    EXPECT_LT(left[2], 80);
    EXPECT_GT(right[2], 120);  // and turns blue along the text
    EXPECT_LT(right[0], left[0]);
    EXPECT_TRUE(near(f.at(75, 12), 255, 255, 255));      // past the text
    EXPECT_TRUE(near(f.at(10, 32), 128, 128, 128, 12));  // half opaque black

    Frame stroked =
        firstFrame(page("<text x='10' y='34' font-family='DejaVu Sans' font-size='36' fill='none' "
                        "stroke='#00c000' stroke-width='2'>\xE2\x96\x88</text>"),
                   80, 40);
    EXPECT_TRUE(near(stroked.at(20, 20), 255, 255, 255));  // the cell's inside is unfilled
    int green = 0;
    for (int x = 0; x < 40; ++x) green += near(stroked.at(x, 20), 0, 192, 0, 40);
    EXPECT_GE(green, 2);  // both sides of the cell are stroked
}

TEST(TextFrame, ClippedAtTheFrameEdgesAndTransformed) {
    // Text running off both sides of the frame draws up to the edges.
    Frame f = firstFrame(page("<text x='-15' y='30' font-family='DejaVu Sans' font-size='40' "
                              "fill='#0000ff'>" +
                                  std::string(kBlocks) + kBlocks + "</text>",
                              60, 40),
                         60, 40);
    ASSERT_EQ(f.width, 60);
    EXPECT_TRUE(near(f.at(0, 20), 0, 0, 255));
    EXPECT_TRUE(near(f.at(59, 20), 0, 0, 255));
    // Turned a quarter about the page's centre, the row of blocks stands up.
    Frame turned =
        firstFrame(page("<text x='0' y='45' font-family='DejaVu Sans' font-size='20' fill='black' "
                        "transform='rotate(90 40 40)'>" +
                            std::string(kBlocks) + "</text>",
                        80, 80),
                   80, 80);
    EXPECT_TRUE(near(turned.at(40, 10), 0, 0, 0, 30));
    EXPECT_TRUE(near(turned.at(40, 40), 0, 0, 0, 30));
    EXPECT_TRUE(near(turned.at(10, 40), 255, 255, 255));
}

}  // namespace
