/*
 * Decides whether a conditional-processing value passes. testConditional cuts the text at
 * separators and hands the tokens to the check for the given kind. The checks take a pointer and a
 * length, because a token sits inside the longer text without a terminator of its own. A feature
 * or extension list fails at the first token that does not match, while a language list passes at
 * the first that does.
 */
#include "model/conditions.h"

#include <cstring>

namespace tessel {

namespace {
// The SVG 1.1 features Tessel draws whole: not the filters, colour
// profiles, cursors, text on paths and references (Text), clip and
// overflow (ViewportAttribute), scripting and its DOM, nor the aggregates
// that include them.
const char *const kFeatures11[] = {
    "CoreAttribute",
    "Structure",
    "BasicStructure",
    "Style",
    "PaintAttribute",
    "BasicPaintAttribute",
    "OpacityAttribute",
    "GraphicsAttribute",
    "BasicGraphicsAttribute",
    "Marker",
    "Gradient",
    "Pattern",
    "Clip",
    "BasicClip",
    "Mask",
    "View",
    "Hyperlinking",
    "XlinkAttribute",
    "ConditionalProcessing",
    "Shape",
    "Image",
    "BasicText",
    "Font",
    "BasicFont",
    "Animation",
    "Extensibility",
    "base",
    "all",
};
const char kPrefix11[] = "http://www.w3.org/TR/SVG11/feature#";
const char kPrefix10[] = "org.w3c.svg.";

bool sameToken(const char *token, size_t length, const char *word) {
    return std::strlen(word) == length && std::memcmp(token, word, length) == 0;
}

bool featureSupported(const char *t, size_t n) {
    // sizeof counts the terminator, hence the - 1; this works only while the prefixes are arrays,
    // not pointers.
    size_t p11 = sizeof(kPrefix11) - 1, p10 = sizeof(kPrefix10) - 1;
    // The strict > leaves at least one byte after the prefix, so a bare prefix matches nothing.
    if (n > p11 && std::memcmp(t, kPrefix11, p11) == 0) {
        for (const char *name : kFeatures11)
            if (sameToken(t + p11, n - p11, name)) return true;
        return false;
    }
    if (n > p10 && std::memcmp(t, kPrefix10, p10) == 0)
        return sameToken(t + p10, n - p10, "static") || sameToken(t + p10, n - p10, "animation");
    return false;
}

// "en" itself, or a tag that starts with "en-".
bool languageSupported(const char *t, size_t n) {
    // Testing n == 2 first keeps t[2] from being read past the tag: "en-US" passes, "eng" does
    // not.
    return n >= 2 && t[0] == 'e' && t[1] == 'n' && (n == 2 || t[2] == '-');
}
}  // namespace

int32_t testConditional(int32_t kind, const char *text) {
    if (text == nullptr || kind < kConditionFeatures || kind > kConditionLanguages) return 0;
    auto separator = [kind](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' ||
               (kind == kConditionLanguages && c == ',');
    };
    bool any = false;
    for (const char *p = text;;) {
        while (*p && separator(*p)) ++p;
        if (*p == 0) break;
        const char *start = p;
        while (*p && !separator(*p)) ++p;
        size_t n = (size_t)(p - start);
        // Stays false for an empty or separators-only value, which therefore fails for features
        // and extensions too.
        any = true;
        switch (kind) {
            case kConditionFeatures:
                if (!featureSupported(start, n)) return 0;
                break;
            case kConditionExtensions:
                if (!sameToken(start, n, "none")) return 0;
                break;
            default:
                if (languageSupported(start, n)) return 1;
                break;
        }
    }
    // A language list that gets here had no match; the other kinds had no mismatch.
    return any && kind != kConditionLanguages ? 1 : 0;
}

}  // namespace tessel
