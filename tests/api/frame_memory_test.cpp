// A view that keeps its size but moves the frame to other memory (the
// player's own buffer reallocated for another canvas, a host buffer, another
// host buffer, the same memory in another format): the next frame is drawn
// into the new memory only, and equals what a fresh player draws there.
//
// Host buffers are mapped pages with guard bytes on both sides; a buffer the
// view has left is made inaccessible, so a stale write faults in any build
// (and the player's own freed buffer is caught by the address sanitizer).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/api_fixture.h"

using namespace apitest;

namespace {

constexpr int32_t kView = 400;  // the view is square and larger than the document
constexpr uint8_t kGuard = 0xa5;
constexpr uint8_t kUnpainted = 0x3c;
constexpr size_t kGuardBytes = 256;

// Red, blue, green and yellow shapes: a swapped or misread format shows.
constexpr const char *kDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' width='321' height='123' viewBox='0 0 321 123'>"
    "<rect x='10' y='10' width='120' height='60' fill='#d02010'/>"
    "<circle cx='200' cy='60' r='50' fill='#1040e0' stroke='#20a040' stroke-width='6'/>"
    "<path d='M250 110 L310 20 L315 115 z' fill='#f0c000'/>"
    "</svg>";

// Every host format code, swapped ones included.
const int32_t kFormats[] = {
    TESSEL_FORMAT_8,   TESSEL_FORMAT_12,  TESSEL_FORMAT_12B,  TESSEL_FORMAT_15,
    TESSEL_FORMAT_16,  TESSEL_FORMAT_18,  TESSEL_FORMAT_24,   TESSEL_FORMAT_32,
    -TESSEL_FORMAT_8,  -TESSEL_FORMAT_12, -TESSEL_FORMAT_12B, -TESSEL_FORMAT_15,
    -TESSEL_FORMAT_16, -TESSEL_FORMAT_18, -TESSEL_FORMAT_24,  -TESSEL_FORMAT_32};

// Where frames go: the player's own buffer (format 0) or a host buffer.
struct Target {
    int32_t format;
    bool fit;
    bool host() const { return format != 0; }
};

std::string nameOf(const Target &t) {
    std::string s = t.host() ? (t.format < 0 ? "HostSwapped" : "Host") +
                                   std::to_string(t.format < 0 ? -t.format : t.format)
                             : "Own";
    return t.fit ? s + "Fit" : s;
}

std::vector<Target> allTargets() {
    std::vector<Target> all = {{0, false}, {0, true}};
    for (int32_t f : kFormats) {
        all.push_back({f, false});
        all.push_back({f, true});
    }
    return all;
}

size_t extentOf(int32_t format) { return (size_t)TESSEL_HOST_STRIDE(kView, format) * kView; }

// Host memory: guard bytes, `capacity` bytes of pixels, guard bytes up to
// the end of the last page.
class MappedBuffer {
public:
    explicit MappedBuffer(size_t capacity) : capacity_(capacity) {
        const size_t page = (size_t)sysconf(_SC_PAGESIZE);
        size_ = (kGuardBytes + capacity + kGuardBytes + page - 1) / page * page;
        void *m = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<uint8_t *>(m);
        std::memset(base_, kGuard, size_);
        std::memset(pixels(), kUnpainted, capacity_);
    }
    ~MappedBuffer() { munmap(base_, size_); }
    MappedBuffer(const MappedBuffer &) = delete;
    MappedBuffer &operator=(const MappedBuffer &) = delete;

    uint8_t *pixels() const { return base_ + kGuardBytes; }
    // Any later access faults.
    void poison() { ASSERT_EQ(mprotect(base_, size_, PROT_NONE), 0); }
    bool guardsIntact() const {
        const uint8_t *begin = base_, *end = base_ + size_, *pixelsEnd = pixels() + capacity_;
        auto guard = [](uint8_t b) { return b == kGuard; };
        return std::all_of(begin, (const uint8_t *)pixels(), guard) &&
               std::all_of(pixelsEnd, end, guard);
    }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(base_, base_ + size_); }

private:
    uint8_t *base_ = nullptr;
    size_t size_ = 0;
    size_t capacity_;
};

// The last frame delivered: its record, and for the player's own buffer its
// pixels without the row padding (which is never drawn).
struct LastFrame {
    int count = 0;
    FrameRecord record{};
    std::vector<uint8_t> pixels;

    static int32_t take(FrameRecord *f, void *user) {
        auto *self = static_cast<LastFrame *>(user);
        ++self->count;
        self->record = *f;
        self->pixels.clear();
        if (f->bitsPerPixel == TESSEL_FORMAT_24 && f->stride == TESSEL_FRAME_STRIDE(f->width))
            for (int32_t y = 0; y < f->height; ++y) {
                const uint8_t *row = f->pixels + (size_t)y * f->stride;
                self->pixels.insert(self->pixels.end(), row, row + (size_t)f->width * 3);
            }
        return 0;
    }
};

class FrameMemory : public ::testing::Test {
protected:
    void SetUp() override { path = u16(dir.write("doc.svg", kDocument)); }

    // Sets the view for `t`, drawing into `memory` for a host target.
    static int32_t show(PlayerHandle player, LastFrame *log, const Target &t, uint8_t *memory,
                        HostBuffer *hb) {
        DisplayParams dp{};
        dp.frameCallback = &LastFrame::take;
        dp.userData = log;
        dp.width = dp.height = kView;
        dp.flags = t.fit ? TESSEL_FIT_TO_VIEW : 0;
        if (t.host()) {
            *hb = HostBuffer{memory, 0, 0, 0, kView, kView, t.format};
            dp.hostBuffer = hb;
        }
        return QV_SetDisplayParam(player, &dp);
    }

