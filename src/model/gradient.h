// Paint servers: linear and radial gradients with their stops. A shape
// filled with url(#id) of a gradient asks it, at each draw, for a paint
// descriptor for the shape's box; the gradient keeps its stop table ready
// and rebuilds it only when a stop changes.
#pragma once

#include <cstdint>

#include "model/element.h"
#include "model/values.h"
#include "render/fixed.h"

namespace tessel {

struct PaintDescriptor;
struct GradientStopEntry;

enum GradientUnits : uint8_t {
    kUnitsUserSpaceOnUse = 1,
    kUnitsObjectBoundingBox = 2,
};

// Attribute state bytes.
enum : uint8_t {
    kGradientUnset = 1,
    kGradientSpecified = 4,
};

class StopElement : public Element {
public:
    StopElement() : Element(kKindGeneric) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                          Engine *engine) override;

    Fixed offset = 0;     // 0..1.0
    int32_t changed = 1;  // the stop table must be rebuilt
};

// What the paint code reads (kind 2 linear, 3 radial).
struct GradientData {
    int32_t kind;
    Matrix *matrix;                  // the gradient's matrix
    ColorTransform *colorTransform;  // owned by the block; alpha set per draw
    int32_t stopCount;
    GradientStopEntry *stops;  // owned by the block
    int32_t spread;
    Fixed focalX, focalY;  // radial: focal point (user space of the shape)
    ColorTransform transformStorage;
};

class GradientElement : public Element {
public:
    bool drawnThroughReferences() const override { return true; }
    explicit GradientElement(int32_t kind) : Element(kind) {}
    ~GradientElement() override;

    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    Element *findById(const char *id, int32_t filter) override;
    void inheritProperties(const PropertySet *parent, int32_t flag) override;
    int32_t updateAnimations(int32_t time, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    int32_t animationEnd(bool &indefinite) override;
    void attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                          Engine *engine) override;

    // Gradient matrix (and the radial focal point) for the bounding-box
    // matrix of the shape being drawn.
    virtual void buildPaintData(const Matrix &box) = 0;
    // Takes what is unset from the gradient `href` names, once the whole
    // document is built, after that gradient took what it names itself:
    // coordinates from a gradient of the same kind, units, spread, transform
    // and stops from either kind. A reference that names no gradient, or
    // closes a cycle, gives nothing.
    void settleHref(Engine *engine);

    // Rebuilds the stop table from the stops; without stops there is no
    // table (and nothing to paint).
    void buildStopTable();
    // Whether the gradient can paint a shape whose geometry box is
    // `shapeBox`: it needs stops, an invertible gradientTransform, and
    // objectBoundingBox units a box with area. A paint naming it falls back
    // when it cannot.
    bool paints(const BoundingBox &shapeBox) const {
        if (!data || data->stopCount <= 0 || !data->stops) return false;
        // A gradientTransform that cannot be inverted maps the gradient onto
        // a line or a point: there is no gradient to paint.
        const Matrix &t = gradientTransform;
        if ((int64_t)t.a * t.d - (int64_t)t.b * t.c == 0) return false;
        return !bboxUnits() ||
               ((int64_t)shapeBox.x1 > shapeBox.x0 && (int64_t)shapeBox.y1 > shapeBox.y0);
    }
    // A paint descriptor for a shape whose geometry box is `shapeBox`, drawn
    // with `ctm`, at fill alpha `alpha`; null when there is nothing to paint
    // (no stops, a degenerate box for objectBoundingBox, no memory).
    PaintDescriptor *buildPaintDescriptor(const BoundingBox &shapeBox, const Matrix &ctm,
                                          uint8_t alpha);

    uint8_t gradientUnits = kUnitsObjectBoundingBox;
    uint8_t spreadMethod = 1;  // 1 pad, 2 reflect, 3 repeat
    Matrix gradientTransform = kIdentityMatrix;
    char *href = nullptr;          // owned
    StopElement *stops = nullptr;  // owned when ownStops
    int32_t stopCount = 0;
    Matrix matrix = kIdentityMatrix;  // built by buildPaintData
    int32_t matrixShift = 0;          // its linear part is 2^matrixShift times its value
    GradientData *data = nullptr;     // owned
    uint8_t unitsState = kGradientUnset;
    uint8_t spreadState = kGradientUnset;
    uint8_t transformState = kGradientUnset;
    uint8_t stopsState = kGradientUnset;
    // The gradient the stops are borrowed from (none when own or none).
    GradientElement *stopSource = nullptr;
    // settleHref has run (or there is nothing to settle).
    uint8_t hrefSettled = 0;

protected:
    // Own coordinates: 1 handled, 0 not a coordinate, -1 failure.
    virtual int parseCoordinate(AttributeId id, const char *value) = 0;
    virtual bool isCoordinate(AttributeId id) const = 0;
    virtual void copyCoordinates(const GradientElement &from) = 0;
    // What this gradient takes over from `ref` (settled itself).
    void takeOver(const GradientElement &ref, Engine *engine);
    bool loadStops(XmlParser *parser, Engine *engine);
    void freeOwnStops();
    bool bboxUnits() const { return gradientUnits != kUnitsUserSpaceOnUse; }
};

class LinearGradientElement : public GradientElement {
public:
    LinearGradientElement() : GradientElement(kKindLinearGradient) {}
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    void buildPaintData(const Matrix &box) override;

    Length x1 = {kUnitPercent, 0, 0};
    Length x2 = {kUnitPercent, kFixedOne, kFixedOne};
    Length y1 = {kUnitPercent, 0, 0};
    Length y2 = {kUnitPercent, 0, 0};
    uint8_t x1State = kGradientUnset, x2State = kGradientUnset;
    uint8_t y1State = kGradientUnset, y2State = kGradientUnset;

protected:
    int parseCoordinate(AttributeId id, const char *value) override;
    bool isCoordinate(AttributeId id) const override;
    void copyCoordinates(const GradientElement &from) override;
};

class RadialGradientElement : public GradientElement {
public:
    RadialGradientElement() : GradientElement(kKindRadialGradient) {}
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    void buildPaintData(const Matrix &box) override;

    Length cx = {kUnitPercent, kFixedHalf, kFixedHalf};
    Length cy = {kUnitPercent, kFixedHalf, kFixedHalf};
    Length r = {kUnitPercent, kFixedHalf, kFixedHalf};
    Length fx = {kUnitPercent, kFixedHalf, kFixedHalf};
    Length fy = {kUnitPercent, kFixedHalf, kFixedHalf};
    uint8_t cxState = kGradientUnset, cyState = kGradientUnset, rState = kGradientUnset;
    uint8_t fxState = kGradientUnset, fyState = kGradientUnset;

protected:
    int parseCoordinate(AttributeId id, const char *value) override;
    bool isCoordinate(AttributeId id) const override;
    void copyCoordinates(const GradientElement &from) override;
};

}  // namespace tessel
