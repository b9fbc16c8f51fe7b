// The player and its documents: ownership, selection, display parameters,
// the frame buffer, and the playback thread of each started document.
#pragma once

#include <atomic>
#include <cstdint>

#include "document/frameclock.h"
#include "document/framefill.h"
#include "document/hostservices.h"
#include "document/resources.h"
#include "platform/platform.h"
#include "tessel.h"

namespace tessel {

struct SharedTables;
struct ResourceStream;
class View;
class Document;

// Largest view side and frame buffer the player accepts.
constexpr int32_t kMaxViewSide = 16384;
constexpr int64_t kMaxFrameBytes = 256ll << 20;

struct Player {
    TESSEL_PLATFORM_ALLOCATED
    Document *current = nullptr;
    SharedTables *sharedTables = nullptr;
    LinkCallback linkCallback = nullptr;
    void *linkUserData = nullptr;
    // The host's text service, handed to each document it opens.
    TextCallback textCallback = nullptr;
    void *textUserData = nullptr;
    Lock *lock = nullptr;
    // Every document opened into this player, so that releasing the player
    // can stop and destroy them all.
    Document *documents = nullptr;
    // Why the latest QV_OpenFile failed; empty after one that succeeded.
    char loadError[320] = {0};
    // The own frame buffer of the latest closed document, for the next
    // document's frame of the same size: a fresh buffer costs a page fault
    // per page on its first clear, more than opening a small document
    // otherwise. At most one; freed with the player.
    struct SpareFrame {
        TESSEL_PLATFORM_ALLOCATED
        uint8_t *pixels;
        int64_t bytes;
    };
    std::atomic<SpareFrame *> spareFrame{nullptr};
};

// Keeps pixels (bytes long, the player's own allocation) as the spare frame,
// freeing the one kept before; frees them when p is null.
void keepSpareFrame(Player *p, uint8_t *pixels, int64_t bytes);
// The spare frame when it is exactly bytes long (bytes < 0: none, the spare
// is freed), else null.
uint8_t *takeSpareFrame(Player *p, int64_t bytes);

// A thread object with a stop protocol: `run` checks stopRequested between
// steps and signals exitEvent as its last act.
class PlaybackThread {
public:
    TESSEL_PLATFORM_ALLOCATED
    virtual ~PlaybackThread();
    virtual void run();

    // Sets stopRequested, lets the thread finish and waits for it.
    void stopThread();
    // Waits `milliseconds`, or less when the thread is being stopped.
    void pauseFor(uint32_t milliseconds);
    bool threadExists() const { return thread != nullptr; }

    std::atomic<int32_t> stopRequested{0};
    Handle *exitEvent = nullptr;
    // The thread's pauses between steps wait on this, so that stopping does
    // not wait out a whole pause.
    Handle *wakeEvent = nullptr;
    Lock *lock = nullptr;  // the owning player's lock, set with the thread
    Handle *thread = nullptr;
};

enum DocumentState : int32_t { kPlaying = 1, kStopped = 2, kPaused = 3 };

// The player's record of one document. Its folder and resource stream
// (DocumentFiles) are the part the document layer's host entries are handed.
class Document : public PlaybackThread, public DocumentFiles {
public:
    Document() = default;
    ~Document() override;
    void run() override;

    // The frame drawn into, and the part of it the canvas covers.
    FrameTarget target;
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    // The host's text service while one is installed (changed under the
    // document's lock, which drawing holds).
    TextCallback textCallback = nullptr;
    void *textUserData = nullptr;

