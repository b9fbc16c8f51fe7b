// Lookups through the id index give what walking the tree gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/idindex.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// The reference the index is measured against. It searches the tree under engine->first before the
// definitions list, so when an id occurs in both, the match in the tree wins. With definitionsOnly
// the tree is skipped, which is the result findDefinition has to give. Null means that nothing
// matched both id and filter.
Element *walk(Engine *engine, const char *id, int32_t filter, bool definitionsOnly) {
    if (!definitionsOnly && engine->first) {
        if (Element *e = engine->first->findById(id, filter)) return e;
    }
    for (Element *d = engine->definitions; d; d = d->next)
        if (Element *e = d->findById(id, filter)) return e;
    return nullptr;
}

TEST(IdIndex, AgreesWithTheWalk) {
    BuiltTree t(
        "<svg xmlns='http://www.w3.org/2000/svg' id='root'>"
        "<g id='dup'><rect id='dup'/><linearGradient id='dup'/><rect id='a b'/></g>"
        "<defs id='defs'><radialGradient id='rg'/><g id='deep'><rect id='x'/></g>"
        "<clipPath id='dup'/><mask id='m'><rect id='inmask'/></mask></defs>"
        "<clipPath id='cp'><rect id='incp'/><linearGradient id='x'/></clipPath>"
        "<rect id='caf\xc3\xa9'/><rect id='\xc3\xa9t\xc3\xa9'/><rect id='x'/>"
        "<g id='bad' requiredExtensions='x'><rect id='gone'/></g><rect id='late'/>"
        "<defs><linearGradient id='lg'><stop id='st'/></linearGradient><radialGradient id='st'/>"
        "<switch><linearGradient id='sw'/></switch><linearGradient id='sw'/>"
        "<g><radialGradient id='lg'/><linearGradient id='ing'/></g></defs>"
        "<switch><clipPath id='sc'/></switch><g clip-path='url(#sc)'/></svg>");
    ASSERT_NE(t.root, nullptr);
    ASSERT_NE(t.engine->ids, nullptr);
    // Chosen around the edges of matching: "a", "a b" and "a b c" surround the id 'a b', "caf\xc3"
    // stops in the middle of a two-byte character, "dup" and "x" occur several times with
    // different kinds, and "nothing" is not in the document.
    std::vector<std::string> ids = {
        "root",   "dup",  "a",       "a b", "a b c",   "rg",          "deep", "x",    "m",
        "inmask", "cp",   "incp",    "caf", "caf\xc3", "caf\xc3\xa9", "",     "\xc3", "gone",
        "bad",    "late", "nothing", "d",   "lg",      "st",          "sw",   "ing",  "sc"};
    const int32_t filters[] = {kFindAny,     kFindResources,      kKindClipPath,
                               kKindMask,    kKindLinearGradient, kKindRadialGradient,
                               kKindGeneric, kFindDeep,           kKindContainer};
    for (const std::string &id : ids) {
        for (int32_t f : filters) {
            EXPECT_EQ(findElement(t.engine, id.c_str(), f), walk(t.engine, id.c_str(), f, false))
                << "'" << id << "' filter " << f;
            EXPECT_EQ(findDefinition(t.engine, id.c_str(), f), walk(t.engine, id.c_str(), f, true))
                << "'" << id << "' filter " << f;
        }
    }
    // The loop only proves that both lookups agree, so this pins an actual answer: a child of the
    // group with requiredExtensions='x' cannot be found.
    EXPECT_EQ(t.find("gone"), nullptr);
}

TEST(IdIndex, RemovedElementsLeaveTheIndex) {
    BuiltTree t("<svg xmlns='http://www.w3.org/2000/svg'><g id='g'><rect id='r'/></g></svg>");
    ASSERT_NE(t.root, nullptr);
    Element *r = t.find("r");
    ASSERT_NE(r, nullptr);
    auto *g = static_cast<ContainerElement *>(t.find("g"));
    // r must be unlinked before it is deleted, and it qualifies for removeLastChild because it is
    // the only child of g.
    g->removeLastChild(r, nullptr);
    delete r;
    EXPECT_EQ(t.find("r"), nullptr);
    delete t.root;
    t.root = nullptr;
    // The tree is already freed, so this pointer is cleared too before the next lookup starts from
    // the engine.
    t.engine->first = nullptr;
    EXPECT_EQ(t.find("g"), nullptr);
}

TEST(IdIndex, IdsWithManyCutPointsFallBackToTheWalk) {
    std::string id;
    // Gives an 80-character id with 40 spaces, each a place where a shorter name such as "a" or "a
    // a a" may end.
    for (int i = 0; i < 40; ++i) id += "a ";
    BuiltTree t("<svg xmlns='http://www.w3.org/2000/svg'><rect id='" + id +
                "'/><rect id='b'/></svg>");
    ASSERT_NE(t.root, nullptr);
    EXPECT_FALSE(t.engine->ids->complete());
    // No other id here begins with a, so a hit must come from the long id although the index is
    // incomplete.
    EXPECT_NE(t.find("a"), nullptr);
    EXPECT_NE(t.find("a a a"), nullptr);
    EXPECT_NE(t.find("b"), nullptr);
    EXPECT_EQ(t.find("c"), nullptr);
}

TEST(IdIndex, ManyReferencesBuildInLinearTime) {
    // Each reference would otherwise walk everything built before it.
    std::string s =
        "<svg xmlns='http://www.w3.org/2000/svg'><defs><linearGradient id='g'/>"
        "<clipPath id='c'/></defs>";
    // Each missing name is new, and a miss is the dearest case for a walk because nothing ends it
    // early: about 10000 earlier rects on average for 20000 misses, or 200 million visits.
    for (int i = 0; i < 20000; ++i)
        s += "<rect fill='url(#g)' clip-path='url(#c)' stroke='url(#missing" + std::to_string(i) +
             ")'/>";
    s += "</svg>";
    BuiltTree t(s);
    ASSERT_NE(t.root, nullptr);
    const PropertySet &last = t.rootContainer()->lastChild->properties;
    EXPECT_EQ(last.fillKind, kPaintLinearGradient);
    EXPECT_EQ(last.clipPathRef, findDefinition(t.engine, "c", kKindClipPath));
    EXPECT_TRUE(last.strokeState & kStateNone);  // names nothing, no fallback
}

}  // namespace
}  // namespace tessel
