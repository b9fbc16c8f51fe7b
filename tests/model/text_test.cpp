// Text layout: glyph selection, kerning, anchors, positions, tspans and
// white space, small caps, Arabic forms, decorations and synthesised styles,
// in SVG fonts (a test font of 20 units per em, so font units are user units
// at font-size 20) and in device fonts shaped by HarfBuzz.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/font.h"
#include "model/text.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

const char *kFont = R"(
<font id="font" horiz-adv-x="10">
  <font-face font-family="Test, Other" units-per-em="20" ascent="16" descent="4"
             strikethrough-position="6" strikethrough-thickness="2"/>
  <missing-glyph horiz-adv-x="7" d="M0 0h5v10h-5z"/>
  <glyph unicode="a" glyph-name="a" d="M0 0h8v8h-8z"/>
  <glyph unicode=" " horiz-adv-x="5"/>
  <glyph unicode="b" glyph-name="bee,b2" d="M0 0h8v12h-8z"/>
  <glyph unicode="f" horiz-adv-x="6" d="M0 0h4v14h-4z"/>
  <glyph unicode="ffi" horiz-adv-x="15" d="M0 0h14v14h-14z"/>
  <glyph unicode="A" glyph-name="A" horiz-adv-x="12" d="M0 0h10v14h-10z"/>
  <glyph unicode="😀" horiz-adv-x="20" d="M0 0h18v18h-18z"/>
  <hkern u1="a" u2="b" k="2"/>
  <hkern g1="bee" g2="a" k="4"/>
  <hkern g1="A" g2="a" k="3"/>
</font>)";

std::string document(const std::string &body, const std::string &defs = kFont) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'><defs>" + defs +
           "</defs>" + body + "</svg>";
}

struct Laid {
    explicit Laid(const std::string &body, const std::string &defs = kFont)
        : tree(document(body, defs)) {
        if (tree.root) tree.root->resolveReferences(&tree.engine->style, tree.engine, kFindAny);
        Element *e = tree.find("t");
        text = e && e->kind == kKindText ? static_cast<TextElement *>(e) : nullptr;
    }
    std::vector<double> xs() const {
        std::vector<double> out;
        for (int32_t i = 0; text && i < text->glyphCount; ++i)
            out.push_back(text->glyphs[i].x / 32768.0);
        return out;
    }
    std::vector<double> ys() const {
        std::vector<double> out;
        for (int32_t i = 0; text && i < text->glyphCount; ++i)
            out.push_back(text->glyphs[i].y / 32768.0);
        return out;
    }
    BuiltTree tree;
    TextElement *text = nullptr;
};

std::string svgText(const std::string &content, const std::string &attributes = "") {
    return "<text id='t' x='10' y='30' font-family='Test' font-size='20' " + attributes + ">" +
           content + "</text>";
}

void expectPositions(const std::vector<double> &got, const std::vector<double> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 0.01) << "glyph " << i;
}

TEST(SvgFontText, GlyphSelection) {
    struct Case {
        const char *text;
        std::vector<double> x;  // glyph origins
    } cases[] = {
        {"a b", {10, 20, 25}},  // advances 10, 5, 10
        {"ffi", {10}},          // the longest match, though f comes first
        {"ffa", {10, 16, 22}},  // no ffi: f, f, then a
        {"aza", {10, 20, 27}},  // z has no glyph: the missing glyph (7)
        {"\xF0\x9F\x98\x80"
         "a",
         {10, 30}},  // beyond the BMP, by code point
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Laid l(svgText(c.text));
        ASSERT_NE(l.text, nullptr);
        expectPositions(l.xs(), c.x);
    }
}

