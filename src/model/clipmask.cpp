#include "model/clipmask.h"

#include <cstring>
#include <initializer_list>

#include "xml/xml.h"
#include "model/elements.h"
#include "model/engine.h"
#include "model/image.h"
#include "model/shape_paint.h"
#include "model/tree.h"
#include "model/use.h"
#include "platform/platform.h"
#include "render/canvas.h"
#include "render/layer.h"
#include "render/outline.h"

namespace tessel {

// ---- Loading ------------------------------------------------------------------------

namespace {

// Runs `own` over the element's attributes before the standard load reads
// the common ones; false when an attribute cannot be read.
template <typename Own>
bool readOwnAttributes(XmlParser *parser, Engine *engine, Own own) {
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *n = list; n && ok; n = n->next) {
        if (!own(n->id)) continue;
        const char *v = attributeValue(parser, n, engine);
        ok = own(n->id, v ? v : "");
    }
    XmlParser::releaseAttributes(list);
    return ok;
}

}  // namespace

bool ClipPathElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (!parser || !engine) return false;
    struct Own {
        ClipPathElement *e;
        bool operator()(AttributeId id) const { return id == kAttrClipPathUnits; }
        bool operator()(AttributeId, const char *v) const {
            e->contentUnits =
                std::strcmp(v, "objectBoundingBox") == 0 ? kUnitsBoundingBox : kUnitsUserSpace;
            return true;
        }
    };
    if (!readOwnAttributes(parser, engine, Own{this})) return false;
    return loadClipContent(this, parser, parent, engine);
}

bool MaskElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (!parser || !engine) return false;
    struct Own {
        MaskElement *e;
        bool operator()(AttributeId id) const {
            return id == kAttrX || id == kAttrY || id == kAttrWidth || id == kAttrHeight ||
                   id == kAttrMaskUnits || id == kAttrMaskContentUnits;
        }
        bool operator()(AttributeId id, const char *v) const {
            if (id == kAttrMaskUnits) {
                e->units =
                    std::strcmp(v, "userSpaceOnUse") == 0 ? kUnitsUserSpace : kUnitsBoundingBox;
                return true;
            }
            if (id == kAttrMaskContentUnits) {
                e->contentUnits =
                    std::strcmp(v, "objectBoundingBox") == 0 ? kUnitsBoundingBox : kUnitsUserSpace;
                return true;
            }
            Length l;
            // An unreadable length keeps the default; a region of no size
            // masks everything away.
            if (!parseLength(v, l)) return true;
            Length *field = id == kAttrX       ? &e->x
                            : id == kAttrY     ? &e->y
                            : id == kAttrWidth ? &e->width
                                               : &e->height;
            *field = l;
            return true;
        }
    };
    if (!readOwnAttributes(parser, engine, Own{this})) return false;
    if (!loadClipContent(this, parser, parent, engine)) return false;
    resolveViewportLengths(engine, kChangedLoading);
    return true;
}

void MaskElement::resolveViewportLengths(Engine *engine, int32_t) {
    // userSpaceOnUse: percentages of the viewport; objectBoundingBox
    // regions are fractions of the box, taken from the numbers when bound.
    if (units != kUnitsUserSpace) return;
    Fixed vw, vh;
    viewportSize(engine, vw, vh);
    const Fixed em = properties.fontSize.value;
    x = resolveLength(x, em, em >> 1, vw);
    y = resolveLength(y, em, em >> 1, vh);
    width = resolveLength(width, em, em >> 1, vw);
    height = resolveLength(height, em, em >> 1, vh);
}

void *MaskElement::animatedValuePointer(int32_t id) {
    switch (id) {
        case kAttrX: return &x;
        case kAttrY: return &y;
        case kAttrWidth: return &width;
        case kAttrHeight: return &height;
        default: return ContainerElement::animatedValuePointer(id);
    }
}

void ClipMaskElement::setClientBox(const Matrix &box, Fixed width, Fixed height) {
    clientBox = box;
    clientWidth = width;
    clientHeight = height;
}

