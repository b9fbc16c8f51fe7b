#include "xml/xml.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "xml/encoding.h"

namespace tessel {

namespace {

enum TokenKind : int8_t { kTokenNone, kTokenBare, kTokenQuoted, kTokenDelimiter };

// Bytes that end a bare token (and are tokens by themselves).
struct DelimiterTable {
    bool is[256] = {};
    constexpr DelimiterTable() {
        const char *d = " \t\n\r<>=\\/?!";
        for (int i = 0; d[i]; ++i) is[(uint8_t)d[i]] = true;
    }
};
constexpr DelimiterTable kDelimiters;

constexpr int64_t kInitialRecordCap = 1 << 16;

inline bool isDelimiter(int b) { return kDelimiters.is[(uint8_t)b]; }
inline bool isSpace(int b) { return b == ' ' || b == '\t' || b == '\n' || b == '\r'; }

struct Predefined {
    const char *name;  // including the semicolon
    int32_t length;
    char value;
};
constexpr Predefined kPredefined[] = {
    {"lt;", 3, '<'}, {"amp;", 4, '&'}, {"gt;", 3, '>'}, {"apos;", 5, '\''}, {"quot;", 5, '"'},
};

// Length of a name as it is compared with tokens: a caller's name may go on
// with a space, '=', '/' or '[' after its last byte.
inline size_t comparedLength(const char *name) { return strcspn(name, " =/["); }

constexpr char kCdataOpen[] = "<![CDATA[";
constexpr int32_t kCdataOpenLength = 9;

}  // namespace

// ---- ValueBuffer -----------------------------------------------------------

ValueBuffer::~ValueBuffer() { release(bytes_); }

bool ValueBuffer::reserve(int64_t bytes) {
    if (bytes <= capacity_) return true;
    const int64_t cap = (int64_t)kMaxValueLength + 1;
    if (bytes > cap) return false;
    int64_t grown = (int64_t)capacity_ * 2;
    if (grown < kValueBufferSize) grown = kValueBufferSize;
    if (grown < bytes) grown = bytes;
    if (grown > cap) grown = cap;
    void *block = reallocate(bytes_, (size_t)grown);
    if (!block) return false;
    if (!bytes_) ((char *)block)[0] = 0;
    bytes_ = (char *)block;
    capacity_ = (int32_t)grown;
    return true;
}

// Where a reading function writes: a value buffer that grows, or a fixed
// caller buffer. The text is NUL-terminated at every step.
struct XmlParser::Sink {
    ValueBuffer *buffer = nullptr;
    char *fixed = nullptr;
    int32_t fixedCapacity = 0;
    int32_t length = 0;

