// Loading documents made of one long chain of references, each element
// naming the one before it (or, for the _forward kinds, the one after it,
// settled once the tree is built). Every lookup should cost the same whatever was
// built before it, so the time per element (per_element, seconds) must stay
// flat from 1,000 to 40,000 links; a lookup that walks what came before shows
// as a figure growing with the chain.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

#include "tessel.h"

namespace {

// The xlink prefix is declared here because several kinds below write xlink:href, which needs the
// namespace bound on the root.
const char kHead[] =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='64' height='64'>\n";

// Builds the text for one kind, with ids made of a prefix and an index. For "gradient" and n = 3
// it writes g0 with stops, g1 naming g0, g2 naming g1, then a rectangle filled from g2. A kind
// that matches no branch yields an empty svg element.
std::string chainDocument(const std::string &kind, int n) {
    std::string s = kHead;
    // In the two gradient chains only link 0 carries these stops, so the last link can get its
    // colours only through the links before it.
    const std::string stops = "<stop offset='0' stop-color='red'/><stop offset='1'/>";
    auto id = [](const char *prefix, int i) { return std::string(prefix) + std::to_string(i); };
    if (kind == "gradient") {
        s += "<linearGradient id='g0'>" + stops + "</linearGradient>\n";
        for (int i = 1; i < n; ++i)
            s += "<linearGradient id='" + id("g", i) + "' xlink:href='#" + id("g", i - 1) + "'/>\n";
        // The one shape names the last link, n - 1, so the whole chain stands behind a single
        // fill.
        s += "<rect width='64' height='64' fill='url(#" + id("g", n - 1) + ")'/>\n";
    } else if (kind == "gradient_in_defs") {
        s += "<defs><radialGradient id='g0'>" + stops + "</radialGradient>\n";
        for (int i = 1; i < n; ++i)
            s += "<radialGradient id='" + id("g", i) + "' xlink:href='#" + id("g", i - 1) + "'/>\n";
        s += "</defs><rect width='64' height='64' fill='url(#" + id("g", n - 1) + ")'/>\n";
    } else if (kind == "use") {
        s += "<defs><rect id='u0' width='4' height='4'/></defs>\n";
        // Only u0 sits in defs. The use elements follow it in the body, each one shifted by 1 from
        // the element it names.
        for (int i = 1; i < n; ++i)
            s += "<use id='" + id("u", i) + "' xlink:href='#" + id("u", i - 1) + "' x='1'/>\n";
    } else if (kind == "paint") {
        // Not a chain: each gradient is used at once by its own rectangle. It shows what a lookup
        // costs while the number of known ids grows, and one link here means a gradient and a
        // rectangle together.
        for (int i = 0; i < n; ++i)
            s += "<linearGradient id='" + id("p", i) + "'>" + stops +
                 "</linearGradient><rect width='1' height='1' fill='url(#" + id("p", i) + ")'/>\n";
    } else if (kind == "clip_path") {
        s += "<clipPath id='c0'><rect width='60' height='60'/></clipPath>\n";
        for (int i = 1; i < n; ++i)
            s += "<clipPath id='" + id("c", i) + "' clip-path='url(#" + id("c", i - 1) +
                 ")'><rect width='60' height='60'/></clipPath>\n";
        s += "<rect width='64' height='64' clip-path='url(#" + id("c", n - 1) + ")'/>\n";
    } else if (kind == "clip_path_forward") {
        // Each clip path clipped by the one after it, defined later.
        s += "<rect width='64' height='64' clip-path='url(#c0)'/>\n";
        // Stops one short because the last link has no successor. With n = 3 the loop writes c0
        // naming c1 and c1 naming c2, and the line after it writes c2 with no clip of its own.
        for (int i = 0; i + 1 < n; ++i)
            s += "<clipPath id='" + id("c", i) + "' clip-path='url(#" + id("c", i + 1) +
                 ")'><rect width='60' height='60'/></clipPath>\n";
        s += "<clipPath id='" + id("c", n - 1) + "'><rect width='60' height='60'/></clipPath>\n";
    } else if (kind == "mask_forward") {
        s += "<rect width='64' height='64' mask='url(#m0)'/>\n";
        for (int i = 0; i + 1 < n; ++i)
            s += "<mask id='" + id("m", i) + "' mask='url(#" + id("m", i + 1) +
                 ")'><rect width='60' height='60' fill='white'/></mask>\n";
        s += "<mask id='" + id("m", n - 1) +
             "'><rect width='60' height='60' fill='white'/></mask>\n";
    } else if (kind == "mask") {
        s += "<mask id='m0'><rect width='60' height='60' fill='white'/></mask>\n";
        // The backward twin of mask_forward: m0 is already written, so each name refers to an
        // element the parser has met.
        for (int i = 1; i < n; ++i)
            s += "<mask id='" + id("m", i) + "' mask='url(#" + id("m", i - 1) +
                 ")'><rect width='60' height='60' fill='white'/></mask>\n";
        s += "<rect width='64' height='64' mask='url(#" + id("m", n - 1) + ")'/>\n";
    } else if (kind == "animation_target") {
        // Each animation names the rectangle before it.
        for (int i = 0; i < n; ++i) {
            s += "<rect id='" + id("r", i) + "' width='1' height='1'/>";
            // Rectangle 0 has nothing before it, so n rectangles come with n - 1 animations.
            if (i > 0)
                s += "<set xlink:href='#" + id("r", i - 1) +
                     "' attributeName='x' to='2' begin='1s'/>";
            s += "\n";
        }
    } else if (kind == "syncbase") {
        // Each animation begins when the one before it ends.
        s += "<rect id='r' width='1' height='1'>"
             "<set id='a0' attributeName='x' to='1' dur='1s'/>\n";
        // With a duration of 1s each, a0 runs from 0 to 1 s, a1 from 1 to 2 s, and so link i
        // begins at i seconds.
        for (int i = 1; i < n; ++i)
            s += "<set id='" + id("a", i) + "' attributeName='x' to='1' dur='1s' begin='" +
                 id("a", i - 1) + ".end'/>\n";
        s += "</rect>\n";
    }
    s += "</svg>\n";
    return s;
}

// One temporary file per document, written once.
const std::string &chainFile(const std::string &kind, int n) {
    // Shared by all calls, so a benchmark function that the library runs several times to settle
    // its iteration count finds its document already on disk.
    static std::map<std::string, std::string> files;
    const std::string key = kind + "/" + std::to_string(n);
    auto it = files.find(key);
    if (it != files.end()) return it->second;
    char name[] = "/tmp/tessel-bench-refchain-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) std::abort();
    const std::string text = chainDocument(kind, n);
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
    // Registered after the static map is constructed, so it runs before the map is destroyed and
    // can still read the names. The lambda needs no capture because the map is static.
    std::atexit([] {
        for (auto &f : files) std::remove(f.second.c_str());
    });
    // A std::map never moves its nodes, so the returned reference stays valid when later documents
    // are added.
    return files.emplace(key, name).first->second;
}

// Times opening and closing one document. The file is made and the player created before the loop,
// so neither counts.
void loadChain(benchmark::State &state, const char *kind) {
    const int n = static_cast<int>(state.range(0));
    const std::string &file = chainFile(kind, n);
    // Widens byte by byte, which is correct because the temporary name is plain ASCII.
    const std::u16string path(file.begin(), file.end());
    PlayerHandle player = QV_CreatePlayer();
    for (auto _ : state) {
        DocumentHandle d = QV_OpenFile(player, path.c_str());
        if (d == nullptr) {
            state.SkipWithError("the chain did not load");
            break;
        }
        // Closing is inside the timed loop, so the figure covers tearing the document down as well
        // as building it.
        QV_CloseFile(player, d);
    }
    QV_ReleasePlayer(player);
    // The rate flag gives n times the iterations per second, and kInvert turns that into seconds
    // per link. A 10,000-link document loaded in 20 ms shows 0.000002.
    state.counters["per_element"] = benchmark::Counter(
        n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The token serves twice: as the benchmark's name and, through #kind, as the string that
// chainDocument compares. A new entry must therefore spell its kind exactly as the branch there
// does.
#define TESSEL_CHAIN(kind)                    \
    BENCHMARK_CAPTURE(loadChain, kind, #kind) \
        ->Arg(1000)                           \
        ->Arg(10000)                          \
        ->Arg(40000)                          \
        ->Unit(benchmark::kMillisecond)

TESSEL_CHAIN(gradient);
TESSEL_CHAIN(gradient_in_defs);
TESSEL_CHAIN(use);
TESSEL_CHAIN(paint);
TESSEL_CHAIN(clip_path);
TESSEL_CHAIN(mask);
TESSEL_CHAIN(clip_path_forward);
TESSEL_CHAIN(mask_forward);
TESSEL_CHAIN(animation_target);
TESSEL_CHAIN(syncbase);

}  // namespace

BENCHMARK_MAIN();
