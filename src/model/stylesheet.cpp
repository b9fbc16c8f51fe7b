/*
 * Turns CSS text into flat tables of selectors and declarations, matches them against elements as
 * the document is read, and writes the winning values into the elements. collectStyleSheets feeds
 * the style texts through add, parseRules and addRule, which fill the arrays in Impl and file the
 * compound parts under hash buckets. StyleScope then brackets an element with enter and leave;
 * enter keeps bit sets per nesting level, so a combinator is settled by testing one bit of a
 * parent or earlier sibling. The sheet has to be complete before the first enter, because the size
 * of those bit sets is fixed there. engine->styleLocks records which properties the sheet and the
 * style attribute have set, so attributeMaySet can keep weaker sources from overwriting them.
 */
#include "model/stylesheet.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "model/attributes.h"
#include "model/css_syntax.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/property_table.h"
#include "model/values.h"

namespace tessel {

const char kStyleTooLargeText[] = "Style sheets refused: more than 1048576 bytes";
// Also the notice when the declarations or the combined parts run past their limits, not just the
// selectors.
const char kStyleTooManyRulesText[] = "Style sheets refused: more than 8192 rules";
const char kStyleTooDeepText[] =
    "Style rule refused: a selector of more than 32 compound parts or 32 simple selectors";

namespace {

// A growable array of plain records over the platform allocator.
template <typename T>
struct Pod {
    // Records refer to one another by index or offset rather than by pointer, because growing
    // moves this block.
    T *items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    ~Pod() { release(items); }
    // Grows 16, 32, 64 and so on: the 17th push moves the block to room for 32. Pointers and
    // references into items are stale after a push that grows, so v must not refer into this same
    // array. On failure the old block and count stay as they were.
    bool push(const T &v) {
        if (count == capacity) {
            int32_t grown = capacity ? capacity * 2 : 16;
            void *block = reallocate(items, sizeof(T) * (size_t)grown);
            if (!block) return false;
            items = (T *)block;
            capacity = grown;
        }
        items[count++] = v;
        return true;
    }
    T &operator[](int32_t i) { return items[i]; }
    const T &operator[](int32_t i) const { return items[i]; }
    // Keeps the block, so an array that is refilled for one element after another settles at its
    // largest size and stops allocating.
    void clear() { count = 0; }
};

// The order matters: readSimple takes the kinds before kSelRoot to be those that need a name in
// the pool, and tests that range after storing. A new kind with a name belongs before kSelRoot,
// one without belongs after it.
enum SimpleKind : uint8_t {
    kSelId,
    kSelClass,
    kSelAttrExists,
    kSelAttrEquals,
    kSelAttrIncludes,
    kSelAttrDash,
    kSelAttrPrefix,
    kSelAttrSuffix,
    kSelAttrSubstring,
    kSelRoot,
    kSelNthChild,      // first-child is nth-child(1)
    kSelNthLastChild,  // last-child is nth-last-child(1)
    kSelOnlyChild,
    kSelNthOfType,      // first-of-type is nth-of-type(1)
    kSelNthLastOfType,  // last-of-type is nth-last-of-type(1)
    kSelOnlyOfType,
    kSelEmpty,
    kSelNot,  // name: the first of its arguments (NotArg), value: how many
};

// kCombNone marks the leftmost compound of a selector, which needs nothing to its left.
enum Combinator : uint8_t {
    kCombNone,
    kCombDescendant,
    kCombChild,
    kCombAdjacent,
    kCombSibling,
};

// One condition of a compound. Strings are held as pool offsets, since the pool moves while it
// grows; kSelNot reuses name and value as an index and a count into notArgs.
struct Simple {
    SimpleKind kind;
    bool ignoreCase;
    int32_t name;   // pool offset (id, class, attribute name)
    int32_t value;  // pool offset of an attribute value
    // Starts out as 0 and 1 at both places that build one, so first-child and last-child mean
    // position 1 without an argument being read.
    int32_t a, b;   // an+b
};

// One compound of a :not() list: its type (-1 any) and simple selectors
// (in `negated`, never another :not).
struct NotArg {
    int32_t type;
    // A run in `negated`; a count of 0 leaves a bare type or *.
    int32_t firstSimple, simpleCount;
};

// One compound of a selector. The parts of a selector lie next to each other, rightmost first, so
// the left neighbour of part i is part i + 1; enter relies on this to find the bit it has to test.
struct Part {
    int32_t type;  // pool offset of the type name, -1 for any
    int32_t firstSimple, simpleCount;
    Combinator combinator;  // between this part and the one left of it
    // Position in the level bit sets. It is set for an element when this part and the whole chain
    // to its left have matched.
    int32_t bit;            // for parts left of a combinator, else -1
    // Index of the selector that has matched once this part does.
    int32_t selector;       // for the rightmost part, else -1
    // Next part filed under the same key, -1 at the end of the chain.
    int32_t nextInBucket;
};

struct Selector {
    int32_t firstPart, partCount;
    // Ids << 20 | classes << 10 | types, so that plain integer comparison ranks selectors.
    uint32_t specificity;
    // A run in declarations, shared by the selectors of one rule: "a, b { ... }" stores its block
    // once and both selectors point to it.
    int32_t firstDeclaration, declarationCount;
};

// One property value, kept as text and parsed again for each element it is applied to.
struct Declaration {
    int16_t row;  // property row, -1 for the transform
    bool important;
    int32_t value;  // pool offset
};

// Bytes of an element's content :empty reads through at most.
constexpr int32_t kMaxEmptyScan = 4096;

// Bucket keys: the part's id, else its first class, else its type, else none.
enum KeyKind : uint8_t { kKeyId = 1, kKeyClass = 2, kKeyType = 3 };

// A slot of an open-addressed hash table. It heads a chain of parts linked through nextInBucket;
// lastPart lets new ones be appended without walking the chain.
struct Bucket {
    int32_t key;  // pool offset, -1 when the slot is free
    KeyKind kind;
    int32_t firstPart;
    int32_t lastPart;
    uint32_t stamp;  // the element that last visited it
};

// 32-bit FNV-1a with the kind mixed into the start value, so a class and a type of the same name
// tend to land on different slots. They may still collide, which is why findBucket compares kind
// and text as well.
uint32_t hashKey(KeyKind kind, const char *s) {
    uint32_t h = 2166136261u ^ kind;
    for (; *s; ++s) h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

// The row is the distance from the start of the property table; it serves as the bit number in
// StyleLocks too. -1 when the property has no row.
int rowIndexOf(AttributeId id) {
    const PropertyRow *row = findProperty(id);
    if (!row) return -1;
    return (int)(row - propertyTable(nullptr));
}

// One open element level of the matcher.
struct Level {
    // self holds the parts matched by the element last entered here, anc adds those of its
    // ancestors, prev is the self of the sibling just before it, and seen unites the selves of the
    // earlier siblings.
    uint64_t *bits = nullptr;  // self, anc, prev, seen: `words` each
    int32_t childIndex = 0;    // children entered at this level so far
    int32_t childCount = -1;   // of the parent, from the index, when asked
};

bool isWhiteByte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Both sides must have n readable bytes; callers compare the lengths first.
bool equalBytes(const char *a, const char *b, size_t n, bool ignoreCase) {
    return ignoreCase ? cssEqualFold(a, b, n) : memcmp(a, b, n) == 0;
}

// Whether the white-space separated list holds exactly this word: "red big" includes "big" but not
// "bi".
bool listIncludes(const char *list, const char *word, bool ignoreCase) {
    size_t n = strlen(word);
    // An empty word would have no item to equal, so it matches nothing.
    if (n == 0) return false;
    const char *p = list;
    for (;;) {
        while (isWhiteByte(*p)) ++p;
        if (!*p) return false;
        const char *q = p;
        while (*q && !isWhiteByte(*q)) ++q;
        if ((size_t)(q - p) == n && equalBytes(p, word, n, ignoreCase)) return true;
        p = q;
    }
}

// an+b from the text of nth-child( ) and the like, white space removed.
bool parseAnPlusB(const char *s, int32_t &a, int32_t &b) {
    char t[64];
    size_t n = 0;
    for (; *s; ++s) {
        if (isWhiteByte(*s)) continue;
        // Leaves room for the terminator: more than 63 characters besides white space make the
        // argument invalid.
        if (n + 1 >= sizeof t) return false;
        char c = *s;
        if (c >= 'A' && c <= 'Z') c = (char)(c | 0x20);
        t[n++] = c;
    }
    t[n] = 0;
    // The comma expression fills both outputs and yields true, so odd is 2n+1 and even is 2n+0.
    if (strcmp(t, "odd") == 0) return a = 2, b = 1, true;
    if (strcmp(t, "even") == 0) return a = 2, b = 0, true;
    const char *p = t;
    // Reads digits without a sign. Without a digit it returns false and leaves the output alone,
    // so the caller's default survives.
    auto readInt = [](const char *&q, int32_t &out) {
        if (*q < '0' || *q > '9') return false;
        int64_t v = 0;
        while (*q >= '0' && *q <= '9') {
            // Further digits are consumed but dropped once the value reaches 100000000. The
            // largest result is 999999999, which fits int32_t: 1234567890123 reads as 123456789.
            if (v < 100000000) v = v * 10 + (*q - '0');
            ++q;
        }
        out = (int32_t)v;
        return true;
    };
    int sign = 1;
    if (*p == '+' || *p == '-') sign = *p++ == '-' ? -1 : 1;
    // A missing coefficient counts as 1, so "n" gives a = 1 and "-n" gives a = -1.
    int32_t first = 1;
    bool hasFirst = readInt(p, first);
    // With an n the number read was the coefficient. "-n+3" gives sign -1, first 1, then +3, so a
    // = -1 and b = 3; "2n" ends right after the n with b = 0.
    if (*p == 'n') {
        a = sign * first;
        ++p;
        b = 0;
        if (!*p) return true;
        if (*p != '+' && *p != '-') return false;
        int bs = *p++ == '-' ? -1 : 1;
        int32_t v;
        // The sign must be followed by digits and then the end, so "2n+" and "2n+1x" are both
        // refused.
        if (!readInt(p, v) || *p) return false;
        b = bs * v;
        return true;
    }
    // Without an n the text is a plain position: "5" becomes a = 0, b = 5.
    if (!hasFirst || *p) return false;
    a = 0;
    b = sign * first;
    return true;
}

// Whether index (from 1) equals a*k + b for some k >= 0. For 2n+1, index 3 leaves d = 2 and k = 1,
// a match. For -n+3, index 2 gives d = -1 and k = 1, a match, while index 4 gives k = -1 and
// fails.
bool nthMatches(int32_t a, int32_t b, int32_t index) {
    // Must come before the remainder, which would divide by zero.
    if (a == 0) return index == b;
    int64_t d = (int64_t)index - b;
    if (d % a != 0) return false;
    return d / a >= 0;
}

// Drops a namespace prefix: "svg:rect" gives "rect". The result points into tag and lives no
// longer than it does.
const char *localName(const char *tag) {
    const char *colon = strchr(tag, ':');
    return colon ? colon + 1 : tag;
}

}  // namespace

// Holds the parsed rules and the matcher's running state together. The rule arrays change while
// sheets are added; during matching they are read, apart from the bucket stamps.
struct StyleSheet::Impl {
    TESSEL_PLATFORM_ALLOCATED
    Pod<char> pool;
    Pod<Simple> simples;
    // Apart from simples, so that reading a :not() in the middle of a compound does not break up
    // the run of simples that compound owns.
    Pod<Simple> negated;
    Pod<NotArg> notArgs;
    Pod<Part> parts;
    Pod<Selector> selectors;
    Pod<Declaration> declarations;
    Bucket *buckets = nullptr;
    // Zero or a power of two, since slots are picked by masking the hash with capacity - 1.
    int32_t bucketCapacity = 0;
    int32_t bucketUsed = 0;
    // Chain of the parts with no id, class or type to file them under, such as * or [x]; enter
    // tries them for every element it matches.
    int32_t universalFirst = -1, universalLast = -1;
    // Number of bits handed out so far, one for each part that stands left of a combinator.
    int32_t bitCount = 0;
    // Lets enter skip counting children unless a selector needs the count. A rule that is later
    // dropped may leave it set, which costs an unneeded count but changes no match.
    bool usesLastChild = false;
    bool usesOfType = false;
    // With of-type selectors: per index record, the siblings of the same
    // type before and after it (typesKnown once counted; without the counts
    // no of-type selector matches).
    Pod<int32_t> typesBefore, typesAfter;
    bool typesKnown = false;

