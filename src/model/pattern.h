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
    PatternElement() {
        symbol = 1;
        pattern = 1;
        overflowVisible = 1;  // the tile's picture is the clip
    }
    ~PatternElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;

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
};

inline PatternElement *asPattern(Element *e) {
    SvgElement *s = asSvg(e);
    return s && s->pattern ? static_cast<PatternElement *>(s) : nullptr;
}

// A pattern paint made for one shape: the descriptor and the tile it
// samples (both owned, freed with freePatternPaint).
struct PatternPaint {
    PaintDescriptor *descriptor = nullptr;
    ImagePixels *tile = nullptr;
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
