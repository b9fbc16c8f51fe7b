#include "model/image.h"

#include <cstring>

#include "xml/encoding.h"
#include "xml/stream.h"
#include "xml/xml.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/length_attributes.h"
#include "model/resource_records.h"
#include "model/shape_paint.h"
#include "model/structure.h"
#include "model/tree.h"
#include "platform/byte_buffer.h"
#include "platform/image_codec.h"
#include "platform/platform.h"
#include "render/canvas.h"
#include "render/image_paint.h"
#include "render/outline.h"

namespace tessel {

namespace {

using Image = ImageElement;
constexpr LengthAttribute<Image> kImageLengths[] = {
    lengthAttribute(kAttrX, &Image::x, kAlongWidth, kAnyLength, kMisreadFails),
    lengthAttribute(kAttrY, &Image::y, kAlongHeight, kAnyLength, kMisreadFails),
    lengthAttribute(kAttrWidth, &Image::width, kAlongWidth, kNonNegative, kMisreadFails),
    lengthAttribute(kAttrHeight, &Image::height, kAlongHeight, kNonNegative, kMisreadFails),
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Whether `word` (lower case) occurs in text[0, length) in any case.
bool containsWord(const char *text, size_t length, const char *word) {
    const size_t n = std::strlen(word);
    for (size_t i = 0; i + n <= length; ++i) {
        size_t k = 0;
        while (k < n && lower(text[i + k]) == word[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Decodes the bytes of an open source; Ok with `out` filled.
Status decodeSource(FileHandle *file, DecodedImage &out) {
    uint8_t head[8];
    int32_t n = readFile(file, head, (int32_t)sizeof head);
    if (n < 0) return Status::Io;
    if (seekFile(file, kSeekStart, 0) != 0) return Status::Io;
    return decodeImage(file, sniffImageCodec(head, n), out);
}

// The pixels of a base64 data: payload (after the comma).
Status decodeDataPayload(Engine *engine, const char *payload, DecodedImage &out) {
    const HostServices &host = engine->host;
    if (!host.base64 || !host.free) return Status::Unsupported;
    while (isSpace(*payload)) ++payload;
    size_t length = std::strlen(payload);
    if (length > (size_t)INT32_MAX) return Status::LimitReached;
    int32_t size = (int32_t)length;
    uint8_t *bytes = host.base64(reinterpret_cast<const uint8_t *>(payload), &size, 0);
    if (!bytes) return Status::OutOfMemory;
    Status s = Status::OutOfMemory;
    if (FileHandle *file = openMemoryFile(bytes, size)) {
        s = decodeSource(file, out);
        closeFile(file);
    }
    host.free(bytes);
    return s;
}

// The pixels of a file reference, opened as written (the document's
// folder resolves it).
Status decodeFile(Engine *engine, const char *reference, DecodedImage &out) {
    const HostServices &host = engine->host;
    if (!host.open || !host.close) return Status::Unsupported;
    char16_t *path = wideFromUtf8(reference);
    if (!path) return Status::OutOfMemory;
    void *handle = host.open(path, kFileRead, host.resourceUserData, 0);
    release(path);
    if (!handle) return Status::NotFound;
    Status s = decodeSource(static_cast<FileHandle *>(handle), out);
    host.close(handle, host.resourceUserData, 0);
    return s;
}

LoadedImage *addImage(Engine *engine, const char *reference, DecodedImage &decoded) {
    auto *entry = new LoadedImage();
    if (!entry) {
        release(decoded.pixels);
        decoded = DecodedImage();
        return nullptr;
    }
    entry->pixels = adoptImagePixels(decoded);
    if (reference) entry->reference = copyText(reference, std::strlen(reference));
    if (!entry->pixels || (reference && !entry->reference)) {
        destroyImagePixels(entry->pixels);
        release(entry->reference);
        delete entry;
        return nullptr;
    }
    entry->next = engine->images;
    engine->images = entry;
    return entry;
}

// A file reference as the document it stands in names it to the host:
// relative to the root document's folder, which resolves it. A placed
// document's references start from its own folder. A new text.
char *joinReference(const Engine *engine, const char *href) {
    const char *base = engine->documentPath;
    size_t dir = 0;
    if (base && href[0] != '/')
        for (size_t i = 0; base[i]; ++i)
            if (base[i] == '/') dir = i + 1;
    const size_t n = std::strlen(href);
    char *out = static_cast<char *>(allocate(dir + n + 1));
    if (!out) return nullptr;
    if (dir) std::memcpy(out, base, dir);
    std::memcpy(out + dir, href, n + 1);
    return out;
}

// The image an href names: an entry of the engine's list (an earlier one
// for the same file), or null when it names nothing this element can draw.
LoadedImage *openImage(Engine *engine, const char *href) {
    while (isSpace(*href)) ++href;
    if (!*href) return nullptr;
    DecodedImage decoded;
    if (std::strncmp(href, "data:", 5) == 0) {
        const char *comma = std::strchr(href + 5, ',');
        if (!comma) return nullptr;
        bool base64 = false;
        int32_t kind = imageKindOfMediaType(href + 5, (size_t)(comma - href - 5), base64);
        if (kind != kImageSourceRaster || !base64) return nullptr;
        if (decodeDataPayload(engine, comma + 1, decoded) != Status::Ok) return nullptr;
        return addImage(engine, nullptr, decoded);
    }
    if (imageKindOfFileName(href) != kImageSourceRaster) return nullptr;
    char *path = joinReference(engine, href);
    if (!path) return nullptr;
    LoadedImage *found = nullptr;
    for (LoadedImage *i = engine->images; i && !found; i = i->next)
        if (i->reference && std::strcmp(i->reference, path) == 0) found = i;
    if (!found && decodeFile(engine, path, decoded) == Status::Ok)
        found = addImage(engine, path, decoded);
    release(path);
    return found;
}

// Whether an href names an SVG document (by media type or extension).
bool namesSvg(const char *href) {
    while (isSpace(*href)) ++href;
    if (std::strncmp(href, "data:", 5) == 0) {
        const char *comma = std::strchr(href + 5, ',');
        bool base64 = false;
        return comma && imageKindOfMediaType(href + 5, (size_t)(comma - href - 5), base64) ==
                            kImageSourceSvg;
    }
    return imageKindOfFileName(href) == kImageSourceSvg;
}

// ---- Placed documents ----------------------------------------------------------------

// A placed document's text in the parser's UTF-8, as a document the player
// opens is read: UTF-16 converted, a UTF-8 byte order mark dropped.
bool asUtf8(ByteBuffer &text) {
    const int32_t code = detectEncoding(text.bytes, text.length);
    if (code == kEncodingUtf8Bom) {
        std::memmove(text.bytes, text.bytes + 3, (size_t)(text.length - 3));
        text.length -= 3;
        return true;
    }
    if (!isUtf16(code)) return true;
    const int32_t skip = bomLength(code);
    uint8_t *converted = nullptr;
    int32_t capacity = 0, length = 0;
    convertUtf16(text.bytes + skip, text.length - skip, &converted, &capacity, &length, code);
    // Each unit takes at most three bytes, so a short result means memory ran out.
    const bool whole = converted != nullptr && length >= (text.length - skip) / 2 &&
                       length <= kMaxImageDocumentBytes;
    text.clear();
    if (!whole) {
        release(converted);
        return false;
    }
    text.bytes = converted;
    text.length = length;
    text.capacity = capacity;
    return true;
}

// The text of a placed document: a file's bytes or a data: payload
// (base64 or plain with %-escapes), inflated when it is gzip-compressed.
bool documentBytes(Engine *engine, const char *href, const char *path, ByteBuffer &out) {
    const HostServices &host = engine->host;
    ByteBuffer raw;
    raw.limit = kMaxImageDocumentBytes;
    out.limit = kMaxImageDocumentBytes;
    if (!path) {
        const char *comma = std::strchr(href, ',');
        if (!comma) return false;
        bool base64 = false;
        imageKindOfMediaType(href, (size_t)(comma - href), base64);
        const char *payload = comma + 1;
        if (base64) {
            if (!host.base64 || !host.free) return false;
            size_t n = std::strlen(payload);
            if (n > (size_t)INT32_MAX) return false;
            int32_t size = (int32_t)n;
            uint8_t *decoded = host.base64(reinterpret_cast<const uint8_t *>(payload), &size, 0);
            if (!decoded) return false;
            bool ok = raw.append(decoded, size);
            host.free(decoded);
            if (!ok) return false;
        } else {
            auto hex = [](char c) {
                return c >= '0' && c <= '9'   ? c - '0'
                       : c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
            };
            size_t n = std::strlen(payload);
            if (n > (size_t)kMaxImageDocumentBytes || !raw.reserve((int32_t)n)) return false;
            for (size_t i = 0; i < n; ++i) {
                int hi = payload[i] == '%' && i + 2 < n ? hex(payload[i + 1]) : -1;
                int lo = hi >= 0 ? hex(payload[i + 2]) : -1;
                if (lo >= 0) {
                    raw.bytes[raw.length++] = (uint8_t)(hi * 16 + lo);
                    i += 2;
                } else {
                    raw.bytes[raw.length++] = (uint8_t)payload[i];
                }
            }
        }
    } else {
        if (!host.open || !host.close) return false;
        char16_t *wide = wideFromUtf8(path);
        if (!wide) return false;
        void *handle = host.open(wide, kFileRead, host.resourceUserData, 0);
        release(wide);
        if (!handle) return false;
        auto *file = static_cast<FileHandle *>(handle);
        bool ok = readAll(raw, [file](uint8_t *to, int32_t n) { return readFile(file, to, n); });
        host.close(handle, host.resourceUserData, 0);
        if (!ok) {
            raw.clear();
            return false;
        }
    }
    bool ok = true;
    if (raw.length < 2 || raw.bytes[0] != 0x1f || raw.bytes[1] != 0x8b) {
        out = raw;
    } else {
        GzipReader *gzip = gzipOpenHandle(openMemoryFile(raw.bytes, raw.length));
        ok = gzip && readAll(out, [gzip](uint8_t *to, int32_t n) { return gzipRead(gzip, to, n); });
        gzipClose(gzip);
        raw.clear();
    }
    if (ok) ok = asUtf8(out);
    if (!ok) out.clear();
    return ok;
}

// `path` with "." and ".." parts taken out, in place (a ".." at the start
// stays).
void normalizePath(char *path) {
    char *out = path;
    const char *in = path;
    while (*in) {
        const char *end = std::strchr(in, '/');
        size_t n = end ? (size_t)(end - in) : std::strlen(in);
        if (n == 1 && in[0] == '.') {
            // nothing
        } else if (n == 2 && in[0] == '.' && in[1] == '.' && out > path &&
                   !(out - path >= 3 && std::strncmp(out - 3, "../", 3) == 0 &&
                     (out - path == 3 || out[-4] == '/'))) {
            --out;  // the '/' after the part before
            while (out > path && out[-1] != '/') --out;
        } else if (n > 0 || out == path) {
            std::memmove(out, in, n);
            out += n;
            if (end) *out++ = '/';
        }
        in = end ? end + 1 : in + n;
    }
    *out = 0;
}

// The name a document of this engine was opened by, relative to the root
// document's folder: the root's own file name for the root.
const char *documentName(const Engine *e) {
    if (e->documentPath) return e->documentPath;
    const char *name = e->resources && e->resources->record ? e->resources->record->name : nullptr;
    if (!name) return nullptr;
    const char *slash = std::strrchr(name, '/');
    return slash ? slash + 1 : name;
}

// Whether the document at `path` is the engine's own or one that placed it.
bool onPlacingChain(const Engine *engine, const char *path) {
    char *wanted = copyText(path, std::strlen(path));
    if (!wanted) return true;
    normalizePath(wanted);
    bool found = false;
    for (const Engine *e = engine; e && !found; e = e->outerEngine) {
        const char *name = documentName(e);
        if (!name) continue;
        char *own = copyText(name, std::strlen(name));
        if (!own) {
            found = true;
            break;
        }
        normalizePath(own);
        found = std::strcmp(own, wanted) == 0;
        release(own);
    }
    release(wanted);
    return found;
}

// Lays a placed document out in (width, height): its root's percentages
// refer to that, unless it gives a view box and no size of its own, when it
// is as large as its view box (the image's preserveAspectRatio then fits it).
void layOutDocument(LoadedImage &image, Fixed width, Fixed height) {
    Engine *sub = image.document;
    SvgElement *svg = asSvg(image.root);
    if (!sub || !svg || width <= 0 || height <= 0) return;
    DirtyRect area = {0, 0, width, height};
    if (svg->viewBoxGiven() && svg->viewBox.width > 0 && svg->viewBox.height > 0 &&
        svg->width.unit == kUnitPercent && svg->height.unit == kUnitPercent)
        area = {0, 0, svg->viewBox.width, svg->viewBox.height};
    if (area.x1 == sub->area.x1 && area.y1 == sub->area.y1 && svg->width.value > 0) return;
    sub->area = area;
    sub->deviceArea = area;
    svg->attributeChanged(0, &sub->style, kChangedViewport, sub);
}

// Loads the document an SVG image names into an engine of its own, laid
// out in (width, height). Null when it cannot be had: nested too deep, a
// cycle back to a document that placed it, unreadable, or no svg root.
LoadedImage *openSvgImage(Engine *engine, const char *href, Fixed width, Fixed height) {
    while (isSpace(*href)) ++href;
    if (engine->imageDepth >= kMaxImageNesting) return nullptr;
    const bool data = std::strncmp(href, "data:", 5) == 0;
    // A data: document's own references start where the placing one's do.
    char *path = data ? (engine->documentPath
                             ? copyText(engine->documentPath, std::strlen(engine->documentPath))
                             : nullptr)
                      : joinReference(engine, href);
    if (!path && (!data || engine->documentPath)) return nullptr;
    ByteBuffer text;
    if ((!data && onPlacingChain(engine, path)) ||
        !documentBytes(engine, href + (data ? 5 : 0), data ? nullptr : path, text)) {
        release(path);
        return nullptr;
    }
    auto *sub = new Engine();
    auto *entry = new LoadedImage();
    auto *parser = new XmlParser(
        attributeNames(engine->sharedTables ? &engine->sharedTables->registry : nullptr));
    Element *root = nullptr;
    if (sub && entry && parser) {
        sub->sharedTables = engine->sharedTables;
        sub->host = engine->host;
        sub->outerEngine = engine;
        sub->documentPath = path;
        path = nullptr;
        sub->imageDepth = engine->imageDepth + 1;
        sub->area = {0, 0, width, height};
        sub->deviceArea = sub->area;
        if (parser->openMemory(reinterpret_cast<const char *>(text.bytes), text.length) &&
            parser->nextElement("svg"))
            root = buildTree(parser, sub);
    }
    delete parser;
    text.clear();
    release(path);
    if (!root || sub->refusal) {
        delete root;
        if (sub) sub->first = nullptr;
        delete sub;
        delete entry;
        return nullptr;
    }
    for (Element *e = sub->first; e; e = e->next) e->resolveReferences(&sub->style, sub, kFindAny);
    for (Element *e = sub->definitions; e; e = e->next)
        e->resolveReferences(&sub->style, sub, kFindAny);
    entry->document = sub;
    entry->root = root;
    layOutDocument(*entry, width, height);
    entry->next = engine->images;
    engine->images = entry;
    return entry;
}

Fixed clampFixed(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (Fixed)v;
}

}  // namespace

int32_t imageKindOfMediaType(const char *mediaType, size_t length, bool &base64) {
    base64 = containsWord(mediaType, length, ";base64");
    if (!containsWord(mediaType, length, "image/")) return kImageSourceNone;
    if (containsWord(mediaType, length, "svg")) return kImageSourceSvg;
    if (containsWord(mediaType, length, "png") || containsWord(mediaType, length, "jpg") ||
        containsWord(mediaType, length, "jpeg"))
        return kImageSourceRaster;
    return kImageSourceNone;
}

int32_t imageKindOfFileName(const char *reference) {
    if (!reference) return kImageSourceNone;
    size_t end = std::strlen(reference);
    // A fragment or query is not part of the name.
    for (size_t i = 0; i < end; ++i)
        if (reference[i] == '#' || reference[i] == '?') end = i;
    size_t dot = end;
    while (dot > 0 && reference[dot - 1] != '.' && reference[dot - 1] != '/' &&
           reference[dot - 1] != '\\')
        --dot;
    if (dot == 0 || reference[dot - 1] != '.') return kImageSourceNone;
    const char *ext = reference + dot;
    const size_t n = end - dot;
    auto is = [ext, n](const char *word) {
        return std::strlen(word) == n && containsWord(ext, n, word);
    };
    if (is("png") || is("jpg") || is("jpeg")) return kImageSourceRaster;
    if (is("svg") || is("svgz")) return kImageSourceSvg;
    return kImageSourceNone;
}

void freeImages(Engine *engine) {
    if (!engine) return;
    LoadedImage *i = engine->images;
    engine->images = nullptr;
    while (i) {
        LoadedImage *next = i->next;
        destroyImagePixels(i->pixels);
        release(i->reference);
        // The tree before its engine, whose id index its elements leave.
        delete i->root;
        if (i->document) i->document->first = nullptr;
        delete i->document;
        delete i;
        i = next;
    }
}

bool ImageElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (!parser || !engine) return false;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *n = list; n && ok; n = n->next) {
        int r = readLengthAttribute(*this, kImageLengths, parser, n, engine);
        if (r != 0) {
            ok = r > 0;
            if (n->id == kAttrWidth) widthSet = 1;
            if (n->id == kAttrHeight) heightSet = 1;
        } else if (n->id == kAttrPreserveAspectRatio) {
            if (const char *text = attributeValue(parser, n, engine))
                parsePreserveAspectRatio(text, align, meetOrSlice);
        } else if (n->id == kAttrXlinkHref) {
            // Decoded from the value buffer at once: a data: reference may be
            // tens of megabytes, and nothing needs its text afterwards.
            const char *text = attributeValue(parser, n, engine);
            image = nullptr;
            release(svgReference);
            svgReference = nullptr;
            if (text && namesSvg(text))
                svgReference = copyText(text, std::strlen(text));
            else if (text)
                image = openImage(engine, text);
        } else {
            ok = parseCommonAttribute(this, parser, n, engine);
        }
    }
    XmlParser::releaseAttributes(list);
    if (!ok) return false;
    finishLeafLoad(this, parser, parent, engine);
    if (svgReference) {
        Fixed w, h;
        layoutSize(engine, w, h);
        image = w > 0 && h > 0 ? openSvgImage(engine, svgReference, w, h) : nullptr;
        release(svgReference);
        svgReference = nullptr;
        updateGeometry(engine);
    }
    return true;
}

ImageElement::~ImageElement() { release(svgReference); }

void *ImageElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kImageLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

void ImageElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kImageLengths, engine);
    if (image && image->document) {
        Fixed w, h;
        layoutSize(engine, w, h);
        layOutDocument(*image, w, h);
    }
}

void ImageElement::layoutSize(Engine *engine, Fixed &w, Fixed &h) const {
    viewportSize(engine, w, h);
    if (widthSet) w = width.value;
    if (heightSet) h = height.value;
}

void ImageElement::updateGeometry(Engine *) {
    placement = {0, 0, 0, 0};
    bbox = placement;
    if (!image) return;
    // The image's own size in user units: its pixels, or the placed
    // document's width and height.
    int64_t pw = 0, ph = 0;
    if (image->pixels) {
        pw = (int64_t)image->pixels->width << 15;
        ph = (int64_t)image->pixels->height << 15;
    } else if (const SvgElement *svg = asSvg(image->root)) {
        pw = svg->width.value;
        ph = svg->height.value;
    }
    if (pw <= 0 || ph <= 0) return;
    // Without a width or height the image's own size stands in, scaled with
    // the other side when only one is given.
    int64_t w = width.value, h = height.value;
    if (!widthSet && !heightSet) {
        w = pw;
        h = ph;
    } else if (!widthSet) {
        w = h * pw / ph;
    } else if (!heightSet) {
        h = w * ph / pw;
    }
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return;

    // The scale on each axis, image units to user units: nx / dx, ny / dy.
    int64_t nx = w, dx = pw, ny = h, dy = ph;
    // A placed document without a view box has nothing to fit: it is drawn
    // at its own size from the rectangle's corner and cut to the rectangle.
    const SvgElement *placed = image->pixels ? nullptr : asSvg(image->root);
    const bool natural = placed && !placed->viewBoxGiven();
    if (natural) {
        nx = dx;
        ny = dy;
    } else if (align != kAlignNone) {
        const bool xSmaller = w * ph <= h * pw;
        if (meetOrSlice == kSlice ? !xSmaller : xSmaller) {
            ny = w;
            dy = pw;
        } else {
            nx = h;
            dx = ph;
        }
    }
    const int64_t drawnW = nx * pw / dx, drawnH = ny * ph / dy;
    const int32_t ax = align == kAlignNone || natural ? 0 : (align - 1) % 3;
    const int32_t ay = align == kAlignNone || natural ? 0 : (align - 1) / 3;
    const int64_t offX = ax == 1 ? (w - drawnW) / 2 : ax == 2 ? w - drawnW : 0;
    const int64_t offY = ay == 1 ? (h - drawnH) / 2 : ay == 2 ? h - drawnH : 0;
    const int64_t e = (int64_t)x.value + offX, f = (int64_t)y.value + offY;

    // The largest unit (up to 4096 pixels) whose scale still fits Fixed; a
    // placed document's own units.
    int32_t k = image->pixels ? 12 : 0;
    while (k > 0 &&
           ((nx << (15 + k)) / dx > (INT32_MAX >> 1) || (ny << (15 + k)) / dy > (INT32_MAX >> 1)))
        --k;
    const int64_t a = (nx << (15 + k)) / dx, d = (ny << (15 + k)) / dy;
    if (a <= 0 || d <= 0 || a > INT32_MAX || d > INT32_MAX) return;
    unitShift = k;
    imageMatrix = kIdentityMatrix;
    imageMatrix.a = (Fixed)a;
    imageMatrix.d = (Fixed)d;
    imageMatrix.e = clampFixed(e);
    imageMatrix.f = clampFixed(f);

    // The fitted image cut to the element's rectangle (slice overflows it).
    int64_t x0 = e, y0 = f, x1 = e + drawnW, y1 = f + drawnH;
    if (x0 < x.value) x0 = x.value;
    if (y0 < y.value) y0 = y.value;
    if (x1 > (int64_t)x.value + w) x1 = (int64_t)x.value + w;
    if (y1 > (int64_t)y.value + h) y1 = (int64_t)y.value + h;
    if (x0 >= x1 || y0 >= y1) return;
    placement = {clampFixed(x0), clampFixed(y0), clampFixed(x1), clampFixed(y1)};
    bbox = placement;
}

void ImageElement::emitOutline(OutlineBuilder &builder) {
    builder.addRect(placement.x0, placement.y0, placement.x1, placement.y1, 0, 0);
}

bool ImageElement::ownFill(const PropertySet &set, PaintDescriptor *&fill) {
    fill = nullptr;
    const uint8_t alpha = paintAlpha(kFixedOne, set.opacity);
    if (alpha && image && image->pixels)
        fill = createImagePaintDescriptor(imageMatrix, unitShift, image->pixels,
                                          set.optimizeSpeed ? kImageNearest : kImageSmooth, alpha);
    return true;
}

bool ImageElement::draw(const Matrix *, int32_t flags, PropertySet *, Engine *engine) {
    if (!image || !engine || placement.x0 >= placement.x1 || placement.y0 >= placement.y1)
        return false;
    if (image->pixels) return drawLeaf(*this, engine, *this, placement);
    Engine *sub = image->document;
    if (!image->root || !sub || !engine->canvas) return false;
    if (properties.display == 0 || properties.visibility == 2 || properties.visibility == 3)
        return false;
    // The placed document is cut to the placement's device box and to the
    // redraw's clip (an empty clip stands for the whole canvas).
    BoundingBox device = mapBox(placement, ctm);
    DirtyRect outer = engine->clipRect;
    if (outer.x1 <= outer.x0 || outer.y1 <= outer.y0)
        outer = {intToFixed(engine->canvas->viewportX0()), intToFixed(engine->canvas->viewportY0()),
                 intToFixed(engine->canvas->viewportX1()),
                 intToFixed(engine->canvas->viewportY1())};
    const Fixed x0 = device.x0 & ~(kFixedOne - 1), y0 = device.y0 & ~(kFixedOne - 1);
    const Fixed x1 = clampFixed(((int64_t)device.x1 + kFixedOne - 1) & ~(int64_t)(kFixedOne - 1));
    const Fixed y1 = clampFixed(((int64_t)device.y1 + kFixedOne - 1) & ~(int64_t)(kFixedOne - 1));
    DirtyRect clip = {x0 > outer.x0 ? x0 : outer.x0, y0 > outer.y0 ? y0 : outer.y0,
                      x1 < outer.x1 ? x1 : outer.x1, y1 < outer.y1 ? y1 : outer.y1};
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return false;
    Matrix m;
    multiply(imageMatrix, ctm, m);
    sub->canvas = engine->canvas;
    sub->clipRect = clip;
    sub->deviceArea = engine->deviceArea;
    sub->picking = engine->picking;
    sub->hitX = engine->hitX;
    sub->hitY = engine->hitY;
    sub->progressive = 0;
    image->root->updateTransform(&m);
    const bool drawn = image->root->draw(&m, flags, &sub->style, sub);
    sub->canvas = nullptr;
    return drawn;
}

}  // namespace tessel