TEST(SvgFontText, GlyphsForALanguage) {
    // Told apart by their advances; the missing glyph is 7.
    const char *font = R"(<font horiz-adv-x="10"><font-face font-family="L" units-per-em="20"/>
        <missing-glyph horiz-adv-x="7" d="M0 0h5v10h-5z"/>
        <glyph unicode="a" lang="en" horiz-adv-x="11" d="M0 0h8v8h-8z"/>
        <glyph unicode="a" lang="fr, de" horiz-adv-x="12" d="M0 0h8v8h-8z"/>
        <glyph unicode="b" lang="en" horiz-adv-x="13" d="M0 0h8v8h-8z"/></font>)";
    struct Case {
        const char *text;
        double second;
    } cases[] = {
        {"<text id='t' x='0' y='20' font-family='L' font-size='20' xml:lang='en'>aa</text>", 11},
        {"<text id='t' x='0' y='20' font-family='L' font-size='20' xml:lang='FR-ca'>aa</text>", 12},
        {"<text id='t' x='0' y='20' font-family='L' font-size='20' xml:lang='de'>aa</text>", 12},
        // No glyph for the language (or none given): the missing glyph.
        {"<text id='t' x='0' y='20' font-family='L' font-size='20' xml:lang='es'>aa</text>", 7},
        {"<text id='t' x='0' y='20' font-family='L' font-size='20'>aa</text>", 7},
        {"<text id='t' x='0' y='20' font-family='L' font-size='20' xml:lang='eng'>bb</text>", 7},
        // A tspan takes its text's language, or its own.
        {"<text id='t' x='0' y='20' font-family='L' font-size='20' xml:lang='en'>"
         "a<tspan>a</tspan></text>",
         11},
        {"<text id='t' x='0' y='20' font-family='L' font-size='20' xml:lang='en'>"
         "b<tspan xml:lang='fr'>a</tspan></text>",
         13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Laid l(c.text, font);
        ASSERT_NE(l.text, nullptr);
        ASSERT_EQ(l.text->glyphCount, 2);
        expectPositions(l.xs(), {0, c.second});
    }
}

TEST(SvgFontText, WithoutAMissingGlyphUnknownCharactersTakeNoRoom) {
    const char *font = R"(<font horiz-adv-x="10"><font-face font-family="Bare" units-per-em="20"/>
        <glyph unicode="a" d="M0 0h8v8h-8z"/></font>)";
    Laid l("<text id='t' x='0' y='20' font-family='Bare' font-size='20'>aza</text>", font);
    ASSERT_NE(l.text, nullptr);
    expectPositions(l.xs(), {0, 10});
}

TEST(SvgFontText, KerningByUnicodeAndByGlyphName) {
    struct Case {
        const char *text;
        std::vector<double> x;
    } cases[] = {
        {"ab", {10, 18}},  // by unicode
        {"ba", {10, 16}},  // by the second of the glyph's names
        {"Aa", {10, 19}},  // by name
        {"aa", {10, 20}},  // glyph names are exact: the pair of "A" is not "a"'s
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Laid l(svgText(c.text));
        expectPositions(l.xs(), c.x);
    }
}

TEST(SvgFontText, FacesOfOneFamilyChosenByStyleAndWeight) {
    // Three faces of "Fam", told apart by their advances.
    const char *faces = R"(
<font horiz-adv-x="10"><font-face font-family="Fam" units-per-em="20"/>
  <glyph unicode="a" d="M0 0h8v8h-8z"/></font>
<font horiz-adv-x="12"><font-face font-family="Fam" font-style="italic" units-per-em="20"/>
  <glyph unicode="a" d="M0 0h8v8h-8z"/></font>
<font horiz-adv-x="14"><font-face font-family="Fam" font-weight="bold" units-per-em="20"/>
  <glyph unicode="a" d="M0 0h8v8h-8z"/></font>)";
    struct Case {
        const char *attributes;
        double second;  // the second glyph's origin
    } cases[] = {
        {"", 10},
        {"font-style='italic'", 12},
        {"font-style='oblique'", 12},
        {"font-weight='bold'", 14},
        {"font-weight='900'", 14},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attributes);
        Laid l(std::string("<text id='t' x='0' y='20' font-family='Fam' font-size='20' ") +
                   c.attributes + ">aa</text>",
               faces);
        ASSERT_NE(l.text, nullptr);
        expectPositions(l.xs(), {0, c.second});
    }
}

