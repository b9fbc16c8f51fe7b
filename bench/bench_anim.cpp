// Animation playback at 240 x 320.
//
//   PublicFrame/1000       a document of 1,000 animated shapes, one frame per
//                          tessel_SetTime through the public interface (sample,
//                          apply, whole repaint, delivery): frames per second.
//   PlaybackTick/1000      the playback thread's step on the same document at
//                          30 frames a second (sample and apply, then redraw the
//                          changed areas), with the share of the time spent
//                          sampling and applying versus rendering.
//   MovingTick/1000        the same step on 1,000 shapes moved by matrices:
//                          animateTransform rotations and translations and
//                          animateMotion along small curves with rotate=auto.
//   ChainTick              200 animations in a loop of syncbase references
//                          (each begins when the one before it ends, the first
//                          again when the last ends): the playback step after
//                          1 and after 1,000 minutes of document time, which
//                          must cost the same.
//   SmallMove              1,000 (or 100) still shapes and one rectangle sliding
//                          over them: a frame that redraws the changed areas
//                          (about a tenth of the view, view_share) and one that
//                          repaints everything (whole:1).
// After the timings it prints the share and the changed / whole cost ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "api/player.h"
#include "document/view.h"
#include "model/engine.h"
#include "tessel.h"

namespace {

constexpr int32_t kW = 240, kH = 320;
constexpr uint32_t kFrameMs = 33;

// 25 x 40 shapes: circles whose centre swings, squares that change colour,
// and circles that grow and shrink, all for ever.
std::string thousandAnimated() {
    std::string s =
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='320'>"
        "<rect width='240' height='320' fill='#101828'/>";
    char buf[400];
    for (int i = 0; i < 1000; ++i) {
        const double x = 4.8 + 9.6 * (i % 25), y = 4 + 8 * (i / 25);
        const double phase = (i % 17) * 0.1;
        switch (i % 4) {
            case 0:
            case 1:
                std::snprintf(buf, sizeof buf,
                              "<circle cx='%.1f' cy='%.1f' r='3' fill='#f4a261'><animate "
                              "attributeName='cx' values='%.1f;%.1f;%.1f' dur='2s' begin='-%.1fs' "
                              "repeatCount='indefinite'/></circle>",
                              x, y, x - 3, x + 3, x - 3, phase);
                break;
            case 2:
                std::snprintf(
                    buf, sizeof buf,
                    "<rect x='%.1f' y='%.1f' width='6' height='6' fill='#2a9d8f'><animate "
                    "attributeName='fill' values='#2a9d8f;#e9c46a;#2a9d8f' dur='3s' "
                    "begin='-%.1fs' repeatCount='indefinite'/></rect>",
                    x - 3, y - 3, phase);
                break;
            default:
                std::snprintf(buf, sizeof buf,
                              "<circle cx='%.1f' cy='%.1f' r='2' fill='#e76f51'><animate "
                              "attributeName='r' values='1;4;1' dur='1.5s' begin='-%.1fs' "
                              "repeatCount='indefinite'/></circle>",
                              x, y, phase);
        }
        s += buf;
    }
    return s + "</svg>";
}

// The same grid, every shape moved by a transform or a motion animation.
std::string thousandMoving() {
    std::string s =
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='320'>"
        "<rect width='240' height='320' fill='#101828'/>";
    char buf[400];
    for (int i = 0; i < 1000; ++i) {
        const double x = 4.8 + 9.6 * (i % 25), y = 4 + 8 * (i / 25);
        const double phase = (i % 17) * 0.1;
        switch (i % 3) {
            case 0:
                std::snprintf(buf, sizeof buf,
                              "<rect x='%.1f' y='%.1f' width='6' height='3' fill='#f4a261'>"
                              "<animateTransform attributeName='transform' type='rotate' "
                              "from='0 %.1f %.1f' to='360 %.1f %.1f' dur='2s' begin='-%.1fs' "
                              "repeatCount='indefinite'/></rect>",
                              x - 3, y - 1.5, x, y, x, y, phase);
                break;
            case 1:
                std::snprintf(buf, sizeof buf,
                              "<rect x='%.1f' y='%.1f' width='5' height='5' fill='#2a9d8f'>"
                              "<animateTransform attributeName='transform' type='translate' "
                              "values='0 0;3 0;0 0' dur='1.5s' begin='-%.1fs' "
                              "repeatCount='indefinite'/></rect>",
                              x - 2.5, y - 2.5, phase);
                break;
            default:
                std::snprintf(buf, sizeof buf,
                              "<rect x='-2' y='-1' width='4' height='2' fill='#e76f51'>"
                              "<animateMotion path='M%.1f,%.1f c2,-3 4,3 0,3 z' rotate='auto' "
                              "dur='3s' begin='-%.1fs' repeatCount='indefinite'/></rect>",
                              x - 2, y - 1, phase);
        }
        s += buf;
    }
    return s + "</svg>";
}

// The first `still` shapes of the same grid standing still, and one 70 x 100
// rectangle sliding across them.
std::string oneSmallMove(int still) {
    std::string s =
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='320'>"
        "<rect width='240' height='320' fill='#f8f4ec'/>";
    char buf[200];
    for (int i = 0; i < still; ++i) {
        std::snprintf(buf, sizeof buf, "<circle cx='%.1f' cy='%.1f' r='3' fill='#%02x%02x%02x'/>",
                      4.8 + 9.6 * (i % 25), 4.0 + 8 * (i / 25), 40 + (i * 7) % 180,
                      60 + (i * 13) % 160, 90 + (i * 3) % 140);
        s += buf;
    }
    return s +
           "<rect x='20' y='110' width='70' height='100' rx='8' fill='#264653' "
           "fill-opacity='0.85'><animate attributeName='x' values='20;150;20' dur='8s' "
           "repeatCount='indefinite'/></rect></svg>";
}

// 200 squares, each lit by a set that begins when the one before it ends;
// the first begins at 0 and again when the last ends.
std::string chainOf200() {
    std::string s =
        "<svg xmlns='http://www.w3.org/2000/svg' width='240' height='320'>"
        "<rect width='240' height='320' fill='#101828'/>";
    char buf[300];
    for (int i = 0; i < 200; ++i) {
        const std::string begin = i == 0 ? "0;a199.end" : "a" + std::to_string(i - 1) + ".end";
        std::snprintf(buf, sizeof buf,
                      "<rect x='%d' y='%d' width='10' height='10' fill='#2a9d8f'><set id='a%d' "
                      "attributeName='fill' to='#e9c46a' begin='%s' dur='0.25s'/></rect>",
                      12 * (i % 20), 12 * (i / 20), i, begin.c_str());
        s += buf;
    }
    return s + "</svg>";
}

int32_t ignoreFrame(FrameRecord *, void *) { return 0; }

// One opened document with its view set, in a file of its own.
class Opened {
public:
    explicit Opened(const std::string &svg) {
        char name[] = "/tmp/tessel-bench-anim-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0 || write(fd, svg.data(), svg.size()) != (ssize_t)svg.size()) std::abort();
        close(fd);
        file_ = name;
        std::u16string path(file_.begin(), file_.end());
        player = QV_CreatePlayer();
        handle_ = QV_OpenFile(player, path.c_str());
        DisplayParams dp{};
        dp.frameCallback = ignoreFrame;
        dp.width = kW;
        dp.height = kH;
        if (!handle_ || QV_SetDisplayParam(player, &dp) != 0) std::abort();
        // A complete first frame, so that no first paint is still going on.
        if (tessel_SetTime(player, 0) != 0) std::abort();
        document = reinterpret_cast<tessel::Document *>(handle_);
    }
    ~Opened() {
        QV_ReleasePlayer(player);
        unlink(file_.c_str());
    }
    PlayerHandle player = nullptr;
    tessel::Document *document = nullptr;

private:
    std::string file_;
    DocumentHandle handle_ = nullptr;
};

using Clock = std::chrono::steady_clock;
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double gSampleShare = -1;
// Per number of still shapes: the changed-area frame and the whole repaint.
std::map<std::string, std::pair<double, double>> gSmallMove;

void PublicFrame(benchmark::State &state) {
    Opened doc(thousandAnimated());
    int64_t frame = 0;
    for (auto _ : state) {
        if (tessel_SetTime(doc.player, frame * kFrameMs * 1000) != 0) state.SkipWithError("seek");
        ++frame;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(PublicFrame)->Name("PublicFrame/1000")->Unit(benchmark::kMillisecond);

// The playback step as the thread takes it, timed in its two halves.
void PlaybackTick(benchmark::State &state) {
    Opened doc(thousandAnimated());
    tessel::Document *d = doc.document;
    uint32_t ms = 0;
    Clock::duration sampling{}, rendering{};
    for (auto _ : state) {
        ms += kFrameMs;
        tessel::DocumentLock lock(d);
        Clock::time_point a = Clock::now();
        tessel::viewTick(d->view, ms);
        Clock::time_point b = Clock::now();
        (void)tessel::viewRender(d->view, d->target, 0);
        Clock::time_point c = Clock::now();
        sampling += b - a;
        rendering += c - b;
    }
    gSampleShare = seconds(sampling) / (seconds(sampling) + seconds(rendering));
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["sample_share"] = gSampleShare;
}
BENCHMARK(PlaybackTick)->Name("PlaybackTick/1000")->Unit(benchmark::kMillisecond);

void MovingTick(benchmark::State &state) {
    Opened doc(thousandMoving());
    tessel::Document *d = doc.document;
    uint32_t ms = 0;
    for (auto _ : state) {
        ms += kFrameMs;
        tessel::DocumentLock lock(d);
        tessel::viewTick(d->view, ms);
        (void)tessel::viewRender(d->view, d->target, 0);
    }
    state.counters["fps"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(MovingTick)->Name("MovingTick/1000")->Unit(benchmark::kMillisecond);

std::map<int64_t, double> gChainTick;  // per frame, by minute of document time

void ChainTick(benchmark::State &state) {
    Opened doc(chainOf200());
    tessel::Document *d = doc.document;
    uint32_t ms = (uint32_t)(state.range(0) * 60000);
    {
        // Up to the minute first: every interval before it is made here.
        tessel::DocumentLock lock(d);
        tessel::viewTick(d->view, ms);
        (void)tessel::viewRender(d->view, d->target, 0);
    }
    for (auto _ : state) {
        ms += kFrameMs;
        tessel::DocumentLock lock(d);
        tessel::viewTick(d->view, ms);
        (void)tessel::viewRender(d->view, d->target, 0);
    }
}
BENCHMARK(ChainTick)->ArgName("minute")->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

void SmallMove(benchmark::State &state) {
    const bool whole = state.range(1) == 1;
    Opened doc(oneSmallMove((int)state.range(0)));
    tessel::Document *d = doc.document;
    uint32_t ms = 0;
    double changedPixels = 0;
    for (auto _ : state) {
        ms += kFrameMs;
        tessel::DocumentLock lock(d);
        if (whole) tessel::viewRequestRedraw(d->view);
        tessel::viewTick(d->view, ms);
        state.PauseTiming();
        // The area redrawn: the changed rectangles (merged, never overlapping).
        double area = 0;
        const tessel::DirtyList &dirty = d->view->engine->dirtyRects;
        for (int32_t i = 0; i < dirty.count(); ++i)
            area += (double)(dirty[i].x1 - dirty[i].x0) / 32768.0 *
                    ((double)(dirty[i].y1 - dirty[i].y0) / 32768.0);
        changedPixels += area;
        state.ResumeTiming();
        (void)tessel::viewRender(d->view, d->target, 0);
    }
    state.counters["view_share"] = changedPixels / (double)state.iterations() / (kW * kH);
}
BENCHMARK(SmallMove)
    ->Name("SmallMove")
    ->ArgNames({"still", "whole"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Unit(benchmark::kMillisecond);

// Prints the share and the ratio once the timings are in.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
            const std::string name = r.benchmark_name();
            const double perFrame = r.GetAdjustedRealTime();
            if (name.rfind("ChainTick/minute:", 0) == 0)
                gChainTick[std::atoll(name.c_str() + 17)] = perFrame;
            if (name.rfind("SmallMove/", 0) != 0) continue;
            const size_t at = name.find("/whole:");
            if (at == std::string::npos) continue;
            const std::string still = name.substr(std::string("SmallMove/still:").size(),
                                                  at - std::string("SmallMove/still:").size());
            (name[at + 7] == '1' ? gSmallMove[still].second : gSmallMove[still].first) = perFrame;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (gSampleShare >= 0)
            std::printf(
                "playback of 1,000 animated shapes: %.0f%% of each frame sampling and "
                "applying, %.0f%% rendering\n",
                100 * gSampleShare, 100 * (1 - gSampleShare));
        if (gChainTick.count(1) && gChainTick.count(1000) && gChainTick[1] > 0)
            std::printf(
                "200 chained animations: a frame after 1,000 minutes costs %.2f of one after "
                "1 minute\n",
                gChainTick[1000] / gChainTick[1]);
        for (const auto &m : gSmallMove)
            if (m.second.first > 0 && m.second.second > 0)
                std::printf(
                    "one small shape moving over %s still ones: the changed areas cost "
                    "%.3f of a whole repaint\n",
                    m.first.c_str(), m.second.first / m.second.second);
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
