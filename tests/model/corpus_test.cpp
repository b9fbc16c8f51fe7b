// Real documents from conformance suites through the parser and the tree
// builder: the tree's shape and the cascaded values on its leaves.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "model/values.h"

#include "platform/platform.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// Scales by 2^15, so F(0.5) is 16384 and F(18) is 589824. The cast drops any remainder, so exact
// comparisons suit values that are whole multiples of 1/32768, as those used here are.
constexpr Fixed F(double v) { return (Fixed)(v * 32768.0); }

// A file that cannot be opened yields an empty string and no error, so callers have to notice it
// themselves, through a null root or an explicit check for empty text.
std::string readData(const char *name) {
    // TESSEL_SOURCE_DIR must come from the build; it makes the path independent of the directory
    // the test runs in.
    std::ifstream in(std::string(TESSEL_SOURCE_DIR) + "/tests/model/data/" + name,
                     std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The index counts from 0 along the next links. The result is null when the element is no
// container or has too few children, and passing that null on to another child() call relies on
// asContainer accepting it.
Element *child(Element *container, int index) {
    ContainerElement *c = asContainer(container);
    if (!c) return nullptr;
    Element *e = c->firstChild;
    while (e && index--) e = e->next;
    return e;
}

// Walks the sibling chain and requires lastChild to be the element the chain ends on, or null for
// a container without children. It recurses into nested containers, so one call on the root covers
// the whole tree.
void expectParentLinks(ContainerElement *c) {
    Element *last = nullptr;
    for (Element *e = c->firstChild; e; e = e->next) {
        last = e;
        if (ContainerElement *inner = asContainer(e)) expectParentLinks(inner);
    }
    EXPECT_EQ(c->lastChild, last);
}

TEST(Corpus, StructGroup) {
    BuiltTree t(readData("w3c/struct-group-01-t.svg"));
    ASSERT_NE(t.root, nullptr);
    expectParentLinks(t.rootContainer());
    Element *rects = t.find("rects");
    ASSERT_NE(rects, nullptr);
    EXPECT_EQ(rects->kind, kKindContainer);
    EXPECT_EQ(asContainer(rects)->childCount(), 3);
    const PropertySet &first = child(rects, 0)->properties;
    EXPECT_EQ(first.fill.color.blue, 255);
    // Tests a single bit, so other state bits may be set beside it; the comparisons with
    // kStateNone and kStateSpecified elsewhere demand the exact value.
    EXPECT_TRUE(first.fillState & kStateFromParent);
    EXPECT_EQ(first.fontSize.value, F(18));
    EXPECT_EQ(child(rects, 1)->properties.fill.color.green, 128);
    Element *yellow = t.find("yellowNrotate");
    ASSERT_NE(yellow, nullptr);
    ASSERT_NE(yellow->transform, nullptr);
    EXPECT_EQ(child(yellow, 1)->properties.fill.color.red, 255);
    EXPECT_EQ(child(yellow, 1)->properties.fill.color.green, 255);
    // The revision text takes its font size from its group.
    Element *revision = t.find("revision");
    ASSERT_NE(revision, nullptr);
    EXPECT_EQ(revision->kind, kKindText);
    EXPECT_EQ(revision->properties.fontSize.value, F(32));
    EXPECT_STREQ(revision->properties.fontFamily.get(), "SVGFreeSansASCII,sans-serif");
    Element *frame = t.find("test-frame");
    // No fill is told by the state, not by the color, so the color fields are left unchecked here.
    EXPECT_EQ(frame->properties.fillState, kStateNone);
    EXPECT_EQ(frame->properties.strokeWidth.value, F(1));
    EXPECT_EQ(frame->properties.opacity, F(1));
    EXPECT_EQ(frame->properties.visibility, 1);
}

TEST(Corpus, StylingInheritGradientsGoToDefinitions) {
    BuiltTree t(readData("w3c/styling-inherit-01-b.svg"));
    ASSERT_NE(t.root, nullptr);
    // The gradients are looked up through the engine because they are kept apart from the drawn
    // tree, which is also why the child count below leaves them out.
    Element *ygw = findDefinition(t.engine, "ygw", kFindAny);
    Element *yrw = findDefinition(t.engine, "yrw", kFindAny);
    ASSERT_NE(ygw, nullptr);
    ASSERT_NE(yrw, nullptr);
    EXPECT_EQ(ygw->kind, kKindRadialGradient);
    EXPECT_EQ(ygw->properties.stopColor.green, 128);
    EXPECT_EQ(yrw->properties.color.red, 0x77);
    Element *body = t.find("test-body-content");
    ASSERT_NE(body, nullptr);
    // yellow group, two rects (the gradients are not children)
    EXPECT_EQ(asContainer(body)->childCount(), 3);
    const PropertySet &r0 = child(body, 1)->properties;
    EXPECT_EQ(r0.fillKind, kPaintRadialGradient);
    // Compares pointers: the rect's paint must refer to the very gradient element that
    // findDefinition returned, not to an equal one.
    EXPECT_EQ(r0.fill.server, ygw);
    EXPECT_EQ(r0.strokeState, kStateNone);
    // Goes down three levels, taking the first child each time, from the body's yellow group to
    // the ellipse.
    const PropertySet &ellipse = child(child(child(body, 0), 0), 0)->properties;
    EXPECT_EQ(ellipse.fill.color.red, 255);
    EXPECT_EQ(ellipse.fill.color.green, 255);
    EXPECT_EQ(ellipse.stroke.color.red, 0x55);
}

TEST(Corpus, PaintingStroke) {
    BuiltTree t(readData("w3c/painting-stroke-01-t.svg"));
    ASSERT_NE(t.root, nullptr);
    const PropertySet &none = t.find("stroke-01")->properties;
    EXPECT_EQ(none.strokeState, kStateNone);
    const PropertySet &green = t.find("stroke-02")->properties;
    EXPECT_EQ(green.strokeWidth.value, F(20));
    EXPECT_EQ(green.stroke.color.green, 128);
    EXPECT_EQ(green.fill.color.blue, 255);
}

TEST(Corpus, ResvgStyleVisibilityOpacity) {
    BuiltTree style(readData("resvg/style-attribute-simple-case.svg"));
    ASSERT_NE(style.root, nullptr);
    EXPECT_STREQ(style.root->id, "svg1");
    EXPECT_EQ(style.find("rect1")->properties.fill.color.green, 128);
    // Exact equality: the fill counts as set on the rect itself, without the kStateFromParent bit
    // seen in StructGroup.
    EXPECT_EQ(style.find("rect1")->properties.fillState, kStateSpecified);

    BuiltTree hidden(readData("resvg/visibility-hidden-on-group.svg"));
    ASSERT_NE(hidden.root, nullptr);
    // The two rects of one document must differ, 1 against 2; 1 is also what the test-frame has in
    // StructGroup.
    EXPECT_EQ(hidden.find("rect1")->properties.visibility, 1);
    EXPECT_EQ(hidden.find("rect2")->properties.visibility, 2);

    BuiltTree opacity(readData("resvg/fill-opacity-with-opacity.svg"));
    ASSERT_NE(opacity.root, nullptr);
    const PropertySet &r = opacity.find("rect1")->properties;
    EXPECT_EQ(r.opacity, F(0.5));
    EXPECT_EQ(r.fillOpacity, F(0.5));
    EXPECT_EQ(r.strokeWidth.value, F(20));
    // The two opacities multiply: 0.5 x 0.5 is a quarter, 63.75 on a scale of 255, and is expected
    // as 64. The stroke is halved only once, 127.5, and is expected as 128.
    EXPECT_EQ(paintAlpha(r.fillOpacity, r.opacity), 64);
    EXPECT_EQ(paintAlpha(r.strokeOpacity, r.opacity), 128);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// Inputs the fuzz target once hung or crashed on.
TEST(Corpus, FuzzFindingsFinish) {
    // Finishing is the test here, so neither the tree nor the parsed lists are compared with
    // anything.
    for (const char *name : {"fuzz/number-dot-unit-hang.svg", "fuzz/negative-viewport-shift.svg"}) {
        std::string text = readData(name);
        // Without this check a missing file would read as empty text and the test would pass
        // without trying the input.
        ASSERT_FALSE(text.empty()) << name;
        BuiltTree t(text);
        int32_t n = 0;
        // The raw document goes to the list parsers as well, which meet it as text that is mostly
        // not numbers. Each returned list is released at once, and n only receives the count.
        release(parseNumberList(text.c_str(), n));
        release(parseLengthList(text.c_str(), n));
    }
}

}  // namespace
}  // namespace tessel
