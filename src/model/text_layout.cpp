// Text layout: characters to placed glyph outlines. Each span's run of
// characters is shaped in its font (an SVG font's glyph selection with
// kerning and Arabic forms, or HarfBuzz over the device face), then placed
// along the line with the x, y, dx, dy and rotate values of the characters,
// and each text chunk (a run of glyphs from an absolute position on) is
// moved by its text-anchor. Drawing hands each span's outlines to the
// shapes' drawing sequence with the span's paints.
#include <cstring>
#include <new>

#include "model/bidi.h"
#include "model/engine.h"
#include "model/font.h"
#include "model/host.h"
#include "model/shape.h"
#include "model/text.h"
#include "model/tree.h"
#include "platform/platform.h"
#include "render/canvas.h"
#include "render/outline.h"
#include "xml/encoding.h"

namespace tessel {

namespace {

constexpr Fixed kUnset = (Fixed)0x80000000;
// The slant of synthesised italics (about 12 degrees) and the size of
// synthesised small capitals.
constexpr Fixed kFauxSlant = -6964;
constexpr Fixed kSmallCapsScale = 22938;  // 0.7

const SineTable &sineTable() {
    static const SineTable table = [] {
        SineTable t;
        fillSineTable(t);
        return t;
    }();
    return table;
}

Fixed saturate(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < -(int64_t)INT32_MAX ? -INT32_MAX : (Fixed)v;
}

// Font units to user units for an em of `size`.
Fixed scaleUnits(int64_t units, Fixed size, int32_t unitsPerEm, int32_t shift) {
    return saturate(units * size / ((int64_t)unitsPerEm << shift));
}

// CSS weight of a property set (bolder and lighter resolved).
int32_t cssWeight(const PropertySet &p) {
    int32_t w = p.resolvedFontWeight > 0 ? p.resolvedFontWeight : p.fontWeight;
    return w <= 0 ? 400 : w < 100 ? 100 : w > 900 ? 900 : w;
}

bool isAscii(const TextElement &t) {
    for (int32_t i = 0; i < t.charCount; ++i)
        if (t.chars[i] >= 0x80) return false;
    return true;
}

// ---- Arabic joining --------------------------------------------------------------

enum Joining : uint8_t { kJoinNone, kJoinRight, kJoinDual, kJoinTransparent };

// How an Arabic character joins: right-joining letters (alef, dal, reh,
// waw and their kin) connect only to the letter before them; the marks are
// transparent.
Joining joiningOf(uint32_t c) {
    if ((c >= 0x064b && c <= 0x065f) || c == 0x0670 || (c >= 0x06d6 && c <= 0x06ed))
        return kJoinTransparent;
    if (c < 0x0620 || c > 0x06ff) return kJoinNone;
    switch (c) {
        case 0x0621: return kJoinNone;  // hamza
        case 0x0622:
        case 0x0623:
        case 0x0624:
        case 0x0625:
        case 0x0627:
        case 0x0629:
        case 0x062f:
        case 0x0630:
        case 0x0631:
        case 0x0632:
        case 0x0648:
        case 0x0671:
        case 0x0672:
        case 0x0673:
        case 0x0675:
        case 0x0676:
        case 0x0677:
        case 0x0688:
        case 0x0689:
        case 0x068a:
        case 0x068b:
        case 0x068c:
        case 0x068d:
        case 0x068e:
        case 0x068f:
        case 0x0690:
        case 0x0691:
        case 0x0692:
        case 0x0693:
        case 0x0694:
        case 0x0695:
        case 0x0696:
        case 0x0697:
        case 0x0698:
        case 0x0699:
        case 0x06c0:
        case 0x06c3:
        case 0x06c4:
        case 0x06c5:
        case 0x06c6:
        case 0x06c7:
        case 0x06c8:
        case 0x06c9:
        case 0x06ca:
        case 0x06cb:
        case 0x06cd:
        case 0x06cf:
        case 0x06d2:
        case 0x06d3:
        case 0x06d5:
        case 0x06ee:
        case 0x06ef: return kJoinRight;
        case 0x0640: return kJoinDual;  // tatweel
        default: break;
    }
    if ((c >= 0x0628 && c <= 0x064a) || (c >= 0x066e && c <= 0x06d3) || c == 0x06fa ||
        c == 0x06fb || c == 0x06fc || c == 0x06ff)
        return kJoinDual;
    return kJoinNone;
}

// The form of each character of [from, to) by its joining with the
// neighbours, transparent marks skipped (kArabicNone outside Arabic).
void arabicForms(const uint32_t *chars, int32_t from, int32_t to, uint8_t *forms) {
    for (int32_t i = from; i < to; ++i) {
        Joining j = joiningOf(chars[i]);
        forms[i - from] = kArabicNone;
        if (j == kJoinNone || j == kJoinTransparent) continue;
        Joining before = kJoinNone, after = kJoinNone;
        for (int32_t k = i - 1; k >= from; --k)
            if ((before = joiningOf(chars[k])) != kJoinTransparent) break;
        for (int32_t k = i + 1; k < to; ++k)
            if ((after = joiningOf(chars[k])) != kJoinTransparent) break;
        bool joinsBefore = before == kJoinDual;
        bool joinsAfter = j == kJoinDual && (after == kJoinDual || after == kJoinRight);
        forms[i - from] = joinsBefore && joinsAfter ? kArabicMedial
                          : joinsBefore             ? kArabicTerminal
                          : joinsAfter              ? kArabicInitial
                                                    : kArabicIsolated;
    }
}

// One character as UTF-8 into `out` (room for four bytes); a NUL takes one
// byte and what no code point is becomes U+FFFD, so that every character
// owns at least one byte and no more than four.
int32_t encodeUtf8(uint32_t c, char *out) {
    if (c == 0) {
        out[0] = 0;
        return 1;
    }
    return tessel::encodeUtf8(reinterpret_cast<uint8_t *>(out), c > 0x10ffff ? 0xfffd : c);
}

uint32_t upperOf(uint32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xe0 && c <= 0xfe && c != 0xf7)) return c - 32;
    return c;
}

// ---- The layout ------------------------------------------------------------------

// Where a face puts its decorations: the centre of each line, font units
// above the baseline, and its thickness.
struct DecorationMetrics {
    int32_t unitsPerEm;
    int32_t underline, underlineThickness;
    int32_t overline, overlineThickness;
    int32_t strike, strikeThickness;
};

