// Animated documents through the public interface: the duration reported,
// frames arriving from the playback thread at the clock's time, pause,
// resume, stop and the end of the document, and the changed areas that each
// frame redraws, compared with a whole repaint at the same time. The clock is
// a tick source the test controls.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "support/api_fixture.h"
#include "platform/platform.h"

using namespace apitest;

namespace {

std::atomic<uint32_t> gTick{1};
uint32_t fakeTicks() { return gTick.load(); }

constexpr int32_t kW = 160, kH = 60;
const int32_t kStride = TESSEL_HOST_STRIDE(kW, TESSEL_FORMAT_24);

std::string document(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='60'>" + body + "</svg>";
}

// A red square sliding from x 0 to 100 in 2 s and staying there, beside a
// blue block that never changes.
const std::string kSlide = document(
    "<rect x='130' y='10' width='25' height='40' fill='#0000ff'/>"
    "<rect y='20' width='20' height='20' fill='#ff0000'>"
    "<animate attributeName='x' from='0' to='100' dur='2s' fill='freeze'/></rect>");

// Frames rendered into a host buffer, the background painted white by the
// host for every rectangle the player redraws, which it records.
struct Screen {
    std::mutex mutex;
    std::vector<uint8_t> memory = std::vector<uint8_t>((size_t)kStride * kH, 0);
    HostBuffer host{};
    std::vector<int32_t> times;
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int64_t> redrawnArea;  // per frame: pixels whose background was painted
    int64_t areaSoFar = 0;

