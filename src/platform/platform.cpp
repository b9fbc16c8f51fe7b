/*
 * Provides, on top of POSIX calls, counted heap memory, UTF-16 strings, files, recursive locks,
 * events, threads and a millisecond tick. Paths arrive as UTF-16 and are turned into UTF-8 before
 * a system call sees them. Files, events and threads are handed out as heap handles whose kind
 * field selects the behaviour, and the caller returns them through the matching close function.
 * Much of the inner work is done in Status, which small mapping functions turn into the integer
 * codes that callers receive. A new thread is held at a gate, so its entry runs only after
 * resumeThread opens it.
 */
#include "platform/platform.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <new>

namespace tessel {

// ---- Memory ---------------------------------------------------------------

namespace {
// Null means that no allocation is refused. The release store in the setter pairs with the acquire
// load in allocationRefused, so whatever the hook relies on is visible before it is called.
std::atomic<AllocationFailureHook> gAllocationHook{nullptr};
// Blocks handed out and not yet released. Relaxed order is enough for both counters, since no
// other memory is published through them.
std::atomic<int64_t> gLiveAllocations{0};
std::atomic<uint64_t> gFailedAllocations{0};

// Hands its argument straight back, so an allocation path can count a failure and return in one
// expression.
void *counted(void *block) {
    if (block == nullptr) gFailedAllocations.fetch_add(1, std::memory_order_relaxed);
    return block;
}

// A hook that answers true makes the request fail before the heap is touched.
bool allocationRefused(size_t size) {
    AllocationFailureHook hook = gAllocationHook.load(std::memory_order_acquire);
    return hook != nullptr && hook(size);
}
}  // namespace

// A size of zero still asks for one byte, because malloc(0) may return null and null here has to
// mean failure.
void *allocate(size_t size) {
    if (allocationRefused(size)) return counted(nullptr);
    void *block = std::malloc(size == 0 ? 1 : size);
    if (block) gLiveAllocations.fetch_add(1, std::memory_order_relaxed);
    return counted(block);
}

// On failure the old block stays valid, stays counted and still belongs to the caller, so the
// result must not overwrite the only pointer to it. The live count rises only when block is null,
// as growing a block does not add one. Size zero becomes one byte because realloc with zero may
// free the block.
void *reallocate(void *block, size_t size) {
    if (allocationRefused(size)) return counted(nullptr);
    void *moved = std::realloc(block, size == 0 ? 1 : size);
    if (moved && block == nullptr) gLiveAllocations.fetch_add(1, std::memory_order_relaxed);
    return counted(moved);
}

// The block must come from allocate or reallocate, or the live count drifts. Null returns before
// the count is touched.
void release(void *block) {
    if (block == nullptr) return;
    gLiveAllocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

int64_t liveAllocations() { return gLiveAllocations.load(std::memory_order_relaxed); }

uint64_t failedAllocations() { return gFailedAllocations.load(std::memory_order_relaxed); }

void setAllocationFailureHook(AllocationFailureHook hook) {
    gAllocationHook.store(hook, std::memory_order_release);
}

const char *statusName(Status status) {
    switch (status) {
        case Status::Ok: return "Ok";
        case Status::OutOfMemory: return "OutOfMemory";
        case Status::Malformed: return "Malformed";
        case Status::LimitReached: return "LimitReached";
        case Status::Io: return "Io";
        case Status::NotFound: return "NotFound";
        case Status::Unsupported: return "Unsupported";
        case Status::InvalidArgument: return "InvalidArgument";
        case Status::Cancelled: return "Cancelled";
        case Status::TimedOut: return "TimedOut";
    }
    // Reached only by a value outside the cases above, such as an integer cast to Status.
    return "Unknown";
}

// ---- The platform's documented result codes -------------------------------
// The functions below work in Status and give their callers these codes,
// made here and nowhere else.

namespace {
// Locks, events and threads: 0 success, 1 system failure (or a time-out),
// 2 null handle.
int32_t syncCode(Status s) { return s == Status::Ok ? 0 : s == Status::InvalidArgument ? 2 : 1; }
// Closing, deleting and copying files: 1 on success.
int32_t doneCode(Status s) { return s == Status::Ok ? 1 : 0; }
// Seeking: 0 or -1.
int32_t seekCode(Status s) { return s == Status::Ok ? 0 : -1; }
// The document event operations: 0 or -300.
int32_t eventCode(Status s) { return s == Status::Ok ? 0 : -300; }
}  // namespace

// ---- Wide strings ---------------------------------------------------------

size_t wideLength(const char16_t *s) {
    // Null counts as an empty string, which lets wideCopy and wideConcat take a null source.
    if (s == nullptr) return 0;
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Truncates when the source is too long and answers false, but still terminates the output. With
// capacity 4, "abcdef" is stored as "abc" and the answer is false; "abc" fits and gives true.
bool wideCopy(char16_t *out, size_t capacity, const char16_t *s) {
    if (out == nullptr || capacity == 0) return false;
    size_t n = wideLength(s);
    bool fits = n < capacity;
    if (!fits) n = capacity - 1;
    // The test also keeps a null source, whose length is 0, away from memcpy.
    if (n) std::memcpy(out, s, n * sizeof(char16_t));
    out[n] = 0;
    return fits;
}

// All or nothing: when the sum does not fit, out is left as it was. It must already be terminated,
// since its length is measured first.
bool wideConcat(char16_t *out, size_t capacity, const char16_t *s) {
    if (out == nullptr) return false;
    size_t have = wideLength(out), add = wideLength(s);
    // Equality is refused too, to leave room for the terminator: 3 units plus 4 fit in a capacity
    // of 8 but not in 7.
    if (have + add >= capacity) return false;
    if (add) std::memcpy(out + have, s, add * sizeof(char16_t));
    out[have + add] = 0;
    return true;
}

// Compares at most count units by their numeric value, not by code point or locale, so a surrogate
// pair sorts below U+E000. Neither string may be null unless count is 0.
int wideCompare(const char16_t *a, const char16_t *b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        // The units are equal here, so a zero means that both strings end together.
        if (a[i] == 0) return 0;
    }
    return 0;
}

namespace {
// Decodes one UTF-8 sequence at s; returns the code point (U+FFFD for a
// malformed sequence) and advances s by at least one byte.
uint32_t decodeUtf8(const unsigned char *&s) {
    uint32_t c = *s++;
    if (c < 0x80) return c;
    int extra;
    // The smallest code point that needs this many bytes; the final check uses it to turn away
    // overlong forms.
    uint32_t min;
    if ((c & 0xe0) == 0xc0) {
        extra = 1, min = 0x80, c &= 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
        extra = 2, min = 0x800, c &= 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
        extra = 3, min = 0x10000, c &= 0x07;
    } else {
        return 0xfffd;
    }
    // The string's terminating zero is not a continuation byte, so a sequence cut off by the end
    // stops there and nothing past the terminator is read.
    for (int i = 0; i < extra; ++i) {
        if ((*s & 0xc0) != 0x80) return 0xfffd;  // stops at the bad byte
        c = (c << 6) | (*s++ & 0x3f);
    }
    // Refuses overlong forms, values beyond Unicode and encoded surrogates. For example, C0 AF
    // would give 0x2F, which is below the two-byte minimum 0x80.
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0xfffd;
    return c;
}
}  // namespace

// Malformed input becomes U+FFFD instead of failing, so null means a null argument or a failed
// allocation. The caller releases the result.
char16_t *wideFromUtf8(const char *utf8) {
    if (utf8 == nullptr) return nullptr;
    size_t bytes = std::strlen(utf8);
    // Never more units than bytes, plus the terminator.
    char16_t *out = static_cast<char16_t *>(allocate((bytes + 1) * sizeof(char16_t)));
    if (out == nullptr) return nullptr;
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
    size_t n = 0;
    while (*s) {
        uint32_t c = decodeUtf8(s);
        // Code points above U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its
        // upper bits 0x3D give D83D and its low ten bits 0x200 give DE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out[n++] = (char16_t)(0xd800 + (c >> 10));
            out[n++] = (char16_t)(0xdc00 + (c & 0x3ff));
        } else {
            out[n++] = (char16_t)c;
        }
    }
    out[n] = 0;
    return out;
}

// The caller releases the copy. Null gives null, while an empty string gives a real block holding
// just the terminator.
char16_t *wideDuplicate(const char16_t *s) {
    if (s == nullptr) return nullptr;
    size_t n = wideLength(s);
    char16_t *out = static_cast<char16_t *>(allocate((n + 1) * sizeof(char16_t)));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s, (n + 1) * sizeof(char16_t));
    return out;
}

