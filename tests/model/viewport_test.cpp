// Viewports: the root and nested svg sizes, view box fitting for every
// alignment, and views applied from view elements and svgView fragments.
#include <gtest/gtest.h>

#include "render/canvas.h"
#include "render/target.h"
#include "structure_fixture.h"

namespace tessel {
namespace {

// One fit: the size attributes, the preserveAspectRatio text, and the scale and offset expected
// from them. An empty aspect means that the attribute is left out.
struct FitCase {
    const char *size;
    const char *aspect;
    double a, d, e, f;
};

// The box is 100 x 100 throughout. For "xMidYMid meet" at 200 x 100 the scale is min(2, 1) = 1,
// which leaves 100 in x, halved to 50. For "xMinYMid slice" it is max(2, 1) = 2, so the height is
// 200 and the excess of 100 is halved to -50.
TEST(ViewBoxFit, EveryAlignmentWithMeetAndSlice) {
    const FitCase cases[] = {
        // Wide viewport (200 x 100) for a square box: meet scales by 1 and
        // places in x, slice scales by 2 and places in y.
        {"width='200' height='100'", "xMinYMin meet", 1, 1, 0, 0},
        {"width='200' height='100'", "xMidYMin meet", 1, 1, 50, 0},
        {"width='200' height='100'", "xMaxYMin meet", 1, 1, 100, 0},
        {"width='200' height='100'", "xMinYMid meet", 1, 1, 0, 0},
        {"width='200' height='100'", "xMidYMid meet", 1, 1, 50, 0},
        {"width='200' height='100'", "xMaxYMid meet", 1, 1, 100, 0},
        {"width='200' height='100'", "xMinYMax meet", 1, 1, 0, 0},
        {"width='200' height='100'", "xMidYMax meet", 1, 1, 50, 0},
        {"width='200' height='100'", "xMaxYMax meet", 1, 1, 100, 0},
        {"width='200' height='100'", "xMinYMin slice", 2, 2, 0, 0},
        {"width='200' height='100'", "xMinYMid slice", 2, 2, 0, -50},
        {"width='200' height='100'", "xMinYMax slice", 2, 2, 0, -100},
        {"width='200' height='100'", "xMidYMax slice", 2, 2, 0, -100},
        {"width='200' height='100'", "xMaxYMax slice", 2, 2, 0, -100},
        // Tall viewport: the other axis.
        {"width='100' height='200'", "xMidYMin meet", 1, 1, 0, 0},
        {"width='100' height='200'", "xMidYMid meet", 1, 1, 0, 50},
        {"width='100' height='200'", "xMidYMax meet", 1, 1, 0, 100},
        {"width='100' height='200'", "xMinYMid slice", 2, 2, 0, 0},
        {"width='100' height='200'", "xMidYMid slice", 2, 2, -50, 0},
        {"width='100' height='200'", "xMaxYMid slice", 2, 2, -100, 0},
        {"width='200' height='100'", "none", 2, 1, 0, 0},
        {"width='200' height='100'", "", 1, 1, 50, 0},  // default xMidYMid meet
    };
    for (const FitCase &c : cases) {
        std::string attributes = std::string(c.size) + " viewBox='0 0 100 100'";
        // Leaves the attribute out rather than writing it empty, so the last row tests the default
        // for a missing attribute.
        if (*c.aspect) attributes += std::string(" preserveAspectRatio='") + c.aspect + "'";
        LoadedTree doc(svgDocument(attributes, "<rect width='10' height='10'/>"));
        ASSERT_NE(doc.svg(), nullptr) << attributes;
        const Matrix &m = doc.svg()->viewBoxMatrix;
        EXPECT_EQ(m.a, F(c.a)) << attributes;
        EXPECT_EQ(m.d, F(c.d)) << attributes;
        EXPECT_EQ(m.e, F(c.e)) << attributes;
        EXPECT_EQ(m.f, F(c.f)) << attributes;
        // Fitting scales and shifts but does not turn or skew, so these two stay 0 whatever the
        // alignment.
        EXPECT_EQ(m.b, 0);
        EXPECT_EQ(m.c, 0);
    }
}

TEST(ViewBoxFit, BoxOriginAndChildViewport) {
    // Scale 2, centred vertically; the content's percentages refer to the
    // 100 x 50 view box.
    LoadedTree doc(svgDocument("width='200' height='200' viewBox='0 0 100 50'", ""));
    // The scale is the smaller of 200/100 and 200/50. The box then fills 100 of the 200 in height,
    // and half of the rest is the offset of 50.
    ASSERT_NE(doc.svg(), nullptr);
    EXPECT_EQ(doc.svg()->viewBoxMatrix.a, F(2));
    EXPECT_EQ(doc.svg()->viewBoxMatrix.f, F(50));
    EXPECT_EQ(doc.svg()->viewportWidth, F(100));
    EXPECT_EQ(doc.svg()->viewportHeight, F(50));

    // At scale 1 centring adds 50 in x, and moving the box origin to zero takes off 10, which
    // gives 40. The height fits exactly, so only the -10 remains in y.
    LoadedTree shifted(svgDocument("width='200' height='100' viewBox='10 10 100 100'", ""));
    ASSERT_NE(shifted.svg(), nullptr);
    EXPECT_EQ(shifted.svg()->viewBoxMatrix.e, F(40));
    EXPECT_EQ(shifted.svg()->viewBoxMatrix.f, F(-10));
}

TEST(RootViewport, PercentagesFollowTheDrawingArea) {
    // The last two arguments are the drawing area, 320 x 200, against which the root's percentages
    // are resolved: 50% gives a width of 160.
    LoadedTree doc(
        svgDocument("width='50%' height='100%'", "<rect id='r' width='50%' height='10'/>"), F(320),
        F(200));
    SvgElement *root = doc.svg();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->isDocumentRoot);
    EXPECT_EQ(root->width.value, F(160));
    EXPECT_EQ(root->height.value, F(200));
    // No view box: the box follows the size, so the content is not scaled.
    EXPECT_TRUE(isIdentity(root->viewBoxMatrix));

