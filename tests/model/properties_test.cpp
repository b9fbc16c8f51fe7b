/*
 * Builds small SVG trees and checks the property values that elements hold after parsing,
 * inheritance and resolution. A typical test wraps markup with svg(), hands it to BuiltTree and
 * looks elements up by id. Several tests then act on the built tree: they write through
 * animatedValuePointer and carry the change down with inheritProperty or attributeChanged, or they
 * run a pass such as updateTransform, countVisible or resolveReferences before reading what it
 * leaves behind. Numbers are compared in the Fixed scale, where 32768 stands for one.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "model/animation.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// Fixed has 15 fraction bits, so F(1) is 32768 and F(0.5) is 16384. The cast truncates toward
// zero, so a tenth becomes 3276, not 3277.
constexpr Fixed F(double v) { return (Fixed)(v * 32768.0); }

// The size of 200 by 100 is part of the expectations: RelativeLengths derives its stroke
// percentage from it.
std::string svg(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>" + body + "</svg>";
}

TEST(Cascade, EngineStyleDefaults) {
    Engine e;
    EXPECT_EQ(e.style.fillKind, kPaintColor);
    EXPECT_EQ(e.style.fillState, kStateSpecified);
    EXPECT_EQ(e.style.fill.color.red, 0);
    EXPECT_EQ(e.style.fill.color.alpha, 255);
    EXPECT_EQ(e.style.stroke.color.red, 205);
    EXPECT_EQ(e.style.strokeWidth.value, F(1));
    EXPECT_EQ(e.style.opacity, F(1));
    PropertySet fresh;
    // A bare set starts at opacity 0 while the engine's style has 1. Opacity is passed down as a
    // product, so a bare set used as a parent without an opacity would make everything below it
    // transparent.
    EXPECT_EQ(fresh.opacity, 0);
    EXPECT_EQ(fresh.fontSize.value, F(10));
    EXPECT_EQ(fresh.strokeMiterLimit, F(4));
    EXPECT_EQ(fresh.inClipContent, 2);
}

// Two values are kept. ownOpacity is what the element wrote, or 1 when it wrote nothing usable,
// and opacity is that times the parent's. So 'eighth' has an ownOpacity of 0.5 but an opacity of
// 0.5 * 0.5 * 0.5 = 0.125.
TEST(Cascade, OpacityMultipliesDownTheTreeAndIsClampedAtUse) {
    BuiltTree t(
        svg("<g fill='red' opacity='0.5'><rect id='half'/><rect id='quarter' opacity='0.5'/>"
            "<g opacity='0.5'><rect id='eighth' opacity='0.5'/></g></g>"
            "<rect id='full' fill='red'/>"
            "<rect id='over' opacity='2' fill-opacity='3'/>"
            "<rect id='neg' opacity='-0.5'/><rect id='junk' opacity='abc'/>"));
    ASSERT_NE(t.root, nullptr);
    struct Case {
        const char *id;
        Fixed own;
        uint8_t alpha;  // of an opaque fill
    } cases[] =
        {
            {"half", F(1), 128}, {"quarter", F(0.5), 64}, {"eighth", F(0.5), 32},
            {"full", F(1), 255}, {"over", F(2), 255},     {"neg", F(-0.5), 0},
            {"junk", F(1), 255},  // no number: the attribute is ignored
        };
    for (const Case &c : cases) {
        const PropertySet &p = t.find(c.id)->properties;
        // Stored as written; clamped only where used.
        EXPECT_EQ(p.ownOpacity, c.own) << c.id;
        // The product is scaled to 255 and rounded to nearest: 0.5 gives 127.5 and so 128, 0.25
        // gives 63.75 and so 64. Out of range products end at 0 or 255.
        EXPECT_EQ(paintAlpha(p.fillOpacity, p.opacity), c.alpha) << c.id;
    }
    EXPECT_EQ(t.find("half")->properties.fill.color.red, 255);
}

// An unusable fill acts like an absent one: 'unknown' and 'short' end up with the same state and
// red as 'plain', with both bits set because the value was specified, but on the group. 'none' and
// currentColor have states of their own yet keep the kind kPaintColor, so the kind alone does not
// tell whether there is a colour to use.
TEST(Cascade, PaintStatesTable) {
    BuiltTree t(
        svg("<g fill='red' stroke='blue'>"
            "<rect id='inherit' fill='inherit'/><rect id='unknown' fill='nocolour'/>"
            "<rect id='short' fill='#12'/><rect id='none' fill='none'/>"
            "<rect id='current' fill='currentColor' color='lime'/>"
            "<rect id='hex' fill=' #00ff00 '/><rect id='plain'/></g>"
            "<rect id='exact' stroke='rgb(205,205,205)'/>"));
    ASSERT_NE(t.root, nullptr);
    struct Case {
        const char *id;
        uint8_t state;
        uint8_t kind;
        uint8_t red, green;
    } cases[] = {
        {"inherit", kStateSpecified | kStateFromParent, kPaintColor, 255, 0},
        {"unknown", kStateSpecified | kStateFromParent, kPaintColor, 255, 0},  // invalid: ignored
        {"short", kStateSpecified | kStateFromParent, kPaintColor, 255, 0},
        {"none", kStateNone, kPaintColor, 0, 0},
        {"current", kStateCurrentColor, kPaintColor, 0, 0},
        {"hex", kStateSpecified, kPaintColor, 0, 255},
        {"plain", kStateSpecified | kStateFromParent, kPaintColor, 255, 0},
    };
    for (const Case &c : cases) {
        const PropertySet &p = t.find(c.id)->properties;
        EXPECT_EQ(p.fillState, c.state) << c.id;
        EXPECT_EQ(p.fillKind, c.kind) << c.id;
        // The red and green columns count only for states with the specified bit; for other rows
        // they are fillers.
        if (c.state & kStateSpecified) {
            EXPECT_EQ(p.fill.color.red, c.red) << c.id;
            EXPECT_EQ(p.fill.color.green, c.green) << c.id;
        }
        // Only the group sets a stroke, so blue here shows that reading a fill, valid or not,
        // leaves the inherited stroke alone.
        EXPECT_EQ(p.stroke.color.blue, 255) << c.id;
    }
    const PropertySet &cur = t.find("current")->properties;
    EXPECT_EQ(cur.color.green, 255);
    const PropertySet &exact = t.find("exact")->properties;
    EXPECT_EQ(exact.stroke.color.red, 205);  // the no-stroke marker colour
}

// The style text has to win from either side: storing values simply in document order would turn
// 'styleFirst' red. The later elements hold damaged or unusual declaration lists, where one bad
// declaration must not cost its neighbours.
TEST(Cascade, StyleAttributeWinsOverPresentationAttributesInAnyOrder) {
    BuiltTree t(
        svg("<rect id='both' style='fill: blue; stroke-width: 3'/>"
            "<text id='bold' style='font-weight: bold'/>"
            "<rect id='attrFirst' fill='red' style='fill:blue'/>"
            "<rect id='styleFirst' style='fill:blue' fill='red' stroke='lime'/>"
            "<rect id='comments' style='/* fill: red */ fill: /* x */ blue; /*;*/ "
            "stroke: lime !important /* end'/>"
            "<rect id='messy' style=';; fill :green;;bogus:1;stroke-width:;opacity:0.25'/>"
            "<rect id='badStyle' style='stroke-width:3px;font-size:1qq'/>"
            "<rect id='nocolon' style='fill'/>"));
    ASSERT_NE(t.root, nullptr);
    const PropertySet &both = t.find("both")->properties;
    EXPECT_EQ(both.fill.color.blue, 255);
    EXPECT_EQ(both.strokeWidth.value, F(3));
    EXPECT_EQ(t.find("bold")->properties.fontWeight, 700);
    EXPECT_EQ(t.find("attrFirst")->properties.fill.color.blue, 255);
    const PropertySet &styleFirst = t.find("styleFirst")->properties;
    EXPECT_EQ(styleFirst.fill.color.blue, 255);
    EXPECT_EQ(styleFirst.stroke.color.green, 255);  // what style leaves, the attribute sets
    // The semicolon inside a comment does not end a declaration, and the unclosed comment runs to
    // the end of the text. '!important' is cut from the value, which leaves plain lime with the
    // ordinary specified state.
    const PropertySet &comments = t.find("comments")->properties;
    EXPECT_EQ(comments.fill.color.blue, 255);
    EXPECT_EQ(comments.fill.color.red, 0);
    EXPECT_EQ(comments.stroke.color.green, 255);
    EXPECT_EQ(comments.strokeState, kStateSpecified);
    const PropertySet &messy = t.find("messy")->properties;
    // Empty declarations, a space before the colon, an unknown name and a missing value do not
    // stop the parser, so the opacity at the end still counts. The keyword green is 128; lime is
    // the one with 255.
    EXPECT_EQ(messy.fill.color.green, 128);
    EXPECT_EQ(messy.opacity, F(0.25));
    // Invalid declarations are ignored; the element stays.
    ASSERT_NE(t.find("badStyle"), nullptr);
    // 3px is the same length as a bare 3, and the unknown unit in the font-size after it does not
    // undo it.
    EXPECT_EQ(t.find("badStyle")->properties.strokeWidth.value, F(3));
    EXPECT_NE(t.find("nocolon"), nullptr);
}