    Screen() {
        host.pixels = memory.data();
        host.width = kW;
        host.height = kH;
        host.format = TESSEL_FORMAT_24;
    }
    static int32_t onFrame(FrameRecord *f, void *user) {
        auto *s = static_cast<Screen *>(user);
        std::lock_guard<std::mutex> g(s->mutex);
        s->times.push_back(f->time);
        s->pictures.push_back(s->memory);
        s->redrawnArea.push_back(s->areaSoFar);
        s->areaSoFar = 0;
        return 0;
    }
    static int32_t onBackground(HostBuffer *hb, int32_t *rect, void *user, DisplayParams *) {
        auto *s = static_cast<Screen *>(user);
        // Called with the player's lock held, before the frame: no own lock
        // needed beyond the frame callback's, which runs later in the same pass.
        for (int32_t y = rect[1]; y < rect[1] + rect[3] && y < kH; ++y)
            for (int32_t x = rect[0]; x < rect[0] + rect[2] && x < kW; ++x)
                std::memset(hb->pixels + (size_t)y * kStride + (size_t)x * 3, 255, 3);
        s->areaSoFar += (int64_t)rect[2] * rect[3];
        return 0;
    }
    size_t count() {
        std::lock_guard<std::mutex> g(mutex);
        return times.size();
    }
    // Waits for a frame at playback time `ms` from the playback thread.
    bool waitFor(int32_t ms) {
        for (int i = 0; i < 400; ++i) {
            {
                std::lock_guard<std::mutex> g(mutex);
                if (!times.empty() && times.back() == ms) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::vector<uint8_t> last() {
        std::lock_guard<std::mutex> g(mutex);
        return pictures.back();
    }
    int64_t lastArea() {
        std::lock_guard<std::mutex> g(mutex);
        return redrawnArea.back();
    }
};

// The colour at (x, y) of a picture in host-buffer layout, as 0xRRGGBB.
uint32_t colourAt(const std::vector<uint8_t> &p, int32_t x, int32_t y) {
    const uint8_t *q = &p[(size_t)y * kStride + (size_t)x * 3];
    return (uint32_t)q[2] << 16 | q[1] << 8 | q[0];
}

class AnimatedPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        gTick = 10000;
        tessel::setTickSource(fakeTicks);
        player = QV_CreatePlayer();
        reference = QV_CreatePlayer();
        ASSERT_NE(player, nullptr);
        ASSERT_NE(reference, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(QV_ReleasePlayer(player), 0);
        EXPECT_EQ(QV_ReleasePlayer(reference), 0);
        tessel::setTickSource(nullptr);
    }
    void open(const std::string &svg) {
        std::u16string path = u16(dir.write("doc.svg", svg));
        ASSERT_NE(QV_OpenFile(player, path.c_str()), nullptr);
        DisplayParams dp{};
        dp.frameCallback = &Screen::onFrame;
        dp.backgroundCallback = &Screen::onBackground;
        dp.userData = &screen;
        dp.hostBuffer = &screen.host;
        dp.width = kW;
        dp.height = kH;
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        ASSERT_NE(QV_OpenFile(reference, path.c_str()), nullptr);
        dp.userData = &whole;
        dp.hostBuffer = &whole.host;
        ASSERT_EQ(QV_SetDisplayParam(reference, &dp), 0);
    }
    // The whole view repainted at `ms`.
    std::vector<uint8_t> repaintedAt(int32_t ms) {
        EXPECT_EQ(tessel_SetTime(reference, (int64_t)ms * 1000), 0);
        return whole.last();
    }
    void advanceTo(uint32_t ms) { gTick = 10000 + ms + pausedFor; }

    ScratchDir dir;
    PlayerHandle player = nullptr, reference = nullptr;
    Screen screen, whole;
    uint32_t pausedFor = 0;
};

TEST(AnimatedInfo, TheDurationIsTheLatestEnd) {
    struct Case {
        const char *animations;
        int32_t ms;
    } cases[] = {
        {"", 0},
        {"<animate attributeName='x' to='50' dur='2.5s'/>", 2500},
        {"<animate attributeName='x' to='50' begin='1s' dur='2s' repeatCount='2'/>", 5000},
        {"<animate attributeName='x' to='50' dur='2s' repeatDur='3.5s'/>", 3500},
        {"<animate attributeName='x' to='50' dur='3s' end='1.25s'/>", 1250},
        {"<animate attributeName='x' to='50' dur='1s' min='4s'/>", 4000},
        {"<animate attributeName='x' to='50' dur='1s' max='indefinite'/>", 1000},
        {"<animate attributeName='x' to='50' dur='1s'/>"
         "<animate attributeName='y' to='50' begin='0.5s' dur='3s'/>",
         3500},
        {"<animate attributeName='x' to='50' dur='2s' repeatCount='indefinite'/>", -1},
        {"<set attributeName='x' to='50' begin='1s'/>", -1},
        // Chained intervals count; waiting for an event or looping never ends.
        {"<animate id='a' attributeName='x' to='50' dur='1s'/>"
         "<animate attributeName='y' to='50' begin='a.end+0.5s' dur='2s'/>",
         3500},
        {"<animate id='a' attributeName='x' to='50' dur='1s' repeatCount='3'/>"
         "<animate attributeName='y' to='50' begin='a.repeat(2)' dur='2s'/>",
         4000},
        {"<animate attributeName='x' to='50' begin='0s; click' dur='1s'/>", -1},
        {"<animate id='a' attributeName='x' to='50' begin='0s; b.end' dur='1s'/>"
         "<animate id='b' attributeName='y' to='50' begin='a.end' dur='1s'/>",
         -1},
    };
    ScratchDir dir;
    PlayerHandle p = QV_CreatePlayer();
    ASSERT_NE(p, nullptr);
    for (const Case &c : cases) {
        // Nested one group deep: the duration is the whole document's.
        std::u16string path = u16(dir.write(
            "d.svg",
            "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><g>"
            "<rect width='10' height='10'>" +
                std::string(c.animations) + "</rect></g><rect width='5' height='5'/></svg>"));
        DocumentHandle d = QV_OpenFile(p, path.c_str());
        ASSERT_NE(d, nullptr) << c.animations;
        SvgInfo info{};
        info.mask = TESSEL_INFO_DURATION;
        ASSERT_EQ(QV_GetSVGInfo(p, &info), 0);
        EXPECT_EQ(info.duration, c.ms) << c.animations;
        QV_CloseFile(p, d);
    }
    QV_ReleasePlayer(p);
}

TEST_F(AnimatedPlayback, FramesFollowTheClockAndStopWhilePaused) {
    open(kSlide);
    ASSERT_EQ(screen.count(), 1u);
    EXPECT_EQ(colourAt(screen.last(), 10, 30), 0xff0000u);  // at x 0
    ASSERT_EQ(QV_Play(player), 0);
    for (uint32_t ms : {100u, 500u, 1000u, 1500u}) {
        advanceTo(ms);
        ASSERT_TRUE(screen.waitFor((int32_t)ms)) << ms;
        const std::vector<uint8_t> p = screen.last();
        const int32_t left = (int32_t)(ms / 20);  // 100 px in 2 s
        EXPECT_EQ(colourAt(p, left + 10, 30), 0xff0000u) << ms;
        if (left > 2) {
            EXPECT_EQ(colourAt(p, left - 2, 30), 0xffffffu) << ms;
        }
        EXPECT_EQ(colourAt(p, left + 22, 30), 0xffffffu) << ms;
        EXPECT_EQ(p, repaintedAt((int32_t)ms)) << ms;
    }
    ASSERT_EQ(QV_Pause(player), 0);
    size_t paused = screen.count();
    pausedFor = 3000;
    advanceTo(1500);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(screen.count(), paused);  // no frames while paused
    ASSERT_EQ(QV_Play(player), 0);
    advanceTo(1600);
    ASSERT_TRUE(screen.waitFor(1600));  // the time goes on from where it stood
    EXPECT_EQ(colourAt(screen.last(), 80 + 10, 30), 0xff0000u);
    ASSERT_EQ(QV_Stop(player), 0);
    EXPECT_EQ(screen.times.back(), 0);
    EXPECT_EQ(colourAt(screen.last(), 10, 30), 0xff0000u);  // back at x 0
    EXPECT_EQ(colourAt(screen.last(), 95, 30), 0xffffffu);
}

TEST_F(AnimatedPlayback, TheDocumentEndsAtItsDurationAndStaysThere) {
    open(kSlide);
    ASSERT_EQ(QV_Play(player), 0);
    advanceTo(1900);
    ASSERT_TRUE(screen.waitFor(1900));
    advanceTo(2300);  // past the end: one more frame, frozen at x 100
    ASSERT_TRUE(screen.waitFor(2300));
    const std::vector<uint8_t> end = screen.last();
    EXPECT_EQ(colourAt(end, 110, 30), 0xff0000u);
    EXPECT_EQ(colourAt(end, 98, 30), 0xffffffu);
    EXPECT_EQ(end, repaintedAt(2300));
    // Nothing changes any more: the player stays playing but draws nothing.
    size_t frames = screen.count();
    for (uint32_t ms = 2400; ms < 3000; ms += 100) {
        advanceTo(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_EQ(screen.count(), frames);
    EXPECT_EQ(QV_Play(player), 0);  // still playing: nothing restarts
    EXPECT_EQ(screen.count(), frames);
    // Stop rewinds; playing again animates again.
    ASSERT_EQ(QV_Stop(player), 0);
    EXPECT_EQ(colourAt(screen.last(), 10, 30), 0xff0000u);
    pausedFor = 2900;  // the clock restarts from the tick of the next play
    ASSERT_EQ(QV_Play(player), 0);
    advanceTo(400);
    ASSERT_TRUE(screen.waitFor(400));
    EXPECT_EQ(colourAt(screen.last(), 30, 30), 0xff0000u);
}

TEST_F(AnimatedPlayback, EachFrameRedrawsWhatChangedAndMatchesAWholeRepaint) {
    struct Case {
        const char *name;
        std::string svg;
        std::vector<uint32_t> times;
        int64_t smallestShare;  // percent of the view redrawn in the smallest frame
    } cases[] = {
        {"slide", kSlide, {100, 200, 1000, 1990, 2000}, 35},
        {"begins late and restores the base",
         document("<rect x='130' y='10' width='25' height='40' fill='#0000ff'/>"
                  "<rect y='20' width='50' height='20' fill='#ff0000'>"
                  "<animate attributeName='width' from='10' to='30' begin='1s' dur='1s'/></rect>"),
         {500, 1000, 1200, 1999, 2000},
         35},
        {"set shows and fill removes",
         document("<rect x='40' y='10' width='30' height='30' fill='#00ff00' visibility='hidden'>"
                  "<set attributeName='visibility' to='visible' begin='0.5s' dur='1s'/></rect>"
                  "<circle cx='120' cy='30' r='15' fill='#ff0000'>"
                  "<animate attributeName='fill' from='#ff0000' to='#0000ff' dur='2s'/></circle>"),
         {300, 500, 1000, 1500, 1800, 2100},
         35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh pair of players per document.
        TearDown();
        SetUp();
        screen.times.clear();
        screen.pictures.clear();
        screen.redrawnArea.clear();
        open(c.svg);
        pausedFor = 0;
        ASSERT_EQ(QV_Play(player), 0);
        int64_t smallest = (int64_t)kW * kH;
        for (uint32_t ms : c.times) {
            SCOPED_TRACE(ms);
            advanceTo(ms);
            ASSERT_TRUE(screen.waitFor((int32_t)ms));
            EXPECT_EQ(screen.last(), repaintedAt((int32_t)ms));
            smallest = std::min(smallest, screen.lastArea());
        }
        EXPECT_LE(smallest * 100, c.smallestShare * kW * kH);
        ASSERT_EQ(QV_Stop(player), 0);
    }
}

}  // namespace