void ClipMaskElement::updateTransform(const Matrix *parent) {
    // A mask's transform attribute does not move it: only clip paths have
    // one of their own.
    Matrix own = kind == kKindClipPath ? ownMatrix() : kIdentityMatrix;
    if (parent)
        multiply(own, *parent, ctm);
    else
        ctm = own;
    Matrix content = ctm;
    if (contentUnits == kUnitsBoundingBox) multiply(clientBox, ctm, content);
    for (Element *c = firstChild; c; c = c->next) c->updateTransform(&content);
}

// ---- Bounds -------------------------------------------------------------------------

namespace {

// Use chains are bounded at load; this only stops a walk that would not end.
constexpr int32_t kMaxBoundsDepth = 512;

void unite(BoundingBox &acc, bool &any, const BoundingBox &b) {
    if (!any) {
        acc = b;
        any = true;
        return;
    }
    if (b.x0 < acc.x0) acc.x0 = b.x0;
    if (b.y0 < acc.y0) acc.y0 = b.y0;
    if (b.x1 > acc.x1) acc.x1 = b.x1;
    if (b.y1 > acc.y1) acc.y1 = b.y1;
}

// The boxes of the leaves under `e` (its own matrix already in `m`): with
// the stroke allowance, or the geometry only. False when it cannot tell.
bool boundsIn(Element *e, const Matrix &m, bool stroked, BoundingBox &acc, bool &any,
              int32_t depth) {
    if (depth > kMaxBoundsDepth) return false;
    if (e->properties.display == 0) return true;
    if (ContainerElement *c = asContainer(e)) {
        for (Element *child = c->firstChild; child; child = child->next) {
            Matrix cm;
            multiply(child->ownMatrix(), m, cm);
            if (!boundsIn(child, cm, stroked, acc, any, depth + 1)) return false;
        }
        return true;
    }
    if (e->type == kTypeUse) {
        auto *u = static_cast<UseElement *>(e);
        if (!u->target) return true;
        Matrix shift = {kFixedOne, 0, u->x.value, 0, kFixedOne, u->y.value}, placed, tm;
        multiply(shift, m, placed);
        multiply(u->target->ownMatrix(), placed, tm);
        return boundsIn(u->target, tm, stroked, acc, any, depth + 1);
    }
    const BoundingBox *g = stroked ? nullptr : e->geometryBounds();
    unite(acc, any, mapBox(g ? *g : e->bbox, m));
    return true;
}

// Device box of what drawing `e` may touch, from the current matrices.
bool deviceBounds(Element *e, BoundingBox &acc, bool &any) {
    if (e->properties.display == 0) return true;
    if (ContainerElement *c = asContainer(e)) {
        for (Element *child = c->firstChild; child; child = child->next)
            if (!deviceBounds(child, acc, any)) return false;
        return true;
    }
    if (e->type == kTypeUse) {
        auto *u = static_cast<UseElement *>(e);
        if (!u->target) return true;
        Matrix tm;
        multiply(u->target->ownMatrix(), u->ctm, tm);
        return boundsIn(u->target, tm, true, acc, any, 1);
    }
    unite(acc, any, mapBox(e->bbox, e->ctm));
    return true;
}

}  // namespace

bool objectBoundingBox(Element *element, BoundingBox &box) {
    bool any = false;
    if (asContainer(element) || element->type == kTypeUse) {
        if (!boundsIn(element, kIdentityMatrix, false, box, any, 0)) return false;
        return any;
    }
    const BoundingBox *g = element->geometryBounds();
    box = g ? *g : element->bbox;
    return true;
}

// ---- Drawing ------------------------------------------------------------------------

