/*
 * Keeps a player's list of documents and carries each one from loading through display to
 * playback. Once a file is loaded, the first accepted display parameters size the frame buffer and
 * start the optional playback thread. That thread and the redraws asked for by host calls both go
 * through tick, which advances the view, renders into the target and hands the frame to the host's
 * callback; seek renders directly. The two sides meet at the document's lock, the playback state
 * and the idle event. Documents borrow the lock and shared tables from their player, so they must
 * be gone before it frees them.
 */
#include "api/player.h"

#include <cstring>
#include <new>

#include "document/loader.h"
#include "document/resources.h"
#include "xml/stream.h"
#include "document/view.h"
#include "render/pixel_format.h"

#if __has_include("model/attributes.h")
#include "model/attributes.h"
// Chooses between real shared tables and the placeholder for the rest of the file.
#define TESSEL_HAVE_SHARED_TABLES 1
#endif

namespace tessel {

// ---- Player -------------------------------------------------------------------------

namespace {
#ifndef TESSEL_HAVE_SHARED_TABLES
// Until the attribute registry exists, players carry a placeholder so that
// documents can load.
SharedTables *placeholderTables() {
    // Only the address matters, as a non-null value for the checks on tables. No SharedTables
    // lives there, and destroyPlayer does not try to destroy it.
    static char placeholder;
    return reinterpret_cast<SharedTables *>(&placeholder);
}
#endif
}  // namespace

Player *createPlayer() {
    Player *p = new Player();
    if (p == nullptr) return nullptr;
    p->lock = createLock();
    if (p->lock == nullptr) {
        delete p;
        return nullptr;
    }
#ifdef TESSEL_HAVE_SHARED_TABLES
    p->sharedTables = createSharedTables();  // null makes every load fail
#else
    p->sharedTables = placeholderTables();
#endif
    return p;
}

// Takes ownership of pixels in every case: they go into the player's single spare slot, or are
// released when there is no player. The atomic exchange ensures that a buffer being replaced is
// released by exactly one caller.
void keepSpareFrame(Player *p, uint8_t *pixels, int64_t bytes) {
    if (pixels == nullptr) return;
    auto *spare = p ? new Player::SpareFrame{pixels, bytes} : nullptr;
    if (spare == nullptr) {
        release(pixels);
        return;
    }
    if (Player::SpareFrame *old = p->spareFrame.exchange(spare)) {
        release(old->pixels);
        delete old;
    }
}

// Empties the slot and returns its buffer only if the size matches exactly. A spare of 30000 bytes
// asked for as 40000 is released and null comes back. destroyPlayer passes -1, which matches no
// real size, just to empty the slot.
uint8_t *takeSpareFrame(Player *p, int64_t bytes) {
    Player::SpareFrame *spare = p ? p->spareFrame.exchange(nullptr) : nullptr;
    if (spare == nullptr) return nullptr;
    uint8_t *pixels = spare->pixels;
    if (spare->bytes != bytes) {
        release(pixels);
        pixels = nullptr;
    }
    delete spare;
    return pixels;
}

void destroyPlayer(Player *p) {
    if (p == nullptr) return;
    // The order matters. Destroying documents stops their threads, which use the player's lock and
    // tables, and may put a buffer into the spare slot, so the slot is emptied after the loop and
    // lock and tables go last. The loop ends because each destroyDocument unlinks the head of the
    // list.
    p->current = nullptr;
    while (p->documents != nullptr) destroyDocument(p->documents);
    (void)takeSpareFrame(p, -1);
#ifdef TESSEL_HAVE_SHARED_TABLES
    destroySharedTables(p->sharedTables);
#endif
    destroyLock(p->lock);
    delete p;
}

bool playerOwns(const Player *p, const Document *d) {
    if (p == nullptr || d == nullptr) return false;
    // Compares addresses and never reads through d, so the question can be asked about a document
    // that has already been destroyed.
    for (const Document *x = p->documents; x; x = x->nextInPlayer)
        if (x == d) return true;
    return false;
}

// Links the document at the head of the list. It must not be in a list already, since its links
// are overwritten.
void attachDocument(Player *p, Document *d) {
    d->player = p;
    d->prevInPlayer = nullptr;
    d->nextInPlayer = p->documents;
    if (p->documents) p->documents->prevInPlayer = d;
    p->documents = d;
}

void detachDocument(Player *p, Document *d) {
    // The ownership test makes a second detach do nothing. Note that d->player is left set,
    // because the destructor still needs it to hand over the frame buffer.
    if (p == nullptr || d == nullptr || !playerOwns(p, d)) return;
    if (d->prevInPlayer)
        d->prevInPlayer->nextInPlayer = d->nextInPlayer;
    else
        p->documents = d->nextInPlayer;
    if (d->nextInPlayer) d->nextInPlayer->prevInPlayer = d->prevInPlayer;
    d->nextInPlayer = d->prevInPlayer = nullptr;
    if (p->current == d) p->current = nullptr;
}

// The player must not be null, while a null document means none. Selecting does not add the
// document to the list and does not pause the one that was current.
Document *select(Player *p, Document *d) {
    Document *previous = p->current;
    if (d != nullptr) d->player = p;
    p->current = d;
    return previous;
}

void destroyDocument(Document *d) {
    if (d == nullptr) return;
    detachDocument(d->player, d);
    delete d;
}

// ---- Thread ---------------------------------------------------------------------------

namespace {
uint32_t threadEntry(void *argument) {
    // The void pointer must have been made from a PlaybackThread pointer, as start does with its
    // cast; one made straight from a Document pointer would not be adjusted to the base class.
    static_cast<PlaybackThread *>(argument)->run();
    return 0;
}
}  // namespace

PlaybackThread::~PlaybackThread() {
    // A derived class has to stop the thread in its own destructor, because by now the members its
    // run used are gone. This is the last resort.
    if (thread != nullptr || exitEvent != nullptr) stopThread();
    if (wakeEvent != nullptr) closeHandle(wakeEvent);
}

// Sleeping on the wake event lets stopThread cut the pause short. Without the event a stop has to
// wait until the sleep is over.
void PlaybackThread::pauseFor(uint32_t milliseconds) {
    if (wakeEvent != nullptr)
        waitFor(wakeEvent, milliseconds);
    else
        sleepMs(milliseconds);
}

// An override must also set the exit event as its last act, since stopThread waits for it without
// a time limit.
void PlaybackThread::run() { setEvent(exitEvent); }

void PlaybackThread::stopThread() {
    // The flag is set before the wake event, so that the woken loop finds it. The caller must not
    // hold the document's lock, which a tick under way may need, and must not be the playback
    // thread, which would wait for itself.
    stopRequested.store(1);
    if (wakeEvent != nullptr) setEvent(wakeEvent);
    if (exitEvent != nullptr) {
        resumeThread(thread);  // it may still be behind its gate
        waitFor(exitEvent, kWaitInfinite);
        closeHandle(exitEvent);
        exitEvent = nullptr;
    }
    if (thread != nullptr) {
        closeHandle(thread);
        thread = nullptr;
    }
}

void Document::run() {
    // One of three things happens per round: a tick while playing, another step of an unfinished
    // paint, or an idle wait. State changes are found by polling, so play takes effect when the
    // current pause ends. The idle event is cleared around each tick so that waitIdle can wait for
    // one in progress.
    while (!stopRequested.load()) {
        if (state.load() == kPlaying) {
            clear(&idleEvent);
            uint32_t pauseMs = 30;
            // On success tick has set the pause: 5 ms while a paint is unfinished, otherwise 30.
            // Any failure, including a document that cannot tick yet, waits 20 ms instead.
            if (tick(this, 0, &pauseMs) != Status::Ok) pauseMs = 20;
            signal(&idleEvent);
            pauseFor(pauseMs);
        } else if (renderPending.load() != 0) {
            // A progressive paint started by a redraw finishes also while
            // stopped or paused, so that the host is not left with part of
            // a picture; time does not move for it.
            clear(&idleEvent);
            uint32_t pauseMs = 5;
            if (tick(this, 0, &pauseMs, true) != Status::Ok) pauseMs = 20;
            signal(&idleEvent);
            pauseFor(pauseMs);
        } else {
            signal(&idleEvent);
            pauseFor(20);
        }
    }
    setEvent(exitEvent);
}

Document::~Document() {
    // The thread uses the view, clock and frame, so it is stopped before any of them is freed.
    if (!stopRequested.load() && thread != nullptr) {
        stopThread();
        closeIdleEvent(&idleEvent);
    }
    // A host's pixels are never freed or kept. The byte count is computed as in resizeFrame, so
    // the next document with the same canvas size can reuse the buffer.
    if (!hostBufferInUse)
        keepSpareFrame(player, target.pixels, (int64_t)target.stride * target.height);
    target = FrameTarget();
    delete view;
    view = nullptr;
    if (stream != nullptr) closeStream(stream);
    delete stream;
    delete clock;
    release(frame);
    release(display);
    release(hostCopy);
    release(tempFolder);
    release(packFolder);
    release(folder);
    closeIdleEvent(&idleEvent);
}

// ---- Records and the frame buffer -------------------------------------------------------

Status allocateRecords(Document *d) {
    // Records that exist already are kept and only zeroed. The zero width and height matter later:
    // accepted sizes are positive, so the first display call always sees a changed size. After a
    // failure, whatever was allocated is left to the destructor.
    if (d->display == nullptr)
        d->display = static_cast<DisplayParams *>(allocate(sizeof(DisplayParams)));
    if (d->frame == nullptr) d->frame = static_cast<FrameRecord *>(allocate(sizeof(FrameRecord)));
    if (d->display == nullptr || d->frame == nullptr) return Status::OutOfMemory;
    std::memset(d->display, 0, sizeof(DisplayParams));
    std::memset(d->frame, 0, sizeof(FrameRecord));
    FrameClock *clock = new FrameClock();
    if (clock == nullptr) return Status::OutOfMemory;
    // The old clock goes only once the new one exists, so a failed allocation leaves the document
    // with the clock it had.
    delete d->clock;
    d->clock = clock;
    return Status::Ok;
}

// Call with the document's lock held. The canvas is the view's canvas capped to the display size:
// a view canvas of 1000 by 400 on a display of 800 by 600 gives 800 by 400.
Status resizeFrame(Document *d) {
    int32_t cw = viewCanvasWidth(d->view), ch = viewCanvasHeight(d->view);
    if (cw > d->display->width) cw = d->display->width;
    if (ch > d->display->height) ch = d->display->height;
    if (cw <= 0 || ch <= 0) return Status::InvalidArgument;
    d->canvasWidth = cw;
    d->canvasHeight = ch;
    FrameRecord *f = d->frame;
    if (d->hostBufferInUse) {
        // The frame never claims more than the host's buffer holds.
        f->width = cw < d->target.width ? cw : d->target.width;
        f->height = ch < d->target.height ? ch : d->target.height;
        // The pixels are the host's, in its format and stride.
        f->bitsPerPixel = d->target.format;
        f->stride = d->target.stride;
        return Status::Ok;
    }
    if (d->target.pixels != nullptr && d->target.width == cw && d->target.height == ch)
        return Status::Ok;
    int64_t stride = rowStrideOf(kPixelFormat24, cw);
    int64_t bytes = stride * ch;
    // The old buffer goes first, and target and frame are cleared with it. If the limit or the
    // allocation then fails, no pointer to freed pixels remains, and deliver skips the frame
    // because its pixels are null.
    release(d->target.pixels);
    d->target = FrameTarget();
    f->pixels = nullptr;
    f->width = f->height = f->stride = 0;
    if (bytes > kMaxFrameBytes) return Status::LimitReached;
    // A buffer left by a document closed earlier is reused if its byte count is the same.
    uint8_t *pixels = takeSpareFrame(d->player, bytes);
    if (pixels == nullptr) pixels = static_cast<uint8_t *>(allocate((size_t)bytes));
    if (pixels == nullptr) return Status::OutOfMemory;
    d->target.width = cw;
    d->target.height = ch;
    d->target.format = kPixelFormat24;
    d->target.stride = (int32_t)stride;
    d->target.pixels = pixels;
    f->pixels = pixels;
    f->reserved = 0;
    f->x = 0;
    f->y = 0;
    f->width = cw;
    f->height = ch;
    f->bitsPerPixel = 24;
    f->stride = (int32_t)stride;
    return Status::Ok;
}

Status start(Document *d) {
    if (d->tables == nullptr || d->player == nullptr) return Status::InvalidArgument;
    {
        DocumentLock lock(d);
        TESSEL_TRY(resizeFrame(d));
    }
    // A document that does not want playback gets the lock but no thread, and draws only during
    // host calls.
    if (!d->playbackWanted) {
        d->lock = d->player->lock;
    } else if (d->thread == nullptr) {
        // Events and lock must be in place before the thread can run, since its loop uses them at
        // once. A missing wake event is tolerated, because pauseFor then sleeps instead.
        TESSEL_TRY(openIdleEvent(&d->idleEvent));
        if (d->exitEvent == nullptr) d->exitEvent = createEvent(false);
        if (d->exitEvent == nullptr) return Status::OutOfMemory;
        if (d->wakeEvent == nullptr) d->wakeEvent = createEvent(false);
        d->lock = d->player->lock;
        d->thread = createThread(threadEntry, static_cast<PlaybackThread *>(d));
        if (d->thread == nullptr) {
            (void)closeHandle(d->exitEvent);
            // With no thread to set it, an exit event left here would make stopThread wait
            // forever.
            d->exitEvent = nullptr;
            return Status::OutOfMemory;
        }
    }
    if (d->thread != nullptr) resumeThread(d->thread);
    return Status::Ok;
}

Status loadDocument(Document *d, const char16_t *path) {
    if (d == nullptr) return Status::InvalidArgument;
    SharedTables *tables = d->player ? d->player->sharedTables : nullptr;
    if (tables != nullptr) d->tables = tables;
    // On failure this returns with whatever view the loader left in d->view, from which
    // QV_OpenFile reads the error phrase.
    TESSEL_TRY(loadDocumentFile(path, tables, d, &d->view));
    d->zoomLevel = 0;
    // A callback set on the player before this document was opened is copied in now, since the
    // view needed for it has only just been made.
    if (d->player != nullptr && d->player->textCallback != nullptr)
        setTextService(d, d->player->textCallback, d->player->textUserData);
    return Status::Ok;
}

namespace {

// The drawText entry over the host's TextCallback: the request in the public
// form, and the frame being drawn.
int32_t textHook(const SystemTextRequest *request, void *userData) {
    Document *d = static_cast<Document *>(userData);
    if (d == nullptr || request == nullptr || d->textCallback == nullptr || d->frame == nullptr ||
        d->frame->pixels == nullptr)
        return 0;
    // The request lives on the stack and is valid only during the callback. A missing face name is
    // passed as an empty string, so the host never sees null there.
    TextRequest r = {};
    r.text = request->text;
    std::memcpy(r.color, request->color, sizeof r.color);
    r.size = request->size;
    r.face = request->face ? request->face : "";
    r.style = request->style;
    r.weight = request->weight;
    std::memcpy(r.box, request->box, sizeof r.box);
    r.direction = request->direction;
    // Only an answer of exactly 1 is passed on as 1; any other value counts as 0.
    return d->textCallback(&r, d->frame, d->textUserData) == 1 ? 1 : 0;
}

}  // namespace

void setTextService(Document *d, TextCallback callback, void *userData) {
    // Hooks are installed in the view, so a document that has not loaded is skipped. Callback,
    // user data and hook change together under the lock, so that a tick cannot meet a new callback
    // with old user data.
    if (d == nullptr || d->view == nullptr) return;
    DocumentLock lock(d);
    d->textCallback = callback;
    d->textUserData = userData;
    if (callback != nullptr)
        setHostService(d->view, kServiceDrawText, reinterpret_cast<void *>(&textHook), d);
    else
        setHostService(d->view, kServiceDrawText, nullptr, nullptr);
}

// ---- Display parameters -------------------------------------------------------------------

namespace {

// The background entry: hands the host's callback the pixel rectangle about
// to be redrawn (width and height, not corners) and the buffer it lies in.
void backgroundHook(int32_t left, int32_t top, int32_t right, int32_t bottom, void *userData) {
    Document *d = static_cast<Document *>(userData);
    if (d == nullptr || d->display == nullptr || d->display->backgroundCallback == nullptr) return;
    // Corners 10, 20, 110, 70 become 10, 20, 100, 50. The host gets the document's copy of its
    // buffer description, or null when the player draws into its own buffer.
    int32_t rect[4] = {left, top, right - left, bottom - top};
    d->display->backgroundCallback(d->hostBufferInUse ? d->hostCopy : nullptr, rect,
                                   d->display->userData, d->display);
}

// Sides checked first, so that the stride is only computed for sane widths.
bool sizeAcceptable(int32_t width, int32_t height, int32_t format) {
    if (width <= 0 || height <= 0 || width > kMaxViewSide || height > kMaxViewSide) return false;
    return rowStrideOf(format, width) * height <= kMaxFrameBytes;
}
}  // namespace

Status applyDisplayParams(Player *player, Document *d, const DisplayParams *params) {
    (void)player;
    // All arguments are checked before anything is stored, so a refused call leaves the earlier
    // settings in force. A host buffer without pixels counts as none.
    if (params == nullptr || params->frameCallback == nullptr) return Status::InvalidArgument;
    if (!sizeAcceptable(params->width, params->height, kPixelFormat24))
        return Status::InvalidArgument;
    const HostBuffer *hb = params->hostBuffer;
    bool useHost = hb != nullptr && hb->pixels != nullptr;
    if (useHost) {
        if (findPixelFormat(hb->format) == nullptr ||
            !sizeAcceptable(hb->width, hb->height, hb->format))
            return Status::InvalidArgument;
        // Positions become Fixed device coordinates: keep them in range.
        auto positionAcceptable = [](int32_t v) { return v >= -kMaxViewSide && v <= kMaxViewSide; };
        if (!positionAcceptable(hb->x) || !positionAcceptable(hb->y) ||
            !positionAcceptable(params->x) || !positionAcceptable(params->y))
            return Status::InvalidArgument;
    }
    if (d->tables == nullptr || d->view == nullptr || d->display == nullptr)
        return Status::InvalidArgument;

    // Stays true for later calls until one has got through start, because displaySet is taken back
    // when that fails.
    bool firstCall = !d->displaySet;
    {
        DocumentLock lock(d);
        DisplayParams *dp = d->display;
        // Flags and the host buffer are taken over on every call.
        dp->flags = params->flags;
        viewSetFitToView(d->view, (params->flags & TESSEL_FIT_TO_VIEW) != 0);
        if (useHost) {
            if (d->hostCopy == nullptr) {
                d->hostCopy = static_cast<HostBuffer *>(allocate(sizeof(HostBuffer)));
                if (d->hostCopy == nullptr) return Status::OutOfMemory;
            }
            // Only a buffer of our own may be released; after an earlier host call, target.pixels
            // is already the host's. The description is copied but the pixels are not, so the host
            // must keep them until it replaces them or closes the document.
            if (!d->hostBufferInUse) release(d->target.pixels);
            *d->hostCopy = *hb;
            d->hostBufferInUse = true;
            d->target.x = hb->x;
            d->target.y = hb->y;
            d->target.width = hb->width;
            d->target.height = hb->height;
            d->target.format = hb->format;
            d->target.stride = (int32_t)rowStrideOf(hb->format, hb->width);
            d->target.pixels = hb->pixels;
            d->frame->pixels = hb->pixels;
            d->frame->reserved = 0;
            d->frame->x = params->x;
            d->frame->y = params->y;
            d->frame->bitsPerPixel = hb->format;
            d->frame->stride = d->target.stride;
            dp->hostBuffer = d->hostCopy;
        } else {
            if (d->hostBufferInUse) {
                // Back to a buffer of our own: the host's pixels are not ours.
                d->hostBufferInUse = false;
                d->target = FrameTarget();
                d->frame->pixels = nullptr;
                d->frame->x = d->frame->y = 0;
            }
            dp->hostBuffer = nullptr;
        }
        // The callbacks follow the latest call, also when nothing else changes.
        dp->frameCallback = params->frameCallback;
        dp->userData = params->userData;
        dp->backgroundCallback = params->backgroundCallback;
        // Without a host callback the player paints the background itself
        // again (a hook left installed would paint nothing and leave old
        // frames behind).
        if (params->backgroundCallback != nullptr)
            setHostService(d->view, kServiceBackground, reinterpret_cast<void *>(&backgroundHook),
                           d);
        else
            setHostService(d->view, kServiceBackground, nullptr, nullptr);

        bool sameView = d->displaySet && params->width == dp->width &&
                        params->height == dp->height && params->rotation == dp->rotation;
        // The same size and rotation return without a redraw. The frame must still be fitted,
        // because the buffer may have been exchanged or switched between the host's and our own.
        if (sameView) return resizeFrame(d);

        if (params->width != dp->width || params->height != dp->height) {
            dp->x = useHost ? params->x : 0;
            dp->y = useHost ? params->y : 0;
            dp->width = params->width;
            dp->height = params->height;
            viewSetViewport(d->view, dp->x, dp->y, dp->width, dp->height);
        }
        dp->fontFile = params->fontFile;
        if (params->fontFile != nullptr) viewLoadFontFile(d->view, params->fontFile);
        dp->fontFile = nullptr;  // the host's string is not kept
        if (params->rotation != dp->rotation) {
            dp->rotation = params->rotation;
            viewSetRotation(d->view, params->rotation);
        }
        // On the first call start does the resizing, so it is left out here.
        if (!firstCall) {
            Status resized = resizeFrame(d);
            if (resized != Status::Ok) {
                // Zero never equals an accepted size, so even a repeat of the same parameters
                // counts as a change and sets up the viewport and buffer again.
                dp->width = dp->height = 0;  // the next call tries again
                return resized;
            }
        }
    }
    if (firstCall) {
        // tick refuses to draw while this is false. The lock has been given back by now, since
        // start and redrawNow take it themselves.
        d->displaySet = true;  // before the thread exists
        Status started = start(d);
        if (started != Status::Ok) {
            d->displaySet = false;
            d->display->width = d->display->height = 0;  // the next call tries again
            return started;
        }
    }
    return redrawNow(d);
}

// ---- Playback ------------------------------------------------------------------------------

namespace {
void deliver(Document *d, uint32_t t) {
    // The host's callback runs with the document's lock held, on the playback thread or on the
    // thread of the host call that caused the drawing. A document without a buffer is skipped
    // silently.
    if (d->frame->pixels == nullptr || d->display->frameCallback == nullptr) return;
    d->frame->time = (int32_t)t;
    d->display->frameCallback(d->frame, d->display->userData);
}

// Draws what changed and hands the frame over. A frame that ran out of
// memory is incomplete: it is not delivered, and the document counts as
// changing so that playback draws it again whole.
Status renderAndDeliver(Document *d, int32_t force, uint32_t t) {
    int32_t pending = 0;
    Status drawn = viewRender(d->view, d->target, force, &pending);
    // Non-zero means the paint is unfinished. The partial picture is still delivered, and the
    // following ticks continue it.
    d->renderPending = pending;
    if (drawn == Status::OutOfMemory) {
        d->changing = 1;
        return drawn;
    }
    deliver(d, t);
    return Status::Ok;
}
}  // namespace

Status redrawNow(Document *d) {
    Status s = tick(d, 1);
    return s == Status::OutOfMemory ? s : Status::Ok;  // one that cannot tick yet draws later
}

Status tick(Document *d, int32_t redraw, uint32_t *sleepAfter, bool continueOnly) {
    // These two tests come before the lock because the document gets its lock only in start.
    if (d->stopRequested.load()) return Status::Cancelled;
    if (d->tables == nullptr || !d->displaySet) return Status::InvalidArgument;
    DocumentLock lock(d);
    // An unfinished paint is continued without ticking the view, so the picture is completed for
    // the moment it was begun. A forced redraw skips this and starts from a fresh view tick.
    if (d->renderPending != 0 && redraw == 0) {
        if (sleepAfter) *sleepAfter = 5;
        return renderAndDeliver(d, 0, d->clock->elapsed());
    }
    Status drawn = Status::Ok;
    // When the last view tick reported no further change, nothing is drawn or delivered until
    // input or a redraw asks for it. With continueOnly, time does not advance even if the pending
    // paint was finished between the caller's test and the lock.
    if (!continueOnly && (d->changing != 0 || redraw != 0)) {
        uint32_t t = d->clock->elapsed();
        // After a seek the view is ticked at the exact held time, not at the clock's whole
        // milliseconds.
        d->changing = d->timeHeld ? viewTickAt(d->view, d->heldTime, t) : viewTick(d->view, t);
        drawn = renderAndDeliver(d, redraw, t);
    }
    if (sleepAfter) *sleepAfter = 30;
    return drawn;
}

void play(Document *d) {
    int32_t s = d->state.load();
    if (s == kPlaying) return;
    {
        DocumentLock lock(d);
        if (s == kStopped)
            d->clock->start();
        else
            d->clock->resume();
        d->timeHeld = false;
    }
    // Stored only after the clock runs, so that the thread does not play against a clock that is
    // still standing.
    d->state.store(kPlaying);
    waitIdle(&d->idleEvent);
}

void pause(Document *d) {
    if (d->state.load() != kPlaying) return;
    {
        DocumentLock lock(d);
        d->clock->pause();
    }
    d->state.store(kPaused);
    // Waits for a tick in progress, so no playback tick is still running when pause returns. It
    // must come after the lock is given back: the tick needs that lock to finish, and waiting
    // while holding it would never end.
    waitIdle(&d->idleEvent);
}

Status stop(Document *d) {
    if (d->state.load() == kStopped) return Status::Ok;
    {
        DocumentLock lock(d);
        d->clock->reset();
        viewReset(d->view);
        d->timeHeld = false;
    }
    // Draws the reset document at once, so the host is shown its beginning. If that fails the
    // document still becomes stopped, and the failure is returned.
    Status drawn = redrawNow(d);
    if (d->thread) resumeThread(d->thread);
    d->state.store(kStopped);
    waitIdle(&d->idleEvent);
    return drawn;
}

// Past this the document time saturates just below "indefinite".
constexpr int64_t kMaxSeekMicros = (int64_t)(kIndefiniteTime - 1) * 1000000 / 32768;

Status seek(Document *d, int64_t us) {
    if (d->tables == nullptr || !d->displaySet || d->stopRequested.load() || us < 0)
        return Status::InvalidArgument;
    // Clamped before the scaling below, which keeps the product within 64 bits and the result
    // under the indefinite time.
    if (us > kMaxSeekMicros) us = kMaxSeekMicros;
    // A playing thread finishes its tick first and then stays between ticks.
    pause(d);
    Status drawn = Status::Ok;
    {
        DocumentLock lock(d);
        const uint32_t ms = (uint32_t)(us / 1000);
        d->clock->holdAt(ms);
        d->timeHeld = true;
        d->heldMicros = us;
        // Document time has 32768 units per second. For 1500750 microseconds the clock holds 1500
        // ms, heldMicros keeps 1500750, and heldTime becomes 49176, the fraction being cut off.
        d->heldTime = (Fixed)(us * 32768 / 1000000);
        d->changing = viewSeek(d->view, d->heldTime, ms);
        // Rendered directly because the lock is already held and tick would take it again. The
        // force flag asks for a full redraw at the new time.
        drawn = renderAndDeliver(d, 1, ms);
    }
    // A stopped document becomes paused too, so that play resumes from the held time instead of
    // starting the clock over.
    d->state.store(kPaused);
    return drawn;
}

int64_t documentMicros(Document *d) {
    DocumentLock lock(d);
    // After a seek the caller gets back the microseconds it asked for, as clamped, not the clock's
    // whole milliseconds.
    if (d->timeHeld) return d->heldMicros;
    // Widened before multiplying: in 32 bits the product would wrap after about 71 minutes.
    return (int64_t)d->clock->elapsed() * 1000;
}

// ---- View control and input --------------------------------------------------------------

Status zoomView(Document *d, int32_t x, int32_t y, int32_t level) {
    level = clampZoomLevel(level);
    // The comparison uses the clamped level, so asking for more at the limit does nothing, and
    // neither does the same level around another point.
    if (level == d->zoomLevel) return Status::Ok;
    {
        DocumentLock lock(d);
        d->zoomLevel = level;
        viewZoom(d->view, x, y, level);
        // A canvas smaller than the view may have grown.
        if (d->displaySet) TESSEL_TRY(resizeFrame(d));
    }
    return redrawNow(d);
}

Status panView(Document *d, int32_t dx, int32_t dy) {
    if (dx == 0 && dy == 0) return Status::Ok;
    {
        DocumentLock lock(d);
        viewPan(d->view, d->target, dx, dy);
    }
    return redrawNow(d);
}

Status sendInput(Document *d, int32_t type, intptr_t param1, intptr_t param2) {
    InputOutcome out;
    char16_t *link = nullptr;
    {
        DocumentLock lock(d);
        if (type == TESSEL_EVENT_KEY_DOWN) {
            // The range is tested before the cast: on a 64-bit platform 0x10000000D would
            // otherwise be cut to 13 and taken for another key. A key the view does not take is
            // reported as unsupported.
            if (param1 < INT32_MIN || param1 > INT32_MAX || !viewKey(d->view, (int32_t)param1, out))
                return Status::Unsupported;
        } else if (type == TESSEL_EVENT_POINTER_MOVE || type == TESSEL_EVENT_POINTER_DOWN ||
                   type == TESSEL_EVENT_POINTER_UP) {
            viewPointer(d->view, type, param1, param2, out);
        } else {
            return Status::Unsupported;
        }
        // Input can only raise the activity, so it wakes a still document but never ends an
        // animation under way.
        if (out.activity > d->changing) d->changing = out.activity;
        if (out.externalLink != nullptr && d->player != nullptr &&
            d->player->linkCallback != nullptr)
            link = linkTargetPath(out.externalLink, d->folder);
    }
    // Outside the lock: the host may look at the document from its callback
    // (it must still not call the library).
    if (link != nullptr) {
        // The path belongs to this function and is released right after the callback, so a host
        // that wants to keep it must copy it.
        d->player->linkCallback(link, d->player->linkUserData);
        release(link);
    }
    return out.redraw ? redrawNow(d) : Status::Ok;
}

}  // namespace tessel
