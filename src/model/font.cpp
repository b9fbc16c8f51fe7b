/*
 * Loads an SVG font into memory and answers what text layout asks of it: whether it carries a
 * family name, which glyph stands for the next bytes of a string, and how far a pair of glyphs is
 * kerned. FontElement::load reads the font's attributes, then walks its children once, taking face
 * metrics and chaining glyphs and kerning pairs in document order. matchGlyph and kerning walk
 * those chains without changing them, so they depend on load having run. Kept text is copied,
 * because reading reuses the engine's shared valueBuffer, and the destructor frees it.
 */
#include "model/font.h"

#include <cstring>
#include <new>

#include "xml/xml.h"
#include "model/engine.h"
#include "model/path_data.h"
#include "model/text_scan.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Glyphs and kerning pairs one font keeps; the rest are ignored.
constexpr int32_t kMaxGlyphs = 65536;
constexpr int32_t kMaxKerns = 65536;

// Folds ASCII letters alone. Bytes of multi-byte UTF-8 characters pass unchanged, so accented
// letters must match exactly in family names and language tags.
char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Frees one glyph and what it owns, but not the glyphs after it: a caller walking the list must
// read next first. Null is accepted, which lets load and the destructor pass an unset missing
// glyph.
void freeGlyph(SvgGlyph *g) {
    if (!g) return;
    release(g->unicode);
    release(g->name);
    release(g->lang);
    releaseGlyphOutline(g->outline);
    release(g);
}

// The path data as a glyph outline: the same commands, Fixed font units.
bool outlineFromPath(const char *d, GlyphOutline &out) {
    PathStore store;
    // A path that fails to parse or has no commands leaves the outline untouched and still counts
    // as success: the glyph is kept without a shape. False is reserved for a failed allocation of
    // the arrays below.
    if (parsePathData(d, store) == PathParseResult::kFailed || store.commandCount == 0) return true;
    out.commands = static_cast<uint8_t *>(allocate(store.commandCount));
    // Two values a point, with room for one point more, so the size is not zero when the path has
    // no points. Three points, for example, get room for eight values.
    out.coords = static_cast<int32_t *>(allocate(sizeof(int32_t) * 2 * (store.pointCount + 1)));
    if (!out.commands || !out.coords) {
        releaseGlyphOutline(out);
        return false;
    }
    uint32_t used = 0;
    for (uint32_t i = 0; i < store.commandCount; ++i) {
        uint8_t code = store.commands[i];
        uint32_t need = (uint32_t)pathCommandPoints(code);
        // A command that would read past the stored points ends the copy; the outline keeps the
        // commands before it.
        if (used + need > store.pointCount) break;
        uint8_t c = code == kPathMoveTo    ? kGlyphMove
                    : code == kPathLineTo  ? kGlyphLine
                    : code == kPathQuadTo  ? kGlyphQuad
                    : code == kPathCubicTo ? kGlyphCubic
                    : code == kPathClose   ? kGlyphClose
                                           : 0xff;
        if (c == 0xff) continue;
        out.commands[out.commandCount++] = c;
        for (uint32_t k = 0; k < need; ++k) {
            // Point n lies at 2n (x) and 2n + 1 (y), and pointCount counts points, not values.
            out.coords[2 * out.pointCount] = store.points[used + k].x;
            out.coords[2 * out.pointCount + 1] = store.points[used + k].y;
            ++out.pointCount;
        }
        used += need;
    }
    return true;
}

uint8_t arabicFormOf(const char *v) {
    if (keywordEquals(v, "initial")) return kArabicInitial;
    if (keywordEquals(v, "medial")) return kArabicMedial;
    if (keywordEquals(v, "terminal")) return kArabicTerminal;
    if (keywordEquals(v, "isolated")) return kArabicIsolated;
    return kArabicNone;
}

// A CSS weight from a font-face's font-weight descriptor (its first value
// when it lists several).
int32_t faceWeight(const char *v) {
    // The digit loop stops once w reaches 10000, so a long run of digits cannot overflow. "650
    // 800" gives 650, while "1000" lies outside 100 to 900 and gives 400.
    v = skipWhitespace(v);
    if (keywordEquals(v, "bold")) return 700;
    if (keywordEquals(v, "normal") || keywordEquals(v, "all")) return 400;
    int32_t w = 0;
    while (isDigit(*v) && w < 10000) w = w * 10 + (*v++ - '0');
    return w >= 100 && w <= 900 ? w : 400;
}

