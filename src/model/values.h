// Attribute values: the shared value types and the text-to-value parsers.
// Parsers are lenient: they skip what they do not understand and report
// failure only through their results. None writes into the text it reads
// or reads past its terminating NUL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "model/text_scan.h"
#include "render/fixed.h"

namespace tessel {

struct SharedTables;
struct Engine;
class Element;

// Four channels in this byte order; read as a little-endian word it is
// alpha << 24 | blue << 16 | green << 8 | red.
struct Color {
    uint8_t red, green, blue, alpha;
};

// Three colour bytes, as the color and stop-color properties keep them.
struct Rgb {
    uint8_t red, green, blue;
};

enum LengthUnit : int32_t {
    kUnitInvalid = 0,
    kUnitNone = 1,
    kUnitPercent = 2,
    kUnitEm = 3,
    kUnitEx = 4,
    kUnitPx = 5,
    kUnitCm = 6,
    kUnitMm = 7,
    kUnitIn = 8,
    kUnitPt = 9,
    kUnitPc = 10,
};

struct Length {
    int32_t unit;  // LengthUnit
    Fixed value;   // in user units, once known
    Fixed number;  // as written; percentages divided by 100
};

constexpr Length kZeroLength = {kUnitNone, 0, 0};

enum AlignCode : uint8_t {
    kAlignNone = 0,
    kAlignXMinYMin = 1,
    kAlignXMidYMin = 2,
    kAlignXMaxYMin = 3,
    kAlignXMinYMid = 4,
    kAlignXMidYMid = 5,
    kAlignXMaxYMid = 6,
    kAlignXMinYMax = 7,
    kAlignXMidYMax = 8,
    kAlignXMaxYMax = 9,
};

enum MeetOrSlice : uint8_t { kMeet = 1, kSlice = 2 };

struct ViewBoxSpec {
    Fixed x, y, width, height;
    uint8_t align;
    uint8_t meetOrSlice;
};

constexpr ViewBoxSpec kDefaultViewBox = {0, 0, 0, 0, kAlignXMidYMid, kMeet};

enum PaintKind : uint8_t {
    kPaintNone = 0,
    kPaintColor = 1,
    kPaintLinearGradient = 3,
    kPaintRadialGradient = 4,
    kPaintPattern = 5,
    kPaintImage = 6,
};

struct ImageFill;  // the image element's own fill

// What a paint server reference falls back to when its server cannot paint.
enum PaintFallback : uint8_t {
    kFallbackNone = 0,  // none written, or the keyword none: no paint
    kFallbackColor = 1,
    kFallbackCurrentColor = 2,
};

// A fill or stroke value; the PaintKind beside it says which field counts.
struct PaintValue {
    Color color;       // kind 1; with kinds 3 and 4 the fallback colour
    Element *server;   // kinds 3, 4 and 5: the gradient or pattern element (not owned)
    ImageFill *image;  // kind 6 (not owned)
    uint8_t fallback;  // PaintFallback of a url(...) paint
    // The registration a reference not found yet awaits (model/references.h),
    // 0 when none: a later value of the property replaces it.
    uint32_t pending;
};

enum PropertyState : uint8_t {
    kStateNone = 1,
    kStateInherit = 2,
    kStateSpecified = 4,
    kStateCurrentColor = 8,
    kStateFromParent = 16,
};

// Results of the colour parsers.
enum ColorResult : int {
    kColorNothing = 0,  // empty, unknown name, missing reference
    kColorNone = 1,     // the keyword none
    kColorMalformed = 2,
    kColorValid = 4,
};

// Text scanning and numbers are in model/text_scan.h.

// ---- Lengths ----------------------------------------------------------------
// False (unit 0) when there is no number or an unknown unit follows it.
bool parseLength(const char *text, Length &out, const char **cursor = nullptr);
Length resolveLength(Length length, Fixed fontSize, Fixed halfFontSize, Fixed base);
// The whole text (whitespace around it aside) is one length / one number:
// SVG's rule for attribute values, under which trailing junk makes the
// value invalid. False leaves `out` as it was.
bool parseLengthStrict(const char *text, Length &out);
bool parseNumberStrict(const char *text, Fixed &out);
// A stroke-dasharray: lengths separated by commas and/or whitespace; false
// when any entry is not a length or is negative (the list is invalid).
// The array (release()) is null for an empty list.
bool parseDashLengths(const char *text, Length *&out, int32_t &count);
// sqrt((w^2 + h^2) / 2) of a viewport: what percentages of lengths that are
// neither horizontal nor vertical refer to.
Fixed normalizedDiagonal(Fixed width, Fixed height);
// Where the number the text starts with ([sign] digits [. digits] [e [sign]
// digits], after whitespace) lies beyond what Fixed holds: +1 at or above
// 65536, -1 at or below -65536, else 0. Readers wrap such numbers; values
// that must only grow with the text (stroke widths, miter limits) saturate.
int numberBeyondFixed(const char *text);
Fixed parseLengthValue(const char *&cursor, int32_t base);

// ---- Colours and paints -----------------------------------------------------
int parseColor(const char *text, Color &out);
// A paint that refers to a paint server: url(#id), the id also in single or
// double quotes, then an optional fallback (the rest of the text). False
// when the text (after whitespace) does not have that form.
bool splitPaintReference(const char *text, const char *&id, size_t &idLength,
                         const char *&fallback);
// The fallback after a paint server reference: -1 invalid, else
// kFallbackNone (nothing or none), kFallbackColor (in `out`) or
// kFallbackCurrentColor.
int parsePaintFallback(const char *text, Color &out);
// A paint as the fill and stroke properties read it. url(...) is looked up
// among the elements built so far (a null engine finds nothing): a gradient
// gives its kind and the result kColorValid with the fallback kept beside
// it; anything else gives the fallback (kind 1) with kColorValid, or kind 1
// with kColorNone when there is none. kColorMalformed for a reference not
// written as one or a fallback that is no colour. Nothing is written into
// `out` and `kind` unless the result is kColorValid or kColorNone. `missing`, when given, is set to
// whether the id named nothing (it may name an element defined later).
int parsePaint(const char *text, PaintValue &out, uint8_t &kind, Engine *engine,
               bool *missing = nullptr);
void parseColorProperty(const char *text, Rgb &out, uint8_t &state);
// Heap array (release() it) and count; null and 0 when empty or when a piece
// is none.
Rgb *parseColorList(const char *text, int32_t &count);

// ---- Lists ------------------------------------------------------------------
// Heap arrays, owned by the caller (release()); null and count 0 when
// nothing was read or allocation failed.
Fixed *parseNumberList(const char *text, int32_t &count);
// At most `max` numbers, separators (bytes <= 32, ',' and ';') between
// them; stops at the first byte that cannot start a number. The range form
// reads [text, end) only.
int parseNumberArray(const char *text, Fixed *out, int max);
int parseNumberArrayRange(const char *text, const char *end, Fixed *out, int max);
Point *parsePointList(const char *text, int32_t &count);
// The same, holding at most maxPoints: a longer list gives null, count 0
// and tooMany set (the parse stops there rather than reading on).
Point *parsePointList(const char *text, int32_t &count, int64_t maxPoints, bool &tooMany);
// Null as soon as a value lies outside 0..1.
Point *parseUnitPairList(const char *text, int32_t &count);
Length *parseLengthList(const char *text, int32_t &count);

// ---- Time ---------------------------------------------------------------------
Fixed parseTimeOffset(const char *text);

// ---- Transforms and view boxes ----------------------------------------------
// Composes each function of the list into `matrix` (leftmost applied last).
// A list that does not follow SVG's grammar (an unknown function, a count
// of arguments the function does not take, junk between functions) is
// invalid as a whole: false, and `matrix` is left as it was.
bool parseTransformList(const char *text, const SharedTables *tables, Matrix &matrix);
// Valid when four numbers were read and width and height are positive.
bool parseViewBox(const char *text, Fixed out[4]);
void parsePreserveAspectRatio(const char *text, uint8_t &align, uint8_t &meetOrSlice);
Matrix viewBoxTransform(const ViewBoxSpec &spec, Fixed width, Fixed height);
bool parseClipRect(const char *text, int32_t out[4]);

// ---- Small text operations ----------------------------------------------------
// Copy (release()) of the text after the first '#' up to a byte <= 32 or ')'.
char *extractUrlId(const char *text);
// Heap copy of the text after leading whitespace; null on allocation failure.
char *copyAfterSpace(const char *text);
// Heap copy after leading whitespace and one optional '#'.
char *copyHrefId(const char *text);
// Heap copy of `length` bytes of `text` (NUL added).
char *copyText(const char *text, size_t length);

// ---- Keywords -------------------------------------------------------------------
int parseFillRule(const char *text);    // 1 nonzero, 2 evenodd, 0 other
int parseLineCap(const char *text);     // 0 round, 2 square, 1 butt
int parseLineJoin(const char *text);    // 0 round, 2 bevel, 1 miter
int parseTextAnchor(const char *text);  // 1 start, 2 middle, 3 end, 0 other
int parseDisplay(const char *text);     // 0 none, 1 other
int parseVisibility(const char *text);  // 1 visible, 2 hidden, 3 collapse, 4 inherit, 0 other
int parseFontStyle(const char *text);   // 3 italic, 4 oblique, 1 a..., 2 normal
int parseFontWeight(const char *text);  // 1..1000, -1 bolder, -2 lighter, -3 inherit, 0 invalid
int parseTextDecoration(const char *text);
int parsePointerEvents(const char *text);  // 1..9, 10 other
int parseUnits(const char *text);          // 1 userSpaceOnUse, 2 objectBoundingBox, 0
int parseSpreadMethod(const char *text);   // 1 pad, 2 reflect, 3 repeat, 0
bool isOptimizeSpeed(const char *text);

// Named colours of SVG 1.1: 147 rows.
struct NamedColor {
    char name[24];
    uint8_t red, green, blue;
};
const NamedColor *namedColorTable(int *count);

}  // namespace tessel
