// The pixel formats of host buffers and frames, as one table: each code's
// bytes per pixel, where its three colour channels sit in the stored word,
// and the row stride a buffer of it has. The rasteriser's target, the frame
// filler and the player's buffer set-up all read it.
//
// Channels are c0, c1, c2: red, green, blue, or blue first when the code is
// negative (swapped). A packed pixel is stored low byte first.
#pragma once

#include <cstdint>

namespace tessel {

// Pixel format codes. A negative code in a bitmap means the same format with
// red and blue swapped.
enum PixelFormatCode : int32_t {
    kPixelFormat8 = 8,        // one byte = c0
    kPixelFormat12 = 12,      // 0x0RGB in 16 bits (4 bits each)
    kPixelFormat12Alt = 268,  // same layout as 12
    kPixelFormat15 = 15,      // 0RRRRRGGGGGBBBBB
    kPixelFormat16 = 16,      // RRRRRGGGGGGBBBBB
    kPixelFormat18 = 18,      // 6 bits each, three bytes, low byte first
    kPixelFormat24 = 24,      // bytes c2, c1, c0
    kPixelFormat32 = 4128,    // bytes c0, c1, c2, alpha
};

// How many bytes a row of `width` pixels takes in a buffer of the format.
enum StrideRule : uint8_t {
    kStrideThreeBytesWordAligned,  // width * 3 rounded up to a multiple of 4
    kStridePixelBytes,             // width * bytes per pixel
};

// The top `bits` bits of a channel byte, placed at `shift` of the word.
struct ChannelField {
    uint8_t bits;
    uint8_t shift;
};

struct PixelFormat {
    int32_t code;
    uint8_t bytesPerPixel;
    ChannelField c0, c1, c2;
    uint32_t constantBits;  // set in every packed pixel (the opaque alpha)
    StrideRule stride;
};

inline constexpr PixelFormat kPixelFormats[] = {
    {kPixelFormat8, 1, {8, 0}, {0, 0}, {0, 0}, 0, kStrideThreeBytesWordAligned},
    {kPixelFormat12, 2, {4, 8}, {4, 4}, {4, 0}, 0, kStrideThreeBytesWordAligned},
    {kPixelFormat12Alt, 2, {4, 8}, {4, 4}, {4, 0}, 0, kStrideThreeBytesWordAligned},
    {kPixelFormat15, 2, {5, 10}, {5, 5}, {5, 0}, 0, kStrideThreeBytesWordAligned},
    {kPixelFormat16, 2, {5, 11}, {6, 5}, {5, 0}, 0, kStrideThreeBytesWordAligned},
    {kPixelFormat18, 3, {6, 12}, {6, 6}, {6, 0}, 0, kStrideThreeBytesWordAligned},
    {kPixelFormat24, 3, {8, 16}, {8, 8}, {8, 0}, 0, kStrideThreeBytesWordAligned},
    {kPixelFormat32, 4, {8, 0}, {8, 8}, {8, 16}, 0xff000000u, kStridePixelBytes},
};
inline constexpr int kPixelFormatCount = (int)(sizeof(kPixelFormats) / sizeof(kPixelFormats[0]));

// The row of a format code, the sign (red and blue swapped) ignored; null
// for an unsupported code.
// The compile-time helpers work on row indices: under AddressSanitizer gcc
// does not treat the address of a table row as a constant when compared.
constexpr int pixelFormatIndex(int32_t code) {
    if (code == INT32_MIN) return -1;
    if (code < 0) code = -code;
    for (int i = 0; i < kPixelFormatCount; ++i)
        if (kPixelFormats[i].code == code) return i;
    return -1;
}

constexpr const PixelFormat *findPixelFormat(int32_t code) {
    const int i = pixelFormatIndex(code);
    return i < 0 ? nullptr : &kPixelFormats[i];
}

// Bytes per pixel of a format code (sign ignored); 0 when unsupported.
constexpr int32_t bytesPerPixelOf(int32_t code) {
    const int i = pixelFormatIndex(code);
    return i < 0 ? 0 : kPixelFormats[i].bytesPerPixel;
}

// Bytes per row of a buffer `width` pixels wide (sign of the code ignored);
// 0 for an unsupported code or a width below 1.
constexpr int64_t rowStrideOf(int32_t code, int64_t width) {
    const int i = pixelFormatIndex(code);
    if (i < 0 || width <= 0) return 0;
    const PixelFormat &f = kPixelFormats[i];
    if (f.stride == kStridePixelBytes) return width * f.bytesPerPixel;
    return (width * 3 + 3) & ~(int64_t)3;
}

constexpr uint32_t packChannel(ChannelField field, uint32_t value) {
    return field.bits ? (value >> (8 - field.bits)) << field.shift : 0;
}

// The opaque colour (c0, c1, c2 bytes) in the format's stored word.
constexpr uint32_t packPixel(const PixelFormat &f, uint32_t c0, uint32_t c1, uint32_t c2) {
    return packChannel(f.c0, c0) | packChannel(f.c1, c1) | packChannel(f.c2, c2) | f.constantBits;
}

// The same for a format known at compile time, for the inner loops.
template <int32_t Code>
constexpr uint32_t packPixelAs(uint32_t c0, uint32_t c1, uint32_t c2) {
    constexpr int i = pixelFormatIndex(Code);
    static_assert(i >= 0, "a supported format");
    return packPixel(kPixelFormats[i], c0, c1, c2);
}

}  // namespace tessel
