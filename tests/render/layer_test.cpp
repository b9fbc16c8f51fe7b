// Colour layers composed onto targets of every pixel format: each blend
// mode against the formulas of CSS Compositing (worked out here in floating
// point, apart from the integer code), over a table of backdrop and source
// colours and alphas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "render/layer.h"
#include "render/pixel_format.h"
#include "render/target.h"

namespace tessel {
namespace {

using Rgb = std::array<double, 3>;

// Checks layer composition against a floating-point model and, for normal mode, against exact
// integer arithmetic. The helpers work on channels from 0 to 1: blend sends the hue, saturation,
// colour and luminosity modes through setSat and setLum and the others channel by channel through
// separable. OnePixel stores a backdrop in a given format and reads it back; the large test
// composes a one-pixel layer over it and compares the result with the model. The last two tests
// compose whole rows to cover opacity, weights and rows longer than one step.
double lum(const Rgb &c) { return 0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]; }

// Pulls the channels towards the luminance until they fit 0 to 1, leaving the luminance unchanged.
// (1.2, 0.5, 0.4) has luminance 0.699, so distances from it shrink by 0.301 / 0.501 and give about
// (1, 0.58, 0.52). The extremes are taken before the loop because it changes c.
Rgb clipColor(Rgb c) {
    const double l = lum(c);
    const double n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (double &v : c) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
    }
    return c;
}

// The luminance weights add up to 1, so adding d to each channel moves the luminance by exactly d;
// clipping then keeps it there.
Rgb setLum(Rgb c, double l) {
    const double d = l - lum(c);
    for (double &v : c) v += d;
    return clipColor(c);
}

double sat(const Rgb &c) { return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}); }

// Stretches the channels so that the lowest becomes 0 and the highest s, with the middle one in
// proportion. (0.2, 0.6, 0.4) with s = 0.8 becomes (0, 0.8, 0.4).
Rgb setSat(Rgb c, double s) {
    int lo = 0, hi = 0;
    for (int i = 1; i < 3; ++i) {
        if (c[i] < c[lo]) lo = i;
        if (c[i] > c[hi]) hi = i;
    }
    // Equal indices mean three equal channels: there is no hue to stretch, and the division below
    // would be by zero.
    if (lo == hi) return {0, 0, 0};
    // The three indices add up to 3, so this is the one left over.
    const int mid = 3 - lo - hi;
    Rgb r;
    r[mid] = (c[mid] - c[lo]) * s / (c[hi] - c[lo]);
    r[hi] = s;
    r[lo] = 0;
    return r;
}

double separable(BlendMode m, double b, double s) {
    switch (m) {
        case kBlendMultiply: return b * s;
        case kBlendScreen: return b + s - b * s;
        // Overlay is hard light with the two colours exchanged: the backdrop picks between
        // multiply and screen.
        case kBlendOverlay: return separable(kBlendHardLight, s, b);
        case kBlendDarken: return std::min(b, s);
        case kBlendLighten: return std::max(b, s);
        // The order of the tests matters: a black backdrop stays black even under a white source,
        // and s >= 1 is caught before the division by 1 - s.
        case kBlendColorDodge: return b == 0 ? 0 : s >= 1 ? 1 : std::min(1.0, b / (1 - s));
        // The mirror case: a white backdrop stays white even under a black source, and s <= 0 is
        // caught before the division by s.
        case kBlendColorBurn: return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0, (1 - b) / s);
        // The source is doubled and either multiplies or screens: b = 0.4 with s = 0.75 is
        // screened with 0.5 and gives 0.7.
        case kBlendHardLight: return s <= 0.5 ? b * 2 * s : separable(kBlendScreen, b, 2 * s - 1);
        case kBlendSoftLight: {
            if (s <= 0.5) return b - (1 - 2 * s) * b * (1 - b);
            // The two pieces meet at b = 0.25, where both give 0.5.
            const double d = b <= 0.25 ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
            return b + (2 * s - 1) * (d - b);
        }
        case kBlendDifference: return std::fabs(b - s);
        case kBlendExclusion: return b + s - 2 * b * s;
        // Normal mode lands here: the source replaces the backdrop.
        default: return s;
    }
}

