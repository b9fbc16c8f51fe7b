#include "model/gradient.h"
#include "model/stylesheet.h"

#include <cstring>
#include <new>

#include "xml/xml.h"
#include "model/animation.h"
#include "model/engine.h"
#include "model/length_attributes.h"
#include "model/references.h"
#include "model/tree.h"
#include "platform/platform.h"
#include "model/shape_paint.h"

namespace tessel {

namespace {

// Entry of a Length as the gradient uses it: the number as written for
// objectBoundingBox (percentages as fractions), the resolved value else.
Fixed coordinate(const Length &l, bool bbox) { return bbox ? l.number : l.value; }

// The linear part of a gradient's matrix with 30 fraction bits: the
// products of the vector, the gradientTransform and the box lose nothing a
// small gradient space needs (in Fixed a vector of a few thousandths of a
// thin box rounds to nothing).
struct WideLinear {
    int64_t a, c, b, d;

    explicit WideLinear(const Matrix &m)
        : a((int64_t)m.a * 32768),
          c((int64_t)m.c * 32768),
          b((int64_t)m.b * 32768),
          d((int64_t)m.d * 32768) {}
    // This map, then `next`.
    void then(const Matrix &next) {
        auto term = [](Fixed s, int64_t v) { return (__int128)s * v; };
        auto fit = [](__int128 v) {
            v /= 32768;
            const __int128 limit = (__int128)1 << 62;
            return (int64_t)(v > limit ? limit : v < -limit ? -limit : v);
        };
        int64_t ra = fit(term(next.a, a) + term(next.c, b));
        int64_t rc = fit(term(next.a, c) + term(next.c, d));
        int64_t rb = fit(term(next.b, a) + term(next.d, b));
        int64_t rd = fit(term(next.b, c) + term(next.d, d));
        a = ra, c = rc, b = rb, d = rd;
    }
};

// The linear part rescaled into the paint's gradient space (the vector
// spans 1638.4 units there, a radius 819.2: `factor` / 32768 of the vector
// units) and by 2^shift more, so that the largest entry keeps 30 bits; the
// answer is the shift, which the paint takes out again after inverting.
int32_t rescaleLinear(Matrix &m, const WideLinear &l, int32_t factor) {
    const int64_t entries[4] = {l.a, l.b, l.c, l.d};
    __int128 most = 0;
    for (int64_t v : entries) {
        __int128 s = (__int128)v * factor;
        if (s < 0) s = -s;
        if (s > most) most = s;
    }
    // Entry = v factor 2^shift / 2^30, at most 2^30.
    int32_t shift = 0;
    while (most > 0 && shift < 30 && (most << (shift + 1)) < ((__int128)1 << 60)) ++shift;
    auto scaled = [factor, shift](int64_t v) {
        __int128 s = (__int128)v * factor * ((__int128)1 << shift);
        const __int128 half = (__int128)1 << 29;
        s = s >= 0 ? (s + half) >> 30 : -((-s + half) >> 30);
        if (s > 0x7fffffff) s = 0x7fffffff;
        if (s < -0x7fffffff) s = -0x7fffffff;
        return (Fixed)s;
    };
    m.a = scaled(l.a);
    m.b = scaled(l.b);
    m.c = scaled(l.c);
    m.d = scaled(l.d);
    return shift;
}

uint8_t clampByte(int64_t v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

// ---- stop ----------------------------------------------------------------------------

bool StopElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *n = list; n && ok; n = n->next) {
        if (n->id != kAttrOffset) {
            ok = parseCommonAttribute(this, parser, n, engine);
            continue;
        }
        // A number or a percentage; anything else (a unit, junk) is invalid
        // and the offset stays 0.
        const char *v = attributeValue(parser, n, engine);
        Fixed f = 0;
        const char *p = v ? skipWhitespace(v) : "";
        if (canStartNumber(*p) && scanNumber(p, f)) {
            p = skipWhitespace(p);
            if (*p == '%') {
                f = f / 100;
                p = skipWhitespace(p + 1);
            }
            if (*p) f = 0;
        }
        if (f < 0) f = 0;
        if (f > kFixedOne) f = kFixedOne;
        offset = f;
    }
    XmlParser::releaseAttributes(list);
    if (!ok) return false;
    // The cascade from the gradient, then animations and the like.
    finishLeafLoad(this, parser, parent, engine);
    changed = 1;
    return true;
}

// Hands out the field itself, so a value written through it skips the clamp in load;
// buildStopTable limits the offset again when it converts it.
void *StopElement::animatedValuePointer(int32_t id) {
    if (id == kAttrOffset) return &offset;
    return Element::animatedValuePointer(id);
}

void StopElement::attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                                   Engine *engine) {
    // Tells the owning gradient's next updateAnimations that its table no longer matches this
    // stop.
    changed = 1;
    Element::attributeChanged(flags, parent, id, engine);
}

