// Panning a still 1024 x 1024 view through the public interface.
//
//   Pan/<doc>      QV_Pan by 10 pixels (right, then back left): the frame is
//                  scrolled and only the uncovered 10-pixel band is drawn,
//                  then the frame is delivered.
//   Repaint/<doc>  QV_InvalidateRect: the whole view drawn and delivered.
//
// Documents: the tiger of the workload and the UI page, fitted to the view,
// and a generated page of 2,000 shapes with strokes and gradients. After the
// timings it prints each pan / repaint ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

#include "tessel.h"
#include "workload.h"

namespace {

constexpr int32_t kSide = 1024;

std::string generatedPage() {
    std::string s =
        "<svg xmlns='http://www.w3.org/2000/svg' width='1024' height='1024'>"
        "<defs><linearGradient id='g' x1='0' x2='1'><stop offset='0' stop-color='#2a9d8f'/>"
        "<stop offset='1' stop-color='#e76f51'/></linearGradient></defs>";
    char buf[256];
    for (int i = 0; i < 2000; ++i) {
        const int x = (i % 50) * 20 + 2, y = (i / 50) * 25 + 2;
        std::snprintf(buf, sizeof buf,
                      i % 3 ? "<circle cx='%d' cy='%d' r='8' fill='#f4a261' stroke='#264653'/>"
                            : "<rect x='%d' y='%d' width='16' height='18' fill='url(#g)'/>",
                      x + (i % 3 ? 8 : 0), y + (i % 3 ? 9 : 0));
        s += buf;
    }
    return s + "</svg>";
}

int32_t ignoreFrame(FrameRecord *, void *) { return 0; }

struct Session {
    explicit Session(const std::string &path) {
        player = QV_CreatePlayer();
        std::u16string wide(path.begin(), path.end());
        if (!QV_OpenFile(player, wide.c_str())) return;
        DisplayParams dp{};
        dp.frameCallback = ignoreFrame;
        dp.width = kSide;
        dp.height = kSide;
        dp.flags = TESSEL_FIT_TO_VIEW;
        // The first picture complete at once (not spread over passes), so
        // that both timings start from a whole frame.
        ok = QV_SetDisplayParam(player, &dp) == 0 && tessel_SetTime(player, 0) == 0;
    }
    ~Session() { QV_ReleasePlayer(player); }
    PlayerHandle player = nullptr;
    bool ok = false;
};

std::map<std::string, std::string> documents() {
    std::map<std::string, std::string> docs;
    docs["tiger"] = workload::directory() + "/public/tiger.svg";
    docs["ui_page"] = workload::directory() + "/ui_page.svg";
    char tmpl[] = "/tmp/tessel-bench-pan-XXXXXX.svg";
    int fd = mkstemps(tmpl, 4);
    if (fd >= 0) {
        const std::string text = generatedPage();
        if (write(fd, text.data(), text.size()) == (ssize_t)text.size()) docs["shapes2000"] = tmpl;
        close(fd);
    }
    return docs;
}

const std::map<std::string, std::string> &documentPaths() {
    static const std::map<std::string, std::string> docs = documents();
    return docs;
}

void pan(benchmark::State &state, const std::string &path) {
    Session s(path);
    if (!s.ok) {
        state.SkipWithError("the document does not open");
        return;
    }
    int32_t dx = 10;
    for (auto _ : state) {
        QV_Pan(s.player, dx, 0);
        dx = -dx;
    }
}

void repaint(benchmark::State &state, const std::string &path) {
    Session s(path);
    if (!s.ok) {
        state.SkipWithError("the document does not open");
        return;
    }
    for (auto _ : state) QV_InvalidateRect(s.player, 0, 0, kSide, kSide);
}

std::map<std::string, std::pair<double, double>> gTimes;  // pan, repaint per document

class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0 || r.error_occurred) continue;
            const std::string name = r.benchmark_name();
            const size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            auto &t = gTimes[name.substr(slash + 1, name.find('/', slash + 1) - slash - 1)];
            double &slot = name.compare(0, slash, "Pan") == 0 ? t.first : t.second;
            // With repetitions the fastest one counts.
            const double v = r.GetAdjustedRealTime();
            if (slot == 0 || v < slot) slot = v;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto &t : gTimes)
            if (t.second.first > 0 && t.second.second > 0)
                std::printf("%s at 1024 x 1024: a 10-pixel pan costs %.3f of a full repaint\n",
                            t.first.c_str(), t.second.first / t.second.second);
    }
};

}  // namespace

int main(int argc, char **argv) {
    for (const auto &d : documentPaths()) {
        benchmark::RegisterBenchmark(("Pan/" + d.first).c_str(), pan, d.second)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Repaint/" + d.first).c_str(), repaint, d.second)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    const auto generated = documentPaths().find("shapes2000");
    if (generated != documentPaths().end()) unlink(generated->second.c_str());
    return 0;
}
