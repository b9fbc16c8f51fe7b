// Every presentation property through its three uses: parsed onto a parent,
// copied down by the cascade, and handed to an animation. The expectations
// name the storage directly, so a row pointing at the wrong field, state,
// parser or animation rule fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "model/property_table.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// The fractions used below are halves and quarters, which Fixed holds exactly, so results can be
// compared for equality.
constexpr Fixed F(double v) { return (Fixed)(v * 32768.0); }

// The readValue overloads turn each storage type into one int64_t, so a single table column can
// hold the expected value of any property. The compiler picks the overload from the member's type.
int64_t readValue(uint8_t v) { return v; }
int64_t readValue(int32_t v) { return v; }
// The unit goes into the high 32 bits and the number into the low ones. The unsigned cast matters
// for negative numbers: F(-4) is -131072, and its sign bits would otherwise overwrite the unit.
int64_t readValue(const Length &l) { return (int64_t)l.unit << 32 | (uint32_t)l.number; }
int64_t readValue(const Rgb &c) { return c.red << 16 | c.green << 8 | c.blue; }
int64_t readValue(const PaintValue &p) {
    return p.color.red << 24 | p.color.green << 16 | p.color.blue << 8 | p.color.alpha;
}
// Multiplying by 31 at each step makes the order of entries count, and the last two digits hold
// the length. For 4,2,1 the sum is 128024576, so the result is 12802457603. An empty array gives
// 0.
int64_t readValue(const SharedArray<Fixed> &a) {
    int64_t sum = 0;
    for (int32_t i = 0; i < a.count(); ++i) sum = sum * 31 + a.data()[i];
    return sum * 100 + a.count();
}
// Hashes the characters rather than the pointer, so equal texts in different storage compare
// equal. Unset text gives 0.
int64_t readValue(const SharedText &t) {
    return t.get() ? (int64_t)std::hash<std::string>()(t.get()) : 0;
}
// A reference is compared by identity, as the address of the element it points to; null gives 0.
int64_t readValue(Element *e) { return e ? (int64_t)(intptr_t)e : 0; }

// The member is a template argument, so each use, such as at<&P::fill>, is a plain function that
// fits the table's function pointer column. The result is untyped to match what
// animatedValuePointer returns.
template <auto Member>
void *at(PropertySet &p) {
    return &(p.*Member);
}
template <auto Member>
int64_t value(const PropertySet &p) {
    return readValue(p.*Member);
}

// The decorations drawn for the element's text: its own and those declared
// around it (which the cascade keeps apart in the high bits).
int64_t appliedDecorations(const PropertySet &p) {
    // A parent's own underline is 1. In the child it sits three bits higher, as 8, and 8 >> 3 is 1
    // again, so parent and child read alike. The mask keeps the three low flags.
    return (p.textDecoration | p.textDecoration >> 3) & 7;
}

// What a lookup for animation must do: kNo returns null, kMarks returns the storage and sets the
// state to specified, kKeeps returns the storage and leaves the state as it was.
enum Animated { kNo, kMarks, kKeeps };

// One row of expectations. storage gives the address that an animation must receive, and read
// gives the comparable value. They are separate because text-decoration is read through a helper
// that merges two groups of bits.
struct PropertyCase {
    const char *name;
    const char *text;
    void *(*storage)(PropertySet &);
    int64_t (*read)(const PropertySet &);
    // The values -1 and -2 are markers: the test replaces them with the addresses of the clipPath
    // and the mask, which are not known until the tree is built.
    int64_t expected;
    uint8_t PropertySet::*state;  // null when the property has none
    bool inherited;
    Animated animated;
    // Needed by stroke-width, whose storage is handed out only when the same set also has a plain
    // colour as its stroke.
    const char *before = nullptr;  // "name=value" parsed onto the parent first
};

// These helpers build expected values in the same form as the readValue overloads, so a change to
// one side must be made to the other.
int64_t rgb(int r, int g, int b) { return r << 16 | g << 8 | b; }
int64_t rgba(int r, int g, int b, int a) { return (int64_t)r << 24 | g << 16 | b << 8 | a; }
int64_t length(uint8_t unit, Fixed number) { return (int64_t)unit << 32 | (uint32_t)number; }
int64_t hashed(const char *s) { return (int64_t)std::hash<std::string>()(s); }
// Mirrors the readValue overload for dash arrays, including the count in the last two digits.
int64_t dashes(std::initializer_list<Fixed> values) {
    int64_t sum = 0;
    for (Fixed v : values) sum = sum * 31 + v;
    return sum * 100 + (int64_t)values.size();
}

