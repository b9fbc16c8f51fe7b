// The image paint: decoded pixels sampled through a matrix, in fixed point.
// Bilinear when the image is enlarged, turned or reduced by up to 2; beyond
// 2 from a reduced copy (each half the size of the one before, averaged
// 2 x 2), bilinear in it; nearest pixel when asked for speed or crisp
// pixels. The image's own alpha and an opacity blend it over the target in
// any pixel format; outside the image the edge pixels extend, so the outline
// drawn with the paint decides where it ends, or the image repeats (tiles).
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

struct PaintDescriptor;
struct DecodedImage;
struct PaintContext;
class Paint;

enum ImageFilter : int32_t {
    kImageSmooth = 0,   // bilinear, reduced copies beyond a reduction of 2
    kImageNearest = 1,  // the pixel under each sample
    // As smooth, for pixels meant to land one on each device pixel (an
    // upright pattern tile): a matrix within rounding of that is snapped to
    // the device grid, so that repeated rows are copied instead of sampled.
    kImageAligned = 2,
};

// The pixels in one target's stored form, for copying rows (made by the
// paint, image_paint.cpp).
struct PreparedPixels;

// Premultiplied red, green, blue, alpha rows, and the reduced copies made
// from them as drawing needs them (kept until the pixels are destroyed).
struct ImagePixels {
    TESSEL_PLATFORM_ALLOCATED
    int32_t width = 0;
    int32_t height = 0;
    uint32_t stride = 0;  // bytes per row
    uint8_t *pixels = nullptr;
    ImagePixels *half = nullptr;  // (width + 1) / 2 by (height + 1) / 2, or null until made
    // For the last target format, opacity and channel order drawn into
    // (owned; remade when they change).
    PreparedPixels *prepared = nullptr;
};

// Takes over the decoded rows (the image is left empty); null when memory
// runs out (the rows are then released) or the image is empty.
ImagePixels *adoptImagePixels(DecodedImage &image);
void destroyImagePixels(ImagePixels *pixels);
// The copy `level` halvings down (0: the pixels themselves), made on
// first use; the smallest that could be made when memory runs out.
const ImagePixels *imageLevel(ImagePixels *pixels, int32_t level);

// The descriptor of an image fill: `matrix` maps image space, where one
// unit is 2^unitShift pixels, to user space. The pixels stay the caller's
// and must outlive the descriptor. One block, freed with
// destroyPaintDescriptor; null when memory runs out.
PaintDescriptor *createImagePaintDescriptor(const Matrix &matrix, int32_t unitShift,
                                            ImagePixels *pixels, int32_t filter, uint8_t alpha);

// Makes an image descriptor repeat its pixels in both directions (a
// pattern's tile) instead of extending its edge pixels.
void repeatImagePaint(PaintDescriptor *descriptor);

// The paint for an image descriptor (makePaint hands them here). Null when
// it paints nothing (a singular or vanishing matrix) or memory runs out
// (outOfMemory then set).
Paint *makeImagePaint(const PaintDescriptor &descriptor, const Matrix &device,
                      const PaintContext &context, bool *outOfMemory);

}  // namespace tessel