// A group's display is copied into its children, so 'under' itself reads 0. Visibility is
// inherited too, but a child can turn it back on, and an unknown keyword leaves the inherited
// value in place.
TEST(Cascade, DisplayVisibilityAndKeywordsInherit) {
    BuiltTree t(
        svg("<g display='none'><rect id='under'/></g>"
            "<g visibility='hidden'><rect id='h'/><rect id='v' visibility='visible'/>"
            "<rect id='unknown' visibility='zzz'/><rect id='inh' visibility='inherit'/></g>"
            "<g stroke-linecap='round' fill-rule='evenodd' text-anchor='end' "
            "pointer-events='none' shape-rendering='optimizeSpeed'><rect id='k'/></g>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.find("under")->properties.display, 0);
    EXPECT_EQ(t.find("h")->properties.visibility, 2);
    EXPECT_EQ(t.find("v")->properties.visibility, 1);
    EXPECT_EQ(t.find("unknown")->properties.visibility, 2);
    EXPECT_EQ(t.find("inh")->properties.visibility, 2);
    const PropertySet &k = t.find("k")->properties;
    // Keywords are stored as small numbers whose meaning depends on the property: 0 is round here,
    // but none for display.
    EXPECT_EQ(k.lineCap, 0);
    EXPECT_EQ(k.fillRule, 2);
    EXPECT_EQ(k.textAnchor, 3);
    EXPECT_EQ(k.pointerEvents, 9);
    EXPECT_EQ(k.optimizeSpeed, 1);
}

// Relative lengths are stored as resolved numbers. A stroke width of 2em uses the element's font
// size, 2 * 20 = 40, while a font size of 2ex uses the parent's, with ex as half an em: 2 * 0.5 *
// 20 = 20.
TEST(Cascade, RelativeLengths) {
    BuiltTree t(
        svg("<g font-size='20'><rect id='em' stroke-width='2em'/>"
            "<text id='ex' font-size='2ex'/><rect id='pct' stroke-width='10%'/>"
            "<g font-size='50%'><rect id='deep' stroke-width='1em'/></g></g>"
            "<rect id='plain' stroke-width='3'/>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.find("em")->properties.strokeWidth.value, F(40));
    EXPECT_EQ(t.find("em")->properties.fontSize.value, F(20));
    EXPECT_EQ(t.find("ex")->properties.fontSize.value, F(20));
    // Percentages of the viewport's normalised diagonal: here the root's,
    // 200 by 100, sqrt((200^2 + 100^2) / 2).
    EXPECT_EQ(t.find("pct")->properties.strokeWidth.value,
              fixedMul(3276, normalizedDiagonal(F(200), F(100))));
    // Pins the diagonal itself, since the check above uses the same helper on both sides:
    // sqrt(25000) is about 158.11, and a tenth of that is 15.81.
    EXPECT_NEAR(t.find("pct")->properties.strokeWidth.value / 32768.0, 15.81, 0.01);
    // A font size's percentage is of the parent's font size, not the viewport.
    EXPECT_EQ(t.find("deep")->properties.fontSize.value, F(10));
    // The em here is the element's resolved size of 10, not the outer group's 20, so the font size
    // must be settled before other lengths are.
    EXPECT_EQ(t.find("deep")->properties.strokeWidth.value, F(10));
    EXPECT_EQ(t.find("plain")->properties.strokeWidth.value, F(3));
}

// 'larger' multiplies the parent's size by 1.2 and 'smaller' divides by it, so 40 becomes 48 and
// 48 becomes 40. 'small' and 'xx-large' ignore the parent. Percentages chain: 10 * 200% * 50% is
// 10 again. The text writes no size, so each result also passes through one plain inheritance
// step.
TEST(Cascade, FontSizesRelativeToTheParent) {
    struct Case {
        const char *outer, *inner;
        double size;
    } cases[] = {
        {"40", "80%", 32},    {"40", "larger", 48},   {"48", "smaller", 40},
        {"40", "small", 13},  {"40", "xx-large", 32}, {"20", "200%", 40},
        {"20", "bigger", 20}, {"20", "-50%", 20},      // invalid: inherited
        {"200%", "50%", 10},  {"3em", "inherit", 30},  // at the root, of the initial 10
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.outer) + " / " + c.inner);
        BuiltTree t(svg(std::string("<g font-size='") + c.outer + "'><g font-size='" + c.inner +
                        "'><text id='t'>a</text></g></g>"));
        ASSERT_NE(t.find("t"), nullptr);
        // Factors such as 1.2 and 0.8 have no exact Fixed form, hence the tolerance.
        EXPECT_NEAR(t.find("t")->properties.fontSize.value / 32768.0, c.size, 0.01);
    }
}

TEST(Cascade, RelativeFontWeights) {
    // bolder and lighter go to the next usual face: normal's bolder is
    // bold, bold's lighter normal.
    struct Case {
        const char *parent, *own;
        int32_t weight;
    } cases[] = {
        {"normal", "bolder", 700}, {"bold", "lighter", 400}, {"600", "bolder", 900},
        {"600", "lighter", 400},   {"600", nullptr, 600},    {nullptr, "bolder", 700},
        {nullptr, "lighter", 100}, {"900", "bolder", 900},   {"300", "bolder", 400},
        {"800", "lighter", 700},   {"bold", "bolder", 900},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.parent ? c.parent : "-") + " " + (c.own ? c.own : "-"));
        // A null entry leaves the attribute out altogether. With no weight on the parent, bolder
        // gives 700 and lighter 100, the steps taken from 400.
        std::string g = c.parent ? std::string(" font-weight='") + c.parent + "'" : "";
        std::string own = c.own ? std::string(" font-weight='") + c.own + "'" : "";
        BuiltTree t(svg("<g" + g + "><text id='t'" + own + "/></g>"));
        ASSERT_NE(t.root, nullptr);
        EXPECT_EQ(t.find("t")->properties.resolvedFontWeight, c.weight);
    }
}

