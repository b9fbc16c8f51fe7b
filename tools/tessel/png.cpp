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

// A fixed array rather than a std::string: it is filled just before a longjmp, which must not skip
// destructors.
struct PngError {
    char message[256];
};

// libpng requires that an error handler does not return. This one stores the text, cut to fit, and
// jumps back to the setjmp in encode.
void onPngError(png_structp png, png_const_charp message) {
    auto *err = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(err->message, sizeof err->message, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

// Passing an empty handler keeps libpng from printing warnings to stderr, as its default one does.
void onPngWarning(png_structp, png_const_charp) {}

// Separate function so no C++ object with a destructor lives across setjmp.
bool encode(FILE *file, const RgbImage &image, PngError &err) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &err, onPngError, onPngWarning);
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
    // Errors in the libpng calls below land here with the message already in err. The jump point
    // has to be set before the first of them, and both structs must exist so that they can be
    // freed here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int32_t y = 0; y < image.height; ++y) {
        // The cast is for the parameter type; the row is just read.
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + rowBytes * y));
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool writePng(const std::string &path, const RgbImage &image, std::string &error) {
    // The size must match exactly, because encode steps through the pixels by width and height and
    // does no bounds check of its own.
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3) {
        error = "nothing to write";
        return false;
    }
    // The temporary file goes next to the destination because rename cannot cross file systems.
    // "out.png" gives "./.tessel-XXXXXX", "a/b.png" gives "a/.tessel-XXXXXX", and "/out.png" gives
    // "/.tessel-XXXXXX" without a doubled slash.
    std::string dir = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) dir = slash == 0 ? "/" : path.substr(0, slash);
    std::string tmp = (dir == "/" ? std::string() : dir) + "/.tessel-XXXXXX";
    // mkstemp writes the chosen name into its argument, so it needs a writable, NUL-terminated
    // copy; the cleanup and the rename use that result.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        return false;
    }
    // From here on the stream owns fd and fclose closes it; fd is closed directly just when fdopen
    // fails.
    FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        ::close(fd);
        ::unlink(name.data());
        return false;
    }
    PngError err{};
    bool ok = encode(file, image, err);
    // Buffered data may first reach the disk here, so a full disk can show up after encode has
    // succeeded.
    int flushed = std::fflush(file);
    int saved = errno;
    bool closed = std::fclose(file) == 0;
    if (!ok || flushed != 0 || !closed) {
        error = "cannot write '" + path + "': " +
                (ok ? std::string(std::strerror(saved)) : std::string(err.message));
        ::unlink(name.data());
        return false;
    }
    // mkstemp makes the file private; give it the usual mode for new files.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(name.data(), 0666 & ~mask);
    // The rename replaces an existing file in one step. It comes after the chmod, so the final
    // name does not appear with the private mode.
    if (::rename(name.data(), path.c_str()) != 0) {
        error = "cannot write '" + path + "': " + std::strerror(errno);
        ::unlink(name.data());
        return false;
    }
    return true;
}

}  // namespace tessel::cli