TEST(SvgFontText, FamilyListsAndFontsDefinedAfterTheText) {
    // The second name of the list names the font; the font comes later.
    std::string body =
        "<text id='t' x='0' y='20' font-family=\"'No Such', Other\" "
        "font-size='20'>aa</text>";
    BuiltTree tree("<svg xmlns='http://www.w3.org/2000/svg'>" + body + "<defs>" + kFont +
                   "</defs></svg>");
    ASSERT_NE(tree.root, nullptr);
    tree.root->resolveReferences(&tree.engine->style, tree.engine, kFindAny);
    auto *t = static_cast<TextElement *>(tree.find("t"));
    ASSERT_EQ(t->glyphCount, 2);
    ASSERT_NE(t->spanFonts, nullptr);
    EXPECT_NE(t->spanFonts[0], nullptr);
    EXPECT_EQ(t->glyphs[1].x, intToFixed(10));
}

TEST(SvgFontText, Anchors) {
    struct Case {
        const char *anchor;
        double first;
    } cases[] = {{"start", 100}, {"middle", 75}, {"end", 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.anchor);
        Laid l("<text id='t' x='100' y='30' font-family='Test' font-size='20' text-anchor='" +
               std::string(c.anchor) + "'>aaaaa</text>");
        ASSERT_EQ(l.text->glyphCount, 5);
        EXPECT_NEAR(l.xs()[0], c.first, 0.01);
    }
    // Each absolute x starts a chunk of its own, anchored by itself.
    Laid chunks(
        "<text id='t' x='100 100' y='30 60' font-family='Test' font-size='20' "
        "text-anchor='end'>aab</text>");
    expectPositions(chunks.xs(), {90, 82, 90});  // a b kerned by 2
}

TEST(SvgFontText, PositionLists) {
    // dx moves its glyph and all after it; rotate's last value holds on.
    Laid dx(svgText("aaa", "dx='5 5'"));
    expectPositions(dx.xs(), {15, 30, 40});
    Laid xy(svgText("aaa", "x='1 50' y='30 40' dy='0 0 3'"));
    expectPositions(xy.xs(), {1, 50, 60});
    expectPositions(xy.ys(), {30, 40, 43});
    Laid rotate(svgText("aaa", "rotate='10 30'"));
    ASSERT_EQ(rotate.text->glyphCount, 3);
    const Fixed sin10 = rotate.text->glyphs[0].shape.b, sin30 = rotate.text->glyphs[1].shape.b;
    EXPECT_NEAR(sin10 / 32768.0, 0.1736, 0.002);
    EXPECT_NEAR(sin30 / 32768.0, 0.5, 0.002);
    EXPECT_EQ(rotate.text->glyphs[2].shape.b, sin30);
    // rotate is numbers only: with a unit the list is ignored.
    for (const char *bad : {"5mm", "10 20deg", "x"}) {
        SCOPED_TRACE(bad);
        Laid l(svgText("aa", std::string("rotate='") + bad + "'"));
        ASSERT_EQ(l.text->glyphCount, 2);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(l.text->glyphs[i].angle, 0);
    }
    Laid signs(svgText("aaa", "rotate='5-3,+2'"));
    ASSERT_EQ(signs.text->glyphCount, 3);
    EXPECT_EQ(signs.text->glyphs[1].angle, intToFixed(-3));
    EXPECT_EQ(signs.text->glyphs[2].angle, intToFixed(2));
}

TEST(SvgFontText, TspansPositionAndInherit) {
    Laid l(svgText("a<tspan id='s' dy='5' fill='blue'>b<tspan x='100'>a</tspan></tspan>a",
                   "fill='red'"));
    ASSERT_NE(l.text, nullptr);
    ASSERT_EQ(l.text->spanCount, 3);
    // The a-b kerning pair holds across the tspan's start: one font shapes
    // both.
    expectPositions(l.xs(), {10, 18, 100, 110});
    expectPositions(l.ys(), {30, 35, 35, 35});
    const int32_t spans[] = {0, 1, 2, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.text->glyphs[i].span, spans[i]);
    const PropertySet &outer = l.text->spans[0].element->properties;
    const PropertySet &inner = l.text->spans[2].element->properties;
    EXPECT_EQ(outer.fill.color.red, 255);
    EXPECT_EQ(inner.fill.color.blue, 255);  // from its parent tspan
    EXPECT_EQ(inner.fill.color.red, 0);
    EXPECT_EQ(inner.fontSize.value, intToFixed(20));
}

