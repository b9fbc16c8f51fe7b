// Animated PNG output. libpng writes the signature, IHDR, the default image
// (frame 0, as IDAT) and IEND; the animation chunks acTL, fcTL and fdAT go
// through its chunk writer, the fdAT data compressed here with zlib. Each
// frame after the first is stored as the rectangle where it differs from the
// frame before, replacing those pixels (dispose none, blend source).
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <zlib.h>

#include "cli.h"

namespace tessel::cli {

namespace {
// Also the size of zbuffer: deflateInto takes the bytes ready as kChunkBytes minus avail_out, so
// the buffer and this constant have to change together.
constexpr size_t kChunkBytes = 1 << 16;  // fdAT data per chunk

// The error pointer is State::message, handed over in begin(), and 256 is that array's size.
// libpng requires an error handler not to return, so this jumps to the setjmp made by the write
// function now running, which then returns false.
void onError(png_structp png, png_const_charp message) {
    char *out = static_cast<char *>(png_get_error_ptr(png));
    std::snprintf(out, 256, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}
// Without a handler libpng would print its warnings to stderr; here they are dropped.
void onWarning(png_structp, png_const_charp) {}

// PNG integers are stored big-endian, whatever the byte order of the machine: 258 becomes 0, 0, 1,
// 2.
void put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}
void put16(uint8_t *p, uint16_t v) {
    p[0] = (uint8_t)(v >> 8);
    p[1] = (uint8_t)v;
}

// The filtered row with the smallest sum of magnitudes among None, Sub and
// Up, the usual cheap choice; out has 1 + bytes bytes (the filter type first).
void filterRow(const uint8_t *row, const uint8_t *above, size_t bytes, uint8_t *out,
               uint8_t *scratch) {
    // Sub refers to the same channel one pixel back, hence i - 3, and a neighbour outside the
    // rectangle counts as 0. For the two pixels 10 20 30, 12 21 29, None costs 122, while Sub
    // gives 10 20 30 2 1 255 and costs 64, so Sub wins.
    uint64_t best = UINT64_MAX;
    for (int type = 0; type < 3; ++type) {
        uint64_t cost = 0;
        for (size_t i = 0; i < bytes; ++i) {
            uint8_t left = i >= 3 ? row[i - 3] : 0;
            uint8_t up = above ? above[i] : 0;
            uint8_t v = type == 0   ? row[i]
                        : type == 1 ? (uint8_t)(row[i] - left)
                                    : (uint8_t)(row[i] - up);
            scratch[i] = v;
            // The residue is read as a signed byte: 255 stands for -1 and costs 1, not 255.
            cost += v < 128 ? v : 256 - v;
        }
        // Strictly smaller, so a tie keeps the earlier type. With no row above, Up equals None and
        // is never chosen.
        if (cost < best) {
            best = cost;
            out[0] = (uint8_t)type;
            std::memcpy(out + 1, scratch, bytes);
        }
    }
}
}  // namespace

// All that outlives a single call: the output file, the libpng and zlib states, the counters and a
// copy of the last frame. The write functions take it by pointer, so nothing they need after a
// longjmp sits in their own locals.
struct ApngWriter::State {
    OutputFile out;
    png_structp png = nullptr;
    png_infop info = nullptr;
    char message[256] = {0};
    int32_t width = 0, height = 0;
    // fcTL and fdAT chunks draw on one shared sequence, while IDAT takes no number. If frame 1
    // needs two data chunks, frame 0 has fcTL 0, frame 1 has fcTL 1 and fdAT 2 and 3, and frame 2
    // starts with fcTL 4.
    uint32_t frameCount = 0, framesWritten = 0, sequence = 0;
    uint16_t delayNum = 1, delayDen = 10;
    RgbImage previous;
    std::vector<uint8_t> filtered, scratch, zbuffer;
    z_stream z{};
    // Set once deflateInit has succeeded, so the destructor does not end a stream that was never
    // set up.
    bool zReady = false;

