// When an animation is active and where in its simple duration it is.
//
// The timing attributes are parsed into begin and end instance lists; the
// intervals are computed from them (not kept as one begin/end pair), so that
// value lists, syncbase values and restart rules only add instances or
// change how the next interval is chosen. Times are Fixed seconds; the
// largest value stands for "indefinite" and every sum saturates at it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/fixed.h"

namespace tessel {

constexpr Fixed kIndefinite = 0x7fffffff;

// a + b, indefinite when either is, clamped to the Fixed range otherwise.
Fixed addTime(Fixed a, Fixed b);

enum TimingState : uint8_t {
    kTimingIdle = 0,
    kTimingWaiting = 1,  // before the first interval
    kTimingActive = 2,
    kTimingEnded = 3,           // after an interval, before any next one
    kTimingDisabled = 4,        // begins on an event (or indefinite) or was stopped
    kTimingBeginRequested = 5,  // triggered: begins at the next sample
    kTimingRetired = 6,         // ended in a document with event timing
};

enum : uint8_t { kKindAbsent = 0, kKindTime = 1, kKindIndefinite = 2 };
enum : uint8_t { kFillFreeze = 1, kFillRemove = 2 };
enum : uint8_t { kRestartAlways = 0, kRestartWhenNotActive = 1, kRestartNever = 2 };

// A sorted list of instance times (platform allocator).
class TimeList {
public:
    TimeList() = default;
    ~TimeList();
    TimeList(const TimeList &) = delete;
    TimeList &operator=(const TimeList &) = delete;
    bool add(Fixed time);  // keeps the order; false when memory runs out
    // Appends without ordering (sort() afterwards); false as add.
    bool append(Fixed time);
    void sort();
    void clear() { count_ = 0; }
    bool operator==(const TimeList &other) const;
    int32_t count() const { return count_; }
    Fixed operator[](int32_t i) const { return items_[i]; }

private:
    Fixed *items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// A begin or end value that refers to another animation's interval edges
// ("id.begin", "id.end", with an optional offset). The animation layer finds
// the source and feeds its edges in as instances.
struct SyncRef {
    char *id;        // owned
    uint8_t forEnd;  // 0: a begin instance source, 1: an end instance source
    uint8_t edge;    // 0: the source's begins, 1: its ends
    Fixed offset;
    void *source;  // resolved by the owner, not owned
};

struct Interval {
    Fixed begin;
    Fixed end;        // begin + active duration (saturated)
    Fixed repeatEnd;  // where the repetitions stop; before `end` only under min
};

// What the value side does in one frame.
struct TimingSample {
    enum Mode : uint8_t { kNone, kBase, kValue } mode;  // leave, show the base, show a value
    bool frozen;        // the value is held after (or at) the end of repetitions
    Fixed fraction;     // 0..1.0 of the simple duration
    int32_t iteration;  // repetitions completed before this one
};

class Timing {
public:
    Timing() = default;
    ~Timing();
    Timing(const Timing &) = delete;
    Timing &operator=(const Timing &) = delete;

    // Attribute setters for the parser (and tests). Each takes the value
    // text; false only when memory runs out.
    bool setBegin(const char *text, int32_t &eventCode, char *&eventSource);
    void setDur(const char *text);
    bool setEnd(const char *text, int32_t &eventCode, char *&eventSource);
    void setRepeatCount(const char *text);
    void setRepeatDur(const char *text);
    void setMin(const char *text);
    void setMax(const char *text);
    void setFill(const char *text);
    void setAdditive(const char *text);
    void setAccumulate(const char *text);
    void setRestart(const char *text);

    // Builds the intervals from the instance lists; false when memory runs
    // out. Called after parsing and whenever an instance is added.
    bool computeIntervals();
    // The active duration of an interval beginning at `begin`, given the end
    // instance that bounds it (kIndefinite for none); `repeating` receives
    // the part before min extends it.
    Fixed activeDuration(Fixed begin, Fixed endInstance, Fixed *repeating = nullptr) const;

    // Advances the state to `time`; returns end - time of the interval in
    // force (0 when disabled or retired), saturated.
    int32_t update(Fixed time, bool eventTiming);
    // What to show at `time`, after update.
    TimingSample sampleAt(Fixed time) const;

    // A begin event or hyperlink: begins at the next update.
    void trigger();
    // An end event: stops sampling; the last value written stays.
    void disable() { state = kTimingDisabled; }

    // The latest end over all intervals; `indefinite` set when one never ends.
    Fixed latestEnd(bool &indefinite) const;

    int32_t intervalCount() const { return intervalCount_; }
    const Interval &interval(int32_t i) const { return intervals_[i]; }
    // The interval in force after the last update, or -1.
    int32_t currentInterval() const { return current_; }

    Fixed dur = kIndefinite;
    Fixed min = 0;
    Fixed max = kIndefinite;
    Fixed repeatCount = kFixedOne;
    Fixed repeatDur = kIndefinite;
    uint8_t durKind = kKindIndefinite;
    uint8_t endKind = kKindAbsent;
    uint8_t repeatDurKind = kKindAbsent;
    uint8_t repeatCountKind = kKindAbsent;
    uint8_t state = kTimingIdle;
    uint8_t fill = kFillRemove;
    uint8_t additive = 1;    // 1 replace, 2 sum
    uint8_t accumulate = 1;  // 1 none, 2 sum
    uint8_t restart = kRestartAlways;
    bool beginOnEvent = false;  // begins only when triggered
    bool endOnEvent = false;

    TimeList begins;      // begin instances (parsed offsets and triggers)
    TimeList ends;        // end instances
    TimeList syncBegins;  // instances from other animations' intervals
    TimeList syncEnds;

    int32_t syncCount() const { return syncCount_; }
    // Whether a syncbase reference feeds the end (or the begin) instances.
    bool hasSync(bool forEnd) const;
    SyncRef &sync(int32_t i) { return syncs_[i]; }
    bool addSync(const char *id, size_t idLength, bool forEnd, bool edge, Fixed offset);

private:
    SyncRef *syncs_ = nullptr;
    int32_t syncCount_ = 0;
    Interval *intervals_ = nullptr;
    int32_t intervalCount_ = 0;
    int32_t intervalCapacity_ = 0;
    int32_t current_ = -1;
    bool triggered_ = false;
};

// A clock value: a number, optional white space, an optional unit (h, min,
// s, ms), or the forms hh:mm:ss(.f) and mm:ss(.f); false when none is there.
bool parseClockValue(const char *text, Fixed &out);

// The code of an event name ("click", "focusin", ...), 0 for none.
int32_t eventCodeOf(const char *name, const char *end);

}  // namespace tessel
