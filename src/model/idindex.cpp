/*
 * Keeps a chained hash table from id prefixes to the elements entered under them. Adding and
 * removing scan an id once, carrying a running FNV-1a hash, and visit a key at each cut point; a
 * lookup hashes the searched text whole and returns the key's cached first entry. Removal
 * therefore needs the same id text that was added. Once an element could not be entered, the index
 * stays marked incomplete.
 */
#include "model/idindex.h"

#include <cstring>

#include "platform/platform.h"

namespace tessel {

struct IdIndex::Key {
    uint32_t hash;
    uint32_t length;
    char *text;
    IdEntry *entries;  // in creation order
    int32_t count;
    int32_t capacity;
    // Both point into entries, so they must be recomputed whenever that array moves or shifts.
    const IdEntry *firstTree;
    const IdEntry *firstDefinition;
    Key *next;
};

namespace {

constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;
// An id with more cut points than this is entered under none of them.
constexpr int kMaxKeysPerId = 16;

// The terminating zero counts as a cut, so the full id is a key too: "a b" gives "a" and "a b".
// Bytes from 0x80 up are negative as signed and cut as well.
bool isCut(char c) { return (signed char)c <= 32; }

bool walksBefore(const IdEntry &a, const IdEntry &b) {
    return a.unit != b.unit ? a.unit < b.unit : a.seq < b.seq;
}

}  // namespace

IdIndex::~IdIndex() {
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        Key *k = buckets_[i];
        while (k) {
            Key *next = k->next;
            release(k->text);
            release(k->entries);
            release(k);
            k = next;
        }
    }
    release(buckets_);
}

IdIndex::Key *IdIndex::find(const char *text, size_t length, uint32_t hash) const {
    if (!bucketCount_) return nullptr;
    for (Key *k = buckets_[hash & (bucketCount_ - 1)]; k; k = k->next)
        if (k->hash == hash && k->length == length && memcmp(k->text, text, length) == 0) return k;
    return nullptr;
}

// The count starts at 64 and doubles, staying a power of two as the bucket masks require. On
// failure the old table is left intact.
bool IdIndex::grow() {
    uint32_t count = bucketCount_ ? bucketCount_ * 2 : 64;
    if (count < bucketCount_) return false;
    Key **b = static_cast<Key **>(allocate(sizeof(Key *) * count));
    if (!b) return false;
    memset(b, 0, sizeof(Key *) * count);
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        Key *k = buckets_[i];
        while (k) {
            Key *next = k->next;
            k->next = b[k->hash & (count - 1)];
            b[k->hash & (count - 1)] = k;
            k = next;
        }
    }
    release(buckets_);
    buckets_ = b;
    bucketCount_ = count;
    return true;
}

IdIndex::Key *IdIndex::findOrAdd(const char *text, size_t length, uint32_t hash) {
    if (Key *k = find(text, length, hash)) return k;
    // A failed grow is tolerated once a table exists, since chains merely get longer; only the
    // very first allocation is essential.
    if (keyCount_ >= bucketCount_ && !grow() && !bucketCount_) return nullptr;
    Key *k = static_cast<Key *>(allocate(sizeof(Key)));
    if (!k) return nullptr;
    memset(k, 0, sizeof(Key));
    k->text = static_cast<char *>(allocate(length + 1));
    if (!k->text) {
        release(k);
        return nullptr;
    }
    memcpy(k->text, text, length);
    k->text[length] = 0;
    k->hash = hash;
    k->length = (uint32_t)length;
    Key **bucket = &buckets_[hash & (bucketCount_ - 1)];
    k->next = *bucket;
    *bucket = k;
    ++keyCount_;
    return k;
}

