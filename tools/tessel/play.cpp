// tessel play: a document's animation as an animated PNG, every frame taken at
// its exact document time through the public interface.
#include <chrono>
#include <cstdio>
#include <unistd.h>

#include "cli.h"

namespace tessel::cli {
namespace {

// Parses the options, settles the view size and frame count, then pulls frames one by one from a
// FrameSource and passes each to an ApngWriter. Times are kept as whole microseconds and each
// frame's time is computed from its index, so rounding does not add up over a long run. The source
// must be opened, queried and started before the first frame is requested, and the writer must be
// begun before frames are added and finished after the last. Limits on side, rate and frame count
// are checked before rendering starts.
constexpr int32_t kMaxSide = 16384;
// Must stay within 16 bits, since runPlay passes the rate to the APNG writer as a uint16_t.
constexpr int64_t kMaxFps = 1000;
constexpr int64_t kMaxFrames = 100000;

// haveDuration and haveSize record that the user gave a value; without them the document's own
// duration and size apply.
struct Options {
    std::string input;
    std::string output;
    int64_t fps = 20;
    bool haveDuration = false;
    int64_t durationMicros = 0;
    bool haveSize = false;
    int32_t width = 0;
    int32_t height = 0;
    bool fit = false;
    bool progress = false;
};

void playUsage(FILE *out) {
    std::fprintf(out,
                 "usage: tessel play FILE -o OUT.png [--fps N] [--duration SECONDS] [--size WxH]\n"
                 "                   [--fit] [--progress]\n"
                 "\n"
                 "Writes the animation of FILE as an animated PNG: frame k shows document time\n"
                 "k/N seconds, for every such time before the duration; each frame is shown for\n"
                 "1/N s and the animation repeats. Programs that read plain PNG see frame 0.\n"
                 "  -o, --output OUT.png  where to write the animation\n"
                 "  --fps N               frames per second, 1 to %d (default 20)\n"
                 "  --duration SECONDS    how much of the document to take (default: its own\n"
                 "                        duration; needed when it plays for ever)\n"
                 "  --size WxH            view size in pixels (default: the document's own size;\n"
                 "                        a side of 0 or less, an empty view, is 1 pixel)\n"
                 "  --fit                 fit the document's viewBox to the view\n"
                 "  --progress            show progress on standard error (the default when it\n"
                 "                        is a terminal)\n",
                 (int)kMaxFps);
}

// For mistakes in the command line, with a pointer to the help; fail is for work that went wrong
// after the arguments were accepted.
int usageError(const std::string &message) {
    std::fprintf(stderr, "tessel play: %s (try tessel play --help)\n", message.c_str());
    return kExitUsage;
}

int fail(const std::string &message) {
    std::fprintf(stderr, "tessel play: %s\n", message.c_str());
    return kExitFailure;
}

// "--name value" or "--name=value": true when `a` is the option; `value`
// empty with `missing` set when the value is absent.
bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error,
                  bool &help) {
    help = false;
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // A lone "-" counts as a file name, and so does everything after "--", which allows names
        // that begin with a dash.
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            if (!o.input.empty()) {
                error = "more than one input file ('" + o.input + "', '" + a + "')";
                return false;
            }
            o.input = a;
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        // Returns before the checks for input and output, so "tessel play --help" works by itself.
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        }
        if (a == "--fit") {
            o.fit = true;
            continue;
        }
        if (a == "--progress") {
            o.progress = true;
            continue;
        }
        std::string value;
        bool matched = false;
        const char *names[] = {"-o", "--output", "--fps", "--duration", "--size"};
        const char *name = nullptr;
        for (const char *n : names) {
            // Here false can only mean that this option matched but its value is missing, and
            // error is already set.
            if (!takeValue(args, i, n, value, matched, error)) return false;
            if (matched) {
                name = n;
                break;
            }
        }
        if (!name) {
            error = "unknown option '" + a + "'";
            return false;
        }
        // Copied into a string so that the comparisons below look at the text and not at pointers.
        const std::string n(name);
        if (n == "-o" || n == "--output") {
            if (value.empty()) {
                error = "empty output file name";
                return false;
            }
            o.output = value;
        } else if (n == "--fps") {
            // parseInt accepts a leading plus, so it is refused here; a negative rate fails the
            // lower bound of 1.
            if (value.empty() || value[0] == '+' || !parseInt(value, 1, kMaxFps, o.fps)) {
                error = "bad frame rate '" + value + "': expected a whole number from 1 to " +
                        std::to_string(kMaxFps);
                return false;
            }
        } else if (n == "--duration") {
            // parseSeconds accepts 0, which would leave no time to take frames from, so it is
            // refused separately.
            if (!parseSeconds(value, kMaxSeconds, o.durationMicros) || o.durationMicros == 0) {
                error = "bad duration '" + value + "': expected seconds above 0 and up to " +
                        std::to_string(kMaxSeconds) + ", e.g. 2.5";
                return false;
            }
            o.haveDuration = true;
        } else {
            if (!parseSize(value, kMaxSide, o.width, o.height)) {
                error =
                    "bad size '" + value + "': expected WxH, each 1 to " + std::to_string(kMaxSide);
                return false;
            }
            o.haveSize = true;
        }
    }
    if (o.input.empty()) {
        error = "no input file";
        return false;
    }
    if (o.output.empty()) {
        error = "no output file (-o OUT.png)";
        return false;
    }
    return true;
}

