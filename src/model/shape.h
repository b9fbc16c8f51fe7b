// The basic shapes and the path element: geometry attributes, resolved
// lengths, bounding boxes and outlines, and the drawing sequence that every
// drawable leaf shares.
#pragma once

#include <cstdint>

#include "model/element.h"
#include "model/path_data.h"
#include "model/values.h"
#include "render/fixed.h"

namespace tessel {

class OutlineBuilder;
struct Engine;
struct StrokeStyle;
struct PaintDescriptor;

// Something that can send its outline, in user space, to a builder.
class OutlineSource {
public:
    virtual ~OutlineSource() {}
    virtual void emitOutline(OutlineBuilder &builder) = 0;
    // Length of the outline as drawn, for pathLength; 0 when unknown.
    virtual Fixed dashScale() const { return 0; }
    // False for outlines that are only ever stroked (line).
    virtual bool fills() const { return true; }
    // True for a source that paints with a fill of its own (an image), in
    // place of the properties' fill and stroke: `fill` is then that paint
    // (freed with freeDescriptor by the caller), or null for nothing.
    virtual bool ownFill(const PropertySet &, PaintDescriptor *&) { return false; }
};

// The drawing sequence of a drawable leaf: visibility and culling, clip,
// fill rule, paints from the properties, the outline, render. `shapeBox` is
// the geometry box (user space, no stroke allowance) that objectBoundingBox
// gradients span. In picking mode (a hit point set) the result is the hit;
// otherwise whether anything was rendered.
bool drawLeaf(Element &element, Engine *engine, OutlineSource &outline,
              const BoundingBox &shapeBox);

// Sends a path store through the builder: subpaths that the data leaves
// open are closed for filling only, so their closing edge is not stroked.
void emitPathStore(OutlineBuilder &builder, const PathStore &store);

// The stroke of a property set as one heap block (release()), dash pattern
// included; null when the set has no visible stroke or memory runs out.
// `dashScale` (Fixed, 0 for none) scales dash lengths and the offset.
// A stroke painted by a gradient takes `paint`, the gradient's descriptor
// for the shape (null: such a stroke is not drawn).
StrokeStyle *buildStrokeStyle(const PropertySet &set, Fixed dashScale,
                              const PaintDescriptor *paint = nullptr);

// Base of the shapes: the drawing sequence with the class's outline.
class ShapeElement : public Element, public OutlineSource {
public:
    explicit ShapeElement(int32_t kind = kKindGeneric) : Element(kind) {}
    bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) override;
    void updateGeometry(Engine *engine) override;
    // Bounding box from the class's geometry (user space, before the stroke
    // allowance); false when there is nothing to bound.
    virtual bool geometryBox(BoundingBox &box) const = 0;
    // A rectangle (user space) that the fill certainly covers, a little
    // inside the outline; false when the class knows none.
    virtual bool coveredBox(BoundingBox &) const { return false; }
    // Marks the box; a shape whose paint stays the same around a sample
    // leaves out what it covers both before and after.
    void invalidate(const Matrix *parent, Engine *engine, bool force) override;
    const BoundingBox *geometryBounds() const override { return &shapeBox; }

    // The geometry box of the last updateGeometry.
    BoundingBox shapeBox = {0, 0, 0, 0};

    // Binds marker-start, marker-mid and marker-end to their markers.
    void resolveReferences(const PropertySet *parent, Engine *engine, int32_t filter) override;
    // The outline as path data for its markers: the path's own, or one
    // made in `scratch`; null for the shapes that take no markers.
    virtual const PathStore *markerPath(PathStore &) const { return nullptr; }
    Element *markers[3] = {nullptr, nullptr, nullptr};  // start, mid, end (not owned)
};

class RectElement : public ShapeElement {
public:
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    bool geometryBox(BoundingBox &box) const override;
    bool coveredBox(BoundingBox &box) const override;
    void emitOutline(OutlineBuilder &builder) override;
    const PathStore *markerPath(PathStore &scratch) const override;

    Length x = kZeroLength, y = kZeroLength, width = kZeroLength, height = kZeroLength;
    Length rx = kZeroLength, ry = kZeroLength;
    // 1: ry was absent and takes rx's resolved value; 2: rx takes ry's.
    uint8_t radiusCopy = 0;
};

class CircleElement : public ShapeElement {
public:
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    bool geometryBox(BoundingBox &box) const override;
    bool coveredBox(BoundingBox &box) const override;
    void emitOutline(OutlineBuilder &builder) override;
    const PathStore *markerPath(PathStore &scratch) const override;

    Length cx = kZeroLength, cy = kZeroLength, r = kZeroLength;
};

class EllipseElement : public ShapeElement {
public:
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    bool geometryBox(BoundingBox &box) const override;
    bool coveredBox(BoundingBox &box) const override;
    void emitOutline(OutlineBuilder &builder) override;
    const PathStore *markerPath(PathStore &scratch) const override;

    Length cx = kZeroLength, cy = kZeroLength, rx = kZeroLength, ry = kZeroLength;
    uint8_t radiusCopy = 0;  // 1: ry is rx's value, 2: rx is ry's (a radius left auto)
};

class LineElement : public ShapeElement {
public:
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    bool geometryBox(BoundingBox &box) const override;
    void emitOutline(OutlineBuilder &builder) override;
    bool fills() const override { return false; }
    const PathStore *markerPath(PathStore &scratch) const override;

    Length x1 = kZeroLength, x2 = kZeroLength, y1 = kZeroLength, y2 = kZeroLength;
};

// The points of a polyline or polygon; animations may keep more room than
// the count uses.
struct PointList {
    Point *points = nullptr;  // owned (release())
    int32_t count = 0;
    int32_t capacity = 0;
};

// polyline and polygon.
class PolyElement : public ShapeElement {
public:
    ~PolyElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    bool geometryBox(BoundingBox &box) const override;
    void emitOutline(OutlineBuilder &builder) override;
    const PathStore *markerPath(PathStore &scratch) const override;

    PointList list;
    int32_t closed = 0;  // 1 for polygon
};

class PathElement : public ShapeElement {
public:
    PathElement() : ShapeElement(kKindPath) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    bool geometryBox(BoundingBox &box) const override;
    void emitOutline(OutlineBuilder &builder) override;
    Fixed dashScale() const override { return pathLengthScale; }
    const PathStore *markerPath(PathStore &) const override { return &path; }

    PathStore path;
    Fixed pathLength = -1;  // one negative unit of the last place when absent
    // Measured length / pathLength, for dash patterns; 0 when pathLength is
    // absent or not positive, or the path cannot be measured.
    Fixed pathLengthScale = 0;
};

// Measured length of a path store (lines and curves); 0 when it cannot be
// measured.
Fixed measurePathStore(const Point *points, uint32_t pointCount, const uint8_t *commands,
                       uint32_t commandCount);

}  // namespace tessel
