// Style sheets: the text of the document's <style> elements parsed into
// rules (selectors with their specificity and order, declarations of
// presentation properties), and the matcher that hands each element the
// declarations of the rules it matches while the tree is built.
//
// The cascade of one element, lowest first: presentation attributes, the
// sheet's declarations (by specificity, then order), the style attribute,
// the sheet's !important declarations, the style attribute's !important
// ones. The sheet's declarations are applied before the element reads its
// attributes, and the properties they set are locked against the attributes
// that may not override them (see parseCommonAttribute).
//
// Matching costs O(parts of the candidate rules) per element: every part of
// a selector that stands left of a combinator keeps one bit per open
// element level (matched here, by some ancestor, by the previous sibling,
// by some earlier sibling), so no combinator ever walks the tree.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

#include "xml/xml.h"

namespace tessel {

class Element;
struct Engine;
class XmlParser;
class CssTokenizer;
struct AttributeRegistry;

// Bounds on what one document's sheets may hold. A sheet past a bound is
// refused whole (the document loads without it) and styleNotice says which.
constexpr int32_t kMaxStyleSheetBytes = 1 << 20;  // all style elements together
constexpr int32_t kMaxStyleRules = 8192;          // selectors, lists counted one by one
constexpr int32_t kMaxStyleDeclarations = 65536;
// One selector: compound parts, and simple selectors in one compound (also
// the compounds of one :not() list, and the simple selectors in each).
constexpr int32_t kMaxSelectorDepth = 32;
constexpr int32_t kMaxSimpleSelectors = 32;
// Selector parts left of a combinator, over the whole sheet: each costs a
// bit per open element level.
constexpr int32_t kMaxCombinedParts = 8192;
// Nesting of @media blocks that still apply; deeper ones are skipped.
constexpr int32_t kMaxMediaNesting = 8;

extern const char kStyleTooLargeText[];
extern const char kStyleTooManyRulesText[];
extern const char kStyleTooDeepText[];

class StyleSheet {
public:
    TESSEL_PLATFORM_ALLOCATED
    StyleSheet();
    ~StyleSheet();
    StyleSheet(const StyleSheet &) = delete;
    StyleSheet &operator=(const StyleSheet &) = delete;

    // Adds the rules of one sheet's text, after those added before. The
    // view size answers @media width and height queries. False when memory
    // ran out (the sheet is then empty) or when a bound refused the sheet
    // (notice() says which, and the sheet is empty from then on).
    bool add(const char *text, int32_t length, int32_t viewWidth, int32_t viewHeight,
             const AttributeRegistry *registry);
    // Whether a media query list (of a style element's media attribute or
    // an @media rule) holds for a view of that size.
    static bool mediaApplies(const char *text, int32_t length, int32_t viewWidth,
                             int32_t viewHeight);
    const char *notice() const { return notice_; }
    bool ready() const { return impl_ != nullptr; }
    int32_t ruleCount() const { return selectorCount_; }
    bool empty() const { return selectorCount_ == 0; }

    // Counts, when the rules ask for of-type positions, every element's
    // siblings of its type before and after it, in one walk of the
    // document (the parser is left anywhere: restart it after). False
    // when memory ran out (no of-type selector matches then).
    bool countSiblingTypes(XmlParser *parser);

    // ---- Matching, in document order while the tree is built ----
    // Enters the element the parser is positioned on (tag `tag`) as the
    // next child of the element entered last and not yet left; `element`
    // (null for one the tree does not keep) receives the matched
    // declarations and becomes the engine's styled element. Every enter is
    // paired with a leave once the element's content is loaded.
    void enter(XmlParser *parser, const char *tag, Element *element, Engine *engine);
    void leave();

    struct Impl;

private:
    bool parseRules(CssTokenizer &tokens, int32_t end, int32_t viewWidth, int32_t viewHeight,
                    const AttributeRegistry *registry, int32_t nesting);
    bool addRule(const char *text, int32_t preludeStart, int32_t preludeEnd, int32_t blockStart,
                 int32_t blockEnd, const AttributeRegistry *registry);
    bool failed(const char *why);
    Impl *impl_;
    int32_t selectorCount_ = 0;
    int64_t bytes_ = 0;
    bool refused_ = false;
    const char *notice_ = nullptr;
};

// What parseCommonAttribute needs to keep the cascade order on the element
// being loaded: the property rows the sheet set normally / with !important,
// and those the style attribute set (bit 63: the transform).
struct StyleLocks {
    Element *element = nullptr;
    uint64_t sheet = 0;
    uint64_t sheetImportant = 0;
    uint64_t styled = 0;
    uint64_t styledImportant = 0;
};
constexpr int kTransformLockBit = 63;

// Reads the document's <style> elements (those the parser watched: type
// text/css or none, media that applies) into engine->styleSheet, then
// starts the parser's walk again at the root. False only when the text
// cannot be read again; a refused sheet leaves engine->styleNotice set.
bool collectStyleSheets(XmlParser *parser, Engine *engine);
// The declarations of a style attribute, in the cascade order above: used
// instead of the plain parser while a sheet styles the document.
bool applyStyleAttribute(Element *element, Engine *engine, const char *text);
// Whether a presentation attribute (or the transform, with row -1) may
// still set the element's property.
bool attributeMaySet(const Engine *engine, const Element *element, int row);
// Whether the element's style attribute goes through applyStyleAttribute.
bool styleAttributeTakesCss(const Engine *engine, const Element *element);
// One declaration on the element: a property row, or -1 for the transform.
bool applyDeclaration(Element *element, Engine *engine, int row, const char *value);
// The transform attribute's rule: a list that parses to the identity
// leaves the element without one. False only when memory ran out.
bool setTransformText(Element *element, Engine *engine, const char *text);

// Brackets one element's load for the sheet (nothing without one).
class StyleScope {
public:
    StyleScope(Engine *engine, XmlParser *parser, const char *tag, Element *element);
    ~StyleScope();
    StyleScope(const StyleScope &) = delete;
    StyleScope &operator=(const StyleScope &) = delete;

private:
    StyleSheet *sheet_;
};

}  // namespace tessel
