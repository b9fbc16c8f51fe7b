// Paints: the colour of the fill layer at a pixel, and whole runs of it.
// The element code describes a fill as a PaintDescriptor; the Renderer turns
// each descriptor into a Paint with makePaint; the resolvers call colorAt for
// partially covered pixels and fillSpan for runs of fully covered ones.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "render/fixed.h"
#include "render/target.h"

namespace tessel {

enum PaintDescriptorKind : int32_t {
    kPaintSolid = 1,
    kPaintLinearGradient = 2,
    kPaintRadialGradient = 3,
    kPaintImagePixels = 4,  // render/image_paint.h
};

enum GradientSpread : int32_t {
    kSpreadPad = 1,
    kSpreadReflect = 2,
    kSpreadRepeat = 3,
};

// Render modes of the Renderer: painting, drawing a clip layer, drawing a
// mask layer.
enum RenderMode : int32_t {
    kRenderPaint = 1,
    kRenderClipLayer = 2,
    kRenderMaskLayer = 3,
};

struct ImagePixels;

struct PaintStop {
    uint32_t offset;  // 0..255
    uint8_t red, green, blue, alpha;
};

// One heap block each (created and freed with the functions below): the
// matrix, the colour transform and the stops live inside the block.
struct PaintDescriptor {
    int32_t kind;                    // PaintDescriptorKind; any other paints nothing
    Matrix *matrix;                  // gradient space to user space, or null (identity)
    ColorTransform *colorTransform;  // applied to every colour, or null
    uint8_t color[4];                // solid: red, green, blue, alpha
    int32_t stopCount;               // gradients
    int32_t spread;                  // GradientSpread
    Fixed focalX, focalY;            // radial: focal point in device pixels (Fixed)
    // Gradients: the matrix's linear part is 2^matrixShift times its value
    // (0 to 30), so that a small gradient space keeps its precision.
    int32_t matrixShift;
    PaintStop *stops;
    // Images: the pixels (not owned), ImageFilter, and the size of one unit
    // of the matrix's image space (2^imageUnitShift pixels); the alpha is
    // color[3].
    ImagePixels *image;
    int32_t imageFilter;
    int32_t imageUnitShift;
};

PaintDescriptor *createSolidPaintDescriptor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha,
                                            const ColorTransform *transform);
// kind 2 or 3; matrix and transform may be null; stops are copied.
PaintDescriptor *createGradientPaintDescriptor(int32_t kind, const Matrix *matrix,
                                               const ColorTransform *transform,
                                               const PaintStop *stops, int32_t stopCount,
                                               int32_t spread, Fixed focalX, Fixed focalY);
void destroyPaintDescriptor(PaintDescriptor *descriptor);

// Luminance of a colour as mask layers store it.
constexpr uint32_t luminanceOf(uint32_t red, uint32_t green, uint32_t blue) {
    return (6963 * red + 23442 * green + 2363 * blue) >> 15;
}

class Paint {
public:
    TESSEL_PLATFORM_ALLOCATED
    virtual ~Paint();
    // deviceMatrix maps user space to the Renderer's area in pixels (Fixed),
    // unscaled by the quality level.
    virtual bool setup(const PaintDescriptor &descriptor, const ColorTransform *transform,
                       const Matrix &deviceMatrix, int32_t renderMode) = 0;
    // Columns x..xLast of row y (area); on return x is xLast + 1 and the
    // target's cursor is there.
    virtual void fillSpan(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) = 0;
    // c0, c1, c2, alpha of pixel (x, y) of the area; in layer modes out[0]
    // carries the layer value.
    virtual void colorAt(uint8_t out[4], int32_t x, int32_t y) = 0;
    // Columns x..xLast of row y (area), each covered by `count` of 2^shift
    // samples: what one colorAt and one write per pixel at alpha
    // (alpha * count) >> shift leave (blendPixel in paint mode, the layer
    // write in the layer modes; a clip layer takes the coverage itself). On
    // return x is xLast + 1 and the target's cursor is there.
    virtual void fillSpanCovered(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast,
                                 uint32_t count, int32_t shift);

    int32_t renderMode = kRenderPaint;
    bool swapRedBlue = false;
};

// Everything makePaint needs from the Renderer.
struct PaintContext {
    Matrix deviceMatrix = kIdentityMatrix;  // user space to device pixels (Fixed), unscaled
    int32_t areaX0 = 0, areaY0 = 0;         // the Renderer area's top-left, device pixels
    int32_t renderMode = kRenderPaint;
    bool swapRedBlue = false;
};

// The paint for a descriptor: a CoverPaint in clip-layer mode (also for a
// null descriptor), else solid or gradient. Null when the descriptor paints
// nothing (unknown kind, a gradient without stops) or when memory runs out;
// outOfMemory tells the two apart.
Paint *makePaint(const PaintDescriptor *descriptor, const PaintContext &context, bool *outOfMemory);

// A solid paint that is kept and set up again for each solid descriptor, so
// that a shape's solid fill costs no allocation. Null when memory runs out.
Paint *makeSparePaint();
// What makePaint returns for a solid descriptor outside clip-layer mode, set
// up in a paint from makeSparePaint.
void setupSparePaint(Paint *spare, const PaintDescriptor &descriptor, const PaintContext &context);

}  // namespace tessel
