/*
 * Loads, sizes, draws and updates the structural SVG elements: viewports, groups, definitions,
 * alternatives, links and foreign content. The longer loads read and release the attribute list,
 * inherit properties and resolve relative lengths before they load children, which inherit from
 * the finished set. While an svg loads its content it stands in engine->buildingSvg, where
 * descendants pick up their viewport. sizeViewport turns its lengths into numbers, computeViewBox
 * derives the content matrix from them, and updateOwnTransform folds that into ctm. Drawing a
 * nested svg narrows engine->clipRect for its content and then restores it. View specifications
 * from fragments reach the root through applyView.
 */
#include "model/structure.h"

#include <cstring>
#include <new>

#include "xml/xml.h"
#include "model/animation.h"
#include "model/engine.h"
#include "model/length_attributes.h"
#include "model/tree.h"
#include "platform/platform.h"
#include "render/canvas.h"

namespace tessel {

namespace {

// strncmp stops at the text's own NUL, so a text shorter than the prefix is no match and is not
// read past its end.
bool startsWith(const char *text, const char *prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Copy of the text without leading and trailing whitespace (release());
// null when empty or out of memory (`empty` tells which).
char *trimmedCopy(const char *text, bool &empty) {
    const char *begin = skipWhitespace(text);
    const char *end = begin + std::strlen(begin);
    while (end > begin && isSpace(end[-1])) --end;
    // Set before the copy is tried, so a null result with empty false can only mean that copyText
    // failed.
    empty = end == begin;
    if (empty) return nullptr;
    return copyText(begin, (size_t)(end - begin));
}

// What makes a viewBox unusable, for the load failure's text.
const char *viewBoxFault(const char *text) {
    // Width and height start at 1, so that entries the parser left unwritten are not reported as
    // zero; such a text falls through to the last message. The messages are literals, so the
    // caller may keep the pointer and must not release it.
    Fixed v[4] = {0, 0, 1, 1};
    if (text != nullptr && parseViewBox(text, v)) return nullptr;
    // The first matching test names the fault: a width of -5 with a height of 0 is reported as
    // zero height, because both zero tests come before the negative ones.
    if (v[2] == 0) return "viewBox with zero width on the root svg element";
    if (v[3] == 0) return "viewBox with zero height on the root svg element";
    if (v[2] < 0) return "viewBox with a negative width on the root svg element";
    if (v[3] < 0) return "viewBox with a negative height on the root svg element";
    return "viewBox on the root svg element is not four numbers";
}

// Reads a viewBox attribute into box; false when it does not parse.
bool readViewBox(const char *text, ViewBoxSpec &box) {
    // Parsed into a local array first, so a failure leaves the box as it was. The alignment fields
    // of the box are not touched either way.
    Fixed v[4];
    if (text == nullptr || !parseViewBox(text, v)) return false;
    box.x = v[0];
    box.y = v[1];
    box.width = v[2];
    box.height = v[3];
    return true;
}

}  // namespace

// Reads the attribute through the engine's shared valueBuffer, so text held there from an earlier
// read is lost. A missing or unreadable attribute returns false and leaves out unchanged, which
// lets callers preset a default.
bool readNamedLength(XmlParser *parser, Engine *engine, const char *name, Length &out) {
    if (!parser->attribute(engine->valueBuffer, name)) return false;
    Length l;
    if (!parseLength(engine->valueBuffer.c_str(), l)) return false;
    out = l;
    return true;
}

// Turns a length into user units. Percentages need the base, em and ex need the font size, and the
// other units use the value already stored in the length.
Fixed resolveAgainst(const Length &length, Fixed base, Fixed fontSize) {
    switch (length.unit) {
        // The number is multiplied as it stands, so it has to be a fraction: 0.5 against a base of
        // 200 gives 100.
        case kUnitPercent: return fixedMul(length.number, base);
        case kUnitEm: return fixedMul(length.number, fontSize);
        // An ex counts as half the font size: 2ex at a font size of 16 is 2 * 8 = 16.
        case kUnitEx: return fixedMul(length.number, fontSize >> 1);
        default: return length.value;
    }
}

// ---- view -------------------------------------------------------------------

bool ViewElement::load(XmlParser *parser, PropertySet *, Engine *engine) {
    if (parser == nullptr || engine == nullptr) return false;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    // The loop ends at the first attribute that fails, but control still reaches releaseAttributes
    // below, so the list is freed on failure too.
    for (AttributeNode *node = list; node != nullptr && ok; node = node->next) {
        switch (node->id) {
            case kAttrViewBox:
                ok = readViewBox(attributeValue(parser, node, engine), viewBox);
                break;
            case kAttrPreserveAspectRatio: {
                const char *v = attributeValue(parser, node, engine);
                // The result is not checked: an odd preserveAspectRatio does not fail the load,
                // while an unreadable viewBox does.
                if (v != nullptr) parsePreserveAspectRatio(v, viewBox.align, viewBox.meetOrSlice);
                break;
            }
            case kAttrZoomAndPan: {
                const char *v = attributeValue(parser, node, engine);
                if (v != nullptr)
                    zoomAndPan =
                        keywordEquals(skipWhitespace(v), "disable") ? kZoomDisable : kZoomMagnify;
                break;
            }
            // Accepted without effect, which keeps it away from parseCommonAttribute.
            case kAttrViewTarget: break;
            default: ok = parseCommonAttribute(this, parser, node, engine); break;
        }
    }
    XmlParser::releaseAttributes(list);
    return ok;
}

// Reads the items of a view specification one after another into view. On failure the items
// already read stay written, so callers pass a fresh view and discard it when this returns false.
bool parseViewSpec(const char *text, ViewElement &view) {
    if (text == nullptr) return false;
    const char *p = text;
    for (;;) {
        while (*p == ')' || *p == ';' || isSpace(*p)) ++p;
        // Closing brackets are skipped as separators, so the one that ends the surrounding
        // svgView( is swallowed here as well and the end of the text counts as success.
        if (*p == 0) return true;
        // These two end the parse successfully: items before them are kept, and the text from here
        // on is not looked at.
        if (startsWith(p, "transform(") || startsWith(p, "viewTarget(")) return true;
        int item;
        if (startsWith(p, "viewBox(")) {
            item = 0;
            // Steps past the item's name and opening bracket; 8, 20 and 11 are the lengths of the
            // three prefixes tested here.
            p += 8;
        } else if (startsWith(p, "preserveAspectRatio(")) {
            item = 1;
            p += 20;
        } else if (startsWith(p, "zoomAndPan(")) {
            item = 2;
            p += 11;
        } else {
            // An unknown item fails the whole specification instead of being skipped.
            return false;
        }
        const char *close = std::strchr(p, ')');
        // Without a closing bracket the value runs to the end of the text. For "viewBox(0 0 10
        // 10)" the length is 9 and the copy holds "0 0 10 10".
        size_t length = close != nullptr ? (size_t)(close - p) : std::strlen(p);
        // The parsers read up to a NUL, so each item gets its own copy.
        char *value = copyText(p, length);
        if (value == nullptr) return false;
        bool ok = true;
        if (item == 0) {
            Fixed box[4];
            ok = parseViewBox(value, box);
            if (ok) {
                view.viewBox.x = box[0];
                view.viewBox.y = box[1];
                view.viewBox.width = box[2];
                view.viewBox.height = box[3];
            }
        } else if (item == 1) {
            parsePreserveAspectRatio(value, view.viewBox.align, view.viewBox.meetOrSlice);
        } else {
            view.zoomAndPan =
                std::strstr(value, "disable") != nullptr ? kZoomDisable : kZoomMagnify;
        }
        // Released before the result is tested, so a bad viewBox does not leak the copy.
        release(value);
        if (!ok) return false;
        // Lands on the closing bracket, or on the NUL if there was none; the skip at the top of
        // the loop deals with both.
        p += length;
    }
}

// ---- svg --------------------------------------------------------------------

SvgElement::~SvgElement() { release(fragment); }

// Resolved by sizeViewport against the parent's viewport, all four or none.
using Svg = SvgElement;
// Used by load to read the attributes and by animatedValuePointer to find the field for an id, so
// an entry added here becomes loadable and animatable together.
constexpr LengthAttribute<Svg> kSvgLengths[] = {
    lengthAttribute(kAttrX, &Svg::x, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrY, &Svg::y, kAlongHeight, kAnyLength, kMisreadKeeps),
    // 0 or less loads and disables rendering (see draw).
    lengthAttribute(kAttrWidth, &Svg::width, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrHeight, &Svg::height, kAlongHeight, kAnyLength, kMisreadKeeps),
};

// Works without a parser as well: attributes and children are then skipped, and the element is
// still given its properties, size and transform.
bool SvgElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (engine == nullptr || parent == nullptr) return false;
    // The tree builder makes the root the engine's first element.
    if (engine->first == this && engine->buildingSvg == nullptr) isDocumentRoot = 1;
    // The root has no enclosing svg, so its viewport stays null and parentViewport falls back to
    // the engine's drawing area.
    viewport = isDocumentRoot ? nullptr : engine->buildingSvg;
    AttributeNode *list = parser != nullptr ? parser->attributes() : nullptr;
    bool ok = true;
    for (AttributeNode *node = list; node != nullptr && ok; node = node->next) {
        switch (node->id) {
            case kAttrViewBox: {
                const char *v = attributeValue(parser, node, engine);
                ok = readViewBox(v, viewBox);
                // Tells a box from the document apart from one that computeViewBox fills in from
                // the element's size.
                viewBoxGiven_ = ok;
                // Only a root whose attribute had a value leaves a reason behind; a nested svg
                // with a bad viewBox fails without one.
                if (!ok && isDocumentRoot && v != nullptr) engine->refusal = viewBoxFault(v);
                break;
            }
            case kAttrPreserveAspectRatio: {
                const char *v = attributeValue(parser, node, engine);
                if (v != nullptr) parsePreserveAspectRatio(v, viewBox.align, viewBox.meetOrSlice);
                break;
            }
            case kAttrClip: {
                char *v = attributeValue(parser, node, engine);
                if (v == nullptr || !parseClipRect(v, clip)) ok = false;
                break;
            }
            case kAttrZoomAndPan: {
                const char *v = attributeValue(parser, node, engine);
                if (v != nullptr && keywordEquals(skipWhitespace(v), "disable"))
                    zoomAndPan = kZoomDisable;
                break;
            }
            default: {
                int taken = readLengthAttribute(*this, kSvgLengths, parser, node, engine);
                // A result of 0 means the attribute is not in the table and goes on to the common
                // ones; otherwise positive is success and negative a failed read.
                ok = taken != 0 ? taken > 0 : parseCommonAttribute(this, parser, node, engine);
                break;
            }
        }
    }
    XmlParser::releaseAttributes(list);
    // Failed conditions drop the element; the document root stays, without
    // its content, and shows an empty view.
    if (!ok || (!conditionsPass && !isDocumentRoot)) return false;

