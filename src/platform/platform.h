// The platform layer: memory, files, locks, events, threads, sleep and the
// tick counter over POSIX. Everything else in the library reaches the system
// only through these functions. Paths arrive as UTF-16 with either separator
// and become native UTF-8 paths here, at the system call, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/status.h"

namespace tessel {

// The longest path, in UTF-16 units including the terminator, that the
// library builds or accepts.
constexpr int kPathMax = 4096;

// ---- Memory ---------------------------------------------------------------
void *allocate(size_t size);                 // null on failure
void *reallocate(void *block, size_t size);  // null on failure, block kept
void release(void *block);                   // null allowed
// Test hook: when set and it answers true for a size, allocate and
// reallocate fail for that request (null restores normal allocation).
using AllocationFailureHook = bool (*)(size_t size);
void setAllocationFailureHook(AllocationFailureHook hook);
// Blocks handed out by allocate/reallocate and not yet released, over all
// threads (the leak check compares it before and after each test).
int64_t liveAllocations();
// Requests allocate/reallocate could not serve since the process started
// (refused by the hook or by the system). A caller whose work came back
// incomplete tells from it whether memory was the cause.
uint64_t failedAllocations();

// Class-level operators that route new and delete of a class (and of every
// class derived from it) through allocate/release. They are noexcept, so a
// failed allocation makes the new-expression yield null without running the
// constructor, and the failure hook reaches every object the engine creates.
#define TESSEL_PLATFORM_ALLOCATED                                                        \
    static void *operator new(size_t size) noexcept { return ::tessel::allocate(size); } \
    static void *operator new(size_t, void *place) noexcept { return place; }            \
    static void operator delete(void *block) noexcept { ::tessel::release(block); }      \
    static void operator delete(void *, void *) noexcept {}

// ---- Wide (UTF-16) strings -------------------------------------------------
size_t wideLength(const char16_t *s);  // 0 for null
// Copies at most capacity - 1 units and terminates; false when truncated.
bool wideCopy(char16_t *out, size_t capacity, const char16_t *s);
// Appends; false (and out unchanged) when the result would not fit.
bool wideConcat(char16_t *out, size_t capacity, const char16_t *s);
// Like strncmp on 16-bit units.
int wideCompare(const char16_t *a, const char16_t *b, size_t count);
// A new UTF-16 copy of UTF-8 text (malformed bytes become U+FFFD), freed
// with release(); null on allocation failure or a null argument.
char16_t *wideFromUtf8(const char *utf8);
// A new copy of s, freed with release().
char16_t *wideDuplicate(const char16_t *s);

// ---- Files ----------------------------------------------------------------
enum FileMode : int32_t {
    kFileRead = 1,    // the file must exist; others may read and write it
    kFileWrite = 2,   // created or truncated
    kFileAppend = 3,  // opened or created, positioned at its end
};

enum SeekOrigin : int32_t {
    kSeekStart = 0,
    kSeekEnd = 1,
    kSeekCurrent = 2,
};

enum FileKind : int32_t {
    kFileKindSystem = 1,
    kFileKindMemory = 2,
};

// One handle type for real files and for memory buffers. Field order is
// fixed: the image decoders read memory handles through it.
struct FileHandle {
    intptr_t data;     // kind 1: file descriptor; kind 2: first byte of the buffer
    int32_t kind;      // FileKind
    int32_t capacity;  // kind 2: buffer length
    int32_t position;  // kind 2: read position
    int32_t reserved0;
    int32_t reserved1;
    int32_t size;   // kind 2: buffer length
    int32_t limit;  // kind 2: buffer length
    int32_t reserved2;
};

FileHandle *openFile(const char16_t *path, int32_t mode);  // null on failure
// openFile with the reason: InvalidArgument (path or mode), NotFound (absent
// or not a regular file when reading), Io (the system refused), OutOfMemory.
Status openFileStatus(const char16_t *path, int32_t mode, FileHandle **out);
FileHandle *openMemoryFile(const void *buffer, int32_t length);  // buffer not copied
// Bytes read; 0 at the end of the file; -1 on a read error (so that a
// damaged file is never taken for a short one).
int32_t readFile(FileHandle *handle, void *destination, int32_t count);
int32_t writeFile(FileHandle *handle, const void *source, int32_t count);  // 0 on failure
int32_t seekFile(FileHandle *handle, int32_t origin, int64_t offset);      // 0 or -1
int64_t tellFile(FileHandle *handle);
int64_t fileSize(FileHandle *handle);
int32_t closeFile(FileHandle *handle);                                          // 1 when closed
int32_t deleteFile(const char16_t *path);                                       // 1 on success
int32_t copyFile(const char16_t *to, const char16_t *from, bool failIfExists);  // 1 on success

// Writing a file whole or not at all: a new file in a folder that no one
// else can have made or pointed elsewhere, then renamed over the target.
//
// Creates `folder` + prefix + n + suffix for the first n from `counter` on
// whose name is free (at most 1000 tries; counter ends past the one taken):
// created exclusively, never through a symbolic link, readable and
// writable by its owner only. `path` (kPathMax units) receives its name.
// InvalidArgument for a null or too long path, LimitReached when every name
// tried exists, Io when the folder refuses.
Status createNumberedFile(const char16_t *folder, const char *prefix, const char *suffix,
                          int32_t &counter, char16_t *path, FileHandle **out);
// Flushes a written file to its storage; 1 on success.
int32_t syncFile(FileHandle *handle);
// Lets others read a file made by createNumberedFile (mode 0644), for one
// that is to replace a document; 1 on success.
int32_t shareFile(FileHandle *handle);
// Renames `from` over `to`, replacing it at once. Unsupported when the two
// lie on different file systems, Io for other refusals.
Status renameFile(const char16_t *from, const char16_t *to);

// UTF-16 path (either separator) to a native UTF-8 path. False when the path
// is null, malformed UTF-16, or does not fit `capacity` bytes.
bool nativePath(const char16_t *path, char *out, size_t capacity);
// The path as the system finds it: symbolic links followed, "." and ".."
// gone, no trailing separator. Null when the path names nothing.
char16_t *realFilePath(const char16_t *path);

// ---- Locks, events, threads ------------------------------------------------
// These return the platform's documented codes: 0 success, 1 system
// failure, 2 null handle. Engine code above the platform uses the Status
// forms where it needs to know.
struct Lock;    // a recursive mutex
struct Handle;  // an event or a thread

Lock *createLock();
int32_t destroyLock(Lock *lock);
int32_t enterLock(Lock *lock);
int32_t leaveLock(Lock *lock);

Handle *createEvent(bool manualReset);  // not signalled; null on failure
int32_t closeHandle(Handle *handle);
// 0 when signalled, 1 on time-out. kWaitInfinite waits without limit.
constexpr uint32_t kWaitInfinite = 0xffffffffu;
int32_t waitFor(Handle *handle, uint32_t milliseconds);
int32_t setEvent(Handle *handle);
int32_t resetEvent(Handle *handle);

using ThreadEntry = uint32_t (*)(void *argument);
// Created suspended: the entry runs only after resumeThread (resuming twice
// is harmless). waitFor on a thread waits for its entry to return.
// closeHandle on a thread joins it: the caller makes sure it finishes; a
// thread that was never resumed is discarded without running its entry.
Handle *createThread(ThreadEntry entry, void *argument);
int32_t resumeThread(Handle *handle);
void sleepMs(uint32_t milliseconds);

// Monotonic milliseconds truncated to 32 bits, never 0 (a source that
// answers 0 reads as 1).
uint32_t tickCount();
// Test hook: replaces the tick source (null restores the clock).
using TickSource = uint32_t (*)();
void setTickSource(TickSource source);

// ---- Document event operations ---------------------------------------------
// On an event-handle field of a playback object. 0 or -300.
int32_t createIdleEvent(Handle **field);
// createIdleEvent as a Status: InvalidArgument for a null field, OutOfMemory
// when the event cannot be made.
Status openIdleEvent(Handle **field);
int32_t waitIdle(Handle **field);  // returns at once when the field is empty
int32_t signal(Handle **field);
int32_t clear(Handle **field);
int32_t closeIdleEvent(Handle **field);

}  // namespace tessel
