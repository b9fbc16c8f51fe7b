/*
 * Resolves bidirectional levels for one line of code points and turns the levels of its runs into
 * a left-to-right order. Each code point gets a class from a sorted range table; the line is then
 * cut into stretches of equal explicit level, and the weak, neutral and implicit rules rewrite the
 * classes in place before the final levels are stored over the explicit ones. A last pass puts
 * white space and separators back to the paragraph's level, going by the characters and not the
 * rewritten classes. Working memory comes from the caller and nothing is kept between calls, but
 * the order of the passes matters, as each relies on classes the earlier ones have removed.
 */
#include "model/bidi.h"

#include "model/text_scan.h"
#include "platform/fonts.h"

namespace tessel {

namespace {

// Both ends are inclusive, so a single code point is a row with `first` equal to `last`.
struct ClassRange {
    uint32_t first, last;
    BidiClass cls;
};

// Every range whose class is not L, in order. Nonspacing marks outside the
// right-to-left blocks come from the general category instead.
constexpr ClassRange kRanges[] = {
    {0x0000, 0x0008, kBidiBN},   {0x0009, 0x0009, kBidiS},    {0x000a, 0x000a, kBidiB},
    {0x000b, 0x000b, kBidiS},    {0x000c, 0x000c, kBidiWS},   {0x000d, 0x000d, kBidiB},
    {0x000e, 0x001b, kBidiBN},   {0x001c, 0x001e, kBidiB},    {0x001f, 0x001f, kBidiS},
    {0x0020, 0x0020, kBidiWS},   {0x0021, 0x0022, kBidiON},   {0x0023, 0x0025, kBidiET},
    {0x0026, 0x002a, kBidiON},   {0x002b, 0x002b, kBidiES},   {0x002c, 0x002c, kBidiCS},
    {0x002d, 0x002d, kBidiES},   {0x002e, 0x002f, kBidiCS},   {0x0030, 0x0039, kBidiEN},
    {0x003a, 0x003a, kBidiCS},   {0x003b, 0x0040, kBidiON},   {0x005b, 0x0060, kBidiON},
    {0x007b, 0x007e, kBidiON},   {0x007f, 0x0084, kBidiBN},   {0x0085, 0x0085, kBidiB},
    {0x0086, 0x009f, kBidiBN},   {0x00a0, 0x00a0, kBidiCS},   {0x00a1, 0x00a1, kBidiON},
    {0x00a2, 0x00a5, kBidiET},   {0x00a6, 0x00a9, kBidiON},   {0x00ab, 0x00ac, kBidiON},
    {0x00ad, 0x00ad, kBidiBN},   {0x00ae, 0x00af, kBidiON},   {0x00b0, 0x00b1, kBidiET},
    {0x00b2, 0x00b3, kBidiEN},   {0x00b4, 0x00b4, kBidiON},   {0x00b6, 0x00b8, kBidiON},
    {0x00b9, 0x00b9, kBidiEN},   {0x00bb, 0x00bf, kBidiON},   {0x00d7, 0x00d7, kBidiON},
    {0x00f7, 0x00f7, kBidiON},   {0x02b9, 0x02ba, kBidiON},   {0x02c2, 0x02cf, kBidiON},
    {0x02d2, 0x02df, kBidiON},   {0x02e5, 0x02ed, kBidiON},   {0x02ef, 0x02ff, kBidiON},
    {0x0374, 0x0375, kBidiON},   {0x037e, 0x037e, kBidiON},   {0x0384, 0x0385, kBidiON},
    {0x0387, 0x0387, kBidiON},   {0x03f6, 0x03f6, kBidiON},   {0x058a, 0x058a, kBidiON},
    {0x058d, 0x058e, kBidiON},   {0x058f, 0x058f, kBidiET},   {0x0590, 0x0590, kBidiR},
    {0x0591, 0x05bd, kBidiNSM},  {0x05be, 0x05be, kBidiR},    {0x05bf, 0x05bf, kBidiNSM},
    {0x05c0, 0x05c0, kBidiR},    {0x05c1, 0x05c2, kBidiNSM},  {0x05c3, 0x05c3, kBidiR},
    {0x05c4, 0x05c5, kBidiNSM},  {0x05c6, 0x05c6, kBidiR},    {0x05c7, 0x05c7, kBidiNSM},
    {0x05c8, 0x05ff, kBidiR},    {0x0600, 0x0605, kBidiAN},   {0x0606, 0x0607, kBidiON},
    {0x0608, 0x0608, kBidiAL},   {0x0609, 0x060a, kBidiET},   {0x060b, 0x060b, kBidiAL},
    {0x060c, 0x060c, kBidiCS},   {0x060d, 0x060d, kBidiAL},   {0x060e, 0x060f, kBidiON},
    {0x0610, 0x061a, kBidiNSM},  {0x061b, 0x064a, kBidiAL},   {0x064b, 0x065f, kBidiNSM},
    {0x0660, 0x0669, kBidiAN},   {0x066a, 0x066a, kBidiET},   {0x066b, 0x066c, kBidiAN},
    {0x066d, 0x066f, kBidiAL},   {0x0670, 0x0670, kBidiNSM},  {0x0671, 0x06d5, kBidiAL},
    {0x06d6, 0x06dc, kBidiNSM},  {0x06dd, 0x06dd, kBidiAN},   {0x06de, 0x06de, kBidiON},
    {0x06df, 0x06e4, kBidiNSM},  {0x06e5, 0x06e6, kBidiAL},   {0x06e7, 0x06e8, kBidiNSM},
    {0x06e9, 0x06e9, kBidiON},   {0x06ea, 0x06ed, kBidiNSM},  {0x06ee, 0x06ef, kBidiAL},
    {0x06f0, 0x06f9, kBidiEN},   {0x06fa, 0x0710, kBidiAL},   {0x0711, 0x0711, kBidiNSM},
    {0x0712, 0x072f, kBidiAL},   {0x0730, 0x074a, kBidiNSM},  {0x074b, 0x07a5, kBidiAL},
    {0x07a6, 0x07b0, kBidiNSM},  {0x07b1, 0x07bf, kBidiAL},   {0x07c0, 0x07ea, kBidiR},
    {0x07eb, 0x07f3, kBidiNSM},  {0x07f4, 0x07f5, kBidiR},    {0x07f6, 0x07f9, kBidiON},
    {0x07fa, 0x07fc, kBidiR},    {0x07fd, 0x07fd, kBidiNSM},  {0x07fe, 0x07ff, kBidiET},
    {0x0800, 0x0815, kBidiR},    {0x0816, 0x082d, kBidiNSM},  {0x082e, 0x0858, kBidiR},
    {0x0859, 0x085b, kBidiNSM},  {0x085c, 0x085f, kBidiR},    {0x0860, 0x0897, kBidiAL},
    {0x0898, 0x089f, kBidiNSM},  {0x08a0, 0x08c9, kBidiAL},   {0x08ca, 0x08e1, kBidiNSM},
    {0x08e2, 0x08e2, kBidiAN},   {0x08e3, 0x08ff, kBidiNSM},  {0x1680, 0x1680, kBidiWS},
    {0x180e, 0x180e, kBidiBN},   {0x2000, 0x200a, kBidiWS},   {0x200b, 0x200d, kBidiBN},
    {0x200f, 0x200f, kBidiR},    {0x2010, 0x2027, kBidiON},   {0x2028, 0x2028, kBidiWS},
    {0x2029, 0x2029, kBidiB},    {0x202a, 0x202e, kBidiBN},   {0x202f, 0x202f, kBidiCS},
    {0x2030, 0x2034, kBidiET},   {0x2035, 0x2043, kBidiON},   {0x2044, 0x2044, kBidiCS},
    {0x2045, 0x205e, kBidiON},   {0x205f, 0x205f, kBidiWS},   {0x2060, 0x206f, kBidiBN},
    {0x2070, 0x2070, kBidiEN},   {0x2074, 0x2079, kBidiEN},   {0x207a, 0x207b, kBidiES},
    {0x207c, 0x207e, kBidiON},   {0x2080, 0x2089, kBidiEN},   {0x208a, 0x208b, kBidiES},
    {0x208c, 0x208e, kBidiON},   {0x20a0, 0x20cf, kBidiET},   {0x2100, 0x2101, kBidiON},
    {0x2103, 0x2106, kBidiON},   {0x2108, 0x2109, kBidiON},   {0x2114, 0x2114, kBidiON},
    {0x2116, 0x2118, kBidiON},   {0x211e, 0x2123, kBidiON},   {0x2125, 0x2125, kBidiON},
    {0x2127, 0x2127, kBidiON},   {0x2129, 0x2129, kBidiON},   {0x212e, 0x212e, kBidiET},
    {0x213a, 0x213b, kBidiON},   {0x2140, 0x2144, kBidiON},   {0x214a, 0x214d, kBidiON},
    {0x2150, 0x215f, kBidiON},   {0x2189, 0x218b, kBidiON},   {0x2190, 0x2211, kBidiON},
    {0x2212, 0x2212, kBidiES},   {0x2213, 0x2213, kBidiET},   {0x2214, 0x2335, kBidiON},
    {0x237b, 0x2394, kBidiON},   {0x2396, 0x2487, kBidiON},   {0x2488, 0x249b, kBidiEN},
    {0x24ea, 0x26ab, kBidiON},   {0x26ad, 0x27ff, kBidiON},   {0x2900, 0x2b73, kBidiON},
    {0x2b76, 0x2bff, kBidiON},   {0x2ce5, 0x2cea, kBidiON},   {0x2cf9, 0x2cff, kBidiON},
    {0x2e00, 0x2e7f, kBidiON},   {0x2e80, 0x2fff, kBidiON},   {0x3000, 0x3000, kBidiWS},
    {0x3001, 0x3004, kBidiON},   {0x3008, 0x3020, kBidiON},   {0x3030, 0x3030, kBidiON},
    {0x303d, 0x303f, kBidiON},   {0x309b, 0x309c, kBidiON},   {0x30a0, 0x30a0, kBidiON},
    {0x30fb, 0x30fb, kBidiON},   {0xa4d0, 0xa4ff, kBidiL},    {0xfb1d, 0xfb1d, kBidiR},
    {0xfb1e, 0xfb1e, kBidiNSM},  {0xfb1f, 0xfb28, kBidiR},    {0xfb29, 0xfb29, kBidiES},
    {0xfb2a, 0xfb4f, kBidiR},    {0xfb50, 0xfd3d, kBidiAL},   {0xfd3e, 0xfd4f, kBidiON},
    {0xfd50, 0xfdcf, kBidiAL},   {0xfdf0, 0xfdfc, kBidiAL},   {0xfdfd, 0xfdff, kBidiON},
    {0xfe00, 0xfe0f, kBidiNSM},  {0xfe10, 0xfe19, kBidiON},   {0xfe20, 0xfe2f, kBidiNSM},
    {0xfe30, 0xfe4f, kBidiON},   {0xfe50, 0xfe50, kBidiCS},   {0xfe51, 0xfe51, kBidiON},
    {0xfe52, 0xfe52, kBidiCS},   {0xfe54, 0xfe54, kBidiON},   {0xfe55, 0xfe55, kBidiCS},
    {0xfe56, 0xfe5e, kBidiON},   {0xfe5f, 0xfe5f, kBidiET},   {0xfe60, 0xfe61, kBidiON},
    {0xfe62, 0xfe63, kBidiES},   {0xfe64, 0xfe68, kBidiON},   {0xfe69, 0xfe6a, kBidiET},
    {0xfe6b, 0xfe6b, kBidiON},   {0xfe70, 0xfefe, kBidiAL},   {0xfeff, 0xfeff, kBidiBN},
    {0xff01, 0xff02, kBidiON},   {0xff03, 0xff05, kBidiET},   {0xff06, 0xff0a, kBidiON},
    {0xff0b, 0xff0b, kBidiES},   {0xff0c, 0xff0c, kBidiCS},   {0xff0d, 0xff0d, kBidiES},
    {0xff0e, 0xff0f, kBidiCS},   {0xff10, 0xff19, kBidiEN},   {0xff1a, 0xff1a, kBidiCS},
    {0xff1b, 0xff20, kBidiON},   {0xff3b, 0xff40, kBidiON},   {0xff5b, 0xff65, kBidiON},
    {0xffe0, 0xffe1, kBidiET},   {0xffe2, 0xffe4, kBidiON},   {0xffe5, 0xffe6, kBidiET},
    {0xffe8, 0xffee, kBidiON},   {0xfff9, 0xfffd, kBidiON},   {0x10800, 0x10cff, kBidiR},
    {0x10d00, 0x10d3f, kBidiAL}, {0x10d40, 0x10e5f, kBidiR},  {0x10e60, 0x10e7e, kBidiAN},
    {0x10e7f, 0x10eff, kBidiR},  {0x10f00, 0x10f2f, kBidiR},  {0x10f30, 0x10f6f, kBidiAL},
    {0x10f70, 0x10fff, kBidiR},  {0x1d7ce, 0x1d7ff, kBidiEN}, {0x1e800, 0x1ec6f, kBidiR},
    {0x1ec70, 0x1ecbf, kBidiAL}, {0x1ecc0, 0x1ecff, kBidiR},  {0x1ed00, 0x1ed4f, kBidiAL},
    {0x1ed50, 0x1edff, kBidiR},  {0x1ee00, 0x1eeff, kBidiAL}, {0x1ef00, 0x1efff, kBidiR},
    {0x1f000, 0x1f0ff, kBidiON}, {0x1f100, 0x1f10a, kBidiEN}, {0x1f300, 0x1faff, kBidiON},
    {0xe0001, 0xe007f, kBidiBN},
};

// bidiClassOf halves this table, which works only if rows ascend and do not overlap. Neighbours
// may touch (a row ending at 0x0008, the next starting at 0x0009) but may not share a code point.
// Gaps are allowed and carry meaning: they fall through to the mark test and then to L.
constexpr bool rangesAreOrdered() {
    for (size_t i = 0; i < sizeof kRanges / sizeof kRanges[0]; ++i) {
        if (kRanges[i].first > kRanges[i].last) return false;
        if (i > 0 && kRanges[i].first <= kRanges[i - 1].last) return false;
    }
    return true;
}
// Checked while compiling, so a row added in the wrong place stops the build instead of giving
// some characters a wrong class.
static_assert(rangesAreOrdered(), "bidi class ranges out of order");

bool strong(uint8_t cls) { return cls == kBidiL || cls == kBidiR || cls == kBidiAL; }
// ES, ET, CS, NSM and BN are left out because resolveRun has replaced them all by the time it
// asks.
bool neutral(uint8_t cls) {
    return cls == kBidiB || cls == kBidiS || cls == kBidiWS || cls == kBidiON;
}
// The direction a resolved type counts as for the neutral rules.
uint8_t directionOf(uint8_t cls) {
    // Numbers count as R here even though they keep their own class for the level step. After the
    // weak rules a neutral's neighbour is L, R, EN or AN, so resolveRun does not reach the ON
    // result.
    return cls == kBidiL                                       ? kBidiL
           : (cls == kBidiEN || cls == kBidiAN || strong(cls)) ? kBidiR
                                                               : kBidiON;
}

// Rules W1-W7, N1-N2 and I1-I2 over one level run [from, to) of `types`.
void resolveRun(uint8_t *types, int32_t from, int32_t to, uint8_t level, uint8_t sos, uint8_t eos,
                uint8_t *levels) {
    // W1: marks (and the characters X9 would remove) take the type before.
    uint8_t previous = sos;
    // `previous` is read back after the replacement, so a whole chain of marks copies its base: AL
    // NSM NSM becomes AL AL AL. A mark that opens the run takes `sos`.
    for (int32_t i = from; i < to; ++i) {
        if (types[i] == kBidiNSM || types[i] == kBidiBN) types[i] = previous;
        previous = types[i];
    }
    // W2, W3: European digits after Arabic letters are Arabic; AL is R.
    uint8_t lastStrong = sos;
    // The order of the three tests matters. `lastStrong` must record AL before the same element is
    // rewritten to R, or the digits after it would not be seen as following Arabic: AL EN ends as
    // R AN, while R EN stays R EN.
    for (int32_t i = from; i < to; ++i) {
        uint8_t &t = types[i];
        if (t == kBidiEN && lastStrong == kBidiAL) t = kBidiAN;
        if (strong(t)) lastStrong = t;
        if (t == kBidiAL) t = kBidiR;
    }
    // W4: one separator between two numbers of its kind joins them.
    for (int32_t i = from + 1; i + 1 < to; ++i) {
        // The left neighbour may have been changed by the step before, the right one has not. The
        // loop bounds keep both inside the run, so a separator at either edge is not joined. EN CS
        // EN becomes three EN, but in EN CS CS EN each separator has another beside it and both
        // stay.
        uint8_t a = types[i - 1], b = types[i + 1];
        if (types[i] == kBidiES && a == kBidiEN && b == kBidiEN) types[i] = kBidiEN;
        if (types[i] == kBidiCS && a == b && (a == kBidiEN || a == kBidiAN)) types[i] = a;
    }
    // W5: terminators next to European numbers are part of them.
    for (int32_t i = from; i < to;) {
        if (types[i] != kBidiET) {
            ++i;
            continue;
        }
        // The whole stretch of terminators is decided at once, since a number on either side
        // claims all of it: ET ET EN becomes EN EN EN. An AN neighbour does not count.
        int32_t end = i;
        while (end < to && types[end] == kBidiET) ++end;
        bool number = (i > from && types[i - 1] == kBidiEN) || (end < to && types[end] == kBidiEN);
        if (number)
            for (int32_t k = i; k < end; ++k) types[k] = kBidiEN;
        i = end;
    }
    // W6, W7.
    lastStrong = sos;
    // Separators and terminators that joined no number become plain neutrals here, ready for the
    // next loop. Only L and R can be the last strong type now, as AL is already gone. A number
    // after L turns into L, so at an even level it stays at that level instead of rising by two.
    for (int32_t i = from; i < to; ++i) {
        uint8_t &t = types[i];
        if (t == kBidiES || t == kBidiET || t == kBidiCS) t = kBidiON;
        if (t == kBidiEN && lastStrong == kBidiL) t = kBidiL;
        if (t == kBidiL || t == kBidiR) lastStrong = t;
    }
    // N1, N2: neutrals between two of one direction take it, others the
    // embedding's.
    const uint8_t embedding = (level & 1) ? kBidiR : kBidiL;
    for (int32_t i = from; i < to;) {
        if (!neutral(types[i])) {
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < to && neutral(types[end])) ++end;
        // Past the edges of the run, `sos` and `eos` stand in for the missing neighbours. At level
        // 0, R WS EN gives the space R because the number counts as R, while L WS R has differing
        // sides and falls back to the embedding, L.
        uint8_t before = i > from ? directionOf(types[i - 1]) : sos;
        uint8_t after = end < to ? directionOf(types[end]) : eos;
        uint8_t resolved = before == after ? before : embedding;
        for (int32_t k = i; k < end; ++k) types[k] = resolved;
        i = end;
    }
    // I1, I2.
    for (int32_t i = from; i < to; ++i) {
        // The sum is kept in 32 bits and capped before it is narrowed. With explicit levels up to
        // 125 the highest results are 124 + 2 and 125 + 1, both 126, which is exactly the cap. At
        // an odd level R stays put; at an even level L does.
        uint8_t t = types[i];
        int32_t raised = level;
        if (!(level & 1))
            raised += t == kBidiR ? 1 : (t == kBidiAN || t == kBidiEN) ? 2 : 0;
        else if (t == kBidiL || t == kBidiEN || t == kBidiAN)
            raised += 1;
        levels[i] = (uint8_t)(raised > kMaxBidiLevel + 1 ? kMaxBidiLevel + 1 : raised);
    }
}

}  // namespace

BidiClass bidiClassOf(uint32_t c) {
    // These letters have no row in the table, so the search is skipped for them. The inner test
    // keeps out 0x5b to 0x60, which lie between the two cases and are ON.
    if (c >= 0x41 && c <= 0x7a && (c <= 0x5a || c >= 0x61)) return kBidiL;  // ASCII letters
    size_t lo = 0, hi = sizeof kRanges / sizeof kRanges[0];
    // The candidates are the half-open span [lo, hi); it becomes empty when `c` falls in a gap or
    // beyond the last row.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (c < kRanges[mid].first)
            hi = mid;
        else if (c > kRanges[mid].last)
            lo = mid + 1;
        else
            return kRanges[mid].cls;
    }
    // For example 0x0300 lies between the rows ending at 0x02ff and starting at 0x0374, so the
    // mark test decides its class.
    return isNonspacingMark(c) ? kBidiNSM : kBidiL;
}