    // The order matters: sizeViewport resolves em and ex with the font size in properties, and the
    // children measure percentages against the viewport it sets, so both must be settled before
    // loadChildren.
    inheritProperties(parent, 0);
    resolveRelativeLengths(parent, engine);
    Fixed pw, ph;
    parentViewport(engine, pw, ph);
    sizeViewport(pw, ph, true);

    // The enclosing svg is put back before the result is tested, so a failed load does not leave
    // buildingSvg pointing at an element the caller may delete.
    ViewportElement *saved = engine->buildingSvg;
    engine->buildingSvg = this;
    ok = parser == nullptr || !conditionsPass || loadChildren(this, parser, &properties, engine);
    engine->buildingSvg = saved;
    if (!ok) return false;
    updateGeometry(engine);
    // Comes after the children because a fragment may name a view element, which can be found only
    // once the content has been loaded. A fragment that matches nothing does not fail the load.
    if (isDocumentRoot && fragment != nullptr) applyViewFragment(this, fragment, engine);
    return true;
}

// The size that this element's percentages refer to: the enclosing svg's viewport in its user
// units, or the drawing area for the root. Without an engine the fallback is 0 by 0, which
// sizeViewport refuses.
void SvgElement::parentViewport(Engine *engine, Fixed &w, Fixed &h) const {
    if (!isDocumentRoot && viewport != nullptr) {
        w = viewport->viewportWidth;
        h = viewport->viewportHeight;
        return;
    }
    // The drawing area keeps its width and height in x1 and y1.
    w = engine != nullptr ? engine->area.x1 : 0;
    h = engine != nullptr ? engine->area.y1 : 0;
}

// Maps the view box into the fit size and derives the viewport the children see. The fit size is
// the element's own size, or the whole drawing area for a root that is fitted to the view. Expects
// width.value and height.value to be resolved.
void SvgElement::computeViewBox(Fixed fitWidth, Fixed fitHeight) {
    if (!viewBoxGiven_ || viewBox.width <= 0 || viewBox.height <= 0) {
        // Without a box of its own the box follows the element's size, so
        // that a later resize is not scaled from the first one.
        viewBoxGiven_ = false;
        viewBox.x = 0;
        viewBox.y = 0;
        viewBox.width = width.value;
        viewBox.height = height.value;
    }
    // With no area on either side there is no usable scale to divide by below, so the content is
    // left unscaled and the viewport takes the element's size.
    if (viewBox.width <= 0 || viewBox.height <= 0 || fitWidth <= 0 || fitHeight <= 0) {
        viewBoxMatrix = kIdentityMatrix;
        childViewport[2] = viewportWidth = width.value;
        childViewport[3] = viewportHeight = height.value;
        return;
    }
    viewBoxMatrix = viewBoxTransform(viewBox, fitWidth, fitHeight);
    childViewport[0] = 0;
    childViewport[1] = 0;
    // The element's size in user units. For a given box of 100 by 50 in a 200 by 200 element with
    // a uniform scale of 2, this is 100 by 100, while percentages inside still refer to 100 by 50.
    childViewport[2] = fixedDiv(width.value, viewBoxMatrix.a);
    childViewport[3] = fixedDiv(height.value, viewBoxMatrix.d);
    // Percentages inside refer to the view box, as SVG has it (the viewport
    // in user units differs from it when the aspect ratios differ).
    viewportWidth = viewBoxGiven_ ? viewBox.width : childViewport[2];
    viewportHeight = viewBoxGiven_ ? viewBox.height : childViewport[3];
}

// Resolves the four lengths into locals and stores them only when the size is usable, then
// recomputes the view box. Returns true only when new values were stored; force stores them even
// if nothing differs, which is needed when the view box itself has changed.
bool SvgElement::sizeViewport(Fixed pw, Fixed ph, bool force) {
    // A parent without area gives percentages nothing to refer to, so the previous values stay.
    if (pw <= 0 || ph <= 0) return false;
    Fixed fontSize = properties.fontSize.value;
    Fixed nx = resolveAgainst(x, pw, fontSize);
    Fixed ny = resolveAgainst(y, ph, fontSize);
    Fixed nw = resolveAgainst(width, pw, fontSize);
    Fixed nh = resolveAgainst(height, ph, fontSize);
    // A size that wrapped or resolved to nothing keeps the last good one.
    if (nw <= 0 || nh <= 0) return false;
    if (!force && nw == width.value && nh == height.value && nx == x.value && ny == y.value)
        return false;
    x.value = nx;
    y.value = ny;
    width.value = nw;
    height.value = nh;
    // A fitted root scales its box to the drawing area: with no viewBox given, a 100 by 100 svg in
    // a 400 by 400 area is drawn at scale 4.
    if (isDocumentRoot && fitToView)
        computeViewBox(pw, ph);
    else
        computeViewBox(nw, nh);
    return true;
}

// Takes over the view's box, alignment and zoom setting. The values are copied, so the view may be
// a temporary. A view without a usable box clears viewBoxGiven_, and computeViewBox then falls
// back to the element's size.
void SvgElement::applyView(const ViewElement &view, Engine *engine) {
    viewBox = view.viewBox;
    viewBoxGiven_ = viewBox.width > 0 && viewBox.height > 0;
    zoomAndPan = view.zoomAndPan;
    Fixed pw, ph;
    parentViewport(engine, pw, ph);
    if (isDocumentRoot && fitToView && pw > 0 && ph > 0)
        computeViewBox(pw, ph);
    else
        computeViewBox(width.value, height.value);
}

// Builds ctm from the inside out: view box first, then the x and y offset, then the own matrix,
// then the parent's. The root ignores x and y.
void SvgElement::updateOwnTransform(const Matrix *parent) {
    Matrix own = ownMatrix();
    if (!isDocumentRoot) {
        // The viewport's origin, in the coordinates the own matrix maps from.
        own.e = wrapAdd(own.e, wrapAdd(fixedMul(own.a, x.value), fixedMul(own.c, y.value)));
        // The offset goes through the linear part because it applies before the own matrix: with a
        // scale of 2, f = 5 and y = 10, the new f is 5 + 20 = 25.
        own.f = wrapAdd(own.f, wrapAdd(fixedMul(own.b, x.value), fixedMul(own.d, y.value)));
    }
    Matrix m;
    multiply(viewBoxMatrix, own, m);
    if (parent != nullptr) multiply(m, *parent, m);
    ctm = m;
    // An all-zero box contains no point, so hitTest rejects everything when the viewport has no
    // area in device space.
    if (!isDocumentRoot && !viewportBox(parent, deviceViewport_)) deviceViewport_ = {0, 0, 0, 0};
}

// The viewport's rectangle in device space. It uses the own and parent matrices without the view
// box, since x, y, width and height are given outside the view box's coordinates.
bool SvgElement::viewportBox(const Matrix *parent, DirtyRect &out) const {
    Matrix m = ownMatrix();
    if (parent != nullptr) multiply(m, *parent, m);
    BoundingBox box = {x.value, y.value, wrapAdd(x.value, width.value),
                       wrapAdd(y.value, height.value)};
    BoundingBox device = mapBox(box, m);
    // Whole pixels, rounded down.
    out.x0 = device.x0 & ~(kFixedOne - 1);
    out.y0 = device.y0 & ~(kFixedOne - 1);
    out.x1 = device.x1 & ~(kFixedOne - 1);
    out.y1 = device.y1 & ~(kFixedOne - 1);
    return out.x0 < out.x1 && out.y0 < out.y1;
}

// Draws the content, clipped to the viewport for a nested svg unless overflow is visible. The clip
// travels in engine->clipRect, which holds the caller's value again on return.
bool SvgElement::draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) {
    // A symbol's content takes part in drawing, and in hitTest below, only while symbolUses is not
    // zero.
    if (symbol && symbolUses == 0) return false;
    // A viewport without area renders nothing (the document root included:
    // it loads and shows an empty view).
    if (width.value <= 0 || height.value <= 0) return false;
    if (isDocumentRoot || engine == nullptr || overflowVisible)
        return ContainerElement::draw(parent, flags, parentSet, engine);
    if (properties.display == 0) return false;
    DirtyRect box;
    if (!viewportBox(parent, box)) return false;
    // Saved as found, even if empty; outer is a separate copy because only that one is widened to
    // the canvas.
    DirtyRect saved = engine->clipRect;
    // Outside a redraw the clip is empty and stands for the whole canvas.
    DirtyRect outer = saved;
    if (outer.x1 <= outer.x0 || outer.y1 <= outer.y0) {
        if (engine->canvas != nullptr)
            outer = {
                intToFixed(engine->canvas->viewportX0()), intToFixed(engine->canvas->viewportY0()),
                intToFixed(engine->canvas->viewportX1()), intToFixed(engine->canvas->viewportY1())};
        else
            outer = {engine->deviceArea.x0, engine->deviceArea.y0,
                     wrapAdd(engine->deviceArea.x0, engine->deviceArea.x1),
                     wrapAdd(engine->deviceArea.y0, engine->deviceArea.y1)};
    }
    // Intersection of both boxes: 80 to 150 inside 0 to 100 leaves 80 to 100.
    DirtyRect clipped = {
        box.x0 > outer.x0 ? box.x0 : outer.x0, box.y0 > outer.y0 ? box.y0 : outer.y0,
        box.x1 < outer.x1 ? box.x1 : outer.x1, box.y1 < outer.y1 ? box.y1 : outer.y1};
    // Must return here: an empty clipRect stands for the whole canvas, so storing an empty
    // intersection would unclip content that should not show at all.
    if (clipped.x0 >= clipped.x1 || clipped.y0 >= clipped.y1) return false;
    engine->clipRect = clipped;
    bool result = ContainerElement::draw(parent, flags, parentSet, engine);
    // Back to the clip of the enclosing viewport, so that a nested svg
    // inside another keeps the outer one's clip for the siblings after it.
    engine->clipRect = saved;
    return result;
}

