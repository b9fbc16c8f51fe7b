// The frame clock and playback states, timed by a tick source the test
// controls instead of the wall clock.
#include <atomic>

#include "document/frameclock.h"
#include "support/api_fixture.h"
#include "platform/platform.h"

using namespace apitest;

namespace {

std::atomic<uint32_t> gTick{1};
uint32_t fakeTicks() { return gTick.load(); }

class FakeTime : public ::testing::Test {
protected:
    void SetUp() override {
        gTick = 1000;
        tessel::setTickSource(fakeTicks);
    }
    void TearDown() override { tessel::setTickSource(nullptr); }
    static void advance(uint32_t ms) { gTick.fetch_add(ms); }
};

TEST_F(FakeTime, ClockLeavesOutPausedIntervals) {
    tessel::FrameClock c;
    EXPECT_EQ(c.elapsed(), 0u);  // not started
    c.start();
    advance(300);
    EXPECT_EQ(c.elapsed(), 300u);
    c.resume();  // not paused: nothing
    EXPECT_EQ(c.elapsed(), 300u);
    c.pause();
    advance(2000);
    c.pause();  // paused already: the pause keeps its first tick
    advance(1000);
    EXPECT_EQ(c.elapsed(), 300u);
    c.resume();
    advance(50);
    EXPECT_EQ(c.elapsed(), 350u);
    c.pause();
    advance(7);
    c.resume();
    advance(3);
    EXPECT_EQ(c.elapsed(), 353u);
    c.start();  // a new start forgets the pauses
    advance(10);
    EXPECT_EQ(c.elapsed(), 10u);
    c.reset();
    advance(10);
    EXPECT_EQ(c.elapsed(), 0u);
}

TEST_F(FakeTime, ClockWrapsWithTheTickCount) {
    struct Case {
        uint32_t startAt, pauseAfter, pausedFor, playAfter, expected;
    } cases[] = {
        {0xffffff00u, 0x80, 0x100, 0x100, 0x180},  // the pause spans the wrap
        {0xfffffff0u, 0x20, 0, 0, 0x20},           // running across the wrap
        {0xfffffffeu, 1, 0xfffffff0u, 5, 6},       // paused for nearly all of 2^32
    };
    for (const Case &k : cases) {
        gTick = k.startAt;
        tessel::FrameClock c;
        c.start();
        advance(k.pauseAfter);
        c.pause();
        advance(k.pausedFor);
        c.resume();
        advance(k.playAfter);
        EXPECT_EQ(c.elapsed(), k.expected) << std::hex << k.startAt;
    }
}

TEST_F(FakeTime, HeldClockReadsItsTimeUntilResumed) {
    struct Case {
        uint32_t now, held;
    } cases[] = {
        {5000, 1200},
        {1200, 1200},       // now - held is 0, the "not started" start tick
        {10, 0xfffffff0u},  // a start tick before the wrap
        {0x7fffffffu, 0},
    };
    for (const Case &k : cases) {
        gTick = k.now;
        tessel::FrameClock c;
        c.holdAt(k.held);
        EXPECT_TRUE(c.isPaused());
        EXPECT_EQ(c.elapsed(), k.held) << k.now;
        advance(500);
        EXPECT_EQ(c.elapsed(), k.held) << k.now;  // paused
        c.resume();
        advance(25);
        EXPECT_EQ(c.elapsed(), k.held + 25) << k.now;
    }
}

TEST(DocumentTime, ExactConversionBothWays) {
    using tessel::documentTimeFromMs;
    using tessel::msFromDocumentTime;
    EXPECT_EQ(documentTimeFromMs(0), 0);
    EXPECT_EQ(documentTimeFromMs(1000), 32768);
    EXPECT_EQ(documentTimeFromMs(60000), 60 * 32768);  // not 60000 x 32
    EXPECT_EQ(documentTimeFromMs(1), 32);              // 32.768 rounded down
    // Hours of playback saturate instead of wrapping.
    EXPECT_EQ(documentTimeFromMs(65535999u), 2147483615);
    EXPECT_EQ(documentTimeFromMs(65536000u), tessel::kIndefiniteTime);
    EXPECT_EQ(documentTimeFromMs(0xffffffffu), tessel::kIndefiniteTime);
    EXPECT_EQ(msFromDocumentTime(60 * 32768), 60000);
    EXPECT_EQ(msFromDocumentTime(32768 / 2), 500);
    EXPECT_EQ(msFromDocumentTime(-5), 0);
    EXPECT_EQ(msFromDocumentTime(tessel::kIndefiniteTime), -1);
    for (uint32_t ms : {0u, 1u, 999u, 1000u, 123456u, 3600000u})
        EXPECT_LE(msFromDocumentTime(documentTimeFromMs(ms)), (int32_t)ms);
}

class Playback : public FakeTime {
protected:
    void SetUp() override {
        FakeTime::SetUp();
        player = QV_CreatePlayer();
        ASSERT_NE(player, nullptr);
        path = u16(dir.write("a.svg", kSimpleSvg));
        ASSERT_NE(QV_OpenFile(player, path.c_str()), nullptr);
        DisplayParams dp = displayFor(&log, 40, 30);
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        ASSERT_EQ(log.size(), 1u);
    }
    void TearDown() override {
        EXPECT_EQ(QV_ReleasePlayer(player), 0);
        FakeTime::TearDown();
    }
    // The playback time a redraw shows now.
    int32_t timeShown() {
        size_t before = log.size();
        EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 0, 0), 0);
        EXPECT_EQ(log.size(), before + 1);
        return log.last().time;
    }

    ScratchDir dir;
    PlayerHandle player = nullptr;
    std::u16string path;
    FrameLog log;
};

