// Packing: a self-contained copy of a document. The PNG, JPEG and SVG files
// its images name are embedded as base64 data: references (as the embed
// flags choose; SVG documents are packed the same way first), and the copy
// is written plain or gzip-compressed, whole or not at all.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace tessel {

struct AttributeRegistry;

enum PackEmbed : int32_t {
    kEmbedPng = 0x1,
    kEmbedJpeg = 0x2,
    kEmbedSvg = 0x4,
};

// Packed documents, and each file embedded, hold at most this many bytes.
constexpr int32_t kMaxPackBytes = 256 << 20;
// SVG documents embedded inside embedded documents, at most this deep;
// deeper references, and one back to a document being packed, are kept as
// written.
constexpr int32_t kMaxPackNesting = 5;

struct PackRequest {
    const char16_t *source = nullptr;      // the document's path
    const char16_t *output = nullptr;      // where the copy goes (may be the source)
    const char16_t *tempFolder = nullptr;  // for the copy while it is written; null: the output's
    int32_t embed = 0;                     // PackEmbed bits; 0 copies the document as it is
    bool compress = false;                 // gzip the copy
    const AttributeRegistry *registry = nullptr;
};

// Ok when the copy was written. Otherwise nothing was written at `output`
// and no temporary file is left: InvalidArgument (paths), NotFound or Io (a
// document or referenced file that cannot be opened or read, a folder that
// cannot be written), Unsupported (a reference outside the source
// document's folder tree that the flags would embed), Malformed (a document
// that is not XML), LimitReached, OutOfMemory.
Status packDocument(const PackRequest &request);

}  // namespace tessel