// Loads like an svg, then drops any transform that was read. The pointer is cleared with it so
// that the released block is not reached again, and this happens after a failed load too.
bool SymbolElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    bool ok = SvgElement::load(parser, parent, engine);
    release(transform);
    transform = nullptr;
    return ok;
}

bool SvgElement::hitTest(Fixed px, Fixed py, const Matrix &matrix, Engine *engine) {
    if (symbol && symbolUses == 0) return false;
    if (!isDocumentRoot) {
        // The matrix handed in is the content's; the box is kept from the
        // last transform update, when the parent's was known.
        const DirtyRect &box = deviceViewport_;
        // Left and top edges count as inside, right and bottom do not, so two viewports that share
        // an edge never both claim a point on it.
        if (px < box.x0 || px >= box.x1 || py < box.y0 || py >= box.y1) return false;
    }
    return ContainerElement::hitTest(px, py, matrix, engine);
}

// Hands out the field an animation writes to. The type behind the pointer depends on the id: a
// view box specification for viewBox, a Length for the table's entries, and whatever the base
// returns for the rest.
void *SvgElement::animatedValuePointer(int32_t id) {
    if (id == kAttrViewBox) {
        // Without this, computeViewBox would take the animated box for an absent one and overwrite
        // it with the element's size.
        viewBoxGiven_ = true;
        return &viewBox;
    }
    if (Length *l = lengthAttributePointer(*this, kSvgLengths, id)) return l;
    return ContainerElement::animatedValuePointer(id);
}

