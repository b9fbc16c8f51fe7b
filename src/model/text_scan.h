// Scanners over attribute and property text: byte classes, the separator
// sets, keywords, and the readers of decimal numbers into Fixed. Each works
// on a NUL-terminated text (or a range [p, end) where it takes an end),
// never reads past the NUL or the end, and never writes into the text.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// ---- Byte classes and separators ----------------------------------------------
// There are three separator sets, each for its own grammar; they differ on
// purpose and are not interchangeable.

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
// White space: space, tab, line feed and carriage return.
inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Between the items of number lists, view boxes, clip rectangles and the
// like: every byte up to space (control bytes too), commas and semicolons.
inline bool isListSeparator(char c) { return (unsigned char)c <= 32 || c == ',' || c == ';'; }
// Between the numbers of path data: bytes up to space and commas. A ';' in
// path data is an error, not a separator.
inline bool isPathSeparator(char c) { return (unsigned char)c <= 32 || c == ','; }
// Bytes that may begin a number of a list.
inline bool canStartNumber(char c) { return isDigit(c) || c == '+' || c == '-' || c == '.'; }

const char *skipWhitespace(const char *p);
const char *skipListSeparators(const char *p);
const char *skipPathSeparators(const char *p);

// The text begins with the keyword and the next byte, taken as signed, is 32
// or below (so whitespace, the end, or any byte of 0x80 and above).
bool keywordEquals(const char *text, const char *keyword);

// ---- Numbers ----------------------------------------------------------------
// Every reader but parseLenientNumber converts alike: the integer part wraps
// beyond 65535 (shifted by 15 with 32-bit wrap-around), four fraction digits
// count and further ones are skipped, an exponent scales the magnitude by
// tens (at most 40 steps, after which every magnitude is 0 or wrapped), and
// the sign is applied last. They differ in where a number ends.

// The up to four fraction digits a document number keeps, as 15 fraction
// bits: (digits << 15) / 10^count, by constant divisors, which the compiler
// turns into multiplications.
inline uint32_t fractionBits(uint32_t digits, int count) {
    const uint32_t v = digits << 15;
    switch (count) {
        case 1: return v / 10u;
        case 2: return v / 100u;
        case 3: return v / 1000u;
        case 4: return v / 10000u;
        default: return v;
    }
}

// The run [begin, end), after bytes below 33: [sign] digits [. digits]
// [e [sign] digits], stopping at the first byte that does not fit.
Fixed convertNumber(const char *begin, const char *end);

// List grammar: finds the next number (skipping whatever cannot start one),
// converts it and moves the cursor behind it. A sign or a second '.' after a
// number starts the next one; "em" and "ex" end it as units. The range form
// reads [cursor, end) only (a null end: up to the NUL).
bool scanNumber(const char *&cursor, Fixed &out);
bool scanNumber(const char *&cursor, const char *end, Fixed &out);
bool scanNumberPair(const char *&cursor, Fixed &x, Fixed &y);

// Path grammar: after path separators, [sign] (digits [. digits] | . digits)
// [exponent], starting right there; false (cursor unchanged) when no digit
// is met. A sign or a second '.' ends it, so "10-5" and "0.5.5" are two
// numbers each; an 'e' without exponent digits is left unread.
bool scanPathNumber(const char *&cursor, Fixed &out);

// The whole text read as one number, leniently, as presentation values with
// a single number are: bytes below 33 first, an optional '-', then integer
// digits up to '.', 'e', 'E' or a byte below 33 (anything else in between is
// skipped), at most four fraction digits, an optional exponent. An exponent
// that takes the value out of range saturates at +-INT32_MAX. Examples:
// "12.5" -> 409600, "-.5" -> -16384, "2e3" -> 65536000. Null reads as 0.
Fixed parseLenientNumber(const char *text);

}  // namespace tessel