DecorationMetrics decorationMetrics(const DeviceFaceInfo &info) {
    const int32_t upem = info.unitsPerEm > 0 ? info.unitsPerEm : 1000;
    const int32_t ascent = info.ascender > 0 ? info.ascender : upem * 4 / 5;
    const int32_t thick = info.underlineThickness > 0 ? info.underlineThickness : upem / 16;
    DecorationMetrics m = {upem, info.underlinePosition, thick, ascent, thick, 0, thick};
    if (info.strikeoutThickness > 0) {
        m.strike = info.strikeoutPosition;
        m.strikeThickness = info.strikeoutThickness;
    } else {
        m.strike = ascent * 3 / 8;
    }
    return m;
}

DecorationMetrics decorationMetrics(const FontElement &font) {
    DeviceFaceInfo info = {};
    info.unitsPerEm = font.unitsPerEm;
    info.ascender = fixedToInt(font.ascent);
    info.underlinePosition =
        font.underlinePosition ? fixedToInt(font.underlinePosition) : -font.unitsPerEm / 10;
    info.underlineThickness = fixedToInt(font.underlineThickness);
    info.strikeoutPosition = fixedToInt(font.strikePosition);
    info.strikeoutThickness = fixedToInt(font.strikeThickness);
    DecorationMetrics m = decorationMetrics(info);
    if (font.overlinePosition) m.overline = fixedToInt(font.overlinePosition);
    if (font.overlineThickness > 0) m.overlineThickness = fixedToInt(font.overlineThickness);
    return m;
}

// One glyph a run's shaping gives, before placement.
struct Shaped {
    const GlyphOutline *outline;  // an SVG glyph's
    int32_t deviceOutline;        // else the index of the text's own, or -1
    int32_t cluster;              // character index
    Fixed advance;                // user units
    Fixed offsetX, offsetY;
    Fixed size;
    int32_t unitsPerEm;
    int32_t shift;
    bool slantedFace;  // a device face that is itself italic or oblique
};

struct Layout {
    TextElement &t;
    Engine *engine;
    // Per character.
    Fixed *absX = nullptr, *absY = nullptr, *dx = nullptr, *dy = nullptr, *rotate = nullptr;
    uint8_t *used = nullptr;
    int32_t glyphCapacity = 0, decorationCapacity = 0;
    Shaped *shaped = nullptr;
    int32_t shapedCount = 0, shapedCapacity = 0;
    bool failed = false;
    int64_t penX = 0, penY = 0;
    // Per placed glyph: its face's decoration metrics (font units) and the
    // offset shaping gave it, to find its baseline again.
    struct GlyphLine {
        DecorationMetrics metrics;
        Fixed offsetX, offsetY;
    };
    GlyphLine *lines = nullptr;
    int32_t lineCapacity = 0;

    ~Layout() {
        release(absX);
        release(absY);
        release(dx);
        release(dy);
        release(rotate);
        release(used);
        release(shaped);
        release(keys);
        release(slots);
        release(pieces);
        release(lines);
    }

    template <typename T>
    bool grow(T *&items, int32_t count, int32_t &capacity) {
        if (count < capacity) return true;
        int32_t grown = capacity ? capacity * 2 : 16;
        void *p = reallocate(items, sizeof(T) * (size_t)grown);
        if (!p) return !(failed = true);
        items = static_cast<T *>(p);
        capacity = grown;
        return true;
    }

    bool addShaped(const Shaped &s) {
        if (!grow(shaped, shapedCount, shapedCapacity)) return false;
        shaped[shapedCount++] = s;
        return true;
    }

    // The text's copy of a device glyph's outline (one per face, glyph and
    // emboldening), found through a hash of the keys.
    struct OutlineKey {
        DeviceFace *face;
        uint32_t glyph;
        int32_t embolden;
    };
    OutlineKey *keys = nullptr;
    int32_t keyCapacity = 0;
    int32_t *slots = nullptr;  // outline index + 1; 0 empty
    uint32_t slotCount = 0;    // a power of two, over twice the outlines

    static uint32_t hashOf(const DeviceFace *face, uint32_t glyph, int32_t embolden) {
        uint64_t h = (uint64_t)(uintptr_t)face * 0x9e3779b97f4a7c15ull;
        h ^= (uint64_t)glyph * 0xc2b2ae3d27d4eb4full + (uint64_t)(uint32_t)embolden;
        return (uint32_t)(h ^ (h >> 29));
    }
    bool rehash() {
        uint32_t count = slotCount ? slotCount * 2 : 64;
        int32_t *grown = static_cast<int32_t *>(allocate(sizeof(int32_t) * count));
        if (!grown) return !(failed = true);
        std::memset(grown, 0, sizeof(int32_t) * count);
        for (int32_t i = 0; i < t.outlineCount; ++i) {
            uint32_t h = hashOf(keys[i].face, keys[i].glyph, keys[i].embolden) & (count - 1);
            while (grown[h]) h = (h + 1) & (count - 1);
            grown[h] = i + 1;
        }
        release(slots);
        slots = grown;
        slotCount = count;
        return true;
    }
    // The outline's index among the text's outlines (the array moves as it
    // grows: glyphs take their pointers once the layout is done), or -1.
    int32_t deviceOutline(DeviceFace *face, uint32_t glyph, int32_t embolden) {
        if ((uint32_t)(t.outlineCount + 1) * 2 > slotCount && !rehash()) return -1;
        uint32_t h = hashOf(face, glyph, embolden) & (slotCount - 1);
        for (; slots[h]; h = (h + 1) & (slotCount - 1)) {
            const OutlineKey &k = keys[slots[h] - 1];
            if (k.face == face && k.glyph == glyph && k.embolden == embolden) return slots[h] - 1;
        }
        if (!grow(t.outlines, t.outlineCount, t.outlineCapacity)) return -1;
        if (!grow(keys, t.outlineCount, keyCapacity)) return -1;
        GlyphOutline &o = t.outlines[t.outlineCount];
        o = GlyphOutline();
        deviceGlyphOutline(face, glyph, embolden, o);
        keys[t.outlineCount] = {face, glyph, embolden};
        slots[h] = ++t.outlineCount;
        return t.outlineCount - 1;
    }

