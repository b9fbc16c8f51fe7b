#include "model/image.h"

#include <cstring>

#include "xml/xml.h"
#include "model/engine.h"
#include "model/length_attributes.h"
#include "model/shape_paint.h"
#include "model/tree.h"
#include "platform/image_codec.h"
#include "platform/platform.h"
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
    for (LoadedImage *i = engine->images; i; i = i->next)
        if (i->reference && std::strcmp(i->reference, href) == 0) return i;
    if (decodeFile(engine, href, decoded) != Status::Ok) return nullptr;
    return addImage(engine, href, decoded);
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
            image = text ? openImage(engine, text) : nullptr;
        } else {
            ok = parseCommonAttribute(this, parser, n, engine);
        }
    }
    XmlParser::releaseAttributes(list);
    if (!ok) return false;
    finishLeafLoad(this, parser, parent, engine);
    return true;
}

void *ImageElement::animatedValuePointer(int32_t id) {
    if (Length *l = lengthAttributePointer(*this, kImageLengths, id)) return l;
    return Element::animatedValuePointer(id);
}

void ImageElement::resolveViewportLengths(Engine *engine, int32_t) {
    resolveLengthAttributes(*this, kImageLengths, engine);
}

void ImageElement::updateGeometry(Engine *) {
    placement = {0, 0, 0, 0};
    bbox = placement;
    if (!image || !image->pixels) return;
    const int64_t pw = image->pixels->width, ph = image->pixels->height;
    // Without a width or height the image's own size (in user units) stands
    // in, scaled with the other side when only one is given.
    int64_t w = width.value, h = height.value;
    if (!widthSet && !heightSet) {
        w = pw << 15;
        h = ph << 15;
    } else if (!widthSet) {
        w = h * pw / ph;
    } else if (!heightSet) {
        h = w * ph / pw;
    }
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return;

    // The scale on each axis as user units (Fixed) per pixel: nx / dx, ny / dy.
    int64_t nx = w, dx = pw, ny = h, dy = ph;
    if (align != kAlignNone) {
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
    const int32_t ax = align == kAlignNone ? 0 : (align - 1) % 3;
    const int32_t ay = align == kAlignNone ? 0 : (align - 1) / 3;
    const int64_t offX = ax == 1 ? (w - drawnW) / 2 : ax == 2 ? w - drawnW : 0;
    const int64_t offY = ay == 1 ? (h - drawnH) / 2 : ay == 2 ? h - drawnH : 0;
    const int64_t e = (int64_t)x.value + offX, f = (int64_t)y.value + offY;

    // The largest unit (up to 4096 pixels) whose scale still fits Fixed.
    int32_t k = 12;
    while (k > 0 && ((nx << k) / dx > (INT32_MAX >> 1) || (ny << k) / dy > (INT32_MAX >> 1))) --k;
    const int64_t a = (nx << k) / dx, d = (ny << k) / dy;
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

bool ImageElement::draw(const Matrix *, int32_t, PropertySet *, Engine *engine) {
    if (!image || !image->pixels || placement.x0 >= placement.x1 || placement.y0 >= placement.y1)
        return false;
    return drawLeaf(*this, engine, *this, placement);
}

}  // namespace tessel
