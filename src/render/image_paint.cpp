#include "render/image_paint.h"

#include <cstring>

#include "platform/image_codec.h"
#include "render/paint.h"
#include "render/target.h"

namespace tessel {

namespace {

// Halvings kept at most: 16384 pixels come down to one in 14.
constexpr int32_t kMaxLevels = 15;
// Image pixels per device pixel (16.16) past which nothing is drawn: the
// whole image would fall inside a fraction of a pixel.
constexpr int64_t kMaxStep = (int64_t)1 << 40;
// Sample coordinates are kept within this (16.16), far outside any image,
// so that stepping along a span cannot overflow.
constexpr int64_t kCoordinateReach = (int64_t)1 << 56;

inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
// v in 0..n-1, counting on from n - 1 back to 0 (repeated images).
inline int64_t wrap64(int64_t v, int64_t n) {
    int64_t r = v % n;
    return r < 0 ? r + n : r;
}

inline uint32_t load32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Two pixels mixed (weight w of 256 on b), each byte on its own: the even
// bytes and the odd bytes in 16-bit lanes.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t keep = 256 - w;
    uint32_t even = ((a & 0x00ff00ffu) * keep + (b & 0x00ff00ffu) * w) >> 8;
    uint32_t odd = (((a >> 8) & 0x00ff00ffu) * keep + ((b >> 8) & 0x00ff00ffu) * w) >> 8;
    return (even & 0x00ff00ffu) | ((odd & 0x00ff00ffu) << 8);
}

// Every byte times (alpha + 1) / 256.
inline uint32_t scaleBytes(uint32_t p, uint32_t alpha) {
    const uint32_t w = alpha + 1;
    uint32_t even = ((p & 0x00ff00ffu) * w) >> 8;
    uint32_t odd = (((p >> 8) & 0x00ff00ffu) * w) >> 8;
    return (even & 0x00ff00ffu) | ((odd & 0x00ff00ffu) << 8);
}

// 255 * 65536 / a, for turning premultiplied bytes back into colours.
struct Reciprocals {
    uint32_t of[256];
    Reciprocals() {
        of[0] = 0;
        for (uint32_t a = 1; a < 256; ++a) of[a] = (255u * 65536u + a / 2) / a;
    }
};

const Reciprocals &reciprocals() {
    static const Reciprocals table;
    return table;
}

ImagePixels *halve(const ImagePixels &from) {
    auto *to = new ImagePixels();
    if (!to) return nullptr;
    to->width = (from.width + 1) / 2;
    to->height = (from.height + 1) / 2;
    to->stride = (uint32_t)to->width * 4;
    to->pixels = static_cast<uint8_t *>(allocate((size_t)to->stride * (size_t)to->height));
    if (!to->pixels) {
        delete to;
        return nullptr;
    }
    for (int32_t y = 0; y < to->height; ++y) {
        const uint8_t *r0 = from.pixels + (size_t)from.stride * (size_t)(2 * y);
        const uint8_t *r1 = 2 * y + 1 < from.height ? r0 + from.stride : r0;
        uint8_t *out = to->pixels + (size_t)to->stride * (size_t)y;
        for (int32_t x = 0; x < to->width; ++x) {
            const int32_t x0 = 2 * x, x1 = x0 + 1 < from.width ? x0 + 1 : x0;
            for (int ch = 0; ch < 4; ++ch) {
                uint32_t sum =
                    (uint32_t)r0[4 * x0 + ch] + r0[4 * x1 + ch] + r1[4 * x0 + ch] + r1[4 * x1 + ch];
                out[4 * x + ch] = (uint8_t)((sum + 2) >> 2);
            }
        }
    }
    return to;
}

class ImagePaint final : public Paint {
public:
    // False when nothing can be drawn (singular or vanishing matrix).
    bool setup(const PaintDescriptor &d, const ColorTransform *, const Matrix &device,
               int32_t mode) override;
    void fillSpan(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) override;
    void fillSpanCovered(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast, uint32_t count,
                         int32_t shift) override;
    void colorAt(uint8_t out[4], int32_t x, int32_t y) override {
        uint32_t p = sample(u0_ + (int64_t)x * du_ + (int64_t)y * duRow_,
                            v0_ + (int64_t)x * dv_ + (int64_t)y * dvRow_);
        straight(p, out);
        if (renderMode == kRenderMaskLayer) out[0] = (uint8_t)luminanceOf(out[0], out[1], out[2]);
        if (swapRedBlue && renderMode == kRenderPaint) {
            uint8_t t = out[0];
            out[0] = out[2];
            out[2] = t;
        }
    }