int parseDirection(const char *text) {
    // Null is answered before the text is read, with the same 0 as an unknown word, so callers
    // cannot tell the two apart.
    if (!text) return 0;
    const char *p = skipWhitespace(text);
    if (keywordEquals(p, "ltr")) return 1;
    if (keywordEquals(p, "rtl")) return 2;
    return 0;
}

int parseUnicodeBidi(const char *text) {
    if (!text) return 0;
    const char *p = skipWhitespace(text);
    // Words sharing a result are indistinguishable afterwards: an isolate will affect its
    // surroundings just as an embedding does.
    if (keywordEquals(p, "normal") || keywordEquals(p, "plaintext")) return 1;
    if (keywordEquals(p, "embed") || keywordEquals(p, "isolate")) return 2;
    if (keywordEquals(p, "bidi-override") || keywordEquals(p, "isolate-override")) return 3;
    return 0;
}

uint8_t bidiEmbeddingLevel(uint8_t level, bool rtl) {
    // Both forms go strictly up: from 0 to 1 (rtl) or 2 (ltr), from 1 to 3 or 2. At 125 they give
    // 127 and 126, which still fit the byte and are refused, so 125 is returned. At 124 rtl may
    // still open 125, but ltr would need 126 and stays at 124.
    uint8_t next = rtl ? (uint8_t)((level + 1) | 1) : (uint8_t)((level + 2) & ~1);
    return next > kMaxBidiLevel ? level : next;
}

