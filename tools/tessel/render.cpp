// tessel render: the first frame of a document as a PNG, through the public
// interface only.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cli.h"
#include "tessel.h"

namespace tessel::cli {
namespace {

// The library refuses views beyond this on a side.
constexpr int32_t kMaxSide = 16384;

// A zero maxSide stands for an absent --max-size, which works because the parser accepts only 1
// and up for it. The size and the time carry their own have flags instead.
struct Options {
    std::string input;
    std::string output;
    bool haveSize = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t maxSide = 0;
    bool fit = false;
    int32_t rotation = 0;
    bool hostBuffer = false;
    std::string font;
    bool haveTime = false;
    int64_t micros = 0;
};

void renderUsage(FILE *out) {
    std::fprintf(out,
                 "usage: tessel render FILE -o OUT.png [--time SECONDS] [--size WxH] [--fit]\n"
                 "                     [--max-size N] [--rotate DEG] [--host-buffer]\n"
                 "                     [--font FONT.svg]\n"
                 "\n"
                 "Renders the first frame of FILE (FILE#id or FILE#svgView(...) selects a view),\n"
                 "or the frame at a document time.\n"
                 "  --time SECONDS        document time of the frame, e.g. 2.5 (default: the\n"
                 "                        first frame)\n"
                 "  -o, --output OUT.png  where to write the image\n"
                 "  --size WxH            view size in pixels (default: the document's own size;\n"
                 "                        a side of 0 or less, an empty view, is 1 pixel)\n"
                 "  --fit                 fit the document's viewBox to the view\n"
                 "  --max-size N          scale the picture to N pixels on its longer side\n"
                 "  --rotate DEG          rotate the view by whole degrees\n"
                 "  --host-buffer         render into a buffer owned by the command\n"
                 "  --font FONT.svg       SVG font document made available to text\n");
}

int usageError(const std::string &message) {
    std::fprintf(stderr, "tessel render: %s (try tessel render --help)\n", message.c_str());
    return kExitUsage;
}

// Fills o from left to right, so a repeated option keeps its last value. A false result leaves the
// reason in error. A true result with help set means o may be incomplete, so the caller has to
// test help before using it.
bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error,
                  bool &help) {
    help = false;
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // Operands are whatever follows "--", a lone "-", an empty argument, or text without a
        // leading dash. The empty test has to come before a[0] is looked at. An empty argument
        // leaves o.input empty, so on its own it ends in "no input file".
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
        // Returns at once, so later arguments are not read and a missing input or output is not
        // reported. A bad option placed before --help still fails.
        if (a == "--help" || a == "-h") {
            help = true;
            return true;
        }
        if (a == "--fit") {
            o.fit = true;
            continue;
        }
        if (a == "--host-buffer") {
            o.hostBuffer = true;
            continue;
        }
        std::string value;
        bool matched;
        // From here on a false result from takeValue ends the parse, while matched only tells
        // whether this argument was the named option. The long spelling is tried only when the
        // short one did not match, and both share the block below.
        if (!takeValue(args, i, "-o", value, matched, error)) return false;
        if (!matched && !takeValue(args, i, "--output", value, matched, error)) return false;
        if (matched) {
            if (value.empty()) {
                error = "empty output file name";
                return false;
            }
            o.output = value;
            continue;
        }
        if (!takeValue(args, i, "--size", value, matched, error)) return false;
        if (matched) {
            if (!parseSize(value, kMaxSide, o.width, o.height)) {
                error =
                    "bad size '" + value + "': expected WxH, each 1 to " + std::to_string(kMaxSide);
                return false;
            }
            o.haveSize = true;
            continue;
        }
        if (!takeValue(args, i, "--max-size", value, matched, error)) return false;
        if (matched) {
            int64_t side;
            if (!parseInt(value, 1, kMaxSide, side)) {
                error = "bad size '" + value + "': expected 1 to " + std::to_string(kMaxSide);
                return false;
            }
            o.maxSide = static_cast<int32_t>(side);
            continue;
        }
        if (!takeValue(args, i, "--rotate", value, matched, error)) return false;
        if (matched) {
            int64_t deg;
            if (!parseInt(value, -1000000, 1000000, deg)) {
                error = "bad rotation '" + value + "': expected whole degrees";
                return false;
            }
            // The cast loses nothing, since the accepted range of a million degrees either way
            // fits 32 bits.
            o.rotation = static_cast<int32_t>(deg);
            continue;
        }
        if (!takeValue(args, i, "--time", value, matched, error)) return false;
        if (matched) {
            if (!parseSeconds(value, kMaxSeconds, o.micros)) {
                error = "bad time '" + value + "': expected seconds from 0 to " +
                        std::to_string(kMaxSeconds) + ", e.g. 2.5";
                return false;
            }
            o.haveTime = true;
            continue;
        }
        if (!takeValue(args, i, "--font", value, matched, error)) return false;
        if (matched) {
            o.font = value;
            continue;
        }
        error = "unknown option '" + a + "'";
        return false;
    }
    // Checked after the loop so that the order of the two options does not matter.
    if (o.haveSize && o.maxSide) {
        error = "--size and --max-size exclude each other";
        return false;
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

int fail(const std::string &message) {
    std::fprintf(stderr, "tessel render: %s\n", message.c_str());
    return kExitFailure;
}

}  // namespace

// Replaces the size by that of the upright box that holds the rectangle after turning it. For
// 200x100 at 30 degrees the width is 0.866 * 200 + 0.5 * 100 = 223.2, rounded up to 224, and the
// height is 0.5 * 200 + 0.866 * 100 = 186.6, rounded up to 187.
void turnedSize(int32_t degrees, int32_t maxSide, int32_t &width, int32_t &height) {
    // The remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 by the next
    // line, while 450 becomes 90.
    int32_t r = degrees % 360;
    if (r < 0) r += 360;
    // Quarter turns are handled without trigonometry: the cosine of 90 degrees comes out as a tiny
    // nonzero double, and rounding up could then add a pixel.
    if (r == 0 || r == 180) return;
    if (r == 90 || r == 270) {
        std::swap(width, height);
        return;
    }
    const double a = r * 3.14159265358979323846 / 180.0;
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    const double w = std::ceil(c * width + s * height), h = std::ceil(s * width + c * height);
    // The limit is compared as a double before the cast, so an oversized value never reaches the
    // conversion. Each side is cut on its own.
    width = w > maxSide ? maxSide : static_cast<int32_t>(w);
    height = h > maxSide ? maxSide : static_cast<int32_t>(h);
}

// Bad arguments give kExitUsage; a failure in any later step goes through fail and gives
// kExitFailure.
int runRender(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    bool help;
    if (!parseOptions(args, o, error, help)) return usageError(error);
    if (help) {
        renderUsage(stdout);
        return kExitOk;
    }
    std::u16string path, fontPath;
    if (!resolveDocument(o.input, path, error)) return fail(error);
    // Both paths are resolved before the document is opened, so an unusable font path fails
    // without the cost of loading it.
    if (!o.font.empty() && !resolveDocument(o.font, fontPath, error)) return fail(error);

    const std::string shown = "'" + o.input + "'";
    FrameSource source;
    if (!source.open(path, shown, error)) return fail(error);
    int32_t width = o.width, height = o.height;
    // A size given by the user is taken as it is, whatever the rotation. Only the document's own
    // size is turned and scaled.
    if (!o.haveSize) {
        int32_t duration;
        if (!source.info(width, height, duration, error)) return fail(error);
        emptySidesToOnePixel(width, height);
        // The limit is applied to the document's own size, before turning and scaling.
        if (width > kMaxSide || height > kMaxSide)
            return fail(shown + " has no usable size of its own (" + std::to_string(width) + "x" +
                        std::to_string(height) + "); give --size WxH");
        // Turning comes before scaling so that --max-size bounds the turned picture: 400x100 at 90
        // degrees is 100x400 first, and a limit of 200 then gives 50x200.
        turnedSize(o.rotation, kMaxSide, width, height);
        if (o.maxSide) fitLongerSide(width, height, o.maxSide, width, height);
    }
    ViewOptions view;
    view.width = width;
    view.height = height;
    view.rotation = o.rotation;
    // --max-size implies fitting, because the view no longer has the document's own size and the
    // picture has to be scaled to it.
    view.fit = o.fit || o.maxSide;
    view.hostBuffer = o.hostBuffer;
    // This is a bare pointer into fontPath, which must stay alive and unchanged for as long as
    // view is used.
    view.fontFile = o.font.empty() ? nullptr : fontPath.c_str();
    // The document opened for its size gives the frame as well: a second
    // load would double the time of large documents. The first frame is the
    // one at time 0.
    RgbImage image;
    // The || keeps the order: no frame is asked for unless start succeeded.
    if (!source.start(view, error) || !source.frameAt(o.haveTime ? o.micros : 0, image, error))
        return fail(error);
    if (!writePng(o.output, image, error)) return fail(error);
    return kExitOk;
}

}  // namespace tessel::cli
