// The text element: its attributes, its character content with the tspans
// in it and SVG's white-space handling, and the element operations. The
// layout itself is text_layout.cpp.
#include "model/text.h"

#include <cstring>
#include <new>

#include "xml/xml.h"
#include "model/engine.h"
#include "model/font.h"
#include "model/text_scan.h"
#include "model/tree.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Characters one text element keeps (after white-space handling), and the
// tspans it may hold and nest; what lies beyond is not drawn.
constexpr int32_t kMaxTextChars = 1 << 18;
// The text itself takes one of these as span 0, which leaves 8191 for tspans. The characters of a
// tspan past the bound join the span around it.
constexpr int32_t kMaxSpans = 8192;
constexpr int32_t kMaxSpanDepth = 64;

// One decoded character before white-space handling, with the index of the span it stands in. An
// index is kept because the spans array moves as it grows.
struct RawChar {
    uint32_t code;
    int32_t span;
};

// Collects the content of a text element in document order.
struct ContentBuilder {
    TextElement &text;
    Engine *engine;
    // Owned by the builder and freed with it. The spans, in contrast, go straight into the text
    // element, whose destructor frees them even when the load fails halfway.
    RawChar *raw = nullptr;
    int32_t rawCount = 0, rawCapacity = 0;
    int32_t spanCapacity = 0;
    // Set only when memory runs out, which makes load() fail. Reaching a bound leaves it false,
    // and the text is kept as far as it got.
    bool failed = false;

    ~ContentBuilder() { release(raw); }

    // False means stop adding, either at the bound or out of memory; `failed` tells the two apart.
    // The bound counts characters before finish() drops any.
    bool addChar(uint32_t code, int32_t span) {
        if (rawCount >= kMaxTextChars) return false;
        if (rawCount == rawCapacity) {
            // Doubling from 64 reaches 1 << 18 after twelve steps, exactly kMaxTextChars, so the
            // size stays far from overflowing int32_t.
            int32_t grown = rawCapacity ? rawCapacity * 2 : 64;
            void *p = reallocate(raw, sizeof(RawChar) * (size_t)grown);
            if (!p) {
                failed = true;
                return false;
            }
            raw = static_cast<RawChar *>(p);
            rawCapacity = grown;
        }
        raw[rawCount++] = {code, span};
        return true;
    }

    // Appends a span and returns its index, or -1 at the bound or out of memory. On -1 the element
    // has not been taken over and the caller still has to delete it.
    int32_t addSpan(Element *element, int32_t parent) {
        if (text.spanCount >= kMaxSpans) return -1;
        if (text.spanCount == spanCapacity) {
            int32_t grown = spanCapacity ? spanCapacity * 2 : 4;
            // This may move the array, so a TextSpan reference or pointer held across a call to
            // addSpan goes stale. Code that recurses or adds spans has to work with indices.
            void *p = reallocate(text.spans, sizeof(TextSpan) * (size_t)grown);
            if (!p) {
                failed = true;
                return -1;
            }
            text.spans = static_cast<TextSpan *>(p);
            spanCapacity = grown;
        }
        TextSpan &s = text.spans[text.spanCount];
        // The parentheses matter: they zero the members without initializers, so preserveSpace
        // starts as 0 (not given), lengthAdjust as 0 and language as null. Slots given back by
        // walk() are also made fresh here.
        new (&s) TextSpan();
        s.element = element;
        s.parent = parent;
        s.first = s.end = 0;
        return text.spanCount++;
    }