// Changes that can affect the viewport are handled here, the rest by the container. The element
// updates itself first, then its size is resolved anew, and only then do the children hear of it,
// so they measure against the new viewport.
void SvgElement::attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                                  Engine *engine) {
    bool sizing = id == kChangedViewport || id == kChangedLoading || id == kAttrViewBox ||
                  id == kAttrWidth || id == kAttrHeight || id == kAttrX || id == kAttrY;
    if (!sizing || engine == nullptr) {
        ContainerElement::attributeChanged(flags, parent, id, engine);
        return;
    }
    // When the size takes, every child gets the change below and brings its
    // own children's transforms up to date, so updateGeometry need not.
    uint8_t saved = childrenFollow;
    // Held only for the base call and then restored, so later changes see the flag as it was.
    childrenFollow = 1;
    Element::attributeChanged(flags, parent, id, engine);
    childrenFollow = saved;
    Fixed pw, ph;
    parentViewport(engine, pw, ph);
    // Forced, because a changed viewBox or a finished load needs a new matrix even when x, y,
    // width and height are the same.
    if (!sizeViewport(pw, ph, true)) {
        // It did not: the whole content's transforms, as updateGeometry
        // would have left them.
        bool geometry =
            id == kChangedViewport || id == kAttrFontSize || isGeometryAttribute((AttributeId)id);
        if (geometry && !engine->deferTransforms)
            for (Element *child = firstChild; child != nullptr; child = child->next)
                child->updateTransform(&ctm);
        return;
    }
    // For the content a new size of this viewport is a viewport change.
    int32_t childId = id == kChangedLoading ? id : kChangedViewport;
    // A change of width, for example, reaches the children as kChangedViewport, so they resolve
    // their percentages again; kChangedLoading is passed on as it is.
    for (Element *child = firstChild; child != nullptr; child = child->next)
        child->attributeChanged(flags, &properties, childId, engine);
    // Only the root passes it on to the definitions: a nested svg inside a
    // defs would otherwise hand it back to itself without end.
    if (!isDocumentRoot) return;
    for (Element *d = engine->definitions; d != nullptr; d = d->next)
        d->attributeChanged(flags, &properties, childId, engine);
}

