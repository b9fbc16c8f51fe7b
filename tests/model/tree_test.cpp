/*
 * Checks what building makes of small SVG documents: which elements are kept, which list they are
 * linked into, how references settle and which matrices result. A test gives its markup to
 * BuiltTree, whose constructor does the parsing and building, and then looks elements up by id or
 * walks the links. Elements can hang below a container or sit in the engine's definitions list, so
 * counts are checked on both sides. Each test has its own engine and tables, and nothing carries
 * over from one to the next.
 */
#include <gtest/gtest.h>

#include "model/animation.h"
#include "model/gradient.h"
#include "tree_fixture.h"

namespace tessel {
namespace {

// Declares the xlink prefix because several bodies use xlink:href. The markup uses single quotes
// so that it needs no escaping in C++ literals.
std::string svg(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='100' height='100'>" +
           body + "</svg>";
}

TEST(TreeBuilding, KindsLinksAndDefinitions) {
    BuiltTree t(
        svg("<g id='g1'><rect id='r1'/><linearGradient id='lg'/><circle id='c1'/></g>"
            "<defs id='d'><radialGradient id='rg'/><clipPath id='cp'/></defs>"
            "<mask id='m'/><path id='p'/><text id='t'/><image id='i'/>"));
    ASSERT_NE(t.root, nullptr);
    // The root is also the head of the engine's element list, which walks over the whole document
    // start from.
    EXPECT_EQ(t.engine->first, t.root);
    ContainerElement *g = static_cast<ContainerElement *>(t.find("g1"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->kind, kKindContainer);
    EXPECT_EQ(g->childCount(), 2);  // the gradient went to definitions
    EXPECT_EQ(g->firstChild, t.find("r1"));
    // The gradient written between the two shapes must not leave a gap: the circle follows the
    // rect directly.
    EXPECT_EQ(g->firstChild->next, t.find("c1"));
    // definitions in document order: lg, defs, cp (from inside defs), mask
    ASSERT_EQ(t.definitionCount(), 4);
    Element *d = t.engine->definitions;
    EXPECT_STREQ(d->id, "lg");
    EXPECT_EQ(d->kind, kKindLinearGradient);
    EXPECT_STREQ(d->next->id, "d");
    EXPECT_STREQ(d->next->next->id, "cp");
    EXPECT_EQ(d->next->next->kind, kKindClipPath);
    EXPECT_STREQ(d->next->next->next->id, "m");
    ContainerElement *defs = static_cast<ContainerElement *>(d->next);
    // Only the radial gradient stays a child of defs. The clip path beside it was moved to the
    // definitions list, so the count is 1 and not 2.
    EXPECT_EQ(defs->childCount(), 1);
    EXPECT_EQ(defs->firstChild->kind, kKindRadialGradient);
    EXPECT_EQ(t.find("p")->kind, kKindPath);
    EXPECT_EQ(t.find("t")->kind, kKindText);
    EXPECT_EQ(t.find("i")->kind, kKindImage);
    EXPECT_EQ(t.rootContainer()->childCount(), 4);  // g, path, text, image
}

// Two ways to end with no tree at all: a root with another tag, even with an svg inside it, and an
// svg root whose own attributes fail, here through a viewBox width of -1.
TEST(TreeBuilding, RootMustBeSvg) {
    BuiltTree t("<html><svg/></html>");
    EXPECT_EQ(t.root, nullptr);
    EXPECT_EQ(t.engine->first, nullptr);
    BuiltTree bad("<svg viewBox='0 0 -1 1'><rect/></svg>");
    EXPECT_EQ(bad.root, nullptr);
}

TEST(TreeBuilding, UnknownTagsSkipWholeSubtree) {
    BuiltTree t(
        svg("<foo><rect id='hidden'/></foo><metadata><rect id='s'/></metadata>"
            "<g id='empty'/><g id='only'><bar/></g><rect id='r'><bogus/></rect>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.find("hidden"), nullptr);
    EXPECT_EQ(t.find("s"), nullptr);
    auto *empty = static_cast<ContainerElement *>(t.find("empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->childCount(), 0);
    // With no child to give it an extent, the box keeps the largest 32-bit value in x0, which
    // marks it as empty.
    EXPECT_EQ(empty->bbox.x0, 0x7fffffff);
    EXPECT_EQ(static_cast<ContainerElement *>(t.find("only"))->childCount(), 0);
    // An unknown child costs only itself; the rect around it stays.
    EXPECT_NE(t.find("r"), nullptr);
}

// Three elements fail for different reasons: a negative width, a viewBox of zero width and a
// required extension. Each goes alone or with its own content, while the elements before and after
// it stay linked.
TEST(TreeBuilding, FailedElementsAreDroppedSiblingsStay) {
    BuiltTree t(
        svg("<rect id='a'/><rect id='bad' width='-3'/><rect id='c'/>"
            "<view id='badg' viewBox='0 0 0 1'/><linearGradient id='okg'/>"
            "<g id='badgroup' requiredExtensions='x'><rect id='inner'/></g>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_NE(t.find("a"), nullptr);
    EXPECT_EQ(t.find("bad"), nullptr);
    EXPECT_NE(t.find("c"), nullptr);
    EXPECT_EQ(t.find("badg"), nullptr);
    EXPECT_NE(t.find("okg"), nullptr);
    EXPECT_EQ(t.find("badgroup"), nullptr);
    EXPECT_EQ(t.find("inner"), nullptr);
    EXPECT_EQ(t.rootContainer()->childCount(), 2);
    // The tail must skip dropped elements. The failed group comes after c, and a tail left
    // pointing at it would break the chain for whatever is appended next.
    EXPECT_EQ(t.rootContainer()->lastChild, t.find("c"));
    // Only the gradient counts: the failed view before it must not stay in the list.
    EXPECT_EQ(t.definitionCount(), 1);
    EXPECT_EQ(t.engine->definitionsTail, t.find("okg"));
}

// Covers children that become data of their parent instead of elements. The last title wins on a
// shape, a group keeps no title, and a rect inside a circle is not built.
TEST(TreeBuilding, TitlesDescsAndAnimations) {
    BuiltTree t(
        svg("<circle id='c'><title>one</title><desc>d</desc><title>two</title>"
            "<animate attributeName='points' id='an'/><set attributeName='nothing'/>"
            "<animateTransform id='at'/><rect id='inside'/></circle>"
            "<g id='g'><title>ignored</title><animate attributeName='opacity'/></g>"
            "<rect id='r'/><animate xlink:href='#r' attributeName='fill' id='far'/>"));
    ASSERT_NE(t.root, nullptr);
    Element *c = t.find("c");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->title, "two");
    EXPECT_STREQ(c->desc, "d");
    EXPECT_EQ(t.find("inside"), nullptr);
    // points has no animation storage; the transform one attaches.
    int n = 0;
    // Three animations are written inside the circle. The ones for `points` and for the unknown
    // attribute `nothing` are dropped, which leaves one.
    for (AnimationElement *a = c->animations; a; a = a->next) ++n;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(c->animations->kind, kAnimateTransform);
    // The circle has no transform attribute, so this storage exists only because the animation
    // needs it.
    EXPECT_NE(c->transform, nullptr);
    Element *g = t.find("g");
    EXPECT_EQ(g->title, nullptr);
    ASSERT_NE(g->animations, nullptr);
    // For a plain animate, `kind` holds the animated attribute; for animateTransform it holds
    // kAnimateTransform.
    EXPECT_EQ(g->animations->kind, kAttrOpacity);
    Element *r = t.find("r");
    ASSERT_NE(r->animations, nullptr);
    // This animation is written under the svg but belongs to r, because its xlink:href takes
    // precedence over its place in the document.
    EXPECT_STREQ(r->animations->id, "far");
    // The rect gives no fill itself; attaching the fill animation is what marks the property as
    // specified.
    EXPECT_EQ(r->properties.fillState, kStateSpecified);
    // Looking up an animation's id returns the element that carries it, not the animation.
    EXPECT_EQ(findElement(t.engine, "far", kFindAnimation), r);
}

TEST(TreeBuilding, PaintReferencesFindGradientsBeforeAndAfterThem) {
    BuiltTree t(
        svg("<linearGradient id='before'/><rect id='a' fill='url(#before)'/>"
            "<rect id='b' fill='url(#after)'/><rect id='c' fill='url( #g )'/>"
            "<radialGradient id='after'/><g id='g'/>"
            "<defs><linearGradient id='indefs'/></defs><rect id='d' fill='url(#indefs)'/>"));
    ASSERT_NE(t.root, nullptr);
    const PropertySet &a = t.find("a")->properties;
    EXPECT_EQ(a.fillKind, kPaintLinearGradient);
    // The reference is stored as a direct pointer to the gradient element, so painting needs no
    // lookup by id.
    EXPECT_EQ(a.fill.server, t.find("before"));
    EXPECT_EQ(t.find("b")->properties.fillKind, kPaintRadialGradient);
    EXPECT_EQ(t.find("b")->properties.fill.server, t.find("after"));
    EXPECT_EQ(t.find("b")->properties.fillState, kStateSpecified);
    // An element that is no paint server gives no paint.
    EXPECT_EQ(t.find("c")->properties.fillKind, kPaintColor);
    // A failed reference also resets the state to none, so the fill does not count as specified on
    // this element.
    EXPECT_EQ(t.find("c")->properties.fillState, kStateNone);
    // A gradient inside defs is not in the definitions list itself, so the lookup has to go down
    // into the containers there.
    EXPECT_EQ(t.find("d")->properties.fillKind, kPaintLinearGradient);
}

TEST(TreeBuilding, LongForwardHrefChainsAndCyclesSettleWithoutRecursion) {
    // 20,000 gradients, each naming the one after it, the last with stops;
    // then a cycle of 5,000: settled in one pass, no deeper than the stack.
    const int n = 20000, ring = 5000;
    std::string body = "<rect id='r' fill='url(#g0)'/>";
    for (int i = 0; i < n; ++i)
        body += "<linearGradient id='g" + std::to_string(i) + "' xlink:href='#g" +
                std::to_string(i + 1) + "'/>";
    // Only the last gradient has a stop, so g0 can show a stop count of 1 only if it was passed
    // along all 20,000 links.
    body += "<linearGradient id='g" + std::to_string(n) +
            "'><stop offset='0' stop-color='red'/></linearGradient>";
    // The modulo closes the ring, with c4999 naming c0. Only c2500 sets x1, so every other member
    // has to get it by following the ring.
    for (int i = 0; i < ring; ++i)
        body += "<linearGradient id='c" + std::to_string(i) + "' xlink:href='#c" +
                std::to_string((i + 1) % ring) + "'" + (i == ring / 2 ? " x1='0.5'" : "") + "/>";
    BuiltTree t(svg(body));
    ASSERT_NE(t.root, nullptr);
    auto *first = static_cast<GradientElement *>(t.find("g0"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->stopCount, 1);
    EXPECT_EQ(t.find("r")->properties.fill.server, first);
    // c2501 is the hardest case: it names c2502, and its path to c2500 runs through c4999 and c0,
    // 4,999 links in all.
    for (int i : {0, ring / 2 + 1, ring - 1}) {
        auto *c = static_cast<LinearGradientElement *>(t.find(("c" + std::to_string(i)).c_str()));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->x1.number, kFixedOne / 2) << i;
    }
}

// Elements a and b name the same two references in opposite order, which shows that neither
// attribute overwrites the other.
TEST(TreeBuilding, ClipPathAndMaskAreSeparateReferences) {
    BuiltTree t(
        svg("<clipPath id='cp'><rect id='in'/></clipPath><mask id='m'/>"
            "<rect id='a' clip-path='url(#cp)' mask='url(#m)'/>"
            "<rect id='b' mask='url(#m)' clip-path='url(#cp)'/>"
            "<rect id='c' clip-path='url(#nothing)'/><rect id='d' clip-path='url(#a)'/>"));
    ASSERT_NE(t.root, nullptr);
    for (const char *id : {"a", "b"}) {
        EXPECT_EQ(t.find(id)->properties.clipPathRef, t.find("cp"));
        EXPECT_EQ(t.find(id)->properties.maskRef, t.find("m"));
    }
    EXPECT_EQ(t.find("c")->properties.clipPathRef, nullptr);
    // The id exists but belongs to a rect, so it cannot serve as a clip path and the reference
    // stays null.
    EXPECT_EQ(t.find("d")->properties.clipPathRef, nullptr);
    // Content of a clip path is marked 1 and ordinary content 2. Using a clip path, as a does,
    // does not make an element part of one.
    EXPECT_EQ(t.find("in")->properties.inClipContent, 1);
    EXPECT_EQ(t.find("a")->properties.inClipContent, 2);
}

TEST(TreeBuilding, SelfReferencingClipPathEndsOperations) {
    BuiltTree t(
        svg("<clipPath id='cp' clip-path='url(#cp)'><rect/></clipPath>"
            "<rect id='r' clip-path='url(#cp)'/>"));
    ASSERT_NE(t.root, nullptr);
    Element *cp = t.find("cp");
    ASSERT_NE(cp, nullptr);
    // The self-reference is kept, not cut at build time, so the operations that follow clipPathRef
    // have to stop by themselves. The calls below pass by returning.
    EXPECT_EQ(cp->properties.clipPathRef, cp);
    bool indefinite = false;
    EXPECT_EQ(cp->animationEnd(indefinite), 0);
    cp->bindClipAndMask(cp->ctm);
    t.find("r")->bindClipAndMask(kIdentityMatrix);
}

// An id lookup may stop at white space in the stored id: 'x y' is found by "x" and by "x y", but
// not by "x yz". A mere prefix is no match, so "du" does not find 'dup'. Of two equal ids the
// group wins, as the walk meets it first.
TEST(TreeBuilding, IdsMatchAsKeywordsFirstInWalkWins) {
    BuiltTree t(svg("<g id='dup'/><rect id='dup'/><rect id='x y'/>"));
    ASSERT_NE(t.root, nullptr);
    EXPECT_EQ(t.find("dup")->kind, kKindContainer);
    EXPECT_NE(t.find("x"), nullptr);
    EXPECT_NE(t.find("x y"), nullptr);
    EXPECT_EQ(t.find("x yz"), nullptr);
    EXPECT_EQ(t.find("du"), nullptr);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// After building, every element's transform includes its ancestors', in
// the tree and below each definition.
TEST(TreeBuilding, TransformsArePassedDownOnceBuilt) {
    BuiltTree t(
        svg("<g transform='translate(10,0)'><g transform='scale(2)'>"
            "<rect id='r' transform='translate(1,1)'/></g></g>"
            "<clipPath id='cp' transform='translate(0,5)'><g transform='scale(3)'>"
            "<rect id='c'/></g></clipPath>"));
    ASSERT_NE(t.root, nullptr);
    // The innermost transform applies first: (0,0) moves to (1,1), the scale makes it (2,2), and
    // the outer translation gives (12,2).
    Point p = transformPoint(t.find("r")->ctm, {0, 0});
    EXPECT_EQ(p.x, intToFixed(12));
    EXPECT_EQ(p.y, intToFixed(2));
    // A definition's own matrix waits for its user (bindClipAndMask).
    Point q = transformPoint(t.find("c")->ctm, {intToFixed(1), intToFixed(1)});
    // Only the scale of 3 applies. With the clip path's translate(0,5) included, y would be 8.
    EXPECT_EQ(q.x, intToFixed(3));
    EXPECT_EQ(q.y, intToFixed(3));
}

}  // namespace
}  // namespace tessel
