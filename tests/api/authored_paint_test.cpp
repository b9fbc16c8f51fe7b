// Paints as document authors write them, checked on the frame a host gets:
// gradient strokes, references to what is defined later, gradient href
// inheritance, fallbacks after url(...), quoted references, invalid colours
// and opacity down the tree. Each case is a small document and probes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/first_frame.h"
#include "tessel.h"

namespace {

using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;

using Case = testing_support::ProbeCase;

// Lets the tests below pass a braced table straight in, since the parameter type turns it into a
// vector of cases.
void check(const std::vector<Case> &cases) { testing_support::checkProbes(cases); }

// Stops without a gradient around them, to be shared by box and user space gradients. At a
// fraction t along the vector the colour is 255 * (1 - t) red and 255 * t blue.
const char *kRedBlue =
    "<stop offset='0' stop-color='#ff0000'/><stop offset='1' stop-color='#0000ff'/>";

TEST(AuthoredPaint, GradientStrokesSpanTheFillGeometry) {
    // With no coordinates or units given, the vector runs from left to right across the bounding
    // box of the painted shape.
    const std::string lg = std::string("<linearGradient id='g'>") + kRedBlue + "</linearGradient>";
    // The fill is none, so the white probe at the centre shows that the gradient reaches the
    // stroke alone.
    const std::string both = lg +
                             "<rect x='5' y='5' width='30' height='30' fill='none' "
                             "stroke='url(#g)' stroke-width='4'/>";
    // Half opacity over the white background leaves red at 255 and lifts the other two channels to
    // about 128.
    const std::string alpha = lg +
                              "<rect x='5' y='5' width='30' height='30' fill='none' "
                              "stroke='url(#g)' stroke-width='4' stroke-opacity='0.5'/>";
    // A horizontal line has a box of no height, so this gradient uses user space units, which
    // don't depend on the box. At x 38 the fraction is 38 / 40 = 0.95, about 13 red and 242 blue,
    // close to what the probe expects.
    const std::string user =
        "<linearGradient id='u' gradientUnits='userSpaceOnUse' x1='0' "
        "x2='40'>" +
        std::string(kRedBlue) +
        "</linearGradient><line x1='0' y1='20' x2='40' y2='20' "
        "stroke='url(#u)' stroke-width='6'/>";
    check({
        // The box is the rect's (5..35), not the stroke's: the left edge is
        // at the start of the vector, the right edge at its end.
        {"bbox", both, {{5, 20, 255, 0, 0}, {35, 20, 0, 0, 255}, {20, 20, 255, 255, 255}}},
        {"opacity", alpha, {{5, 20, 255, 128, 128}, {35, 20, 128, 128, 255}}},
        {"userSpace", user, {{1, 20, 250, 0, 6}, {38, 20, 12, 0, 243}, {20, 10, 255, 255, 255}}},
    });
}

TEST(AuthoredPaint, TinyGradientVectorsOverThinBoxesKeepTheirEdge) {
    // A hard edge at the middle of a vector 0.2 % of the box long, across
    // a box 10 times longer than thick, at several scales of user space:
    // red before the middle, blue after it, right up to the edge pixel.
    const char *stops =
        "<stop offset='0.5' stop-color='#f00'/><stop offset='0.5' stop-color='#00f'/>";
    // On a box from y 18 with a height of 4, the middle of the vector falls at 18 + 4 * 0.5 = 20,
    // between pixel rows 19 and 20. The whole vector is only 0.002 * 4 = 0.008 pixels long, so a
    // small error in its position or direction would move the edge.
    const std::string down =
        std::string("<linearGradient id='d' x1='0' y1='0.499' x2='0' y2='0.501'>") + stops +
        "</linearGradient>";
    // The same vector turned to run along x, for the tall box that starts at x 18.
    const std::string across =
        std::string("<linearGradient id='a' x1='0.499' x2='0.501'>") + stops + "</linearGradient>";
    // The two rows that touch the edge, each read near both ends of the box: a vector tilted even
    // slightly would show the wrong colour at one end.
    const std::vector<testing_support::Probe> flat = {
        {2, 19, 255, 0, 0}, {37, 19, 255, 0, 0}, {2, 20, 0, 0, 255}, {37, 20, 0, 0, 255}};
    // The flat probes with x and y exchanged.
    const std::vector<testing_support::Probe> upright = {
        {19, 2, 255, 0, 0}, {19, 37, 255, 0, 0}, {20, 2, 0, 0, 255}, {20, 37, 0, 0, 255}};
    // The scaled cases end up on the same pixels, as 0.018 * 1000 and 18000 * 0.001 are both 18,
    // so they share the flat probes. Only the size of the user space numbers differs.
    check({
        {"flat", down + "<rect y='18' width='40' height='4' fill='url(#d)'/>", flat},
        {"upright", across + "<rect x='18' width='4' height='40' fill='url(#a)'/>", upright},
        {"flatScaledUp",
         down + "<g transform='scale(1000)'><rect y='0.018' width='0.04' height='0.004' "
                "fill='url(#d)'/></g>",
         flat},
        {"flatScaledDown",
         down + "<g transform='scale(0.001)'><rect y='18000' width='40000' height='4000' "
                "fill='url(#d)'/></g>",
         flat},
    });
}

TEST(AuthoredPaint, StopColourAndOpacityAreNotInherited) {
    // A group's stop-color and stop-opacity reach a stop only through
    // inherit on the gradient and the stop; a stop without them is black.
    const std::string rect = "<rect width='40' height='40' fill='url(#g)'/>";
    // In the second case the stop inherits from the gradient, whose own stop-color is the initial
    // black because the property doesn't pass down by itself. Only when the gradient says inherit
    // as well does the group's red arrive, and with half opacity over white that is 255, 128, 128.
    check({
        {"notFromTheGroup",
         "<g stop-color='#f00' stop-opacity='0.5'><linearGradient id='g'><stop offset='0'/>"
         "</linearGradient></g>" +
             rect,
         {{20, 20, 0, 0, 0}}},
        {"inheritFromTheGradient",
         "<g stop-color='#f00'><linearGradient id='g'><stop offset='0' stop-color='inherit'/>"
         "</linearGradient></g>" +
             rect,
         {{20, 20, 0, 0, 0}}},
        {"inheritThroughTheGradient",
         "<g stop-color='#f00' stop-opacity='0.5'><linearGradient id='g' stop-color='inherit' "
         "stop-opacity='inherit'><stop offset='0' stop-color='inherit' stop-opacity='inherit'/>"
         "</linearGradient></g>" +
             rect,
         {{20, 20, 255, 128, 128}}},
    });
}

// The alpha inside the colour multiplies with the separate opacity property and does not replace
// it.
TEST(AuthoredPaint, RgbAlphaWeighsTheFillAndStroke) {
    // Blue at alpha 0.5 over white gives 255 * 0.5, about 128, in red and green. With fill-opacity
    // 0.5 on top the weight is 0.25, leaving 255 * 0.75, about 191. The stroke case also covers
    // the form with spaces, a slash and a percentage.
    check({
        {"fill",
         "<rect width='20' height='20' fill='rgb(0, 0, 255, 0.5)'/>",
         {{10, 10, 128, 128, 255}}},
        {"withFillOpacity",
         "<rect width='20' height='20' fill='rgba(0, 0, 255, 0.5)' fill-opacity='0.5'/>",
         {{10, 10, 191, 191, 255}}},
        {"stroke",
         "<line x1='0' y1='10' x2='40' y2='10' stroke='rgb(0 0 255 / 50%)' stroke-width='6'/>",
         {{20, 10, 128, 128, 255}}},
        {"opaqueWithout",
         "<rect width='20' height='20' fill='rgb(0, 0, 255)'/>",
         {{10, 10, 0, 0, 255}}},
    });
}

// The shape comes before its paint server in the document, so the reference can't be settled while
// the shape's attributes are being read for the first time.
TEST(AuthoredPaint, ReferencesReachElementsDefinedLater) {
    // A gradient with a single stop paints one flat colour, so the probe position within the shape
    // doesn't matter. In inherited, the open reference sits on the group and must reach the first
    // rect, while the second rect's own fill replaces it. In chain, neither a nor b has stops, and
    // the green is found two links away at c.
    check({
        {"fill",
         "<rect width='40' height='40' fill='url(#g)'/>"
         "<linearGradient id='g'><stop offset='0' stop-color='#00ff00'/></linearGradient>",
         {{20, 20, 0, 255, 0}}},
        {"stroke",
         "<rect x='5' y='5' width='30' height='30' fill='none' stroke='url(#g)' "
         "stroke-width='4'/>"
         "<linearGradient id='g'><stop offset='0' stop-color='#00ff00'/></linearGradient>",
         {{5, 20, 0, 255, 0}, {20, 20, 255, 255, 255}}},
        {"inherited",
         "<g fill='url(#g)'><rect width='40' height='20'/>"
         "<rect y='20' width='40' height='20' fill='#0000ff'/></g>"
         "<defs><radialGradient id='g'><stop offset='0' stop-color='#00ff00'/>"
         "</radialGradient></defs>",
         {{20, 10, 0, 255, 0}, {20, 30, 0, 0, 255}}},
        // The later value of the property wins over a reference still open.
        {"overridden",
         "<rect width='40' height='40' fill='url(#g)' style='fill:#0000ff'/>"
         "<linearGradient id='g'><stop offset='0' stop-color='#00ff00'/></linearGradient>",
         {{20, 20, 0, 0, 255}}},
        {"chain",
         "<rect width='40' height='40' fill='url(#a)'/>"
         "<linearGradient id='a' xlink:href='#b'/><linearGradient id='b' xlink:href='#c'/>"
         "<linearGradient id='c'><stop offset='0' stop-color='#00ff00'/></linearGradient>",
         {{20, 20, 0, 255, 0}}},
        {"nothing", "<rect width='40' height='40' fill='url(#none)'/>", {{20, 20, 255, 255, 255}}},
    });
}

TEST(AuthoredPaint, GradientHrefInheritsWhatSvgAllows) {
    // In the transform case translate(0.5) is in box units, so the start moves by 0.5 * 40 = 20
    // pixels, and the two stops lie 0.4 pixels apart. Pixel 10 is therefore red; if b did not take
    // over the transform, it would be blue. In the cycle case, a gets its stops from b, and
    // following b back to a must end there.
    check({
        // From the other kind: the stops (and units, spread, transform).
        {"otherKind",
         "<radialGradient id='r'><stop offset='0' stop-color='#00ff00'/></radialGradient>"
         "<linearGradient id='l' xlink:href='#r'/>"
         "<rect width='40' height='40' fill='url(#l)'/>",
         {{20, 20, 0, 255, 0}}},
        // Naming something that is no gradient: its own stops still paint.
        {"notAGradient",
         "<rect id='x' width='1' height='1' fill='none'/>"
         "<linearGradient id='l' xlink:href='#x'><stop offset='0' stop-color='#00ff00'/>"
         "</linearGradient><rect width='40' height='40' fill='url(#l)'/>",
         {{20, 20, 0, 255, 0}}},
        {"missing",
         "<linearGradient id='l' xlink:href='#nothing'><stop offset='0' stop-color='#00ff00'/>"
         "</linearGradient><rect width='40' height='40' fill='url(#l)'/>",
         {{20, 20, 0, 255, 0}}},
        {"transform",
         "<linearGradient id='a' gradientTransform='translate(0.5)'>"
         "<stop offset='0' stop-color='#ff0000'/><stop offset='0.01' stop-color='#0000ff'/>"
         "</linearGradient><linearGradient id='b' xlink:href='#a'/>"
         "<rect width='40' height='40' fill='url(#b)'/>",
         {{10, 20, 255, 0, 0}, {30, 20, 0, 0, 255}}},
        // A cycle ends; each takes what the others give.
        {"cycle",
         "<linearGradient id='a' xlink:href='#b'/>"
         "<linearGradient id='b' xlink:href='#a'><stop offset='0' stop-color='#00ff00'/>"
         "</linearGradient><rect width='40' height='40' fill='url(#a)'/>",
         {{20, 20, 0, 255, 0}}},
    });
}

TEST(AuthoredPaint, FallbacksQuotesAndInvalidColours) {
    // The gradient exists but has nothing to paint with. The cases below expect it to behave like
    // a missing reference: the fallback is used if there is one, and otherwise nothing is painted.
    const std::string noStops = "<linearGradient id='empty'/>";
    // One green stop, so green always means the gradient was used and blue means the fallback was.
    const std::string green =
        "<linearGradient id='g'><stop offset='0' stop-color='#00ff00'/>"
        "</linearGradient>";
    // The gradient is present and has a stop, but the line's box has no height. Box units can't be
    // mapped onto that, so the fallback colour is expected.
    const std::string line = green +
                             "<line x1='0' y1='20' x2='40' y2='20' stroke-width='8' "
                             "stroke='url(#g) #0000ff'/>";
    // Two kinds of failure give different results. A well-formed value whose target is missing and
    // has no fallback paints nothing, but a malformed fallback makes the whole value invalid, so
    // the fill stays at its initial black. The two quote cases swap the attribute's own
    // delimiters, because the quotes inside the url must differ from them.
    check({
        {"missingWithColour",
         "<rect width='40' height='40' fill='url(#missing) #0000ff'/>",
         {{20, 20, 0, 0, 255}}},
        {"missingWithNone",
         "<rect width='40' height='40' fill='url(#missing) none'/>",
         {{20, 20, 255, 255, 255}}},
        {"noStopsWithColour",
         (noStops + "<rect width='40' height='40' fill='url(#empty) #0000ff'/>"),
         {{20, 20, 0, 0, 255}}},
        {"noStopsWithCurrentColor",
         (noStops + "<rect width='40' height='40' color='#00ff00' "
                    "fill='url(#empty) currentColor'/>"),
         {{20, 20, 0, 255, 0}}},
        {"noStopsNoFallback",
         (noStops + "<rect width='40' height='40' fill='url(#empty)'/>"),
         {{20, 20, 255, 255, 255}}},
        // A horizontal line has no box for objectBoundingBox units.
        {"lineFallback", line, {{20, 20, 0, 0, 255}}},
        {"foundIgnoresFallback",
         (green + "<rect width='40' height='40' fill='url(#g) #0000ff'/>"),
         {{20, 20, 0, 255, 0}}},
        {"singleQuotes",
         (green + "<rect width='40' height='40' fill=\"url('#g')\"/>"),
         {{20, 20, 0, 255, 0}}},
        {"doubleQuotes",
         (green + "<rect width='40' height='40' fill='url(\"#g\")'/>"),
         {{20, 20, 0, 255, 0}}},
        // Invalid values are ignored: the inherited or earlier value stays.
        {"unknownName",
         "<g fill='#0000ff'><rect width='40' height='40' fill='notacolour'/></g>",
         {{20, 20, 0, 0, 255}}},
        {"unknownNameInStyle",
         "<rect width='40' height='40' fill='#0000ff' style='fill:notacolour'/>",
         {{20, 20, 0, 0, 255}}},
        {"badFallback",
         "<rect width='40' height='40' fill='url(#missing) bogus'/>",
         {{20, 20, 0, 0, 0}}},
    });
}

}  // namespace

