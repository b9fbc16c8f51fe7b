#include "document/devicefont.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <cstdlib>
#include <cstring>

#include "platform/fonts.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Longest family name handed to fontconfig, in bytes.
constexpr size_t kMaxFaceName = 31;
// Texts longer than this are drawn up to here: the mask is bounded by the
// frame anyway, and this bounds the glyph work of a hostile text.
constexpr int32_t kMaxCodePoints = 16384;
constexpr int32_t kMaxPixelSize = 2048;
constexpr int32_t kDefaultPixelSize = 12;

// The family name cut to kMaxFaceName bytes without splitting a UTF-8
// sequence; an empty name means the default sans face.
void familyName(const char *face, char out[kMaxFaceName + 1]) {
    if (face == nullptr || face[0] == 0) {
        std::strcpy(out, "sans-serif");
        return;
    }
    size_t n = std::strlen(face);
    if (n > kMaxFaceName) {
        n = kMaxFaceName;
        while (n > 0 && ((unsigned char)face[n] & 0xc0) == 0x80) --n;
    }
    std::memcpy(out, face, n);
    out[n] = 0;
}

// The part of the mask that reaches the frame: mask coordinates [x0, x1) x
// [y0, y1), stored row by row.
struct MaskWindow {
    int64_t x0, y0, x1, y1;
    uint8_t *bits;
    void set(int64_t x, int64_t y) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1)
            bits[(int64_t)(y - y0) * (x1 - x0) + (x - x0)] = 1;
    }
};

// Loads a glyph as a monochrome bitmap (device text is not anti-aliased),
// synthesising bold and italic when the face lacks them.
bool loadGlyph(FT_Face face, uint32_t codePoint, bool bold, bool italic) {
    FT_UInt index = FT_Get_Char_Index(face, codePoint);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO) != 0) return false;
    if (face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (bold && !(face->style_flags & FT_STYLE_FLAG_BOLD)) FT_GlyphSlot_Embolden(face->glyph);
        if (italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC))
            FT_GlyphSlot_Oblique(face->glyph);
    }
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) == 0;
}

int32_t lineAdvance(FT_Face face, const uint32_t *text, int32_t n, bool bold, bool italic) {
    int64_t width = 0;
    for (int32_t i = 0; i < n; ++i)
        if (loadGlyph(face, text[i], bold, italic)) width += face->glyph->advance.x;
    width >>= 6;
    return width > INT32_MAX / 2 ? INT32_MAX / 2 : (int32_t)width;
}

void drawLine(FT_Face face, const uint32_t *text, int32_t n, int64_t penX, int64_t baseline,
              bool bold, bool italic, MaskWindow &mask) {
    int64_t pen = penX * 64;
    for (int32_t i = 0; i < n; ++i) {
        if (!loadGlyph(face, text[i], bold, italic)) continue;
        FT_GlyphSlot g = face->glyph;
        const FT_Bitmap &b = g->bitmap;
        int64_t gx = pen / 64 + g->bitmap_left;
        int64_t gy = baseline - g->bitmap_top;
        pen += g->advance.x;
        if (gx >= mask.x1 || gx + (int64_t)b.width <= mask.x0 || gy >= mask.y1 ||
            gy + (int64_t)b.rows <= mask.y0)
            continue;
        for (unsigned row = 0; row < b.rows; ++row) {
            const uint8_t *src = b.buffer + (int64_t)row * b.pitch;
            for (unsigned col = 0; col < b.width; ++col) {
                bool on = b.pixel_mode == FT_PIXEL_MODE_MONO
                              ? (src[col >> 3] >> (7 - (col & 7))) & 1
                              : src[col] >= 128;
                if (on) mask.set(gx + col, gy + row);
            }
        }
    }
}

}  // namespace

