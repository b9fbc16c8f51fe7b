/*
 * Checks the encoding layer at its edges: recognising an encoding from the first bytes, turning
 * UTF-16 into UTF-8 in a growing buffer, and converting short strings between 8-bit, 16-bit and
 * UTF-8 forms. The tests call the functions directly and mostly run tables of input and expected
 * result. Output sizes count the terminator, so the cases sit just below and just at the size that
 * fits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "xml/encoding.h"
#include "platform/platform.h"

using namespace tessel;

TEST(DetectEncoding, RecognisesEachCodeInOrder) {
    struct Case {
        std::string bytes;
        int32_t code;
    } cases[] = {
        {"<?xml", kEncodingEightBit},
        {"\xEF\xBB\xBF<?x", kEncodingUtf8Bom},
        {std::string("\0<\0?", 4), kEncodingUtf16BE},
        {std::string("\0<\0s", 4), kEncodingUtf16BE},
        {std::string("\xFE\xFF\0<", 4), kEncodingUtf16BEBom},
        {std::string("<\0?\0", 4), kEncodingUtf16LE},
        {std::string("<\0s\0", 4), kEncodingUtf16LE},
        {std::string("\xFF\xFE<\0", 4), kEncodingUtf16LEBom},
        // UTF-32 marks are not UTF-16.
        {std::string("\xFF\xFE\0\0", 4), kEncodingUnknown},
        {std::string("\xFE\xFF\0\0", 4), kEncodingUnknown},
        {"<svg", kEncodingUnknown},
        {"<?x", kEncodingUnknown},  // fewer than four bytes
        {"", kEncodingUnknown},
    };
    for (const Case &c : cases)
        EXPECT_EQ(detectEncoding((const uint8_t *)c.bytes.data(), (int32_t)c.bytes.size()), c.code)
            << c.bytes;
    // The length claims four bytes, so the null pointer itself has to be checked before any byte
    // is looked at.
    EXPECT_EQ(detectEncoding(nullptr, 4), kEncodingUnknown);
    // bomLength tells how many bytes to skip before the text. UTF-16 recognised from its first
    // characters has no mark, so nothing is skipped.
    EXPECT_EQ(bomLength(kEncodingUtf8Bom), 3);
    EXPECT_EQ(bomLength(kEncodingUtf16BEBom), 2);
    EXPECT_EQ(bomLength(kEncodingUtf16LEBom), 2);
    EXPECT_EQ(bomLength(kEncodingUtf16LE), 0);
    EXPECT_EQ(bomLength(kEncodingUnknown), 0);
}

TEST(EncodeUtf8, WritesOneToSixBytes) {
    struct Case {
        uint32_t value;
        const char *bytes;
    } cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x20AC, "\xE2\x82\xAC"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case &c : cases) {
        uint8_t out[8] = {};
        int32_t n = encodeUtf8(out, c.value);
        EXPECT_EQ(std::string((char *)out, (size_t)n), c.bytes) << std::hex << c.value;
    }
    // The marker 0x55 shows that a refused value writes nothing. Zero and values above 0x7FFFFFFF
    // are refused with length 0.
    uint8_t out[8] = {0x55};
    EXPECT_EQ(encodeUtf8(out, 0), 0);
    EXPECT_EQ(encodeUtf8(out, 0x80000000u), 0);
    EXPECT_EQ(out[0], 0x55);
}

namespace {

// Converts one whole string with a fresh buffer and releases it. `odd` receives the number of
// trailing bytes, 0 or 1, that did not form a unit. A null buffer, as left by a code that is not
// UTF-16, reads as the empty string.
std::string convert(const std::string &source, int32_t code, int32_t *odd = nullptr) {
    uint8_t *d = nullptr;
    int32_t capacity = 0, length = 0;
    int32_t r = convertUtf16((const uint8_t *)source.data(), (int32_t)source.size(), &d, &capacity,
                             &length, code);
    if (odd) *odd = r;
    std::string out = d ? std::string((char *)d, (size_t)length) : std::string();
    if (d) {
        EXPECT_EQ(d[length], 0);
    }
    release(d);
    return out;
}

}  // namespace

TEST(ConvertUtf16, BothByteOrdersAndOddBytes) {
    int32_t odd = -1;
    EXPECT_EQ(convert(std::string("\0<\x20\xAC", 4), kEncodingUtf16BE, &odd), "<\xE2\x82\xAC");
    EXPECT_EQ(odd, 0);
    EXPECT_EQ(convert(std::string("<\0\xAC\x20", 4), kEncodingUtf16LEBom, &odd), "<\xE2\x82\xAC");
    // Five bytes hold two units and half of a third, so the result is "<a" and the last byte is
    // reported as left over.
    EXPECT_EQ(convert(std::string("<\0a\0b", 5), kEncodingUtf16LE, &odd), "<a");
    EXPECT_EQ(odd, 1);
    EXPECT_EQ(convert("abcd", kEncodingUtf8Bom, &odd), "");
    EXPECT_EQ(odd, 0);
}

TEST(ConvertUtf16, AppendsAcrossChunksAndGrowsLinearly) {
    // 200000 units, converted 1001 bytes at a time with the odd byte carried.
    std::string source;
    for (int i = 0; i < 200000; ++i)
        source += (i % 3 == 0) ? std::string("\xE9\0", 2) : "x" + std::string(1, '\0');
    uint8_t *d = nullptr;
    int32_t capacity = 0, length = 0;
    std::string carry;
    for (size_t at = 0; at < source.size(); at += 1001) {
        // The first chunk of 1001 bytes gives 500 units and carries one byte. The second then has
        // 1002 bytes, gives 501 units and carries none. d, capacity and length persist between
        // calls, so each call appends.
        std::string chunk = carry + source.substr(at, 1001);
        int32_t odd = convertUtf16((const uint8_t *)chunk.data(), (int32_t)chunk.size(), &d,
                                   &capacity, &length, kEncodingUtf16LE);
        carry = odd ? chunk.substr(chunk.size() - 1) : "";
    }
    EXPECT_TRUE(carry.empty());
    std::string expected;
    for (int i = 0; i < 200000; ++i) expected += (i % 3 == 0) ? "\xC3\xA9" : "x";
    ASSERT_EQ(length, (int32_t)expected.size());
    EXPECT_EQ(std::string((char *)d, (size_t)length), expected);
    release(d);
}

TEST(WidenNarrow, CopyAtMostCountMinusOne) {
    char16_t w[4];
    widen("abcdef", w, 4);
    EXPECT_EQ(std::u16string(w), u"abc");
    // Each byte becomes one unit of the same value, with no UTF-8 decoding.
    widen("\xE9", w, 4);
    EXPECT_EQ(w[0], 0xE9);
    char n[4];
    // narrow keeps the low byte of a unit, so U+0141 becomes 0x41, the letter A.
    narrow(u"\u0141bcdef", n, 4);
    EXPECT_EQ(std::string(n),
              "\x41"
              "bc");
    narrow(u"x", n, 1);
    EXPECT_EQ(n[0], 0);
}

TEST(WideToUtf8, EncodesPairsAsOneSequence) {
    char out[16];
    EXPECT_EQ(wideToUtf8(u"\u20AC", out, sizeof out), 3);
    EXPECT_STREQ(out, "\xE2\x82\xAC");
    EXPECT_EQ(wideToUtf8(u"a\U0001F600", out, sizeof out), 5);
    EXPECT_STREQ(out, "a\xF0\x9F\x98\x80");
    // An unpaired surrogate is not an error here: it is written as a three-byte sequence of its
    // own.
    const char16_t lone[] = {0xD800, 'x', 0};
    EXPECT_EQ(wideToUtf8(lone, out, sizeof out), 4);
    EXPECT_STREQ(out, "\xED\xA0\x80x");
    // A null buffer only measures: the result is the length without the terminator.
    EXPECT_EQ(wideToUtf8(u"\u20AC", nullptr, 0), 3);
    // The bytes and the NUL must fit.
    EXPECT_EQ(wideToUtf8(u"\u20AC", out, 3), 0);
    EXPECT_EQ(wideToUtf8(u"\u20AC", out, 4), 3);
}

TEST(Utf8ToWide, DecodesAndRejectsMalformedInput) {
    struct Case {
        const char *in;
        int32_t units;  // -1: malformed
        std::u16string out;
    } cases[] = {
        {"abc", 3, u"abc"},
        {"\xC3\xA9", 1, u"\u00E9"},
        {"\xE2\x82\xAC", 1, u"\u20AC"},
        {"\xF0\x9F\x98\x80", 2, u"\U0001F600"},
        {"", 0, u""},
        {"\xC3", -1, u""},  // lead byte at the end: stops at the NUL
        {"\xE2\x82", -1, u""},
        {"\xC3x", -1, u""},             // continuation not 10xxxxxx
        {"\x80", -1, u""},              // stray continuation
        {"\xC0\xAF", -1, u""},          // overlong
        {"\xF4\x90\x80\x80", -1, u""},  // beyond U+10FFFF
        {"\xFF", -1, u""},
    };
    for (const Case &c : cases) {
        char16_t out[8] = {0x55};
        EXPECT_EQ(utf8ToWide(c.in, out, 8), c.units) << c.in;
        // Measuring with a null buffer must agree with the real conversion, also in reporting
        // malformed input.
        EXPECT_EQ(utf8ToWide(c.in, nullptr, 0), c.units) << c.in;
        if (c.units >= 0) {
            EXPECT_EQ(std::u16string(out), c.out);
        }
    }
    char16_t small[2];
    // "ab" needs three units with its terminator. A buffer that is too small gives 0, which
    // differs from the -1 of malformed input.
    EXPECT_EQ(utf8ToWide("ab", small, 2), 0);
    EXPECT_EQ(utf8ToWide("a", small, 2), 1);
}