TEST(SvgFontText, SpacingAndBaselineShift) {
    // Advances: a 10, space 5; font size 20, so 1em is 20.
    struct Case {
        const char *group, *attributes, *content;
        std::vector<double> x, y;
    } cases[] = {
        {"", "letter-spacing='2'", "aa", {10, 22}, {30, 30}},
        {"", "word-spacing='5'", "a a", {10, 20, 30}, {30, 30, 30}},
        {"", "letter-spacing='1' word-spacing='5'", "a a", {10, 21, 32}, {30, 30, 30}},
        {"", "style='letter-spacing:0.1em'", "aa", {10, 22}, {30, 30}},
        {"letter-spacing='2'", "", "aa", {10, 22}, {30, 30}},  // inherited
        {"letter-spacing='2'", "letter-spacing='normal'", "aa", {10, 20}, {30, 30}},
        {"", "letter-spacing='2' text-anchor='end'", "aa", {-14, -2}, {30, 30}},
        {"", "letter-spacing='-25'", "aa", {10, -5}, {30, 30}},
        // A tspan's shift carries its tspans; the text's own is not drawn.
        {"",
         "",
         "a<tspan baseline-shift='5'>a<tspan>a</tspan></tspan>a",
         {10, 20, 30, 40},
         {30, 25, 25, 30}},
        {"",
         "",
         "a<tspan baseline-shift='2'>a<tspan baseline-shift='3'>a</tspan></tspan>",
         {10, 20, 30},
         {30, 28, 25}},
        {"", "", "a<tspan baseline-shift='super'>a</tspan>", {10, 20}, {30, 22}},
        {"", "", "a<tspan baseline-shift='sub'>a</tspan>", {10, 20}, {30, 34}},
        {"", "", "a<tspan baseline-shift='50%'>a</tspan>", {10, 20}, {30, 20}},
        {"", "", "a<tspan baseline-shift='2mmm'>a</tspan>", {10, 20}, {30, 30}},  // invalid
        // font-variant from a group, as the other font properties.
        {"font-variant='small-caps'", "", "aa", {10, 18.4}, {30, 30}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.attributes + " " + c.content);
        Laid l(std::string("<g ") + c.group + ">" + svgText(c.content, c.attributes) + "</g>");
        ASSERT_NE(l.text, nullptr);
        expectPositions(l.xs(), c.x);
        expectPositions(l.ys(), c.y);
    }
}

TEST(SvgFontText, TextLengthFitsTheAdvance) {
    // Three a's: 30 units of advance from x 10.
    struct Case {
        const char *attributes, *content;
        std::vector<double> x;
        double firstWidth;  // the first glyph's horizontal scale
    } cases[] = {
        {"textLength='50'", "aaa", {10, 30, 50}, 1},
        {"textLength='24' lengthAdjust='spacing'", "aaa", {10, 17, 24}, 1},
        {"textLength='60' lengthAdjust='spacingAndGlyphs'", "aaa", {10, 30, 50}, 2},
        {"textLength='15' lengthAdjust='spacingAndGlyphs'", "aaa", {10, 15, 20}, 0.5},
        {"textLength='50' text-anchor='end'", "aaa", {-40, -20, 0}, 1},
        {"textLength='-5'", "aaa", {10, 20, 30}, 1},    // invalid: as laid out
        {"textLength='5mmm'", "aaa", {10, 20, 30}, 1},  // invalid
        {"textLength='30'", "aaa", {10, 20, 30}, 1},    // already so
        {"textLength='80'", "a", {10}, 1},              // one glyph: no gap to widen
        // A tspan's own: what follows moves with its end.
        {"", "a<tspan textLength='30'>aa</tspan>a", {10, 20, 40, 50}, 1},
        // Inner first (50 units after it), then the text's over all gaps.
        {"textLength='100'", "a<tspan textLength='30'>aa</tspan>a", {10, 36.667, 73.333, 100}, 1},
        // An absolute position inside: the chunk does not hold it whole.
        {"textLength='100'", "a<tspan x='50'>a</tspan>", {10, 50}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " " + c.content);
        Laid l(svgText(c.content, c.attributes));
        ASSERT_NE(l.text, nullptr);
        expectPositions(l.xs(), c.x);
        EXPECT_NEAR(l.text->glyphs[0].shape.a / 32768.0, c.firstWidth, 0.001);
    }
}

