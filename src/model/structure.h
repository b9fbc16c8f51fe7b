// Structural elements: the document root and nested viewports (svg), groups,
// defs, switch, links (a), views and foreign objects. use is in use.h.
#pragma once

#include <cstdint>

#include "model/dirty.h"
#include "model/element.h"
#include "model/values.h"
#include "render/fixed.h"

namespace tessel {

struct Engine;
class XmlParser;

// zoomAndPan values.
enum : uint8_t {
    kZoomMagnify = 1,
    kZoomDisable = 2,
};

// A view: view box, alignment and zoomAndPan, from a view element or an
// svgView(...) fragment.
class ViewElement : public Element {
public:
    ViewElement() : Element(kKindView) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;

    ViewBoxSpec viewBox = kDefaultViewBox;
    uint8_t zoomAndPan = kZoomMagnify;
};

// Reads the text inside svgView( into `view`. Items are separated by
// spaces, closing brackets and semicolons; transform( and viewTarget( end
// the text without being read. False for anything else or an invalid
// view box.
bool parseViewSpec(const char *text, ViewElement &view);

class SvgElement : public ViewportElement {
public:
    SvgElement() { type = kTypeSvg; }
    ~SvgElement() override;

    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) override;
    bool hitTest(Fixed x, Fixed y, const Matrix &matrix, Engine *engine) override;
    void updateOwnTransform(const Matrix *parent) override;
    void *animatedValuePointer(int32_t id) override;
    void attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                          Engine *engine) override;
    int32_t updateAnimations(int32_t time, Engine *engine) override;

    // Resolves x, y, width and height against the parent viewport and
    // recomputes the view box matrix. True when anything changed.
    bool sizeViewport(Fixed parentWidth, Fixed parentHeight, bool force);
    // Size of the viewport the element itself sits in: its parent svg's
    // child viewport, or the engine's drawing area.
    void parentViewport(Engine *engine, Fixed &width, Fixed &height) const;
    // Takes over a view's box, alignment and zoomAndPan (document roots).
    void applyView(const ViewElement &view, Engine *engine);

    Length x = kZeroLength, y = kZeroLength;
    Length width = {kUnitPercent, 0, kFixedOne};
    Length height = {kUnitPercent, 0, kFixedOne};
    // x, y, width, height of the viewport in the element's own units; the
    // width and height are also the viewportWidth and viewportHeight its
    // content resolves percentages against.
    Fixed childViewport[4] = {0, 0, 0, 0};
    int32_t clip[4] = {0, 0, 0, 0};
    Matrix viewBoxMatrix = kIdentityMatrix;
    ViewBoxSpec viewBox = kDefaultViewBox;
    uint8_t zoomAndPan = kZoomMagnify;
    int32_t isDocumentRoot = 0;
    char *fragment = nullptr;  // owned; the document address's fragment (roots only)
    int32_t fitToView = 0;
    // A symbol is an svg that draws only while a use instantiates it
    // (symbolUses > 0): never where it stands.
    uint8_t symbol = 0;
    int32_t symbolUses = 0;
    // A marker (also a symbol); overflow visible or auto: content is not
    // clipped to the viewport.
    uint8_t marker = 0;
    // A pattern (also a symbol): its content draws only into its tiles.
    uint8_t pattern = 0;
    uint8_t overflowVisible = 0;

    // Recomputes viewBoxMatrix for a box of fitWidth x fitHeight (normally
    // the element's own size) and the child viewport from the own size.
    void computeViewBox(Fixed fitWidth, Fixed fitHeight);
    // Whether the document gave the view box (else it follows the size).
    bool viewBoxGiven() const { return viewBoxGiven_; }

private:
    // Device box of the viewport rectangle, in whole pixels; false when empty.
    bool viewportBox(const Matrix *parent, DirtyRect &out) const;
    bool viewBoxGiven_ = false;  // false: the box follows width and height
    // The viewport's device box as of the last updateTransform (nested svg).
    DirtyRect deviceViewport_ = {0, 0, 0, 0};
};