// ---- gradients -----------------------------------------------------------------------

GradientElement::~GradientElement() {
    freeOwnStops();
    release(href);
    // The entries hang off `data`, so they have to be released before it.
    if (data) {
        release(data->stops);
        release(data);
    }
}

// Deletes the list only when it is the gradient's own. Borrowed stops belong to the gradient they
// came from, and deleting them here would free them twice; for those just the pointer is dropped.
void GradientElement::freeOwnStops() {
    if (stopsState == kGradientSpecified) {
        Element *s = stops;
        while (s) {
            Element *n = s->next;
            delete s;
            s = n;
        }
    }
    stops = nullptr;
    stopCount = 0;
}

namespace {

GradientElement *asGradient(Element *e) {
    return e && (e->kind == kKindLinearGradient || e->kind == kKindRadialGradient)
               ? static_cast<GradientElement *>(e)
               : nullptr;
}

void hrefResolved(Engine *engine, Element *owner, Element *, int32_t, uint32_t) {
    if (GradientElement *g = asGradient(owner)) g->settleHref(engine);
}

}  // namespace

void GradientElement::takeOver(const GradientElement &ref, Engine *engine) {
    if (ref.kind == kind) copyCoordinates(ref);
    if (unitsState != kGradientSpecified) {
        gradientUnits = ref.gradientUnits;
        unitsState = ref.unitsState;
    }
    if (spreadState != kGradientSpecified) {
        spreadMethod = ref.spreadMethod;
        spreadState = ref.spreadState;
    }
    if (transformState != kGradientSpecified) {
        gradientTransform = ref.gradientTransform;
        transformState = ref.transformState;
    }
    if (stopsState != kGradientSpecified) {
        stops = ref.stops;
        stopCount = ref.stopCount;
        stopSource = ref.stopSource ? ref.stopSource : const_cast<GradientElement *>(&ref);
        if (!stops) stopSource = nullptr;
    }
    // Units taken over change what the lengths resolve against.
    resolveViewportLengths(engine, kChangedLoading);
    buildStopTable();
}

void GradientElement::settleHref(Engine *engine) {
    if (hrefSettled) return;
    // The chain of references, followed without recursion. Each gradient
    // takes over from the next once that one has, from the far end back, so
    // a long chain costs its length once.
    GradientElement *inlineChain[16];
    GradientElement **chain = inlineChain;
    int32_t count = 0, capacity = 16;
    GradientElement *end = nullptr;  // what the last of the chain names, settled
    int32_t cycle = -1;              // where the last of the chain names one before it
    for (GradientElement *g = this;;) {
        if (count == capacity) {
            auto *grown = static_cast<GradientElement **>(
                allocate((size_t)capacity * 2 * sizeof(GradientElement *)));
            if (!grown) break;  // the rest of the chain takes nothing
            std::memcpy(grown, chain, (size_t)count * sizeof *chain);
            if (chain != inlineChain) release(chain);
            chain = grown;
            capacity *= 2;
        }
        chain[count++] = g;
        g->visiting = 1;
        GradientElement *next =
            g->href ? asGradient(findDefinition(engine, g->href, kFindResources)) : nullptr;
        if (!next) break;
        if (next->visiting) {
            for (int32_t i = 0; i < count; ++i)
                if (chain[i] == next) cycle = i;
            break;
        }
        if (next->hrefSettled) {
            end = next;
            break;
        }
        g = next;
    }
    // In a cycle each gradient looks along the cycle up to itself: the last
    // one takes from the others as they are, and every one before it from
    // its settled successor, which holds what lies further on.
    if (cycle >= 0) {
        GradientElement *last = chain[count - 1];
        for (int32_t i = cycle; i < count - 1; ++i) last->takeOver(*chain[i], engine);
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        GradientElement *g = chain[i];
        const GradientElement *from = i < count - 1 ? chain[i + 1] : end;
        if (from) g->takeOver(*from, engine);
        g->visiting = 0;
        g->hrefSettled = 1;
    }
    if (chain != inlineChain) release(chain);
}

