// The index of element ids, so that a reference finds its element without
// walking the tree: documents with many references to paint servers or clip
// paths would otherwise load in quadratic time.
//
// Every element whose id is set while a tree is built is entered under each
// text a search may give for it: a stored id matches a searched one when it
// begins with it and the next byte, taken as signed, is 32 or below. The
// walk order of findElement is kept: the tree before the definitions, within
// the tree document order, then the definitions in list order.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace tessel {

class Element;
struct Engine;

struct IdEntry {
    Element *element;
    int32_t unit;  // 0 the tree, else the definition the element belongs to
    uint32_t seq;  // creation order
    bool head;     // the element is that definition itself
    bool direct;   // the element is a child of that definition
};

class IdIndex {
public:
    TESSEL_PLATFORM_ALLOCATED
    IdIndex() = default;
    ~IdIndex();
    IdIndex(const IdIndex &) = delete;
    IdIndex &operator=(const IdIndex &) = delete;

    // False when the element could not be entered (memory); lookups then
    // stop trusting a missing answer.
    bool add(Element *element, const char *id, int32_t unit, bool head, bool direct = false);
    void remove(Element *element, const char *id);

    // The first element in walk order whose id matches, or null; the first
    // in the definitions alone.
    const IdEntry *first(const char *searched) const;
    const IdEntry *firstDefinition(const char *searched) const;
    // True when `searched` matches no element for certain.
    bool absent(const char *searched) const { return complete_ && !first(searched); }
    bool complete() const { return complete_; }

private:
    struct Key;
    Key *find(const char *text, size_t length, uint32_t hash) const;
    Key *findText(const char *searched) const;
    Key *findOrAdd(const char *text, size_t length, uint32_t hash);
    bool grow();
    static void refresh(Key *key);

    Key **buckets_ = nullptr;
    uint32_t bucketCount_ = 0;
    uint32_t keyCount_ = 0;
    uint32_t nextSeq_ = 1;
    bool complete_ = true;
};

}  // namespace tessel