    // The character data of [start, end] (document offsets, inclusive):
    // references expanded, comments left out and CDATA sections taken as
    // they are.
    void addText(XmlParser *parser, int32_t start, int32_t end, int32_t span) {
        // Nothing stands between two adjacent tags: after a child ending at offset 20, a next
        // child starting at 21 gives start 21 and end 20.
        if (end < start) return;
        if (!parser->copyValue(start, end, engine->valueBuffer)) return;
        const char *p = engine->valueBuffer.c_str();
        size_t left = std::strlen(p);
        while (left > 0) {
            if (*p == '<') {
                if (left >= 4 && std::memcmp(p, "<!--", 4) == 0) {
                    // A comment without its end swallows the rest of this piece of text. For
                    // "<!--a-->b", skip is 8 and the loop goes on at "b".
                    const char *close = std::strstr(p + 4, "-->");
                    size_t skip = close ? (size_t)(close + 3 - p) : left;
                    p += skip;
                    left -= skip;
                    continue;
                }
                if (left >= 9 && std::memcmp(p, "<![CDATA[", 9) == 0) {
                    const char *close = std::strstr(p + 9, "]]>");
                    const char *stop = close ? close : p + left;
                    // Decoding is limited to the bytes before the closing mark, and a '<' or '&'
                    // in the section is added like other characters. A '<' that opens neither a
                    // comment nor a section falls through to the plain decoding below.
                    for (const char *q = p + 9; q < stop;) {
                        int32_t n = 1;
                        if (!addChar(decodeUtf8One(q, (size_t)(stop - q), &n), span)) return;
                        q += n;
                    }
                    size_t skip = close ? (size_t)(close + 3 - p) : left;
                    p += skip;
                    left -= skip;
                    continue;
                }
            }
            int32_t n = 1;
            uint32_t code = decodeUtf8One(p, left, &n);
            if (!addChar(code, span)) return;
            p += n;
            left -= (size_t)n;
        }
    }

    void walk(XmlParser *parser, int32_t span, int32_t depth);
    void finish();
};

// Whether the text is numbers and separators and nothing else.
bool wholeNumberList(const char *text) {
    // Separators are skipped before the end test, so an empty text passes. After a number there
    // must be the end, a separator or the start of another number: "45 90deg" fails at the "d".
    const char *p = text;
    Fixed ignored;
    while (true) {
        while (*p && isListSeparator(*p)) ++p;
        if (!*p) return true;
        if (!canStartNumber(*p) || !scanNumber(p, ignored)) return false;
        if (*p && !isListSeparator(*p) && !canStartNumber(*p)) return false;
    }
}

// Serves the text (span 0) and its tspans alike. The position lists go into the span, and the
// remaining attributes in the list go to parseCommonAttribute, whose false ends the loop and
// becomes the result. Even then the span may own lists and a language, so the caller has to
// release them or leave them to the text's destructor.
bool readSpanAttributes(Element *element, TextSpan &span, XmlParser *parser, Engine *engine) {
    TextPositions &pos = span.positions;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *n = list; n && ok; n = n->next) {
        switch (n->id) {
            case kAttrX:
            case kAttrY:
            case kAttrDx:
            case kAttrDy: {
                const char *v = attributeValue(parser, n, engine);
                if (!v) break;
                int32_t count = 0;
                Length *l = parseLengthList(v, count);
                Length **field = n->id == kAttrX    ? &pos.x
                                 : n->id == kAttrY  ? &pos.y
                                 : n->id == kAttrDx ? &pos.dx
                                                    : &pos.dy;
                int32_t *counts = n->id == kAttrX    ? &pos.xCount
                                  : n->id == kAttrY  ? &pos.yCount
                                  : n->id == kAttrDx ? &pos.dxCount
                                                     : &pos.dyCount;
                // A repeated attribute replaces the earlier list. A list that could not be parsed
                // leaves a null pointer with count 0, which keeps loops over the count away from
                // it.
                release(*field);
                *field = l;
                *counts = l ? count : 0;
                break;
            }
            case kAttrRotate: {
                const char *v = attributeValue(parser, n, engine);
                if (!v) break;
                release(pos.rotate);
                pos.rotate = parseNumberList(v, pos.rotateCount);
                // Numbers only: "5mm" is no angle, and the list is ignored.
                if (pos.rotate && !wholeNumberList(v)) {
                    release(pos.rotate);
                    pos.rotate = nullptr;
                }
                if (!pos.rotate) pos.rotateCount = 0;
                break;
            }
            default: ok = parseCommonAttribute(element, parser, n, engine); break;
        }
    }
    XmlParser::releaseAttributes(list);
    // textLength and lengthAdjust are the text's own attributes; a negative
    // or unreadable length fits nothing.
    Length fit;
    if (parser->attribute(engine->valueBuffer, "textLength") &&
        parseLengthStrict(engine->valueBuffer.c_str(), fit) && fit.number >= 0) {
        // A lengthAdjust other than 0 also serves as the sign that a textLength is there, so the
        // attribute lengthAdjust has no effect without a usable textLength. The length is parsed
        // before valueBuffer is filled again.
        span.textLength = fit;
        span.lengthAdjust = 1;
        if (parser->attribute(engine->valueBuffer, "lengthAdjust") &&
            keywordEquals(skipWhitespace(engine->valueBuffer.c_str()), "spacingAndGlyphs"))
            span.lengthAdjust = 2;
    }
    // xml:lang wins when both are present, because lang is only asked for when the first is
    // missing.
    if (parser->attribute(engine->valueBuffer, "xml:lang") ||
        parser->attribute(engine->valueBuffer, "lang")) {
        const char *v = skipWhitespace(engine->valueBuffer.c_str());
        release(span.language);
        span.language = copyText(v, std::strlen(v));
        span.ownLanguage = true;
    }
    // Three states: 0 not given (finish() takes the parent's), 1 default, 2 preserve. Any value
    // but "preserve" gives 1, which ends a preserve set further out.
    if (parser->attribute(engine->valueBuffer, "xml:space"))
        span.preserveSpace = keywordEquals(engine->valueBuffer.c_str(), "preserve") ? 2 : 1;
    return ok;
}

