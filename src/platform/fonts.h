// Device fonts: faces matched by fontconfig, text shaped by HarfBuzz and
// glyph outlines read by FreeType. Everything here is in font units (the
// face's units per em, y up) and integer; the caller scales and places.
// FreeType, fontconfig and HarfBuzz objects are shared by every player and
// thread, behind one lock that these functions take themselves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

// A matched face. Faces stay loaded until the process ends (a small cache
// keyed by the request; at most a fixed number of faces), so a pointer stays
// valid.
struct DeviceFace;

enum DeviceSlant : int32_t {
    kSlantRoman = 0,
    kSlantItalic = 1,
    kSlantOblique = 2,
};

// A face for a CSS family list (comma separated, quotes allowed, generic
// names understood by fontconfig), a CSS weight (100..900), a slant and a
// CSS stretch in percent (50 ultra-condensed .. 200 ultra-expanded). Null
// when fontconfig matches nothing usable (no scalable font at all).
DeviceFace *matchDeviceFace(const char *families, int32_t weight, int32_t slant, int32_t stretch);

// matchDeviceFace, and the face that draws each of `count` code points into
// `faces`: the matched face where it has the character, else the first face
// of fontconfig's fallback list for the request that has it (a face a
// fallback run already uses is kept while it has the characters; a mark or
// joiner stays with the face of the character before it). A character no
// face has gets the matched face (its missing glyph). Null, and `faces`
// untouched, when nothing matches.
DeviceFace *matchDeviceFaces(const char *families, int32_t weight, int32_t slant, int32_t stretch,
                             const uint32_t *codePoints, int32_t count, DeviceFace **faces);

struct DeviceFaceInfo {
    int32_t unitsPerEm;
    int32_t ascender, descender;                    // descender negative
    int32_t underlinePosition, underlineThickness;  // the stroke's centre above the baseline
    int32_t strikeoutPosition, strikeoutThickness;  // the same; 0 0 unknown
    int32_t weight;                                 // the face's own CSS weight
    bool italic;                                    // the face is itself italic or oblique
};
void deviceFaceInfo(const DeviceFace *face, DeviceFaceInfo &out);

struct ShapedGlyph {
    uint32_t glyph;                                // glyph index of the face
    uint32_t cluster;                              // index of the first code point it stands for
    int32_t xAdvance, yAdvance, xOffset, yOffset;  // font units, y up
};

// Shapes the `count` code points of `text` from `start` (the rest of the
// `length` code points are context) in one direction, into at most
// `capacity` glyphs in visual order (right-to-left text comes out
// reversed); the count written, or -1 when shaping failed. The run is
// shaped in pieces of one script each (characters common to scripts, such
// as spaces and digits, join the piece around them). Clusters index
// `text`. Glyph 0 is a character the face does not have.
int32_t shapeDeviceText(DeviceFace *face, const uint32_t *text, int32_t length, int32_t start,
                        int32_t count, bool rightToLeft, ShapedGlyph *out, int32_t capacity);

// A glyph outline in font units, y up: commands and the points they take
// (move 1, line 1, quad 2, cubic 3, close 0).
enum GlyphCommand : uint8_t {
    kGlyphMove = 0,
    kGlyphLine = 1,
    kGlyphQuad = 2,
    kGlyphCubic = 3,
    kGlyphClose = 4,
};
struct GlyphOutline {
    uint8_t *commands = nullptr;  // owned, release()
    int32_t *coords = nullptr;    // x, y pairs; owned, release()
    int32_t commandCount = 0;
    int32_t pointCount = 0;
};
// Reads the glyph's outline, emboldened by `embolden` font units (0 for
// none). False for a glyph without one (a space) or on failure; `out` is
// then empty.
bool deviceGlyphOutline(DeviceFace *face, uint32_t glyph, int32_t embolden, GlyphOutline &out);
void releaseGlyphOutline(GlyphOutline &outline);

// For code that reaches FreeType itself: the face's FT_Face, to be used
// only while a DeviceFontLock is held.
void *deviceFaceFreeType(DeviceFace *face);
class DeviceFontLock {
public:
    DeviceFontLock();
    ~DeviceFontLock();
    DeviceFontLock(const DeviceFontLock &) = delete;
    DeviceFontLock &operator=(const DeviceFontLock &) = delete;
};
// matchDeviceFace for a caller that already holds the lock.
DeviceFace *matchDeviceFaceLocked(const char *families, int32_t weight, int32_t slant,
                                  int32_t stretch);

// The family names of a CSS font-family list, one by one: the name at or
// after `p` without quotes and surrounding white space, cut to capacity - 1
// bytes, into `name`. Returns where the next one starts, or null when the
// list has no more names.
const char *nextFamilyName(const char *p, char *name, size_t capacity);

// Whether a code point is a nonspacing or enclosing mark (Unicode general
// category Mn or Me).
bool isNonspacingMark(uint32_t c);

// UTF-8 to code points (malformed bytes become U+FFFD), at most `capacity`;
// the count written. `consumed`, when given, receives the bytes read.
int32_t decodeUtf8(const char *text, size_t length, uint32_t *out, int32_t capacity,
                   size_t *consumed = nullptr);
// One code point at p (at most `left` bytes); its byte length in *length.
uint32_t decodeUtf8One(const char *p, size_t left, int32_t *length);

}  // namespace tessel
