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

// What parseOptions gathers for runRender. width and height mean something only with haveSize,
// rotation may be negative or beyond a full turn, and an empty font means none was given.
struct Options {
    std::string input;
    std::string output;
    bool haveSize = false;
    int32_t width = 0;
    int32_t height = 0;
    bool fit = false;
    int32_t rotation = 0;
    bool hostBuffer = false;
    std::string font;
};

// The first frame delivered, copied while the callback runs (the record is
// valid only then, and later frames may come from the playback thread).
struct Capture {
    // Guards the fields that onFrame fills; runRender takes it again before reading them.
    std::mutex mutex;
    bool received = false;
    // Set along with received when the first frame fails the checks, so that runRender can tell a
    // bad frame from no frame.
    bool invalid = false;
    int32_t time = 0;
    RgbImage image;
    // With a host buffer the frame lives there at the host's stride.
    const uint8_t *hostPixels = nullptr;
    int32_t hostStride = 0;
    // The size asked for, which is the upper limit for the size of a delivered frame.
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
};

// The document's own size as the turned view shows it: swapped by odd
// quarter turns, the bounding box of the turned picture for other angles.
void turnedSize(int32_t degrees, int32_t &width, int32_t &height) {
    // The remainder keeps the sign of degrees: -90 gives -90, then 270, and the sides are swapped
    // like any odd quarter turn.
    int32_t r = degrees % 360;
    if (r < 0) r += 360;
    if (r == 0 || r == 180) return;
    if (r == 90 || r == 270) {
        std::swap(width, height);
        return;
    }
    const double a = r * 3.14159265358979323846 / 180.0;
    const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
    // 100x50 turned by 30 degrees needs 86.6 + 25 = 111.6 by 50 + 43.3 = 93.3 pixels, rounded up
    // to 112x94. Both sides are computed before either is overwritten.
    const double w = std::ceil(c * width + s * height), h = std::ceil(s * width + c * height);
    // Compared as doubles and cut to the limit: a square of 16384 at 45 degrees would need 23171.
    width = w > kMaxSide ? kMaxSide : static_cast<int32_t>(w);
    height = h > kMaxSide ? kMaxSide : static_cast<int32_t>(h);
}

// Frame callback: copies the first frame into the Capture passed as user data and ignores later
// ones, under the lock because calls may come from different threads.
int32_t onFrame(FrameRecord *frame, void *user) {
    auto *cap = static_cast<Capture *>(user);
    std::lock_guard<std::mutex> lock(cap->mutex);
    if (cap->received || !frame) return 0;
    // Set before the checks, so a bad first frame is final and a later good one does not replace
    // it.
    cap->received = true;
    const int32_t w = frame->width, h = frame->height;
    const uint8_t *src = cap->hostPixels ? cap->hostPixels : frame->pixels;
    const int32_t stride = cap->hostPixels ? cap->hostStride : frame->stride;
    // The view limits keep reads inside the host buffer, which was sized for the view. They are
    // tested before w * 3, which therefore stays small enough not to overflow.
    if (!src || w <= 0 || h <= 0 || w > cap->viewWidth || h > cap->viewHeight ||
        frame->bitsPerPixel != 24 || stride < w * 3) {
        cap->invalid = true;
        return 0;
    }
    cap->time = frame->time;
    cap->image.width = w;
    cap->image.height = h;
    cap->image.pixels.resize(static_cast<size_t>(w) * h * 3);
    uint8_t *dst = cap->image.pixels.data();
    for (int32_t y = 0; y < h; ++y) {
        // Source rows are stride bytes apart and may end in padding, while the copy is packed: the
        // first row's last pixel is followed directly by the next row's first.
        const uint8_t *row = src + static_cast<size_t>(stride) * y;
        for (int32_t x = 0; x < w; ++x, dst += 3) {
            // The source holds blue, green, red; the image wants red, green, blue.
            dst[0] = row[x * 3 + 2];
            dst[1] = row[x * 3 + 1];
            dst[2] = row[x * 3 + 0];
        }
    }
    return 0;
}

void renderUsage(FILE *out) {
    std::fprintf(out,
                 "usage: tessel render FILE -o OUT.png [--size WxH] [--fit] [--rotate DEG]\n"
                 "                     [--host-buffer] [--font FONT.svg]\n"
                 "\n"
                 "Renders the first frame of FILE (FILE#id or FILE#svgView(...) selects a view).\n"
                 "  -o, --output OUT.png  where to write the image\n"
                 "  --size WxH            view size in pixels (default: the document's own size)\n"
                 "  --fit                 fit the document's viewBox to the view\n"
                 "  --rotate DEG          rotate the view by whole degrees\n"
                 "  --host-buffer         render into a buffer owned by the command\n"
                 "  --font FONT.svg       SVG font document made available to text\n");
}

// For a wrong command line, with exit status 2 and a hint at the help; fail below covers what goes
// wrong afterwards, with status 1.
int usageError(const std::string &message) {
    std::fprintf(stderr, "tessel render: %s (try tessel render --help)\n", message.c_str());
    return kExitUsage;
}

// Accepts "--name value" and "--name=value".
bool takeValue(const std::vector<std::string> &args, size_t &i, const std::string &name,
               std::string &value, bool &matched, std::string &error) {
    // A true result with matched false means that this is some other option; false means that the
    // option was found without its value.
    const std::string &a = args[i];
    matched = false;
    if (a == name) {
        matched = true;
        if (i + 1 >= args.size()) {
            error = "option " + name + " needs a value";
            return false;
        }
        // Moves the caller's index past the value, whatever it looks like, so "--rotate -90" takes
        // -90 and does not read it as an option.
        value = args[++i];
        return true;
    }
    // The length test comes first, so a[name.size()] exists. For "--size=10x20", the '=' is at
    // index 6 and the value starts at 7.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
        matched = true;
        value = a.substr(name.size() + 1);
        return true;
    }
    return true;
}

