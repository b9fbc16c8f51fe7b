#include "document/resources.h"

#include <new>

#include "api/player.h"
#include "xml/stream.h"
#include "document/view.h"
#include "platform/platform.h"
#include "document/devicefont.h"

namespace tessel {

void *openResource(const char16_t *path, int32_t mode, void *userData, int32_t streamFlag) {
    (void)mode;  // resources are only ever read
    Document *d = static_cast<Document *>(userData);
    if (d == nullptr || path == nullptr) return nullptr;
    char16_t *resolved = resolvePath(path, d->folder);
    if (resolved == nullptr) return nullptr;
    void *handle = nullptr;
    if (!streamFlag) {
        handle = openFile(resolved, kFileRead);
    } else {
        if (d->stream == nullptr) d->stream = new (std::nothrow) ResourceStream();
        // One streamed resource at a time: a nested open fails cleanly.
        if (d->stream != nullptr && d->stream->file == nullptr)
            handle = openStream(d->stream, resolved);
    }
    release(resolved);
    return handle;
}

void closeResource(void *handle, void *userData, int32_t streamFlag) {
    Document *d = static_cast<Document *>(userData);
    if (handle == nullptr || d == nullptr) return;
    if (!streamFlag)
        closeFile(static_cast<FileHandle *>(handle));
    else if (d->stream != nullptr)
        closeStream(d->stream);  // a restart may have reopened it under a new handle
}

int32_t readResource(int32_t consumed, const char **text, int32_t *capacity, void *userData) {
    Document *d = static_cast<Document *>(userData);
    if (d == nullptr || d->stream == nullptr || d->stream->file == nullptr || text == nullptr ||
        capacity == nullptr)
        return -1;
    char *window = nullptr;
    int32_t result = readStream(d->stream, consumed < 0 ? 0 : consumed, consumed < 0, &window,
                                capacity);
    *text = window;
    return result;
}

void backgroundHook(int32_t left, int32_t top, int32_t right, int32_t bottom, void *userData) {
    Document *d = static_cast<Document *>(userData);
    if (d == nullptr || d->display == nullptr || d->display->backgroundCallback == nullptr) return;
    int32_t rect[4] = {left, top, right - left, bottom - top};
    d->display->backgroundCallback(d->hostBufferInUse ? d->hostCopy : nullptr, rect,
                                   d->display->userData, d->display);
}

void installResourceServices(Document *d) {
    if (d == nullptr || d->view == nullptr) return;
    View *v = d->view;
    setHostService(v, kServiceOpen, reinterpret_cast<void *>(&openResource), d);
    setHostService(v, kServiceClose, reinterpret_cast<void *>(&closeResource), d);
    setHostService(v, kServiceRead, reinterpret_cast<void *>(&readResource), d);
    setHostService(v, kServiceDrawText, reinterpret_cast<void *>(&drawSystemText), d);
    setHostService(v, kServiceBase64, reinterpret_cast<void *>(&base64Codec), nullptr);
    setHostService(v, kServiceFree, reinterpret_cast<void *>(&base64Free), nullptr);
}

void installBackgroundHook(Document *d) {
    if (d == nullptr || d->view == nullptr) return;
    setHostService(d->view, kServiceBackground, reinterpret_cast<void *>(&backgroundHook), d);
}

void removeBackgroundHook(Document *d) {
    if (d == nullptr || d->view == nullptr) return;
    setHostService(d->view, kServiceBackground, nullptr, nullptr);
}

}  // namespace tessel
