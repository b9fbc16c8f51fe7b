// Style sheets: the cascade order, selector matching and specificity, error
// recovery as CSS defines it, and the bounds on hostile sheets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/css_syntax.h"
#include "model/stylesheet.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// Wraps a body in a root element and inserts it unescaped, so markup and sheet text must already
// be well-formed XML. The tests feed the result to a BuiltTree and read the outcome from the
// properties of elements found by id, not from the parsed rules.
std::string svg(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>" + body + "</svg>";
}

// The red channel of an element's fill: the fixtures below paint with
// #010000 .. #090000 so that the winning declaration reads as a number.
int fillRed(const BuiltTree &t, const char *id) {
    // The negative results keep failures apart from colours: -1 is a missing element, -2 a fill
    // that is unset or not a plain colour. A real fill gives 0 to 255, so black reads as 0 and the
    // keyword red as 255.
    Element *e = t.find(id);
    if (!e) return -1;
    if (e->properties.fillKind != kPaintColor || e->properties.fillState == kStateNone) return -2;
    return e->properties.fill.color.red;
}

// Takes a single digit: red(4) is "#040000". With two digits the string would have seven hex
// digits, which is not a colour.
std::string red(int n) { return "#0" + std::to_string(n) + "0000"; }

// The numbers 1 to 5 climb with the rank of the origin: attribute, sheet rule, style attribute,
// important sheet rule, important style attribute. The cases after that stay within the sheet,
// where importance is compared first, then specificity, then order. So rect#a with 7 beats a later
// #a with 2, and an important 8 beats a later normal 2.
TEST(StyleCascade, OrderOfOriginsOnOneElement) {
    struct Case {
        const char *name;
        std::string sheet, attributes;
        int expected;
    };
    const Case cases[] = {
        {"attribute alone", "", "fill='" + red(1) + "'", 1},
        {"sheet over attribute", "#a{fill:" + red(2) + "}", "fill='" + red(1) + "'", 2},
        {"sheet over an attribute of another property", "#a{fill:" + red(2) + "}",
         "stroke='blue' fill='" + red(1) + "'", 2},
        {"style over sheet", "#a{fill:" + red(2) + "}", "style='fill:" + red(3) + "'", 3},
        {"style before an attribute still wins", "#a{fill:" + red(2) + "}",
         "style='fill:" + red(3) + "' fill='" + red(1) + "'", 3},
        {"important sheet over style", "#a{fill:" + red(4) + " !important}",
         "style='fill:" + red(3) + "'", 4},
        {"important style over important sheet", "#a{fill:" + red(4) + "!important}",
         "style='fill:" + red(5) + " ! important'", 5},
        {"later rule of equal specificity", "#a{fill:" + red(2) + "} #a{fill:" + red(6) + "}", "",
         6},
        {"higher specificity before lower", "rect#a{fill:" + red(7) + "} #a{fill:" + red(2) + "}",
         "", 7},
        {"important earlier over normal later",
         "#a{fill:" + red(8) + "!important} #a{fill:" + red(2) + "}", "", 8},
        {"type selector under id", "#a{fill:" + red(2) + "} rect{fill:" + red(9) + "}", "", 2},
    };
    for (const Case &c : cases) {
        // The sheet always precedes the rect here, and an empty sheet still produces an empty
        // style element. Sheets that follow their elements have a test of their own below.
        BuiltTree t(svg("<style>" + c.sheet + "</style><rect id='a' " + c.attributes + "/>"));
        ASSERT_NE(t.root, nullptr) << c.name;
        EXPECT_EQ(fillRed(t, "a"), c.expected) << c.name;
    }
}