    // Matching state.
    Level *levels = nullptr;
    // Levels below this are constructed, so their bits are either null or an owned block.
    int32_t levelCapacity = 0;
    int32_t depth = -1;  // the level of the element entered last and not left
    // 64-bit words in one set, derived from bitCount on entering the first element. The blocks of
    // the levels are sized by it, so no rule may be added once matching has begun.
    int32_t words = 0;
    // Raised once per matched element. A bucket carrying the current value has been visited for
    // this element already.
    uint32_t stamp = 0;
    // Three buffers because the id and class texts stay in use for the whole of enter, while
    // valueBuffer is overwritten by each attribute selector and by isEmpty.
    ValueBuffer idBuffer, classBuffer, valueBuffer;
    // Selectors that matched the current element, as indices in source order before sorting
    // decides.
    Pod<int32_t> matched;
    // Set when a level could not be allocated. From then on enter just counts the depth, because
    // bit sets with gaps would give wrong matches.
    bool broken = false;

    // The Pod arrays free themselves; the level blocks hang off plain pointers and need the loop.
    ~Impl() {
        release(buckets);
        for (int32_t i = 0; i < levelCapacity; ++i) release(levels[i].bits);
        release(levels);
    }

    // The pointer is good until the next addString, which may move the pool. A negative offset
    // reads as the empty string.
    const char *str(int32_t offset) const { return offset < 0 ? "" : pool.items + offset; }

    // Appends n bytes and a terminator and returns the offset of the copy, -1 when memory ran out.
    // s must not point into the pool, as a push may move it halfway through.
    int32_t addString(const char *s, size_t n) {
        int32_t at = pool.count;
        for (size_t i = 0; i < n; ++i)
            if (!pool.push(s[i])) return -1;
        if (!pool.push(0)) return -1;
        return at;
    }

    // Doubles the table, starting at 64 slots, and places the used buckets again, since their
    // slots depend on the mask. Pointers to buckets are stale afterwards; on failure the old table
    // stays in use.
    bool growBuckets() {
        int32_t capacity = bucketCapacity ? bucketCapacity * 2 : 64;
        Bucket *fresh = (Bucket *)allocate(sizeof(Bucket) * (size_t)capacity);
        if (!fresh) return false;
        // The key alone marks a slot as free; the other fields are filled when addToBucket claims
        // it or a bucket is copied in.
        for (int32_t i = 0; i < capacity; ++i) fresh[i].key = -1;
        for (int32_t i = 0; i < bucketCapacity; ++i) {
            const Bucket &b = buckets[i];
            if (b.key < 0) continue;
            uint32_t h = hashKey(b.kind, str(b.key)) & (uint32_t)(capacity - 1);
            while (fresh[h].key >= 0) h = (h + 1) & (uint32_t)(capacity - 1);
            // Copied whole, so the chain of parts and its two ends carry over unchanged.
            fresh[h] = b;
        }
        release(buckets);
        buckets = fresh;
        bucketCapacity = capacity;
        return true;
    }

    // Linear probing from the hashed slot. It stops at a free slot, and there is one because
    // addToBucket keeps the table at most half full.
    Bucket *findBucket(KeyKind kind, const char *key) {
        // Without a table the mask would be capacity - 1 = -1 and there would be nothing to index.
        if (!bucketCapacity) return nullptr;
        uint32_t h = hashKey(kind, key) & (uint32_t)(bucketCapacity - 1);
        while (buckets[h].key >= 0) {
            if (buckets[h].kind == kind && strcmp(str(buckets[h].key), key) == 0)
                return &buckets[h];
            h = (h + 1) & (uint32_t)(bucketCapacity - 1);
        }
        return nullptr;
    }

    // Files a part under its most selective key, so that elements lacking that key skip it:
    // rect.big#a goes under id a, rect.big under class big, rect under its type, and [x] into the
    // universal chain. The remaining conditions are checked by compoundMatches.
    bool addToBucket(int32_t partIndex) {
        Part &p = parts[partIndex];
        p.nextInBucket = -1;
        KeyKind kind = kKeyType;
        int32_t key = p.type;
        for (int32_t i = 0; i < p.simpleCount; ++i) {
            const Simple &s = simples[p.firstSimple + i];
            if (s.kind == kSelId) {
                kind = kKeyId;
                key = s.name;
                // An id outranks whatever was picked before, so the search can end here.
                break;
            }
            // The first class is kept and later ones are ignored, but the loop goes on because an
            // id may still follow.
            if (s.kind == kSelClass && kind != kKeyClass) {
                kind = kKeyClass;
                key = s.name;
            }
        }
        // No id, no class and a type of -1: nothing to hash.
        if (key < 0) {
            if (universalLast >= 0)
                parts[universalLast].nextInBucket = partIndex;
            else
                universalFirst = partIndex;
            universalLast = partIndex;
            return true;
        }
        Bucket *b = findBucket(kind, str(key));
        if (!b) {
            // Keeps the load at one half or less: with 64 slots the 33rd key gives 66 > 64 and
            // grows first. Growing must precede the probing, as it changes both the mask and the
            // slots.
            if ((bucketUsed + 1) * 2 > bucketCapacity && !growBuckets()) return false;
            uint32_t h = hashKey(kind, str(key)) & (uint32_t)(bucketCapacity - 1);
            while (buckets[h].key >= 0) h = (h + 1) & (uint32_t)(bucketCapacity - 1);
            b = &buckets[h];
            b->key = key;
            b->kind = kind;
            b->firstPart = b->lastPart = partIndex;
            b->stamp = 0;
            ++bucketUsed;
            return true;
        }
        parts[b->lastPart].nextInBucket = partIndex;
        b->lastPart = partIndex;
        return true;
    }

    // Empties the rule arrays together, since they index one another and clearing one alone would
    // leave dangling indices. The memory is kept.
    void clearAll() {
        pool.clear();
        simples.clear();
        negated.clear();
        notArgs.clear();
        parts.clear();
        selectors.clear();
        declarations.clear();
        for (int32_t i = 0; i < bucketCapacity; ++i) buckets[i].key = -1;
        bucketUsed = 0;
        universalFirst = universalLast = -1;
        bitCount = 0;
    }

    // ---- Matching ----

    Level *level(int32_t d) {
        // Growing moves the Level records but not their bits blocks, so a Level pointer taken
        // earlier must be fetched again after a call that may grow.
        if (d >= levelCapacity) {
            int32_t grown = levelCapacity ? levelCapacity * 2 : 16;
            while (grown <= d) grown *= 2;
            Level *more = (Level *)reallocate(levels, sizeof(Level) * (size_t)grown);
            if (!more) return nullptr;
            // The new part of the block is raw memory; construction gives it null bits and a
            // childCount of -1 (not yet counted).
            for (int32_t i = levelCapacity; i < grown; ++i) new (&more[i]) Level();
            levels = more;
            levelCapacity = grown;
        }
        Level *l = &levels[d];
        // Made on first use and kept for later elements at the same depth. With no combinator in
        // the sheet words is 0, bits stays null and the loops over the sets do not run.
        if (!l->bits && words > 0) {
            l->bits = (uint64_t *)allocate(sizeof(uint64_t) * 4 * (size_t)words);
            if (!l->bits) return nullptr;
            memset(l->bits, 0, sizeof(uint64_t) * 4 * (size_t)words);
        }
        return l;
    }

