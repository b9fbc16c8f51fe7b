// The paint descriptors that shapes hand to the Canvas, behind plain
// functions: the paint side names its descriptor kinds like the model names
// paint kinds, so the two headers stay out of each other's way.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

struct PaintDescriptor;

// One entry of a gradient's stop table: offset 0..255, then the colour.
struct GradientStopEntry {
    uint32_t offset;
    uint8_t red, green, blue, alpha;
};

PaintDescriptor *makeSolidDescriptor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
// Linear, or radial with its focal point in device pixels; the matrix maps
// gradient space to user space, its linear part 2^matrixShift times its
// value. Null when memory runs out.
PaintDescriptor *makeGradientDescriptor(bool radial, const Matrix &matrix, int32_t matrixShift,
                                        const ColorTransform &transform,
                                        const GradientStopEntry *stops, int32_t count,
                                        int32_t spread, Fixed focalX, Fixed focalY);
void freeDescriptor(PaintDescriptor *descriptor);

struct StrokeStyle;

// A stroke as the properties give it. Dash lengths and the offset are
// scaled by dashScale (Fixed) when it is positive.
struct StrokeSpec {
    Fixed width;
    uint8_t color[4];  // red, green, blue, alpha
    uint16_t cap;      // 0 round, 1 butt, 2 square
    uint16_t join;     // 0 round, 1 miter, 2 bevel
    Fixed miterLimit;
    Fixed dashOffset;
    const Fixed *dashes;
    int32_t dashCount;
    Fixed dashScale;
    // A gradient for the stroke (not owned; outlives the style), or null
    // for the colour above.
    const PaintDescriptor *paint;
};

// One heap block with the dash pattern behind the style; null when memory
// runs out. A pattern that sums to zero or has a negative entry draws a
// solid line; an odd pattern is repeated; the offset is reduced into the
// period.
StrokeStyle *makeStrokeStyle(const StrokeSpec &spec);
void freeStrokeStyle(StrokeStyle *style);
// Entry 0 of a stroke list: no stroke.
const StrokeStyle *noStrokeStyle();

}  // namespace tessel
