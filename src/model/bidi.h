// Bidirectional text on one line: the embedding level of each character by
// the Unicode bidirectional algorithm (weak and neutral types, implicit
// levels, trailing white space), with the explicit embeddings and overrides
// coming from the `direction` and `unicode-bidi` properties of the spans
// rather than from formatting characters (LRE, RLO and the isolates are
// ignored; LRM and RLM count as strong characters).
#pragma once

#include <cstdint>

namespace tessel {

enum BidiClass : uint8_t {
    kBidiL,
    kBidiR,
    kBidiAL,
    kBidiEN,
    kBidiES,
    kBidiET,
    kBidiAN,
    kBidiCS,
    kBidiNSM,
    kBidiBN,
    kBidiB,
    kBidiS,
    kBidiWS,
    kBidiON,
};

// The bidirectional class of a code point (L for those the table leaves out).
BidiClass bidiClassOf(uint32_t c);

// direction: 1 ltr, 2 rtl (0 for another word). unicode-bidi: 1 normal,
// 2 embed (isolate is taken as embed), 3 bidi-override (isolate-override
// too; plaintext as normal).
int parseDirection(const char *text);
int parseUnicodeBidi(const char *text);

// Deepest embedding level; deeper embeddings keep their parent's level.
constexpr uint8_t kMaxBidiLevel = 125;

// The level an embedding (rtl: the next odd one, else the next even one)
// opens over `level`, or `level` itself past kMaxBidiLevel.
uint8_t bidiEmbeddingLevel(uint8_t level, bool rtl);

// Resolves the levels of `count` characters of one line: `levels` holds
// each character's explicit embedding level on entry (paragraph level for
// characters outside any embedding) and receives its resolved level;
// `overrides` (null for none) holds 0, or 1 / 2 for a character whose
// direction an override forces to left-to-right / right-to-left.
// `scratch` is `count` bytes the function may use.
void resolveBidiLevels(const uint32_t *chars, int32_t count, uint8_t paragraphLevel,
                       const uint8_t *overrides, uint8_t *levels, uint8_t *scratch);

// Visual order of `count` runs of the given levels (rule L2): `order`
// receives the run indices left to right.
void bidiVisualOrder(const uint8_t *levels, int32_t count, int32_t *order);

}  // namespace tessel
