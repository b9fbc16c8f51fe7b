// Events, locks and threads under contention; run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/platform.h"

using namespace tessel;

namespace {

// One Counter is shared by all eight threads through a plain pointer. The value is an ordinary
// long, so if the lock let two threads in at once, increments could get lost or ThreadSanitizer
// would report a race.
struct Counter {
    Lock *lock;
    long value;  // guarded by lock only
    int rounds;
};

uint32_t addUnderLock(void *arg) {
    Counter *c = static_cast<Counter *>(arg);
    for (int i = 0; i < c->rounds; ++i) {
        enterLock(c->lock);
        // Each round enters twice, so it must also leave twice; the lock stays held by this thread
        // until the second leave.
        enterLock(c->lock);  // recursive entry under contention
        ++c->value;
        leaveLock(c->lock);
        leaveLock(c->lock);
    }
    return 0;
}

TEST(Contention, LockSerialisesEightThreads) {
    Counter c{createLock(), 0, 20000};
    ASSERT_NE(c.lock, nullptr);
    std::vector<Handle *> threads;
    for (int i = 0; i < 8; ++i) {
        Handle *t = createThread(addUnderLock, &c);
        ASSERT_NE(t, nullptr);
        threads.push_back(t);
    }
    // Threads start suspended, so creating all of them before resuming any makes their loops more
    // likely to overlap.
    for (Handle *t : threads) EXPECT_EQ(resumeThread(t), 0);
    for (Handle *t : threads) {
        EXPECT_EQ(waitFor(t, kWaitInfinite), 0);
        EXPECT_EQ(closeHandle(t), 0);
    }
    // Every thread has been waited for, so the value can be read without the lock. Eight threads
    // adding 20000 each give 160000, since a round adds once although it enters twice.
    EXPECT_EQ(c.value, 8L * 20000);
    destroyLock(c.lock);
}

// A ping-pong over two auto-reset events: every signal is consumed by
// exactly one wait, so neither side can run ahead of the other.
struct PingPong {
    Handle *ping;
    Handle *pong;
    int rounds;
    int shared;  // handed over by the events
    std::atomic<int> failures{0};
};

uint32_t ponger(void *arg) {
    PingPong *p = static_cast<PingPong *>(arg);
    for (int i = 0; i < p->rounds; ++i) {
        // The time limit turns a lost signal into a counted failure instead of a hang.
        if (waitFor(p->ping, 5000) != 0) {
            p->failures++;
            return 1;
        }
        // The main thread raises shared first: in round 0 it goes from 0 to 1 here and then to 2,
        // in round 1 to 3 and then 4.
        if (p->shared != 2 * i + 1) p->failures++;
        ++p->shared;
        setEvent(p->pong);
    }
    return 0;
}

TEST(Contention, AutoResetEventsHandOverStrictly) {
    PingPong p;
    p.ping = createEvent(false);
    p.pong = createEvent(false);
    p.rounds = 5000;
    p.shared = 0;
    Handle *t = createThread(ponger, &p);
    ASSERT_NE(t, nullptr);
    resumeThread(t);
    for (int i = 0; i < p.rounds; ++i) {
        ++p.shared;
        setEvent(p.ping);
        ASSERT_EQ(waitFor(p.pong, 5000), 0) << "round " << i;
        ASSERT_EQ(p.shared, 2 * i + 2);
    }
    EXPECT_EQ(waitFor(t, kWaitInfinite), 0);
    EXPECT_EQ(p.failures.load(), 0);
    closeHandle(t);
    closeHandle(p.ping);
    closeHandle(p.pong);
}

struct Waiters {
    Handle *event;
    std::atomic<int> woke{0};
};

// The thread returns 0 even after a timeout, so only woke tells whether the wait succeeded.
uint32_t waitOnce(void *arg) {
    Waiters *w = static_cast<Waiters *>(arg);
    if (waitFor(w->event, 5000) == 0) w->woke++;
    return 0;
}

TEST(Contention, ManualResetReleasesEveryWaiter) {
    Waiters w;
    w.event = createEvent(true);
    std::vector<Handle *> threads;
    for (int i = 0; i < 6; ++i) {
        threads.push_back(createThread(waitOnce, &w));
        ASSERT_NE(threads.back(), nullptr);
        resumeThread(threads.back());
    }
    // The pause lets the threads reach their wait, but a late one still gets through because the
    // event stays signalled.
    sleepMs(20);
    setEvent(w.event);
    for (Handle *t : threads) {
        waitFor(t, kWaitInfinite);
        closeHandle(t);
    }
    EXPECT_EQ(w.woke.load(), 6);
    closeHandle(w.event);
}

TEST(Contention, AutoResetWakesOneWaiterPerSignal) {
    Waiters w;
    w.event = createEvent(false);
    std::vector<Handle *> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(createThread(waitOnce, &w));
        resumeThread(threads.back());
    }
    for (int i = 0; i < 4; ++i) {
        setEvent(w.event);
        // Wait until the signal was consumed before giving the next one, so
        // that no two signals merge.
        for (int spin = 0; spin < 500 && w.woke.load() <= i; ++spin) sleepMs(1);
    }
    for (Handle *t : threads) {
        waitFor(t, kWaitInfinite);
        closeHandle(t);
    }
    EXPECT_EQ(w.woke.load(), 4);
    closeHandle(w.event);
}

TEST(Contention, ManyThreadsCreatedAndClosedWithoutRunning) {
    for (int i = 0; i < 200; ++i) {
        std::atomic<int> runs{0};
        Handle *t = createThread(
            [](void *a) -> uint32_t {
                static_cast<std::atomic<int> *>(a)->fetch_add(1);
                return 0;
            },
            &runs);
        ASSERT_NE(t, nullptr);
        // Odd rounds run the entry, even rounds close the thread while it is still suspended.
        if (i % 2) resumeThread(t);
        closeHandle(t);
        // The count is read straight after closeHandle, so closing a resumed thread must wait for
        // its entry to finish. That also keeps runs, a local, alive for as long as the thread uses
        // it.
        EXPECT_EQ(runs.load(), i % 2);
    }
}

}  // namespace
