// Pooled records for the scan converter: an Arena hands out memory from a
// chain of 16 KB blocks, an ObjectPool recycles fixed-size records from it,
// refilling its free list 16 records at a time. Nothing is returned to the
// system until the arena is destroyed, so rendering allocates nothing per
// segment once the pools are warm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessel {

class Arena {
public:
    static constexpr size_t kBlockBytes = 16384;
    static constexpr size_t kLineBytes = 64;  // records start on a cache line

    Arena() = default;
    ~Arena();
    Arena(const Arena &) = delete;
    Arena &operator=(const Arena &) = delete;

    // Up to `wanted` records of `size` bytes carved from the current block;
    // fewer when the block runs short, 0 when a new block cannot be had.
    // `out` receives the first record.
    size_t carve(size_t size, size_t wanted, void **out);

    void releaseAll();
    size_t blockCount() const { return blocks_; }
    // Test hook: the arena refuses blocks beyond this count (0 = no limit).
    void setBlockLimit(size_t limit) { limit_ = limit; }

private:
    struct Block {
        Block *next;
    };
    Block *head_ = nullptr;
    unsigned char *cursor_ = nullptr;
    size_t left_ = 0;
    size_t blocks_ = 0;
    size_t limit_ = 0;
};

class ObjectPool {
public:
    static constexpr size_t kChunkRecords = 16;

    explicit ObjectPool(size_t recordSize);
    ObjectPool(const ObjectPool &) = delete;
    ObjectPool &operator=(const ObjectPool &) = delete;

    // A zeroed record, or null when the arena cannot grow.
    void *take() {
        FreeRecord *r = free_;
        if (!r) {
            if (!refill()) return nullptr;
            r = free_;
        }
        free_ = r->next;
        // The free list runs through records given back long ago: start
        // loading the next one now.
        if (free_) {
            __builtin_prefetch(free_, 1);
            if (size_ > 64) __builtin_prefetch(reinterpret_cast<char *>(free_) + 64, 1);
        }
        clear(r);
        ++live_;
        return r;
    }
    void give(void *record) {
        if (!record) return;
        FreeRecord *r = static_cast<FreeRecord *>(record);
        r->next = free_;
        free_ = r;
        --live_;
    }
    Arena &arena() { return arena_; }
    size_t recordSize() const { return size_; }
    // Records handed out and not yet given back.
    size_t live() const { return live_; }

private:
    struct FreeRecord {
        FreeRecord *next;
    };
    bool refill();
    // Zeroes a record. The edge records are two cache lines: plain vector
    // stores, where a call (or rep stos) would cost more than the clearing.
    void clear(void *record) const {
#if defined(__SSE2__)
        if (size_ == 128) {
            __m128i *q = static_cast<__m128i *>(record);
            const __m128i zero = _mm_setzero_si128();
            // Written out: as a loop the compiler turns it back into rep stos.
            _mm_store_si128(q + 0, zero);
            _mm_store_si128(q + 1, zero);
            _mm_store_si128(q + 2, zero);
            _mm_store_si128(q + 3, zero);
            _mm_store_si128(q + 4, zero);
            _mm_store_si128(q + 5, zero);
            _mm_store_si128(q + 6, zero);
            _mm_store_si128(q + 7, zero);
            return;
        }
#endif
        std::memset(record, 0, size_);
    }

    size_t size_;
    FreeRecord *free_ = nullptr;
    size_t live_ = 0;
    Arena arena_;
};

}  // namespace tessel
