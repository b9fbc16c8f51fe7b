// Colour layers: an offscreen picture (premultiplied red, green, blue and
// alpha, the 4128 layout) of a rectangle of the Renderer's area. A group
// drawn with opacity, a mask or a blend mode is drawn into one and put back
// onto what lies below in one step, so its parts do not show through each
// other; a mask's content is drawn into one and turned into its coverage.
//
// Rectangles are in area pixels, as LayerBuffers are.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "render/target.h"

namespace tessel {

// The separable and non-separable blend modes of CSS Compositing.
enum BlendMode : uint8_t {
    kBlendNormal = 0,
    kBlendMultiply,
    kBlendScreen,
    kBlendOverlay,
    kBlendDarken,
    kBlendLighten,
    kBlendColorDodge,
    kBlendColorBurn,
    kBlendHardLight,
    kBlendSoftLight,
    kBlendDifference,
    kBlendExclusion,
    kBlendHue,
    kBlendSaturation,
    kBlendColor,
    kBlendLuminosity,
    kBlendModeCount,
};

struct ColorLayer {
    TESSEL_PLATFORM_ALLOCATED
    RasterTarget target;               // format 4128 over `pixels`
    int32_t left, top, right, bottom;  // area pixels, right and bottom exclusive
    RasterTarget *below = nullptr;     // the target drawing went to before
    uint8_t *pixels = nullptr;         // owned
    int64_t bytes = 0;
};

// A transparent layer over [left, right) x [top, bottom); null when memory
// runs out or the rectangle is empty.
ColorLayer *createColorLayer(int32_t left, int32_t top, int32_t right, int32_t bottom);
void destroyColorLayer(ColorLayer *layer);

// Puts the layer onto `dest` through dest's clip: each pixel's alpha
// weighted by `opacity` (0..255) and by `weight`'s byte when given, mixed
// with the backdrop in `mode`. `swapRedBlue`: c0 is blue (the non-separable
// modes weigh the channels).
void composeColorLayer(const ColorLayer &layer, RasterTarget &dest, const LayerBuffer *weight,
                       uint32_t opacity, BlendMode mode, bool swapRedBlue);

// Fills `out` (over the same or a smaller rectangle) with the layer's
// luminance times its alpha, weighted by `weight`'s byte when given.
void maskFromColorLayer(const ColorLayer &layer, LayerBuffer &out, const LayerBuffer *weight,
                        bool swapRedBlue);

// B(cb, cs) of one mode for one pixel, channels 0..255 in red, green, blue
// order: the colour the source takes where the backdrop is opaque.
void blendColors(BlendMode mode, const uint8_t backdrop[3], const uint8_t source[3],
                 uint8_t out[3]);

// The stored colour of a target pixel at a byte offset, c0..c2 straight
// (not premultiplied), with its alpha (255 for formats without one).
void readTargetPixel(const RasterTarget &target, int64_t offset, uint8_t colour[3],
                     uint32_t &alpha);

}  // namespace tessel