namespace {

enum class Applied { kNone, kApplied, kFailed };

ClipMaskElement *asClipMask(Element *e, int32_t kind) {
    return e && e->kind == kind ? static_cast<ClipMaskElement *>(e) : nullptr;
}

// What an element is drawn through, and the box its layers span.
struct Binding {
    Element *client;
    Matrix box;  // [w 0 x0; 0 h y0] of the client's object bounding box
    Fixed width, height;
    int32_t pushed = 0;  // layers left on the canvas
    // What the element may show, device pixels: where it paints, met with
    // the clip paths' content as they are bound (nothing shows outside).
    int32_t limit[4] = {0, 0, 0, 0};
};

// Narrows the limit (and the canvas and engine clips with it) to a device box.
void narrow(Binding &b, const BoundingBox &d, Engine *engine) {
    const int32_t px[4] = {d.x0 >> 15, d.y0 >> 15, (int32_t)(((int64_t)d.x1 + 0x7fff) >> 15),
                           (int32_t)(((int64_t)d.y1 + 0x7fff) >> 15)};
    int32_t *l = b.limit;
    for (int i = 0; i < 2; ++i)
        if (px[i] > l[i]) l[i] = px[i];
    for (int i = 2; i < 4; ++i)
        if (px[i] < l[i]) l[i] = px[i];
    if (l[2] < l[0]) l[2] = l[0];
    if (l[3] < l[1]) l[3] = l[1];
    engine->clipRect = {intToFixed(l[0]), intToFixed(l[1]), intToFixed(l[2]), intToFixed(l[3])};
    engine->canvas->setClip(l[0], l[1], l[2], l[3]);
}

void bind(ClipMaskElement *ref, Binding &b) {
    ref->setClientBox(b.box, b.width, b.height);
    ref->updateTransform(&b.client->ctm);
}

Applied applyClipMask(Element *ref, Binding &b, Engine *engine);

// The clip-path and mask of a clip path or mask itself, before its content.
Applied applyOwn(ClipMaskElement *e, Binding &b, Engine *engine) {
    for (Element *ref : {e->properties.clipPathRef, e->properties.maskRef}) {
        if (!ref) continue;
        if (applyClipMask(ref, b, engine) == Applied::kFailed) return Applied::kFailed;
    }
    return Applied::kApplied;
}

// What a clip path's content may be: shapes, text, and uses of them;
// groups, switches and images are not (their content clips nothing).
bool clipContentKind(const Element *e) {
    if (e->type == kTypeUse) {
        const Element *t = static_cast<const UseElement *>(e)->target;
        return t && !t->isContainer() && t->kind != kKindImage && t->type != kTypeUse;
    }
    return !e->isContainer() && e->kind != kKindImage;
}

Applied drawClip(ClipMaskElement *clip, Binding &b, Engine *engine) {
    Canvas *canvas = engine->canvas;
    if (applyOwn(clip, b, engine) == Applied::kFailed) return Applied::kFailed;
    bind(clip, b);
    // Coverage lies inside the content's boxes: the layer, and what the
    // element draws through it, need not reach further.
    BoundingBox content;
    bool any = false, bounded = true;
    for (Element *c = clip->firstChild; c && bounded; c = c->next)
        if (clipContentKind(c)) bounded = deviceBounds(c, content, any);
    if (bounded) narrow(b, any ? content : BoundingBox{0, 0, 0, 0}, engine);
    if (canvas->pushLayer(kLayerClip) != Status::Ok) return Applied::kFailed;
    ++b.pushed;
    ++engine->clipDrawing;
    for (Element *c = clip->firstChild; c; c = c->next)
        if (clipContentKind(c)) drawElement(c, &clip->ctm, 0, &clip->properties, engine);
    --engine->clipDrawing;
    canvas->closeLayer(kLayerClip);
    return Applied::kApplied;
}

// Coverage of a user-space rectangle through `matrix`, into the layer
// being drawn.
void fillRegion(Canvas *canvas, const Matrix &matrix, const BoundingBox &r) {
    canvas->setQuality(1);
    canvas->setFillRule(1, 1, nullptr);  // nonzero
    const StrokeStyle *strokes[1] = {noStrokeStyle()};
    canvas->setStrokeStyles(strokes, 1);
    canvas->selectStroke(0);
    const PaintDescriptor *paints[2] = {nullptr, canvas->solidDescriptor(255, 255, 255, 255)};
    canvas->setPaints(paints, 2);
    canvas->setWindingValues(1, 0);
    OutlineBuilder &builder = canvas->shapeBuilder();
    builder.canvasTransforms = 1;
    builder.setMatrix(&matrix);
    builder.addRect(r.x0, r.y0, r.x1, r.y1, 0, 0);
    (void)canvas->render();
    canvas->setPaints(nullptr, 0);
    canvas->setStrokeStyles(nullptr, 0);
}

Fixed regionLength(const Length &l, bool boundingBox, Fixed origin, Fixed size) {
    return boundingBox ? wrapAdd(origin, fixedMul(l.number, size)) : l.value;
}

Applied drawMask(MaskElement *mask, Binding &b, Engine *engine) {
    Canvas *canvas = engine->canvas;
    if (applyOwn(mask, b, engine) == Applied::kFailed) return Applied::kFailed;
    bind(mask, b);
    // The region: a rectangle in maskUnits, in the client's user space.
    const bool box = mask->units == kUnitsBoundingBox;
    const Fixed x0 = regionLength(mask->x, box, b.box.e, b.width);
    const Fixed y0 = regionLength(mask->y, box, b.box.f, b.height);
    const Fixed w = box ? fixedMul(mask->width.number, b.width) : mask->width.value;
    const Fixed h = box ? fixedMul(mask->height.number, b.height) : mask->height.value;
    if (canvas->pushLayer(kLayerClip) != Status::Ok) return Applied::kFailed;
    ++b.pushed;
    if (w > 0 && h > 0) fillRegion(canvas, b.client->ctm, {x0, y0, wrapAdd(x0, w), wrapAdd(y0, h)});
    canvas->closeLayer(kLayerClip);
    // The content as a picture, then its luminance.
    if (canvas->pushLayer(kLayerColor) != Status::Ok) return Applied::kFailed;
    const int32_t saved = engine->clipDrawing;
    const Fixed scale = engine->opacityScale;
    engine->clipDrawing = 0;
    engine->opacityScale = kFixedOne;
    for (Element *c = mask->firstChild; c; c = c->next)
        drawElement(c, &mask->ctm, 0, &mask->properties, engine);
    engine->clipDrawing = saved;
    engine->opacityScale = scale;
    if (canvas->closeColorAsMask() != Status::Ok) return Applied::kFailed;
    ++b.pushed;
    return Applied::kApplied;
}

Applied applyClipMask(Element *ref, Binding &b, Engine *engine) {
    ClipMaskElement *clip = asClipMask(ref, kKindClipPath);
    ClipMaskElement *mask = engine->clipDrawing ? nullptr : asClipMask(ref, kKindMask);
    ClipMaskElement *e = clip ? clip : mask;
    // Met again while it is drawn: a cycle, ignored here.
    if (!e || e->visiting) return Applied::kNone;
    // Each clip path or mask takes at least one layer: a chain longer than
    // the layer stack is refused before it is walked (the walk recurses),
    // and the element is not drawn, as past the stack's bound.
    if (engine->clipMaskDepth >= Canvas::kMaxLayers) return Applied::kFailed;
    ++engine->clipMaskDepth;
    e->visiting = 1;
    Applied a =
        clip ? drawClip(clip, b, engine) : drawMask(static_cast<MaskElement *>(mask), b, engine);
    e->visiting = 0;
    --engine->clipMaskDepth;
    return a;
}

bool usable(Element *ref, const Engine *engine) {
    if (!ref || ref->visiting) return false;
    return ref->kind == kKindClipPath || (ref->kind == kKindMask && !engine->clipDrawing);
}

int32_t floorPixel(Fixed v) { return v >> 15; }
int32_t ceilPixel(Fixed v) { return (int32_t)(((int64_t)v + 0x7fff) >> 15); }

bool hasPaint(uint8_t kind, uint8_t state) { return kind != kPaintNone && !(state & kStateNone); }

// Painted parts under `e`, counted up to 2: a shape with both a fill and a
// stroke counts as two, since its stroke covers part of its fill, and so
// does anything that blends (it must blend inside the group, which opacity
// isolates).
int32_t paintedParts(Element *e, int32_t depth) {
    const PropertySet &p = e->properties;
    if (p.display == 0 || depth > kMaxBoundsDepth) return 0;
    if (p.blendMode > 1) return 2;
    if (ContainerElement *c = asContainer(e)) {
        int32_t n = 0;
        for (Element *child = c->firstChild; child && n < 2; child = child->next)
            n += paintedParts(child, depth + 1);
        return n;
    }
    if (e->type == kTypeUse) {
        Element *t = static_cast<UseElement *>(e)->target;
        return t ? paintedParts(t, depth + 1) : 0;
    }
    // A placed document paints what its own tree holds, not with the
    // image's opacity: it is weighed as a layer like a group.
    if (e->kind == kKindImage) {
        const LoadedImage *image = static_cast<ImageElement *>(e)->image;
        if (image && image->root) return 2;
    }
    const bool stroked = hasPaint(p.strokeKind, p.strokeState) && p.strokeWidth.value > 0;
    return stroked && hasPaint(p.fillKind, p.fillState) ? 2 : 1;
}

// A trimmed keyword of `text`.
bool isWord(const char *text, const char *word) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
    const size_t n = std::strlen(word);
    if (std::strncmp(text, word, n) != 0) return false;
    for (text += n; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    return true;
}

// Draws `e` painting at `opacity` (its own times that of the containers
// around it that are not layers of their own): a container hands it to its
// content, a leaf paints with it in place of the cascade's product.
bool drawAt(Element *e, Fixed opacity, const Matrix *parent, int32_t flags, PropertySet *parentSet,
            Engine *engine) {
    PropertySet &p = e->properties;
    const Fixed mine = p.opacity, outer = engine->opacityScale;
    if (asContainer(e) || e->type == kTypeUse)
        engine->opacityScale = opacity;
    else
        p.opacity = opacity;
    const bool result = e->draw(parent, flags, parentSet, engine);
    p.opacity = mine;
    engine->opacityScale = outer;
    return result;
}

}  // namespace

