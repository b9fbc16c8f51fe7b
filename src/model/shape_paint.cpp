/*
 * Builds the paint descriptors and stroke styles that drawing hands to the renderer. Solid and
 * gradient paints go through the renderer's own creation calls and end in freeDescriptor. A stroke
 * style is a single heap block with its dash pattern behind the struct, so freeStrokeStyle needs
 * one release and leaves the paint it points to alone.
 */
#include "model/shape_paint.h"

#include <cstring>

#include "platform/platform.h"
#include "render/paint.h"
#include "render/renderer.h"

namespace tessel {

// Gradient stops are passed on by reinterpret_cast, not converted, so both layouts must stay the
// same.
static_assert(sizeof(GradientStopEntry) == sizeof(PaintStop), "stop entries match");
static_assert(offsetof(GradientStopEntry, red) == offsetof(PaintStop, red), "stop entries match");

PaintDescriptor *makeSolidDescriptor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
    return createSolidPaintDescriptor(red, green, blue, alpha, nullptr);
}

PaintDescriptor *makeGradientDescriptor(bool radial, const Matrix &matrix, int32_t matrixShift,
                                        const ColorTransform &transform,
                                        const GradientStopEntry *stops, int32_t count,
                                        int32_t spread, Fixed focalX, Fixed focalY) {
    PaintDescriptor *d = createGradientPaintDescriptor(
        radial ? kPaintRadialGradient : kPaintLinearGradient, &matrix, &transform,
        reinterpret_cast<const PaintStop *>(stops), count, spread, focalX, focalY);
    if (d) d->matrixShift = matrixShift;
    return d;
}

void freeDescriptor(PaintDescriptor *descriptor) { destroyPaintDescriptor(descriptor); }

StrokeStyle *makeStrokeStyle(const StrokeSpec &spec) {
    const Fixed *dashes = spec.dashes;
    int32_t count = dashes ? spec.dashCount : 0;
    int64_t sum = 0;
    // One negative dash zeroes the sum, which makes the whole stroke solid.
    for (int32_t i = 0; i < count; ++i) {
        if (dashes[i] < 0) {
            sum = 0;
            break;
        }
        sum += dashes[i];
    }
    bool dashed = count > 0 && sum > 0;
    // An odd list is stored twice so dashes and gaps alternate evenly: 5,3,2 becomes 5,3,2,5,3,2.
    int32_t stored = dashed ? ((count & 1) ? count * 2 : count) : 0;
    if (stored > (1 << 20)) dashed = false, stored = 0;
    // The extra slot holds the period, ahead of the entries.
    size_t bytes = sizeof(StrokeStyle) + (dashed ? (size_t)(stored + 1) * sizeof(Fixed) : 0);
    auto *style = (StrokeStyle *)allocate(bytes);
    if (!style) return nullptr;
    // Zeroing leaves dashes null and dashCount 0, which the early solid returns rely on.
    std::memset(style, 0, bytes);
    style->width = spec.width;
    std::memcpy(style->color, spec.color, 4);
    style->cap = spec.cap;
    style->join = spec.join;
    style->paint = spec.paint;
    Fixed limit = spec.miterLimit < kFixedOne ? kFixedOne : spec.miterLimit;
    int64_t miter = ((int64_t)spec.width * limit) >> 16;
    style->miterLength = miter > 0x7fffffff ? 0x7fffffff : (Fixed)miter;
    if (!dashed) return style;
    Fixed *pattern = (Fixed *)(style + 1);
    int64_t period = 0;
    for (int32_t i = 0; i < stored; ++i) {
        int64_t v = dashes[i % count];
        if (spec.dashScale > 0) v = (v * spec.dashScale) >> 15;
        if (v > 0x3fffffff) v = 0x3fffffff;
        pattern[1 + i] = (Fixed)v;
        period += v;
    }
    // A pattern scaled to nothing, or beyond range, draws solid.
    if (period <= 0 || period > 0x7fffffff) return style;
    pattern[0] = (Fixed)period;
    int64_t offset = spec.dashOffset;
    if (spec.dashScale > 0) offset = (offset * spec.dashScale) >> 15;
    // The remainder keeps the sign, so a negative offset is moved up one period: -3 in a period of
    // 10 becomes 7.
    offset %= period;
    if (offset < 0) offset += period;
    style->dashOffset = (Fixed)offset;
    style->dashCount = stored + 1;
    style->dashes = pattern;
    return style;
}

void freeStrokeStyle(StrokeStyle *style) { release(style); }

// Shared static storage, so it must not go to freeStrokeStyle.
const StrokeStyle *noStrokeStyle() {
    static const StrokeStyle none = {};
    return &none;
}

}  // namespace tessel
