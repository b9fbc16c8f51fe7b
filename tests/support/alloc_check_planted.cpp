// Planted tests for the leak check itself, run by CTest one at a time: each
// must be reported the way its name says (see tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/alloc_check.h"

namespace {

void *gKept = nullptr;
void *gTakenBeforeMain = tessel::allocate(8);

TEST(Planted, Leaks) { gKept = tessel::allocate(8); }

TEST(Planted, ReleasesABlockItDidNotTake) { tessel::release(gTakenBeforeMain); }

TEST(Planted, Balanced) { tessel::release(tessel::allocate(8)); }

TEST(Planted, LastingCacheIsAllowed) {
    gKept = tessel::allocate(8);
    tessel::testing_support::allowLasting(1);
}

}  // namespace
