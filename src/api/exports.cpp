// The exported C interface: argument checks and return codes; the work is
// done by the player, the documents and their views.
#include <cstdio>
#include <new>

#include "api/player.h"
#include "document/loader.h"
#include "document/pack.h"
#include "document/view.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/resource_records.h"
#include "tessel.h"

using namespace tessel;

namespace {
// A document or player handle is the object's own address, recast, so null maps to null. Closing
// and selecting look a document handle up with playerOwns before anything reads through it.
Player *asPlayer(PlayerHandle h) { return reinterpret_cast<Player *>(h); }
Document *asDocument(DocumentHandle h) { return reinterpret_cast<Document *>(h); }
DocumentHandle asHandle(Document *d) { return reinterpret_cast<DocumentHandle>(d); }

// The exported functions' int32_t result: 0 success, 1 failure of any kind.
int32_t publicCode(Status status) { return status == Status::Ok ? 0 : 1; }

// Records why an open failed (the view's own phrase when it has one), or
// clears the record for Ok.
void setLoadError(Player *p, Status status, const View *view = nullptr) {
    const char *text = loadFailureText(status);
    if (status != Status::Ok && view != nullptr && view->loadError[0] != 0) text = view->loadError;
    // snprintf cuts a phrase that is too long and still terminates it, so loadError can be read as
    // a string at any time.
    snprintf(p->loadError, sizeof p->loadError, "%s", text);
}

// The current document, or null for a null player or none selected.
Document *currentOf(PlayerHandle h) {
    Player *p = asPlayer(h);
    return p ? p->current : nullptr;
}
}  // namespace

extern "C" {

PlayerHandle QV_CreatePlayer(void) { return reinterpret_cast<PlayerHandle>(createPlayer()); }

// Documents still open are destroyed along with the player, so their handles end here too. Null is
// accepted and also returns 0.
int32_t QV_ReleasePlayer(PlayerHandle player) {
    destroyPlayer(asPlayer(player));
    return 0;
}

DocumentHandle QV_OpenFile(PlayerHandle player, const char16_t *path) {
    Player *p = asPlayer(player);
    if (p == nullptr) return nullptr;
    // The record is set to the failure that the next step could have, before that step runs. An
    // early return therefore needs no error code of its own, and the loader's status replaces the
    // guess at the end.
    setLoadError(p, Status::InvalidArgument);
    if (path == nullptr) return nullptr;
    setLoadError(p, Status::OutOfMemory);
    Document *d = new Document();
    if (d == nullptr) return nullptr;
    if (allocateRecords(d) != Status::Ok) {
        delete d;
        return nullptr;
    }
    // The document must be attached before loading, because loadDocument takes the shared tables
    // and the text callback from d->player. Until this point it is in no list and a plain delete
    // is enough.
    attachDocument(p, d);
    Document *previous = select(p, d);
    Status loaded = loadDocument(d, path);
    // The view may hold the more exact phrase, so it is read before destroyDocument deletes the
    // view.
    setLoadError(p, loaded, d->view);
    if (loaded == Status::Ok) return asHandle(d);
    // Destroying the document also clears the current one, so the earlier selection is put back
    // afterwards. On success the earlier document stays open but is no longer current.
    destroyDocument(d);
    select(p, previous);
    return nullptr;
}

int32_t QV_CloseFile(PlayerHandle player, DocumentHandle document) {
    Player *p = asPlayer(player);
    Document *d = asDocument(document);
    if (p == nullptr || d == nullptr) return 1;
    if (!playerOwns(p, d)) return 1;  // closed already, or another player's
    if (p->current == d) p->current = nullptr;
    destroyDocument(d);
    return 0;
}

// Returns the document that was current before. Passing null deselects. A null result is
// ambiguous: either nothing was selected or the call was refused.
DocumentHandle QV_SelectFile(PlayerHandle player, DocumentHandle document) {
    Player *p = asPlayer(player);
    Document *d = asDocument(document);
    if (p == nullptr) return nullptr;
    if (d != nullptr && !playerOwns(p, d)) return nullptr;  // changes nothing
    return asHandle(select(p, d));
}

int32_t QV_GetSVGInfo(PlayerHandle player, SvgInfo *info) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    // With a null info the call only tells whether a document is current: 0 if so, 1 if not.
    if (info == nullptr) return 0;
    DocumentLock lock(d);
    // Only fields named in the mask are written. Until display parameters have been accepted, the
    // size is the view's own; after that it is the canvas that resizeFrame capped to the display
    // size.
    if (info->mask & TESSEL_INFO_WIDTH)
        info->width = d->displaySet ? d->canvasWidth : viewCanvasWidth(d->view);
    if (info->mask & TESSEL_INFO_HEIGHT)
        info->height = d->displaySet ? d->canvasHeight : viewCanvasHeight(d->view);
    if (info->mask & TESSEL_INFO_DURATION) info->duration = viewDuration(d->view);
    if (info->mask & TESSEL_INFO_TOTAL_SIZE) info->totalSize = viewTotalSize(d->view);
    return 0;
}

int32_t QV_SetDisplayParam(PlayerHandle player, const DisplayParams *params) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    return publicCode(applyDisplayParams(asPlayer(player), d, params));
}

int32_t QV_Play(PlayerHandle player) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    play(d);
    return 0;
}

int32_t QV_Pause(PlayerHandle player) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    pause(d);
    return 0;
}

int32_t QV_Stop(PlayerHandle player) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    return publicCode(stop(d));
}

int32_t QV_ZoomByPoint(PlayerHandle player, int32_t x, int32_t y, int32_t zoomLevel) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    return publicCode(zoomView(d, x, y, zoomLevel));
}

