// Indexing and walking a generated 10 MB document: through the stream from a
// plain and a gzip-compressed file (window and index only), and from memory.
// Throughput is the document's text in bytes per second; peak_heap is the
// most heap the parse held at once, measured in an untimed pass.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "xml/stream.h"
#include "xml/xml.h"

using namespace tessel;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Set only when neither sanitizer is on, since those bring their own allocator. It also switches
// on the heap pass in BM_IndexAndWalk.
#define COUNT_HEAP 1
// Live heap bytes of the whole process, for the peak of one parse.
extern "C" {
// glibc's own entry points. The replacements below call these because calling malloc from malloc
// would recurse without end.
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}
namespace {
// Both counters are initialised at compile time, so allocations made before main are counted
// correctly.
std::atomic<int64_t> gLive{0};
std::atomic<int64_t> gPeak{0};
// Adds delta and raises the peak if needed. fetch_add returns the old value, hence the second
// addition. A failed exchange reloads peak, so the loop ends once this thread has stored its value
// or another has stored a higher one. With 100 live and a peak of 120, adding 50 moves the peak to
// 150.
void noteLive(int64_t delta) {
    int64_t now = gLive.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}
}  // namespace
extern "C" void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    // Counts the usable size of the block, not n. free can ask for the same figure again, so
    // additions and subtractions balance without storing sizes.
    if (p) noteLive((int64_t)malloc_usable_size(p));
    return p;
}
extern "C" void *calloc(size_t n, size_t m) {
    void *p = __libc_calloc(n, m);
    if (p) noteLive((int64_t)malloc_usable_size(p));
    return p;
}
extern "C" void *realloc(void *old, size_t n) {
    // Must be read before the call, since old may no longer be valid afterwards.
    int64_t before = old ? (int64_t)malloc_usable_size(old) : 0;
    void *p = __libc_realloc(old, n);
    // Success counts only the change in size. A null result for size 0 means the old block was
    // released, so it is subtracted. A null result for any other size leaves the old block alive
    // and the count unchanged.
    if (p)
        noteLive((int64_t)malloc_usable_size(p) - before);
    else if (n == 0 && old)
        noteLive(-before);
    return p;
}
extern "C" void free(void *p) {
    // The size has to be taken before the block is released.
    if (p) noteLive(-(int64_t)malloc_usable_size(p));
    __libc_free(p);
}
#endif

