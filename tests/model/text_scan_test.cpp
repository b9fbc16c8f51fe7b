#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "model/text_scan.h"

using namespace tessel;

namespace {

// The three separator sets on the same texts: each stops where its grammar
// says, and none passes the NUL.
TEST(TextScan, SeparatorSetsDiffer) {
    struct Case {
        const char *text;
        const char *afterSpace, *afterList, *afterPath;
    } cases[] = {
        {" \t\r\nx ", "x ", "x ", "x "},
        {" ,;5", ",;5", "5", ";5"},
        {",\x01\x1f"
         "5",
         ",\x01\x1f"
         "5",
         "5", "5"},
        {"\x0b"
         "5",
         "\x0b"
         "5",
         "5", "5"},                        // a control byte is no white space
        {"\xE9", "\xE9", "\xE9", "\xE9"},  // a high byte is not below 33
        {"", "", "", ""},
        {" , ", ", ", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(skipWhitespace(c.text), c.afterSpace) << c.text;
        EXPECT_STREQ(skipListSeparators(c.text), c.afterList) << c.text;
        EXPECT_STREQ(skipPathSeparators(c.text), c.afterPath) << c.text;
    }
}

// Where a number ends is what the list and path grammars disagree on; the
// value of what each reads is converted alike.
TEST(TextScan, ListAndPathNumbersEndDifferently) {
    struct Case {
        const char *text;
        bool listOk;
        Fixed listValue;
        int listEnd;  // bytes consumed
        bool pathOk;
        Fixed pathValue;
        int pathEnd;
    } cases[] = {
        {"10-5", true, 10 << 15, 2, true, 10 << 15, 2},
        {"0.5.5", true, 1 << 14, 3, true, 1 << 14, 3},
        {"2e2x", true, 200 << 15, 3, true, 200 << 15, 3},
        {"1e", true, 1 << 15, 2, true, 1 << 15, 1},  // the path leaves a bare 'e'
        {"1e+", true, 1 << 15, 3, true, 1 << 15, 1},
        {"3em", true, 3 << 15, 1, true, 3 << 15, 1},
        {"4.em", true, 4 << 15, 2, true, 4 << 15, 2},
        {"x7", true, 7 << 15, 2, false, 0, 0},  // lists look for the next number
        {", 7", true, 7 << 15, 3, true, 7 << 15, 3},
        {"; 7", true, 7 << 15, 3, false, 0, 0},  // ';' separates lists only
        {"-.25", true, -(1 << 13), 4, true, -(1 << 13), 4},
        {"+.", true, 0, 2, false, 0, 0},                      // lists read a bare sign and dot as 0
        {"1.00005e1", true, 10 << 15, 9, true, 10 << 15, 9},  // the fifth digit is dropped
        {"65537", true, INT32_MIN + 32768, 5, true, INT32_MIN + 32768, 5},  // integers wrap
        {"1e-99999", true, 0, 8, true, 0, 8},
    };
    for (const Case &c : cases) {
        const char *p = c.text;
        Fixed v = 0;
        EXPECT_EQ(scanNumber(p, v), c.listOk) << c.text;
        if (c.listOk) {
            EXPECT_EQ(v, c.listValue) << c.text;
        }
        EXPECT_EQ(p - c.text, c.listEnd) << c.text;
        p = c.text;
        v = 0;
        EXPECT_EQ(scanPathNumber(p, v), c.pathOk) << c.text;
        if (c.pathOk) {
            EXPECT_EQ(v, c.pathValue) << c.text;
        }
        EXPECT_EQ(p - c.text, c.pathEnd) << c.text;
    }
}

// The range form stops at its end even inside a number.
TEST(TextScan, RangesEndNumbers) {
    const char text[] = "123 456";
    const char *p = text;
    Fixed v = 0;
    ASSERT_TRUE(scanNumber(p, text + 2, v));
    EXPECT_EQ(v, 12 << 15);
    EXPECT_FALSE(scanNumber(p, text + 2, v));
    EXPECT_EQ(convertNumber(text, text + 1), 1 << 15);
    const char *exponent = " -2.5e1";
    EXPECT_EQ(convertNumber(exponent, exponent + 7), -(25 << 15));
    EXPECT_EQ(convertNumber(text, text), 0);
}

TEST(TextScan, LenientNumbersExactFixedValues) {
    uint32_t low = 0;  // 10^20 - 1 modulo 2^32: no undefined overflow
    for (int i = 0; i < 20; ++i) low = low * 10u + 9u;
    struct Case {
        const char *text;
        Fixed value;
    } cases[] = {
        {"12.5", 409600},
        {"-.5", -16384},
        {"1.23456", 40452},
        {"2e3", 65536000},
        {"1.5e1", 491520},
        {"0", 0},
        {"  \t7", 7 << 15},
        {"\x01"
         "7",
         7 << 15},
        {"-3", -(3 << 15)},
        {"1.0001", 32768 + 3},
        {"0.9999", 32764},
        {"25e-1", 81920},
        {"1E2", 100 << 15},
        {"65536", INT32_MIN},  // integer parts wrap
        {"65537", INT32_MIN + 32768},
        {"131073", 32768},
        {"99999999999999999999", (Fixed)(low << 15)},
        {"1e999999999", INT32_MAX},  // saturates, a few steps only
        {"-1e999999999", -INT32_MAX},
        {"1e-999999999", 0},
        {"0e999999999", 0},
        {"", 0},
        {"x", 0},
        {"12px", 12 << 15},
        {"1x2.5", 3 << 14},  // junk inside the integer part is passed over
    };
    for (const Case &c : cases) EXPECT_EQ(parseLenientNumber(c.text), c.value) << c.text;
    EXPECT_EQ(parseLenientNumber(nullptr), 0);
}

}  // namespace