TEST(Text, FontStretchAndVariantInheritThroughGroups) {
    struct Case {
        const char *group, *own;
        int stretch, variant;
    } cases[] = {
        {"font-stretch='condensed'", "", 75, 1},
        {"font-stretch='condensed'", "font-stretch='inherit'", 75, 1},
        {"font-stretch='condensed'", "font-stretch='wide'", 75, 1},  // invalid: inherited
        {"style='font-stretch:ultra-expanded'", "font-stretch='normal'", 100, 1},
        {"font-variant='small-caps'", "", 100, 2},
        {"font-variant='small-caps'", "font-variant='normal'", 100, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.group) + " " + c.own);
        Laid l(std::string("<g ") + c.group + ">" + svgText("a", c.own) + "</g>");
        ASSERT_NE(l.text, nullptr);
        EXPECT_EQ(l.text->properties.fontStretch, c.stretch);
        EXPECT_EQ(l.text->properties.fontVariant, c.variant);
    }
}

TEST(SvgFontText, UndisplayedTspanTakesNoRoomNorValues) {
    // The hidden characters take no room; the rotate values go on to the
    // characters shown.
    Laid l(svgText("a<tspan display='none'>bb</tspan>a", "rotate='10 20 30'"));
    ASSERT_NE(l.text, nullptr);
    expectPositions(l.xs(), {10, 20});
    EXPECT_EQ(l.text->glyphs[1].angle, intToFixed(20));
}

TEST(SvgFontText, WhiteSpace) {
    struct Case {
        const char *content;
        const char *attributes;
        const char *chars;
    } cases[] = {
        {"  a \n\t b  ", "", "a b"},
        {"a\n b", "xml:space='preserve'", "a  b"},
        {"a <tspan> b</tspan> ", "", "a b"},
        {"a<tspan xml:space='preserve'>  b</tspan>", "", "a  b"},
        {"a&#32;&#x62;<!-- c --><![CDATA[b<a>]]>", "", "a bb<a>"},
        {"&amp;#65;", "", "&#65;"},  // a reference is expanded once
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.content);
        Laid l(svgText(c.content, c.attributes));
        ASSERT_NE(l.text, nullptr);
        std::string got;
        for (int32_t i = 0; i < l.text->charCount; ++i) got += (char)l.text->chars[i];
        EXPECT_EQ(got, c.chars);
    }
}

TEST(SvgFontText, SmallCapsUseTheCapitalsSmaller) {
    std::string font = kFont;
    font.replace(font.find("units-per-em"), 0, "font-variant='small-caps' ");
    Laid l(svgText("aA"), font);
    ASSERT_EQ(l.text->glyphCount, 2);
    EXPECT_NEAR(l.text->glyphs[0].size / 32768.0, 14, 0.01);
    EXPECT_NEAR(l.text->glyphs[1].size / 32768.0, 20, 0.01);
    EXPECT_NEAR(l.xs()[1], 10 + 12 * 0.7, 0.01);
    // The property asks the same of a font without it.
    Laid property(svgText("aA", "font-variant='small-caps'"));
    EXPECT_NEAR(property.text->glyphs[0].size / 32768.0, 14, 0.01);
}