bool GradientElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    viewport = engine ? engine->buildingSvg : nullptr;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    // Common attributes first, in document order.
    for (AttributeNode *n = list; n && ok; n = n->next) {
        switch (n->id) {
            case kAttrXlinkHref: {
                const char *v = attributeValue(parser, n, engine);
                char *id = v ? copyHrefId(v) : nullptr;
                // Trailing whitespace is not part of the id.
                if (id) {
                    size_t len = std::strlen(id);
                    while (len && isSpace(id[len - 1])) id[--len] = 0;
                }
                // An empty reference names nothing.
                if (!id || !id[0]) {
                    release(id);
                    break;
                }
                release(href);
                href = id;
                hrefSettled = 0;
                // Settled once the document is built: it may name a gradient
                // defined later.
                if (!deferReference(engine, this, id, std::strlen(id), kFindResources, 0,
                                    hrefResolved))
                    hrefSettled = 1;
                break;
            }
            case kAttrGradientUnits: {
                const char *v = attributeValue(parser, n, engine);
                int u = v ? parseUnits(v) : 0;
                gradientUnits = (uint8_t)(u == 0 ? kUnitsObjectBoundingBox : u);
                unitsState = kGradientSpecified;
                break;
            }
            case kAttrSpreadMethod: {
                const char *v = attributeValue(parser, n, engine);
                int s = v ? parseSpreadMethod(v) : 0;
                spreadMethod = (uint8_t)(s == 0 ? 1 : s);
                spreadState = kGradientSpecified;
                break;
            }
            case kAttrGradientTransform: {
                // An empty list is the identity; an invalid one is ignored.
                const char *v = attributeValue(parser, n, engine);
                Matrix m = kIdentityMatrix;
                if (v && !parseTransformList(v, engine ? engine->sharedTables : nullptr, m)) break;
                gradientTransform = m;
                transformState = kGradientSpecified;
                break;
            }
            default:
                // The class's own coordinates wait for the second pass.
                if (!isCoordinate(n->id)) ok = parseCommonAttribute(this, parser, n, engine);
                break;
        }
    }
    if (ok && parent) inheritProperties(parent, 0);
    // Then the class's own coordinates.
    for (AttributeNode *n = list; n && ok; n = n->next)
        if (isCoordinate(n->id) && parseCoordinate(n->id, attributeValue(parser, n, engine)) < 0)
            ok = false;
    XmlParser::releaseAttributes(list);
    if (!ok) return false;
    if (!loadStops(parser, engine)) return false;
    for (AnimationElement *a = animations; a; a = a->next)
        a->prepare(this, kChangedLoading, engine);
    if (animations) animating = 1;
    resolveViewportLengths(engine, kChangedLoading);
    buildStopTable();
    return true;
}

bool GradientElement::loadStops(XmlParser *parser, Engine *engine) {
    if (!parser->hasChildElements()) return true;
    if (!parser->enterChildren()) return false;
    bool ok = true;
    StopElement *last = nullptr;
    if (parser->positioned() && parser->current() != 0) {
        do {
            char tag[32];
            if (!parser->tagName(tag, (int32_t)sizeof tag)) continue;
            if (std::strstr(tag, "animate") || std::strstr(tag, "set")) {
                // An animation of the gradient (or of the element it names).
                AnimationElement *a = createAnimation(tag, engine);
                if (!a) continue;
                Element *target = a->parse(this, parser, engine);
                if (target)
                    target->appendAnimation(a);
                else
                    delete a;
                continue;
            }
            if (std::strcmp(tag, "stop") != 0) continue;
            auto *stop = new StopElement();
            if (!stop) {
                ok = false;
                break;
            }
            stop->viewport = viewport;
            bool loaded;
            {
                StyleScope style(engine, parser, tag, stop);
                loaded = stop->load(parser, &properties, engine);
            }
            if (!loaded) {
                delete stop;
                ok = false;
                break;
            }
            if (stopsState != kGradientSpecified) {
                // The first own stop replaces a borrowed list.
                stops = nullptr;
                stopCount = 0;
                stopSource = nullptr;
                stopsState = kGradientSpecified;
                last = nullptr;
            }
            if (last)
                last->next = stop;
            else
                stops = stop;
            last = stop;
            ++stopCount;
        } while (parser->nextElement());
    }
    parser->leaveChildren();
    return ok;
}

