/*
 * Decodes PNG and JPEG files, read through a FileHandle, into 8-bit RGBA with premultiplied alpha.
 * decodeImage empties the result and picks a decoder, which checks the signature, gives libpng or
 * libjpeg callbacks that pull bytes with readFile, and checks the dimensions before allocating
 * pixels. A failure after setup records its Status in the job's `why` and jumps back to the
 * decoder's setjmp, where the library state and buffers are freed. The result is filled in at the
 * very end, when ownership of the pixels passes to it.
 */
#include "platform/image_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace tessel {

namespace {

// The libraries report errors by jumping back to where decoding began, past
// any C++ frames: everything those frames own lives in plain records the
// decoders free after the jump. Nothing with a destructor may sit between a
// setjmp and the library calls below it.

// x / 255 rounded, for x up to 255 * 255.
inline uint32_t div255(uint32_t x) {
    // Shifts stand in for the division: 200 * 128 = 25600 becomes 25728, then (25728 + 100) >> 8 =
    // 100, and 25600 / 255 is 100.4.
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// Scales colour by alpha in place, four bytes per pixel. Opaque pixels would not change and are
// skipped; alpha 0 turns the colour to black.
void premultiply(uint8_t *pixels, int64_t count) {
    for (int64_t i = 0; i < count; ++i, pixels += 4) {
        uint32_t a = pixels[3];
        if (a == 255) continue;
        pixels[0] = (uint8_t)div255(pixels[0] * a);
        pixels[1] = (uint8_t)div255(pixels[1] * a);
        pixels[2] = (uint8_t)div255(pixels[2] * a);
    }
}

// Width * height * 4 within the bounds, computed in 64 bits.
Status checkSize(int64_t width, int64_t height) {
    // The sides are bounded before they are multiplied, so the product below stays small enough
    // for 64 bits.
    if (width <= 0 || height <= 0) return Status::Malformed;
    if (width > kMaxImageSide || height > kMaxImageSide) return Status::LimitReached;
    if (width * height * 4 > kMaxImageBytes) return Status::LimitReached;
    return Status::Ok;
}

// ---- PNG -----------------------------------------------------------------------

struct PngJob {
    // Reached by the callbacks through libpng's error and io pointers, and by the cleanup after a
    // jump.
    FileHandle *source;
    Status why;
    uint8_t *pixels;
    uint8_t **rows;
};

// libpng requires that this never returns. A reason already recorded is kept; otherwise the error
// counts as a malformed file.
void pngError(png_structp png, png_const_charp) {
    auto *job = static_cast<PngJob *>(png_get_error_ptr(png));
    if (job->why == Status::Ok) job->why = Status::Malformed;
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

// libpng expects exactly `length` bytes, so short reads are repeated. Requests are cut to 1 MiB,
// which keeps the size within readFile's int32_t.
void pngRead(png_structp png, png_bytep data, size_t length) {
    auto *job = static_cast<PngJob *>(png_get_io_ptr(png));
    size_t done = 0;
    while (done < length) {
        size_t want = length - done;
        int32_t n = readFile(job->source, data + done, want > (1u << 20) ? 1 << 20 : (int32_t)want);
        // A short file and a read error both end the image: neither is
        // taken for a complete one.
        if (n <= 0) png_error(png, "truncated");
        done += (size_t)n;
    }
}

Status decodePng(FileHandle *source, DecodedImage &out) {
    uint8_t signature[8];
    int32_t got = readFile(source, signature, 8);
    if (got != 8 || png_sig_cmp(signature, 0, 8) != 0) return Status::Unsupported;

    PngJob job = {source, Status::Ok, nullptr, nullptr};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, pngError, pngWarning);
    if (!png) return Status::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return Status::OutOfMemory;
    }
    // Plain locals the jump may leave stale are read only through job.
    int32_t width = 0, height = 0;
    // `why` is not Ok here: pngError replaces Ok, and the direct jumps below set a reason first.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        release(job.rows);
        release(job.pixels);
        return job.why;
    }
    png_set_read_fn(png, &job, pngRead);
    // The signature was already consumed above, so libpng must be told not to expect it again.
    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    // Ancillary chunks (text, profiles) are skipped past this size.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_read_info(png, info);

    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Bounds the total bytes as well as the sides, before any pixel memory is requested.
    job.why = checkSize(w, h);
    if (job.why != Status::Ok) png_longjmp(png, 1);
    width = (int32_t)w;
    height = (int32_t)h;
    int colorType = png_get_color_type(png, info);
    // Palettes, low depths and tRNS become 8-bit channels with alpha;
    // sixteen bits are scaled to eight; grey becomes RGB.
    png_set_expand(png);
    png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Adds an opaque fourth byte where the file has no alpha. With tRNS the expansion already
    // yields alpha, and a filler is not wanted. Plain grey thus goes from one channel to three,
    // then four.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // Samples stored for another gamma are brought to the display's (sRGB).
    png_fixed_point fileGamma = 0;
    if (png_get_gAMA_fixed(png, info, &fileGamma) && fileGamma > 0)
        png_set_gamma_fixed(png, PNG_DEFAULT_sRGB, fileGamma);
    png_set_interlace_handling(png);
    // Applies the transformations requested above to the row layout, so png_get_rowbytes now
    // reports the converted size. They must all be set before this call.
    png_read_update_info(png, info);
    const size_t stride = (size_t)width * 4;
    // The rows are allocated with this stride, so libpng must write exactly that much: 400 bytes
    // for a width of 100.
    if (png_get_rowbytes(png, info) != stride) {
        job.why = Status::Unsupported;
        png_longjmp(png, 1);
    }
    // Both results are stored in the job before either is tested, so if one allocation fails the
    // jump still frees the other.
    job.pixels = static_cast<uint8_t *>(allocate(stride * (size_t)height));
    job.rows = static_cast<uint8_t **>(allocate(sizeof(uint8_t *) * (size_t)height));
    if (!job.pixels || !job.rows) {
        job.why = Status::OutOfMemory;
        png_longjmp(png, 1);
    }
    // An interlaced image is built up over several passes, so png_read_image needs all rows
    // addressable at once.
    for (int32_t y = 0; y < height; ++y) job.rows[y] = job.pixels + stride * (size_t)y;
    png_read_image(png, job.rows);
    // Reads on to the end chunk, so a file cut off after its pixel data still fails, and the jump
    // releases the pixels.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    release(job.rows);