TEST(SvgFontText, ArabicFormsFollowTheJoining) {
    // Beh in four forms whose advances tell them apart; alef joins only to
    // the letter before it. The glyphs run right to left: the last letter
    // is the leftmost.
    const char *font = R"(<font horiz-adv-x="10"><font-face font-family="Ar" units-per-em="20"/>
        <glyph unicode="ب" arabic-form="isolated" horiz-adv-x="4"/>
        <glyph unicode="ب" arabic-form="initial" horiz-adv-x="1"/>
        <glyph unicode="ب" arabic-form="medial" horiz-adv-x="2"/>
        <glyph unicode="ب" arabic-form="terminal" horiz-adv-x="3"/>
        <glyph unicode="ا" arabic-form="isolated" horiz-adv-x="40"/>
        <glyph unicode="ا" arabic-form="terminal" horiz-adv-x="30"/></font>)";
    struct Case {
        const char *text;
        std::vector<double> x;
    } cases[] = {
        {"ب", {0}},
        {"ببب", {0, 3, 5}},       // terminal, medial, initial
        {"بابب", {0, 3, 4, 34}},  // alef ends a word: the next beh starts anew
        {"ا بب", {0, 3, 4}},      // a space (no glyph here) breaks the joining
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Laid l(std::string("<text id='t' x='0' y='20' font-family='Ar' font-size='20'>") + c.text +
                   "</text>",
               font);
        expectPositions(l.xs(), c.x);
    }
}

TEST(SvgFontText, Decorations) {
    // The test face puts its line-through 7 to 5 units above the baseline.
    const Fixed baseline = intToFixed(30);
    auto top = [](const TextDecoration &d) { return d.corners[0].y; };
    auto bottom = [](const TextDecoration &d) { return d.corners[2].y; };
    {
        Laid l(svgText("aa", "text-decoration='underline overline line-through'"));
        ASSERT_EQ(l.text->decorationCount, 3);  // the two glyphs' pieces join
        const TextDecoration *d = l.text->decorations;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(d[i].corners[0].x, intToFixed(10));
            EXPECT_EQ(d[i].corners[1].x, intToFixed(30));
            EXPECT_GT(bottom(d[i]), top(d[i]));
            EXPECT_EQ(d[i].span, 0);
        }
        EXPECT_EQ(d[0].kind, 1);
        EXPECT_GT(top(d[0]), baseline);                      // underline below
        EXPECT_LE(bottom(d[1]), baseline - intToFixed(14));  // overline at the ascent
        EXPECT_EQ(top(d[2]), baseline - intToFixed(7));      // the face's line-through
        EXPECT_EQ(bottom(d[2]), baseline - intToFixed(5));
        // The decoration is part of the box.
        EXPECT_GE(l.text->textBox.y1, bottom(d[0]));
    }
    {
        // Each glyph's piece sits on its own baseline.
        Laid l(svgText("aa", "dy='0 5' text-decoration='line-through'"));
        ASSERT_EQ(l.text->decorationCount, 2);
        EXPECT_EQ(top(l.text->decorations[1]) - top(l.text->decorations[0]), intToFixed(5));
        EXPECT_EQ(l.text->decorations[1].corners[0].x, intToFixed(20));
    }
    {
        // Turned with its glyph: the piece runs down the page.
        Laid l(svgText("a", "rotate='90' text-decoration='underline'"));
        ASSERT_EQ(l.text->decorationCount, 1);
        const Point *c = l.text->decorations[0].corners;
        EXPECT_NEAR((c[1].y - c[0].y) / 32768.0, 10, 0.01);
        EXPECT_NEAR((c[1].x - c[0].x) / 32768.0, 0, 0.01);
    }
    {
        // Declared by a tspan: under its glyphs only, in its paint; the
        // text's own (and those of the groups around it) under all of them.
        Laid l("<g text-decoration='overline'>" +
               svgText("a<tspan font-size='40' text-decoration='line-through'>a</tspan>",
                       "text-decoration='underline'") +
               "</g>");
        ASSERT_NE(l.text, nullptr);
        int pieces[3][2] = {};  // kind, span
        for (int32_t i = 0; i < l.text->decorationCount; ++i) {
            const TextDecoration &d = l.text->decorations[i];
            ++pieces[d.kind == 4 ? 2 : d.kind - 1][d.span ? 1 : 0];
            // Each glyph's piece in its own size.
            if (d.kind == 4) {
                EXPECT_EQ(d.corners[0].x, intToFixed(20));
                EXPECT_EQ(top(d), baseline - intToFixed(14));
            }
        }
        EXPECT_EQ(pieces[0][0], 2);  // underline: both glyphs, of the text
        EXPECT_EQ(pieces[1][0], 2);  // overline from the group: as the text's own
        EXPECT_EQ(pieces[2][0], 0);
        EXPECT_EQ(pieces[2][1], 1);  // line-through: the tspan's glyph only
    }
}