// Collects the content of the element the parser stands on into span `span`: the text before each
// child, then the child, and last the text after the final child. Nested tspans recurse with their
// own index, so the characters arrive in document order.
void ContentBuilder::walk(XmlParser *parser, int32_t span, int32_t depth) {
    const NodeRecord *own = parser->node(parser->current());
    if (!own || own->tagEnd == own->contentEnd + 1) return;  // empty

    const int32_t contentEnd = own->contentEnd;
    // Text runs from here up to contentEnd - 1: with tagEnd 2 and contentEnd 5, the offsets 3 and
    // 4 are read.
    int32_t pos = own->tagEnd + 1;
    if (parser->hasChildElements() && parser->enterChildren()) {
        for (bool more = parser->positioned(); more && !failed; more = parser->nextElement()) {
            const NodeRecord *child = parser->node(parser->current());
            if (!child) break;
            // The text before the child has to be added before the child is handled, or the
            // characters would change order. pos moves past the child's end tag at once, so each
            // `continue` below leaves out whatever the child did not add itself.
            addText(parser, pos, child->tagStart - 1, span);
            pos = child->endTagEnd + 1;
            if (!parser->tagName(engine->valueBuffer)) continue;
            // This points into the shared valueBuffer, which the next attribute or text read
            // overwrites; the tag is compared before that happens.
            const char *tag = engine->valueBuffer.c_str();
            bool isSpan = keywordEquals(tag, "tspan") || keywordEquals(tag, "a");
            if (!isSpan) {
                // A tspan's animations are its own; the text's, with its
                // title and desc, are read by its load (loadLeafChildren).
                if (span > 0) attachChildAnimation(text.spans[span].element, parser, engine);
                continue;
            }
            // The text is walked at depth 0, so 64 levels of tspans get spans of their own. Deeper
            // ones have their attributes ignored and are drawn as part of the 64th.
            if (depth >= kMaxSpanDepth) {
                walk(parser, span, depth);  // its characters, in the outer span
                continue;
            }
            // The index given here has to be the one addSpan returns next, since the element finds
            // its position lists through it.
            TextSpanElement *e = new TextSpanElement(&text, text.spanCount);
            if (!e) {
                failed = true;
                break;
            }
            e->viewport = text.viewport;
            int32_t index = addSpan(e, span);
            if (index < 0) {
                delete e;
                walk(parser, span, depth);
                continue;
            }
            // Elements are allocated one by one, so this pointer stays good when the spans array
            // moves.
            Element *parentElement = text.spans[span].element;
            // A tspan with a value it cannot parse is left out, with its text.
            if (!readSpanAttributes(e, text.spans[index], parser, engine) || !e->conditionsPass) {
                // Dropping the last entry is enough: the tspan's children have not been walked
                // yet, so no span follows it or names it as parent. The slot has no destructor run
                // on it, so its lists and language are released by hand.
                --text.spanCount;
                text.spans[index].positions.clear();
                if (text.spans[index].ownLanguage) release(text.spans[index].language);
                delete e;
                continue;
            }
            // The parent's properties are already settled, as it was handled before its content
            // was walked. Inheritance comes before the display test, so a value handed down counts
            // there too.
            e->inheritProperties(&parentElement->properties, 0);
            e->resolveRelativeLengths(&parentElement->properties, engine);
            // A tspan that is not displayed takes no room: its characters
            // are left out of the layout.
            if (e->properties.display == 0) {
                --text.spanCount;
                text.spans[index].positions.clear();
                if (text.spans[index].ownLanguage) release(text.spans[index].language);
                delete e;
                continue;
            }
            walk(parser, index, depth + 1);
        }
        // Pairs with enterChildren and is also reached when the loop breaks off, so the caller
        // finds the parser back on its own element.
        parser->leaveChildren();
    }
    addText(parser, pos, contentEnd - 1, span);
}

