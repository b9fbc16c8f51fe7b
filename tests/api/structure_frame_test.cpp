// Structural elements as the host sees them: documents rendered through the
// exported interface, frame 0 checked pixel by pixel.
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

const int kWhite[3] = {255, 255, 255};
const int kRed[3] = {255, 0, 0};
const int kGreen[3] = {0, 255, 0};
const int kBlue[3] = {0, 0, 255};

bool is(const Frame &f, int x, int y, const int (&c)[3]) {
    return near(f.at(x, y), c[0], c[1], c[2]);
}


std::string doc(const std::string &attributes, const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
           attributes + ">" + body + "</svg>";
}

TEST(StructureFrame, UseDrawsItsTargetShiftedWithItsOwnFill) {
    // The use comes first: through it the rect inherits red from the use,
    // and in its own place it must still be blue from its group.
    Frame f = firstFrame(doc("width='60' height='20'",
                             "<use x='30' xlink:href='#r' fill='#ff0000'/>"
                             "<g fill='#0000ff'><rect id='r' width='20' height='20'/></g>"
                             "<use x='30' xlink:href='#self' id='self'/>"),
                         60, 20);
    ASSERT_EQ(f.width, 60);
    EXPECT_TRUE(is(f, 10, 10, kBlue));
    EXPECT_TRUE(is(f, 40, 10, kRed));
    EXPECT_TRUE(is(f, 25, 10, kWhite));

    Frame own = firstFrame(doc("width='60' height='20'",
                               "<defs><rect id='r' width='20' height='20' fill='#00ff00'/></defs>"
                               "<use x='30' xlink:href='#r' fill='#ff0000'/>"),
                           60, 20);
    EXPECT_TRUE(is(own, 40, 10, kGreen));  // set on the target: its own
    EXPECT_TRUE(is(own, 10, 10, kWhite));  // defs content is not drawn itself
}

// A stroke the use hands down, wider than the target's own, is drawn whole:
// the target's box for its own place must not cut it.
TEST(StructureFrame, StrokeWidthFromTheUseIsNotCutToTheTargetsOwnBox) {
    Frame f = firstFrame(doc("width='100' height='100'",
                             "<rect width='100' height='100' fill='#ffffff'/>"
                             "<defs><rect id='r' width='40' height='40' fill='#00ff00'/></defs>"
                             "<use x='30' y='30' xlink:href='#r' stroke='#0000ff' "
                             "stroke-width='20'/>"),
                         100, 100);
    ASSERT_EQ(f.width, 100);
    EXPECT_TRUE(is(f, 50, 50, kGreen));
    for (const auto &p : {std::make_pair(22, 50), std::make_pair(77, 50), std::make_pair(50, 22),
                          std::make_pair(50, 77)})
        EXPECT_TRUE(is(f, p.first, p.second, kBlue)) << p.first << "," << p.second;
    EXPECT_TRUE(is(f, 18, 50, kWhite));
}

TEST(StructureFrame, NestedViewportClipsItsContentOnly) {
    Frame f =
        firstFrame(doc("width='100' height='40'",
                       "<svg x='10' y='10' width='50%' height='20' viewBox='0 0 25 10'>"
                       "<rect x='-100' y='-100' width='300' height='300' fill='#00ff00'/></svg>"
                       "<rect x='80' y='0' width='20' height='40' fill='#ff0000'/>"),
                   100, 40);
    ASSERT_EQ(f.width, 100);
    EXPECT_TRUE(is(f, 30, 20, kGreen));
    EXPECT_TRUE(is(f, 5, 20, kWhite));
    EXPECT_TRUE(is(f, 30, 5, kWhite));
    EXPECT_TRUE(is(f, 65, 20, kWhite));
    EXPECT_TRUE(is(f, 90, 5, kRed));  // after the nested svg: not clipped by it
}

TEST(StructureFrame, SwitchDrawsTheFirstChildThatHolds) {
    Frame f = firstFrame(doc("width='40' height='20'",
                             "<switch fill='#ff0000'>"
                             "<rect systemLanguage='fr' width='20' height='20' fill='#0000ff'/>"
                             "<rect systemLanguage='en' width='20' height='20'/>"
                             "<rect width='40' height='20' fill='#0000ff'/></switch>"),
                         40, 20);
    ASSERT_EQ(f.width, 40);
    EXPECT_TRUE(is(f, 10, 10, kRed));    // the en child, red from the switch
    EXPECT_TRUE(is(f, 30, 10, kWhite));  // later children are not loaded
}

TEST(StructureFrame, FragmentsSelectAView) {
    std::string text = doc("width='40' height='40' viewBox='0 0 40 40'",
                           "<view id='corner' viewBox='20 20 20 20'/>"
                           "<rect width='20' height='20' fill='#ff0000'/>"
                           "<rect x='20' y='20' width='20' height='20' fill='#00ff00'/>");
    Frame whole = firstFrame(text, 40, 40);
    EXPECT_TRUE(is(whole, 10, 10, kRed));
    EXPECT_TRUE(is(whole, 30, 30, kGreen));

    Frame view = firstFrame(text, 40, 40, "corner");
    EXPECT_TRUE(is(view, 10, 10, kGreen));
    EXPECT_TRUE(is(view, 30, 30, kGreen));

    Frame spec = firstFrame(text, 40, 40, "svgView(viewBox(0,0,20,20))");
    EXPECT_TRUE(is(spec, 10, 10, kRed));
    EXPECT_TRUE(is(spec, 30, 30, kRed));

    Frame unknown = firstFrame(text, 40, 40, "nothing");
    EXPECT_TRUE(is(unknown, 10, 10, kRed));
    EXPECT_TRUE(is(unknown, 30, 30, kGreen));
}

}  // namespace
