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

// Premultiplied bytes (little-endian red first) to c0, c1, c2, alpha.
void straight(uint32_t p, uint8_t out[4]) {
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

// Most pixels given a stored form (a pattern tile is at most 2048 x 2048).
constexpr int64_t kMaxPreparedPixels = (int64_t)1 << 22;
// Within this (16.16) of one device pixel per image pixel an aligned image
// is snapped to the device grid: a tile's size and place were rounded to
// whole pixels already, so this only takes out the matrix's rounding.
constexpr int64_t kAlignSlack = 256;

}  // namespace

// Each pixel as the paint writes it at full coverage: a run of n opaque
// pixels from here (runs n > 0), stored as they are; a run of n
// transparent ones (-n), not written; or one translucent pixel (0), blended
// with its straight colour. The colours serve partial coverage too.
struct PreparedPixels {
    int32_t format;
    uint32_t alpha;
    bool swap;
    int32_t bytesPerPixel;
    int32_t *runs;     // width x height
    uint8_t *colours;  // c0, c1, c2, alpha per pixel
    uint8_t *stored;   // bytesPerPixel per pixel, in the target's layout
};

namespace {

// The pixels as `target` stores them at opacity `alpha`, c0 and c2 swapped
// when `swap`; null when memory runs out or the image is too large (the
// paint then samples them).
PreparedPixels *preparePixels(const ImagePixels &from, const RasterTarget &target, uint32_t alpha,
                              bool swap) {
    const int64_t count = (int64_t)from.width * from.height;
    const int32_t bpp = target.bytesPerPixel;
    if (count <= 0 || count > kMaxPreparedPixels || bpp < 1 || bpp > 4) return nullptr;
    const size_t block = sizeof(PreparedPixels) + (size_t)count * (8 + (size_t)bpp);
    auto *p = static_cast<PreparedPixels *>(allocate(block));
    if (!p) return nullptr;
    p->format = target.format;
    p->alpha = alpha;
    p->swap = swap;
    p->bytesPerPixel = bpp;
    p->runs = reinterpret_cast<int32_t *>(p + 1);
    p->colours = reinterpret_cast<uint8_t *>(p->runs + count);
    p->stored = p->colours + (size_t)count * 4;
    std::memset(p->stored, 0, (size_t)count * (size_t)bpp);
    // A target of the same format over the stored bytes packs them.
    RasterTarget packer;
    const TargetBitmap bitmap = {
        0, 0, from.width, from.height, target.format, from.width * bpp, p->stored};
    packer.setTargetBitmap(bitmap, 0, 0);
    if (packer.bufferSize == 0) {
        release(p);
        return nullptr;
    }
    const uint32_t opaque = target.opaqueAlpha();
    for (int32_t y = 0; y < from.height; ++y) {
        const uint8_t *row = from.pixels + (size_t)from.stride * (size_t)y;
        const size_t first = (size_t)y * (size_t)from.width;
        for (int32_t x = 0; x < from.width; ++x) {
            uint32_t v = load32(row + 4 * (size_t)x);
            if (alpha != 255) v = scaleBytes(v, alpha);
            uint8_t *c = p->colours + 4 * (first + x);
            straight(v, c);
            if (swap) {
                const uint8_t t = c[0];
                c[0] = c[2];
                c[2] = t;
            }
            if (c[3] >= opaque)
                packer.storePacked((int64_t)(first + x) * bpp, packer.packColor(c[0], c[1], c[2]));
        }
        // Runs from the right: each pixel counts on the run it starts.
        int32_t *runs = p->runs + first;
        const uint8_t *colours = p->colours + 4 * first;
        for (int32_t x = from.width - 1; x >= 0; --x) {
            const uint32_t a = colours[4 * x + 3];
            const int32_t next = x + 1 < from.width ? runs[x + 1] : 0;
            if (a >= opaque)
                runs[x] = next > 0 ? next + 1 : 1;
            else if (a == 0)
                runs[x] = next < 0 ? next - 1 : -1;
            else
                runs[x] = 0;
        }
    }
    return p;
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
        if (!repeat_) return clamp64(i, 0, n - 1);
        return (uint64_t)i < (uint64_t)n ? i : wrap64(i, n);
    }
    void writeRun(RasterTarget &target, int32_t x, int32_t y, int32_t n, uint32_t count,
                  int32_t shift);
    // writeRun for an aligned repeated image, from its stored form.
    void copyRun(RasterTarget &target, const PreparedPixels &prepared, int32_t x, int32_t y,
                 int32_t n, uint32_t count, int32_t shift);
    // The stored form for this target, made or remade as needed; null when
    // it cannot be had.
    const PreparedPixels *preparedFor(const RasterTarget &target);