    // Bit 70 is bit 6 of word 1: 70 >> 6 is 1 and 70 & 63 is 6.
    static bool test(const uint64_t *set, int32_t bit) { return (set[bit >> 6] >> (bit & 63)) & 1; }

    // :empty: no child element and no character data (white space and
    // CDATA count; comments and processing instructions do not). Content
    // past kMaxEmptyScan bytes counts as something.
    bool isEmpty(XmlParser *parser) {
        if (!parser || parser->hasChildElements()) return false;
        const NodeRecord *n = parser->node(parser->current());
        if (!n) return false;
        // Both ends are inclusive, so last < first means nothing stands between the tags.
        const int32_t first = n->tagEnd + 1, last = n->contentEnd - 1;
        if (last < first) return true;
        // last - first is one less than the length, so content of exactly 4096 bytes is still
        // read. A failed copy counts as not empty.
        if (last - first >= kMaxEmptyScan || !parser->copyValue(first, last, valueBuffer))
            return false;
        // What follows a comment or instruction at `c`; null for anything else.
        auto past = [](const char *c, const char *open, const char *close) -> const char * {
            const size_t n = strlen(open);
            if (strncmp(c, open, n) != 0) return nullptr;
            // An unclosed comment or instruction gives null, and the element then counts as not
            // empty.
            const char *end = strstr(c + n, close);
            return end ? end + strlen(close) : nullptr;
        };
        // Steps over comments and instructions back to back. The first byte that starts neither, a
        // single space included, ends the loop with false; a CDATA section lacks the two dashes of
        // a comment and ends it too.
        for (const char *c = valueBuffer.c_str(); *c;) {
            const char *next = past(c, "<!--", "-->");
            if (!next) next = past(c, "<?", "?>");
            if (!next) return false;
            c = next;
        }
        return true;
    }

