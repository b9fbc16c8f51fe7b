// The image library over files made here with libpng and libjpeg: every
// PNG colour type and depth and the JPEG kinds decode to the right
// premultiplied pixels; damaged, truncated and oversized files fail with a
// reason and leave nothing allocated.
#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>

#include "platform/image_codec.h"
#include "support/image_files.h"

using namespace tessel;
using testing_support::Bytes;
using testing_support::PngSpec;

namespace {

// Runs the sniff-then-decode path over a memory file. The header copy is zero-filled, so input
// shorter than eight bytes can still be sniffed without reading past its end. On Ok the caller
// must release out.pixels.
Status decodeBytes(const Bytes &bytes, DecodedImage &out) {
    FileHandle *f = openMemoryFile(bytes.data(), (int32_t)bytes.size());
    if (!f) return Status::OutOfMemory;
    uint8_t head[8] = {};
    std::memcpy(head, bytes.data(), bytes.size() < 8 ? bytes.size() : 8);
    Status s = decodeImage(f, sniffImageCodec(head, (int64_t)bytes.size()), out);
    closeFile(f);
    return s;
}

// The stride is in bytes and a pixel takes four, so (1,0) starts at byte 4. There is no range
// check: x and y must lie inside the decoded image.
std::vector<int> pixel(const DecodedImage &d, int x, int y) {
    const uint8_t *p = d.pixels + (size_t)y * d.stride + (size_t)x * 4;
    return {p[0], p[1], p[2], p[3]};
}

// The file description is built by a function, so its row data is made when the case runs and not
// when the table is initialised.
struct PngCase {
    const char *name;
    std::function<PngSpec()> make;
    std::vector<int> first, second;  // premultiplied RGBA of pixels (0,0) and (1,0)
};

// The row holds the bytes as PNG packs them: below eight bits several pixels share a byte, and
// 16-bit samples take two bytes, high byte first. The default width matches the two pixels that
// the table test checks.
PngSpec spec(int colorType, int depth, std::vector<uint8_t> row, int width = 2) {
    PngSpec s;
    s.width = width;
    s.height = 1;
    s.colorType = colorType;
    s.bitDepth = depth;
    s.rows = {row};
    return s;
}

// PNG puts the leftmost pixel in the highest bits, so index 0 followed by index 1 packs to 0x01 at
// depth 4, 0x10 at depth 2 and 0x40 at depth 1. At depth 8 the packed value is not used, as each
// index has its own byte.
PngSpec paletteSpec(int depth, bool alpha) {
    // Entry 0 red, entry 1 blue; pixel 0 uses entry 0, pixel 1 entry 1.
    const uint8_t packed = (uint8_t)(depth == 8 ? 0u : 1u << (8 - 2 * depth));
    PngSpec s = depth == 8 ? spec(PNG_COLOR_TYPE_PALETTE, 8, {0, 1})
                           : spec(PNG_COLOR_TYPE_PALETTE, depth, {packed});
    s.palette = {{255, 0, 0}, {0, 0, 255}};
    // Entry 1 becomes fully transparent, so premultiplying turns its blue into four zeros.
    if (alpha) s.paletteAlpha = {255, 0};
    return s;
}

// Low-depth grey samples are scaled to the full range: 0x1c at depth 2 starts with the samples 0
// and 1, giving 0 and 85, and 0xf8 at depth 4 holds 15 and 8, giving 255 and 8 * 17 = 136. Colours
// with alpha are expected premultiplied.
const PngCase kPngCases[] = {
    {"palette 8", [] { return paletteSpec(8, false); }, {255, 0, 0, 255}, {0, 0, 255, 255}},
    {"palette 8 with tRNS", [] { return paletteSpec(8, true); }, {255, 0, 0, 255}, {0, 0, 0, 0}},
    {"palette 4", [] { return paletteSpec(4, false); }, {255, 0, 0, 255}, {0, 0, 255, 255}},
    {"palette 2", [] { return paletteSpec(2, false); }, {255, 0, 0, 255}, {0, 0, 255, 255}},
    {"palette 1", [] { return paletteSpec(1, true); }, {255, 0, 0, 255}, {0, 0, 0, 0}},
    {"grey 1",
     [] { return spec(PNG_COLOR_TYPE_GRAY, 1, {0x40}); },
     {0, 0, 0, 255},
     {255, 255, 255, 255}},
    {"grey 2",
     [] { return spec(PNG_COLOR_TYPE_GRAY, 2, {0x1c}); },
     {0, 0, 0, 255},
     {85, 85, 85, 255}},
    {"grey 4",
     [] { return spec(PNG_COLOR_TYPE_GRAY, 4, {0xf8}); },
     {255, 255, 255, 255},
     {136, 136, 136, 255}},
    {"grey 8",
     [] {
         return spec(PNG_COLOR_TYPE_GRAY, 8, {7, 250});
     },
     {7, 7, 7, 255},
     {250, 250, 250, 255}},
    {"grey 16",
     [] {
         return spec(PNG_COLOR_TYPE_GRAY, 16, {0xff, 0xff, 0x80, 0x80});
     },
     {255, 255, 255, 255},
     {128, 128, 128, 255}},
    {"grey 8 with tRNS",
     [] {
         PngSpec s = spec(PNG_COLOR_TYPE_GRAY, 8, {0, 90});
         // The expected pixels show the effect: grey 0 becomes transparent, while grey 90 stays
         // opaque.
         s.greyTransparent = true;
         return s;
     },
     {0, 0, 0, 0},
     {90, 90, 90, 255}},
    {"grey and alpha 8",
     [] {
         // Premultiplying grey 200 by alpha 128 gives 200 * 128 / 255, about 100; the second pixel
         // is opaque and keeps its 10.
         return spec(PNG_COLOR_TYPE_GRAY_ALPHA, 8, {200, 128, 10, 255});
     },
     {100, 100, 100, 128},
     {10, 10, 10, 255}},
    {"grey and alpha 16",
     [] {
         // White with zero alpha must come out as four zeros, since a premultiplied channel cannot
         // exceed its alpha.
         return spec(PNG_COLOR_TYPE_GRAY_ALPHA, 16, {0xff, 0xff, 0, 0, 0x20, 0x20, 0xff, 0xff});
     },
     {0, 0, 0, 0},
     {32, 32, 32, 255}},
    {"RGB 8",
     [] {
         return spec(PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 250, 128, 0});
     },
     {1, 2, 3, 255},
     {250, 128, 0, 255}},
    {"RGB 16",
     [] {
         return spec(PNG_COLOR_TYPE_RGB, 16,
                     {0xff, 0xff, 0, 0, 0x80, 0x80, 0x10, 0x10, 0x20, 0x20, 0x30, 0x30});
     },
     {255, 0, 128, 255},
     {16, 32, 48, 255}},
    {"RGBA 8",
     [] {
         return spec(PNG_COLOR_TYPE_RGBA, 8, {255, 0, 0, 51, 0, 255, 0, 255});
     },
     {51, 0, 0, 51},
     {0, 255, 0, 255}},
    {"RGBA 16",
     [] {
         return spec(PNG_COLOR_TYPE_RGBA, 16,
                     {0, 0, 0xff, 0xff, 0, 0, 0x80, 0x80, 0, 0, 0, 0, 0, 0, 0, 0});
     },
     {0, 128, 0, 128},
     {0, 0, 0, 0}},
};

