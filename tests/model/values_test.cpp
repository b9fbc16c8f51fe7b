/*
 * Checks the parsers that turn attribute text into fixed-point numbers, lengths, colours, lists,
 * times, matrices, boxes and keyword codes. Most tests walk a table of texts, call one parser on
 * each and print the text when an expectation fails. The parsers share a pattern: results come
 * back through reference or array arguments, while the return value gives success, a count or a
 * code. Parsers that return an array or a string hand over memory that the test gives back with
 * release(). The transform tests also need shared tables, which a fixture builds before each test
 * and destroys after it.
 */
#include "model/values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "model/attributes.h"
#include "platform/platform.h"

namespace tessel {
namespace {

// Converts to 15 fraction bits, so F(1) is 32768 and F(0.5) is 16384. The cast cuts toward zero:
// F(0.1) is 3276, from 3276.8.
constexpr Fixed F(double v) { return (Fixed)(v * 32768.0); }

// The number may be preceded by other characters, as in "abc,(7", and stops where it can no longer
// continue: at a second dot, at a sign inside the text, or at an 'e' without exponent digits. That
// last rule is what keeps "2em" and "3ex" readable as 2 and 3 followed by a unit.
TEST(Numbers, ScanNumberTable) {
    struct Case {
        const char *text;
        bool ok;
        // Raw units of 1/32768. The row for 1.23456 expects 40452, while F(1.23456) would give
        // 40454, so this literal pins the parser's own rounding and cannot be replaced by F().
        Fixed value;
        const char *rest;
    } cases[] = {
        {"12.5", true, 409600, ""}, {"-.5", true, -16384, ""},   {"1.23456", true, 40452, ""},
        {"1e3", true, F(1000), ""}, {"2em", true, F(2), "em"},   {"3ex", true, F(3), "ex"},
        {"abc,(7", true, F(7), ""}, {"10-5", true, F(10), "-5"}, {"0.5.5", true, F(0.5), ".5"},
        {"1e-1x", true, 3276, "x"}, {"", false, 0, ""},          {"px", false, 0, ""},
        {"+4", true, F(4), ""},     {".m", false, 0, ""},        {".em3", true, 0, "em3"},
        {".x.x1", true, F(1), ""},
    };
    for (const Case &c : cases) {
        const char *p = c.text;
        Fixed v = 0;
        EXPECT_EQ(scanNumber(p, v), c.ok) << c.text;
        // After a failure neither the value nor the stopping place is promised; only the bound on
        // p below still holds.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            EXPECT_STREQ(p, c.rest) << c.text;
        }
        // Success or not, the pointer may reach the terminator but must not pass it, because
        // callers go on reading from there.
        EXPECT_LE(p, c.text + strlen(c.text)) << c.text;
    }
}

// An exponent or digit run far beyond the range must still be consumed to its end and return. Only
// the tiny number has a fixed result, 0; for the two huge ones the test leaves the value open.
TEST(Numbers, HugeExponentsAndIntegersStayBounded) {
    const char *p = "1e999999999999";
    Fixed v;
    EXPECT_TRUE(scanNumber(p, v));
    EXPECT_EQ(*p, 0);
    p = "1e-99999999";
    EXPECT_TRUE(scanNumber(p, v));
    EXPECT_EQ(v, 0);
    std::string digits(100000, '9');
    p = digits.c_str();
    EXPECT_TRUE(scanNumber(p, v));
    EXPECT_EQ(*p, 0);
}

// The return value is the count of numbers stored. A sign or a second dot starts a new number
// without any separator, so "0.5.5" gives 0.5 and 0.5.
TEST(Numbers, NumberArraySplitsSignsAndSecondDots) {
    Fixed out[6] = {};
    EXPECT_EQ(parseNumberArray("10-5", out, 6), 2);
    EXPECT_EQ(out[0], F(10));
    EXPECT_EQ(out[1], F(-5));
    EXPECT_EQ(parseNumberArray("0.5.5", out, 6), 2);
    EXPECT_EQ(out[0], F(0.5));
    EXPECT_EQ(out[1], F(0.5));
    // Seven numbers are offered to six slots: the count stays at 6 and the seventh is not written.
    EXPECT_EQ(parseNumberArray(" 1, 2;3 4 5 6 7", out, 6), 6);
    EXPECT_EQ(out[5], F(6));
    // Unlike scanNumber, which skips letters in front of a number, the array form ends at a word,
    // so the 2 is not reached.
    EXPECT_EQ(parseNumberArray("1 x 2", out, 6), 1);
    EXPECT_EQ(parseNumberArray("", out, 6), 0);
    // The range form never reads past its end.
    const char text[] = "1 2 3";
    // The end pointer cuts the text to "1 2", so the 3 behind it must not be counted.
    EXPECT_EQ(parseNumberArrayRange(text, text + 3, out, 6), 2);
}

// Absolute units fill value with pixels and number with what was written: "1in" gives 96 and 1.
// For em, ex and percent the value stays 0 until resolveLength, and a percentage is kept as a
// fraction, so 10% is 3276, or 0.1. Units are case-sensitive, and text that does not parse sets
// kUnitInvalid.
TEST(Lengths, ParseLengthTable) {
    struct Case {
        const char *text;
        bool ok;
        int32_t unit;
        Fixed value;
        Fixed number;
    } cases[] = {
        {"10", true, kUnitNone, F(10), F(10)}, {"10 ", true, kUnitNone, F(10), F(10)},
        {"2em", true, kUnitEm, 0, F(2)},       {"3ex", true, kUnitEx, 0, F(3)},
        {"1in", true, kUnitIn, F(96), F(1)},   {"5px", true, kUnitPx, F(5), F(5)},
        {"10%", true, kUnitPercent, 0, 3276},  {"1cm", true, kUnitCm, 1238476, F(1)},
        {"1mm", true, kUnitMm, 123848, F(1)},  {"1pt", true, kUnitPt, 43470, F(1)},
        {"1pc", true, kUnitPc, 520160, F(1)},  {"3px;", true, kUnitPx, F(3), F(3)},
        {"3;", false, kUnitInvalid, 0, 0},     {"3q", false, kUnitInvalid, 0, 0},
        {"3PX", false, kUnitInvalid, 0, 0},    {"3p", false, kUnitInvalid, 0, 0},
        {"", false, kUnitInvalid, 0, 0},       {"none", false, kUnitInvalid, 0, 0},
    };
    for (const Case &c : cases) {
        Length l;
        EXPECT_EQ(parseLength(c.text, l), c.ok) << c.text;
        // Checked for failures too, since the unit alone must mark a length as invalid.
        EXPECT_EQ(l.unit, c.unit) << c.text;
        if (c.ok) {
            EXPECT_EQ(l.value, c.value) << c.text;
            EXPECT_EQ(l.number, c.number) << c.text;
        }
    }
}

// The arguments differ so that a mix-up shows: 2em is 2 × 20 = 40, 2ex is 2 × 10 = 20, and 50% is
// 0.5 × 100 = 50. A pixel length already has its value and ignores all three.
TEST(Lengths, ResolveAndLengthValue) {
    Length em = {kUnitEm, 0, F(2)};
    EXPECT_EQ(resolveLength(em, F(20), F(10), F(100)).value, F(40));
    Length ex = {kUnitEx, 0, F(2)};
    EXPECT_EQ(resolveLength(ex, F(20), F(10), F(100)).value, F(20));
    Length pc = {kUnitPercent, 0, F(0.5)};
    EXPECT_EQ(resolveLength(pc, F(20), F(10), F(100)).value, F(50));
    Length px = {kUnitPx, F(3), F(3)};
    EXPECT_EQ(resolveLength(px, F(20), F(10), F(100)).value, F(3));

    // This parser has rules of its own: an inch is 90 units here, not the 96 of parseLength, so
    // 2in is 180 and 4pt is 5. A base of 0 stands for 500, which makes 10% equal 50, and an
    // unknown unit is ignored instead of failing.
    struct Case {
        const char *text;
        int32_t base;
        Fixed value;
    } cases[] = {
        {"10%", 0, F(50)}, {"10%", 200, F(20)}, {"2in", 0, F(180)}, {"4pt", 0, F(5)},
        {"2pc", 0, F(30)}, {"7px", 0, F(7)},    {"7zz", 0, F(7)},   {"", 0, 0},
    };
    for (const Case &c : cases) {
        const char *p = c.text;
        EXPECT_EQ(parseLengthValue(p, c.base), c.value) << c.text;
    }
}

// Channels are clamped to 0..255 and percentages cut down, so 50% is 127, from 127.5. Alpha is
// rounded instead: 0.5 gives 128 and 25% gives 64, from 63.75. Malformed text and unknown names
// leave white behind, and a known name written twice in a row must not match by its beginning.
TEST(Colors, ParseColorTable) {
    struct Case {
        const char *text;
        int result;
        uint8_t r, g, b;
        // The default lets rows without an alpha leave it out and still expect an opaque colour.
        uint8_t a = 255;
    } cases[] = {
        {"#abc", kColorValid, 170, 187, 204},
        {"#AbCdEf", kColorValid, 0xab, 0xcd, 0xef},
        {"#abcd", kColorMalformed, 255, 255, 255},
        {"#ab", kColorMalformed, 255, 255, 255},
        {"#", kColorMalformed, 255, 255, 255},
        {"rgb(100%, 50%, 0%)", kColorValid, 255, 127, 0},
        {"RGB(1 2 3)", kColorValid, 1, 2, 3},
        // An alpha after the channels, as CSS Color 4 reads rgb() and rgba().
        {"rgba(1,2,3,0.5)", kColorValid, 1, 2, 3, 128},
        {"rgb(1, 2, 3, 25%)", kColorValid, 1, 2, 3, 64},
        {"rgb(1 2 3 / 0)", kColorValid, 1, 2, 3, 0},
        {"rgb(1,2,3,7)", kColorValid, 1, 2, 3, 255},
        {"rgb(300,-20,256)", kColorValid, 255, 0, 255},
        {"rgb(150%,-5%,0)", kColorValid, 255, 0, 0},
        {"rgb(1,2)", kColorMalformed, 255, 255, 255},
        {"rgb 1,2,3", kColorNothing, 255, 255, 255},
        {"Red", kColorValid, 255, 0, 0},
        {"RED", kColorValid, 255, 0, 0},
        {"  aliceblue ", kColorValid, 240, 248, 255},
        {"grey", kColorValid, 128, 128, 128},
        {"yellowgreen;", kColorValid, 154, 205, 50},
        {"notacolour", kColorNothing, 255, 255, 255},
        {"lightgoldenrodyellowlightgoldenrodyellow", kColorNothing, 255, 255, 255},
        {"none", kColorNone, 255, 255, 255},
        {"", kColorNothing, 0, 0, 0},
    };
    for (const Case &c : cases) {
        Color col = {0, 0, 0, 0};
        EXPECT_EQ(parseColor(c.text, col), c.result) << c.text;
        // Skips only the empty text, for which just the result code is checked.
        if (c.result != kColorNothing || *c.text) {
            EXPECT_EQ(col.red, c.r) << c.text;
            EXPECT_EQ(col.green, c.g) << c.text;
            EXPECT_EQ(col.blue, c.b) << c.text;
        }
        // Alpha is compared for valid colours only; the other results make no promise about it
        // here.
        if (c.result == kColorValid) {
            EXPECT_EQ(col.alpha, c.a) << c.text;
        }
    }
}

TEST(Colors, NamedTableHas147RowsInOrder) {
    int n = 0;
    const NamedColor *t = namedColorTable(&n);
    // Fatal on a mismatch, because the lines below index the table up to row 146.
    ASSERT_EQ(n, 147);
    EXPECT_STREQ(t[0].name, "aliceblue");
    EXPECT_STREQ(t[146].name, "yellowgreen");
    for (int i = 1; i < n; ++i) {
        if (strcmp(t[i].name, "grey") == 0) {
            EXPECT_STREQ(t[i - 1].name, "gray");
            EXPECT_STREQ(t[i + 1].name, "green");
        }
    }
}

// Each call overwrites state, so the order of the calls does not matter. Note the two kinds of bad
// text: a malformed hex colour such as "#0f" becomes inherit, while an unknown word becomes none.
TEST(Colors, ColorPropertyAndList) {
    Rgb c = {9, 9, 9};
    uint8_t state = 0;
    parseColorProperty(" inherit ", c, state);
    EXPECT_EQ(state, kStateInherit);
    parseColorProperty("none", c, state);
    EXPECT_EQ(state, kStateNone);
    parseColorProperty("currentColor", c, state);
    EXPECT_EQ(state, kStateCurrentColor);
    parseColorProperty("#00f", c, state);
    EXPECT_EQ(state, kStateSpecified);
    EXPECT_EQ(c.blue, 255);
    parseColorProperty("#0f", c, state);
    EXPECT_EQ(state, kStateInherit);
    parseColorProperty("bogus", c, state);
    EXPECT_EQ(state, kStateNone);

    // The list belongs to the caller. One "none" voids the whole list, giving null and 0, whereas
    // an unknown word ends it and keeps what came before: "red;bogus;blue" yields just red.
    int32_t count = 0;
    Rgb *list = parseColorList("red; #00ff00;blue", count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(list[1].green, 255);
    release(list);
    list = parseColorList("red;none;blue", count);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    list = parseColorList("red;bogus;blue", count);
    EXPECT_EQ(count, 1);
    release(list);
}

TEST(Lists, NumberPointUnitPairAndLengthLists) {
    int32_t n = 0;
    Fixed *numbers = parseNumberList("1,2 3-4 5e1", n);
    ASSERT_EQ(n, 5);
    EXPECT_EQ(numbers[3], F(-4));
    EXPECT_EQ(numbers[4], F(50));
    release(numbers);
    // Text without a usable number gives null rather than an empty array, and the count goes back
    // to 0.
    EXPECT_EQ(parseNumberList("none", n), nullptr);
    EXPECT_EQ(parseNumberList(".m .x", n), nullptr);
    EXPECT_EQ(n, 0);

    // More than one block of ten.
    std::string many;
    // 25 values run into a third block, so the last one is right only if the array grew twice.
    for (int i = 0; i < 25; ++i) many += std::to_string(i) + " ";
    numbers = parseNumberList(many.c_str(), n);
    ASSERT_EQ(n, 25);
    EXPECT_EQ(numbers[24], F(24));
    release(numbers);

    // Seven numbers make three points; the 5 left without a partner is dropped.
    Point *points = parsePointList("0,0 10,0 10,10 5", n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(points[2].y, F(10));
    release(points);

    // Coordinates must lie within 0..1. Eight numbers give four pairs, but a single 1.5 rejects
    // the entire list.
    Point *pairs = parseUnitPairList("0 0 1 1; .5 .5 .5 1", n);
    EXPECT_EQ(n, 4);
    release(pairs);
    EXPECT_EQ(parseUnitPairList("0 0 1.5 1", n), nullptr);
    EXPECT_EQ(n, 0);

    Length *lengths = parseLengthList("10 2em,bogus;5% 3q 7px", n);
    ASSERT_EQ(n, 4);  // bogus and 3q are skipped
    EXPECT_EQ(lengths[1].unit, kUnitEm);
    EXPECT_EQ(lengths[2].unit, kUnitPercent);
    EXPECT_EQ(lengths[3].value, F(7));
    release(lengths);
}

// The count starts at 7 to prove that a failed allocation resets it to 0, so callers can loop up
// to n without testing the pointer.
TEST(Lists, FailedAllocationGivesNoArray) {
    setAllocationFailureHook([](size_t) { return true; });
    int32_t n = 7;
    Fixed *numbers = parseNumberList("1 2 3", n);
    // The hook stays in force until it is replaced, so it is removed before anything else can
    // allocate.
    setAllocationFailureHook(nullptr);
    EXPECT_EQ(numbers, nullptr);
    EXPECT_EQ(n, 0);
}

// Results are in seconds. A bare number counts as seconds, 500ms becomes 0.5, and the unit may
// follow a space and be in capitals.
TEST(Time, TimeOffsets) {
    EXPECT_EQ(parseTimeOffset("2s"), F(2));
    EXPECT_EQ(parseTimeOffset("500ms"), F(0.5));
    EXPECT_EQ(parseTimeOffset("500 MS"), F(0.5));
    EXPECT_EQ(parseTimeOffset("1.5"), F(1.5));
    EXPECT_EQ(parseTimeOffset(""), 0);
}

class Transforms : public ::testing::Test {
protected:
    void SetUp() override { tables = createSharedTables(); }
    void TearDown() override { destroySharedTables(tables); }
    // Drops the success result. A rejected list leaves the matrix as it was, so a mistake in a
    // test's text shows up as the identity.
    Matrix parse(const char *text) {
        Matrix m = kIdentityMatrix;
        parseTransformList(text, tables, m);
        return m;
    }
    SharedTables *tables = nullptr;
};

// The leftmost function is the outermost. In "scale(2,3) translate(1,1)" the shift is therefore
// scaled, to 2 and 3, while in "translate(10) rotate(45.9)" the shift stays 10.
TEST_F(Transforms, FunctionsAndComposition) {
    // Fractions of a degree count: cos 45.9 = 0.6959, sin 45.9 = 0.7181.
    Matrix m = parse("translate(10) rotate(45.9)");
    // The tolerance is 2/32768. An angle cut to 45 degrees would give about 23170 for both sine
    // and cosine, far outside it.
    EXPECT_NEAR(m.a, 22802, 2);
    EXPECT_NEAR(m.b, 23530, 2);
    EXPECT_NEAR(m.c, -23530, 2);
    EXPECT_EQ(m.e, F(10));
    EXPECT_EQ(m.f, 0);

    m = parse("translate(10-5)");
    EXPECT_EQ(m.e, F(10));
    EXPECT_EQ(m.f, F(-5));

    m = parse("scale(2)");
    EXPECT_EQ(m.a, F(2));
    EXPECT_EQ(m.d, F(2));
    m = parse("scale(2,3) translate(1,1)");
    EXPECT_EQ(m.e, F(2));
    EXPECT_EQ(m.f, F(3));

    m = parse("matrix(1 2 3 4 5 6)");
    EXPECT_EQ(m.a, F(1));
    EXPECT_EQ(m.b, F(2));
    EXPECT_EQ(m.c, F(3));
    EXPECT_EQ(m.d, F(4));
    EXPECT_EQ(m.e, F(5));
    EXPECT_EQ(m.f, F(6));

    // Turns about (10,10): the point (20,10) lies 10 to the right of the centre, and a quarter
    // turn puts it 10 below, at (10,20).
    m = parse("rotate(90 10 10)");
    Point p = transformPoint(m, {F(20), F(10)});
    EXPECT_NEAR(p.x, F(10), 4);
    EXPECT_NEAR(p.y, F(20), 4);

    m = parse("skewX(45)");
    EXPECT_NEAR(m.c, F(1), 4);
    // The tangent of 90 degrees has no finite value, so the result is held at the largest 32-bit
    // number instead of overflowing.
    m = parse("skewY(90)");
    EXPECT_EQ(m.b, 0x7fffffff);
}

// Argument counts are strict: rotate takes one or three numbers, and "scale(1, 0,534)" fails
// because its decimal comma makes three. A good first function does not save the list, as
// "translate(5) scale(2" shows.
TEST_F(Transforms, ListsOutsideTheGrammarAreInvalidAsAWhole) {
    const char *invalid[] = {
        "frobnicate(3)",
        "matrix(",
        "translate()",
        "translate(5) scale(2",
        "translatex(5)",
        "scale(1, 0,534)",
        "translate(0,7282, 0,9693)",
        "rotate(1 2)",
        "matrix(1 2 3 4 5)",
        "skewX(1, 2)",
        "translate(1) x",
        "translate(1),",
        ",translate(1)",
        "translate(1,)",
        "translate(,1)",
        "scale(2) ; rotate(3)",
        "translate 1",
    };
    for (const char *text : invalid) {
        // Neither the identity nor zero, so a parser that reset the matrix or stored part of the
        // list would be noticed.
        Matrix m = {F(7), 0, 0, 0, F(7), 0};
        EXPECT_FALSE(parseTransformList(text, tables, m)) << text;
        EXPECT_EQ(m.a, F(7)) << text;  // left as it was
    }
    // Empty and blank texts are valid lists, and functions may follow each other with no separator
    // or with one comma.
    const char *valid[] = {"",
                           "  ",
                           "translate(1)scale(2)",
                           "translate(1) , scale(2)",
                           "rotate( 30 , 1 , 2 )",
                           "translate(1 2)"};
    for (const char *text : valid) {
        Matrix m = kIdentityMatrix;
        EXPECT_TRUE(parseTransformList(text, tables, m)) << text;
    }
}

// Needs four numbers with a positive width and height; the separators may be missing where a sign
// splits the numbers, as in "10-5".
TEST(ViewBoxes, ParseViewBoxAndAspect) {
    Fixed v[4];
    EXPECT_TRUE(parseViewBox("0 0 100 50", v));
    EXPECT_EQ(v[2], F(100));
    EXPECT_TRUE(parseViewBox("10-5,20,30", v));
    EXPECT_EQ(v[1], F(-5));
    EXPECT_FALSE(parseViewBox("0 0 0 50", v));
    EXPECT_FALSE(parseViewBox("0 0 -10 50", v));
    EXPECT_FALSE(parseViewBox("0 0 100", v));
    EXPECT_FALSE(parseViewBox("", v));
    EXPECT_FALSE(parseViewBox("a b c d", v));

    uint8_t align, mos;
    parsePreserveAspectRatio("none", align, mos);
    EXPECT_EQ(align, 0);
    EXPECT_EQ(mos, 1);
    parsePreserveAspectRatio("xMaxYMax slice", align, mos);
    EXPECT_EQ(align, 9);
    EXPECT_EQ(mos, 2);
    parsePreserveAspectRatio("xMidYMid", align, mos);
    EXPECT_EQ(align, 5);
}

// A 100 x 50 box in 200 x 200 offers scales 2 and 4. Meet takes 2, and the 100 left over in height
// is halved to 50. Slice takes 4, so the width is 400 and the excess of 200 is halved to -100.
// Without alignment each axis keeps its own scale.
TEST(ViewBoxes, ViewBoxTransform) {
    ViewBoxSpec spec = {0, 0, F(100), F(50), kAlignXMidYMid, kMeet};
    Matrix m = viewBoxTransform(spec, F(200), F(200));
    EXPECT_EQ(m.a, F(2));
    EXPECT_EQ(m.d, F(2));
    EXPECT_EQ(m.e, 0);
    EXPECT_EQ(m.f, F(50));
    spec.meetOrSlice = kSlice;
    m = viewBoxTransform(spec, F(200), F(200));
    EXPECT_EQ(m.a, F(4));
    EXPECT_EQ(m.e, F(-100));
    spec.align = kAlignNone;
    m = viewBoxTransform(spec, F(200), F(200));
    EXPECT_EQ(m.a, F(2));
    EXPECT_EQ(m.d, F(4));
    // The scale is 1 with 100 to spare in x. Aligning to the far edge gives 100, and the box
    // origin takes off 10, leaving 90; y has nothing to spare and gets -10.
    spec = {F(10), F(10), F(100), F(100), kAlignXMaxYMax, kMeet};
    m = viewBoxTransform(spec, F(200), F(100));
    EXPECT_EQ(m.a, F(1));
    EXPECT_EQ(m.e, F(90));
    EXPECT_EQ(m.f, F(-10));
}

TEST(ClipRects, ParseClipRect) {
    int32_t r[4];
    EXPECT_TRUE(parseClipRect("rect(1, 2, 3, 4)", r));
    EXPECT_EQ(r[3], 4);
    // Lengths follow parseLengthValue with a base of 0: 2in is 180 and 10% is 50.
    EXPECT_TRUE(parseClipRect("RECT(1px 2in 10% 4)", r));
    EXPECT_EQ(r[1], 180);
    EXPECT_EQ(r[2], 50);
    EXPECT_FALSE(parseClipRect("rect(1 2 3 4 5)", r));
    // The previous call filled the array, so a 0 here means that failure clears it.
    EXPECT_EQ(r[0], 0);
    EXPECT_FALSE(parseClipRect("rect()", r));
    EXPECT_FALSE(parseClipRect("rect(1 2 3", r));
    EXPECT_FALSE(parseClipRect("auto", r));
}

// Each non-null result is a copy that the caller releases. A url() without '#' names no element
// and gives null.
TEST(Texts, UrlIdsAndCopies) {
    char *id = extractUrlId("url(#grad1) red");
    ASSERT_NE(id, nullptr);
    EXPECT_STREQ(id, "grad1");
    release(id);
    EXPECT_EQ(extractUrlId("url(grad1)"), nullptr);
    char *family = copyAfterSpace("   Arial, sans");
    EXPECT_STREQ(family, "Arial, sans");
    release(family);
    char *href = copyHrefId(" #target");
    EXPECT_STREQ(href, "target");
    release(href);
}

TEST(Keywords, EveryKeywordParser) {
    // The word has to end where the keyword ends. A space or a non-ASCII byte counts as an end,
    // another letter does not.
    EXPECT_TRUE(keywordEquals("none", "none"));
    EXPECT_TRUE(keywordEquals("none x", "none"));
    EXPECT_TRUE(keywordEquals("none\xc3\xa9", "none"));
    EXPECT_FALSE(keywordEquals("nonex", "none"));
    EXPECT_FALSE(keywordEquals("non", "none"));

    EXPECT_EQ(parseFillRule(" evenodd "), 2);
    EXPECT_EQ(parseFillRule("nonzero"), 1);
    EXPECT_EQ(parseFillRule("odd"), 0);
    // Zero is a real value here and in parseDisplay, whereas parsers such as parseFillRule and
    // parseUnits return it for unknown words.
    EXPECT_EQ(parseLineCap("round"), 0);
    EXPECT_EQ(parseLineCap("square"), 2);
    EXPECT_EQ(parseLineCap("butt"), 1);
    EXPECT_EQ(parseLineJoin("bevel"), 2);
    EXPECT_EQ(parseLineJoin("miter"), 1);
    EXPECT_EQ(parseTextAnchor("middle"), 2);
    EXPECT_EQ(parseTextAnchor("center"), 0);
    EXPECT_EQ(parseDisplay("none"), 0);
    EXPECT_EQ(parseDisplay("inline"), 1);
    EXPECT_EQ(parseVisibility("hidden"), 2);
    EXPECT_EQ(parseVisibility("collapse"), 3);
    EXPECT_EQ(parseVisibility("visible"), 1);
    EXPECT_EQ(parseVisibility("inherit"), 4);
    EXPECT_EQ(parseVisibility("xyz"), 0);
    EXPECT_EQ(parseFontStyle("italic"), 3);
    EXPECT_EQ(parseFontStyle("oblique"), 4);
    EXPECT_EQ(parseFontStyle("normal"), 2);
    // Positive results are weights, with fractions cut off; -1, -2 and -3 stand for bolder,
    // lighter and inherit, and 0 means the text is to be ignored.
    EXPECT_EQ(parseFontWeight("bold"), 700);
    EXPECT_EQ(parseFontWeight("normal"), 400);
    EXPECT_EQ(parseFontWeight("bolder"), -1);
    EXPECT_EQ(parseFontWeight("lighter"), -2);
    EXPECT_EQ(parseFontWeight(" 600"), 600);
    EXPECT_EQ(parseFontWeight("inherit"), -3);
    EXPECT_EQ(parseFontWeight("1000"), 1000);
    EXPECT_EQ(parseFontWeight("450.5"), 450);
    // Invalid, so ignored: beyond 1..1000, junk after the number, another word.
    for (const char *bad : {"1200", "0", "-100", "400px", "heavy", "99999999999999", ""})
        EXPECT_EQ(parseFontWeight(bad), 0) << bad;
    // The result is a sum of bits: underline 1, overline 2, line-through 4. One unknown word makes
    // the whole value 0.
    EXPECT_EQ(parseTextDecoration("underline overline"), 3);
    EXPECT_EQ(parseTextDecoration("none underline"), 1);
    EXPECT_EQ(parseTextDecoration("UNDERLINE line-through"), 5);
    EXPECT_EQ(parseTextDecoration("underline,line-through"), 0);  // not a list of words
    EXPECT_EQ(parseTextDecoration("underline blink"), 0);
    EXPECT_EQ(parseTextDecoration(""), 0);
    EXPECT_EQ(parsePointerEvents("visiblePainted"), 1);
    EXPECT_EQ(parsePointerEvents("visible"), 4);
    EXPECT_EQ(parsePointerEvents("none"), 9);
    EXPECT_EQ(parsePointerEvents("inherit"), 10);
    EXPECT_EQ(parseUnits("objectBoundingBox"), 2);
    EXPECT_EQ(parseUnits("userSpaceOnUse"), 1);
    EXPECT_EQ(parseUnits("x"), 0);
    EXPECT_EQ(parseSpreadMethod("reflect"), 2);
    EXPECT_EQ(parseSpreadMethod("repeat"), 3);
    EXPECT_TRUE(isOptimizeSpeed("optimizeSpeed"));
    EXPECT_FALSE(isOptimizeSpeed("auto"));
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// Returns the sign of a number too large for Fixed, otherwise 0. The limit is 65536, since 65536 ×
// 32768 is 2^31, and it is the same on the negative side. Digits and exponent are weighed
// together: "0.00007e9" is 70000 and beyond, "0.000065e9" is 65000 and fits. 4294967296 is 2^32,
// which would wrap to 0 in 32 bits.
TEST(NumberRange, BeyondFixedByTheWrittenMagnitude) {
    struct Case {
        const char *text;
        int beyond;
    };
    const Case cases[] = {
        {"65535.99", 0},  {"65536", 1},      {" +65536px", 1},  {"-65536", -1},   {"-65535", 0},
        {"000070000", 1}, {"6.5536e4", 1},   {"6.5535e4", 0},   {"1e9", 1},       {"1e-9", 0},
        {"0.00007e9", 1}, {"0.000065e9", 0}, {"4294967296", 1}, {"100000", 1},    {".5", 0},
        {"abc", 0},       {"", 0},           {"99999e-1", 0},   {"999999e-1", 1}, {"1e", 0},
        {"7e+4", 1},      {"0.0", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(numberBeyondFixed(c.text), c.beyond) << c.text;
    EXPECT_EQ(numberBeyondFixed(nullptr), 0);
}

}  // namespace
}  // namespace tessel