TEST(SvgFontText, FaceDescriptorsThatOnceMisbehaved) {
    // units-per-em of 0 is absent (1000); a font without horiz-adv-x
    // advances one em.
    const char *zeroEm = R"(<font horiz-adv-x="1000"><font-face font-family="Z" units-per-em="0"/>
        <glyph unicode="a" d="M0 0h8v8h-8z"/></font>)";
    Laid z("<text id='t' x='0' y='20' font-family='Z' font-size='20'>aa</text>", zeroEm);
    expectPositions(z.xs(), {0, 20});
    const char *noAdvance = R"(<font><font-face font-family="N" units-per-em="50"/>
        <glyph unicode="a" d="M0 0h8v8h-8z"/></font>)";
    Laid n("<text id='t' x='0' y='20' font-family='N' font-size='20'>aa</text>", noAdvance);
    expectPositions(n.xs(), {0, 20});
    // Condensed draws narrower, expanded wider.
    struct Stretch {
        const char *keyword;
        double factor;
    } stretches[] = {{"condensed", 0.75}, {"expanded", 1.25}, {"normal", 1}};
    for (const Stretch &s : stretches) {
        SCOPED_TRACE(s.keyword);
        std::string font = kFont;
        font.replace(font.find("units-per-em"), 0,
                     std::string("font-stretch='") + s.keyword + "' ");
        Laid l(svgText("aa"), font);
        EXPECT_NEAR(l.xs()[1], 10 + 10 * s.factor, 0.01);
        EXPECT_NEAR(l.text->glyphs[0].shape.a / 32768.0, s.factor, 0.001);
    }
}

TEST(SvgFontText, FauxBoldOnlyAboveTheFacesWeight) {
    std::string boldFace = kFont;
    boldFace.replace(boldFace.find("units-per-em"), 0, "font-weight='bold' ");
    struct Case {
        const char *weight;
        const std::string *font;
        bool emboldened;
    } cases[] = {{"400", nullptr, false},
                 {"normal", nullptr, false},
                 {"700", nullptr, true},
                 {"bold", nullptr, true},
                 {"bold", &boldFace, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.weight);
        Laid l(svgText("a", std::string("font-weight='") + c.weight + "'"),
               c.font ? *c.font : std::string(kFont));
        ASSERT_EQ(l.text->glyphCount, 1);
        EXPECT_EQ(l.text->glyphs[0].boldOffset != 0, c.emboldened);
    }
    // Italic is synthesised as a slant; an italic face is left upright.
    Laid italic(svgText("a", "font-style='italic'"));
    EXPECT_LT(italic.text->glyphs[0].shape.c, 0);
    Laid upright(svgText("a"));
    EXPECT_EQ(upright.text->glyphs[0].shape.c, 0);
}

// ---- Device fonts ----------------------------------------------------------------

std::string deviceText(const std::string &content, const std::string &attributes = "") {
    return "<text id='t' x='100' y='50' font-family='DejaVu Sans' font-size='20' " + attributes +
           ">" + content + "</text>";
}

bool sameOutline(const GlyphOutline *a, const GlyphOutline *b) {
    if (!a || !b) return a == b;
    return a->commandCount == b->commandCount && a->pointCount == b->pointCount &&
           std::memcmp(a->coords, b->coords, sizeof(int32_t) * 2 * (size_t)a->pointCount) == 0;
}

TEST(DeviceFontText, LigatureIsOneGlyph) {
    Laid l(deviceText("ffi"));
    ASSERT_NE(l.text, nullptr);
    EXPECT_EQ(l.text->charCount, 3);
    EXPECT_EQ(l.text->glyphCount, 1);
    ASSERT_NE(l.text->spanFonts, nullptr);
    EXPECT_EQ(l.text->spanFonts[0], nullptr);  // a device font
    EXPECT_GT(l.text->textBox.x1, l.text->textBox.x0);
}