TEST(ImageCodec, PngOfEveryColourTypeAndDepth) {
    for (const PngCase &c : kPngCases) {
        SCOPED_TRACE(c.name);
        Bytes file = testing_support::encodePng(c.make());
        ASSERT_FALSE(file.empty());
        DecodedImage d;
        ASSERT_EQ(decodeBytes(file, d), Status::Ok);
        EXPECT_EQ(d.width, 2);
        EXPECT_EQ(d.height, 1);
        // Two pixels of four bytes, with no padding at the end of the row.
        EXPECT_EQ(d.stride, 8u);
        for (int ch = 0; ch < 4; ++ch) {
            // One step of difference is allowed for rounding in the 16-to-8-bit reduction and in
            // premultiplying.
            EXPECT_NEAR(pixel(d, 0, 0)[ch], c.first[ch], 1) << "channel " << ch;
            EXPECT_NEAR(pixel(d, 1, 0)[ch], c.second[ch], 1) << "channel " << ch;
        }
        release(d.pixels);
    }
}

// A 9 x 7 RGB image whose every pixel differs, stored plain or interlaced.
PngSpec ramp(bool interlaced) {
    PngSpec s;
    s.width = 9;
    s.height = 7;
    s.colorType = PNG_COLOR_TYPE_RGB;
    s.interlaced = interlaced;
    for (int y = 0; y < s.height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < s.width; ++x) {
            // The largest values are 8 * 28 = 224 and 6 * 36 = 216, so no byte wraps, and red and
            // green together identify the pixel's column and row.
            row.push_back((uint8_t)(x * 28));
            row.push_back((uint8_t)(y * 36));
            row.push_back((uint8_t)(x * y));
        }
        s.rows.push_back(row);
    }
    return s;
}

