// PNG and JPEG files made in memory with libpng and libjpeg, for the tests
// of the image library and of documents that place images.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// What encodePng turns into a file. rows must hold height entries, each long enough for a full
// row, because libpng reads them through bare pointers: 4 RGBA pixels at 8 bits take 16 bytes, 4
// palette pixels at 1 bit take one. Interlaced images are given as whole rows too.
struct PngSpec {
    int width = 4, height = 4;
    int colorType = PNG_COLOR_TYPE_RGBA;  // PNG_COLOR_TYPE_*
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;     // palette images
    std::vector<uint8_t> paletteAlpha;  // tRNS for palette images
    bool greyTransparent = false;       // tRNS for grey / RGB: sample value 0 is transparent
    int gamma = 0;                      // gAMA in units of 1/100000, 0 for none
    // The sample values of each row, packed as the depth and type say.
    std::vector<std::vector<uint8_t>> rows;
};

// libpng hands over its output in pieces, so each is appended to the Bytes registered with
// png_set_write_fn.
inline void appendBytes(png_structp png, png_bytep data, size_t length) {
    auto *out = static_cast<Bytes *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline Bytes encodePng(const PngSpec &s) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler of its own given, libpng reports errors by jumping back here; the
    // caller then gets an empty result.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, nullptr);
    png_set_IHDR(png, info, (png_uint_32)s.width, (png_uint_32)s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), (int)s.palette.size());
    if (!s.paletteAlpha.empty())
        png_set_tRNS(png, info, s.paletteAlpha.data(), (int)s.paletteAlpha.size(), nullptr);
    if (s.greyTransparent) {
        // All channels are zero, so the same struct serves as the grey key and as the RGB key.
        png_color_16 zero = {};
        png_set_tRNS(png, info, nullptr, 0, &zero);
    }
    if (s.gamma) png_set_gAMA_fixed(png, info, s.gamma);
    // Writes the header and the chunks that precede the image data, so palette, transparency and
    // gamma have to be set before this call.
    png_write_info(png, info);
    std::vector<png_bytep> rows;
    // Only pointers into the spec's rows are collected; the cast is there because libpng's row
    // type is not const. png_write_image makes the Adam7 passes itself from these full rows.
    for (const auto &r : s.rows) rows.push_back(const_cast<png_bytep>(r.data()));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGBA image given pixel by pixel.
inline Bytes encodeRgbaPng(int width, int height, const std::vector<uint32_t> &rgba) {
    PngSpec s;
    s.width = width;
    s.height = height;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
            // Red is in the top byte and alpha in the lowest, whatever the host's byte order:
            // 0xFF000080 becomes FF 00 00 80, a half transparent red.
            uint32_t p = rgba[(size_t)y * width + x];
            row.push_back((uint8_t)(p >> 24));
            row.push_back((uint8_t)(p >> 16));
            row.push_back((uint8_t)(p >> 8));
            row.push_back((uint8_t)p);
        }
        s.rows.push_back(row);
    }
    return encodePng(s);
}

// samples must hold width * height * components bytes, 768 for the default 16 x 16 RGB; encodeJpeg
// does not check the length.
struct JpegSpec {
    int width = 16, height = 16;
    J_COLOR_SPACE space = JCS_RGB;  // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    bool progressive = false;
    int quality = 95;
    // components per pixel as `space` says, row after row
    std::vector<uint8_t> samples;
};

// manager has to stay the first member: libjpeg knows only its address, and jpegFail casts that
// back to the whole struct to reach jump.
struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg requires that error_exit does not return, hence the jump back into encodeJpeg.
inline void jpegFail(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegErrors *>(info->err)->jump, 1);
}

inline Bytes encodeJpeg(const JpegSpec &s) {
    jpeg_compress_struct c;
    JpegErrors errors;
    c.err = jpeg_std_error(&errors.manager);
    // Set after jpeg_std_error, which fills in a default handler that would end the whole test
    // program.
    errors.manager.error_exit = jpegFail;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&c);
    // Starting from a null buffer, libjpeg allocates the memory and enlarges it as needed; freeing
    // it is left to this function.
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = (JDIMENSION)s.width;
    c.image_height = (JDIMENSION)s.height;
    c.input_components = s.space == JCS_GRAYSCALE ? 1 : s.space == JCS_CMYK ? 4 : 3;
    c.in_color_space = s.space;
    // The defaults depend on the input colour space, so that is set first; quality and progressive
    // mode then adjust them.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, s.quality, TRUE);
    if (s.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    const size_t rowBytes = (size_t)s.width * c.input_components;
    // jpeg_write_scanlines advances next_scanline, which ends the loop. At 16 RGB pixels a row is
    // 48 bytes, so row 2 starts at offset 96.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(s.samples.data() + rowBytes * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Flushes the remaining data and brings buffer and size up to date, so the copy must come
    // after it.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// A solid JPEG of one colour (components as the space has them).
inline Bytes solidJpeg(int width, int height, J_COLOR_SPACE space,
                       const std::vector<uint8_t> &colour, bool progressive = false) {
    JpegSpec s;
    s.width = width;
    s.height = height;
    s.space = space;
    s.progressive = progressive;
    // One colour per pixel, so its length must match the space: 1 for grey, 3 for RGB, 4 for CMYK.
    for (int i = 0; i < width * height; ++i)
        s.samples.insert(s.samples.end(), colour.begin(), colour.end());
    return encodeJpeg(s);
}

inline std::string base64(const Bytes &bytes) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Three bytes make four characters: "Man" is 0x4D616E, split into 19, 22, 5, 46, giving
    // "TWFu". Adding to i instead of subtracting from the size keeps empty input from wrapping
    // around.
    for (; i + 2 < bytes.size(); i += 3) {
        uint32_t v = (uint32_t)bytes[i] << 16 | (uint32_t)bytes[i + 1] << 8 | bytes[i + 2];
        for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left, padded with zero bits: "M" gives "TQ==" and "Ma" gives
        // "TWE=".
        uint32_t v = (uint32_t)bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Replaces an existing file; if the path cannot be opened it returns without a report.
inline void writeFile(const std::string &path, const Bytes &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace testing_support
