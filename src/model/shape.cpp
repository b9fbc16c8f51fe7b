#include "model/shape.h"
#include "model/marker.h"

#include <cstring>
#include <new>
#include <utility>

#include "xml/xml.h"
#include "model/engine.h"
#include "model/gradient.h"
#include "model/pattern.h"
#include "model/length_attributes.h"
#include "model/shape_paint.h"
#include "model/tree.h"
#include "platform/platform.h"
#include "render/canvas.h"
#include "render/outline.h"

namespace tessel {

namespace {

// A path store holds at most what the document has left, and no more than
// any one path may.
uint32_t storeLimit(int64_t left) {
    return left < PathStore::kDefaultPointLimit ? (uint32_t)left : PathStore::kDefaultPointLimit;
}

// Opacity product as an alpha byte: capped just below 1.0, then 0..255.
uint8_t alphaOf(Fixed a, Fixed b) {
    Fixed v = fixedMul(clampOpacity(a), clampOpacity(b));
    // Two full opacities give 32768, which shifted by 7 would be 256 and wrap to 0 in a byte. The
    // cap makes it 255. A product of one half, 16384, gives 128.
    if (v > 32767) v = 32767;
    if (v < 0) v = 0;
    return (uint8_t)(v >> 7);
}

Color paintColor(const PaintValue &paint, uint8_t state, const PropertySet &set) {
    if (state & kStateCurrentColor)
        return Color{set.color.red, set.color.green, set.color.blue, 255};
    return paint.color;
}

// The gradient a fill or stroke is painted with, or null.
GradientElement *paintServer(const PaintValue &paint, uint8_t kind, uint8_t state) {
    if ((kind != kPaintLinearGradient && kind != kPaintRadialGradient) || (state & kStateNone) ||
        !paint.server)
        return nullptr;
    if (paint.server->kind != kKindLinearGradient && paint.server->kind != kKindRadialGradient)
        return nullptr;
    return static_cast<GradientElement *>(paint.server);
}

// The pattern a fill or stroke is painted with, or null.
PatternElement *patternServer(const PaintValue &paint, uint8_t kind, uint8_t state) {
    if (kind != kPaintPattern || (state & kStateNone) || !paint.server) return nullptr;
    return asPattern(paint.server);
}

// False when the paint names a gradient or pattern that cannot paint a
// shape of that box (its fallback then paints instead).
bool serverPaints(const PaintValue &paint, uint8_t kind, uint8_t state, const BoundingBox &box,
                  Engine *engine) {
    if (GradientElement *g = paintServer(paint, kind, state)) return g->paints(box);
    if (PatternElement *p = patternServer(paint, kind, state))
        return patternPaints(*p, box, engine);
    return true;
}

// A paint server's fallback in place of the server.
void takeFallback(PaintValue &paint, uint8_t &kind, uint8_t &state) {
    kind = kPaintColor;
    paint.server = nullptr;
    state = paint.fallback == kFallbackColor          ? kStateSpecified
            : paint.fallback == kFallbackCurrentColor ? kStateCurrentColor
                                                      : kStateNone;
}

bool hasStroke(const PropertySet &set) {
    if (set.strokeState & kStateNone) return false;
    return set.strokeKind == kPaintColor ||
           paintServer(set.stroke, set.strokeKind, set.strokeState) != nullptr ||
           patternServer(set.stroke, set.strokeKind, set.strokeState) != nullptr;
}

// The kind can still be a colour while the state says none, so both are tested. Gradients have
// their own branch in drawLeaf.
bool hasSolidFill(const PropertySet &set) {
    return set.fillKind == kPaintColor && !(set.fillState & kStateNone);
}

// Attribute value text, or null when it cannot be read.
const char *valueOf(XmlParser *parser, const AttributeNode *node, Engine *engine) {
    return attributeValue(parser, node, engine);
}

// Runs `own` for each attribute; those it does not take go to
// parseCommonAttribute. `own` returns 1 handled, 0 not ours, -1 failure.
template <typename Own>
bool readAttributes(Element *element, XmlParser *parser, Engine *engine, Own own) {
    // The list belongs to this function until it is released below, so `own` must not keep a node.
    // The loop stops at the first failure instead of returning, so that the release is reached on
    // failure too.
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *n = list; n && ok; n = n->next) {
        int r = own(n);
        if (r < 0)
            ok = false;
        else if (r == 0)
            ok = parseCommonAttribute(element, parser, n, engine);
    }
    XmlParser::releaseAttributes(list);
    return ok;
}

// Only grows the box, so it must start from a real point. Starting from zeros would always pull
// the origin in.
void unionBox(BoundingBox &box, Point p) {
    if (p.x < box.x0) box.x0 = p.x;
    if (p.y < box.y0) box.y0 = p.y;
    if (p.x > box.x1) box.x1 = p.x;
    if (p.y > box.y1) box.y1 = p.y;
}

// An ellipse from its rightmost point, clockwise on screen: the point where
// SVG starts it, so that dash patterns begin there. Same quarters as the
// builder's own ellipse.
void emitEllipseFromRight(OutlineBuilder &b, Fixed cx, Fixed cy, Fixed rx, Fixed ry) {
    Fixed l = wrapSub(cx, rx), r = wrapAdd(cx, rx), t = wrapSub(cy, ry), btm = wrapAdd(cy, ry);
    b.moveTo(r, cy);
    // The arguments are the start of the quarter, the corner of the bounding box it bends towards,
    // and its end. The fourth quarter ends where moveTo began, so the contour closes without an
    // extra line.
    b.quarterArc({r, cy}, {r, btm}, {cx, btm});
    b.quarterArc({cx, btm}, {l, btm}, {l, cy});
    b.quarterArc({l, cy}, {l, t}, {cx, t});
    b.quarterArc({cx, t}, {r, t}, {r, cy});
}

// A radius not given (or given as auto: negative, invalid) takes the other
// one's value, resolved, so that a percentage of the width stays that
// length vertically too. 1: ry follows rx, 2: rx follows ry, 0: neither.
uint8_t autoRadius(bool haveRx, bool haveRy, Length &rx, Length &ry) {
    if (haveRx && !haveRy) {
        ry = rx;
        return 1;
    }
    if (haveRy && !haveRx) {
        rx = ry;
        return 2;
    }
    return 0;
}

// Reads a shape whose rx and ry default to each other (rect, ellipse).
template <class E, size_t N>
bool loadWithAutoRadii(E &e, const LengthAttribute<E> (&lengths)[N], XmlParser *parser,
                       PropertySet *parent, Engine *engine) {
    bool haveRx = false, haveRy = false;
    bool ok = readAttributes(&e, parser, engine, [&](const AttributeNode *n) -> int {
        int r = readLengthAttribute(e, lengths, parser, n, engine);
        if (r == 1 && n->id == kAttrRx) haveRx = true;
        if (r == 1 && n->id == kAttrRy) haveRy = true;
        return r;
    });
    if (!ok) return false;
    e.radiusCopy = autoRadius(haveRx, haveRy, e.rx, e.ry);
    finishLeafLoad(&e, parser, parent, engine);
    return true;
}

// After the lengths are resolved: the radius that was not given follows the other.
void copyAutoRadius(uint8_t radiusCopy, Length &rx, Length &ry) {
    if (radiusCopy == 1) ry.value = rx.value;
    if (radiusCopy == 2) rx.value = ry.value;
}

// Device pixel box of a Fixed device box, rounded outwards.
void pixelBox(const BoundingBox &b, int32_t out[4]) {
    // The shift rounds down and adding 0x7fff first rounds up: an edge at 1.5 (49152) becomes 1 as
    // a left edge and 2 as a right edge, while exactly 2.0 stays 2. The sum is done in 64 bits
    // because an edge near the top of the range would overflow 32.
    out[0] = b.x0 >> 15;
    out[1] = b.y0 >> 15;
    out[2] = (int32_t)(((int64_t)b.x1 + 0x7fff) >> 15);
    out[3] = (int32_t)(((int64_t)b.y1 + 0x7fff) >> 15);
}

}  // namespace

