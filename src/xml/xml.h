// The streaming XML parser. It never builds a tree: a first pass over the
// text builds an index of the elements (byte offsets and links, 32 bytes per
// element), and a second pass reads the text again while the tree builder
// walks the index in document order, cutting names, attribute values and
// text out of a sliding window only when asked. Entities declared in the
// internal DTD subset and the predefined entities are expanded. In a
// document that declares an entity whose text holds markup, that markup is
// parsed as elements where it is referenced in content: the text is written
// out again with the entity references in content replaced, then indexed.
// Names are read through namespace declarations when the vocabulary names
// its namespace (AttributeNames).
//
// Every limit below is a defence against hostile documents; a document that
// hits one fails to index, or the value that hits it is refused (never cut).
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

#include "xml/stream.h"

namespace tessel {

using AttributeId = uint16_t;

// Turns attribute names into the ids the parser hands out. The parser knows
// no vocabulary: whoever builds a tree from it supplies one. A default
// (empty) lookup gives every name id 0.
struct AttributeNames {
    // The id of the `length` bytes at `name` (not NUL-terminated; a NUL
    // among them never matches), 0 when the name is unknown.
    AttributeId (*find)(const void *table, const char *name, size_t length) = nullptr;
    const void *table = nullptr;

    // Namespaces, when `elementNamespace` is set. An element is the
    // vocabulary's when its prefix (or, without one, the default namespace
    // in scope) is bound to this URI, or when it has no prefix and no
    // default namespace is declared; tagName reads such an element's local
    // name and any other element as nothing.
    const char *elementNamespace = nullptr;
    // An attribute whose prefix is bound to `uri` is looked up as
    // `prefix`:local, whatever prefix the document binds; one whose prefix is
    // bound to another namespace is unknown (id 0); an unbound prefix (and
    // xml:) is looked up as written.
    struct Prefix {
        const char *uri;
        const char *prefix;
    };
    const Prefix *prefixes = nullptr;
    int32_t prefixCount = 0;

    // An attribute that takes another's place: an element's `preferred`
    // attributes read as `replaced`, and where an element has both, its
    // `replaced` ones read as unknown (0).
    AttributeId preferred = 0;
    AttributeId replaced = 0;
};

// Capacity of a freshly made value buffer; values grow it up to kMaxValueLength.
constexpr int32_t kValueBufferSize = 102400;
// Longest value, name or text that the reading functions copy out, in bytes.
constexpr int32_t kMaxValueLength = 64 << 20;
// Deepest element nesting that indexes. The tree builder and the renderer
// recurse once per level and rely on this bound.
constexpr int32_t kMaxNestingDepth = 1024;
// Most elements in one document (the index then takes 128 MB).
constexpr int32_t kMaxElements = 1 << 22;
// Longest document text after decompression and conversion; also bounds the
// time a small compressed document can cost.
constexpr int32_t kMaxDocumentLength = 256 << 20;
// Most attributes one element may have; a longer list is malformed.
constexpr int32_t kMaxAttributes = 1 << 16;
// Most entity declarations kept per document; later ones are ignored.
constexpr int32_t kMaxEntities = 1024;
// Total bytes of declared-entity replacement text one document may expand,
// so that repeated references to large entities cannot amplify a small
// document into gigabytes of work.
constexpr int64_t kMaxEntityExpansion = 64 << 20;
// Deepest nesting of entity references inside the replacement text of an
// entity with markup; a deeper (or recursive) one fails the document.
constexpr int32_t kMaxEntityDepth = 16;
// Most namespace declarations in scope at once; further ones are ignored.
constexpr int32_t kMaxNamespaceBindings = 4096;
// Longest namespace URI compared with the vocabulary's; a longer one names
// some other namespace.
constexpr int32_t kMaxNamespaceUri = 512;
// Most watched elements whose records are kept (watchElements).
constexpr int32_t kMaxWatched = 1024;
// Longest element or entity name; a longer element name reads as empty.
constexpr int32_t kMaxNameLength = 255;
constexpr int32_t kErrorTextSize = 256;

// One element of the index. Offsets are byte offsets into the document text
// after conversion to UTF-8; indices are records (0 = none). Record 0 is the
// document, its firstChild the root element.
struct NodeRecord {
    int32_t tagStart;    // the '<' of the start tag
    int32_t tagEnd;      // the '>' ending the start tag
    int32_t contentEnd;  // the '<' of the end tag; the '/' of "/>" when empty
    int32_t endTagEnd;   // the '>' of the end tag (of the start tag when empty)
    int32_t after;       // the next '<' after the element (text length when none)
    int32_t parent;
    int32_t firstChild;
    int32_t nextSibling;
};
static_assert(sizeof(NodeRecord) == 32, "index records are 32 bytes");

struct EntityRecord {
    char *name;      // NUL-terminated copy
    char *value;     // replacement text, raw (not NUL-terminated)
    int32_t length;  // of the value
    EntityRecord *next;
    int32_t nameLength;
    bool markup;  // the value holds a '<': parsed as elements in content
};

// One attribute of the current element. The value is the text from
// valueStart to valueEnd inclusive (empty when valueEnd < valueStart), read
// with copyValue. Lists are released with XmlParser::releaseAttributes
// (a list is one block: only its head may be released), before or after the
// parser is destroyed.
struct AttributeNode {
    AttributeId id;  // 0 when the name is not registered
    int32_t valueStart;
    int32_t valueEnd;
    AttributeNode *next;
};

// A growable, NUL-terminated output buffer for the reading functions. It
// starts at kValueBufferSize bytes and grows on demand up to
// kMaxValueLength + 1. Its text may be modified in place by value parsers.
class ValueBuffer {
public:
    ValueBuffer() = default;
    ~ValueBuffer();
    ValueBuffer(const ValueBuffer &) = delete;
    ValueBuffer &operator=(const ValueBuffer &) = delete;

