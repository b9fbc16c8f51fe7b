#include "model/pattern.h"

#include <cstring>

#include "model/clipmask.h"
#include "model/engine.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"
#include "render/canvas.h"
#include "render/image_paint.h"
#include "model/shape_paint.h"
#include "render/pixel_format.h"
#include "render/target.h"
#include "xml/xml.h"

namespace tessel {

namespace {

// Longest href chain followed; a longer one takes nothing past it.
constexpr int32_t kMaxHrefChain = 32;

thread_local int32_t gPatternDepth = 0;

// What a pattern uses once its href chain is followed: each attribute from
// the first pattern of the chain that writes it, the content from the
// first that has any.
struct Resolved {
    Length x = kZeroLength, y = kZeroLength, width = kZeroLength, height = kZeroLength;
    bool userSpaceUnits = false;
    bool userSpaceContentUnits = true;
    Matrix transform = kIdentityMatrix;
    const ViewBoxSpec *viewBox = nullptr;
    uint8_t align = kAlignXMidYMid, meetOrSlice = kMeet;
    PatternElement *content = nullptr;
};

void resolveChain(PatternElement &start, Engine *engine, Resolved &r) {
    PatternElement *chain[kMaxHrefChain];
    int32_t count = 0;
    uint8_t have = 0;
    bool haveViewBox = false;
    for (PatternElement *p = &start; p && count < kMaxHrefChain;) {
        for (int32_t i = 0; i < count; ++i)
            if (chain[i] == p) return;  // a cycle: the rest is already taken
        chain[count++] = p;
        const uint8_t fresh = (uint8_t)(p->given & ~have);
        if (fresh & PatternElement::kGivenX) r.x = p->tileX;
        if (fresh & PatternElement::kGivenY) r.y = p->tileY;
        if (fresh & PatternElement::kGivenWidth) r.width = p->tileWidth;
        if (fresh & PatternElement::kGivenHeight) r.height = p->tileHeight;
        if (fresh & PatternElement::kGivenUnits) r.userSpaceUnits = p->userSpaceUnits != 0;
        if (fresh & PatternElement::kGivenContentUnits)
            r.userSpaceContentUnits = p->userSpaceContentUnits != 0;
        if (fresh & PatternElement::kGivenTransform) r.transform = p->patternTransform;
        if (fresh & PatternElement::kGivenAspect) {
            r.align = p->viewBox.align;
            r.meetOrSlice = p->viewBox.meetOrSlice;
        }
        have |= p->given;
        if (!haveViewBox && p->viewBoxGiven()) {
            haveViewBox = true;
            r.viewBox = &p->viewBox;
        }
        if (!r.content && p->firstChild) r.content = p;
        p = p->href ? asPattern(findElement(engine, p->href, kFindAny)) : nullptr;
    }
}

// A fraction of an object-bounding-box length: 50% and 0.5 alike.
Fixed fraction(const Length &l) { return l.unit == kUnitPercent ? l.number : l.value; }

// The length of the image of (1, 0) or (0, 1) under m's linear part (Fixed).
int64_t axisLength(Fixed a, Fixed b) {
    return floorSqrt((uint64_t)((int64_t)a * a + (int64_t)b * b));
}

// The tile rectangle in pattern space (x, y, width, height); false when it
// has no area (objectBoundingBox units on a box without area, or a width
// or height of zero or less).
bool tileOf(PatternElement &pattern, const Resolved &r, const BoundingBox &box, Engine *engine,
            Fixed out[4]) {
    if (r.userSpaceUnits) {
        Fixed pw = 0, ph = 0;
        pattern.parentViewport(engine, pw, ph);
        const Fixed fs = pattern.properties.fontSize.value;
        out[0] = resolveAgainst(r.x, pw, fs);
        out[1] = resolveAgainst(r.y, ph, fs);
        out[2] = resolveAgainst(r.width, pw, fs);
        out[3] = resolveAgainst(r.height, ph, fs);
    } else {
        const Fixed bw = wrapSub(box.x1, box.x0), bh = wrapSub(box.y1, box.y0);
        if (bw <= 0 || bh <= 0) return false;
        out[0] = wrapAdd(box.x0, fixedMul(fraction(r.x), bw));
        out[1] = wrapAdd(box.y0, fixedMul(fraction(r.y), bh));
        out[2] = fixedMul(fraction(r.width), bw);
        out[3] = fixedMul(fraction(r.height), bh);
    }
    return out[2] > 0 && out[3] > 0;
}

}  // namespace

PatternElement::~PatternElement() { release(href); }

bool PatternElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (parser == nullptr || engine == nullptr) return false;
    if (readNamedLength(parser, engine, "x", tileX)) given |= kGivenX;
    if (readNamedLength(parser, engine, "y", tileY)) given |= kGivenY;
    if (readNamedLength(parser, engine, "width", tileWidth)) given |= kGivenWidth;
    if (readNamedLength(parser, engine, "height", tileHeight)) given |= kGivenHeight;
    if (parser->attribute(engine->valueBuffer, "patternUnits")) {
        int u = parseUnits(engine->valueBuffer.c_str());
        if (u != 0) {
            userSpaceUnits = u == 1;
            given |= kGivenUnits;
        }
    }
    if (parser->attribute(engine->valueBuffer, "patternContentUnits")) {
        int u = parseUnits(engine->valueBuffer.c_str());
        if (u != 0) {
            userSpaceContentUnits = u == 1;
            given |= kGivenContentUnits;
        }
    }
    if (parser->attribute(engine->valueBuffer, "patternTransform")) {
        Matrix m = kIdentityMatrix;
        parseTransformList(engine->valueBuffer.c_str(), engine->sharedTables, m);
        patternTransform = m;
        given |= kGivenTransform;
    }
    if (parser->attribute(engine->valueBuffer, "preserveAspectRatio")) given |= kGivenAspect;
    // SVG 2's plain href wins over xlink:href.
    if (parser->attribute(engine->valueBuffer, "href") ||
        parser->attribute(engine->valueBuffer, "xlink:href")) {
        char *id = copyHrefId(engine->valueBuffer.c_str());
        if (id) {
            size_t len = std::strlen(id);
            while (len && isSpace(id[len - 1])) id[--len] = 0;
        }
        if (id && id[0]) {
            release(href);
            href = id;
        } else {
            release(id);
        }
    }
    bool ok = SvgElement::load(parser, parent, engine);
    // The tile places the content: a pattern takes no transform or position
    // of its own as a viewport.
    release(transform);
    transform = nullptr;
    x = y = kZeroLength;
    return ok;
}

