// Patterns: the pattern element as a paint server. Its tile is drawn once
// per use into an offscreen picture at device resolution, and the fill or
// stroke samples it through the image paint, repeated.
#pragma once

#include <cstdint>

#include "model/structure.h"

namespace tessel {

struct PaintDescriptor;
struct ImagePixels;

// How deep patterns may nest through their content, and the most pixels a
// tile may take (a tile larger than the view is drawn at lower resolution).
constexpr int32_t kMaxPatternDepth = 4;
constexpr int64_t kMaxTilePixels = (int64_t)2048 * 2048;

class PatternElement : public SvgElement {
public:
    bool drawnThroughReferences() const override { return true; }
    PatternElement() {
        symbol = 1;
        pattern = 1;
        overflowVisible = 1;  // the tile's picture is the clip
    }
    ~PatternElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    // Besides sampling, notes whether what the content draws changed.
    int32_t updateAnimations(int32_t time, Engine *engine) override;
    void attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                          Engine *engine) override;
    // animateTransform turns the patternTransform.
    void *animatedValuePointer(int32_t id) override;

    enum : uint8_t {
        kGivenX = 1,
        kGivenY = 2,
        kGivenWidth = 4,
        kGivenHeight = 8,
        kGivenUnits = 16,
        kGivenContentUnits = 32,
        kGivenTransform = 64,
        kGivenAspect = 128,
    };
    Length tileX = kZeroLength, tileY = kZeroLength;
    Length tileWidth = kZeroLength, tileHeight = kZeroLength;
    uint8_t userSpaceUnits = 0;         // patternUnits (objectBoundingBox by default)
    uint8_t userSpaceContentUnits = 1;  // patternContentUnits (userSpaceOnUse by default)
    uint8_t given = 0;                  // the kGiven bits written on this element
    Matrix patternTransform = kIdentityMatrix;
    char *href = nullptr;  // owned; the pattern whose attributes and content are taken
    uint8_t drawingTile = 0;
    // Counts the changes to what the content draws: a tile drawn from it is
    // kept until this moves on.
    uint32_t contentStamp = 0;
    // Whether the content (of the href chain) or anything it draws through
    // is animated; -1 until looked up.
    int8_t contentAnimated = -1;
};

inline PatternElement *asPattern(Element *e) {
    SvgElement *s = asSvg(e);
    return s && s->pattern ? static_cast<PatternElement *>(s) : nullptr;
}

// Tiles are kept between draws, per engine, while their content and their
// device size stay the same: at most this many, costing at most this much
// (a tile's pixels, reduced copies and stored form counted as 16 bytes a
// pixel). Only tiles drawn outside another tile are kept.
constexpr int32_t kMaxKeptTiles = 16;
constexpr int64_t kKeptTileBudget = (int64_t)64 << 20;

struct KeptTile;
struct KeptTiles;
// Frees an engine's kept tiles (none may be in use).
void destroyKeptTiles(KeptTiles *tiles);

// What an engine keeps, for measuring: the tiles kept and their cost, and
// how many outermost tiles were drawn so far.
struct KeptTileCounts {
    int32_t kept = 0;
    int64_t cost = 0;
    uint64_t drawn = 0;
};
KeptTileCounts keptTileCounts(const Engine *engine);

// A pattern paint made for one shape: the descriptor and the tile it
// samples (freed with freePatternPaint): owned, or a kept one held.
struct PatternPaint {
    PaintDescriptor *descriptor = nullptr;
    ImagePixels *tile = nullptr;
    KeptTile *kept = nullptr;
};

// Whether the pattern can paint a shape of that box: its tile needs an
// area (objectBoundingBox units a box with area); else the paint's
// fallback takes its place.
bool patternPaints(PatternElement &pattern, const BoundingBox &box, Engine *engine);

// Draws the tile of `pattern` for a shape whose box (user space) is `box`
// and whose user space maps to the device by `ctm`, and describes the fill
// at `alpha`. False when it paints nothing: a tile without area, a
// singular transform, a pattern met again inside its own tile, nesting
// past kMaxPatternDepth, or memory running out (the canvas is then marked).
bool buildPatternPaint(PatternElement &pattern, const BoundingBox &box, const Matrix &ctm,
                       uint8_t alpha, Engine *engine, PatternPaint &out);
void freePatternPaint(PatternPaint &paint);

}  // namespace tessel