    premultiply(job.pixels, (int64_t)width * height);
    out.width = width;
    out.height = height;
    out.stride = (uint32_t)stride;
    out.pixels = job.pixels;
    return Status::Ok;
}

// ---- JPEG ------------------------------------------------------------------------

struct JpegJob {
    // Must stay the first member, because jobOf casts the library's pointer straight to the job.
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr input;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    FileHandle *source;
    Status why;
    uint8_t *pixels;
    uint8_t *cmykRow;
    // Holds the compressed bytes that `input` points into; jpegFill overwrites it once they are
    // used up.
    JOCTET buffer[16384];
};

JpegJob *jobOf(j_common_ptr info) { return reinterpret_cast<JpegJob *>(info); }

// Also called directly by decodeJpeg, which may set `why` beforehand; a `why` still Ok becomes
// Malformed. Must not return, since libjpeg cannot continue after error_exit.
void jpegError(j_common_ptr info) {
    JpegJob *job = jobOf(info);
    if (job->why == Status::Ok) job->why = Status::Malformed;
    longjmp(job->jump, 1);
}

void jpegMessage(j_common_ptr) {}

// Nothing to prepare: the zeroed job starts with no buffered bytes, so the first read calls
// jpegFill.
void jpegInit(j_decompress_ptr) {}
void jpegTerm(j_decompress_ptr) {}

// Returns TRUE whenever it returns, so the decoder never suspends for lack of input; the end of
// the file is an error instead.
boolean jpegFill(j_decompress_ptr info) {
    JpegJob *job = jobOf(reinterpret_cast<j_common_ptr>(info));
    int32_t n = readFile(job->source, job->buffer, (int32_t)sizeof job->buffer);
    if (n <= 0) jpegError(reinterpret_cast<j_common_ptr>(info));  // truncated or unreadable
    job->input.next_input_byte = job->buffer;
    job->input.bytes_in_buffer = (size_t)n;
    return TRUE;
}

// A skip may run past the buffer. With 16384 bytes buffered, skipping 20000 uses them all,
// refills, then drops 3616 more. A count of zero or less does nothing.
void jpegSkip(j_decompress_ptr info, long count) {
    JpegJob *job = jobOf(reinterpret_cast<j_common_ptr>(info));
    while (count > 0) {
        if (job->input.bytes_in_buffer == 0) jpegFill(info);
        size_t step =
            (size_t)count < job->input.bytes_in_buffer ? (size_t)count : job->input.bytes_in_buffer;
        job->input.next_input_byte += step;
        job->input.bytes_in_buffer -= step;
        count -= (long)step;
    }
}

// The library calls this repeatedly while decoding. It bounds the work a progressive file can ask
// for, since each scan may revisit the whole image.
void jpegProgress(j_common_ptr info) {
    auto *d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMaxJpegScans) {
        jobOf(info)->why = Status::LimitReached;
        jpegError(info);
    }
}