// Entries lie in creation order, so the first tree entry found is the earliest, while definitions
// must be compared by unit.
void IdIndex::refresh(Key *k) {
    k->firstTree = k->firstDefinition = nullptr;
    for (int32_t i = 0; i < k->count; ++i) {
        const IdEntry &e = k->entries[i];
        if (e.unit == 0) {
            if (!k->firstTree) k->firstTree = &e;
        } else if (!k->firstDefinition || walksBefore(e, *k->firstDefinition)) {
            k->firstDefinition = &e;
        }
    }
}

bool IdIndex::add(Element *element, const char *id, int32_t unit, bool head, bool direct) {
    if (!element || !id) return true;
    int cuts = 0;
    for (const char *p = id; *p; ++p)
        if (isCut(*p)) ++cuts;
    // The end of the id is one more cut: 15 inner cuts make 16 keys and pass, 16 are refused.
    if (cuts + 1 > kMaxKeysPerId) {
        complete_ = false;
        return false;
    }
    IdEntry entry = {element, unit, nextSeq_++, head, direct};
    uint32_t hash = kFnvOffset;
    for (const char *p = id;; ++p) {
        if (isCut(*p)) {
            // The prefix before each cut point is a text a search may give.
            Key *k = findOrAdd(id, (size_t)(p - id), hash);
            if (!k) {
                complete_ = false;
                // Shorter prefixes already entered stay; remove with the same id still finds them
                // and skips the missing ones.
                return false;
            }
            if (k->count == k->capacity) {
                int32_t capacity = k->capacity ? k->capacity * 2 : 2;
                void *grown = reallocate(k->entries, sizeof(IdEntry) * (size_t)capacity);
                if (!grown) {
                    complete_ = false;
                    return false;
                }
                k->entries = static_cast<IdEntry *>(grown);
                k->capacity = capacity;
                // The array may have moved, leaving the cached firsts pointing into the old block.
                refresh(k);
            }
            k->entries[k->count++] = entry;
            const IdEntry *e = &k->entries[k->count - 1];
            if (unit == 0) {
                if (!k->firstTree) k->firstTree = e;
            } else if (!k->firstDefinition || walksBefore(*e, *k->firstDefinition)) {
                k->firstDefinition = e;
            }
        }
        if (!*p) break;
        // Hashing after the cut test means the hash at a cut covers just the bytes before it.
        hash = (hash ^ (uint8_t)*p) * kFnvPrime;
    }
    return true;
}

void IdIndex::remove(Element *element, const char *id) {
    if (!element || !id) return;
    uint32_t hash = kFnvOffset;
    for (const char *p = id;; ++p) {
        if (isCut(*p)) {
            if (Key *k = find(id, (size_t)(p - id), hash)) {
                // Removals come mostly from the end (a failed element).
                for (int32_t i = k->count - 1; i >= 0; --i) {
                    if (k->entries[i].element != element) continue;
                    memmove(&k->entries[i], &k->entries[i + 1],
                            sizeof(IdEntry) * (size_t)(k->count - i - 1));
                    // A key left with no entries stays in the table with both firsts null, so
                    // lookups on it return null.
                    --k->count;
                    refresh(k);
                    break;
                }
            }
        }
        if (!*p) break;
        hash = (hash ^ (uint8_t)*p) * kFnvPrime;
    }
}

IdIndex::Key *IdIndex::findText(const char *searched) const {
    if (!searched) return nullptr;
    uint32_t hash = kFnvOffset;
    size_t length = 0;
    for (const char *p = searched; *p; ++p, ++length) hash = (hash ^ (uint8_t)*p) * kFnvPrime;
    return find(searched, length, hash);
}

// The result points into the key's array and holds only until the next add or remove.
const IdEntry *IdIndex::first(const char *searched) const {
    Key *k = findText(searched);
    if (!k) return nullptr;
    return k->firstTree ? k->firstTree : k->firstDefinition;
}

const IdEntry *IdIndex::firstDefinition(const char *searched) const {
    Key *k = findText(searched);
    return k ? k->firstDefinition : nullptr;
}

}  // namespace tessel
