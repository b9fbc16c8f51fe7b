/*
 * Tests XmlParser from opening to the last value read: the index of element offsets, the forward
 * walk, attribute and text expansion, entities, namespaces, limits and error reports. Most tests
 * build a Memory, which opens the text directly when gReadSize is 0 and otherwise feeds it through
 * Chunks. The ReadSizes fixture sets that global from the test parameter, so one set of
 * expectations must hold however the text is cut. The XmlStream tests use files and a
 * ResourceStream instead. The allocation tests install a global hook, which has to be cleared
 * before other tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "helpers.h"
#include "xml/xml.h"

using namespace tessel;

namespace {

// A vocabulary of the tests' own: the parser hands out whatever ids the
// lookup it is given returns, and passes each name with its exact length.
enum : AttributeId { kTestX = 7, kTestWidth = 9, kTestHeight = 11, kTestFill = 300 };
// Compares the length before the bytes, so the name needs no terminator and a prefix such as
// "heigh" does not match "height". The result 0 stands for an unknown name.
AttributeId findTestName(const void *table, const char *name, size_t length) {
    static const struct {
        const char *name;
        AttributeId id;
    } kNames[] = {
        {"x", kTestX}, {"width", kTestWidth}, {"height", kTestHeight}, {"fill", kTestFill}};
    (void)table;
    for (const auto &n : kNames)
        if (strlen(n.name) == length && memcmp(n.name, name, length) == 0) return n.id;
    return 0;
}
const AttributeNames kTestNames = {&findTestName, nullptr};

// Bytes per read of the text held by the test; 0 opens it in memory.
int gReadSize = 0;

// The text handed to the parser in reads of gReadSize bytes, the way a
// stream fills its window: each read drops what the parser consumed and adds
// at most gReadSize bytes. The window moves to a fresh buffer whenever its
// start moves or it outgrows its buffer, so that a stale pointer into an old
// window shows.
struct Chunks {
    std::string text;
    // The window covers the bytes of text from start up to but not including end.
    size_t start = 0, end = 0;
    std::unique_ptr<char[]> window = nullptr;
    size_t capacity = 0;

    static void *open(const char16_t *, int32_t, void *self, int32_t) { return self; }
    static void close(void *, void *, int32_t) {}
    static int32_t read(int32_t consumed, const char **out, int32_t *capacity, void *self) {
        Chunks &c = *static_cast<Chunks *>(self);
        size_t oldStart = c.start, oldEnd = c.end;
        // A negative count asks for a restart: the window becomes empty at the start of the text
        // and is filled again below.
        if (consumed < 0) {
            c.start = c.end = 0;
        } else {
            c.start += std::min<size_t>((size_t)consumed, c.end - c.start);
        }
        // With gReadSize 3 and the text "<svg>", the first read ends at 3 and the second at 5, the
        // end of the text. After that a read adds nothing and returns the length of what is still
        // held.
        c.end = std::min(c.text.size(), c.end + (size_t)gReadSize);
        size_t length = c.end - c.start;
        // The new window is copied from text, not from the old buffer, so the old one can be freed
        // at once. One byte more than the length is needed for the terminator written below.
        if (consumed != 0 || c.start != oldStart || length + 1 > c.capacity) {
            c.capacity = std::max<size_t>(16, 2 * (length + 1));
            c.window.reset(new char[c.capacity]);
            memcpy(c.window.get(), c.text.data() + c.start, length);
        } else {
            // The start has not moved, so the earlier bytes are in place and only those from
            // oldEnd to end are added behind them.
            memcpy(c.window.get() + (oldEnd - c.start), c.text.data() + oldEnd, c.end - oldEnd);
        }
        c.window[length] = 0;
        *out = c.window.get();
        *capacity = (int32_t)c.capacity;
        return (int32_t)length;
    }
};

// A parser over a text held by the test, read as gReadSize asks.
struct Memory {
    // The members are initialised in the order of their declaration: text first, then chunks,
    // which copies it, then parser, which keeps the address of chunks. They are destroyed in the
    // opposite order, so the parser can still close its source. Changing the order of the
    // declarations would break both.
    explicit Memory(std::string t, AttributeNames names = AttributeNames(),
                    const char *watch = nullptr)
        : text(std::move(t)),
          chunks{text},
          parser(names, &Chunks::open, &Chunks::read, &Chunks::close, &chunks) {
        // Must come before opening, because the scan done on opening is what records the watched
        // elements.
        parser.watchElements(watch);
        // The result is kept instead of asserted, since many tests expect opening to fail.
        ok = gReadSize == 0 ? parser.openMemory(text.data(), (int32_t)text.size())
                            : parser.openFile(u"memory");
    }
    std::string text;
    Chunks chunks;
    XmlParser parser;
    bool ok;
};

// The parser's tests run at every read size.
class ReadSizes : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { gReadSize = GetParam(); }
    // Back to 0, so that a plain TEST which builds a Memory reads from memory whatever ran before
    // it.
    void TearDown() override { gReadSize = 0; }
};
using XmlIndex = ReadSizes;
using XmlRead = ReadSizes;
using XmlEntities = ReadSizes;
using XmlWalk = ReadSizes;
using XmlLimits = ReadSizes;
using XmlNamespaces = ReadSizes;

// Gives the test instances readable names: 0 becomes "InMemory" and 7 becomes "Reads7".
std::string readSizeName(const ::testing::TestParamInfo<int> &info) {
    return info.param == 0 ? std::string("InMemory") : "Reads" + std::to_string(info.param);
}

// Reads as empty when no element is current, when the name is too long, and for an element outside
// the vocabulary's namespace.
std::string nameOf(XmlParser &p) {
    ValueBuffer b;
    p.tagName(b);
    return b.c_str();
}

// The return value of attribute is dropped, so a missing attribute, an empty one and a failed
// expansion all read as "".
std::string attr(XmlParser &p, const char *name) {
    ValueBuffer b;
    p.attribute(b, name);
    return b.c_str();
}

std::string textOf(XmlParser &p, bool whole = false) {
    ValueBuffer b;
    p.text(b, whole);
    return b.c_str();
}

// The element names in document order, as the tree builder walks them,
// children in brackets. The current element is positioned on entry.
void visit(XmlParser &p, std::string &out) {
    out += nameOf(p);
    // An element without children gets no brackets, so "<svg><g/><a/></svg>" is written as "svg[g
    // a]".
    if (!p.hasChildElements()) return;
    out += "[";
    ASSERT_TRUE(p.enterChildren());
    // A flag decides about the separator, not the text so far, because a child may add an empty
    // name. An unnamed child followed by g has to give "svg[ g]", with the space kept.
    bool first = true;
    do {
        if (!first) out += " ";
        first = false;
        visit(p, out);
    } while (p.nextElement());
    // Steps back to the parent, so that the caller's nextElement goes on with the parent's next
    // sibling.
    ASSERT_TRUE(p.leaveChildren());
    out += "]";
}

// Starts before the root and uses up the walk: a second pass needs restart or a fresh parser.
std::string walk(XmlParser &p) {
    std::string out;
    while (p.nextElement()) {
        if (!out.empty()) out += " ";
        visit(p, out);
    }
    return out;
}

}  // namespace

TEST_P(XmlIndex, WalksElementsSkippingOtherNodes) {
    Memory m(
        "<?xml version=\"1.0\"?>\n<!-- a comment -->\n"
        "<svg a=\"1\"><g><rect/><?pi x?><![CDATA[ <no/> ]]><circle r='2'></circle></g>"
        "<!-- <hidden/> --><text>x</text></svg>\n<!-- after -->");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    EXPECT_EQ(walk(m.parser), "svg[g[rect circle] text]");
    // Five elements and record 0, which is no element. Records are numbered in document order, so
    // svg is 1, g is 2 and rect is 3.
    EXPECT_EQ(m.parser.nodeCount(), 6);
    // The offsets count from the start of the document, also when the text was streamed. tagStart
    // and tagEnd are the two brackets of the start tag, contentEnd is the '<' of the end tag and
    // endTagEnd its '>'. `after` is the next markup, here beyond a line feed.
    const NodeRecord *svg = m.parser.node(1);
    ASSERT_NE(svg, nullptr);
    EXPECT_EQ(m.text[svg->tagStart], '<');
    EXPECT_EQ(m.text[svg->tagEnd], '>');
    EXPECT_EQ(m.text.compare(svg->contentEnd, 6, "</svg>"), 0);
    EXPECT_EQ(m.text[svg->endTagEnd], '>');
    EXPECT_EQ(m.text.compare(svg->after, 4, "<!--"), 0);
    const NodeRecord *rect = m.parser.node(3);
    // In "<rect/>" the content ends at the slash, one before the closing bracket. With no end tag,
    // endTagEnd repeats tagEnd.
    EXPECT_EQ(rect->tagEnd, rect->contentEnd + 1);  // empty element
    EXPECT_EQ(rect->endTagEnd, rect->tagEnd);
    EXPECT_EQ(m.text.compare(rect->after, 4, "<?pi"), 0);
}

TEST_P(XmlWalk, WatchedElementsAreReadAheadAndTheWalkStartsAgain) {
    Memory m(
        "<svg><g><style>a{}</style><rect/></g><style><![CDATA[b{}]]></style>"
        "<styles/><circle/></svg>",
        AttributeNames(), "style");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    // The whole name has to match: "styles" begins with the watched name but is not counted.
    ASSERT_EQ(m.parser.watchedCount(), 2);
    EXPECT_EQ(m.parser.watchedSeen(), 2);
    // Watched elements can be visited before the walk has started and at different depths: the
    // first lies inside g, the second directly in svg.
    ASSERT_TRUE(m.parser.moveTo(m.parser.watchedRecord(0)));
    EXPECT_EQ(textOf(m.parser), "a{}");
    ASSERT_TRUE(m.parser.moveTo(m.parser.watchedRecord(1)));
    EXPECT_EQ(textOf(m.parser), "b{}");
    // Record 0 and the number just past the last record are refused.
    EXPECT_FALSE(m.parser.moveTo(0));
    EXPECT_FALSE(m.parser.moveTo(m.parser.nodeCount()));
    // After moveTo the position is somewhere inside the document. restart puts it before the root
    // again, so the full walk succeeds.
    ASSERT_TRUE(m.parser.restart());
    EXPECT_FALSE(m.parser.positioned());
    EXPECT_EQ(walk(m.parser), "svg[g[style rect] style styles circle]");
}

TEST_P(XmlIndex, RootNameIsUpToTheLoader) {
    Memory m("<html><svg/></html>");
    ASSERT_TRUE(m.ok);
    // The failed call leaves the walk where it was, so the root can still be taken by its own
    // name.
    EXPECT_FALSE(m.parser.nextElement("svg"));
    EXPECT_TRUE(m.parser.nextElement("html"));
}

TEST_P(XmlIndex, ErrorsNameTheirKindAndPlace) {
    const Status kBad = Status::Malformed, kBound = Status::LimitReached;
    std::string nested;
    for (int i = 0; i <= kMaxNestingDepth; ++i) nested += "<g>";
    struct Case {
        std::string text;
        const char *error;
        Status code;
        // The offset counts bytes from 0 and the line counts from 1. In "<svg>\n<g>\n</h>", for
        // example, the wrong end tag starts at byte 10 with two line feeds before it, so the line
        // is 3. Carriage returns count as bytes but not as lines.
        int32_t offset, line;
    } cases[] = {
        {"", "Element tag not found", kBad, 0, 1},
        {"just text", "Element tag not found", kBad, 9, 1},
        {"<", "Abrupt end within tag", kBad, 0, 1},
        {"<\"svg\">", "Tag starts with quote", kBad, 0, 1},
        {"<!x>", "Invalid node", kBad, 0, 1},
        {"<!-- no end", "Invalid node", kBad, 0, 1},
        {"<svg", "End of tag not found", kBad, 0, 1},
        {"<svg a='>'", "End of tag not found", kBad, 0, 1},
        {"<svg>", "End tag of svg element not found", kBad, 5, 1},
        {"<g><rect/></h>", "End tag does not correspond to g", kBad, 10, 1},
        {"<g><rect/></g", "End tag not completed for element g", kBad, 10, 1},
        {"<g></g x", "End tag not completed for element g", kBad, 3, 1},
        {"</g>", "Root element not found", kBad, 0, 1},
        {"<>\x1c", "End tag of  element not found", kBad, 3,
         1},  // nameless root at offset 0, not empty
        // Lines count line feeds before the offset, also across reads that
        // dropped them from the window.
        {"<svg>\n<g>\n</h>\n</svg>", "End tag does not correspond to g", kBad, 10, 3},
        {"\n\n<svg\n a='1'", "End of tag not found", kBad, 2, 3},
        {"<svg>\r\n<g>\r\n", "End tag of g element not found", kBad, 12, 3},
        {"<!-- a\nb\nc -->\n<svg>" + std::string(40, '\n') + "<\"x\"/></svg>",
         "Tag starts with quote", kBad, 60, 44},
        {"\n" + nested, "Elements nested deeper than 1024 levels", kBound, 1 + 3 * kMaxNestingDepth,
         2},
    };
    for (const Case &c : cases) {
        Memory m(c.text);
        EXPECT_FALSE(m.ok) << c.text;
        EXPECT_STREQ(m.parser.errorText(), c.error) << c.text;
        EXPECT_EQ(m.parser.errorCode(), c.code) << c.text;
        EXPECT_EQ(m.parser.errorOffset(), c.offset) << c.text;
        EXPECT_EQ(m.parser.errorLine(), c.line) << c.text;
        // A document that failed to open offers no elements, not even those scanned before the
        // error.
        EXPECT_FALSE(m.parser.nextElement()) << c.text;
    }
    Memory fine("<svg>\n</svg>");
    ASSERT_TRUE(fine.ok);
    EXPECT_EQ(fine.parser.errorCode(), Status::Ok);
    EXPECT_EQ(fine.parser.errorOffset(), -1);
    EXPECT_EQ(fine.parser.errorLine(), 0);
    // Messages are cut to the 256-byte field.
    std::string name(250, 'n');
    // The fixed words take 31 characters and the name 250, so the full message of 281 is cut to
    // 255 and a terminator.
    Memory m("<" + name + "></x>");
    EXPECT_FALSE(m.ok);
    EXPECT_EQ(strlen(m.parser.errorText()), (size_t)kErrorTextSize - 1);
}

TEST_P(XmlIndex, QuotedGreaterThanDoesNotEndTheStartTag) {
    Memory m("<svg><a title=\"x > y\" href='/>'><b/></a></svg>");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    EXPECT_EQ(walk(m.parser), "svg[a[b]]");
    // walk has used up the first parser, so the values are read through a second one.
    Memory n("<svg><a title=\"x > y\" href='/>'><b/></a></svg>");
    ASSERT_TRUE(n.parser.nextElement());
    ASSERT_TRUE(n.parser.enterChildren());
    EXPECT_EQ(attr(n.parser, "title"), "x > y");
    EXPECT_EQ(attr(n.parser, "href"), "/>");
    // The slash before a '>' lies inside the quoted href. Taking it for the end of the tag would
    // make the element empty and lose its child b.
    EXPECT_FALSE(n.parser.isEmptyElement());
}

TEST_P(XmlIndex, NestingDepthIsCapped) {
    auto nested = [](int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<g>";
        for (int i = 0; i < depth; ++i) s += "</g>";
        return s;
    };
    Memory ok(nested(kMaxNestingDepth));
    EXPECT_TRUE(ok.ok) << ok.parser.errorText();
    // Balanced but one level too deep, so the depth alone is what fails.
    Memory deep(nested(kMaxNestingDepth + 1));
    EXPECT_FALSE(deep.ok);
    EXPECT_STREQ(deep.parser.errorText(), "Elements nested deeper than 1024 levels");
    // The open elements' names outlast the growth of the level stack: each
    // end tag deep down is still checked against its own start tag.
    auto named = [](int depth, int wrongAt) {
        // Gives each level its own name. At level wrongAt the end tag takes the name of the level
        // below, and -1 leaves the document correct. With depth 33 and wrongAt 31, "</e32>" closes
        // properly and a second "</e32>" then meets the open element e31.
        std::string s;
        for (int i = 0; i < depth; ++i) s += "<e" + std::to_string(i) + ">";
        for (int i = depth - 1; i >= 0; --i)
            s += "</e" + std::to_string(i == wrongAt ? i + 1 : i) + ">";
        return s;
    };
    for (int depth : {31, 33, 70, 300}) {
        Memory good(named(depth, -1));
        EXPECT_TRUE(good.ok) << depth << " " << good.parser.errorText();
        Memory wrong(named(depth, depth - 2));
        EXPECT_FALSE(wrong.ok) << depth;
        EXPECT_STREQ(wrong.parser.errorText(),
                     ("End tag does not correspond to e" + std::to_string(depth - 2)).c_str());
    }
    // Far deeper than any stack would take when indexing recursed.
    Memory hostile(std::string(4 << 20, '<'));
    EXPECT_FALSE(hostile.ok);
    std::string opens;
    for (int i = 0; i < 500000; ++i) opens += "<g>";
    // The opening tags are never closed, yet the depth limit is what gets reported, because the
    // scan stops there and does not reach the end of the text.
    Memory hostile2(opens);
    EXPECT_FALSE(hostile2.ok);
    EXPECT_STREQ(hostile2.parser.errorText(), "Elements nested deeper than 1024 levels");
}

TEST_P(XmlRead, AttributesInDocumentOrder) {
    Memory m("<svg><rect x=\"1\" width = '20' unknown=\"\" y='&lt;3'/></svg>", kTestNames);
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(m.parser.nextElement("svg"));
    ASSERT_TRUE(m.parser.enterChildren());
    AttributeNode *list = m.parser.attributes();
    std::vector<std::pair<AttributeId, std::string>> got;
    for (AttributeNode *a = list; a; a = a->next) {
        ValueBuffer b;
        // valueStart and valueEnd only mark the raw value in the text. copyValue expands it, which
        // is how "&lt;3" becomes "<3".
        m.parser.copyValue(a->valueStart, a->valueEnd, b);
        got.push_back({a->id, b.c_str()});
    }
    XmlParser::releaseAttributes(list);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].first, kTestX);
    EXPECT_EQ(got[0].second, "1");
    EXPECT_EQ(got[1].first, kTestWidth);
    EXPECT_EQ(got[1].second, "20");
    // An unknown attribute stays in the list with id 0, so the positions of the others are not
    // disturbed.
    EXPECT_EQ(got[2].first, 0);
    EXPECT_EQ(got[2].second, "");
    EXPECT_EQ(got[3].second, "<3");
    EXPECT_EQ(m.parser.attributeId("height"), kTestHeight);
    EXPECT_EQ(m.parser.attributeId("heigh"), 0);
    // Without a lookup every name is unknown.
    Memory plain("<svg x='1'/>");
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(plain.parser.nextElement());
    AttributeNode *bare = plain.parser.attributes();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->id, 0);
    XmlParser::releaseAttributes(bare);
    EXPECT_EQ(plain.parser.attributeId("x"), 0);
}

// Lists come from a block the parser reuses: each stays whole until it is
// released, several may be held at once, and one may outlive the parser.
TEST_P(XmlRead, AttributeListsStayValidWhileHeld) {
    auto values = [](XmlParser &p, AttributeNode *list) {
        std::string s;
        for (AttributeNode *a = list; a; a = a->next) {
            ValueBuffer b;
            p.copyValue(a->valueStart, a->valueEnd, b);
            s += std::string(b.c_str()) + ";";
        }
        return s;
    };
    // Where each value lies: an earlier element's text may have left a
    // streamed window, but its list still tells where its values were.
    auto spans = [](AttributeNode *list) {
        std::string s;
        for (AttributeNode *a = list; a; a = a->next)
            s += std::to_string(a->valueStart) + "-" + std::to_string(a->valueEnd) + ";";
        return s;
    };
    auto *m = new Memory("<svg a='1' b='2'><g c='3'/><g d='4' e='5' f='6'/></svg>");
    ASSERT_TRUE(m->ok);
    ASSERT_TRUE(m->parser.nextElement());
    AttributeNode *outer = m->parser.attributes();
    ASSERT_TRUE(m->parser.enterChildren());
    AttributeNode *first = m->parser.attributes();
    // The outer list is read after the walk has moved on to a child, and its text must still be
    // there at each read size.
    EXPECT_EQ(values(m->parser, outer), "1;2;");
    EXPECT_EQ(values(m->parser, first), "3;");
    // Both ends are inclusive. The first start tag takes bytes 0 to 16, "<g c='" takes 17 to 22,
    // and the value 3 is the single byte 23.
    EXPECT_EQ(spans(first), "23-23;");
    XmlParser::releaseAttributes(outer);
    ASSERT_TRUE(m->parser.nextElement());
    AttributeNode *second = m->parser.attributes();
    EXPECT_EQ(spans(first), "23-23;");
    // Only an in-memory document surely still holds the text of an element that has been passed,
    // so the values are compared at read size 0 alone.
    if (gReadSize == 0) {
        EXPECT_EQ(values(m->parser, first), "3;");
    }
    EXPECT_EQ(values(m->parser, second), "4;5;6;");
    XmlParser::releaseAttributes(first);
    XmlParser::releaseAttributes(second);
    // Asked for after the earlier lists were released, so their nodes may be used again, and the
    // same values must come out.
    AttributeNode *again = m->parser.attributes();
    EXPECT_EQ(values(m->parser, again), "4;5;6;");
    delete m;
    // Releasing is static and needs no parser. The nodes must therefore not belong to memory that
    // went away with m.
    XmlParser::releaseAttributes(again);
}

// Names are looked up as written, or expanded when they hold references.
TEST_P(XmlRead, AttributeNamesWithReferences) {
    Memory m(
        "<!DOCTYPE svg [<!ENTITY f \"fill\">]><svg &f;='red' fi&amp;ll='1' fill='2'"
        " x\x01='3'/>",
        kTestNames);
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(m.parser.nextElement());
    AttributeNode *list = m.parser.attributes();
    std::vector<AttributeId> ids;
    for (AttributeNode *a = list; a; a = a->next) ids.push_back(a->id);
    XmlParser::releaseAttributes(list);
    // "&f;" expands to "fill" and gets its id. "fi&amp;ll" expands to "fi&ll", which is unknown.
    // The control character after x belongs to the name, so that name is unknown too.
    EXPECT_EQ(ids, (std::vector<AttributeId>{kTestFill, 0, kTestFill, 0}));
}

TEST_P(XmlRead, MalformedAttributeListsDropEveryAttribute) {
    const char *cases[] = {
        "<svg><r a b=\"1\"/></svg>",  // a name without value
        "<svg><r \"1\"/></svg>",      // a value without name
        "<svg><r a \"1\"/></svg>",    // value not after '='
        "<svg><r a=/></svg>",         // '=' without value
        "<svg><r a=\"1\" = \"2\"/></svg>",
    };
    for (const char *text : cases) {
        Memory m(text);
        // Opening succeeds, because the attribute list is examined only when attributes() is
        // called.
        ASSERT_TRUE(m.ok) << text;
        ASSERT_TRUE(m.parser.nextElement());
        ASSERT_TRUE(m.parser.enterChildren());
        // One bad entry costs the whole list: in the last case the well-formed a="1" is dropped as
        // well.
        EXPECT_EQ(m.parser.attributes(), nullptr) << text;
    }
}

TEST_P(XmlRead, AttributeCountIsCapped) {
    // Repeats one name, so the limit counts entries and not distinct names.
    auto element = [](int count) {
        std::string s = "<svg";
        for (int i = 0; i < count; ++i) s += " a=''";
        return s + "/>";
    };
    Memory ok(element(kMaxAttributes));
    ASSERT_TRUE(ok.parser.nextElement());
    AttributeNode *list = ok.parser.attributes();
    EXPECT_NE(list, nullptr);
    XmlParser::releaseAttributes(list);
    Memory over(element(kMaxAttributes + 1));
    ASSERT_TRUE(over.parser.nextElement());
    // A list over the limit is refused as a whole, not cut to its first kMaxAttributes entries.
    EXPECT_EQ(over.parser.attributes(), nullptr);
}

TEST_P(XmlRead, TextContent) {
    struct Case {
        const char *text;
        // False reads the leading text only: up to the first child element, or just the section
        // when the content starts with CDATA. True returns everything up to the end tag, markup
        // included.
        bool whole;
        const char *content;
    } cases[] = {
        {"<t x='1'/>", false, ""},
        {"<t>x &lt; y</t>", false, "x < y"},
        {"<t>&#60;&amp;&gt;&apos;&quot;</t>", false, "<&>'\""},
        // Character references in UTF-8; one naming no character is kept.
        {"<t>&#x41;&#65;&#xe9;&#x20AC;&#x1F600;</t>", false,
         "AA\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {"<t>&#;&#x;&#0;&#xD800;&#x110000;&#12a;</t>", false,
         "&#;&#x;&#0;&#xD800;&#x110000;&#12a;"},
        {"<t>  <![CDATA[a<b]]></t>", false, "a<b"},
        {"<t><![CDATA[a&lt;]]> tail</t>", false, "a&lt;"},
        {"<t>head<b/>tail</t>", false, "head"},
        {"<t>head<b/>tail</t>", true, "head<b/>tail"},
        {"<t>  lead</t>", false, "lead"},
        {"<t>   </t>", false, ""},
        {"<t>a & b</t>", false, ""},  // '&' without ';' fails the expansion
    };
    for (const Case &c : cases) {
        Memory m(c.text);
        ASSERT_TRUE(m.ok) << c.text;
        ASSERT_TRUE(m.parser.nextElement());
        EXPECT_EQ(textOf(m.parser, c.whole), c.content) << c.text;
    }
    Memory m("<t x='1'/>");
    // The wanted name ends at the first blank, so "t ignored" matches the element t.
    ASSERT_TRUE(m.parser.nextElement("t ignored"));
    EXPECT_EQ(attr(m.parser, "x"), "1");
    EXPECT_EQ(attr(m.parser, "x=2"), "1");  // the name ends at '='
    EXPECT_EQ(attr(m.parser, ""), "");
    EXPECT_EQ(attr(m.parser, "y"), "");
}

TEST_P(XmlEntities, DeclaredInTheInternalSubset) {
    Memory m(
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [\n"
        "  <!ENTITY w \"100\">\n"
        "  <!ENTITY % p \"ignored\">\n"
        "  <!ENTITY ext SYSTEM \"file.txt\">\n"
        "  <!-- <!ENTITY c \"in comment\"> -->\n"
        "  <!ENTITY raw '&w;]>'>\n"
        "  <!ELEMENT svg ANY>\n"
        "]>\n"
        "<svg width=\"&w;\" a=\"&ww;\" b=\"&raw;\" c=\"&ext;\" d='&c;'/>");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    ASSERT_TRUE(m.parser.nextElement());
    // The quoted "]>" in the value of raw must not end the internal subset, or the declarations
    // and the root after it would be misread.
    EXPECT_EQ(attr(m.parser, "width"), "100");
    // A reference to an undeclared name stays as written and does not fail the value.
    EXPECT_EQ(attr(m.parser, "a"), "&ww;");
    EXPECT_EQ(attr(m.parser, "b"), "&w;]>");  // stored raw, not expanded again
    EXPECT_EQ(attr(m.parser, "c"), "&ext;");
    EXPECT_EQ(attr(m.parser, "d"), "&c;");
    int count = 0;
    for (const EntityRecord *e = m.parser.entities(); e; e = e->next) ++count;
    // Only w and raw are kept: p is a parameter entity, ext is external and c stands in a comment.
    EXPECT_EQ(count, 2);
}

// One bad declaration discards the entities declared before and after it, but the document still
// opens and its references stay as written.
TEST_P(XmlEntities, MalformedDeclarationDiscardsTheEntities) {
    Memory m(
        "<!DOCTYPE svg [ <!ENTITY a \"1\"> <!ENTITY b > <!ENTITY c \"3\"> ]><svg x='&a;' "
        "y='&c;'/>");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    ASSERT_TRUE(m.parser.nextElement());
    EXPECT_EQ(attr(m.parser, "x"), "&a;");
    EXPECT_EQ(attr(m.parser, "y"), "&c;");
}

TEST_P(XmlEntities, ExpansionIsBounded) {
    // A small document whose references would amplify to gigabytes.
    std::string big(1 << 20, 'x');
    std::string refs;
    for (int i = 0; i < 200; ++i) refs += "&e;";
    Memory m("<!DOCTYPE svg [<!ENTITY e \"" + big + "\">]><svg a='&e;&e;'><t>" + refs +
             "</t><u>&e;</u></svg>");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    ASSERT_TRUE(m.parser.nextElement());
    ValueBuffer b;
    EXPECT_TRUE(m.parser.attribute(b, "a"));
    // Two references to 1 MiB fit, because a ValueBuffer grows to the size of the value.
    EXPECT_EQ(strlen(b.c_str()), big.size() * 2);
    // Into a fixed 102400-byte buffer the expansion does not fit: refused.
    std::vector<char> fixed(kValueBufferSize, 'z');
    EXPECT_FALSE(m.parser.attribute(fixed.data(), (int32_t)fixed.size(), "a"));
    // A refused expansion leaves an empty string in the caller's buffer, not part of the value.
    // The filler 'z' shows that the terminator was really written.
    EXPECT_EQ(fixed[0], 0);
    ASSERT_TRUE(m.parser.enterChildren());
    EXPECT_FALSE(m.parser.text(b, false));  // 200 MB: beyond the value cap
    EXPECT_STREQ(b.c_str(), "");
    ASSERT_TRUE(m.parser.nextElement());
    // The document's expansion budget is spent by now: later references fail.
    for (int i = 0; i < 80 && m.parser.text(b, false); ++i) {
    }
    // A successful read of u takes another 1 MiB from a budget that is shared by the whole
    // document. Whether the loop stopped at a failure or after 80 reads, this one must fail.
    EXPECT_FALSE(m.parser.text(b, false));
}

TEST_P(XmlEntities, ManyReferencesCostLinearTime) {
    // Runs of '&' before one ';', and references among the most entities a
    // document keeps: each would be quadratic if every '&' searched again.
    std::string doctype = "<!DOCTYPE svg [";
    // Declares ten entities more than the parser keeps, so that references to dropped ones are
    // tested in the same text.
    for (int i = 0; i < kMaxEntities + 10; ++i)
        doctype += "<!ENTITY e" + std::to_string(i) + " '" + std::to_string(i % 10) + "'>";
    doctype += "]>";
    // Two MiB of '&' before a single ';' form no valid reference, so the run has to come back
    // unchanged.
    std::string amps(2 << 20, '&');
    std::string refs;
    for (int i = 0; i < 200000; ++i) refs += "&e" + std::to_string(i % (kMaxEntities + 10)) + ";";
    Memory m(doctype + "<svg><a>" + amps + ";</a><b>" + refs + "</b></svg>");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    ASSERT_TRUE(m.parser.nextElement());
    ASSERT_TRUE(m.parser.enterChildren());
    EXPECT_EQ(textOf(m.parser), amps + ";");
    ASSERT_TRUE(m.parser.nextElement());
    std::string expected;
    for (int i = 0; i < 200000; ++i) {
        int k = i % (kMaxEntities + 10);
        // A kept entity expands to the last digit of its number, so e123 gives "3". References to
        // the ten that were dropped stay as written.
        expected += k < kMaxEntities ? std::to_string(k % 10) : "&e" + std::to_string(k) + ";";
    }
    EXPECT_EQ(textOf(m.parser), expected);
}

TEST_P(XmlEntities, MarkupInEntitiesIsParsedAsElements) {
    const struct {
        const char *name;
        std::string doc;
        const char *walked;
    } cases[] = {
        {"one", "<!DOCTYPE svg [<!ENTITY r \"<rect x='1'/>\">]><svg><g>&r;</g></svg>",
         "svg[g[rect]]"},
        {"twiceWithText",
         "<!DOCTYPE svg [<!ENTITY r \"\n <rect/>\n <circle/>\n\">]><svg>&r;<g/>&r;</svg>",
         "svg[rect circle g rect circle]"},
        {"nested", "<!DOCTYPE svg [<!ENTITY a '<a/>'><!ENTITY b '<b>&a;</b>&a;'>]><svg>&b;</svg>",
         "svg[b[a] a]"},
        // Only references in content: in a value, a comment or a section
        // the text stays text.
        {"notInValuesOrSections",
         "<!DOCTYPE svg [<!ENTITY r '<rect/>'>]><svg t='&r;'><!-- &r; --><![CDATA[&r;]]>"
         "<g/></svg>",
         "svg[g]"},
        {"quotedGreaterThan", "<!DOCTYPE svg [<!ENTITY r \"<rect t='a>b'/><c/>\">]><svg>&r;</svg>",
         "svg[rect c]"},
    };
    for (const auto &c : cases) {
        // Watching "circle" here makes the scan for watched elements run over expanded markup too,
        // and the walk must not change through it.
        Memory m(c.doc, kTestNames, "circle");
        ASSERT_TRUE(m.ok) << c.name << ": " << m.parser.errorText();
        EXPECT_EQ(walk(m.parser), c.walked) << c.name;
    }
    // The elements read like any other: values expanded, watched elements
    // noted, the text around them kept.
    Memory m(
        "<!DOCTYPE svg [<!ENTITY w '7'><!ENTITY r \"<rect x='&w;'>t</rect>\">]>"
        "<svg>a&r;b&w;</svg>",
        kTestNames, "rect");
    ASSERT_TRUE(m.ok) << m.parser.errorText();
    // The rect exists only in the entity's value, yet it is recorded like one written in the
    // document.
    EXPECT_EQ(m.parser.watchedCount(), 1);
    ASSERT_TRUE(m.parser.nextElement());
    // The whole content shows the markup after expansion: the reference inside the attribute value
    // has become 7, and so has the one in the text.
    EXPECT_EQ(textOf(m.parser, true), "a<rect x='7'>t</rect>b7");
    ASSERT_TRUE(m.parser.enterChildren());
    EXPECT_EQ(nameOf(m.parser), "rect");
    EXPECT_EQ(attr(m.parser, "x"), "7");
    EXPECT_EQ(textOf(m.parser), "t");
}

TEST_P(XmlEntities, MarkupExpansionPastItsBoundsFailsToOpen) {
    std::string chain = "<!ENTITY e0 '<g/>'>";
    // Each entity wraps the one before it, so a reference to number k opens k + 1 levels. The
    // reference to kMaxEntityDepth - 1 uses exactly the allowed depth, and one more is refused at
    // the innermost, e0.
    for (int i = 1; i <= kMaxEntityDepth; ++i)
        chain += "<!ENTITY e" + std::to_string(i) + " '<g>&e" + std::to_string(i - 1) + ";</g>'>";
    std::string laughs = "<!ENTITY l0 '<g/>'>";
    for (int i = 1; i < 10; ++i) {
        // Each entity holds ten references to the one before, so l1 stands for 10 elements, l2 for
        // 100 and l9 for 10^9.
        laughs += "<!ENTITY l" + std::to_string(i) + " '";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "'>";
    }
    const struct {
        const char *name;
        std::string doc;
        const char *error;  // null: opens
    } cases[] = {
        {"deepestAllowed",
         "<!DOCTYPE svg [" + chain + "]><svg>&e" + std::to_string(kMaxEntityDepth - 1) + ";</svg>",
         nullptr},
        {"oneDeeper",
         "<!DOCTYPE svg [" + chain + "]><svg>&e" + std::to_string(kMaxEntityDepth) + ";</svg>",
         "Entity e0 nested deeper than 16 levels"},
        {"recursive", "<!DOCTYPE svg [<!ENTITY a '<g>&a;</g>'>]><svg>&a;</svg>",
         "Entity a nested deeper than 16 levels"},
        {"mutual",
         "<!DOCTYPE svg [<!ENTITY a '<g>&b;</g>'><!ENTITY b '<g>&a;</g>'>]><svg>&a;</svg>",
         "Entity a nested deeper than 16 levels"},
        // A billion laughs: 10^9 elements from a few hundred bytes.
        {"laughs", "<!DOCTYPE svg [" + laughs + "]><svg>&l9;</svg>",
         "Entity expansion larger than 64 MB"},
    };
    for (const auto &c : cases) {
        Memory m(c.doc);
        if (!c.error) {
            EXPECT_TRUE(m.ok) << c.name << ": " << m.parser.errorText();
            continue;
        }
        EXPECT_FALSE(m.ok) << c.name;
        // Endless recursion is reported as a limit reached and not as malformed text, since only
        // the depth count detects it.
        EXPECT_EQ(m.parser.errorCode(), Status::LimitReached) << c.name;
        EXPECT_STREQ(m.parser.errorText(), c.error) << c.name;
        EXPECT_FALSE(m.parser.nextElement()) << c.name;
    }
}

TEST_P(XmlRead, LongValuesGrowTheBufferAndFixedBuffersRefuse) {
    std::string data(300000, 'A');
    Memory m("<svg><image href=\"data:image/png;base64," + data + "\"/></svg>");
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(m.parser.nextElement());
    ASSERT_TRUE(m.parser.enterChildren());
    ValueBuffer b;
    EXPECT_TRUE(m.parser.attribute(b, "href"));
    // The 22 added bytes are the prefix "data:image/png;base64,".
    EXPECT_EQ(strlen(b.c_str()), data.size() + 22);
    char small[16];
    EXPECT_FALSE(m.parser.attribute(small, sizeof small, "href"));
    EXPECT_STREQ(small, "");
    // The request is widened to 64 bits before the addition, so that it cannot overflow. Being
    // refused must leave the buffer usable, as the next call shows.
    EXPECT_FALSE(b.reserve((int64_t)kMaxValueLength + 2));
    EXPECT_TRUE(b.reserve(kValueBufferSize));
}

TEST_P(XmlWalk, FindChildAndForwardOnly) {
    Memory m("<svg><defs><a/></defs><g id='1'/><g id='2'><b/></g><rect/></svg>");
    ASSERT_TRUE(m.ok);
    XmlParser &p = m.parser;
    // Before the first nextElement no element is current, so there is nothing to enter.
    EXPECT_FALSE(p.enterChildren());  // nothing positioned
    EXPECT_EQ(nameOf(p), "");
    ASSERT_TRUE(p.nextElement("svg"));
    // Each call looks on from the child chosen last: the first skips defs and takes g 1, the
    // second takes g 2, and the third finds no more. svg stays the element whose children are
    // searched.
    ASSERT_TRUE(p.findChild("g"));
    ASSERT_TRUE(p.findChild("g"));
    EXPECT_FALSE(p.findChild("g"));
    // findChild failing leaves the second g chosen.
    ASSERT_TRUE(p.enterChildren());
    EXPECT_EQ(attr(p, "id"), "2");
    ASSERT_TRUE(p.enterChildren());
    EXPECT_EQ(nameOf(p), "b");
    ASSERT_TRUE(p.leaveChildren());
    EXPECT_EQ(attr(p, "id"), "2");
    ASSERT_TRUE(p.nextElement());
    EXPECT_EQ(nameOf(p), "rect");
    // An element without children: nothing current after enterChildren.
    ASSERT_TRUE(p.enterChildren());
    // Entering an element without children still opens a level, so it needs its own leaveChildren
    // to get back to rect.
    EXPECT_FALSE(p.positioned());
    EXPECT_FALSE(p.nextElement());
    ASSERT_TRUE(p.leaveChildren());
    EXPECT_EQ(nameOf(p), "rect");
    ASSERT_TRUE(p.leaveChildren());
    EXPECT_EQ(nameOf(p), "svg");
    // svg is the root, so there is no level left to leave.
    EXPECT_FALSE(p.leaveChildren());
}

TEST_P(XmlWalk, NamesLongerThanTheLimitReadAsEmpty) {
    std::string name(kMaxNameLength + 1, 'n');
    // The second name is one character shorter and has exactly the longest length allowed. The
    // limit concerns only reading a name: both elements are indexed, and the walk passes over the
    // first.
    Memory m("<svg><" + name + "/><" + name.substr(1) + "/></svg>");
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(m.parser.nextElement());
    ASSERT_TRUE(m.parser.enterChildren());
    EXPECT_EQ(nameOf(m.parser), "");
    ASSERT_TRUE(m.parser.nextElement());
    EXPECT_EQ(nameOf(m.parser), name.substr(1));
}

namespace {

// Builds groups of three elements each: g, rect and text. The group number goes into id, x and the
// text, so that a reader can tell which group it is in, and the entity n must be expanded twice
// per group.
std::string streamedDocument(int groups) {
    std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY n \"name\">]>\n<svg>\n";
    for (int i = 0; i < groups; ++i) {
        std::string k = std::to_string(i);
        doc += "  <g id=\"g" + k + "\" class=\"&n;\">\n    <rect x=\"" + k +
               "\" y=\"1\" width=\"10\" height=\"20\" fill=\"#123456\"/>\n    <text>t" + k +
               " &amp; &n;</text>\n  </g>\n";
    }
    return doc + "</svg>\n";
}

// Walks the document of streamedDocument through the stream, checking every
// value; returns the number of groups seen.
int walkStreamed(XmlParser &p, int32_t *largestWindow) {
    int seen = 0;
    EXPECT_TRUE(p.nextElement("svg"));
    EXPECT_TRUE(p.enterChildren());
    do {
        std::string k = std::to_string(seen);
        EXPECT_EQ(nameOf(p), "g");
        EXPECT_EQ(attr(p, "id"), "g" + k);
        EXPECT_EQ(attr(p, "class"), "name");
        EXPECT_TRUE(p.enterChildren());
        EXPECT_EQ(nameOf(p), "rect");
        EXPECT_EQ(attr(p, "x"), k);
        EXPECT_TRUE(p.nextElement("text"));
        EXPECT_EQ(textOf(p), "t" + k + " & name");
        // Text is the last child, and reaching the end of the children must not hinder
        // leaveChildren.
        EXPECT_FALSE(p.nextElement());
        EXPECT_TRUE(p.leaveChildren());
        if (p.windowLength() > *largestWindow) *largestWindow = p.windowLength();
        ++seen;
        // Stops at the first mismatch, since after a lost position the thousands of groups that
        // follow would fail as well.
        if (::testing::Test::HasFailure()) break;
    } while (p.nextElement());
    EXPECT_TRUE(p.leaveChildren());
    return seen;
}

}  // namespace

namespace {

// A vocabulary with namespaces: its elements in urn:home, its attribute
// namespace urn:link registered under the prefix "link", and "ref" in place
// of "link:ref".
enum : AttributeId { kNsLinkRef = 20, kNsRef = 21, kNsLinkRole = 22 };
// The table holds "link:ref" under the registered prefix. The parser has to translate the
// document's own prefix to "link" before it asks.
AttributeId findNsName(const void *, const char *name, size_t length) {
    static const struct {
        const char *name;
        AttributeId id;
    } kNames[] = {
        {"x", kTestX}, {"link:ref", kNsLinkRef}, {"ref", kNsRef}, {"link:role", kNsLinkRole}};
    for (const auto &n : kNames)
        if (strlen(n.name) == length && memcmp(n.name, name, length) == 0) return n.id;
    return 0;
}
const AttributeNames::Prefix kNsPrefixes[] = {{"urn:link", "link"}};
AttributeNames nsNames() {
    AttributeNames names;
    names.find = &findNsName;
    names.elementNamespace = "urn:home";
    names.prefixes = kNsPrefixes;
    names.prefixCount = 1;
    // The plain "ref" is reported with the id of "link:ref", and a prefixed attribute beside it
    // gets 0. So l:ref='a' ref='b' reads as "0=a 20=b", in either order of the two attributes.
    // Consumers thus need to know one id only.
    names.preferred = kNsRef;
    names.replaced = kNsLinkRef;
    return names;
}

// Each attribute of the current element as id=value.
std::string idsOf(XmlParser &p) {
    std::string s;
    AttributeNode *list = p.attributes();
    for (AttributeNode *a = list; a; a = a->next) {
        ValueBuffer b;
        p.copyValue(a->valueStart, a->valueEnd, b);
        s += (s.empty() ? "" : " ") + std::to_string(a->id) + "=" + b.c_str();
    }
    XmlParser::releaseAttributes(list);
    return s;
}

}  // namespace

TEST_P(XmlNamespaces, ElementsOfOtherNamespacesReadAsNothing) {
    // An element outside urn:home adds an empty name, but its children are still walked. In the
    // case otherDefaultInside, g and its rect both belong to urn:other and leave "[]", so the
    // result is "svg[[] rect]". A document that declares nothing counts as the vocabulary's own,
    // while an explicit xmlns='' does not. In redeclaredAmongSiblings the last o:g is nameless,
    // because the binding of o ended with the sibling before it.
    const struct {
        const char *name;
        const char *doc;
        const char *walked;
    } cases[] = {
        {"undeclared", "<svg><g><rect/></g></svg>", "svg[g[rect]]"},
        {"default", "<svg xmlns='urn:home'><g/></svg>", "svg[g]"},
        {"prefixed", "<h:svg xmlns:h='urn:home'><h:g><h:rect/></h:g></h:svg>", "svg[g[rect]]"},
        {"prefixedRootDefaultOther",
         "<h:svg xmlns:h='urn:home' xmlns='urn:other'><h:g/><rect/></h:svg>", "svg[g ]"},
        {"otherDefaultInside",
         "<svg xmlns='urn:home'><g xmlns='urn:other'><rect/></g><rect/></svg>", "svg[[] rect]"},
        {"prefixBackInside",
         "<svg xmlns='urn:home'><o:g xmlns:o='urn:other' xmlns:h='urn:home'><h:rect/></o:g>"
         "<h:rect/></svg>",
         "svg[[rect] ]"},
        {"unbound", "<svg><s:g><rect/></s:g></svg>", "svg[[rect]]"},
        {"emptyDefault", "<svg xmlns='urn:home'><g xmlns=''/><g/></svg>", "svg[ g]"},
        {"rootOfAnother", "<svg xmlns='urn:other'><g/></svg>", "[]"},
        {"redeclaredAmongSiblings",
         "<svg><g xmlns='urn:other'/><g/><o:g xmlns:o='urn:home'/><o:g/></svg>", "svg[ g g ]"},
        {"entityValue", "<!DOCTYPE svg [<!ENTITY ns 'urn:other'>]><svg xmlns='&ns;'/>", ""},
    };
    for (const auto &c : cases) {
        Memory m(c.doc, nsNames());
        ASSERT_TRUE(m.ok) << c.name << ": " << m.parser.errorText();
        EXPECT_EQ(walk(m.parser), c.walked) << c.name;
    }
    // The root is found by its local name; tagName tells whose it is.
    Memory m("<h:svg xmlns:h='urn:home'/>", nsNames());
    ASSERT_TRUE(m.ok);
    // The name asked for is the local one, without the prefix h.
    EXPECT_TRUE(m.parser.nextElement("svg"));
    EXPECT_EQ(nameOf(m.parser), "svg");
    // Without a namespace in the vocabulary names are read as written.
    Memory plain("<svg xmlns='urn:other'><h:g xmlns:h='urn:home'/></svg>");
    ASSERT_TRUE(plain.ok);
    EXPECT_EQ(walk(plain.parser), "svg[h:g]");
}

TEST_P(XmlNamespaces, AttributePrefixesReadThroughTheirBindings) {
    const struct {
        const char *name;
        const char *element;  // inside <svg xmlns:l='urn:link' xmlns:o='urn:other'>
        const char *ids;
        const char *byName;  // attribute(link:ref)
    } cases[] = {
        {"registeredPrefix", "<g xmlns:link='urn:link' link:ref='a'/>", "0=urn:link 20=a", "a"},
        {"anyPrefix", "<g l:ref='a' l:role='r'/>", "20=a 22=r", "a"},
        {"otherNamespace", "<g o:ref='a'/>", "0=a", ""},
        {"registeredPrefixRebound", "<g xmlns:link='urn:other' link:ref='a'/>", "0=urn:other 0=a",
         ""},
        {"unboundAsWritten", "<g link:ref='a' z:x='1'/>", "20=a 0=1", "a"},
        {"plainWins", "<g l:ref='a' ref='b'/>", "0=a 20=b", "a"},
        {"plainWinsBefore", "<g ref='b' l:ref='a'/>", "20=b 0=a", "a"},
        {"plainAlone", "<g ref='b' x='1'/>", "20=b 7=1", ""},
        {"xmlPrefix", "<g xml:space='preserve'/>", "0=preserve", ""},
    };
    // The elements are placed inside a root that binds l and o, so prefixes are resolved through
    // an outer declaration. A bound prefix is judged by its namespace, whatever its spelling. An
    // unbound one is looked up as written. Declarations such as xmlns:link are listed as
    // attributes too, with id 0.
    for (const auto &c : cases) {
        Memory m(std::string("<svg xmlns:l='urn:link' xmlns:o='urn:other'>") + c.element + "</svg>",
                 nsNames());
        ASSERT_TRUE(m.ok) << c.name << ": " << m.parser.errorText();
        ASSERT_TRUE(m.parser.nextElement());
        ASSERT_TRUE(m.parser.enterChildren());
        EXPECT_EQ(idsOf(m.parser), c.ids) << c.name;
        // Lookup by name follows the bindings but not the preference for plain "ref". An element
        // with ref alone therefore gives "" here, although its list shows id 20.
        EXPECT_EQ(attr(m.parser, "link:ref"), c.byName) << c.name;
        // Leaving the element leaves its declarations behind.
        ASSERT_TRUE(m.parser.leaveChildren());
        EXPECT_EQ(attr(m.parser, "link:ref"), "") << c.name;
    }
}

TEST(XmlStream, TwoPassesOverAFileFarLargerThanTheWindow) {
    const int groups = 40000;
    const std::string doc = streamedDocument(groups);
    ASSERT_GT(doc.size(), 5u << 20);
    testinput::TempDir dir;
    for (bool zipped : {false, true}) {
        std::u16string path =
            dir.write(zipped ? "big.svgz" : "big.svg", zipped ? testinput::gzipOf(doc) : doc);
        ResourceStream stream;
        {
            // The parser lives in an inner scope, so its destructor has closed the stream before
            // stream.text is checked below. The stream is declared outside because it must outlive
            // the parser.
            XmlParser p(AttributeNames(), &testinput::openOverStream, &testinput::readOverStream,
                        &testinput::closeOverStream, &stream);
            ASSERT_TRUE(p.openFile(path.c_str())) << p.errorText();
            // Record 0, the root, and three elements for each of the 40000 groups make 120002.
            EXPECT_EQ(p.nodeCount(), 1 + 1 + groups * 3);
            int32_t largest = 0;
            EXPECT_EQ(walkStreamed(p, &largest), groups);
            // Only a window of text is ever held.
            EXPECT_LT(largest, 8192);
            EXPECT_LT(stream.textCapacity, 8192);
        }
        EXPECT_EQ(stream.text, nullptr);  // closed by the parser
    }
}

TEST(XmlStream, Utf16DocumentsAreIndexedInTheirUtf8Form) {
    const int groups = 2000;
    const std::string doc = streamedDocument(groups);
    std::string be = "\xFE\xFF";
    // The document is pure ASCII, so a zero byte before each character gives big-endian UTF-16.
    for (char c : doc) be += std::string{'\0', c};
    testinput::TempDir dir;
    std::u16string path = dir.write("be.svg", testinput::gzipOf(be));
    ResourceStream stream;
    XmlParser p(AttributeNames(), &testinput::openOverStream, &testinput::readOverStream,
                &testinput::closeOverStream, &stream);
    ASSERT_TRUE(p.openFile(path.c_str())) << p.errorText();
    Memory m(doc);
    ASSERT_EQ(p.nodeCount(), m.parser.nodeCount());
    // The records hold offsets into the converted text, so those of the compressed UTF-16 file
    // must equal those of the same document held in memory as UTF-8.
    for (int32_t i = 0; i < p.nodeCount(); ++i)
        EXPECT_EQ(memcmp(p.node(i), m.parser.node(i), sizeof(NodeRecord)), 0) << i;
    int32_t largest = 0;
    EXPECT_EQ(walkStreamed(p, &largest), groups);
}

TEST(XmlStream, StreamedAndInMemoryIndexAlike) {
    // Declarations in the internal subset with tokens far longer than a
    // window: the scan must never step back to text already dropped.
    std::string longToken(3000, 'x');
    const std::string docs[] = {
        "<!DOCTYPE svg [<!ELEMENT" + longToken + " ANY><!ENTITY a 'A'>]><svg v='&a;'/>",
        "<!DOCTYPE svg [<!ENTITY " + longToken + " 'v'><!ENTITY a 'A'>]><svg v='&a;'/>",
        "<!DOCTYPE svg [<!ENTITY a " + longToken + "><!ENTITY b 'B'>]><svg v='&b;'/>",
        "<!DOCTYPE svg [<!ENTITY a 'A' " + longToken + "> ]><svg v='&a;'/>",
        // White space between '<' and '/' of an end tag, across a window.
        "<svg v='1'><g>" + std::string(1500, 'x') + "<" + std::string(3000, '\n') + "/g></svg>",
        "<svg v='1'>" + std::string(1500, 'x') + "<" + std::string(3000, ' ') + "!-- c --></svg>",
    };
    testinput::TempDir dir;
    for (const std::string &doc : docs) {
        // Outside the parameterised suites gReadSize is 0, so this parser reads from memory and
        // its result serves as the expected one.
        Memory m(doc);
        std::u16string path = dir.write("d.svg", doc);
        ResourceStream stream;
        XmlParser p(AttributeNames(), &testinput::openOverStream, &testinput::readOverStream,
                    &testinput::closeOverStream, &stream);
        bool ok = p.openFile(path.c_str());
        EXPECT_EQ(ok, m.ok) << doc.substr(0, 40);
        EXPECT_STREQ(p.errorText(), m.parser.errorText());
        // Both must fail together and with the same message. Only documents that open have an
        // attribute to compare.
        if (!ok || !m.ok) continue;
        ASSERT_TRUE(p.nextElement());
        ASSERT_TRUE(m.parser.nextElement());
        EXPECT_EQ(attr(p, "v"), attr(m.parser, "v")) << doc.substr(0, 40);
    }
}

TEST(XmlStream, DamagedFileFailsToOpen) {
    const std::string doc = streamedDocument(3000);
    // Two of the cases cut the compressed file, one inside its data and one inside its eight-byte
    // trailer. The third is plain text cut in half, which is read without error and fails because
    // elements are left open.
    std::string zipped = testinput::gzipOf(doc);
    testinput::TempDir dir;
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"cut.svgz", zipped.substr(0, zipped.size() - 100)},
        {"trailer.svgz", zipped.substr(0, zipped.size() - 4)},
        {"cutplain.svg", doc.substr(0, doc.size() / 2)},
    };
    for (const Case &c : cases) {
        std::u16string path = dir.write(c.name, c.bytes);
        ResourceStream stream;
        XmlParser p(AttributeNames(), &testinput::openOverStream, &testinput::readOverStream,
                    &testinput::closeOverStream, &stream);
        EXPECT_FALSE(p.openFile(path.c_str())) << c.name;
        // The scan may have indexed thousands of elements before the damage, and none of them may
        // be offered.
        EXPECT_FALSE(p.nextElement()) << c.name;
    }
    ResourceStream stream;
    XmlParser p(AttributeNames(), &testinput::openOverStream, &testinput::readOverStream,
                &testinput::closeOverStream, &stream);
    EXPECT_FALSE(p.openFile(dir.path("missing.svg").c_str()));
}

namespace {
// A text that reads `good` bytes and then fails (or, with 0, cannot be opened).
struct FailingRead {
    std::string good;
    // False makes open return null, which the parser must report as not found and not as a read
    // error.
    bool opens = true;
    // The first call delivers `good` and later ones fail. Starting at 1 makes the very first read
    // fail.
    int reads = 0;
    static void *open(const char16_t *, int32_t, void *self, int32_t) {
        return static_cast<FailingRead *>(self)->opens ? self : nullptr;
    }
    static void close(void *, void *, int32_t) {}
    static int32_t read(int32_t, const char **out, int32_t *capacity, void *self) {
        FailingRead &f = *static_cast<FailingRead *>(self);
        if (f.reads++ > 0) return -1;
        *out = f.good.data();
        *capacity = (int32_t)f.good.size();
        return (int32_t)f.good.size();
    }
};
}  // namespace

// Failures that are not the markup's: the code says which, the offset how far
// the text got.
TEST(XmlStream, FailuresOutsideTheMarkupHaveTheirOwnCodes) {
    struct Case {
        const char *name;
        std::string good;
        bool opens;
        Status code;
        int32_t offset, line;
    } cases[] = {
        {"unopened", "", false, Status::NotFound, -1, 0},
        {"first read", "", true, Status::Io, 0, 1},
        {"later read", "<svg>\n<g>", true, Status::Io, 9, 2},
    };
    for (const Case &c : cases) {
        FailingRead f{c.good, c.opens};
        XmlParser p(AttributeNames(), &FailingRead::open, &FailingRead::read, &FailingRead::close,
                    &f);
        if (c.good.empty() && c.opens) f.reads = 1;  // the very first read fails
        EXPECT_FALSE(p.openFile(u"x")) << c.name;
        EXPECT_EQ(p.errorCode(), c.code) << c.name << ": " << p.errorText();
        EXPECT_EQ(p.errorOffset(), c.offset) << c.name;
        EXPECT_EQ(p.errorLine(), c.line) << c.name;
        EXPECT_NE(p.errorText()[0], 0) << c.name;
    }
    // The length bound is checked before a byte is read.
    static const char kByte = '<';
    XmlParser big;
    // Only one byte stands behind the pointer, so reading by the given length would run past it.
    EXPECT_FALSE(big.openMemory(&kByte, kMaxDocumentLength + 1));
    EXPECT_EQ(big.errorCode(), Status::LimitReached);
    EXPECT_EQ(big.errorOffset(), kMaxDocumentLength);
    EXPECT_STREQ(big.errorText(), "Document text larger than 256 MB");
}

namespace {
// Read by failLarge at each request, so a test can change the threshold while the hook stays
// installed.
size_t gFailAbove = 0;
bool failLarge(size_t size) { return size > gFailAbove; }
bool failAll(size_t) { return true; }
}  // namespace

TEST_P(XmlLimits, FailedAllocationsFailCleanly) {
    std::string doc = "<svg>";
    for (int i = 0; i < 20000; ++i) doc += "<a/>";
    doc += "</svg>";
    // The index cannot grow past about 9000 records.
    gFailAbove = 300 << 10;
    // The hook is global to the process and must be cleared before the test ends, or allocations
    // in later tests would fail.
    setAllocationFailureHook(&failLarge);
    {
        Memory m(doc);
        EXPECT_FALSE(m.ok);
        EXPECT_STREQ(m.parser.errorText(), "Out of memory");
        EXPECT_EQ(m.parser.errorCode(), Status::OutOfMemory);
        // The first child starts at byte 5, so a greater offset shows that some records were
        // stored before the growth was refused.
        EXPECT_GT(m.parser.errorOffset(), 5);  // at the element that found no record
        EXPECT_EQ(m.text.compare((size_t)m.parser.errorOffset(), 4, "<a/>"), 0);
        EXPECT_FALSE(m.parser.nextElement());
    }
    // Nesting deeper than the open-element stack can grow to.
    std::string deep;
    for (int i = 0; i < 200; ++i) deep += "<g>";
    for (int i = 0; i < 200; ++i) deep += "</g>";
    // A lower threshold of 40960 bytes, so that the much smaller stack of open elements is refused
    // its growth as well.
    gFailAbove = 40 << 10;
    {
        Memory m(deep);
        EXPECT_FALSE(m.ok);
        EXPECT_STREQ(m.parser.errorText(), "Out of memory");
        EXPECT_EQ(m.parser.errorCode(), Status::OutOfMemory);
        EXPECT_FALSE(m.parser.nextElement());
    }
    setAllocationFailureHook(nullptr);
    // Attribute nodes that cannot be made leave the element without attributes.
    Memory m("<svg a='1' b='2'/>");
    ASSERT_TRUE(m.ok);
    ASSERT_TRUE(m.parser.nextElement());
    setAllocationFailureHook(&failAll);
    EXPECT_EQ(m.parser.attributes(), nullptr);
    setAllocationFailureHook(nullptr);
    // The failure must not stick: the same element gives its attributes once memory is available.
    AttributeNode *list = m.parser.attributes();
    EXPECT_NE(list, nullptr);
    XmlParser::releaseAttributes(list);
}
// The suites are aliases of one fixture, but GoogleTest instantiates by suite name, so each alias
// needs its own line. Without one its tests would not run. Sizes 1 to 7 place read borders inside
// names, references and tags, while 4096 takes a short document in one read.
INSTANTIATE_TEST_SUITE_P(ReadSize, XmlIndex, ::testing::Values(0, 1, 2, 3, 7, 4096), readSizeName);
INSTANTIATE_TEST_SUITE_P(ReadSize, XmlRead, ::testing::Values(0, 1, 2, 3, 7, 4096), readSizeName);
INSTANTIATE_TEST_SUITE_P(ReadSize, XmlEntities, ::testing::Values(0, 1, 2, 3, 7, 4096),
                         readSizeName);
INSTANTIATE_TEST_SUITE_P(ReadSize, XmlWalk, ::testing::Values(0, 1, 2, 3, 7, 4096), readSizeName);
INSTANTIATE_TEST_SUITE_P(ReadSize, XmlNamespaces, ::testing::Values(0, 1, 2, 3, 7, 4096),
                         readSizeName);
INSTANTIATE_TEST_SUITE_P(ReadSize, XmlLimits, ::testing::Values(0, 1, 2, 3, 7, 4096), readSizeName);

namespace {
// Counts the requests since it was last reset and goes on counting after the refusal, which is how
// the loop below learns whether request n was reached.
std::atomic<int64_t> gSeen{0};
std::atomic<int64_t> gRefuseAt{-1};
// Refuses exactly one request, the one whose number equals gRefuseAt. Those after it succeed, so
// the code that runs after a failure is tested with working memory.
bool refuseNth(size_t) { return ++gSeen == gRefuseAt.load(); }

// Everything a reader takes from the text: names, expanded attribute values
// and character content, in document order.
void readAll(XmlParser &p, std::string &out) {
    // With the test vocabulary, "<g x='1'>t</g>" is written as "g(7=1;t)", followed by its
    // children in the same form.
    out += nameOf(p) + "(";
    AttributeNode *list = p.attributes();
    ValueBuffer value;
    for (AttributeNode *a = list; a; a = a->next) {
        p.copyValue(a->valueStart, a->valueEnd, value);
        out += std::to_string(a->id) + "=" + value.c_str() + ";";
    }
    XmlParser::releaseAttributes(list);
    out += textOf(p) + ")";
    // enterChildren can fail when its allocation is refused. The children are then left out and
    // reading goes on with the next sibling.
    if (!p.hasChildElements() || !p.enterChildren()) return;
    do readAll(p, out);
    while (p.nextElement());
    p.leaveChildren();
}
}  // namespace

// Each allocation of opening and reading refused in turn: opening fails with
// the out-of-memory code, or the reads go on with what they could get; no
// block outlives the parser. Ends at the first run that no longer reaches the
// refused allocation, which reads what a run without refusals reads.
TEST_P(XmlLimits, EveryRefusedAllocationFailsCleanly) {
    std::string doc =
        "<?xml version='1.0'?>\n<!DOCTYPE svg [<!ENTITY w 'wide'><!ENTITY n '&w;&w;'>]>\n"
        "<svg width='10' height='&n;' x='1'>\n";
    for (int i = 0; i < 40; ++i)
        doc += "<g fill='f" + std::to_string(i) + "' x='" + std::string(70, 'v') +
               "'><rect/>t&amp;" + std::to_string(i) + "<![CDATA[c]]></g>\n";
    doc += "<text>&n; &lt;&#65;</text></svg>";
    // Taken without a hook, this is the text that a run without refusals must reproduce.
    std::string reference;
    {
        Memory m(doc, kTestNames);
        ASSERT_TRUE(m.ok) << m.parser.errorText();
        while (m.parser.nextElement()) readAll(m.parser, reference);
    }
    int64_t n = 1;
    for (;; ++n) {
        // Guards against a loop without end, should the number of requests keep pace with n.
        ASSERT_LT(n, 100000);
        // Taken before the parser is made and compared after it is gone, so a block lost on an
        // error path shows at the very n that caused it.
        const int64_t live = liveAllocations();
        std::string read;
        bool opened;
        gSeen = 0;
        gRefuseAt = n;
        setAllocationFailureHook(refuseNth);
        {
            Memory m(doc, kTestNames);
            opened = m.ok;
            if (opened) {
                while (m.parser.nextElement()) readAll(m.parser, read);
            } else {
                EXPECT_EQ(m.parser.errorCode(), Status::OutOfMemory)
                    << n << ": " << m.parser.errorText();
                // The source is at hand, so the failure has a place in the text and the offset
                // cannot be the -1 of an unopened source.
                EXPECT_GE(m.parser.errorOffset(), 0) << n;
                EXPECT_FALSE(m.parser.nextElement()) << n;
            }
        }
        setAllocationFailureHook(nullptr);
        EXPECT_EQ(liveAllocations(), live) << "refused allocation " << n;
        // If a full run makes 50 requests, n = 50 still refuses the last of them. At n = 51 only
        // 50 are seen, nothing was refused, and the result must equal the reference.
        if (gSeen < n) {
            EXPECT_TRUE(opened);
            EXPECT_EQ(read, reference);
            break;
        }
        if (::testing::Test::HasFailure()) break;
    }
    // Shows that requests really passed through the hook. With a hook that was never asked, the
    // loop would end at n = 1 and prove nothing.
    EXPECT_GT(n, 10);
}
