// Markers as the host sees them: a bar marker (10 units along its +x from
// the vertex) placed at each vertex kind, turned by each orient; frame 0
// checked where the bar must and must not be.
#include <gtest/gtest.h>

#include <string>

#include "support/first_frame.h"

namespace {

using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;

bool blue(const Frame &f, int x, int y) { return near(f.at(x, y), 0, 0, 255, 60); }

std::string doc(const std::string &orient, const std::string &property, const std::string &d) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
           "<marker id='m' orient='" +
           orient +
           "' refX='0' refY='2' markerWidth='10' markerHeight='4' markerUnits='userSpaceOnUse'>"
           "<rect width='10' height='4' fill='#0000ff'/></marker>"
           "<path fill='none' stroke='none' " +
           property + "='url(#m)' d='" + d + "'/></svg>";
}

TEST(MarkerFrame, EveryVertexKindWithEveryOrient) {
    struct Case {
        const char *name;
        const char *orient, *property, *d;
        int x, y;    // a pixel the bar covers
        int nx, ny;  // a pixel on the other side of the vertex, left blank
    };
    const Case cases[] = {
        {"start, auto, along the first segment", "auto", "marker-start", "M20 20 L80 20 L80 80", 26,
         20, 14, 20},
        {"start, auto-start-reverse", "auto-start-reverse", "marker-start", "M20 20 L80 20 L80 80",
         14, 20, 26, 20},
        {"start, fixed 90 degrees", "90", "marker-start", "M20 20 L80 20 L80 80", 20, 26, 26, 20},
        {"start, 0.25turn", "0.25turn", "marker-start", "M20 20 L80 20", 20, 26, 26, 20},
        {"mid corner, auto: the bisector", "auto", "marker-mid", "M20 20 L80 20 L80 80", 84, 24, 76,
         16},
        {"mid corner, fixed 0", "0", "marker-mid", "M20 20 L80 20 L80 80", 86, 20, 74, 20},
        {"end, auto, along the last segment", "auto", "marker-end", "M20 20 L80 20 L80 80", 80, 86,
         80, 74},
        {"end, auto-start-reverse leaves the end alone", "auto-start-reverse", "marker-end",
         "M20 20 L80 20 L80 80", 80, 86, 80, 74},
        {"start of a curve: toward its first control point", "auto", "marker-start",
         "M20 20 C20 80 80 80 80 20", 20, 26, 20, 14},
        {"end of a curve: from its last control point", "auto", "marker-end",
         "M20 20 C20 80 80 80 80 20", 80, 14, 80, 26},
        {"closed subpath start: bisector with the closing side", "auto", "marker-start",
         "M20 20 L80 20 L20 80 Z", 24, 16, 16, 24},
        {"moveto of a second subpath is a mid vertex", "auto", "marker-mid",
         "M10 10 L15 10 M50 50 L50 90", 50, 56, 50, 44},
        {"zero-length path: fixed direction", "auto", "marker-start", "M50 50 L50 50", 56, 50, 44,
         50},
    };
    for (const Case &c : cases) {
        Frame f = firstFrame(doc(c.orient, c.property, c.d), 100, 100);
        ASSERT_EQ(f.width, 100) << c.name;
        EXPECT_TRUE(blue(f, c.x, c.y)) << c.name;
        EXPECT_FALSE(blue(f, c.nx, c.ny)) << c.name;
    }
}

TEST(MarkerFrame, StrokeWidthUnitsAndCascadeFromStyleSheet) {
    // markerUnits strokeWidth (the default) scales the bar by 3: it reaches
    // 30 units; the marker shorthand comes from the sheet.
    Frame f = firstFrame(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
        "<style>.p{marker:url(#m)}</style>"
        "<marker id='m' orient='auto' refY='2' markerWidth='10' markerHeight='4'>"
        "<rect width='10' height='4' fill='#0000ff'/></marker>"
        "<line class='p' x1='10' y1='50' x2='60' y2='50' stroke='#ffffff' stroke-width='3'/></svg>",
        100, 100);
    ASSERT_EQ(f.width, 100);
    EXPECT_TRUE(blue(f, 35, 50));  // the start marker, 25 along
    EXPECT_TRUE(blue(f, 85, 50));  // the end marker, past the line's end
    EXPECT_FALSE(blue(f, 95, 50));
}

TEST(MarkerFrame, DisplayNoneOnTheMarkerOrAroundItStillDraws) {
    // Markers are drawn only through the shapes that name them: display
    // none on the marker or a group around it does not hide them, on its
    // content it does; an animateTransform on a marker animates nothing.
    Frame f = firstFrame(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
        "<marker id='a' display='none' markerWidth='10' markerHeight='10'>"
        "<animateTransform attributeName='transform' type='rotate' from='0' to='90' dur='1s'/>"
        "<rect width='10' height='10' fill='#0000ff'/></marker>"
        "<g display='none'><marker id='b' markerWidth='10' markerHeight='10'>"
        "<rect width='10' height='10' fill='#0000ff'/></marker></g>"
        "<marker id='c' markerWidth='10' markerHeight='10'>"
        "<rect width='10' height='10' fill='#0000ff' display='none'/></marker>"
        "<path d='M0 10 L20 10' marker-end='url(#a)'/>"
        "<path d='M0 40 L20 40' marker-end='url(#b)'/>"
        "<path d='M0 70 L20 70' marker-end='url(#c)'/></svg>",
        100, 100);
    ASSERT_EQ(f.width, 100);
    EXPECT_TRUE(blue(f, 25, 15));
    EXPECT_TRUE(blue(f, 25, 45));
    EXPECT_FALSE(blue(f, 25, 75));
}

TEST(MarkerFrame, HostileMarkersEndWithinABound) {
    // A marker whose content names itself, and a path of a million
    // vertices: both finish, the cycle drawn once.
    std::string d = "M0 0";
    d.reserve(8 << 20);
    for (int i = 0; i < 1000000; ++i)
        d += " L" + std::to_string(i % 97) + " " + std::to_string(i % 89);
    Frame big = firstFrame(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
        "<marker id='m' markerWidth='2' markerHeight='2'>"
        "<rect width='2' height='2' fill='#0000ff'/></marker>"
        "<path fill='none' marker-mid='url(#m)' d='" +
            d + "'/></svg>",
        100, 100);
    EXPECT_EQ(big.width, 100);
    Frame cycle = firstFrame(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
        "<marker id='m' markerWidth='20' markerHeight='20' "
        "markerUnits='userSpaceOnUse'>"
        "<path d='M0 0 L10 0' stroke='#0000ff' stroke-width='4' "
        "marker-end='url(#m)'/></marker>"
        "<path d='M50 50 L60 50' marker-start='url(#m)'/></svg>",
        100, 100);
    ASSERT_EQ(cycle.width, 100);
    EXPECT_TRUE(blue(cycle, 55, 50));
}

}  // namespace