// ---- Files ----------------------------------------------------------------

bool nativePath(const char16_t *path, char *out, size_t capacity) {
    // The conversion is strict: an unpaired surrogate or a path that is too long fails, and
    // nothing is replaced or cut short. After a false answer the output may hold an unterminated
    // part of the path and must not be used.
    if (path == nullptr || out == nullptr || capacity == 0) return false;
    size_t n = 0;
    size_t units = 0;
    for (const char16_t *p = path; *p; ++p) {
        if (++units >= (size_t)kPathMax) return false;
        uint32_t c = *p;
        if (c >= 0xd800 && c <= 0xdbff) {
            // Reading p[1] stays inside the string: at worst it is the terminator, which fails the
            // range check.
            uint32_t low = p[1];
            if (low < 0xdc00 || low > 0xdfff) return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Both units are consumed,
            // hence the extra steps of p and units.
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            ++p;
            ++units;
        } else if (c >= 0xdc00 && c <= 0xdfff) {
            return false;
        } else if (c == u'\\') {
            // Backslashes become the separator that POSIX expects, so a file name that itself
            // contains a backslash cannot be reached through this function.
            c = '/';
        }
        unsigned char buf[4];
        size_t len;
        if (c < 0x80) {
            buf[0] = (unsigned char)c, len = 1;
        } else if (c < 0x800) {
            // U+00E9, for example, gives C3 from its upper bits (3) and A9 from its low six bits
            // (0x29).
            buf[0] = (unsigned char)(0xc0 | (c >> 6));
            buf[1] = (unsigned char)(0x80 | (c & 0x3f));
            len = 2;
        } else if (c < 0x10000) {
            buf[0] = (unsigned char)(0xe0 | (c >> 12));
            buf[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3f));
            buf[2] = (unsigned char)(0x80 | (c & 0x3f));
            len = 3;
        } else {
            buf[0] = (unsigned char)(0xf0 | (c >> 18));
            buf[1] = (unsigned char)(0x80 | ((c >> 12) & 0x3f));
            buf[2] = (unsigned char)(0x80 | ((c >> 6) & 0x3f));
            buf[3] = (unsigned char)(0x80 | (c & 0x3f));
            len = 4;
        }
        // Refusing equality keeps one byte free for the terminator.
        if (n + len >= capacity) return false;
        std::memcpy(out + n, buf, len);
        n += len;
    }
    out[n] = 0;
    return true;
}