// SVG's white-space rules: by default newlines go, tabs become spaces, runs
// of spaces collapse to one and the text loses its leading and trailing
// spaces; with xml:space="preserve" newlines and tabs become spaces and
// nothing is removed.
void ContentBuilder::finish() {
    // A parent is always added before its tspans, so one forward pass hands values down through
    // any depth. An inherited language is the ancestor's pointer, not a copy, and ownLanguage
    // stays false so that it is freed once.
    for (int32_t i = 0; i < text.spanCount; ++i) {
        TextSpan &s = text.spans[i];
        if (s.preserveSpace == 0)
            s.preserveSpace = s.parent >= 0 ? text.spans[s.parent].preserveSpace : 1;
        if (!s.language && s.parent >= 0) s.language = text.spans[s.parent].language;
    }
    // Compacts raw in place: n never passes i, so no unread character is overwritten, and raw[n -
    // 1] is the last one kept.
    int32_t n = 0;
    for (int32_t i = 0; i < rawCount; ++i) {
        uint32_t c = raw[i].code;
        bool preserve = text.spans[raw[i].span].preserveSpace == 2;
        if (preserve) {
            if (c == '\n' || c == '\r' || c == '\t') c = ' ';
        } else {
            // A newline goes before the space test, so "a\nb" becomes "ab". A space is dropped at
            // the start or after a kept space of a default span, even across a tspan border: "a "
            // followed by a tspan " b" gives "a b". A preserved space absorbs nothing.
            if (c == '\n' || c == '\r') continue;
            if (c == '\t') c = ' ';
            if (c == ' ' && (n == 0 || (raw[n - 1].code == ' ' &&
                                        text.spans[raw[n - 1].span].preserveSpace != 2)))
                continue;
        }
        raw[n].code = c;
        raw[n].span = raw[i].span;
        ++n;
    }
    while (n > 0 && raw[n - 1].code == ' ' && text.spans[raw[n - 1].span].preserveSpace != 2) --n;
    // The spans keep the empty range 0 to 0 that addSpan gave them, and chars stays null with
    // charCount 0.
    if (n == 0) return;
    text.chars = static_cast<uint32_t *>(allocate(sizeof(uint32_t) * (size_t)n));
    text.charSpans = static_cast<int32_t *>(allocate(sizeof(int32_t) * (size_t)n));
    if (!text.chars || !text.charSpans) {
        release(text.chars);
        release(text.charSpans);
        text.chars = nullptr;
        text.charSpans = nullptr;
        failed = true;
        return;
    }
    // -1 marks a span that has met no character yet. For "a", a tspan "b", then "c", the text ends
    // up with 0 to 3 and the tspan with 1 to 2, end exclusive; spans still at -1 become empty
    // ranges below.
    for (int32_t i = 0; i < text.spanCount; ++i) text.spans[i].first = -1;
    for (int32_t i = 0; i < n; ++i) {
        text.chars[i] = raw[i].code;
        text.charSpans[i] = raw[i].span;
        // Each span and its ancestors cover the character.
        for (int32_t s = raw[i].span; s >= 0; s = text.spans[s].parent) {
            TextSpan &span = text.spans[s];
            if (span.first < 0) span.first = i;
            span.end = i + 1;
        }
    }
    for (int32_t i = 0; i < text.spanCount; ++i)
        if (text.spans[i].first < 0) text.spans[i].first = text.spans[i].end = 0;
    text.charCount = n;
}

}  // namespace