// An ancestor's heap value that an animation replaces must never leave a
// descendant pointing into freed storage.
TEST(Cascade, InheritedHeapValuesAreSharedAndImmutable) {
    BuiltTree t(
        svg("<g id='g' font-family=' Family One' stroke-dasharray='5,3'>"
            "<text id='t'/><rect id='r'/></g>"));
    ASSERT_NE(t.root, nullptr);
    Element *g = t.find("g");
    Element *text = t.find("t");
    EXPECT_STREQ(g->properties.fontFamily.get(), "Family One");
    // Compares addresses, not text: the child shares the parent's storage and holds no copy of its
    // own.
    EXPECT_EQ(text->properties.fontFamily.get(), g->properties.fontFamily.get());
    EXPECT_TRUE(g->properties.fontFamily.shared());

    // The lookup returns the address of the field as a void pointer, so the cast must name the
    // exact type that the property is stored in.
    auto *family = static_cast<SharedText *>(g->animatedValuePointer(kAttrFontFamily));
    ASSERT_EQ(family, &g->properties.fontFamily);
    // assign gives the group new storage, while the text still holds the old one. It reads "Family
    // One" until inheritProperty takes the value over again.
    ASSERT_TRUE(family->assign("Other"));
    EXPECT_STREQ(text->properties.fontFamily.get(), "Family One");
    inheritProperty(text->properties, g->properties, kAttrFontFamily);
    EXPECT_STREQ(text->properties.fontFamily.get(), "Other");

    auto *dashes = static_cast<SharedArray<Fixed> *>(g->animatedValuePointer(kAttrStrokeDasharray));
    ASSERT_NE(dashes, nullptr);
    // The rect shares this array, so mutableData must give the group a copy of its own before the
    // write. Afterwards the group has 9,3 and the rect still 5,3.
    Fixed *writable = dashes->mutableData();
    ASSERT_NE(writable, nullptr);
    writable[0] = F(9);
    const PropertySet &r = t.find("r")->properties;
    ASSERT_EQ(r.strokeDashArray.count(), 2);
    EXPECT_EQ(r.strokeDashArray.data()[0], F(5));
    // The group goes away; the leaves keep valid values.
    delete t.root;
    // The tree was deleted by hand, so the pointer is cleared to keep anything from reaching it
    // again.
    t.root = nullptr;
}