TEST(ImageCodec, InterlacedPngGivesTheSamePixelsAsPlain) {
    DecodedImage plain, interlaced;
    ASSERT_EQ(decodeBytes(testing_support::encodePng(ramp(false)), plain), Status::Ok);
    ASSERT_EQ(decodeBytes(testing_support::encodePng(ramp(true)), interlaced), Status::Ok);
    // The byte comparison below covers whole rows, so it means something only when both strides
    // agree.
    ASSERT_EQ(plain.stride, interlaced.stride);
    EXPECT_EQ(std::memcmp(plain.pixels, interlaced.pixels, (size_t)plain.stride * plain.height), 0);
    // Checks the last pixel against the ramp formula, 8 * 28, 6 * 36 and 8 * 6, so two images that
    // are wrong in the same way do not pass.
    EXPECT_EQ(pixel(plain, 8, 6), (std::vector<int>{224, 216, 48, 255}));
    release(plain.pixels);
    release(interlaced.pixels);
}

TEST(ImageCodec, RowsLongerThan65535BytesKeepTheirLength) {
    // 16384 RGBA pixels make a row of 65536 bytes: the last pixel must be
    // the file's last.
    std::vector<uint32_t> row(16384, 0x102030ffu);
    // The values are written as RGBA from the top byte down: 0xff0000ff is opaque red, and the
    // filler 0x102030ff is 16, 32, 48, 255.
    row.back() = 0xff0000ffu;
    DecodedImage d;
    ASSERT_EQ(decodeBytes(testing_support::encodeRgbaPng(16384, 2,
                                                         [&] {
                                                             // Repeats the row, giving the two rows of pixels
                                                             // that the encoder is asked for.
                                                             std::vector<uint32_t> both(row);
                                                             both.insert(both.end(), row.begin(),
                                                                         row.end());
                                                             return both;
                                                         }()),
                          d),
              Status::Ok);
    EXPECT_EQ(d.stride, 65536u);
    EXPECT_EQ(pixel(d, 16383, 1), (std::vector<int>{255, 0, 0, 255}));
    // The second row must begin exactly one stride after the first; a row length cut to 16 bits
    // would come out as 0.
    EXPECT_EQ(pixel(d, 0, 1), (std::vector<int>{16, 32, 48, 255}));
    release(d.pixels);
}

// The colour has one sample per component of the colour space: one for grey, three for RGB and
// four for CMYK. The expected value is always RGBA.
struct JpegCase {
    const char *name;
    J_COLOR_SPACE space;
    bool progressive;
    std::vector<uint8_t> colour;
    std::vector<int> expected;
};

// For inverted CMYK each colour channel is the ink sample times the black sample over 255, so 255
// with black 128 gives 255 * 128 / 255 = 128.
const JpegCase kJpegCases[] = {
    {"baseline", JCS_RGB, false, {200, 30, 60}, {200, 30, 60, 255}},
    {"progressive", JCS_RGB, true, {20, 140, 230}, {20, 140, 230, 255}},
    {"greyscale", JCS_GRAYSCALE, false, {90}, {90, 90, 90, 255}},
    {"greyscale progressive", JCS_GRAYSCALE, true, {180}, {180, 180, 180, 255}},
    // Adobe CMYK, stored inverted: 255 is no ink.
    {"CMYK", JCS_CMYK, false, {255, 0, 255, 255}, {255, 0, 255, 255}},
    {"CMYK with black", JCS_CMYK, false, {255, 255, 255, 128}, {128, 128, 128, 255}},
};