    char *bytes() { return buffer ? buffer->data() : fixed; }
    bool room(int64_t more) {
        int64_t need = (int64_t)length + more + 1;
        if (buffer) return need <= (int64_t)kMaxValueLength + 1 && buffer->reserve(need);
        return fixed && need <= fixedCapacity;
    }
    bool put(const char *s, int32_t n) {
        if (!room(n)) return false;
        memcpy(bytes() + length, s, (size_t)n);
        length += n;
        return true;
    }
    bool put(char c) { return put(&c, 1); }
    bool finish() {
        if (buffer) {
            if (!buffer->reserve((int64_t)length + 1)) return fail();
        } else if (!fixed || length >= fixedCapacity) {
            return fail();
        }
        bytes()[length] = 0;
        return true;
    }
    bool fail() {
        length = 0;
        if (buffer) {
            if (buffer->capacity() > 0) buffer->data()[0] = 0;
        } else if (fixed && fixedCapacity > 0) {
            fixed[0] = 0;
        }
        return false;
    }
};

struct XmlParser::Token {
    TokenKind kind = kTokenNone;
    int first = 0;      // first byte (the quote for a quoted token)
    int32_t start = 0;  // first byte of the token's text (inside the quotes)
    int32_t end = 0;    // one past its last byte
    int32_t next = 0;   // where the next token may start
};

// ---- Construction -----------------------------------------------------------

XmlParser::XmlParser(AttributeNames names, ResourceOpenFn open, ResourceReadFn read,
                     ResourceCloseFn close, void *userData)
    : names_(names), open_(open), read_(read), close_(close), userData_(userData) {}

XmlParser::XmlParser(AttributeNames names) : names_(names) {}

// The header of an attribute list's block. The parser keeps one block to
// hand out again and again; a list released while its parser lives gives
// the block back, and a block whose parser is gone is freed by its release.
struct XmlParser::AttributeBlock {
    XmlParser *owner;  // null for a block of its own
    int32_t capacity;  // nodes
    int32_t unused;
};
static_assert(sizeof(XmlParser::AttributeBlock) % alignof(AttributeNode) == 0,
              "nodes follow the header aligned");

XmlParser::~XmlParser() {
    if (handle_ && close_) close_(handle_, userData_, 1);
    handle_ = nullptr;
    if (attributeBlock_) {
        if (attributeBlockOut_)
            attributeBlock_->owner = nullptr;  // its holder frees it
        else
            release(attributeBlock_);
    }
    freeEntities();
    release(nodes_);
    release(watchName_);
    release(watched_);
    release(ownedText_);
    release(bindings_);
    release(levels_);
}

void XmlParser::watchElements(const char *name) {
    release(watchName_);
    watchName_ = nullptr;
    if (!name || !*name) return;
    size_t n = strlen(name);
    if (n > (size_t)kMaxNameLength) return;
    watchName_ = (char *)allocate(n + 1);
    if (watchName_) memcpy(watchName_, name, n + 1);
}

void XmlParser::freeEntities() {
    for (EntityRecord *e = entities_; e;) {
        EntityRecord *next = e->next;
        release(e->name);
        release(e->value);
        release(e);
        e = next;
    }
    entities_ = entitiesTail_ = nullptr;
    entityCount_ = 0;
    release(entityTable_);
    entityTable_ = nullptr;
}

namespace {
// The limits' messages name them, so that a refused document says what to change.
static_assert(kMaxDocumentLength == 256 << 20, "the message below names the limit");
static_assert(kMaxElements == 1 << 22, "the message below names the limit");
static_assert(kMaxNestingDepth == 1024, "the message below names the limit");
constexpr const char *kTooLarge = "Document text larger than 256 MB";
constexpr const char *kTooMany = "More than 4194304 elements";
constexpr const char *kTooDeep = "Elements nested deeper than 1024 levels";
}  // namespace

void XmlParser::setError(Status code, int32_t offset, const char *format, const char *name) {
    // The messages hold at most one %s; snprintf cuts them to fit.
    snprintf(errorText_, sizeof errorText_, format, name ? name : "");
    // A read function fails alike for a damaged text and for the memory its
    // stream could not get.
    if (code == Status::Io && failedAllocations() != failuresAtOpen_) code = Status::OutOfMemory;
    errorCode_ = code;
    errorOffset_ = offset;
    errorLine_ = lineAt(offset);
}

namespace {
int32_t lineFeeds(const char *p, int32_t n) {
    int32_t count = 0;
    const char *end = p + n;
    while ((p = static_cast<const char *>(memchr(p, '\n', (size_t)(end - p)))) != nullptr) {
        ++count;
        ++p;
    }
    return count;
}
}  // namespace

int32_t XmlParser::advanceLines(int32_t offset) {
    if (offset >= 0 && offset == lineCursor_) return lineCursorLine_;
    if (lineCursor_ < windowStart_ || offset < lineCursor_ || offset > windowEnd_ || !window_)
        return 0;
    lineCursorLine_ += lineFeeds(window_ + (lineCursor_ - windowStart_), offset - lineCursor_);
    lineCursor_ = offset;
    return lineCursorLine_;
}

int32_t XmlParser::lineAt(int32_t offset) {
    if (offset >= 0 && offset == tagOffset_) return tagLine_;
    return advanceLines(offset);
}

// ---- The window ---------------------------------------------------------------

// Asks the read function for more text, dropping what lies before both
// `keepFrom` and the mark.
bool XmlParser::fill(int32_t keepFrom) {
    if (atEnd_ || failed_) return false;
    if (!read_) {
        atEnd_ = true;
        return false;
    }
    if (mark_ < windowStart_) return false;
    int32_t keep = keepFrom < mark_ ? keepFrom : mark_;
    int32_t consumed = keep - windowStart_;
    if (consumed < 0) consumed = 0;
    if (consumed > windowEnd_ - windowStart_) consumed = windowEnd_ - windowStart_;
    const char *text = nullptr;
    int32_t capacity = 0;
    // The dropped text's lines are counted while it can still be read.
    if (!indexing_)
        lineCursor_ = -1;
    else if (lineCursor_ < windowStart_ + consumed)
        advanceLines(windowStart_ + consumed);
    int32_t result = read_(consumed, &text, &capacity, userData_);
    if (result < 0 || (result > 0 && (!text || result > capacity))) {
        failed_ = true;
        return false;
    }
    if (result == 0) {
        atEnd_ = true;
        return true;
    }
    int64_t start = (int64_t)windowStart_ + consumed;
    if (start + result > kMaxDocumentLength) {
        failed_ = true;
        setError(Status::LimitReached, kMaxDocumentLength, kTooLarge);
        return false;
    }

    int32_t oldEnd = windowEnd_;
    window_ = text;
    windowCapacity_ = capacity;
    windowStart_ = (int32_t)start;
    windowEnd_ = (int32_t)(start + result);
    if (mark_ < windowStart_) mark_ = windowStart_;
    // A read function that hands back no new text would otherwise be asked forever.
    if (windowEnd_ <= oldEnd) atEnd_ = true;
    return true;
}

// The first read of the file (or the first after starting it again).
bool XmlParser::startRead(bool restart) {
    if (!read_) return false;
    const char *text = nullptr;
    int32_t capacity = 0;
    int32_t result = read_(restart ? -1 : 0, &text, &capacity, userData_);
    windowStart_ = windowEnd_ = mark_ = 0;
    lineCursor_ = 0;
    lineCursorLine_ = 1;
    tagOffset_ = -1;
    atEnd_ = false;
    if (result < 0 || (result > 0 && (!text || result > capacity))) {
        failed_ = true;
        return false;
    }
    window_ = text;
    windowCapacity_ = capacity;
    if (result == 0) {
        atEnd_ = true;
        if (!text) window_ = "";
        return true;
    }
    if (result > kMaxDocumentLength) {
        failed_ = true;
        setError(Status::LimitReached, kMaxDocumentLength, kTooLarge);
        return false;
    }
    windowEnd_ = result;
    return true;
}

// More text past windowEnd, keeping the text from `keep` on. While indexing
// nothing else needs the text, so the mark follows the scan.
bool XmlParser::more(int32_t keep) {
    if (atEnd_ || failed_) return false;
    if (indexing_ && keep >= windowStart_) mark_ = keep;
    int32_t oldEnd = windowEnd_;
    if (!fill(keep)) return false;
    return windowEnd_ > oldEnd;
}

// The byte at `pos`, or -1 past the end of the text or before the window.
inline int XmlParser::at(int32_t pos, int32_t keep) {
    while (pos >= windowEnd_)
        if (!more(keep)) return -1;
    if (pos < windowStart_) return -1;
    return (uint8_t)window_[pos - windowStart_];
}

// Offset of the next byte `c` at or after `pos` and before `limit`, or -1.
int32_t XmlParser::findByte(int32_t pos, int c, int32_t limit) {
    for (;;) {
        if (pos < windowStart_ || pos >= limit) return -1;
        if (pos < windowEnd_) {
            int32_t stop = windowEnd_ < limit ? windowEnd_ : limit;
            const char *base = window_ + (pos - windowStart_);
            const void *hit = memchr(base, c, (size_t)(stop - pos));
            if (hit) return pos + (int32_t)((const char *)hit - base);
            pos = stop;
            if (pos >= limit) return -1;
        }
        if (!more(pos)) return -1;
    }
}

// Offset of the next occurrence of `s` that starts before `limit`, or -1.
int32_t XmlParser::findString(int32_t pos, const char *s, int32_t length, int32_t limit) {
    for (;;) {
        int32_t p = findByte(pos, (uint8_t)s[0], limit);
        if (p < 0) return -1;
        int32_t k = 1;
        for (; k < length; ++k) {
            int b = at(p + k, p);
            if (b < 0) return -1;
            if (b != (uint8_t)s[k]) break;
        }
        if (k == length) return p;
        pos = p + 1;
    }
}

// Reads one token of a tag from `pos`. With keepName a bare token is kept in
// the window while it can still be a name. With `from` (not -1) the text from
// there on stays in the window while white space and a name are read, for a
// caller that reads from `from` again.
//
// A token that ends inside the window is read here without touching the
// stream; the rest (and every token that needs more text) goes through
// readTokenSlow, which gives the same answer for the former.
inline bool XmlParser::readToken(int32_t pos, Token &t, bool keepName, int32_t from) {
    if (pos >= windowStart_ && pos < windowEnd_) {
        const char *w = window_;
        int32_t n = windowEnd_ - windowStart_;
        int32_t i = pos - windowStart_;
        while (i < n && isSpace((uint8_t)w[i])) ++i;
        if (i < n) {
            int b = (uint8_t)w[i];
            if (b == '"' || b == '\'') {
                const char *q = (const char *)memchr(w + i + 1, b, (size_t)(n - i - 1));
                if (q) {
                    t.kind = kTokenQuoted;
                    t.first = b;
                    t.start = windowStart_ + i + 1;
                    t.end = windowStart_ + (int32_t)(q - w);
                    t.next = t.end + 1;
                    return true;
                }
            } else if (isDelimiter(b)) {
                t.kind = kTokenDelimiter;
                t.first = b;
                t.start = windowStart_ + i;
                t.end = t.next = t.start + 1;
                return true;
            } else {
                int32_t j = i + 1;
                while (j < n && !isDelimiter(w[j])) ++j;
                if (j < n) {
                    t.kind = kTokenBare;
                    t.first = b;
                    t.start = windowStart_ + i;
                    t.end = t.next = windowStart_ + j;
                    return true;
                }
            }
        }
    }
    return readTokenSlow(pos, t, keepName, from);
}

bool XmlParser::readTokenSlow(int32_t pos, Token &t, bool keepName, int32_t from) {
    int b;
    for (;;) {
        // Within the window without a call per byte; at() only at its end.
        if (pos >= windowStart_)
            while (pos < windowEnd_ && isSpace((uint8_t)window_[pos - windowStart_])) ++pos;
        b = at(pos, from >= 0 ? from : pos);
        if (b < 0) {
            t.kind = kTokenNone;
            return false;
        }
        if (!isSpace(b)) break;
        ++pos;
    }
    t.first = b;
    if (b == '"' || b == '\'') {
        int32_t q = findByte(pos + 1, b);
        if (q < 0) {
            t.kind = kTokenNone;
            return false;
        }
        t.kind = kTokenQuoted;
        t.start = pos + 1;
        t.end = q;
        t.next = q + 1;
        return true;
    }
    t.start = pos;
    if (isDelimiter(b)) {
        t.kind = kTokenDelimiter;
        t.end = t.next = pos + 1;
        return true;
    }
    int32_t p = pos + 1;
    for (;;) {
        if (p >= windowStart_)
            while (p < windowEnd_ && !isDelimiter(window_[p - windowStart_])) ++p;
        int32_t keep = keepName && p - pos <= kMaxNameLength + 1 ? (from >= 0 ? from : pos) : p;
        b = at(p, keep);
        if (b < 0 || isDelimiter(b)) break;
        ++p;
    }
    t.kind = kTokenBare;
    t.end = t.next = p;
    return true;
}

// ---- Opening --------------------------------------------------------------------

bool XmlParser::openFile(const char16_t *path) {
    if (opened_ || !open_ || !read_) return false;
    opened_ = true;
    failuresAtOpen_ = failedAllocations();
    handle_ = open_(path, 1, userData_, 1);
    if (!handle_) {
        // The open function answers null alike for a missing file and for
        // the memory it could not get.
        if (failedAllocations() != failuresAtOpen_)
            setError(Status::OutOfMemory, -1, "Out of memory");
        else
            setError(Status::NotFound, -1, "Document could not be opened");
        return false;
    }
    if (!startRead(false)) {
        if (!errorText_[0]) setError(Status::Io, 0, "Document could not be read");
        return false;
    }
    if (!index()) return false;
    // Read to the end, so that a damaged or truncated file is noticed here
    // and not taken for a shorter document.
    indexing_ = true;
    while (!atEnd_ && !failed_)
        if (!more(windowEnd_)) break;
    indexing_ = false;
    if (failed_) {
        if (!errorText_[0]) setError(Status::Io, windowEnd_, "Document could not be read");
        return false;
    }
    if (markupEntities_) return substituteMarkupEntities();
    return restart();
}

bool XmlParser::openMemory(const char *bytes, int32_t length) {
    if (opened_ || length < 0 || (!bytes && length > 0)) return false;
    opened_ = true;
    failuresAtOpen_ = failedAllocations();
    if (length > kMaxDocumentLength) {
        setError(Status::LimitReached, kMaxDocumentLength, kTooLarge);
        return false;
    }
    return indexInMemory(bytes, length);
}

// Indexes a whole text held in memory; the walk then starts before its root.
bool XmlParser::indexInMemory(const char *bytes, int32_t length) {
    window_ = bytes ? bytes : "";
    windowCapacity_ = length;
    windowStart_ = 0;
    windowEnd_ = length;
    mark_ = 0;
    atEnd_ = true;
    lineCursor_ = 0;
    lineCursorLine_ = 1;
    tagOffset_ = -1;
    pendingAfter_ = 0;
    if (!index()) return false;
    if (markupEntities_ && !substituted_) return substituteMarkupEntities();
    parent_ = current_ = childCursor_ = 0;
    positioned_ = false;
    resetNamespaces();
    return true;
}

// ---- Indexing --------------------------------------------------------------------

bool XmlParser::index() {
    // One record per 64 bytes of the first window; a text held in memory is
    // one big window, so its first reservation is capped and grows instead.
    int64_t initial = (int64_t)windowCapacity_ / 64 + 8;
    if (initial > kInitialRecordCap) initial = kInitialRecordCap;
    nodes_ = (NodeRecord *)allocate((size_t)initial * sizeof(NodeRecord));
    if (!nodes_) {
        setError(Status::OutOfMemory, 0, "Out of memory");
        return false;
    }
    memset(nodes_, 0, (size_t)initial * sizeof(NodeRecord));
    count_ = capacity_ = (int32_t)initial;
    nextFree_ = 1;
    indexing_ = true;
    bool ok = indexTree();
    indexing_ = false;
    if (!ok) {
        // The walk must find nothing in a document that failed.
        nodes_[0].firstChild = 0;
        nextFree_ = 1;
    }
    return ok;
}

// A new record for the element whose tag starts at `at`.
int32_t XmlParser::takeRecord(int32_t at) {
    if (nextFree_ >= count_) {
        if (count_ >= kMaxElements) {
            setError(Status::LimitReached, at, kTooMany);
            return -1;
        }
        int64_t grownCount = (int64_t)count_ + count_ / 2;
        if (grownCount <= count_) grownCount = count_ + 1;
        if (grownCount > kMaxElements) grownCount = kMaxElements;
        if (grownCount > capacity_) {
            int32_t growth = growth_;
            if (growth <= 0) {
                growth = count_ / 8;
                if (growth < 4) growth = 4;
                if (growth > 1024) growth = 1024;
            }
            int64_t grownCapacity = (int64_t)capacity_ + growth;
            if (grownCapacity < grownCount) grownCapacity = grownCount;
            if (grownCapacity > kMaxElements) grownCapacity = kMaxElements;
            void *block = reallocate(nodes_, (size_t)grownCapacity * sizeof(NodeRecord));
            if (!block) {
                setError(Status::OutOfMemory, at, "Out of memory");
                return -1;
            }
            nodes_ = (NodeRecord *)block;
            memset(nodes_ + capacity_, 0, (size_t)(grownCapacity - capacity_) * sizeof(NodeRecord));
            capacity_ = (int32_t)grownCapacity;
        }
        count_ = (int32_t)grownCount;
    }
    int32_t r = nextFree_++;
    memset(&nodes_[r], 0, sizeof(NodeRecord));
    return r;
}

// Indexes the root element and everything inside it without recursion: the
// open elements are the parent chain, with their names and last children
// kept on small stacks bounded by the nesting limit.
bool XmlParser::indexTree() {
    struct Level {
        int32_t lastChild;
        int32_t nameLength;
        char name[kMaxNameLength + 1];
    };
    // Grown as the nesting deepens: most documents are a few levels deep,
    // and the whole stack would be a fresh mapping for every document.
    int32_t levelCapacity = 32;
    Level *levels = (Level *)allocate(sizeof(Level) * (size_t)levelCapacity);
    if (!levels) {
        setError(Status::OutOfMemory, 0, "Out of memory");
        return false;
    }
    levels[0].lastChild = 0;
    levels[0].nameLength = 0;
    levels[0].name[0] = 0;
    int32_t depth = 0;
    int32_t parent = 0;
    bool ok = false;
    for (;;) {
        int32_t r = scanChild(parent, depth ? levels[depth].name : nullptr);
        if (r < 0) break;
        if (r == 0) {
            if (parent == 0) {
                // An end tag before any element.
                setError(Status::Malformed, nodes_[0].contentEnd, "Root element not found");
                break;
            }
            if (!closeElement(parent, levels[depth].name, levels[depth].nameLength)) break;
            int32_t done = parent;
            parent = nodes_[done].parent;
            --depth;
            pendingAfter_ = done;
            if (parent == 0) {
                nodes_[0].firstChild = done;
                ok = true;
                break;
            }
            nodes_[parent].contentEnd = nodes_[done].endTagEnd + 1;
            continue;
        }
        // r is a new element whose start tag has been read; scanChild left
        // its name in scanName_.
        if (depth + 1 > kMaxNestingDepth) {
            --nextFree_;
            setError(Status::LimitReached, nodes_[r].tagStart, kTooDeep);
            break;
        }
        if (watchName_ && strcmp(scanName_, watchName_) == 0) noteWatched(r);
        if (levels[depth].lastChild)
            nodes_[levels[depth].lastChild].nextSibling = r;
        else
            nodes_[parent].firstChild = r;
        levels[depth].lastChild = r;
        NodeRecord &n = nodes_[r];
        if (n.tagEnd == n.contentEnd + 1) {
            pendingAfter_ = r;
            if (parent == 0) {
                nodes_[0].firstChild = r;
                ok = true;
                break;
            }
            nodes_[parent].contentEnd = n.endTagEnd + 1;
            continue;
        }
        if (depth + 1 >= levelCapacity) {
            int32_t grown = levelCapacity * 2;
            if (grown > kMaxNestingDepth + 1) grown = kMaxNestingDepth + 1;
            Level *more = (Level *)reallocate(levels, sizeof(Level) * (size_t)grown);
            if (!more) {
                setError(Status::OutOfMemory, n.tagStart, "Out of memory");
                break;
            }
            levels = more;
            levelCapacity = grown;
        }
        ++depth;
        Level &level = levels[depth];
        level.lastChild = 0;
        level.nameLength = (int32_t)strlen(scanName_);
        memcpy(level.name, scanName_, (size_t)level.nameLength + 1);
        parent = r;
        n.contentEnd = n.tagEnd + 1;
    }
    release(levels);
    if (ok && pendingAfter_) {
        // The root's `after`: the next '<' after it, if any.
        int32_t lt = findByte(nodes_[pendingAfter_].endTagEnd + 1, '<');
        nodes_[pendingAfter_].after = lt >= 0 ? lt : windowEnd_;
        pendingAfter_ = 0;
    }
    return ok;
}

// Finds the next element in the content of `parentIndex`, starting at its
// scan cursor (contentEnd while indexing). Returns the new record with its
// start tag read, 0 at the parent's end tag (the cursor then holds its '<'),
// or -1 on error.
int32_t XmlParser::scanChild(int32_t parentIndex, const char *parentName) {
    int32_t pos = nodes_[parentIndex].contentEnd;
    for (;;) {
        int32_t lt = findByte(pos, '<');
        if (lt < 0) {
            // A read failure keeps the message it may have left.
            if (failed_) {
                if (!errorText_[0]) setError(Status::Io, windowEnd_, "Element tag not found");
            } else if (parentName) {
                setError(Status::Malformed, windowEnd_, "End tag of %s element not found",
                         parentName);
            } else {
                setError(Status::Malformed, windowEnd_, "Element tag not found");
            }
            return -1;
        }
        if (pendingAfter_) {
            nodes_[pendingAfter_].after = lt;
            pendingAfter_ = 0;
        }
        nodes_[parentIndex].contentEnd = lt;
        tagOffset_ = lt;
        tagLine_ = advanceLines(lt);
        Token t;
        // The end tag is read again from its '<' (closeElement), and so is
        // a construct (skipConstruct): keep it in the window.
        if (!readToken(lt + 1, t, true, lt)) {
            setError(failed_ ? Status::Io : Status::Malformed, lt, "Abrupt end within tag");
            return -1;
        }
        if (t.kind == kTokenQuoted) {
            setError(Status::Malformed, lt, "Tag starts with quote");
            return -1;
        }
        if (t.first == '?' || t.first == '!') {
            int32_t next = skipConstruct(lt);
            if (next < 0) {
                if (!failed_ || !errorText_[0])
                    setError(failed_ ? Status::Io : Status::Malformed, lt, "Invalid node");
                return -1;
            }
            pos = next;
            continue;
        }
        if (t.first == '/') return 0;

        int32_t r = takeRecord(lt);
        if (r < 0) return -1;
        NodeRecord &n = nodes_[r];
        n.tagStart = lt;
        n.parent = parentIndex;
        n.after = nodes_[parentIndex].tagEnd + 1;
        int32_t nameLength = t.end - t.start;
        int32_t p = t.next;
        if (t.kind != kTokenBare) {
            // "<>", "<=" and the like: a nameless element.
            nameLength = 0;
            p = t.start;
        }
        if (nameLength > kMaxNameLength || t.start < windowStart_) nameLength = 0;
        if (nameLength > 0)
            memcpy(scanName_, window_ + (t.start - windowStart_), (size_t)nameLength);
        scanName_[nameLength] = 0;

        // The start tag ends at the first '>' token; quoted values are
        // skipped whole, so a '>' inside one does not end the tag.
        int32_t gt = findTagEnd(p);
        if (gt >= 0) {
            NodeRecord &m = nodes_[r];
            m.tagEnd = gt;
            // A '/' just before the '>' is always a token of its own.
            if (gt - 1 >= p && window_[gt - 1 - windowStart_] == '/') {
                m.contentEnd = m.tagEnd - 1;
                m.endTagEnd = m.tagEnd;
            } else {
                m.contentEnd = m.tagEnd + 1;
            }
            return r;
        }
        Token last = t;
        Token u;
        for (;;) {
            if (!readToken(p, u, false)) {
                --nextFree_;
                if (!failed_ || !errorText_[0])
                    setError(failed_ ? Status::Io : Status::Malformed, lt, "End of tag not found");
                return -1;
            }
            if (u.kind == kTokenDelimiter && u.first == '>') break;
            last = u;
            p = u.next;
        }
        NodeRecord &m = nodes_[r];
        m.tagEnd = u.start;
        if (last.kind == kTokenDelimiter && last.first == '/' && last.start == u.start - 1) {
            m.contentEnd = m.tagEnd - 1;
            m.endTagEnd = m.tagEnd;
        } else {
            // The content's scan cursor; never tagEnd - 1, which marks an empty element.
            m.contentEnd = m.tagEnd + 1;
        }
        return r;
    }
}

namespace {

// The bytes the tag-end scan stops at.
struct TagStopTable {
    bool is[256] = {};
    constexpr TagStopTable() {
        is[(uint8_t)'>'] = true;
        is[(uint8_t)'"'] = true;
        is[(uint8_t)'\''] = true;
    }
};
constexpr TagStopTable kTagStops;

}  // namespace

// The '>' token that ends a start tag whose tokens go on at `pos` (a token
// boundary), found without reading token by token: outside quoted values a
// byte starts a token exactly when the byte before it is white space or a
// delimiter, so only the quotes at such places open a value to skip. -1 when
// the answer is not inside the window (the caller then reads the tokens).
int32_t XmlParser::findTagEnd(int32_t pos) {
    if (pos < windowStart_ || pos >= windowEnd_) return -1;
    const char *w = window_;
    int32_t n = windowEnd_ - windowStart_;
    int32_t i = pos - windowStart_;
    int32_t boundary = i;  // a position known to start a token (or white space)
    while (i < n) {
        uint8_t b = (uint8_t)w[i];
        if (!kTagStops.is[b]) {
            ++i;
            continue;
        }
        if (b == '>') return windowStart_ + i;
        if (i != boundary && !isDelimiter((uint8_t)w[i - 1])) {
            ++i;  // inside a bare token: an ordinary byte of it
            continue;
        }
        const char *q = (const char *)memchr(w + i + 1, b, (size_t)(n - i - 1));
        if (!q) return -1;
        i = boundary = (int32_t)(q - w) + 1;
    }
    return -1;
}

// Checks the end tag whose '<' is at the element's contentEnd.
bool XmlParser::closeElement(int32_t r, const char *name, int32_t nameLength) {
    int32_t lt = nodes_[r].contentEnd;
    Token t;
    int32_t pos = lt + 1;
    int32_t tokens = 0;
    for (;;) {
        if (!readToken(pos, t, tokens == 1)) break;
        ++tokens;
        if (tokens == 1 && t.first != '/') {
            setError(Status::Malformed, lt, "Expecting end tag of element %s", name);
            return false;
        }
        if (tokens == 2) {
            int32_t length = t.end - t.start;
            bool same = t.kind == kTokenBare && length == nameLength && t.start >= windowStart_ &&
                        memcmp(window_ + (t.start - windowStart_), name, (size_t)length) == 0;
            if (!same) {
                setError(Status::Malformed, lt, "End tag does not correspond to %s", name);
                return false;
            }
        }
        if (t.kind == kTokenDelimiter && t.first == '>') break;
        pos = t.next;
    }
    if (t.kind == kTokenDelimiter && t.first == '>' && tokens >= 3) {
        nodes_[r].endTagEnd = t.start;
        return true;
    }
    if (!failed_ || !errorText_[0])
        setError(failed_ ? Status::Io : Status::Malformed, lt,
                 "End tag not completed for element %s", name);
    return false;
}

// Skips a comment, processing instruction, CDATA section, DOCTYPE or stray
// entity declaration starting at `lt`. Returns the offset after it, or -1
// when it is not a node or does not end.
int32_t XmlParser::skipConstruct(int32_t lt) {
    int b1 = at(lt + 1, lt);
    if (b1 == '?') {
        int32_t e = findString(lt + 2, "?>", 2);
        return e < 0 ? -1 : e + 2;
    }
    if (b1 != '!') return -1;
    int b2 = at(lt + 2, lt);
    if (b2 == '[') {
        int32_t e = findString(lt + 3, "]]>", 3);
        return e < 0 ? -1 : e + 3;
    }
    if (b2 == '-') {
        int32_t e = findString(lt + 3, "-->", 3);
        return e < 0 ? -1 : e + 3;
    }
    if (b2 == 'D') {
        int32_t e = skipDoctype(lt);
        return e < 0 ? -1 : e + 1;
    }
    if (b2 == 'E') {
        static const char kEntity[] = "ENTITY";
        for (int i = 0; i < 6; ++i)
            if (at(lt + 2 + i, lt) != kEntity[i]) return -1;
        int32_t e = findByte(lt + 8, '>');
        return e < 0 ? -1 : e + 1;
    }
    return -1;
}

// Skips a DOCTYPE to its '>' at bracket depth 0, reading the entity
// declarations of the internal subset. Returns the offset of that '>'.
int32_t XmlParser::skipDoctype(int32_t lt) {
    int32_t pos = lt + 2;
    int32_t depth = 0;
    bool scanning = true;
    for (;;) {
        int b = at(pos, pos);
        if (b < 0) return -1;
        if (b == '"' || b == '\'') {
            int32_t q = findByte(pos + 1, b);
            if (q < 0) return -1;
            pos = q + 1;
            continue;
        }
        if (b == '[') {
            ++depth;
        } else if (b == ']') {
            if (depth > 0) --depth;
        } else if (b == '>') {
            if (depth == 0) return pos;
        } else if (b == '<' && depth > 0) {
            int c1 = at(pos + 1, pos);
            int c2 = at(pos + 2, pos);
            if (c1 == '!' && c2 == '-') {
                int32_t e = findString(pos + 3, "-->", 3);
                if (e < 0) return -1;
                pos = e + 3;
                continue;
            }
            if (c1 == '?') {
                int32_t e = findString(pos + 2, "?>", 2);
                if (e < 0) return -1;
                pos = e + 2;
                continue;
            }
            if (c1 == '!' && c2 == 'E' && scanning) {
                bool malformed = false;
                int32_t next = readEntityDeclaration(pos, &malformed);
                if (next < 0 || failed_) return -1;
                if (malformed) {
                    // The entities read so far cannot be trusted either.
                    freeEntities();
                    scanning = false;
                }
                if (next > pos) {
                    pos = next;
                    continue;
                }
            }
        }
        ++pos;
    }
}

// Reads `<!ENTITY name "value">` at `lt` (the caller has seen "<!E").
// Returns the offset to go on scanning from: after the declaration; `lt` + 1
// for a declaration that is not an entity (<!ELEMENT and the like; only the
// first bytes are looked at, so that offset is still in the window); after
// the keyword of a skipped parameter or external entity. For a broken entity
// declaration *malformed is set and the offset is that after the last token
// read, never one the window may have dropped. -1 when the text ends.
int32_t XmlParser::readEntityDeclaration(int32_t lt, bool *malformed) {
    static const char kEntity[] = "ENTITY";
    for (int32_t i = 0; i < 6; ++i)
        if (at(lt + 2 + i, lt) != kEntity[i]) return lt + 1;
    int after = at(lt + 8, lt);
    if (after >= 0 && !isDelimiter(after)) return lt + 1;  // <!ENTITYX: not ours

    Token n;
    if (!readToken(lt + 8, n, true)) return -1;
    if (n.kind == kTokenBare && n.first == '%') return n.next;  // a parameter entity: skipped
    int32_t nameLength = n.end - n.start;
    if (n.kind != kTokenBare || nameLength > kMaxNameLength || n.start < windowStart_) {
        *malformed = true;
        return n.next;
    }
    char name[kMaxNameLength + 1];
    memcpy(name, window_ + (n.start - windowStart_), (size_t)nameLength);
    name[nameLength] = 0;

    // The value, copied as it streams past.
    int32_t pos = n.next;
    int q;
    for (;;) {
        q = at(pos, pos);
        if (q < 0) return -1;
        if (!isSpace(q)) break;
        ++pos;
    }
    if (q != '"' && q != '\'') {
        Token v;
        if (!readToken(pos, v, true)) return -1;
        if (v.kind == kTokenBare && v.end - v.start == 6 && v.start >= windowStart_) {
            const char *w = window_ + (v.start - windowStart_);
            // External entities are not read.
            if (memcmp(w, "SYSTEM", 6) == 0 || memcmp(w, "PUBLIC", 6) == 0) return v.next;
        }
        *malformed = true;
        return v.next;
    }
    char *value = nullptr;
    int32_t valueLength = 0;
    int32_t valueCapacity = 0;
    bool keep = entityCount_ < kMaxEntities && findEntity(name, nameLength) == nullptr;
    bool broken = false;
    ++pos;
    for (;;) {
        if (pos < windowStart_ || (pos >= windowEnd_ && !more(pos))) {
            release(value);
            return -1;
        }
        const char *base = window_ + (pos - windowStart_);
        int32_t span = windowEnd_ - pos;
        const char *hit = (const char *)memchr(base, q, (size_t)span);
        int32_t piece = hit ? (int32_t)(hit - base) : span;
        if (keep && piece > 0) {
            if ((int64_t)valueLength + piece > kMaxValueLength) {
                // Too long to ever be expanded: not kept.
                keep = false;
            } else if (valueLength + piece > valueCapacity) {
                int64_t grown = (int64_t)valueCapacity * 2;
                if (grown < valueLength + piece) grown = valueLength + piece;
                if (grown < 64) grown = 64;
                if (grown > kMaxValueLength) grown = kMaxValueLength;
                void *block = reallocate(value, (size_t)grown);
                if (block) {
                    value = (char *)block;
                    valueCapacity = (int32_t)grown;
                } else {
                    keep = false;
                    broken = true;  // out of memory: the entity would be missing
                }
            }
            if (keep) {
                memcpy(value + valueLength, base, (size_t)piece);
                valueLength += piece;
            } else {
                release(value);
                value = nullptr;
                valueLength = valueCapacity = 0;
            }
        }
        pos += piece;
        if (hit) break;
    }
    ++pos;  // past the closing quote
    Token end;
    if (!readToken(pos, end, false)) {
        release(value);
        return -1;
    }
    if (broken || end.kind != kTokenDelimiter || end.first != '>') {
        release(value);
        *malformed = true;
        return end.next;
    }
    if (keep)
        addEntity(name, nameLength, value, valueLength);
    else
        release(value);
    return end.next;
}

namespace {

constexpr uint32_t kEntitySlots = 2 * kMaxEntities;  // a power of two

uint32_t entityHash(const char *name, int32_t length) {
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < length; ++i) h = (h ^ (uint8_t)name[i]) * 16777619u;
    return h;
}

}  // namespace

