// Loading a document file into its Document's View.
#pragma once

#include <cstdint>

namespace tessel {

class Document;

// Splits off a fragment, records the folder, creates the View and loads the
// file. The caller's path is never written to. True on success.
bool loadDocument(Document *document, const char16_t *path);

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
