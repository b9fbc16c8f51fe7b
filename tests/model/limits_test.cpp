// Documents at the parser's limits: the deepest nesting it accepts goes
// through every recursive tree operation, one deeper is refused cleanly, and
// very wide documents build in linear time.
#include <gtest/gtest.h>

#include <string>

#include "model/animation.h"
#include "platform/platform.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// Gives groups + 2 levels of nesting, counting the svg and the rect. The rect sets no fill of its
// own, so its red has to come down through every group.
std::string nested(int groups) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'>";
    // A group takes 28 characters to open and 4 to close, so 40 each leaves room, and the 100
    // covers the 87 characters around them.
    s.reserve((size_t)groups * 40 + 100);
    for (int i = 0; i < groups; ++i) s += "<g fill='red' opacity='0.9'>";
    s += "<rect id='deepest' width='1' height='1'/>";
    for (int i = 0; i < groups; ++i) s += "</g>";
    s += "</svg>";
    return s;
}

TEST(Limits, DeepestAcceptedDocumentThroughEveryRecursiveOperation) {
    // svg, the groups and the rect: exactly the parser's nesting limit.
    BuiltTree t(nested(kMaxNestingDepth - 2));
    ASSERT_NE(t.root, nullptr);
    Element *deepest = t.find("deepest");
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(deepest->properties.fill.color.red, 255);
    EXPECT_EQ(findElement(t.engine, "deepest", kFindDeep), deepest);
    EXPECT_EQ(findElement(t.engine, "nothing", kFindAnimation), nullptr);

    Engine *e = t.engine;
    // From here on most calls are made only to show that they return at this depth; a few also
    // have a result that is known in advance.
    t.root->updateTransform(nullptr);
    t.root->inheritProperties(&e->style, 0);
    t.root->updateGeometry(e);
    t.root->updateAnimations(0, e);
    t.root->invalidate(nullptr, e, true);
    t.root->setFrameMark(1);
    t.root->countVisible(e);
    // Every element counts as visible: the svg, kMaxNestingDepth - 2 groups and the rect.
    EXPECT_EQ(e->visibleCount, kMaxNestingDepth);
    bool indefinite = false;
    EXPECT_EQ(t.root->animationEnd(indefinite), 0);
    t.root->attributeChanged(0, &e->style, kAttrFill, e);
    t.root->attributeChanged(0, &e->style, kChangedViewport, e);
    t.root->resolveReferences(&e->style, e, kFindAny);
    t.root->setEventSource(0);
    t.root->registerEventSource(e);
    EXPECT_EQ(t.root->handleEvent(1), 0);
    t.root->bindClipAndMask(t.root->ctm);
    t.root->draw(nullptr, 0, &e->style, e);
    t.root->hitTest(0, 0, kIdentityMatrix, e);
    TitleDesc td = {};
    t.root->titleAndDesc(3, td);
}

TEST(Limits, DeeperThanTheParserAcceptsFailsCleanly) {
    // One group more than the accepted document, which makes kMaxNestingDepth + 1 levels.
    BuiltTree one(nested(kMaxNestingDepth - 1));
    EXPECT_EQ(one.root, nullptr);
    BuiltTree t(nested(10000));
    EXPECT_EQ(t.root, nullptr);
    // A refused document must leave nothing half built linked into the engine.
    EXPECT_EQ(t.engine->first, nullptr);
    EXPECT_EQ(t.engine->definitions, nullptr);
}

TEST(Limits, HundredThousandSiblings) {
    const int n = 100000;
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'><g id='wide'>";
    // Even turns add gradients, which go to the definitions list and not to the children of the
    // group. That leaves 50000 rects plus the last one, 50001 children, and 50000 definitions.
    for (int i = 0; i < n; ++i) s += (i % 2) ? "<rect/>" : "<linearGradient/>";
    s += "<rect id='last'/></g></svg>";
    BuiltTree t(s);
    ASSERT_NE(t.root, nullptr);
    auto *wide = static_cast<ContainerElement *>(t.find("wide"));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->childCount(), n / 2 + 1);
    EXPECT_EQ(t.definitionCount(), n / 2);
    EXPECT_EQ(wide->lastChild, t.find("last"));
}

TEST(Limits, ManyFailingSiblingsUnlinkInConstantTime) {
    const int n = 50000;
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'><rect id='first'/>";
    // Both elements fail on every turn, the rect by its negative width and the view by its empty
    // viewBox, so 100000 elements are dropped between first and last.
    for (int i = 0; i < n; ++i) s += "<rect width='-1'/><view viewBox='0 0 0 0'/>";
    s += "<rect id='last'/></svg>";
    BuiltTree t(s);
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.rootContainer()->childCount(), 2);
    EXPECT_EQ(t.definitionCount(), 0);
    // The tail has to follow the removals as well, or it would point at a freed element.
    EXPECT_EQ(t.engine->definitionsTail, nullptr);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

int gAllocations = 0;
int gFailAt = -1;
// Counts from 1, so gFailAt = 1 fails the first allocation and -1 never matches.
bool failNth(size_t) { return ++gAllocations == gFailAt; }

// Whichever allocation fails, building ends cleanly: an element or a value
// goes missing, nothing crashes or leaks.
TEST(Limits, EveryAllocationFailureUnwinds) {
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
        "<defs><linearGradient id='g'/><clipPath id='c'><rect/></clipPath></defs>"
        "<g id='a' font-family='F' stroke-dasharray='1 2' transform='rotate(3)' "
        "style='fill:url(#g);clip-path:url(#c)'><rect id='r'><title>t</title>"
        "<animate attributeName='opacity' id='an'/></rect><text id='t'/></g>"
        "<set xlink:href='#r' attributeName='fill'/></svg>";
    // Created before the hook is set, so the tables' own allocations are neither counted nor
    // failed, and every run shares them.
    SharedTables *tables = createSharedTables();
    ASSERT_NE(tables, nullptr);
    int total = 0;
    {
        // A run without failures measures how many allocations a build makes.
        gAllocations = 0;
        gFailAt = -1;
        setAllocationFailureHook(failNth);
        BuiltTree t(text, tables);
        setAllocationFailureHook(nullptr);
        ASSERT_NE(t.root, nullptr);
        total = gAllocations;
    }
    // A hook that was never called would give 0, and the loop below would then pass without
    // testing anything.
    ASSERT_GT(total, 10);
    for (int k = 1; k <= total; ++k) {
        gAllocations = 0;
        gFailAt = k;
        setAllocationFailureHook(failNth);
        {
            BuiltTree t(text, tables);
            // The one failure has already happened during the build, as k is at most total, so
            // this resolves references in a tree that may lack elements or values.
            if (t.root) t.root->resolveReferences(&t.engine->style, t.engine, kFindAny);
        }
        setAllocationFailureHook(nullptr);
    }
    destroySharedTables(tables);
}

}  // namespace
}  // namespace tessel
