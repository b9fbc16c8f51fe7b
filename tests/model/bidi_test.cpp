// The bidirectional levels of one line and the visual order of runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/bidi.h"
#include "platform/fonts.h"

namespace tessel {
namespace {

std::vector<uint32_t> codePoints(const std::string &utf8) {
    std::vector<uint32_t> out(utf8.size() + 1);
    out.resize((size_t)decodeUtf8(utf8.data(), utf8.size(), out.data(), (int32_t)out.size()));
    return out;
}

TEST(Bidi, LevelsOfALine) {
    struct Case {
        const char *text;
        uint8_t paragraph;
        const char *levels;  // one digit per code point
    } cases[] = {
        {"abc", 0, "000"},
        {"\xd7\x90\xd7\x91", 0, "11"},              // Hebrew
        {"ab \xd7\x90\xd7\x91 cd", 0, "00011000"},  // spaces between differ
        {"\xd7\x90 12 \xd7\x91", 0, "112211"},      // numbers in Hebrew
        {"\xd8\xa8 12", 0, "1122"},                 // after Arabic: Arabic numbers
        {"\xd7\x90 1.5%", 0, "112222"},             // separator, terminator
        {"\xd7\x91\xd6\xbc", 0, "11"},              // a mark takes its letter's
        {"abc", 1, "222"},                          // Latin, right-to-left line
        {"abc  ", 1, "22211"},                      // trailing space: the line's
        {"\xd7\x90 ", 0, "10"},                     //
        {"a\t\xd7\x90", 1, "211"},                  // a tab: the line's level
        // Brackets around Hebrew in a left-to-right line stay left to right.
        {"(\xd7\x90)", 0, "010"},
        {"a (\xd7\x90) b", 0, "0001000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint32_t> chars = codePoints(c.text);
        ASSERT_EQ(chars.size(), std::string(c.levels).size());
        std::vector<uint8_t> levels(chars.size(), c.paragraph), scratch(chars.size());
        resolveBidiLevels(chars.data(), (int32_t)chars.size(), c.paragraph, nullptr, levels.data(),
                          scratch.data());
        std::string got;
        for (uint8_t l : levels) got += (char)('0' + l);
        EXPECT_EQ(got, c.levels);
    }
}

TEST(Bidi, OverridesAndEmbeddings) {
    // Latin forced right to left at level 1; Hebrew in an embedding of
    // level 2 stays right to left above it.
    std::vector<uint32_t> chars = codePoints("ab\xd7\x90");
    std::vector<uint8_t> levels = {1, 1, 2}, overrides = {2, 2, 0}, scratch(3);
    resolveBidiLevels(chars.data(), 3, 0, overrides.data(), levels.data(), scratch.data());
    EXPECT_EQ(levels, (std::vector<uint8_t>{1, 1, 3}));
    EXPECT_EQ(bidiEmbeddingLevel(0, true), 1);
    EXPECT_EQ(bidiEmbeddingLevel(1, true), 3);
    EXPECT_EQ(bidiEmbeddingLevel(1, false), 2);
    EXPECT_EQ(bidiEmbeddingLevel(kMaxBidiLevel, false), kMaxBidiLevel);
}

TEST(Bidi, VisualOrderOfRuns) {
    struct Case {
        std::vector<uint8_t> levels;
        std::vector<int32_t> order;
    } cases[] = {
        {{0, 0, 0}, {0, 1, 2}},
        {{0, 1, 1, 0}, {0, 2, 1, 3}},
        {{0, 1, 2, 1}, {0, 3, 2, 1}},
        {{1, 2, 2, 1}, {3, 1, 2, 0}},
        {{2, 2}, {0, 1}},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> order(c.levels.size());
        bidiVisualOrder(c.levels.data(), (int32_t)c.levels.size(), order.data());
        EXPECT_EQ(order, c.order);
    }
}

TEST(Bidi, ClassesAndKeywords) {
    EXPECT_EQ(bidiClassOf('a'), kBidiL);
    EXPECT_EQ(bidiClassOf(0x05d0), kBidiR);
    EXPECT_EQ(bidiClassOf(0x0628), kBidiAL);
    EXPECT_EQ(bidiClassOf('7'), kBidiEN);
    EXPECT_EQ(bidiClassOf(0x0663), kBidiAN);
    EXPECT_EQ(bidiClassOf(0x0301), kBidiNSM);  // from the general category
    EXPECT_EQ(bidiClassOf(' '), kBidiWS);
    EXPECT_EQ(bidiClassOf(0x4e00), kBidiL);
    EXPECT_EQ(bidiClassOf(0x10ffff), kBidiL);
    EXPECT_EQ(parseDirection(" rtl "), 2);
    EXPECT_EQ(parseDirection("ltr"), 1);
    EXPECT_EQ(parseDirection("up"), 0);
    EXPECT_EQ(parseUnicodeBidi("bidi-override"), 3);
    EXPECT_EQ(parseUnicodeBidi("isolate"), 2);
    EXPECT_EQ(parseUnicodeBidi("normal"), 1);
    EXPECT_EQ(parseUnicodeBidi("sideways"), 0);
}

}  // namespace
}  // namespace tessel