void resolveBidiLevels(const uint32_t *chars, int32_t count, uint8_t paragraphLevel,
                       const uint8_t *overrides, uint8_t *levels, uint8_t *scratch) {
    if (count <= 0) return;
    // resolveRun rewrites this buffer while it fills `levels`, so the two must not overlap.
    uint8_t *types = scratch;
    for (int32_t i = 0; i < count; ++i) {
        // A forced character enters as a strong type whatever it is, so digits and spaces under an
        // override skip the weak and neutral rules.
        uint8_t forced = overrides ? overrides[i] : 0;
        types[i] = forced == 1 ? kBidiL : forced == 2 ? kBidiR : bidiClassOf(chars[i]);
    }
    // L1 goes by the original types: trailing white space, and separators
    // with the white space before them, return to the paragraph's level.
    auto spacing = [](BidiClass c) { return c == kBidiWS || c == kBidiBN; };
    // Ends as the index of the first character of the closing white space: 2 for two letters and
    // two spaces, 0 for a line of spaces alone.
    int32_t trailing = count;
    while (trailing > 0) {
        BidiClass c = bidiClassOf(chars[trailing - 1]);
        if (!spacing(c) && c != kBidiS && c != kBidiB) break;
        --trailing;
    }
    uint8_t previousLevel = paragraphLevel;  // the explicit level of the run before
    for (int32_t from = 0; from < count;) {
        int32_t to = from + 1;
        while (to < count && levels[to] == levels[from]) ++to;
        uint8_t level = levels[from];
        uint8_t after = to < count ? levels[to] : paragraphLevel;
        // The boundary takes its direction from the higher of the two levels that meet there. With
        // paragraph level 0 and explicit levels 0 0 1 1 0, the middle run gets R on both sides,
        // and the first run starts with L and ends with R.
        uint8_t sos = ((level > previousLevel ? level : previousLevel) & 1) ? kBidiR : kBidiL;
        uint8_t eos = ((level > after ? level : after) & 1) ? kBidiR : kBidiL;
        // This overwrites the run's explicit levels. That is why `level` was copied out beforehand
        // and `previousLevel` is carried along instead of being read from levels[from - 1]; the
        // following runs are still untouched.
        resolveRun(types, from, to, level, sos, eos, levels);
        previousLevel = level;
        from = to;
    }
    // Must come after the runs are resolved, since resolveRun stores a level for every character
    // and would undo it.
    for (int32_t i = trailing; i < count; ++i) levels[i] = paragraphLevel;
    for (int32_t i = 0; i < trailing; ++i) {
        BidiClass c = bidiClassOf(chars[i]);
        if (c != kBidiS && c != kBidiB) continue;
        levels[i] = paragraphLevel;
        // Walks back over the spaces before the separator: in "a", two spaces, tab, "b", indices 1
        // to 3 return to the paragraph's level. It stops at an earlier separator, whose own spaces
        // have already been handled.
        for (int32_t k = i - 1; k >= 0 && spacing(bidiClassOf(chars[k])); --k)
            levels[k] = paragraphLevel;
    }
}