// realpath resolves links and relative parts and needs the path to exist, so a missing file gives
// null. The caller releases the result.
char16_t *realFilePath(const char16_t *path) {
    char native[kPathMax * 4], real[PATH_MAX];
    if (!nativePath(path, native, sizeof native)) return nullptr;
    if (realpath(native, real) == nullptr) return nullptr;
    return wideFromUtf8(real);
}

namespace {
// A UTF-8 path needs at most three bytes per UTF-16 unit.
constexpr size_t kNativePathBytes = (size_t)kPathMax * 3 + 1;

// A converted path held inside the object, so it needs no allocation and lasts as long as the
// scope. The bytes may be used only when ok is true.
struct NativePath {
    char bytes[kNativePathBytes];
    bool ok;
    explicit NativePath(const char16_t *path) : ok(nativePath(path, bytes, sizeof bytes)) {
        // An empty path converts without error but names no file, so it is refused here for every
        // user of this type.
        if (ok && bytes[0] == 0) ok = false;
    }
};

// The data field holds a descriptor in a system handle and a buffer address in a memory handle, so
// check the kind before calling this.
int fdOf(const FileHandle *h) { return (int)h->data; }

// Zeroing starts the position at 0 and gives the fields that a kind does not use a defined value.
FileHandle *newHandle() {
    FileHandle *h = static_cast<FileHandle *>(allocate(sizeof(FileHandle)));
    if (h) std::memset(h, 0, sizeof *h);
    return h;
}
}  // namespace

