// Frames at exact document times through tessel_SetTime and tessel_GetTime:
// return codes, the paused state they leave, complete frames and the host
// buffer. The playback clock is a tick source the test controls.
#include <atomic>
#include <cstring>

#include "support/api_fixture.h"
#include "document/frameclock.h"
#include "platform/platform.h"

using namespace apitest;

namespace {

std::atomic<uint32_t> gTick{1};
uint32_t fakeTicks() { return gTick.load(); }

// Every frame delivered, whole (rows without their padding).
struct FrameCopies {
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<int32_t> times;
    // With a host buffer the frame is read from there at the host's stride.
    const uint8_t *host = nullptr;
    int32_t hostStride = 0;

    static int32_t callback(FrameRecord *f, void *user) {
        auto *c = static_cast<FrameCopies *>(user);
        std::lock_guard<std::mutex> g(c->mutex);
        const uint8_t *src = c->host ? c->host : f->pixels;
        const int32_t stride = c->host ? c->hostStride : f->stride;
        std::vector<uint8_t> p;
        for (int32_t y = 0; y < f->height; ++y)
            p.insert(p.end(), src + (size_t)y * stride, src + (size_t)y * stride + f->width * 3);
        c->pixels.push_back(std::move(p));
        c->times.push_back(f->time);
        return 0;
    }
    size_t size() {
        std::lock_guard<std::mutex> g(mutex);
        return pixels.size();
    }
};

// 160 small squares in 16 colours: more elements than one pass of a first
// paint draws, so QV_SetDisplayParam paints it over several frames.
std::string manySquares() {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='80' height='80'>";
    for (int i = 0; i < 160; ++i) {
        char buf[160];
        std::snprintf(
            buf, sizeof buf, "<rect x='%d' y='%d' width='6' height='6' fill='#%02x%02x%02x'/>",
            (i % 16) * 5, (i / 16) * 8, (i * 37) & 0xff, (i * 91) & 0xff, (i * 13) & 0xff);
        s += buf;
    }
    return s + "</svg>";
}

class FrameTime : public ::testing::Test {
protected:
    void SetUp() override {
        gTick = 5000;
        tessel::setTickSource(fakeTicks);
        player = QV_CreatePlayer();
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        EXPECT_EQ(QV_ReleasePlayer(player), 0);
        tessel::setTickSource(nullptr);
    }
    void open(const std::string &svg, int32_t w, int32_t h, HostBuffer *host = nullptr) {
        path = u16(dir.write("doc.svg", svg));
        ASSERT_NE(QV_OpenFile(player, path.c_str()), nullptr);
        DisplayParams dp{};
        dp.frameCallback = &FrameCopies::callback;
        dp.userData = &frames;
        dp.width = w;
        dp.height = h;
        dp.hostBuffer = host;
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    }
    int64_t now() {
        int64_t us = -1;
        EXPECT_EQ(tessel_GetTime(player, &us), 0);
        return us;
    }
    // The playback time a redraw shows now.
    int32_t timeShown() {
        size_t before = frames.size();
        EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 0, 0), 0);
        EXPECT_EQ(frames.size(), before + 1);
        return frames.times.back();
    }
    static void advance(uint32_t ms) { gTick.fetch_add(ms); }

    ScratchDir dir;
    PlayerHandle player = nullptr;
    std::u16string path;
    FrameCopies frames;
};