// A number in font units (Fixed); `fallback` when it is not one.
Fixed fontNumber(const char *v, Fixed fallback) {
    const char *p = skipWhitespace(v);
    Fixed n;
    return scanNumber(p, n) ? n : fallback;
}

// The copy belongs to the caller, which frees it with release; null means the allocation failed.
char *copyValue(const char *v) { return copyText(v, std::strlen(v)); }

struct GlyphSpec {
    SvgGlyph *glyph;
    bool hasAdvance;
};

// Reads a glyph or missing-glyph: its attributes, then a child path's data
// when it has no d of its own.
SvgGlyph *loadGlyph(XmlParser *parser, Engine *engine, Fixed defaultAdvance, bool &keep) {
    // keep tells a useless glyph from a failed one: null is returned when memory runs out, while
    // keep set to false comes with a complete glyph that the caller must free.
    keep = true;
    SvgGlyph *g = static_cast<SvgGlyph *>(allocate(sizeof(SvgGlyph)));
    if (!g) return nullptr;
    // allocate hands out raw memory. The constructor has to run before anything can fail, because
    // freeGlyph reads the pointer fields of a glyph that is only partly filled.
    new (g) SvgGlyph();
    g->advance = defaultAdvance;
    bool hasD = false, ok = true;
    AttributeNode *list = parser->attributes();
    for (AttributeNode *n = list; n && ok; n = n->next) {
        const char *v = attributeValue(parser, n, engine);
        if (!v) continue;
        switch (n->id) {
            case kAttrUnicode:
                // Releasing the earlier copy first lets a repeated attribute replace it without a
                // leak.
                release(g->unicode);
                // The length is in bytes, not characters, as matchGlyph and listHasUnicode compare
                // bytes. A glyph for "é" in UTF-8 has length 2.
                g->unicodeLength = (int32_t)std::strlen(v);
                ok = (g->unicode = copyValue(v)) != nullptr;
                break;
            case kAttrGlyphName:
                release(g->name);
                ok = (g->name = copyValue(v)) != nullptr;
                break;
            case kAttrHorizAdvX: g->advance = fontNumber(v, defaultAdvance); break;
            case kAttrArabicForm: g->arabicForm = arabicFormOf(v); break;
            case kAttrD:
                releaseGlyphOutline(g->outline);
                ok = outlineFromPath(v, g->outline);
                // Set even when the data gave no outline: a d attribute that is present, however
                // empty, keeps a child path from being read.
                hasD = true;
                break;
            default: break;
        }
    }
    XmlParser::releaseAttributes(list);
    // lang is not registered: read by name.
    if (ok && parser->attribute(engine->valueBuffer, "lang") && *engine->valueBuffer.c_str())
        ok = (g->lang = copyValue(engine->valueBuffer.c_str())) != nullptr;
    // Remembered for the test at the end as well, where a glyph with child elements is kept even
    // if they gave no outline.
    bool children = parser->hasChildElements();
    if (ok && !hasD && children && parser->enterChildren()) {
        for (bool more = parser->positioned(); more; more = parser->nextElement()) {
            if (!parser->tagName(engine->valueBuffer) ||
                !keywordEquals(engine->valueBuffer.c_str(), "path"))
                continue;
            if (parser->attribute(engine->valueBuffer, "d"))
                ok = outlineFromPath(engine->valueBuffer.c_str(), g->outline);
            // The first path child decides, with or without a d of its own. Leaving by break still
            // reaches leaveChildren, which has to pair with enterChildren to bring the parser back
            // to the glyph.
            break;
        }
        parser->leaveChildren();
    }
    if (!ok) {
        freeGlyph(g);
        return nullptr;
    }
    // Without a shape, children, text to match or an advance, the glyph could change nothing in a
    // line of text. matchGlyph would pass over it anyway, since its unicodeLength is 0.
    if (!hasD && !children && !g->unicode && g->advance == 0) keep = false;
    return g;
}

