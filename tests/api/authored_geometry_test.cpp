// Lengths, numbers and geometry as document authors write them, checked on
// the frame a host gets: units in dash arrays and offsets, values with
// trailing junk ignored, auto radii, path data with an error, percentages
// of the normalised diagonal.
#include <gtest/gtest.h>

#include "support/first_frame.h"

namespace {

using testing_support::checkProbes;

constexpr int W = 255;

TEST(AuthoredGeometry, DashLengthsTakeUnits) {
    // A horizontal line from x 0 with dashes of 10 user units then a gap of
    // 10: (10 20) are drawn-gap midpoints.
    auto dashed = [](const char *dashes, const char *extra = "") {
        return std::string(
                   "<g font-size='5'><line x1='0' y1='20' x2='40' y2='20' stroke='#000' "
                   "stroke-width='6' stroke-dasharray='") +
               dashes + "' " + extra + "/></g>";
    };
    checkProbes({
        {"plain", dashed("10 10"), {{5, 20, 0, 0, 0}, {15, 20, W, W, W}, {25, 20, 0, 0, 0}}},
        {"commas", dashed("10, 10"), {{5, 20, 0, 0, 0}, {15, 20, W, W, W}}},
        {"em", dashed("2em 2em"), {{5, 20, 0, 0, 0}, {15, 20, W, W, W}, {25, 20, 0, 0, 0}}},
        {"mm", dashed("2.6458mm 2.6458mm"), {{5, 20, 0, 0, 0}, {15, 20, W, W, W}}},
        // 40 x 40: the normalised diagonal is 40, so 25% is 10.
        {"percent", dashed("25% 25%"), {{5, 20, 0, 0, 0}, {15, 20, W, W, W}}},
        {"offsetEm",
         dashed("10 10", "stroke-dashoffset='2em'"),
         {{5, 20, W, W, W}, {15, 20, 0, 0, 0}}},
        {"offsetPercent",
         dashed("10 10", "stroke-dashoffset='25%'"),
         {{5, 20, W, W, W}, {15, 20, 0, 0, 0}}},
        // An invalid list is ignored: the line is solid.
        {"invalid", dashed("10 bogus"), {{15, 20, 0, 0, 0}}},
        {"negative", dashed("10 -5"), {{15, 20, 0, 0, 0}}},
    });
}

TEST(AuthoredGeometry, TrailingJunkMakesAValueInvalid) {
    auto miter = [](const char *limit) {
        return std::string(
                   "<path d='M0 5 L30 20 L0 35' fill='none' stroke='#000' "
                   "stroke-width='6' stroke-miterlimit='") +
               limit + "'/>";
    };
    checkProbes({
        // opacity 0.1mm is ignored: fully opaque.
        {"opacity",
         "<rect width='40' height='40' fill='#000' opacity='0.1mm'/>",
         {{20, 20, 0, 0, 0}}},
        {"fillOpacity",
         "<rect width='40' height='40' fill='#000' fill-opacity='0.5x'/>",
         {{20, 20, 0, 0, 0}}},
        // width 44mmx: the attribute is ignored, so the rect has no width.
        {"width", "<rect width='30mmx' height='40' fill='#000'/>", {{20, 20, W, W, W}}},
        {"x", "<rect x='20q' width='10' height='40' fill='#000'/>", {{5, 20, 0, 0, 0}}},
        // A stroke width with junk keeps the inherited 1.
        {"strokeWidth",
         "<line x1='0' y1='20.5' x2='40' y2='20.5' stroke='#000' stroke-width='10px;'/>",
         {{20, 20, 0, 0, 0}, {20, 17, W, W, W}}},
        // A miter limit with a unit is invalid, as is one below 1: the
        // default 4 mitres the corner, where 1.5 would bevel it.
        {"miterLimitUnit", miter("1.5mm"), {{34, 20, 0, 0, 0}}},
        {"miterLimitBelowOne", miter("0.5"), {{34, 20, 0, 0, 0}}},
        {"miterLimitValid", miter("1.5"), {{34, 20, W, W, W}}},
    });
}

TEST(AuthoredGeometry, InvalidRadiiAreAutoAndElementsStay) {
    checkProbes({
        // rx negative: auto, the other radius.
        {"rectNegativeRx",
         "<rect width='40' height='40' rx='-5' ry='15' fill='#000'/>",
         {{1, 1, W, W, W}, {20, 20, 0, 0, 0}}},
        {"rectInvalidRy",
         "<rect width='40' height='40' rx='15' ry='x' fill='#000'/>",
         {{1, 1, W, W, W}, {20, 1, 0, 0, 0}}},
        {"rectBothNegative",
         "<rect width='40' height='40' rx='-1' ry='-1' fill='#000'/>",
         {{0, 0, 0, 0, 0}}},
        {"ellipseMissingRy",
         "<ellipse cx='20' cy='20' rx='10' fill='#000'/>",
         {{20, 12, 0, 0, 0}, {20, 5, W, W, W}}},
        {"ellipseMissingRx",
         "<ellipse cx='20' cy='20' ry='10' fill='#000'/>",
         {{12, 20, 0, 0, 0}, {5, 20, W, W, W}}},
        {"ellipseNegativeRx",
         "<ellipse cx='20' cy='20' rx='-3' ry='10' fill='#000'/>",
         {{12, 20, 0, 0, 0}}},
        // A percentage auto radius keeps its length on the other axis.
        {"ellipsePercent",
         "<svg width='40' height='40' viewBox='0 0 80 40'>"
         "<ellipse cx='40' cy='20' rx='20%' fill='#000'/></svg>",
         {{20, 13, 0, 0, 0}, {20, 3, W, W, W}}},
        {"stopOffsetUnit",
         "<linearGradient id='g'><stop offset='5mm' stop-color='#f00'/>"
         "<stop offset='1' stop-color='#00f'/></linearGradient>"
         "<rect width='40' height='40' fill='url(#g)'/>",
         {{0, 20, W, 0, 0}, {39, 20, 0, 0, W}}},
    });
}

TEST(AuthoredGeometry, PathDataDrawsUpToTheError) {
    checkProbes({
        {"badNumber",
         "<path d='M0 0 H40 V20 H0 Z L 10 x 30 40' fill='#000'/>",
         {{20, 10, 0, 0, 0}, {20, 30, W, W, W}}},
        {"missingCoordinate",
         "<path d='M0 0 H40 V20 H0 Z M0 20 L40' fill='#000'/>",
         {{20, 10, 0, 0, 0}, {20, 30, W, W, W}}},
        {"strokeStopsThere",
         "<path d='M0 20 L20 20 L 20' fill='none' stroke='#000' stroke-width='4'/>",
         {{10, 20, 0, 0, 0}, {30, 20, W, W, W}}},
    });
}

TEST(AuthoredGeometry, PercentRadiiOfTheNormalisedDiagonal) {
    // 80 x 20 user units at half scale: sqrt((80^2 + 20^2) / 2) = 58.3, so
    // 40% is 23.3, 11.7 pixels (the mean, 50, would give 10).
    const std::string circle =
        "<svg width='40' height='10' viewBox='0 0 80 20'>"
        "<circle cx='40' cy='10' r='40%' fill='#000'/></svg>";
    const std::string stroke =
        "<svg width='40' height='10' viewBox='0 0 80 20'>"
        "<line x1='0' y1='10' x2='80' y2='10' stroke='#000' "
        "stroke-width='20%'/></svg>";
    checkProbes({
        {"circle", circle, {{30, 5, 0, 0, 0}, {33, 5, W, W, W}}},
        // 20% of 58.3 is 11.7 wide, 5.8 pixels from row 2.1 (the mean would
        // start it at 2.5).
        {"strokeWidth", stroke, {{20, 2, 0, 0, 0}, {20, 6, 0, 0, 0}, {20, 9, W, W, W}}},
    });
}

TEST(AuthoredGeometry, TransformListsOutsideTheGrammarAreIgnored) {
    const std::string gradient =
        "<linearGradient id='g' gradientTransform='scale(1, 0,5)'>"
        "<stop offset='0' stop-color='#f00'/>"
        "<stop offset='1' stop-color='#00f'/></linearGradient>";
    checkProbes({
        // Decimal commas make too many arguments: drawn untransformed.
        {"decimalCommas",
         "<rect width='10' height='10' fill='#000' transform='translate(20,5, 20,5)'/>",
         {{5, 5, 0, 0, 0}, {25, 25, 255, 255, 255}}},
        {"unknownFunction",
         "<rect width='10' height='10' fill='#000' transform='translate(20) spin(3)'/>",
         {{5, 5, 0, 0, 0}, {25, 5, 255, 255, 255}}},
        {"valid",
         "<rect width='10' height='10' fill='#000' transform='translate(20)'/>",
         {{25, 5, 0, 0, 0}, {5, 5, 255, 255, 255}}},
        {"gradientTransform",
         gradient + "<rect width='40' height='40' fill='url(#g)'/>",
         {{1, 20, 250, 0, 5}, {38, 20, 12, 0, 243}}},
    });
}

}  // namespace