    // A fresh player shows `t` once, into `memory` for a host target; the
    // frame it delivered.
    LastFrame fresh(const Target &t, uint8_t *memory) {
        LastFrame log;
        PlayerHandle player = QV_CreatePlayer();
        EXPECT_NE(QV_OpenFile(player, path.c_str()), nullptr);
        HostBuffer hb;
        EXPECT_EQ(show(player, &log, t, memory, &hb), 0) << nameOf(t);
        EXPECT_EQ(QV_ReleasePlayer(player), 0);
        return log;
    }

    // What a fresh render of `to` leaves: the frame, and for a host target
    // the whole mapping, guards included. With `shared` memory the fresh
    // render of `from` came first into the same memory.
    struct Expected {
        LastFrame frame;
        std::vector<uint8_t> memory;
    };
    Expected expected(const Target &from, const Target &to, bool shared) {
        Expected e;
        const size_t capacity = shared      ? std::max(extentOf(from.format), extentOf(to.format))
                                : to.host() ? extentOf(to.format)
                                            : 0;
        std::unique_ptr<MappedBuffer> memory;
        if (to.host()) memory.reset(new MappedBuffer(capacity));
        if (shared) {
            fresh(from, memory->pixels());
        }
        e.frame = fresh(to, memory ? memory->pixels() : nullptr);
        if (memory) e.memory = memory->bytes();
        return e;
    }

    // Shows `from`, then `to` at the same size, then redraws; `shared` keeps
    // the host memory and changes only its format or the fit.
    void transition(const Target &from, const Target &to, bool shared) {
        SCOPED_TRACE(nameOf(from) + " -> " + nameOf(to) + (shared ? " in the same memory" : ""));
        const Expected want = expected(from, to, shared);

        const size_t firstCapacity =
            shared ? std::max(extentOf(from.format), extentOf(to.format)) : extentOf(from.format);
        std::unique_ptr<MappedBuffer> first, second;
        if (from.host()) first.reset(new MappedBuffer(firstCapacity));
        if (to.host() && !shared) second.reset(new MappedBuffer(extentOf(to.format)));
        MappedBuffer *target = shared ? first.get() : second.get();

        LastFrame log;
        PlayerHandle player = QV_CreatePlayer();
        ASSERT_NE(player, nullptr);
        ASSERT_NE(QV_OpenFile(player, path.c_str()), nullptr);
        HostBuffer hbFrom, hbTo;
        ASSERT_EQ(show(player, &log, from, first ? first->pixels() : nullptr, &hbFrom), 0);
        ASSERT_EQ(show(player, &log, to, target ? target->pixels() : nullptr, &hbTo), 0);
        // The host may take back a buffer the view has left.
        if (first && !shared) first->poison();
        const int before = log.count;
        ASSERT_EQ(QV_InvalidateRect(player, 0, 0, kView, kView), 0);
        ASSERT_EQ(log.count, before + 1);

        const FrameRecord &got = log.record, &ref = want.frame.record;
        EXPECT_EQ(got.width, ref.width);
        EXPECT_EQ(got.height, ref.height);
        EXPECT_EQ(got.stride, ref.stride);
        EXPECT_EQ(got.bitsPerPixel, ref.bitsPerPixel);
        if (to.host()) {
            EXPECT_EQ(got.pixels, target->pixels());
            EXPECT_TRUE(target->guardsIntact());
            EXPECT_TRUE(target->bytes() == want.memory)
                << "host memory differs from a fresh render";
        } else {
            ASSERT_FALSE(want.frame.pixels.empty());
            EXPECT_TRUE(log.pixels == want.frame.pixels) << "frame differs from a fresh render";
        }
        EXPECT_EQ(QV_ReleasePlayer(player), 0);
        if (target) {
            EXPECT_TRUE(target->guardsIntact());
        }
    }

    ScratchDir dir;
    std::u16string path;
};

class FromAnyTarget : public FrameMemory, public ::testing::WithParamInterface<Target> {};
class FromHostBuffer : public FrameMemory, public ::testing::WithParamInterface<Target> {};

TEST_P(FromAnyTarget, EveryOtherTargetIsDrawnAfresh) {
    const Target from = GetParam();
    for (const Target &to : allTargets()) {
        // A host target always gets other memory here; the same own buffer
        // is no transition.
        if (!from.host() && !to.host() && from.fit == to.fit) continue;
        transition(from, to, false);
        if (HasFatalFailure()) return;
    }
}

TEST_P(FromHostBuffer, TheSameMemoryInAnyFormatOrFitIsDrawnAfresh) {
    const Target from = GetParam();
    for (const Target &to : allTargets()) {
        if (!to.host() || (to.format == from.format && to.fit == from.fit)) continue;
        transition(from, to, true);
        if (HasFatalFailure()) return;
    }
}

std::string paramName(const ::testing::TestParamInfo<Target> &info) { return nameOf(info.param); }

std::vector<Target> hostTargets() {
    std::vector<Target> all = allTargets();
    all.erase(std::remove_if(all.begin(), all.end(), [](const Target &t) { return !t.host(); }),
              all.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(From, FromAnyTarget, ::testing::ValuesIn(allTargets()), paramName);
INSTANTIATE_TEST_SUITE_P(From, FromHostBuffer, ::testing::ValuesIn(hostTargets()), paramName);

}  // namespace