Status decodeJpeg(FileHandle *source, DecodedImage &out) {
    uint8_t soi[2];
    if (readFile(source, soi, 2) != 2 || soi[0] != 0xff || soi[1] != 0xd8)
        return Status::Unsupported;
    // libjpeg reads the start marker itself, so the two bytes tested above must be available
    // again.
    if (seekFile(source, kSeekStart, 0) != 0) return Status::Io;

    auto *job = static_cast<JpegJob *>(allocate(sizeof(JpegJob)));
    if (!job) return Status::OutOfMemory;
    // Zeroing lets the cleanup below run at any stage: the buffers are null, and
    // jpeg_destroy_decompress does nothing while the memory manager is null.
    std::memset(job, 0, sizeof *job);
    // The decompressor comes first in the job, so that the library's
    // pointer to it is the job's too.
    static_assert(offsetof(JpegJob, info) == 0, "the job starts with the decompressor");
    job->source = source;
    job->why = Status::Ok;
    job->info.err = jpeg_std_error(&job->errors);
    job->errors.error_exit = jpegError;
    job->errors.output_message = jpegMessage;
    // Set before jpeg_create_decompress, which can itself fail. `why` is copied out because the
    // job holding it is released.
    if (setjmp(job->jump)) {
        jpeg_destroy_decompress(&job->info);
        Status why = job->why;
        release(job->cmykRow);
        release(job->pixels);
        release(job);
        return why;
    }
    jpeg_create_decompress(&job->info);
    jpeg_decompress_struct &d = job->info;
    // Source and progress are attached after creation because jpeg_create_decompress clears the
    // structure, keeping the error manager.
    job->input.init_source = jpegInit;
    job->input.fill_input_buffer = jpegFill;
    job->input.skip_input_data = jpegSkip;
    job->input.resync_to_restart = jpeg_resync_to_restart;
    job->input.term_source = jpegTerm;
    d.src = &job->input;
    job->progress.progress_monitor = jpegProgress;
    d.progress = &job->progress;
    // Working memory the decoder may take beyond the pixels (progressive
    // coefficients); past it the decode fails instead of growing.
    d.mem->max_memory_to_use = (long)kMaxImageBytes;

    jpeg_read_header(&d, TRUE);
    job->why = checkSize(d.image_width, d.image_height);
    if (job->why != Status::Ok) jpegError(reinterpret_cast<j_common_ptr>(&d));
    // libjpeg turns YCCK into CMYK but neither into RGB, so both are converted by hand below.
    // Other images come out as RGBA with alpha 255 and need no premultiplying.
    const bool cmyk = d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK;
    d.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&d);
    const int32_t width = (int32_t)d.output_width, height = (int32_t)d.output_height;
    job->why = checkSize(width, height);
    // An unexpected component count leaves `why` Ok, which jpegError reports as Malformed.
    if (job->why != Status::Ok || d.output_components != 4)
        jpegError(reinterpret_cast<j_common_ptr>(&d));
    const size_t stride = (size_t)width * 4;
    job->pixels = static_cast<uint8_t *>(allocate(stride * (size_t)height));
    if (!job->pixels) {
        job->why = Status::OutOfMemory;
        jpegError(reinterpret_cast<j_common_ptr>(&d));
    }
    // The library advances output_scanline with each row, which moves `row` down the image.
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = job->pixels + stride * d.output_scanline;
        if (jpeg_read_scanlines(&d, &row, 1) != 1) jpegError(reinterpret_cast<j_common_ptr>(&d));
        if (cmyk) {
            // Adobe's files store CMYK inverted; others as ink amounts.
            const bool inverted = d.saw_Adobe_marker;
            for (int32_t x = 0; x < width; ++x) {
                uint8_t *p = row + 4 * x;
                // Both cases end up as light rather than ink, 255 meaning none. Ink 55 with black
                // 155 gives 200 and 100, and 200 * 100 / 255 rounds to 78.
                uint32_t k = inverted ? p[3] : 255u - p[3];
                for (int ch = 0; ch < 3; ++ch) {
                    uint32_t c = inverted ? p[ch] : 255u - p[ch];
                    p[ch] = (uint8_t)div255(c * k);
                }
                // The byte that held black becomes opaque alpha, so `k` has to be read before
                // this.
                p[3] = 255;
            }
        }
    }
    // May still read input up to the end marker and fail; the pixels belong to the job until this
    // succeeds.
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    out.width = width;
    out.height = height;
    out.stride = (uint32_t)stride;
    out.pixels = job->pixels;
    release(job);
    return Status::Ok;
}

}  // namespace

// Looks at leading bytes only and tests the length before each comparison, so short or null input
// gives kCodecUnknown.
int32_t sniffImageCodec(const uint8_t *bytes, int64_t length) {
    static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!bytes) return kCodecUnknown;
    if (length >= 8 && std::memcmp(bytes, kPng, 8) == 0) return kCodecPng;
    if (length >= 3 && bytes[0] == 0xff && bytes[1] == 0xd8 && bytes[2] == 0xff) return kCodecJpeg;
    return kCodecUnknown;
}

// The codec is the caller's choice and is not sniffed here; if the file's signature disagrees, the
// decoder returns Unsupported.
Status decodeImage(FileHandle *source, int32_t codec, DecodedImage &out) {
    out = DecodedImage();
    if (!source) return Status::InvalidArgument;
    if (codec == kCodecPng) return decodePng(source, out);
    if (codec == kCodecJpeg) return decodeJpeg(source, out);
    return Status::Unsupported;
}

}  // namespace tessel
