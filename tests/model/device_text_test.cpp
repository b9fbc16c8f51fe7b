// Device-font text beyond one face and one direction: characters the
// matched face lacks drawn from fontconfig's fallback faces, right-to-left
// runs in visual order, shaped by script. The faces are the DejaVu fonts the
// test setup installs: DejaVu Serif has no Arabic or Hebrew, DejaVu Sans has
// both.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/text.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

struct DeviceLine {
    explicit DeviceLine(const std::string &content, const std::string &attributes = "")
        : tree(
              "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='100'>"
              "<text id='t' x='100' y='50' font-size='20' " +
              attributes + ">" + content + "</text></svg>") {
        if (tree.root) tree.root->resolveReferences(&tree.engine->style, tree.engine, kFindAny);
        Element *e = tree.find("t");
        text = e && e->kind == kKindText ? static_cast<TextElement *>(e) : nullptr;
    }
    const PlacedGlyph &glyph(int32_t i) const { return text->glyphs[i]; }
    BuiltTree tree;
    TextElement *text = nullptr;
};

bool sameOutline(const GlyphOutline *a, const GlyphOutline *b) {
    if (!a || !b) return a == b;
    return a->commandCount == b->commandCount && a->pointCount == b->pointCount &&
           std::memcmp(a->coords, b->coords, sizeof(int32_t) * 2 * (size_t)a->pointCount) == 0;
}

const char *kSerif = "font-family='DejaVu Serif'";

// Hebrew alef, bet, gimel and Arabic beh.
#define ALEF "\xd7\x90"
#define BET "\xd7\x91"
#define GIMEL "\xd7\x92"
#define BEH "\xd8\xa8"
const char *kSans = "font-family='DejaVu Sans'";

TEST(DeviceFontFallback, CharactersTheFaceLacksComeFromAFaceThatHasThem) {
    // U+E000 is in no installed font: it stays the matched face's missing glyph.
    DeviceLine missing("\xee\x80\x80", kSerif);
    ASSERT_NE(missing.text, nullptr);
    ASSERT_EQ(missing.text->glyphCount, 1);
    const GlyphOutline *notdef = missing.glyph(0).outline;
    ASSERT_NE(notdef, nullptr);
    struct Case {
        const char *text;   // in DejaVu Serif
        const char *alone;  // each character as DejaVu Sans draws it alone
    } cases[] = {
        {"\xd7\x90", "\xd7\x90"},  // Hebrew alef
        {"\xd8\xa8", "\xd8\xa8"},  // Arabic beh, isolated
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alone);
        DeviceLine serif(c.text, kSerif), sans(c.alone, kSans);
        ASSERT_EQ(serif.text->glyphCount, 1);
        ASSERT_EQ(sans.text->glyphCount, 1);
        EXPECT_FALSE(sameOutline(serif.glyph(0).outline, notdef));
        EXPECT_TRUE(sameOutline(serif.glyph(0).outline, sans.glyph(0).outline));
    }
}

TEST(DeviceFontFallback, RunsSplitByFaceAndShapeEach) {
    // Latin in the serif face, an Arabic word from the fallback joined as a
    // word (its letters shaped together), Latin again.
    DeviceLine mixed(
        "a\xd8\xa8\xd8\xa8\xd8\xa8"
        "a",
        kSerif);
    DeviceLine serifA("a", kSerif);
    DeviceLine word("\xd8\xa8\xd8\xa8\xd8\xa8", kSans);
    ASSERT_EQ(mixed.text->glyphCount, 5);
    ASSERT_EQ(word.text->glyphCount, 3);
    EXPECT_TRUE(sameOutline(mixed.glyph(0).outline, serifA.glyph(0).outline));
    EXPECT_TRUE(sameOutline(mixed.glyph(4).outline, serifA.glyph(0).outline));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sameOutline(mixed.glyph(1 + i).outline, word.glyph(i).outline)) << i;
    // Each face's glyphs take that face's advances, in order along the line.
    for (int i = 1; i < 5; ++i) EXPECT_GT(mixed.glyph(i).x, mixed.glyph(i - 1).x) << i;
}

