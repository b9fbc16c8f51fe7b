// A full-view pattern fill (upright, and turned by its patternTransform)
// against the same area filled with a linear gradient, 1024 x 1024, load
// and first frame through the host interface. The pattern draws its small
// tile once and samples it over the view; the aim is twice the gradient's
// time at most.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "tessel.h"

namespace {

const char kHead[] = "<svg xmlns='http://www.w3.org/2000/svg' width='1024' height='1024'>";

std::string document(int kind) {
    const bool pattern = kind != 0;
    std::string s = kHead;
    if (pattern)
        s += "<pattern id='f' patternUnits='userSpaceOnUse' width='24' height='16' "
             "patternTransform='" +
             std::string(kind == 2 ? "rotate(20)" : "") +
             "'><rect width='12' height='8' fill='#c03030'/>"
             "<circle cx='18' cy='12' r='4' fill='#3050c0'/></pattern>";
    else
        s += "<linearGradient id='f' x2='0.3' y2='1' spreadMethod='reflect'>"
             "<stop offset='0' stop-color='#c03030'/><stop offset='1' stop-color='#3050c0'/>"
             "</linearGradient>";
    s += "<rect width='1024' height='1024' fill='url(#f)'/></svg>";
    return s;
}

std::string writeTemporary(const std::string &text) {
    char name[] = "/tmp/tessel-bench-pattern-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
    return name;
}

int32_t dropFrame(FrameRecord *, void *) { return 0; }

void fullViewFill(benchmark::State &state, int kind) {
    const std::string file = writeTemporary(document(kind));
    const std::u16string path(file.begin(), file.end());
    PlayerHandle player = QV_CreatePlayer();
    DisplayParams dp{};
    dp.frameCallback = &dropFrame;
    dp.width = 1024;
    dp.height = 1024;
    for (auto _ : state) {
        if (QV_GetFirstFrame(player, path.c_str(), &dp) != 0) {
            state.SkipWithError("the document did not render");
            break;
        }
    }
    QV_ReleasePlayer(player);
    std::remove(file.c_str());
}

BENCHMARK_CAPTURE(fullViewFill, gradient, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fullViewFill, pattern_upright, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fullViewFill, pattern_turned, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
