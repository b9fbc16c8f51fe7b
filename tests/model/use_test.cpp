// use: binding after loading, placement, the cascade from the use, targets
// that cannot be drawn, reference cycles, long chains and expansion bombs.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "render/canvas.h"
#include "render/target.h"
#include "structure_fixture.h"

namespace tessel {
namespace {

// The fixed 100 by 100 size keeps numbers simple: one percent is one user unit on either axis.
std::string doc100(const std::string &body) {
    return svgDocument("width='100' height='100'", body);
}

// Every operation that passes through uses, on the whole document.
void runEveryOperation(LoadedTree &doc) {
    // Results are ignored on purpose. What counts is that each call comes back, whatever the uses
    // in the document point at, including null targets and refused cycles.
    Engine *engine = doc.engine;
    for (Element *e = engine->first; e != nullptr; e = e->next) {
        e->resolveReferences(&engine->style, engine, kFindAny);
        e->updateTransform(nullptr);
        e->updateAnimations(0, engine);
        bool indefinite = false;
        e->animationEnd(indefinite);
        e->countVisible(engine);
        e->setFrameMark(0);
        e->invalidate(nullptr, engine, true);
        e->attributeChanged(0, &engine->style, kChangedViewport, engine);
        e->hitTest(F(5), F(5), e->ctm, engine);
        e->draw(nullptr, 0, &engine->style, engine);
    }
}

// Both uses come before what they name, so neither can be bound while its own tag is being read.
// The first names another use, which makes a chain of two.
TEST(Use, BindsLaterTargetsAndPlacesThem) {
    LoadedTree doc(
        doc100("<use id='u2' xlink:href='#u'/>"
               "<use id='u' x='5' y='7' xlink:href='#later' fill='red'/>"
               "<g fill='blue'><rect id='later' width='10' height='10'/></g>"));
    UseElement *use = doc.use("u");
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(use->target, doc.find("later"));
    EXPECT_EQ(use->binding, UseElement::kBound);
    // The use's x and y end up as the translation part of its matrix.
    EXPECT_EQ(use->ctm.e, F(5));
    EXPECT_EQ(use->ctm.f, F(7));
    // Its box is the target's from the start, through chains of uses too.
    EXPECT_EQ(use->bbox.x1, doc.find("later")->bbox.x1);
    // Guards the comparison above: two empty boxes would also have equal edges.
    EXPECT_GT(use->bbox.x1, use->bbox.x0);
    ASSERT_NE(doc.use("u2"), nullptr);
    // u2 precedes u in the document, so its box can be right only if the boxes settle from the
    // target upwards and not in document order.
    EXPECT_EQ(doc.use("u2")->bbox.x1, use->bbox.x1);
}

// A use draws the one real target element and not a copy, so the target's matrix and inherited
// properties are changed for the time of the draw and have to be restored.
TEST(Use, TargetGetsItsOwnPlaceBackAfterBeingDrawn) {
    LoadedTree doc(
        doc100("<use id='u' x='30' xlink:href='#r' fill='#ff0000'/>"
               "<g id='g' fill='#0000ff' transform='translate(1 2)'>"
               "<rect id='r' width='10' height='10'/></g>"));
    UseElement *use = doc.use("u");
    Element *r = doc.find("r");
    ASSERT_NE(use, nullptr);
    ASSERT_EQ(use->target, r);
    // The real parent is remembered because the target's own style and position come from there,
    // not from the use.
    EXPECT_EQ(use->targetParent, doc.find("g"));
    doc.root->draw(nullptr, 0, &doc.engine->style, doc.engine);
    // Drawn before its own place, the rect must still be blue at (1, 2).
    EXPECT_EQ(r->properties.fill.color.blue, 255);
    EXPECT_EQ(r->properties.fill.color.red, 0);
    // A matrix left over from the use would show its offset of 30 here instead of the group's 1.
    EXPECT_EQ(r->ctm.e, F(1));
    EXPECT_EQ(r->ctm.f, F(2));
}

TEST(Use, IdsMatchAsTheLookupByIdDoes) {
    // Whole UTF-8 ids, an id cut at white space, and the first of two.
    LoadedTree doc(
        doc100("<use id='u1' xlink:href='#\xd1\x82\xd0\xb5'/><rect id='\xd1\x82\xd0\xb5'/>"
               "<use id='u2' xlink:href='#a'/><rect id='a b'/>"
               "<use id='u3' xlink:href='#twice'/><rect id='twice' width='1'/>"
               "<circle id='twice'/>"));
    ASSERT_NE(doc.use("u1"), nullptr);
    EXPECT_EQ(doc.use("u1")->target, doc.find("\xd1\x82\xd0\xb5"));
    // Without this check, two failed lookups would compare as equal nulls and pass.
    EXPECT_NE(doc.use("u1")->target, nullptr);
    EXPECT_EQ(doc.use("u2")->target, doc.find("a"));
    EXPECT_NE(doc.use("u2")->target, nullptr);
    EXPECT_EQ(doc.use("u3")->target, doc.find("twice"));
    EXPECT_EQ(doc.use("u3")->target->kind, kKindGeneric);
}

// In a 100 by 100 viewport a percentage equals its length in user units: 10% gives 10 and 50%
// gives 50.
TEST(Use, PercentagesResolveAgainstTheViewport) {
    LoadedTree doc(doc100("<use id='u' x='10%' y='50%' xlink:href='#r'/><rect id='r'/>"));
    UseElement *use = doc.use("u");
    ASSERT_NE(use, nullptr);
    // Percentages are kept in hundredths, so 10% is a few units short.
    EXPECT_NEAR(use->x.value, F(10), 100);
    EXPECT_NEAR(use->y.value, F(50), 100);
}

// Each row names its target `t`, and the use is placed in front of it, so binding always has to
// look ahead. Only elements that draw something by themselves may be bound; definitions, stops,
// animations and foreignObject leave the target null.
TEST(Use, OnlyRenderableTargetsAreDrawn) {
    struct Case {
        const char *target;
        bool drawn;
    } cases[] = {
        {"<rect id='t' width='5' height='5'/>", true},
        {"<circle id='t' r='5'/>", true},
        {"<path id='t' d='M0 0L5 5'/>", true},
        {"<g id='t'/>", true},
        {"<svg id='t' width='5' height='5'/>", true},
        {"<switch id='t'/>", true},
        {"<a id='t'/>", true},
        {"<use id='t' xlink:href='#other'/><rect id='other'/>", true},
        {"<text id='t'>x</text>", true},
        {"<clipPath id='t'><rect width='5' height='5'/></clipPath>", false},
        {"<mask id='t'><rect width='5' height='5'/></mask>", false},
        {"<linearGradient id='t'/>", false},
        {"<radialGradient id='t'/>", false},
        {"<font id='t'/>", false},
        {"<view id='t' viewBox='0 0 1 1'/>", false},
        {"<defs id='t'><rect/></defs>", false},
        {"<defs><linearGradient><stop id='t'/></linearGradient></defs>", false},
        {"<foreignObject id='t' width='5' height='5'/>", false},
        {"<rect><animate id='t' attributeName='x' to='5' dur='1s'/></rect>", false},
    };
    for (const Case &c : cases) {
        LoadedTree doc(doc100(std::string("<use id='u' xlink:href='#t'/>") + c.target));
        UseElement *use = doc.use("u");
        ASSERT_NE(use, nullptr) << c.target;
        EXPECT_EQ(use->target != nullptr, c.drawn) << c.target;
        // Run for the refused rows too, since an unbound use stays in the tree and every walk
        // still passes over it.
        runEveryOperation(doc);
    }
}

// Covers an id that does not exist, a reference into another document and a use with no reference.
// The rect `r` is there on purpose: matching other.svg#r by its fragment alone would wrongly bind
// b to it.
TEST(Use, MissingAndExternalReferencesDrawNothing) {
    LoadedTree doc(
        doc100("<use id='a' xlink:href='#nothing'/><use id='b' xlink:href='other.svg#r'/>"
               "<use id='c'/><rect id='r'/>"));
    for (const char *id : {"a", "b", "c"}) {
        ASSERT_NE(doc.use(id), nullptr) << id;
        EXPECT_EQ(doc.use(id)->target, nullptr) << id;
    }
    runEveryOperation(doc);
}

// Uses that lie on a cycle are refused, and uses that merely lead to one are kept. Where two uses
// form a cycle both are refused, so the result does not depend on which is bound first. In the
// group case, `inner` loses its target, and that makes drawing the group through `outer` finite.
TEST(Use, CyclesAreRefusedAndEveryOperationEnds) {
    struct Case {
        const char *body;
        const char *refused[3];
        const char *kept[2];
    } cases[] = {
        {"<use id='u' xlink:href='#u'/>", {"u"}, {}},
        {"<g id='g'><use id='u' xlink:href='#g'/></g>", {"u"}, {}},
        {"<g id='g'><g><use id='u' xlink:href='#g'/></g></g>", {"u"}, {}},
        // Through another use.
        {"<use id='u1' xlink:href='#u2'/><use id='u2' xlink:href='#u1'/>", {"u1", "u2"}, {}},
        {"<g id='a'><use id='ua' xlink:href='#b'/></g><g id='b'><use id='ub' xlink:href='#a'/></g>",
         {"ua", "ub"},
         {}},
        // The root is everyone's ancestor.
        {"<use id='u' xlink:href='#root'/>", {"u"}, {}},
        // A use of a group that holds a cycle is not on the cycle itself.
        {"<g id='g'><use id='inner' xlink:href='#g'/><rect id='r'/></g>"
         "<use id='outer' xlink:href='#g'/><use id='plain' xlink:href='#r'/>",
         {"inner"},
         {"outer", "plain"}},
        // A cycle inside defs, reached from the tree.
        {"<defs><g id='d'><use id='du' xlink:href='#d'/></g></defs><use id='tu' xlink:href='#d'/>",
         {"du"},
         {"tu"}},
    };
    for (const Case &c : cases) {
        // The root needs an id here because one case points a use at it.
        std::string text = svgDocument("id='root' width='100' height='100'", c.body);
        LoadedTree doc(text);
        ASSERT_NE(doc.root, nullptr) << c.body;
        for (const char *id : c.refused) {
            // The id arrays have a fixed size, and the places a case does not fill are null.
            if (id == nullptr) continue;
            ASSERT_NE(doc.use(id), nullptr) << id;
            EXPECT_EQ(doc.use(id)->target, nullptr) << c.body << " " << id;
            // The binding state tells a refused cycle from an id that was not found; the target is
            // null in both cases.
            EXPECT_EQ(doc.use(id)->binding, UseElement::kRefused) << c.body << " " << id;
        }
        for (const char *id : c.kept) {
            if (id == nullptr) continue;
            ASSERT_NE(doc.use(id), nullptr) << id;
            EXPECT_NE(doc.use(id)->target, nullptr) << c.body << " " << id;
        }
        runEveryOperation(doc);
    }
}

// Depth counts the uses passed through on the way to the rect: u1 has one, u2 has two. The last
// that may stay bound is number kMaxUseDepth - 1.
TEST(Use, LongChainsDrawUpToTheDepthBoundAndAreRefusedBeyond) {
    // u1 draws the rect, every next use the one before it: 10000 levels.
    const int count = 10000;
    std::string body = "<rect id='u0' width='10' height='10'/>";
    for (int i = 1; i <= count; ++i)
        body +=
            "<use id='u" + std::to_string(i) + "' xlink:href='#u" + std::to_string(i - 1) + "'/>";
    LoadedTree doc(doc100(body));
    ASSERT_NE(doc.root, nullptr);
    for (int i : {1, 2, kMaxUseDepth / 2, kMaxUseDepth - 1}) {
        UseElement *u = doc.use(("u" + std::to_string(i)).c_str());
        ASSERT_NE(u, nullptr) << i;
        EXPECT_NE(u->target, nullptr) << i;
    }
    // The middle number lies kMaxUseDepth - 1 links above the refused use, so its chain runs for
    // about the full bound before it is cut. The last one is the far end of the document.
    for (int i : {kMaxUseDepth, kMaxUseDepth * 2 - 1, count}) {
        UseElement *u = doc.use(("u" + std::to_string(i)).c_str());
        ASSERT_NE(u, nullptr) << i;
        // Only the use exactly at the bound must be refused. Later ones may keep a target, since
        // their chain ends at a refused use, and are held to the length check below.
        if (i == kMaxUseDepth) {
            EXPECT_EQ(u->binding, UseElement::kRefused);
        }
        // Beyond the bound a use reaches a refused one: nothing deeper.
        int depth = 0;
        // Counts the elements on the chain, including a final one that is no use. The limit in the
        // condition ends the loop even on a cycle, one step after the count is already too high
        // for the check.
        for (Element *e = u; e != nullptr && depth <= kMaxUseDepth + 1; ++depth) {
            UseElement *next = asUse(e);
            e = next != nullptr ? next->target : nullptr;
        }
        EXPECT_LE(depth, kMaxUseDepth + 1) << i;
    }
    // The walks that recurse through the chain end, and the stack holds.
    doc.root->draw(nullptr, 0, &doc.engine->style, doc.engine);
    doc.root->countVisible(doc.engine);
    bool indefinite = false;
    doc.root->animationEnd(indefinite);
    // The rect at the end of the chains covers 0 to 10 on both axes, so the point (50, 50) misses
    // it at every level.
    EXPECT_FALSE(doc.root->hitTest(F(50), F(50), doc.root->ctm, doc.engine));
}

TEST(Use, ExponentialExpansionIsBounded) {
    // Each group holds two uses of the one before: 2^40 rects if expanded.
    std::string body = "<defs><g id='g0'><rect width='1' height='1'/></g>";
    // Each level doubles the one before: g1 draws 2 rects, g2 draws 4 and g40 would draw 2^40. The
    // nesting is only 40 deep, so the depth bound may not be what stops it; the expansion budget
    // has to.
    for (int i = 1; i <= 40; ++i)
        body += "<g id='g" + std::to_string(i) + "'><use xlink:href='#g" + std::to_string(i - 1) +
                "'/><use xlink:href='#g" + std::to_string(i - 1) + "'/></g>";
    body += "</defs><use id='top' xlink:href='#g40'/>";
    LoadedTree doc(doc100(body));
    ASSERT_NE(doc.root, nullptr);
    EXPECT_EQ(doc.use("top")->target, nullptr);
    // countVisible adds to this counter, so it is cleared first to measure one walk alone.
    doc.engine->visibleCount = 0;
    doc.root->countVisible(doc.engine);
    EXPECT_LE(doc.engine->visibleCount, (int32_t)kMaxUseExpansion);
    runEveryOperation(doc);

    // Below the budget nothing is refused.
    std::string small = "<defs><g id='g0'><rect width='1' height='1'/></g>";
    // Ten levels make 2^10 = 1024 rects, built just like the large case, so a refusal here would
    // mean the budget is too strict.
    for (int i = 1; i <= 10; ++i)
        small += "<g id='g" + std::to_string(i) + "'><use xlink:href='#g" + std::to_string(i - 1) +
                 "'/><use xlink:href='#g" + std::to_string(i - 1) + "'/></g>";
    small += "</defs><use id='top' xlink:href='#g10'/>";
    LoadedTree fine(doc100(small));
    ASSERT_NE(fine.use("top"), nullptr);
    EXPECT_NE(fine.use("top")->target, nullptr);
    fine.engine->visibleCount = 0;
    fine.root->countVisible(fine.engine);
    EXPECT_GE(fine.engine->visibleCount, 1024);  // at least its 2^10 rects
}

// The number of allocations that still succeed before one fails; -1 turns the failures off.
int gAllocationsLeft = -1;
bool failAfterCount(size_t) {
    if (gAllocationsLeft < 0) return false;
    // Fails exactly one allocation. Starting from 2, two calls succeed, the third sees 0 and
    // fails, and the decrement leaves -1, so later allocations succeed again.
    return gAllocationsLeft-- == 0;
}

// Repeats the binding with the first allocation failing, then the second, and so on, until a run
// needs no more than it was given. An interrupted binding may leave good uses unbound, but it must
// not keep a target whose checks were not finished.
TEST(Use, BindingThatRunsOutOfMemoryKeepsNoUncheckedTarget) {
    std::string body =
        "<g id='g'><use id='loop' xlink:href='#g'/><rect id='r'/></g>"
        "<use id='ok' xlink:href='#r'/>";
    // Builds a chain from c1, which uses r, up to c300. It has to reach kMaxUseDepth, because the
    // use with that number is looked up below.
    for (int i = 1; i <= 300; ++i)
        body += "<use id='c" + std::to_string(i) + "' xlink:href='#" +
                (i == 1 ? std::string("r") : "c" + std::to_string(i - 1)) + "'/>";
    bool completed = false;
    for (int n = 0; n < 200 && !completed; ++n) {
        // Loaded with binding left out, so that bindReferences below runs under the hook and
        // parsing is not affected by it.
        LoadedTree doc(doc100(body), F(100), F(100), false);
        ASSERT_NE(doc.root, nullptr);
        gAllocationsLeft = n;
        setAllocationFailureHook(&failAfterCount);
        doc.bindReferences();
        setAllocationFailureHook(nullptr);
        // A counter still at 0 or above means the failure never came up, so this run bound
        // everything and the loop can end.
        completed = gAllocationsLeft >= 0;
        gAllocationsLeft = -1;
        // Whatever was bound passed every check: no cycle, no deep chain.
        EXPECT_EQ(doc.use("loop")->target, nullptr) << n;
        UseElement *deep = doc.use(("c" + std::to_string(kMaxUseDepth)).c_str());
        ASSERT_NE(deep, nullptr);
        EXPECT_EQ(deep->target, nullptr) << n;  // beyond the depth bound
        runEveryOperation(doc);
    }
    // Fails if 200 rounds were not enough to reach a run without a failed allocation, as the later
    // steps would then have gone untested.
    EXPECT_TRUE(completed);
}

TEST(Use, ProgressivePaintStillDrawsTheTargetInItsOwnPlace) {
    LoadedTree doc(doc100("<use xlink:href='#r' x='50'/><rect id='r' width='10' height='10'/>"),
                   F(100), F(100));
    // Room for 100 rows of 300 bytes, three bytes a pixel, which matches the stride given to the
    // bitmap. Being static, it stays off the stack.
    static uint8_t pixels[100 * 100 * 3];
    TargetBitmap bitmap = {0, 0, 100, 100, kPixelFormat24, 300, pixels};
    doc.engine->canvas = Canvas::create(bitmap);
    ASSERT_NE(doc.engine->canvas, nullptr);
    doc.engine->clipRect = {0, 0, F(100), F(100)};
    doc.engine->progressive = 1;
    doc.engine->drawnThisPass = 0;
    // Clears the marks so that the coming pass treats every element as not yet drawn.
    doc.root->setFrameMark(0);
    doc.root->draw(nullptr, 0, &doc.engine->style, doc.engine);
    // The rect is reached twice. If drawing through the use left it marked as drawn, its own place
    // would be skipped and the count would be 1.
    EXPECT_EQ(doc.engine->drawnThisPass, 2);  // through the use, then in its place
    EXPECT_EQ(doc.find("r")->frameMark, 1);
    // The next pass draws neither again.
    doc.engine->drawnThisPass = 0;
    doc.root->draw(nullptr, 0, &doc.engine->style, doc.engine);
    // The marks from the first pass are still set, so a progressive repaint adds nothing.
    EXPECT_EQ(doc.engine->drawnThisPass, 0);
    // The test created the canvas and destroys it. The pointer is cleared because the engine lives
    // on until `doc` goes out of scope.
    Canvas::destroy(doc.engine->canvas);
    doc.engine->canvas = nullptr;
}

}  // namespace
}  // namespace tessel