TEST(DeviceFontText, ArabicIsJoinedAndRunsRightToLeft) {
    Laid alone(deviceText("ب"));
    Laid word(deviceText("ببب"));
    ASSERT_EQ(alone.text->glyphCount, 1);
    ASSERT_EQ(word.text->glyphCount, 3);
    // Joined forms are other glyphs than the isolated letter.
    int isolated = 0;
    for (int i = 0; i < 3; ++i)
        isolated += sameOutline(word.text->glyphs[i].outline, alone.text->glyphs[0].outline);
    EXPECT_EQ(isolated, 0);
    // Visual order: the first glyph drawn (leftmost) is the last letter, the
    // terminal form, which differs from the initial one at the right.
    EXPECT_FALSE(sameOutline(word.text->glyphs[0].outline, word.text->glyphs[2].outline));
    EXPECT_LT(word.text->glyphs[0].x, word.text->glyphs[2].x);
}

TEST(DeviceFontText, AnchorsUseTheShapedAdvance) {
    Laid start(deviceText("Tessel"));
    Laid middle(deviceText("Tessel", "text-anchor='middle'"));
    Laid end(deviceText("Tessel", "text-anchor='end'"));
    ASSERT_GT(start.text->glyphCount, 0);
    double width = (start.text->textBox.x1 - start.text->textBox.x0) / 32768.0;
    EXPECT_GT(width, 40);
    EXPECT_NEAR(start.xs()[0], 100, 0.01);
    EXPECT_NEAR(end.text->textBox.x1 / 32768.0, 100, 2);
    double centre = (middle.text->textBox.x0 + middle.text->textBox.x1) / 65536.0;
    EXPECT_NEAR(centre, 100, 2);
}

TEST(DeviceFontText, PositionsAndRotationApplyPerCharacter) {
    Laid l(deviceText("abc", "dx='0 10' rotate='0 90'"));
    Laid plain(deviceText("abc"));
    ASSERT_EQ(l.text->glyphCount, 3);
    EXPECT_NEAR(l.xs()[1] - plain.xs()[1], 10, 0.01);
    EXPECT_NEAR(l.xs()[2] - plain.xs()[2], 10, 0.01);
    EXPECT_EQ(l.text->glyphs[0].shape.b, 0);
    EXPECT_EQ(l.text->glyphs[1].shape.b, kFixedOne);  // sin 90
    EXPECT_EQ(l.text->glyphs[2].shape.b, kFixedOne);
}

TEST(DeviceFontText, FauxStylesOnlyWhereTheFaceLacksThem) {
    // DejaVu Sans has a bold and an oblique face of its own.
    Laid bold(deviceText("a", "font-weight='bold'"));
    Laid oblique(deviceText("a", "font-style='oblique'"));
    Laid regular(deviceText("a"));
    ASSERT_EQ(bold.text->glyphCount, 1);
    EXPECT_EQ(bold.text->glyphs[0].boldOffset, 0);
    EXPECT_EQ(oblique.text->glyphs[0].shape.c, 0);
    EXPECT_FALSE(sameOutline(bold.text->glyphs[0].outline, regular.text->glyphs[0].outline));
    EXPECT_FALSE(sameOutline(oblique.text->glyphs[0].outline, regular.text->glyphs[0].outline));
}

TEST(DeviceFontText, HostileContentStaysBounded) {
    // Deeply nested tspans and a long line lay out without trouble.
    std::string nested;
    for (int i = 0; i < 200; ++i) nested += "<tspan dx='1'>x";
    for (int i = 0; i < 200; ++i) nested += "</tspan>";
    Laid deep(deviceText(nested));
    ASSERT_NE(deep.text, nullptr);
    EXPECT_EQ(deep.text->charCount, 200);
    EXPECT_EQ(deep.text->glyphCount, 200);
    Laid empty(deviceText(""));
    ASSERT_NE(empty.text, nullptr);
    EXPECT_EQ(empty.text->glyphCount, 0);
}

}  // namespace
}  // namespace tessel