TEST(DeviceFontFallback, ItalicIsSynthesisedOnlyForUprightFaces) {
    // DejaVu Math TeX Gyre has no italic face and no Hebrew: its 'a' is
    // slanted by the layout; the alef from a fallback face is slanted once,
    // by its face (an oblique one) or by the layout (an upright one).
    const std::string italicMath = "font-family='DejaVu Math TeX Gyre' font-style='italic'";
    DeviceLine line("a" ALEF, italicMath);
    ASSERT_EQ(line.text->glyphCount, 2);
    EXPECT_LT(line.glyph(0).shape.c, 0);
    DeviceLine oblique(ALEF, std::string(kSans) + " font-style='oblique'");
    DeviceLine upright(ALEF, kSans);
    const bool ownSlant = sameOutline(line.glyph(1).outline, oblique.glyph(0).outline);
    EXPECT_TRUE(ownSlant || sameOutline(line.glyph(1).outline, upright.glyph(0).outline));
    EXPECT_EQ(line.glyph(1).shape.c < 0, !ownSlant);
}

TEST(DeviceFontFallback, ACombiningMarkStaysWithItsBase) {
    // Hebrew bet with dagesh: the mark goes to the face of the letter, not
    // back to the serif face, so HarfBuzz places it on the letter.
    DeviceLine serif("\xd7\x91\xd6\xbc", kSerif);
    DeviceLine sans("\xd7\x91\xd6\xbc", kSans);
    ASSERT_EQ(serif.text->glyphCount, sans.text->glyphCount);
    for (int32_t i = 0; i < sans.text->glyphCount; ++i) {
        EXPECT_TRUE(sameOutline(serif.glyph(i).outline, sans.glyph(i).outline)) << i;
        EXPECT_EQ(serif.glyph(i).x - serif.glyph(0).x, sans.glyph(i).x - sans.glyph(0).x) << i;
    }
}

TEST(DeviceFontRuns, ShapingGoesOnAcrossSpansOfOneFont) {
    // "Te" is a kerning pair: a tspan that changes only the paint keeps it,
    // and each glyph still belongs to its own span.
    DeviceLine plain("Te", kSans);
    DeviceLine painted("T<tspan fill='green'>e</tspan>", kSans);
    DeviceLine apart("T<tspan font-weight='bold'>e</tspan>", kSans);
    ASSERT_EQ(plain.text->glyphCount, 2);
    ASSERT_EQ(painted.text->glyphCount, 2);
    EXPECT_EQ(painted.glyph(1).x, plain.glyph(1).x);
    EXPECT_EQ(painted.glyph(0).span, 0);
    EXPECT_EQ(painted.glyph(1).span, 1);
    // Another face for the e is another run, shaped apart: the pair is not
    // kerned, the e follows the T's whole advance.
    ASSERT_EQ(apart.text->glyphCount, 2);
    EXPECT_LT(plain.glyph(1).x, apart.glyph(1).x);
}

// ---- Bidirectional text ------------------------------------------------------

// The x of the first glyph drawn with the outline `want` has alone.
double xOf(const DeviceLine &line, const std::string &want, const char *attributes = kSans) {
    DeviceLine alone(want, attributes);
    if (alone.text->glyphCount != 1) return -1;
    for (int32_t i = 0; i < line.text->glyphCount; ++i)
        if (sameOutline(line.glyph(i).outline, alone.glyph(0).outline))
            return line.glyph(i).x / 32768.0;
    return -1;
}

TEST(DeviceFontBidi, RightToLeftRunsAreReversedInTheLine) {
    DeviceLine line("ab " ALEF BET GIMEL " cd", kSans);
    ASSERT_EQ(line.text->glyphCount, 9);
    double b = xOf(line, "b"), alef = xOf(line, ALEF), gimel = xOf(line, GIMEL), c = xOf(line, "c");
    ASSERT_GE(b, 0);
    ASSERT_GE(gimel, 0);
    // Latin left to right, the Hebrew word between, its first letter rightmost.
    EXPECT_LT(b, gimel);
    EXPECT_LT(gimel, alef);
    EXPECT_LT(alef, c);
}