// Packs the stops, own or borrowed, into the byte table used for painting. With no stops the count
// drops to 0 but the array is kept; a failed allocation likewise leaves no usable table. In both
// cases buildPaintDescriptor returns null.
void GradientElement::buildStopTable() {
    if (!stops || stopCount <= 0) {
        if (data) data->stopCount = 0;
        return;
    }
    if (!data) {
        data = (GradientData *)allocate(sizeof(GradientData));
        if (!data) return;
        std::memset(data, 0, sizeof *data);
        data->kind = kind == kKindRadialGradient ? 3 : 2;
        data->transformStorage = kIdentityColorTransform;
        data->colorTransform = &data->transformStorage;
    }
    data->matrix = &matrix;
    data->spread = spreadMethod;
    // The array is reused while the number of stops stays the same, so an animated stop costs no
    // allocation per rebuild. The count is zeroed before the allocation is checked, so it does not
    // claim entries that do not exist.
    if (data->stopCount != stopCount || !data->stops) {
        release(data->stops);
        data->stops = (GradientStopEntry *)allocate(sizeof(GradientStopEntry) * (size_t)stopCount);
        data->stopCount = 0;
        if (!data->stops) return;
    }
    int32_t i = 0;
    uint32_t previous = 0;
    for (Element *s = stops; s && i < stopCount; s = s->next, ++i) {
        auto *stop = static_cast<StopElement *>(s);
        // Converts to 0..255, dropping the fraction: an offset of 0.5 is 16384 * 255 / 32768 =
        // 127. With stops at 0.75 and then 0.5, the values 191 and 127 become 191 and 191.
        int64_t o = ((int64_t)stop->offset * 255) >> 15;
        uint32_t off = (uint32_t)(o < 0 ? 0 : o > 255 ? 255 : o);
        // Offsets never run backwards.
        if (off < previous) off = previous;
        previous = off;
        GradientStopEntry &e = data->stops[i];
        e.offset = off;
        e.red = stop->properties.stopColor.red;
        e.green = stop->properties.stopColor.green;
        e.blue = stop->properties.stopColor.blue;
        e.alpha = clampByte(((int64_t)clampOpacity(stop->properties.stopOpacity) * 255) >> 15);
        stop->changed = 0;
    }
    // Counts the entries really written, which is fewer than stopCount if the chain ends early.
    data->stopCount = i;
}

PaintDescriptor *GradientElement::buildPaintDescriptor(const BoundingBox &shapeBox,
                                                       const Matrix &ctm, uint8_t alpha) {
    if (!data || data->stopCount <= 0 || !data->stops) return nullptr;
    Fixed w = wrapSub(shapeBox.x1, shapeBox.x0), h = wrapSub(shapeBox.y1, shapeBox.y0);
    // A box without area has no objectBoundingBox space to paint in.
    if (bboxUnits() && (w <= 0 || h <= 0)) return nullptr;
    Matrix box = {w, 0, shapeBox.x0, 0, h, shapeBox.y0};
    buildPaintData(box);
    ColorTransform ct = kIdentityColorTransform;
    ct.alphaScale = (int16_t)(alpha == 255 ? 256 : alpha);
    data->transformStorage = ct;
    Point focal = transformPoint(ctm, Point{data->focalX, data->focalY});
    return makeGradientDescriptor(data->kind == 3, matrix, matrixShift, ct, data->stops,
                                  data->stopCount, spreadMethod, focal.x, focal.y);
}

// Looks at the gradient itself first, then at its own stops for the three filters that reach that
// deep. Borrowed stops are left out, because they are found through the gradient that owns them.
Element *GradientElement::findById(const char *id, int32_t filter) {
    if (Element *self = Element::findById(id, filter)) return self;
    if (stopsState != kGradientSpecified) return nullptr;
    if (filter != kFindAny && filter != kFindDeep && filter != kFindAnimation) return nullptr;
    for (Element *s = stops; s; s = s->next)
        if (Element *found = s->findById(id, filter)) return found;
    return nullptr;
}