// ---- Strokes -------------------------------------------------------------------

StrokeStyle *buildStrokeStyle(const PropertySet &set, Fixed dashScale,
                              const PaintDescriptor *paint) {
    if (!hasStroke(set)) return nullptr;
    if (set.strokeKind != kPaintColor && !paint) return nullptr;
    Fixed width = set.strokeWidth.value;
    if (width <= 0) return nullptr;
    uint8_t alpha = alphaOf(set.strokeOpacity, set.opacity);
    if (alpha == 0) return nullptr;
    StrokeSpec spec = {};
    spec.width = width;
    if (set.strokeKind == kPaintColor) {
        Color c = paintColor(set.stroke, set.strokeState, set);
        spec.color[0] = c.red;
        spec.color[1] = c.green;
        spec.color[2] = c.blue;
        spec.color[3] = (uint8_t)((alpha * c.alpha + 127) / 255);
    } else {
        // The alpha is the descriptor's; the colour only marks the stroke drawn.
        spec.color[3] = 255;
        spec.paint = paint;
    }
    spec.cap = set.lineCap <= 2 ? set.lineCap : 1;
    spec.join = set.lineJoin <= 2 ? set.lineJoin : 1;
    spec.miterLimit = set.strokeMiterLimit;
    spec.dashOffset = set.strokeDashOffset;
    spec.dashes = set.strokeDashArray.data();
    spec.dashCount = set.strokeDashArray.count();
    spec.dashScale = dashScale;
    return makeStrokeStyle(spec);
}

// ---- The drawing sequence ----------------------------------------------------------

