// Arbitrary bytes as a file read through the ResourceStream (optionally
// gzip-compressed here first, so that inflate sees valid streams too), with
// the window consumed in random steps. The text must not depend on the
// steps, and a parser over the stream must index and read exactly what a
// parser over the same text in memory does.
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xml/stream.h"
#include "xml/xml.h"

using namespace tessel;

// Names the broken expectation, so that a finding says what differed.
#define CHECK(c)                                                            \
    do {                                                                    \
        if (!(c)) {                                                         \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #c); \
            abort();                                                        \
        }                                                                   \
    } while (0)

namespace {

// A linear congruential generator modulo 2^32, seeded from the input so that a finding replays
// exactly. The low 8 bits are dropped because in such a generator they repeat with short periods.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// Adding 16 to the window bits makes zlib write a gzip wrapper. The buffer is sized by
// deflateBound(), so a single Z_FINISH call must reach the end of the stream and no output loop is
// needed; total_out then trims the string.
std::string gzipOf(const uint8_t *data, size_t size) {
    z_stream z{};
    CHECK(!(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK));
    std::string out(deflateBound(&z, size) + 64, '\0');
    z.next_in = (Bytef *)data;
    z.avail_in = (uInt)size;
    z.next_out = (Bytef *)&out[0];
    z.avail_out = (uInt)out.size();
    CHECK(!(deflate(&z, Z_FINISH) != Z_STREAM_END));
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The whole text; `rng` null consumes everything each time.
std::string readAll(const char16_t *path, Random *rng, int32_t *result) {
    ResourceStream s;
    std::string out;
    CHECK(!(!openStream(&s, path)));
    char *text = nullptr;
    int32_t capacity = 0;
    int32_t held = 0;
    // Each call says how many bytes of the present window were used up and returns how many the
    // new window holds, the unused ones first. Zero ends the text and a negative result is a
    // failure; either is passed back through result.
    int32_t n = readStream(&s, 0, false, &text, &capacity);
    while (n > 0) {
        // The window must be terminated inside its capacity and must still hold everything that
        // was not consumed.
        CHECK(!(n >= capacity || text[n] != 0 || held > n));
        // Only the bytes after the held ones are new. If 30 of 100 bytes were consumed, 70 are
        // held, and a next window of 150 adds 80.
        out.append(text + held, (size_t)(n - held));
        // Anything from 0 to n inclusive, so a step may consume nothing, which makes the stream
        // keep the whole window and extend it, or everything.
        int32_t consumed = rng ? (int32_t)(rng->next() % (uint32_t)(n + 1)) : n;
        held = n - consumed;
        n = readStream(&s, consumed, false, &text, &capacity);
    }
    *result = n;
    return out;
}

// These three adapt the stream functions to the parser's callbacks. The ResourceStream travels as
// the user data, so the close callback ignores the handle.
void *openOver(const char16_t *path, int32_t, void *userData, int32_t) {
    return openStream(static_cast<ResourceStream *>(userData), path);
}
void closeOver(void *, void *userData, int32_t) {
    closeStream(static_cast<ResourceStream *>(userData));
}
// A negative count from the parser is a request of its own: it becomes zero bytes consumed with
// the flag argument of readStream() set.
int32_t readOver(int32_t consumed, const char **text, int32_t *capacity, void *userData) {
    char *t = nullptr;
    int32_t n = readStream(static_cast<ResourceStream *>(userData), consumed < 0 ? 0 : consumed,
                           consumed < 0, &t, capacity);
    *text = t;
    return n;
}

// Each argument is evaluated once, which matters because many of the calls advance a parser or
// fill a buffer.
#define same(a, b) CHECK((a) == (b))

// Walks both parsers the same way, comparing every read.
void compare(XmlParser &a, XmlParser &b, ValueBuffer &va, ValueBuffer &vb, int depth) {
    same(a.tagName(va), b.tagName(vb));
    CHECK(!(strcmp(va.c_str(), vb.c_str()) != 0));
    AttributeNode *la = a.attributes();
    AttributeNode *lb = b.attributes();
    AttributeNode *x = la, *y = lb;
    // The lists are walked in step, comparing positions as well as text; the check after the loop
    // catches a list that is longer than the other.
    for (; x && y; x = x->next, y = y->next) {
        CHECK(!(x->valueStart != y->valueStart || x->valueEnd != y->valueEnd));
        same(a.copyValue(x->valueStart, x->valueEnd, va),
             b.copyValue(y->valueStart, y->valueEnd, vb));
        CHECK(!(strcmp(va.c_str(), vb.c_str()) != 0));
    }
    CHECK(!(x || y));
    // Released from the saved heads, since x and y have run to the end by now.
    XmlParser::releaseAttributes(la);
    XmlParser::releaseAttributes(lb);
    same(a.text(va, false), b.text(vb, false));
    CHECK(!(strcmp(va.c_str(), vb.c_str()) != 0));
    same(a.hasChildElements(), b.hasChildElements());
    // The depth limit bounds the recursion and so the stack.
    if (!a.hasChildElements() || depth > kMaxNestingDepth) return;
    same(a.enterChildren(), b.enterChildren());
    do compare(a, b, va, vb, depth + 1);
    // Advances both parsers before comparing, so that they stay on the same element; the shared
    // answer decides whether the loop goes on.
    while ([&] {
        bool na = a.nextElement(), nb = b.nextElement();
        same(na, nb);
        return na;
    }());
    // Undoes enterChildren(), so that the caller's next step continues among the siblings of this
    // element.
    same(a.leaveChildren(), b.leaveChildren());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The first four bytes are the flags and a 24-bit seed; the rest is the file.
    if (size < 4 || size > 1 << 18) return 0;
    const uint8_t flags = data[0];
    Random rng{(uint32_t)data[1] | (uint32_t)data[2] << 8 | (uint32_t)data[3] << 16};
    data += 4;
    size -= 4;
    std::string bytes = (flags & 1) ? gzipOf(data, size) : std::string((const char *)data, size);
    // Damages one byte. The mask is 1 to 64 and never zero, so the byte really changes; with flags
    // 0x0B it is 1 + 2 = 3.
    if ((flags & 2) && !bytes.empty()) bytes[rng.next() % bytes.size()] ^= (char)(1 + (flags >> 2));

    // An anonymous file in memory, reached by name through /proc. Opening that name starts at
    // offset 0, so the position left by the write does not matter, but fd must stay open until the
    // last read.
    int fd = memfd_create("doc", 0);
    if (fd < 0) return 0;
    CHECK(!(!bytes.empty() && write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()));
    char narrowPath[64];
    snprintf(narrowPath, sizeof narrowPath, "/proc/self/fd/%d", fd);
    std::u16string path(narrowPath, narrowPath + strlen(narrowPath));

    int32_t r1 = 0, r2 = 0;
    std::string whole = readAll(path.c_str(), nullptr, &r1);
    std::string stepped = readAll(path.c_str(), &rng, &r2);
    if (r1 != r2) {
        fprintf(stderr, "results %d %d\n", r1, r2);
        abort();
    }
    // Text before a failure depends on the steps; the outcome does not.
    CHECK(!(r1 == 0 && whole != stepped));
    // Undamaged gzip data must come back at roughly the size it had: 100 input bytes may give at
    // most 364 bytes of text.
    CHECK(!(r1 == 0 && !(flags & 2) && (flags & 1) && whole.size() > size * 3 + 64));

    // Declared before the parser that uses it and therefore destroyed after it, since the parser's
    // close callback may still need the stream.
    ResourceStream stream;
    XmlParser streamed(AttributeNames(), &openOver, &readOver, &closeOver, &stream);
    XmlParser memory;
    bool okStreamed = streamed.openFile(path.c_str());
    // Takes the text readAll() produced, already decompressed, so any difference comes from
    // reading through the window.
    bool okMemory = memory.openMemory(whole.data(), (int32_t)whole.size());
    if (r1 < 0) {
        CHECK(!(okStreamed));  // a damaged file never indexes
    } else {
        // Both must accept or both refuse; on a refusal the error texts are compared too.
        same(okStreamed, okMemory);
        if (okStreamed) {
            CHECK(!(streamed.nodeCount() != memory.nodeCount()));
            for (int32_t i = 0; i < memory.nodeCount(); ++i)
                CHECK(!(memcmp(streamed.node(i), memory.node(i), sizeof(NodeRecord)) != 0));
            ValueBuffer va, vb;
            while ([&] {
                bool na = streamed.nextElement(), nb = memory.nextElement();
                same(na, nb);
                return na;
            }())
                compare(streamed, memory, va, vb, 1);
        } else if (strcmp(streamed.errorText(), memory.errorText()) != 0) {
            fprintf(stderr, "errors \"%s\" \"%s\"\n", streamed.errorText(), memory.errorText());
            abort();
        }
    }
    close(fd);
    return 0;
}