TEST(ImageCodec, JpegKinds) {
    for (const JpegCase &c : kJpegCases) {
        SCOPED_TRACE(c.name);
        Bytes file = testing_support::solidJpeg(16, 8, c.space, c.colour, c.progressive);
        ASSERT_FALSE(file.empty());
        DecodedImage d;
        ASSERT_EQ(decodeBytes(file, d), Status::Ok);
        EXPECT_EQ(d.width, 16);
        EXPECT_EQ(d.height, 8);
        // JPEG is lossy, hence the wider tolerance of 4. The image is one solid colour, so the
        // choice of pixel does not matter.
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(pixel(d, 5, 3)[ch], c.expected[ch], 4);
        release(d.pixels);
    }
}

// ---- Hostile files -----------------------------------------------------------------

uint32_t be32(const uint8_t *p) {
    // Each byte is widened before its shift; a plain byte promotes to signed int, and shifting
    // 0x80 or more left by 24 would not fit there.
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void putBe32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// Offsets of the chunks of a PNG (each at its length field).
std::vector<size_t> chunkStarts(const Bytes &png) {
    std::vector<size_t> starts;
    // Chunks begin after the eight-byte signature, and length, type and CRC add 12 bytes to the
    // data. The 13-byte IHDR at 8 therefore puts the next chunk at 8 + 12 + 13 = 33.
    for (size_t at = 8; at + 12 <= png.size(); at += 12 + be32(&png[at])) starts.push_back(at);
    return starts;
}

// Rewrites the CRC of the chunk at `at` after its data was changed.
void fixCrc(Bytes &png, size_t at) {
    // The CRC covers the type and the data but not the length field, so it starts at offset 4 and
    // runs for 4 + length bytes. Without this step a decoder could reject the file for its
    // checksum and never reach the altered content.
    uint32_t length = be32(&png[at]);
    uLong crc = crc32(0, &png[at + 4], 4 + length);
    putBe32(&png[at + 8 + length], (uint32_t)crc);
}

// A chunk of `type` with `data`, as bytes ready to splice in.
Bytes chunk(const char *type, const Bytes &data) {
    Bytes c(12 + data.size());
    putBe32(&c[0], (uint32_t)data.size());
    std::memcpy(&c[4], type, 4);
    std::copy(data.begin(), data.end(), c.begin() + 8);
    putBe32(&c[8 + data.size()], (uint32_t)crc32(0, &c[4], (uInt)(4 + data.size())));
    return c;
}

// Changes the declared size and leaves the 9 x 7 pixel data as it is. IHDR starts at 8 and its
// data at 16, where the width comes first and the height four bytes later.
Bytes withSize(uint32_t width, uint32_t height) {
    Bytes png = testing_support::encodePng(ramp(false));
    putBe32(&png[16], width);
    putBe32(&png[20], height);
    fixCrc(png, 8);
    return png;
}

TEST(ImageCodec, TruncatedPngFailsAtEveryChunkBoundaryAndInside) {
    const Bytes png = testing_support::encodePng(ramp(true));
    std::vector<size_t> cuts;
    // Cuts before the chunk, inside its type field and halfway through its data. For the 13-byte
    // IHDR at 8 these fall at 8, 14 and 22.
    for (size_t at : chunkStarts(png)) {
        cuts.push_back(at);
        cuts.push_back(at + 6);
        cuts.push_back(at + 8 + be32(&png[at]) / 2);
    }
    // Loses just the final byte of the last chunk's CRC, after all the image data.
    cuts.push_back(png.size() - 1);
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        DecodedImage d;
        EXPECT_NE(decodeBytes(Bytes(png.begin(), png.begin() + (long)cut), d), Status::Ok);
        EXPECT_EQ(d.pixels, nullptr);
    }
}

