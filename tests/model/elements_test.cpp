// Links, switch, defs lookups and foreign objects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "structure_fixture.h"

namespace tessel {
namespace {

// The size of 100 by 100 is what percentages in the body resolve against.
std::string doc100(const std::string &body) {
    return svgDocument("width='100' height='100'", body);
}

// Gives null for a missing element and for one that sets no link, so callers assert on the result
// before reading it. The record is only borrowed, and the tests read it while the document is
// still loaded.
const LinkRecord *linkOf(Element *e) {
    TitleDesc out = {nullptr, nullptr, nullptr};
    if (e != nullptr) e->titleAndDesc(4, out);
    return static_cast<const LinkRecord *>(out.link);
}

// Each anchor gives one form of href, and the record's kind tells which parts are filled in: a
// document, a fragment or both. Parts that do not apply stay null.
TEST(Anchor, HrefIsSplitIntoDocumentFragmentAndView) {
    LoadedTree doc(
        doc100("<a id='view' xlink:href=' #svgView(viewBox(0,0,10,10)) ' xlink:show='New'/>"
               "<a id='both' xlink:href='other.svg#part' xlink:title='T' xlink:role='R'/>"
               "<a id='doc' xlink:href='other.svg' xlink:show='replace'/>"
               "<a id='xp' xlink:href=\"#xpointer(id('target'))\"/>"
               "<a id='xpbare' xlink:href='#xpointer(id(target))'/>"
               "<a id='none'/>"));
    const LinkRecord *view = linkOf(doc.find("view"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->linkKind, kLinkFragment);
    // The capital in 'New' does not stop it from being recognised.
    EXPECT_EQ(view->show, kShowNew);
    // The spaces around the attribute's value are gone from the stored href.
    EXPECT_STREQ(view->href, "#svgView(viewBox(0,0,10,10))");
    ASSERT_NE(view->view, nullptr);
    EXPECT_EQ(view->view->viewBox.width, F(10));
    EXPECT_EQ(view->view->viewBox.height, F(10));

    const LinkRecord *both = linkOf(doc.find("both"));
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->linkKind, kLinkDocumentAndFragment);
    EXPECT_STREQ(both->document, "other.svg");
    EXPECT_STREQ(both->fragmentText, "part");
    EXPECT_STREQ(both->title, "T");
    EXPECT_STREQ(both->role, "R");
    // An ordinary fragment produces no view; the svgView form above does.
    EXPECT_EQ(both->view, nullptr);

    const LinkRecord *plain = linkOf(doc.find("doc"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->linkKind, kLinkDocument);
    EXPECT_EQ(plain->show, kShowReplace);
    EXPECT_EQ(plain->fragmentText, nullptr);

    const LinkRecord *xp = linkOf(doc.find("xp"));
    ASSERT_NE(xp, nullptr);
    // The fragment text starts at the opening quote and runs to the end of the href, so the quotes
    // and both closing brackets stay in it.
    EXPECT_STREQ(xp->fragmentText, "'target'))");
    const LinkRecord *bare = linkOf(doc.find("xpbare"));
    ASSERT_NE(bare, nullptr);
    // With no quote to start from there is no fragment text, yet the link still counts as a
    // fragment link. Code that reads fragmentText cannot rely on the kind alone.
    EXPECT_EQ(bare->fragmentText, nullptr);
    EXPECT_EQ(bare->linkKind, kLinkFragment);

    const LinkRecord *none = linkOf(doc.find("none"));
    // An anchor without href still has a record and is still an event source, so a null href is
    // what marks it as leading nowhere.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->href, nullptr);
    EXPECT_EQ(doc.find("none")->eventSource, 1);
}

TEST(Switch, KeepsOnlyTheFirstChildThatLoads) {
    struct Case {
        const char *children;
        const char *kept;
    } cases[] = {
        {"<rect id='a' systemLanguage='en'/><rect id='b'/>", "a"},
        {"<rect id='a' systemLanguage='fr'/><rect id='b'/>", "b"},
        {"<rect id='a' systemLanguage='fr, en'/><rect id='b'/>", "a"},
        {"<rect id='a' requiredExtensions='http://example.org/x'/><rect id='b'/>", "b"},
        {"<rect id='a' requiredFeatures='http://www.w3.org/TR/SVG11/feature#Shape'/><g id='b'/>",
         "a"},
        {"<rect id='a' requiredFeatures='http://www.w3.org/TR/SVG11/feature#Nope'/><g id='b'/>",
         "b"},
        // A child that fails its own load is passed over too.
        {"<rect id='a' width='-1'/><circle id='b'/>", "b"},
        {"<unknown id='a'/><rect id='b'/><rect id='c'/>", "b"},
    };
    // A child is passed over when its conditions fail, when its element is unknown or when its own
    // load fails. In the last row b is the first to load, so c is dropped although nothing is
    // wrong with it.
    for (const Case &c : cases) {
        LoadedTree doc(
            doc100(std::string("<switch id='s' fill='#ff0000'>") + c.children + "</switch>"));
        ContainerElement *s = asContainer(doc.find("s"));
        ASSERT_NE(s, nullptr) << c.children;
        // The children not chosen are absent from the tree, not merely hidden.
        EXPECT_EQ(s->childCount(), 1) << c.children;
        ASSERT_NE(s->firstChild, nullptr) << c.children;
        EXPECT_STREQ(s->firstChild->id, c.kept) << c.children;
        // The selected child takes the switch's fill when it sets none.
        EXPECT_EQ(s->firstChild->properties.fill.color.red, 255) << c.children;
    }
    // When no child passes, the switch itself stays in the tree, empty.
    LoadedTree empty(doc100("<switch id='s'><rect systemLanguage='fr'/></switch>"));
    ContainerElement *s = asContainer(empty.find("s"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->childCount(), 0);
}

TEST(Defs, ContentIsFoundOnlyByTheKindAsked) {
    LoadedTree doc(
        doc100("<defs id='d'><linearGradient id='lg'/><rect id='v'/>"
               "<view id='real' viewBox='0 0 1 1'/><clipPath id='cp'/></defs>"));
    Element *defs = nullptr;
    // The definitions form a linked list that also holds the clip path, so the defs element is
    // picked out by its kind.
    for (Element *e = doc.engine->definitions; e != nullptr; e = e->next)
        if (e->kind == kKindDefs) defs = e;
    ASSERT_NE(defs, nullptr);
    // The id exists but belongs to a rect, so a search for a view must fail and not return an
    // element of another kind.
    EXPECT_EQ(defs->findById("v", kKindView), nullptr);
    EXPECT_EQ(defs->findById("real", kKindView)->kind, kKindView);
    EXPECT_EQ(defs->findById("lg", kKindLinearGradient)->kind, kKindLinearGradient);
    EXPECT_EQ(defs->findById("lg", kFindResources)->kind, kKindLinearGradient);
    // The kind also applies to the searched element itself: d is the defs' own id, but it is no
    // clip path.
    EXPECT_EQ(defs->findById("d", kKindClipPath), nullptr);
    EXPECT_EQ(defs->findById("v", kFindAny)->kind, kKindGeneric);
    // Drawing a defs reports that nothing was drawn, and null is passed as the first argument.
    EXPECT_FALSE(defs->draw(nullptr, 0, &doc.engine->style, doc.engine));
    // Only the clip path went to the definitions; the rest stayed in the defs.
    EXPECT_EQ(static_cast<ContainerElement *>(defs)->childCount(), 3);
}

struct ForeignCall {
    int calls = 0;
    // Holds a copy of the text, so the test can compare it after the callback has returned.
    std::string content;
    int32_t box[4] = {0, 0, 0, 0};
};

// Stands in for the host's drawing routine: user is the pointer stored in drawText2UserData, and
// the 1 it returns is what makes draw report success.
int32_t drawForeign(const ForeignObjectRecord *record, void *user) {
    ForeignCall *call = static_cast<ForeignCall *>(user);
    ++call->calls;
    call->content = record->content;
    call->box[0] = record->left;
    call->box[1] = record->top;
    call->box[2] = record->right;
    call->box[3] = record->bottom;
    return 1;
}

TEST(ForeignObject, HandsItsContentAndBoxToTheHost) {
    LoadedTree doc(
        doc100("<g transform='translate(10 5)'><foreignObject id='f' x='2' y='3' "
               "width='50%' height='20'>hello</foreignObject></g>"));
    Element *f = doc.find("f");
    ASSERT_NE(f, nullptr);
    // Without the host entry nothing is drawn.
    EXPECT_FALSE(f->draw(nullptr, 0, &doc.engine->style, doc.engine));

    ForeignCall call;
    // The cast to void pointer removes all type checking, so drawForeign must keep exactly the
    // signature the engine calls it with. The call object must outlive the draw.
    doc.engine->host.drawText2 = reinterpret_cast<void *>(&drawForeign);
    doc.engine->host.drawText2UserData = &call;
    EXPECT_TRUE(f->draw(nullptr, 0, &doc.engine->style, doc.engine));
    EXPECT_EQ(call.calls, 1);
    EXPECT_EQ(call.content, "hello");
    // The box holds edges in the translated space, not a size: left 2 + 10 = 12, top 3 + 5 = 8,
    // right 12 + 50% of 100 = 62, bottom 8 + 20 = 28.
    EXPECT_EQ(call.box[0], 12);
    EXPECT_EQ(call.box[1], 8);
    EXPECT_EQ(call.box[2], 62);
    EXPECT_EQ(call.box[3], 28);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// An empty attribute is not the same as an absent one: it is a condition that fails.
TEST(Conditions, FailedOrEmptyConditionsDropElementsOutsideSwitch) {
    LoadedTree doc(
        doc100("<rect id='a' requiredFeatures=''/><rect id='b' requiredExtensions=''/>"
               "<rect id='c' systemLanguage=''/><circle id='d' systemLanguage='de'/>"
               "<rect id='e' systemLanguage='en-GB'/>"
               "<path id='f' requiredFeatures='http://www.w3.org/TR/SVG11/feature#Shape'/>"));
    // The dropped elements cannot be found by id at all, so other content cannot refer to them
    // through this lookup either.
    for (const char *id : {"a", "b", "c", "d"}) EXPECT_EQ(doc.find(id), nullptr) << id;
    for (const char *id : {"e", "f"}) EXPECT_NE(doc.find(id), nullptr) << id;
}

}  // namespace
}  // namespace tessel
