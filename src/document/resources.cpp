/*
 * Serves a view's requests for files and base64 through entries registered with setHostService.
 * The open, close and read entries share one DocumentFiles, which holds the folder that references
 * resolve against and a single reusable stream. A plain open returns a file handle of its own,
 * while a streamed resource must be opened before readResource can deliver text and closed before
 * another can start.
 */
#include "document/resources.h"

#include <new>

#include "xml/stream.h"
#include "document/view.h"
#include "platform/platform.h"

namespace tessel {

void *openResource(const char16_t *path, int32_t mode, void *userData, int32_t streamFlag) {
    (void)mode;  // resources are only ever read
    DocumentFiles *d = static_cast<DocumentFiles *>(userData);
    if (d == nullptr || path == nullptr) return nullptr;
    char16_t *resolved = resolvePath(path, d->folder);
    if (resolved == nullptr) return nullptr;
    void *handle = nullptr;
    if (!streamFlag) {
        handle = openFile(resolved, kFileRead);
    } else {
        // Made at the first streamed open and kept for later ones; its file member, not the
        // pointer, tells whether it is in use.
        if (d->stream == nullptr) d->stream = new ResourceStream();
        // One streamed resource at a time: a nested open fails cleanly.
        if (d->stream != nullptr && d->stream->file == nullptr)
            handle = openStream(d->stream, resolved);
    }
    release(resolved);
    return handle;
}

void closeResource(void *handle, void *userData, int32_t streamFlag) {
    DocumentFiles *d = static_cast<DocumentFiles *>(userData);
    if (handle == nullptr || d == nullptr) return;
    if (!streamFlag)
        closeFile(static_cast<FileHandle *>(handle));
    else if (d->stream != nullptr)
        closeStream(d->stream);  // a restart may have reopened it under a new handle
}

int32_t readResource(int32_t consumed, const char **text, int32_t *capacity, void *userData) {
    DocumentFiles *d = static_cast<DocumentFiles *>(userData);
    if (d == nullptr || d->stream == nullptr || d->stream->file == nullptr || text == nullptr ||
        capacity == nullptr)
        return -1;
    char *window = nullptr;
    // A negative consumed is a signal, not a count: readStream gets 0 and a true flag instead.
    int32_t result =
        readStream(d->stream, consumed < 0 ? 0 : consumed, consumed < 0, &window, capacity);
    *text = window;
    return result;
}

void installResourceServices(View *v, DocumentFiles *files) {
    if (v == nullptr) return;
    // These three entries cast userData back to this pointer, so files must stay valid as long as
    // the view can call them.
    setHostService(v, kServiceOpen, reinterpret_cast<void *>(&openResource), files);
    setHostService(v, kServiceClose, reinterpret_cast<void *>(&closeResource), files);
    setHostService(v, kServiceRead, reinterpret_cast<void *>(&readResource), files);
    setHostService(v, kServiceBase64, reinterpret_cast<void *>(&base64Codec), nullptr);
    setHostService(v, kServiceFree, reinterpret_cast<void *>(&base64Free), nullptr);
}

}  // namespace tessel