    void *focus = nullptr;
    Player *player = nullptr;
    DisplayParams *display = nullptr;  // the copy of the host's parameters
    HostBuffer *hostCopy = nullptr;    // the copy of the host buffer record
    FrameRecord *frame = nullptr;
    FrameClock *clock = nullptr;
    Handle *idleEvent = nullptr;
    std::atomic<int32_t> state{kStopped};
    int32_t changing = 0;
    View *view = nullptr;
    SharedTables *tables = nullptr;
    bool displaySet = false;
    int32_t zoomLevel = 0;
    // Read by the playback loop outside the lock.
    std::atomic<int32_t> renderPending{0};
    bool hostBufferInUse = false;
    // False for a document that delivers one frame and is closed again: it
    // never plays, so no playback thread is started for it.
    bool playbackWanted = true;
    // Set by seek: the document shows this exact time until it plays or
    // stops again (the clock alone counts whole milliseconds).
    bool timeHeld = false;
    int64_t heldMicros = 0;
    Fixed heldTime = 0;
    char16_t *packFolder = nullptr;
    char16_t *tempFolder = nullptr;
    int32_t tempCounter = 0;
    // Links of the player's document list.
    Document *nextInPlayer = nullptr;
    Document *prevInPlayer = nullptr;
};

// Player construction and destruction (destroys every document).
Player *createPlayer();
void destroyPlayer(Player *player);
bool playerOwns(const Player *player, const Document *document);
void attachDocument(Player *player, Document *document);
void detachDocument(Player *player, Document *document);
Document *select(Player *player, Document *document);
void destroyDocument(Document *document);

// The display and frame records and the clock; OutOfMemory when they cannot be made.
Status allocateRecords(Document *document);
// Loads the file into the document's View (see loadDocumentFile).
Status loadDocument(Document *document, const char16_t *path);
// Installs the host's text service in the document (null: none), under its
// lock.
void setTextService(Document *document, TextCallback callback, void *userData);
// Sizes the frame buffer to the canvas: InvalidArgument for an empty canvas,
// LimitReached or OutOfMemory when it cannot be allocated (the target is then
// left empty).
Status resizeFrame(Document *document);
// The frame buffer, then the playback thread and its events when wanted.
Status start(Document *document);
// InvalidArgument for parameters out of range, else as resizeFrame, start or
// redrawNow (the view is taken over also when its frame could not be drawn).
Status applyDisplayParams(Player *player, Document *document, const DisplayParams *params);

// Playback: Ok when it ran; Cancelled while the document stops,
// InvalidArgument before it has a view, OutOfMemory when the frame could not
// be drawn (it is not delivered). `sleepAfter`
// receives the pause the loop takes next; `continueOnly` limits the tick to
// the next pass of an unfinished paint.
Status tick(Document *document, int32_t redraw, uint32_t *sleepAfter = nullptr,
            bool continueOnly = false);
// A tick that redraws the whole frame now, for the host's calls: OutOfMemory
// when the frame could not be drawn (it is not delivered), else Ok, also for
// a document that cannot tick yet (it draws later).
Status redrawNow(Document *document);
void play(Document *document);
void pause(Document *document);
// Back to time 0, that frame redrawn as by redrawNow.
Status stop(Document *document);
// Pauses at `microseconds` of document time and delivers that frame, complete,
// from the caller's thread. InvalidArgument before the document started,
// while it stops, or for a negative time; OutOfMemory when the frame could
// not be drawn.
Status seek(Document *document, int64_t microseconds);
int64_t documentMicros(Document *document);

// View control: zoom to a (clamped) level about view pixel (x, y), or pan by
// (dx, dy) pixels, then redraw at once as redrawNow (nothing changes for
// the current level or a (0, 0) pan).
Status zoomView(Document *document, int32_t x, int32_t y, int32_t level);
Status panView(Document *document, int32_t dx, int32_t dy);
// Input in view pixels (a QV_SetEvent type and its parameters): Unsupported
// for an unknown type or key. An activated link to another document goes to
// the player's LinkCallback once (normalised; refused when it cannot be a
// path); input that changed the picture redraws it at once.
Status sendInput(Document *document, int32_t type, intptr_t param1, intptr_t param2);

// Scoped entry into a document's player lock, taken only once the thread
// exists (or, for a document without one, once it has started).
class DocumentLock {
public:
    explicit DocumentLock(Document *d)
        : lock_(d->thread || (!d->playbackWanted && d->displaySet) ? d->lock : nullptr) {
        if (lock_) enterLock(lock_);
    }
    ~DocumentLock() {
        if (lock_) leaveLock(lock_);
    }
    DocumentLock(const DocumentLock &) = delete;
    DocumentLock &operator=(const DocumentLock &) = delete;

private:
    Lock *lock_;
};

}  // namespace tessel
