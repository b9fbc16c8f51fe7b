// Pieces of the tessel command shared by its subcommands.
#ifndef TESSEL_TOOLS_CLI_H
#define TESSEL_TOOLS_CLI_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tessel.h"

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

// Why the player's latest open failed, for the user.
std::string loadError(PlayerHandle player);

// Takes the value of option `name` at args[i], as "name value" (advancing i)
// or "name=value": `matched` tells whether args[i] is that option; false
// with `error` set when the value is missing.
bool takeValue(const std::vector<std::string> &args, size_t &i, const std::string &name,
               std::string &value, bool &matched, std::string &error);

// Parses "WxH" with both sides in 1..maxSide.
bool parseSize(const std::string &text, int32_t maxSide, int32_t &width, int32_t &height);

// The size with the longer side set to `longer` and the proportions of
// width x height kept (the shorter side rounded, at least 1).
void fitLongerSide(int32_t width, int32_t height, int32_t longer, int32_t &outWidth,
                   int32_t &outHeight);

// The image size for a document's own canvas: a side of no length (a root
// svg whose width or height is 0 or below shows an empty view) becomes one
// pixel, the least an image can have.
void emptySidesToOnePixel(int32_t &width, int32_t &height);

// Parses a whole decimal integer within [lo, hi].
bool parseInt(const std::string &text, int64_t lo, int64_t hi, int64_t &value);

// Parses decimal seconds ("2", "0.5", ".25", "1.999"; at most six decimals,
// no sign or exponent) up to maxSeconds into microseconds.
bool parseSeconds(const std::string &text, int64_t maxSeconds, int64_t &micros);

// An RGB image, rows top first, three bytes per pixel.
struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

// A file written under a temporary name in its destination's folder and
// renamed into place by commit(), so that a failed run never leaves a partial
// file under the requested name; dropped unless committed.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;
    bool open(const std::string &path, std::string &error);
    FILE *file() const { return file_; }
    bool commit(std::string &error);
    void discard();

private:
    std::string path_;
    std::string temp_;
    FILE *file_ = nullptr;
};

// Writes the image as an 8-bit RGB PNG through an OutputFile.
bool writePng(const std::string &path, const RgbImage &image, std::string &error);

// An animated PNG written one frame at a time: frame 0 is also the default
// image that plain PNG readers show, each later frame is stored as the
// rectangle in which it differs from the one before. Memory stays at two
// frames whatever the count.
class ApngWriter {
public:
    ApngWriter();
    ~ApngWriter();
    ApngWriter(const ApngWriter &) = delete;
    ApngWriter &operator=(const ApngWriter &) = delete;
    // Every frame is shown for delayNum / delayDen seconds; the animation
    // repeats for ever.
    bool begin(const std::string &path, int32_t width, int32_t height, uint32_t frameCount,
               uint16_t delayNum, uint16_t delayDen, std::string &error);
    bool addFrame(const RgbImage &frame, std::string &error);
    // Fails unless exactly frameCount frames were added; the file appears
    // only then.
    bool finish(std::string &error);

    struct State;

private:
    State *s_;
};

// The frames of one document at exact times, through the public interface.
struct ViewOptions {
    int32_t width = 0;
    int32_t height = 0;
    int32_t rotation = 0;
    bool fit = false;
    bool hostBuffer = false;
    const char16_t *fontFile = nullptr;
};

class FrameSource {
public:
    FrameSource();
    ~FrameSource();
    FrameSource(const FrameSource &) = delete;
    FrameSource &operator=(const FrameSource &) = delete;
    // Opens the document; `shown` names it in messages.
    bool open(const std::u16string &path, const std::string &shown, std::string &error);
    // The document's own canvas size and duration (milliseconds, -1 when it
    // never ends), as QV_GetSVGInfo reports them.
    bool info(int32_t &width, int32_t &height, int32_t &durationMs, std::string &error);
    // Sets the view; its first frame is not kept.
    bool start(const ViewOptions &view, std::string &error);
    // The complete frame at `micros` of document time.
    bool frameAt(int64_t micros, RgbImage &image, std::string &error);

    struct Capture;

private:
    PlayerHandle player_ = nullptr;
    DocumentHandle document_ = nullptr;
    std::string shown_;
    Capture *capture_;
};

// The document's own size as the turned view shows it: swapped by odd
// quarter turns, the bounding box of the turned picture for other angles.
void turnedSize(int32_t degrees, int32_t maxSide, int32_t &width, int32_t &height);

// The longest time --time and --duration accept, in seconds.
constexpr int64_t kMaxSeconds = 65535;

int runRender(const std::vector<std::string> &args);
int runPlay(const std::vector<std::string> &args);
int runInfo(const std::vector<std::string> &args);
int runPack(const std::vector<std::string> &args);

// Exit statuses.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

}  // namespace tessel::cli

#endif