TEST(ImageCodec, SizesBeyondTheBoundsAreRefusedBeforeDecoding) {
    // The sizes cover values outside PNG's range, a side of 16385, and zero. A width of 16384
    // decodes in the long-row test, so 16384 x 16384 has to be refused for more than its width.
    const struct {
        uint32_t width, height;
    } kSizes[] = {{0x80000000u, 1}, {0x7fffffffu, 0x7fffffffu},
                  {16385, 1},       {1, 16385},
                  {16384, 16384},   {0, 5}};
    for (auto s : kSizes) {
        SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
        DecodedImage d;
        Status r = decodeBytes(withSize(s.width, s.height), d);
        // Either reason is accepted, because libpng may reject an invalid header itself before the
        // codec compares the size with its own limits.
        EXPECT_TRUE(r == Status::LimitReached || r == Status::Malformed) << statusName(r);
        EXPECT_EQ(d.pixels, nullptr);
    }
    // A JPEG frame header saying 30000 x 30000.
    Bytes jpeg = testing_support::solidJpeg(8, 8, JCS_RGB, {1, 2, 3});
    // Starts after the two-byte start marker and looks for 0xff 0xc0, the baseline frame header.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i)
        if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
            // After the marker come two bytes of length and one of precision, so the height is at
            // i + 5 and the width at i + 7. 0x7530 is 30000.
            jpeg[i + 5] = jpeg[i + 7] = 0x75;
            jpeg[i + 6] = jpeg[i + 8] = 0x30;
            break;
        }
    DecodedImage d;
    EXPECT_EQ(decodeBytes(jpeg, d), Status::LimitReached);
}

TEST(ImageCodec, PaletteOfThreeHundredEntriesFails) {
    Bytes png = testing_support::encodePng(paletteSpec(8, false));
    std::vector<size_t> starts = chunkStarts(png);
    size_t plte = 0;
    for (size_t at : starts)
        if (std::memcmp(&png[at + 4], "PLTE", 4) == 0) plte = at;
    // Chunks start at 8 or later, so 0 can stand for "not found".
    ASSERT_NE(plte, 0u);
    // 900 bytes make 300 entries of three bytes, beyond the 256 that PNG allows. The new chunk
    // gets a correct CRC, so the entry count is what must be refused.
    Bytes entries(900, 0x7f);
    Bytes big = chunk("PLTE", entries);
    Bytes out(png.begin(), png.begin() + (long)plte);
    out.insert(out.end(), big.begin(), big.end());
    // Resumes after the old palette chunk, skipping its data and its 12 bytes of framing, so the
    // file still has a single palette.
    out.insert(out.end(), png.begin() + (long)(plte + 12 + be32(&png[plte])), png.end());
    DecodedImage d;
    EXPECT_EQ(decodeBytes(out, d), Status::Malformed);
    EXPECT_EQ(d.pixels, nullptr);
}

TEST(ImageCodec, CorruptCompressedDataFails) {
    Bytes png = testing_support::encodePng(ramp(false));
    for (size_t at : chunkStarts(png))
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
            // Skips the eight-byte chunk header and the two-byte zlib header, so the stream opens
            // normally and breaks inside the compressed data. The CRC is then corrected, which
            // leaves decompression to find the damage.
            for (size_t i = at + 10; i < at + 8 + be32(&png[at]); ++i) png[i] ^= 0x5a;
            fixCrc(png, at);
        }
    DecodedImage d;
    EXPECT_EQ(decodeBytes(png, d), Status::Malformed);

    Bytes jpeg = testing_support::solidJpeg(32, 32, JCS_RGB, {9, 99, 199}, true);
    // libjpeg's stock data sources answer a premature end with a warning and a made-up end marker,
    // so a cut file can look complete unless the decoder treats that as failure. The last cut
    // removes the end marker and one byte before it.
    for (size_t cut : {jpeg.size() / 3, jpeg.size() / 2, jpeg.size() - 3}) {
        SCOPED_TRACE(cut);
        DecodedImage j;
        EXPECT_NE(decodeBytes(Bytes(jpeg.begin(), jpeg.begin() + (long)cut), j), Status::Ok);
        EXPECT_EQ(j.pixels, nullptr);
    }
}

TEST(ImageCodec, BytesOfAnotherKindAreNotDecoded) {
    const Bytes text = {'<', 's', 'v', 'g', '>', 0, 0, 0, 0, 0};
    EXPECT_EQ(sniffImageCodec(text.data(), (int64_t)text.size()), kCodecUnknown);
    FileHandle *f = openMemoryFile(text.data(), (int32_t)text.size());
    DecodedImage d;
    EXPECT_EQ(decodeImage(f, kCodecPng, d), Status::Unsupported);
    // The first attempt may have moved the position, so the file is rewound before the second
    // codec sees it.
    seekFile(f, kSeekStart, 0);
    EXPECT_EQ(decodeImage(f, kCodecJpeg, d), Status::Unsupported);
    closeFile(f);
    EXPECT_EQ(decodeImage(nullptr, kCodecPng, d), Status::InvalidArgument);
}

}  // namespace
