// The stroker as the Renderer's StrokeBuilder: user-space path events are
// mapped to device space and stroked as they arrive; the outline edges go
// into the segment's outline list (or straight to the hit tester).
#pragma once

#include "render/renderer.h"

namespace tessel {

// Null when memory runs out. Install with Renderer::setStrokeBuilder; the
// owner destroys it after the Renderer is done with it.
StrokeBuilder *createStrokeBuilder();
void destroyStrokeBuilder(StrokeBuilder *builder);

}  // namespace tessel
