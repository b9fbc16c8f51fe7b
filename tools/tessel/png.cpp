// PNG output through libpng, written to a temporary file that replaces the
// destination only once it is complete, so a failed run never leaves a
// truncated image under the requested name.
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"

namespace tessel::cli {
namespace {

// Encodes an RGB image with libpng into a temporary file beside the destination and renames it
// into place at the end. writePng drives this: it checks the image, opens an OutputFile, encodes
// into its stream and commits. libpng errors jump back into encode, which turns them into a false
// return with the text left in a PngError. Any exit before a successful commit lets the OutputFile
// destructor delete the temporary file.
struct PngError {
    char message[256];
};

void onPngError(png_structp png, png_const_charp message) {
    // libpng requires that an error handler does not return, so the message is stored first and
    // control then jumps to the setjmp in encode.
    auto *err = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Separate function so no C++ object with a destructor lives across setjmp.
bool encode(FILE *file, const RgbImage &image, PngError &err) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, onPngError, onPngWarning);
    if (!png) {
        std::snprintf(err.message, sizeof err.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(err.message, sizeof err.message, "out of memory");
        return false;
    }
    // Reached a second time when libpng reports an error. png and info are set before this point
    // and not changed until cleanup, so their values are still defined after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Three bytes per pixel with no padding between rows; writePng has checked that the buffer
    // holds exactly this many for each row.
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int32_t y = 0; y < image.height; ++y) {
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + rowBytes * y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string &path, std::string &error) {
    // Lets the object be reused: an uncommitted earlier file is dropped first.
    discard();
    path_ = path;
    // The temporary file shares the destination's folder because rename cannot cross file systems.
    // "out/a.png" gives "out/.tessel-XXXXXX", "a.png" uses "./" and "/a.png" the root.
    std::string dir = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    temp_ = (dir == "/" ? std::string() : dir) + "/.tessel-XXXXXX";
    // mkstemp replaces the X characters in place, so temp_ then holds the real name.
    int fd = ::mkstemp(&temp_[0]);
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        // Nothing was created, so there must be no name left for discard to unlink.
        temp_.clear();
        return false;
    }
    file_ = ::fdopen(fd, "wb");
    if (!file_) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        ::close(fd);
        discard();
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string &error) {
    if (!file_) {
        error = "cannot write '" + path_ + "'";
        return false;
    }
    int flushed = std::fflush(file_);
    // Saved at once because fclose may change errno; the first failure is the one reported.
    int saved = errno;
    int closed = std::fclose(file_);
    if (closed != 0 && flushed == 0) saved = errno;
    // The stream is gone even when fclose fails, and discard must not close it again.
    file_ = nullptr;
    if (flushed != 0 || closed != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(saved);
        discard();
        return false;
    }
    // mkstemp makes the file private; give it the usual mode for new files.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp_.c_str(), 0666 & ~mask);
    // Replaces an existing destination in one step, so readers see either the old file or the
    // complete new one.
    if (::rename(temp_.c_str(), path_.c_str()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        discard();
        return false;
    }
    // The temporary name no longer exists; clearing it leaves the destructor nothing to delete.
    temp_.clear();
    return true;
}

// Can be called repeatedly, since each resource is forgotten as soon as it is released.
void OutputFile::discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool writePng(const std::string &path, const RgbImage &image, std::string &error) {
    // Encoding reads width * height * 3 bytes, so 2x2 pixels need exactly 12; any other buffer
    // size is refused before a file is made.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3) {
        error = "nothing to write";
        return false;
    }
    OutputFile out;
    if (!out.open(path, error)) return false;
    PngError err{};
    if (!encode(out.file(), image, err)) {
        error = "cannot write '" + path + "': " + err.message;
        return false;
    }
    return out.commit(error);
}

}  // namespace tessel::cli