void XmlParser::addEntity(const char *name, int32_t nameLength, char *value, int32_t length) {
    if (!entityTable_) {
        entityTable_ = (EntityRecord **)allocate(kEntitySlots * sizeof(EntityRecord *));
        if (entityTable_) memset(entityTable_, 0, kEntitySlots * sizeof(EntityRecord *));
    }
    EntityRecord *e = (EntityRecord *)allocate(sizeof(EntityRecord));
    char *copy = (char *)allocate((size_t)nameLength + 1);
    if (!e || !copy || !entityTable_) {
        release(e);
        release(copy);
        release(value);
        return;
    }
    memcpy(copy, name, (size_t)nameLength + 1);
    e->name = copy;
    e->nameLength = nameLength;
    e->value = value;
    e->length = length;
    e->next = nullptr;
    e->markup = length > 0 && memchr(value, '<', (size_t)length) != nullptr;
    if (e->markup && !substituted_) markupEntities_ = true;
    if (entitiesTail_)
        entitiesTail_->next = e;
    else
        entities_ = e;
    entitiesTail_ = e;
    ++entityCount_;
    // At most kMaxEntities in twice as many slots: a free slot always exists.
    uint32_t slot = entityHash(name, nameLength) & (kEntitySlots - 1);
    while (entityTable_[slot]) slot = (slot + 1) & (kEntitySlots - 1);
    entityTable_[slot] = e;
}

