// Presentation properties: the attributes every element understands, the
// property and style parsers, and the cascade from parent to child.
#include <cstring>

#include "document/loader.h"
#include "xml/xml.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/tree.h"
#include "platform/platform.h"

namespace tessel {

namespace {

bool isTransformName(AttributeId id) {
    switch (id) {
        case kAttrTransform: case kAttrTranslate: case kAttrRotate: case kAttrSkewX:
        case kAttrSkewY: case kAttrScale: case kAttrMatrix: return true;
        default: return false;
    }
}

bool inherits(uint8_t state) { return (state & (kStateInherit | kStateFromParent)) != 0; }

const char *trimLeft(const char *t) { return skipWhitespace(t); }

bool trimmedIs(const char *text, const char *keyword) {
    const char *b = skipWhitespace(text);
    size_t n = strlen(keyword);
    if (strncmp(b, keyword, n) != 0) return false;
    return *skipWhitespace(b + n) == 0;
}

void parsePaintProperty(PaintValue &value, uint8_t &kind, uint8_t &state, Engine *engine,
                        const char *text) {
    const char *t = trimLeft(text);
    // The keywords are told apart by their first byte before comparing.
    if (t[0] == 'c' && trimmedIs(t, "currentColor")) {
        kind = kPaintColor;
        state = kStateCurrentColor;
        return;
    }
    if (t[0] == 'n' && trimmedIs(t, "none")) {
        kind = kPaintColor;
        state = kStateNone;
        return;
    }
    if (t[0] == 'i' && trimmedIs(t, "inherit")) {
        state = kStateInherit;
        return;
    }
    int result = parsePaint(t, value, kind, engine);
    if (result == kColorValid) state = kStateSpecified;
    else if (result == kColorMalformed) state = kStateInherit;
    else state = kStateNone;
}

bool scanInto(const char *text, Fixed &field, uint8_t &state) {
    const char *p = text;
    Fixed v;
    if (!scanNumber(p, v)) return true;
    field = v;
    state = kStateSpecified;
    return true;
}

int32_t relativeWeight(int32_t own, int32_t inherited) {
    if (own == -1) return inherited ? (inherited + 100 > 900 ? 900 : inherited + 100) : 500;
    if (own == -2) return inherited ? (inherited - 100 < 100 ? 100 : inherited - 100) : 300;
    return own;
}

}  // namespace

bool isPresentationAttribute(AttributeId id) {
    switch (id) {
        case kAttrFill: case kAttrStroke: case kAttrStrokeWidth: case kAttrVisibility:
        case kAttrDisplay: case kAttrFontSize: case kAttrFontStyle: case kAttrPointerEvents:
        case kAttrColor: case kAttrFontFamily: case kAttrFontWeight: case kAttrTextAnchor:
        case kAttrTextDecoration: case kAttrFillOpacity: case kAttrStrokeLinecap:
        case kAttrStrokeLinejoin: case kAttrStrokeMiterlimit: case kAttrStrokeDasharray:
        case kAttrFillRule: case kAttrStrokeDashoffset: case kAttrStrokeOpacity:
        case kAttrClipRule: case kAttrOpacity: case kAttrStopColor: case kAttrStopOpacity:
        case kAttrShapeRendering: case kAttrTextRendering: case kAttrImageRendering:
        case kAttrClipPath: case kAttrMask: return true;
        default: return false;
    }
}

bool isGeometryAttribute(AttributeId id) {
    switch (id) {
        case kAttrX: case kAttrY: case kAttrRx: case kAttrRy: case kAttrWidth: case kAttrHeight:
        case kAttrR: case kAttrCx: case kAttrCy: case kAttrX1: case kAttrY1: case kAttrX2:
        case kAttrY2: case kAttrStrokeWidth: case kAttrDx: case kAttrDy: case kAttrFontSize:
        case kAttrFontStyle: case kAttrTextAnchor: return true;
        default: return false;
    }
}

bool conditionSupported(AttributeId id, const char *value) {
    int32_t kind = id == kAttrRequiredFeatures     ? kConditionFeatures
                   : id == kAttrRequiredExtensions ? kConditionExtensions
                                                   : kConditionLanguages;
    return testConditional(kind, value) == 1;
}

bool parseCommonAttribute(Element *element, XmlParser *parser, const AttributeNode *node,
                          Engine *engine) {
    if (!element || !node) return true;
    AttributeId id = node->id;
    bool transformName = isTransformName(id);
    bool presentation = isPresentationAttribute(id) || id == kAttrStyle;
    bool condition = id == kAttrRequiredFeatures || id == kAttrRequiredExtensions ||
                     id == kAttrSystemLanguage;
    if (!transformName && !presentation && !condition && id != kAttrId) return true;
    char *text = attributeValue(parser, node, engine);
    if (!text) {
        // An empty condition list is false; any other empty value is ignored.
        if (condition) element->conditionsPass = 0;
        return true;
    }
    if (transformName) {
        Matrix m = kIdentityMatrix;
        parseTransformList(text, engine ? engine->sharedTables : nullptr, m);
        if (isIdentity(m)) return true;
        if (!element->transform) {
            element->transform = static_cast<Matrix *>(allocate(sizeof(Matrix)));
            if (!element->transform) return false;
        }
        *element->transform = m;
        return true;
    }
    if (id == kAttrId) return setElementId(engine, element, text);
    if (condition) {
        if (!conditionSupported(id, text)) element->conditionsPass = 0;
        return true;
    }
    if (!*text) return true;
    return parseProperty(element->properties, engine, id, text);
}

bool parseProperty(PropertySet &p, Engine *engine, AttributeId id, const char *text) {
    if (!text) return true;
    switch (id) {
        case kAttrFill: parsePaintProperty(p.fill, p.fillKind, p.fillState, engine, text); return true;
        case kAttrStroke:
            parsePaintProperty(p.stroke, p.strokeKind, p.strokeState, engine, text);
            return true;
        case kAttrColor: parseColorProperty(text, p.color, p.colorState); return true;
        case kAttrStopColor: parseColorProperty(text, p.stopColor, p.stopColorState); return true;
        case kAttrStrokeWidth:
        case kAttrFontSize: {
            Length l;
            if (!parseLength(text, l)) return false;
            if (id == kAttrStrokeWidth) {
                p.strokeWidth = l;
                p.strokeWidthState = kStateSpecified;
            } else {
                p.fontSize = l;
                p.fontSizeState = kStateSpecified;
            }
            return true;
        }
        case kAttrFillOpacity: return scanInto(text, p.fillOpacity, p.fillOpacityState);
        case kAttrStrokeOpacity: return scanInto(text, p.strokeOpacity, p.strokeOpacityState);
        case kAttrOpacity: return scanInto(text, p.opacity, p.opacityState);
        case kAttrStrokeDashoffset:
            return scanInto(text, p.strokeDashOffset, p.strokeDashOffsetState);
        case kAttrStopOpacity: return scanInto(text, p.stopOpacity, p.stopOpacityState);
        case kAttrStrokeMiterlimit:
            p.strokeMiterLimit = parseLenientNumber(text);
            p.strokeMiterLimitState = kStateSpecified;
            return true;
        case kAttrStrokeDasharray: {
            int32_t count = 0;
            Fixed *values = parseNumberList(text, count);
            bool ok = values ? p.strokeDashArray.assign(values, count) : true;
            release(values);
            if (!values) p.strokeDashArray.reset();
            if (ok) p.strokeDashArrayState = kStateSpecified;
            return true;
        }
        case kAttrFontFamily:
            if (!p.fontFamily.assign(skipWhitespace(text))) return false;
            p.fontFamilyState = kStateSpecified;
            return true;
        case kAttrFontWeight:
            p.fontWeight = parseFontWeight(text);
            p.fontWeightState = kStateSpecified;
            return true;
        case kAttrFontStyle:
            p.fontStyle = (uint8_t)parseFontStyle(text);
            p.fontStyleState = kStateSpecified;
            return true;
        case kAttrTextAnchor: {
            int v = parseTextAnchor(text);
            p.textAnchor = (uint8_t)(v ? v : 1);
            p.textAnchorState = kStateSpecified;
            return true;
        }
        case kAttrDisplay:
            p.display = (uint8_t)parseDisplay(text);
            p.displayState = kStateSpecified;
            return true;
        case kAttrVisibility: {
            int v = parseVisibility(text);
            // An unknown word keeps the inherited value; inherit takes it.
            if (v == 0) return true;
            if (v == 4) {
                p.visibilityState = kStateInherit;
                return true;
            }
            p.visibility = (uint8_t)v;
            p.visibilityState = kStateSpecified;
            return true;
        }
        case kAttrPointerEvents:
            p.pointerEvents = (uint8_t)parsePointerEvents(text);
            p.pointerEventsState = kStateSpecified;
            return true;
        case kAttrTextDecoration:
            p.textDecoration = (uint8_t)parseTextDecoration(text);
            p.textDecorationState = kStateSpecified;
            return true;
        case kAttrStrokeLinecap:
            p.lineCap = (uint8_t)parseLineCap(text);
            p.lineCapState = kStateSpecified;
            return true;
        case kAttrStrokeLinejoin:
            p.lineJoin = (uint8_t)parseLineJoin(text);
            p.lineJoinState = kStateSpecified;
            return true;
        case kAttrFillRule:
        case kAttrClipRule: {
            int v = parseFillRule(text);
            p.fillRule = (uint8_t)(v ? v : 1);
            p.fillRuleState = kStateSpecified;
            return true;
        }
        case kAttrShapeRendering:
        case kAttrTextRendering:
        case kAttrImageRendering:
            if (isOptimizeSpeed(text)) {
                p.optimizeSpeed = 1;
                p.optimizeSpeedState = kStateSpecified;
            }
            return true;
        case kAttrClipPath:
        case kAttrMask: {
            char *ref = extractUrlId(text);
            if (!ref) return true;
            Element *found = engine ? findDefinition(engine, ref, kKindClipPath) : nullptr;
            release(ref);
            // Only a clip path or a mask may be referenced as one.
            if (found && found->kind != kKindClipPath && found->kind != kKindMask) found = nullptr;
            p.clipMaskRef = found;
            return true;
        }
        case kAttrStyle: return parseStyleAttribute(p, engine, text);
        default: return true;
    }
}

bool parseStyleAttribute(PropertySet &set, Engine *engine, const char *text) {
    if (!text) return true;
    const AttributeRegistry *registry =
        engine && engine->sharedTables ? &engine->sharedTables->registry : nullptr;
    const char *p = text;
    while (true) {
        while (*p == ';') ++p;
        p = skipWhitespace(p);
        if (!*p) return true;
        const char *colon = strchr(p, ':');
        if (!colon) return true;
        const char *nameEnd = colon;
        while (nameEnd > p && isSpace(nameEnd[-1])) --nameEnd;
        const char *value = skipWhitespace(colon + 1);
        const char *semicolon = strchr(value, ';');
        const char *valueEnd = semicolon ? semicolon : value + strlen(value);
        char name[kAttributeNameField];
        size_t n = (size_t)(nameEnd - p);
        AttributeId id = 0;
        if (n > 0 && n < sizeof(name)) {
            memcpy(name, p, n);
            name[n] = 0;
            id = attributeIdOf(registry, name);
        }
        if (isPresentationAttribute(id)) {
            char *v = copyText(value, (size_t)(valueEnd - value));
            if (!v) return false;
            bool ok = *v ? parseProperty(set, engine, id, v) : true;
            release(v);
            if (!ok) return false;
        }
        if (!semicolon) return true;
        p = semicolon + 1;
    }
}

// ---- The cascade ----------------------------------------------------------------

namespace {

#if defined(__GNUC__)
#define TESSEL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TESSEL_ALWAYS_INLINE inline
#endif

// Inlined with a constant id, the switch folds away: the whole cascade of an
// element becomes straight-line code.
TESSEL_ALWAYS_INLINE void inheritOne(PropertySet &c, const PropertySet &p, int32_t id,
                                     int32_t flag) {
    switch (id) {
        case kAttrVisibility:
            if (inherits(c.visibilityState)) c.visibility = p.visibility;
            break;
        case kAttrPointerEvents:
            if (inherits(c.pointerEventsState)) c.pointerEvents = p.pointerEvents;
            break;
        case kAttrDisplay:
            if (inherits(c.displayState)) c.display = p.display;
            break;
        case kAttrFontFamily:
            if (inherits(c.fontFamilyState)) c.fontFamily = p.fontFamily;
            if (inherits(c.fontElementState)) c.fontElement = p.fontElement;
            break;
        case kAttrFontStyle:
            if (inherits(c.fontStyleState)) c.fontStyle = p.fontStyle;
            break;
        case kAttrFontSize:
            if (inherits(c.fontSizeState)) c.fontSize = p.fontSize;
            break;
        case kAttrFontWeight:
            if (inherits(c.fontWeightState)) {
                c.fontWeight = p.fontWeight;
                c.resolvedFontWeight = p.resolvedFontWeight;
            } else {
                c.resolvedFontWeight = relativeWeight(c.fontWeight, p.resolvedFontWeight);
            }
            break;
        case kAttrColor:
            if (inherits(c.colorState)) c.color = p.color;
            break;
        case kAttrFillRule:
        case kAttrClipRule:
            if (inherits(c.fillRuleState)) c.fillRule = p.fillRule;
            break;
        case kAttrStrokeLinecap:
            if (inherits(c.lineCapState)) c.lineCap = p.lineCap;
            break;
        case kAttrStrokeLinejoin:
            if (inherits(c.lineJoinState)) c.lineJoin = p.lineJoin;
            break;
        case kAttrFillOpacity:
            if (inherits(c.fillOpacityState)) c.fillOpacity = p.fillOpacity;
            break;
        case kAttrOpacity:
            if (inherits(c.opacityState)) c.opacity = p.opacity;
            break;
        case kAttrStrokeOpacity:
            if (inherits(c.strokeOpacityState)) c.strokeOpacity = p.strokeOpacity;
            break;
        case kAttrStopOpacity:
            if (inherits(c.stopOpacityState)) c.stopOpacity = p.stopOpacity;
            break;
        case kAttrShapeRendering:
        case kAttrTextRendering:
        case kAttrImageRendering:
            if (inherits(c.optimizeSpeedState)) c.optimizeSpeed = p.optimizeSpeed;
            break;
        case kAttrStrokeDasharray:
            if (inherits(c.strokeDashArrayState)) c.strokeDashArray = p.strokeDashArray;
            break;
        case kAttrStrokeDashoffset:
            if (inherits(c.strokeDashOffsetState)) c.strokeDashOffset = p.strokeDashOffset;
            break;
        case kAttrStrokeMiterlimit:
            if (inherits(c.strokeMiterLimitState)) c.strokeMiterLimit = p.strokeMiterLimit;
            break;
        case kAttrTextDecoration:
            if (inherits(c.textDecorationState)) c.textDecoration = p.textDecoration;
            break;
        case kAttrTextAnchor:
            if (inherits(c.textAnchorState)) c.textAnchor = p.textAnchor;
            break;
        case kAttrStrokeWidth:
            if (inherits(c.strokeWidthState)) {
                c.strokeWidth = p.strokeWidth;
                if (flag) c.strokeWidthState = p.strokeWidthState;
            }
            break;
        case kAttrStopColor:
            if (c.stopColorState == kStateCurrentColor) c.stopColor = c.color;
            else if (inherits(c.stopColorState)) c.stopColor = p.stopColor;
            break;
        case kAttrFill:
            if (inherits(c.fillState)) {
                c.fill = p.fill;
                c.fillKind = p.fillKind;
                c.fillState = (uint8_t)(p.fillState | kStateFromParent);
            }
            break;
        case kAttrStroke:
            if (inherits(c.strokeState)) {
                c.stroke = p.stroke;
                c.strokeKind = p.strokeKind;
                c.strokeState = (uint8_t)(p.strokeState | kStateFromParent);
            }
            break;
        default: break;
    }
}

}  // namespace

// Every inherited property, in this order (stop-color takes the color
// inherited before it).
void inheritPropertySet(PropertySet &child, const PropertySet &parent, int32_t flag) {
    inheritOne(child, parent, kAttrVisibility, flag);
    inheritOne(child, parent, kAttrPointerEvents, flag);
    inheritOne(child, parent, kAttrDisplay, flag);
    inheritOne(child, parent, kAttrFontFamily, flag);
    inheritOne(child, parent, kAttrFontStyle, flag);
    inheritOne(child, parent, kAttrFontSize, flag);
    inheritOne(child, parent, kAttrColor, flag);
    inheritOne(child, parent, kAttrFillRule, flag);
    inheritOne(child, parent, kAttrStrokeLinecap, flag);
    inheritOne(child, parent, kAttrStrokeLinejoin, flag);
    inheritOne(child, parent, kAttrFillOpacity, flag);
    inheritOne(child, parent, kAttrOpacity, flag);
    inheritOne(child, parent, kAttrStrokeOpacity, flag);
    inheritOne(child, parent, kAttrStopOpacity, flag);
    inheritOne(child, parent, kAttrShapeRendering, flag);
    inheritOne(child, parent, kAttrStrokeDasharray, flag);
    inheritOne(child, parent, kAttrStrokeDashoffset, flag);
    inheritOne(child, parent, kAttrStrokeMiterlimit, flag);
    inheritOne(child, parent, kAttrTextDecoration, flag);
    inheritOne(child, parent, kAttrTextAnchor, flag);
    inheritOne(child, parent, kAttrStrokeWidth, flag);
    inheritOne(child, parent, kAttrStopColor, flag);
    inheritOne(child, parent, kAttrFontWeight, flag);
    inheritOne(child, parent, kAttrFill, flag);
    inheritOne(child, parent, kAttrStroke, flag);
    if (parent.inClipContent & 1) child.inClipContent = 1;
}

void inheritProperty(PropertySet &child, const PropertySet &parent, int32_t id) {
    switch (id) {
        case kAttrFontFamily: case kAttrTextAnchor: case kAttrTextDecoration:
        case kAttrFillOpacity: case kAttrFontStyle: case kAttrFill: case kAttrStroke:
        case kAttrStrokeWidth: case kAttrVisibility: case kAttrFontSize:
        case kAttrStrokeLinecap: case kAttrStrokeOpacity: case kAttrStrokeLinejoin:
        case kAttrStrokeMiterlimit: case kAttrStrokeDashoffset: case kAttrFillRule:
        case kAttrClipRule: case kAttrOpacity: case kAttrStopColor: case kAttrStopOpacity:
        case kAttrShapeRendering: case kAttrDisplay: case kAttrStrokeDasharray:
        case kAttrFontWeight: case kAttrPointerEvents:
            inheritOne(child, parent, id, 0);
            break;
        case kAttrColor:
            inheritOne(child, parent, kAttrColor, 0);
            inheritOne(child, parent, kAttrFill, 0);
            inheritOne(child, parent, kAttrStopColor, 0);
            break;
        default: break;
    }
}

}  // namespace tessel