bool drawLeaf(Element &element, Engine *engine, OutlineSource &outline,
              const BoundingBox &shapeBox) {
    if (!engine || !engine->canvas) return false;
    Canvas *canvas = engine->canvas;
    PropertySet &set = element.properties;
    Point hitPoint = {engine->hitX, engine->hitY};
    bool picking = engine->picking != 0;
    const Point *hit = picking ? &hitPoint : nullptr;

    if (set.display == 0) return false;
    // Hidden clip content clips nothing, whatever its pointer-events.
    if (set.visibility == 2 || set.visibility == 3) {
        if (!picking || engine->clipDrawing || set.pointerEvents < 5) return false;
    }
    // Drawn through a use, the element takes the use's properties: a stroke
    // wider than its own reaches past the box it keeps for its own place.
    BoundingBox box = element.bbox;
    if (hasStroke(set)) {
        BoundingBox stroked = shapeBox;
        addStrokeAllowance(stroked, set);
        if (stroked.x0 < box.x0) box.x0 = stroked.x0;
        if (stroked.y0 < box.y0) box.y0 = stroked.y0;
        if (stroked.x1 > box.x1) box.x1 = stroked.x1;
        if (stroked.y1 > box.y1) box.y1 = stroked.y1;
    }
    BoundingBox device = mapBox(box, element.ctm);
    // The redraw's clip, or the whole viewport outside a redraw.
    DirtyRect area = engine->clipRect;
    if (area.x1 <= area.x0 || area.y1 <= area.y0)
        area = {intToFixed(canvas->viewportX0()), intToFixed(canvas->viewportY0()),
                intToFixed(canvas->viewportX1()), intToFixed(canvas->viewportY1())};
    if (!picking) {
        if (engine->progressive) {
            if (element.frameMark) return false;
            if (engine->drawnThisPass >= engine->passLimit) return false;
        }
        if (set.inClipContent != 1) {
            if (device.x1 <= area.x0 || device.x0 >= area.x1 || device.y1 <= area.y0 ||
                device.y0 >= area.y1)
                return false;
            // Without a stroke only the fill paints, inside the geometry: a
            // shape whose geometry misses the area leaves it as it is, though
            // its box with the stroke allowance meets it. The margin covers
            // the rounding of the mapped and flattened outline.
            if (!hasStroke(set)) {
                constexpr int64_t kMargin = kFixedOne / 4;
                BoundingBox g = mapBox(shapeBox, element.ctm);
                if ((int64_t)g.x1 + kMargin <= area.x0 || (int64_t)g.x0 - kMargin >= area.x1 ||
                    (int64_t)g.y1 + kMargin <= area.y0 || (int64_t)g.y0 - kMargin >= area.y1)
                    return false;
            }
        }
        if (engine->progressive) {
            ++engine->drawnThisPass;
            element.frameMark = 1;
        }
    }

    int32_t clip[4], whole[4];
    BoundingBox areaBox = {area.x0, area.y0, area.x1, area.y1};
    pixelBox(areaBox, whole);
    pixelBox(device, clip);
    if (clip[0] < whole[0]) clip[0] = whole[0];
    if (clip[1] < whole[1]) clip[1] = whole[1];
    if (clip[2] > whole[2]) clip[2] = whole[2];
    if (clip[3] > whole[3]) clip[3] = whole[3];
    if (picking) {
        // The hit point decides, not the redraw area.
        clip[0] = device.x0 >> 15;
        clip[1] = device.y0 >> 15;
        clip[2] = (int32_t)(((int64_t)device.x1 + 0x7fff) >> 15);
        clip[3] = (int32_t)(((int64_t)device.y1 + 0x7fff) >> 15);
    }
    canvas->setClip(clip[0], clip[1], clip[2], clip[3]);
    canvas->setQuality(set.optimizeSpeed ? 3 : 1);
    canvas->setFillRule(set.fillRule == 2 ? 2 : 1, 1, hit);
    OutlineBuilder *builder = &canvas->shapeBuilder();
    builder->canvasTransforms = 1;
    builder->setMatrix(&element.ctm);

    // A stroke or paint that cannot be built leaves the shape incomplete:
    // the frame then fails as one whose edges could not be queued.
    const uint64_t failuresBefore = failedAllocations();
    const StrokeStyle *strokes[2] = {noStrokeStyle(), nullptr};
    const PaintDescriptor *paints[2] = {nullptr, nullptr};
    StrokeStyle *stroke = nullptr;
    PaintDescriptor *fill = nullptr;            // a gradient's, owned
    PaintDescriptor *strokeGradient = nullptr;  // owned
    PatternPaint fillPattern, strokePattern;    // owned
    const PaintDescriptor *paint = nullptr;

    if (picking && !engine->clipDrawing) {
        // Stand-in paints: only the parts pointer-events names count.
        uint8_t pe = set.pointerEvents;
        bool strokeCounts = !(pe == 2 || pe == 6 || ((pe == 1 || pe == 5) && !hasStroke(set)));
        bool fillCounts = !(
            pe == 3 || pe == 7 || ((pe == 1 || pe == 5) && set.fillKind == kPaintNone) ||
            ((pe == 1 || pe == 5) && set.fillKind == kPaintColor && (set.fillState & kStateNone)));
        if (pe >= 9) strokeCounts = fillCounts = false;
        if (strokeCounts) {
            PropertySet probe;
            probe.strokeKind = kPaintColor;
            probe.strokeState = kStateSpecified;
            probe.stroke.color = Color{125, 125, 125, 255};
            probe.strokeOpacity = kFixedOne;
            probe.opacity = kFixedOne;
            probe.strokeWidth = set.strokeWidth;
            if ((pe == 3 || pe == 7) && probe.strokeWidth.value < 2 * kFixedOne)
                probe.strokeWidth.value = 2 * kFixedOne;
            probe.lineCap = set.lineCap;
            probe.lineJoin = set.lineJoin;
            probe.strokeMiterLimit = set.strokeMiterLimit;
            stroke = buildStrokeStyle(probe, 0);
        }
        if (fillCounts) paint = canvas->solidDescriptor(125, 125, 125, 255);
    } else if (engine->clipDrawing) {
        // Clip content gives its geometry: paint, opacity and strokes do not
        // count (nor pointer-events, when it is hit tested).
        paint = canvas->solidDescriptor(255, 255, 255, 255);
    } else if (outline.ownFill(set, fill)) {
        paint = fill;
    } else {
        // A gradient stroke spans the box of the fill geometry, as a
        // gradient fill does.
        // A gradient that cannot paint the shape (no stops, or a box without
        // area for objectBoundingBox units) gives way to its fallback.
        PropertySet fallbackSet;
        const PropertySet *used = &set;
        const bool fillFails =
            !serverPaints(set.fill, set.fillKind, set.fillState, shapeBox, engine);
        const bool strokeFails =
            !serverPaints(set.stroke, set.strokeKind, set.strokeState, shapeBox, engine);
        if (fillFails || strokeFails) {
            fallbackSet = set;
            if (fillFails)
                takeFallback(fallbackSet.fill, fallbackSet.fillKind, fallbackSet.fillState);
            if (strokeFails)
                takeFallback(fallbackSet.stroke, fallbackSet.strokeKind, fallbackSet.strokeState);
            used = &fallbackSet;
        }
        const PropertySet &ps = *used;
        if (GradientElement *g = paintServer(ps.stroke, ps.strokeKind, ps.strokeState)) {
            uint8_t alpha = alphaOf(ps.strokeOpacity, ps.opacity);
            if (alpha) strokeGradient = g->buildPaintDescriptor(shapeBox, element.ctm, alpha);
        } else if (PatternElement *pt = patternServer(ps.stroke, ps.strokeKind, ps.strokeState)) {
            uint8_t alpha = alphaOf(ps.strokeOpacity, ps.opacity);
            buildPatternPaint(*pt, shapeBox, element.ctm, alpha, engine, strokePattern);
            strokeGradient = strokePattern.descriptor;
            strokePattern.descriptor = nullptr;  // freed as strokeGradient
        }
        stroke = buildStrokeStyle(ps, outline.dashScale(), strokeGradient);
        uint8_t alpha = alphaOf(ps.fillOpacity, ps.opacity);
        if (hasSolidFill(ps)) {
            Color c = paintColor(ps.fill, ps.fillState, ps);
            alpha = (uint8_t)((alpha * c.alpha + 127) / 255);
            if (alpha) paint = canvas->solidDescriptor(c.red, c.green, c.blue, alpha);
        } else if (GradientElement *g = paintServer(ps.fill, ps.fillKind, ps.fillState)) {
            if (alpha) fill = g->buildPaintDescriptor(shapeBox, element.ctm, alpha);
            paint = fill;
        } else if (PatternElement *pt = patternServer(ps.fill, ps.fillKind, ps.fillState)) {
            if (alpha) buildPatternPaint(*pt, shapeBox, element.ctm, alpha, engine, fillPattern);
            paint = fillPattern.descriptor;
        }
    }
    if (!outline.fills()) paint = nullptr;
    strokes[1] = stroke;
    paints[1] = paint;

    canvas->setStrokeStyles(strokes, stroke ? 2 : 1);
    canvas->selectStroke(stroke ? 1 : 0);
    canvas->setPaints(paints, 2);
    canvas->setWindingValues(paint ? 1 : 0, 0);

    bool result = false;
    if (stroke || paint || picking) {
        outline.emitOutline(*builder);
        // A failure is kept by the canvas for the frame to report.
        const bool drawn = canvas->render() == Status::Ok;
        result = picking ? canvas->hitResult() != 0 : drawn;
    }
    // Nothing may keep pointers into the blocks freed below.
    canvas->setPaints(nullptr, 0);
    canvas->setStrokeStyles(nullptr, 0);
    freeDescriptor(fill);
    freeDescriptor(strokeGradient);
    freePatternPaint(fillPattern);
    freePatternPaint(strokePattern);
    freeStrokeStyle(stroke);
    if (failedAllocations() != failuresBefore) canvas->markOutOfMemory();
    canvas->setClip(whole[0], whole[1], whole[2], whole[3]);
    return result;
}