namespace {

// Whether the point lies in `clip` bound to `client`, as drawClip would
// cover it.
bool pointInClip(ClipMaskElement *clip, Element *client, Fixed x, Fixed y, Engine *engine) {
    // Met again inside itself: ignored, as when drawn.
    if (clip->visiting) return true;
    // Past the layer stack's bound the element is not drawn, so not hit.
    if (engine->clipMaskDepth >= Canvas::kMaxLayers) return false;
    ++engine->clipMaskDepth;
    clip->visiting = 1;
    Binding b = {client, kIdentityMatrix, 0, 0};
    BoundingBox object;
    if (objectBoundingBox(client, object)) {
        b.width = wrapSub(object.x1, object.x0);
        b.height = wrapSub(object.y1, object.y0);
        b.box = {b.width, 0, object.x0, 0, b.height, object.y0};
    }
    bind(clip, b);
    // The clip path's own clip path, bound to the same element.
    ClipMaskElement *own = asClipMask(clip->properties.clipPathRef, kKindClipPath);
    bool inside = !own || pointInClip(own, client, x, y, engine);
    if (inside) {
        inside = false;
        const int32_t picking = engine->picking;
        const Fixed hx = engine->hitX, hy = engine->hitY;
        engine->picking = 1;
        ++engine->clipDrawing;
        for (Element *c = clip->firstChild; c && !inside; c = c->next) {
            if (!clipContentKind(c) || c->properties.display == 0) continue;
            engine->hitX = x;
            engine->hitY = y;
            inside =
                clipHolds(c, x, y, engine) && c->draw(&clip->ctm, 0, &clip->properties, engine);
        }
        --engine->clipDrawing;
        engine->picking = picking;
        engine->hitX = hx;
        engine->hitY = hy;
    }
    clip->visiting = 0;
    --engine->clipMaskDepth;
    return inside;
}

// 1: `target` lies under `e` and every clip on the way holds; 0: it lies
// there and one does not; -1: it does not lie under `e`.
int32_t clipsOnPath(Element *e, Element *target, Fixed x, Fixed y, Engine *engine, int32_t depth) {
    if (e == target) return 1;
    ContainerElement *c = asContainer(e);
    if (!c || depth > kMaxBoundsDepth * 2) return -1;
    for (Element *child = c->firstChild; child; child = child->next) {
        const int32_t r = clipsOnPath(child, target, x, y, engine, depth + 1);
        if (r < 0) continue;
        return r == 1 && clipHolds(e, x, y, engine) ? 1 : 0;
    }
    return -1;
}

}  // namespace