using P = PropertySet;

// Expected values are in the form the parser stores, before anything is resolved or limited:
// font-size 2em stays 2 with the em unit, and opacity 2 stays 2. Some names share storage:
// clip-rule writes the fillRule field, and the three rendering hints all write optimizeSpeed. A
// new property needs a row here, or EveryRowIsCoveredAndFoundUnderItsId fails.
const PropertyCase kCases[] = {
    {"fill", "#102030", at<&P::fill>, value<&P::fill>, rgba(16, 32, 48, 255), &P::fillState, true,
     kMarks},
    {"stroke", "rgb(1,2,3)", at<&P::stroke>, value<&P::stroke>, rgba(1, 2, 3, 255), &P::strokeState,
     true, kMarks},
    {"color", "lime", at<&P::color>, value<&P::color>, rgb(0, 255, 0), &P::colorState, true,
     kMarks},
    {"stop-color", "#0000ff", at<&P::stopColor>, value<&P::stopColor>, rgb(0, 0, 255),
     &P::stopColorState, false, kMarks},
    {"stroke-width", "3", at<&P::strokeWidth>, value<&P::strokeWidth>, length(kUnitNone, F(3)),
     &P::strokeWidthState, true, kMarks, "stroke=#000"},
    {"font-size", "2em", at<&P::fontSize>, value<&P::fontSize>, length(kUnitEm, F(2)),
     &P::fontSizeState, true, kMarks},
    {"fill-opacity", "0.5", at<&P::fillOpacity>, value<&P::fillOpacity>, F(0.5),
     &P::fillOpacityState, true, kMarks},
    {"stroke-opacity", "0.25", at<&P::strokeOpacity>, value<&P::strokeOpacity>, F(0.25),
     &P::strokeOpacityState, true, kMarks},
    // The element's own opacity; what it draws with multiplies the parent's.
    {"opacity", "2", at<&P::ownOpacity>, value<&P::ownOpacity>, F(2), &P::opacityState, false,
     kMarks},
    {"mix-blend-mode", "multiply", at<&P::blendMode>, value<&P::blendMode>, 2, &P::blendModeState,
     false, kNo},
    {"isolation", "isolate", at<&P::isolation>, value<&P::isolation>, 2, &P::isolationState, false,
     kNo},
    {"direction", "rtl", at<&P::direction>, value<&P::direction>, 2, &P::directionState, true, kNo},
    {"unicode-bidi", "bidi-override", at<&P::unicodeBidi>, value<&P::unicodeBidi>, 3,
     &P::unicodeBidiState, false, kNo},
    {"font-variant", "small-caps", at<&P::fontVariant>, value<&P::fontVariant>, 2,
     &P::fontVariantState, true, kNo},
    {"font-stretch", "condensed", at<&P::fontStretch>, value<&P::fontStretch>, 75,
     &P::fontStretchState, true, kNo},
    {"letter-spacing", "3", at<&P::letterSpacing>, value<&P::letterSpacing>,
     length(kUnitNone, F(3)), &P::letterSpacingState, true, kNo},
    {"word-spacing", "0.5em", at<&P::wordSpacing>, value<&P::wordSpacing>, length(kUnitEm, F(0.5)),
     &P::wordSpacingState, true, kNo},
    {"baseline-shift", "-4", at<&P::baselineShift>, value<&P::baselineShift>,
     length(kUnitNone, F(-4)), &P::baselineShiftState, false, kNo},
    {"stop-opacity", "0.75", at<&P::stopOpacity>, value<&P::stopOpacity>, F(0.75),
     &P::stopOpacityState, false, kMarks},
    {"stroke-dashoffset", "-7", at<&P::strokeDashOffset>, value<&P::strokeDashOffset>, F(-7),
     &P::strokeDashOffsetState, true, kMarks},
    {"stroke-miterlimit", "9", at<&P::strokeMiterLimit>, value<&P::strokeMiterLimit>, F(9),
     &P::strokeMiterLimitState, true, kNo},
    {"stroke-dasharray", "4 2,1", at<&P::strokeDashArray>, value<&P::strokeDashArray>,
     dashes({F(4), F(2), F(1)}), &P::strokeDashArrayState, true, kMarks},
    {"font-family", " Serif", at<&P::fontFamily>, value<&P::fontFamily>, hashed("Serif"),
     &P::fontFamilyState, true, kMarks},
    {"marker-start", "url(#m1)", at<&P::markerStart>, value<&P::markerStart>, hashed("m1"),
     &P::markerStartState, true, kNo},
    {"marker-mid", " url( '#m2' )", at<&P::markerMid>, value<&P::markerMid>, hashed("m2"),
     &P::markerMidState, true, kNo},
    {"marker-end", "url(#m3)", at<&P::markerEnd>, value<&P::markerEnd>, hashed("m3"),
     &P::markerEndState, true, kNo},
    {"font-weight", "700", at<&P::fontWeight>, value<&P::fontWeight>, 700, &P::fontWeightState,
     true, kNo},
    {"font-style", "italic", at<&P::fontStyle>, value<&P::fontStyle>, 3, &P::fontStyleState, true,
     kMarks},
    {"text-anchor", "end", at<&P::textAnchor>, value<&P::textAnchor>, 3, &P::textAnchorState, true,
     kMarks},
    {"display", "none", at<&P::display>, value<&P::display>, 0, &P::displayState, true, kKeeps},
    {"visibility", "hidden", at<&P::visibility>, value<&P::visibility>, 2, &P::visibilityState,
     true, kKeeps},
    {"pointer-events", "none", at<&P::pointerEvents>, value<&P::pointerEvents>, 9,
     &P::pointerEventsState, true, kNo},
    {"text-decoration", "underline", at<&P::textDecoration>, appliedDecorations, 1,
     &P::textDecorationState, true, kMarks},
    {"stroke-linecap", "square", at<&P::lineCap>, value<&P::lineCap>, 2, &P::lineCapState, true,
     kMarks},
    {"stroke-linejoin", "bevel", at<&P::lineJoin>, value<&P::lineJoin>, 2, &P::lineJoinState, true,
     kMarks},
    {"fill-rule", "evenodd", at<&P::fillRule>, value<&P::fillRule>, 2, &P::fillRuleState, true,
     kMarks},
    {"clip-rule", "evenodd", at<&P::fillRule>, value<&P::fillRule>, 2, &P::fillRuleState, true,
     kMarks},
    {"shape-rendering", "optimizeSpeed", at<&P::optimizeSpeed>, value<&P::optimizeSpeed>, 1,
     &P::optimizeSpeedState, true, kNo},
    {"text-rendering", "optimizeSpeed", at<&P::optimizeSpeed>, value<&P::optimizeSpeed>, 1,
     &P::optimizeSpeedState, true, kNo},
    {"image-rendering", "optimizeSpeed", at<&P::optimizeSpeed>, value<&P::optimizeSpeed>, 1,
     &P::optimizeSpeedState, true, kNo},
    // The reference's value is the element found; checked against it below.
    {"clip-path", "url(#c)", at<&P::clipPathRef>, value<&P::clipPathRef>, -1, nullptr, false, kNo},
    {"mask", "url(#m)", at<&P::maskRef>, value<&P::maskRef>, -2, nullptr, false, kNo},
};