bool patternPaints(PatternElement &pattern, const BoundingBox &box, Engine *engine) {
    Resolved r;
    resolveChain(pattern, engine, r);
    Fixed tile[4];
    return tileOf(pattern, r, box, engine, tile);
}

bool buildPatternPaint(PatternElement &pattern, const BoundingBox &box, const Matrix &ctm,
                       uint8_t alpha, Engine *engine, PatternPaint &out) {
    out = PatternPaint();
    if (!engine || !engine->canvas || alpha == 0) return false;
    if (pattern.drawingTile || gPatternDepth >= kMaxPatternDepth) return false;
    Resolved r;
    resolveChain(pattern, engine, r);
    // The content draws as the pattern's own once it is drawing (a cycle
    // through content is refused there).
    PatternElement *content = r.content;
    if (content && content->drawingTile) return false;

    Fixed rect[4];
    if (!tileOf(pattern, r, box, engine, rect)) return false;
    const Fixed tx = rect[0], ty = rect[1], tw = rect[2], th = rect[3];
    const Fixed bw = wrapSub(box.x1, box.x0), bh = wrapSub(box.y1, box.y0);

    // Pattern space to the device: the tile's device size decides its pixels.
    Matrix toDevice;
    multiply(r.transform, ctm, toDevice);
    const int64_t xAxis = axisLength(toDevice.a, toDevice.b);  // device px per unit (Fixed)
    const int64_t yAxis = axisLength(toDevice.c, toDevice.d);
    if (xAxis == 0 || yAxis == 0) return false;
    const int64_t deviceW = ((int64_t)tw * xAxis) >> 15, deviceH = ((int64_t)th * yAxis) >> 15;
    // Upright tiles are whole device pixels (the nearest size), so that each
    // tile pixel lands on one device pixel and the content stays crisp.
    const bool upright = toDevice.b == 0 && toDevice.c == 0;
    int64_t w = (deviceW + (upright ? kFixedOne / 2 : kFixedOne - 1)) >> 15;
    int64_t h = (deviceH + (upright ? kFixedOne / 2 : kFixedOne - 1)) >> 15;
    Canvas *canvas = engine->canvas;
    int64_t viewW = (int64_t)canvas->viewportX1() - canvas->viewportX0();
    int64_t viewH = (int64_t)canvas->viewportY1() - canvas->viewportY0();
    const int64_t viewMax = viewW > viewH ? viewW : viewH;
    const int64_t limit = viewMax < 1 ? 1 : viewMax;
    // A tile below a pixel is drawn as one pixel (its average); one above
    // the view at the view's size.
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    if (w > limit) w = limit;
    if (h > limit) h = limit;
    while (w * h > kMaxTilePixels) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
    }
    // Tile pixels per pattern unit; a scale past the fixed-point range
    // (a tile far below a pixel in user units) paints nothing.
    const int64_t sx = (w << 30) / tw, sy = (h << 30) / th;  // Fixed
    if (sx > (kFixedMax >> 2) || sy > (kFixedMax >> 2)) return false;

    // Content to tile pixels.
    Matrix contentMatrix = kIdentityMatrix;
    if (r.viewBox && r.viewBox->width > 0 && r.viewBox->height > 0) {
        ViewBoxSpec spec = *r.viewBox;
        spec.align = r.align;
        spec.meetOrSlice = r.meetOrSlice;
        contentMatrix = viewBoxTransform(spec, tw, th);
    } else if (!r.userSpaceContentUnits) {
        contentMatrix = {bw, 0, 0, 0, bh, 0};
    }
    const Matrix toTile = {(Fixed)sx, 0, 0, 0, (Fixed)sy, 0};

    auto *tile = new ImagePixels();
    if (!tile) {
        canvas->markOutOfMemory();
        return false;
    }
    tile->width = (int32_t)w;
    tile->height = (int32_t)h;
    tile->stride = (uint32_t)w * 4;
    const size_t bytes = (size_t)tile->stride * (size_t)h;
    tile->pixels = static_cast<uint8_t *>(allocate(bytes));
    if (!tile->pixels) {
        destroyImagePixels(tile);
        canvas->markOutOfMemory();
        return false;
    }
    std::memset(tile->pixels, 0, bytes);

    if (content) {
        TargetBitmap bitmap = {
            0, 0, tile->width, tile->height, kPixelFormat32, (int32_t)tile->stride, tile->pixels};
        Canvas *tileCanvas = Canvas::create(bitmap);
        if (!tileCanvas) {
            destroyImagePixels(tile);
            canvas->markOutOfMemory();
            return false;
        }
        tileCanvas->beginFrame();
        tileCanvas->setClip(0, 0, tile->width, tile->height);
        const DirtyRect savedClip = engine->clipRect;
        const int32_t savedProgressive = engine->progressive;
        engine->canvas = tileCanvas;
        engine->clipRect = {0, 0, intToFixed(tile->width), intToFixed(tile->height)};
        engine->progressive = 0;
        pattern.drawingTile = 1;
        content->drawingTile = 1;
        ++content->symbolUses;
        ++gPatternDepth;
        const Matrix savedViewBox = content->viewBoxMatrix;
        content->viewBoxMatrix = contentMatrix;
        content->updateTransform(&toTile);
        drawElement(content, &toTile, 0, &content->properties, engine);
        content->viewBoxMatrix = savedViewBox;
        --gPatternDepth;
        --content->symbolUses;
        content->drawingTile = 0;
        pattern.drawingTile = 0;
        engine->canvas = canvas;
        engine->clipRect = savedClip;
        engine->progressive = savedProgressive;
        if (tileCanvas->outOfMemory()) canvas->markOutOfMemory();
        Canvas::destroy(tileCanvas);
    }

    // Image pixels to user space: one tile per tile rectangle, repeated. An
    // upright tile repeats every w by h device pixels; a tile of one pixel
    // across is the same at any period, so below a device pixel it keeps
    // one and the sampler never steps over many periods.
    int64_t spanW = tw, spanH = th;
    if (upright || deviceW < kFixedOne) spanW = (w << 30) / xAxis;
    if (upright || deviceH < kFixedOne) spanH = (h << 30) / yAxis;
    int32_t shift = 8;
    while (shift > 0 && (((spanW << shift) / w) > (1 << 30) || ((spanH << shift) / h) > (1 << 30)))
        --shift;
    const int64_t ia = (spanW << shift) / w, id = (spanH << shift) / h;
    if (ia <= 0 || id <= 0 || ia > (1 << 30) || id > (1 << 30)) {
        destroyImagePixels(tile);
        return false;
    }
    Matrix imageMatrix = {(Fixed)ia, 0, tx, 0, (Fixed)id, ty};
    multiply(imageMatrix, r.transform, imageMatrix);
    PaintDescriptor *d = createImagePaintDescriptor(imageMatrix, shift, tile, kImageSmooth, alpha);
    if (!d) {
        destroyImagePixels(tile);
        canvas->markOutOfMemory();
        return false;
    }
    repeatImagePaint(d);
    out.descriptor = d;
    out.tile = tile;
    return true;
}

void freePatternPaint(PatternPaint &paint) {
    freeDescriptor(paint.descriptor);
    destroyImagePixels(paint.tile);
    paint = PatternPaint();
}

}  // namespace tessel