TEST(Cascade, AnimatedValuePointersMarkSpecified) {
    BuiltTree t(
        svg("<linearGradient id='lg'/><g fill='red'><rect id='r'/>"
            "<rect id='grad' fill='url(#lg)'/></g>"));
    ASSERT_NE(t.root, nullptr);
    Element *r = t.find("r");
    EXPECT_TRUE(r->properties.fillState & kStateFromParent);
    // The lookup is not a mere query: it drops the from-parent bit, so the element counts as the
    // owner of its fill from here on.
    EXPECT_EQ(r->animatedValuePointer(kAttrFill), &r->properties.fill.color);
    EXPECT_EQ(r->properties.fillState, kStateSpecified);
    // Null means that there is nothing to write to: a gradient fill has no plain colour, no dash
    // array was set, and the path data is not reachable this way on a rect. Callers have to test
    // for it.
    EXPECT_EQ(t.find("grad")->animatedValuePointer(kAttrFill), nullptr);
    EXPECT_EQ(r->animatedValuePointer(kAttrStrokeDasharray), nullptr);
    EXPECT_EQ(r->animatedValuePointer(kAttrD), nullptr);
    // The rect wrote no transform, yet the animation gets an identity matrix to write into.
    auto *m = static_cast<Matrix *>(r->animatedValuePointer(kTransformCode));
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(isIdentity(*m));
    EXPECT_NE(r->animatedValuePointer(kMotionCode), nullptr);
}

