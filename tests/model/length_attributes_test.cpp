// Every length attribute of every element class, through load, relative
// units and the animation lookup. The axis, range and misread rule of each
// are written out here independently of the classes' declarations.
#include <gtest/gtest.h>

#include <string>

#include "model/gradient.h"
#include "model/shape.h"
#include "model/structure.h"
#include "model/use.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// Selects what a percentage is taken of: the viewport's width, its height, or its normalised
// diagonal for lengths that belong to neither direction, such as a radius.
enum Axis { kWidth, kHeight, kMean };
// Says which values drop the element. kNonNegative refuses -1 but takes 0, kPositive refuses both,
// and kAny and kAuto keep the element for either.
enum Range { kAny, kNonNegative, kPositive, kAuto };  // kAuto: negative counts as absent

// One row per attribute. Each test runs over the whole table, so a new length attribute needs only
// a new row to be covered by all of them.
struct LengthCase {
    const char *tag;
    const char *extra;  // attributes the element needs besides the tested one
    const char *attribute;
    AttributeId id;
    // Gives the address of the member and not its value, so the same function serves to read the
    // loaded length and to compare with the pointer the animation lookup returns.
    Length *(*field)(Element *);
    Axis axis;
    Range range;
    // False in every row of the table, so each misread value is expected to leave its element in
    // place.
    bool misreadFails;  // a value that is no length drops the element (else it is ignored)
};

// Taking the member as a template argument makes each instance an ordinary function, which fits
// the field pointer of LengthCase without any captured state.
template <class E, Length E::*Member>
Length *fieldOf(Element *e) {
    // The cast is unchecked, so the class named in a row must be the one that the row's tag
    // creates.
    return &(static_cast<E *>(e)->*Member);
}

// Without it a gradient's coordinates are relative to the bounding box of the painted object, and
// percentages would not follow the viewport as the table expects.
const char *kUserSpace = "gradientUnits='userSpaceOnUse'";

