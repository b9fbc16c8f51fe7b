// Pattern fills and strokes as the host sees them: each tile setup is drawn
// beside the same picture written out shape by shape, and the two frames
// must agree; hostile patterns (cycles through content and use, deep
// nesting, tiles far below a pixel or far above the view) finish with a
// defined picture.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/first_frame.h"

namespace {

using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;

const char *kHead =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='100' height='100'>";

// The share of pixels whose channels differ by more than `tolerance`.
double differing(const Frame &a, const Frame &b, int tolerance) {
    if (a.width != b.width || a.height != b.height || a.width == 0) return 1.0;
    int count = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            std::vector<int> p = a.at(x, y), q = b.at(x, y);
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - q[c]) > tolerance) {
                    ++count;
                    break;
                }
        }
    return (double)count / (a.width * a.height);
}

// Copies of `cell` (drawn at the origin) at every multiple of the period,
// covering the view under any of the transforms below.
std::string handTiled(const std::string &cell, int periodX, int periodY) {
    std::string out;
    for (int j = -30; j <= 30; ++j)
        for (int i = -30; i <= 30; ++i)
            out += "<g transform='translate(" + std::to_string(i * periodX) + " " +
                   std::to_string(j * periodY) + ")'>" + cell + "</g>";
    return out;
}

TEST(PatternFrame, TileUnderPatternTransformMatchesHandDrawnPicture) {
    const std::string cell =
        "<rect width='6' height='6' fill='#ff0000'/><rect x='6' y='6' width='6' height='4' "
        "fill='#0000ff'/>";
    // Upright tiles land pixel for pixel; turned or skewed ones are
    // resampled, so their edges differ by part of a pixel's coverage, but a
    // misplaced cell would differ outright over whole cells.
    struct Case {
        const char *transform;
        int tolerance;
        double share;  // of pixels allowed to differ by more than the tolerance
    };
    const Case cases[] = {
        {"translate(4 6)", 48, 0.001}, {"translate(3 1) scale(2)", 48, 0.001},
        {"rotate(90)", 48, 0.001},     {"rotate(30) translate(5 0)", 160, 0.02},
        {"skewX(20)", 160, 0.02},
    };
    for (const Case &c : cases) {
        Frame pattern =
            firstFrame(std::string(kHead) +
                           "<pattern id='p' patternUnits='userSpaceOnUse' width='12' height='10' "
                           "patternTransform='" +
                           c.transform + "'>" + cell +
                           "</pattern><rect width='100' height='100' fill='url(#p)'/></svg>",
                       100, 100);
        Frame hand = firstFrame(std::string(kHead) + "<g transform='" + c.transform + "'>" +
                                    handTiled(cell, 12, 10) + "</g></svg>",
                                100, 100);
        ASSERT_EQ(pattern.width, 100) << c.transform;
        EXPECT_LE(differing(pattern, hand, c.tolerance), c.share) << c.transform;
        // Not an empty agreement: the cells show.
        int red = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) red += near(pattern.at(x, y), 255, 0, 0, 0);
        EXPECT_GT(red, 1000) << c.transform;
    }
}

TEST(PatternFrame, UnitsViewBoxAndHrefPlaceTheSameTiles) {
    // Every case tiles the box 10,20 60x40 with 15 x 20 tiles whose top-left
    // 5 x 5 is green, as written out by hand.
    std::string hand;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            hand += "<rect x='" + std::to_string(10 + 15 * i) + "' y='" +
                    std::to_string(20 + 20 * j) + "' width='5' height='5' fill='#00ff00'/>";
    const std::string green = "fill='#00ff00'";
    struct Case {
        const char *name;
        std::string pattern;  // defines #p
    };
    const Case cases[] = {
        {"objectBoundingBox tile, user-space content",
         "<pattern id='p' width='0.25' height='0.5'><rect width='5' height='5' " + green +
             "/></pattern>"},
        {"objectBoundingBox tile in percentages",
         "<pattern id='p' width='25%' height='50%'><rect width='5' height='5' " + green +
             "/></pattern>"},
        {"user-space tile",
         "<pattern id='p' patternUnits='userSpaceOnUse' x='10' y='20' width='15' height='20'>"
         "<rect width='5' height='5' " +
             green + "/></pattern>"},
        {"user-space tile in percentages of the viewport",
         "<pattern id='p' patternUnits='userSpaceOnUse' x='10%' y='20%' width='15%' "
         "height='20%'><rect width='5' height='5' " +
             green + "/></pattern>"},
        {"objectBoundingBox content",
         "<pattern id='p' width='0.25' height='0.5' patternContentUnits='objectBoundingBox'>"
         "<rect width='0.0833333' height='0.125' " +
             green + "/></pattern>"},
        {"viewBox scales the content (and overrides content units)",
         "<pattern id='p' width='0.25' height='0.5' viewBox='0 0 30 40' "
         "patternContentUnits='objectBoundingBox'><rect width='10' height='10' " +
             green + "/></pattern>"},
        {"viewBox with preserveAspectRatio none",
         "<pattern id='p' width='0.25' height='0.5' viewBox='0 0 10 10' "
         "preserveAspectRatio='none'><rect width='3.3333333' height='2.5' " +
             green + "/></pattern>"},
        {"href takes attributes and content",
         "<pattern id='base' patternUnits='userSpaceOnUse' width='99' height='20'>"
         "<rect width='5' height='5' " +
             green +
             "/></pattern>"
             "<pattern id='p' xlink:href='#base' x='10' y='20' width='15'/>"},
        {"href named before its target is defined",
         "<pattern id='p' xlink:href='#late' width='0.25'/>"
         "<pattern id='late' height='0.5'><rect width='5' height='5' " +
             green + "/></pattern>"},
    };
    Frame expected = firstFrame(std::string(kHead) + hand + "</svg>", 100, 100);
    ASSERT_TRUE(near(expected.at(12, 22), 0, 255, 0, 0));
    for (const Case &c : cases) {
        Frame f =
            firstFrame(std::string(kHead) + c.pattern +
                           "<rect x='10' y='20' width='60' height='40' fill='url(#p)'/></svg>",
                       100, 100);
        ASSERT_EQ(f.width, 100) << c.name;
        // Sizes that are not whole units in the pattern's terms may round an
        // edge row of each tile differently: at most one row of 5 per tile.
        EXPECT_LE(differing(f, expected, 48), 0.004) << c.name;
    }
}