// Passes the new properties down to own stops and marks them, so the next updateAnimations
// rebuilds the table with the new colours. Borrowed stops take their cascade from their owner, and
// inheriting here would overwrite it.
void GradientElement::inheritProperties(const PropertySet *parent, int32_t flag) {
    Element::inheritProperties(parent, flag);
    if (stopsState != kGradientSpecified) return;
    for (Element *s = stops; s; s = s->next) {
        s->inheritProperties(&properties, 0);
        static_cast<StopElement *>(s)->changed = 1;
    }
}

// Samples the gradient and its own stops and returns the highest result among them. The table is
// rebuilt once, after the loop, however many stops changed.
int32_t GradientElement::updateAnimations(int32_t time, Engine *engine) {
    int32_t result = Element::updateAnimations(time, engine);
    bool rebuild = false;
    if (stopsState == kGradientSpecified) {
        for (Element *s = stops; s; s = s->next) {
            int32_t r = s->updateAnimations(time, engine);
            if (r > result) result = r;
            if (static_cast<StopElement *>(s)->changed) rebuild = true;
        }
    } else if (stopSource) {
        // Borrowed stops are sampled by their owner; follow their changes.
        for (Element *s = stops; s; s = s->next)
            if (s->animations) rebuild = true;
    }
    if (rebuild) buildStopTable();
    if (result >= 1) animating = 1;
    return result;
}

void *GradientElement::animatedValuePointer(int32_t id) {
    switch (id) {
        case kAttrSpreadMethod: return &spreadMethod;
        case kAttrGradientTransform:
        case kTransformCode: return &gradientTransform;
        default: return Element::animatedValuePointer(id);
    }
}

// The latest end among the gradient and its own stops; `indefinite` is passed through them all, so
// each can report into it.
int32_t GradientElement::animationEnd(bool &indefinite) {
    int32_t end = Element::animationEnd(indefinite);
    if (stopsState == kGradientSpecified) {
        for (Element *s = stops; s; s = s->next) {
            int32_t e = s->animationEnd(indefinite);
            if (e > end) end = e;
        }
    }
    return end;
}

void GradientElement::attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                                       Engine *engine) {
    if (id == kAttrSpreadMethod) {
        // An animation writes through the pointer from animatedValuePointer without a range check,
        // so the value is checked here before it reaches the paint data.
        if (spreadMethod < 1 || spreadMethod > 3) spreadMethod = 1;
        if (data) data->spread = spreadMethod;
        return;
    }
    // gradientTransform is read afresh whenever buildPaintData runs, so nothing derived from it
    // needs updating here.
    if (id == kAttrGradientUnits || id == kAttrGradientTransform) return;
    Element::attributeChanged(flags, parent, id, engine);
}

// ---- linearGradient ---------------------------------------------------------------

using Linear = LinearGradientElement;
constexpr LengthAttribute<Linear> kLinearLengths[] = {
    lengthAttribute(kAttrX1, &Linear::x1, kAlongWidth, &Linear::x1State, kGradientSpecified),
    lengthAttribute(kAttrY1, &Linear::y1, kAlongHeight, &Linear::y1State, kGradientSpecified),
    lengthAttribute(kAttrX2, &Linear::x2, kAlongWidth, &Linear::x2State, kGradientSpecified),
    lengthAttribute(kAttrY2, &Linear::y2, kAlongHeight, &Linear::y2State, kGradientSpecified),
};

int LinearGradientElement::parseCoordinate(AttributeId id, const char *value) {
    const LengthAttribute<Linear> *row = findLengthAttribute(kLinearLengths, id);
    return row ? readLengthText(*this, *row, value) : 0;
}

bool LinearGradientElement::isCoordinate(AttributeId id) const {
    return findLengthAttribute(kLinearLengths, id) != nullptr;
}

void LinearGradientElement::copyCoordinates(const GradientElement &from) {
    copyUnsetLengthAttributes(*this, static_cast<const Linear &>(from), kLinearLengths);
}

void *LinearGradientElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kLinearLengths, id)) return l;
    return GradientElement::animatedValuePointer(id);
}