void bidiVisualOrder(const uint8_t *levels, int32_t count, int32_t *order) {
    // `lowestOdd` starts at 127, above the 126 that resolveRun can give. If no level is odd the
    // reversing loop does not run and the order stays 0, 1, 2 and so on.
    uint8_t highest = 0, lowestOdd = kMaxBidiLevel + 2;
    for (int32_t i = 0; i < count; ++i) {
        order[i] = i;
        if (levels[i] > highest) highest = levels[i];
        if ((levels[i] & 1) && levels[i] < lowestOdd) lowestOdd = levels[i];
    }
    // Each pass reverses every stretch at or above `level`, so nested runs are turned more than
    // once. Levels 1 2 2 1 0 give 0 2 1 3 4 after the pass for 2 and 3 1 2 0 4 after the pass for
    // 1: runs 1 and 2 read forwards again inside the reversed part.
    for (int32_t level = highest; level >= lowestOdd; --level)
        for (int32_t i = 0; i < count;) {
            // Levels are looked up through `order`, because earlier passes have already moved the
            // runs and a stretch is made of neighbours on screen.
            if (levels[order[i]] < level) {
                ++i;
                continue;
            }
            int32_t end = i;
            while (end < count && levels[order[end]] >= level) ++end;
            for (int32_t a = i, b = end - 1; a < b; ++a, --b) {
                int32_t swap = order[a];
                order[a] = order[b];
                order[b] = swap;
            }
            i = end;
        }
}

}  // namespace tessel