void emitPathStore(OutlineBuilder &builder, const PathStore &store) {
    if (store.commandCount == 0 || store.pointCount == 0 || store.failed) return;
    const Point *p = store.points;
    uint32_t used = 0;
    Point start = {0, 0};
    uint8_t previous = 0;
    bool open = false;  // a subpath is drawn and not closed
    auto closeForFill = [&]() {
        builder.canvas()->selectStroke(0);
        builder.lineTo(start.x, start.y);
        builder.canvas()->selectStroke(1);
    };
    for (uint32_t i = 0; i < store.commandCount; ++i) {
        uint8_t code = store.commands[i];
        uint32_t need = (uint32_t)pathCommandPoints(code);
        if (used + need > store.pointCount) break;
        switch (code) {
            case kPathMoveTo:
                if (open && previous != kPathClose) closeForFill();
                start = p[used];
                builder.moveTo(start.x, start.y);
                open = true;
                break;
            case kPathLineTo: builder.lineTo(p[used].x, p[used].y); break;
            case kPathCubicTo:
                builder.cubicTo(p[used].x, p[used].y, p[used + 1].x, p[used + 1].y, p[used + 2].x,
                                p[used + 2].y);
                break;
            case kPathQuadTo:
                builder.quadTo(p[used].x, p[used].y, p[used + 1].x, p[used + 1].y);
                break;
            case kPathClose: builder.lineTo(start.x, start.y); break;
            default: break;
        }
        used += need;
        previous = code;
    }
    if (open && previous != kPathClose) closeForFill();
}

// ---- ShapeElement ------------------------------------------------------------------

bool ShapeElement::draw(const Matrix *, int32_t, PropertySet *, Engine *engine) {
    bool drawn = drawLeaf(*this, engine, *this, shapeBox);
    // Markers come after the stroke, whether or not the shape itself met
    // the area.
    if ((markers[0] || markers[1] || markers[2]) && engine && !engine->picking) {
        PathStore scratch;
        if (const PathStore *outline = markerPath(scratch)) drawMarkers(*this, *outline, engine);
    }
    return drawn;
}