TEST_F(FrameTime, ReturnCodes) {
    int64_t us = 0;
    EXPECT_EQ(tessel_SetTime(nullptr, 0), 1);
    EXPECT_EQ(tessel_GetTime(nullptr, &us), 1);
    EXPECT_EQ(tessel_SetTime(player, 0), 1);  // no current document
    EXPECT_EQ(tessel_GetTime(player, &us), 1);
    path = u16(dir.write("doc.svg", kSimpleSvg));
    ASSERT_NE(QV_OpenFile(player, path.c_str()), nullptr);
    EXPECT_EQ(tessel_SetTime(player, 0), 1);  // not started: there is no frame to render into
    EXPECT_EQ(tessel_GetTime(player, &us), 0);
    EXPECT_EQ(us, 0);
    EXPECT_EQ(tessel_GetTime(player, nullptr), 1);
    DisplayParams dp{};
    dp.frameCallback = &FrameCopies::callback;
    dp.userData = &frames;
    dp.width = 40;
    dp.height = 30;
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    size_t before = frames.size();
    for (int64_t bad : {(int64_t)-1, INT64_MIN}) EXPECT_EQ(tessel_SetTime(player, bad), 1);
    EXPECT_EQ(frames.size(), before);  // a refused time renders nothing
    EXPECT_EQ(now(), 0);
}

TEST_F(FrameTime, EachCallDeliversOneFrameAtItsTime) {
    open(kSimpleSvg, 40, 30);
    struct Case {
        int64_t us;
        int32_t frameMs;  // FrameRecord.time
        int64_t shownUs;  // what tessel_GetTime reports
    } cases[] = {
        {0, 0, 0},
        {1500000, 1500, 1500000},
        {1234567, 1234, 1234567},  // sub-millisecond times are kept exactly
        {999, 0, 999},
        {2000000, 2000, 2000000},  // forward and back again
        {40000000000ll, 40000000, 40000000000ll},
        {INT64_MAX, 65535999, 65535999938ll},  // saturates below "indefinite"
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.us);
        size_t before = frames.size();
        ASSERT_EQ(tessel_SetTime(player, c.us), 0);
        ASSERT_EQ(frames.size(), before + 1);  // delivered before the call returned
        EXPECT_EQ(frames.times.back(), c.frameMs);
        EXPECT_EQ(now(), c.shownUs);
        EXPECT_EQ(frames.pixels.back(), frames.pixels.front());  // a static picture
    }
}

TEST_F(FrameTime, TheDocumentStaysPausedThere) {
    open(kSimpleSvg, 40, 30);
    ASSERT_EQ(QV_Play(player), 0);
    advance(700);
    ASSERT_EQ(tessel_SetTime(player, 2500400), 0);  // pauses a playing document
    advance(1000);
    EXPECT_EQ(now(), 2500400);
    EXPECT_EQ(timeShown(), 2500);  // a redraw shows the same time
    EXPECT_EQ(now(), 2500400);
    size_t before = frames.size();
    for (int i = 0; i < 5; ++i) {
        advance(40);
        tessel::sleepMs(5);
    }
    EXPECT_EQ(frames.size(), before);  // no frames while paused
    ASSERT_EQ(QV_Play(player), 0);     // plays on from the held millisecond
    advance(300);
    EXPECT_EQ(timeShown(), 2800);
    EXPECT_EQ(now(), 2800000);
    ASSERT_EQ(QV_Pause(player), 0);
    ASSERT_EQ(tessel_SetTime(player, 100000), 0);
    ASSERT_EQ(QV_Stop(player), 0);  // stop forgets the held time
    EXPECT_EQ(frames.times.back(), 0);
    EXPECT_EQ(now(), 0);
    advance(100);
    EXPECT_EQ(timeShown(), 0);
}

TEST_F(FrameTime, AFirstPaintInProgressIsCompletedAtOnce) {
    const std::string doc = manySquares();
    // The whole picture, as QV_GetFirstFrame paints it in one frame.
    FrameCopies whole;
    std::u16string wholePath = u16(dir.write("whole.svg", doc));
    DisplayParams dp{};
    dp.frameCallback = &FrameCopies::callback;
    dp.userData = &whole;
    dp.width = 80;
    dp.height = 80;
    ASSERT_EQ(QV_GetFirstFrame(player, wholePath.c_str(), &dp), 0);
    ASSERT_EQ(whole.size(), 1u);

    tessel::setTickSource(nullptr);  // the paint continues on the playback thread
    open(doc, 80, 80);
    ASSERT_GE(frames.size(), 1u);
    EXPECT_NE(frames.pixels.front(), whole.pixels[0]);  // the first frame is a first pass
    ASSERT_EQ(tessel_SetTime(player, 0), 0);
    size_t after = frames.size();
    EXPECT_EQ(frames.pixels.back(), whole.pixels[0]);
    tessel::sleepMs(60);
    EXPECT_EQ(frames.size(), after);  // nothing left to paint
}

