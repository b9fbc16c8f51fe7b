// Tree building: parse and build wide and deep documents, and a typical one.
#include <benchmark/benchmark.h>

#include <string>

#include "input/xml.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/tree.h"

namespace tessel {
namespace {

std::string wide(int n) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'><g fill='red'>";
    for (int i = 0; i < n; ++i) s += "<rect x='1' y='2' width='3' height='4' stroke='blue'/>";
    return s + "</g></svg>";
}

std::string deep(int n, int leaves = 1) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < n; ++i) s += "<g opacity='0.5'>";
    for (int i = 0; i < leaves; ++i) s += "<rect/>";
    for (int i = 0; i < n; ++i) s += "</g>";
    return s + "</svg>";
}

void build(benchmark::State &state, const std::string &text) {
    SharedTables *tables = createSharedTables();
    for (auto _ : state) {
        Engine engine;
        engine.sharedTables = tables;
        XmlParser parser(&tables->registry);
        if (!parser.openMemory(text.data(), (int32_t)text.size())) state.SkipWithError("index");
        Element *root = buildTree(&parser, &engine);
        if (!root) state.SkipWithError("build");
        benchmark::DoNotOptimize(root);
        delete root;
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)text.size());
    destroySharedTables(tables);
}

// Elements per second should stay flat as the count grows (linear time).
void BM_WideSiblings(benchmark::State &state) {
    std::string text = wide((int)state.range(0));
    build(state, text);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WideSiblings)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DeepNesting(benchmark::State &state) {
    std::string text = deep((int)state.range(0));
    build(state, text);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeepNesting)->Arg(1000)->Unit(benchmark::kMillisecond);

// The deepest nesting with many leaves at the bottom.
void BM_DeepWithLeaves(benchmark::State &state) {
    std::string text = deep(1000, (int)state.range(0));
    build(state, text);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DeepWithLeaves)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every shape refers to a paint server that does not exist: each reference
// is looked up among the elements built so far.
std::string references(int n) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg'>";
    for (int i = 0; i < n; ++i) s += "<rect fill='url(#missing" + std::to_string(i) + ")'/>";
    return s + "</svg>";
}

void BM_MissingReferences(benchmark::State &state) {
    std::string text = references((int)state.range(0));
    build(state, text);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MissingReferences)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