    // Never null: an empty string until the first value is written.
    char *data() { return bytes_ ? bytes_ : empty_; }
    const char *c_str() const { return bytes_ ? bytes_ : empty_; }
    int32_t capacity() const { return capacity_; }
    // Makes room for `bytes` bytes (NUL included). False beyond the cap or
    // when memory runs out; the contents are kept either way.
    bool reserve(int64_t bytes);
    void clear() { data()[0] = 0; }

private:
    char *bytes_ = nullptr;
    int32_t capacity_ = 0;
    char empty_[1] = {0};
};

class XmlParser {
public:
    TESSEL_PLATFORM_ALLOCATED
    // A parser over the host's resource functions. `names` turns attribute
    // names into ids.
    XmlParser(AttributeNames names, ResourceOpenFn open, ResourceReadFn read, ResourceCloseFn close,
              void *userData);
    // A parser for openMemory only.
    explicit XmlParser(AttributeNames names = AttributeNames());
    virtual ~XmlParser();
    XmlParser(const XmlParser &) = delete;
    XmlParser &operator=(const XmlParser &) = delete;

    // Opens the resource as a stream, indexes the whole text, then starts it
    // again for the walk. False when it cannot be opened, read or indexed
    // (errorText says why for indexing errors).
    bool openFile(const char16_t *path);
    // Indexes a complete text in memory. The bytes are not copied and must
    // outlive the parser.
    bool openMemory(const char *bytes, int32_t length);
    // Before opening: indexing notes the elements named exactly `name` (a
    // copy is kept; null stops watching), so that their content can be read
    // before the walk reaches them (see moveTo and restart).
    void watchElements(const char *name);
    // The records of the watched elements, in document order; the count
    // stops at kMaxWatched (later ones are counted in watchedSeen only).
    int32_t watchedCount() const { return watchedCount_; }
    int32_t watchedSeen() const { return watchedSeen_; }
    int32_t watchedRecord(int32_t i) const { return i >= 0 && i < watchedCount_ ? watched_[i] : 0; }

    // ---- Walking: forward only, in document order ----
    // Moves to the next sibling of the current element (the first child of
    // the parent when there is no current element) whose name is `name`
    // (any when null or empty; compared with the local name when namespaces
    // are read). False when there is none or it has already left the window.
    bool nextElement(const char *name = nullptr);
    // Chooses the next child of the current element after the one chosen
    // (the first when none) with that name, for enterChildren.
    bool findChild(const char *name = nullptr);
    // Makes the chosen (else the first) child current, the old current its
    // parent. For an element without children nothing is current afterwards
    // and the next nextElement finds nothing. False when nothing is current.
    bool enterChildren();
    // Makes the parent current again.
    bool leaveChildren();
    // Makes record `r` current, to read it (forward only: false when its
    // start tag has already left the window). The walk is not meant to go
    // on from there; restart begins it again.
    bool moveTo(int32_t r);
    // Starts reading the text and the walk again from the beginning: nothing
    // is current afterwards, as after opening. False when the text cannot be
    // read again.
    bool restart();

