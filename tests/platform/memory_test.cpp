/*
 * Checks that the allocator's counters, the class-level operators built on it, the status macros
 * and the idle event calls agree on what happens when memory is refused. Tests compare
 * liveAllocations with a value taken at their start, since the count is shared by the whole
 * process. The failure hook is shared too, so it must be cleared before anything that needs a real
 * allocation.
 */
#include <gtest/gtest.h>

#include "platform/platform.h"

using namespace tessel;

namespace {

TEST(Memory, LiveCountFollowsEveryBlock) {
    const int64_t before = liveAllocations();
    void *a = allocate(16);
    void *b = reallocate(nullptr, 8);  // a new block
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(liveAllocations(), before + 2);
    b = reallocate(b, 4096);  // moved or grown, still one block
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(liveAllocations(), before + 2);
    release(nullptr);
    EXPECT_EQ(liveAllocations(), before + 2);
    release(a);
    release(b);
    EXPECT_EQ(liveAllocations(), before);
}

TEST(Memory, RefusedRequestsAreNotCounted) {
    const int64_t before = liveAllocations();
    void *kept = allocate(32);
    ASSERT_NE(kept, nullptr);
    setAllocationFailureHook([](size_t) { return true; });
    EXPECT_EQ(allocate(1), nullptr);
    EXPECT_EQ(reallocate(nullptr, 1), nullptr);
    // Read after two refusals have already happened, so the growth attempt alone must add the 1
    // checked below.
    const uint64_t failedBefore = failedAllocations();
    EXPECT_EQ(reallocate(kept, 64), nullptr);  // the block survives a refused growth
    setAllocationFailureHook(nullptr);
    EXPECT_EQ(failedAllocations(), failedBefore + 1);
    EXPECT_EQ(liveAllocations(), before + 1);
    release(kept);
    EXPECT_EQ(liveAllocations(), before);
}

// The counters tell whether constructors and destructors ran. The virtual destructor is needed
// because the test deletes a Derived through a Base pointer.
struct Base {
    TESSEL_PLATFORM_ALLOCATED
    static int constructed;
    static int destroyed;
    Base() { ++constructed; }
    virtual ~Base() { ++destroyed; }
};
int Base::constructed = 0;
int Base::destroyed = 0;

// The payload makes this type larger than Base, so the size seen by the hook shows which of the
// two was requested.
struct Derived final : Base {
    char payload[200] = {};
};

size_t gRefusedSize = 0;

// A refused allocation yields null from the new-expression without running
// the constructor; delete through the base releases the derived block.
TEST(Memory, ClassOperatorsGoThroughTheAllocator) {
    Base::constructed = Base::destroyed = 0;
    const int64_t before = liveAllocations();
    Base *b = new Derived();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(liveAllocations(), before + 1);
    delete b;
    EXPECT_EQ(liveAllocations(), before);
    EXPECT_EQ(Base::destroyed, 1);

    // Refuses the request but first records its size in a global, because the lambda captures
    // nothing.
    setAllocationFailureHook([](size_t size) {
        gRefusedSize = size;
        return true;
    });
    Base *refused = new Derived();
    setAllocationFailureHook(nullptr);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(gRefusedSize, sizeof(Derived));
    // Still 1 from the first object: the refused new must not have run a constructor.
    EXPECT_EQ(Base::constructed, 1);
    EXPECT_EQ(liveAllocations(), before);
}

Status step(Status result, int &ran) {
    ++ran;
    return result;
}

// TESSEL_TRY returns early on a failure, so ran tells how far control got. When both steps
// succeed, ran is 2 and the check itself fails, giving LimitReached.
Status threeSteps(Status first, Status second, int &ran) {
    TESSEL_TRY(step(first, ran));
    TESSEL_TRY(step(second, ran));
    TESSEL_CHECK(ran < 2, Status::LimitReached);
    return Status::Ok;
}

TEST(StatusPropagation, TheFirstFailureReturnsAndStopsTheRest) {
    struct Case {
        Status first, second, expected;
        int ran;
    };
    const Case cases[] = {
        {Status::Ok, Status::Ok, Status::LimitReached, 2},
        {Status::Malformed, Status::Ok, Status::Malformed, 1},
        {Status::Ok, Status::OutOfMemory, Status::OutOfMemory, 2},
        {Status::Io, Status::NotFound, Status::Io, 1},
    };
    for (const Case &c : cases) {
        int ran = 0;
        EXPECT_EQ(threeSteps(c.first, c.second, ran), c.expected) << statusName(c.expected);
        EXPECT_EQ(ran, c.ran) << statusName(c.expected);
    }
    EXPECT_STREQ(statusName(Status::Ok), "Ok");
    EXPECT_STREQ(statusName(Status::TimedOut), "TimedOut");
}

TEST(IdleEvent, StatusFormNamesTheFailure) {
    EXPECT_EQ(openIdleEvent(nullptr), Status::InvalidArgument);
    Handle *field = nullptr;
    setAllocationFailureHook([](size_t) { return true; });
    EXPECT_EQ(openIdleEvent(&field), Status::OutOfMemory);
    // The same refusal comes back as -300 from the integer form of the call, and neither form may
    // leave anything in the field.
    EXPECT_EQ(createIdleEvent(&field), -300);
    setAllocationFailureHook(nullptr);
    EXPECT_EQ(field, nullptr);
    EXPECT_EQ(openIdleEvent(&field), Status::Ok);
    EXPECT_NE(field, nullptr);
    EXPECT_EQ(closeIdleEvent(&field), 0);
    EXPECT_EQ(field, nullptr);
}

}  // namespace
