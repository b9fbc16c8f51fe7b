#include "model/pattern.h"

#include <cstring>

#include "model/clipmask.h"
#include "model/engine.h"
#include "model/gradient.h"
#include "model/tree.h"
#include "model/use.h"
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

// What a tile's pixels follow from: the content and its changes, the
// nesting of clip paths and masks it is drawn in (their limit), its size in
// pixels, the scale of pattern units to its pixels and the content's matrix.
struct TileKey {
    const PatternElement *content;
    uint32_t stamp;
    int32_t clipMaskDepth;
    int32_t width, height;
    Fixed sx, sy;
    Matrix contentMatrix;
};

bool sameKey(const TileKey &a, const TileKey &b) {
    const Matrix &m = a.contentMatrix, &n = b.contentMatrix;
    return a.content == b.content && a.stamp == b.stamp && a.clipMaskDepth == b.clipMaskDepth &&
           a.width == b.width && a.height == b.height && a.sx == b.sx && a.sy == b.sy &&
           m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.e == n.e && m.f == n.f;
}

int64_t tileCost(const TileKey &key) { return (int64_t)key.width * key.height * 16; }

// Elements looked at, at most, for animations below a pattern; past it the
// pattern counts as animated.
constexpr int32_t kAnimatedWalkBudget = 4096;

bool gradientAnimated(const Element *server) {
    if (!server || (server->kind != kKindLinearGradient && server->kind != kKindRadialGradient))
        return false;
    const auto *g = static_cast<const GradientElement *>(server);
    if (g->animations) return true;
    const GradientElement *sources[2] = {g, g->stopSource};
    for (const GradientElement *from : sources)
        for (const Element *s = from ? from->stops : nullptr; s; s = s->next)
            if (s->animations) return true;
    return false;
}

// Whether anything `e` draws is animated: it or what is below it, what it
// draws through a use, the pattern (up to the nesting a tile draws at all),
// gradient, clip path or mask it paints with.
bool drawsAnimated(const Element *e, int32_t useDepth, int32_t patternDepth, int32_t &budget,
                   Engine *engine) {
    if (--budget < 0 || useDepth > kMaxUseDepth) return true;
    if (e->animations) return true;
    const PropertySet &p = e->properties;
    const PaintValue *paints[2] = {&p.fill, &p.stroke};
    const uint8_t kinds[2] = {p.fillKind, p.strokeKind};
    for (int i = 0; i < 2; ++i) {
        if (kinds[i] == kPaintLinearGradient || kinds[i] == kPaintRadialGradient) {
            if (gradientAnimated(paints[i]->server)) return true;
            continue;
        }
        PatternElement *inner = kinds[i] == kPaintPattern ? asPattern(paints[i]->server) : nullptr;
        if (!inner || patternDepth + 1 >= kMaxPatternDepth) continue;
        Resolved r;
        resolveChain(*inner, engine, r);
        if (inner->animations ||
            (r.content && drawsAnimated(r.content, useDepth, patternDepth + 1, budget, engine)))
            return true;
    }
    const Element *refs[2] = {p.clipPathRef, p.maskRef};
    for (const Element *ref : refs)
        if (ref && ref != e && drawsAnimated(ref, useDepth + 1, patternDepth, budget, engine))
            return true;
    if (const UseElement *use =
            e->type == kTypeUse ? static_cast<const UseElement *>(e) : nullptr) {
        if (use->target && drawsAnimated(use->target, useDepth + 1, patternDepth, budget, engine))
            return true;
    } else if (e->isContainer()) {
        for (const Element *c = static_cast<const ContainerElement *>(e)->firstChild; c;
             c = c->next)
            if (drawsAnimated(c, useDepth, patternDepth, budget, engine)) return true;
    }
    return false;
}

}  // namespace

struct KeptTile {
    TileKey key = {};
    ImagePixels *tile = nullptr;  // owned
    int32_t pins = 0;             // pattern paints drawing with it
    uint64_t used = 0;            // when it was last asked for
};

// Entries stay where they are while held (a paint points at its own);
// a free one has no tile.
struct KeptTiles {
    TESSEL_PLATFORM_ALLOCATED
    KeptTile entries[kMaxKeptTiles] = {};
    int64_t cost = 0;
    uint64_t clock = 0;
    uint64_t drawn = 0;  // outermost tiles drawn
};