    // ---- Reading the current element ----
    // Each writes a NUL-terminated string and returns true, or writes an
    // empty string and returns false when there is nothing to read, the text
    // has left the window, or it does not fit (a fixed buffer, or
    // kMaxValueLength).
    // With namespaces, the local name of an element of the vocabulary's
    // namespace; an element of another namespace reads as nothing (false).
    bool tagName(ValueBuffer &out);
    bool tagName(char *buffer, int32_t capacity);
    // The attributes in document order; null when there are none or the
    // attribute list is malformed (then the element has no attributes).
    AttributeNode *attributes();
    static void releaseAttributes(AttributeNode *list);
    // The text from start to end inclusive, entity references replaced.
    bool copyValue(int32_t start, int32_t end, ValueBuffer &out);
    bool copyValue(int32_t start, int32_t end, char *buffer, int32_t capacity);
    // The value of the attribute named `name` (as the vocabulary names it:
    // prefixes read as AttributeNames says), expanded.
    bool attribute(ValueBuffer &out, const char *name);
    bool attribute(char *buffer, int32_t capacity, const char *name);
    // The character content: a leading CDATA section raw; else, when the
    // element has children and wholeContent is false, the text before the
    // first child; else the whole content with markup, expanded.
    bool text(ValueBuffer &out, bool wholeContent);
    bool text(char *buffer, int32_t capacity, bool wholeContent);
    AttributeId attributeId(const char *name) const;

    // ---- State ----
    // Why opening failed: a message, a code (Malformed for broken markup,
    // LimitReached for the size, count and depth bounds, OutOfMemory, Io when
    // the text could not be read), the byte offset from the start of the
    // text where it was found, and its line (from 1; 0 when the place has
    // already left the window). Ok, -1 and 0 while nothing failed.
    const char *errorText() const { return errorText_; }
    Status errorCode() const { return errorCode_; }
    int32_t errorOffset() const { return errorOffset_; }
    int32_t errorLine() const { return errorLine_; }
    bool positioned() const { return positioned_; }
    int32_t current() const { return current_; }
    int32_t parent() const { return parent_; }
    bool hasChildElements() const { return positioned_ && nodes_[current_].firstChild != 0; }
    bool isEmptyElement() const;
    // Records in use, record 0 included.
    int32_t nodeCount() const { return nextFree_; }
    const NodeRecord *node(int32_t index) const;
    // A read of the text failed (or the text was corrupt) at some point.
    bool readFailed() const { return failed_; }
    // Bytes of text the window holds now.
    int32_t windowLength() const { return windowEnd_ - windowStart_; }
    const EntityRecord *entities() const { return entities_; }

    // The storage of attribute lists (a header before the nodes).
    struct AttributeBlock;

private:
    struct Token;
    struct Sink;

    bool fill(int32_t keepFrom);
    bool startRead(bool restart);
    bool more(int32_t keep);
    int at(int32_t pos, int32_t keep);
    int32_t findByte(int32_t pos, int c, int32_t limit = INT32_MAX);
    int32_t findString(int32_t pos, const char *s, int32_t length, int32_t limit = INT32_MAX);
    bool readToken(int32_t pos, Token &t, bool keepName, int32_t from = -1);
    bool readTokenSlow(int32_t pos, Token &t, bool keepName, int32_t from);

    bool index();
    bool indexInMemory(const char *bytes, int32_t length);
    bool indexTree();
    void noteWatched(int32_t r);
    int32_t scanChild(int32_t parentIndex, const char *parentName);
    int32_t findTagEnd(int32_t pos);
    int32_t takeRecord(int32_t at);
    int32_t skipConstruct(int32_t lt);
    int32_t skipDoctype(int32_t lt);
    int32_t readEntityDeclaration(int32_t lt, bool *malformed);
    void addEntity(const char *name, int32_t nameLength, char *value, int32_t length);
    void freeEntities();
    const EntityRecord *findEntity(const char *name, int32_t length) const;
    bool closeElement(int32_t r, const char *name, int32_t nameLength);
    void setError(Status code, int32_t offset, const char *format, const char *name = nullptr);
    int32_t lineAt(int32_t offset);
    int32_t advanceLines(int32_t offset);