    void prepareCharacters();
    void placeDecorations(const SineTable &sine);
    void fitLength(int32_t span, int32_t firstGlyph, int64_t &chunkEnd);
    void addDecoration(int32_t span, uint8_t kind, const PlacedGlyph &g, const GlyphLine &line,
                       const SineTable &sine);
    void shapeSvg(int32_t from, int32_t to, FontElement *font, const TextSpan &span);
    void shapeDevice(int32_t from, int32_t to, bool rtl, const TextSpan &span, DeviceFaceInfo &info,
                     int32_t &embolden, bool &slant);
    // Bidirectional order: the text's pieces (characters of one span and
    // one embedding level), each chunk's in visual order.
    struct Piece {
        int32_t from, to;
        uint8_t level;
        bool startsChunk;
    };
    Piece *pieces = nullptr;
    int32_t pieceCount = 0;
    void orderPieces();
    // Spans whose characters one shaping run takes, so that kerning and
    // ligatures go on across them: the same font, and nothing else the run
    // reads from its first span that differs (only the paints and the size
    // may; decorated spans, drawn per span, stay apart).
    bool shapedTogether(int32_t a, int32_t b) const;
    // The font size of character c (the em of its span).
    Fixed sizeOf(int32_t c) const {
        return t.spans[t.charSpans[c]].element->properties.fontSize.value;
    }
    bool run();
};

void Layout::prepareCharacters() {
    int32_t n = t.charCount;
    size_t bytes = sizeof(Fixed) * (size_t)n;
    absX = static_cast<Fixed *>(allocate(bytes));
    absY = static_cast<Fixed *>(allocate(bytes));
    dx = static_cast<Fixed *>(allocate(bytes));
    dy = static_cast<Fixed *>(allocate(bytes));
    rotate = static_cast<Fixed *>(allocate(bytes));
    used = static_cast<uint8_t *>(allocate((size_t)n));
    if (!absX || !absY || !dx || !dy || !rotate || !used) {
        failed = true;
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        absX[i] = absY[i] = rotate[i] = kUnset;
        dx[i] = dy[i] = 0;
        used[i] = 0;
    }
    // Outer spans first, so that a tspan's own values win over its text's.
    for (int32_t s = 0; s < t.spanCount; ++s) {
        const TextSpan &span = t.spans[s];
        const TextPositions &p = span.positions;
        int32_t count = span.end - span.first;
        for (int32_t i = 0; i < count; ++i) {
            int32_t c = span.first + i;
            if (i < p.xCount) absX[c] = p.x[i].value;
            if (i < p.yCount) absY[c] = p.y[i].value;
            if (i < p.dxCount) dx[c] = p.dx[i].value;
            if (i < p.dyCount) dy[c] = p.dy[i].value;
            // The last rotation holds for the rest of the span.
            if (p.rotateCount > 0) rotate[c] = p.rotate[i < p.rotateCount ? i : p.rotateCount - 1];
        }
    }
}

void Layout::shapeSvg(int32_t from, int32_t to, FontElement *font, const TextSpan &span) {
    int32_t upem = font->unitsPerEm;
    bool smallCaps = font->smallCaps || span.element->properties.fontVariant == 2;
    uint8_t *forms = nullptr;
    if (font->hasArabicForms()) {
        forms = static_cast<uint8_t *>(allocate((size_t)(to - from)));
        if (forms) arabicForms(t.chars, from, to, forms);
    }
    // The run as UTF-8, with the character each byte belongs to.
    int32_t n = to - from;
    char *bytes = static_cast<char *>(allocate((size_t)n * 4 + 1));
    int32_t *owner = static_cast<int32_t *>(allocate(sizeof(int32_t) * ((size_t)n * 4 + 1)));
    if (!bytes || !owner) {
        release(bytes);
        release(owner);
        release(forms);
        failed = true;
        return;
    }
    int32_t length = 0;
    for (int32_t i = from; i < to; ++i) {
        int32_t k = encodeUtf8(t.chars[i], bytes + length);
        for (int32_t j = 0; j < k; ++j) owner[length + j] = i;
        length += k;
    }
    const SvgGlyph *previous = nullptr;
    for (int32_t at = 0; at < length && !failed;) {
        int32_t c = owner[at];
        uint8_t form = forms ? forms[c - from] : (uint8_t)kArabicNone;
        int32_t consumed = 1;
        const SvgGlyph *g;
        bool small = false;
        uint32_t upper = upperOf(t.chars[c]);
        if (smallCaps && upper != t.chars[c]) {
            char one[4];
            int32_t k = encodeUtf8(upper, one);
            int32_t ignored;
            g = font->matchGlyph(one, k, form, &ignored, span.language);
            int32_t own = 1;
            decodeUtf8One(bytes + at, (size_t)(length - at), &own);
            consumed = own;
            small = true;
        } else {
            g = font->matchGlyph(bytes + at, length - at, form, &consumed, span.language);
        }
        if (consumed <= 0) consumed = 1;
        at += consumed;
        if (!g) continue;  // no glyph and no missing glyph: takes no room
        const Fixed charSize = sizeOf(c);
        Fixed em = small ? fixedMul(charSize, kSmallCapsScale) : charSize;
        // Kerning narrows the gap before this glyph.
        if (previous && shapedCount > 0) {
            Fixed k = font->kerning(previous, g);
            if (k) shaped[shapedCount - 1].advance -= scaleUnits(k, em, upem, 15);
        }
        previous = g;
        Shaped s = {};
        s.outline = g->outline.commandCount ? &g->outline : nullptr;
        s.deviceOutline = -1;
        s.cluster = c;
        s.advance = fixedMul(scaleUnits(g->advance, em, upem, 15), font->stretch);
        s.size = em;
        s.unitsPerEm = upem;
        s.shift = 15;
        addShaped(s);
    }
    release(bytes);
    release(owner);
    release(forms);
}