    ImagePixels *source = nullptr;

private:
    // The premultiplied sample at image position (u, v), 16.16 pixels of
    // the chosen level, with the opacity applied.
    uint32_t sample(int64_t u, int64_t v) const {
        uint32_t p;
        if (nearest_) {
            int64_t i = index(u >> 16, width_), j = index(v >> 16, height_);
            p = load32(pixels_ + (size_t)j * stride_ + (size_t)i * 4);
        } else {
            // Pixel centres lie at half units: the four around the sample.
            u -= 32768;
            v -= 32768;
            int64_t i = u >> 16, j = v >> 16;
            uint32_t fx = (uint32_t)(u >> 8) & 255, fy = (uint32_t)(v >> 8) & 255;
            int64_t i0 = index(i, width_), i1 = index(i + 1, width_);
            int64_t j0 = index(j, height_), j1 = index(j + 1, height_);
            const uint8_t *r0 = pixels_ + (size_t)j0 * stride_,
                          *r1 = pixels_ + (size_t)j1 * stride_;
            uint32_t top = mix(load32(r0 + i0 * 4), load32(r0 + i1 * 4), fx);
            uint32_t bottom = mix(load32(r1 + i0 * 4), load32(r1 + i1 * 4), fx);
            p = mix(top, bottom, fy);
        }
        return alpha_ == 255 ? p : scaleBytes(p, alpha_);
    }
    // The pixel column or row for position i of n: the edge one outside an
    // extended image, the one it repeats in a repeated one.
    int64_t index(int64_t i, int64_t n) const {
        return repeat_ ? wrap64(i, n) : clamp64(i, 0, n - 1);
    }
    // Premultiplied bytes (little-endian red first) to c0, c1, c2, alpha.
    static void straight(uint32_t p, uint8_t out[4]) {
        uint32_t a = p >> 24;
        out[3] = (uint8_t)a;
        if (a == 255 || a == 0) {
            out[0] = (uint8_t)p;
            out[1] = (uint8_t)(p >> 8);
            out[2] = (uint8_t)(p >> 16);
            return;
        }
        uint32_t k = reciprocals().of[a];
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t c = ((p >> (8 * ch) & 255) * k + 32768) >> 16;
            out[ch] = (uint8_t)(c > 255 ? 255 : c);
        }
    }
    void writeRun(RasterTarget &target, int32_t x, int32_t y, int32_t n, uint32_t count,
                  int32_t shift);

    const uint8_t *pixels_ = nullptr;
    int64_t width_ = 0, height_ = 0;
    size_t stride_ = 0;
    bool nearest_ = false;
    bool repeat_ = false;
    uint32_t alpha_ = 255;
    // Image position (16.16 pixels of the level) of the centre of area pixel
    // (0, 0), and its steps per column and per row.
    int64_t u0_ = 0, v0_ = 0, du_ = 0, dv_ = 0, duRow_ = 0, dvRow_ = 0;
};

bool ImagePaint::setup(const PaintDescriptor &d, const ColorTransform *, const Matrix &device,
                       int32_t mode) {
    renderMode = mode;
    source = d.image;
    if (!source || !source->pixels || source->width <= 0 || source->height <= 0) return false;
    alpha_ = d.color[3];
    nearest_ = d.imageFilter == kImageNearest;
    repeat_ = d.spread == kSpreadRepeat;

    Matrix m;
    multiply(d.matrix ? *d.matrix : kIdentityMatrix, device, m);
    // Inverse of the linear part: image units per device pixel, as 16.16
    // pixels once the unit is taken into account.
    const int64_t det = (int64_t)m.a * m.d - (int64_t)m.b * m.c;  // 2^30 scale
    if (det == 0) return false;
    int32_t unit = d.imageUnitShift < 0 ? 0 : d.imageUnitShift > 16 ? 16 : d.imageUnitShift;
    auto inverse = [det, unit](int64_t v) -> __int128 {
        return (__int128)v * ((__int128)1 << (31 + unit)) / det;
    };
    __int128 ia = inverse(m.d), ic = inverse(-(int64_t)m.c);
    __int128 ib = inverse(-(int64_t)m.b), id = inverse(m.a);
    auto big = [](__int128 v) { return v > kMaxStep || v < -kMaxStep; };
    if (big(ia) || big(ib) || big(ic) || big(id)) return false;

    // How far apart neighbouring device pixels land in the image.
    auto mag = [](__int128 v) { return (int64_t)(v < 0 ? -v : v); };
    int64_t reach = mag(ia) > mag(ib) ? mag(ia) : mag(ib);
    int64_t reachRow = mag(ic) > mag(id) ? mag(ic) : mag(id);
    if (reachRow > reach) reach = reachRow;
    int32_t level = 0;
    if (!nearest_)
        while (reach >= ((int64_t)2 << 16) && level < kMaxLevels) {
            reach >>= 1;
            ++level;
        }
    const ImagePixels *chosen = imageLevel(source, level);
    if (!chosen) return false;
    // A level that could not be made leaves a larger one: count its halvings.
    int32_t made = 0;
    for (const ImagePixels *p = source; p && p != chosen; p = p->half) ++made;
    level = made;

    pixels_ = chosen->pixels;
    width_ = chosen->width;
    height_ = chosen->height;
    stride_ = chosen->stride;
    // The centre of area pixel (0, 0), relative to the image's origin in
    // device space (2^15 scale).
    const int64_t dx = 16384 - (int64_t)m.e, dy = 16384 - (int64_t)m.f;
    __int128 u = (ia * dx + ic * dy) >> 15, v = (ib * dx + id * dy) >> 15;
    u0_ = (int64_t)(u > kCoordinateReach    ? kCoordinateReach
                    : u < -kCoordinateReach ? -kCoordinateReach
                                            : u) >>
          level;
    v0_ = (int64_t)(v > kCoordinateReach    ? kCoordinateReach
                    : v < -kCoordinateReach ? -kCoordinateReach
                                            : v) >>
          level;
    du_ = (int64_t)ia >> level;
    dv_ = (int64_t)ib >> level;
    duRow_ = (int64_t)ic >> level;
    dvRow_ = (int64_t)id >> level;
    return true;
}