void ShapeElement::resolveReferences(const PropertySet *parent, Engine *engine, int32_t filter) {
    Element::resolveReferences(parent, engine, filter);
    if (!engine || filter != kFindAny) return;
    const SharedText *ids[3] = {&properties.markerStart, &properties.markerMid,
                                &properties.markerEnd};
    for (int i = 0; i < 3; ++i) {
        const char *id = ids[i]->get();
        markers[i] = id && *id ? asMarker(findElement(engine, id, kFindAny)) : nullptr;
    }
}

const PathStore *LineElement::markerPath(PathStore &scratch) const {
    if (!scratch.add(kPathMoveTo, {x1.value, y1.value}) ||
        !scratch.add(kPathLineTo, {x2.value, y2.value}))
        return nullptr;
    return &scratch;
}

namespace {

// An ellipse as SVG 2 gives it for markers: from its rightmost point,
// clockwise on screen, in four quarter arcs, closed.
const PathStore *ellipsePath(PathStore &out, Fixed cx, Fixed cy, Fixed rx, Fixed ry) {
    if (rx <= 0 || ry <= 0) return nullptr;
    const Fixed k = 18096;  // 0.5523: a quarter circle's control distance
    const Fixed kx = fixedMul(rx, k), ky = fixedMul(ry, k);
    const Point quarters[4][3] = {
        {{cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry}},
        {{cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy}},
        {{cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry}},
        {{cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy}},
    };
    if (!out.add(kPathMoveTo, {cx + rx, cy})) return nullptr;
    for (const auto &q : quarters)
        if (!out.add(kPathCubicTo, q)) return nullptr;
    return out.add(kPathClose, nullptr) ? &out : nullptr;
}

}  // namespace

const PathStore *CircleElement::markerPath(PathStore &scratch) const {
    return ellipsePath(scratch, cx.value, cy.value, r.value, r.value);
}

const PathStore *EllipseElement::markerPath(PathStore &scratch) const {
    return ellipsePath(scratch, cx.value, cy.value, rx.value, ry.value);
}

const PathStore *RectElement::markerPath(PathStore &scratch) const {
    const Fixed x0 = x.value, y0 = y.value, w = width.value, h = height.value;
    if (w <= 0 || h <= 0) return nullptr;
    Fixed a = rx.value < w / 2 ? rx.value : w / 2, b = ry.value < h / 2 ? ry.value : h / 2;
    if (a < 0) a = 0;
    if (b < 0) b = 0;
    const Fixed x1 = x0 + w, y1 = y0 + h;
    const Fixed ka = fixedMul(a, 18096), kb = fixedMul(b, 18096);
    // From the top edge's start, clockwise, a quarter arc at each rounded
    // corner.
    bool ok = scratch.add(kPathMoveTo, {x0 + a, y0});
    auto corner = [&](Point lineTo, Point c1, Point c2, Point end) {
        ok = ok && scratch.add(kPathLineTo, lineTo);
        if (a > 0 && b > 0) {
            const Point c[3] = {c1, c2, end};
            ok = ok && scratch.add(kPathCubicTo, c);
        }
    };
    corner({x1 - a, y0}, {x1 - a + ka, y0}, {x1, y0 + b - kb}, {x1, y0 + b});
    corner({x1, y1 - b}, {x1, y1 - b + kb}, {x1 - a + ka, y1}, {x1 - a, y1});
    corner({x0 + a, y1}, {x0 + a - ka, y1}, {x0, y1 - b + kb}, {x0, y1 - b});
    if (a > 0 && b > 0) {
        corner({x0, y0 + b}, {x0, y0 + b - kb}, {x0 + a - ka, y0}, {x0 + a, y0});
    }
    ok = ok && scratch.add(kPathClose, nullptr);
    return ok ? &scratch : nullptr;
}

const PathStore *PolyElement::markerPath(PathStore &scratch) const {
    for (int32_t i = 0; i < list.count; ++i)
        if (!scratch.add(i == 0 ? kPathMoveTo : kPathLineTo, list.points[i])) return nullptr;
    if (closed && list.count > 0 && !scratch.add(kPathClose, nullptr)) return nullptr;
    return &scratch;
}

void ShapeElement::updateGeometry(Engine *) {
    BoundingBox box = {0, 0, 0, 0};
    // A false return leaves the box at zeros, so an element without geometry does not keep the
    // boxes of an earlier update.
    if (!geometryBox(box)) {
        shapeBox = box;
        bbox = box;
        return;
    }
    // Saved before the same local is widened for the stroke, because gradients need the bare
    // geometry.
    shapeBox = box;
    addStrokeAllowance(box, properties);
    bbox = box;
}

namespace {

// Rounding of coverage rectangles: one pixel in from the mapped rectangle
// keeps clear of the flattened curves and the rasterizer's snapping.
constexpr Fixed kCoverMargin = kFixedOne;
// Geometry beyond this (device pixels) gets no covered rectangle.
constexpr int64_t kCoverReach = (int64_t)16384 * kFixedOne;

// A user-space rectangle [c - k, c + k] on both axes, or false when it
// would not fit in Fixed.
bool centred(Fixed cx, Fixed cy, int64_t kx, int64_t ky, BoundingBox &box) {
    int64_t v[4] = {(int64_t)cx - kx, (int64_t)cy - ky, (int64_t)cx + kx, (int64_t)cy + ky};
    for (int64_t x : v)
        if (x < INT32_MIN || x > INT32_MAX) return false;
    box = {(Fixed)v[0], (Fixed)v[1], (Fixed)v[2], (Fixed)v[3]};
    return true;
}

// `box` mapped by a matrix that keeps the axes, computed without wrapping;
// false when a side lies beyond the reach.
bool mapKept(const BoundingBox &box, const Matrix &m, BoundingBox &out) {
    int64_t x0 = (((int64_t)m.a * box.x0) >> 15) + m.e, x1 = (((int64_t)m.a * box.x1) >> 15) + m.e;
    int64_t y0 = (((int64_t)m.d * box.y0) >> 15) + m.f, y1 = (((int64_t)m.d * box.y1) >> 15) + m.f;
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    if (x0 <= -kCoverReach || y0 <= -kCoverReach || x1 >= kCoverReach || y1 >= kCoverReach)
        return false;
    out = {(Fixed)x0, (Fixed)y0, (Fixed)x1, (Fixed)y1};
    return true;
}

// Half the side of the square inscribed in a circle of radius r, rounded
// down (1/sqrt 2 is 0.70711).
int64_t inscribedHalf(Fixed r) { return ((int64_t)r * 46340) >> 16; }

}  // namespace