Rgb blend(BlendMode m, const Rgb &b, const Rgb &s) {
    switch (m) {
        // A grey source leaves setSat as black, and setLum then lifts it to a grey with the
        // backdrop's luminance.
        case kBlendHue: return setLum(setSat(s, sat(b)), lum(b));
        case kBlendSaturation: return setLum(setSat(b, sat(s)), lum(b));
        case kBlendColor: return setLum(s, lum(b));
        case kBlendLuminosity: return setLum(b, lum(s));
        default: {
            Rgb r;
            for (int i = 0; i < 3; ++i) r[i] = separable(m, b[i], s[i]);
            return r;
        }
    }
}

struct Pixel {
    // Not multiplied by alpha, and in this order even for formats that swap red and blue.
    std::array<int, 3> colour;  // red, green, blue
    int alpha;
};

// One pixel of a format: written, then read back as stored.
struct OnePixel {
    // The target is given a pointer into this vector, so a copied OnePixel would still point at
    // the bytes of the one it was copied from.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(16, 0);
    RasterTarget target;
    int32_t format;
    explicit OnePixel(int32_t format) : format(format) {
        TargetBitmap b{0, 0, 1, 1, format, 8, bytes.data()};
        target.setTargetBitmap(b, 0, 0);
    }
    // A negative format code means red and blue change places. The swap is made here, on the way
    // in and out, because the target itself works in stored order.
    bool swapped() const { return format < 0; }
    void store(const Pixel &p) {
        std::array<int, 3> c = p.colour;
        if (swapped()) std::swap(c[0], c[2]);
        target.storePacked(0, target.packColor((uint32_t)c[0], (uint32_t)c[1], (uint32_t)c[2]));
        // Overwrites what storePacked wrote, since packColor receives no alpha. Adding 127 rounds
        // to nearest: 200 at alpha 128 is stored as 25727 / 255 = 100.
        if (std::abs(format) == kPixelFormat32) {
            // Premultiplied with its alpha.
            for (int i = 0; i < 3; ++i) bytes[(size_t)i] = (uint8_t)((c[i] * p.alpha + 127) / 255);
            bytes[3] = (uint8_t)p.alpha;
        }
    }
    Pixel read() const {
        uint8_t c[3];
        uint32_t alpha;
        readTargetPixel(target, 0, c, alpha);
        Pixel p = {{c[0], c[1], c[2]}, (int)alpha};
        if (swapped()) std::swap(p.colour[0], p.colour[2]);
        return p;
    }
};

