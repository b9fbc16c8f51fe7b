// The resource entries of a document's host-service table: files and
// streamed resources read relative to the document's folder.
#pragma once

#include <cstdint>

#include "document/hostservices.h"

namespace tessel {

struct ResourceStream;
class View;

// Where a document's resources come from: the folder its references resolve
// against, and the stream its streamed resources are read through (made on
// first use). Kept per document, so that a document loading in the host's
// thread never shares a stream with another one's playback thread. Whoever
// holds it frees both.
struct DocumentFiles {
    char16_t *folder = nullptr;  // ends with '/'
    ResourceStream *stream = nullptr;
};

// Installs open, close, read, base64 and free into the view: the resource
// entries over `files`. Device text is drawn as outlines unless a host
// installs its own drawText entry (drawSystemText is one it may install).
void installResourceServices(View *view, DocumentFiles *files);

// The entries themselves; their user data is the DocumentFiles, so that
// every document resolves against its own folder even when it is not the
// current one.
void *openResource(const char16_t *path, int32_t mode, void *files, int32_t streamFlag);
void closeResource(void *handle, void *files, int32_t streamFlag);
int32_t readResource(int32_t consumed, const char **text, int32_t *capacity, void *files);

}  // namespace tessel
