#include "model/text_scan.h"

#include <cstring>

namespace tessel {

namespace {

// Within [p, end) when end is given, else up to the NUL.
inline bool more(const char *p, const char *end) { return (end ? p < end : true) && *p; }

inline bool isUnitSecond(char c) { return c == 'm' || c == 'M' || c == 'x' || c == 'X'; }

// Unsigned decimal of a digit run, wrapping like a 32-bit atoi; `used`
// counts the digits taken (at most maxDigits when that is not negative;
// further digits are passed over).
uint32_t digitsValue(const char *&p, const char *end, int maxDigits, int *used) {
    uint32_t v = 0;
    int n = 0;
    while (more(p, end) && isDigit(*p)) {
        if (maxDigits < 0 || n < maxDigits) {
            v = v * 10u + (uint32_t)(*p - '0');
            ++n;
        }
        ++p;
    }
    if (used) *used = n;
    return v;
}

// Exponent digits; the count stays below 10000 however long the run is.
uint32_t exponentSteps(const char *&p, const char *end) {
    uint32_t steps = 0;
    while (more(p, end) && isDigit(*p)) {
        if (steps < 1000) steps = steps * 10u + (uint32_t)(*p - '0');
        ++p;
    }
    return steps;
}

// The conversion every list and path number shares.
inline Fixed composeNumber(bool negative, uint32_t whole, uint32_t fraction, int kept,
                           uint32_t steps, bool down) {
    uint32_t magnitude = (whole << 15) + fractionBits(fraction, kept);
    if (steps > 40) steps = 40;
    for (uint32_t i = 0; i < steps && magnitude != 0; ++i)
        magnitude = down ? magnitude / 10u : magnitude * 10u;
    return negative ? (Fixed)(0u - magnitude) : (Fixed)magnitude;
}

// The number run of the list grammar starting at p (which can start a
// number).
const char *numberRunEnd(const char *p, const char *end) {
    const char *q = p;
    bool seenDot = false, seenExponent = false;
    if (*q == '+' || *q == '-') ++q;
    while (more(q, end)) {
        char c = *q;
        if (isDigit(c)) {
            ++q;
            continue;
        }
        // A unit (em, ex) or a second '.' ends the run.
        if (c == '.' || c == 'e' || c == 'E') {
            char n = more(q + 1, end) ? q[1] : 0;
            if (isUnitSecond(n)) break;
            if (c == '.') {
                if (seenDot || seenExponent) break;
                seenDot = true;
                ++q;
                continue;
            }
            if (seenExponent) break;
            seenExponent = true;
            ++q;
            if (more(q, end) && (*q == '+' || *q == '-')) ++q;
            continue;
        }
        break;
    }
    return q;
}

// The common number without an exponent ("-12", "3.25"), read in one pass
// with the result numberRunEnd and convertNumber give; false (nothing
// changed) for anything else, which then takes the general way.
bool scanPlainNumber(const char *&cursor, const char *end, Fixed &out) {
    const char *s = cursor;
    bool negative = false;
    if (*s == '+' || *s == '-') {
        negative = *s == '-';
        ++s;
    }
    uint32_t whole = digitsValue(s, end, -1, nullptr);
    bool fraction = false;
    uint32_t digits = 0;
    int used = 0;
    if (more(s, end) && *s == '.') {
        // ".em" and ".ex" end the number before the '.'.
        if (more(s + 1, end) && isUnitSecond(s[1])) return false;
        ++s;
        fraction = true;
        digits = digitsValue(s, end, 4, &used);
    }
    if (more(s, end)) {
        char c = *s;
        // An exponent takes the general way; "em" and "ex" end the number.
        if ((c == 'e' || c == 'E') && !(more(s + 1, end) && isUnitSecond(s[1]))) return false;
        // A second '.' ends it; a first one here is not possible.
        if (c == '.' && !fraction) return false;
    }
    out = composeNumber(negative, whole, digits, used, 0, false);
    cursor = s;
    return true;
}

// What atoi would read from a part of a lenient number: an optional sign and
// digits, then anything up to the end of the part is passed over. The
// integer part ends at '.', 'e', 'E' or a byte below 33; the fraction at
// 'e', 'E' or a byte below 33. The value wraps modulo 2^32; `digits` counts
// those used (at most `maxDigits`; further digits are skipped).
inline bool endsPart(uint8_t b, bool atDot) {
    return b < 33 || b == 'e' || b == 'E' || (atDot && b == '.');
}

int32_t partValue(const char *&p, bool atDot, int32_t maxDigits, int32_t *digits) {
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    uint32_t v = 0;
    int32_t n = 0;
    for (; isDigit(*p); ++p)
        if (n < maxDigits) {
            v = v * 10u + (uint32_t)(*p - '0');
            ++n;
        }
    while (!endsPart((uint8_t)*p, atDot)) ++p;
    if (digits) *digits = n;
    return (int32_t)(negative ? 0u - v : v);
}

}  // namespace

// ---- Separators and keywords ------------------------------------------------

const char *skipWhitespace(const char *p) {
    while (isSpace(*p)) ++p;
    return p;
}

const char *skipListSeparators(const char *p) {
    while (*p && isListSeparator(*p)) ++p;
    return p;
}

const char *skipPathSeparators(const char *p) {
    while (*p && isPathSeparator(*p)) ++p;
    return p;
}

bool keywordEquals(const char *text, const char *keyword) {
    if (!text || !keyword) return false;
    size_t n = strlen(keyword);
    if (strncmp(text, keyword, n) != 0) return false;
    return (signed char)text[n] <= 32;
}

// ---- Numbers ----------------------------------------------------------------

Fixed convertNumber(const char *p, const char *end) {
    while (p < end && (unsigned char)*p < 33) ++p;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    uint32_t whole = digitsValue(p, end, -1, nullptr);
    uint32_t fraction = 0;
    int used = 0;
    if (p < end && *p == '.') {
        ++p;
        fraction = digitsValue(p, end, 4, &used);
    }
    uint32_t steps = 0;
    bool down = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '-' || *p == '+')) {
            down = *p == '-';
            ++p;
        }
        steps = exponentSteps(p, end);
    }
    return composeNumber(negative, whole, fraction, used, steps, down);
}