void Layout::shapeDevice(int32_t from, int32_t to, bool rtl, const TextSpan &span,
                         DeviceFaceInfo &info, int32_t &embolden, bool &slant) {
    const PropertySet &p = span.element->properties;
    const int32_t weight = cssWeight(p);
    const int32_t style = p.fontStyle == 3   ? (int32_t)kSlantItalic
                          : p.fontStyle == 4 ? (int32_t)kSlantOblique
                                             : (int32_t)kSlantRoman;
    int32_t n = to - from;
    bool smallCaps = p.fontVariant == 2;
    uint32_t *codes = static_cast<uint32_t *>(allocate(sizeof(uint32_t) * (size_t)n));
    DeviceFace **faces = static_cast<DeviceFace **>(allocate(sizeof(DeviceFace *) * (size_t)n));
    int32_t capacity = n * 3 + 16;
    ShapedGlyph *out = static_cast<ShapedGlyph *>(allocate(sizeof(ShapedGlyph) * (size_t)capacity));
    auto done = [&]() {
        release(codes);
        release(faces);
        release(out);
    };
    if (!codes || !faces || !out) {
        done();
        failed = true;
        return;
    }
    for (int32_t i = 0; i < n; ++i)
        codes[i] = smallCaps ? upperOf(t.chars[from + i]) : t.chars[from + i];
    DeviceFace *face =
        matchDeviceFaces(p.fontFamily.get(), weight, style, p.fontStretch, codes, n, faces);
    deviceFaceInfo(face, info);
    // Synthesised only where the face itself falls short.
    auto emboldening = [&](const DeviceFaceInfo &f) {
        return weight >= 600 && f.weight < 600 ? f.unitsPerEm / 24 : 0;
    };
    embolden = emboldening(info);
    // Synthesised per glyph, where the glyph's own face is upright.
    slant = style != kSlantRoman;
    if (!face) {
        done();
        return;
    }
    // One shaping run per face: the matched face's characters and those a
    // fallback face draws (last first from right to left).
    for (int32_t shaped = 0; shaped < n && !failed;) {
        int32_t first = shaped, last = shaped + 1;
        if (rtl) {
            last = n - shaped;
            for (first = last - 1; first > 0 && faces[first - 1] == faces[last - 1];) --first;
        } else {
            while (last < n && faces[last] == faces[first]) ++last;
        }
        shaped += last - first;
        DeviceFace *runFace = faces[first];
        DeviceFaceInfo runInfo;
        deviceFaceInfo(runFace, runInfo);
        const int32_t runEmbolden = emboldening(runInfo);
        const int32_t upem = runInfo.unitsPerEm;
        int32_t count = shapeDeviceText(runFace, codes, n, first, last - first, rtl, out, capacity);
        for (int32_t i = 0; i < count && !failed; ++i) {
            const ShapedGlyph &g = out[i];
            int32_t c = from + (int32_t)(g.cluster < (uint32_t)n ? g.cluster : 0);
            bool small = smallCaps && codes[c - from] != t.chars[c];
            const Fixed charSize = sizeOf(c);
            Fixed em = small ? fixedMul(charSize, kSmallCapsScale) : charSize;
            Shaped s = {};
            s.outline = nullptr;
            s.deviceOutline = deviceOutline(runFace, g.glyph, runEmbolden);
            s.cluster = c;
            s.advance =
                scaleUnits((int64_t)g.xAdvance + (g.xAdvance ? runEmbolden : 0), em, upem, 0);
            s.offsetX = scaleUnits(g.xOffset, em, upem, 0);
            s.offsetY = -scaleUnits(g.yOffset, em, upem, 0);
            s.size = em;
            s.unitsPerEm = upem;
            s.shift = 0;
            s.slantedFace = runInfo.italic;
            addShaped(s);
        }
    }
    done();
}

bool Layout::shapedTogether(int32_t a, int32_t b) const {
    if (a == b) return true;
    const TextSpan &x = t.spans[a], &y = t.spans[b];
    const PropertySet &p = x.element->properties, &q = y.element->properties;
    const char *f = p.fontFamily.get(), *g = q.fontFamily.get();
    return t.spanFonts[a] == t.spanFonts[b] && p.fontVariant == q.fontVariant &&
           p.fontStretch == q.fontStretch && cssWeight(p) == cssWeight(q) &&
           p.fontStyle == q.fontStyle && p.letterSpacing.value == q.letterSpacing.value &&
           p.wordSpacing.value == q.wordSpacing.value && p.baselineShift.value == 0 &&
           q.baselineShift.value == 0 && p.textDecoration == 0 && q.textDecoration == 0 &&
           std::strcmp(f ? f : "", g ? g : "") == 0;
}

void Layout::orderPieces() {
    const int32_t n = t.charCount;
    pieces = static_cast<Piece *>(allocate(sizeof(Piece) * (size_t)n));
    uint8_t *spanLevels = static_cast<uint8_t *>(allocate((size_t)t.spanCount * 2));
    uint8_t *levels = static_cast<uint8_t *>(allocate((size_t)n * 3));
    int32_t *order = static_cast<int32_t *>(allocate(sizeof(int32_t) * (size_t)n));
    uint8_t *pieceLevels = static_cast<uint8_t *>(allocate((size_t)n));
    Piece *logical = static_cast<Piece *>(allocate(sizeof(Piece) * (size_t)n));
    if (!pieces || !spanLevels || !levels || !order || !pieceLevels || !logical) {
        failed = true;
    } else {
        // Each span's embedding level and override (0 none, 1 ltr, 2 rtl):
        // the text's direction sets the paragraph's; a span with
        // unicode-bidi embed or bidi-override opens one in its direction.
        uint8_t *spanOverrides = spanLevels + t.spanCount;
        const uint8_t paragraph = t.properties.direction == 2 ? 1 : 0;
        for (int32_t s = 0; s < t.spanCount; ++s) {
            const PropertySet &p = t.spans[s].element->properties;
            const int32_t parent = t.spans[s].parent;
            const bool rtl = p.direction == 2;
            uint8_t level = parent >= 0 ? spanLevels[parent] : paragraph;
            uint8_t override = parent >= 0 ? spanOverrides[parent] : 0;
            if (p.unicodeBidi == 2 || p.unicodeBidi == 3) {
                if (parent >= 0) level = bidiEmbeddingLevel(level, rtl);
                override = p.unicodeBidi == 3 ? (rtl ? 2 : 1) : 0;
            }
            spanLevels[s] = level;
            spanOverrides[s] = override;
        }
        uint8_t *overrides = levels + n, *scratch = levels + 2 * n;
        for (int32_t i = 0; i < n; ++i) {
            levels[i] = spanLevels[t.charSpans[i]];
            overrides[i] = spanOverrides[t.charSpans[i]];
        }
        for (int32_t chunk = 0, end; chunk < n; chunk = end) {
            for (end = chunk + 1; end < n && absX[end] == kUnset && absY[end] == kUnset;) ++end;
            resolveBidiLevels(t.chars + chunk, end - chunk, paragraph, overrides + chunk,
                              levels + chunk, scratch);
            int32_t count = 0;
            for (int32_t from = chunk, to; from < end; from = to) {
                for (to = from + 1; to < end &&
                                    shapedTogether(t.charSpans[from], t.charSpans[to]) &&
                                    levels[to] == levels[from];)
                    ++to;
                logical[count] = {from, to, levels[from], false};
                pieceLevels[count++] = levels[from];
            }
            bidiVisualOrder(pieceLevels, count, order);
            for (int32_t i = 0; i < count; ++i) {
                pieces[pieceCount] = logical[order[i]];
                pieces[pieceCount++].startsChunk = i == 0;
            }
        }
    }
    release(spanLevels);
    release(levels);
    release(order);
    release(pieceLevels);
    release(logical);
}