    const uint8_t *pixels_ = nullptr;
    int64_t width_ = 0, height_ = 0;
    size_t stride_ = 0;
    bool nearest_ = false;
    bool repeat_ = false;
    // One image pixel per device pixel, upright, centres on pixel centres.
    bool aligned_ = false;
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
    aligned_ = false;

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
    if (d.imageFilter == kImageAligned && level == 0) {
        auto near = [](int64_t v, int64_t to) {
            return v - to <= kAlignSlack && to - v <= kAlignSlack;
        };
        if (near(du_, 65536) && near(dv_, 0) && near(duRow_, 0) && near(dvRow_, 65536)) {
            du_ = dvRow_ = 65536;
            dv_ = duRow_ = 0;
            // The nearest pixel centre: the image's corner on a device corner.
            u0_ = (u0_ >> 16) * 65536 + 32768;
            v0_ = (v0_ >> 16) * 65536 + 32768;
            aligned_ = true;
        }
    }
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
    auto write = [&](uint32_t p) {
        uint8_t c[4];
        straight(p, c);
        const uint32_t a = shift ? (c[3] * count) >> shift : c[3];
        if (a == 0) return;
        if (swapRedBlue) {
            const uint8_t t = c[0];
            c[0] = c[2];
            c[2] = t;
        }
        target.blendAt(off, c[0], c[1], c[2], a);
    };
    // A repeated image samples the same one period on: kept within one
    // period, positions wrap by a subtraction instead of a division per
    // sample, and the four pixels around each are found directly.
    const int64_t periodU = width_ << 16, periodV = height_ << 16;
    if (repeat_ && !nearest_ && du_ < periodU && -du_ < periodU && dv_ < periodV &&
        -dv_ < periodV) {
        u = wrap64(u, periodU);
        v = wrap64(v, periodV);
        for (int32_t k = 0; k < n; ++k, off += bpp) {
            // As sample(): pixel centres at half units.
            const int64_t su = u - 32768, sv = v - 32768;
            const int64_t i = su >> 16, j = sv >> 16;  // -1 .. size - 1
            const int64_t i0 = i < 0 ? width_ - 1 : i, i1 = i + 1 == width_ ? 0 : i + 1;
            const int64_t j0 = j < 0 ? height_ - 1 : j, j1 = j + 1 == height_ ? 0 : j + 1;
            const uint8_t *r0 = pixels_ + (size_t)j0 * stride_,
                          *r1 = pixels_ + (size_t)j1 * stride_;
            const uint32_t p00 = load32(r0 + i0 * 4), p01 = load32(r0 + i1 * 4);
            const uint32_t p10 = load32(r1 + i0 * 4), p11 = load32(r1 + i1 * 4);
            u += du_;
            v += dv_;
            u += u >= periodU ? -periodU : u < 0 ? periodU : 0;
            v += v >= periodV ? -periodV : v < 0 ? periodV : 0;
            // Where all four are the same the mix is that pixel.
            if ((p00 | p01 | p10 | p11) == 0) continue;
            uint32_t p = p00;
            if (p01 != p00 || p10 != p00 || p11 != p00) {
                const uint32_t fx = (uint32_t)(su >> 8) & 255, fy = (uint32_t)(sv >> 8) & 255;
                p = mix(mix(p00, p01, fx), mix(p10, p11, fx), fy);
            }
            write(alpha_ == 255 ? p : scaleBytes(p, alpha_));
        }
        return;
    }
    for (int32_t k = 0; k < n; ++k, u += du_, v += dv_, off += bpp) write(sample(u, v));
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
    if (n > 0) {
        const PreparedPixels *prepared = aligned_ && repeat_ ? preparedFor(target) : nullptr;
        if (prepared)
            copyRun(target, *prepared, x + skipped, y, n, count, shift);
        else
            writeRun(target, x + skipped, y, n, count, shift);
    }
    target.endSpan(x, xLast);
}

const PreparedPixels *ImagePaint::preparedFor(const RasterTarget &target) {
    PreparedPixels *p = source->prepared;
    if (p && p->format == target.format && p->alpha == alpha_ && p->swap == swapRedBlue) return p;
    release(p);
    source->prepared = preparePixels(*source, target, alpha_, swapRedBlue);
    return source->prepared;
}

void ImagePaint::copyRun(RasterTarget &target, const PreparedPixels &prepared, int32_t x, int32_t y,
                         int32_t n, uint32_t count, int32_t shift) {
    // Aligned: column x samples pixel (u0_ >> 16) + x, row y pixel (v0_ >> 16) + y.
    int64_t i = wrap64((u0_ >> 16) + x, width_);
    const int64_t j = wrap64((v0_ >> 16) + y, height_);
    const size_t row = (size_t)j * (size_t)width_;
    const int32_t bpp = prepared.bytesPerPixel;
    const bool full = shift < 32 && count == (1u << shift);
    int64_t off = target.cursorOffset;
    while (n > 0) {
        const int64_t end = i + n < width_ ? i + n : width_;
        n -= (int32_t)(end - i);
        if (!full) {
            for (; i < end; ++i, off += bpp) {
                const uint8_t *c = prepared.colours + 4 * (row + (size_t)i);
                const uint32_t a = (c[3] * count) >> shift;
                if (a) target.blendAt(off, c[0], c[1], c[2], a);
            }
        } else {
            while (i < end) {
                const int32_t run = prepared.runs[row + (size_t)i];
                int64_t len = 1;
                if (run > 0) {
                    len = run < end - i ? run : end - i;
                    std::memcpy(target.pixels + off, prepared.stored + (row + (size_t)i) * bpp,
                                (size_t)len * (size_t)bpp);
                } else if (run < 0) {
                    len = -run < end - i ? -run : end - i;
                } else {
                    const uint8_t *c = prepared.colours + 4 * (row + (size_t)i);
                    target.blendAt(off, c[0], c[1], c[2], c[3]);
                }
                i += len;
                off += len * bpp;
            }
        }
        i = 0;
    }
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
        release(pixels->prepared);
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