// One line on standard error, rewritten in place on a terminal and at most
// ten times a second.
class Progress {
public:
    // Descriptor 2 is standard error. Whether it is a terminal decides both the default and the
    // line ending, so --progress into a log file gives separate lines.
    Progress(bool forced, int64_t total) : total_(total) {
        terminal_ = ::isatty(2) == 1;
        on_ = forced || terminal_;
    }
    void show(int64_t done) {
        if (!on_) return;
        auto now = std::chrono::steady_clock::now();
        // The first and the last report pass regardless of the time since the previous one; the
        // final count must appear because it also ends the line.
        if (done != total_ && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        std::fprintf(stderr, "tessel play: frame %lld of %lld%s", (long long)done,
                     (long long)total_, terminal_ ? "\r" : "\n");
        // Moves off the rewritten line, so that whatever is printed next does not overwrite it.
        if (terminal_ && done == total_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    int64_t total_;
    bool terminal_ = false;
    bool on_ = false;
    bool shown_ = false;
    // Has a meaning only once shown_ is set.
    std::chrono::steady_clock::time_point last_;
};

}  // namespace

int runPlay(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    bool help;
    if (!parseOptions(args, o, error, help)) return usageError(error);
    if (help) {
        playUsage(stdout);
        return kExitOk;
    }
    std::u16string path;
    if (!resolveDocument(o.input, path, error)) return fail(error);
    const std::string shown = "'" + o.input + "'";
    FrameSource source;
    if (!source.open(path, shown, error)) return fail(error);
    int32_t width, height, durationMs;
    if (!source.info(width, height, durationMs, error)) return fail(error);
    if (o.haveSize) {
        width = o.width;
        height = o.height;
    } else {
        // Applies only to the document's own size, since parseSize already demands sides of at
        // least 1. A document of 0x200 is drawn as 1x200.
        emptySidesToOnePixel(width, height);
        if (width > kMaxSide || height > kMaxSide)
            return fail(shown + " has no usable size of its own (" + std::to_string(width) + "x" +
                        std::to_string(height) + "); give --size WxH");
    }
    int64_t duration = o.durationMicros;
    if (!o.haveDuration) {
        if (durationMs < 0) return fail(shown + " plays for ever; give --duration SECONDS");
        // Milliseconds to microseconds, widened first because the product can exceed 32 bits.
        duration = (int64_t)durationMs * 1000;
    }
    // Frames at k / fps for every such time before the end; a document that
    // does not change has one.
    int64_t frames = (duration * o.fps + 999999) / 1000000;
    // A duration of 0 computes to no frames, but the picture itself is still written.
    if (frames < 1) frames = 1;
    if (frames > kMaxFrames)
        return fail(std::to_string(frames) + " frames is too many (at most " +
                    std::to_string(kMaxFrames) + "); lower --fps or --duration");

    ViewOptions view;
    view.width = width;
    view.height = height;
    view.fit = o.fit;
    if (!source.start(view, error)) return fail(error);
    ApngWriter apng;
    Progress progress(o.progress, frames);
    RgbImage image;
    for (int64_t k = 0; k < frames; ++k) {
        // Multiplying before dividing keeps the error of each time below one microsecond: at 30
        // fps frame 1 is taken at 33333 and frame 3 at exactly 100000.
        if (!source.frameAt(k * 1000000 / o.fps, image, error)) return fail(error);
        // The writer begins only once frame 0 exists, because the dimensions come from the
        // rendered image. The delay goes in as the fraction 1/fps, which is exact where a count of
        // milliseconds would not be.
        if (k == 0 && !apng.begin(o.output, image.width, image.height, (uint32_t)frames, 1,
                                  (uint16_t)o.fps, error))
            return fail(error);
        if (!apng.addFrame(image, error)) return fail(error);
        progress.show(k + 1);
    }
    if (!apng.finish(error)) return fail(error);
    return kExitOk;
}

}  // namespace tessel::cli
