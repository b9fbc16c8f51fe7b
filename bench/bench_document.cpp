// Whole-document rendering: parse plus first frame of every workload document
// at a handheld size and a large one with the viewBox fitted, beside librsvg
// drawing the same documents at the same sizes into a cairo image surface.
// After the timings it prints each Tessel / librsvg ratio, their geometric
// mean and the peak heap use of one render by each engine. With
// --benchmark_repetitions=N each engine's fastest repetition counts: noise
// from the rest of the machine only ever adds time, to either engine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

#include "tessel.h"
#include "workload.h"

#if defined(TESSEL_HAVE_RSVG) && defined(TESSEL_HAVE_CAIRO)
#include <cairo.h>
#include <librsvg/rsvg.h>
#define TESSEL_COMPARE_RSVG 1
#endif

// Heap accounting for the peak-memory pass: every allocation of the process
// goes through these while `tracking` is on (never during timed runs). Not
// with sanitizers, which bring their own allocator.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define TESSEL_COUNT_HEAP 1
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *__libc_memalign(size_t, size_t);
}

namespace {
std::atomic<bool> tracking{false};
std::atomic<int64_t> heapNow{0};
std::atomic<int64_t> heapPeak{0};

inline void account(int64_t delta) {
    int64_t now = heapNow.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = heapPeak.load(std::memory_order_relaxed);
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
inline void *counted(void *p) {
    if (p && tracking.load(std::memory_order_relaxed))
        account(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}
inline void uncount(void *p) {
    if (p && tracking.load(std::memory_order_relaxed))
        account(-static_cast<int64_t>(malloc_usable_size(p)));
}
}  // namespace

extern "C" {
void *malloc(size_t n) { return counted(__libc_malloc(n)); }
void *calloc(size_t n, size_t s) { return counted(__libc_calloc(n, s)); }
void *realloc(void *p, size_t n) {
    uncount(p);
    void *q = __libc_realloc(p, n);
    if (!q && p && n) {  // failed: the old block is still there
        counted(p);
        return nullptr;
    }
    return counted(q);
}
void free(void *p) {
    uncount(p);
    __libc_free(p);
}
void *memalign(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
void *aligned_alloc(size_t a, size_t n) { return counted(__libc_memalign(a, n)); }
int posix_memalign(void **out, size_t a, size_t n) {
    if (a < sizeof(void *) || (a & (a - 1))) return 22;  // EINVAL
    void *p = __libc_memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = counted(p);
    return 0;
}
void *valloc(size_t n) { return counted(__libc_memalign(4096, n)); }
void *pvalloc(size_t n) { return counted(__libc_memalign(4096, (n + 4095) & ~size_t(4095))); }
}
#endif

namespace {

struct Size {
    int width, height;
};
const Size kSizes[] = {{240, 320}, {1024, 1024}};

std::u16string widen(const std::string &s) {
    // Workload paths are ASCII below the source folder.
    return std::u16string(s.begin(), s.end());
}

struct FrameSink {
    int frames = 0;
    uint32_t checksum = 0;
};

int32_t onFrame(FrameRecord *frame, void *user) {
    auto *sink = static_cast<FrameSink *>(user);
    ++sink->frames;
    if (frame && frame->pixels && frame->height > 0)
        sink->checksum += frame->pixels[static_cast<size_t>(frame->stride) * (frame->height / 2)];
    return 0;
}

// One whole render as the host sees it: open (parse), the first frame with the
// whole picture, and closing. QV_SetDisplayParam alone would paint a large
// document progressively over several frames of the playback thread, so its
// first frame is not the whole work; QV_GetFirstFrame paints it all at once.
bool renderTessel(PlayerHandle player, const std::u16string &path, Size size, FrameSink &sink) {
    DisplayParams view{};
    view.frameCallback = onFrame;
    view.userData = &sink;
    view.width = size.width;
    view.height = size.height;
    view.flags = TESSEL_FIT_TO_VIEW;
    return QV_GetFirstFrame(player, path.c_str(), &view) == 0;
}

void BM_Tessel(benchmark::State &state, std::string path, Size size) {
    PlayerHandle player = QV_CreatePlayer();
    std::u16string wide = widen(path);
    FrameSink sink;
    if (!player || !renderTessel(player, wide, size, sink) || sink.frames < 1) {
        state.SkipWithError("tessel cannot render this document");
        if (player) QV_ReleasePlayer(player);
        return;
    }
    for (auto _ : state) {
        renderTessel(player, wide, size, sink);
        benchmark::DoNotOptimize(sink.checksum);
    }
    QV_ReleasePlayer(player);
}

#ifdef TESSEL_COMPARE_RSVG
bool renderRsvg(const std::string &path, Size size) {
    GError *error = nullptr;
    RsvgHandle *handle = rsvg_handle_new_from_file(path.c_str(), &error);
    if (!handle) {
        if (error) g_error_free(error);
        return false;
    }
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size.width, size.height);
    cairo_t *cr = cairo_create(surface);
    // The same white background Tessel paints.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    RsvgRectangle viewport = {0, 0, double(size.width), double(size.height)};
    bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    if (error) g_error_free(error);
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(handle);
    return ok;
}

void BM_Rsvg(benchmark::State &state, std::string path, Size size) {
    if (!renderRsvg(path, size)) {
        state.SkipWithError("librsvg cannot render this document");
        return;
    }
    for (auto _ : state) renderRsvg(path, size);
}
#endif

std::string caseName(const std::string &path, Size size) {
    return workload::baseName(path) + "/" + std::to_string(size.width) + "x" +
           std::to_string(size.height);
}

// Keeps the console output and remembers each case's best time per
// iteration over its repetitions.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;  // "Tessel/case" -> s per iteration

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            const double t = r.real_accumulated_time / double(r.iterations);
            auto at = seconds.find(r.benchmark_name());
            if (at == seconds.end())
                seconds.emplace(r.benchmark_name(), t);
            else if (t < at->second)
                at->second = t;
        }
    }
};

