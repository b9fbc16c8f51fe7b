/*
 * Keeps a start tick and the sum of finished pauses and derives the reading from them on demand,
 * so nothing has to run between calls.
 */
#include "document/frameclock.h"

#include "platform/platform.h"

namespace tessel {

void FrameClock::reset() {
    startTick_ = pauseTick_ = pausedTotal_ = unused0_ = unused1_ = paused_ = 0;
}

void FrameClock::start() {
    pauseTick_ = 0;
    pausedTotal_ = 0;
    paused_ = 0;
    startTick_ = tickCount();
}

void FrameClock::pause() {
    if (paused_) return;
    paused_ = 1;
    pauseTick_ = tickCount();
}

void FrameClock::resume() {
    if (!paused_) return;
    paused_ = 0;
    pausedTotal_ += tickCount() - pauseTick_;
}

void FrameClock::holdAt(uint32_t ms) {
    const uint32_t now = tickCount();
    paused_ = 1;
    pauseTick_ = now;
    pausedTotal_ = 0;
    startTick_ = now - ms;
    if (startTick_ == 0) {
        // 0 means "not started": start a tick earlier and count it as paused.
        startTick_ = now - ms - 1;
        pausedTotal_ = 1;
    }
}

uint32_t FrameClock::elapsed() const {
    if (startTick_ == 0) return 0;
    uint32_t now = tickCount();
    uint32_t t = now - pausedTotal_ - startTick_;
    // An unfinished pause is not in pausedTotal_ yet, so it comes off here: started at 100, paused
    // at 150 and read at 400 gives 300 - 250 = 50.
    if (paused_) t -= now - pauseTick_;
    return t;
}

}  // namespace tessel