// Returns the largest result among the content and, for the root, the definitions, which hang on
// the engine's list and need a walk of their own. If the content gives 0 and a definition 1, the
// result is 1 and the root is marked as animating.
int32_t SvgElement::updateAnimations(int32_t time, Engine *engine) {
    int32_t result = ContainerElement::updateAnimations(time, engine);
    if (isDocumentRoot && engine != nullptr) {
        for (Element *d = engine->definitions; d != nullptr; d = d->next) {
            int32_t r = d->updateAnimations(time, engine);
            if (r > result) result = r;
        }
        if (result >= 1) animating = 1;
    }
    return result;
}

// Applies a fragment to the root: either an inline svgView(...) or the id of a view element.
// Returns false, with the current view unchanged, when the fragment is empty, cannot be read, uses
// the xpointer form or names no view.
bool applyViewFragment(SvgElement *root, const char *fragment, Engine *engine) {
    if (root == nullptr || fragment == nullptr || engine == nullptr) return false;
    if (startsWith(fragment, "svgView(")) {
        ViewElement view;
        // Parsed into a local view, so items read before a failure never reach the root.
        if (fragment[8] == 0 || !parseViewSpec(skipWhitespace(fragment + 8), view)) return false;
        root->applyView(view, engine);
        return true;
    }
    if (startsWith(fragment, "xpointer(id(") || *fragment == 0) return false;
    Element *found = findDefinition(engine, fragment, kKindView);
    ViewElement *view = asView(found);
    if (view == nullptr) return false;
    root->applyView(*view, engine);
    return true;
}