// Resets the pointers and counts as well, so a second call finds nothing left to release.
void TextPositions::clear() {
    release(x);
    release(y);
    release(dx);
    release(dy);
    release(rotate);
    *this = TextPositions();
}

// Span 0 points back to this element, so deleting starts at 1. A language is released only by the
// span that owns the copy; the others merely point to it.
TextElement::~TextElement() {
    freeLayout();
    for (int32_t i = 0; i < spanCount; ++i) {
        spans[i].positions.clear();
        if (spans[i].ownLanguage) release(spans[i].language);
        if (i > 0) delete spans[i].element;
    }
    release(spans);
    release(chars);
    release(charSpans);
}

// Returns the layout to its empty state, so it can run before a new layout, after a failed one and
// on destruction. The outlines release their own storage before the array goes. laidOut_ is left
// alone.
void TextElement::freeLayout() {
    release(glyphs);
    glyphs = nullptr;
    glyphCount = 0;
    release(decorations);
    decorations = nullptr;
    decorationCount = 0;
    for (int32_t i = 0; i < outlineCount; ++i) releaseGlyphOutline(outlines[i]);
    release(outlines);
    outlines = nullptr;
    outlineCount = outlineCapacity = 0;
    release(spanFonts);
    spanFonts = nullptr;
    textBox = {0, 0, 0, 0};
    hostText = false;
}

bool TextElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (!parser || !engine) return false;
    ContentBuilder b{*this, engine};
    // The text has to be span 0: the loops over tspans start at 1, and the parent chain ends here
    // with -1.
    if (b.addSpan(this, -1) != 0) return false;
    if (!readSpanAttributes(this, spans[0], parser, engine)) return false;
    // The text's own properties have to be settled before the walk, because the tspans inherit
    // from them as they are met.
    Element::inheritProperties(parent, 0);
    resolveRelativeLengths(parent, engine);
    b.walk(parser, 0, 0);
    if (!b.failed) b.finish();
    if (b.failed) return false;
    engine_ = engine;
    // The walk has attached the tspans' animations by now and the spans array no longer grows.
    for (int32_t i = 1; i < spanCount; ++i) {
        Element *e = spans[i].element;
        for (AnimationElement *a = e->animations; a; a = a->next)
            a->prepare(e, kChangedLoading, engine);
        if (e->animations) animating = 1;  // the text is not still
    }
    finishLeafLoad(this, parser, parent, engine);
    return true;
}

void TextElement::inheritProperties(const PropertySet *parent, int32_t flag) {
    Element::inheritProperties(parent, flag);
    // Going by rising index reaches a parent before its tspans, so a change passes down all levels
    // in one pass. Before the load has succeeded engine_ is null and the relative lengths are left
    // alone.
    for (int32_t i = 1; i < spanCount; ++i) {
        const PropertySet &p = spans[spans[i].parent].element->properties;
        spans[i].element->inheritProperties(&p, flag);
        if (engine_) spans[i].element->resolveRelativeLengths(&p, engine_);
    }
}

void TextElement::updateTransform(const Matrix *parent) {
    Element::updateTransform(parent);
    for (int32_t i = 1; i < spanCount; ++i) spans[i].element->ctm = ctm;
}

void TextElement::resolveViewportLengths(Engine *engine, int32_t) {
    Fixed w, h;
    viewportSize(engine, w, h);
    for (int32_t i = 0; i < spanCount; ++i) {
        TextPositions &p = spans[i].positions;
        // Lengths relative to the font use the span's own size, with half of it for the x-height:
        // 16 gives 8. x, dx and textLength take the viewport's width as base, y and dy its height.
        Fixed fs = spans[i].element->properties.fontSize.value;
        struct List {
            Length *items;
            int32_t count;
            Fixed base;
        } lists[] = {
            {p.x, p.xCount, w}, {p.y, p.yCount, h}, {p.dx, p.dxCount, w}, {p.dy, p.dyCount, h}};
        for (const List &l : lists)
            for (int32_t k = 0; k < l.count; ++k)
                l.items[k] = resolveLength(l.items[k], fs, fs >> 1, l.base);
        spans[i].textLength = resolveLength(spans[i].textLength, fs, fs >> 1, w);
    }
}