// The range belongs to the element and not to the attribute name: width may be negative on svg,
// must not be on rect, and must be above zero on use. The rect radius rows add a 100 by 100 size
// because SVG limits a radius to half the side; the largest radius tested, 20% of 200 = 40, stays
// below that limit of 50.
const LengthCase kCases[] = {
    {"rect", "", "x", kAttrX, fieldOf<RectElement, &RectElement::x>, kWidth, kAny, false},
    {"rect", "", "y", kAttrY, fieldOf<RectElement, &RectElement::y>, kHeight, kAny, false},
    {"rect", "", "width", kAttrWidth, fieldOf<RectElement, &RectElement::width>, kWidth,
     kNonNegative, false},
    {"rect", "", "height", kAttrHeight, fieldOf<RectElement, &RectElement::height>, kHeight,
     kNonNegative, false},
    {"rect", "width='100' height='100' rx='50' ry='50'", "rx", kAttrRx,
     fieldOf<RectElement, &RectElement::rx>, kWidth, kAuto, false},
    {"rect", "width='100' height='100' rx='50' ry='50'", "ry", kAttrRy,
     fieldOf<RectElement, &RectElement::ry>, kHeight, kAuto, false},
    {"circle", "", "cx", kAttrCx, fieldOf<CircleElement, &CircleElement::cx>, kWidth, kAny, false},
    {"circle", "", "cy", kAttrCy, fieldOf<CircleElement, &CircleElement::cy>, kHeight, kAny, false},
    {"circle", "", "r", kAttrR, fieldOf<CircleElement, &CircleElement::r>, kMean, kNonNegative,
     false},
    {"ellipse", "rx='1' ry='1'", "cx", kAttrCx, fieldOf<EllipseElement, &EllipseElement::cx>,
     kWidth, kAny, false},
    {"ellipse", "rx='1' ry='1'", "cy", kAttrCy, fieldOf<EllipseElement, &EllipseElement::cy>,
     kHeight, kAny, false},
    {"ellipse", "rx='1' ry='1'", "rx", kAttrRx, fieldOf<EllipseElement, &EllipseElement::rx>,
     kWidth, kAuto, false},
    {"ellipse", "rx='1' ry='1'", "ry", kAttrRy, fieldOf<EllipseElement, &EllipseElement::ry>,
     kHeight, kAuto, false},
    {"line", "", "x1", kAttrX1, fieldOf<LineElement, &LineElement::x1>, kWidth, kAny, false},
    {"line", "", "y1", kAttrY1, fieldOf<LineElement, &LineElement::y1>, kHeight, kAny, false},
    {"line", "", "x2", kAttrX2, fieldOf<LineElement, &LineElement::x2>, kWidth, kAny, false},
    {"line", "", "y2", kAttrY2, fieldOf<LineElement, &LineElement::y2>, kHeight, kAny, false},
    {"svg", "", "x", kAttrX, fieldOf<SvgElement, &SvgElement::x>, kWidth, kAny, false},
    {"svg", "", "y", kAttrY, fieldOf<SvgElement, &SvgElement::y>, kHeight, kAny, false},
    {"svg", "", "width", kAttrWidth, fieldOf<SvgElement, &SvgElement::width>, kWidth, kAny, false},
    {"svg", "", "height", kAttrHeight, fieldOf<SvgElement, &SvgElement::height>, kHeight, kAny,
     false},
    {"use", "", "x", kAttrX, fieldOf<UseElement, &UseElement::x>, kWidth, kAny, false},
    {"use", "", "y", kAttrY, fieldOf<UseElement, &UseElement::y>, kHeight, kAny, false},
    {"use", "", "width", kAttrWidth, fieldOf<UseElement, &UseElement::width>, kWidth, kPositive,
     false},
    {"use", "", "height", kAttrHeight, fieldOf<UseElement, &UseElement::height>, kHeight, kPositive,
     false},
    {"foreignObject", "", "x", kAttrX, fieldOf<ForeignObjectElement, &ForeignObjectElement::x>,
     kWidth, kAny, false},
    {"foreignObject", "", "y", kAttrY, fieldOf<ForeignObjectElement, &ForeignObjectElement::y>,
     kHeight, kAny, false},
    {"foreignObject", "", "width", kAttrWidth,
     fieldOf<ForeignObjectElement, &ForeignObjectElement::width>, kWidth, kNonNegative, false},
    {"foreignObject", "", "height", kAttrHeight,
     fieldOf<ForeignObjectElement, &ForeignObjectElement::height>, kHeight, kNonNegative, false},
    {"linearGradient", kUserSpace, "x1", kAttrX1,
     fieldOf<LinearGradientElement, &LinearGradientElement::x1>, kWidth, kAny, false},
    {"linearGradient", kUserSpace, "y1", kAttrY1,
     fieldOf<LinearGradientElement, &LinearGradientElement::y1>, kHeight, kAny, false},
    {"linearGradient", kUserSpace, "x2", kAttrX2,
     fieldOf<LinearGradientElement, &LinearGradientElement::x2>, kWidth, kAny, false},
    {"linearGradient", kUserSpace, "y2", kAttrY2,
     fieldOf<LinearGradientElement, &LinearGradientElement::y2>, kHeight, kAny, false},
    {"radialGradient", kUserSpace, "cx", kAttrCx,
     fieldOf<RadialGradientElement, &RadialGradientElement::cx>, kWidth, kAny, false},
    {"radialGradient", kUserSpace, "cy", kAttrCy,
     fieldOf<RadialGradientElement, &RadialGradientElement::cy>, kHeight, kAny, false},
    {"radialGradient", kUserSpace, "r", kAttrR,
     fieldOf<RadialGradientElement, &RadialGradientElement::r>, kMean, kAny, false},
    {"radialGradient", kUserSpace, "fx", kAttrFx,
     fieldOf<RadialGradientElement, &RadialGradientElement::fx>, kWidth, kAny, false},
    {"radialGradient", kUserSpace, "fy", kAttrFy,
     fieldOf<RadialGradientElement, &RadialGradientElement::fy>, kHeight, kAny, false},
};

// The viewport is 200 by 100: the normalised diagonal is sqrt(25000).
std::string document(const LengthCase &c, const char *value) {
    // The tested attribute comes after the extra ones. In the rx and ry rows it repeats a name
    // from extra, and the expected values rely on the later one counting: rx='50' followed by
    // rx='7' must load as 7.
    std::string element =
        std::string("<") + c.tag + " id='e' " + c.extra + " " + c.attribute + "='" + value + "'/>";
    return "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>" + element + "</svg>";
}

// Undoes the 15 fraction bits of Fixed: 229376 becomes 7.
double units(Fixed v) { return v / 32768.0; }

TEST(LengthAttributes, PercentagesFollowTheirAxisAndEmsTheFontSize) {
    for (const LengthCase &c : kCases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.attribute);
        // The last base is sqrt((200 * 200 + 100 * 100) / 2), so 20% should load as 40, 20 or
        // about 31.62 units depending on the axis.
        double base = c.axis == kWidth ? 200 : c.axis == kHeight ? 100 : 158.1139;
        BuiltTree percent(document(c, "20%"));
        ASSERT_NE(percent.find("e"), nullptr);
        // Percentages may round in fixed point, so they get a tolerance of 0.01, about 328 steps
        // of Fixed. The plain number below has to be exact.
        EXPECT_NEAR(units(c.field(percent.find("e"))->value), base * 0.2, 0.01);
        BuiltTree em(document(c, "3em"));  // the default font size is 10
        ASSERT_NE(em.find("e"), nullptr);
        EXPECT_NEAR(units(c.field(em.find("e"))->value), 30, 0.01);
        BuiltTree plain(document(c, "7"));
        ASSERT_NE(plain.find("e"), nullptr);
        EXPECT_EQ(c.field(plain.find("e"))->value, 7 * 32768);
    }
}