void ShapeElement::invalidate(const Matrix *parent, Engine *engine, bool force) {
    if (!engine) return;
    MovePairs &pairs = engine->movePairs;
    if (!pairs.pairing() || force) {
        Element::invalidate(parent, engine, force);
        return;
    }
    if (!changing(force, engine)) return;
    BoundingBox b = mapBox(bbox, ctm);
    CoveredShape s = {this, {b.x0, b.y0, b.x1, b.y1}, {0, 0, 0, 0}, 0};
    const PropertySet &set = properties;
    BoundingBox user;
    // Only a solid fill of one colour, drawn with the same alpha over
    // whatever lies beneath, paints a covered pixel the same wherever the
    // shape is; a stroke, a clip or mask, or a turned or skewed matrix
    // gives no covered rectangle.
    if (set.display != 0 && set.visibility != 2 && set.visibility != 3 && set.inClipContent != 1 &&
        set.clipPathRef == nullptr && set.maskRef == nullptr && !hasStroke(set) &&
        hasSolidFill(set) && ctm.b == 0 && ctm.c == 0 && coveredBox(user)) {
        BoundingBox g, c;
        if (mapKept(shapeBox, ctm, g) && mapKept(user, ctm, c) &&
            (int64_t)c.x1 - c.x0 > 2 * kCoverMargin && (int64_t)c.y1 - c.y0 > 2 * kCoverMargin) {
            s.covered = {c.x0 + kCoverMargin, c.y0 + kCoverMargin, c.x1 - kCoverMargin,
                         c.y1 - kCoverMargin};
            Color col = paintColor(set.fill, set.fillState, set);
            uint8_t alpha = alphaOf(set.fillOpacity, set.opacity);
            s.paint = (uint64_t)col.red << 24 | (uint64_t)col.green << 16 |
                      (uint64_t)col.blue << 8 | alpha | (uint64_t)set.optimizeSpeed << 32 |
                      (uint64_t)1 << 40;
        }
    }
    pairs.mark(s, engine->dirtyRects, engine->deviceArea);
}

// ---- rect --------------------------------------------------------------------------

using Rect = RectElement;
constexpr LengthAttribute<Rect> kRectLengths[] = {
    lengthAttribute(kAttrX, &Rect::x, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrY, &Rect::y, kAlongHeight, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrWidth, &Rect::width, kAlongWidth, kNonNegative, kMisreadKeeps),
    lengthAttribute(kAttrHeight, &Rect::height, kAlongHeight, kNonNegative, kMisreadKeeps),
    lengthAttribute(kAttrRx, &Rect::rx, kAlongWidth, kNonNegativeOrAuto, kMisreadKeeps),
    lengthAttribute(kAttrRy, &Rect::ry, kAlongHeight, kNonNegativeOrAuto, kMisreadKeeps),
};

bool RectElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    return loadWithAutoRadii(*this, kRectLengths, parser, parent, engine);
}

void *RectElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kRectLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

void RectElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kRectLengths, engine);
    copyAutoRadius(radiusCopy, rx, ry);
    if (width.value > 0 && rx.value > (width.value >> 1)) rx.value = width.value >> 1;
    if (height.value > 0 && ry.value > (height.value >> 1)) ry.value = height.value >> 1;
}

// Succeeds even for a rectangle without width or height; emitOutline is what keeps that from being
// drawn.
bool RectElement::geometryBox(BoundingBox &box) const {
    box = {x.value, y.value, wrapAdd(x.value, width.value), wrapAdd(y.value, height.value)};
    return true;
}

bool RectElement::coveredBox(BoundingBox &box) const {
    if (width.value <= 0 || height.value <= 0) return false;
    Fixed rxv = rx.value < 0 ? 0 : rx.value, ryv = ry.value < 0 ? 0 : ry.value;
    if (rxv > (width.value >> 1)) rxv = width.value >> 1;
    if (ryv > (height.value >> 1)) ryv = height.value >> 1;
    if (rxv == 0 || ryv == 0) rxv = ryv = 0;
    // The corner arcs pass through (r - r/sqrt 2) from each side: a
    // rectangle inset that far (0.29297 > 1 - 0.70711) lies inside them.
    int64_t ix = ((int64_t)rxv * 19200 + 0xffff) >> 16, iy = ((int64_t)ryv * 19200 + 0xffff) >> 16;
    int64_t v[4] = {(int64_t)x.value + ix, (int64_t)y.value + iy,
                    (int64_t)x.value + width.value - ix, (int64_t)y.value + height.value - iy};
    for (int64_t c : v)
        if (c < INT32_MIN || c > INT32_MAX) return false;
    if (v[0] >= v[2] || v[1] >= v[3]) return false;
    box = {(Fixed)v[0], (Fixed)v[1], (Fixed)v[2], (Fixed)v[3]};
    return true;
}