    bool expand(int32_t start, int32_t end, Sink &out);
    struct Output;
    bool substituteMarkupEntities();
    bool substituteEntities();
    bool substitute(const char *text, int32_t length, int32_t depth, int32_t at, Output &out,
                    int64_t &budget);

    struct Binding;
    void ensureNamespaces();
    void enterNamespaces();
    void resetNamespaces();
    int32_t namespaceOf(const char *prefix, int32_t length) const;
    int32_t vocabularyName(const char *name, int32_t length, char *buffer, int32_t *outLength);
    bool readName(int32_t index, char *name, int32_t *length);
    bool nameIs(int32_t index, const char *name);
    AttributeId nameId(int32_t start, int32_t end);
    AttributeId lookupName(const char *name, int32_t length);
    AttributeNode *takeAttributeBlock(int32_t count);
    bool tagNameInto(Sink &out);
    bool attributeInto(Sink &out, const char *name);
    bool textInto(Sink &out, bool wholeContent);

    const char *window_ = nullptr;
    int32_t windowCapacity_ = 0;
    char errorText_[kErrorTextSize] = {0};
    Status errorCode_ = Status::Ok;
    uint64_t failuresAtOpen_ = 0;  // failedAllocations() when opening began
    int32_t errorOffset_ = -1;
    int32_t errorLine_ = 0;
    // Lines are counted once, forward, while indexing: the cursor is an
    // offset in the window (-1 when lost) and the line it is on; the start
    // of the last tag scanned keeps its line after the window drops it.
    int32_t lineCursor_ = 0;
    int32_t lineCursorLine_ = 1;
    int32_t tagOffset_ = -1;
    int32_t tagLine_ = 0;
    AttributeNames names_;
    ResourceOpenFn open_ = nullptr;
    ResourceReadFn read_ = nullptr;
    ResourceCloseFn close_ = nullptr;
    void *userData_ = nullptr;
    void *handle_ = nullptr;
    int32_t windowStart_ = 0;
    int32_t windowEnd_ = 0;
    int32_t mark_ = 0;
    bool atEnd_ = false;
    NodeRecord *nodes_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    int32_t growth_ = 0;
    int32_t parent_ = 0;
    int32_t current_ = 0;
    int32_t childCursor_ = 0;
    int32_t nextFree_ = 0;
    bool positioned_ = false;
    EntityRecord *entities_ = nullptr;

    EntityRecord *entitiesTail_ = nullptr;
    int32_t entityCount_ = 0;
    // Open-addressed table over the entities (twice kMaxEntities slots), so
    // that a reference costs one probe sequence, not a walk of the list.
    EntityRecord **entityTable_ = nullptr;
    int64_t expanded_ = 0;   // declared-entity bytes expanded so far
    bool failed_ = false;    // a read failed or the text was corrupt
    bool indexing_ = false;  // first pass: the window follows the scan
    bool opened_ = false;
    int32_t pendingAfter_ = 0;                 // record whose `after` is the next '<'
    char scanName_[kMaxNameLength + 1] = {0};  // name of the start tag just indexed
    char *watchName_ = nullptr;                // watchElements
    int32_t *watched_ = nullptr;
    int32_t watchedCount_ = 0;
    int32_t watchedSeen_ = 0;
    AttributeBlock *attributeBlock_ = nullptr;  // the block attributes() hands out
    bool attributeBlockOut_ = false;            // a list in it is not released yet

    bool markupEntities_ = false;  // an entity with markup is declared
    bool substituted_ = false;     // the text indexed is the one written with them replaced
    char *ownedText_ = nullptr;    // that text

    // Namespace declarations in scope, innermost last: the walk's open
    // elements' (levels_[d] is where depth d's own begin), then the current
    // element's once read (namespacesRead_).
    Binding *bindings_ = nullptr;
    int32_t bindingCount_ = 0;
    int32_t bindingCapacity_ = 0;
    int32_t *levels_ = nullptr;
    int32_t walkDepth_ = 0;
    bool namespacesRead_ = false;
    bool namespacesLost_ = false;  // memory ran out: every element reads as the vocabulary's
};

}  // namespace tessel