namespace {

constexpr size_t kDocumentBytes = 10u << 20;

// An SVG-like document of about 10 MB: groups of shapes, paths, text and
// entity references, two levels deep.
std::string makeDocument() {
    std::string d =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [<!ENTITY c \"#336699\">]>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"480\" height=\"320\">\n";
    // The loop can pass the target by one group at most, so the spare 4096 bytes keep the string
    // from growing again.
    d.reserve(kDocumentBytes + 4096);
    for (int i = 0; d.size() < kDocumentBytes; ++i) {
        std::string k = std::to_string(i);
        d += "<g id=\"g" + k + "\" transform=\"translate(" + k +
             ",3)\" fill=\"&c;\">\n"
             "  <rect x=\"" +
             k +
             "\" y=\"2.5\" width=\"10\" height=\"20\" stroke=\"black\"/>\n"
             "  <path d=\"M0 0L10 " +
             k +
             "C1 2 3 4 5 6Z\" opacity=\"0.5\"/>\n"
             "  <g><circle cx=\"1\" cy=\"2\" r=\"3\"/><text x=\"1\">label " +
             k +
             " &amp; more</text></g>\n"
             "  <!-- comment " +
             k + " -->\n</g>\n";
    }
    return d + "</svg>\n";
}

// Returns the name of the new file, or an empty string if none could be created.
std::string writeTemp(const std::string &bytes, const char *suffix) {
    char path[] = "/tmp/tessel-bench-xml-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return std::string();
    size_t off = 0;
    // write may accept fewer bytes than asked, so the loop goes on from the offset reached.
    while (off < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + off, bytes.size() - off);
        if (n <= 0) break;
        off += (size_t)n;
    }
    close(fd);
    // mkstemp wants its X characters at the very end of the name, so the suffix is added by a
    // rename afterwards.
    std::string named = std::string(path) + suffix;
    rename(path, named.c_str());
    return named;
}

std::string gzipOf(const std::string &bytes) {
    // compressBound is reckoned for the zlib wrapper. The extra 64 bytes leave room for the larger
    // gzip header and trailer.
    std::string out(compressBound((uLong)bytes.size()) + 64, '\0');
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    z.next_in = (Bytef *)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    // One call is enough because the output buffer is large enough for the worst case.
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Holds the document in its three forms for the whole run. The constructor body writes both files
// from text, which is ready by then, and the destructor removes them at exit.
struct Files {
    std::string text;
    std::string plain;
    std::string zipped;
    Files() : text(makeDocument()) {
        plain = writeTemp(text, ".svg");
        zipped = writeTemp(gzipOf(text), ".svgz");
    }
    ~Files() {
        unlink(plain.c_str());
        unlink(zipped.c_str());
    }
};

Files &files() {
    static Files f;
    return f;
}

// This and the next two functions adapt the parser's callbacks to the stream functions. userData
// is the ResourceStream handed to the parser in parseOnce.
void *openOver(const char16_t *path, int32_t, void *userData, int32_t) {
    return openStream(static_cast<ResourceStream *>(userData), path);
}
void closeOver(void *, void *userData, int32_t) {
    closeStream(static_cast<ResourceStream *>(userData));
}
// Splits one number into two arguments: 100 is passed on as 100 and false, while any negative
// value becomes 0 and true.
int32_t readOver(int32_t consumed, const char **text, int32_t *capacity, void *userData) {
    char *t = nullptr;
    int32_t n = readStream(static_cast<ResourceStream *>(userData), consumed < 0 ? 0 : consumed,
                           consumed < 0, &t, capacity);
    *text = t;
    return n;
}

// The tree builder's walk: every element's name, attributes and text.
int64_t visit(XmlParser &p, ValueBuffer &value) {
    // Counts the bytes of attribute values and of text in elements without child elements. Tag
    // names are fetched for their cost but not counted, and text beside child elements is not
    // read.
    int64_t bytes = 0;
    p.tagName(value);
    AttributeNode *list = p.attributes();
    for (AttributeNode *a = list; a; a = a->next)
        if (p.copyValue(a->valueStart, a->valueEnd, value)) bytes += (int64_t)strlen(value.c_str());
    // The list is released before descending, so attribute lists do not pile up with depth.
    XmlParser::releaseAttributes(list);
    if (p.hasChildElements()) {
        // Enter and leave must pair up, so that the caller's nextElement continues among this
        // element's siblings. After entering, the parser already stands on the first child, hence
        // a loop that visits before it advances.
        p.enterChildren();
        do bytes += visit(p, value);
        while (p.nextElement());
        p.leaveChildren();
    } else if (p.text(value, false)) {
        bytes += (int64_t)strlen(value.c_str());
    }
    return bytes;
}

// At the top level nothing is current yet, so this loop advances first, unlike the one over
// children.
int64_t walk(XmlParser &p) {
    ValueBuffer value;
    int64_t bytes = 0;
    while (p.nextElement()) bytes += visit(p, value);
    return bytes;
}

// 0: plain file, 1: gzip file, 2: memory.
int64_t parseOnce(int source, int32_t *elements) {
    // Parses and walks the document once, returning the byte count from walk, or -1 if it cannot
    // be opened. In that case elements is left untouched.
    Files &f = files();
    if (source == 2) {
        XmlParser p;
        if (!p.openMemory(f.text.data(), (int32_t)f.text.size())) return -1;
        *elements = p.nodeCount() - 1;
        return walk(p);
    }
    const std::string &name = source == 0 ? f.plain : f.zipped;
    std::u16string path(name.begin(), name.end());
    // Declared before the parser, so it is destroyed after it and outlives any use by the
    // callbacks.
    ResourceStream stream;
    XmlParser p(AttributeNames(), &openOver, &readOver, &closeOver, &stream);
    if (!p.openFile(path.c_str())) return -1;
    *elements = p.nodeCount() - 1;
    return walk(p);
}

void BM_IndexAndWalk(benchmark::State &state) {
    const int source = (int)state.range(0);
    // Generates and compresses the document now, so the first timed iteration does not pay for it.
    files();
    int32_t elements = 0;
    int64_t bytes = 0;
    for (auto _ : state) {
        bytes = parseOnce(source, &elements);
        benchmark::DoNotOptimize(bytes);
    }
    if (bytes < 0) state.SkipWithError("document failed to parse");
    // Uses the uncompressed size for every source, so the gzip figure compares directly with the
    // other two.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)files().text.size());
    state.counters["elements"] = elements;
#ifdef COUNT_HEAP
    // The document itself is already on the heap, so the peak is restarted from the present level
    // and only the rise above it is reported. A base of 40 MiB and a peak of 41 MiB show as 1024
    // KiB.
    int64_t base = gLive.load();
    gPeak.store(base);
    parseOnce(source, &elements);
    state.counters["peak_heap_KiB"] = (double)(gPeak.load() - base) / 1024.0;
#endif
    state.counters["document_KiB"] = (double)files().text.size() / 1024.0;
}
BENCHMARK(BM_IndexAndWalk)
    ->ArgName("source")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