bool scanNumber(const char *&cursor, const char *end, Fixed &out) {
    if (!cursor) return false;
    const char *p = cursor;
    const char *q;
    while (true) {
        while (more(p, end) && !canStartNumber(*p)) ++p;
        if (!more(p, end)) {
            cursor = p;
            return false;
        }
        if (scanPlainNumber(p, end, out)) {
            cursor = p;
            return true;
        }
        q = numberRunEnd(p, end);
        if (q != p) break;
        // A '.' that begins a unit (".em") starts no number.
        ++p;
    }
    out = convertNumber(p, q);
    cursor = q;
    return true;
}

bool scanNumber(const char *&cursor, Fixed &out) { return scanNumber(cursor, nullptr, out); }

bool scanNumberPair(const char *&cursor, Fixed &x, Fixed &y) {
    return scanNumber(cursor, x) && scanNumber(cursor, y);
}

bool scanPathNumber(const char *&cursor, Fixed &out) {
    const char *p = skipPathSeparators(cursor);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = (*p++ == '-');
    const char *digitsStart = p;
    uint32_t whole = digitsValue(p, nullptr, -1, nullptr);
    bool digits = p != digitsStart;
    uint32_t fraction = 0;
    int kept = 0;
    if (*p == '.') {
        ++p;
        const char *fractionStart = p;
        fraction = digitsValue(p, nullptr, 4, &kept);
        digits = digits || p != fractionStart;
    }
    if (!digits) return false;
    uint32_t steps = 0;
    bool down = false;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-') negativeExponent = (*q++ == '-');
        if (isDigit(*q)) {
            down = negativeExponent;
            steps = exponentSteps(q, nullptr);
            p = q;
        }
    }
    out = composeNumber(negative, whole, fraction, kept, steps, down);
    cursor = p;
    return true;
}

Fixed parseLenientNumber(const char *text) {
    if (!text) return 0;
    const char *p = text;
    while (*p && (uint8_t)*p < 33) ++p;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    // Integer digits beyond 65535 wrap when shifted, as Fixed does.
    int32_t whole = partValue(p, true, INT32_MAX, nullptr);
    int64_t value = (int32_t)((uint32_t)whole << 15);
    if (*p == '.') {
        ++p;
        int32_t digits = 0;
        int32_t fraction = partValue(p, false, 4, &digits);
        static const int32_t kPowers[] = {1, 10, 100, 1000, 10000};
        value = (int32_t)((uint32_t)value + (uint32_t)(fraction * 32768 / kPowers[digits]));
    }
    if (*p == 'e' || *p == 'E') {
        ++p;
        bool down = false;
        if (*p == '+' || *p == '-') {
            down = *p == '-';
            ++p;
        }
        int32_t exponent = 0;
        for (; isDigit(*p); ++p)
            if (exponent < 100) exponent = exponent * 10 + (*p - '0');
        // Stops once the value is 0 or out of range, so a huge exponent costs
        // a few steps only.
        for (int32_t i = 0; i < exponent && value != 0; ++i) {
            if (down) {
                value /= 10;
            } else {
                value *= 10;
                if (value > INT32_MAX) {
                    value = INT32_MAX;
                    break;
                }
                if (value < -INT32_MAX) {
                    value = -INT32_MAX;
                    break;
                }
            }
        }
    }
    int32_t result = (int32_t)value;
    return negative ? wrapNeg(result) : result;
}

}  // namespace tessel