TEST(Cascade, TransformsAndConditions) {
    BuiltTree t(
        svg("<g id='g' transform='translate(10,20)'><rect id='r' transform='scale(2)'/></g>"
            "<rect id='ident' transform='translate(0)'/>"
            "<rect id='lang' systemLanguage='fr'/><rect id='en' systemLanguage='en-GB'/>"
            "<rect id='ext' requiredExtensions='http://example.org/x'/>"));
    ASSERT_NE(t.root, nullptr);
    // No matrix is kept for a transform that amounts to identity, so null can occur even where the
    // attribute was written.
    EXPECT_EQ(t.find("ident")->transform, nullptr);
    // This pass fills in ctm, so it has to run before the checks below.
    t.root->updateTransform(nullptr);
    Element *r = t.find("r");
    // The child's matrix applies inside the parent's, so scale(2) leaves the offset at 10,20. The
    // other order would give 20,40.
    EXPECT_EQ(r->ctm.a, F(2));
    EXPECT_EQ(r->ctm.e, F(10));
    EXPECT_EQ(r->ctm.f, F(20));
    // Elements whose conditions fail are dropped from the tree.
    EXPECT_EQ(t.find("lang"), nullptr);
    EXPECT_EQ(t.find("en")->conditionsPass, 1);
    EXPECT_EQ(t.find("ext"), nullptr);
}