TEST_F(FrameTime, AnAnimatedFrameDependsOnlyOnItsTime) {
    // A slide that freezes, a colour that is removed at its end and a set
    // that begins late: seeking forward, back and across the ends in any
    // order shows what a fresh document shows at that time.
    const std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='40'>"
        "<rect y='5' width='20' height='20' fill='#ff0000'>"
        "<animate attributeName='x' from='0' to='90' dur='2s' fill='freeze'/></rect>"
        "<circle cx='60' cy='32' r='6' fill='#0000ff'>"
        "<animate attributeName='fill' from='#0000ff' to='#00ff00' dur='1s'/></circle>"
        "<rect x='100' y='28' width='10' height='10' fill='#000000' visibility='hidden'>"
        "<set attributeName='visibility' to='visible' begin='1.5s'/></rect></svg>";
    open(doc, 120, 40);
    auto fresh = [&](int64_t us) {
        PlayerHandle p = QV_CreatePlayer();
        FrameCopies copy;
        DisplayParams dp{};
        dp.frameCallback = &FrameCopies::callback;
        dp.userData = &copy;
        dp.width = 120;
        dp.height = 40;
        EXPECT_NE(QV_OpenFile(p, path.c_str()), nullptr);
        EXPECT_EQ(QV_SetDisplayParam(p, &dp), 0);
        EXPECT_EQ(tessel_SetTime(p, us), 0);
        QV_ReleasePlayer(p);
        return copy.pixels.back();
    };
    std::vector<uint8_t> previous;
    for (int64_t us : {1500000ll, 500000ll, 2500000ll, 250000ll, 999000ll, 1000000ll, 3000000ll,
                       0ll, 1499999ll, 1500000ll}) {
        SCOPED_TRACE(us);
        ASSERT_EQ(tessel_SetTime(player, us), 0);
        EXPECT_EQ(frames.pixels.back(), fresh(us));
        EXPECT_NE(frames.pixels.back(), previous);  // every step shows a change
        previous = frames.pixels.back();
    }
}

TEST_F(FrameTime, FramesGoIntoTheHostBuffer) {
    // Width 37: the host's rows are padded (111 bytes of pixels, stride 112).
    const std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg' width='37' height='9'>"
        "<rect width='37' height='9' fill='#204080'/><rect width='10' height='9' "
        "fill='#00ff00'/></svg>";
    const int32_t stride = TESSEL_HOST_STRIDE(37, TESSEL_FORMAT_24);
    std::vector<uint8_t> memory((size_t)stride * 9 + 16, 0xee);
    HostBuffer host{};
    host.pixels = memory.data();
    host.width = 37;
    host.height = 9;
    host.format = TESSEL_FORMAT_24;
    frames.host = memory.data();
    frames.hostStride = stride;
    open(doc, 37, 9, &host);
    std::fill(memory.begin(), memory.begin() + (size_t)stride * 9, 0);
    ASSERT_EQ(tessel_SetTime(player, 250000), 0);
    const std::vector<uint8_t> &p = frames.pixels.back();
    EXPECT_EQ(p[0], 0x00);  // blue, green, red
    EXPECT_EQ(p[1], 0xff);
    EXPECT_EQ(p[2], 0x00);
    EXPECT_EQ(p[36 * 3 + 0], 0x80);
    EXPECT_EQ(p[36 * 3 + 2], 0x20);
    for (size_t i = (size_t)stride * 9; i < memory.size(); ++i) ASSERT_EQ(memory[i], 0xee) << i;
}

}  // namespace