bool Layout::run() {
    const int32_t n = t.charCount;
    if (n == 0) return true;
    prepareCharacters();
    if (failed) return false;
    t.spanFonts =
        static_cast<FontElement **>(allocate(sizeof(FontElement *) * (size_t)t.spanCount));
    if (!t.spanFonts) return false;
    for (int32_t s = 0; s < t.spanCount; ++s) t.spanFonts[s] = spanFont(t, s, engine);
    const SineTable &sine =
        engine && engine->sharedTables ? engine->sharedTables->sine : sineTable();

    int32_t chunkGlyph = 0;
    int64_t chunkStart = 0, chunkEnd = 0;
    uint8_t chunkAnchor = 1;
    bool anyChunk = false;
    auto finishChunk = [&]() {
        if (!anyChunk) return;
        for (int32_t s = t.spanCount - 1; s >= 0; --s)
            if (t.spans[s].lengthAdjust) fitLength(s, chunkGlyph, chunkEnd);
        int64_t advance = chunkEnd - chunkStart;
        int64_t shift = chunkAnchor == 2 ? -advance / 2 : chunkAnchor == 3 ? -advance : 0;
        if (shift == 0) return;
        for (int32_t g = chunkGlyph; g < t.glyphCount; ++g)
            t.glyphs[g].x = saturate(t.glyphs[g].x + shift);
    };

    orderPieces();
    int32_t chunkFirst = 0;  // the chunk's first character
    for (int32_t k = 0; k < pieceCount && !failed; ++k) {
        // A run: one span's characters of one level, within a chunk.
        const int32_t from = pieces[k].from, to = pieces[k].to;
        const bool rtl = pieces[k].level & 1;
        int32_t span = t.charSpans[from];
        const TextSpan &ts = t.spans[span];
        const PropertySet &p = ts.element->properties;
        if (pieces[k].startsChunk) {
            finishChunk();
            chunkFirst = from;
            for (int32_t j = k + 1; j < pieceCount && !pieces[j].startsChunk; ++j)
                if (pieces[j].from < chunkFirst) chunkFirst = pieces[j].from;
            if (absX[chunkFirst] != kUnset) penX = absX[chunkFirst];
            if (absY[chunkFirst] != kUnset) penY = absY[chunkFirst];
            chunkGlyph = t.glyphCount;
            chunkStart = chunkEnd = penX;
            // start and end are the line's right and left ends right to left.
            const PropertySet &first = t.spans[t.charSpans[chunkFirst]].element->properties;
            chunkAnchor = first.direction == 2 && first.textAnchor != 2 ? 4 - first.textAnchor
                                                                        : first.textAnchor;
            anyChunk = true;
        }
        shapedCount = 0;
        FontElement *font = t.spanFonts[span];
        DeviceFaceInfo info = {};
        int32_t embolden = 0;
        bool slant = false;
        Fixed boldOffset = 0;
        Fixed stretch = kFixedOne;
        if (font) {
            shapeSvg(from, to, font, ts);
            // Right to left, the glyphs in visual order.
            for (int32_t a = 0, b = shapedCount - 1; rtl && a < b; ++a, --b) {
                Shaped swap = shaped[a];
                shaped[a] = shaped[b];
                shaped[b] = swap;
            }
            const int32_t weight = cssWeight(p);
            if (weight >= 600 && font->weight < 600) boldOffset = p.fontSize.value / 24;
            slant = (p.fontStyle == 3 || p.fontStyle == 4) && !font->italic;
            stretch = font->stretch;
        } else {
            shapeDevice(from, to, rtl, ts, info, embolden, slant);
        }
        if (failed) break;
        // A device face's underline is centred where the face's table puts
        // it, half a thickness above the centre FreeType reports.
        info.underlinePosition += info.underlineThickness / 2;
        const DecorationMetrics metrics = font ? decorationMetrics(*font) : decorationMetrics(info);
        // The tspans' baseline shifts carry their own tspans with them.
        int32_t shiftSpan = -1;
        int64_t shiftUp = 0;
        const Fixed letterSpacing = p.letterSpacing.value, wordSpacing = p.wordSpacing.value;
        for (int32_t i = 0; i < shapedCount; ++i) {
            const Shaped &s = shaped[i];
            int32_t c = s.cluster;
            if (!used[c]) {
                // A character's own position moves the pen once, at its
                // first glyph; the characters a ligature swallows have none.
                used[c] = 1;
                if (c != chunkFirst) {
                    if (absX[c] != kUnset) penX = absX[c];
                    if (absY[c] != kUnset) penY = absY[c];
                }
                penX += dx[c];
                penY += dy[c];
            }
            if (t.charSpans[c] != shiftSpan) {
                shiftSpan = t.charSpans[c];
                shiftUp = 0;
                for (int32_t s = shiftSpan; s > 0; s = t.spans[s].parent)
                    shiftUp += t.spans[s].element->properties.baselineShift.value;
            }
            if (!grow(t.glyphs, t.glyphCount, glyphCapacity)) break;
            if (!grow(lines, t.glyphCount, lineCapacity)) break;
            lines[t.glyphCount] = {metrics, s.offsetX, s.offsetY};
            PlacedGlyph &g = t.glyphs[t.glyphCount++];
            g.outline = s.outline;
            g.deviceOutline = s.deviceOutline;
            g.span = t.charSpans[c];
            g.unitsPerEm = s.unitsPerEm;
            g.size = s.size;
            g.x = saturate(penX + s.offsetX);
            g.y = saturate(penY + s.offsetY - shiftUp);
            g.boldOffset = boldOffset;
            // Stretch and slant, then the glyph's rotation about its origin.
            Fixed slantC = slant && !s.slantedFace ? kFauxSlant : 0;
            Matrix m = {stretch, slantC, 0, 0, kFixedOne, 0};
            if (rotate[c] != kUnset && rotate[c] != 0) {
                Fixed cs = cosDeg(sine, rotate[c]), sn = sinDeg(sine, rotate[c]);
                Matrix r = {cs, -sn, 0, sn, cs, 0};
                Matrix out;
                multiply(m, r, out);
                m = out;
            }
            g.shape = m;
            g.coordShift = s.shift;
            g.advance = s.advance;
            g.angle = rotate[c] != kUnset ? rotate[c] : 0;
            penX += s.advance;
            // Spacing follows each character (after its last glyph), and
            // word spacing each space besides.
            if (i + 1 == shapedCount || shaped[i + 1].cluster != c) {
                penX += letterSpacing;
                if (t.chars[c] == ' ' || t.chars[c] == 0xa0) penX += wordSpacing;
            }
            if (penX > chunkEnd) chunkEnd = penX;
        }
        if (failed) break;
    }
    finishChunk();
    if (!failed) placeDecorations(sine);
    for (int32_t i = 0; i < t.glyphCount; ++i) {
        PlacedGlyph &g = t.glyphs[i];
        if (g.deviceOutline >= 0)
            g.outline =
                t.outlines[g.deviceOutline].commandCount ? &t.outlines[g.deviceOutline] : nullptr;
    }
    return !failed;
}