bool clipHolds(Element *element, Fixed x, Fixed y, Engine *engine) {
    if (!element || !engine || !engine->canvas) return true;
    ClipMaskElement *clip = asClipMask(element->properties.clipPathRef, kKindClipPath);
    return !clip || pointInClip(clip, element, x, y, engine);
}

bool hitThroughClip(Element *element, Fixed x, Fixed y, const Matrix &matrix, Engine *engine) {
    return element && clipHolds(element, x, y, engine) && element->hitTest(x, y, matrix, engine);
}

bool ancestorClipsHold(Element *root, Element *target, Fixed x, Fixed y, Engine *engine) {
    return root && clipsOnPath(root, target, x, y, engine, 0) == 1;
}

int parseBlendMode(const char *text) {
    static const char *const kNames[kBlendModeCount] = {
        "normal",      "multiply",   "screen",     "overlay",    "darken",     "lighten",
        "color-dodge", "color-burn", "hard-light", "soft-light", "difference", "exclusion",
        "hue",         "saturation", "color",      "luminosity"};
    if (!text) return 0;
    for (int i = 0; i < kBlendModeCount; ++i)
        if (isWord(text, kNames[i])) return i + 1;
    return 0;
}

int parseIsolation(const char *text) {
    if (!text) return 0;
    if (isWord(text, "auto")) return 1;
    if (isWord(text, "isolate")) return 2;
    return 0;
}

