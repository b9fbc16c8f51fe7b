#include "document/pack.h"

#include <zlib.h>

#include <cstring>

#include "xml/encoding.h"
#include "xml/stream.h"
#include "xml/xml.h"
#include "document/hostservices.h"
#include "model/attributes.h"
#include "platform/byte_buffer.h"

namespace tessel {

namespace {

const char kTempPrefix[] = "svgTempFile";
const char kTempSuffix[] = ".svg";

// One change to a document's text: bytes [start, end] become `text`.
struct Edit {
    int32_t start;
    int32_t end;
    ByteBuffer text;
};

struct Edits {
    Edit *items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    ~Edits() {
        for (int32_t i = 0; i < count; ++i) items[i].text.clear();
        release(items);
    }
    Edit *add(int32_t start, int32_t end) {
        if (count == capacity) {
            int32_t grown = capacity ? capacity * 2 : 16;
            auto *more = static_cast<Edit *>(reallocate(items, sizeof(Edit) * (size_t)grown));
            if (!more) return nullptr;
            items = more;
            capacity = grown;
        }
        Edit *e = &items[count++];
        *e = Edit{start, end, ByteBuffer()};
        e->text.limit = kMaxPackBytes;
        return e;
    }
};

// The folder part of a path, up to and including its last separator; null
// when it has none.
char16_t *folderOf(const char16_t *path) {
    size_t n = wideLength(path), cut = 0;
    for (size_t i = 0; i < n; ++i)
        if (path[i] == u'/' || path[i] == u'\\') cut = i + 1;
    if (cut == 0) return nullptr;
    auto *out = static_cast<char16_t *>(allocate((cut + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    std::memcpy(out, path, cut * sizeof(char16_t));
    out[cut] = 0;
    return out;
}

// A folder with a separator at its end (a new string).
char16_t *withSeparator(const char16_t *folder) {
    size_t n = wideLength(folder);
    if (n == 0) return nullptr;
    const bool has = folder[n - 1] == u'/' || folder[n - 1] == u'\\';
    auto *out = static_cast<char16_t *>(allocate((n + 2) * sizeof(char16_t)));
    if (!out) return nullptr;
    std::memcpy(out, folder, n * sizeof(char16_t));
    if (!has) out[n++] = u'/';
    out[n] = 0;
    return out;
}

// The text of a document as the player reads it: inflated and in UTF-8
// (or its 8-bit form); `encoding` says what the file held.
Status readDocument(const char16_t *path, ByteBuffer &out, int32_t &encoding) {
    auto *stream = new ResourceStream();
    if (!stream) return Status::OutOfMemory;
    if (!openStream(stream, path)) {
        delete stream;
        return Status::NotFound;
    }
    out.limit = kMaxPackBytes;
    Status s = Status::Ok;
    int32_t consumed = 0;
    for (;;) {
        char *text = nullptr;
        int32_t capacity = 0;
        int32_t n = readStream(stream, consumed, false, &text, &capacity);
        // A read error is never taken for the end of the document.
        if (n < 0) {
            s = Status::Io;
            break;
        }
        if (n == 0) break;
        if (!out.append(text, n)) {
            s = n > out.limit - out.length ? Status::LimitReached : Status::OutOfMemory;
            break;
        }
        consumed = n;
    }
    encoding = stream->encoding;
    delete stream;
    return s;
}

// The bytes of a referenced file, whole.
Status readBytes(const char16_t *path, ByteBuffer &out) {
    FileHandle *file = nullptr;
    Status s = openFileStatus(path, kFileRead, &file);
    if (s != Status::Ok) return s;
    out.limit = kMaxPackBytes;
    bool ok = readAll(out, [file](uint8_t *to, int32_t n) { return readFile(file, to, n); });
    closeFile(file);
    return ok ? Status::Ok : Status::Io;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// What a reference embeds as: a PackEmbed bit by its extension (any case),
// 0 for data: references, other schemes and other files.
int32_t embedKind(const char *href) {
    if (std::strncmp(href, "data:", 5) == 0) return 0;
    for (const char *p = href; *p && *p != '/'; ++p)
        if (*p == ':') return 0;  // http:, file: and the like are left alone
    size_t end = std::strlen(href);
    for (size_t i = 0; i < end; ++i)
        if (href[i] == '#' || href[i] == '?') end = i;
    size_t dot = end;
    while (dot > 0 && href[dot - 1] != '.' && href[dot - 1] != '/') --dot;
    if (dot == 0 || href[dot - 1] != '.') return 0;
    char ext[6] = {0};
    if (end - dot >= sizeof ext) return 0;
    for (size_t i = dot; i < end; ++i) ext[i - dot] = lower(href[i]);
    if (!std::strcmp(ext, "png")) return kEmbedPng;
    if (!std::strcmp(ext, "jpg") || !std::strcmp(ext, "jpeg")) return kEmbedJpeg;
    if (!std::strcmp(ext, "svg") || !std::strcmp(ext, "svgz")) return kEmbedSvg;
    return 0;
}

// `prefix` and the base64 form of `bytes` (padded), into `out`.
Status appendDataReference(ByteBuffer &out, const char *prefix, const ByteBuffer &bytes) {
    if (!out.append(prefix, (int32_t)std::strlen(prefix))) return Status::LimitReached;
    int32_t length = bytes.length;
    uint8_t *encoded =
        base64Codec(bytes.bytes ? bytes.bytes : reinterpret_cast<const uint8_t *>(""), &length, 1);
    if (!encoded) return Status::OutOfMemory;
    bool ok = out.append(encoded, length);
    base64Free(encoded);
    static const char kPad[] = "==";
    if (ok && length % 4) ok = out.append(kPad, 4 - length % 4);
    return ok ? Status::Ok : Status::LimitReached;
}

// The encoding value of an XML declaration at the start of `text`: bytes
// [start, end]; false when there is none.
bool declaredEncoding(const ByteBuffer &text, int32_t &start, int32_t &end) {
    const char *t = reinterpret_cast<const char *>(text.bytes);
    int32_t n = text.length;
    int32_t at = 0;
    if (n >= 3 && (uint8_t)t[0] == 0xef && (uint8_t)t[1] == 0xbb && (uint8_t)t[2] == 0xbf) at = 3;
    if (n - at < 5 || std::strncmp(t + at, "<?xml", 5) != 0) return false;
    int32_t close = at;
    while (close + 1 < n && !(t[close] == '?' && t[close + 1] == '>')) ++close;
    for (int32_t i = at + 5; i + 8 < close; ++i) {
        if (std::strncmp(t + i, "encoding", 8) != 0) continue;
        int32_t k = i + 8;
        while (k < close && (t[k] == ' ' || t[k] == '\t' || t[k] == '\r' || t[k] == '\n')) ++k;
        if (k >= close || t[k] != '=') return false;
        ++k;
        while (k < close && (t[k] == ' ' || t[k] == '\t' || t[k] == '\r' || t[k] == '\n')) ++k;
        if (k >= close || (t[k] != '"' && t[k] != '\'')) return false;
        char quote = t[k];
        int32_t e = k + 1;
        while (e < close && t[e] != quote) ++e;
        if (e >= close) return false;
        start = k + 1;
        end = e - 1;
        return true;
    }
    return false;
}

class Packer {
public:
    explicit Packer(const PackRequest &r) : request_(r) {}
    ~Packer() { release(rootFolder_); }

    Status run(ByteBuffer &out) {
        rootFolder_ = folderOf(request_.source);
        if (!rootFolder_) return Status::InvalidArgument;
        return pack(request_.source, rootFolder_, out);
    }

private:
    // The packed text of the document at `path` (in `folder`).
    Status pack(const char16_t *path, const char16_t *folder, ByteBuffer &out) {
        ByteBuffer text;
        int32_t encoding = kEncodingUnknown;
        Status s = readDocument(path, text, encoding);
        Edits edits;
        // A document read from UTF-16 is written as UTF-8: so says its
        // declaration.
        int32_t es = 0, ee = 0;
        if (s == Status::Ok && isUtf16(encoding) && declaredEncoding(text, es, ee)) {
            Edit *e = edits.add(es, ee);
            if (!e || !e->text.append("UTF-8", 5)) s = Status::OutOfMemory;
        }
        if (s == Status::Ok && request_.embed & (kEmbedPng | kEmbedJpeg | kEmbedSvg)) {
            chain_[depth_++] = path;
            s = embedReferences(text, folder, edits);
            --depth_;
        }
        if (s == Status::Ok) s = apply(text, edits, out);
        text.clear();
        return s;
    }

    Status apply(const ByteBuffer &text, const Edits &edits, ByteBuffer &out) {
        out.limit = kMaxPackBytes;
        int32_t at = 0;
        for (int32_t i = 0; i < edits.count; ++i) {
            const Edit &e = edits.items[i];
            if (e.start < at || e.end >= text.length) return Status::Malformed;
            if (!out.append(text.bytes + at, e.start - at) ||
                !out.append(e.text.bytes, e.text.length))
                return Status::LimitReached;
            at = e.end + 1;
        }
        if (!out.append(text.bytes + at, text.length - at)) return Status::LimitReached;
        return Status::Ok;
    }

    // Every image reference of the text that the flags select, as an edit.
    Status embedReferences(const ByteBuffer &text, const char16_t *folder, Edits &edits) {
        auto *parser = new XmlParser(attributeNames(request_.registry));
        if (!parser) return Status::OutOfMemory;
        Status s = Status::Malformed;
        if (parser->openMemory(reinterpret_cast<const char *>(text.bytes), text.length) &&
            parser->nextElement()) {
            s = Status::Ok;
            walk(*parser, folder, edits, s);
        } else if (parser->errorCode() != Status::Ok) {
            s = parser->errorCode();
        }
        delete parser;
        return s;
    }

    void walk(XmlParser &parser, const char16_t *folder, Edits &edits, Status &s) {
        if (!parser.hasChildElements() || !parser.enterChildren()) return;
        for (bool more = parser.positioned(); more && s == Status::Ok;
             more = parser.nextElement()) {
            if (parser.tagName(value_) && std::strcmp(value_.c_str(), "image") == 0) {
                AttributeNode *list = parser.attributes();
                for (AttributeNode *n = list; n && s == Status::Ok; n = n->next)
                    if (n->id == kAttrXlinkHref) s = embed(parser, *n, folder, edits);
                XmlParser::releaseAttributes(list);
            }
            if (s == Status::Ok) walk(parser, folder, edits, s);
        }
        parser.leaveChildren();
    }

    Status embed(XmlParser &parser, const AttributeNode &node, const char16_t *folder,
                 Edits &edits) {
        if (node.valueEnd < node.valueStart) return Status::Ok;  // empty
        if (!parser.copyValue(node.valueStart, node.valueEnd, value_)) return Status::OutOfMemory;
        const char *href = value_.c_str();
        while (*href == ' ' || *href == '\t' || *href == '\r' || *href == '\n') ++href;
        const int32_t kind = embedKind(href);
        if (!(kind & request_.embed)) return Status::Ok;
        // The name is UTF-8; it is resolved the way the player resolves it.
        char16_t *wide = wideFromUtf8(href);
        if (!wide) return Status::OutOfMemory;
        for (char16_t *p = wide; *p; ++p)
            if (*p == u'#' || *p == u'?') *p = 0;
        char16_t *resolved = resolvePath(wide, folder);
        release(wide);
        if (!resolved) return Status::NotFound;
        // Nothing outside the root document's folder tree is embedded.
        if (!isInsideFolder(resolved, rootFolder_)) {
            release(resolved);
            return Status::Unsupported;
        }
        Status s = Status::Ok;
        ByteBuffer content;
        const char *prefix = kind == kEmbedPng    ? "data:image/png;base64,"
                             : kind == kEmbedJpeg ? "data:image/jpeg;base64,"
                                                  : "data:image/svg+xml;base64,";
        if (kind == kEmbedSvg) {
            bool again = depth_ > kMaxPackNesting;
            for (int32_t i = 0; i < depth_ && !again; ++i)
                again = wideCompare(chain_[i], resolved, (size_t)kPathMax) == 0;
            if (again) {  // a cycle or too deep: the reference stays as written
                release(resolved);
                return Status::Ok;
            }
            char16_t *inner = folderOf(resolved);
            s = inner ? pack(resolved, inner, content) : Status::OutOfMemory;
            release(inner);
        } else {
            s = readBytes(resolved, content);
        }
        release(resolved);
        if (s == Status::Ok) {
            Edit *e = edits.add(node.valueStart, node.valueEnd);
            s = e ? appendDataReference(e->text, prefix, content) : Status::OutOfMemory;
        }
        content.clear();
        return s;
    }

    const PackRequest &request_;
    char16_t *rootFolder_ = nullptr;
    const char16_t *chain_[kMaxPackNesting + 2] = {};
    int32_t depth_ = 0;
    ValueBuffer value_;
};

// Writes the text into an open file, gzip-compressed or as it is.
Status writeContent(FileHandle *file, const ByteBuffer &text, bool compress) {
    constexpr int32_t kPiece = 1 << 20;
    if (!compress) {
        for (int32_t at = 0; at < text.length;) {
            int32_t n = text.length - at < kPiece ? text.length - at : kPiece;
            if (writeFile(file, text.bytes + at, n) != n) return Status::Io;
            at += n;
        }
        return Status::Ok;
    }
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Window bits 15 + 16: a gzip member.
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Status::OutOfMemory;
    auto *chunk = static_cast<uint8_t *>(allocate(65536));
    Status s = chunk ? Status::Ok : Status::OutOfMemory;
    z.next_in = text.bytes;
    z.avail_in = (uInt)text.length;
    for (int flush = Z_NO_FLUSH; s == Status::Ok;) {
        if (z.avail_in == 0) flush = Z_FINISH;
        z.next_out = chunk;
        z.avail_out = 65536;
        int r = deflate(&z, flush);
        if (r == Z_STREAM_ERROR) {
            s = Status::Io;
            break;
        }
        int32_t produced = 65536 - (int32_t)z.avail_out;
        if (produced > 0 && writeFile(file, chunk, produced) != produced) s = Status::Io;
        if (r == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    release(chunk);
    return s;
}

// A new temporary file in `folder` holding the text; its name in `path`.
Status writeTemporary(const char16_t *folder, const ByteBuffer &text, bool compress,
                      char16_t *path) {
    FileHandle *file = nullptr;
    int32_t counter = 0;
    Status s = createNumberedFile(folder, kTempPrefix, kTempSuffix, counter, path, &file);
    if (s != Status::Ok) {
        path[0] = 0;
        return s;
    }
    s = writeContent(file, text, compress);
    if (s == Status::Ok && (!shareFile(file) || !syncFile(file))) s = Status::Io;
    if (!closeFile(file) && s == Status::Ok) s = Status::Io;
    if (s != Status::Ok) {
        deleteFile(path);
        path[0] = 0;
    }
    return s;
}

// The copy goes to a temporary file, which is renamed over the output: the
// output is whole or untouched, also when it is the source itself.
Status writeOutput(const PackRequest &r, const ByteBuffer &text) {
    char16_t *outFolder = folderOf(r.output);
    if (!outFolder) return Status::InvalidArgument;
    char16_t *tempFolder = r.tempFolder ? withSeparator(r.tempFolder) : nullptr;
    auto *temp = static_cast<char16_t *>(allocate(sizeof(char16_t) * kPathMax * 2));
    Status s = temp && (tempFolder || !r.tempFolder) ? Status::Ok : Status::OutOfMemory;
    char16_t *near = temp ? temp + kPathMax : nullptr;
    if (temp) temp[0] = near[0] = 0;
    if (s == Status::Ok)
        s = writeTemporary(tempFolder ? tempFolder : outFolder, text, r.compress, temp);
    if (s == Status::Ok) {
        s = renameFile(temp, r.output);
        if (s == Status::Unsupported) {
            // The temporary folder is on another file system: write again
            // beside the output and rename that.
            s = writeTemporary(outFolder, text, r.compress, near);
            if (s == Status::Ok) s = renameFile(near, r.output);
        }
    }
    // Only the files this call made are removed.
    if (temp && temp[0] && s != Status::Ok) deleteFile(temp);
    if (temp && temp[0] && s == Status::Ok && near[0]) deleteFile(temp);
    if (near && near[0] && s != Status::Ok) deleteFile(near);
    release(temp);
    release(tempFolder);
    release(outFolder);
    return s;
}

}  // namespace

Status packDocument(const PackRequest &request) {
    if (!request.source || !request.output || request.source[0] == 0 || request.output[0] == 0)
        return Status::InvalidArgument;
    ByteBuffer packed;
    Status s;
    {
        Packer packer(request);
        s = packer.run(packed);
    }
    if (s == Status::Ok) s = writeOutput(request, packed);
    packed.clear();
    return s;
}

}  // namespace tessel