int32_t drawSystemText(const SystemTextRequest *request, void *userData) {
    const DeviceTextTarget *d = static_cast<const DeviceTextTarget *>(userData);
    if (request == nullptr || d == nullptr || request->text == nullptr) return 0;
    const FrameTarget &target = d->target;
    if (target.pixels == nullptr) return 0;
    const int32_t left = request->box[0], top = request->box[1];
    const int32_t right = request->box[2], bottom = request->box[3];
    int64_t maskWidth = ((int64_t)right - left + 4) & ~(int64_t)3;
    int64_t maskHeight = (int64_t)bottom - top + 1;
    if (maskWidth < 0 || maskHeight < 0) return 0;

    // Only the part of the mask that can reach the frame is kept.
    int64_t fx0 = left > 0 ? left : 0, fy0 = top > 0 ? top : 0;
    int64_t fx1 = right, fy1 = bottom;
    int32_t frameWidth = target.width, frameHeight = target.height;
    if (d->canvasWidth > 0 && d->canvasWidth < frameWidth) frameWidth = d->canvasWidth;
    if (d->canvasHeight > 0 && d->canvasHeight < frameHeight) frameHeight = d->canvasHeight;
    if (fx1 > frameWidth) fx1 = frameWidth;
    if (fy1 > frameHeight) fy1 = frameHeight;
    if (fx1 > left + maskWidth) fx1 = left + maskWidth;
    if (fy1 > top + maskHeight) fy1 = top + maskHeight;
    if (fx0 >= fx1 || fy0 >= fy1) return 1;  // nothing of it is visible
    MaskWindow mask = {fx0 - left, fy0 - top, fx1 - left, fy1 - top, nullptr};
    size_t maskBytes = (size_t)(fx1 - fx0) * (size_t)(fy1 - fy0);

    uint32_t *codes = static_cast<uint32_t *>(allocate(sizeof(uint32_t) * kMaxCodePoints));
    mask.bits = static_cast<uint8_t *>(allocate(maskBytes));
    if (codes == nullptr || mask.bits == nullptr) {
        release(codes);
        release(mask.bits);
        return 0;
    }
    std::memset(mask.bits, 0, maskBytes);
    int32_t count = decodeUtf8(request->text, std::strlen(request->text), codes, kMaxCodePoints);

    // The style is the text's font-style code: italic (3) and oblique (4)
    // slant as the host's italic (1) does.
    const int32_t slant = request->style == 1 || request->style == 3 ? kSlantItalic
                          : request->style == 4                      ? kSlantOblique
                                                                     : kSlantRoman;
    bool bold = request->weight > 400, italic = slant != kSlantRoman;
    int32_t pixels = request->size;
    if (pixels < 0) pixels = pixels == INT32_MIN ? kMaxPixelSize : -pixels;
    if (pixels == 0) pixels = kDefaultPixelSize;
    if (pixels > kMaxPixelSize) pixels = kMaxPixelSize;
    char family[kMaxFaceName + 1];
    familyName(request->face, family);

    bool drawn = false;
    {
        DeviceFontLock lock;
        FT_Face face = static_cast<FT_Face>(
            deviceFaceFreeType(matchDeviceFaceLocked(family, bold ? 700 : 400, slant, 100)));
        if (face != nullptr && FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels) == 0) {
            int32_t ascender = (int32_t)((face->size->metrics.ascender + 63) >> 6);
            int32_t lineHeight =
                (int32_t)((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
            if (lineHeight <= 0) lineHeight = pixels;
            // Lines break at CR, LF and CR LF; each is aligned in the mask.
            int32_t lineStart = 0;
            int64_t baseline = ascender;
            for (int32_t i = 0; i <= count && baseline - ascender < maskHeight; ++i) {
                if (i < count && codes[i] != '\n' && codes[i] != '\r') continue;
                int32_t n = i - lineStart;
                // Aligned within the box's columns: the mask is rounded up
                // to whole words and right-aligned text must not end in
                // the columns that are never composited.
                int64_t x = 0;
                if (request->anchor == 1 || request->anchor == 2) {
                    int64_t boxWidth = (int64_t)right - left;
                    int64_t slack =
                        boxWidth - lineAdvance(face, codes + lineStart, n, bold, italic);
                    x = request->anchor == 1 ? slack : slack / 2;
                }
                drawLine(face, codes + lineStart, n, x, baseline, bold, italic, mask);
                if (i + 1 < count && codes[i] == '\r' && codes[i + 1] == '\n') ++i;
                lineStart = i + 1;
                baseline += lineHeight;
            }
            drawn = true;
        }
    }

    if (drawn) {
        const uint8_t r = request->color[0], g = request->color[1], b = request->color[2];
        int32_t windowWidth = (int32_t)(fx1 - fx0), windowHeight = (int32_t)(fy1 - fy0);
        for (int32_t y = 0; y < windowHeight; ++y) {
            const uint8_t *row = mask.bits + (int64_t)y * windowWidth;
            for (int32_t x = 0; x < windowWidth; ++x)
                if (row[x]) writePixel(target, (int32_t)fx0 + x, (int32_t)fy0 + y, r, g, b);
        }
    }
    release(codes);
    release(mask.bits);
    return drawn ? 1 : 0;
}

}  // namespace tessel
