#include "render/arena.h"

#include <cstring>

#include "platform/platform.h"

namespace tessel {

Arena::~Arena() { releaseAll(); }

void Arena::releaseAll() {
    while (head_) {
        Block *next = head_->next;
        release(head_);
        head_ = next;
    }
    cursor_ = nullptr;
    left_ = 0;
    blocks_ = 0;
}

size_t Arena::carve(size_t size, size_t wanted, void **out) {
    if (size == 0 || size > kBlockBytes) return 0;
    if (left_ < size) {
        if (limit_ != 0 && blocks_ >= limit_) return 0;
        // The link sits in front of the block's usable bytes; records start
        // on a cache line after it, so that a record of whole lines touches
        // no more lines than it must.
        Block *block = static_cast<Block *>(allocate(kLineBytes + sizeof(Block) + kBlockBytes));
        if (!block) return 0;
        uintptr_t first = reinterpret_cast<uintptr_t>(block) + sizeof(Block);
        first = (first + kLineBytes - 1) & ~(uintptr_t)(kLineBytes - 1);
        block->next = head_;
        head_ = block;
        cursor_ = reinterpret_cast<unsigned char *>(first);
        left_ = kBlockBytes;
        ++blocks_;
    }
    size_t n = left_ / size;
    if (n > wanted) n = wanted;
    *out = cursor_;
    cursor_ += n * size;
    left_ -= n * size;
    return n;
}

ObjectPool::ObjectPool(size_t recordSize) {
    size_t a = alignof(std::max_align_t);
    size_ = (recordSize < sizeof(FreeRecord) ? sizeof(FreeRecord) : recordSize);
    size_ = (size_ + a - 1) & ~(a - 1);
}

bool ObjectPool::refill() {
    void *first = nullptr;
    size_t n = arena_.carve(size_, kChunkRecords, &first);
    if (n == 0) return false;
    unsigned char *p = static_cast<unsigned char *>(first);
    for (size_t i = n; i-- > 0;) {
        FreeRecord *r = reinterpret_cast<FreeRecord *>(p + i * size_);
        r->next = free_;
        free_ = r;
    }
    return true;
}

}  // namespace tessel