TEST(PropertyTable, EveryPropertyParsesInheritsAndAnimatesThroughItsOwnStorage) {
    // The document only supplies targets for the clip-path and mask references. The properties
    // themselves are parsed into loose sets, outside the tree.
    BuiltTree t("<svg xmlns='http://www.w3.org/2000/svg'><clipPath id='c'/><mask id='m'/></svg>");
    ASSERT_NE(t.root, nullptr);
    const AttributeRegistry *registry = &t.tables->registry;
    for (const PropertyCase &c : kCases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.text);
        AttributeId id = attributeIdOf(registry, c.name);
        ASSERT_TRUE(isPresentationAttribute(id));
        int64_t expected = c.expected == -1   ? readValue(t.find("c"))
                           : c.expected == -2 ? readValue(t.find("m"))
                                              : c.expected;
        PropertySet fresh;
        // If the expected value were also the default, a parser that stored nothing would pass the
        // checks below.
        ASSERT_NE(expected, c.read(fresh)) << "the case must differ from the default";

        PropertySet parent;
        if (c.before) {
            std::string b = c.before;
            // Splits "name=value" at the first equals sign, so "stroke=#000" becomes the name
            // stroke and the value #000.
            size_t eq = b.find('=');
            ASSERT_TRUE(parseProperty(parent, t.engine,
                                      attributeIdOf(registry, b.substr(0, eq).c_str()),
                                      b.c_str() + eq + 1));
        }
        ASSERT_TRUE(parseProperty(parent, t.engine, id, c.text));
        EXPECT_EQ(c.read(parent), expected);
        if (c.state) {
            // Parsing must leave exactly the specified state; a from-parent bit would fail this
            // comparison.
            EXPECT_EQ(parent.*c.state, kStateSpecified);
        }

        // The full cascade and the one-property update agree.
        Element child;
        inheritPropertySet(child.properties, parent, 0);
        PropertySet single;
        inheritProperty(single, parent, id);
        // A property that is not inherited must stay at its default in the child. With stop-color,
        // blue on the parent must not show up below it.
        int64_t inheritedValue = c.inherited ? expected : c.read(fresh);
        EXPECT_EQ(c.read(child.properties), inheritedValue);
        EXPECT_EQ(c.read(single), inheritedValue);

        // Saved before the lookup, because the lookup itself may change the state. Reference rows
        // have no state member and use 0.
        uint8_t stateBefore = c.state ? child.properties.*c.state : 0;
        void *storage = child.animatedValuePointer(id);
        if (c.animated == kNo) {
            EXPECT_EQ(storage, nullptr);
            // Leaving here also protects the state check below: the rows with a null state member
            // are all kNo, so it is never dereferenced.
            continue;
        }
        // The address must lie in the child's own set. A pointer to the right field of the parent
        // would fail too.
        EXPECT_EQ(storage, c.storage(child.properties));
        EXPECT_EQ(child.properties.*c.state,
                  c.animated == kMarks ? (uint8_t)kStateSpecified : stateBefore);
    }
}