void RectElement::emitOutline(OutlineBuilder &builder) {
    // A rectangle of no width or height is not rendered at all (it would
    // otherwise stroke as a line).
    if (width.value <= 0 || height.value <= 0) return;
    Fixed rxv = rx.value < 0 ? 0 : rx.value, ryv = ry.value < 0 ? 0 : ry.value;
    Fixed left = x.value, top = y.value;
    Fixed right = wrapAdd(left, width.value), bottom = wrapAdd(top, height.value);
    // Limits local copies again, as the fields may have been changed through animatedValuePointer
    // since they were resolved. With width 100 an rx of 80 becomes 50, and the straight part of
    // the top edge shrinks to nothing.
    if (rxv > (width.value >> 1)) rxv = width.value >> 1;
    if (ryv > (height.value >> 1)) ryv = height.value >> 1;
    // One zero radius is enough to make all the corners square.
    if (rxv == 0 || ryv == 0) {
        builder.addRect(left, top, right, bottom, 0, 0);
        return;
    }
    // From the end of the top-left corner, clockwise, as SVG defines the
    // rounded rectangle's path (dashes start there).
    Fixed l2 = wrapAdd(left, rxv), r2 = wrapSub(right, rxv);
    Fixed t2 = wrapAdd(top, ryv), b2 = wrapSub(bottom, ryv);
    // The last quarter ends at this same point, so the contour needs no closing line.
    builder.moveTo(l2, top);
    builder.lineTo(r2, top);
    builder.quarterArc({r2, top}, {right, top}, {right, t2});
    builder.lineTo(right, b2);
    builder.quarterArc({right, b2}, {right, bottom}, {r2, bottom});
    builder.lineTo(l2, bottom);
    builder.quarterArc({l2, bottom}, {left, bottom}, {left, b2});
    builder.lineTo(left, t2);
    builder.quarterArc({left, t2}, {left, top}, {l2, top});
}

// ---- circle ------------------------------------------------------------------------

using Circle = CircleElement;
constexpr LengthAttribute<Circle> kCircleLengths[] = {
    lengthAttribute(kAttrCx, &Circle::cx, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrCy, &Circle::cy, kAlongHeight, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrR, &Circle::r, kAlongDiagonal, kNonNegative, kMisreadKeeps),
};

bool CircleElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    bool ok = readAttributes(this, parser, engine, [&](const AttributeNode *n) -> int {
        return readLengthAttribute(*this, kCircleLengths, parser, n, engine);
    });
    if (!ok) return false;
    finishLeafLoad(this, parser, parent, engine);
    return true;
}

void *CircleElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kCircleLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

void CircleElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kCircleLengths, engine);
}

bool CircleElement::geometryBox(BoundingBox &box) const {
    box = {wrapSub(cx.value, r.value), wrapSub(cy.value, r.value), wrapAdd(cx.value, r.value),
           wrapAdd(cy.value, r.value)};
    return true;
}

bool CircleElement::coveredBox(BoundingBox &box) const {
    if (r.value <= 0) return false;
    return centred(cx.value, cy.value, inscribedHalf(r.value), inscribedHalf(r.value), box);
}

void CircleElement::emitOutline(OutlineBuilder &builder) {
    if (r.value <= 0) return;
    emitEllipseFromRight(builder, cx.value, cy.value, r.value, r.value);
}

// ---- ellipse -----------------------------------------------------------------------

using Ellipse = EllipseElement;
constexpr LengthAttribute<Ellipse> kEllipseLengths[] = {
    lengthAttribute(kAttrCx, &Ellipse::cx, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrCy, &Ellipse::cy, kAlongHeight, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrRx, &Ellipse::rx, kAlongWidth, kNonNegativeOrAuto, kMisreadKeeps),
    lengthAttribute(kAttrRy, &Ellipse::ry, kAlongHeight, kNonNegativeOrAuto, kMisreadKeeps),
};

bool EllipseElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    return loadWithAutoRadii(*this, kEllipseLengths, parser, parent, engine);
}

void *EllipseElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kEllipseLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

void EllipseElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kEllipseLengths, engine);
    copyAutoRadius(radiusCopy, rx, ry);
}

bool EllipseElement::geometryBox(BoundingBox &box) const {
    box = {wrapSub(cx.value, rx.value), wrapSub(cy.value, ry.value), wrapAdd(cx.value, rx.value),
           wrapAdd(cy.value, ry.value)};
    return true;
}

bool EllipseElement::coveredBox(BoundingBox &box) const {
    if (rx.value <= 0 || ry.value <= 0) return false;
    return centred(cx.value, cy.value, inscribedHalf(rx.value), inscribedHalf(ry.value), box);
}

void EllipseElement::emitOutline(OutlineBuilder &builder) {
    // Both radii are needed for anything to be rendered.
    if (rx.value <= 0 || ry.value <= 0) return;
    emitEllipseFromRight(builder, cx.value, cy.value, rx.value, ry.value);
}

// ---- line --------------------------------------------------------------------------

using Line = LineElement;
constexpr LengthAttribute<Line> kLineLengths[] = {
    lengthAttribute(kAttrX1, &Line::x1, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrY1, &Line::y1, kAlongHeight, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrX2, &Line::x2, kAlongWidth, kAnyLength, kMisreadKeeps),
    lengthAttribute(kAttrY2, &Line::y2, kAlongHeight, kAnyLength, kMisreadKeeps),
};

