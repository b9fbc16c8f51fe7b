// Tree building: parse and build wide and deep documents, and a typical one;
// then the load alone (no rendering) of every workload document, from memory
// through the internal API and from its file as the host opens it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tessel.h"
#include "workload.h"

#include "xml/xml.h"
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
        XmlParser parser(attributeNames(&tables->registry));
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

// ---- Workload documents -------------------------------------------------------

std::string readWhole(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char chunk[65536];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

// Index and tree from the text in memory: parsing, cascade and shape set-up.
void BM_BuildWorkload(benchmark::State &state, std::string path) {
    std::string text = readWhole(path);
    if (text.empty()) {
        state.SkipWithError("cannot read the document");
        return;
    }
    build(state, text);
}

// What QV_OpenFile costs: the stream, the index, the tree, references and
// resources, and closing the document again.
void BM_OpenWorkload(benchmark::State &state, std::string path) {
    PlayerHandle player = QV_CreatePlayer();
    std::u16string wide(path.begin(), path.end());  // ASCII below the source folder
    DocumentHandle d = player ? QV_OpenFile(player, wide.c_str()) : nullptr;
    if (!d) {
        state.SkipWithError("cannot open the document");
        if (player) QV_ReleasePlayer(player);
        return;
    }
    QV_CloseFile(player, d);
    for (auto _ : state) {
        d = QV_OpenFile(player, wide.c_str());
        benchmark::DoNotOptimize(d);
        QV_CloseFile(player, d);
    }
    QV_ReleasePlayer(player);
}

const bool kWorkloadRegistered = [] {
    for (const std::string &f : workload::files()) {
        std::string name = workload::baseName(f);
        benchmark::RegisterBenchmark(("BM_BuildWorkload/" + name).c_str(), BM_BuildWorkload, f)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_OpenWorkload/" + name).c_str(), BM_OpenWorkload, f)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace tessel

BENCHMARK_MAIN();