// Returns null when memory runs out, with the partly filled pair already freed. Otherwise the
// caller owns the pair and its four strings.
SvgKern *loadKern(XmlParser *parser, Engine *engine) {
    SvgKern *k = static_cast<SvgKern *>(allocate(sizeof(SvgKern)));
    if (!k) return nullptr;
    new (k) SvgKern();
    bool ok = true;
    AttributeNode *list = parser->attributes();
    for (AttributeNode *n = list; n && ok; n = n->next) {
        const char *v = attributeValue(parser, n, engine);
        if (!v) continue;
        // Picks the text field an attribute fills, so that the four share one release-and-copy
        // step. Here u1 and g1 describe the left glyph, u2 and g2 the right one, as kerning reads
        // them.
        char **field = n->id == kAttrU1   ? &k->u1
                       : n->id == kAttrU2 ? &k->u2
                       : n->id == kAttrG1 ? &k->g1
                       : n->id == kAttrG2 ? &k->g2
                                          : nullptr;
        if (field) {
            release(*field);
            ok = (*field = copyValue(v)) != nullptr;
        } else if (n->id == kAttrK) {
            k->k = fontNumber(v, 0);
        }
    }
    XmlParser::releaseAttributes(list);
    if (!ok) {
        release(k->u1);
        release(k->u2);
        release(k->g1);
        release(k->g2);
        release(k);
        return nullptr;
    }
    return k;
}

// Whether the glyph's unicode (or, for names, one of its names) is an
// entry of a comma-separated list. A unicode list entry of one character
// is compared with the glyph's whole unicode; entries are exact, except
// that a comma alone is a character of its own.
bool listHasUnicode(const char *list, const SvgGlyph *g) {
    // An absent list matches nothing, so a pair may give its sides by unicode, by name or by both.
    // The list ",,a" is read as the entries "," and "a".
    if (!list || !g->unicode) return false;
    const char *p = list;
    while (*p) {
        const char *start = p;
        // A comma right at an entry's start is the character itself.
        const char *end = *p == ',' ? p + 1 : p;
        while (*end && *end != ',') ++end;
        // Lengths are compared first, which keeps memcmp inside both strings and stops "f" from
        // matching an entry "ff".
        if (end - start == g->unicodeLength && std::memcmp(start, g->unicode, end - start) == 0)
            return true;
        // Steps over the separating comma, or stays on the terminator so that the loop ends.
        p = *end ? end + 1 : end;
    }
    return false;
}

// The next comma-separated entry of a name list from p, white space around
// it trimmed: [*start, *end); returns where the search goes on, or null.
const char *nextName(const char *p, const char **start, const char **end) {
    while (*p == ',' || isSpace(*p)) ++p;
    // Commas and white space before an entry are skipped together, so empty entries vanish: " a,
    // ,b " gives "a", then "b", then null.
    if (!*p) return nullptr;
    *start = p;
    while (*p && *p != ',') ++p;
    const char *e = p;
    while (e > *start && isSpace(e[-1])) --e;
    *end = e;
    return p;
}

// Glyph names are names, not families: they compare exactly ("T" is not
// "t").
bool listHasName(const char *list, const SvgGlyph *g) {
    if (!list || !g->name) return false;
    // A glyph may carry several names.
    const char *gs, *ge;
    // Tries each of the glyph's names against each entry of the list; one common name is enough. A
    // glyph named "a,b" is found in the list "b, c".
    for (const char *p = g->name; (p = nextName(p, &gs, &ge)) != nullptr;) {
        const char *ls, *le;
        for (const char *q = list; (q = nextName(q, &ls, &le)) != nullptr;)
            if (le - ls == ge - gs && std::memcmp(ls, gs, (size_t)(ge - gs)) == 0) return true;
    }
    return false;
}

}  // namespace

bool familyListHas(const char *list, const char *name, int32_t nameLength) {
    // Names of 256 bytes or more are turned away, as entry could not hold them with their
    // terminator.
    if (!list || nameLength <= 0 || nameLength >= 256) return false;
    char entry[256];
    for (const char *p = list; (p = nextFamilyName(p, entry, sizeof entry)) != nullptr;) {
        int32_t i = 0;
        while (i < nameLength && entry[i] && lower(entry[i]) == lower(name[i])) ++i;
        // Both names must end together, so "Arial" does not match an entry "Arial Black". The name
        // is measured by nameLength and needs no terminator.
        if (i == nameLength && entry[i] == 0) return true;
    }
    return false;
}

