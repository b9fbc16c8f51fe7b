// The host-service entries the player installs into each document's View.
#pragma once

#include <cstdint>

#include "document/hostservices.h"

namespace tessel {

class Document;

// Installs open, close, read, drawText, base64 and free for the document.
void installResourceServices(Document *document);
// Installs the background hook (only when the host gave a callback).
void installBackgroundHook(Document *document);
// Without a host callback the player paints the background itself again
// (a hook left installed would paint nothing and leave old frames behind).
void removeBackgroundHook(Document *document);

// The entries themselves. The resource user data is the Document, so that
// every document resolves against its own folder even when it is not the
// current one.
void *openResource(const char16_t *path, int32_t mode, void *document, int32_t streamFlag);
void closeResource(void *handle, void *document, int32_t streamFlag);
int32_t readResource(int32_t consumed, const char **text, int32_t *capacity, void *document);
void backgroundHook(int32_t left, int32_t top, int32_t right, int32_t bottom, void *document);

}  // namespace tessel