void *TextElement::animatedValuePointer(int32_t id) {
    if (spanCount > 0) {
        TextPositions &p = spans[0].positions;
        if (id == kAttrX && p.xCount > 0) return &p.x[0];
        if (id == kAttrY && p.yCount > 0) return &p.y[0];
    }
    return Element::animatedValuePointer(id);
}

void TextElement::updateGeometry(Engine *engine) { layout(engine); }

// Unlike the text, a tspan without an x or y list answers null for that attribute and does not ask
// Element. With x="10 20" only the 10 is animated.
void *TextSpanElement::animatedValuePointer(int32_t id) {
    if (text_ && index_ > 0 && index_ < text_->spanCount) {
        TextPositions &p = text_->spans[index_].positions;
        if (id == kAttrX) return p.xCount > 0 ? &p.x[0] : nullptr;
        if (id == kAttrY) return p.yCount > 0 ? &p.y[0] : nullptr;
    }
    return Element::animatedValuePointer(id);
}

// Samples the text and then its tspans, and returns the highest result among them. The tspans are
// laid out again once, after all have been sampled.
int32_t TextElement::updateAnimations(int32_t time, Engine *engine) {
    int32_t result = Element::updateAnimations(time, engine);
    bool changed = false;
    for (int32_t i = 1; i < spanCount; ++i) {
        Element *e = spans[i].element;
        if (!e->animations) continue;
        // The frame an animation ends in applies its last value too.
        const bool was = e->animating != 0;
        // The earlier animating state is read before this call because the call may change it.
        const int32_t r = e->updateAnimations(time, engine);
        if (r > result) result = r;
        if (r >= 1 || was) changed = true;
    }
    if (changed) {
        // What a tspan animates is handed down to its tspans, then laid out.
        for (int32_t i = 1; i < spanCount; ++i) {
            const PropertySet &p = spans[spans[i].parent].element->properties;
            spans[i].element->inheritProperties(&p, 0);
            if (engine_) spans[i].element->resolveRelativeLengths(&p, engine_);
        }
        layout(engine);
    }
    // Set from the combined result, so a text in which only a tspan moves counts as animating too.
    animating = result >= 1;
    return result;
}

void TextElement::invalidate(const Matrix *parent, Engine *engine, bool force) {
    // The tspans are outside the tree, so a change in one has to force the text itself. The search
    // stops at the first that changes, and a force passed in is kept.
    for (int32_t i = 1; i < spanCount && !force; ++i)
        if (spans[i].element->animations) force = spans[i].element->changing(false, engine);
    Element::invalidate(parent, engine, force);
}

void TextElement::layout(Engine *engine) {
    freeLayout();
    // A failed layout may leave parts behind, so it is cleared again. spanFonts is then null,
    // which makes resolveReferences try once more although laidOut_ is set.
    if (!layoutText(*this, engine)) freeLayout();
    laidOut_ = true;
    bbox = textBox;
    addStrokeAllowance(bbox, properties);
    // The tspans get the box of the whole text, not one of their own.
    for (int32_t i = 1; i < spanCount; ++i) {
        spans[i].element->bbox = bbox;
        spans[i].element->ctm = ctm;
    }
}

void TextElement::resolveReferences(const PropertySet *parent, Engine *engine, int32_t filter) {
    Element::resolveReferences(parent, engine, filter);
    if (!engine || (filter != kFindAny && filter != kind)) return;
    // A font defined after the text, or by the font document, changes the
    // layout; otherwise the one made at load stands.
    bool same = laidOut_ && spanFonts != nullptr;
    // Looks each span's font up again and compares it with the one the layout recorded; null on
    // both sides means a device font still. One difference is enough to lay out the whole text
    // again.
    for (int32_t i = 0; same && i < spanCount; ++i) {
        if (spanFont(*this, i, engine) != spanFonts[i]) same = false;
    }
    if (!same) layout(engine);
}

}  // namespace tessel