std::string key(const std::string &engine, const std::string &name) {
    return engine + "/" + name + "/real_time";
}

#ifdef TESSEL_COUNT_HEAP
template <typename F>
int64_t peakHeap(F render) {
    heapNow.store(0);
    heapPeak.store(0);
    tracking.store(true);
    render();
    tracking.store(false);
    return heapPeak.load();
}
#endif

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> files = workload::files();
    if (files.empty()) {
        std::fprintf(stderr, "bench_document: no documents in %s\n", workload::directory().c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::pair<std::string, Size>>> cases;
    for (const std::string &f : files)
        for (Size s : kSizes) {
            std::string name = caseName(f, s);
            cases.push_back({name, {f, s}});
            benchmark::RegisterBenchmark(("Tessel/" + name).c_str(), BM_Tessel, f, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
#ifdef TESSEL_COMPARE_RSVG
            benchmark::RegisterBenchmark(("Rsvg/" + name).c_str(), BM_Rsvg, f, s)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
#endif
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\n%-34s %12s %12s %9s %14s %14s\n", "document/size", "tessel ms", "librsvg ms",
                "ratio", "tessel peak", "librsvg peak");
    double logSum = 0;
    int ratios = 0;
    PlayerHandle player = QV_CreatePlayer();
    for (const auto &c : cases) {
        auto t = reporter.seconds.find(key("Tessel", c.first));
        auto r = reporter.seconds.find(key("Rsvg", c.first));
        if (t == reporter.seconds.end() && r == reporter.seconds.end()) continue;
        double ts = t != reporter.seconds.end() ? t->second : std::nan("");
        double rs = r != reporter.seconds.end() ? r->second : std::nan("");
        double ratio = ts / rs;
        if (std::isfinite(ratio) && ratio > 0) {
            logSum += std::log(ratio);
            ++ratios;
        }
        std::string tPeak = "-", rPeak = "-";
#ifdef TESSEL_COUNT_HEAP
        char buf[32];
        if (t != reporter.seconds.end() && player) {
            std::u16string wide = widen(c.second.first);
            FrameSink sink;
            int64_t peak = peakHeap([&] { renderTessel(player, wide, c.second.second, sink); });
            std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(peak) / 1048576.0);
            tPeak = buf;
        }
#ifdef TESSEL_COMPARE_RSVG
        if (r != reporter.seconds.end()) {
            int64_t peak = peakHeap([&] { renderRsvg(c.second.first, c.second.second); });
            std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(peak) / 1048576.0);
            rPeak = buf;
        }
#endif
#endif
        std::printf("%-34s %12.3f %12.3f %9.3f %14s %14s\n", c.first.c_str(), ts * 1e3, rs * 1e3,
                    ratio, tPeak.c_str(), rPeak.c_str());
    }
    if (player) QV_ReleasePlayer(player);
    if (ratios)
        std::printf("geometric mean of %d ratios Tessel / librsvg: %.3f\n", ratios,
                    std::exp(logSum / ratios));
    else
        std::printf("no ratio: one of the engines rendered nothing\n");
    return 0;
}