void LinearGradientElement::resolveViewportLengths(Engine *engine, int32_t) {
    if (gradientUnits != kUnitsUserSpaceOnUse || !engine) return;
    resolveLengthAttributes(*this, kLinearLengths, engine);
}

void LinearGradientElement::buildPaintData(const Matrix &box) {
    bool bbox = bboxUnits();
    Fixed ax = coordinate(x1, bbox), ay = coordinate(y1, bbox);
    Fixed dx = wrapSub(coordinate(x2, bbox), ax), dy = wrapSub(coordinate(y2, bbox), ay);
    // Vector space: x along the gradient vector (one unit = the whole
    // vector), y across it, origin at the vector's middle.
    Matrix m = {dx, wrapNeg(dy), wrapAdd(ax, dx >> 1), dy, dx, wrapAdd(ay, dy >> 1)};
    WideLinear linear(m);
    multiply(m, gradientTransform, m);
    linear.then(gradientTransform);
    if (bbox) {
        multiply(m, box, m);
        linear.then(box);
    }
    // The paint's gradient space spans the vector with 1638.4 units.
    matrixShift = rescaleLinear(m, linear, 20);
    matrix = m;
    if (data) data->matrix = &matrix;
}

// ---- radialGradient ---------------------------------------------------------------

using Radial = RadialGradientElement;
// An animated focus starts from its own value, which is the centre's while
// it is unset.
constexpr LengthAttribute<Radial> kRadialLengths[] = {
    lengthAttribute(kAttrCx, &Radial::cx, kAlongWidth, &Radial::cxState, kGradientSpecified),
    lengthAttribute(kAttrCy, &Radial::cy, kAlongHeight, &Radial::cyState, kGradientSpecified),
    lengthAttribute(kAttrR, &Radial::r, kAlongDiagonal, &Radial::rState, kGradientSpecified),
    lengthAttribute(kAttrFx, &Radial::fx, kAlongWidth, &Radial::fxState, kGradientSpecified,
                    &Radial::cx),
    lengthAttribute(kAttrFy, &Radial::fy, kAlongHeight, &Radial::fyState, kGradientSpecified,
                    &Radial::cy),
};

int RadialGradientElement::parseCoordinate(AttributeId id, const char *value) {
    const LengthAttribute<Radial> *row = findLengthAttribute(kRadialLengths, id);
    return row ? readLengthText(*this, *row, value) : 0;
}

bool RadialGradientElement::isCoordinate(AttributeId id) const {
    return findLengthAttribute(kRadialLengths, id) != nullptr;
}

void RadialGradientElement::copyCoordinates(const GradientElement &from) {
    copyUnsetLengthAttributes(*this, static_cast<const Radial &>(from), kRadialLengths);
}

void *RadialGradientElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kRadialLengths, id)) return l;
    return GradientElement::animatedValuePointer(id);
}

void RadialGradientElement::resolveViewportLengths(Engine *engine, int32_t) {
    if (gradientUnits != kUnitsUserSpaceOnUse || !engine) return;
    resolveLengthAttributes(*this, kRadialLengths, engine);
}

void RadialGradientElement::buildPaintData(const Matrix &box) {
    bool bbox = bboxUnits();
    Fixed ccx = coordinate(cx, bbox), ccy = coordinate(cy, bbox);
    Fixed radius = coordinate(r, bbox);
    if (radius < 0) radius = 0;
    // An unset focus lies on the centre.
    Point focal = {fxState == kGradientSpecified ? coordinate(fx, bbox) : ccx,
                   fyState == kGradientSpecified ? coordinate(fy, bbox) : ccy};
    // Circle space: the unit circle is the gradient's circle.
    Matrix m = {radius, 0, ccx, 0, radius, ccy};
    WideLinear linear(m);
    multiply(m, gradientTransform, m);
    linear.then(gradientTransform);
    focal = transformPoint(gradientTransform, focal);
    if (bbox) {
        multiply(m, box, m);
        linear.then(box);
        focal = transformPoint(box, focal);
    }
    // The paint's circle has radius 819.2.
    matrixShift = rescaleLinear(m, linear, 40);
    matrix = m;
    if (data) {
        data->matrix = &matrix;
        data->focalX = focal.x;
        data->focalY = focal.y;
    }
}

}  // namespace tessel