namespace {

TEST(AuthoredPaint, OpacityMultipliesDownTheTree) {
    // Black at a combined opacity of a over white gives 255 * (1 - a): 0.5 * 0.5 = 0.25 leaves
    // 191, and 0.5 alone leaves 128. In outOfRangeClamped the 4 must become 1 before it is
    // multiplied, as 4 * 0.5 would make the rect solid black.
    check({
        {"leafInGroup",
         "<g opacity='0.5'><rect width='40' height='40' fill='#000000' opacity='0.5'/></g>",
         {{20, 20, 191, 191, 191}}},
        {"nested",
         "<g opacity='0.5'><g opacity='0.5'><rect width='40' height='40' fill='#000000'/></g></g>",
         {{20, 20, 191, 191, 191}}},
        {"leafAlone",
         "<rect width='40' height='40' fill='#000000' opacity='0.5'/>",
         {{20, 20, 128, 128, 128}}},
        {"withFillOpacity",
         "<g opacity='0.5'><rect width='40' height='40' fill='#000000' fill-opacity='0.5'/></g>",
         {{20, 20, 191, 191, 191}}},
        {"outOfRangeClamped",
         "<g opacity='0.5'><rect width='40' height='40' fill='#000000' opacity='4'/></g>",
         {{20, 20, 128, 128, 128}}},
    });
}

// A transform that can't be inverted gives no way back from a pixel to a place on the gradient, so
// the paint counts as absent and a fallback, if given, takes over.
TEST(AuthoredPaint, SingularGradientTransformPaintsNothing) {
    // Red and green only, so neither the white background nor the blue fallback can be mistaken
    // for a colour of the gradient.
    const std::string stops =
        "<stop offset='0' stop-color='#ff0000'/>"
        "<stop offset='1' stop-color='#00ff00'/>";
    const std::string linear = "<linearGradient id='g' gradientTransform='matrix(0 0 0 0 0 0)'>" +
                               stops +
                               "</linearGradient><rect width='40' height='40' fill='url(#g)'/>";
    // A single argument to scale applies to both axes, so the whole plane collapses to one point,
    // as with the zero matrix above.
    const std::string radial = "<radialGradient id='g' gradientTransform='scale(0)'>" + stops +
                               "</radialGradient><rect width='40' height='40' fill='url(#g)'/>";
    // Here only y collapses. The vector runs along x and would still have its length, yet the
    // matrix is singular and the fallback is expected all the same.
    const std::string fallback = "<linearGradient id='g' gradientTransform='scale(1 0)'>" + stops +
                                 "</linearGradient><rect width='40' height='40' "
                                 "fill='url(#g) #0000ff'/>";
    // A zero-length vector is no singular transform: the last stop paints.
    const std::string zeroVector = "<linearGradient id='g' x2='0'>" + stops +
                                   "</linearGradient><rect width='40' height='40' fill='url(#g)'/>";
    // In zeroVector both ends lie at x 0, since x1 defaults to 0. The rect is then filled with the
    // last stop, green, and not left white as in the singular cases.
    check({
        {"linear", linear, {{20, 20, 255, 255, 255}}},
        {"radial", radial, {{20, 20, 255, 255, 255}}},
        {"fallback", fallback, {{20, 20, 0, 0, 255}}},
        {"zeroVector", zeroVector, {{20, 20, 0, 255, 0}}},
    });
}

}  // namespace