TEST(ColorLayers, EveryBlendModeFollowsTheCompositingFormulasInEveryFormat) {
    const int32_t formats[] = {kPixelFormat8,   kPixelFormat12,  kPixelFormat12Alt, kPixelFormat15,
                               kPixelFormat16,  kPixelFormat18,  kPixelFormat24,    kPixelFormat32,
                               -kPixelFormat24, -kPixelFormat16, -kPixelFormat32};
    const std::array<int, 3> colours[] = {{0, 0, 0},     {255, 255, 255}, {200, 40, 90},
                                          {30, 180, 60}, {128, 128, 128}, {250, 210, 10}};
    const int sourceAlphas[] = {255, 160, 64};
    const int backdropAlphas[] = {255, 128, 0};  // below 255 only where the format keeps it
    for (int32_t format : formats) {
        const bool grey = format == kPixelFormat8;
        const bool hasAlpha = std::abs(format) == kPixelFormat32;
        // One quantisation step of the format's narrowest channel.
        const int step = grey                                                                ? 1
                         : std::abs(format) == kPixelFormat12 || format == kPixelFormat12Alt ? 17
                         : std::abs(format) == kPixelFormat15 || std::abs(format) == kPixelFormat16
                             ? 8
                         : format == kPixelFormat18 ? 4
                                                    : 1;
        for (int m = 0; m < kBlendModeCount; ++m) {
            const BlendMode mode = (BlendMode)m;
            for (const auto &bc : colours)
                for (const auto &sc : colours)
                    for (int sa : sourceAlphas)
                        for (int ba : backdropAlphas) {
                            // Without stored alpha the backdrop counts as opaque, so lower alphas
                            // have no meaning for the format.
                            if (!hasAlpha && ba != 255) continue;
                            std::array<int, 3> backdrop = bc, source = sc;
                            // The grey format keeps one value, so both colours are made grey from
                            // their first channel; the luminance of the model then equals that
                            // channel.
                            if (grey)
                                backdrop = {bc[0], bc[0], bc[0]}, source = {sc[0], sc[0], sc[0]};
                            OnePixel dest(format);
                            dest.store({backdrop, ba});
                            // Read back so that the model starts from the quantised colour.
                            // Otherwise the loss from storing the backdrop would count as an error
                            // of the composition.
                            const Pixel before = dest.read();
                            // The source as a one-pixel layer, premultiplied.
                            ColorLayer *layer = createColorLayer(0, 0, 1, 1);
                            ASSERT_NE(layer, nullptr);
                            std::array<int, 3> s = source;
                            // Layer pixels use the channel order of the target, so the source is
                            // swapped too, and the last argument of composeColorLayer reports the
                            // swap. The modes built on luminance need it, as red weighs 0.3 and
                            // blue 0.11.
                            if (format < 0) std::swap(s[0], s[2]);
                            for (int i = 0; i < 3; ++i)
                                layer->pixels[i] = (uint8_t)((s[i] * sa + 127) / 255);
                            layer->pixels[3] = (uint8_t)sa;
                            composeColorLayer(*layer, dest.target, nullptr, 255, mode, format < 0);
                            destroyColorLayer(layer);
                            const Pixel got = dest.read();

                            // The formulas, from what the pixel held before.
                            Rgb cb, cs;
                            for (int i = 0; i < 3; ++i) {
                                cb[i] = before.colour[(size_t)i] / 255.0;
                                cs[i] = source[(size_t)i] / 255.0;
                            }
                            const double ab = before.alpha / 255.0, as = sa / 255.0;
                            const Rgb mixed = blend(mode, cb, cs);
                            // Coverage of source over backdrop: alphas 160 and 128 give 0.627 +
                            // 0.502 * 0.373 = 0.814, about 208.
                            const double ao = as + ab * (1 - as);
                            for (int i = 0; i < 3; ++i) {
                                // The blended colour counts only as far as the backdrop is
                                // present; over a fully transparent one the plain source colour
                                // remains. The next line lays it over the backdrop, premultiplied,
                                // and the division by ao undoes that for comparison with read().
                                const double c = (1 - ab) * cs[i] + ab * mixed[i];
                                const double co = as * c + (1 - as) * ab * cb[i];
                                const double want = ao > 0 ? co / ao * 255 : 0;
                                if (grey && i > 0) continue;
                                // The 16-bit formats blend with an alpha of 4
                                // or 5 bits; alphas of the 4128 layout blend
                                // with weight a (not a + 1) and unpremultiply
                                // in 8 bits.
                                const int tolerance = 2 * step + (hasAlpha ? 4 : 2);
                                // For the 12-bit formats, with steps of 17, this allows 2 * 17 + 2
                                // = 36; for the format with alpha, 2 * 1 + 4 = 6.
                                ASSERT_LE(std::fabs(got.colour[(size_t)i] - want), tolerance)
                                    << "format " << format << " mode " << m << " backdrop " << bc[0]
                                    << "," << bc[1] << "," << bc[2] << "@" << ba << " source "
                                    << sc[0] << "," << sc[1] << "," << sc[2] << "@" << sa
                                    << " channel " << i;
                            }
                            if (hasAlpha) {
                                ASSERT_LE(std::fabs(got.alpha - ao * 255), 3);
                            }
                        }
        }
    }
}

TEST(ColorLayers, OpacityAndTheWeightLayerScaleTheComposition) {
    // A layer of opaque red over a white 24-bit row, composed at half
    // opacity through a weight row of 0, 128 and 255.
    std::vector<uint8_t> bytes(12, 255);
    RasterTarget t;
    TargetBitmap b{0, 0, 3, 1, kPixelFormat24, 12, bytes.data()};
    t.setTargetBitmap(b, 0, 0);
    ColorLayer *layer = createColorLayer(0, 0, 3, 1);
    LayerBuffer *weight = createLayerBuffer(0, 0, 3, 1);
    ASSERT_TRUE(layer && weight);
    // Writes only red and alpha, and below only the weights of pixels 1 and 2. The expected values
    // rely on the rest of a new layer and weight buffer being zero.
    for (int x = 0; x < 3; ++x) {
        layer->pixels[x * 4] = 255;
        layer->pixels[x * 4 + 3] = 255;
    }
    weight->bytes[1] = 128;
    weight->bytes[2] = 255;
    composeColorLayer(*layer, t, weight, 128, kBlendNormal, false);
    EXPECT_EQ(bytes[0], 255);  // weight 0: untouched
    EXPECT_EQ(bytes[1], 255);
    // Pixels are stored blue, green, red, so bytes 4 and 7 are the greens of pixels 1 and 2.
    // Opacity 128 times weight 128 is about a quarter, with weight 255 about a half.
    EXPECT_NEAR(bytes[4], 255 - 64, 2);  // a quarter of red's absence of green
    EXPECT_NEAR(bytes[7], 255 - 128, 2);
    EXPECT_EQ(bytes[8], 255);  // red stays
    destroyLayerBuffer(weight);
    destroyColorLayer(layer);
}