    // This body runs before the members are destroyed, so libpng lets go of the FILE before
    // OutputFile drops an uncommitted file.
    ~State() {
        if (zReady) deflateEnd(&z);
        if (png) png_destroy_write_struct(&png, &info);
    }
};

namespace {
// The functions below call libpng, which reports errors by longjmp: they
// hold no object with a destructor across setjmp.
bool writeHeader(ApngWriter::State *s) {
    // Each function that calls libpng sets its own jump target first. A target left by a function
    // that has already returned would be undefined to jump to.
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_init_io(s->png, s->out.file());
    png_set_IHDR(s->png, s->info, (png_uint_32)s->width, (png_uint_32)s->height, 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // IHDR has to come first and acTL before the image data, so acTL is written between
    // png_write_info and the first row.
    png_write_info(s->png, s->info);
    uint8_t actl[8];
    put32(actl, s->frameCount);
    put32(actl + 4, 0);  // plays: for ever
    png_write_chunk(s->png, reinterpret_cast<png_const_bytep>("acTL"), actl, sizeof actl);
    return true;
}

// Starts a frame, so it comes before that frame's pixel data. For frame 0 the fcTL before IDAT is
// what makes the default image part of the animation, and its rectangle must be the whole canvas.
bool writeControl(ApngWriter::State *s, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    uint8_t fctl[26];
    put32(fctl, s->sequence++);
    put32(fctl + 4, w);
    put32(fctl + 8, h);
    put32(fctl + 12, x);
    put32(fctl + 16, y);
    put16(fctl + 20, s->delayNum);
    put16(fctl + 22, s->delayDen);
    fctl[24] = 0;  // dispose: none
    fctl[25] = 0;  // blend: source
    png_write_chunk(s->png, reinterpret_cast<png_const_bytep>("fcTL"), fctl, sizeof fctl);
    return true;
}

bool writeDefaultImage(ApngWriter::State *s, const uint8_t *pixels) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    const size_t rowBytes = (size_t)s->width * 3;
    // libpng finishes the IDAT stream when it gets the last of the height rows, so the fcTL of
    // frame 1 can follow directly.
    for (int32_t y = 0; y < s->height; ++y)
        png_write_row(s->png, const_cast<png_bytep>(pixels + rowBytes * y));
    return true;
}

bool writeDataChunk(ApngWriter::State *s, const uint8_t *data, size_t bytes) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    uint8_t seq[4];
    put32(seq, s->sequence++);
    // The length is announced before the data and includes the sequence number: a full buffer
    // makes a chunk of 65536 + 4 = 65540 bytes. png_write_chunk_end adds the checksum.
    png_write_chunk_start(s->png, reinterpret_cast<png_const_bytep>("fdAT"),
                          (png_uint_32)(bytes + 4));
    png_write_chunk_data(s->png, seq, 4);
    png_write_chunk_data(s->png, data, bytes);
    png_write_chunk_end(s->png);
    return true;
}

bool writeEnd(ApngWriter::State *s) {
    if (setjmp(png_jmpbuf(s->png))) return false;
    png_write_end(s->png, nullptr);
    return true;
}

// Compresses `bytes` more input (Z_FINISH when last) and writes every full
// output buffer as an fdAT chunk.
bool deflateInto(ApngWriter::State *s, const uint8_t *in, size_t bytes, bool last) {
    s->z.next_in = const_cast<Bytef *>(in);
    s->z.avail_in = (uInt)bytes;
    for (;;) {
        const int rc = deflate(&s->z, last ? Z_FINISH : Z_NO_FLUSH);
        // No progress possible: all input taken and no output pending.
        if (rc == Z_BUF_ERROR && !last && s->z.avail_in == 0) return true;
        if (rc == Z_STREAM_ERROR || rc == Z_BUF_ERROR) return false;
        const size_t have = kChunkBytes - s->z.avail_out;
        // A chunk goes out when the buffer is full or when the stream ends with bytes left in it.
        // After a full buffer the loop calls deflate again even with no input left, since zlib may
        // still hold output; Z_BUF_ERROR then says there was none.
        if (s->z.avail_out == 0 || (rc == Z_STREAM_END && have > 0)) {
            if (!writeDataChunk(s, s->zbuffer.data(), have)) return false;
            s->z.next_out = s->zbuffer.data();
            s->z.avail_out = (uInt)kChunkBytes;
            if (rc != Z_STREAM_END) continue;  // more output may be waiting
        }
        if (rc == Z_STREAM_END || (!last && s->z.avail_in == 0)) return true;
    }
}
}  // namespace

ApngWriter::ApngWriter() : s_(new State()) {}
ApngWriter::~ApngWriter() { delete s_; }

bool ApngWriter::begin(const std::string &path, int32_t width, int32_t height, uint32_t frameCount,
                       uint16_t delayNum, uint16_t delayDen, std::string &error) {
    State *s = s_;
    // acTL and fcTL do not allow zero frames or zero sides, and a zero delay denominator would be
    // read as 100.
    if (width <= 0 || height <= 0 || frameCount == 0 || delayDen == 0) {
        error = "nothing to write";
        return false;
    }
    s->width = width;
    s->height = height;
    s->frameCount = frameCount;
    s->delayNum = delayNum;
    s->delayDen = delayDen;
    if (!s->out.open(path, error)) return false;
    s->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, s->message, onError, onWarning);
    if (s->png) s->info = png_create_info_struct(s->png);
    // The stream is allocated once here at level 6; addFrame resets it for each later frame
    // instead of allocating again.
    if (!s->png || !s->info || deflateInit(&s->z, 6) != Z_OK) {
        error = "out of memory";
        return false;
    }
    s->zReady = true;
    if (!writeHeader(s)) {
        error = "cannot write '" + path + "': " + s->message;
        return false;
    }
    return true;
}

