// Loading a document file into its Document's View.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

class Document;

// Splits off a fragment, records the folder, creates the View and loads the
// file. The caller's path is never written to. True on success.
bool loadDocument(Document *document, const char16_t *path);

// The first n units of a UTF-16 string as NUL-terminated UTF-8 (a lone
// surrogate becomes U+FFFD), from allocate(); null when memory runs out.
char *utf16ToUtf8(const char16_t *s, size_t n);

enum ConditionKind : int32_t {
    kConditionFeatures = 0,
    kConditionExtensions = 1,
    kConditionLanguages = 2,
};
// The answers to requiredFeatures (0), requiredExtensions (1) and
// systemLanguage (2): 1 when the value passes, 0 when not. An empty value
// fails.
int32_t testConditional(int32_t kind, const char *text);

}  // namespace tessel
