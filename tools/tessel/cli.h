// Pieces of the tessel command shared by its subcommands.
#ifndef TESSEL_TOOLS_CLI_H
#define TESSEL_TOOLS_CLI_H

#include <cstdint>
#include <string>
#include <vector>

namespace tessel::cli {

// Strict UTF-8 to UTF-16: false for overlong forms, surrogates, code points
// above U+10FFFF and truncated sequences.
bool utf8ToUtf16(const std::string &in, std::u16string &out);

// A document argument split the way the library splits it: the file part and
// the fragment after the last '#' that follows the last '/'.
struct DocumentPath {
    std::string file;      // as given
    std::string fragment;  // without the '#', may be empty
    bool hasFragment = false;
};
DocumentPath splitDocumentPath(const std::string &arg);

// Checks that the file exists, is a regular file and can be read, and gives
// the absolute path the library needs (with the fragment put back).
// On failure, error holds one line for the user.
bool resolveDocument(const std::string &arg, std::u16string &widePath, std::string &error);

// Parses "WxH" with both sides in 1..maxSide.
bool parseSize(const std::string &text, int32_t maxSide, int32_t &width, int32_t &height);

// Parses a whole decimal integer within [lo, hi].
bool parseInt(const std::string &text, int64_t lo, int64_t hi, int64_t &value);

// An RGB image, rows top first, three bytes per pixel.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Writes the image as an 8-bit RGB PNG through a temporary file in the same
// folder, renamed into place only when complete.
bool writePng(const std::string &path, const RgbImage &image, std::string &error);

int runRender(const std::vector<std::string> &args);
int runInfo(const std::vector<std::string> &args);

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

}  // namespace tessel::cli

#endif