bool ApngWriter::addFrame(const RgbImage &frame, std::string &error) {
    State *s = s_;
    // The pixel count is checked because the row pointers below rely on it, and the frame count
    // because acTL has already announced it.
    if (!s->png || frame.width != s->width || frame.height != s->height ||
        frame.pixels.size() != (size_t)s->width * s->height * 3 ||
        s->framesWritten >= s->frameCount) {
        error = "frame does not fit the animation";
        return false;
    }
    const size_t rowBytes = (size_t)s->width * 3;
    if (s->framesWritten == 0) {
        if (!writeControl(s, 0, 0, (uint32_t)s->width, (uint32_t)s->height) ||
            !writeDefaultImage(s, frame.pixels.data())) {
            error = std::string("cannot write the animation: ") + s->message;
            return false;
        }
    } else {
        // The rectangle in which this frame differs from the one before; an
        // unchanged frame still needs one pixel of data.
        int32_t x0 = s->width, y0 = s->height, x1 = 0, y1 = 0;
        for (int32_t y = 0; y < s->height; ++y) {
            const uint8_t *a = frame.pixels.data() + rowBytes * y;
            const uint8_t *b = s->previous.pixels.data() + rowBytes * y;
            if (std::memcmp(a, b, rowBytes) == 0) continue;
            if (y < y0) y0 = y;
            y1 = y + 1;
            // Neither scan needs a bounds check: the memcmp above has shown that some pixel in
            // this row differs, and both stop there at the latest.
            int32_t l = 0, r = s->width;
            while (std::memcmp(a + l * 3, b + l * 3, 3) == 0) ++l;
            while (std::memcmp(a + (r - 1) * 3, b + (r - 1) * 3, 3) == 0) --r;
            if (l < x0) x0 = l;
            if (r > x1) x1 = r;
        }
        if (y1 == 0) x0 = y0 = 0, x1 = y1 = 1;
        const size_t w = (size_t)(x1 - x0) * 3;
        if (!writeControl(s, (uint32_t)x0, (uint32_t)y0, (uint32_t)(x1 - x0),
                          (uint32_t)(y1 - y0))) {
            error = std::string("cannot write the animation: ") + s->message;
            return false;
        }
        // Each frame's data is a zlib stream of its own, so the compressor starts afresh while
        // keeping its memory.
        if (deflateReset(&s->z) != Z_OK) {
            error = "cannot compress the animation";
            return false;
        }
        s->zbuffer.resize(kChunkBytes);
        s->z.next_out = s->zbuffer.data();
        s->z.avail_out = (uInt)kChunkBytes;
        s->filtered.resize(w + 1);
        s->scratch.resize(w);
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t *row = frame.pixels.data() + rowBytes * y + (size_t)x0 * 3;
            // The rectangle's first row has no predecessor inside the frame, even when the canvas
            // has a row above it. Later rows step back by the full canvas width, since row points
            // into the whole image.
            const uint8_t *above = y > y0 ? row - rowBytes : nullptr;
            filterRow(row, above, w, s->filtered.data(), s->scratch.data());
            if (!deflateInto(s, s->filtered.data(), w + 1, false)) {
                error = std::string("cannot write the animation: ") + s->message;
                return false;
            }
        }
        if (!deflateInto(s, nullptr, 0, true)) {
            error = std::string("cannot write the animation: ") + s->message;
            return false;
        }
    }
    s->previous.width = frame.width;
    s->previous.height = frame.height;
    // The whole frame is kept, not just the rectangle: with dispose none it equals what the
    // viewer's canvas now shows, which is what the next frame is compared with.
    s->previous.pixels = frame.pixels;
    ++s->framesWritten;
    return true;
}

bool ApngWriter::finish(std::string &error) {
    State *s = s_;
    if (!s->png || s->framesWritten != s->frameCount) {
        error = "the animation is incomplete";
        return false;
    }
    if (!writeEnd(s)) {
        error = std::string("cannot write the animation: ") + s->message;
        return false;
    }
    // Freed before commit() so libpng no longer refers to the file. The null png makes later
    // addFrame and finish calls fail and keeps ~State from freeing it twice.
    png_destroy_write_struct(&s->png, &s->info);
    s->png = nullptr;
    s->info = nullptr;
    return s->out.commit(error);
}

}  // namespace tessel::cli