// Checks the opposite direction to the test above: it starts from the table's rows and asks
// whether each has a case.
TEST(PropertyTable, EveryRowIsCoveredAndFoundUnderItsId) {
    BuiltTree t("<svg xmlns='http://www.w3.org/2000/svg'/>");
    const AttributeRegistry *registry = &t.tables->registry;
    std::set<AttributeId> covered;
    for (const PropertyCase &c : kCases) covered.insert(attributeIdOf(registry, c.name));
    int count = 0;
    const PropertyRow *rows = propertyTable(&count);
    ASSERT_GT(count, 0);
    for (int i = 0; i < count; ++i) {
        // Compares addresses, so two rows with the same id would fail here, as one lookup can
        // return only one of them.
        EXPECT_EQ(findProperty(rows[i].id), &rows[i]);
        // The kind of a row decides which of its members are filled: a parse function just for
        // keywords, a paint kind just for paints, and a state for everything but references. Code
        // that switches on the kind can rely on this.
        EXPECT_EQ(rows[i].kind == kPropKeyword, rows[i].parse != nullptr) << "row " << i;
        EXPECT_EQ(rows[i].kind == kPropPaint, rows[i].paintKind != nullptr) << "row " << i;
        EXPECT_EQ(rows[i].kind == kPropReference, rows[i].state == nullptr) << "row " << i;
        EXPECT_EQ(covered.count(rows[i].id), 1u) << "row " << i << " has no case";
    }
    // Each row's id is already known to be covered, so equal sizes mean that no case names an id
    // outside the table and that no id occurs twice in it.
    EXPECT_EQ(covered.size(), (size_t)count);
    // Geometry and structure attributes are no properties.
    for (AttributeId id : {kAttrX, kAttrD, kAttrTransform, kAttrId, kAttrStyle, kAttrNone})
        EXPECT_EQ(findProperty(id), nullptr) << id;
    // An id far outside the known range must give null too, not read past the table.
    EXPECT_EQ(findProperty(0xffff), nullptr);
}