// n pixels from area column x of row y, where beginSpan left the cursor;
// each covered by count of 2^shift samples (no read mask).
void ImagePaint::writeRun(RasterTarget &target, int32_t x, int32_t y, int32_t n, uint32_t count,
                          int32_t shift) {
    int64_t u = u0_ + (int64_t)x * du_ + (int64_t)y * duRow_;
    int64_t v = v0_ + (int64_t)x * dv_ + (int64_t)y * dvRow_;
    int64_t off = target.cursorOffset;
    const int32_t bpp = target.bytesPerPixel;
    for (int32_t i = 0; i < n; ++i, u += du_, v += dv_, off += bpp) {
        uint8_t c[4];
        straight(sample(u, v), c);
        uint32_t a = shift ? (c[3] * count) >> shift : c[3];
        if (a == 0) continue;
        if (swapRedBlue) {
            uint8_t t = c[0];
            c[0] = c[2];
            c[2] = t;
        }
        target.blendAt(off, c[0], c[1], c[2], a);
    }
}

void ImagePaint::fillSpan(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast) {
    fillSpanCovered(target, x, y, xLast, 1, 0);
}

void ImagePaint::fillSpanCovered(RasterTarget &target, int32_t &x, int32_t y, int32_t xLast,
                                 uint32_t count, int32_t shift) {
    if (renderMode != kRenderPaint || target.readMask) {
        Paint::fillSpanCovered(target, x, y, xLast, count, shift);
        return;
    }
    int32_t skipped;
    int32_t n = target.beginSpan(x, y, xLast, skipped);
    if (n > 0) writeRun(target, x + skipped, y, n, count, shift);
    target.endSpan(x, xLast);
}

}  // namespace

ImagePixels *adoptImagePixels(DecodedImage &image) {
    if (!image.pixels || image.width <= 0 || image.height <= 0) {
        release(image.pixels);
        image = DecodedImage();
        return nullptr;
    }
    auto *p = new ImagePixels();
    if (!p) {
        release(image.pixels);
        image = DecodedImage();
        return nullptr;
    }
    p->width = image.width;
    p->height = image.height;
    p->stride = image.stride;
    p->pixels = image.pixels;
    image = DecodedImage();
    return p;
}

void destroyImagePixels(ImagePixels *pixels) {
    while (pixels) {
        ImagePixels *next = pixels->half;
        release(pixels->pixels);
        delete pixels;
        pixels = next;
    }
}

const ImagePixels *imageLevel(ImagePixels *pixels, int32_t level) {
    ImagePixels *p = pixels;
    for (int32_t i = 0; p && i < level; ++i) {
        if (p->width == 1 && p->height == 1) break;
        if (!p->half) p->half = halve(*p);
        if (!p->half) break;
        p = p->half;
    }
    return p;
}

PaintDescriptor *createImagePaintDescriptor(const Matrix &matrix, int32_t unitShift,
                                            ImagePixels *pixels, int32_t filter, uint8_t alpha) {
    size_t size = sizeof(PaintDescriptor) + sizeof(Matrix);
    auto *d = static_cast<PaintDescriptor *>(allocate(size));
    if (!d) return nullptr;
    std::memset(d, 0, size);
    d->kind = kPaintImagePixels;
    d->matrix = reinterpret_cast<Matrix *>(d + 1);
    *d->matrix = matrix;
    d->color[3] = alpha;
    d->image = pixels;
    d->imageFilter = filter;
    d->imageUnitShift = unitShift;
    return d;
}

void repeatImagePaint(PaintDescriptor *descriptor) {
    if (descriptor) descriptor->spread = kSpreadRepeat;
}

Paint *makeImagePaint(const PaintDescriptor &descriptor, const Matrix &device,
                      const PaintContext &context, bool *outOfMemory) {
    auto *p = new ImagePaint();
    if (!p) {
        if (outOfMemory) *outOfMemory = true;
        return nullptr;
    }
    p->swapRedBlue = context.swapRedBlue;
    const uint64_t failures = failedAllocations();
    if (p->setup(descriptor, nullptr, device, context.renderMode)) return p;
    // A reduced copy that could not be made is a failed allocation.
    if (outOfMemory && failedAllocations() != failures) *outOfMemory = true;
    delete p;
    return nullptr;
}

}  // namespace tessel