// ---- g ----------------------------------------------------------------------

bool GElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    // Conditions are tested after the whole load. Failing them is reported like a load error, and
    // a caller such as SwitchElement::loadContent then removes and deletes the element.
    return standardContainerLoad(this, parser, parent, engine) && conditionsPass;
}

// ---- defs -------------------------------------------------------------------

bool DefsElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (parser == nullptr || engine == nullptr || parent == nullptr) return false;
    viewport = engine->buildingSvg;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *node = list; node != nullptr && ok; node = node->next)
        ok = parseCommonAttribute(this, parser, node, engine);
    XmlParser::releaseAttributes(list);
    if (!ok || !conditionsPass) return false;
    // The children receive this element's property set as their parent set, so it has to be
    // complete before loadChildren runs.
    inheritProperties(parent, 0);
    resolveRelativeLengths(parent, engine);
    // Everything but clip paths and masks stays among the defs' children.
    if (!loadChildren(this, parser, &properties, engine, kContentDefs)) return false;
    updateGeometry(engine);
    return true;
}

// General searches go to the container's version. For a particular kind, each child is asked in
// turn, and a match of the wrong kind does not end the search: a later sibling with the same id
// may still be the right one.
Element *DefsElement::findById(const char *searched, int32_t filter) {
    if (searched == nullptr) return nullptr;
    if (filter == kFindAny || filter == kFindDeep || filter == kFindAnimation)
        return ContainerElement::findById(searched, filter);
    if (filter == kKindDefs && id != nullptr && keywordEquals(id, searched)) return this;
    // Only an element of the kind asked for is an answer: a view lookup
    // must not find a rect that happens to carry the id.
    for (Element *child = firstChild; child != nullptr; child = child->next) {
        Element *found = child->findById(searched, filter);
        if (found == nullptr) continue;
        if (found->kind == filter) return found;
        // This filter stands for a group of kinds, so the comparison with a single kind above is
        // not enough.
        if (filter == kFindResources &&
            (found->kind == kKindLinearGradient || found->kind == kKindRadialGradient ||
             found->kind == kKindClipPath || found->kind == kKindMask || found->kind == kKindFont))
            return found;
    }
    return nullptr;
}

// ---- switch -----------------------------------------------------------------

bool SwitchElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (parser == nullptr || engine == nullptr || parent == nullptr) return false;
    viewport = engine->buildingSvg;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *node = list; node != nullptr && ok; node = node->next)
        ok = parseCommonAttribute(this, parser, node, engine);
    XmlParser::releaseAttributes(list);
    if (!ok || !conditionsPass) return false;
    inheritProperties(parent, 0);
    resolveRelativeLengths(parent, engine);
    if (!loadContent(parser, engine)) return false;
    updateGeometry(engine);
    return true;
}

