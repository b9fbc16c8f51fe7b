#include "alloc_check.h"

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace tessel {
namespace testing_support {
namespace {

int64_t gBefore = 0;
int64_t gLasting = 0;

class LeakCheck final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override {
        gLasting = 0;
        gBefore = liveAllocations();
    }
    void OnTestEnd(const ::testing::TestInfo &info) override {
        if (info.result() != nullptr && info.result()->Skipped()) return;
        const int64_t left = liveAllocations() - gBefore - gLasting;
        if (left != 0) {
            ADD_FAILURE_AT(info.file(), info.line())
                << info.test_suite_name() << "." << info.name() << " ends with " << left
                << " platform block(s) "
                << (left > 0 ? "not released" : "released twice or foreign");
        }
    }
};

// Before main, so it works with gtest_main as with a program's own main.
// The check goes ahead of the result printer, so a leaking test is printed
// as failed on its own line.
const bool gInstalled = [] {
    ::testing::TestEventListeners &listeners = ::testing::UnitTest::GetInstance()->listeners();
    ::testing::TestEventListener *printer = listeners.Release(listeners.default_result_printer());
    listeners.Append(new LeakCheck);
    if (printer != nullptr) listeners.Append(printer);
    return true;
}();

}  // namespace

void allowLasting(int64_t blocks) { gLasting += blocks; }

}  // namespace testing_support
}  // namespace tessel
