// The output side of the rasteriser: the host's pixel buffer bound as a
// RasterTarget, its pixel formats, and the writers that put a colour with a
// coverage alpha into one pixel or a run of pixels. When a clip or mask layer
// is drawn, the same positions address a one-byte-per-pixel LayerBuffer.
//
// Colours arrive as c0, c1, c2 and alpha bytes. c0 is red and c2 blue unless
// the target asked for swapped red and blue; then the paints hand over
// c0 = blue. The writers never swap.
//
// Coordinates: `x`/`y` arguments of the span writers and of setCursor are
// columns and rows of the Renderer's area; the cursor itself and the clip
// range are in bitmap pixels (area position minus origin).
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

#include "render/fixed.h"
#include "render/pixel_format.h"

namespace tessel {

// Alpha at or above which a blend writes the colour unblended (format 8
// needs exactly 255).
constexpr uint32_t kOpaqueAlpha = 240;

struct TargetBitmap {
    int32_t x, y;           // device position of the first pixel
    int32_t width, height;  // pixels
    int32_t format;         // format code; negative: red and blue swapped
    int32_t stride;         // bytes per row
    uint8_t *pixels;        // first byte
};

// One byte per pixel of a rectangle of the Renderer's area: a clip or mask
// layer. It spans only what the element using it covers, so a layer costs
// that rectangle and not the whole target; every pixel outside reads 0.
struct LayerBuffer {
    int32_t left, top;      // inclusive bounds, area pixels
    int32_t right, bottom;  // exclusive bounds
    int32_t width;          // right - left, bytes per row
    int64_t size;           // bytes in `bytes`
    uint8_t *bytes;
};

// a * b / 255, rounded: the weight of a layer byte on an alpha (255 and 255
// give 255, either 0 gives 0).
// An alpha weighted by a read mask byte: ((m + 1) * alpha) >> 8, so that a
// mask of 255 keeps the alpha as it is and 0 removes it.
constexpr uint32_t maskWeight(uint32_t m, uint32_t alpha) { return ((m + 1) * alpha) >> 8; }

constexpr uint32_t mul255(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

struct RasterTarget;

// The span writers' vector copies (on x86-64: 256-bit lanes for translucent
// runs, byte shuffles for ramp entries) run where the processor has them,
// as found at first use. Switched off, every writer takes its portable path
// (for tests comparing the two). Returns whether this processor has any.
bool setVectorSpans(bool enabled);

// Format 24's blend of one pixel, colour bytes c0..c2 (alpha above 255
// counts as 255): per channel d + (((s - d) * (a + 1)) >> 8), written as one
// sum of non-negative terms.
inline void blend24(uint8_t *p, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t a) {
    if (a - 1 < kOpaqueAlpha - 1) {
        uint32_t keep = 255 - a, w = a + 1;
        p[0] = (uint8_t)((p[0] * keep + c2 * w) >> 8);
        p[1] = (uint8_t)((p[1] * keep + c1 * w) >> 8);
        p[2] = (uint8_t)((p[2] * keep + c0 * w) >> 8);
    } else if (a != 0) {
        p[0] = (uint8_t)c2;
        p[1] = (uint8_t)c1;
        p[2] = (uint8_t)c0;
    }
}

// A 256-entry colour ramp made ready for one target format by
// RasterTarget::prepareRamp, so that blendEntries writes entry e without
// looking at the format: the packed colour, and for formats 8 and 24 the
// terms of (d * keep + add) >> 8 per byte, which also cover alpha 0 (keep
// 256) and opaque entries (keep 0). The terms are 16-bit lanes of a word,
// one per byte of the pixel in stored order (lane 3 zero).
struct PreparedRamp {
    int32_t format = -1;   // the format it was made for; -1 none yet
    bool opaque = false;   // every entry is stored unblended
    uint32_t packed[256];  // opaque ramps only
    uint64_t keep[256];    // translucent ramps, formats 8 and 24
    uint64_t add[256];
    uint8_t colour[256][4];  // translucent ramps, other formats
};

// A zeroed layer over area pixels [left, right) x [top, bottom); null when
// memory runs out or the rectangle is empty. Freed with destroyLayerBuffer.
LayerBuffer *createLayerBuffer(int32_t left, int32_t top, int32_t right, int32_t bottom);
// A zeroed layer over the whole target.
LayerBuffer *createLayerBuffer(const RasterTarget &target);
void destroyLayerBuffer(LayerBuffer *layer);

struct RasterTarget {
    TESSEL_PLATFORM_ALLOCATED
    uint8_t *pixels = nullptr;
    int32_t height = 0, width = 0;
    int32_t stride = 0;
    int64_t bufferSize = 0;  // stride * height; offsets at or beyond are never written
    int32_t format = 0;      // positive code
    int32_t bytesPerPixel = 0;
    int64_t cursorOffset = 0;
    int32_t cursorX = 0, cursorY = 0;  // bitmap pixels
    int32_t originX = 0, originY = 0;  // area position of bitmap pixel (0, 0)
    int32_t clipXMin = 0, clipXMax = -1, clipYMin = 0, clipYMax = -1;  // inclusive
    LayerBuffer *writeLayer = nullptr;
    LayerBuffer *readMask = nullptr;
    bool swapRedBlue = false;  // the bitmap's format code was negative

    // Binds the bitmap; areaX0/areaY0 are the Renderer area's top-left
    // corner. Returns the swap flag. An unsupported format, a non-positive
    // size or a stride too small for one row leaves the target writing
    // nothing (bufferSize 0). The clip becomes the whole bitmap.
    bool setTargetBitmap(const TargetBitmap &bitmap, int32_t areaX0, int32_t areaY0);
    // Area columns and rows, inclusive (the Canvas passes x1 - 1, y1 - 1).
    void setTargetClip(int32_t x0, int32_t x1, int32_t y0, int32_t y1);

    // Area column and row.
    void setCursor(int32_t x, int32_t y) {
        int64_t nx = (int64_t)x - originX, ny = (int64_t)y - originY;
        if (ny == cursorY)
            cursorOffset += (nx - cursorX) * bytesPerPixel;
        else
            cursorOffset = (int64_t)stride * ny + nx * bytesPerPixel;
        cursorX = (int32_t)nx;
        cursorY = (int32_t)ny;
    }
    // Area column, same row.
    void moveCursorInRow(int32_t x) {
        int64_t nx = (int64_t)x - originX;
        cursorOffset += (nx - cursorX) * bytesPerPixel;
        cursorX = (int32_t)nx;
    }
    void stepCursor() {  // one pixel right
        ++cursorX;
        cursorOffset += bytesPerPixel;
    }

    // One pixel at the cursor, weighted by the read mask when there is one.
    void blendPixel(uint32_t c0, uint32_t c1, uint32_t c2, uint32_t alpha) {
        if (!cursorWritable()) return;
        if (readMask) alpha = maskWeight(maskAt(cursorOffset, cursorX, cursorY), alpha);
        blendAt(cursorOffset, c0, c1, c2, alpha);
    }
    // Columns x..xLast of row y (area) in one colour {c0, c1, c2, alpha};
    // x and the cursor end at xLast + 1 whatever was written.
    void fillSolidSpan(int32_t &x, int32_t y, int32_t xLast, const uint8_t colour[4]);
    // Columns x..xLast of row y (area), each as blendPixel writes it there.
    void blendPixels(int32_t x, int32_t y, int32_t xLast, uint32_t c0, uint32_t c1, uint32_t c2,
                     uint32_t alpha);
    // Bitmap pixels [xStart, xEnd) from the cursor, unblended; the cursor
    // does not move.
    void writeOpaqueRun(uint32_t c0, uint32_t c1, uint32_t c2, int32_t xStart, int32_t xEnd);

    // Layer writes at the cursor and along a span (renderMode 2 and 3).
    void writeLayerPixel(uint32_t value, uint32_t alpha);
    void fillLayerSpan(int32_t &x, int32_t y, int32_t xLast, uint32_t value, uint32_t alpha);

    // The run of read mask bytes from bitmap pixel (x, y) along its row, at
    // most n long: its length, and in `kind` 0 where every byte is 0, 255
    // where every byte is 255 (or there is no read mask), 1 for a run of
    // bytes between (none of which is 0 or 255). Writers draw a full run as
    // without a mask and skip an empty one.
    int32_t maskRun(int32_t x, int32_t y, int32_t n, uint32_t &kind) const;
    // The n pixels of row y from bitmap pixel x (the cursor's offset) run by
    // run: write(kind, byte offset, bitmap x, length) for each run of kind
    // 255 or 1; runs of 0 are handed to `skip` (length) only.
    template <typename Write, typename Skip>
    void forMaskRuns(int32_t x, int32_t y, int32_t n, Write write, Skip skip) {
        int64_t off = cursorOffset;
        for (int32_t done = 0; done < n;) {
            uint32_t kind;
            const int32_t run = maskRun(x, y, n - done, kind);
            if (kind == 0)
                skip(run);
            else
                write(kind, off, x, run);
            off += (int64_t)run * bytesPerPixel;
            x += run;
            done += run;
        }
    }
    template <typename Write>
    void forMaskRuns(int32_t x, int32_t y, int32_t n, Write write) {
        forMaskRuns(x, y, n, write, [](int32_t) {});
    }
    // The read mask byte of bitmap pixel (x, y) (at byte offset `offset`);
    // 0 outside the layer or without a read mask.
    uint32_t maskAt(int64_t, int32_t x, int32_t y) const {
        const uint8_t *p = layerByte(readMask, x, y);
        return p ? *p : 0;
    }
    // The byte of `layer` for bitmap pixel (x, y); null outside it. Layers
    // are in area pixels, which every target (the frame and the offscreen
    // pictures of colour layers) shares.
    uint8_t *layerByte(const LayerBuffer *layer, int32_t x, int32_t y) const {
        if (!layer) return nullptr;
        const int64_t ax = (int64_t)x + originX, ay = (int64_t)y + originY;
        if (ax < layer->left || ax >= layer->right || ay < layer->top || ay >= layer->bottom)
            return nullptr;
        return layer->bytes + (ay - layer->top) * layer->width + (ax - layer->left);
    }

    // ---- Building blocks for the paints ----------------------------------
    // The colour in the target's stored layout (opaque; alpha 255 for 4128).
    uint32_t packColor(uint32_t c0, uint32_t c1, uint32_t c2) const;
    // Clips the span x..xLast of row y (area) to the clip range and the
    // buffer, places the cursor on its first writable pixel and returns how
    // many pixels from there may be written (0 when none); `skipped` gets the
    // number of pixels dropped at the left.
    int32_t beginSpan(int32_t x, int32_t y, int32_t xLast, int32_t &skipped);
    // Ends a span: x and the cursor at xLast + 1.
    void endSpan(int32_t &x, int32_t xLast) {
        x = xLast + 1;
        moveCursorInRow(x);
    }
    // Writers at a byte offset already known to lie inside the clip and the
    // buffer (beginSpan's range); `x`/`y` are bitmap pixels, for the mask.
    void storePacked(int64_t offset, uint32_t packed) { storeAt(pixels + offset, packed); }
    void blendAt(int64_t offset, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t alpha) {
        if (format == kPixelFormat24)
            blend24(pixels + offset, c0, c1, c2, alpha);  // the frame format, inline
        else
            blendRaw(pixels + offset, c0, c1, c2, alpha);
    }
    // n pixels from `offset` in one colour, as n blendAt calls would write
    // them (no mask).
    void blendRun(int64_t offset, int32_t n, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t alpha);
    // Makes `ramp` ready for this target's format; `opaque` when every
    // colour's alpha is 255.
    void prepareRamp(PreparedRamp &ramp, const uint8_t colours[256][4], bool opaque) const;
    // n pixels from `offset`, pixel i in ramp entry entries[i] with that
    // entry's alpha, as blendAt (storePacked for an opaque ramp) would write
    // them (no mask).
    void blendEntries(int64_t offset, int32_t n, const uint8_t *entries, const PreparedRamp &ramp);
    // Mask as a weight: alpha becomes maskWeight(m, alpha).
    void blendMaskWeighted(int64_t offset, int32_t x, int32_t y, uint32_t c0, uint32_t c1,
                           uint32_t c2, uint32_t alpha);
    // Mask as a gate: m = 0 skips, m >= 240 keeps alpha, else maskWeight.
    void blendMaskGated(int64_t offset, int32_t x, int32_t y, uint32_t c0, uint32_t c1, uint32_t c2,
                        uint32_t alpha);
    // Opaque colour with the mask itself as the alpha.
    void writeOpaqueMasked(int64_t offset, int32_t x, int32_t y, uint32_t packed, uint32_t c0,
                           uint32_t c1, uint32_t c2);
    // One layer byte: l + (((value - l) * (alpha + 1)) >> 8), the alpha
    // weighted by the read mask (so a layer drawn inside another is their
    // product: a clip inside a clip, a mask's content under a clip).
    void blendLayerAt(int64_t offset, int32_t x, int32_t y, uint32_t value, uint32_t alpha);

    // Alpha from which a write is unblended: 240, or 255 for format 8.
    uint32_t opaqueAlpha() const { return format == kPixelFormat8 ? 255u : kOpaqueAlpha; }

    bool cursorWritable() const {
        return cursorOffset >= 0 && cursorOffset + bytesPerPixel <= bufferSize &&
               cursorY >= clipYMin && cursorY <= clipYMax && cursorX >= clipXMin &&
               cursorX <= clipXMax;
    }

private:
    // blendRun's 48-byte colour pattern for formats 8 and 24 (three times
    // over), and the terms and format it was built from (all ones: none yet).
    uint64_t patternKey = ~0ull;
    uint16_t pattern[144];

    void storeAt(uint8_t *p, uint32_t packed) const;
    void storeRun(uint8_t *p, size_t n, uint32_t packed) const;  // n pixels from p
    void blendRaw(uint8_t *p, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t a) const;
};

}  // namespace tessel