namespace {

// The engine's kept tiles, made on first use; null when memory runs out.
KeptTiles *keptTilesOf(Engine *engine) {
    if (!engine->keptTiles) engine->keptTiles = new KeptTiles();
    return engine->keptTiles;
}

// The kept tile for `key`, held for the caller; null when there is none.
KeptTile *findKeptTile(KeptTiles *tiles, const TileKey &key) {
    for (KeptTile &k : tiles->entries) {
        if (!k.tile || !sameKey(k.key, key)) continue;
        k.used = ++tiles->clock;
        ++k.pins;
        return &k;
    }
    return nullptr;
}

void dropKeptTile(KeptTiles *tiles, KeptTile &k) {
    tiles->cost -= tileCost(k.key);
    destroyImagePixels(k.tile);
    k = KeptTile();
}

// Keeps `tile`, held for the caller, making room by dropping the tiles
// asked for longest ago that nothing holds; null (the tile stays the
// caller's) when it cannot be kept.
KeptTile *keepTile(KeptTiles *tiles, const TileKey &key, ImagePixels *tile) {
    const int64_t cost = tileCost(key);
    if (cost > kKeptTileBudget) return nullptr;
    // A tile drawn from content that changed since is not asked for again.
    for (KeptTile &k : tiles->entries)
        if (k.tile && !k.pins && k.key.content == key.content && k.key.stamp != key.stamp)
            dropKeptTile(tiles, k);
    for (;;) {
        KeptTile *free = nullptr, *oldest = nullptr;
        for (KeptTile &k : tiles->entries) {
            if (!k.tile)
                free = &k;
            else if (!k.pins && (!oldest || k.used < oldest->used))
                oldest = &k;
        }
        if (free && tiles->cost + cost <= kKeptTileBudget) {
            *free = {key, tile, 1, ++tiles->clock};
            tiles->cost += cost;
            return free;
        }
        if (!oldest) return nullptr;
        dropKeptTile(tiles, *oldest);
    }
}

// Draws the content of `pattern`'s chain into a tile of the key's size;
// null when memory runs out (the canvas is then marked). `complete` tells
// whether everything could be drawn.
ImagePixels *drawTile(PatternElement &pattern, const TileKey &key, Engine *engine, bool &complete) {
    complete = false;
    Canvas *canvas = engine->canvas;
    auto *tile = new ImagePixels();
    if (!tile) {
        canvas->markOutOfMemory();
        return nullptr;
    }
    tile->width = key.width;
    tile->height = key.height;
    tile->stride = (uint32_t)key.width * 4;
    const size_t bytes = (size_t)tile->stride * (size_t)key.height;
    tile->pixels = static_cast<uint8_t *>(allocate(bytes));
    if (!tile->pixels) {
        destroyImagePixels(tile);
        canvas->markOutOfMemory();
        return nullptr;
    }
    std::memset(tile->pixels, 0, bytes);
    PatternElement *content = const_cast<PatternElement *>(key.content);
    if (!content) {
        complete = true;
        return tile;
    }
    TargetBitmap bitmap = {
        0, 0, tile->width, tile->height, kPixelFormat32, (int32_t)tile->stride, tile->pixels};
    Canvas *tileCanvas = Canvas::create(bitmap);
    if (!tileCanvas) {
        destroyImagePixels(tile);
        canvas->markOutOfMemory();
        return nullptr;
    }
    tileCanvas->beginFrame();
    tileCanvas->setClip(0, 0, tile->width, tile->height);
    const DirtyRect savedClip = engine->clipRect;
    const int32_t savedProgressive = engine->progressive;
    // The tile is the pattern's own picture: the opacity of the groups
    // around the shape it paints is the shape's paint's, not the content's.
    const Fixed savedScale = engine->opacityScale;
    engine->canvas = tileCanvas;
    engine->clipRect = {0, 0, intToFixed(tile->width), intToFixed(tile->height)};
    engine->progressive = 0;
    engine->opacityScale = kFixedOne;
    pattern.drawingTile = 1;
    content->drawingTile = 1;
    ++content->symbolUses;
    ++gPatternDepth;
    const Matrix toTile = {key.sx, 0, 0, 0, key.sy, 0};
    const Matrix savedViewBox = content->viewBoxMatrix;
    content->viewBoxMatrix = key.contentMatrix;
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
    engine->opacityScale = savedScale;
    complete = !tileCanvas->outOfMemory();
    if (!complete) canvas->markOutOfMemory();
    Canvas::destroy(tileCanvas);
    return tile;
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

int32_t PatternElement::updateAnimations(int32_t time, Engine *engine) {
    const int32_t result = SvgElement::updateAnimations(time, engine);
    // Animations are all in place once the document is sampled: whether
    // the content has any is looked up once. Animated content is taken as
    // changed at every frame (a frame in which it ends or freezes changes
    // it too).
    if (contentAnimated < 0 && engine) {
        Resolved r;
        resolveChain(*this, engine, r);
        int32_t budget = kAnimatedWalkBudget;
        contentAnimated = r.content && drawsAnimated(r.content, 0, 0, budget, engine) ? 1 : 0;
    }
    if (contentAnimated > 0) {
        ++contentStamp;
        animating = 1;  // what it paints is redrawn
    }
    return result;
}

void PatternElement::attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                                      Engine *engine) {
    // An inherited property or the viewport may have changed the content.
    ++contentStamp;
    SvgElement::attributeChanged(flags, parent, id, engine);
}

void *PatternElement::animatedValuePointer(int32_t id) {
    if (id == kTransformCode) return &patternTransform;
    return SvgElement::animatedValuePointer(id);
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
    if (ia <= 0 || id <= 0 || ia > (1 << 30) || id > (1 << 30)) return false;

    const TileKey key = {content,
                         content ? content->contentStamp : 0,
                         engine->clipMaskDepth,
                         (int32_t)w,
                         (int32_t)h,
                         (Fixed)sx,
                         (Fixed)sy,
                         contentMatrix};
    // A tile drawn inside another may miss what that one refuses (itself,
    // nesting past the limit): only outermost tiles are kept.
    KeptTiles *tiles = gPatternDepth == 0 ? keptTilesOf(engine) : nullptr;
    KeptTile *kept = tiles ? findKeptTile(tiles, key) : nullptr;
    ImagePixels *tile = kept ? kept->tile : nullptr;
    if (!tile) {
        bool complete = false;
        tile = drawTile(pattern, key, engine, complete);
        if (!tile) return false;
        if (tiles) {
            ++tiles->drawn;
            if (complete) kept = keepTile(tiles, key, tile);
        }
    }

    Matrix imageMatrix = {(Fixed)ia, 0, tx, 0, (Fixed)id, ty};
    multiply(imageMatrix, r.transform, imageMatrix);
    // An upright tile's pixels land one on each device pixel: the paint
    // then copies its rows.
    PaintDescriptor *d = createImagePaintDescriptor(imageMatrix, shift, tile,
                                                    upright ? kImageAligned : kImageSmooth, alpha);
    if (!d) {
        if (kept)
            --kept->pins;
        else
            destroyImagePixels(tile);
        canvas->markOutOfMemory();
        return false;
    }
    repeatImagePaint(d);
    out.descriptor = d;
    out.tile = kept ? nullptr : tile;
    out.kept = kept;
    return true;
}

void freePatternPaint(PatternPaint &paint) {
    freeDescriptor(paint.descriptor);
    destroyImagePixels(paint.tile);
    if (paint.kept) --paint.kept->pins;
    paint = PatternPaint();
}

KeptTileCounts keptTileCounts(const Engine *engine) {
    KeptTileCounts counts;
    const KeptTiles *tiles = engine ? engine->keptTiles : nullptr;
    if (!tiles) return counts;
    for (const KeptTile &k : tiles->entries) counts.kept += k.tile ? 1 : 0;
    counts.cost = tiles->cost;
    counts.drawn = tiles->drawn;
    return counts;
}

void destroyKeptTiles(KeptTiles *tiles) {
    if (!tiles) return;
    for (KeptTile &k : tiles->entries) destroyImagePixels(k.tile);
    delete tiles;
}

}  // namespace tessel
