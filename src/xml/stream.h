// The player's resource stream: reads a document file through the gzip
// reader (plain and gzip-compressed files alike, whatever their names),
// recognises its encoding, converts UTF-16 to UTF-8 and hands the text out
// as a sliding window from which the reader drops what it has consumed.
#pragma once

#include <cstdint>

#include "xml/encoding.h"
#include "platform/platform.h"

namespace tessel {

// ---- Gzip reader over the platform's files ----------------------------------
// A file that starts with the gzip magic is inflated (concatenated members
// included; bytes after the last member are ignored, as zlib's own reader
// does); any other file passes through unchanged.
struct GzipReader;

GzipReader *gzipOpen(const char16_t *path);    // null when the file cannot be opened
GzipReader *gzipOpenHandle(FileHandle *file);  // takes ownership of `file`
// Bytes read (fewer than `count` only at the end); 0 at the end; -1 on a read
// error or a corrupt or truncated compressed stream. After -1 every further
// read returns -1.
int32_t gzipRead(GzipReader *reader, void *destination, int32_t count);
void gzipClose(GzipReader *reader);

// ---- Resource functions -------------------------------------------------------
// The shapes of the host's resource entries that the XML parser reads with.
// `read` returns the text length held in the window, 0 at the end, -1 on
// failure; a negative `consumed` starts the resource again.
using ResourceOpenFn = void *(*)(const char16_t *path, int32_t mode, void *userData,
                                 int32_t streamFlag);
using ResourceCloseFn = void (*)(void *handle, void *userData, int32_t streamFlag);
using ResourceReadFn = int32_t (*)(int32_t consumed, const char **text, int32_t *capacity,
                                   void *userData);

// ---- ResourceStream -------------------------------------------------------------
// The window never grows beyond this many bytes: it must hold the start tag
// of the element being read, so it is well above the longest value allowed.
constexpr int32_t kMaxStreamWindow = 256 << 20;

struct ResourceStream;
void closeStream(ResourceStream *stream);

struct ResourceStream {
    TESSEL_PLATFORM_ALLOCATED
    ResourceStream() = default;
    ~ResourceStream() { closeStream(this); }
    ResourceStream(const ResourceStream &) = delete;
    ResourceStream &operator=(const ResourceStream &) = delete;

    char *text = nullptr;  // window of UTF-8 or 8-bit text, NUL-terminated
    int32_t textCapacity = 0;
    int32_t textLength = 0;
    uint8_t *raw = nullptr;  // undecoded bytes (UTF-16 files only)
    int32_t rawCapacity = 0;
    int32_t rawLength = 0;
    int32_t encoding = kEncodingUnknown;
    char16_t path[kPathMax] = {};
    GzipReader *file = nullptr;
    bool atEnd = false;
    bool firstRead = false;
};

// Opens `path` for reading; returns the file (the stream owns it) or null.
// A path that does not fit the stream's path field is refused.
GzipReader *openStream(ResourceStream *stream, const char16_t *path);

// Drops the first `consumed` bytes of the window, reads more and returns the
// window through `text` and `capacity`. Result: bytes held, 0 once the file
// is exhausted, -1 on failure (a read error, corrupt compressed data, a file
// that cannot be reopened, or memory).
int32_t readStream(ResourceStream *stream, int32_t consumed, bool restart, char **text,
                   int32_t *capacity);

// Closes the file and frees both buffers.
void closeStream(ResourceStream *stream);

}  // namespace tessel
