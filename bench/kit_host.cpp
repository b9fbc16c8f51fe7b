// The peer kit's bench protocol, spoken through the public interface only
// (tessel.h, linked against libtessel.so), so that a side-by-side run times
// this build exactly as a host would use it:
//
//   kit_host FILE WIDTH HEIGHT MODE MIN_RUNS MIN_SECONDS
//
// MODE load+render times QV_GetFirstFrame (open, fit to WIDTH x HEIGHT,
// render the first frame in this thread, close). MODE render opens the
// document once, waits until the playback thread's first-frame passes are
// over, and times QV_InvalidateRect of the whole view (a full repaint).
// Two untimed runs first, then timed runs until MIN_RUNS runs and
// MIN_SECONDS seconds have passed (at most 2000 runs); one JSON line:
// runs, median_ms, min_ms, p90_ms, maxrss_kb (VmHWM). Every timed run must
// deliver exactly one frame, and before timing, a repaint must restore a
// frame that was overwritten. $BENCH_DUMP names a binary PPM for one more,
// untimed frame.
#include <tessel.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Seen {
    std::atomic<int> frames{0};
    std::atomic<uint8_t *> pixels{nullptr};
    int32_t width = 0, height = 0, stride = 0;
    bool hash = false;
    uint64_t digest = 0;
    std::vector<uint8_t> copy;  // rows of width * 3 bytes, when asked for
    bool keep = false;
};

uint64_t digestOf(const uint8_t *p, int32_t w, int32_t h, int32_t stride) {
    uint64_t d = 0xcbf29ce484222325ull;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = p + (size_t)y * (size_t)stride;
        for (int32_t i = 0; i < w * 3; ++i) d = (d ^ row[i]) * 0x100000001b3ull;
    }
    return d;
}

int32_t frameArrived(FrameRecord *f, void *user) {
    Seen &s = *static_cast<Seen *>(user);
    s.width = f->width;
    s.height = f->height;
    s.stride = f->stride;
    s.pixels = f->pixels;
    if (s.hash) s.digest = digestOf(f->pixels, f->width, f->height, f->stride);
    if (s.keep) {
        const size_t row = (size_t)f->width * 3;
        s.copy.resize(row * (size_t)f->height);
        for (int32_t y = 0; y < f->height; ++y)
            std::memcpy(&s.copy[row * (size_t)y], f->pixels + (size_t)y * (size_t)f->stride, row);
    }
    s.frames.fetch_add(1);
    return 0;
}

double seconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

long peakKb() {
    long kb = 0;
    if (FILE *f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %ld kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}

// UTF-8 to UTF-16; bytes that start no sequence are taken as Latin-1.
std::u16string widen(const char *s) {
    std::u16string out;
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    while (*p) {
        uint32_t c = *p++;
        int more = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : 0;
        if (more) c &= 0x3fu >> more;
        for (; more && (*p & 0xc0) == 0x80; --more) c = (c << 6) | (*p++ & 0x3fu);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back((char16_t)(0xd800 + (c >> 10)));
            out.push_back((char16_t)(0xdc00 + (c & 0x3ff)));
        } else {
            out.push_back((char16_t)c);
        }
    }
    return out;
}

int refuse(const char *why) {
    std::fprintf(stderr, "kit_host: %s\n", why);
    return 3;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: %s FILE WIDTH HEIGHT MODE MIN_RUNS MIN_SECONDS\n", argv[0]);
        return 1;
    }
    const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const bool firstFrame = std::strcmp(argv[4], "load+render") == 0;
    if (!firstFrame && std::strcmp(argv[4], "render") != 0) return refuse("unknown mode");
    const int minRuns = std::max(1, std::atoi(argv[5]));
    const double minSeconds = std::atof(argv[6]);
    char absolute[PATH_MAX];
    if (!realpath(argv[1], absolute)) return refuse("cannot find the file");
    const std::u16string path = widen(absolute);

    Seen seen;
    DisplayParams view{};
    view.frameCallback = frameArrived;
    view.userData = &seen;
    view.width = width;
    view.height = height;
    view.flags = TESSEL_FIT_TO_VIEW;

    PlayerHandle player = QV_CreatePlayer();
    if (!player) return refuse("no player");
    DocumentHandle doc = nullptr;
    if (!firstFrame) {
        doc = QV_OpenFile(player, path.c_str());
        if (!doc) return refuse("the document does not open");
        if (QV_SetDisplayParam(player, &view) != 0) return refuse("the view is refused");
        // Large documents arrive in passes from the playback thread: wait
        // for a quarter of a second without a frame.
        int last = -1;
        double quiet = seconds();
        while (seconds() - quiet < 0.25) {
            const int now = seen.frames.load();
            if (now != last) last = now, quiet = seconds();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (seen.frames.load() == 0) return refuse("no first frame");
        if (seen.width != width || seen.height != height) return refuse("a frame of another size");
        // A repaint must draw everything again: spoil the frame, repaint,
        // and the picture must be back.
        seen.hash = true;
        if (QV_InvalidateRect(player, 0, 0, width, height) != 0) return refuse("repaint failed");
        const uint64_t picture = seen.digest;
        const size_t bytes = (size_t)seen.stride * (size_t)seen.height;
        for (int fillByte : {0x5a, 0xa5}) {
            std::memset(seen.pixels.load(), fillByte, bytes);
            if (digestOf(seen.pixels.load(), width, height, seen.stride) != picture) break;
        }
        const int before = seen.frames.load();
        if (QV_InvalidateRect(player, 0, 0, width, height) != 0) return refuse("repaint failed");
        if (seen.frames.load() != before + 1) return refuse("a repaint delivered no frame");
        if (seen.digest != picture) return refuse("a repaint did not restore the picture");
        seen.hash = false;
    }

    auto once = [&]() {
        return firstFrame ? QV_GetFirstFrame(player, path.c_str(), &view)
                          : QV_InvalidateRect(player, 0, 0, width, height);
    };
    constexpr size_t kMostRuns = 2000;
    std::vector<double> ms;
    ms.reserve(kMostRuns);
    double started = 0;
    for (int i = -2; ms.size() < kMostRuns; ++i) {
        if (i == 0) started = seconds();
        const int before = seen.frames.load();
        const double t0 = seconds();
        const int32_t rc = once();
        const double t1 = seconds();
        if (rc != 0) return refuse(firstFrame ? "QV_GetFirstFrame failed" : "repaint failed");
        if (seen.frames.load() != before + 1) return refuse("a run did not deliver one frame");
        if (i < 0) continue;
        ms.push_back((t1 - t0) * 1e3);
        if ((int)ms.size() >= minRuns && t1 - started >= minSeconds) break;
    }

    if (const char *dump = std::getenv("BENCH_DUMP")) {
        seen.keep = true;
        once();
        if (FILE *f = std::fopen(dump, "wb")) {
            std::fprintf(f, "P6\n%d %d\n255\n", seen.width, seen.height);
            for (size_t i = 0; i + 2 < seen.copy.size(); i += 3) {
                const uint8_t rgb[3] = {seen.copy[i + 2], seen.copy[i + 1], seen.copy[i]};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    if (doc) QV_CloseFile(player, doc);
    QV_ReleasePlayer(player);

    std::sort(ms.begin(), ms.end());
    const size_t n = ms.size();
    const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
    std::printf(
        "{\"runs\": %zu, \"median_ms\": %.4f, \"min_ms\": %.4f, \"p90_ms\": %.4f, \"maxrss_kb\": "
        "%ld}\n",
        n, median, ms[0], ms[(size_t)(0.9 * (double)(n - 1))], peakKb());
    return 0;
}
