// The CSS tokenizer: turns style sheet text into the tokens of CSS Syntax
// Level 3 (comments dropped, escapes recognised, bad strings and bad urls
// reported as such), reading bytes; UTF-8 sequences count as name
// characters. Tokens point into the text; names and strings with escapes
// are decoded on request.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

enum CssTokenType : uint8_t {
    kCssEnd,
    kCssIdent,
    kCssFunction,   // the name, with the '(' consumed
    kCssAtKeyword,  // the name after '@'
    kCssHash,       // the name after '#'; idHash when it is a valid identifier
    kCssString,     // the content between the quotes
    kCssBadString,
    kCssUrl,  // the content of an unquoted url( )
    kCssBadUrl,
    kCssDelim,
    kCssNumber,
    kCssPercentage,
    kCssDimension,  // the unit is the name
    kCssWhitespace,
    kCssCdo,
    kCssCdc,
    kCssColon,
    kCssSemicolon,
    kCssComma,
    kCssOpenSquare,
    kCssCloseSquare,
    kCssOpenParen,
    kCssCloseParen,
    kCssOpenBrace,
    kCssCloseBrace,
};

struct CssToken {
    CssTokenType type = kCssEnd;
    bool idHash = false;
    bool escaped = false;  // the name or string contains escapes
    char delim = 0;
    int32_t start = 0, end = 0;          // the whole token in the text
    int32_t nameStart = 0, nameEnd = 0;  // name, string or url content, unit
    // Numbers in thousandths, saturating at +-1e15 (the model uses no
    // floating point).
    int64_t milli = 0;
};

class CssTokenizer {
public:
    // Tokens of text[start, length); start must be where a token begins.
    CssTokenizer(const char *text, int32_t length, int32_t start = 0)
        : s_(text), n_(length), pos_(start) {}
    // The next token; kCssEnd at the end of the text.
    CssToken next();
    int32_t position() const { return pos_; }
    const char *text() const { return s_; }

    // The token's name or content with escapes replaced, NUL-terminated in
    // `out`; false (and empty) when it does not fit in `capacity` bytes.
    bool decode(const CssToken &t, char *out, size_t capacity) const;

private:
    int at(int32_t i) const { return i >= 0 && i < n_ ? (unsigned char)s_[i] : -1; }
    bool validEscape(int32_t i) const;
    bool startsIdentifier(int32_t i) const;
    bool startsNumber(int32_t i) const;
    int32_t skipEscape(int32_t i) const;  // from the backslash; returns the end
    int32_t consumeName(int32_t i) const;
    void consumeNumber(CssToken &t);
    void consumeIdentLike(CssToken &t);
    void consumeString(CssToken &t, int quote);
    void consumeUrl(CssToken &t);

    const char *s_;
    int32_t n_;
    int32_t pos_ = 0;
};

// ASCII case-insensitive comparison of n bytes.
bool cssEqualFold(const char *a, const char *b, size_t n);
// ASCII case-insensitive comparison of the token's raw name with `word`.
bool cssNameIs(const CssTokenizer &tokens, const CssToken &t, const char *word);

}  // namespace tessel