TEST(Cascade, AncestorChangeReachesInheritingDescendants) {
    BuiltTree t(
        svg("<g id='g' fill='red' opacity='0.5'><rect id='a'/><rect id='b' fill='blue'/></g>"));
    ASSERT_NE(t.root, nullptr);
    Element *g = t.find("g");
    auto *fill = static_cast<Color *>(g->animatedValuePointer(kAttrFill));
    ASSERT_NE(fill, nullptr);
    *fill = {0, 255, 0, 255};
    *static_cast<Fixed *>(g->animatedValuePointer(kAttrOpacity)) = F(0.25);
    // The new values are written first, then attributeChanged carries each attribute down. 'a'
    // takes the green and 1 * 0.25, while 'b' has a fill of its own and stays blue.
    g->attributeChanged(0, &t.engine->style, kAttrFill, t.engine);
    g->attributeChanged(0, &t.engine->style, kAttrOpacity, t.engine);
    EXPECT_EQ(t.find("a")->properties.fill.color.green, 255);
    EXPECT_EQ(t.find("a")->properties.opacity, F(0.25));
    EXPECT_EQ(t.find("b")->properties.fill.color.blue, 255);
}

// The hidden rect is not counted, and display none removes the group together with its two rects.
TEST(Cascade, VisibleCount) {
    BuiltTree t(svg("<rect/><rect visibility='hidden'/><g display='none'><rect/><rect/></g>"));
    ASSERT_NE(t.root, nullptr);
    t.root->countVisible(t.engine);
    EXPECT_EQ(t.engine->visibleCount, 2);  // the root and one rect
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// A font that answers to its family name.
struct NamedFont : ContainerElement {
    // Only the pointer is kept, so the name must outlive the font, as string literals do.
    explicit NamedFont(const char *family) : ContainerElement(kKindFont), family(family) {}
    Element *findById(const char *name, int32_t filter) override {
        // Counted before the match is tested, so searches for other families add to it too. It is
        // the number of searches that reached this font, not of hits.
        ++lookups;
        return filter == kKindFont && keywordEquals(family, name) ? this : nullptr;
    }
    const char *family;
    int lookups = 0;
};

TEST(References, FontFamiliesResolveOncePerFamily) {
    BuiltTree t(
        svg("<g font-family='Alpha'><text id='a1'/><text id='a2'/>"
            "<text id='b' font-family='Beta'/><text id='a3'/></g>"
            "<text id='none' font-family='Gamma'/>"));
    ASSERT_NE(t.root, nullptr);
    auto *alpha = new NamedFont("Alpha");
    auto *beta = new NamedFont("Beta");
    appendDefinition(t.engine, alpha);
    appendDefinition(t.engine, beta);
    // The fonts were added after the tree was built, so this pass has to run before any element
    // can point to them.
    t.root->resolveReferences(&t.engine->style, t.engine, kFindAny);
    EXPECT_EQ(t.find("a1")->properties.fontElement, alpha);
    EXPECT_EQ(t.find("a3")->properties.fontElement, alpha);
    EXPECT_EQ(t.find("b")->properties.fontElement, beta);
    EXPECT_EQ(t.find("none")->properties.fontElement, nullptr);
    // A family without a font leaves a null element but the specified state, so the state alone
    // does not prove that a font was found.
    EXPECT_EQ(t.find("none")->properties.fontElementState, kStateSpecified);
    // Alpha, Beta, Alpha again after Beta, Gamma: four walks, not one per element.
    EXPECT_EQ(alpha->lookups, 4);
    // A new definition invalidates what was found before.
    auto *gamma = new NamedFont("Gamma");
    appendDefinition(t.engine, gamma);
    t.find("none")->resolveReferences(&t.engine->style, t.engine, kFindAny);
    EXPECT_EQ(t.find("none")->properties.fontElement, gamma);
}

}  // namespace
}  // namespace tessel