// Normal composition runs four pixels a step: every pixel of a long row,
// the tail after the last step included, is source-over of the
// premultiplied layer pixel at the opacity times the weight byte, in
// integers: d' = s k / 255 + d (255 - a k / 255) / 255.
TEST(ColorLayers, NormalCompositionOfARowIsSourceOverAtEveryPixel) {
    const int32_t width = 39;  // nine steps of four and a tail of three
    // Premultiplied, so no channel exceeds its alpha. Zero, opaque and partial alphas are mixed so
    // that the pixels of one step differ.
    const uint8_t sources[][4] = {{0, 0, 0, 0},       {255, 0, 0, 255},  {10, 200, 30, 255},
                                  {60, 0, 120, 128},  {1, 2, 3, 4},      {250, 250, 250, 251},
                                  {0, 0, 0, 255},     {33, 66, 99, 200}, {0, 0, 0, 0},
                                  {128, 64, 32, 160}, {7, 7, 7, 7}};
    const int nSources = (int)(sizeof sources / sizeof sources[0]);
    for (int32_t format : {kPixelFormat24, kPixelFormat32}) {
        const int bpp = format == kPixelFormat32 ? 4 : 3;
        for (uint32_t opacity : {255u, 128u, 1u}) {
            for (bool weighted : {false, true}) {
                std::vector<uint8_t> bytes((size_t)(width * bpp));
                for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (uint8_t)(i * 37 + 11);
                if (bpp == 4)  // premultiplied backdrop: no channel above its alpha
                    for (int32_t x = 0; x < width; ++x)
                        for (int i = 0; i < 3; ++i)
                            bytes[(size_t)(x * 4 + i)] =
                                std::min(bytes[(size_t)(x * 4 + i)], bytes[(size_t)(x * 4 + 3)]);
                const std::vector<uint8_t> before = bytes;
                RasterTarget t;
                TargetBitmap b{0, 0, width, 1, format, width * bpp, bytes.data()};
                t.setTargetBitmap(b, 0, 0);
                ColorLayer *layer = createColorLayer(0, 0, width, 1);
                LayerBuffer *weight = createLayerBuffer(0, 0, width, 1);
                ASSERT_TRUE(layer && weight);
                for (int32_t x = 0; x < width; ++x) {
                    // Steps of 5 through 11 entries visit each one before repeating, since 5 and
                    // 11 share no factor.
                    std::memcpy(layer->pixels + x * 4, sources[(x * 5) % nSources], 4);
                    // Puts a zero weight second in every group of four, next to other weights, so
                    // a step cannot treat its pixels alike.
                    weight->bytes[x] = (uint8_t)(x % 4 == 1 ? 0 : (x * 53) & 255);
                }
                composeColorLayer(*layer, t, weighted ? weight : nullptr, opacity, kBlendNormal,
                                  false);
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t *s = layer->pixels + x * 4;
                    // Weight and opacity are joined and rounded first, and this k then scales both
                    // colour and alpha. Another order could round differently and miss the exact
                    // comparison below.
                    const uint32_t k = weighted ? mul255(opacity, weight->bytes[x]) : opacity;
                    const uint32_t a = mul255(s[3], k);
                    for (int i = 0; i < bpp; ++i) {
                        // Format 24 keeps c0 in its third byte.
                        const int at = bpp == 3 ? 2 - i : i;
                        const uint32_t d = before[(size_t)(x * bpp + at)];
                        // The fourth channel, present only in format 32, is alpha and follows the
                        // same formula as the colours.
                        const uint32_t source = i < 3 ? s[i] : s[3];
                        // The two products are rounded separately, then added. Source channel 60
                        // with alpha 128 at full opacity over a byte of 255 gives 60 + 127 = 187.
                        const uint32_t want = mul255(source, k) + mul255(d, 255 - a);
                        ASSERT_EQ(bytes[(size_t)(x * bpp + at)], want)
                            << "format " << format << " opacity " << opacity << " weighted "
                            << weighted << " pixel " << x << " channel " << i;
                    }
                }
                destroyLayerBuffer(weight);
                destroyColorLayer(layer);
            }
        }
    }
}

}  // namespace
}  // namespace tessel