TEST(PatternFrame, StrokeAndOpacitySampleTheTileAndAnEmptyTileTakesTheFallback) {
    Frame f = firstFrame(std::string(kHead) +
                             "<pattern id='p' patternUnits='userSpaceOnUse' width='100' "
                             "height='100'><rect width='100' height='100' fill='#0000ff'/>"
                             "</pattern><line x1='10' y1='50' x2='90' y2='50' stroke='url(#p)' "
                             "stroke-width='10'/><rect x='10' y='70' width='80' height='20' "
                             "fill='url(#p)' fill-opacity='0.5'/><pattern id='z' width='0' "
                             "height='0.5'><rect width='9' height='9'/></pattern><rect x='0' "
                             "y='0' width='20' height='20' fill='url(#z) #ff00ff'/>"
                             // A group's opacity weighs the shape's paint, not the tile the
                             // next shape paints with too.
                             "<g opacity='0.5'><rect x='40' y='5' width='40' height='10' "
                             "fill='url(#p)'/></g><rect x='40' y='18' width='40' height='5' "
                             "fill='url(#p)'/></svg>",
                         100, 100);
    ASSERT_EQ(f.width, 100);
    EXPECT_TRUE(near(f.at(50, 50), 0, 0, 255));
    EXPECT_TRUE(near(f.at(50, 30), 255, 255, 255));
    EXPECT_TRUE(near(f.at(50, 80), 128, 128, 255, 12));
    EXPECT_TRUE(near(f.at(60, 10), 128, 128, 255, 12));
    EXPECT_TRUE(near(f.at(60, 20), 0, 0, 255));
    EXPECT_TRUE(near(f.at(10, 10), 255, 0, 255));
}

TEST(PatternFrame, HostilePatternsFinishWithADefinedPicture) {
    // The outer rect always has a solid stroke at x 5..7: it must show.
    struct Case {
        const char *name;
        std::string defs;
    };
    std::string chain;
    for (int i = 0; i < 60; ++i)
        chain += "<pattern id='n" + std::to_string(i) +
                 "' patternUnits='userSpaceOnUse' width='10' height='10'><rect width='10' "
                 "height='10' fill='url(#n" +
                 std::to_string(i + 1) + ")' stroke='#00ff00'/></pattern>";
    chain += "<pattern id='n60' patternUnits='userSpaceOnUse' width='10' height='10'/>";
    const Case cases[] = {
        {"contains itself through use",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='20'>"
         "<rect id='r' width='10' height='10' fill='url(#p)' stroke='#00ff00'/>"
         "<use xlink:href='#r' x='10' y='10'/><use xlink:href='#outer'/></pattern>"},
        {"contains itself directly",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='20'>"
         "<rect width='10' height='10' fill='url(#p)'/></pattern>"},
        {"two patterns fill each other",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='20' height='20'>"
         "<rect width='10' height='10' fill='url(#q)'/></pattern>"
         "<pattern id='q' patternUnits='userSpaceOnUse' width='20' height='20'>"
         "<rect width='10' height='10' fill='url(#p)'/></pattern>"},
        {"href cycle",
         "<pattern id='p' xlink:href='#q' width='0.5' height='0.5'/>"
         "<pattern id='q' xlink:href='#p'><rect width='5' height='5'/></pattern>"},
        {"nested sixty deep", "<pattern id='p' xlink:href='#n0'/>" + chain},
        {"tile far below a pixel",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='0.0001' height='0.0001'>"
         "<rect width='1' height='1' fill='#ff0000'/></pattern>"},
        {"tile far above the view",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='30000' height='30000'>"
         "<rect width='30000' height='30000' fill='#ff0000'/></pattern>"},
        {"tile huge under patternTransform",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='100' height='100' "
         "patternTransform='scale(30000)'><rect width='50' height='50'/></pattern>"},
        {"singular patternTransform",
         "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10' "
         "patternTransform='matrix(0 0 0 0 0 0)'><rect width='5' height='5'/></pattern>"},
    };
    for (const Case &c : cases) {
        Frame f = firstFrame(std::string(kHead) + "<defs>" + c.defs +
                                 "</defs><g id='outer'><rect x='6' y='6' width='88' height='88' "
                                 "fill='url(#p)' stroke='#0000ff' stroke-width='2'/></g></svg>",
                             100, 100);
        ASSERT_EQ(f.width, 100) << c.name;
        EXPECT_TRUE(near(f.at(6, 50), 0, 0, 255, 40)) << c.name;
    }
}

}  // namespace