// The output is cleared before anything can fail, so the caller finds a handle there only with Ok.
Status openFileStatus(const char16_t *path, int32_t mode, FileHandle **out) {
    if (out == nullptr) return Status::InvalidArgument;
    *out = nullptr;
    NativePath native(path);
    if (!native.ok) return Status::InvalidArgument;
    int fd;
    if (mode == kFileRead) {
        // Non-blocking so that a FIFO cannot stall the open; only regular
        // files are resources, and their reads never wait, so the flag stays.
        fd = ::open(native.bytes, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? Status::NotFound : Status::Io;
        struct stat st;
        // Checks the opened descriptor, not the path, so the answer is about the very file that
        // will be read. A directory can be opened for reading and is turned away here.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Status::NotFound;
        }
    } else if (mode == kFileWrite) {
        fd = ::open(native.bytes, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else if (mode == kFileAppend) {
        // The position moves to the end once, at opening. O_APPEND is not set, so a later seek
        // does change where writes land.
        fd = ::open(native.bytes, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && lseek(fd, 0, SEEK_END) < 0) {
            ::close(fd);
            return Status::Io;
        }
    } else {
        return Status::InvalidArgument;
    }
    // Covers the write and append modes; a failed read open has already returned above.
    if (fd < 0) return Status::Io;
    FileHandle *h = newHandle();
    // No handle owns the descriptor yet, so it has to be closed here or it would leak.
    if (h == nullptr) {
        ::close(fd);
        return Status::OutOfMemory;
    }
    h->data = fd;
    h->kind = kFileKindSystem;
    *out = h;
    return Status::Ok;
}

// Drops the reason for a failure; use openFileStatus to tell a missing file from other errors.
FileHandle *openFile(const char16_t *path, int32_t mode) {
    FileHandle *h = nullptr;
    (void)openFileStatus(path, mode, &h);
    return h;
}

// The handle refers to the buffer without copying it, so the buffer must outlive the handle and
// remains the caller's to free. A null buffer is accepted only with length 0.
FileHandle *openMemoryFile(const void *buffer, int32_t length) {
    if (buffer == nullptr && length != 0) return nullptr;
    if (length < 0) return nullptr;
    FileHandle *h = newHandle();
    if (h == nullptr) return nullptr;
    h->data = reinterpret_cast<intptr_t>(buffer);
    h->kind = kFileKindMemory;
    h->capacity = length;
    h->size = length;
    h->limit = length;
    return h;
}

// Returns the number of bytes read, which may be fewer than count, 0 at the end or for refused
// arguments, and -1 on failure. In a memory handle of size 10 at position 8, a request for 4 bytes
// copies 2 and leaves the position at 10.
int32_t readFile(FileHandle *handle, void *destination, int32_t count) {
    if (handle == nullptr || destination == nullptr || count <= 0) return 0;
    if (handle->kind == kFileKindMemory) {
        int32_t pos = handle->position;
        if (pos < 0 || pos >= handle->size) return 0;
        int32_t n = handle->size - pos;
        if (n > count) n = count;
        std::memcpy(destination, reinterpret_cast<const char *>(handle->data) + pos, (size_t)n);
        handle->position = pos + n;
        return n;
    }
    if (handle->kind != kFileKindSystem) return -1;
    for (;;) {
        ssize_t r = ::read(fdOf(handle), destination, (size_t)count);
        if (r >= 0) return (int32_t)r;
        // A signal that interrupts the read before any data arrives is no error, so the read is
        // tried again.
        if (errno != EINTR) return -1;
    }
}

// Returns count or 0, never a partial number. After a 0 some bytes may already be in the file,
// since earlier passes of the loop are not undone.
int32_t writeFile(FileHandle *handle, const void *source, int32_t count) {
    if (handle == nullptr || source == nullptr || count <= 0) return 0;
    if (handle->kind != kFileKindSystem) return 0;  // memory handles are read-only
    const char *p = static_cast<const char *>(source);
    int32_t done = 0;
    while (done < count) {
        ssize_t w = ::write(fdOf(handle), p + done, (size_t)(count - done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        if (w == 0) return 0;
        done += (int32_t)w;
    }
    return done;
}

namespace {
// The two kinds differ past the end: a memory position is held within 0 and size, while lseek lets
// a file position go beyond the end.
Status seekStatus(FileHandle *handle, int32_t origin, int64_t offset) {
    if (handle == nullptr) return Status::InvalidArgument;
    if (handle->kind == kFileKindMemory) {
        int64_t base;
        switch (origin) {
            case kSeekStart: base = 0; break;
            case kSeekEnd: base = handle->size; break;
            case kSeekCurrent: base = handle->position; break;
            default: return Status::InvalidArgument;
        }
        // Offsets beyond any buffer are clamped before adding, so the sum
        // cannot overflow.
        if (offset > INT32_MAX) offset = INT32_MAX;
        if (offset < -(int64_t)INT32_MAX) offset = -(int64_t)INT32_MAX;
        // With size 100 and kSeekEnd, offset -30 gives 70, while offset 50 gives 150 and is pulled
        // back to 100.
        int64_t p = base + offset;
        if (p < 0) p = 0;
        if (p > handle->size) p = handle->size;
        handle->position = (int32_t)p;
        return Status::Ok;
    }
    if (handle->kind != kFileKindSystem) return Status::InvalidArgument;
    int whence;
    switch (origin) {
        case kSeekStart: whence = SEEK_SET; break;
        case kSeekEnd: whence = SEEK_END; break;
        case kSeekCurrent: whence = SEEK_CUR; break;
        default: return Status::InvalidArgument;
    }
    return lseek(fdOf(handle), (off_t)offset, whence) < 0 ? Status::Io : Status::Ok;
}
}  // namespace

// The answer is a success code, not the new position; tellFile gives that.
int32_t seekFile(FileHandle *handle, int32_t origin, int64_t offset) {
    return seekCode(seekStatus(handle, origin, offset));
}

int64_t tellFile(FileHandle *handle) {
    if (handle == nullptr) return -1;
    if (handle->kind == kFileKindMemory) return handle->position;
    if (handle->kind != kFileKindSystem) return -1;
    // Seeking by zero from the current position reports it without moving it.
    off_t p = lseek(fdOf(handle), 0, SEEK_CUR);
    return p < 0 ? -1 : (int64_t)p;
}

int64_t fileSize(FileHandle *handle) {
    if (handle == nullptr) return -1;
    if (handle->kind == kFileKindMemory) return handle->size;
    if (handle->kind != kFileKindSystem) return -1;
    struct stat st;
    if (fstat(fdOf(handle), &st) != 0) return -1;
    return (int64_t)st.st_size;
}

// The handle is freed and must not be used again. For a memory handle the buffer itself is left to
// its owner.
int32_t closeFile(FileHandle *handle) {
    if (handle == nullptr) return doneCode(Status::InvalidArgument);
    if (handle->kind == kFileKindSystem) ::close(fdOf(handle));
    release(handle);
    return doneCode(Status::Ok);
}

namespace {
// Appends ASCII text to a wide string; false when it does not fit.
bool appendAscii(char16_t *out, size_t capacity, const char *text) {
    size_t n = wideLength(out);
    for (; *text; ++text) {
        // Needs room for this character and for the terminator that follows the last one.
        if (n + 1 >= capacity) return false;
        out[n++] = (char16_t)(unsigned char)*text;
    }
    out[n] = 0;
    return true;
}

}  // namespace

// Joins folder, prefix, number and suffix as they stand, so the folder must bring its own trailing
// separator, and path must have room for kPathMax units. The counter moves on with each try:
// starting at 7 with that name taken, the file gets 8 and the counter is left at 9, so the next
// call does not retry used names.
Status createNumberedFile(const char16_t *folder, const char *prefix, const char *suffix,
                          int32_t &counter, char16_t *path, FileHandle **out) {
    if (!out || !path || !folder || !prefix || !suffix || counter < 0)
        return Status::InvalidArgument;
    *out = nullptr;
    // Stopping before INT32_MAX keeps the increment below from overflowing.
    for (int tries = 0; tries < 1000 && counter < INT32_MAX; ++tries) {
        char number[16];
        snprintf(number, sizeof number, "%d", counter++);
        path[0] = 0;
        if (!wideConcat(path, kPathMax, folder) || !appendAscii(path, kPathMax, prefix) ||
            !appendAscii(path, kPathMax, number) || !appendAscii(path, kPathMax, suffix))
            return Status::InvalidArgument;
        NativePath native(path);
        if (!native.ok) return Status::InvalidArgument;
        // O_EXCL makes the test for an existing name and the creation one step, so two processes
        // cannot both get the same file. Mode 0600 keeps it to the owner until shareFile widens
        // it.
        int fd = ::open(native.bytes, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST || errno == ELOOP) continue;  // taken, or a link: the next name
            return Status::Io;
        }
        FileHandle *h = static_cast<FileHandle *>(allocate(sizeof(FileHandle)));
        // The file was created just above, so it is removed again and a failed call leaves no
        // empty file behind.
        if (!h) {
            ::close(fd);
            ::unlink(native.bytes);
            return Status::OutOfMemory;
        }
        std::memset(h, 0, sizeof *h);
        h->data = fd;
        h->kind = kFileKindSystem;
        *out = h;
        return Status::Ok;
    }
    // Either 1000 names in a row were taken or the counter has reached its end.
    return Status::LimitReached;
}

// Waits until the system has passed the file's data to storage. Answers 1 on success, and 0 on
// failure or for a memory handle.
int32_t syncFile(FileHandle *handle) {
    if (!handle || handle->kind != kFileKindSystem) return 0;
    return ::fsync((int)handle->data) == 0 ? 1 : 0;
}

// Lets everyone read the file while only the owner may write, which suits a file that
// createNumberedFile made private.
int32_t shareFile(FileHandle *handle) {
    if (!handle || handle->kind != kFileKindSystem) return 0;
    return ::fchmod((int)handle->data, 0644) == 0 ? 1 : 0;
}

// An existing target is replaced in one step, so others see either the old file or the new one.
Status renameFile(const char16_t *from, const char16_t *to) {
    NativePath a(from), b(to);
    if (!a.ok || !b.ok) return Status::InvalidArgument;
    if (::rename(a.bytes, b.bytes) == 0) return Status::Ok;
    // A rename cannot cross file systems; the separate status lets a caller tell that case from
    // other failures and copy instead.
    return errno == EXDEV ? Status::Unsupported : Status::Io;
}


// Removes the name only; a descriptor already open on the file keeps working. A file that does not
// exist also answers 0.
int32_t deleteFile(const char16_t *path) {
    NativePath native(path);
    if (!native.ok) return doneCode(Status::InvalidArgument);
    return doneCode(::unlink(native.bytes) == 0 ? Status::Ok : Status::Io);
}

namespace {
Status copyStatus(const char16_t *to, const char16_t *from, bool failIfExists) {
    NativePath dst(to), src(from);
    if (!dst.ok || !src.ok) return Status::InvalidArgument;
    // Opened non-blocking so that a FIFO cannot stall the call before the type check below.
    int in = ::open(src.bytes, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (in < 0) return Status::NotFound;
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return Status::Unsupported;
    }
    // The source is now known to be a regular file, so normal blocking reads are restored for the
    // copy loop.
    int flags = fcntl(in, F_GETFL);
    if (flags >= 0) fcntl(in, F_SETFL, flags & ~O_NONBLOCK);
    // With failIfExists an existing target makes the open fail untouched; otherwise its old
    // contents are dropped at once.
    int oflags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    // The source's permission bits, less the process umask, apply only if the target is created
    // here; an existing file keeps its own.
    int out = ::open(dst.bytes, oflags, st.st_mode & 0777);
    if (out < 0) {
        ::close(in);
        return Status::Io;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Zero is the normal end of the file; a negative result is a read error.
            ok = r == 0;
            break;
        }
        // One write may accept fewer bytes than asked, so off tracks how much of this block has
        // gone out.
        ssize_t off = 0;
        while (off < r) {
            ssize_t w = ::write(out, buf + off, (size_t)(r - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    ::close(in);
    // Some file systems report a delayed write error only at close, so its result counts towards
    // success.
    if (::close(out) != 0) ok = false;
    if (!ok) ::unlink(dst.bytes);
    return ok ? Status::Ok : Status::Io;
}
}  // namespace

int32_t copyFile(const char16_t *to, const char16_t *from, bool failIfExists) {
    return doneCode(copyStatus(to, from, failIfExists));
}

// ---- Locks ------------------------------------------------------------------

struct Lock {
    pthread_mutex_t mutex;
};

// The mutex is recursive: a thread that holds the lock may enter it again, and must leave it as
// many times before another thread can get in.
Lock *createLock() {
    Lock *lock = static_cast<Lock *>(allocate(sizeof(Lock)));
    if (lock == nullptr) return nullptr;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        release(lock);
        return nullptr;
    }
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(&lock->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        release(lock);
        return nullptr;
    }
    return lock;
}

// Null counts as success here, while enterLock and leaveLock answer 2 for it. No thread may hold
// or be waiting for the lock at this point.
int32_t destroyLock(Lock *lock) {
    if (lock == nullptr) return syncCode(Status::Ok);  // nothing to destroy
    pthread_mutex_destroy(&lock->mutex);
    release(lock);
    return syncCode(Status::Ok);
}

namespace {
// The pthread calls return their error number directly instead of setting errno.
Status systemResult(int rc) { return rc == 0 ? Status::Ok : Status::Io; }
}  // namespace

int32_t enterLock(Lock *lock) {
    if (lock == nullptr) return syncCode(Status::InvalidArgument);
    return syncCode(systemResult(pthread_mutex_lock(&lock->mutex)));
}

int32_t leaveLock(Lock *lock) {
    if (lock == nullptr) return syncCode(Status::InvalidArgument);
    return syncCode(systemResult(pthread_mutex_unlock(&lock->mutex)));
}

// ---- Events and threads -------------------------------------------------------

namespace {
enum HandleKind : int32_t { kHandleEvent = 1, kHandleThread = 2 };

// A mutex, a condition variable on the monotonic clock and a flag.
struct Signal {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    bool initialised = false;

    bool init() {
        pthread_condattr_t attr;
        if (pthread_condattr_init(&attr) != 0) return false;
        // Must be the same clock that deadlineAfter reads. Being monotonic, it keeps timed waits
        // unaffected by changes to the wall clock.
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        bool ok = pthread_mutex_init(&mutex, nullptr) == 0;
        // If the condition variable fails, the mutex is undone, so after a false answer there is
        // nothing to destroy.
        if (ok && pthread_cond_init(&cond, &attr) != 0) {
            pthread_mutex_destroy(&mutex);
            ok = false;
        }
        pthread_condattr_destroy(&attr);
        initialised = ok;
        return ok;
    }
    void destroy() {
        if (!initialised) return;
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
        initialised = false;
    }
};

// pthread_cond_timedwait takes an absolute time, not a duration. At 10.7 s, 1500 ms gives 11 s and
// 1,200,000,000 ns, which carries over to 12 s and 200,000,000 ns.
timespec deadlineAfter(uint32_t ms) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += (long)(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Waits under s.mutex (held) until ready() or the deadline: true when ready.
template <typename Ready>
bool waitLocked(Signal &s, uint32_t ms, Ready ready) {
    // Both loops test ready() again after each wake, because a condition variable may wake without
    // cause or after another waiter has taken the signal.
    if (ms == kWaitInfinite) {
        while (!ready()) pthread_cond_wait(&s.cond, &s.mutex);
        return true;
    }
    timespec deadline = deadlineAfter(ms);
    while (!ready()) {
        // The deadline is absolute, so repeated wakes do not lengthen the wait. The last ready()
        // catches a change that arrived just as the time ran out.
        if (pthread_cond_timedwait(&s.cond, &s.mutex, &deadline) == ETIMEDOUT) return ready();
    }
    return true;
}
}  // namespace

struct Handle {
    TESSEL_PLATFORM_ALLOCATED
    int32_t kind;
    Signal sig;
    // Events.
    bool manualReset = false;
    // Read and written under sig.mutex, as are gateOpen, discard and finished below.
    bool signalled = false;
    // Threads: the gate opens at resume; `finished` is set when the entry
    // has returned (or was skipped because the handle closed first).
    pthread_t thread{};
    ThreadEntry entry = nullptr;
    void *argument = nullptr;
    bool gateOpen = false;
    bool discard = false;
    bool finished = false;
};

Handle *createEvent(bool manualReset) {
    Handle *h = new Handle();
    if (h == nullptr) return nullptr;
    if (!h->sig.init()) {
        delete h;
        return nullptr;
    }
    h->kind = kHandleEvent;
    h->manualReset = manualReset;
    return h;
}

namespace {
// Runs on the new thread, and parks there until resumeThread or closeStatus opens the gate.
void *threadTrampoline(void *arg) {
    Handle *h = static_cast<Handle *>(arg);
    pthread_mutex_lock(&h->sig.mutex);
    while (!h->gateOpen) pthread_cond_wait(&h->sig.cond, &h->sig.mutex);
    // The fields are copied while the mutex is held, so the entry can run without it and others
    // can wait on this handle meanwhile.
    bool run = !h->discard;
    ThreadEntry entry = h->entry;
    void *argument = h->argument;
    pthread_mutex_unlock(&h->sig.mutex);
    if (run) entry(argument);
    pthread_mutex_lock(&h->sig.mutex);
    // Set even when the entry was skipped, and broadcast because several threads may be waiting
    // for the end.
    h->finished = true;
    pthread_cond_broadcast(&h->sig.cond);
    pthread_mutex_unlock(&h->sig.mutex);
    return nullptr;
}
}  // namespace

// The system thread exists as soon as this returns, but entry does not start before resumeThread.
// The argument is only passed on, so it must stay valid for as long as the entry uses it.
Handle *createThread(ThreadEntry entry, void *argument) {
    if (entry == nullptr) return nullptr;
    Handle *h = new Handle();
    if (h == nullptr) return nullptr;
    if (!h->sig.init()) {
        delete h;
        return nullptr;
    }
    h->kind = kHandleThread;
    h->entry = entry;
    h->argument = argument;
    // No thread was started, so nothing else can be using the handle and it can be freed directly.
    if (pthread_create(&h->thread, nullptr, threadTrampoline, h) != 0) {
        h->sig.destroy();
        delete h;
        return nullptr;
    }
    return h;
}

// Resuming twice does no harm, as the gate stays open once opened. An event handle answers 1.
int32_t resumeThread(Handle *handle) {
    if (handle == nullptr) return syncCode(Status::InvalidArgument);
    if (handle->kind != kHandleThread) return syncCode(Status::Unsupported);
    pthread_mutex_lock(&handle->sig.mutex);
    handle->gateOpen = true;
    pthread_cond_broadcast(&handle->sig.cond);
    pthread_mutex_unlock(&handle->sig.mutex);
    return syncCode(Status::Ok);
}

namespace {
// Closing a thread handle blocks until its entry has returned. The handle is freed only with Ok;
// after any other answer it still exists.
Status closeStatus(Handle *handle) {
    if (handle == nullptr) return Status::InvalidArgument;
    if (handle->kind == kHandleThread) {
        if (pthread_equal(handle->thread, pthread_self()))
            return Status::Unsupported;  // cannot join itself
        pthread_mutex_lock(&handle->sig.mutex);
        // A thread that was never resumed would wait at the gate for ever and the join with it, so
        // it is let through with discard set and ends without running its entry.
        if (!handle->gateOpen) {
            handle->discard = true;
            handle->gateOpen = true;
            pthread_cond_broadcast(&handle->sig.cond);
        }
        pthread_mutex_unlock(&handle->sig.mutex);
        // The join has to come before the delete: the trampoline still touches the mutex after
        // setting finished, so seeing that flag would not be enough.
        if (pthread_join(handle->thread, nullptr) != 0) return Status::Io;
    }
    // For an event, no thread may still be waiting on it here.
    handle->sig.destroy();
    delete handle;
    return Status::Ok;
}
}  // namespace

int32_t closeHandle(Handle *handle) { return syncCode(closeStatus(handle)); }

// Answers 0 when ready, 1 on a time-out and 2 for null. A thread's finished flag is never cleared,
// so any number of waits on an ended thread succeed.
int32_t waitFor(Handle *handle, uint32_t milliseconds) {
    if (handle == nullptr) return syncCode(Status::InvalidArgument);
    Signal &s = handle->sig;
    pthread_mutex_lock(&s.mutex);
    bool ok;
    if (handle->kind == kHandleThread) {
        ok = waitLocked(s, milliseconds, [handle] { return handle->finished; });
    } else {
        ok = waitLocked(s, milliseconds, [handle] { return handle->signalled; });
        // Cleared under the same hold of the mutex that saw it set, so just one waiter gets each
        // signal of an auto-reset event.
        if (ok && !handle->manualReset) handle->signalled = false;
    }
    pthread_mutex_unlock(&s.mutex);
    return syncCode(ok ? Status::Ok : Status::TimedOut);
}

namespace {
// The signal is a flag, not a count: setting an auto-reset event twice before anyone waits lets
// only one wait through. If nobody is waiting, the flag stays set for the next one.
Status setStatus(Handle *handle) {
    if (handle == nullptr) return Status::InvalidArgument;
    if (handle->kind != kHandleEvent) return Status::Unsupported;
    pthread_mutex_lock(&handle->sig.mutex);
    handle->signalled = true;
    // Auto-reset wakes one waiter, which consumes the signal.
    if (handle->manualReset)
        pthread_cond_broadcast(&handle->sig.cond);
    else
        pthread_cond_signal(&handle->sig.cond);
    pthread_mutex_unlock(&handle->sig.mutex);
    return Status::Ok;
}

Status resetStatus(Handle *handle) {
    if (handle == nullptr) return Status::InvalidArgument;
    if (handle->kind != kHandleEvent) return Status::Unsupported;
    pthread_mutex_lock(&handle->sig.mutex);
    handle->signalled = false;
    pthread_mutex_unlock(&handle->sig.mutex);
    return Status::Ok;
}
}  // namespace

int32_t setEvent(Handle *handle) { return syncCode(setStatus(handle)); }
int32_t resetEvent(Handle *handle) { return syncCode(resetStatus(handle)); }

void sleepMs(uint32_t milliseconds) {
    timespec ts;
    ts.tv_sec = milliseconds / 1000;
    ts.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    // nanosleep writes the time still left back into ts, so an interrupted sleep goes on with the
    // remainder and does not start over.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// ---- Tick counter -------------------------------------------------------------

namespace {
std::atomic<TickSource> gTickSource{nullptr};

uint32_t systemTick() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    // Keeping the low 32 bits makes the tick wrap about every 49.7 days. Unsigned subtraction
    // still gives the right interval across the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
    return (uint32_t)ms;
}
}  // namespace

// A tick of 0 is reported as 1, so callers can use 0 to mean that no time was recorded.
uint32_t tickCount() {
    TickSource source = gTickSource.load(std::memory_order_acquire);
    uint32_t t = source ? source() : systemTick();
    return t == 0 ? 1 : t;
}

// Null brings back the system clock. The source may be called from any thread that asks for the
// tick.
void setTickSource(TickSource source) { gTickSource.store(source, std::memory_order_release); }

// ---- Document event operations ---------------------------------------------------

Status openIdleEvent(Handle **field) {
    if (field == nullptr) return Status::InvalidArgument;
    // An event already in the field is kept, so repeated calls neither leak it nor lose its state.
    if (*field != nullptr) return Status::Ok;
    *field = createEvent(false);
    return *field ? Status::Ok : Status::OutOfMemory;
}

int32_t createIdleEvent(Handle **field) { return eventCode(openIdleEvent(field)); }

// A missing event means there is nothing to wait for, and the answer is 0 either way. The event
// made by openIdleEvent is auto-reset, so a wait uses up the signal and the next wait needs a new
// one.
int32_t waitIdle(Handle **field) {
    if (field != nullptr && *field != nullptr) (void)waitFor(*field, kWaitInfinite);
    return eventCode(Status::Ok);
}

int32_t signal(Handle **field) {
    if (field == nullptr) return eventCode(Status::InvalidArgument);
    // An empty field reaches setStatus as a null handle and so answers -300.
    return eventCode(setStatus(*field));
}

int32_t clear(Handle **field) {
    if (field == nullptr) return eventCode(Status::InvalidArgument);
    return eventCode(resetStatus(*field));
}

int32_t closeIdleEvent(Handle **field) {
    if (field == nullptr || *field == nullptr) return eventCode(Status::Ok);
    Status closed = closeStatus(*field);
    // The field is emptied only once the handle is gone, so closing again succeeds without effect
    // and createIdleEvent can make a new event.
    if (closed == Status::Ok) *field = nullptr;
    return eventCode(closed);
}

}  // namespace tessel
