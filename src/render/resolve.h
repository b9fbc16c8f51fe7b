// Coverage resolution: turns a band's cells into pixels. Installed by
// Renderer::setFillRule from the quality, fill rule and paint mode.
#pragma once

#include <cstdint>

#include "render/renderer.h"

namespace tessel {

RowResolver selectRowResolver(int32_t quality, int32_t fillRule, int32_t paintMode);
StrokeRowResolver selectStrokeRowResolver(int32_t quality);
PaintSelector selectPaintSelector(int32_t fillRule, int32_t paintMode);

// Fills x..xLast of row y with a paint (x is left at xLast + 1).
void fillPaintSpan(Paint *paint, RasterTarget &target, int32_t &x, int32_t y, int32_t xLast);

}  // namespace tessel
