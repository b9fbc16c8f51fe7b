// The image library: PNG and JPEG decoding over libpng and libjpeg-turbo.
// It reads its bytes through a FileHandle (a file or a memory buffer that
// the caller opened) and never opens anything itself. Every image comes out
// the same way, whatever its colour type, depth, palette or interlacing:
// rows of premultiplied RGBA bytes.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tessel {

enum ImageCodec : int32_t {
    kCodecUnknown = 0,
    kCodecPng = 1,
    kCodecJpeg = 2,
};

// Bounds on what one image may decode to: the side (in pixels) and the
// decoded bytes. The sizes in a file are checked against them, in 64 bits,
// before anything is allocated for the pixels.
constexpr int32_t kMaxImageSide = 16384;
constexpr int64_t kMaxImageBytes = (int64_t)256 << 20;
// A progressive JPEG may hold any number of scans, each a pass over the
// whole image; past this many the file is refused.
constexpr int32_t kMaxJpegScans = 256;

struct DecodedImage {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t stride = 0;        // bytes per row (width * 4)
    uint8_t *pixels = nullptr;  // premultiplied red, green, blue, alpha; release()
};

// The codec the first bytes of an image name (PNG signature, JPEG SOI).
int32_t sniffImageCodec(const uint8_t *bytes, int64_t length);

// Decodes the whole of `source` as `codec`. Ok with `out` filled (the
// caller releases out.pixels); otherwise `out` is left empty and the
// answer says why: Malformed (a damaged, truncated or unreadable file),
// Unsupported (not that codec), LimitReached (beyond the bounds above),
// OutOfMemory, InvalidArgument.
Status decodeImage(FileHandle *source, int32_t codec, DecodedImage &out);

}  // namespace tessel
