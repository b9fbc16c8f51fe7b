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
        {0, "http://www.w3.org/TR/SVG11/feature#Shape http://www.w3.org/TR/SVG11/feature#Font", 0},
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
    for (const Case &c : cases)
        EXPECT_EQ(testConditional(c.kind, c.text), c.expected) << c.kind << " '" << c.text << "'";
    EXPECT_EQ(testConditional(0, nullptr), 0);
    EXPECT_EQ(testConditional(7, "none"), 0);
}

}  // namespace