TEST_F(Playback, PauseHoldsTheTimeAndPlayResumesIt) {
    EXPECT_EQ(timeShown(), 0);  // stopped: the clock reads 0
    EXPECT_EQ(QV_Play(player), 0);
    advance(500);
    EXPECT_EQ(timeShown(), 500);
    EXPECT_EQ(QV_Play(player), 0);  // playing already: nothing restarts
    EXPECT_EQ(timeShown(), 500);
    EXPECT_EQ(QV_Pause(player), 0);
    advance(2000);
    EXPECT_EQ(timeShown(), 500);
    EXPECT_EQ(QV_Play(player), 0);
    advance(120);
    EXPECT_EQ(timeShown(), 620);  // not 2620
}

TEST_F(Playback, StopReturnsToTimeZero) {
    EXPECT_EQ(QV_Play(player), 0);
    advance(900);
    size_t before = log.size();
    EXPECT_EQ(QV_Stop(player), 0);
    ASSERT_EQ(log.size(), before + 1);  // the frame at time 0, from this thread
    EXPECT_EQ(log.last().time, 0);
    advance(400);
    EXPECT_EQ(timeShown(), 0);
    // Pause while stopped changes nothing; play starts from 0.
    EXPECT_EQ(QV_Pause(player), 0);
    EXPECT_EQ(QV_Play(player), 0);
    advance(40);
    EXPECT_EQ(timeShown(), 40);
    // Stop from paused, too.
    EXPECT_EQ(QV_Pause(player), 0);
    EXPECT_EQ(QV_Stop(player), 0);
    EXPECT_EQ(log.last().time, 0);
}

TEST_F(Playback, AStaticDocumentIsNotRedrawnWhilePlaying) {
    EXPECT_EQ(QV_Play(player), 0);
    for (int i = 0; i < 10; ++i) {
        advance(30);
        tessel::sleepMs(10);  // let the thread run a few loops
    }
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(timeShown(), 300);
}

TEST_F(Playback, EachDocumentKeepsItsOwnClock) {
    EXPECT_EQ(QV_Play(player), 0);
    advance(100);
    DocumentHandle first = QV_SelectFile(player, nullptr);
    ASSERT_NE(first, nullptr);
    FrameLog other;
    ASSERT_NE(QV_OpenFile(player, path.c_str()), nullptr);
    DisplayParams dp = displayFor(&other, 20, 20);
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    EXPECT_EQ(QV_Play(player), 0);
    advance(50);
    EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 0, 0), 0);
    EXPECT_EQ(other.last().time, 50);
    QV_SelectFile(player, first);
    EXPECT_EQ(timeShown(), 150);
}

}  // namespace
