/*
 * Covers locks, events, suspended threads, the tick source and sleeping. Waits return 0 when
 * signalled, 1 on timeout and 2 for a null handle. Threads start behind a gate and run their entry
 * after resumeThread, and the tests wait on the thread handle before reading the final result. The
 * tick source is shared state, so the test that replaces it puts the default back.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform.h"

using namespace tessel;

namespace {

TEST(Locks, NullHandlesAndRecursion) {
    EXPECT_EQ(enterLock(nullptr), 2);
    EXPECT_EQ(leaveLock(nullptr), 2);
    EXPECT_EQ(destroyLock(nullptr), 0);
    Lock *lock = createLock();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(enterLock(lock), 0);
    EXPECT_EQ(enterLock(lock), 0);  // the same thread may enter again
    EXPECT_EQ(leaveLock(lock), 0);
    EXPECT_EQ(leaveLock(lock), 0);
    EXPECT_EQ(destroyLock(lock), 0);
}

TEST(Events, NullHandles) {
    EXPECT_EQ(setEvent(nullptr), 2);
    EXPECT_EQ(resetEvent(nullptr), 2);
    EXPECT_EQ(waitFor(nullptr, 0), 2);
    EXPECT_EQ(closeHandle(nullptr), 2);
    EXPECT_EQ(resumeThread(nullptr), 2);
    EXPECT_EQ(createThread(nullptr, nullptr), nullptr);
}

TEST(Events, AutoResetConsumesOneSignal) {
    // The argument false selects auto-reset: a successful wait clears the signal.
    Handle *e = createEvent(false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(waitFor(e, 0), 1);  // starts not signalled
    EXPECT_EQ(setEvent(e), 0);
    EXPECT_EQ(setEvent(e), 0);  // signals do not count up
    EXPECT_EQ(waitFor(e, 0), 0);
    // The wait before this one consumed the signal, and the two sets had merged into one, so
    // nothing is left and this times out.
    EXPECT_EQ(waitFor(e, 10), 1);
    EXPECT_EQ(setEvent(e), 0);
    EXPECT_EQ(resetEvent(e), 0);
    EXPECT_EQ(waitFor(e, 0), 1);
    EXPECT_EQ(closeHandle(e), 0);
}

TEST(Events, ManualResetStaysSignalled) {
    Handle *e = createEvent(true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(setEvent(e), 0);
    EXPECT_EQ(waitFor(e, 0), 0);
    // An infinite wait would hang here if the previous wait had cleared the signal.
    EXPECT_EQ(waitFor(e, kWaitInfinite), 0);
    EXPECT_EQ(resetEvent(e), 0);
    EXPECT_EQ(waitFor(e, 5), 1);
    EXPECT_EQ(closeHandle(e), 0);
}

TEST(Events, TimedWaitTimesOutAfterRoughlyTheTime) {
    Handle *e = createEvent(false);
    ASSERT_NE(e, nullptr);
    uint32_t before = tickCount();
    EXPECT_EQ(waitFor(e, 50), 1);
    // Unsigned subtraction gives the right interval even if the counter wraps between the
    // readings; 49 allows for rounding to whole milliseconds.
    EXPECT_GE((uint32_t)(tickCount() - before), 49u);
    closeHandle(e);
}

// These calls take the address of a handle field. With an empty field, closing and waiting
// succeed, while signal and clear return -300.
TEST(DocumentEvents, FieldOperations) {
    Handle *field = nullptr;
    EXPECT_EQ(closeIdleEvent(&field), 0);  // empty field
    EXPECT_EQ(waitIdle(&field), 0);        // no event: returns at once
    EXPECT_EQ(signal(&field), -300);
    EXPECT_EQ(clear(&field), -300);
    EXPECT_EQ(createIdleEvent(&field), 0);
    Handle *first = field;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(createIdleEvent(&field), 0);  // kept, not replaced
    EXPECT_EQ(field, first);
    EXPECT_EQ(signal(&field), 0);
    EXPECT_EQ(waitIdle(&field), 0);
    // The wait before it used up the signal, so polling the same event directly times out.
    EXPECT_EQ(waitFor(field, 0), 1);  // auto-reset
    EXPECT_EQ(clear(&field), 0);
    EXPECT_EQ(closeIdleEvent(&field), 0);
    EXPECT_EQ(field, nullptr);
}

std::atomic<int> gEntered{0};
// The argument points to a counter on the test's stack, so the thread must have finished, or never
// enter, before the test returns.
uint32_t countEntry(void *arg) {
    gEntered.fetch_add(1);
    static_cast<std::atomic<int> *>(arg)->fetch_add(1);
    return 0;
}

TEST(Threads, CreatedSuspendedAndResumedOnce) {
    std::atomic<int> runs{0};
    Handle *t = createThread(countEntry, &runs);
    ASSERT_NE(t, nullptr);
    // Timing out here shows that the thread has not finished; the zero count below shows that its
    // entry has not begun.
    EXPECT_EQ(waitFor(t, 30), 1);  // still behind its gate
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(resumeThread(t), 0);
    EXPECT_EQ(resumeThread(t), 0);  // harmless
    EXPECT_EQ(waitFor(t, kWaitInfinite), 0);
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(closeHandle(t), 0);
}

TEST(Threads, ClosingANeverResumedThreadSkipsItsEntry) {
    std::atomic<int> runs{0};
    Handle *t = createThread(countEntry, &runs);
    ASSERT_NE(t, nullptr);
    // Closing must also deal with a thread still waiting at its gate, and must do so without
    // running the entry.
    EXPECT_EQ(closeHandle(t), 0);
    EXPECT_EQ(runs.load(), 0);
    Handle *e = createEvent(false);
    EXPECT_EQ(resumeThread(e), 1);  // not a thread
    closeHandle(e);
}

std::atomic<uint32_t> gFakeTick{0};
uint32_t fakeTick() { return gFakeTick.load(); }

TEST(Tick, HookReplacesTheSourceAndZeroReadsAsOne) {
    uint32_t a = tickCount();
    uint32_t b = tickCount();
    EXPECT_NE(a, 0u);
    EXPECT_GE((uint32_t)(b - a), 0u);
    setTickSource(fakeTick);
    gFakeTick = 1234;
    EXPECT_EQ(tickCount(), 1234u);
    // A reading of 0 is reported as 1, so callers never see 0 from tickCount; the largest value
    // passes through unchanged.
    gFakeTick = 0;
    EXPECT_EQ(tickCount(), 1u);
    gFakeTick = 0xffffffffu;
    EXPECT_EQ(tickCount(), 0xffffffffu);
    // Null restores the built-in source; otherwise later timing tests would read a frozen clock.
    setTickSource(nullptr);
    EXPECT_NE(tickCount(), 0xffffffffu);
}

TEST(Sleep, SleepsAtLeastTheTime) {
    uint32_t before = tickCount();
    sleepMs(20);
    EXPECT_GE((uint32_t)(tickCount() - before), 19u);
}

}  // namespace
