// Text: the text element with its tspan children laid out on one line, in
// SVG fonts or in device fonts (shaped by HarfBuzz), and drawn as glyph
// outlines through the shapes' drawing sequence; or handed to the host's
// text service when it has installed one and no SVG font serves the text.
#pragma once

#include <cstdint>

#include "model/element.h"
#include "model/values.h"
#include "platform/fonts.h"

namespace tessel {

class FontElement;
struct SvgGlyph;
struct SystemTextRequest;

// The position attributes of a text or tspan: the lists as written and
// their values in user units.
struct TextPositions {
    Length *x = nullptr, *y = nullptr, *dx = nullptr, *dy = nullptr;
    int32_t xCount = 0, yCount = 0, dxCount = 0, dyCount = 0;
    Fixed *rotate = nullptr;
    int32_t rotateCount = 0;
    void clear();
};

class TextElement;

// A tspan (or an a inside text): it has its own properties, positions and
// box, and is owned by its text element, outside the tree. Its animations
// are sampled by the text, which lays itself out again when they change.
class TextSpanElement : public Element {
public:
    TextSpanElement(TextElement *text, int32_t index)
        : Element(kKindGeneric), text_(text), index_(index) {}
    // x and y animate the first value of its own lists.
    void *animatedValuePointer(int32_t id) override;

private:
    TextElement *text_;
    int32_t index_;
};

// One text or tspan of a text element, in document order (span 0 is the
// text element itself).
struct TextSpan {
    Element *element;  // the text element or a TextSpanElement (owned)
    int32_t parent;    // span index, -1 for the text itself
    TextPositions positions;
    uint8_t preserveSpace;  // xml:space="preserve"
    // lengthAdjust: 0 no textLength, 1 spacing, 2 spacingAndGlyphs.
    uint8_t lengthAdjust;
    Length textLength;   // the advance its characters are fitted to
    char *language;      // xml:lang, its own or its parent's; null none
    bool ownLanguage;    // language is its own copy
    int32_t first, end;  // the characters of it and its descendants
};

// One glyph as laid out, in the text's user space.
struct PlacedGlyph {
    const GlyphOutline *outline;  // null: nothing to draw (a space)
    int32_t deviceOutline;        // index among the text's outlines, or -1
    int32_t span;
    int32_t unitsPerEm;
    int32_t coordShift;  // fraction bits of the outline's coordinates
    Fixed size;          // the em in user units
    Fixed x, y;          // origin
    Matrix shape;        // stretch, slant and rotation about the origin (e, f 0)
    Fixed boldOffset;    // a second copy this far to the right; 0 none
    Fixed advance;       // along the line, user units
    Fixed angle;         // its rotation in degrees
};

// A piece of underline, overline or line-through: the quadrilateral under
// one or more glyphs (turned with a rotated glyph), drawn in the paint of
// the span that declared it.
struct TextDecoration {
    int32_t span;
    uint8_t kind;  // 1 underline, 2 overline, 4 line-through
    Point corners[4];
};

class TextElement : public Element {
public:
    TextElement() : Element(kKindText) {}
    ~TextElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) override;
    void *animatedValuePointer(int32_t id) override;
    void updateGeometry(Engine *engine) override;
    void updateTransform(const Matrix *parent) override;
    void inheritProperties(const PropertySet *parent, int32_t flag) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    void resolveReferences(const PropertySet *parent, Engine *engine, int32_t filter) override;
    int32_t updateAnimations(int32_t time, Engine *engine) override;
    void invalidate(const Matrix *parent, Engine *engine, bool force) override;

    // The characters after white-space handling, each with its span.
    uint32_t *chars = nullptr;
    int32_t *charSpans = nullptr;
    int32_t charCount = 0;
    TextSpan *spans = nullptr;
    int32_t spanCount = 0;

    // The layout.
    PlacedGlyph *glyphs = nullptr;
    int32_t glyphCount = 0;
    TextDecoration *decorations = nullptr;
    int32_t decorationCount = 0;
    BoundingBox textBox = {0, 0, 0, 0};  // the glyph outlines, user space
    // Whether the layout used the host's text service (then glyphs is
    // empty and the request below is drawn instead).
    bool hostText = false;
    // The fonts the layout chose, one per span (null: device font), to tell
    // whether a later font lookup changes anything.
    FontElement **spanFonts = nullptr;

    // Internal to layout: device glyph outlines this text keeps.
    GlyphOutline *outlines = nullptr;
    int32_t outlineCount = 0;
    int32_t outlineCapacity = 0;

private:
    bool laidOut_ = false;
    Engine *engine_ = nullptr;  // the engine it was loaded into
    void freeLayout();
    void layout(Engine *engine);
    bool drawHostText(Engine *engine);
};

// Lays out and frees: text layout proper (text_layout.cpp).
bool layoutText(TextElement &text, Engine *engine);
// The SVG font a span is drawn with: the first name of its family list that
// a font of the document (or of the font document) answers to, else the
// engine's default font for text without characters beyond ASCII; null for
// device fonts.
FontElement *spanFont(const TextElement &text, int32_t span, Engine *engine);

}  // namespace tessel