    // Whether a compound (its type and simple selectors) matches the
    // element the parser is on.
    bool compoundMatches(int32_t type, const Simple *list, int32_t n, XmlParser *parser,
                         const char *tag, const char *id, const char *classes, const Level &here,
                         int32_t depthHere) {
        // Type names compare case-sensitively, against the name without its prefix.
        if (type >= 0 && strcmp(str(type), tag) != 0) return false;
        const int32_t record = parser ? parser->current() : 0;
        // Turns a count of same-type siblings on one side into a position from 1: with two before
        // it the element is number 3. -1 when the counts are missing, which the callers below
        // treat as no match.
        auto ofType = [&](const Pod<int32_t> &counts) {
            return typesKnown && record > 0 && record < counts.count ? counts[record] + 1 : -1;
        };
        for (int32_t i = 0; i < n; ++i) {
            const Simple &s = list[i];
            switch (s.kind) {
                case kSelId:
                    if (strcmp(str(s.name), id) != 0) return false;
                    break;
                case kSelClass:
                    if (!listIncludes(classes, str(s.name), false)) return false;
                    break;
                case kSelRoot:
                    // The element entered at level 0 is the root.
                    if (depthHere != 0) return false;
                    break;
                case kSelNthChild:
                    // enter has already counted this element, so childIndex is its own position
                    // from 1.
                    if (!nthMatches(s.a, s.b, here.childIndex)) return false;
                    break;
                case kSelNthLastChild:
                case kSelOnlyChild: {
                    // Position from the end: child 4 of 5 gives 5 - 4 + 1 = 2. It means nothing
                    // while childCount is -1, so that is tested before it is used.
                    int32_t fromEnd = here.childCount - here.childIndex + 1;
                    if (s.kind == kSelOnlyChild) {
                        if (here.childCount != 1) return false;
                    } else if (here.childCount < 0 || !nthMatches(s.a, s.b, fromEnd)) {
                        return false;
                    }
                    break;
                }
                case kSelNthOfType:
                case kSelNthLastOfType: {
                    const int32_t index =
                        ofType(s.kind == kSelNthOfType ? typesBefore : typesAfter);
                    if (index < 0 || !nthMatches(s.a, s.b, index)) return false;
                    break;
                }
                case kSelOnlyOfType:
                    // First from both ends means alone of its type; unknown counts give -1 and
                    // fail here too.
                    if (ofType(typesBefore) != 1 || ofType(typesAfter) != 1) return false;
                    break;
                case kSelEmpty:
                    if (!isEmpty(parser)) return false;
                    break;
                case kSelNot:
                    // One matching argument is enough to fail the whole :not(). The recursion goes
                    // one level deep, because readSimple refuses a :not() inside another.
                    for (int32_t k = 0; k < s.value; ++k) {
                        const NotArg &arg = notArgs[s.name + k];
                        if (compoundMatches(arg.type, negated.items + arg.firstSimple,
                                            arg.simpleCount, parser, tag, id, classes, here,
                                            depthHere))
                            return false;
                    }
                    break;
                default: {
                    // An absent attribute fails the selector whatever the operator is.
                    if (!parser || !parser->attribute(valueBuffer, str(s.name))) return false;
                    const char *v = valueBuffer.c_str();
                    const char *w = str(s.value);
                    size_t vn = strlen(v), wn = strlen(w);
                    bool ok = true;
                    switch (s.kind) {
                        case kSelAttrExists: break;
                        case kSelAttrEquals:
                            ok = vn == wn && equalBytes(v, w, vn, s.ignoreCase);
                            break;
                        case kSelAttrIncludes:
                            // A word with white space in it could not be a single item of a list,
                            // so it matches nothing.
                            ok = !strpbrk(w, " \t\n\r\f") && listIncludes(v, w, s.ignoreCase);
                            break;
                        case kSelAttrDash:
                            // The whole value, or a prefix ending at a dash: "en" matches "en" and
                            // "en-US" but not "english". Reading v[wn] is in range because vn > wn
                            // is tested first.
                            ok = (vn == wn || (vn > wn && v[wn] == '-')) &&
                                 equalBytes(v, w, wn, s.ignoreCase);
                            break;
                        case kSelAttrPrefix:
                            // For the prefix, suffix and substring operators an empty operand
                            // matches nothing; without wn > 0 it would match each value.
                            ok = wn > 0 && vn >= wn && equalBytes(v, w, wn, s.ignoreCase);
                            break;
                        case kSelAttrSuffix:
                            // The tail starts vn - wn bytes in: a value of 7 and an operand of 3
                            // compare from byte 4. The length test before it keeps that difference
                            // from wrapping.
                            ok = wn > 0 && vn >= wn && equalBytes(v + vn - wn, w, wn, s.ignoreCase);
                            break;
                        case kSelAttrSubstring: {
                            ok = false;
                            // Written as k + wn <= vn rather than k <= vn - wn, since the unsigned
                            // difference would wrap for a value shorter than the operand.
                            for (size_t k = 0; wn > 0 && k + wn <= vn && !ok; ++k)
                                ok = equalBytes(v + k, w, wn, s.ignoreCase);
                            break;
                        }
                        default: break;
                    }
                    if (!ok) return false;
                    break;
                }
            }
        }
        return true;
    }
};


namespace {

// ---- Parsing -------------------------------------------------------------------

CssTokenType closerOf(CssTokenType open) {
    switch (open) {
        case kCssOpenBrace: return kCssCloseBrace;
        case kCssOpenSquare: return kCssCloseSquare;
        case kCssOpenParen:
        case kCssFunction: return kCssCloseParen;
        default: return kCssEnd;
    }
}

// Consumes the tokens of the block just opened by `open` up to and with its
// closer; returns the closer's offset (the end of the text when there is
// none: an unclosed block ends with the text). Nesting is counted per kind
// of closer; a stray closer of another kind is an ordinary token.
int32_t skipBlock(CssTokenizer &tokens, CssTokenType open) {
    constexpr int kMaxStack = 256;
    CssTokenType stack[kMaxStack];
    // depth counts the closers on the stack, deeper the blocks opened after the stack filled up.
    int32_t depth = 0, deeper = 0;
    stack[depth++] = closerOf(open);
    for (;;) {
        CssToken t = tokens.next();
        if (t.type == kCssEnd) return t.start;
        CssTokenType closer = closerOf(t.type);
        if (closer != kCssEnd) {
            if (depth < kMaxStack)
                stack[depth++] = closer;
            else
                ++deeper;  // past the stack only the count is kept
            continue;
        }
        if (deeper > 0) {
            // Beyond the stack the kinds are unknown, so a closer of whichever kind ends one
            // level.
            if (t.type == kCssCloseBrace || t.type == kCssCloseSquare || t.type == kCssCloseParen)
                --deeper;
            continue;
        }
        // Just the closer on top of the stack pops it. In "( [ ) ] )" the first ) is stray because
        // ] is awaited; ] then pops and the last ) ends the block.
        if (t.type == stack[depth - 1] && --depth == 0) return t.start;
    }
}

bool isOpener(CssTokenType t) { return closerOf(t) != kCssEnd; }

// Consumes tokens from `cur` to the next ';' outside blocks (or the end);
// returns where that ';' (or the end) is.
int32_t skipToSemicolon(CssTokenizer &tokens, CssToken cur) {
    // cur is a token the caller has already read, so it is examined before the next is fetched.
    // The ';' is consumed, which leaves the tokenizer at the start of the next declaration; one
    // inside brackets is passed over with its block.
    for (;;) {
        if (cur.type == kCssEnd || cur.type == kCssSemicolon) return cur.start;
        if (isOpener(cur.type)) skipBlock(tokens, cur.type);
        cur = tokens.next();
    }
}

// The text of a declaration value: its tokens' text with comments left out
// and runs of white space as one space, trimmed, !important taken off.
// `external` tells a url() that names something other than a fragment of
// this document. False for a value that is invalid as a whole.
bool declarationValue(const char *text, int32_t start, int32_t end, Pod<char> &out, bool &important,
                      bool &external, bool &failed) {
    out.clear();
    important = false;
    external = false;
    failed = false;
    struct Span {
        int32_t s, e;
        CssTokenType type;
        bool bang, important;
    };
    // The tokens are gathered first because !important can only be told from the end of the value.
    Pod<Span> spans;
    CssTokenizer tokens(text, end, start);
    for (;;) {
        CssToken t = tokens.next();
        if (t.type == kCssEnd) break;
        if (t.type == kCssBadUrl || t.type == kCssBadString) return false;
        // An unquoted address arrives as one url token, a quoted one as a function token followed
        // by a string; so the search starts inside the token in the first case and after it in the
        // second.
        if (t.type == kCssUrl || (t.type == kCssFunction && cssNameIs(tokens, t, "url"))) {
            int32_t p = t.type == kCssUrl ? t.nameStart : t.end;
            while (p < end && (isWhiteByte(text[p]) || text[p] == '"' || text[p] == '\'')) ++p;
            // Past blanks and quotes a '#' has to come first: url("#g") stays inside the document,
            // url(a.svg#g) does not, and an empty address counts as external.
            if (p >= end || text[p] != '#') external = true;
        }
        Span sp = {t.start, t.end, t.type, t.type == kCssDelim && t.delim == '!',
                   t.type == kCssIdent && cssNameIs(tokens, t, "important")};
        // The assignment inside the negation sets failed and returns false in one step; failed is
        // what tells the caller memory ran out rather than the value being bad.
        if (!spans.push(sp)) return !(failed = true);
    }
    int32_t n = spans.count;
    while (n > 0 && spans[n - 1].type == kCssWhitespace) --n;
    // Looks backwards for '!', optional white space, then the word. In "red ! important" k moves
    // back to the '!', n is cut there and the space before it is trimmed, leaving "red".
    if (n > 0 && spans[n - 1].important) {
        int32_t k = n - 2;
        while (k >= 0 && spans[k].type == kCssWhitespace) --k;
        // Without the '!' the word is ordinary value text and stays.
        if (k >= 0 && spans[k].bang) {
            important = true;
            n = k;
            while (n > 0 && spans[n - 1].type == kCssWhitespace) --n;
        }
    }
    int32_t first = 0;
    while (first < n && spans[first].type == kCssWhitespace) ++first;
    for (int32_t i = first; i < n; ++i) {
        if (spans[i].bang) return false;  // a '!' left anywhere else
        if (spans[i].type == kCssWhitespace) {
            if (!out.push(' ')) return !(failed = true);
            continue;
        }
        for (int32_t k = spans[i].s; k < spans[i].e; ++k)
            if (!out.push(text[k])) return !(failed = true);
    }
    if (!out.push(0)) return !(failed = true);
    // A count of 1 is the terminator alone: an empty value is invalid.
    return out.count > 1;
}

// The declarations of text[start, end): `take(row, important, value)` for
// each of a presentation property (row -1: the transform) whose value names
// nothing outside the document. False only when memory ran out or `take`
// failed.
template <typename Take>
bool parseDeclarations(const char *text, int32_t start, int32_t end,
                       const AttributeRegistry *registry, Take take) {
    CssTokenizer tokens(text, end, start);
    Pod<char> value;
    // One declaration per turn. The bad ones are skipped up to their ';' and reading goes on, so
    // one mistake does not lose the rest of the block.
    for (;;) {
        CssToken t = tokens.next();
        if (t.type == kCssEnd) return true;
        if (t.type == kCssWhitespace || t.type == kCssSemicolon) continue;
        if (t.type == kCssAtKeyword) {  // skipped with its block
            for (;;) {
                CssToken u = tokens.next();
                // An at-rule ends at a ';' or after its brace block, whichever comes first.
                if (u.type == kCssEnd || u.type == kCssSemicolon) break;
                if (u.type == kCssOpenBrace) {
                    skipBlock(tokens, u.type);
                    break;
                }
                if (isOpener(u.type)) skipBlock(tokens, u.type);
            }
            continue;
        }
        if (t.type != kCssIdent) {  // a bad declaration: skipped to its ';'
            skipToSemicolon(tokens, t);
            continue;
        }
        CssToken u = tokens.next();
        while (u.type == kCssWhitespace) u = tokens.next();
        if (u.type != kCssColon) {
            skipToSemicolon(tokens, u);
            continue;
        }
        int32_t valueStart = u.end;
        // The value is consumed before the name is judged, so each continue below resumes at the
        // next declaration.
        int32_t valueEnd = skipToSemicolon(tokens, tokens.next());
        char name[kAttributeNameField];
        if (!tokens.decode(t, name, sizeof name)) continue;
        AttributeId id = attributeIdOf(registry, name);
        // The marker shorthand sets all three markers.
        const bool shorthand = strcmp(name, "marker") == 0;
        // Chosen in order: transform has no row in the property table and uses -1, a presentation
        // attribute uses its own row, the marker shorthand starts with marker-start, and other
        // names are ignored.
        int row;
        if (id == kAttrTransform)
            row = -1;
        else if (isPresentationAttribute(id))
            row = rowIndexOf(id);
        else if (shorthand)
            row = rowIndexOf(kAttrMarkerStart);
        else
            continue;
        bool important, external, failed;
        if (!declarationValue(text, valueStart, valueEnd, value, important, external, failed)) {
            if (failed) return false;
            continue;
        }
        // Judged per declaration: one that points outside the document is dropped and its
        // neighbours still apply.
        if (external) continue;  // nothing is loaded from elsewhere
        if (!take(row, important, value.items)) return false;
        // The start marker was taken just above; the same value goes to the middle and end markers
        // with the same importance.
        if (shorthand && (!take(rowIndexOf(kAttrMarkerMid), important, value.items) ||
                          !take(rowIndexOf(kAttrMarkerEnd), important, value.items)))
            return false;
    }
}

// Compares a length-bounded word with a terminated one, ignoring case.
bool wordIs(const char *s, size_t n, const char *word) {
    return strlen(word) == n && equalBytes(s, word, n, true);
}

// One media query: [not|only] type [and (feature)]... | (feature) [and ...].
bool queryApplies(const char *text, int32_t start, int32_t end, int32_t width, int32_t height) {
    CssTokenizer tokens(text, end, start);
    // result gathers whether the conditions hold, while negate is applied at the very end. A
    // failed condition does not stop the reading, because a syntax error further on must give
    // false even after "not".
    bool negate = false, result = true, sawType = false, expectAnd = false;
    for (;;) {
        CssToken t = tokens.next();
        if (t.type == kCssEnd) break;
        if (t.type == kCssWhitespace) continue;
        if (t.type == kCssIdent) {
            const char *n = text + t.nameStart;
            size_t len = (size_t)(t.nameEnd - t.nameStart);
            if (expectAnd) {
                // After a type or a feature nothing but "and" may follow.
                if (!wordIs(n, len, "and")) return false;
                expectAnd = false;
                continue;
            }
            if (!sawType && wordIs(n, len, "not")) {
                negate = true;
                continue;
            }
            // "only" changes nothing about the outcome and is passed over.
            if (!sawType && wordIs(n, len, "only")) continue;
            if (sawType) return false;
            sawType = true;
            // Other media types, such as print, are valid but do not hold, so "not print" applies.
            if (!wordIs(n, len, "all") && !wordIs(n, len, "screen")) result = false;
            expectAnd = true;
            continue;
        }
        if (t.type == kCssOpenParen && !expectAnd) {
            // (name: value)
            int32_t inner = tokens.position();
            // Moves the outer tokenizer past the closing parenthesis; a second one then reads the
            // text between the two.
            int32_t close = skipBlock(tokens, kCssOpenParen);
            CssTokenizer f(text, close, inner);
            CssToken name = f.next();
            while (name.type == kCssWhitespace) name = f.next();
            CssToken colon = f.next();
            while (colon.type == kCssWhitespace) colon = f.next();
            CssToken v = f.next();
            while (v.type == kCssWhitespace) v = f.next();
            bool holds = false;
            if (name.type == kCssIdent && colon.type == kCssColon &&
                (v.type == kCssNumber || (v.type == kCssDimension && cssNameIs(f, v, "px")))) {
                // The limit is in thousandths, so the size is scaled by 1000 below: at a width of
                // 600, min-width: 600.5px compares 600000 >= 600500 and fails.
                int64_t limit = v.milli;
                bool minimum = false, maximum = false;
                const char *n = text + name.nameStart;
                size_t len = (size_t)(name.nameEnd - name.nameStart);
                // len > 4 asks for at least one character after the prefix.
                if (len > 4 && equalBytes(n, "min-", 4, true)) minimum = true, n += 4, len -= 4;
                if (len > 4 && equalBytes(n, "max-", 4, true)) maximum = true, n += 4, len -= 4;
                // -1 marks a feature other than width and height; it skips the comparison and
                // leaves holds false.
                int64_t size = (int64_t)(wordIs(n, len, "width")    ? width
                                         : wordIs(n, len, "height") ? height
                                                                    : -1);
                if (size >= 0) size *= 1000;
                if (size >= 0)
                    holds = minimum ? size >= limit : maximum ? size <= limit : size == limit;
            }
            if (!holds) result = false;
            // A query may begin with a feature and have no type at all, so the feature counts as
            // the type from here on.
            sawType = true;
            expectAnd = true;
            continue;
        }
        return false;  // anything else makes the query false
    }
    if (!sawType) return !negate && false;
    // "not screen and (min-width: 600px)" at a width of 500: the feature fails, result is false,
    // and the negation makes the query apply.
    return negate ? !result : result;
}

}  // namespace

// Splits the list at commas outside brackets and applies when at least one query does: "print,
// screen" holds through its second half. A null text means no condition.
bool StyleSheet::mediaApplies(const char *text, int32_t length, int32_t width, int32_t height) {
    if (!text) return true;
    // An empty list is "all"; otherwise any query of the comma list.
    bool any = false, empty = true;
    int32_t from = 0;
    CssTokenizer tokens(text, length);
    for (;;) {
        CssToken t = tokens.next();
        if (t.type != kCssWhitespace && t.type != kCssEnd && t.type != kCssComma) empty = false;
        if (t.type == kCssEnd || t.type == kCssComma) {
            if (queryApplies(text, from, t.start, width, height)) any = true;
            if (t.type == kCssEnd) break;
            from = t.end;
            continue;
        }
        if (isOpener(t.type)) skipBlock(tokens, t.type);
    }
    // queryApplies gives false for a query with nothing in it, so the empty list needs its own
    // flag to count as applying.
    return empty || any;
}

StyleSheet::StyleSheet() : impl_(new Impl()) {}
StyleSheet::~StyleSheet() { delete impl_; }

// Gives up on style sheets for the document: rules from earlier sheets are dropped too, and
// refused_ makes later calls to add fail. why is null when memory ran out. Returns false so that
// callers can return its result directly.
bool StyleSheet::failed(const char *why) {
    if (impl_) impl_->clearAll();
    selectorCount_ = 0;
    refused_ = true;
    notice_ = why;
    return false;
}

namespace {

// Reads the simple selector that starts with token `t` (not a type or
// universal selector): an id, class, attribute selector or pseudo-class,
// and for a :not() its argument list (`allowNot` false inside one). `weight`
// gets its specificity: 2 an id, 1 a class, attribute or pseudo-class, and
// for :not() the most specific of its arguments as ids << 20 | classes << 10
// | types with `negation` set. False for an invalid or unsupported one.
bool readSimple(StyleSheet::Impl &m, CssTokenizer &tokens, const char *text, CssToken t,
                bool allowNot, Simple &s, uint32_t &weight, bool &negation, bool &tooDeep,
                bool &noMemory);

bool readNotArguments(StyleSheet::Impl &m, CssTokenizer &tokens, const char *text, Simple &s,
                      uint32_t &weight, bool &tooDeep, bool &noMemory) {
    char name[512];
    s.kind = kSelNot;
    // The arguments go to the end of notArgs, so this index and the count in value describe one
    // unbroken run.
    s.name = m.notArgs.count;
    s.value = 0;
    weight = 0;
    NotArg arg = {-1, m.negated.count, 0};
    uint32_t ids = 0, classes = 0, types = 0;
    bool open = false;  // a compound has begun
    // Closes the current argument. Nothing read since the last comma is an error, which refuses
    // ":not()", "a,,b" and a trailing comma.
    auto finish = [&]() -> bool {
        if (!open) return false;
        if (s.value >= kMaxSimpleSelectors) {
            tooDeep = true;
            return false;
        }
        if (!m.notArgs.push(arg)) return !(noMemory = true);
        ++s.value;
        // The same packing as a selector's specificity, so the largest number is the most specific
        // argument: of "#a" and ".b.c" the first wins, 1 << 20 against 2 << 10.
        const uint32_t w = ids << 20 | classes << 10 | types;
        if (w > weight) weight = w;
        // The next argument's simple selectors begin where this one's ended.
        arg = {-1, m.negated.count, 0};
        ids = classes = types = 0;
        open = false;
        return true;
    };
    bool spaced = false;  // white space after the compound: only ',' or ')' may follow
    for (;;) {
        CssToken t = tokens.next();
        if (t.type == kCssWhitespace) {
            // Leading white space is harmless, because open is still false then.
            spaced = open;
            continue;
        }
        if (t.type == kCssCloseParen) return finish();
        if (t.type == kCssComma) {
            if (!finish()) return false;
            spaced = false;
            continue;
        }
        if (t.type == kCssEnd || spaced) return false;  // unclosed, or a combinator
        if (t.type == kCssIdent || (t.type == kCssDelim && t.delim == '*')) {
            // A type or * has to come first in its compound.
            if (open) return false;
            if (t.type == kCssIdent) {
                if (!tokens.decode(t, name, sizeof name)) return false;
                arg.type = m.addString(name, strlen(name));
                if (arg.type < 0) return !(noMemory = true);
                ++types;
            }
            open = true;
            continue;
        }
        Simple inner = {kSelId, false, -1, -1, 0, 1};
        uint32_t w = 0;
        bool negation = false;
        // Passing false for allowNot keeps this from recursing and keeps each argument's run in
        // negated unbroken.
        if (!readSimple(m, tokens, text, t, false, inner, w, negation, tooDeep, noMemory))
            return false;
        if (arg.simpleCount >= kMaxSimpleSelectors) {
            tooDeep = true;
            return false;
        }
        if (!m.negated.push(inner)) return !(noMemory = true);
        ++arg.simpleCount;
        (w == 2 ? ids : classes) += 1;
        open = true;
    }
}

bool readSimple(StyleSheet::Impl &m, CssTokenizer &tokens, const char *text, CssToken t,
                bool allowNot, Simple &s, uint32_t &weight, bool &negation, bool &tooDeep,
                bool &noMemory) {
    char name[512];
    // Returns -1 on failure and sets noMemory; the range test at the end of this function turns
    // that into a false result for names.
    auto store = [&](const char *v) {
        int32_t at = m.addString(v, strlen(v));
        if (at < 0) noMemory = true;
        return at;
    };
    auto nextSolid = [&]() {
        CssToken u = tokens.next();
        while (u.type == kCssWhitespace) u = tokens.next();
        return u;
    };
    weight = 1;
    negation = false;
    if (t.type == kCssHash) {
        // Just a hash whose text could be an identifier names an id; #1a does not.
        if (!t.idHash || !tokens.decode(t, name, sizeof name)) return false;
        s.kind = kSelId;
        s.name = store(name);
        weight = 2;
    } else if (t.type == kCssDelim && t.delim == '.') {
        // next rather than nextSolid: no white space may stand between the dot and the name.
        CssToken u = tokens.next();
        if (u.type != kCssIdent || !tokens.decode(u, name, sizeof name)) return false;
        s.kind = kSelClass;
        s.name = store(name);
    } else if (t.type == kCssOpenSquare) {
        // Inside the brackets white space is allowed around the name, the operator and the value.
        CssToken u = nextSolid();
        if (u.type != kCssIdent || !tokens.decode(u, name, sizeof name)) return false;
        s.kind = kSelAttrExists;
        s.name = store(name);
        u = nextSolid();
        if (u.type == kCssDelim) {
            char op = u.delim;
            if (op != '=') {
                // The two characters of an operator must touch: "[a ~= b]" is read, "[a ~ = b]" is
                // refused.
                CssToken eq = tokens.next();
                if (eq.type != kCssDelim || eq.delim != '=') return false;
            }
            switch (op) {
                case '=': s.kind = kSelAttrEquals; break;
                case '~': s.kind = kSelAttrIncludes; break;
                case '|': s.kind = kSelAttrDash; break;
                case '^': s.kind = kSelAttrPrefix; break;
                case '$': s.kind = kSelAttrSuffix; break;
                case '*': s.kind = kSelAttrSubstring; break;
                default: return false;
            }
            u = nextSolid();
            if (u.type != kCssIdent && u.type != kCssString) return false;
            if (!tokens.decode(u, name, sizeof name)) return false;
            s.value = store(name);
            if (s.value < 0) return false;
            u = nextSolid();
            // An optional flag after the value: i ignores case, s keeps the case-sensitive
            // comparison that is the default.
            if (u.type == kCssIdent && (cssNameIs(tokens, u, "i") || cssNameIs(tokens, u, "s"))) {
                s.ignoreCase = cssNameIs(tokens, u, "i");
                u = nextSolid();
            }
        }
        if (u.type != kCssCloseSquare) return false;
    } else if (t.type == kCssColon) {
        CssToken u = tokens.next();
        // The structural pseudo-classes, as names and as functions of an+b;
        // dynamic or unknown ones drop the rule.
        static const struct {
            const char *name;
            SimpleKind kind;
            bool function;
        } kPseudo[] = {{"first-child", kSelNthChild, false},
                       {"last-child", kSelNthLastChild, false},
                       {"only-child", kSelOnlyChild, false},
                       {"first-of-type", kSelNthOfType, false},
                       {"last-of-type", kSelNthLastOfType, false},
                       {"only-of-type", kSelOnlyOfType, false},
                       {"empty", kSelEmpty, false},
                       {"root", kSelRoot, false},
                       {"nth-child", kSelNthChild, true},
                       {"nth-last-child", kSelNthLastChild, true},
                       {"nth-of-type", kSelNthOfType, true},
                       {"nth-last-of-type", kSelNthLastOfType, true}};
        // Handled ahead of the table, as its argument is a list of compounds and not an+b.
        if (u.type == kCssFunction && cssNameIs(tokens, u, "not")) {
            if (!allowNot) return false;
            negation = true;
            return readNotArguments(m, tokens, text, s, weight, tooDeep, noMemory);
        }
        if (u.type != kCssIdent && u.type != kCssFunction) return false;  // pseudo-elements
        // The spelling has to fit too: first-child without parentheses, nth-child with them. The
        // names without an argument keep the 0 and 1 the caller put in a and b.
        bool known = false;
        for (const auto &k : kPseudo)
            if (!known && k.function == (u.type == kCssFunction) && cssNameIs(tokens, u, k.name)) {
                s.kind = k.kind;
                known = true;
            }
        if (!known) return false;
        if (u.type == kCssFunction) {
            // skipBlock finds the matching parenthesis, and the raw text between is copied out for
            // parseAnPlusB. A text of 512 bytes or more is refused, so the terminator fits.
            int32_t argStart = tokens.position();
            int32_t close = skipBlock(tokens, kCssFunction);
            size_t n = (size_t)(close - argStart);
            if (n >= sizeof name) return false;
            memcpy(name, text + argStart, n);
            name[n] = 0;
            if (!parseAnPlusB(name, s.a, s.b)) return false;
        }
        // Tell enter and countSiblingTypes that their counting is needed.
        if (s.kind == kSelNthLastChild || s.kind == kSelOnlyChild) m.usesLastChild = true;
        if (s.kind == kSelNthOfType || s.kind == kSelNthLastOfType || s.kind == kSelOnlyOfType)
            m.usesOfType = true;
    } else {
        return false;
    }
    // Catches a name that could not be stored; the kinds from kSelRoot on have no name to check.
    if ((s.kind == kSelId || s.kind == kSelClass || s.kind >= kSelAttrExists) &&
        s.kind < kSelRoot && s.name < 0)
        return false;
    return true;
}

// One complex selector of text[start, end) into parts, rightmost first.
// False for an invalid selector; `tooDeep` tells one past the bounds.
bool parseSelector(StyleSheet::Impl &m, const char *text, int32_t start, int32_t end, Selector &out,
                   bool &tooDeep, bool &noMemory) {
    // Compounds are read left to right into temp and written to parts in reverse at the end. An
    // error may leave simples and pool text behind; addRule cuts them off again.
    CssTokenizer tokens(text, end, start);
    struct Temp {
        int32_t type;
        int32_t firstSimple, simpleCount;
        Combinator left;  // between this compound and the one before it
    };
    Temp temp[kMaxSelectorDepth];
    int32_t count = 0;
    bool inCompound = false;
    Combinator pending = kCombNone;
    uint32_t ids = 0, classes = 0, types = 0;
    char name[512];
    // Opens a compound whose simple selectors start at the current end of simples. The one after
    // it must have a combinator on its left.
    auto beginCompound = [&](int32_t type) -> bool {
        if (count > 0 && pending == kCombNone) return false;
        if (count >= kMaxSelectorDepth) {
            tooDeep = true;
            return false;
        }
        temp[count] = {type, m.simples.count, 0, count == 0 ? kCombNone : pending};
        ++count;
        pending = kCombNone;
        inCompound = true;
        return true;
    };
    auto addSimple = [&](const Simple &s) -> bool {
        // A compound without a type, such as ".a", opens here with -1 for any type.
        if (!inCompound && !beginCompound(-1)) return false;
        if (temp[count - 1].simpleCount >= kMaxSimpleSelectors) {
            tooDeep = true;
            return false;
        }
        if (!m.simples.push(s)) return !(noMemory = true);
        ++temp[count - 1].simpleCount;
        return true;
    };
    CssToken t = tokens.next();
    for (;;) {
        if (t.type == kCssEnd) break;
        if (t.type == kCssWhitespace) {
            if (inCompound) {
                // White space counts as a descendant combinator for now. An explicit one may
                // replace it, and at the end of the text it means nothing.
                inCompound = false;
                pending = kCombDescendant;
            }
            t = tokens.next();
            continue;
        }
        if (t.type == kCssDelim && (t.delim == '>' || t.delim == '+' || t.delim == '~')) {
            // Refuses a leading combinator and two in a row such as "a > > b". A pending
            // descendant is just the white space before this one and gives way.
            if (count == 0 || (pending != kCombNone && pending != kCombDescendant)) return false;
            pending = t.delim == '>' ? kCombChild : t.delim == '+' ? kCombAdjacent : kCombSibling;
            inCompound = false;
            t = tokens.next();
            continue;
        }
        if (t.type == kCssIdent || (t.type == kCssDelim && t.delim == '*')) {
            if (inCompound) return false;
            int32_t type = -1;
            if (t.type == kCssIdent) {
                if (!tokens.decode(t, name, sizeof name)) return false;
                type = m.addString(name, strlen(name));
                if (type < 0) return !(noMemory = true);
                ++types;
            }
            // One token is read ahead to look for '|', then handed to the loop through t so that
            // it is not lost.
            CssToken u = tokens.next();
            if (u.type == kCssDelim && u.delim == '|') return false;  // namespaces: unsupported
            if (!beginCompound(type)) return false;
            t = u;
            continue;
        }
        Simple s = {kSelId, false, -1, -1, 0, 1};
        uint32_t weight = 0;
        bool negation = false;
        if (!readSimple(m, tokens, text, t, true, s, weight, negation, tooDeep, noMemory))
            return false;
        // The packed weight of a :not() is taken apart again and added to the three counts: the
        // :not() itself adds nothing beyond its most specific argument.
        if (negation) {
            ids += weight >> 20;
            classes += (weight >> 10) & 1023;
            types += weight & 1023;
        } else {
            (weight == 2 ? ids : classes) += 1;
        }
        if (!addSimple(s)) return false;
        t = tokens.next();
    }
    // Nothing read, or a combinator with no compound after it. Trailing white space leaves a
    // pending descendant and is accepted.
    if (count == 0 || (pending != kCombNone && pending != kCombDescendant)) return false;
    out.firstPart = m.parts.count;
    // "a > b c" is stored as c, b, a: c carries the descendant combinator, b the child one and a
    // none. bit, selector and nextInBucket stay -1 until addRule knows the whole list is valid.
    for (int32_t i = count - 1; i >= 0; --i) {
        Part p = {temp[i].type, temp[i].firstSimple, temp[i].simpleCount, temp[i].left, -1, -1, -1};
        if (!m.parts.push(p)) return !(noMemory = true);
    }
    out.partCount = count;
    // Keeps each count within its ten bits, so that 1030 classes weigh 1023 instead of carrying
    // into the ids.
    auto cap = [](uint32_t v) { return v > 1023 ? 1023u : v; };
    // "#a .b rect" gives 1048576 + 1024 + 1 = 1049601.
    out.specificity = cap(ids) << 20 | cap(classes) << 10 | cap(types);
    return true;
}

}  // namespace

bool StyleSheet::add(const char *text, int32_t length, int32_t viewWidth, int32_t viewHeight,
                     const AttributeRegistry *registry) {
    if (!impl_) return false;
    if (refused_) return false;
    if (!text || length <= 0) return true;
    // The total over the sheets added so far, so the limit holds for the document and not for one
    // sheet.
    bytes_ += length;
    if (bytes_ > kMaxStyleSheetBytes) return failed(kStyleTooLargeText);
    CssTokenizer tokens(text, length);
    // The sheet's own text is kept: declarations and selectors point into
    // the pool, not into it.
    return parseRules(tokens, length, viewWidth, viewHeight, registry, 0);
}

// The rules of [tokens.position(), end): qualified rules and at-rules.
bool StyleSheet::parseRules(CssTokenizer &tokens, int32_t end, int32_t viewWidth,
                            int32_t viewHeight, const AttributeRegistry *registry,
                            int32_t nesting) {
    const char *text = tokens.text();
    for (;;) {
        if (tokens.position() >= end) return true;
        CssToken t = tokens.next();
        if (t.type == kCssEnd || t.start >= end) return true;
        // The comment markers of old HTML style blocks may stand between rules and are ignored.
        if (t.type == kCssWhitespace || t.type == kCssCdo || t.type == kCssCdc) continue;
        if (t.type == kCssAtKeyword) {
            // @media applies its rules when its queries hold; every other
            // at-rule (@import, @font-face, @namespace ...) is skipped with
            // its block, so nothing is ever loaded through one.
            bool media = cssNameIs(tokens, t, "media");
            int32_t preludeStart = t.end;
            for (;;) {
                CssToken u = tokens.next();
                // An at-rule without a block, such as @import, ends at its ';'.
                if (u.type == kCssEnd || u.type == kCssSemicolon) break;
                if (u.type != kCssOpenBrace) {
                    if (isOpener(u.type)) skipBlock(tokens, u.type);
                    continue;
                }
                // A copy runs ahead to find the closing brace while tokens stays just behind the
                // opening one, where the inner rules begin.
                CssTokenizer after = tokens;
                int32_t close = skipBlock(after, kCssOpenBrace);
                // Beyond the nesting limit a block is skipped like one whose query does not hold.
                if (media && nesting < kMaxMediaNesting &&
                    mediaApplies(text + preludeStart, u.start - preludeStart, viewWidth,
                                 viewHeight)) {
                    CssTokenizer inner(text, close, tokens.position());
                    if (!parseRules(inner, close, viewWidth, viewHeight, registry, nesting + 1))
                        return false;
                }
                // Resumes behind the block whether or not its rules were read.
                tokens = after;
                break;
            }
            continue;
        }
        // A qualified rule: the prelude up to '{', then its block.
        int32_t preludeStart = t.start;
        CssToken u = t;
        // Blocks in the prelude are skipped whole, so a brace inside brackets is not taken for the
        // start of the declarations.
        while (u.type != kCssEnd && u.type != kCssOpenBrace) {
            if (isOpener(u.type)) skipBlock(tokens, u.type);
            u = tokens.next();
        }
        if (u.type == kCssEnd) return true;  // a prelude without a block is dropped
        int32_t preludeEnd = u.start;
        int32_t blockStart = u.end;
        int32_t blockEnd = skipBlock(tokens, kCssOpenBrace);
        // A merely invalid rule returns true from addRule; false means the sheet has been refused,
        // and reading stops.
        if (!addRule(text, preludeStart, preludeEnd, blockStart, blockEnd, registry)) return false;
    }
}

bool StyleSheet::addRule(const char *text, int32_t preludeStart, int32_t preludeEnd,
                         int32_t blockStart, int32_t blockEnd, const AttributeRegistry *registry) {
    Impl &m = *impl_;
    // The sizes to cut back to if a selector of the list turns out invalid.
    int32_t selectorsBefore = m.selectors.count, partsBefore = m.parts.count,
            simplesBefore = m.simples.count, poolBefore = m.pool.count,
            negatedBefore = m.negated.count, notArgsBefore = m.notArgs.count;
    // The selector list: every selector must be valid, or none applies.
    bool valid = true, tooDeep = false;
    CssTokenizer scan(text, preludeEnd, preludeStart);
    int32_t from = preludeStart;
    for (;;) {
        CssToken c = scan.next();
        if (c.type != kCssEnd && c.type != kCssComma) {
            // Keeps the commas inside :not(a, b) from splitting the list.
            if (isOpener(c.type)) skipBlock(scan, c.type);
            continue;
        }
        Selector s = {0, 0, 0, 0, 0};
        bool noMemory = false;
        if (!parseSelector(m, text, from, c.start, s, tooDeep, noMemory)) {
            if (noMemory) return failed(nullptr);
            valid = false;
            break;
        }
        if (m.selectors.count >= kMaxStyleRules) return failed(kStyleTooManyRulesText);
        if (!m.selectors.push(s)) return failed(nullptr);
        if (c.type == kCssEnd) break;
        from = c.end;
    }
    if (!valid) {
        // Cutting the counts is enough: buckets and bits are handed out after the whole list has
        // passed, so nothing refers to the removed entries yet.
        m.selectors.count = selectorsBefore;
        m.parts.count = partsBefore;
        m.simples.count = simplesBefore;
        m.negated.count = negatedBefore;
        m.notArgs.count = notArgsBefore;
        m.pool.count = poolBefore;
        // Leaves a notice but keeps the sheet going; just this rule is lost.
        if (tooDeep) notice_ = kStyleTooDeepText;
        return true;
    }
    int32_t firstDeclaration = m.declarations.count;
    bool ok = parseDeclarations(
        text, blockStart, blockEnd, registry, [&](int row, bool important, const char *value) {
            // Reaching the limit and running out of memory both return false; the count compared
            // after the call tells them apart and picks the notice.
            if (m.declarations.count >= kMaxStyleDeclarations) return false;
            Declaration d = {(int16_t)row, important, m.addString(value, strlen(value))};
            return d.value >= 0 && m.declarations.push(d);
        });
    if (!ok)
        return failed(m.declarations.count >= kMaxStyleDeclarations ? kStyleTooManyRulesText
                                                                    : nullptr);
    for (int32_t i = selectorsBefore; i < m.selectors.count; ++i) {
        Selector &s = m.selectors[i];
        s.firstDeclaration = firstDeclaration;
        s.declarationCount = m.declarations.count - firstDeclaration;
        // Part 0 is the rightmost and completes the selector; the others get a bit. In "g > rect"
        // the part for rect names the selector and the one for g gets the bit that rect will test.
        for (int32_t k = 0; k < s.partCount; ++k) {
            Part &p = m.parts[s.firstPart + k];
            if (k == 0) {
                p.selector = i;
            } else {
                if (m.bitCount >= kMaxCombinedParts) return failed(kStyleTooManyRulesText);
                p.bit = m.bitCount++;
            }
            if (!m.addToBucket(s.firstPart + k)) return failed(nullptr);
        }
    }
    selectorCount_ = m.selectors.count;
    return true;
}

// ---- Matching ----------------------------------------------------------------------

namespace {

// Sorts ascending, so the strongest selector is applied last and overwrites the others. Equal
// weights go by index, which follows source order across the sheets since they share one array.
int compareMatched(const void *a, const void *b, void *sheet) {
    const StyleSheet::Impl *m = (const StyleSheet::Impl *)sheet;
    int32_t x = *(const int32_t *)a, y = *(const int32_t *)b;
    uint32_t sx = m->selectors[x].specificity, sy = m->selectors[y].specificity;
    if (sx != sy) return sx < sy ? -1 : 1;
    return x < y ? -1 : x > y ? 1 : 0;  // source order
}

}  // namespace

void StyleSheet::enter(XmlParser *parser, const char *rawTag, Element *element, Engine *engine) {
    Impl &m = *impl_;
    // Raised before the early returns, because leave lowers it in each case and the two must
    // balance.
    ++m.depth;
    // The locks of the element handled before must not carry over to this one.
    if (engine) engine->styleLocks = StyleLocks();
    if (m.broken || m.depth >= kMaxNestingDepth + 2) return;
    char tag[kMaxNameLength + 1];
    size_t tagLength = rawTag ? strlen(rawTag) : 0;
    if (tagLength > kMaxNameLength) tagLength = 0;
    memcpy(tag, rawTag ? localName(rawTag) : "", 1);
    if (rawTag) {
        const char *local = localName(rawTag);
        tagLength = strlen(local);
        // A name too long for the buffer becomes empty, so its type is not looked up; selectors
        // without a type can still match.
        if (tagLength > kMaxNameLength) tagLength = 0;
        memcpy(tag, local, tagLength);
    }
    tag[tagLength] = 0;
    // 65 bits need two words: (65 + 63) / 64 = 2. With no combined part this stays 0 and the sets
    // are unused.
    if (m.words == 0) m.words = (m.bitCount + 63) / 64;
    const int32_t d = m.depth, w = m.words;
    // The deeper level first: making it may move the array.
    Level *next = m.level(d + 1);
    // Fetched after the deeper level, for the reason above; parent is taken later still, when the
    // array no longer moves in this call.
    Level *here = next ? m.level(d) : nullptr;
    if (!here || !next) {
        m.broken = true;  // out of memory: no element is styled from here on
        return;
    }
    Level *parent = d > 0 ? &m.levels[d - 1] : nullptr;
    uint64_t *self = here->bits, *anc = self + w, *prev = self + 2 * w, *seen = self + 3 * w;
    // self still holds the parts matched by the previous sibling. They become prev and join seen
    // before self is reused for this element.
    if (here->childIndex > 0) {
        for (int32_t i = 0; i < w; ++i) {
            prev[i] = self[i];
            seen[i] |= self[i];
        }
    }
    for (int32_t i = 0; i < w; ++i) self[i] = 0;
    ++here->childIndex;
    // This element's children start a fresh level.
    next->childIndex = 0;
    next->childCount = -1;
    // Clears prev and seen of the children's level, left over from another parent. self is cleared
    // when a child enters, and anc is written at the end of that call.
    if (next->bits)
        for (int32_t i = 2 * w; i < 4 * w; ++i) next->bits[i] = 0;
    // Counted once per parent: the result stays in the level for the remaining siblings until
    // another parent resets it to -1.
    if (m.usesLastChild && here->childCount < 0 && parser) {
        const NodeRecord *r = parser->node(parser->current());
        const NodeRecord *p = r ? parser->node(r->parent) : nullptr;
        int32_t count = 0;
        for (int32_t c = p ? p->firstChild : 0; c; c = parser->node(c)->nextSibling) ++count;
        here->childCount = count;
    }
    const char *id = parser && parser->attribute(m.idBuffer, "id") ? m.idBuffer.c_str() : "";
    const char *classes =
        parser && parser->attribute(m.classBuffer, "class") ? m.classBuffer.c_str() : "";

    m.matched.clear();
    // Makes the bucket marks of earlier elements out of date without touching the buckets.
    ++m.stamp;
    bool outOfMemory = false;
    // Tries the parts of one chain. Their order does not matter: a combinator looks at the sets of
    // the parent or of earlier siblings, and not at the self being filled here.
    auto visit = [&](int32_t first) {
        for (int32_t pi = first; pi >= 0; pi = m.parts[pi].nextInBucket) {
            const Part &p = m.parts[pi];
            if (!m.compoundMatches(p.type, m.simples.items + p.firstSimple, p.simpleCount, parser,
                                   tag, id, classes, *here, d))
                continue;
            if (p.combinator != kCombNone) {
                // The left neighbour's bit stands for the whole chain further left, so one test
                // settles the combinator.
                int32_t bit = m.parts[pi + 1].bit;
                bool ok = false;
                switch (p.combinator) {
                    // Any ancestor: the parent's anc includes the parent itself. The child case
                    // below looks at the parent's self alone.
                    case kCombDescendant: ok = parent && Impl::test(parent->bits + w, bit); break;
                    case kCombChild: ok = parent && Impl::test(parent->bits, bit); break;
                    // prev covers the sibling directly before, seen all earlier ones.
                    case kCombAdjacent: ok = Impl::test(prev, bit); break;
                    case kCombSibling: ok = Impl::test(seen, bit); break;
                    case kCombNone: break;
                }
                if (!ok) continue;
            }
            if (p.selector >= 0) {
                if (!m.matched.push(p.selector)) outOfMemory = true;
            } else {
                // A left-hand part has matched; children and later siblings will look for this
                // bit.
                self[p.bit >> 6] |= (uint64_t)1 << (p.bit & 63);
            }
        }
    };
    auto visitKey = [&](KeyKind kind, const char *key) {
        Bucket *b = m.findBucket(kind, key);
        // A class written twice would otherwise collect its selectors twice.
        if (!b || b->stamp == m.stamp) return;
        b->stamp = m.stamp;
        visit(b->firstPart);
    };
    if (*id) visitKey(kKeyId, id);
    if (*classes) {
        char word[512];
        for (const char *p = classes;;) {
            while (isWhiteByte(*p)) ++p;
            if (!*p) break;
            const char *q = p;
            while (*q && !isWhiteByte(*q)) ++q;
            // Longer words are not looked up. Class names in selectors are decoded into a buffer
            // of the same size.
            if ((size_t)(q - p) < sizeof word) {
                memcpy(word, p, (size_t)(q - p));
                word[q - p] = 0;
                visitKey(kKeyClass, word);
            }
            p = q;
        }
    }
    if (*tag) visitKey(kKeyType, tag);
    visit(m.universalFirst);
    // Written after the matching, when self is complete; this is what lets a descendant test look
    // no further than the parent.
    for (int32_t i = 0; i < w; ++i) anc[i] = self[i] | (parent ? parent->bits[w + i] : 0);
    if (outOfMemory || !element || m.matched.count == 0 || !engine) {
        // The element is recorded even when nothing matched, because its style attribute and
        // attributeMaySet depend on it.
        if (engine) engine->styleLocks.element = element;
        return;
    }
    qsort_r(m.matched.items, (size_t)m.matched.count, sizeof(int32_t), compareMatched, &m);
    StyleLocks &locks = engine->styleLocks;
    locks.element = element;
    // Normal declarations first, important ones second, so an important one wins over a normal one
    // of higher specificity.
    for (int pass = 0; pass < 2; ++pass) {
        for (int32_t i = 0; i < m.matched.count; ++i) {
            const Selector &s = m.selectors[m.matched[i]];
            for (int32_t k = 0; k < s.declarationCount; ++k) {
                const Declaration &dcl = m.declarations[s.firstDeclaration + k];
                if (dcl.important != (pass == 1)) continue;
                applyDeclaration(element, engine, dcl.row, m.str(dcl.value));
                // One bit per property row, with a bit of its own for the transform.
                uint64_t bit = (uint64_t)1 << (dcl.row < 0 ? kTransformLockBit : dcl.row);
                (pass ? locks.sheetImportant : locks.sheet) |= bit;
            }
        }
    }
}

// Fills typesBefore and typesAfter in two passes: the walk gives each element the number of like
// siblings before it, and the totals then give the number after it. Moves the parser, so the
// caller has to restart it. An early false leaves typesKnown false.
bool StyleSheet::countSiblingTypes(XmlParser *parser) {
    Impl &m = *impl_;
    m.typesKnown = false;
    if (!m.usesOfType || !parser || !parser->restart()) return true;
    const int32_t records = parser->nodeCount();
    m.typesBefore.clear();
    m.typesAfter.clear();
    // One entry per index record, so that compoundMatches can look up the current record directly.
    for (int32_t i = 0; i < records; ++i)
        if (!m.typesBefore.push(0) || !m.typesAfter.push(0)) return false;
    // Per record its type's hash; per (parent, type) the siblings counted
    // so far, in an open table of twice the records.
    Pod<uint32_t> hashes;
    for (int32_t i = 0; i < records; ++i)
        if (!hashes.push(0)) return false;
    struct Slot {
        // Holds the parent's record plus one, which leaves 0 free as the mark of an unused slot.
        int32_t parent;  // 0: free
        uint32_t hash;
        int32_t count;
    };
    // A power of two for masking and at least twice the records, so probing finds a free slot: 100
    // records give 256.
    int32_t capacity = 16;
    while (capacity < 2 * records) capacity *= 2;
    auto *slots = static_cast<Slot *>(allocate(sizeof(Slot) * (size_t)capacity));
    if (!slots) return false;
    memset(slots, 0, sizeof(Slot) * (size_t)capacity);
    // Returns the slot of this parent and type, or the free one where it belongs; the caller fills
    // that in.
    auto slotOf = [&](int32_t parent, uint32_t hash) -> Slot & {
        uint32_t h = (hash ^ (uint32_t)parent * 2654435761u) & (uint32_t)(capacity - 1);
        while (slots[h].parent && (slots[h].parent != parent || slots[h].hash != hash))
            h = (h + 1) & (uint32_t)(capacity - 1);
        return slots[h];
    };
    // Every element the tree builder reads, in document order (those of
    // another namespace have no name and are left out, as it leaves them).
    char tag[kMaxNameLength + 1];
    int32_t depth = 0;
    bool more = parser->nextElement();
    while (more) {
        const int32_t r = parser->current();
        if (r > 0 && r < records && parser->tagName(tag, (int32_t)sizeof tag)) {
            const NodeRecord *n = parser->node(r);
            // Setting the lowest bit keeps a real hash from being 0, which marks the records left
            // out.
            const uint32_t h = hashKey(kKeyType, localName(tag)) | 1;  // 0: no name
            Slot &slot = slotOf(n->parent + 1, h);
            slot.parent = n->parent + 1;
            slot.hash = h;
            hashes[r] = h;
            // Takes the count before raising it: the third rect of a parent gets 2.
            m.typesBefore[r] = slot.count++;
        }
        // Children come before the next sibling; when a level runs out, the loop below climbs
        // until a level has another element or the top is done.
        if (parser->hasChildElements() && parser->enterChildren()) {
            ++depth;
            continue;
        }
        while (!(more = parser->nextElement()) && depth > 0 && parser->leaveChildren()) --depth;
    }
    for (int32_t r = 1; r < records; ++r) {
        if (!hashes[r]) continue;
        const Slot &slot = slotOf(parser->node(r)->parent + 1, hashes[r]);
        // With three rects in one parent, the second has 3 - 1 - 1 = 1 after it.
        m.typesAfter[r] = slot.count - m.typesBefore[r] - 1;
    }
    release(slots);
    // Set last, so counts that are half filled are not used.
    m.typesKnown = true;
    return true;
}

// Lowers the depth and leaves the level's sets alone, as the next sibling's enter takes prev and
// seen from them.
void StyleSheet::leave() {
    if (impl_->depth >= 0) --impl_->depth;
}

bool applyDeclaration(Element *element, Engine *engine, int row, const char *value) {
    // A negative row is the transform, which is kept outside the property table.
    if (row < 0) return setTransformText(element, engine, value);
    int count = 0;
    const PropertyRow *table = propertyTable(&count);
    // A row past the table is ignored and reported as success.
    if (row >= count) return true;
    return parseProperty(element->properties, engine, table[row].id, value, element);
}

// Applies a style attribute on top of what the sheet has set. The locks must already belong to
// this element, so a StyleScope has to be open for it.
bool applyStyleAttribute(Element *element, Engine *engine, const char *text) {
    if (!element || !engine || !text) return true;
    StyleLocks &locks = engine->styleLocks;
    const AttributeRegistry *registry =
        engine->sharedTables ? &engine->sharedTables->registry : nullptr;
    return parseDeclarations(text, 0, (int32_t)strlen(text), registry,
                             [&](int row, bool important, const char *value) {
                                 uint64_t bit = (uint64_t)1 << (row < 0 ? kTransformLockBit : row);
                                 if (!important) {
                                     // A normal declaration yields to an important one from the
                                     // sheet or from earlier in this attribute: in "fill: red
                                     // !important; fill: blue" the blue is passed over. Returning
                                     // true lets the parsing go on.
                                     if ((locks.sheetImportant | locks.styledImportant) & bit)
                                         return true;
                                     locks.styled |= bit;
                                 } else {
                                     // An important declaration here is applied without looking at
                                     // the locks, so it also beats an important one of the sheet.
                                     locks.styledImportant |= bit;
                                 }
                                 return applyDeclaration(element, engine, row, value);
                             });
}

// Whether a presentation attribute may write this row: not when the sheet or the style attribute
// has set it, whichever of the two was read first. Locks that belong to another element say
// nothing about this one.
bool attributeMaySet(const Engine *engine, const Element *element, int row) {
    if (!engine || !element || engine->styleLocks.element != element) return true;
    const StyleLocks &l = engine->styleLocks;
    uint64_t all = l.sheet | l.sheetImportant | l.styled | l.styledImportant;
    return ((all >> (row < 0 ? kTransformLockBit : row)) & 1) == 0;
}

// True once a StyleScope has been opened for this element and its locks are the current ones.
bool styleAttributeTakesCss(const Engine *engine, const Element *element) {
    return engine && element && engine->styleLocks.element == element;
}

// Has to be built before the element's attributes are read, since it sets up the locks they are
// checked against, and has to live until its children are done, since they match against its
// level. Scopes therefore nest just as the elements do.
StyleScope::StyleScope(Engine *engine, XmlParser *parser, const char *tag, Element *element)
    : sheet_(engine ? engine->styleSheet : nullptr) {
    if (sheet_) {
        sheet_->enter(parser, tag, element, engine);
    } else if (engine) {
        // Without a sheet the style attribute still ranks above the
        // presentation attributes, whatever their order.
        engine->styleLocks = StyleLocks();
        engine->styleLocks.element = element;
    }
}

StyleScope::~StyleScope() {
    // Uses the sheet remembered at the start, so that enter and leave reach the same one.
    if (sheet_) sheet_->leave();
}

// ---- The document's sheets ----------------------------------------------------------

namespace {

// An empty or blank type counts as CSS; otherwise it has to be text/css in any case, with white
// space around it trimmed.
bool typeIsCss(const char *t) {
    while (isWhiteByte(*t)) ++t;
    size_t n = strlen(t);
    while (n > 0 && isWhiteByte(t[n - 1])) --n;
    return n == 0 || (n == 8 && equalBytes(t, "text/css", 8, true));
}

}  // namespace

// Gathers the style elements the parser has noted into a single StyleSheet, so their rules share
// one source order. It replaces the engine's sheet and must not run while a StyleScope is open,
// because the scope keeps a pointer to the old one.
bool collectStyleSheets(XmlParser *parser, Engine *engine) {
    if (!parser || !engine || parser->watchedCount() == 0) return true;
    StyleSheet *sheet = new StyleSheet();
    if (sheet && !sheet->ready()) {
        delete sheet;
        sheet = nullptr;
    }
    const AttributeRegistry *registry =
        engine->sharedTables ? &engine->sharedTables->registry : nullptr;
    const int32_t width = engine->area.x1 >> 15, height = engine->area.y1 >> 15;
    // Shared by the type, the media list and the text in turn; each is finished with before the
    // next overwrites it.
    ValueBuffer &buffer = engine->valueBuffer;
    for (int32_t i = 0; sheet && i < parser->watchedCount(); ++i) {
        if (!parser->moveTo(parser->watchedRecord(i))) continue;
        // A missing type attribute passes, as does a missing media attribute below.
        if (parser->attribute(buffer, "type") && !typeIsCss(buffer.c_str())) continue;
        if (parser->attribute(buffer, "media") &&
            !StyleSheet::mediaApplies(buffer.c_str(), (int32_t)strlen(buffer.c_str()), width,
                                      height))
            continue;
        if (!parser->text(buffer, false)) continue;
        // Stops at a refusal that has a notice. After one without a notice the loop goes on, but
        // add then returns at once.
        if (!sheet->add(buffer.c_str(), (int32_t)strlen(buffer.c_str()), width, height, registry) &&
            sheet->notice())
            break;
    }
    // Memory running out here leaves the of-type selectors matching nothing.
    if (sheet && !sheet->empty()) sheet->countSiblingTypes(parser);
    if (sheet) {
        // Taken before the sheet may be deleted. The notices set here are constant texts and
        // outlive it.
        engine->styleNotice = sheet->notice();
        // A sheet without rules is dropped, and StyleScope then takes its cheaper path without
        // matching.
        if (sheet->empty()) {
            delete sheet;
            sheet = nullptr;
        }
    }
    delete engine->styleSheet;
    engine->styleSheet = sheet;
    // The loop and the counting moved the parser about; the tree builder has to begin at the start
    // again.
    return parser->restart();
}

}  // namespace tessel