// Keyword results that do not store themselves.
TEST(PropertyTable, KeywordFallbacks) {
    // field and state are members of the same set, checked separately because a keyword can change
    // one and leave the other.
    struct Case {
        const char *style;
        uint8_t PropertySet::*field;
        uint8_t PropertySet::*state;
        uint8_t value;
        uint8_t stateAfter;
    };
    // Declarations apply from left to right, so the first one sets up a value for the second to
    // replace or keep. An unknown text-anchor or fill-rule resets the field to 1, while an unknown
    // visibility keeps the earlier 2. 'inherit' changes only the state. 'auto' does not clear an
    // earlier optimizeSpeed, and alone it leaves 0. fill-rule after clip-rule wins because both
    // write one field.
    const Case cases[] = {
        {"text-anchor:sideways", &P::textAnchor, &P::textAnchorState, 1, kStateSpecified},
        {"text-anchor:end;text-anchor:sideways", &P::textAnchor, &P::textAnchorState, 1,
         kStateSpecified},
        {"fill-rule:evenodd;fill-rule:sideways", &P::fillRule, &P::fillRuleState, 1,
         kStateSpecified},
        {"clip-rule:evenodd;fill-rule:nonzero", &P::fillRule, &P::fillRuleState, 1,
         kStateSpecified},
        {"visibility:hidden;visibility:sideways", &P::visibility, &P::visibilityState, 2,
         kStateSpecified},
        {"visibility:hidden;visibility:inherit", &P::visibility, &P::visibilityState, 2,
         kStateInherit},
        {"shape-rendering:optimizeSpeed;shape-rendering:auto", &P::optimizeSpeed,
         &P::optimizeSpeedState, 1, kStateSpecified},
        {"shape-rendering:auto", &P::optimizeSpeed, &P::optimizeSpeedState, 0, kStateInherit},
        {"display:inline", &P::display, &P::displayState, 1, kStateSpecified},
    };
    BuiltTree t("<svg xmlns='http://www.w3.org/2000/svg'/>");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.style);
        // A new set for each case, so no value or state carries over from the previous row.
        PropertySet set;
        // True is expected even for the unknown keywords, so success here does not mean that each
        // value was recognised.
        ASSERT_TRUE(parseStyleAttribute(set, t.engine, c.style));
        EXPECT_EQ(set.*c.field, c.value);
        EXPECT_EQ(set.*c.state, c.stateAfter);
    }
}

// Animation rules that depend on the rest of the set.
TEST(PropertyTable, AnimationLookupGuards) {
    struct Case {
        const char *setup;  // style text
        AttributeId id;
        bool reachable;
    };
    // Fill and stroke differ when nothing is declared: the fill can be animated, the stroke
    // cannot. Writing none makes the stroke reachable, but a url does not, since there is no
    // colour to write to. Stroke width depends on the stroke as well as on itself, and the dash
    // array must already exist.
    const Case cases[] = {
        {"", kAttrStroke, false},
        {"stroke:url(#g)", kAttrStroke, false},
        {"stroke:none", kAttrStroke, true},
        {"stroke-width:2", kAttrStrokeWidth, false},
        {"stroke:url(#g);stroke-width:2", kAttrStrokeWidth, false},
        {"stroke:red;stroke-width:2", kAttrStrokeWidth, true},
        {"", kAttrStrokeDasharray, false},
        {"stroke-dasharray:1", kAttrStrokeDasharray, true},
        {"fill:url(#g)", kAttrFill, false},
        {"fill:none", kAttrFill, true},
        {"", kAttrFill, true},
    };
    BuiltTree t("<svg xmlns='http://www.w3.org/2000/svg'><linearGradient id='g'/></svg>");
    ASSERT_NE(t.root, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setup);
        // The element is used without a parent or a cascade, so only the style text in the row
        // decides the outcome.
        Element e;
        ASSERT_TRUE(parseStyleAttribute(e.properties, t.engine, c.setup));
        EXPECT_EQ(e.animatedValuePointer(c.id) != nullptr, c.reachable);
    }
    Element e;
    EXPECT_EQ(e.animatedValuePointer(-1), nullptr);
    // Cut to 16 bits, this code would equal kAttrFill, which the empty case above shows to be
    // reachable on a plain element. Null therefore proves that the whole value is checked before
    // it is used as an id.
    EXPECT_EQ(e.animatedValuePointer(0x10000 + kAttrFill), nullptr);
}

}  // namespace
}  // namespace tessel
