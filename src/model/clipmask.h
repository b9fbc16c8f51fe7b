// Clip paths, masks and the layers an element is drawn through.
//
// An element that names a clip path is drawn while the clip path's content,
// drawn as coverage into a clip layer, is the read mask; a mask's content is
// drawn as a picture and turned into a mask layer of its luminance. Both can
// apply at once (clip, then mask). A single shape paints through them; a
// group of several parts (and anything masked as a group, blended or
// translucent over overlapping parts) is drawn into a colour layer the size
// of what it covers inside the clip, and composed once through them. Content is bound to the
// element being drawn at every use: its transform and, for objectBoundingBox units, its box. A clip
// path or mask met again while it is drawn (a reference cycle, direct or through other clip paths
// and masks) is ignored there: the element is drawn as if it named nothing.
#pragma once

#include <cstdint>

#include "model/element.h"

namespace tessel {

struct Engine;

// Draws `element` through its clip path and mask, as draw would draw it
// alone. Every container draws its children through this.
bool drawElement(Element *element, const Matrix *parent, int32_t flags, PropertySet *parentSet,
                 Engine *engine);

// Hit testing (the point in device Fixed): whether `element` may be hit
// there as its clip path leaves it: true without one, else whether the point
// lies in the clip path's geometry (its content's fill areas by their
// clip-rule, through the clip paths on the clip path and on its content).
// Masks do not limit hits. hitThroughClip tests the clip, then hitTest.
bool clipHolds(Element *element, Fixed x, Fixed y, Engine *engine);
bool hitThroughClip(Element *element, Fixed x, Fixed y, const Matrix &matrix, Engine *engine);
// The clips of the containers around `target` under `root`: false when one
// of them leaves the point out (or `target` is not found under `root`).
bool ancestorClipsHold(Element *root, Element *target, Fixed x, Fixed y, Engine *engine);

// mix-blend-mode: 1 + BlendMode; isolation: 1 auto, 2 isolate; 0 for any
// other text.
int parseBlendMode(const char *text);
int parseIsolation(const char *text);

// The box objectBoundingBox units of `element` span, in its user space:
// the geometry of a shape, the union of its content's for a container;
// false when there is none.
bool objectBoundingBox(Element *element, BoundingBox &box);

}  // namespace tessel
