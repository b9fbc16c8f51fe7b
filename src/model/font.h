// SVG fonts: the font element with its face, glyphs, missing glyph and
// kerning pairs, and the glyph selection text layout uses. Outlines and
// metrics stay in font units (y up); text layout scales and places them.
#pragma once

#include <cstdint>

#include "model/element.h"
#include "platform/fonts.h"

namespace tessel {

// Forms of an Arabic letter by its joining with its neighbours.
enum ArabicForm : uint8_t {
    kArabicNone = 0,  // the glyph names no form
    kArabicInitial = 1,
    kArabicMedial = 2,
    kArabicTerminal = 3,
    kArabicIsolated = 4,
};

struct SvgGlyph {
    char *unicode = nullptr;  // UTF-8; null for none
    int32_t unicodeLength = 0;
    char *name = nullptr;  // glyph-name (a list: the names are comma separated)
    char *lang = nullptr;  // the languages it is for (a comma-separated list); null: any
    GlyphOutline outline;  // font units, y up; empty for a blank glyph
    int32_t advance = 0;   // font units (Fixed)
    uint8_t arabicForm = kArabicNone;
    SvgGlyph *next = nullptr;
};

struct SvgKern {
    char *u1 = nullptr, *u2 = nullptr, *g1 = nullptr, *g2 = nullptr;  // lists, or null
    Fixed k = 0;                                                      // font units
    SvgKern *next = nullptr;
};

class FontElement : public Element {
public:
    FontElement() : Element(kKindFont) {}
    ~FontElement() override;
    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    // Kind 1 (fonts): answers when one of its face's family names is `id`.
    Element *findById(const char *id, int32_t filter) override;

    // The glyph for the text at `p` (`left` bytes): the longest unicode
    // match, the first in document order among equally long ones, with the
    // Arabic form `form` preferred among those (kArabicNone: any). The
    // missing glyph (maybe null) when none matches; *consumed is the bytes
    // the glyph stands for (one character for the missing glyph).
    // A glyph with a lang list serves only text in one of its languages
    // (`language`, the text's xml:lang, null for none; "fr-ca" is "fr").
    const SvgGlyph *matchGlyph(const char *p, int32_t left, uint8_t form, int32_t *consumed,
                               const char *language = nullptr) const;
    // The kerning between two glyphs, font units (Fixed): the sum of the
    // pairs that match them by unicode or by name.
    Fixed kerning(const SvgGlyph *left, const SvgGlyph *right) const;
    // Whether the font has glyphs for an Arabic form of the character at p.
    bool hasArabicForms() const { return arabicForms_; }

    // Face descriptors.
    char *family = nullptr;  // the font-family list of the face
    int32_t unitsPerEm = 1000;
    Fixed ascent = 0, descent = 0;  // font units; descent positive below
    int32_t weight = 400;           // the face's own CSS weight
    bool italic = false;            // the face is italic or oblique
    bool smallCaps = false;
    Fixed stretch = kFixedOne;  // horizontal factor of the face's font-stretch
    Fixed defaultAdvance = 0;   // horiz-adv-x of the font (Fixed font units)
    // Decorations (font units; 0: not given): the centre of each line above
    // the baseline, and its thickness.
    Fixed underlinePosition = 0, underlineThickness = 0;
    Fixed strikePosition = 0, strikeThickness = 0;
    Fixed overlinePosition = 0, overlineThickness = 0;

    SvgGlyph *glyphs = nullptr;
    SvgGlyph *glyphsTail = nullptr;
    SvgGlyph *missing = nullptr;
    SvgKern *kerns = nullptr;
    SvgKern *kernsTail = nullptr;

private:
    bool arabicForms_ = false;
};

// Whether `name` is one of the comma-separated names of `list` (quotes and
// surrounding white space aside; letter case is ignored).
bool familyListHas(const char *list, const char *name, int32_t nameLength);
// The horizontal factor of a font-stretch keyword: condensed narrower than
// 1, expanded wider; 1 for normal and anything unknown. *percent is the CSS
// stretch (50..200).
Fixed stretchFactor(const char *keyword, int32_t *percent);
Fixed stretchFactor(int32_t percent);
// font-stretch as a property: the width in percent (1 for inherit, 0 for
// anything else); font-variant: 1 normal, 2 small-caps, 3 inherit, 0 other.
int parseFontStretch(const char *keyword);
int parseFontVariant(const char *keyword);

}  // namespace tessel
