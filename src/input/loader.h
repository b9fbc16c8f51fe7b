// Loading a document file into its Document's View.
#pragma once

#include <cstdint>

namespace tessel {

class Document;

// Splits off a fragment, records the folder, creates the View and loads the
// file. The caller's path is never written to. True on success.
bool loadDocument(Document *document, const char16_t *path);

}  // namespace tessel