class GElement : public ContainerElement {
public:
    GElement() : ContainerElement(kKindContainer) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
};

// Lives in the definitions and is never drawn itself; its children are
// found through it.
class DefsElement : public ContainerElement {
public:
    bool drawnThroughReferences() const override { return true; }
    DefsElement() : ContainerElement(kKindDefs) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    bool draw(const Matrix *, int32_t, PropertySet *, Engine *) override { return false; }
    Element *findById(const char *id, int32_t filter) override;
    bool hitTest(Fixed, Fixed, const Matrix &, Engine *) override { return false; }
};

// Keeps the first child whose conditions hold and whose load succeeds.
class SwitchElement : public ContainerElement {
public:
    SwitchElement() : ContainerElement(kKindContainer) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;

private:
    bool loadContent(XmlParser *parser, Engine *engine);
};

enum : int32_t {
    kShowDefault = 0,
    kShowReplace = 1,
    kShowNew = 2,
};

enum : int32_t {
    kLinkNotStored = 0,
    kLinkDocument = 1,
    kLinkFragment = 2,
    kLinkDocumentAndFragment = 3,
};

struct LinkRecord {
    int32_t type = 0;
    int32_t show = kShowDefault;
    int32_t actuate = 0;
    char *role = nullptr;  // owned texts (release())
    char *arcrole = nullptr;
    char *title = nullptr;
    char *href = nullptr;
    int32_t linkKind = kLinkNotStored;
    ViewElement *view = nullptr;   // owned; from an svgView(...) fragment
    char *document = nullptr;      // href before '#', or all of it
    char *fragmentText = nullptr;  // href after '#'
};

class AnchorElement : public ContainerElement {
public:
    AnchorElement() : ContainerElement(kKindContainer) {}
    ~AnchorElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void titleAndDesc(int32_t mask, TitleDesc &out) override;

    // Fills `document`, `linkKind`, `view` and `fragmentText` from `href`.
    // False when the fragment cannot be stored.
    bool splitHref();

    LinkRecord link;
};

// What a host's foreign-object entry receives.
struct ForeignObjectRecord {
    const char *content;
    int32_t left, top, right, bottom;  // whole device pixels
};
// Host entry 17: draws a foreign object's content into its box.
using ForeignObjectFn = int32_t (*)(const ForeignObjectRecord *record, void *userData);

class ForeignObjectElement : public Element {
public:
    ForeignObjectElement() : Element(kKindGeneric) { type = kTypeForeignObject; }
    ~ForeignObjectElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;

    Length x = kZeroLength, y = kZeroLength, width = kZeroLength, height = kZeroLength;
    char *content = nullptr;  // owned
};

// The element as the class its kind or type names, or null.
// symbol: a nested viewport that only a use draws, sized by the use's width
// and height where it gives them.
class SymbolElement : public SvgElement {
public:
    bool drawnThroughReferences() const override { return true; }
    SymbolElement() { symbol = 1; }
    // SVG 1.1 gives symbol no transform: an attribute is read and dropped.
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
};

inline SvgElement *asSvg(Element *e) {
    return e && e->type == kTypeSvg ? static_cast<SvgElement *>(e) : nullptr;
}
inline const SvgElement *asSvg(const Element *e) {
    return e && e->type == kTypeSvg ? static_cast<const SvgElement *>(e) : nullptr;
}
inline ViewElement *asView(Element *e) {
    return e && e->kind == kKindView ? static_cast<ViewElement *>(e) : nullptr;
}

// The view part of a fragment identifier, applied to a document root:
// "svgView(...)" or the id of a view element. True when the fragment named
// a view and it was applied (otherwise the root is unchanged).
bool applyViewFragment(SvgElement *root, const char *fragment, Engine *engine);

// The attribute `name` of the element being read, as a length: false (out
// untouched) when it is absent or does not read.
bool readNamedLength(XmlParser *parser, Engine *engine, const char *name, Length &out);

// The percentage, em or ex of a length against its base; other units keep
// the value they were parsed with.
Fixed resolveAgainst(const Length &length, Fixed base, Fixed fontSize);

}  // namespace tessel