// Returns the width in percent, or one of two values that are not widths: 1 for inherit and 0 for
// null or an unknown word. Callers must sort these out before calculating; stretchFactor does it
// by its lower limit of 50.
int parseFontStretch(const char *v) {
    struct Row {
        const char *name;
        int percent;
    };
    static const Row kRows[] = {
        {"ultra-condensed", 50}, {"extra-condensed", 62}, {"semi-condensed", 87},
        {"condensed", 75},       {"semi-expanded", 112},  {"extra-expanded", 150},
        {"ultra-expanded", 200}, {"expanded", 125},       {"normal", 100},
        {"inherit", 1},
    };
    if (!v) return 0;
    v = skipWhitespace(v);
    for (const Row &r : kRows)
        if (keywordEquals(v, r.name)) return r.percent;
    return 0;
}

// Returns 1 for normal, 2 for small-caps and 3 for inherit. Null and unknown words give 0, which
// keeps them apart from an explicit normal.
int parseFontVariant(const char *v) {
    if (!v) return 0;
    v = skipWhitespace(v);
    return keywordEquals(v, "normal")       ? 1
           : keywordEquals(v, "small-caps") ? 2
           : keywordEquals(v, "inherit")    ? 3
                                            : 0;
}

Fixed stretchFactor(const char *v, int32_t *percent) {
    int pc = parseFontStretch(v);
    // The narrowest real width is 50, so this catches both 0 (absent or unknown) and 1 (inherit)
    // and treats them as normal width.
    if (pc < 50) pc = 100;
    if (percent) *percent = pc;
    return stretchFactor(pc);
}

// Widened to 64 bits so the shift cannot overflow. 75 percent gives 75 * 32768 / 100 = 24576,
// three quarters of 1 << 15.
Fixed stretchFactor(int32_t percent) { return (Fixed)(((int64_t)percent << 15) / 100); }

FontElement::~FontElement() {
    release(family);
    for (SvgGlyph *g = glyphs; g;) {
        // The link is read before the glyph is freed; the kerning list below is taken down the
        // same way.
        SvgGlyph *n = g->next;
        freeGlyph(g);
        g = n;
    }
    freeGlyph(missing);
    for (SvgKern *k = kerns; k;) {
        SvgKern *n = k->next;
        release(k->u1);
        release(k->u2);
        release(k->g1);
        release(k->g2);
        release(k);
        k = n;
    }
}