TEST(LengthAttributes, RangesAndMisreadValues) {
    for (const LengthCase &c : kCases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.attribute);
        BuiltTree negative(document(c, "-1"));
        // An equality between two conditions, so it fails both when a bad value is accepted and
        // when a good one drops the element.
        EXPECT_EQ(negative.find("e") != nullptr, c.range == kAny || c.range == kAuto);
        BuiltTree zero(document(c, "0"));
        EXPECT_EQ(zero.find("e") != nullptr, c.range != kPositive);
        // Begins like a valid length, 4mm, and goes wrong only at the last letter. What is checked
        // is whether the element survives; the value kept after a misread is compared for "wide"
        // below.
        BuiltTree trailing(document(c, "4mmx"));
        EXPECT_EQ(trailing.find("e") == nullptr, c.misreadFails);
        BuiltTree junk(document(c, "wide"));
        EXPECT_EQ(junk.find("e") == nullptr, c.misreadFails);
        if (!c.misreadFails) {
            // The default stays: the same as when the attribute is absent.
            std::string absent = std::string(
                                     "<svg xmlns='http://www.w3.org/2000/svg' width='200' "
                                     "height='100'><") +
                                 c.tag + " id='e' " + c.extra + "/></svg>";
            // Built with the same extra attributes, so for the rows that set rx and ry there the
            // value to keep is 1 or 50 and not the class's own default.
            BuiltTree reference(absent);
            ASSERT_NE(reference.find("e"), nullptr);
            EXPECT_EQ(c.field(junk.find("e"))->value, c.field(reference.find("e"))->value);
        }
    }
}

TEST(LengthAttributes, AnimationsReachEachLength) {
    for (const LengthCase &c : kCases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.attribute);
        BuiltTree t(document(c, "5"));
        Element *e = t.find("e");
        ASSERT_NE(e, nullptr);
        // Compares addresses: a lookup that answered with a different member would fail even if
        // that member held the same value.
        EXPECT_EQ(e->animatedValuePointer(c.id), c.field(e));
    }
}

TEST(LengthAttributes, UnsetFocusAnimatesFromTheCentre) {
    BuiltTree t(
        "<svg xmlns='http://www.w3.org/2000/svg'>"
        "<radialGradient id='g' cx='30%' cy='40%'/>"
        "<radialGradient id='set' cx='30%' fx='10%'/></svg>");
    auto *g = static_cast<RadialGradientElement *>(t.find("g"));
    ASSERT_NE(g, nullptr);
    // The lookup comes before the comparison of the numbers because it is expected to leave fx
    // holding the centre's coordinate, here the 30% of cx.
    EXPECT_EQ(g->animatedValuePointer(kAttrFx), &g->fx);
    EXPECT_EQ(g->fx.number, g->cx.number);
    EXPECT_EQ(g->animatedValuePointer(kAttrFy), &g->fy);
    EXPECT_EQ(g->fy.number, g->cy.number);
    // The document gives no fx, yet after the lookup it counts as specified, like a value that was
    // written out.
    EXPECT_EQ(g->fxState, kGradientSpecified);
    auto *set = static_cast<RadialGradientElement *>(t.find("set"));
    ASSERT_NE(set, nullptr);
    // Saved before the lookup, whose result is dropped because only its effect on fx matters. A
    // focus given as 10% must not be replaced by the 30% of cx.
    Fixed own = set->fx.number;
    set->animatedValuePointer(kAttrFx);
    EXPECT_EQ(set->fx.number, own);
}

TEST(LengthAttributes, HrefCopiesOnlyUnsetCoordinates) {
    BuiltTree t(
        "<svg xmlns='http://www.w3.org/2000/svg'>"
        "<linearGradient id='a' x1='10%' y1='20%' x2='30%'/>"
        "<linearGradient id='b' xlink:href='#a' x1='50%'/></svg>");
    auto *a = static_cast<LinearGradientElement *>(t.find("a"));
    auto *b = static_cast<LinearGradientElement *>(t.find("b"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // b keeps its own 50% where a has 10%. Its missing y1 and x2 come from a, as 20% and 30%.
    EXPECT_NE(b->x1.number, a->x1.number);
    EXPECT_EQ(b->y1.number, a->y1.number);
    EXPECT_EQ(b->x2.number, a->x2.number);
    // Neither gradient gives y2, so there is nothing to copy and it stays unset.
    EXPECT_EQ(b->y2State, kGradientUnset);
    // The state is taken over with the number, so a copied coordinate looks the same as one
    // written on b.
    EXPECT_EQ(b->y1State, kGradientSpecified);
}

}  // namespace
}  // namespace tessel