const EntityRecord *XmlParser::findEntity(const char *name, int32_t length) const {
    if (!entityTable_ || length > kMaxNameLength) return nullptr;
    uint32_t slot = entityHash(name, length) & (kEntitySlots - 1);
    for (const EntityRecord *e; (e = entityTable_[slot]) != nullptr;
         slot = (slot + 1) & (kEntitySlots - 1))
        if (e->nameLength == length && memcmp(e->name, name, (size_t)length) == 0) return e;
    return nullptr;
}

// ---- Expanding ----------------------------------------------------------------------

namespace {

// The character of a reference whose text (after "&#") starts at p: decimal
// digits or x and hexadecimal ones, then ';' before e. Its UTF-8 bytes go to
// out; the answer is their count, 0 when the text names no character (no
// digits, no ';', a surrogate, 0 or beyond U+10FFFF).
int32_t characterReference(const char *p, const char *e, uint8_t out[4]) {
    uint32_t base = 10;
    if (p < e && (*p == 'x' || *p == 'X')) {
        base = 16;
        ++p;
    }
    uint32_t code = 0;
    int32_t digits = 0;
    for (; p < e && *p != ';'; ++p, ++digits) {
        char c = *p;
        uint32_t d = c >= '0' && c <= '9'                 ? (uint32_t)(c - '0')
                     : base == 16 && c >= 'a' && c <= 'f' ? (uint32_t)(c - 'a' + 10)
                     : base == 16 && c >= 'A' && c <= 'F' ? (uint32_t)(c - 'A' + 10)
                                                          : 99;
        if (d >= base) return 0;
        code = code * base + d;
        if (code > 0x10ffff) return 0;
    }
    if (p >= e || digits == 0 || code == 0 || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return encodeUtf8(out, code);
}

}  // namespace

// Copies the text from start to end inclusive with entity references
// replaced. An expansion that does not fit is refused whole.
bool XmlParser::expand(int32_t start, int32_t end, Sink &out) {
    out.length = 0;
    int64_t span = (int64_t)end - start + 1;
    if (span <= 0) return out.finish();
    if (!out.room(span)) return out.fail();
    if (start < windowStart_) return out.fail();
    if (at(end, start) < 0 || start < windowStart_) return out.fail();
    const char *p = window_ + (start - windowStart_);
    const char *e = p + span;
    const char *semi = nullptr;
    // Most values hold no reference: one copy (room() has made the space).
    if (!memchr(p, '&', (size_t)span)) {
        memcpy(out.bytes(), p, (size_t)span);
        out.length = (int32_t)span;
        return out.finish();
    }
    while (p < e) {
        const char *amp = (const char *)memchr(p, '&', (size_t)(e - p));
        const char *stop = amp ? amp : e;
        if (!out.put(p, (int32_t)(stop - p))) return out.fail();
        if (!amp) break;
        p = amp + 1;
        bool replaced = false;
        for (const Predefined &d : kPredefined) {
            if (e - p >= d.length && memcmp(p, d.name, (size_t)d.length) == 0) {
                if (!out.put(d.value)) return out.fail();
                p += d.length;
                replaced = true;
                break;
            }
        }
        if (replaced) continue;
        if (p < e && *p == '#') {
            // A character reference, written out in UTF-8; one that names no
            // character is kept as written.
            uint8_t utf8[4];
            int32_t used = 0, n = characterReference(p + 1, e, utf8);
            if (n > 0) {
                const char *q = (const char *)memchr(p, ';', (size_t)(e - p));
                used = (int32_t)(q - p) + 1;
                if (!out.put((const char *)utf8, n)) return out.fail();
                p += used;
                continue;
            }
        }
        // The next ';' after p: the one found for an earlier '&' while it
        // still lies ahead, so that a run of '&' costs linear time.
        if (!semi || semi < p) semi = (const char *)memchr(p, ';', (size_t)(e - p));
        if (!semi) return out.fail();
        const EntityRecord *entity = findEntity(p, (int32_t)(semi - p));
        if (!entity) {
            // Undeclared (character references included): kept as written.
            if (!out.put('&')) return out.fail();
            continue;
        }
        expanded_ += entity->length;
        if (expanded_ > kMaxEntityExpansion) return out.fail();
        if (!out.put(entity->value, entity->length)) return out.fail();
        p = semi + 1;
    }
    return out.finish();
}

// ---- Entities with markup ---------------------------------------------------------

namespace {

static_assert(kMaxEntityDepth == 16, "the message below names the limit");
static_assert(kMaxEntityExpansion == 64 << 20, "the message below names the limit");
constexpr const char *kEntityTooDeep = "Entity %s nested deeper than 16 levels";
constexpr const char *kEntityTooLarge = "Entity expansion larger than 64 MB";

// Offset of `s` in t[from, n), or -1.
int32_t findIn(const char *t, int32_t from, int32_t n, const char *s, int32_t length) {
    if (from >= n) return -1;
    const void *hit = memmem(t + from, (size_t)(n - from), s, (size_t)length);
    return hit ? (int32_t)((const char *)hit - t) : -1;
}

// One past the end of the markup that starts with the '<' at t[i] (a tag, a
// comment, a CDATA section, a processing instruction, a declaration), by the
// indexing pass's rules; n when it does not end.
int32_t constructEnd(const char *t, int32_t n, int32_t i) {
    auto past = [&](int32_t from, const char *s, int32_t length) {
        int32_t k = findIn(t, from, n, s, length);
        return k < 0 ? n : k + length;
    };
    if (n - i >= 4 && memcmp(t + i, "<!--", 4) == 0) return past(i + 4, "-->", 3);
    if (n - i >= kCdataOpenLength && memcmp(t + i, kCdataOpen, (size_t)kCdataOpenLength) == 0)
        return past(i + kCdataOpenLength, "]]>", 3);
    if (n - i >= 2 && t[i + 1] == '?') return past(i + 2, "?>", 2);
    if (n - i >= 2 && t[i + 1] == '!') {
        // A DOCTYPE: to its '>' outside brackets, quotes, comments and
        // processing instructions.
        int32_t depth = 0;
        for (int32_t k = i + 2; k < n;) {
            char b = t[k];
            if (b == '"' || b == '\'') {
                const char *q = (const char *)memchr(t + k + 1, b, (size_t)(n - k - 1));
                if (!q) return n;
                k = (int32_t)(q - t) + 1;
                continue;
            }
            if (b == '<' && depth > 0 && n - k >= 4 && memcmp(t + k, "<!--", 4) == 0) {
                k = past(k + 4, "-->", 3);
                continue;
            }
            if (b == '<' && depth > 0 && n - k >= 2 && t[k + 1] == '?') {
                k = past(k + 2, "?>", 2);
                continue;
            }
            if (b == '[') ++depth;
            if (b == ']' && depth > 0) --depth;
            if (b == '>' && depth == 0) return k + 1;
            ++k;
        }
        return n;
    }
    // A tag: quoted values are skipped whole where a token may start.
    int32_t boundary = i + 1;
    for (int32_t k = i + 1; k < n;) {
        uint8_t b = (uint8_t)t[k];
        if (b == '>') return k + 1;
        if ((b == '"' || b == '\'') && (k == boundary || isDelimiter((uint8_t)t[k - 1]))) {
            const char *q = (const char *)memchr(t + k + 1, b, (size_t)(n - k - 1));
            if (!q) return n;
            k = boundary = (int32_t)(q - t) + 1;
            continue;
        }
        ++k;
    }
    return n;
}

}  // namespace

// The text written out again, bounded by the document length.
struct XmlParser::Output {
    char *bytes = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;
    bool tooLong = false;