TEST(DeviceFontBidi, DirectionAndOverrides) {
    struct Case {
        const char *content;
        const char *attributes;
        const char *left, *right;  // which of two characters ends up left
    } cases[] = {
        // A Latin word in a right-to-left line keeps its order.
        {"abc", "direction='rtl'", "a", "c"},
        // An override reverses it; embedding alone does not.
        {"<tspan direction='rtl' unicode-bidi='bidi-override'>abc</tspan>", "", "c", "a"},
        {"<tspan direction='rtl' unicode-bidi='embed'>abc</tspan>", "", "a", "c"},
        // Hebrew forced left to right reads in logical order.
        {"<tspan direction='ltr' unicode-bidi='bidi-override'>" ALEF BET GIMEL "</tspan>", "", ALEF,
         GIMEL},
        // Two Hebrew words and a number: the number reads left to right,
        // after (left of) the first word.
        {ALEF " 12", "", "1", ALEF},
        {ALEF " 12", "", "1", "2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        std::string attributes = std::string(kSans) + " " + c.attributes;
        DeviceLine line(c.content, attributes);
        double left = xOf(line, c.left), right = xOf(line, c.right);
        ASSERT_GE(left, 0);
        ASSERT_GE(right, 0);
        EXPECT_LT(left, right);
    }
}

TEST(DeviceFontBidi, AnchorsFollowTheDirection) {
    // Right to left, start is the line's right end and end its left end.
    struct Case {
        const char *anchor;
        bool rightEndAtX;
    } cases[] = {{"start", true}, {"end", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.anchor);
        DeviceLine line(ALEF BET GIMEL,
                        std::string(kSans) + " direction='rtl' text-anchor='" + c.anchor + "'");
        ASSERT_EQ(line.text->glyphCount, 3);
        double x0 = line.text->textBox.x0 / 32768.0, x1 = line.text->textBox.x1 / 32768.0;
        EXPECT_NEAR(c.rightEndAtX ? x1 : x0, 100, 2);
        EXPECT_GT(x1 - x0, 20);
    }
}

TEST(DeviceFontBidi, ARunOfTwoScriptsIsShapedByScript) {
    // Hebrew then Arabic in one right-to-left run: the Arabic letters still
    // join, as they do alone.
    DeviceLine mixed(ALEF BEH BEH BEH, kSans);
    DeviceLine word(BEH BEH BEH, kSans);
    ASSERT_EQ(mixed.text->glyphCount, 4);
    ASSERT_EQ(word.text->glyphCount, 3);
    // Visual order: the Arabic word (its glyphs as alone) left of the alef.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(sameOutline(mixed.glyph(i).outline, word.glyph(i).outline)) << i;
    EXPECT_GT(mixed.glyph(3).x, mixed.glyph(2).x);
}

TEST(DeviceFontBidi, DeepEmbeddingsAndLongMixedLinesStayBounded) {
    // Embeddings nested past the deepest level, overrides alternating, and
    // a long line of scripts and faces changing at every character.
    std::string nested;
    for (int i = 0; i < 200; ++i)
        nested += std::string("<tspan direction='") + (i % 2 ? "ltr" : "rtl") + "' unicode-bidi='" +
                  (i % 3 ? "embed" : "bidi-override") + "'>a" ALEF;
    for (int i = 0; i < 200; ++i) nested += "</tspan>";
    DeviceLine deep(nested, kSerif);
    ASSERT_NE(deep.text, nullptr);
    EXPECT_EQ(deep.text->charCount, 400);
    EXPECT_EQ(deep.text->glyphCount, 400);
    std::string mixed;
    for (int i = 0; i < 2000; ++i) mixed += i % 3 == 0 ? "a" : i % 3 == 1 ? BEH : ALEF " 1";
    DeviceLine line(mixed, kSerif);
    ASSERT_NE(line.text, nullptr);
    EXPECT_GT(line.text->glyphCount, 2000);
}

}  // namespace
}  // namespace tessel
