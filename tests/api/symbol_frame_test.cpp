// symbol through use: a nested viewport sized by the use, never drawn where
// it stands; frame 0 checked at the corners of where the content must land.
#include <gtest/gtest.h>

#include <string>

#include "support/first_frame.h"

namespace {

using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;

std::string doc(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='100' height='100'>" +
           body + "</svg>";
}

bool green(const Frame &f, int x, int y) { return near(f.at(x, y), 0, 128, 0, 40); }
bool white(const Frame &f, int x, int y) { return near(f.at(x, y), 255, 255, 255, 40); }

TEST(SymbolFrame, SizesThroughUse) {
    // The symbol's content is a 10x10 square filling its view box, so the
    // square lands wherever and as large as the viewport the use makes.
    const std::string square = "<rect width='10' height='10' fill='green'/>";
    struct Case {
        const char *name;
        std::string symbol, use;
        int x0, y0, x1, y1;  // the green box expected, in pixels
    };
    const Case cases[] = {
        {"no view box: user units at the use's place", "<symbol id='s'>" + square + "</symbol>",
         "x='20' y='30'", 20, 30, 30, 40},
        {"view box scaled to the use's size",
         "<symbol id='s' viewBox='0 0 10 10'>" + square + "</symbol>",
         "x='10' y='10' width='40' height='40'", 10, 10, 50, 50},
        {"view box fitted into the 100% default",
         "<symbol id='s' viewBox='0 0 10 10'>" + square + "</symbol>", "", 0, 0, 100, 100},
        {"symbol's own size when the use gives none",
         "<symbol id='s' viewBox='0 0 10 10' width='20' height='20'>" + square + "</symbol>",
         "x='50' y='50'", 50, 50, 70, 70},
        {"use's size over the symbol's",
         "<symbol id='s' viewBox='0 0 10 10' width='20' height='20'>" + square + "</symbol>",
         "width='60' height='60'", 0, 0, 60, 60},
        {"aspect kept, centred", "<symbol id='s' viewBox='0 0 10 10'>" + square + "</symbol>",
         "width='80' height='40'", 20, 0, 60, 40},
        {"aspect ignored with none",
         "<symbol id='s' viewBox='0 0 10 10' preserveAspectRatio='none'>" + square + "</symbol>",
         "width='80' height='40'", 0, 0, 80, 40},
    };
    for (const Case &c : cases) {
        Frame f = firstFrame(doc(c.symbol + "<use xlink:href='#s' " + c.use + "/>"), 100, 100);
        ASSERT_EQ(f.width, 100) << c.name;
        EXPECT_TRUE(green(f, c.x0 + 1, c.y0 + 1)) << c.name;
        EXPECT_TRUE(green(f, c.x1 - 2, c.y1 - 2)) << c.name;
        if (c.x0 > 1) {
            EXPECT_TRUE(white(f, c.x0 - 2, c.y0 + 1)) << c.name;
        }
        if (c.x1 < 98) {
            EXPECT_TRUE(white(f, c.x1 + 1, c.y1 - 2)) << c.name;
        }
        if (c.y1 < 98) {
            EXPECT_TRUE(white(f, c.x0 + 1, c.y1 + 1)) << c.name;
        }
    }
}

TEST(SymbolFrame, NeverDrawnWhereItStandsAndClippedToItsViewport) {
    Frame f = firstFrame(doc("<symbol id='s' viewBox='0 0 10 10'>"
                             "<rect x='-5' y='0' width='30' height='10' fill='green'/></symbol>"
                             "<use xlink:href='#s' x='40' y='40' width='20' height='20'/>"),
                         100, 100);
    ASSERT_EQ(f.width, 100);
    EXPECT_TRUE(white(f, 5, 5));    // the symbol's own place
    EXPECT_TRUE(green(f, 45, 45));  // inside the use's viewport
    EXPECT_TRUE(white(f, 37, 45));  // the rect reaches left of it: clipped
    EXPECT_TRUE(white(f, 65, 45));  // and right of it
}

}  // namespace