bool spanHolds(const TextElement &t, int32_t outer, int32_t span) {
    for (int32_t s = span; s >= 0; s = t.spans[s].parent)
        if (s == outer) return true;
    return false;
}

// textLength: the advance of a span's glyphs (inner spans fitted first) is
// made the given length, by the room between them or by stretching them as
// well; what follows in the chunk moves with the end. A span its chunk does
// not hold whole (an absolute position inside it) is left as it is.
void Layout::fitLength(int32_t span, int32_t firstGlyph, int64_t &chunkEnd) {
    const TextSpan &ts = t.spans[span];
    if (ts.end <= ts.first || firstGlyph >= t.glyphCount) return;
    for (int32_t c = ts.first + 1; c < ts.end; ++c)
        if (absX[c] != kUnset || absY[c] != kUnset) return;
    int64_t start = INT64_MAX, end = INT64_MIN;
    int32_t count = 0;
    for (int32_t i = firstGlyph; i < t.glyphCount; ++i) {
        const PlacedGlyph &g = t.glyphs[i];
        if (!spanHolds(t, span, g.span)) continue;
        const int64_t x = (int64_t)g.x - lines[i].offsetX;
        if (x < start) start = x;
        if (x + g.advance > end) end = x + g.advance;
        if (g.advance != 0) ++count;
    }
    if (count == 0 || end <= start) return;
    const int64_t measured = end - start, target = ts.textLength.value;
    const int64_t delta = target - measured;
    if (delta == 0) return;
    int32_t k = 0;
    for (int32_t i = firstGlyph; i < t.glyphCount; ++i) {
        PlacedGlyph &g = t.glyphs[i];
        const int64_t x = (int64_t)g.x - lines[i].offsetX;
        if (!spanHolds(t, span, g.span)) {
            if (x >= end) g.x = saturate(g.x + delta);  // what follows
            continue;
        }
        if (ts.lengthAdjust == 2) {
            // Positions and glyphs scale about the start.
            const int64_t moved = start + (x - start) * target / measured;
            g.x = saturate(g.x + (moved - x));
            const int64_t factor = (target << 15) / measured;
            g.shape.a = saturate(g.shape.a * factor >> 15);
            g.shape.c = saturate(g.shape.c * factor >> 15);
            g.advance = saturate(g.advance * factor >> 15);
            g.boldOffset = saturate(g.boldOffset * factor >> 15);
        } else if (count > 1) {
            // The room spread over the gaps between the glyphs (a mark
            // moves with the glyph before it).
            const int32_t gap = g.advance != 0 || k == 0 ? k : k - 1;
            g.x = saturate(g.x + delta * gap / (count - 1));
        }
        if (g.advance != 0) ++k;
    }
    chunkEnd += delta;
}

// Decorations are drawn under each glyph that the element declaring them
// holds (a text takes those of the elements around it as its own), on the
// glyph's baseline and turned with it, placed and sized by the glyph's face
// and font size. Pieces side by side on one baseline join.
void Layout::placeDecorations(const SineTable &sine) {
    for (int32_t i = 0; i < t.glyphCount && !failed; ++i) {
        const PlacedGlyph &g = t.glyphs[i];
        if (g.advance == 0) continue;
        for (int32_t s = g.span; s >= 0; s = t.spans[s].parent) {
            const PropertySet &p = t.spans[s].element->properties;
            uint8_t bits = 0;
            if (s == 0)
                bits = (uint8_t)((p.textDecoration | p.textDecoration >> 3) & 7);
            else if ((p.textDecorationState & 0x0f) != kStateInherit)
                bits = (uint8_t)(p.textDecoration & 7);
            for (uint8_t kind = 1; kind <= 4; kind = (uint8_t)(kind << 1))
                if (bits & kind) addDecoration(s, kind, g, lines[i], sine);
        }
    }
}