// Tries the children in document order and keeps the first usable one. A switch in which none
// qualifies still loads, just empty; false comes back only when the children cannot be entered.
bool SwitchElement::loadContent(XmlParser *parser, Engine *engine) {
    if (!parser->enterChildren()) return false;
    // The first child that loads with its conditions holding is the only
    // one kept; the rest are never read.
    for (bool more = parser->positioned(); more; more = parser->nextElement()) {
        if (!parser->tagName(engine->valueBuffer)) continue;
        // Points into the shared buffer, which loading a child may overwrite, so the tag is used
        // only before any load or parse.
        const char *tag = engine->valueBuffer.c_str();
        bool toDefinitions = false;
        Element *child = createElement(tag, toDefinitions);
        if (child == nullptr) {
            AnimationElement *animation = createAnimation(tag, engine);
            if (animation == nullptr) continue;
            // An animation counts as the chosen child once it has found its element or has been
            // put on the waiting list. In both cases it now belongs to someone else; otherwise it
            // is deleted here and the search goes on.
            Element *animated = animation->parse(this, parser, engine);
            if (animated != nullptr) {
                animated->appendAnimation(animation);
                animated->animating = 1;
                break;
            }
            if (awaitTarget(engine, animation)) break;
            delete animation;
            continue;
        }
        child->viewport = engine->buildingSvg;
        // The tail is noted before the child is linked in, because taking the child out again
        // needs its predecessor.
        Element *previous = toDefinitions ? engine->definitionsTail : lastChild;
        if (toDefinitions)
            appendDefinition(engine, child);
        else
            appendChild(child);
        bool loaded;
        if (toDefinitions) {
            // Lives in a block of its own so that it ends with the definition's load.
            DefinitionUnit unit(engine, child);
            loaded = child->load(parser, &properties, engine);
        } else {
            loaded = child->load(parser, &properties, engine);
        }
        // Both tests are needed, since a load can succeed with failed conditions, as the document
        // root's does.
        if (loaded && child->conditionsPass) break;
        if (toDefinitions)
            removeDefinition(engine, child, previous);
        else
            removeLastChild(child, previous);
        // Unlinked from its list first, so neither list is left pointing at freed memory.
        delete child;
    }
    // Reached by the early exits as well as by running out of children, so the parser leaves the
    // level it entered in every case.
    parser->leaveChildren();
    return true;
}

// ---- a ----------------------------------------------------------------------

AnchorElement::~AnchorElement() {
    release(link.role);
    release(link.arcrole);
    release(link.title);
    release(link.href);
    release(link.document);
    release(link.fragmentText);
    delete link.view;
}

// Splits href into document, fragment and link kind. Expects the old parts to have been released,
// as load does, because it overwrites the pointers. "a.svg#part" gives the document "a.svg" and
// the fragment "part". Returns false only when memory runs out.
bool AnchorElement::splitHref() {
    const char *href = link.href;
    if (href == nullptr) return true;
    const char *hash = std::strchr(href, '#');
    size_t documentLength = hash != nullptr ? (size_t)(hash - href) : std::strlen(href);
    link.document = copyText(href, documentLength);
    if (link.document == nullptr) return false;
    link.linkKind = kLinkDocument;
    if (hash == nullptr) return true;
    // A hash at the very start means a target in the same document, as in "#part".
    link.linkKind = hash == href ? kLinkFragment : kLinkDocumentAndFragment;
    const char *fragment = hash + 1;
    if (startsWith(fragment, "svgView(")) {
        ViewElement *view = new ViewElement();
        if (view == nullptr) {
            link.linkKind = kLinkNotStored;
            return false;
        }
        // On success the parsed view replaces the text, so fragmentText stays null and the link
        // owns the view.
        if (parseViewSpec(fragment + 8, *view)) {
            link.view = view;
            return true;
        }
        // An svgView(...) we cannot read: kept as text.
        delete view;
    } else if (startsWith(fragment, "xpointer(id(")) {
        const char *p = skipWhitespace(fragment + 12);
        if (*p != '\'' && *p != '"') return true;
        fragment = p;
    }
    link.fragmentText = copyText(fragment, std::strlen(fragment));
    if (link.fragmentText == nullptr) {
        link.linkKind = kLinkNotStored;
        return false;
    }
    return true;
}

