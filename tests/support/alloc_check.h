// Every test in a unit test program runs between two readings of the
// platform allocator's live block count; a test that ends with more blocks
// than it began with fails with the difference. Linked into each unit test
// program, it installs itself before main runs.
#pragma once

#include <cstdint>

namespace tessel {
namespace testing_support {

// Blocks a test may keep past its end because they live for the rest of the
// process (a cache filled on first use). Call inside the test that fills it.
void allowLasting(int64_t blocks);

}  // namespace testing_support
}  // namespace tessel