bool drawElement(Element *e, const Matrix *parent, int32_t flags, PropertySet *parentSet,
                 Engine *engine) {
    if (!e) return false;
    if (!engine || !engine->canvas || e->properties.display == 0)
        return e->draw(parent, flags, parentSet, engine);
    if (engine->picking)
        return clipHolds(e, engine->hitX, engine->hitY, engine) &&
               e->draw(parent, flags, parentSet, engine);
    PropertySet &p = e->properties;
    const bool group = asContainer(e) != nullptr || e->type == kTypeUse;
    const bool clipped = usable(p.clipPathRef, engine), masked = usable(p.maskRef, engine);
    // Inside a clip path only geometry counts.
    const Fixed own = engine->clipDrawing || (p.opacityState & (kStateInherit | kStateFromParent))
                          ? kFixedOne
                          : clampOpacity(p.ownOpacity);
    const int32_t blend = engine->clipDrawing || p.blendMode <= 1 ? 0 : p.blendMode - 1;
    const Fixed outer = engine->opacityScale;
    if (own == 0) return false;
    // Drawn as one picture and composed once: a masked group, a blend
    // mode, an isolated group, and opacity over parts that overlap (the
    // cheap multiplied alpha is the same picture for a single part). A
    // clipped group of several parts too: its parts then paint through the
    // unmasked writers and the clip weighs the picture once, so parts that
    // meet under a clip's soft edge do not show the backdrop between them.
    // That takes a second entry of the layer stack, so deep in it a clipped
    // group is weighed part by part instead, and nesting stays as deep.
    const bool clippedGroup =
        clipped && group && engine->canvas->layerDepth() < Canvas::kMaxLayers / 3;
    const bool several = (own < kFixedOne || clippedGroup) && paintedParts(e, 0) > 1;
    const bool layered =
        !engine->clipDrawing && (blend != 0 || (masked && group) || (group && p.isolation == 2) ||
                                 (engine->blending && e == engine->first) || several);
    if (!clipped && !masked && !layered) {
        // The opacity multiplies into what the element paints: a group's
        // content takes it from the engine, a leaf paints with it (the
        // cascade's product, unless a layer around it took part of it).
        const Fixed at = fixedMul(own, outer);
        if (group ? own == kFixedOne : p.opacity == at)
            return e->draw(parent, flags, parentSet, engine);
        return drawAt(e, at, parent, flags, parentSet, engine);
    }

    Canvas *canvas = engine->canvas;
    const DirtyRect saved = engine->clipRect;
    DirtyRect area = saved;
    if (area.x1 <= area.x0 || area.y1 <= area.y0)
        area = {intToFixed(canvas->viewportX0()), intToFixed(canvas->viewportY0()),
                intToFixed(canvas->viewportX1()), intToFixed(canvas->viewportY1())};
    const int32_t whole[4] = {floorPixel(area.x0), floorPixel(area.y0), ceilPixel(area.x1),
                              ceilPixel(area.y1)};
    // The layers span what the element covers inside the area.
    int32_t box[4] = {whole[0], whole[1], whole[2], whole[3]};
    BoundingBox device;
    bool any = false;
    if (deviceBounds(e, device, any)) {
        if (!any) return false;
        const int32_t d[4] = {floorPixel(device.x0), floorPixel(device.y0), ceilPixel(device.x1),
                              ceilPixel(device.y1)};
        for (int i = 0; i < 2; ++i)
            if (d[i] > box[i]) box[i] = d[i];
        for (int i = 2; i < 4; ++i)
            if (d[i] < box[i]) box[i] = d[i];
    }
    if (box[0] >= box[2] || box[1] >= box[3]) return false;

    Binding b = {e, kIdentityMatrix, 0, 0};
    for (int i = 0; i < 4; ++i) b.limit[i] = box[i];
    BoundingBox object;
    if ((clipped || masked) && objectBoundingBox(e, object)) {
        b.width = wrapSub(object.x1, object.x0);
        b.height = wrapSub(object.y1, object.y0);
        b.box = {b.width, 0, object.x0, 0, b.height, object.y0};
    }
    engine->clipRect = {intToFixed(box[0]), intToFixed(box[1]), intToFixed(box[2]),
                        intToFixed(box[3])};
    canvas->setClip(box[0], box[1], box[2], box[3]);
    // A progressive paint draws a layer's content in one pass: composed
    // again in a later one, part of it would be missing.
    const int32_t passLimit = engine->passLimit;
    engine->passLimit = 0x7fffffff;

    bool result = false;
    Applied a = clipped ? applyClipMask(p.clipPathRef, b, engine) : Applied::kNone;
    if (a != Applied::kFailed && masked) a = applyClipMask(p.maskRef, b, engine);
    const int32_t *l = b.limit;
    if (a != Applied::kFailed && l[0] < l[2] && l[1] < l[3]) {
        engine->clipRect = {intToFixed(l[0]), intToFixed(l[1]), intToFixed(l[2]), intToFixed(l[3])};
        canvas->setClip(l[0], l[1], l[2], l[3]);
        const Fixed scaled = fixedMul(own, outer);
        if (!layered) {
            // Clipped or masked alone: the layers weigh what it paints.
            result = drawAt(e, scaled, parent, flags, parentSet, engine);
        } else if (canvas->pushLayer(kLayerColor) == Status::Ok) {
            // The content paints at full strength into the layer, which is
            // composed once with the opacity.
            result = drawAt(e, kFixedOne, parent, flags, parentSet, engine);
            canvas->setClip(l[0], l[1], l[2], l[3]);
            const uint32_t alpha = (uint32_t)(((int64_t)scaled * 255 + 16384) >> 15);
            canvas->composeLayer(alpha, blend);
        }
    }
    while (b.pushed-- > 0) canvas->popLayer();
    // Drawing goes on after a layer that could not be had.
    (void)canvas->pushLayer(kLayerNone);
    engine->passLimit = passLimit;
    engine->clipRect = saved;
    canvas->setClip(whole[0], whole[1], whole[2], whole[3]);
    return result;
}

}  // namespace tessel