// Returns false for a null parser or engine, or when a common attribute fails. A glyph or kerning
// pair that cannot be loaded is left out and the rest of the font still loads.
bool FontElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (!parser || !engine) return false;
    bool hasAdvance = false;
    AttributeNode *list = parser->attributes();
    bool ok = true;
    for (AttributeNode *n = list; n && ok; n = n->next) {
        if (n->id == kAttrHorizAdvX) {
            const char *v = attributeValue(parser, n, engine);
            if (v) {
                defaultAdvance = fontNumber(v, 0);
                // Set by the attribute's presence: a value that is not a number gives an advance
                // of 0, not one em.
                hasAdvance = true;
            }
        } else {
            ok = parseCommonAttribute(this, parser, n, engine);
        }
    }
    XmlParser::releaseAttributes(list);
    if (!ok) return false;
    inheritProperties(parent, 0);
    // Faces come first in practice; glyphs read before a face are measured
    // with the face's em once it is known (below).
    int32_t glyphCount = 0, kernCount = 0;
    bool adv = hasAdvance;
    if (parser->hasChildElements() && parser->enterChildren()) {
        for (bool more = parser->positioned(); more; more = parser->nextElement()) {
            if (!parser->tagName(engine->valueBuffer)) continue;
            // The tag is copied out because reading attributes overwrites valueBuffer. Sixteen
            // bytes hold the longest name compared here, missing-glyph; strncpy adds no terminator
            // to a cut name, so it is set by hand.
            char tag[16];
            std::strncpy(tag, engine->valueBuffer.c_str(), sizeof tag - 1);
            tag[sizeof tag - 1] = 0;
            if (keywordEquals(tag, "font-face")) {
                AttributeNode *attrs = parser->attributes();
                for (AttributeNode *n = attrs; n; n = n->next) {
                    const char *v = attributeValue(parser, n, engine);
                    if (!v) continue;
                    switch (n->id) {
                        case kAttrFontFamily:
                            // With several font-face elements the last family read stands. If the
                            // copy fails, family stays null and findById finds no match.
                            release(family);
                            family = copyValue(v);
                            break;
                        case kAttrUnitsPerEm: {
                            Fixed u = fontNumber(v, 0);
                            // Zero or negative would divide by zero: absent.
                            unitsPerEm = u >= kFixedOne ? fixedToInt(u) : 1000;
                            break;
                        }
                        case kAttrAscent: ascent = fontNumber(v, 0); break;
                        case kAttrDescent: {
                            Fixed d = fontNumber(v, 0);
                            // Kept as a distance below the baseline, whichever sign the font uses:
                            // -200 and 200 both become 200.
                            descent = d < 0 ? -d : d;
                            break;
                        }
                        case kAttrFontWeight: weight = faceWeight(v); break;
                        case kAttrFontStyle: {
                            const char *s = skipWhitespace(v);
                            italic = keywordEquals(s, "italic") || keywordEquals(s, "oblique");
                            break;
                        }
                        case kAttrFontVariant:
                            smallCaps = keywordEquals(skipWhitespace(v), "small-caps");
                            break;
                        case kAttrFontStretch: stretch = stretchFactor(v, nullptr); break;
                        default: {
                            // The positions and thicknesses of the
                            // decorations are not registered: read them by
                            // name below.
                            break;
                        }
                    }
                }
                XmlParser::releaseAttributes(attrs);
                const struct {
                    const char *name;
                    Fixed *field;
                } decorations[] = {
                    {"underline-position", &underlinePosition},
                    {"underline-thickness", &underlineThickness},
                    {"strikethrough-position", &strikePosition},
                    {"strikethrough-thickness", &strikeThickness},
                    {"overline-position", &overlinePosition},
                    {"overline-thickness", &overlineThickness},
                };
                // An absent attribute leaves its field alone; one that is present but not a number
                // sets it to 0.
                for (const auto &d : decorations)
                    if (parser->attribute(engine->valueBuffer, d.name))
                        *d.field = fontNumber(engine->valueBuffer.c_str(), 0);
            } else if (keywordEquals(tag, "glyph") || keywordEquals(tag, "missing-glyph")) {
                bool isMissing = tag[0] == 'm';
                // Past the limit glyphs are skipped, but the walk goes on, so a later face,
                // missing-glyph or hkern is still read.
                if (!isMissing && glyphCount >= kMaxGlyphs) continue;
                if (!adv) {
                    // Without horiz-adv-x on the font a glyph advances one em.
                    defaultAdvance = intToFixed(unitsPerEm);
                }
                bool keep = true;
                SvgGlyph *g = loadGlyph(parser, engine, defaultAdvance, keep);
                if (!g) continue;
                if (!keep) {
                    freeGlyph(g);
                    continue;
                }
                if (isMissing) {
                    // A later missing-glyph replaces the earlier one, which must be freed first.
                    freeGlyph(missing);
                    missing = g;
                    continue;
                }
                // Raised by the first glyph that has a form, and not lowered again during the
                // load.
                if (g->arabicForm != kArabicNone) arabicForms_ = true;
                // Appending at the tail keeps document order, on which matchGlyph relies to settle
                // ties.
                if (glyphsTail)
                    glyphsTail->next = g;
                else
                    glyphs = g;
                glyphsTail = g;
                ++glyphCount;
            } else if (keywordEquals(tag, "hkern")) {
                if (kernCount >= kMaxKerns) continue;
                SvgKern *k = loadKern(parser, engine);
                if (!k) continue;
                if (kernsTail)
                    kernsTail->next = k;
                else
                    kerns = k;
                kernsTail = k;
                ++kernCount;
            }
        }
        parser->leaveChildren();
    }
    // An ascent of 0, whether absent or written so, becomes four fifths of the em, and a descent
    // of 0 one fifth: 800 and 200 for an em of 1000. Dividing before multiplying keeps the
    // intermediate value small.
    if (ascent == 0) ascent = intToFixed(unitsPerEm) / 5 * 4;
    if (descent == 0) descent = intToFixed(unitsPerEm) / 5;
    return true;
}