void Layout::addDecoration(int32_t span, uint8_t kind, const PlacedGlyph &g, const GlyphLine &line,
                           const SineTable &sine) {
    const DecorationMetrics &m = line.metrics;
    const Fixed size = t.spans[g.span].element->properties.fontSize.value;
    const int32_t position = kind == 1 ? m.underline : kind == 2 ? m.overline : m.strike;
    const int32_t thickness = kind == 1   ? m.underlineThickness
                              : kind == 2 ? m.overlineThickness
                                          : m.strikeThickness;
    Fixed thick = scaleUnits(thickness, size, m.unitsPerEm, 0);
    if (thick <= 0) thick = 1;
    // Offsets below the baseline (y down) of the piece's top and bottom.
    const Fixed top = saturate(-(int64_t)scaleUnits(position, size, m.unitsPerEm, 0) - thick / 2);
    const Fixed bottom = saturate((int64_t)top + thick);
    const Fixed ox = saturate((int64_t)g.x - line.offsetX);
    const Fixed oy = saturate((int64_t)g.y - line.offsetY);
    Point corners[4];
    if (g.angle == 0) {
        const Fixed x1 = saturate((int64_t)ox + g.advance);
        const Fixed y0 = saturate((int64_t)oy + top), y1 = saturate((int64_t)oy + bottom);
        // The previous glyph's pieces are among the last few.
        for (int32_t k = t.decorationCount - 1; k >= 0 && k >= t.decorationCount - 16; --k) {
            TextDecoration &last = t.decorations[k];
            if (last.span == span && last.kind == kind && last.corners[0].y == y0 &&
                last.corners[2].y == y1 && last.corners[1].y == y0 && last.corners[1].x == ox) {
                last.corners[1].x = last.corners[2].x = x1;
                return;
            }
        }
        corners[0] = {ox, y0};
        corners[1] = {x1, y0};
        corners[2] = {x1, y1};
        corners[3] = {ox, y1};
    } else {
        const Fixed cs = cosDeg(sine, g.angle), sn = sinDeg(sine, g.angle);
        const Fixed local[4][2] = {{0, top}, {g.advance, top}, {g.advance, bottom}, {0, bottom}};
        for (int k = 0; k < 4; ++k) {
            int64_t x = ((int64_t)cs * local[k][0] - (int64_t)sn * local[k][1]) >> 15;
            int64_t y = ((int64_t)sn * local[k][0] + (int64_t)cs * local[k][1]) >> 15;
            corners[k] = {saturate(ox + x), saturate(oy + y)};
        }
    }
    if (!grow(t.decorations, t.decorationCount, decorationCapacity)) return;
    TextDecoration &d = t.decorations[t.decorationCount++];
    d.span = span;
    d.kind = kind;
    for (int k = 0; k < 4; ++k) d.corners[k] = corners[k];
}

// ---- Outlines ----------------------------------------------------------------------

int32_t glyphCommandPoints(uint8_t code) {
    return code == kGlyphMove || code == kGlyphLine ? 1
           : code == kGlyphQuad                     ? 2
           : code == kGlyphCubic                    ? 3
                                                    : 0;
}

// Sends glyph `g` (moved right by `offset`) through the builder, in user
// space; calls `point` for every point instead when it is given.
template <typename PointFn>
void walkGlyph(const PlacedGlyph &g, Fixed offset, PointFn point) {
    const GlyphOutline &o = *g.outline;
    const int32_t shift = g.coordShift;
    const int32_t *xy = o.coords;
    int32_t used = 0;
    for (int32_t i = 0; i < o.commandCount; ++i) {
        uint8_t code = o.commands[i];
        int32_t need = glyphCommandPoints(code);
        if (used + need > o.pointCount) break;
        Point pts[3];
        for (int32_t k = 0; k < need; ++k) {
            Fixed ux = scaleUnits(xy[2 * (used + k)], g.size, g.unitsPerEm, shift);
            Fixed uy = -scaleUnits(xy[2 * (used + k) + 1], g.size, g.unitsPerEm, shift);
            int64_t x = ((int64_t)g.shape.a * ux + (int64_t)g.shape.c * uy) >> 15;
            int64_t y = ((int64_t)g.shape.b * ux + (int64_t)g.shape.d * uy) >> 15;
            pts[k] = {saturate(x + g.x + offset), saturate(y + g.y)};
        }
        point(code, pts);
        used += need;
    }
}

// What one span draws in one layer of the text: its underlines and
// overlines below all glyphs, its glyphs, its line-throughs above them.
enum TextLayer { kLayerUnder, kLayerGlyphs, kLayerThrough };

bool inLayer(const TextDecoration &d, int32_t layer) {
    return layer == kLayerThrough ? d.kind == 4 : layer == kLayerUnder && d.kind != 4;
}

class SpanOutline : public OutlineSource {
public:
    SpanOutline(const TextElement &t, int32_t span, int32_t layer)
        : t_(t), span_(span), layer_(layer) {}
    void emitOutline(OutlineBuilder &b) override {
        for (int32_t i = 0; i < t_.decorationCount; ++i) {
            const TextDecoration &d = t_.decorations[i];
            if (d.span != span_ || !inLayer(d, layer_)) continue;
            b.moveTo(d.corners[0].x, d.corners[0].y);
            for (int k = 1; k < 4; ++k) b.lineTo(d.corners[k].x, d.corners[k].y);
            b.lineTo(d.corners[0].x, d.corners[0].y);
        }
        if (layer_ != kLayerGlyphs) return;
        for (int32_t i = 0; i < t_.glyphCount; ++i) {
            const PlacedGlyph &g = t_.glyphs[i];
            if (g.span != span_ || !g.outline) continue;
            emitGlyph(b, g, 0);
            if (g.boldOffset) emitGlyph(b, g, g.boldOffset);
        }
    }

private:
    static void emitGlyph(OutlineBuilder &b, const PlacedGlyph &g, Fixed offset) {
        Point start = {0, 0};
        bool open = false;
        // A contour the data leaves open is closed for the fill only.
        auto closeForFill = [&]() {
            b.canvas()->selectStroke(0);
            b.lineTo(start.x, start.y);
            b.canvas()->selectStroke(1);
        };
        walkGlyph(g, offset, [&](uint8_t code, const Point *p) {
            switch (code) {
                case kGlyphMove:
                    if (open) closeForFill();
                    start = p[0];
                    b.moveTo(p[0].x, p[0].y);
                    open = true;
                    break;
                case kGlyphLine: b.lineTo(p[0].x, p[0].y); break;
                case kGlyphQuad: b.quadTo(p[0].x, p[0].y, p[1].x, p[1].y); break;
                case kGlyphCubic: b.cubicTo(p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y); break;
                case kGlyphClose:
                    if (open) b.lineTo(start.x, start.y);
                    open = false;
                    break;
                default: break;
            }
        });
        if (open) closeForFill();
    }
    const TextElement &t_;
    int32_t span_;
    int32_t layer_;
};

void unionPoint(BoundingBox &box, bool &any, Point p) {
    if (!any) {
        box = {p.x, p.y, p.x, p.y};
        any = true;
        return;
    }
    if (p.x < box.x0) box.x0 = p.x;
    if (p.y < box.y0) box.y0 = p.y;
    if (p.x > box.x1) box.x1 = p.x;
    if (p.y > box.y1) box.y1 = p.y;
}

}  // namespace