// Takes only the link attributes here; the common ones and the children are left to
// standardContainerLoad, which gets the same parser.
bool AnchorElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (parser == nullptr || engine == nullptr) return false;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *node = list; node != nullptr && ok; node = node->next) {
        char **store = nullptr;
        switch (node->id) {
            case kAttrXlinkShow: {
                const char *v = attributeValue(parser, node, engine);
                bool empty;
                char *text = v != nullptr ? trimmedCopy(v, empty) : nullptr;
                if (text != nullptr) {
                    // Lowercases ASCII letters in the private copy, so "NEW" matches "new". Values
                    // other than the two known ones select the default.
                    for (char *c = text; *c; ++c)
                        if (*c >= 'A' && *c <= 'Z') *c = (char)(*c + 32);
                    link.show = std::strcmp(text, "new") == 0       ? kShowNew
                                : std::strcmp(text, "replace") == 0 ? kShowReplace
                                                                    : kShowDefault;
                    release(text);
                }
                break;
            }
            case kAttrXlinkRole: store = &link.role; break;
            case kAttrXlinkArcrole: store = &link.arcrole; break;
            case kAttrXlinkTitle: store = &link.title; break;
            case kAttrXlinkHref: store = &link.href; break;
            default: break;
        }
        if (store != nullptr) {
            const char *v = attributeValue(parser, node, engine);
            // Starts as true so that a missing value is not mistaken for a failed copy: null text
            // with empty false is the out-of-memory case and fails the load.
            bool empty = true;
            char *text = v != nullptr ? trimmedCopy(v, empty) : nullptr;
            if (text == nullptr && !empty) ok = false;
            if (text != nullptr) {
                // The old value is released only once its replacement exists; an empty attribute
                // leaves it in place.
                release(*store);
                *store = text;
                // The parts derived from the previous href are dropped and cleared first, since
                // splitHref does not release them and may leave some unset.
                if (store == &link.href) {
                    release(link.document);
                    release(link.fragmentText);
                    delete link.view;
                    link.document = link.fragmentText = nullptr;
                    link.view = nullptr;
                    ok = splitHref();
                }
            }
        }
    }
    XmlParser::releaseAttributes(list);
    if (!ok) return false;
    if (!standardContainerLoad(this, parser, parent, engine) || !conditionsPass) return false;
    // Set only after a complete load, so an anchor that is about to be dropped is not marked.
    eventSource = 1;
    return true;
}

void AnchorElement::titleAndDesc(int32_t mask, TitleDesc &out) {
    ContainerElement::titleAndDesc(mask, out);
    // Bit 4 of the mask asks for the link. The pointer refers to this element's own member, so it
    // must not be released and is valid only as long as the anchor exists.
    if (mask & 4) out.link = &link;
}

// ---- foreignObject ----------------------------------------------------------

ForeignObjectElement::~ForeignObjectElement() { release(content); }

using ForeignObject = ForeignObjectElement;
// Width and height are marked kNonNegative here, while the svg table takes any length and leaves
// sizes of 0 or less to sizeViewport and draw.
constexpr LengthAttribute<ForeignObject> kForeignObjectLengths[] = {
    lengthAttribute(kAttrX, &ForeignObject::x, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrY, &ForeignObject::y, kAlongHeight, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrWidth, &ForeignObject::width, kAlongWidth, kNonNegative, kMisreadKeeps),
    lengthAttribute(kAttrHeight, &ForeignObject::height, kAlongHeight, kNonNegative, kMisreadKeeps),
};

bool ForeignObjectElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (parser == nullptr || engine == nullptr || parent == nullptr) return false;
    viewport = engine->buildingSvg;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *node = list; node != nullptr && ok; node = node->next) {
        int taken = readLengthAttribute(*this, kForeignObjectLengths, parser, node, engine);
        ok = taken != 0 ? taken > 0 : parseCommonAttribute(this, parser, node, engine);
    }
    XmlParser::releaseAttributes(list);
    if (!ok || !conditionsPass) return false;
    inheritProperties(parent, 0);
    resolveRelativeLengths(parent, engine);
    if (parser->text(engine->valueBuffer, true)) {
        const char *text = engine->valueBuffer.c_str();
        // Copied because the shared buffer is reused by later reads. With no text, or when the
        // copy fails, content stays null, the element still loads, and draw passes an empty
        // string.
        content = copyText(text, std::strlen(text));
    }
    resolveViewportLengths(engine, kChangedLoading);
    return true;
}

// The kind of change does not matter: the whole table is resolved again each time.
void ForeignObjectElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kForeignObjectLengths, engine);
}

void *ForeignObjectElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kForeignObjectLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

// Leaves the drawing to the host's callback. The matrix argument is ignored in favour of ctm, so
// the transform must be up to date. Nothing is drawn without a callback or while picking.
bool ForeignObjectElement::draw(const Matrix *, int32_t, PropertySet *, Engine *engine) {
    if (engine == nullptr || engine->host.drawText2 == nullptr || engine->picking) return false;
    if (properties.display == 0) return false;
    BoundingBox box = {x.value, y.value, wrapAdd(x.value, width.value),
                       wrapAdd(y.value, height.value)};
    BoundingBox device = mapBox(box, ctm);
    // The host receives whole-pixel device bounds and no matrix, so it cannot see a rotation. The
    // record lives on the stack and its text belongs to the element, so a host that needs them
    // after the call has to copy them.
    ForeignObjectRecord record = {content != nullptr ? content : "", fixedToInt(device.x0),
                                  fixedToInt(device.y0), fixedToInt(device.x1),
                                  fixedToInt(device.y1)};
    // The slot is declared with another function type; the call is defined only if the function
    // stored there really has the ForeignObjectFn signature.
    auto entry = reinterpret_cast<ForeignObjectFn>(engine->host.drawText2);
    return entry(&record, engine->host.drawText2UserData) != 0;
}

}  // namespace tessel