    // A new drawing area resizes the root and its box with it.
    doc.engine->area = {0, 0, F(640), F(100)};
    // Announces the new area, and width and height are resolved again from their percentages. The
    // implicit box has to follow: left at 160 x 200 inside 320 x 100, it would shrink the content
    // by half.
    root->attributeChanged(0, &doc.engine->style, kChangedViewport, doc.engine);
    EXPECT_EQ(root->width.value, F(320));
    EXPECT_EQ(root->height.value, F(100));
    EXPECT_TRUE(isIdentity(root->viewBoxMatrix));
    EXPECT_EQ(root->viewportWidth, F(320));
}

// With fitToView the box is fitted into the 300 x 200 area and not into the 100 x 100 of the
// attributes. The scale is min(3, 2) = 2, so 200 of the 300 in width are used and the offset is
// 50.
TEST(RootViewport, FitToViewFitsTheBoxIntoTheArea) {
    LoadedTree doc(svgDocument("width='100' height='100' viewBox='0 0 100 100'", ""), F(300),
                   F(200));
    SvgElement *root = doc.svg();
    ASSERT_NE(root, nullptr);
    // The flag is set after loading, when the matrix has already been computed, so the viewport
    // change below is needed for it to show.
    root->fitToView = 1;
    root->attributeChanged(0, &doc.engine->style, kChangedViewport, doc.engine);
    EXPECT_EQ(root->viewBoxMatrix.a, F(2));
    EXPECT_EQ(root->viewBoxMatrix.e, F(50));
    EXPECT_EQ(root->viewportWidth, F(100));  // the view box's width
}

// The inner width is 50% of the parent's 200, so 100. Its 50 x 20 box fits into 100 x 40 at
// exactly 2, without a centring offset, and its content then measures percentages against 50.
TEST(NestedViewport, PlacementAndPercentagesAgainstTheParent) {
    LoadedTree doc(svgDocument("width='200' height='100'",
                               "<svg id='inner' x='10' y='5' width='50%' height='40' "
                               "viewBox='0 0 50 20'><rect id='r' width='50%' height='10'/></svg>"));
    SvgElement *inner = asSvg(doc.find("inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->isDocumentRoot);
    EXPECT_EQ(inner->x.value, F(10));
    EXPECT_EQ(inner->width.value, F(100));
    EXPECT_EQ(inner->viewBoxMatrix.a, F(2));
    EXPECT_EQ(inner->viewportWidth, F(50));
    // The content's ctm: the view box, then the viewport's origin.
    EXPECT_EQ(inner->ctm.a, F(2));
    EXPECT_EQ(inner->ctm.e, F(10));
    EXPECT_EQ(inner->ctm.f, F(5));
    Element *r = doc.find("r");
    ASSERT_NE(r, nullptr);
    // Compares pointers: the rect must refer to the nested viewport, not the root, or its own 50%
    // would be taken from the wrong width.
    EXPECT_EQ(r->viewport, inner);
}

TEST(NestedViewport, DrawClipsToTheViewportAndRestoresTheOuterClip) {
    LoadedTree doc(svgDocument("width='200' height='100'",
                               "<svg id='outer' x='20' y='0' width='100' height='100'>"
                               "<svg id='inner' x='10' y='10' width='30' height='30'/>"
                               "<g id='after'/></svg>"));
    SvgElement *outer = asSvg(doc.find("outer"));
    ASSERT_NE(outer, nullptr);
    // A copy taken before drawing, because the draw changes the engine's clip while it runs. If
    // the inner clip stayed behind, x would end up within 30..60, the inner box placed at 20 + 10
    // and 30 wide.
    DirtyRect before = doc.engine->clipRect;
    doc.root->draw(nullptr, 0, &doc.engine->style, doc.engine);
    EXPECT_EQ(doc.engine->clipRect.x0, before.x0);
    EXPECT_EQ(doc.engine->clipRect.x1, before.x1);
}

// A dropped element is absent from the tree, but its siblings and the document still load. Each
// body has one reason to fail: a box with no width or too few numbers, a clip without four values,
// a zero or negative size where none is allowed, or a condition that is not met.
TEST(LoadFailures, InvalidSizesAndBoxesDropTheElement) {
    const char *dropped[] = {
        "<svg id='x' viewBox='0 0 0 10'/>",   "<svg id='x' viewBox='0 0'/>",
        "<svg id='x' clip='rect(1 2)'/>",     "<use id='x' width='0' xlink:href='#r'/>",
        "<foreignObject id='x' width='-1'/>", "<view id='x' viewBox='1 2 3'/>",
        "<g id='x' systemLanguage='fr'/>",    "<g id='x' requiredFeatures=''/>",
    };
    for (const char *body : dropped) {
        LoadedTree doc(
            svgDocument("width='100' height='100'", std::string("<rect id='r'/>") + body));
        // The rect in front of the tested element has to survive, which separates dropping one
        // element from giving up on the document.
        ASSERT_NE(doc.root, nullptr) << body;
        EXPECT_EQ(doc.find("x"), nullptr) << body;
        EXPECT_NE(doc.find("r"), nullptr) << body;
    }
    // The counterparts that must load. A zero width drops a use but not an svg, and "en-US" meets
    // the language condition where "fr" does not.
    LoadedTree kept(svgDocument("width='100' height='100'",
                                "<svg id='x' width='10' height='10' clip='rect(1 2 3 4)'/>"
                                "<g id='y' systemLanguage='en-US'/>"
                                "<svg id='zero' width='0' height='10'/>"
                                "<svg id='negative' width='10' height='-5'/>"));
    EXPECT_NE(kept.find("x"), nullptr);
    EXPECT_NE(kept.find("y"), nullptr);
    // A viewport without area loads and renders nothing.
    EXPECT_NE(kept.find("zero"), nullptr);
    EXPECT_NE(kept.find("negative"), nullptr);
}

// The root is an exception to dropping: it stays as an empty document, so callers still get a
// tree. In the second text one matching entry in the language list, "en", is enough.
TEST(LoadFailures, RootWithFailedConditionsLoadsWithoutItsContent) {
    LoadedTree failed(
        svgDocument("width='100' height='100' systemLanguage='ru-RU'", "<g id='g'/>"));
    ASSERT_NE(failed.root, nullptr);
    EXPECT_EQ(failed.find("g"), nullptr);
    LoadedTree passed(svgDocument("width='100' height='100' systemLanguage='ru-RU, en'", "<g/>"));
    EXPECT_NE(passed.root, nullptr);
}

// The text is what follows "svgView(", hence the extra closing bracket at the end of the first
// one. Items may be separated by a semicolon or a space.
TEST(ViewSpec, ItemsAndFailures) {
    ViewElement view;
    EXPECT_TRUE(
        parseViewSpec("viewBox(0,0,10,20);preserveAspectRatio(xMaxYMin slice) "
                      "zoomAndPan(disable))",
                      view));
    EXPECT_EQ(view.viewBox.width, F(10));
    EXPECT_EQ(view.viewBox.height, F(20));
    EXPECT_EQ(view.viewBox.align, kAlignXMaxYMin);
    EXPECT_EQ(view.viewBox.meetOrSlice, kSlice);
    EXPECT_EQ(view.zoomAndPan, kZoomDisable);

    ViewElement rest;
    // Once a view box has been read, a transform and unknown text after it do not fail the parse.
    EXPECT_TRUE(parseViewSpec("viewBox(1 2 3 4) transform(rotate(45)) nonsense(", rest));
    EXPECT_EQ(rest.viewBox.x, F(1));

    // Shared by the three failures because its contents are not looked at; only the result counts.
    // An unknown item in first place fails, unlike the one at the end above.
    ViewElement bad;
    EXPECT_FALSE(parseViewSpec("viewBox(0 0 0 0)", bad));
    EXPECT_FALSE(parseViewSpec("scale(2)", bad));
    EXPECT_FALSE(parseViewSpec("viewBox(1 2 3", bad));
}

// Views are found by id, also inside defs, and each is fitted to the root's 100 x 100 on its own
// rather than on top of the last view.
TEST(Fragments, ViewElementsAndSvgViewApplyToTheRoot) {
    std::string text =
        svgDocument("width='100' height='100' viewBox='0 0 100 100'",
                    "<view id='half' viewBox='0 0 50 50' zoomAndPan='disable'/>"
                    "<defs><view id='inDefs' viewBox='50 50 25 25'/><rect id='notAView'/></defs>");
    LoadedTree doc(text);
    SvgElement *root = doc.svg();
    ASSERT_NE(root, nullptr);

    EXPECT_TRUE(applyViewFragment(root, "half", doc.engine));
    EXPECT_EQ(root->viewBoxMatrix.a, F(2));
    EXPECT_EQ(root->zoomAndPan, kZoomDisable);

    EXPECT_TRUE(applyViewFragment(root, "inDefs", doc.engine));
    // 100/25 gives 4; a fit added to the earlier scale of 2 would give 8. The offset is the box
    // origin scaled, -50 × 4 = -200.
    EXPECT_EQ(root->viewBoxMatrix.a, F(4));
    EXPECT_EQ(root->viewBoxMatrix.e, F(-200));

    EXPECT_TRUE(applyViewFragment(root, "svgView(viewBox(0,0,25,100))", doc.engine));
    // The box is 25 x 100, so the height limits the scale to min(4, 1) = 1. That leaves 75 in
    // width, and half of it is 37.5.
    EXPECT_EQ(root->viewBoxMatrix.a, F(1));
    EXPECT_EQ(root->viewBoxMatrix.e, F(37.5));

    // Not views: the root keeps its last view.
    EXPECT_FALSE(applyViewFragment(root, "notAView", doc.engine));
    EXPECT_FALSE(applyViewFragment(root, "missing", doc.engine));
    EXPECT_FALSE(applyViewFragment(root, "svgView(viewBox(0 0 0 0))", doc.engine));
    EXPECT_FALSE(applyViewFragment(root, "xpointer(id('half'))", doc.engine));
    // Still the scale of the last fragment that worked, so four failed attempts in a row changed
    // nothing.
    EXPECT_EQ(root->viewBoxMatrix.a, F(1));
}

// Builds the engine, parser and root by hand, because the fragment must be in place before load()
// runs.
TEST(Fragments, RootFragmentIsAppliedWhenLoaded) {
    std::string text =
        svgDocument("width='100' height='100'",
                    "<view id='v' viewBox='0 0 10 10'/><rect width='5' height='5'/>");
    SharedTables *tables = createSharedTables();
    Engine engine;
    engine.sharedTables = tables;
    engine.area = {0, 0, F(100), F(100)};
    // The parser takes its attribute names from the registry in the shared tables, so the tables
    // have to exist first and outlive it.
    XmlParser parser(attributeNames(&tables->registry));
    ASSERT_TRUE(parser.openMemory(text.data(), (int32_t)text.size()));
    // Moves the parser onto the svg start tag, from which load() then reads the attributes and
    // children.
    ASSERT_TRUE(parser.nextElement("svg"));
    SvgElement root;
    root.isDocumentRoot = 1;
    root.fragment = copyText("v", 1);
    engine.first = &root;
    ASSERT_TRUE(root.load(&parser, &engine.style, &engine));
    // The view's box of 10 in a width of 100 gives 10. Without the fragment the root has no view
    // box and the scale would be 1.
    EXPECT_EQ(root.viewBoxMatrix.a, F(10));
    // The root is a local declared after the engine, so it is destroyed first, and the engine must
    // not keep its address.
    engine.first = nullptr;
    clearDefinitions(&engine);
    destroySharedTables(tables);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

TEST(NestedViewport, ViewportChangeReachesSvgInsideDefsOnce) {
    // The root passes a viewport change to the definitions; a nested svg in
    // a defs must not hand it back to them.
    LoadedTree doc(svgDocument("viewBox='0 0 200 200'",
                               "<defs><svg id='inner' width='50%' height='50%'>"
                               "<rect width='10' height='10'/></svg></defs>"
                               "<use xlink:href='#inner'/>"),
                   F(200), F(200));
    SvgElement *inner = asSvg(doc.find("inner"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->width.value, F(100));
    doc.engine->area = {0, 0, F(400), F(400)};
    // Returning from this call is part of the test. If the nested svg passed the change back to
    // the definitions that contain it, the walk would reach it again without end.
    doc.root->attributeChanged(0, &doc.engine->style, kChangedViewport, doc.engine);
    EXPECT_EQ(inner->width.value, F(100));  // its viewport is the root's box, still 200
}

}  // namespace
}  // namespace tessel


namespace tessel {
namespace {

// At scale 2 the rect covers x from 10 - 100 = -90 to 310, and y likewise, so it lies under all
// three points. Only the viewport's box can turn down (5,20), left of 10, and (20,35), below 30.
TEST(NestedViewport, HitsOnlyInsideItsBox) {
    // The rect spills far out of the nested viewport (x 10..30, y 10..30).
    LoadedTree doc(
        svgDocument("width='100' height='100'",
                    "<svg id='inner' x='10' y='10' width='20' height='20' viewBox='0 0 10 10'>"
                    "<rect x='-50' y='-50' width='200' height='200' fill='#00ff00'/></svg>"),
        F(100), F(100));
    // Static, so the 30000 bytes stay off the stack and outlive the canvas that draws into them.
    static uint8_t pixels[100 * 100 * 3];
    // The 300 is the length of a row in bytes: 100 pixels of 3 bytes each.
    TargetBitmap bitmap = {0, 0, 100, 100, kPixelFormat24, 300, pixels};
    doc.engine->canvas = Canvas::create(bitmap);
    ASSERT_NE(doc.engine->canvas, nullptr);
    doc.engine->clipRect = {0, 0, 0, 0};
    Element *inner = doc.find("inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(doc.root->hitTest(F(20), F(20), doc.root->ctm, doc.engine));
    EXPECT_FALSE(doc.root->hitTest(F(5), F(20), doc.root->ctm, doc.engine));
    EXPECT_FALSE(doc.root->hitTest(F(20), F(35), doc.root->ctm, doc.engine));
    Canvas::destroy(doc.engine->canvas);
    // Cleared at once, so the engine is not left with a pointer to the destroyed canvas when the
    // document goes away.
    doc.engine->canvas = nullptr;
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

TEST(RootViewport, ChangeReachesEveryDepthWithTheSameMatricesAsAFullUpdate) {
    // Groups, a nested svg and a use at several depths, in the tree and in
    // the definitions: after a viewport change handed down the tree, each
    // ctm is what a full transform update from the root's ctm gives (the
    // root's own catches up with its new box at the next frame's update).
    LoadedTree doc(
        svgDocument("width='100' height='100' viewBox='0 0 100 100'",
                    "<g id='g1' transform='translate(5,6)'>"
                    "<g id='g2' transform='scale(2)'><rect id='r2' width='1' height='1'/>"
                    "<g id='g3' transform='rotate(30)'>"
                    "<svg id='s' x='3' y='4' width='20' height='20' viewBox='0 0 10 10'>"
                    "<g id='g4' transform='translate(1,1)'><circle id='c4' r='1'/></g>"
                    "</svg><use id='u' x='2' xlink:href='#d1'/></g></g></g>"
                    "<defs><g id='d1' transform='translate(7,0)'>"
                    "<g id='d2' transform='scale(3)'><rect id='d3' width='1' height='1'/>"
                    "</g></g></defs>"),
        F(100), F(100));
    SvgElement *root = doc.svg();
    ASSERT_NE(root, nullptr);
    // Ties the root's scale to the area, 3 at 300 and 1.5 at 150. Otherwise the fixed 100 x 100
    // size would hide most of the change.
    root->fitToView = 1;
    const char *ids[] = {"g1", "g2", "r2", "g3", "s", "g4", "c4", "u", "d1", "d2", "d3"};
    Element *g2 = doc.find("g2");
    ASSERT_NE(g2, nullptr);
    // The loop writes through this pointer. The shift becomes 31, 16 and 1 for areas 300, 150 and
    // 0, a new value each round, so a subtree that was passed over keeps an old matrix and is
    // found out.
    ASSERT_NE(g2->transform, nullptr);
    // An empty area leaves the root's size as it was: the content is still
    // brought up to date.
    for (int area : {300, 150, 0}) {
        // A transform changed behind the tree's back shows whether the
        // change reached every depth below it.
        g2->transform->e = F(area / 10.0 + 1);
        doc.engine->area = {0, 0, F(area), F(area)};
        root->attributeChanged(0, &doc.engine->style, kChangedViewport, doc.engine);
        // Holds copies, since the full update below overwrites the same ctm fields that it is
        // compared with.
        Matrix handedDown[sizeof ids / sizeof *ids];
        for (size_t i = 0; i < sizeof ids / sizeof *ids; ++i) {
            Element *e = doc.find(ids[i]);
            ASSERT_NE(e, nullptr) << ids[i];
            handedDown[i] = e->ctm;
        }
        // Visits the root first and then the list of definitions, updating the children of each
        // container from its current ctm. The root's own ctm is left alone here, so both ways
        // start from the same matrix.
        for (Element *d = root; d != nullptr; d = d == root ? doc.engine->definitions : d->next)
            if (d->isContainer())
                for (Element *c = static_cast<ContainerElement *>(d)->firstChild; c; c = c->next)
                    c->updateTransform(&d->ctm);
        for (size_t i = 0; i < sizeof ids / sizeof *ids; ++i) {
            const Matrix &m = doc.find(ids[i])->ctm, &h = handedDown[i];
            // Compared without tolerance: both ways must multiply the same matrices in the same
            // order, or rounding would already set them apart.
            EXPECT_TRUE(m.a == h.a && m.b == h.b && m.c == h.c && m.d == h.d && m.e == h.e &&
                        m.f == h.f)
                << ids[i] << " at " << area;
        }
        // Plays the part of the next frame's update. It comes after the comparison because it
        // changes the root's ctm and with it the matrices of the whole tree.
        root->updateTransform(nullptr);
        if (area > 0) {
            // g1 only translates, so its scale is the root's: 3 for an area of 300 and 1.5 for
            // 150. An area of 0 is left out, since the root then keeps its former size.
            EXPECT_EQ(doc.find("g1")->ctm.a, F(area / 100.0)) << area;
        }
    }
}

}  // namespace
}  // namespace tessel