// A search for a font goes by family name, so the text sought is compared with the face's family
// list and not with the id. Other filters use the ordinary id search.
Element *FontElement::findById(const char *searched, int32_t filter) {
    if (filter == kKindFont) {
        if (searched && family && familyListHas(family, searched, (int32_t)std::strlen(searched)))
            return this;
        return nullptr;
    }
    return Element::findById(searched, filter);
}

namespace {

// Whether a language tag is one of a comma-separated list, or a subtag of
// one ("fr-ca" of "fr"), letter case aside.
bool languageIn(const char *list, const char *language) {
    // Text without a language matches no list, so matchGlyph gives it none of the glyphs that
    // carry a lang.
    if (!language) return false;
    const char *ls, *le;
    for (const char *q = list; (q = nextName(q, &ls, &le)) != nullptr;) {
        size_t n = (size_t)(le - ls), i = 0;
        while (i < n && language[i] && lower(language[i]) == lower(ls[i])) ++i;
        // The tag must end or go on with a hyphen after the entry. "fr" accepts "fr" and "fr-ca"
        // but not "fra", and an entry "fr-ca" does not accept plain "fr".
        if (i == n && (language[n] == 0 || language[n] == '-')) return true;
    }
    return false;
}

}  // namespace

// Picks the glyph for the text at p, of which left bytes remain, and sets consumed to the bytes it
// covers. The longest match wins: for "ffi" a glyph for all three letters beats one for "ff". The
// result can be null when the font has no missing glyph.
const SvgGlyph *FontElement::matchGlyph(const char *p, int32_t left, uint8_t form,
                                        int32_t *consumed, const char *language) const {
    const SvgGlyph *best = nullptr;
    int32_t bestLength = 0;
    bool bestForm = false;
    for (const SvgGlyph *g = glyphs; g; g = g->next) {
        int32_t n = g->unicodeLength;
        // Checking n against left before memcmp keeps the comparison inside the remaining text.
        // Glyphs without unicode, and those shorter than the best so far, drop out here.
        if (n == 0 || n > left || n < bestLength || std::memcmp(g->unicode, p, (size_t)n) != 0)
            continue;
        if (g->lang && !languageIn(g->lang, language)) continue;
        bool formMatches = form != kArabicNone && g->arabicForm == form;
        // Among matches of equal length the first in the document stands, unless a later one has
        // the wanted Arabic form and the first has not. A longer match wins whatever its form.
        if (n > bestLength || (formMatches && !bestForm)) {
            best = g;
            bestLength = n;
            bestForm = formMatches;
        }
    }
    if (best) {
        *consumed = bestLength;
        return best;
    }
    // With no match, one whole character is still consumed, so the caller moves on without
    // splitting a UTF-8 sequence.
    int32_t length = 1;
    decodeUtf8One(p, (size_t)left, &length);
    *consumed = length;
    return missing;
}

Fixed FontElement::kerning(const SvgGlyph *left, const SvgGlyph *right) const {
    if (!left || !right) return 0;
    int64_t sum = 0;
    // Every pair that fits adds to the sum, not just the first. The left side is tested first, so
    // most pairs cost no look at the right glyph.
    for (const SvgKern *k = kerns; k; k = k->next) {
        bool l = listHasUnicode(k->u1, left) || listHasName(k->g1, left);
        if (!l) continue;
        bool r = listHasUnicode(k->u2, right) || listHasName(k->g2, right);
        if (r) sum += k->k;
    }
    // Summed in 64 bits and limited before the cast, so that many large pairs cannot wrap around
    // in Fixed.
    if (sum > kFixedMax / 2) sum = kFixedMax / 2;
    if (sum < -(kFixedMax / 2)) sum = -(kFixedMax / 2);
    return (Fixed)sum;
}

}  // namespace tessel
