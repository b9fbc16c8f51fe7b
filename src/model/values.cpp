/*
 * Turns the text of attributes and style properties into the values the element tree works with:
 * lengths, numbers, colours, paints, lists, matrices and small keyword codes. Single lengths go
 * through parseLength, which leaves em, ex and percent unresolved until resolveLength gets the
 * font size and the base. Colour text ends in parseColorRange, whether it comes from a paint, a
 * property or a list. List parsers collect into a Growable and hand the array to the caller, who
 * then owns it. A view box read by parseViewBox and an alignment from parsePreserveAspectRatio
 * supply what viewBoxTransform needs. No state is kept between calls.
 */
#include "model/values.h"

#include <cstring>

#include "model/attributes.h"
#include "model/pattern.h"
#include "model/tree.h"
#include "platform/platform.h"

namespace tessel {

namespace {

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that isHex accepts; whatever is neither a digit nor a to f is taken as an
// upper-case letter.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Within [p, end) when end is given, else up to the NUL.
inline bool more(const char *p, const char *end) { return (end ? p < end : true) && *p; }

// A growing array without a destructor: whoever fills one must end with finish, or release items
// by hand as parseDashLengths does. Elements move by reallocate, so T has to be plain data that
// survives a byte copy.
template <typename T>
struct Growable {
    T *items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    // Set by push when memory or the size limit is reached, and by callers to reject a list they
    // have already started. finish then drops everything collected.
    bool failed = false;
    bool push(const T &v) {
        if (count == capacity) {
            // Capacity runs 10, 20, 40 and so on. It is updated only after reallocate succeeds, so
            // after a failure items still holds the old block and can be released.
            int32_t next = capacity ? capacity * 2 : 10;
            if (next < capacity || (size_t)next > SIZE_MAX / sizeof(T)) {
                failed = true;
                return false;
            }
            void *grown = reallocate(items, (size_t)next * sizeof(T));
            if (!grown) {
                failed = true;
                return false;
            }
            items = static_cast<T *>(grown);
            capacity = next;
        }
        items[count++] = v;
        return true;
    }
    // Passes ownership of the array to the caller. An empty list and a failed one both give null
    // and a count of 0, so the caller cannot tell them apart by the result. Call it once, as items
    // is not reset.
    T *finish(int32_t &outCount) {
        if (failed || count == 0) {
            release(items);
            outCount = 0;
            return nullptr;
        }
        outCount = count;
        return items;
    }
};

// The text trimmed of whitespace at both ends.
void trimmed(const char *text, const char *&begin, const char *&end) {
    // Both pointers point into text, so the range lives only as long as the text does and is not
    // NUL-terminated at end.
    begin = skipWhitespace(text);
    end = begin + strlen(begin);
    while (end > begin && isSpace(end[-1])) --end;
}

bool trimmedEquals(const char *text, const char *keyword) {
    const char *b, *e;
    trimmed(text, b, e);
    size_t n = strlen(keyword);
    return (size_t)(e - b) == n && memcmp(b, keyword, n) == 0;
}

// (integer part * k) + (fraction * k) / 32768 with 32-bit wrap-around.
Fixed scaleByConstant(Fixed v, int32_t k) {
    // The shift rounds down and the mask keeps the rest positive, so negative input works too:
    // -0.5 splits into ip -1 and frac 16384, giving -k + k/2 = -k/2. Splitting keeps the fraction
    // product in 64 bits while the integer product wraps.
    int32_t ip = v >> 15, frac = v & 0x7fff;
    return wrapAdd(wrapMul(ip, k), (int32_t)(((int64_t)frac * k) >> 15));
}

Matrix rotation(const SharedTables *tables, Fixed angle) {
    Matrix m = kIdentityMatrix;
    // Without the sine table there is no angle to compute, and the rotation becomes the identity.
    if (!tables) return m;
    Fixed s = sinDeg(tables->sine, angle), c = cosDeg(tables->sine, angle);
    m.a = c;
    m.c = wrapNeg(s);
    m.b = s;
    m.d = c;
    return m;
}

int parseColorRange(const char *text, Color &out);

}  // namespace

// ---- Lengths ----------------------------------------------------------------

bool parseLength(const char *text, Length &out, const char **cursor) {
    // Written before any test, so a failed call leaves kUnitInvalid in out instead of the old
    // value. parseLengthStrict is the variant that leaves out alone on failure.
    out = {kUnitInvalid, 0, 0};
    if (!text) return false;
    const char *p = text;
    Fixed n;
    if (!scanNumber(p, n)) return false;
    p = skipWhitespace(p);
    // A number without a unit must be the last thing in the text: in "10 20" the 2 and 0 are tried
    // as a unit and the call fails. After a percent sign or a known unit the rest is left to the
    // caller, who finds it through cursor.
    if (!*p) {
        out = {kUnitNone, n, n};
    } else if (*p == '%') {
        // The number is kept as a fraction of the base: 50% is stored as 0.5, that is 16384, so
        // resolveLength needs just one multiplication. The value stays 0 until then.
        out = {kUnitPercent, 0, fixedDiv(n, intToFixed(100))};
        ++p;
    } else {
        char a = p[0], b = p[1];
        struct UnitRow {
            char a, b;
            int32_t unit;
            int32_t factor;  // 0: the value waits for resolveLength
        };
        // Factors are pixels per unit in fixed point at 96 pixels to the inch: 1238476 / 32768 is
        // about 37.795 pixels to the centimetre. The comparison is case-sensitive, so "PX" is
        // refused.
        static const UnitRow kUnits[] = {
            {'p', 'x', kUnitPx, kFixedOne}, {'e', 'm', kUnitEm, 0},
            {'e', 'x', kUnitEx, 0},         {'i', 'n', kUnitIn, 96 * kFixedOne},
            {'c', 'm', kUnitCm, 1238476},   {'m', 'm', kUnitMm, 123848},
            {'p', 't', kUnitPt, 43470},     {'p', 'c', kUnitPc, 520160},
        };
        const UnitRow *row = nullptr;
        for (const UnitRow &r : kUnits)
            if (r.a == a && r.b == b) row = &r;
        if (!row) return false;
        // em and ex have no size yet and get value 0, while number keeps what was written. A
        // factor of one skips the scaling, so px values pass through unchanged.
        Fixed value = row->factor == 0           ? 0
                      : row->factor == kFixedOne ? n
                                                 : scaleByConstant(n, row->factor);
        out = {row->unit, value, n};
        p += 2;
    }
    if (cursor) *cursor = p;
    return true;
}

// Tells whether a number is too large for the 16 integer bits of Fixed: 1 above the range, -1
// below it, 0 when it fits or there is no number. It works on the text, because a converted value
// would already have lost the excess.
int numberBeyondFixed(const char *text) {
    if (!text) return 0;
    const char *p = skipWhitespace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Significant integer digits, and the exponent: enough to compare the
    // magnitude with 65536 without converting it.
    while (*p == '0') ++p;
    int64_t digits = 0, leading = 0;
    int32_t lead = 0;
    for (; isDigit(*p); ++p) {
        // Six digits are enough, since the limit 65536 has five. Later digits only raise the
        // count, so a very long number cannot overflow leading.
        if (digits < 6) leading = leading * 10 + (*p - '0'), ++lead;
        ++digits;
    }
    int64_t fractionZeros = 0;
    bool fractionSeen = false;
    if (*p == '.') {
        ++p;
        for (; isDigit(*p); ++p) {
            // Zeros right after the point shift the magnitude when no integer digit came before:
            // 0.0001e9 has three of them and exponent 9, so scale is 6 and the value is 1 x 10^5,
            // which is beyond.
            if (digits == 0 && !fractionSeen && *p == '0') {
                ++fractionZeros;
                continue;
            }
            fractionSeen = true;
            if (lead < 6) leading = leading * 10 + (*p - '0'), ++lead;
        }
    }
    int64_t exponent = 0;
    // An e starts an exponent only when digits follow, so the e of "2em" or "2ex" ends the number
    // instead.
    if ((*p == 'e' || *p == 'E') &&
        (isDigit(p[1]) || ((p[1] == '+' || p[1] == '-') && isDigit(p[2])))) {
        ++p;
        bool down = false;
        if (*p == '+' || *p == '-') down = *p++ == '-';
        // Growth stops once 100000 is reached, so the exponent stays below a million whatever the
        // text holds, and the sums below cannot overflow.
        for (; isDigit(*p); ++p)
            if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
        if (down) exponent = -exponent;
    }
    if (leading == 0) return 0;
    // The value is leading (lead digits) x 10^(scale - lead), give or take
    // the digits after the sixth.
    int64_t scale = (digits ? digits : -fractionZeros) + exponent;
    // The first digit in leading is not zero, so the value lies between 10^(scale-1) and 10^scale.
    // Above 6 it is at least a million, below 5 it is under ten thousand, and only 5 and 6 need
    // the digits. For 65535.9, leading is 655359, lead 6 and scale 5, so v is 65535 and fits.
    bool beyond;
    if (scale > 6)
        beyond = true;
    else if (scale < 5)
        beyond = false;
    else {
        int64_t v = leading;
        for (int64_t i = lead; i < scale; ++i) v *= 10;
        for (int64_t i = scale; i < lead; ++i) v /= 10;
        beyond = v >= 65536;
    }
    if (!beyond) return 0;
    return negative ? -1 : 1;
}

// Computes value from number, which is left unchanged, so the same length can be resolved again
// when the font size or base changes: 1.5em gives 24 at size 16 and 30 at size 20. Units other
// than em, ex and percent keep the value parseLength gave them.
Length resolveLength(Length length, Fixed fontSize, Fixed halfFontSize, Fixed base) {
    switch (length.unit) {
        case kUnitEm: length.value = fixedMul(length.number, fontSize); break;
        case kUnitEx: length.value = fixedMul(length.number, halfFontSize); break;
        case kUnitPercent: length.value = fixedMul(length.number, base); break;
        default: break;
    }
    return length;
}

// Accepts one length with nothing but whitespace around it. The result goes through a local, so
// out keeps its former value on failure.
bool parseLengthStrict(const char *text, Length &out) {
    if (!text) return false;
    const char *p = skipWhitespace(text);
    if (!canStartNumber(*p)) return false;
    Length l;
    const char *after = nullptr;
    if (!parseLength(p, l, &after) || *skipWhitespace(after)) return false;
    out = l;
    return true;
}

bool parseNumberStrict(const char *text, Fixed &out) {
    if (!text) return false;
    const char *p = skipWhitespace(text);
    if (!canStartNumber(*p)) return false;
    Fixed v;
    if (!scanNumber(p, v) || *skipWhitespace(p)) return false;
    out = v;
    return true;
}

// One bad entry refuses the whole list: a negative length, a leading, doubled or trailing comma,
// or lack of memory. Blank text is not an error and returns true with a null array and count 0. On
// success the caller owns the array.
bool parseDashLengths(const char *text, Length *&out, int32_t &count) {
    out = nullptr;
    count = 0;
    if (!text) return false;
    Growable<Length> list;
    const char *p = skipWhitespace(text);
    while (*p) {
        const char *q = p;
        while (*q && *q != ',' && !isSpace(*q)) ++q;
        char *token = copyText(p, (size_t)(q - p));
        if (!token) {
            release(list.items);
            return false;
        }
        Length l;
        // The sign is tested on number, not value, because value is still 0 for em, ex and percent
        // lengths.
        bool ok = parseLengthStrict(token, l) && l.number >= 0;
        release(token);
        if (!ok || !list.push(l)) {
            release(list.items);
            return false;
        }
        p = skipWhitespace(q);
        // One comma may separate two entries, not end the list.
        if (*p == ',') {
            p = skipWhitespace(p + 1);
            if (!*p || *p == ',') {
                release(list.items);
                return false;
            }
        }
    }
    out = list.finish(count);
    return true;
}

// Gives sqrt((width² + height²) / 2), with negative sides counted as 0. Each side is below 2^31,
// so the sum of the squares fits in 64 bits.
Fixed normalizedDiagonal(Fixed width, Fixed height) {
    const uint64_t w = (uint64_t)(width < 0 ? 0 : width), h = (uint64_t)(height < 0 ? 0 : height);
    // Fixed squared is a 30-bit fraction: the root of half the sum has 15.
    uint64_t op = (w * w + h * h) / 2, r = 0, one = (uint64_t)1 << 62;
    while (one > op) one >>= 2;
    // Finds the root bit by bit without floating point, one being the power of four under test.
    // For raw values 1 and 7, op is 25: at 16 it leaves op 9 and r 16, at 4 it fails and r becomes
    // 8, at 1 it fits and r becomes 4 + 1 = 5.
    for (; one; one >>= 2) {
        if (op >= r + one) {
            op -= r + one;
            r = (r >> 1) + one;
        } else {
            r >>= 1;
        }
    }
    return (Fixed)(r > 0x7fffffff ? 0x7fffffff : r);
}

// Converts at once to a plain value, with no unit kept for later. It counts 90 units to the inch,
// unlike parseLength with its 96, so the two give different results for the same text. em and ex
// count as one unit each. Without a number the result is 0.
Fixed parseLengthValue(const char *&cursor, int32_t base) {
    Fixed n;
    if (!cursor || !scanNumber(cursor, n)) return 0;
    const char *p = skipWhitespace(cursor);
    if (*p == '%') {
        cursor = p + 1;
        // A base of 0 stands for 500, so 10% then gives 50. The product is taken in 64 bits and
        // only its low 32 bits are kept.
        int64_t b = base ? base : 500;
        return (Fixed)(int32_t)(uint32_t)((int64_t)n * b / 100);
    }
    // The second character is read only when the first is not the NUL, so a text that ends after
    // the number is not read past its end.
    char a = p[0], b = a ? p[1] : 0;
    Fixed v;
    if (a == 'm' && b == 'm')
        v = fixedMul(n, 116107);
    else if (a == 'c' && b == 'm')
        v = fixedMul(n, 1161070);
    else if (a == 'i' && b == 'n')
        v = wrapMul(n, 90);
    else if (a == 'p' && b == 't')
        v = wrapAdd(n, n / 4);
    else if (a == 'p' && b == 'c')
        v = wrapMul(n, 15);
    else if ((a == 'p' && b == 'x') || (a == 'e' && (b == 'm' || b == 'x')))
        v = n;
    else
        return n;
    // Reached only for a known unit. After an unknown one the cursor stays behind the number, so
    // the caller can go on with the text that follows.
    cursor = p + 2;
    return v;
}

// ---- Colours and paints -----------------------------------------------------

namespace {

// Sets out to opaque white first, so it is overwritten even when the result is not kColorValid.
// Callers that want to keep an old colour have to parse into a local one, as parsePaint does.
int parseColorRange(const char *text, Color &out) {
    out = {255, 255, 255, 255};
    const char *p = skipWhitespace(text);
    if (p[0] == 'n' && keywordEquals(p, "none")) return kColorNone;
    if (*p == '#') {
        ++p;
        int count = 0;
        while (isHex(p[count])) ++count;
        // One digit stands for a doubled one: 8 becomes 8 * 17 = 136, which is 0x88, and f becomes
        // 255. Digit counts other than 3 and 6 are malformed.
        if (count == 3) {
            out.red = (uint8_t)(hexValue(p[0]) * 17);
            out.green = (uint8_t)(hexValue(p[1]) * 17);
            out.blue = (uint8_t)(hexValue(p[2]) * 17);
            return kColorValid;
        }
        if (count == 6) {
            out.red = (uint8_t)(hexValue(p[0]) * 16 + hexValue(p[1]));
            out.green = (uint8_t)(hexValue(p[2]) * 16 + hexValue(p[3]));
            out.blue = (uint8_t)(hexValue(p[4]) * 16 + hexValue(p[5]));
            return kColorValid;
        }
        return kColorMalformed;
    }
    if (lower(p[0]) == 'r' && lower(p[1]) == 'g' && lower(p[2]) == 'b') {
        // The search for the bracket begins after "rgb", so it also passes the a of "rgba(".
        const char *q = strchr(p + 3, '(');
        if (!q) return kColorNothing;
        ++q;
        uint8_t channels[3];
        for (uint8_t &channel : channels) {
            Fixed n;
            if (!scanNumber(q, n)) return kColorMalformed;
            const char *after = skipWhitespace(q);
            int64_t v = n;
            if (*after == '%') {
                // Scaled in 64 bits, as a large number times 255 would not fit in 32. For 50% this
                // gives 127.5 in fixed point, and the shift below cuts it to 127.
                v = v * 255 / 100;
                q = after + 1;
            }
            // Out-of-range channels are clamped, as percentages are.
            int64_t whole = v >> 15;
            channel = (uint8_t)(whole < 0 ? 0 : whole > 255 ? 255 : whole);
        }
        out.red = channels[0];
        out.green = channels[1];
        out.blue = channels[2];
        // CSS Color 4: an alpha after the channels (rgb() and rgba() alike),
        // a number of 0..1 or a percentage, clamped.
        const char *a = skipWhitespace(q);
        // Alpha is read only after a comma or slash. When it is absent or not a number, the colour
        // is still valid and keeps alpha 255.
        if (*a == ',' || *a == '/') {
            ++a;
            Fixed n;
            if (scanNumber(a, n)) {
                const char *after = skipWhitespace(a);
                int64_t v = n;
                if (*after == '%') v /= 100;
                // Adding 16384, one half, rounds to nearest where the channels are cut: 0.5 gives
                // 128.
                int64_t alpha = (v * 255 + 16384) >> 15;
                out.alpha = (uint8_t)(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
            }
        }
        return kColorValid;
    }
    // A colour name, cut at the first delimiter and compared in lower case.
    char name[24];
    // n + 1 leaves room for the NUL, so names of up to 23 characters are looked up.
    size_t n = 0;
    for (const char *q = p; *q; ++q) {
        char c = *q;
        if (c == ' ' || c == ',' || c == '!' || c == '#' || c == ';' || c == '\t' || c == '\n' ||
            c == '\r')
            break;
        if (n + 1 >= sizeof(name)) return kColorNothing;  // longer than any name
        name[n++] = lower(c);
    }
    name[n] = 0;
    if (n == 0) return kColorNothing;
    int rows = 0;
    const NamedColor *table = namedColorTable(&rows);
    for (int i = 0; i < rows; ++i) {
        if (table[i].name[0] == name[0] && strcmp(table[i].name, name) == 0) {
            out.red = table[i].red;
            out.green = table[i].green;
            out.blue = table[i].blue;
            return kColorValid;
        }
    }
    return kColorNothing;
}

}  // namespace

// Null or empty text leaves out untouched; other text goes to parseColorRange, which always writes
// it.
int parseColor(const char *text, Color &out) {
    if (!text || !*text) return kColorNothing;
    return parseColorRange(text, out);
}

// Splits "url(#id) fallback" without copying. id and fallback point into text, and id has no NUL
// of its own, so idLength is needed. For "url('#a') red" the id is "a" and the fallback " red".
// Only a reference that starts with # is accepted, and the outputs are set only on success.
bool splitPaintReference(const char *text, const char *&id, size_t &idLength,
                         const char *&fallback) {
    if (!text) return false;
    const char *p = skipWhitespace(text);
    if (strncmp(p, "url(", 4) != 0) return false;
    p = skipWhitespace(p + 4);
    char quote = (*p == '\'' || *p == '"') ? *p++ : 0;
    if (*p != '#') return false;
    const char *begin = ++p;
    while (*p && *p != ')' && !(quote && *p == quote) && !isSpace(*p)) ++p;
    const char *end = p;
    if (quote) {
        // The id loop also stops at whitespace and at a closing bracket, so a quoted id must be
        // followed directly by its own quote.
        if (*p != quote) return false;
        ++p;
    }
    p = skipWhitespace(p);
    if (*p != ')' || end == begin) return false;
    id = begin;
    idLength = (size_t)(end - begin);
    fallback = p + 1;
    return true;
}

// Returns a kFallback code, or -1 for text that is not a valid colour and when memory runs out.
// For nothing, "none" and "currentColor" out is left as the caller set it.
int parsePaintFallback(const char *text, Color &out) {
    const char *b, *e;
    trimmed(text, b, e);
    if (b == e) return kFallbackNone;
    auto is = [&](const char *word) {
        size_t n = strlen(word);
        return (size_t)(e - b) == n && memcmp(b, word, n) == 0;
    };
    if (is("none")) return kFallbackNone;
    if (is("currentColor")) return kFallbackCurrentColor;
    // parseColor reads up to a NUL, so the trimmed range needs a terminated copy.
    char *copy = copyText(b, (size_t)(e - b));
    if (!copy) return -1;
    int result = parseColor(copy, out);
    release(copy);
    if (result != kColorValid) return -1;
    // A fallback colour is stored opaque, even if an alpha was written with it.
    out.alpha = 255;
    return kFallbackColor;
}

// Fills out and kind for a colour or a well-formed reference. Null text sets only kind, and other
// failures leave both as they were. The server is a pointer to the element found in the document,
// not a copy. missing reports a reference whose id led to no element, which can go together with
// kColorValid when a fallback paints instead.
int parsePaint(const char *text, PaintValue &out, uint8_t &kind, Engine *engine, bool *missing) {
    if (missing) *missing = false;
    if (!text) {
        kind = kPaintNone;
        return kColorNothing;
    }
    const char *id = nullptr, *rest = nullptr;
    size_t idLength = 0;
    if (!splitPaintReference(text, id, idLength, rest)) {
        // A broken reference must be reported as malformed here, before the colour parser could
        // treat it as an unknown name.
        if (strncmp(skipWhitespace(text), "url(", 4) == 0) return kColorMalformed;
        Color c;
        int result = parseColor(text, c);
        if (result == kColorValid) {
            out.color = c;
            out.server = nullptr;
            out.fallback = kFallbackNone;
            kind = kPaintColor;
        }
        return result;
    }
    Color fallbackColor = {0, 0, 0, 255};
    int fallback = parsePaintFallback(rest, fallbackColor);
    if (fallback < 0) return kColorMalformed;
    char *copy = copyText(id, idLength);
    // The lookup needs a terminated id, hence the copy. With no engine, or no memory for the copy,
    // the element counts as not found.
    Element *found = copy && engine ? findElement(engine, copy, kFindAny) : nullptr;
    release(copy);
    if (missing) *missing = found == nullptr;
    out.fallback = (uint8_t)fallback;
    out.color = fallbackColor;
    out.server = nullptr;
    if (found && (found->kind == kKindLinearGradient || found->kind == kKindRadialGradient)) {
        kind = found->kind == kKindLinearGradient ? kPaintLinearGradient : kPaintRadialGradient;
        out.server = found;
        return kColorValid;
    }
    if (found && asPattern(found)) {
        kind = kPaintPattern;
        out.server = found;
        return kColorValid;
    }
    // No paint server: the fallback, if any, paints instead.
    kind = kPaintColor;
    // With a currentColor fallback the result is valid although out.color is still the black set
    // above; out.fallback tells the caller to use the current colour.
    return fallback == kFallbackNone ? kColorNone : kColorValid;
}

// Sorts the text into a state and writes out only for a valid colour, without its alpha. Malformed
// text, such as "#12", falls back to inherit, while an unknown name counts as none.
void parseColorProperty(const char *text, Rgb &out, uint8_t &state) {
    if (!text) {
        state = kStateNone;
        return;
    }
    if (trimmedEquals(text, "inherit")) {
        state = kStateInherit;
        return;
    }
    if (trimmedEquals(text, "none")) {
        state = kStateNone;
        return;
    }
    if (trimmedEquals(text, "currentColor")) {
        state = kStateCurrentColor;
        return;
    }
    Color c;
    int result = parseColor(text, c);
    if (result == kColorValid) {
        out = {c.red, c.green, c.blue};
        state = kStateSpecified;
    } else if (result == kColorMalformed) {
        state = kStateInherit;
    } else {
        state = kStateNone;
    }
}

// Reads colours separated by semicolons. A piece that is not a colour ends the list but keeps
// those before it, which also lets a trailing semicolon pass. The colour "none" instead discards
// the whole list, as does running out of memory.
Rgb *parseColorList(const char *text, int32_t &count) {
    count = 0;
    if (!text) return nullptr;
    Growable<Rgb> list;
    const char *p = text;
    while (true) {
        const char *semicolon = strchr(p, ';');
        size_t length = semicolon ? (size_t)(semicolon - p) : strlen(p);
        char *piece = copyText(p, length);
        if (!piece) {
            list.failed = true;
            break;
        }
        Color c;
        int result = parseColor(piece, c);
        release(piece);
        if (result == kColorNone) {
            list.failed = true;
            break;
        }
        if (result != kColorValid) break;
        if (!list.push({c.red, c.green, c.blue})) break;
        if (!semicolon) break;
        p = semicolon + 1;
    }
    return list.finish(count);
}

// ---- Lists ------------------------------------------------------------------

Fixed *parseNumberList(const char *text, int32_t &count) {
    count = 0;
    if (!text) return nullptr;
    Growable<Fixed> list;
    const char *p = text;
    Fixed v;
    // The first text that is not a number ends the list without an error, and the numbers before
    // it are kept.
    while (scanNumber(p, v))
        if (!list.push(v)) break;
    return list.finish(count);
}

// Fills a buffer of the caller with at most max numbers and returns how many were read. Bytes at
// end and after are not read, and a null end means up to the NUL. Entries past the returned count
// are not to be relied on.
int parseNumberArrayRange(const char *text, const char *end, Fixed *out, int max) {
    if (!text || !out) return 0;
    int n = 0;
    const char *p = text;
    while (n < max) {
        while (more(p, end) && isListSeparator(*p)) ++p;
        if (!more(p, end) || !canStartNumber(*p)) break;
        if (!scanNumber(p, end, out[n])) break;
        ++n;
    }
    return n;
}

int parseNumberArray(const char *text, Fixed *out, int max) {
    return parseNumberArrayRange(text, nullptr, out, max);
}

Point *parsePointList(const char *text, int32_t &count) {
    bool tooMany;
    return parsePointList(text, count, INT32_MAX, tooMany);
}

// tooMany lets the caller tell a list over the limit from an empty one or a lack of memory, since
// all three return null. Exactly maxPoints points are accepted, and one more discards the list.
Point *parsePointList(const char *text, int32_t &count, int64_t maxPoints, bool &tooMany) {
    count = 0;
    tooMany = false;
    if (!text) return nullptr;
    Growable<Point> list;
    const char *p = text;
    Point pt;
    while (scanNumberPair(p, pt.x, pt.y)) {
        if (list.count >= maxPoints) {
            tooMany = list.failed = true;
            break;
        }
        if (!list.push(pt)) break;
    }
    return list.finish(count);
}

Point *parseUnitPairList(const char *text, int32_t &count) {
    count = 0;
    if (!text) return nullptr;
    Growable<Point> list;
    const char *p = text;
    Point pt;
    while (scanNumberPair(p, pt.x, pt.y)) {
        // One coordinate outside 0 to 1 discards the whole list, so callers get either pairs
        // within the range or null.
        if (pt.x < 0 || pt.x > kFixedOne || pt.y < 0 || pt.y > kFixedOne) {
            list.failed = true;
            break;
        }
        if (!list.push(pt)) break;
    }
    return list.finish(count);
}

// A unit must touch its number, because whitespace cuts tokens: "10 px" gives a plain 10, and "px"
// is then skipped as not a length.
Length *parseLengthList(const char *text, int32_t &count) {
    count = 0;
    if (!text) return nullptr;
    Growable<Length> list;
    const char *p = text;
    auto isCut = [](char c) { return isSpace(c) || c == ',' || c == '!' || c == '#' || c == ';'; };
    while (*p) {
        while (*p && isCut(*p)) ++p;
        if (!*p) break;
        const char *q = p;
        while (*q && !isCut(*q)) ++q;
        char *token = copyText(p, (size_t)(q - p));
        if (!token) {
            list.failed = true;
            break;
        }
        Length l;
        const char *after = nullptr;
        // A token that is not a length is skipped.
        bool ok = parseLength(token, l, &after);
        release(token);
        if (ok && !list.push(l)) break;
        p = q;
    }
    return list.finish(count);
}

// ---- Time ---------------------------------------------------------------------

Fixed parseTimeOffset(const char *text) {
    if (!text) return 0;
    const char *p = text;
    Fixed v;
    if (!scanNumber(p, v)) return 0;
    p = skipWhitespace(p);
    // Only ms is converted, which puts the result in seconds: 500ms gives 0.5, that is 16384.
    // Other suffixes leave the number as it is.
    if ((p[0] == 'm' || p[0] == 'M') && (p[1] == 's' || p[1] == 'S')) v /= 1000;
    return v;
}

// ---- Transforms and view boxes ----------------------------------------------

namespace {

// The matrix of one transform function with its n arguments; false for an
// unknown name or a count the function does not take.
bool transformFunction(const char *name, const char *nameEnd, const Fixed *args, int n,
                       const SharedTables *tables, Matrix &f) {
    f = kIdentityMatrix;
    auto is = [&](const char *word) {
        size_t k = strlen(word);
        return (size_t)(nameEnd - name) == k && memcmp(name, word, k) == 0;
    };
    if (is("matrix")) {
        if (n != 6) return false;
        f.a = args[0];
        f.b = args[1];
        f.c = args[2];
        f.d = args[3];
        f.e = args[4];
        f.f = args[5];
        return true;
    }
    if (is("translate")) {
        if (n != 1 && n != 2) return false;
        f.e = args[0];
        f.f = n == 2 ? args[1] : 0;
        return true;
    }
    if (is("scale")) {
        if (n != 1 && n != 2) return false;
        f.a = args[0];
        f.d = n == 2 ? args[1] : args[0];
        return true;
    }
    if (is("rotate")) {
        if (n != 1 && n != 3) return false;
        f = rotation(tables, args[0]);
        if (n == 3) {
            // Moves the centre to the origin, rotates and moves it back, so the point (cx, cy)
            // maps to itself. multiply takes the matrix that is applied first as its first
            // operand.
            Matrix to = kIdentityMatrix, back = kIdentityMatrix;
            back.e = wrapNeg(args[1]);
            back.f = wrapNeg(args[2]);
            to.e = args[1];
            to.f = args[2];
            // translate(cx, cy) . rotate . translate(-cx, -cy)
            Matrix r;
            multiply(back, f, r);
            multiply(r, to, f);
        }
        return true;
    }
    if (is("skewX") || is("skewY")) {
        if (n != 1) return false;
        // Without the sine table the skew is accepted but has no effect, so the rest of the list
        // still applies.
        if (!tables) return true;
        // The tangent of the angle, taken from the two table values.
        Fixed t = fixedDiv(sinDeg(tables->sine, args[0]), cosDeg(tables->sine, args[0]));
        if (name[4] == 'X')
            f.c = t;
        else
            f.b = t;
        return true;
    }
    return false;
}

}  // namespace

// Combines the functions with the matrix passed in, which stays the outermost one. It is replaced
// only when the whole text is valid; blank text succeeds and leaves it unchanged.
bool parseTransformList(const char *text, const SharedTables *tables, Matrix &matrix) {
    if (!text) return false;
    Matrix result = matrix;
    const char *p = skipWhitespace(text);
    bool first = true;
    while (*p) {
        // Functions are separated by whitespace, a comma or both.
        if (!first && *p == ',') {
            p = skipWhitespace(p + 1);
            if (!*p) return false;
        }
        const char *name = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')) ++p;
        const char *nameEnd = p;
        p = skipWhitespace(p);
        if (name == nameEnd || *p != '(') return false;
        p = skipWhitespace(p + 1);
        Fixed args[6];
        int n = 0;
        while (*p != ')') {
            if (n > 0 && *p == ',') p = skipWhitespace(p + 1);
            // The count is tested before the scan, so a seventh argument cannot write past args. A
            // comma right before the closing bracket also fails here, because a bracket cannot
            // start a number.
            if (n == 6 || !canStartNumber(*p) || !scanNumber(p, args[n])) return false;
            ++n;
            p = skipWhitespace(p);
        }
        Matrix f;
        if (!transformFunction(name, nameEnd, args, n, tables, f)) return false;
        // The new function is applied to points before the earlier ones: with "translate(10)
        // scale(2)" and an identity to start, x = 1 becomes 2 and then 12. result is operand and
        // destination at once, so multiply has to allow that.
        multiply(f, result, result);
        p = skipWhitespace(p + 1);
        first = false;
    }
    matrix = result;
    return true;
}

// Numbers are stored as they are read, so out may be partly filled when this returns false. Width
// and height must be above zero, since viewBoxTransform divides by them.
bool parseViewBox(const char *text, Fixed out[4]) {
    if (!text) return false;
    const char *p = text;
    for (int i = 0; i < 4; ++i) {
        p = skipListSeparators(p);
        if (!canStartNumber(*p)) return false;
        if (!scanNumber(p, out[i])) return false;
    }
    return out[2] > 0 && out[3] > 0;
}

void parsePreserveAspectRatio(const char *text, uint8_t &align, uint8_t &meetOrSlice) {
    static const char *const kAligns[] = {"xMinYMin", "xMidYMin", "xMaxYMin",
                                          "xMinYMid", "xMidYMid", "xMaxYMid",
                                          "xMinYMax", "xMidYMax", "xMaxYMax"};
    align = kAlignNone;
    meetOrSlice = kMeet;
    if (!text) return;
    for (int i = 0; i < 9; ++i) {
        // The names are searched anywhere in the text. The codes run from 1 to 9 row by row, and
        // viewBoxTransform takes them apart again: xMaxYMid is 6, so column is 5 % 3 = 2 and row
        // is 5 / 3 = 1. Null or unmatched text leaves kAlignNone.
        if (strstr(text, kAligns[i])) {
            align = (uint8_t)(i + 1);
            break;
        }
    }
    if (strstr(text, "slice")) meetOrSlice = kSlice;
}

// Maps the view box onto an area of width by height. With kAlignNone each axis has its own scale;
// otherwise both share one and the space left over is placed by the alignment. spec.width and
// spec.height must not be zero.
Matrix viewBoxTransform(const ViewBoxSpec &spec, Fixed width, Fixed height) {
    Matrix m = kIdentityMatrix;
    Fixed sx = fixedDiv(width, spec.width), sy = fixedDiv(height, spec.height);
    if (spec.align == kAlignNone) {
        m.a = sx;
        m.d = sy;
        m.e = wrapNeg(fixedMul(sx, spec.x));
        m.f = wrapNeg(fixedMul(sy, spec.y));
        return m;
    }
    Fixed s;
    // For a 100 x 50 box in a 200 x 200 area, sx is 2 and sy is 4. Meet takes 2, as 2 * 50 fits in
    // the height, and slice takes 4. With xMidYMid, meet leaves dy = 100 and moves down by 50;
    // slice has dx = -200 and moves left by 100.
    if (spec.meetOrSlice == kSlice)
        s = fixedMul(sx, spec.height) >= height ? sx : sy;
    else
        s = fixedMul(sx, spec.height) <= height ? sx : sy;
    m.a = m.d = s;
    Fixed dx = wrapSub(width, fixedMul(s, spec.width));
    Fixed dy = wrapSub(height, fixedMul(s, spec.height));
    Fixed ox = fixedMul(s, spec.x), oy = fixedMul(s, spec.y);
    int column = (spec.align - 1) % 3, row = (spec.align - 1) / 3;
    m.e = column == 0 ? wrapNeg(ox) : column == 1 ? wrapSub(dx >> 1, ox) : wrapSub(dx, ox);
    m.f = row == 0 ? wrapNeg(oy) : row == 1 ? wrapSub(dy >> 1, oy) : wrapSub(dy, oy);
    return m;
}

// Finds "rect(...)" in any letter case and needs exactly four values. out is zeroed first and
// filled only on success. An entry without a number, such as auto, counts as 0, so "rect(1px,
// 2.5px, auto, 4)" gives 1, 2, 0, 4.
bool parseClipRect(const char *text, int32_t out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    if (!text) return false;
    const char *r = nullptr;
    for (const char *p = text; *p; ++p) {
        if (lower(p[0]) == 'r' && lower(p[1]) == 'e' && lower(p[2]) == 'c' && lower(p[3]) == 't') {
            r = p;
            break;
        }
    }
    if (!r) return false;
    const char *open = strchr(r, '(');
    if (!open) return false;
    const char *close = strchr(open + 1, ')');
    if (!close || close == open + 1) return false;
    const char *p = open + 1;
    int32_t values[4];
    for (int32_t &value : values) {
        while (p < close && isListSeparator(*p)) ++p;
        const char *q = p;
        while (q < close && *q != ' ' && *q != ',') ++q;
        // The lower-case copy is needed because parseLengthValue knows units in lower case only.
        // It also ends the text after one value; an entry of 64 characters or more is refused.
        char token[64];
        size_t n = (size_t)(q - p);
        if (n == 0 || n >= sizeof(token)) return false;
        for (size_t i = 0; i < n; ++i) token[i] = lower(p[i]);
        token[n] = 0;
        const char *cursor = token;
        value = parseLengthValue(cursor, 0) >> 15;
        p = q;
    }
    while (p < close && isListSeparator(*p)) ++p;
    // Anything left before the bracket, such as a fifth value, refuses the whole rectangle.
    if (p != close) return false;
    for (int i = 0; i < 4; ++i) out[i] = values[i];
    return true;
}

// ---- Small text operations ----------------------------------------------------

char *copyText(const char *text, size_t length) {
    char *copy = static_cast<char *>(allocate(length + 1));
    if (!copy) return nullptr;
    if (length) memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Copies what follows the first #, up to a closing bracket, whitespace or the end. Null means
// there was no # or no memory; a # with nothing after it gives an empty string.
char *extractUrlId(const char *text) {
    if (!text) return nullptr;
    const char *hash = strchr(text, '#');
    if (!hash) return nullptr;
    const char *p = hash + 1, *q = p;
    while ((unsigned char)*q > 32 && *q != ')') ++q;
    return copyText(p, (size_t)(q - p));
}

char *copyAfterSpace(const char *text) {
    if (!text) return nullptr;
    const char *p = skipWhitespace(text);
    return copyText(p, strlen(p));
}

// Drops one leading #, so "#a" and "a" give the same id. Whitespace at the end stays part of it.
char *copyHrefId(const char *text) {
    if (!text) return nullptr;
    const char *p = skipWhitespace(text);
    if (*p == '#') ++p;
    return copyText(p, strlen(p));
}

// ---- Keywords -------------------------------------------------------------------

int parseFillRule(const char *text) {
    if (!text) return 0;
    if (trimmedEquals(text, "nonzero")) return 1;
    if (trimmedEquals(text, "evenodd")) return 2;
    return 0;
}

// Looks for the word anywhere in the text; null and unmatched text both give 1.
int parseLineCap(const char *text) {
    if (!text) return 1;
    if (strstr(text, "round")) return 0;
    if (strstr(text, "square")) return 2;
    return 1;
}

int parseLineJoin(const char *text) {
    if (!text) return 1;
    if (strstr(text, "round")) return 0;
    if (strstr(text, "bevel")) return 2;
    return 1;
}

int parseTextAnchor(const char *text) {
    if (!text) return 0;
    if (trimmedEquals(text, "start")) return 1;
    if (trimmedEquals(text, "middle")) return 2;
    if (trimmedEquals(text, "end")) return 3;
    return 0;
}

int parseDisplay(const char *text) {
    if (!text) return 1;
    const char *p = skipWhitespace(text);
    return (*p == 'n' && keywordEquals(p, "none")) ? 0 : 1;
}

// Decides by the first letter after whitespace alone, and 0 means that no value was recognised.
int parseVisibility(const char *text) {
    if (!text) return 0;
    switch (*skipWhitespace(text)) {
        case 'c': return 3;
        case 'h': return 2;
        case 'i': return 4;
        case 'v': return 1;
        default: return 0;
    }
}

// Looks at the very first character without skipping whitespace, so text that begins with a space
// gives 2.
int parseFontStyle(const char *text) {
    if (!text) return 2;
    switch (*text) {
        case 'i': return 3;
        case 'o': return 4;
        case 'a': return 1;
        default: return 2;
    }
}

// Weights are positive, so the relative keywords and inherit can use negative codes and 0 can mean
// invalid.
int parseFontWeight(const char *text) {
    if (!text) return 0;
    if (keywordEquals(text, "normal")) return 400;
    if (keywordEquals(text, "bold")) return 700;
    if (keywordEquals(text, "bolder")) return -1;
    if (keywordEquals(text, "lighter")) return -2;
    if (keywordEquals(text, "inherit")) return -3;
    // A number from 1 to 1000 and nothing else; anything else is invalid.
    const char *p = skipWhitespace(text);
    if (*p == '+') ++p;
    if (!isDigit(*p)) return 0;
    int64_t v = 0;
    while (isDigit(*p)) {
        // Digits stop counting once v exceeds 1000, which bounds it at 10009 and still has the
        // range test below reject it.
        if (v <= 1000) v = v * 10 + (*p - '0');
        ++p;
    }
    if (*p == '.') {
        ++p;
        while (isDigit(*p)) ++p;  // the fraction makes no face of its own
    }
    if (*skipWhitespace(p)) return 0;
    return v >= 1 && v <= 1000 ? (int)v : 0;
}

// Returns a set of bits: 1 underline, 2 overline, 4 line-through. An unknown word makes the whole
// result 0.
int parseTextDecoration(const char *text) {
    if (!text) return 0;
    int bits = 0;
    const char *p = text;
    while (*p) {
        // The keywords are separated by white space only: a comma makes the
        // word unknown, and the whole value with it.
        while (*p && (isSpace(*p) || *p == ';')) ++p;
        if (!*p) break;
        const char *q = p;
        while (*q && !isSpace(*q) && *q != ';') ++q;
        char word[16];
        size_t n = (size_t)(q - p);
        // A word starting with n clears the bits gathered so far, but later words can set new
        // ones: "underline none overline" gives 2.
        if (lower(*p) == 'n') {
            bits = 0;
        } else {
            if (n >= sizeof(word)) return 0;
            for (size_t i = 0; i < n; ++i) word[i] = lower(p[i]);
            word[n] = 0;
            if (strcmp(word, "underline") == 0)
                bits |= 1;
            else if (strcmp(word, "overline") == 0)
                bits |= 2;
            else if (strcmp(word, "line-through") == 0)
                bits |= 4;
            else
                return 0;
        }
        p = q;
    }
    return bits;
}

int parsePointerEvents(const char *text) {
    static const char *const kValues[] = {"visiblePainted", "visibleFill", "visibleStroke",
                                          "visible",        "painted",     "fill",
                                          "stroke",         "all",         "none"};
    // The code is the position in the table plus one, so the order of kValues is part of the
    // result. Text that matches no entry gives 10.
    for (int i = 0; i < 9; ++i)
        if (keywordEquals(text, kValues[i])) return i + 1;
    return 10;
}

// 0 means absent or unrecognised, which leaves the choice of a default to the caller.
int parseUnits(const char *text) {
    if (!text) return 0;
    if (trimmedEquals(text, "userSpaceOnUse")) return 1;
    if (trimmedEquals(text, "objectBoundingBox")) return 2;
    return 0;
}

int parseSpreadMethod(const char *text) {
    if (!text) return 0;
    if (trimmedEquals(text, "pad")) return 1;
    if (trimmedEquals(text, "reflect")) return 2;
    if (trimmedEquals(text, "repeat")) return 3;
    return 0;
}

bool isOptimizeSpeed(const char *text) { return keywordEquals(text, "optimizeSpeed"); }

}  // namespace tessel
