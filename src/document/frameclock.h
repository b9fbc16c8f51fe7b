// The playback stopwatch over the tick counter, and the conversions between
// player milliseconds and document time.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// Document time is Fixed seconds (32768 per second), the unit of attribute
// times. kIndefiniteTime stands for "never" and is where long playback
// saturates.
constexpr Fixed kIndefiniteTime = 0x7fffffff;

// Exact: ms x 32768 / 1000 in 64 bits, saturating at kIndefiniteTime.
constexpr Fixed documentTimeFromMs(uint32_t ms) {
    uint64_t t = (uint64_t)ms * 32768u / 1000u;
    return t >= (uint64_t)kIndefiniteTime ? kIndefiniteTime : (Fixed)t;
}

// Document time (>= 0) to milliseconds, rounded down; kIndefiniteTime and
// anything beyond int32 milliseconds give -1 (indefinite).
constexpr int32_t msFromDocumentTime(int64_t t) {
    if (t < 0) return 0;
    if (t >= kIndefiniteTime) return -1;
    uint64_t ms = (uint64_t)t * 1000u / 32768u;
    return ms > 0x7fffffffu ? -1 : (int32_t)ms;
}

// A stopwatch in milliseconds of tickCount() that leaves out paused
// intervals. Arithmetic is unsigned 32-bit and wraps with the tick count.
class FrameClock {
public:
    TESSEL_PLATFORM_ALLOCATED
    virtual ~FrameClock() = default;

    void reset();
    void start();
    void pause();
    void resume();
    // Paused, reading `ms` until resumed.
    void holdAt(uint32_t ms);
    uint32_t elapsed() const;
    bool isPaused() const { return paused_ != 0; }

private:
    uint32_t startTick_ = 0;  // 0: not started
    uint32_t pauseTick_ = 0;
    uint32_t pausedTotal_ = 0;
    uint32_t unused0_ = 0;
    uint32_t unused1_ = 0;
    uint32_t paused_ = 0;
};

}  // namespace tessel