// Blue has a red channel of 0, so reading 3 on "in" shows that the inherit from the sheet
// displaced the attribute and fetched the group's value. For "deep" the nearer group's attribute
// gives 5, because inheritance takes the closest ancestor's value, however strong the rule was
// that styled the outer group.
TEST(StyleCascade, SheetValuesInheritLikeAnyProperty) {
    BuiltTree t(
        svg("<style>.g{fill:#030000;stroke-width:7} #in{fill:inherit}</style>"
            "<g class='g'><rect id='child'/><rect id='in' fill='blue'/>"
            "<g fill='#050000'><rect id='deep'/></g></g>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(fillRed(t, "child"), 3);
    EXPECT_EQ(fillRed(t, "in"), 3);
    EXPECT_EQ(fillRed(t, "deep"), 5);
    EXPECT_EQ(t.find("child")->properties.strokeWidth.value, intToFixed(7));
}

// The rect is read before the sheet that styles it, and that sheet sits inside a nested group, so
// neither position nor depth may limit what a sheet reaches. The text/plain element has to be
// ignored: its rule comes later with equal specificity and would give 9.
TEST(StyleCascade, SheetAfterTheElementsItStylesAndInsideCdata) {
    BuiltTree t(
        svg("<rect id='a' class='x'/><g><style type='text/css'><![CDATA[ .x{fill:#020000} "
            "]]></style></g><style type='text/plain'>.x{fill:#090000}</style>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(fillRed(t, "a"), 2);
}

// Replacing differs from combining in the e term: scale(2) alone leaves it at 0, while
// translate(5) multiplied in would make it 5 or 10, depending on the order.
TEST(StyleCascade, TransformFromTheSheetReplacesTheAttribute) {
    BuiltTree t(
        svg("<style>#a{transform:scale(2)}</style><rect id='a' transform='translate(5)'/>"));
    ASSERT_NE(t.root, nullptr);
    Element *a = t.find("a");
    ASSERT_NE(a->transform, nullptr);
    EXPECT_EQ(a->transform->a, intToFixed(2));
    EXPECT_EQ(a->transform->e, 0);
}

// One tree, each selector against it: which of the ids it styles.
// The ids among `ids` that `selector` styles (stroke-width 7), in order.
std::string styledBy(const std::string &selector, const std::string &tree,
                     const std::vector<const char *> &ids) {
    BuiltTree t(svg("<style>" + selector + "{stroke-width:7}</style>" + tree));
    // The helper reports a failed load or a missing id as text in parentheses, since an empty
    // string is a valid answer: it means that the selector styled none of the ids.
    if (!t.root) return "(no tree)";
    std::string got;
    for (const char *id : ids) {
        Element *e = t.find(id);
        if (!e) return std::string("(no ") + id + ")";
        // Stroke width inherits, so the value alone would also count descendants of a match. The
        // state test prevents that: *:nth-child(2n+1) styles g2, and r3 inside it inherits the 7
        // but must not be listed.
        if (e->properties.strokeWidthState == kStateSpecified &&
            e->properties.strokeWidth.value == intToFixed(7))
            got += got.empty() ? id : std::string(" ") + id;
    }
    return got;
}

TEST(StyleSelectors, MatchingTable) {
    const std::string tree =
        "<g id='g1' class='outer box'>"
        "<rect id='r1' class='a b' x='1' data-k='en-US'/>"
        "<circle id='c1' class='b' r='2'/>"
        "<g id='g2'><rect id='r2' class='a' data-k='fr'/><rect id='r3' data-k='xyz-end'/></g>"
        "<ellipse id='e1'/><circle id='c2'/>"
        "</g><rect id='r4' class='A'/>";
    // Document order. The expected strings below are compared as whole text, so their ids must
    // follow this order, joined by single spaces.
    const std::vector<const char *> ids = {"g1", "r1", "c1", "g2", "r2", "r3", "e1", "c2", "r4"};
    struct Case {
        const char *selector;
        const char *matches;  // the ids styled, in the order of `ids`
    };
    // Positions count every element sibling. Under the root the style element is child 1, g1 child
    // 2 and r4 child 3. Inside g1, r1 is child 1, c1 child 2, g2 child 3, e1 child 4 and c2 child
    // 5. That is why 2n+1 picks r1, g2 and c2 there, r2 inside g2, and r4 outside. Adding an
    // element to the tree shifts these results.
    const Case cases[] = {
        {"rect", "r1 r2 r3 r4"},
        {"*", "g1 r1 c1 g2 r2 r3 e1 c2 r4"},
        {".a", "r1 r2"},
        {".a.b", "r1"},
        {".A", "r4"},
        {"#r3", "r3"},
        {"[x]", "r1"},
        {"[data-k=fr]", "r2"},
        {"[data-k='FR' i]", "r2"},
        {"[class~=b]", "r1 c1"},
        {"[data-k|=en]", "r1"},
        {"[data-k^=xy]", "r3"},
        {"[data-k$=end]", "r3"},
        {"[data-k*=z-e]", "r3"},
        {"g rect", "r1 r2 r3"},
        {"g > rect", "r1 r2 r3"},
        {"svg > rect", "r4"},
        {".outer > g > rect", "r2 r3"},
        {"#g1 g rect.a", "r2"},
        {"rect + circle", "c1"},
        {"ellipse + circle", "c2"},
        {"rect ~ circle", "c1 c2"},
        {"g ~ *", "e1 c2 r4"},
        {"rect:first-child", "r1 r2"},
        {"rect:last-child", "r3 r4"},
        {"circle:nth-child(2)", "c1"},
        {"*:nth-child(2n+1)", "r1 g2 r2 c2 r4"},  // the style element is first
        {"g > :nth-last-child(1)", "r3 c2"},
        {"rect:first-of-type", "r1 r2 r4"},
        {"circle:nth-of-type(2)", "c2"},
        {":root > rect", "r4"},
        {".box rect, #e1", "r1 r2 r3 e1"},
        {"g   >   rect + rect", "r3"},
        {"a rect", ""},
        {"rect:hover", ""},          // dynamic: never matches
        {"rect, rect::before", ""},  // one invalid selector drops the list
        {"rect > > circle", ""},
    };
    // Each selector gets a freshly built tree, so no style carries over from one case to the next.
    for (const Case &c : cases) EXPECT_EQ(styledBy(c.selector, tree, ids), c.matches) << c.selector;
}

TEST(StyleSelectors, StructuralPseudoClassesAndNegation) {
    // Of-type positions count siblings of the same type on both sides;
    // :empty takes neither elements nor text (white space is text, a
    // comment is not); :not() takes a list of compounds.
    const std::string tree =
        "<g id='p1'><rect id='a1'/><circle id='b1'/><rect id='a2' class='x'/>"
        "<circle id='b2'/><rect id='a3'/></g>"
        "<g id='p2'><rect id='a4'/></g><g id='p3'> </g><g id='p4'><!-- note --></g>"
        "<g id='p5'></g><text id='t1'>hi</text>";
    // The svg root and the style element have no id and are not listed, so a selector may match
    // them without any effect on the expected strings.
    const std::vector<const char *> ids = {"p1", "a1", "b1", "a2", "b2", "a3",
                                           "p2", "a4", "p3", "p4", "p5", "t1"};
    struct Case {
        const char *selector;
        const char *matches;
    };
    // In p1 the rects are a1, a2, a3 and the circles b1, b2. Counting from the end, a2 is the
    // second rect and b1 the second circle. Counting all five children from the end, the odd
    // positions are a3, a2 and a1. In the unclosed case the block added by styledBy() falls inside
    // the open parenthesis, so no rule is left to apply.
    const Case cases[] = {
        {"rect:last-of-type", "a3 a4"},
        {":not(rect):only-of-type", "t1"},
        {"circle:only-of-type", ""},
        {"circle:last-of-type", "b2"},
        {"rect:only-of-type", "a4"},
        {"g:only-of-type", ""},
        {"text:only-of-type", "t1"},
        {"rect:nth-of-type(odd)", "a1 a3 a4"},
        {"rect:nth-last-of-type(2)", "a2"},
        {"circle:nth-last-of-type(even)", "b1"},
        {"g > :nth-last-child(odd)", "a1 a2 a3 a4"},
        {"g:first-of-type", "p1"},
        {"g:last-of-type", "p5"},
        {"g:empty", "p4 p5"},
        {":empty", "a1 b1 a2 b2 a3 a4 p4 p5"},
        {"rect:not(.x)", "a1 a3 a4"},
        {":not(g):not(rect)", "b1 b2 t1"},
        {"rect:not(:first-child)", "a2 a3"},
        {"circle:not(:last-of-type)", "b1"},
        {":not(#a1, .x, g, text)", "b1 b2 a3 a4"},
        {":not( rect , circle ) > rect", "a1 a2 a3 a4"},
        {"rect:not(g rect)", ""},    // a combinator inside: invalid
        {"rect:not(:not(.x))", ""},  // nested negation: invalid
        {"rect:not()", ""},
        {"rect:not(.x", ""},  // unclosed
        {"rect:not(::before)", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(styledBy(c.selector, tree, ids), c.matches) << c.selector;
}

TEST(StyleSelectors, SpecificityOrdersMatches) {
    // (1,0,0) > (0,2,1) > (0,1,1) > (0,0,2) > (0,0,1), whatever their order.
    BuiltTree t(
        svg("<style>#x{fill:#050000} rect.a.b{fill:#040000} g rect{fill:#020000}"
            "rect{fill:#010000} rect.a{fill:#030000}</style>"
            "<g><rect id='x' class='a b'/><rect id='y' class='a b'/>"
            "<rect id='z' class='a'/><rect id='w'/></g><rect id='v'/>"));
    // The sheet is not sorted by weight, so order alone would give other results. The last rule,
    // rect.a, matches x and y as well, yet they keep 5 and 4. For w, "g rect" wins with two types
    // over the later "rect" with one, and v lies outside the group, so only "rect" reaches it.
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(fillRed(t, "x"), 5);
    EXPECT_EQ(fillRed(t, "y"), 4);
    EXPECT_EQ(fillRed(t, "z"), 3);
    EXPECT_EQ(fillRed(t, "w"), 2);
    EXPECT_EQ(fillRed(t, "v"), 1);
    // :not() weighs as its most specific argument; the pseudo-classes as
    // classes.
    BuiltTree n(
        svg("<style>rect:not(#zz, .q){fill:#050000} rect.a.b{fill:#040000}"
            "rect:first-child:not(.q){fill:#030000} rect.a{fill:#020000}</style>"
            "<g><rect id='x' class='a b'/><rect id='y' class='a'/></g>"));
    // No element is called zz, but the id inside :not() still counts: the first rule weighs
    // (1,0,1) and beats the later class rules, which reach (0,2,1) at most.
    ASSERT_NE(n.root, nullptr);
    EXPECT_EQ(fillRed(n, "x"), 5);
    EXPECT_EQ(fillRed(n, "y"), 5);
}

TEST(StyleRecovery, BadDeclarationsUnknownAtRulesAndUnclosedBlocks) {
    struct Case {
        const char *name;
        const char *sheet;
        int expected;  // red of #a's fill; 1 is the attribute's
    };
    // 2 is the declaration that has to survive. 9 marks one that has to be dropped, and a result
    // of 1 means the sheet set no fill at all. In the unclosed string case the line feed ends the
    // string, so the next semicolon closes only that declaration. In the escaped selector, \61 is
    // the code of the letter a and the space after it ends the escape, which makes the selector
    // #a.
    const Case cases[] = {
        {"bad declaration skipped", "#a{fill;color:red;fill:#020000}", 2},
        {"declaration without colon", "#a{fill #090000; fill:#020000}", 2},
        {"a '!' that is not important", "#a{fill:#090000 ! bold} ", 1},
        {"unknown property", "#a{flil:#090000;fill:#020000}", 2},
        {"block inside a bad declaration", "#a{x:{fill:#090000;};fill:#020000}", 2},
        {"unknown at-rule with a block", "@foo bar{#a{fill:#090000}} #a{fill:#020000}", 2},
        {"unknown at-rule without a block", "@charset 'x'; #a{fill:#020000}", 2},
        {"@import loads nothing", "@import url(other.css); #a{fill:#020000}", 2},
        {"@font-face is skipped", "@font-face{font-family:x;src:url(font.woff)} #a{fill:#020000}",
         2},
        {"unclosed block ends with the text", "#a{fill:#020000", 2},
        {"unclosed string", "#a{fill:#090000;x:'abc\n;fill:#020000}", 2},
        {"comments anywhere", "/*x*/#a/*y*/{/*z*/fill/**/:/**/#020000/**/}", 2},
        {"CDO and CDC are ignored", "<!-- #a{fill:#020000} -->", 2},
        {"external url names nothing", "#a{fill:url(other.svg#g) }", 1},
        {"escaped selector", "#\\61 {fill:#020000}", 2},
        {"a stray closer starts a rule that is dropped", "} #a{fill:#090000} #a{fill:#020000}", 2},
        {"prelude without block", "#a{fill:#020000} #a", 2},
        {"@media screen applies", "@media screen{#a{fill:#020000}}", 2},
        {"@media print does not", "@media print{#a{fill:#090000}}", 1},
        {"@media width query", "@media (min-width:100px) and (max-width:300px){#a{fill:#020000}}",
         2},
        {"@media failing query", "@media all and (min-width:1000px){#a{fill:#090000}}", 1},
        {"@media not", "@media not print{#a{fill:#020000}}", 2},
    };
    for (const Case &c : cases) {
        // The attribute supplies the 1 to fall back on, and as the weakest origin it yields to any
        // sheet rule that applies.
        BuiltTree t(
            svg(std::string("<style>") + c.sheet + "</style><rect id='a' fill='#010000'/>"));
        ASSERT_NE(t.root, nullptr) << c.name;
        EXPECT_EQ(fillRed(t, "a"), c.expected) << c.name;
    }
}

TEST(StyleRecovery, MediaAttributeOfTheStyleElement) {
    // A media list applies as soon as one of its queries matches, so "screen, print" styles b
    // while "print" alone leaves a with its attribute.
    BuiltTree t(
        svg("<style media='print'>#a{fill:#090000}</style>"
            "<style media='screen, print'>#b{fill:#020000}</style>"
            "<rect id='a' fill='#010000'/><rect id='b' fill='#010000'/>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(fillRed(t, "a"), 1);
    EXPECT_EQ(fillRed(t, "b"), 2);
}

TEST(StyleTokenizer, TokensOfCssSyntax) {
    // The text holds each error form next to its valid one. The space in url(a b) is not followed
    // by the closing parenthesis, which makes it a bad url. The string opened before "bad" stops
    // at the line feed, which then comes out as a whitespace token. The last seven characters are
    // "<!--" directly followed by "-->".
    const char text[] =
        "a.b#c-d{x:12.5e1px -.5% url( x.png ) url(a b) \"s\\\"q\" 'bad\n}@m <!---->";
    // sizeof counts the terminating zero, so one is taken off to keep it out of the input.
    CssTokenizer tokens(text, (int32_t)sizeof text - 1);
    std::string kinds;
    // Token types are joined into one string of numbers so that a single comparison covers kinds,
    // order and count. The end token stops the loop and is not part of the string.
    for (CssToken t = tokens.next(); t.type != kCssEnd; t = tokens.next())
        kinds += std::to_string(t.type) + ",";
    const std::string expected =
        std::to_string(kCssIdent) + "," + std::to_string(kCssDelim) + "," +
        std::to_string(kCssIdent) + "," + std::to_string(kCssHash) + "," +
        std::to_string(kCssOpenBrace) + "," + std::to_string(kCssIdent) + "," +
        std::to_string(kCssColon) + "," + std::to_string(kCssDimension) + "," +
        std::to_string(kCssWhitespace) + "," + std::to_string(kCssPercentage) + "," +
        std::to_string(kCssWhitespace) + "," + std::to_string(kCssUrl) + "," +
        std::to_string(kCssWhitespace) + "," + std::to_string(kCssBadUrl) + "," +
        std::to_string(kCssWhitespace) + "," + std::to_string(kCssString) + "," +
        std::to_string(kCssWhitespace) + "," + std::to_string(kCssBadString) + "," +
        std::to_string(kCssWhitespace) + "," + std::to_string(kCssCloseBrace) + "," +
        std::to_string(kCssAtKeyword) + "," + std::to_string(kCssWhitespace) + "," +
        std::to_string(kCssCdo) + "," + std::to_string(kCssCdc) + ",";
    EXPECT_EQ(kinds, expected);

    // Numbers are kept in thousandths: 12.5e1 is 125, stored as 125000. Decoding a dimension token
    // yields its unit, not its digits.
    CssTokenizer numbers("12.5e1px", 8);
    CssToken n = numbers.next();
    EXPECT_EQ(n.milli, 125000);
    char name[16];
    ASSERT_TRUE(numbers.decode(n, name, sizeof name));
    EXPECT_STREQ(name, "px");
    // The seven characters are \41, a space, B and an escaped quote. 41 is the hex code of A, and
    // the space belongs to the escape, so it is missing from the decoded name.
    CssTokenizer escaped("\\41 B\\\"", 7);
    CssToken e = escaped.next();
    ASSERT_TRUE(escaped.decode(e, name, sizeof name));
    EXPECT_STREQ(name, "AB\"");
}

// n must not be negative, because the cast in reserve() would turn it into an enormous size. Zero
// gives an empty string.
std::string repeat(const std::string &s, int n) {
    std::string out;
    out.reserve(s.size() * (size_t)n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(StyleLimits, HostileSheetsAreRefusedAndTheDocumentStillLoads) {
    {  // 100,000 rules: past the rule bound
        std::string sheet;
        // Every rule has a class of its own and .c5 fits the rect, so the fill would read 255 if
        // even the early rules were kept. The expected 1 and the null sheet show that passing this
        // bound discards the whole sheet.
        for (int i = 0; i < 100000; ++i) sheet += ".c" + std::to_string(i) + "{fill:red}";
        BuiltTree t(svg("<style>" + sheet + "</style><rect id='a' class='c5' fill='#010000'/>"));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(fillRed(t, "a"), 1);
        EXPECT_EQ(t.engine->styleSheet, nullptr);
        EXPECT_NE(t.engine->styleNotice, nullptr);
    }
    {  // 2 MB of text: past the size bound, across several style elements
        // The padding is 13 characters, so one element holds about 260,000 and the eight together
        // about 2,080,000. The bound therefore applies to the sum, and the #a rules of the earlier
        // elements are dropped along with the rest.
        std::string part = "<style>" + repeat("/* padding */", 20000) + "#a{fill:red}</style>";
        BuiltTree t(svg(repeat(part, 8) + "<rect id='a' fill='#010000'/>"));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(fillRed(t, "a"), 1);
        EXPECT_STREQ(t.engine->styleNotice, kStyleTooLargeText);
    }
    {  // a selector of 10,000 compound parts: that rule is refused, the rest applies
        // 9999 groups plus the rect make the 10,000 compounds. Unlike the two limits above, this
        // one costs only the offending rule: the fill of 2 shows that the next rule applies, and
        // the notice records the refusal.
        BuiltTree t(svg("<style>" + repeat("g ", 9999) + "rect{fill:red} #a{fill:#020000}</style>" +
                        "<rect id='a' fill='#010000'/>"));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(fillRed(t, "a"), 2);
        EXPECT_STREQ(t.engine->styleNotice, kStyleTooDeepText);
    }
    {  // a :not() of 40 compounds: refused as too deep
        // The list runs from .n0 to .n39. The notice is what tells that the rule was refused,
        // since #a outweighs it and gives 2 in either case.
        std::string list = ".n0";
        for (int i = 1; i < 40; ++i) list += ", .n" + std::to_string(i);
        BuiltTree t(svg("<style>rect:not(" + list + "){fill:red} #a{fill:#020000}</style>" +
                        "<rect id='a' fill='#010000'/>"));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(fillRed(t, "a"), 2);
        EXPECT_STREQ(t.engine->styleNotice, kStyleTooDeepText);
    }
    {  // deep nesting of blocks and brackets, and a huge compound
        // The first closing brace after the 15,000 openers matches only the innermost one. The
        // others stay open to the end of the sheet, so the text that looks like a second #a rule
        // is still part of the value of x.
        BuiltTree t(svg("<style>#a{x:" + repeat("([{", 5000) + "} #a{fill:#020000}" +
                        repeat(".k", 5000) + "{fill:red}</style><rect id='a' fill='#010000'/>"));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(fillRed(t, "a"), 1);  // the unclosed value swallows the rest
    }
}

TEST(StyleLimits, ManyCombinatorsOverADeepTreeStayLinear) {
    // Descendant and sibling selectors over 500 nested groups of 20
    // siblings: every combinator is answered from the kept bits.
    std::string sheet;
    // All 200 rules have the same specificity, so the last one that matches decides. Only k0 to
    // k19 occur in the tree, so rules from 20 upwards add matching work without styling anything.
    for (int i = 0; i < 200; ++i)
        sheet += "g g .k" + std::to_string(i) +
                 " ~ rect + rect{stroke-width:" + std::to_string(i % 7 + 1) + "}";
    std::string body;
    for (int d = 0; d < 500; ++d) {
        body += "<g>";
        for (int s = 0; s < 20; ++s) body += "<rect class='k" + std::to_string(s) + "'/>";
    }
    // Placed before the groups are closed, this rect is the last child of the innermost one. Its
    // direct predecessor is k19, which must itself follow the .k element, so 18 is the highest
    // rule that fits: 18 % 7 + 1 is 5.
    body += "<rect id='last'/>";
    for (int d = 0; d < 500; ++d) body += "</g>";
    BuiltTree t(svg("<style>" + sheet + "</style>" + body));
    ASSERT_NE(t.root, nullptr);
    ASSERT_NE(t.find("last"), nullptr);
    // The last rect follows k19's sibling chain: .k17 ~ rect + rect matches
    // (k18 is a rect preceded by k17); the highest-ordered match wins.
    EXPECT_EQ(t.find("last")->properties.strokeWidth.value, intToFixed(18 % 7 + 1));
}

TEST(StyleLimits, OfTypePositionsOverWideParentsAreCountedOnce) {
    // 30,000 siblings of three types under one parent, of-type and
    // negated rules: the positions come from one count of the document.
    std::string body = "<g>";
    const char *kinds[] = {"rect", "circle", "ellipse"};
    // The kinds rotate by i % 3. Rects sit on multiples of three, so the last ones are 29997,
    // 29994 and 29991, and the second circle is 4, after 1. Changing the total or the order of the
    // kinds means working out the three id positions again.
    for (int i = 0; i < 30000; ++i) {
        body += "<";
        body += kinds[i % 3];
        if (i == 29991) body += " id='r'";  // the third rect from the end
        if (i == 4) body += " id='c'";      // the second circle
        if (i == 29996) body += " id='e'";  // an ellipse, one of many
        body += "/>";
    }
    body += "</g>";
    BuiltTree t(
        svg("<style>rect:nth-last-of-type(3){fill:#030000}"
            "circle:nth-of-type(2):not(:last-of-type){fill:#020000}"
            "g > :not(rect):only-of-type{fill:red}</style>" +
            body));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(fillRed(t, "r"), 3);
    EXPECT_EQ(fillRed(t, "c"), 2);
    // The ellipse has thousands of siblings of its type, so :only-of-type must fail. It keeps the
    // initial black fill, which reads as 0, where a match would give 255.
    EXPECT_EQ(fillRed(t, "e"), 0);
}

}  // namespace
}  // namespace tessel