int32_t QV_ZoomByRect(PlayerHandle player, int32_t x, int32_t y, int32_t width, int32_t height) {
    (void)player;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    return 0;
}

int32_t QV_InvalidateRect(PlayerHandle player, int32_t x, int32_t y, int32_t width,
                          int32_t height) {
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    // The rectangle is not used: the whole view is marked for redrawing.
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    {
        // The inner scope gives the lock back before redrawNow, whose tick takes it itself.
        DocumentLock lock(d);
        viewRequestRedraw(d->view);
    }
    return publicCode(redrawNow(d));
}

int32_t QV_Pan(PlayerHandle player, int32_t dx, int32_t dy) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    return publicCode(panView(d, dx, dy));
}

int32_t QV_SetEvent(PlayerHandle player, int32_t type, intptr_t param1, intptr_t param2) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    return publicCode(sendInput(d, type, param1, param2));
}

int32_t QV_SetCallback(PlayerHandle player, int32_t type, LinkCallback callback, void *userData) {
    Player *p = asPlayer(player);
    if (p == nullptr) return 1;
    // The link callback is kept on the player alone and read when a link is followed, so a change
    // reaches all its documents at once. Other types store nothing and still return 0.
    if (type == TESSEL_CALLBACK_LINK) {
        p->linkCallback = callback;
        p->linkUserData = userData;
    }
    return 0;
}

int32_t tessel_SetTextCallback(PlayerHandle player, TextCallback callback, void *userData) {
    Player *p = asPlayer(player);
    if (p == nullptr) return 1;
    p->textCallback = callback;
    p->textUserData = callback != nullptr ? userData : nullptr;
    // Unlike the link callback, this one is copied into each document, so open ones must be
    // updated here. Documents opened later receive it in loadDocument.
    for (Document *d = p->documents; d != nullptr; d = d->nextInPlayer)
        setTextService(d, p->textCallback, p->textUserData);
    return 0;
}

int32_t QV_Pack(PlayerHandle player, const char16_t *outputPath, const char16_t *tempFolder,
                int32_t embedFlags, int32_t compress) {
    Document *d = currentOf(player);
    if (d == nullptr || outputPath == nullptr) return 1;
    // Held until the function returns, so a tick of this document waits while the pack is written.
    DocumentLock lock(d);
    const Engine *engine = d->view != nullptr ? d->view->engine : nullptr;
    const ResourceRecord *root =
        engine != nullptr && engine->resources != nullptr ? engine->resources->record : nullptr;
    // The pack is made from the file named by the root resource record, not from the view's
    // present state, so without that name there is nothing to pack.
    if (root == nullptr || root->name == nullptr) return 1;
    char16_t *source = wideFromUtf8(root->name);
    if (source == nullptr) return 1;
    // The request only borrows its pointers: source is released after packDocument returns, and
    // the registry belongs to the player's shared tables.
    PackRequest request;
    request.source = source;
    request.output = outputPath;
    request.tempFolder = tempFolder;
    // Bits outside the three known embed flags are dropped rather than refused.
    request.embed = embedFlags & (kEmbedPng | kEmbedJpeg | kEmbedSvg);
    request.compress = compress != 0;
    request.registry = d->tables != nullptr ? &d->tables->registry : nullptr;
    Status s = packDocument(request);
    release(source);
    return publicCode(s);
}

int32_t QV_GetFirstFrame(PlayerHandle player, const char16_t *path, const DisplayParams *params) {
    Player *p = asPlayer(player);
    if (p == nullptr || path == nullptr || params == nullptr) return 1;
    // Opening also makes the document current, which is what lets QV_SetDisplayParam below act on
    // it through the player alone.
    DocumentHandle d = QV_OpenFile(player, path);
    if (d == nullptr) return 1;
    // The one frame delivered is the whole picture, not a first pass, and
    // the document is closed before it could play.
    asDocument(d)->view->progressiveAllowed = false;
    // With this false, start creates no thread, so the frame comes from the redraw that ends
    // applyDisplayParams, on the calling thread.
    asDocument(d)->playbackWanted = false;
    int32_t result = QV_SetDisplayParam(player, params);
    QV_CloseFile(player, d);
    // A document that was current earlier remains open, but the host has to select it again.
    p->current = nullptr;  // whatever was current before
    return result;
}

int32_t tessel_SetTime(PlayerHandle player, int64_t microseconds) {
    Document *d = currentOf(player);
    if (d == nullptr) return 1;
    return publicCode(seek(d, microseconds));
}

int32_t tessel_GetTime(PlayerHandle player, int64_t *microseconds) {
    Document *d = currentOf(player);
    if (d == nullptr || microseconds == nullptr) return 1;
    *microseconds = documentMicros(d);
    return 0;
}

int32_t tessel_GetFocusRect(PlayerHandle player, int32_t *rect) {
    Document *d = currentOf(player);
    if (d == nullptr || rect == nullptr) return 1;
    int32_t box[4];
    DocumentLock lock(d);
    if (!viewFocusBox(d->view, box)) return 1;
    // The view reports corners and the caller gets position and size: a box of 10, 20, 110, 50
    // becomes 10, 20, 100, 30. Without a focus box, rect is left untouched.
    rect[0] = box[0];
    rect[1] = box[1];
    rect[2] = box[2] - box[0];
    rect[3] = box[3] - box[1];
    return 0;
}

int32_t tessel_GetLoadError(PlayerHandle player, char *buffer, int32_t size) {
    Player *p = asPlayer(player);
    if (p == nullptr || buffer == nullptr || size < 1) return 1;
    // The size counts the terminator, so a size of 5 returns at most four characters of the
    // phrase.
    snprintf(buffer, (size_t)size, "%s", p->loadError);
    return 0;
}

}  // extern "C"