    ~Output() { release(bytes); }
    void clear() {
        release(bytes);
        bytes = nullptr;
        length = capacity = 0;
    }
    bool put(const char *s, int32_t n) {
        if (n <= 0) return true;
        if ((int64_t)length + n > kMaxDocumentLength) {
            tooLong = true;
            return false;
        }
        if (length + n > capacity) {
            int64_t grown = (int64_t)capacity * 2;
            if (grown < (int64_t)length + n) grown = (int64_t)length + n;
            if (grown < 4096) grown = 4096;
            if (grown > kMaxDocumentLength) grown = kMaxDocumentLength;
            void *block = reallocate(bytes, (size_t)grown);
            if (!block) return false;
            bytes = (char *)block;
            capacity = (int32_t)grown;
        }
        memcpy(bytes + length, s, (size_t)n);
        length += n;
        return true;
    }
    char *take() {
        char *b = bytes;
        bytes = nullptr;
        return b;
    }
};

// Writes `text` to `out` with each reference in content to a declared
// entity replaced by that entity's text, itself written the same way (so
// that an entity whose text refers to one with markup brings its elements
// too; the predefined entities are left to the reading functions).
// `depth` counts the entities around `text`; `at` is where the outermost
// reference stands in the document (for the messages).
bool XmlParser::substitute(const char *text, int32_t length, int32_t depth, int32_t at, Output &out,
                           int64_t &budget) {
    int32_t i = 0;
    while (i < length) {
        int32_t k = i;
        while (k < length && text[k] != '<' && text[k] != '&') ++k;
        if (!out.put(text + i, k - i)) break;
        i = k;
        if (i >= length) return true;
        if (text[i] == '<') {
            int32_t e = constructEnd(text, length, i);
            if (!out.put(text + i, e - i)) break;
            i = e;
            continue;
        }
        int32_t span = length - i - 1;
        if (span > kMaxNameLength + 1) span = kMaxNameLength + 1;
        const char *semi = (const char *)memchr(text + i + 1, ';', (size_t)span);
        const EntityRecord *entity = nullptr;
        if (semi) {
            int32_t nameLength = (int32_t)(semi - text - i - 1);
            bool predefined = false;
            for (const Predefined &d : kPredefined)
                predefined = predefined || (nameLength + 1 == d.length &&
                                            memcmp(text + i + 1, d.name, (size_t)d.length) == 0);
            if (!predefined) entity = findEntity(text + i + 1, nameLength);
        }
        if (!entity) {
            if (!out.put(text + i, 1)) break;
            ++i;
            continue;
        }
        int32_t where = depth == 0 ? i : at;
        if (depth >= kMaxEntityDepth) {
            setError(Status::LimitReached, where, kEntityTooDeep, entity->name);
            return false;
        }
        budget += entity->length;
        if (budget > kMaxEntityExpansion) {
            setError(Status::LimitReached, where, kEntityTooLarge);
            return false;
        }
        if (!substitute(entity->value, entity->length, depth + 1, where, out, budget)) return false;
        i = (int32_t)(semi - text) + 1;
    }
    if (i >= length) return true;
    if (out.tooLong)
        setError(Status::LimitReached, at, kTooLarge);
    else
        setError(Status::OutOfMemory, at, "Out of memory");
    return false;
}

// The document declares an entity with markup: its text is written out
// again with the entity references in content replaced, and that text is
// indexed in place of the document's (held in memory from then on). When
// that fails the walk finds nothing.
bool XmlParser::substituteMarkupEntities() {
    if (substituteEntities()) return true;
    if (nodes_) nodes_[0].firstChild = 0;
    nextFree_ = nodes_ ? 1 : 0;
    return false;
}

bool XmlParser::substituteEntities() {
    const char *text = window_;
    int32_t length = windowEnd_;
    Output whole;
    if (handle_) {
        // A file: read once more into one block.
        if (!startRead(true)) {
            if (!errorText_[0]) setError(Status::Io, 0, "Document could not be read");
            return false;
        }
        indexing_ = true;
        bool ok = whole.put(window_, windowEnd_);
        while (ok && !atEnd_ && !failed_) {
            int32_t from = windowEnd_;
            if (!more(from)) break;
            ok = whole.put(window_ + (from - windowStart_), windowEnd_ - from);
        }
        indexing_ = false;
        if (!ok) {
            setError(Status::OutOfMemory, whole.length, "Out of memory");
            return false;
        }
        if (failed_) {
            if (!errorText_[0]) setError(Status::Io, windowEnd_, "Document could not be read");
            return false;
        }
        text = whole.bytes ? whole.bytes : "";
        length = whole.length;
    } else if (windowStart_ != 0) {
        return false;  // a text in memory is one window
    }
    Output out;
    int64_t budget = 0;
    if (!substitute(text, length, 0, 0, out, budget)) return false;
    whole.clear();  // not needed while the new text is indexed
    if (handle_ && close_) close_(handle_, userData_, 1);
    handle_ = nullptr;
    read_ = nullptr;
    release(ownedText_);
    int32_t substitutedLength = out.length;
    ownedText_ = out.take();
    freeEntities();
    release(nodes_);
    nodes_ = nullptr;
    count_ = capacity_ = nextFree_ = 0;
    watchedCount_ = watchedSeen_ = 0;
    expanded_ = 0;
    substituted_ = true;
    return indexInMemory(ownedText_, substitutedLength);
}

// ---- Namespaces -----------------------------------------------------------------------

namespace {
// What a prefix is bound to: nothing declared, xmlns="" (no namespace), a
// namespace the vocabulary does not know, its elements' namespace; k + 1 for
// the attribute namespace AttributeNames::prefixes[k].
constexpr int32_t kUnbound = -3;
constexpr int32_t kNoNamespace = -2;
constexpr int32_t kOtherNamespace = -1;
constexpr int32_t kElementNamespace = 0;
}  // namespace

struct XmlParser::Binding {
    int16_t length;  // of the prefix; 0 for the default namespace
    int16_t uri;     // kElementNamespace and the like
    char prefix[kMaxNameLength + 1];
};

void XmlParser::resetNamespaces() {
    walkDepth_ = 0;
    bindingCount_ = 0;
    namespacesRead_ = false;
}

// Puts the current element's own namespace declarations on top of its
// ancestors', once per element: only a start tag that holds "xmlns" is read.
void XmlParser::ensureNamespaces() {
    if (!names_.elementNamespace || namespacesRead_ || namespacesLost_ || !positioned_) return;
    namespacesRead_ = true;
    const NodeRecord &n = nodes_[current_];
    if (n.tagStart < windowStart_ || findString(n.tagStart + 1, "xmlns", 5, n.tagEnd) < 0) return;
    Token t;
    if (!readToken(n.tagStart + 1, t, false)) return;
    int32_t pos = t.next;
    int32_t state = 0;  // 1 after a declaration's name, 2 after its '='
    char prefix[kMaxNameLength + 1];
    int32_t prefixLength = 0;
    for (;;) {
        if (!readToken(pos, t, false)) return;
        pos = t.next;
        if (t.kind == kTokenDelimiter && (t.first == '>' || t.first == '/' || t.first == '?'))
            return;
        if (state == 2 && t.kind == kTokenQuoted) {
            state = 0;
            if (bindingCount_ >= kMaxNamespaceBindings) continue;
            int32_t uri = kOtherNamespace;
            char value[kMaxNamespaceUri + 1];
            if (t.end == t.start) {
                uri = kNoNamespace;
            } else if (copyValue(t.start, t.end - 1, value, (int32_t)sizeof value)) {
                if (strcmp(value, names_.elementNamespace) == 0) uri = kElementNamespace;
                for (int32_t k = 0; k < names_.prefixCount && uri == kOtherNamespace; ++k)
                    if (names_.prefixes[k].uri && strcmp(value, names_.prefixes[k].uri) == 0)
                        uri = k + 1;
            }
            if (bindingCount_ == bindingCapacity_) {
                int32_t grown = bindingCapacity_ ? bindingCapacity_ * 2 : 8;
                if (grown > kMaxNamespaceBindings) grown = kMaxNamespaceBindings;
                void *block = reallocate(bindings_, sizeof(Binding) * (size_t)grown);
                if (!block) {
                    namespacesLost_ = true;
                    return;
                }
                bindings_ = (Binding *)block;
                bindingCapacity_ = grown;
            }
            Binding &b = bindings_[bindingCount_++];
            b.length = (int16_t)prefixLength;
            b.uri = (int16_t)uri;
            memcpy(b.prefix, prefix, (size_t)prefixLength);
            continue;
        }
        if (state == 1 && t.kind == kTokenDelimiter && t.first == '=') {
            state = 2;
            continue;
        }
        state = 0;
        int32_t length = t.end - t.start;
        if (t.kind != kTokenBare || t.start < windowStart_ || length < 5) continue;
        const char *w = window_ + (t.start - windowStart_);
        if (memcmp(w, "xmlns", 5) != 0) continue;
        if (length == 5) {
            prefixLength = 0;
        } else if (w[5] == ':' && length > 6 && length - 6 <= kMaxNameLength) {
            prefixLength = length - 6;
            memcpy(prefix, w + 6, (size_t)prefixLength);
        } else {
            continue;
        }
        state = 1;
    }
}

// Before the walk enters the current element's children: its declarations
// become theirs.
void XmlParser::enterNamespaces() {
    if (!names_.elementNamespace || namespacesLost_) return;
    ensureNamespaces();
    if (!levels_) {
        levels_ = (int32_t *)allocate(sizeof(int32_t) * (size_t)(kMaxNestingDepth + 2));
        if (!levels_) {
            namespacesLost_ = true;
            return;
        }
        levels_[0] = 0;
    }
    if (walkDepth_ >= kMaxNestingDepth + 1) {
        namespacesLost_ = true;
        return;
    }
    levels_[++walkDepth_] = bindingCount_;
    namespacesRead_ = false;
}

// The namespace the innermost declaration of the prefix binds, or kUnbound.
int32_t XmlParser::namespaceOf(const char *prefix, int32_t length) const {
    for (int32_t i = bindingCount_ - 1; i >= 0; --i) {
        const Binding &b = bindings_[i];
        if (b.length == length && memcmp(b.prefix, prefix, (size_t)length) == 0) return b.uri;
    }
    return kUnbound;
}

// The attribute name as the vocabulary knows it: 0 when that is the name as
// written, 1 when it is written into `buffer` (an attribute namespace's
// prefix in place of the document's), -1 for a name of another namespace.
int32_t XmlParser::vocabularyName(const char *name, int32_t length, char *buffer,
                                  int32_t *outLength) {
    if (!names_.elementNamespace || namespacesLost_ || bindingCount_ == 0) return 0;
    const char *colon = (const char *)memchr(name, ':', (size_t)length);
    if (!colon) return 0;
    int32_t prefixLength = (int32_t)(colon - name);
    if ((prefixLength == 3 && memcmp(name, "xml", 3) == 0) ||
        (prefixLength == 5 && memcmp(name, "xmlns", 5) == 0))
        return 0;
    int32_t uri = namespaceOf(name, prefixLength);
    if (uri == kUnbound) return 0;
    if (uri <= kElementNamespace) return -1;
    const char *registered = names_.prefixes[uri - 1].prefix;
    int32_t registeredLength = (int32_t)strlen(registered);
    if (registeredLength == prefixLength && memcmp(registered, name, (size_t)prefixLength) == 0)
        return 0;
    int32_t localLength = length - prefixLength - 1;
    if (registeredLength + 1 + localLength > kMaxNameLength) return -1;
    memcpy(buffer, registered, (size_t)registeredLength);
    buffer[registeredLength] = ':';
    memcpy(buffer + registeredLength + 1, colon + 1, (size_t)localLength);
    buffer[registeredLength + 1 + localLength] = 0;
    *outLength = registeredLength + 1 + localLength;
    return 1;
}

// ---- Walking ------------------------------------------------------------------------

const NodeRecord *XmlParser::node(int32_t index) const {
    if (!nodes_ || index < 0 || index >= nextFree_) return nullptr;
    return &nodes_[index];
}

bool XmlParser::isEmptyElement() const {
    if (!positioned_) return false;
    const NodeRecord &n = nodes_[current_];
    return n.tagEnd == n.contentEnd + 1;
}

// The name of element `index`, read from the window (at most kMaxNameLength
// bytes; a longer name reads as empty).
bool XmlParser::readName(int32_t index, char *name, int32_t *length) {
    *length = 0;
    name[0] = 0;
    Token t;
    int32_t tagStart = nodes_[index].tagStart;
    if (tagStart < windowStart_) return false;
    if (!readToken(tagStart + 1, t, true) || t.kind != kTokenBare) return false;
    int32_t n = t.end - t.start;
    if (n > kMaxNameLength) return true;
    if (t.start < windowStart_ || at(t.end - 1, t.start) < 0) return false;
    memcpy(name, window_ + (t.start - windowStart_), (size_t)n);
    name[n] = 0;
    *length = n;
    return true;
}

bool XmlParser::nameIs(int32_t index, const char *name) {
    char buffer[kMaxNameLength + 1];
    int32_t length;
    if (!readName(index, buffer, &length)) return false;
    const char *b = buffer;
    size_t wanted = comparedLength(name);
    if (names_.elementNamespace && !memchr(name, ':', wanted)) {
        // The local name; tagName tells whose element it is.
        const char *colon = (const char *)memchr(buffer, ':', (size_t)length);
        if (colon) {
            length -= (int32_t)(colon + 1 - buffer);
            b = colon + 1;
        }
    }
    return wanted == (size_t)length && memcmp(b, name, (size_t)length) == 0;
}

bool XmlParser::nextElement(const char *name) {
    if (!nodes_) return false;
    bool any = !name || !name[0];
    int32_t oldMark = mark_;
    int32_t c = current_ ? nodes_[current_].nextSibling : nodes_[parent_].firstChild;
    for (; c; c = nodes_[c].nextSibling) {
        if (nodes_[c].tagStart < windowStart_) break;
        if (nodes_[c].tagStart > mark_) mark_ = nodes_[c].tagStart;
        if (any || nameIs(c, name)) {
            current_ = c;
            parent_ = nodes_[c].parent;
            childCursor_ = 0;
            positioned_ = true;
            mark_ = nodes_[c].tagStart;
            // The sibling before it took its declarations along.
            bindingCount_ = levels_ ? levels_[walkDepth_] : 0;
            namespacesRead_ = false;
            return true;
        }
    }
    mark_ = oldMark < windowStart_ ? windowStart_ : oldMark;
    return false;
}

bool XmlParser::findChild(const char *name) {
    if (!positioned_) return false;
    bool any = !name || !name[0];
    int32_t c = childCursor_ ? nodes_[childCursor_].nextSibling : nodes_[current_].firstChild;
    for (; c; c = nodes_[c].nextSibling) {
        if (any || nameIs(c, name)) {
            childCursor_ = c;
            return true;
        }
    }
    return false;
}

bool XmlParser::enterChildren() {
    if (!positioned_) return false;
    enterNamespaces();
    int32_t child = childCursor_ ? childCursor_ : nodes_[current_].firstChild;
    parent_ = current_;
    current_ = child;
    childCursor_ = 0;
    positioned_ = child != 0;
    return true;
}

bool XmlParser::moveTo(int32_t r) {
    if (!nodes_ || r <= 0 || r >= nextFree_) return false;
    if (nodes_[r].tagStart < windowStart_) return false;
    current_ = r;
    parent_ = nodes_[r].parent;
    childCursor_ = 0;
    positioned_ = true;
    mark_ = nodes_[r].tagStart;
    // Its ancestors' declarations are not read: only its own count.
    resetNamespaces();
    return true;
}

bool XmlParser::restart() {
    if (!opened_ || failed_) return false;
    if (read_ && handle_) {
        if (!startRead(true)) {
            if (!errorText_[0]) setError(Status::Io, 0, "Document could not be read");
            return false;
        }
    }
    parent_ = current_ = childCursor_ = 0;
    positioned_ = false;
    mark_ = 0;
    resetNamespaces();
    return true;
}

void XmlParser::noteWatched(int32_t r) {
    ++watchedSeen_;
    if (watchedCount_ >= kMaxWatched) return;
    if (!watched_) {
        watched_ = (int32_t *)allocate(sizeof(int32_t) * (size_t)kMaxWatched);
        if (!watched_) return;
    }
    watched_[watchedCount_++] = r;
}

bool XmlParser::leaveChildren() {
    if (!nodes_ || parent_ == 0) return false;
    int32_t old = current_;
    current_ = parent_;
    parent_ = nodes_[current_].parent;
    childCursor_ = old;
    positioned_ = true;
    int32_t end = nodes_[current_].endTagEnd;
    if (end > mark_) mark_ = end;
    if (walkDepth_ > 0 && levels_) {
        // Back to the parent's declarations, its own included.
        bindingCount_ = levels_[walkDepth_--];
        namespacesRead_ = true;
    } else {
        resetNamespaces();
    }
    return true;
}

// ---- Reading ------------------------------------------------------------------------

bool XmlParser::tagNameInto(Sink &out) {
    out.length = 0;
    if (!positioned_) return out.fail();
    char name[kMaxNameLength + 1];
    int32_t length;
    if (!readName(current_, name, &length)) return out.fail();
    const char *local = name;
    if (names_.elementNamespace && !namespacesLost_ && length > 0) {
        ensureNamespaces();
        const char *colon = (const char *)memchr(name, ':', (size_t)length);
        int32_t uri;
        if (!colon) {
            uri = namespaceOf("", 0);
            if (uri == kUnbound) uri = kElementNamespace;
        } else {
            int32_t prefixLength = (int32_t)(colon - name);
            uri = prefixLength > 0 && prefixLength + 1 < length ? namespaceOf(name, prefixLength)
                                                                : kOtherNamespace;
            local = colon + 1;
            length -= prefixLength + 1;
        }
        if (uri != kElementNamespace) return out.fail();
    }
    if (!out.put(local, length)) return out.fail();
    return out.finish();
}

bool XmlParser::tagName(ValueBuffer &out) {
    Sink s;
    s.buffer = &out;
    return tagNameInto(s);
}

bool XmlParser::tagName(char *buffer, int32_t capacity) {
    Sink s;
    s.fixed = buffer;
    s.fixedCapacity = capacity;
    return tagNameInto(s);
}

namespace {
inline AttributeNode *blockNodes(XmlParser::AttributeBlock *b) {
    return reinterpret_cast<AttributeNode *>(b + 1);
}
}  // namespace

void XmlParser::releaseAttributes(AttributeNode *list) {
    if (!list) return;
    AttributeBlock *b = reinterpret_cast<AttributeBlock *>(list) - 1;
    if (b->owner)
        b->owner->attributeBlockOut_ = false;
    else
        release(b);
}

// A block for `count` nodes: the parser's own while it is not handed out,
// else one of its own. Null when memory runs out.
AttributeNode *XmlParser::takeAttributeBlock(int32_t count) {
    if (!attributeBlockOut_) {
        if (!attributeBlock_ || attributeBlock_->capacity < count) {
            int32_t capacity = count < 16 ? 16 : count;
            AttributeBlock *b = (AttributeBlock *)allocate(
                sizeof(AttributeBlock) + sizeof(AttributeNode) * (size_t)capacity);
            if (!b) return nullptr;
            release(attributeBlock_);
            b->owner = this;
            b->capacity = capacity;
            b->unused = 0;
            attributeBlock_ = b;
        }
        attributeBlockOut_ = true;
        return blockNodes(attributeBlock_);
    }
    AttributeBlock *b =
        (AttributeBlock *)allocate(sizeof(AttributeBlock) + sizeof(AttributeNode) * (size_t)count);
    if (!b) return nullptr;
    b->owner = nullptr;
    b->capacity = count;
    b->unused = 0;
    return blockNodes(b);
}

AttributeId XmlParser::attributeId(const char *name) const {
    if (!names_.find || !name) return 0;
    return names_.find(names_.table, name, strlen(name));
}

// The id of the attribute name from start to end inclusive. A name without
// references is looked up where it lies; one with them is expanded first.
AttributeId XmlParser::nameId(int32_t start, int32_t end) {
    if (!names_.find) return 0;
    int32_t length = end - start + 1;
    if (length > 0 && length <= kMaxNameLength && start >= windowStart_ && end < windowEnd_) {
        const char *name = window_ + (start - windowStart_);
        bool plain = true;
        for (int32_t i = 0; i < length && plain; ++i) plain = name[i] != '&' && name[i] != 0;
        if (plain) return lookupName(name, length);
    }
    char name[kMaxNameLength + 1];
    Sink s;
    s.fixed = name;
    s.fixedCapacity = sizeof name;
    return expand(start, end, s) ? lookupName(name, s.length) : 0;
}

AttributeId XmlParser::lookupName(const char *name, int32_t length) {
    char buffer[kMaxNameLength + 1];
    int32_t n = 0;
    switch (vocabularyName(name, length, buffer, &n)) {
        case -1: return 0;
        case 1: return names_.find(names_.table, buffer, (size_t)n);
        default: return names_.find(names_.table, name, (size_t)length);
    }
}

AttributeNode *XmlParser::attributes() {
    if (!positioned_) return nullptr;
    ensureNamespaces();
    const NodeRecord &n = nodes_[current_];
    if (n.tagStart < windowStart_) return nullptr;
    Token t;
    if (!readToken(n.tagStart + 1, t, false)) return nullptr;
    // Gathered here, then copied to one block, most often the parser's own:
    // elements have a handful of attributes, and the heap is not asked.
    AttributeNode local[16];
    AttributeNode *heap = nullptr;  // the nodes once there are more than `local` holds
    AttributeNode *nodes = local;
    int32_t capacity = 16;
    int32_t sinceName = -1;  // tokens since the last name still waiting for its value
    int32_t attributeCount = 0;
    int32_t pos = t.next;
    bool broken = false;
    for (;;) {
        if (!readToken(pos, t, false)) {
            broken = true;
            break;
        }
        pos = t.next;
        if (t.kind == kTokenDelimiter && (t.first == '>' || t.first == '/' || t.first == '?'))
            break;
        if (t.kind == kTokenQuoted) {
            if (sinceName != 1) {
                broken = true;
                break;
            }
            nodes[attributeCount - 1].valueStart = t.start;
            nodes[attributeCount - 1].valueEnd = t.end - 1;
            sinceName = -1;
            continue;
        }
        if (t.kind == kTokenDelimiter && t.first == '=') {
            if (sinceName != 0) {
                broken = true;
                break;
            }
            sinceName = 1;
            continue;
        }
        // A name. The one before it still waiting for a value is malformed.
        if (sinceName >= 0 || attributeCount >= kMaxAttributes) {
            broken = true;
            break;
        }
        if (attributeCount == capacity) {
            int32_t grown = capacity * 2 > kMaxAttributes ? kMaxAttributes : capacity * 2;
            size_t bytes = sizeof(AttributeNode) * (size_t)grown;
            AttributeNode *more =
                (AttributeNode *)(heap ? reallocate(heap, bytes) : allocate(bytes));
            if (!more) {
                broken = true;
                break;
            }
            if (!heap) memcpy(more, local, sizeof local);
            heap = nodes = more;
            capacity = grown;
        }
        AttributeNode &a = nodes[attributeCount++];
        a.next = nullptr;
        a.valueStart = t.end;  // empty until a value comes
        a.valueEnd = t.end - 1;
        a.id = nameId(t.start, t.end - 1);
        sinceName = 0;
    }
    // A name left without value at the end of the tag is malformed too.
    if (broken || sinceName >= 0 || attributeCount == 0) {
        release(heap);
        return nullptr;
    }
    if (names_.preferred) {
        bool preferred = false;
        for (int32_t i = 0; i < attributeCount && !preferred; ++i)
            preferred = nodes[i].id == names_.preferred;
        for (int32_t i = 0; i < attributeCount && preferred; ++i) {
            if (nodes[i].id == names_.replaced)
                nodes[i].id = 0;
            else if (nodes[i].id == names_.preferred)
                nodes[i].id = names_.replaced;
        }
    }
    AttributeNode *list = takeAttributeBlock(attributeCount);
    if (list) {
        memcpy(list, nodes, sizeof(AttributeNode) * (size_t)attributeCount);
        for (int32_t i = 0; i + 1 < attributeCount; ++i) list[i].next = &list[i + 1];
    }
    release(heap);
    return list;
}

bool XmlParser::copyValue(int32_t start, int32_t end, ValueBuffer &out) {
    Sink s;
    s.buffer = &out;
    return expand(start, end, s);
}

bool XmlParser::copyValue(int32_t start, int32_t end, char *buffer, int32_t capacity) {
    Sink s;
    s.fixed = buffer;
    s.fixedCapacity = capacity;
    return expand(start, end, s);
}

bool XmlParser::attributeInto(Sink &out, const char *name) {
    out.length = 0;
    if (!positioned_ || !name) return out.fail();
    ensureNamespaces();
    const NodeRecord &n = nodes_[current_];
    if (n.tagStart < windowStart_) return out.fail();
    size_t nameLength = comparedLength(name);
    if (nameLength == 0) return out.fail();
    Token t;
    if (!readToken(n.tagStart + 1, t, false)) return out.fail();
    int32_t pos = t.next;
    // name, '=', quoted value
    int32_t state = 0;
    for (;;) {
        if (!readToken(pos, t, false)) return out.fail();
        pos = t.next;
        if (t.kind == kTokenDelimiter && (t.first == '>' || t.first == '/' || t.first == '?'))
            return out.fail();
        if (state == 2 && t.kind == kTokenQuoted) return expand(t.start, t.end - 1, out);
        if (state == 1 && t.kind == kTokenDelimiter && t.first == '=') {
            state = 2;
            continue;
        }
        state = 0;
        if (t.kind != kTokenBare || t.start < windowStart_) continue;
        const char *written = window_ + (t.start - windowStart_);
        int32_t length = t.end - t.start;
        char buffer[kMaxNameLength + 1];
        if (length <= kMaxNameLength) {
            int32_t n = 0;
            int32_t how = vocabularyName(written, length, buffer, &n);
            if (how < 0) continue;
            if (how == 1) {
                written = buffer;
                length = n;
            }
        }
        if ((size_t)length == nameLength && memcmp(written, name, nameLength) == 0) state = 1;
    }
}

bool XmlParser::attribute(ValueBuffer &out, const char *name) {
    Sink s;
    s.buffer = &out;
    return attributeInto(s, name);
}

bool XmlParser::attribute(char *buffer, int32_t capacity, const char *name) {
    Sink s;
    s.fixed = buffer;
    s.fixedCapacity = capacity;
    return attributeInto(s, name);
}

bool XmlParser::textInto(Sink &out, bool wholeContent) {
    out.length = 0;
    if (!positioned_) return out.fail();
    const NodeRecord &n = nodes_[current_];
    if (n.tagEnd == n.contentEnd + 1) return out.finish();  // empty element
    int32_t pos = n.tagEnd + 1;
    int32_t end = n.contentEnd;  // the '<' of the end tag
    if (pos < windowStart_) return out.fail();
    for (;;) {
        if (pos >= end) return out.finish();
        int b = at(pos, pos);
        if (b < 0) return out.fail();
        if (!isSpace(b)) break;
        ++pos;
    }
    bool cdata = end - pos >= kCdataOpenLength;
    for (int32_t i = 0; cdata && i < kCdataOpenLength; ++i)
        cdata = at(pos + i, pos) == (uint8_t)kCdataOpen[i];
    if (cdata) {
        int32_t close = findString(pos + kCdataOpenLength, "]]>", 3, end);
        if (close >= 0 && close < end) {
            int32_t from = pos + kCdataOpenLength;
            int32_t length = close - from;
            if (!out.room(length) || from < windowStart_ || at(close, from) < 0) return out.fail();
            out.put(window_ + (from - windowStart_), length);
            return out.finish();
        }
    }
    int32_t stop = end;
    if (n.firstChild && !wholeContent) {
        int32_t lt = findByte(pos, '<', end);
        if (lt >= 0) stop = lt;
    }
    return expand(pos, stop - 1, out);
}

bool XmlParser::text(ValueBuffer &out, bool wholeContent) {
    Sink s;
    s.buffer = &out;
    return textInto(s, wholeContent);
}

bool XmlParser::text(char *buffer, int32_t capacity, bool wholeContent) {
    Sink s;
    s.fixed = buffer;
    s.fixedCapacity = capacity;
    return textInto(s, wholeContent);
}

}  // namespace tessel
