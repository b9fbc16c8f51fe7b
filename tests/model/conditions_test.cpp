/*
 * Checks testConditional against a table of kind, text and expected answer, then against two calls
 * outside the table. For kind 0 one unsupported entry fails the whole list, so Shape with Filter
 * gives 0. For kind 2 one match is enough, so "fr, en" gives 1. Text that is empty or only
 * separators gives 0 for the kinds tried with it, so an empty list does not count as met.
 */
#include <gtest/gtest.h>

#include "model/conditions.h"

using namespace tessel;

namespace {

TEST(Conditional, SupportLists) {
    struct Case {
        int32_t kind;
        const char *text;
        int32_t expected;
    } cases[] = {
        {0, "http://www.w3.org/TR/SVG11/feature#Shape", 1},
        {0, "http://www.w3.org/TR/SVG11/feature#Shape http://www.w3.org/TR/SVG11/feature#Image", 1},
        {0, "http://www.w3.org/TR/SVG11/feature#Shape http://www.w3.org/TR/SVG11/feature#Filter",
         0},
        // What Tessel draws whole, and what it does not.
        {0,
         "http://www.w3.org/TR/SVG11/feature#Structure http://www.w3.org/TR/SVG11/feature#Style "
         "http://www.w3.org/TR/SVG11/feature#Gradient http://www.w3.org/TR/SVG11/feature#Pattern "
         "http://www.w3.org/TR/SVG11/feature#Clip http://www.w3.org/TR/SVG11/feature#Mask "
         "http://www.w3.org/TR/SVG11/feature#Marker http://www.w3.org/TR/SVG11/feature#Font "
         "http://www.w3.org/TR/SVG11/feature#View "
         "http://www.w3.org/TR/SVG11/feature#OpacityAttribute "
         "http://www.w3.org/TR/SVG11/feature#PaintAttribute "
         "http://www.w3.org/TR/SVG11/feature#GraphicsAttribute",
         1},
        {0, "http://www.w3.org/TR/SVG11/feature#SVGDOM", 0},
        {0, "http://www.w3.org/TR/SVG11/feature#Text", 0},
        {0, "http://www.w3.org/TR/SVG11/feature#ColorProfile", 0},
        {0, "http://www.w3.org/TR/SVG11/feature#Script", 0},
        {0, "http://www.w3.org/TR/SVG11/feature#SVG", 0},
        {0, "org.w3c.svg.static", 1},
        {0, "org.w3c.svg.animation", 1},
        {0, "org.w3c.svg.dynamic", 0},
        {0, "http://www.w3.org/TR/SVG11/feature#SVG-static", 0},
        {0, "", 0},
        {0, "   ", 0},
        {1, "none", 1},
        {1, "none none", 1},
        {1, "http://example.org/ext", 0},
        {1, "", 0},
        {2, "en", 1},
        {2, "fr, en", 1},
        {2, "fr,en", 1},
        {2, "fr de", 0},
        {2, "en-US", 1},  // the user's language is a prefix up to a hyphen
        {2, "en-", 1},
        {2, "english", 0},
        {2, "e", 0},
        {2, "", 0},
        {2, " , ", 0},
    };
    // The kind and the text go into the failure message because the rows share one assertion and
    // could not be told apart otherwise.
    for (const Case &c : cases)
        EXPECT_EQ(testConditional(c.kind, c.text), c.expected) << c.kind << " '" << c.text << "'";
    // Null text gives 0, like empty text.
    EXPECT_EQ(testConditional(0, nullptr), 0);
    // Kind 7 appears in no table row; it gives 0 even for "none", which passes as kind 1.
    EXPECT_EQ(testConditional(7, "none"), 0);
}

}  // namespace