// Calls f for every font element of the tree below e.
template <typename F>
void forEachFont(Element *e, F &f) {
    if (!e) return;
    if (e->kind == kKindFont) f(e);
    if (ContainerElement *c = asContainer(e))
        for (Element *child = c->firstChild; child; child = child->next) forEachFont(child, f);
}

FontElement *spanFont(const TextElement &text, int32_t span, Engine *engine) {
    if (!engine || span < 0 || span >= text.spanCount) return nullptr;
    const PropertySet &props = text.spans[span].element->properties;
    const char *list = props.fontFamily.get();
    char name[256];
    for (const char *p = list; (p = nextFamilyName(p, name, sizeof name)) != nullptr;) {
        Element *e = findElement(engine, name, kKindFont);
        if (!e || e->kind != kKindFont) continue;
        // Among the faces of the family, the one whose style and weight are
        // nearest the text's: italic or not first, then the weight.
        const bool italic = props.fontStyle == 3 || props.fontStyle == 4;
        const int32_t weight = cssWeight(props);
        auto score = [&](const FontElement *f) {
            int32_t d = f->weight - weight;
            return (f->italic == italic ? 0 : 10000) + (d < 0 ? -d : d);
        };
        FontElement *best = static_cast<FontElement *>(e);
        auto consider = [&](Element *d) {
            if (d->kind != kKindFont || d == best || d->findById(name, kKindFont) != d) return;
            FontElement *f = static_cast<FontElement *>(d);
            if (score(f) < score(best)) best = f;
        };
        forEachFont(engine->first, consider);
        for (Element *d = engine->definitions; d; d = d->next) forEachFont(d, consider);
        return best;
    }
    Element *d = engine->defaultFont;
    if (d && d->kind == kKindFont && isAscii(text)) return static_cast<FontElement *>(d);
    return nullptr;
}

bool layoutText(TextElement &t, Engine *engine) {
    Layout l{t, engine};
    if (!l.run()) return false;
    BoundingBox box = {0, 0, 0, 0};
    bool any = false;
    for (int32_t i = 0; i < t.glyphCount; ++i) {
        const PlacedGlyph &g = t.glyphs[i];
        if (!g.outline) continue;
        for (int k = 0; k < (g.boldOffset ? 2 : 1); ++k)
            walkGlyph(g, k ? g.boldOffset : 0, [&](uint8_t code, const Point *p) {
                for (int32_t j = 0; j < glyphCommandPoints(code); ++j) unionPoint(box, any, p[j]);
            });
    }
    for (int32_t i = 0; i < t.decorationCount; ++i)
        for (const Point &p : t.decorations[i].corners) unionPoint(box, any, p);
    t.textBox = box;
    return true;
}

bool TextElement::draw(const Matrix *, int32_t, PropertySet *, Engine *engine) {
    if (!engine || charCount == 0) return false;
    if (engine->host.drawText && !engine->picking && spanFonts && drawHostText(engine)) return true;
    bool drawn = false;
    for (int32_t layer = kLayerUnder; layer <= kLayerThrough; ++layer) {
        for (int32_t s = 0; s < spanCount; ++s) {
            bool has = false;
            for (int32_t i = 0; layer == kLayerGlyphs && i < glyphCount && !has; ++i)
                has = glyphs[i].span == s && glyphs[i].outline;
            for (int32_t i = 0; i < decorationCount && !has; ++i)
                has = decorations[i].span == s && inLayer(decorations[i], layer);
            if (!has) continue;
            SpanOutline outline(*this, s, layer);
            Element &e = *spans[s].element;
            if (drawLeaf(e, engine, outline, textBox)) drawn = true;
            if (drawn && engine->picking) return true;
        }
    }
    return drawn;
}

// Text in device fonts goes to the host's own text service when it has
// installed one: the whole line, in the text element's properties. False
// when the host did not draw it (the outlines are drawn instead).
bool TextElement::drawHostText(Engine *engine) {
    for (int32_t s = 0; s < spanCount; ++s)
        if (spanFonts[s]) return false;
    const PropertySet &p = properties;
    if (p.display == 0 || p.visibility == 2 || p.visibility == 3) return true;
    char *utf8 = static_cast<char *>(allocate((size_t)charCount * 4 + 1));
    if (!utf8) return true;
    int32_t length = 0;
    for (int32_t i = 0; i < charCount; ++i) length += encodeUtf8(chars[i], utf8 + length);
    utf8[length] = 0;
    SystemTextRequest r = {};
    r.text = utf8;
    r.color[3] = 255;
    if (p.fillKind == kPaintNone || (p.fillState & kStateNone)) {
        r.color[3] = 0;
    } else if (p.fillKind == kPaintColor) {
        Color c = (p.fillState & kStateCurrentColor)
                      ? Color{p.color.red, p.color.green, p.color.blue, 255}
                      : p.fill.color;
        r.color[0] = c.red;
        r.color[1] = c.green;
        r.color[2] = c.blue;
        // The colour's own alpha (rgba) weighs in as it does for outlines.
        r.color[3] = (uint8_t)((paintAlpha(p.fillOpacity, p.opacity) * c.alpha + 127) / 255);
    }
    Fixed scale = (Fixed)(((int64_t)ctm.a + ctm.d) / 2);
    r.size = fixedToInt(fixedMul(scale, p.fontSize.value));
    r.face = p.fontFamily.get();
    r.anchor = 0;
    r.style = p.fontStyle;
    r.weight = cssWeight(p);
    r.direction = p.direction == 2 ? 2 : 1;
    // The line's box: the advance from the first glyph's origin, and the
    // em above and a quarter of it below the baseline.
    Fixed x0 = glyphCount ? glyphs[0].x : 0, y0 = glyphCount ? glyphs[0].y : 0;
    Fixed x1 = x0;
    for (int32_t i = 0; i < glyphCount; ++i)
        if (glyphs[i].x > x1) x1 = glyphs[i].x;
    if (textBox.x1 > x1) x1 = textBox.x1;
    BoundingBox line = {x0, saturate((int64_t)y0 - p.fontSize.value), x1,
                        saturate((int64_t)y0 + p.fontSize.value / 4)};
    BoundingBox device = mapBox(line, ctm);
    r.box[0] = device.x0 >> 15;
    r.box[1] = device.y0 >> 15;
    r.box[2] = device.x1 >> 15;
    r.box[3] = device.y1 >> 15;
    bool drawn = engine->host.drawText(&r, engine->host.drawTextUserData) != 0;
    release(utf8);
    return drawn;
}

}  // namespace tessel
