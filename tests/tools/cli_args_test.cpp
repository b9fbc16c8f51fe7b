// The command's argument conversions, tested directly.
#include <gtest/gtest.h>

#include "cli.h"

using tessel::cli::parseInt;
using tessel::cli::parseSeconds;
using tessel::cli::parseSize;
using tessel::cli::splitDocumentPath;
using tessel::cli::utf8ToUtf16;

// Feeds tables of strings straight to the command's conversion functions and compares what comes
// back: UTF-8 to UTF-16, the split of a path from its fragment, sizes, integers and seconds. The
// tests share no state, and failure messages name the input, so a new case is just another row.
// Rows that must be refused fix the accepted syntax as firmly as those that must pass.
TEST(CliUtf8, ConvertsValidText) {
    struct Case {
        const char *in;
        std::u16string out;
    } cases[] = {
        {"", u""},
        {"/tmp/a.svg", u"/tmp/a.svg"},
        {"caf\xc3\xa9", u"caf\u00e9"},
        {"\xe2\x9c\x93", u"\u2713"},
        {"\xef\xbf\xbf", u"\uffff"},
        {"\xf0\x9f\x98\x80", u"\U0001F600"},  // a surrogate pair
        {"\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
    };
    for (const Case &c : cases) {
        std::u16string out;
        ASSERT_TRUE(utf8ToUtf16(c.in, out)) << c.in;
        EXPECT_EQ(out, c.out) << c.in;
    }
}

TEST(CliUtf8, RejectsMalformedText) {
    // The b after \xff is written \x62 because a plain b is a hex digit and would be read as part
    // of the escape before it.
    const char *cases[] = {
        "\x80",                  // lone continuation byte
        "\xc0\x80",              // overlong NUL
        "\xe0\x80\xaf",          // overlong '/'
        "\xed\xa0\x80",          // UTF-16 surrogate
        "\xf4\x90\x80\x80",      // above U+10FFFF
        "\xe2\x82",              // truncated
        "a\xff\x62",             // invalid lead byte (then b)
        "\xf8\x88\x80\x80\x80",  // five-byte form
        "\xc3(",                 // bad continuation
    };
    for (const char *c : cases) {
        std::u16string out;
        EXPECT_FALSE(utf8ToUtf16(c, out)) << "case " << testing::PrintToString(std::string(c));
    }
}

TEST(CliPaths, SplitsTheFragmentAfterTheLastSlash) {
    // The last # counts, so x#y#z splits into x#y and z, but a # before the last slash belongs to
    // a folder name. A trailing # gives an empty fragment with has set, which differs from having
    // no # at all.
    struct Case {
        const char *in, *file, *fragment;
        bool has;
    } cases[] = {
        {"/a/b.svg", "/a/b.svg", "", false},
        {"/a/b.svg#view1", "/a/b.svg", "view1", true},
        {"b.svg#svgView(viewBox(0,0,10,10))", "b.svg", "svgView(viewBox(0,0,10,10))", true},
        {"/a#b/c.svg", "/a#b/c.svg", "", false},
        {"/a/b.svg#", "/a/b.svg", "", true},
        {"x#y#z", "x#y", "z", true},
    };
    for (const Case &c : cases) {
        auto p = splitDocumentPath(c.in);
        EXPECT_EQ(p.file, c.file) << c.in;
        EXPECT_EQ(p.fragment, c.fragment) << c.in;
        EXPECT_EQ(p.hasFragment, c.has) << c.in;
    }
}

TEST(CliOptions, ParsesSizesAndIntegers) {
    // 16384 is the limit passed to parseSize below, so that side passes and 16385 fails. The
    // twenty-digit number does not fit 64 bits and has to be refused, not wrapped into range.
    struct Case {
        const char *in;
        bool ok;
        int32_t w, h;
    } cases[] = {
        {"240x320", true, 240, 320},
        {"1X1", true, 1, 1},
        {"16384x2", true, 16384, 2},
        {"16385x2", false, 0, 0},
        {"0x10", false, 0, 0},
        {"10x0", false, 0, 0},
        {"-5x5", false, 0, 0},
        {"+5x5", false, 0, 0},
        {"10", false, 0, 0},
        {"10x", false, 0, 0},
        {"x10", false, 0, 0},
        {"10x10x10", false, 0, 0},
        {"1e3x10", false, 0, 0},
        {" 10x10", false, 0, 0},
        {"99999999999999999999x1", false, 0, 0},
    };
    for (const Case &c : cases) {
        int32_t w = 0, h = 0;
        EXPECT_EQ(parseSize(c.in, 16384, w, h), c.ok) << c.in;
        if (c.ok) {
            EXPECT_EQ(w, c.w) << c.in;
            EXPECT_EQ(h, c.h) << c.in;
        }
    }
    int64_t v = 0;
    EXPECT_TRUE(parseInt("-90", -360, 360, v));
    EXPECT_EQ(v, -90);
    EXPECT_FALSE(parseInt("361", -360, 360, v));
    EXPECT_FALSE(parseInt("9x", -360, 360, v));
    EXPECT_FALSE(parseInt("-", -360, 360, v));
    EXPECT_FALSE(parseInt("", -360, 360, v));
}

TEST(CliSeconds, ReadsDecimalSecondsExactly) {
    // The limit of 3600 seconds is itself allowed, and one microsecond more is not. Fractions
    // count in millionths, so 2.5 is 2000000 + 500000. Digits may be missing before the point but
    // not after it.
    struct Case {
        const char *text;
        bool ok;
        int64_t micros;
    } cases[] = {
        {"0", true, 0},
        {"2", true, 2000000},
        {"2.5", true, 2500000},
        {".25", true, 250000},
        {"1.999", true, 1999000},
        {"0.000001", true, 1},
        {"3600", true, 3600000000ll},
        {"3600.0", true, 3600000000ll},
        {"3600.000001", false, 0},  // past the limit
        {"3601", false, 0},
        {"99999999999999999999", false, 0},
        {"0.0000001", false, 0},  // finer than a microsecond
        {"", false, 0},
        {".", false, 0},
        {"2.", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"1e3", false, 0},
        {"1s", false, 0},
        {" 1", false, 0},
        {"1,5", false, 0},
        {"nan", false, 0},
        {"inf", false, 0},
        {"0x10", false, 0},
    };
    for (const Case &c : cases) {
        // No row expects -7, so the second check can tell an untouched result from one that was
        // set to 0 on failure.
        int64_t us = -7;
        EXPECT_EQ(parseSeconds(c.text, 3600, us), c.ok) << "'" << c.text << "'";
        EXPECT_EQ(us, c.ok ? c.micros : -7) << c.text;  // left alone on failure
    }
}
