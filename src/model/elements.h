// Element classes the factory builds for kinds whose own behaviour lives
// elsewhere or is still to come: they load with the standard sequences, so
// that every document builds into a tree of the right shape.
#pragma once

#include "model/element.h"

namespace tessel {

// A leaf that reads only the common attributes.
class GenericLeafElement : public Element {
public:
    explicit GenericLeafElement(int32_t kind) : Element(kind) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
};

// A container with the standard load and a given content mode.
class GenericContainerElement : public ContainerElement {
public:
    GenericContainerElement(int32_t kind, int32_t mode) : ContainerElement(kind), mode(mode) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    int32_t mode;
};

// An svg element: its content is built with it as the viewport.
class GenericSvgElement : public ViewportElement {
public:
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
};

// clipPath and mask: their content is marked as clip content.
class ClipPathElement : public ClipMaskElement {
public:
    ClipPathElement() : ClipMaskElement(kKindClipPath) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
};

class MaskElement : public ClipMaskElement {
public:
    MaskElement() : ClipMaskElement(kKindMask) {}
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;

    // The region, in maskUnits: -10 % -10 % 120 % 120 % of the box unless set.
    Length x = {kUnitPercent, 0, -3277}, y = {kUnitPercent, 0, -3277};
    Length width = {kUnitPercent, 0, 39322}, height = {kUnitPercent, 0, 39322};
    uint8_t units = kUnitsBoundingBox;
};

// Loads a clip path or mask: common attributes, the cascade, then the
// content with the clip-content mark set.
bool loadClipContent(ClipMaskElement *element, XmlParser *parser, PropertySet *parent,
                     Engine *engine);

}  // namespace tessel
