/*
 * Splits CSS text into tokens, one for each call of next(), which picks the token kind from the
 * bytes at pos_ and lets the consume methods move pos_ past it. The look-ahead helpers take an
 * index and leave pos_ alone, so a decision can be made before anything is consumed. Tokens hold
 * offsets into the source rather than text, with escapes still in place; decode resolves those
 * into a caller's buffer, and cssNameIs compares the raw bytes. A negative value from at() is
 * treated as the end of input throughout.
 */
#include "model/css_syntax.h"

#include <cstring>

#include "xml/encoding.h"

namespace tessel {

namespace {

bool isNewline(int c) { return c == '\n' || c == '\r' || c == '\f'; }
bool isWhite(int c) { return c == ' ' || c == '\t' || isNewline(c); }
bool isDigitByte(int c) { return c >= '0' && c <= '9'; }
bool isHex(int c) { return isDigitByte(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Valid only for bytes isHex accepts; | 0x20 folds 'A' to 'a', so both give 10.
int hexValue(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
// Bytes from 0x80 up count as name characters, so UTF-8 sequences pass through names without being
// decoded.
bool isNameStart(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool isName(int c) { return isNameStart(c) || isDigitByte(c) || c == '-'; }
bool isNonPrintable(int c) {
    return (c >= 0 && c <= 8) || c == 0x0b || (c >= 0x0e && c <= 0x1f) || c == 0x7f;
}

// Zero, surrogates and values above 0x10ffff become U+FFFD. out needs room for four bytes, the
// longest UTF-8 sequence.
size_t putUtf8(char *out, uint32_t cp) {
    if (cp == 0 || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) cp = 0xfffd;
    return (size_t)encodeUtf8(reinterpret_cast<uint8_t *>(out), cp);
}

}  // namespace

// A backslash before a newline or the end of input starts no escape; strings handle those two
// cases themselves.
bool CssTokenizer::validEscape(int32_t i) const {
    return at(i) == '\\' && at(i + 1) >= 0 && !isNewline(at(i + 1));
}

bool CssTokenizer::startsIdentifier(int32_t i) const {
    int c = at(i);
    if (c == '-') {
        int d = at(i + 1);
        return isNameStart(d) || d == '-' || validEscape(i + 1);
    }
    if (isNameStart(c)) return true;
    return validEscape(i);
}

// A sign or dot counts only with a digit behind it: "+.5" starts a number, "+." and "-a" do not.
bool CssTokenizer::startsNumber(int32_t i) const {
    int c = at(i);
    if (c == '+' || c == '-') {
        int d = at(i + 1);
        return isDigitByte(d) || (d == '.' && isDigitByte(at(i + 2)));
    }
    if (c == '.') return isDigitByte(at(i + 1));
    return isDigitByte(c);
}

// Expects i on a backslash and returns the index after the escape. A hex escape takes up to six
// digits plus one whitespace, which separates it from a following hex letter: "\26 B" is '&' then
// 'B'. A CR LF pair counts as that one whitespace.
int32_t CssTokenizer::skipEscape(int32_t i) const {
    ++i;  // the backslash
    if (at(i) < 0) return i;
    if (isHex(at(i))) {
        int k = 0;
        while (k < 6 && isHex(at(i))) ++i, ++k;
        if (at(i) == '\r' && at(i + 1) == '\n')
            i += 2;
        else if (isWhite(at(i)))
            ++i;
        return i;
    }
    return i + 1;
}

// Does not check how the name begins; callers do. That lets "#123" take its digits as a name.
int32_t CssTokenizer::consumeName(int32_t i) const {
    for (;;) {
        int c = at(i);
        if (c >= 0 && isName(c))
            ++i;
        else if (validEscape(i))
            i = skipEscape(i);
        else
            return i;
    }
}

// Builds the value in integer thousandths: "1.5e2" goes 1000, 1500, then 15000 and 150000.
// Whatever follows directly decides between dimension, percentage and plain number.
void CssTokenizer::consumeNumber(CssToken &t) {
    constexpr int64_t kLimit = 1000000000000000;  // 1e15 thousandths
    int32_t i = pos_;
    int64_t sign = 1;
    if (at(i) == '+' || at(i) == '-') sign = at(i++) == '-' ? -1 : 1;
    int64_t v = 0;
    while (isDigitByte(at(i))) {
        v = v * 10 + (at(i++) - '0') * 1000;
        // Clamping after each digit keeps the next multiplication by ten far inside int64_t.
        if (v > kLimit) v = kLimit;
    }
    if (at(i) == '.' && isDigitByte(at(i + 1))) {
        ++i;
        int64_t scale = 100;
        while (isDigitByte(at(i))) {
            v += (at(i++) - '0') * scale;
            // The scale runs 100, 10, 1, 0, so digits past the third are consumed but add nothing:
            // "1.2345" gives 1234.
            scale /= 10;
        }
    }
    // An 'e' is an exponent only when digits follow, optionally signed; in "2em" it is left to
    // begin the unit.
    if ((at(i) == 'e' || at(i) == 'E') &&
        (isDigitByte(at(i + 1)) ||
         ((at(i + 1) == '+' || at(i + 1) == '-') && isDigitByte(at(i + 2))))) {
        ++i;
        int esign = 1;
        if (at(i) == '+' || at(i) == '-') esign = at(i++) == '-' ? -1 : 1;
        int e = 0;
        while (isDigitByte(at(i))) {
            // Stops growing once e reaches 100, so e stays at 999 or less and the scaling loop is
            // bounded however many digits are written.
            if (e < 100) e = e * 10 + (at(i) - '0');
            ++i;
        }
        for (int k = 0; k < e && v != 0; ++k) {
            if (esign > 0)
                v = v > kLimit / 10 ? kLimit : v * 10;
            else
                v /= 10;
        }
    }
    // The fraction may have pushed v up to 999 above the limit, so it is clamped again before the
    // sign is applied.
    t.milli = sign * (v > kLimit ? kLimit : v);
    pos_ = i;
    if (startsIdentifier(pos_)) {
        t.type = kCssDimension;
        t.nameStart = pos_;
        pos_ = consumeName(pos_);
        t.nameEnd = pos_;
        t.escaped = memchr(s_ + t.nameStart, '\\', (size_t)(t.nameEnd - t.nameStart)) != nullptr;
    } else if (at(pos_) == '%') {
        ++pos_;
        t.type = kCssPercentage;
    } else {
        t.type = kCssNumber;
    }
}

// Starts on the opening quote. The name span leaves out both quotes, and the end of input closes
// the string as a normal one.
void CssTokenizer::consumeString(CssToken &t, int quote) {
    ++pos_;
    t.nameStart = pos_;
    for (;;) {
        int c = at(pos_);
        if (c < 0 || c == quote) {
            t.nameEnd = pos_;
            if (c >= 0) ++pos_;
            t.type = kCssString;
            return;
        }
        if (isNewline(c)) {
            t.nameEnd = pos_;
            t.type = kCssBadString;  // the newline is not consumed
            return;
        }
        if (c == '\\') {
            t.escaped = true;
            if (at(pos_ + 1) < 0) {
                ++pos_;
            } else if (isNewline(at(pos_ + 1))) {
                pos_ += (at(pos_ + 1) == '\r' && at(pos_ + 2) == '\n') ? 3 : 2;
            } else {
                // Skipping the escape whole keeps an escaped quote from ending the string.
                pos_ = skipEscape(pos_);
            }
            continue;
        }
        ++pos_;
    }
}

// Called just after "url(". The span is restarted here to cover the address without surrounding
// whitespace, replacing the span of the function name.
void CssTokenizer::consumeUrl(CssToken &t) {
    while (isWhite(at(pos_))) ++pos_;
    t.nameStart = pos_;
    for (;;) {
        int c = at(pos_);
        if (c < 0 || c == ')') {
            t.nameEnd = pos_;
            if (c >= 0) ++pos_;
            t.type = kCssUrl;
            return;
        }
        if (isWhite(c)) {
            t.nameEnd = pos_;
            while (isWhite(at(pos_))) ++pos_;
            // Whitespace may only trail the address: "url(a )" is a url, but "url(a b)" drops to
            // the recovery loop below.
            if (at(pos_) < 0 || at(pos_) == ')') {
                if (at(pos_) >= 0) ++pos_;
                t.type = kCssUrl;
                return;
            }
            break;
        }
        if (c == '"' || c == '\'' || c == '(' || isNonPrintable(c)) break;
        if (c == '\\') {
            if (!validEscape(pos_)) break;
            t.escaped = true;
            pos_ = skipEscape(pos_);
            continue;
        }
        ++pos_;
    }
    // The remnants of a bad url, up to its ')' (escapes skipped whole).
    for (;;) {
        int c = at(pos_);
        if (c < 0) break;
        if (c == ')') {
            ++pos_;
            break;
        }
        if (validEscape(pos_))
            pos_ = skipEscape(pos_);
        else
            ++pos_;
    }
    t.type = kCssBadUrl;
    t.nameEnd = pos_;
}

void CssTokenizer::consumeIdentLike(CssToken &t) {
    t.nameStart = pos_;
    pos_ = consumeName(pos_);
    t.nameEnd = pos_;
    t.escaped = memchr(s_ + t.nameStart, '\\', (size_t)(t.nameEnd - t.nameStart)) != nullptr;
    if (at(pos_) != '(') {
        t.type = kCssIdent;
        return;
    }
    ++pos_;
    if (cssNameIs(*this, t, "url")) {
        // Peeks with a separate index: if a quote follows, pos_ stays right after '(' and the
        // whitespace and string come out as tokens of their own.
        int32_t p = pos_;
        while (isWhite(at(p))) ++p;
        if (at(p) != '"' && at(p) != '\'') {
            t.escaped = false;
            consumeUrl(t);
            return;
        }
    }
    t.type = kCssFunction;
}

CssToken CssTokenizer::next() {
    CssToken t;
    // Comments are no tokens at all.
    while (at(pos_) == '/' && at(pos_ + 1) == '*') {
        const void *close =
            pos_ + 2 < n_ ? memmem(s_ + pos_ + 2, (size_t)(n_ - pos_ - 2), "*/", 2) : nullptr;
        pos_ = close ? (int32_t)((const char *)close - s_) + 2 : n_;
    }
    // Taken after the comments, so the token's range excludes them.
    t.start = pos_;
    int c = at(pos_);
    // pos_ does not move here, so further calls keep returning kCssEnd.
    if (c < 0) {
        t.type = kCssEnd;
        t.end = pos_;
        return t;
    }
    if (isWhite(c)) {
        while (isWhite(at(pos_))) ++pos_;
        t.type = kCssWhitespace;
    } else if (c == '"' || c == '\'') {
        consumeString(t, c);
    } else if (c == '#') {
        if (at(pos_ + 1) >= 0 && (isName(at(pos_ + 1)) || validEscape(pos_ + 1))) {
            t.type = kCssHash;
            // Tells "#fff", whose name could be an identifier, from "#123", whose name could not.
            t.idHash = startsIdentifier(pos_ + 1);
            t.nameStart = pos_ + 1;
            pos_ = consumeName(pos_ + 1);
            t.nameEnd = pos_;
            t.escaped =
                memchr(s_ + t.nameStart, '\\', (size_t)(t.nameEnd - t.nameStart)) != nullptr;
        } else {
            t.type = kCssDelim;
            t.delim = '#';
            ++pos_;
        }
    } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '{' || c == '}' || c == ',' ||
               c == ':' || c == ';') {
        static const struct {
            char c;
            CssTokenType type;
        } kSingles[] = {{'(', kCssOpenParen},   {')', kCssCloseParen}, {'[', kCssOpenSquare},
                        {']', kCssCloseSquare}, {'{', kCssOpenBrace},  {'}', kCssCloseBrace},
                        {',', kCssComma},       {':', kCssColon},      {';', kCssSemicolon}};
        for (const auto &s : kSingles)
            if (s.c == c) t.type = s.type;
        ++pos_;
    } else if (startsNumber(pos_)) {
        consumeNumber(t);
    } else if (c == '-' && at(pos_ + 1) == '-' && at(pos_ + 2) == '>') {
        // Must be tested before identifiers, since startsIdentifier accepts "--" and would take
        // "-->" as a name.
        t.type = kCssCdc;
        pos_ += 3;
    } else if (c == '<' && at(pos_ + 1) == '!' && at(pos_ + 2) == '-' && at(pos_ + 3) == '-') {
        t.type = kCssCdo;
        pos_ += 4;
    } else if (c == '@' && startsIdentifier(pos_ + 1)) {
        t.type = kCssAtKeyword;
        t.nameStart = pos_ + 1;
        pos_ = consumeName(pos_ + 1);
        t.nameEnd = pos_;
    } else if (startsIdentifier(pos_)) {
        consumeIdentLike(t);
    } else {
        t.type = kCssDelim;
        t.delim = (char)c;
        ++pos_;
    }
    t.end = pos_;
    return t;
}

// Writes the token's name span with escapes resolved and a terminator added. With no capacity out
// is left untouched.
bool CssTokenizer::decode(const CssToken &t, char *out, size_t capacity) const {
    if (capacity == 0) return false;
    size_t o = 0;
    int32_t i = t.nameStart;
    while (i < t.nameEnd) {
        char utf[4];
        size_t n;
        int c = (unsigned char)s_[i];
        if (c == '\\' && i + 1 < t.nameEnd) {
            int d = (unsigned char)s_[i + 1];
            if (isNewline(d)) {  // an escaped newline in a string is dropped
                i += (d == '\r' && i + 2 < t.nameEnd && s_[i + 2] == '\n') ? 3 : 2;
                continue;
            }
            int32_t e = skipEscape(i);
            if (e > t.nameEnd) e = t.nameEnd;
            if (isHex(d)) {
                uint32_t cp = 0;
                // skipEscape admits at most six digits, so cp cannot overflow; the isHex test
                // stops before the swallowed whitespace.
                for (int32_t k = i + 1; k < e && isHex((unsigned char)s_[k]); ++k)
                    cp = cp * 16 + (uint32_t)hexValue((unsigned char)s_[k]);
                n = putUtf8(utf, cp);
            } else {
                // For an escaped multibyte character this copies just the lead byte; its remaining
                // bytes follow as ordinary ones.
                utf[0] = (char)d;
                n = 1;
            }
            i = e;
        } else {
            utf[0] = (char)(c == 0 ? '?' : c);
            n = 1;
            ++i;
        }
        // The + 1 reserves the terminator: capacity 4 holds "abc" but not "abcd". A name that does
        // not fit yields an empty string, not a cut one.
        if (o + n + 1 > capacity) {
            out[0] = 0;
            return false;
        }
        memcpy(out + o, utf, n);
        o += n;
    }
    out[o] = 0;
    return true;
}

// Folds ASCII letters only, and other bytes must match exactly. Both pointers need n readable
// bytes.
bool cssEqualFold(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = (char)(x | 0x20);
        if (y >= 'A' && y <= 'Z') y = (char)(y | 0x20);
        if (x != y) return false;
    }
    return true;
}

bool cssNameIs(const CssTokenizer &tokens, const CssToken &t, const char *word) {
    size_t n = strlen(word);
    // Comparing lengths first rules out prefixes and keeps the comparison within both texts. The
    // span is raw, so a name spelled with escapes does not match its plain form.
    if ((size_t)(t.nameEnd - t.nameStart) != n) return false;
    return cssEqualFold(tokens.text() + t.nameStart, word, n);
}

}  // namespace tessel