bool LineElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    bool ok = readAttributes(this, parser, engine, [&](const AttributeNode *n) -> int {
        return readLengthAttribute(*this, kLineLengths, parser, n, engine);
    });
    if (!ok) return false;
    finishLeafLoad(this, parser, parent, engine);
    return true;
}

void *LineElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kLineLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

void LineElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kLineLengths, engine);
}

bool LineElement::geometryBox(BoundingBox &box) const {
    // The ends may come in any order, but culling needs the smaller edge first: a line from 30,5
    // to 10,20 gives the box 10,5 to 30,20.
    box = {x1.value < x2.value ? x1.value : x2.value, y1.value < y2.value ? y1.value : y2.value,
           x1.value > x2.value ? x1.value : x2.value, y1.value > y2.value ? y1.value : y2.value};
    return true;
}

// The two points make one open segment. It is only stroked, because fills() is false for a line
// and drawLeaf drops the paint.
void LineElement::emitOutline(OutlineBuilder &builder) {
    builder.moveTo(x1.value, y1.value);
    builder.lineTo(x2.value, y2.value);
}

// ---- polyline, polygon ---------------------------------------------------------------

PolyElement::~PolyElement() { release(list.points); }

void *PolyElement::animatedValuePointer(int32_t id) {
    if (id == kAttrPoints) return &list;
    return Element::animatedValuePointer(id);
}

bool PolyElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    char tag[16];
    closed = parser->tagName(tag, (int32_t)sizeof tag) && std::strcmp(tag, "polygon") == 0 ? 1 : 0;
    bool ok = readAttributes(this, parser, engine, [&](const AttributeNode *n) -> int {
        if (n->id != kAttrPoints) return 0;
        const char *v = valueOf(parser, n, engine);
        if (!v) return -1;
        release(list.points);
        list.count = 0;
        bool tooMany = false;
        list.points = parsePointList(v, list.count, geometryPointsLeft(engine), tooMany);
        if (!list.points) list.count = 0;
        list.capacity = list.count;
        if (tooMany && engine->refusal == nullptr) engine->refusal = kTooManyPointsText;
        if (tooMany || !chargeGeometry(engine, list.count, list.count)) {
            release(list.points);
            list.points = nullptr;
            list.count = list.capacity = 0;
            return -1;
        }
        return 1;
    });
    if (!ok) return false;
    finishLeafLoad(this, parser, parent, engine);
    return true;
}

bool PolyElement::geometryBox(BoundingBox &box) const {
    const Point *points = list.points;
    if (!points || list.count <= 0) return false;
    box = {points[0].x, points[0].y, points[0].x, points[0].y};
    for (int32_t i = 1; i < list.count; ++i) unionBox(box, points[i]);
    return true;
}

void PolyElement::emitOutline(OutlineBuilder &builder) {
    // SVG draws a poly only from its second point on.
    if (!list.points || list.count < 2) return;
    builder.addPolyline(list.points, list.count, closed != 0);
}

// ---- path ----------------------------------------------------------------------------

void *PathElement::animatedValuePointer(int32_t id) {
    if (id == kAttrD) return &path;
    return Element::animatedValuePointer(id);
}

bool PathElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    bool ok = readAttributes(this, parser, engine, [&](const AttributeNode *n) -> int {
        if (n->id == kAttrD) {
            const char *v = valueOf(parser, n, engine);
            if (!v) return -1;
            // Data with an error draws what came before the error, as SVG
            // has it; a store that could not grow fails the path. The store
            // may hold no more than the document has left; meeting that
            // bound refuses the document.
            path.pointLimit = storeLimit(geometryPointsLeft(engine));
            path.commandLimit = storeLimit(geometrySegmentsLeft(engine));
            const bool parsed = parsePathData(v, path) != PathParseResult::kFailed && !path.failed;
            path.pointLimit = path.commandLimit = PathStore::kDefaultPointLimit;
            if (path.limitHit != PathStore::kNoLimit && engine->refusal == nullptr)
                engine->refusal = path.limitHit == PathStore::kPointLimit ? kTooManyPointsText
                                                                          : kTooManySegmentsText;
            if (!parsed || !chargeGeometry(engine, path.pointCount, path.commandCount)) {
                path.clear();
                return -1;
            }
            return 1;
        }
        if (n->id == kAttrPathLength) {
            const char *v = valueOf(parser, n, engine);
            if (!v) return -1;
            Fixed f;
            if (scanNumber(v, f)) pathLength = f;
            return 1;
        }
        return 0;
    });
    if (!ok) return false;
    if (pathLength > 0 && !path.empty()) {
        Fixed measured =
            measurePathStore(path.points, path.pointCount, path.commands, path.commandCount);
        if (measured > 0) {
            int64_t s = ((int64_t)measured << 15) / pathLength;
            pathLengthScale = s > 0x7fffffff ? 0x7fffffff : (Fixed)s;
        }
    }
    finishLeafLoad(this, parser, parent, engine);
    return true;
}

bool PathElement::geometryBox(BoundingBox &box) const {
    if (path.commandCount == 0 || path.pointCount == 0) return false;
    box = {path.points[0].x, path.points[0].y, path.points[0].x, path.points[0].y};
    // Includes the control points of curves. A Bezier curve stays within the hull of its points,
    // so the box may be larger than the path but does not cut it off.
    for (uint32_t i = 1; i < path.pointCount; ++i) unionBox(box, path.points[i]);
    return true;
}

void PathElement::emitOutline(OutlineBuilder &builder) { emitPathStore(builder, path); }

}  // namespace tessel
