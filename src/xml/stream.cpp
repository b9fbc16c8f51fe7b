/*
 * Supplies document text as a sliding UTF-8 or 8-bit window, pulling bytes through a reader that
 * inflates gzip members or passes plain data through. openStream must come first: it stores the
 * path and opens the file, and readStream then drops consumed text, refills and returns the
 * window. Each refill goes through readChunk and gzipRead, which draws on one input buffer shared
 * by the plain and the inflating path. UTF-16 input passes through a second buffer before it joins
 * the window. A restart closes the file and opens the stored path again, so encoding detection
 * runs afresh.
 */
#include "xml/stream.h"

#include <zlib.h>

#include <cstring>
#include <new>

namespace tessel {

// ---- Gzip reader ------------------------------------------------------------

namespace {

enum class GzipMode { Undecided, Plain, Inflate };

constexpr int32_t kGzipInput = 64 * 1024;

}  // namespace

// `z.next_in` and `z.avail_in` describe the pending input in both modes, even when nothing is
// inflated. They point into `in`, inside this same block, so a reader must not be copied or moved.
struct GzipReader {
    FileHandle *file = nullptr;
    GzipMode mode = GzipMode::Undecided;
    bool fileEnd = false;      // readFile reported the end
    bool failed = false;       // sticky: a read error or corrupt data
    bool done = false;         // the logical end of the text
    bool memberEnded = false;  // inflate finished a gzip member
    bool zReady = false;
    z_stream z{};
    uint8_t in[kGzipInput];
};

// Reads more of the file after the bytes still pending in `in`.
static bool refillInput(GzipReader *r) {
    if (r->failed) return false;
    // True here does not mean that bytes arrived: callers look at `avail_in` afterwards to tell
    // the end of the file.
    if (r->fileEnd) return true;
    uint32_t pending = r->z.avail_in;
    // Slides the unread tail to the front so that the read below can append to it. If a lone 0x1F
    // was left at the end of the buffer, it moves to in[0] and up to 65535 bytes follow it.
    if (pending > 0 && r->z.next_in != r->in) memmove(r->in, r->z.next_in, pending);
    r->z.next_in = r->in;
    // A full buffer must not reach readFile: a request for 0 bytes could answer 0 and be taken for
    // the end of the file.
    if (pending >= (uint32_t)kGzipInput) return true;
    int32_t n = readFile(r->file, r->in + pending, kGzipInput - (int32_t)pending);
    if (n < 0) {
        r->failed = true;
        return false;
    }
    if (n == 0) r->fileEnd = true;
    r->z.avail_in = pending + (uint32_t)n;
    return true;
}

// Makes at least `count` input bytes pending unless the file ends first.
static bool needInput(GzipReader *r, uint32_t count) {
    // Loops because one read may bring fewer bytes than asked. `count` must not exceed kGzipInput,
    // or a full buffer would keep this loop going without progress.
    while (r->z.avail_in < count && !r->fileEnd)
        if (!refillInput(r)) return false;
    return !r->failed;
}

static bool startsMember(const GzipReader *r) {
    return r->z.avail_in >= 2 && r->z.next_in[0] == 0x1F && r->z.next_in[1] == 0x8B;
}

GzipReader *gzipOpenHandle(FileHandle *file) {
    if (!file) return nullptr;
    void *block = allocate(sizeof(GzipReader));
    if (!block) {
        // Ownership of `file` passes in even when this fails, so the caller has nothing to close.
        closeFile(file);
        return nullptr;
    }
    // Construction runs the member initialisers. The zeroed z_stream matters: inflateInit2 reads
    // its allocator fields, and null there selects zlib's own.
    GzipReader *r = new (block) GzipReader;
    r->file = file;
    r->z.next_in = r->in;
    return r;
}

GzipReader *gzipOpen(const char16_t *path) {
    FileHandle *file = openFile(path, kFileRead);
    return file ? gzipOpenHandle(file) : nullptr;
}

void gzipClose(GzipReader *r) {
    if (!r) return;
    if (r->zReady) inflateEnd(&r->z);
    if (r->file) closeFile(r->file);
    r->~GzipReader();
    release(r);
}

static int32_t fail(GzipReader *r) {
    r->failed = true;
    return -1;
}

// The bytes gzipRead peeked at to choose the mode are still pending, so they come out first and
// nothing is lost.
static int32_t readPlain(GzipReader *r, uint8_t *out, int32_t count) {
    int32_t got = 0;
    while (got < count) {
        if (r->z.avail_in == 0) {
            if (r->fileEnd) break;
            if (!refillInput(r)) return -1;
            continue;
        }
        uint32_t n =
            r->z.avail_in < (uint32_t)(count - got) ? r->z.avail_in : (uint32_t)(count - got);
        memcpy(out + got, r->z.next_in, n);
        r->z.next_in += n;
        r->z.avail_in -= n;
        got += (int32_t)n;
    }
    return got;
}

// Fills `out` completely unless the data ends, across member boundaries. An error discards what
// this call had already produced and returns -1.
static int32_t readInflate(GzipReader *r, uint8_t *out, int32_t count) {
    r->z.next_out = out;
    r->z.avail_out = (uInt)count;
    while (r->z.avail_out > 0) {
        if (r->memberEnded) {
            // Another member may follow; anything else after a member is ignored.
            if (!needInput(r, 2)) return fail(r);
            if (!startsMember(r)) {
                // Bytes already written by this call are still returned; only the next gzipRead
                // answers 0.
                r->done = true;
                break;
            }
            // Keeps the gzip setting and the pending input, so the next member starts right at
            // `next_in`.
            if (inflateReset(&r->z) != Z_OK) return fail(r);
            r->memberEnded = false;
        }
        if (r->z.avail_in == 0) {
            if (!refillInput(r)) return -1;
            // The file ended inside a member: the document is truncated.
            if (r->z.avail_in == 0) return fail(r);
        }
        int status = inflate(&r->z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            r->memberEnded = true;
        } else if (status == Z_BUF_ERROR) {
            // No progress without more input.
            if (r->z.avail_in != 0) return fail(r);
        } else if (status != Z_OK) {
            return fail(r);
        }
    }
    return count - (int32_t)r->z.avail_out;
}

int32_t gzipRead(GzipReader *r, void *destination, int32_t count) {
    if (!r) return -1;
    if (r->failed) return -1;
    if (count <= 0 || r->done) return 0;
    if (!destination) return -1;
    if (r->mode == GzipMode::Undecided) {
        if (!needInput(r, 2)) return fail(r);
        if (startsMember(r)) {
            // Adding 16 makes zlib expect a gzip header and trailer instead of its own format.
            if (inflateInit2(&r->z, 16 + MAX_WBITS) != Z_OK) return fail(r);
            r->zReady = true;
            r->mode = GzipMode::Inflate;
        } else {
            r->mode = GzipMode::Plain;
        }
    }
    int32_t n = r->mode == GzipMode::Plain ? readPlain(r, (uint8_t *)destination, count)
                                           : readInflate(r, (uint8_t *)destination, count);
    if (n == 0) r->done = true;
    return n;
}

// ---- ResourceStream ------------------------------------------------------------

namespace {

constexpr int32_t kInitialText = 1024;
constexpr int32_t kTextGrowth = 1024;
constexpr int32_t kMinFree = 256;

// Grows the window. At least `kTextGrowth` bytes, and by half once it is
// large, so that holding a huge start tag does not take quadratic time.
bool growText(ResourceStream *s) {
    if (s->textCapacity >= kMaxStreamWindow) return false;
    // Capacities from the initial window run 1024, 2048, 3072, 4608, 6912: the step by half starts
    // at 3072, because half of 2048 is not above kTextGrowth.
    int64_t grown = (int64_t)s->textCapacity + kTextGrowth;
    if (s->textCapacity / 2 > kTextGrowth) grown = (int64_t)s->textCapacity + s->textCapacity / 2;
    if (grown > kMaxStreamWindow) grown = kMaxStreamWindow;
    void *block = reallocate(s->text, (size_t)grown);
    if (!block) return false;
    s->text = (char *)block;
    s->textCapacity = (int32_t)grown;
    return true;
}

bool ensureRaw(ResourceStream *s, int32_t capacity) {
    if (s->rawCapacity >= capacity) return true;
    void *block = reallocate(s->raw, (size_t)capacity);
    if (!block) return false;
    s->raw = (uint8_t *)block;
    s->rawCapacity = capacity;
    return true;
}

// One read of the file: -1 on failure; a short count marks the end.
int32_t readChunk(ResourceStream *s, void *destination, int32_t count) {
    if (count <= 0) return 0;
    int32_t n = gzipRead(s->file, destination, count);
    if (n < 0) return -1;
    // Relies on gzipRead filling the request unless the data ends. A file that ends exactly at
    // `count` is noticed one read later.
    if (n < count) s->atEnd = true;
    return n;
}

bool copyPath(ResourceStream *s, const char16_t *path) {
    if (!path) return false;
    int32_t n = 0;
    while (path[n]) {
        // Leaves a unit for the terminator: the longest accepted path has kPathMax - 1 units.
        if (n + 1 >= kPathMax) return false;
        ++n;
    }
    memcpy(s->path, path, (size_t)n * sizeof(char16_t));
    s->path[n] = 0;
    return true;
}

}  // namespace

GzipReader *openStream(ResourceStream *s, const char16_t *path) {
    if (!s) return nullptr;
    if (s->file) {
        gzipClose(s->file);
        s->file = nullptr;
    }
    s->atEnd = false;
    s->textLength = 0;
    s->rawLength = 0;
    if (!copyPath(s, path)) {
        s->path[0] = 0;
        return nullptr;
    }
    if (!s->text) {
        s->text = (char *)allocate(kInitialText);
        if (!s->text) return nullptr;
        s->textCapacity = kInitialText;
        s->text[0] = 0;
    }
    s->file = gzipOpen(s->path);
    s->firstRead = s->file != nullptr;
    return s->file;
}

// `consumed` is ignored on the first read and on a restart. The returned pointer holds only until
// the next call, which may move, grow or swap the window. The read that reaches the end still
// returns its text; the call after it returns 0.
int32_t readStream(ResourceStream *s, int32_t consumed, bool restart, char **text,
                   int32_t *capacity) {
    if (!s) return -1;
    if (restart) {
        if (s->file) gzipClose(s->file);
        s->file = nullptr;
        s->atEnd = false;
        s->textLength = 0;
        s->rawLength = 0;
        s->file = gzipOpen(s->path);
        if (!s->file) return -1;
        s->firstRead = true;
    } else if (s->atEnd) {
        return 0;
    }
    if (!s->file) return -1;
    // The window can be null here after a first UTF-16 read whose conversion got no memory; a
    // restart then allocates a new one.
    if (!s->text || s->textCapacity < 4) {
        void *block = reallocate(s->text, kInitialText);
        if (!block) return -1;
        s->text = (char *)block;
        s->textCapacity = kInitialText;
    }

    if (s->firstRead) {
        s->firstRead = false;
        // Leaves room for the NUL: a 1024-byte window takes at most 1022 bytes.
        int32_t n = readChunk(s, s->text, s->textCapacity - 2);
        if (n < 0) return -1;
        s->encoding = detectEncoding((const uint8_t *)s->text, n);
        if (isUtf16(s->encoding)) {
            int32_t skip = bomLength(s->encoding);
            s->rawLength = 0;
            int32_t odd = convertUtf16((const uint8_t *)s->text + skip, n - skip, &s->raw,
                                       &s->rawCapacity, &s->rawLength, s->encoding);
            // Must precede the swap: this buffer becomes `raw`, and the next read appends after
            // its first byte.
            if (odd) s->text[0] = s->text[n - 1];
            // The converted text becomes the window; the old window keeps the odd byte.
            char *t = s->text;
            int32_t tc = s->textCapacity;
            s->text = (char *)s->raw;
            s->textCapacity = s->rawCapacity;
            s->textLength = s->rawLength;
            s->raw = (uint8_t *)t;
            s->rawCapacity = tc;
            s->rawLength = odd;
            if (!s->text) {
                // Nothing could be converted (no memory for the window).
                return -1;
            }
        } else if (s->encoding == kEncodingUtf8Bom) {
            memmove(s->text, s->text + 3, (size_t)(n - 3));
            s->textLength = n - 3;
        } else {
            s->textLength = n;
        }
    } else {
        if (consumed < 0) consumed = 0;
        if (consumed > s->textLength) consumed = s->textLength;
        if (consumed > 0) {
            memmove(s->text, s->text + consumed, (size_t)(s->textLength - consumed));
            s->textLength -= consumed;
        }
        // Nothing consumed means the caller needs more text beside all it holds, so the window
        // must grow. With 1022 bytes in 1024, consuming 700 leaves 702 free and no growth;
        // consuming 100 leaves 102, below kMinFree, and the window grows to 2048.
        if ((consumed == 0 || s->textCapacity - s->textLength < kMinFree) && !growText(s))
            return -1;
        if (isUtf16(s->encoding)) {
            if (!ensureRaw(s, kInitialText)) return -1;
            // Appends after a carried odd byte, if there is one. With 1024 bytes of `raw` and one
            // carried, 1021 are read, giving 1022 bytes or 511 whole units.
            int32_t n = readChunk(s, s->raw + s->rawLength, s->rawCapacity - s->rawLength - 2);
            if (n < 0) return -1;
            s->rawLength += n;
            int32_t odd = convertUtf16(s->raw, s->rawLength, (uint8_t **)&s->text, &s->textCapacity,
                                       &s->textLength, s->encoding);
            if (odd) s->raw[0] = s->raw[s->rawLength - 1];
            s->rawLength = odd;
        } else {
            int32_t n = readChunk(s, s->text + s->textLength, s->textCapacity - s->textLength - 2);
            if (n < 0) return -1;
            s->textLength += n;
        }
    }
    s->text[s->textLength] = 0;
    if (text) *text = s->text;
    if (capacity) *capacity = s->textCapacity;
    // The whole window's length, kept text included, not just the bytes added; XmlParser::fill
    // computes its window end from it.
    return s->textLength;
}

// Also run by the destructor, so it clears every pointer and length to make a second call
// harmless. The path stays, and openStream can use the stream again.
void closeStream(ResourceStream *s) {
    if (!s) return;
    if (s->file) gzipClose(s->file);
    s->file = nullptr;
    release(s->text);
    release(s->raw);
    s->text = nullptr;
    s->raw = nullptr;
    s->textCapacity = s->textLength = 0;
    s->rawCapacity = s->rawLength = 0;
    s->atEnd = false;
    s->firstRead = false;
}

}  // namespace tessel
