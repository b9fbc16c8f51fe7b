// Markers: the marker element (a viewport drawn only at the vertices of
// the shapes that name it) and the placing of its instances along a path.
#pragma once

#include <cstdint>

#include "model/path_data.h"
#include "model/structure.h"

namespace tessel {

class ShapeElement;

// Most marker instances one shape draws in one pass (the vertices past it
// get none), and how deep markers may nest through their content.
constexpr int32_t kMaxMarkerInstances = 1 << 16;
constexpr int32_t kMaxMarkerDepth = 8;

class MarkerElement : public SvgElement {
public:
    bool drawnThroughReferences() const override { return true; }
    MarkerElement() {
        symbol = 1;
        marker = 1;
    }
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    // A marker takes no transform: animateTransform on it animates nothing.
    void *animatedValuePointer(int32_t id) override;

    enum : uint8_t { kOrientAngle, kOrientAuto, kOrientAutoStartReverse };
    Length markerWidth = {kUnitNone, 3 * kFixedOne, 3 * kFixedOne};
    Length markerHeight = {kUnitNone, 3 * kFixedOne, 3 * kFixedOne};
    Length refX = kZeroLength, refY = kZeroLength;
    uint8_t userSpaceUnits = 0;  // markerUnits userSpaceOnUse (else strokeWidth)
    uint8_t orient = kOrientAngle;
    Fixed angle = 0;  // degrees, for kOrientAngle
};

// The element as a marker, or null.
inline MarkerElement *asMarker(Element *e) {
    SvgElement *s = asSvg(e);
    return s && s->marker ? static_cast<MarkerElement *>(s) : nullptr;
}

// Draws the shape's markers at the vertices of `path` (its outline as path
// data, in user space), after the shape itself.
void drawMarkers(ShapeElement &shape, const PathStore &path, Engine *engine);

}  // namespace tessel