// Walks the arguments once. A repeated option overwrites the earlier value, but a second input
// file is an error.
bool parseOptions(const std::vector<std::string> &args, Options &o, std::string &error,
                  bool &help) {
    help = false;
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        // After "--", names that begin with '-' are inputs too. A lone "-" is a file name even
        // without it.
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
        // Returns at once, so help works without an input or output, though an error in an earlier
        // argument is still reported first.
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
        if (!takeValue(args, i, "-o", value, matched, error)) return false;
        // Tried only if "-o" did not match, because takeValue resets matched and would lose the
        // first result.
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
                error = "bad size '" + value + "': expected WxH, each 1 to " +
                        std::to_string(kMaxSide);
                return false;
            }
            o.haveSize = true;
            continue;
        }
        if (!takeValue(args, i, "--rotate", value, matched, error)) return false;
        if (matched) {
            int64_t deg;
            // The range lets the result fit in int32_t for the cast below.
            if (!parseInt(value, -1000000, 1000000, deg)) {
                error = "bad rotation '" + value + "': expected whole degrees";
                return false;
            }
            o.rotation = static_cast<int32_t>(deg);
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

// Closes the document before its player on every return from runRender, including the early
// failures. Code that closes the document itself must set it to null.
struct PlayerGuard {
    PlayerHandle player = QV_CreatePlayer();
    DocumentHandle document = nullptr;
    ~PlayerGuard() {
        if (player) {
            if (document) QV_CloseFile(player, document);
            QV_ReleasePlayer(player);
        }
    }
};

}  // namespace

int runRender(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    bool help;
    if (!parseOptions(args, o, error, help)) return usageError(error);
    if (help) {
        renderUsage(stdout);
        return kExitOk;
    }
    // fontPath has to outlive the render call, since view.fontFile points into it.
    std::u16string path, fontPath;
    // Both paths are checked before a player exists, so a missing file gets a precise message from
    // the system.
    if (!resolveDocument(o.input, path, error)) return fail(error);
    if (!o.font.empty() && !resolveDocument(o.font, fontPath, error)) return fail(error);

    PlayerGuard g;
    if (!g.player) return fail("out of memory");
    // Opening the document first separates a file that cannot be loaded from a failed rendering,
    // and gives access to its own size.
    g.document = QV_OpenFile(g.player, path.c_str());
    if (!g.document) return fail("cannot load '" + o.input + "': not a valid SVG document");

    int32_t width = o.width, height = o.height;
    // A size given with --size is used as it is, even with --rotate; just the document's own size
    // is adapted to the turn.
    if (!o.haveSize) {
        SvgInfo info{};
        info.mask = TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT;
        if (QV_GetSVGInfo(g.player, &info) != 0)
            return fail("cannot read the size of '" + o.input + "'");
        if (info.width <= 0 || info.height <= 0 || info.width > kMaxSide ||
            info.height > kMaxSide)
            return fail("'" + o.input + "' has no usable size of its own (" +
                        std::to_string(info.width) + "x" + std::to_string(info.height) +
                        "); give --size WxH");
        width = info.width;
        height = info.height;
        turnedSize(o.rotation, width, height);
    }

    Capture cap;
    cap.viewWidth = width;
    cap.viewHeight = height;
    std::vector<uint8_t> hostMemory;
    HostBuffer host{};
    DisplayParams view{};
    view.frameCallback = onFrame;
    view.userData = &cap;
    view.width = width;
    view.height = height;
    view.rotation = o.rotation;
    view.flags = o.fit ? TESSEL_FIT_TO_VIEW : 0u;
    view.fontFile = o.font.empty() ? nullptr : fontPath.c_str();
    if (o.hostBuffer) {
        cap.hostStride = TESSEL_HOST_STRIDE(width, TESSEL_FORMAT_24);
        // Must cover stride times height and stay allocated through QV_GetFirstFrame, because both
        // the library's record and cap point into it.
        hostMemory.assign(static_cast<size_t>(cap.hostStride) * height, 0);
        // Makes onFrame read from this memory instead of the frame's own pixels.
        cap.hostPixels = hostMemory.data();
        host.pixels = hostMemory.data();
        host.width = width;
        host.height = height;
        host.format = TESSEL_FORMAT_24;
        view.hostBuffer = &host;
    }
    // A large document painted through QV_SetDisplayParam arrives progressively over
    // several frames of the playback thread; QV_GetFirstFrame paints the whole picture
    // in one frame in this thread and leaves nothing open.
    QV_CloseFile(g.player, g.document);
    // Keeps the guard from closing the document a second time; the call below takes the path, not
    // this handle.
    g.document = nullptr;
    if (QV_GetFirstFrame(g.player, path.c_str(), &view) != 0)
        return fail("cannot render '" + o.input + "' at " + std::to_string(width) + "x" +
                    std::to_string(height));

    std::lock_guard<std::mutex> lock(cap.mutex);
    // Success from the library does not prove that the callback ran, so this is tested first;
    // invalid has a meaning only once a frame was received.
    if (!cap.received) return fail("no frame was rendered for '" + o.input + "'");
    if (cap.invalid) return fail("the library delivered an invalid frame for '" + o.input + "'");
    // Reached only with a complete, checked frame, so earlier failures leave an existing output
    // file untouched.
    if (!writePng(o.output, cap.image, error)) return fail(error);
    return kExitOk;
}

}  // namespace tessel::cli
