// A growing block of bytes with a bound, from the platform allocator: for
// whole files and texts read or built in memory.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace tessel {

struct ByteBuffer {
    uint8_t *bytes = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    int32_t limit = INT32_MAX;  // the most bytes it may hold

    // Room for `more` bytes after the end; false past the limit or when
    // memory runs out (the contents are kept either way).
    bool reserve(int32_t more) {
        if (more < 0 || more > limit - length) return false;
        if (length + more <= capacity) return true;
        int64_t grown = capacity ? (int64_t)capacity * 2 : 65536;
        if (grown < (int64_t)length + more) grown = (int64_t)length + more;
        if (grown > limit) grown = limit;
        auto *b = static_cast<uint8_t *>(reallocate(bytes, (size_t)grown));
        if (!b) return false;
        bytes = b;
        capacity = (int32_t)grown;
        return true;
    }
    bool append(const void *data, int32_t count) {
        if (count == 0) return true;
        if (!reserve(count)) return false;
        std::memcpy(bytes + length, data, (size_t)count);
        length += count;
        return true;
    }
    void clear() {
        release(bytes);
        bytes = nullptr;
        length = capacity = 0;
    }
};

// Reads to the end (read: bytes, 0 at the end, -1 on failure) in pieces.
// False on a read error, past the buffer's limit, or out of memory.
template <typename Read>
bool readAll(ByteBuffer &out, Read read) {
    constexpr int32_t kPiece = 65536;
    for (;;) {
        int32_t room = out.limit - out.length;
        if (room <= 0) {
            uint8_t probe;
            return read(&probe, 1) == 0;  // full: only the end may follow
        }
        int32_t piece = room < kPiece ? room : kPiece;
        if (!out.reserve(piece)) return false;
        int32_t n = read(out.bytes + out.length, piece);
        if (n < 0) return false;
        if (n == 0) return true;
        out.length += n;
    }
}

}  // namespace tessel
