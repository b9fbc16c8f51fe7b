// When an animation is active and where in its simple duration it is.
//
// The timing attributes are parsed into begin and end instance lists and
// into references (another animation's interval edges, events, access keys)
// that add instances while the document plays. An animation keeps the
// interval in force (or the next one, while it has not begun) and the one
// before it, as SMIL does: each interval is computed from the instance lists
// when the one before ends, and computed again while it has not begun when
// an instance arrives. Instances nothing can use any more are dropped, so
// the lists stay short however long the document plays.
//
// A Timing runs alone (runTo) or as part of a document's TimeGraph, which
// feeds the instances other animations make and steps every Timing through
// its transitions in time order. Times are Fixed seconds; the largest value
// stands for "indefinite" and every sum saturates at it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/fixed.h"

namespace tessel {

constexpr Fixed kIndefinite = 0x7fffffff;
// Before every time a document shows.
constexpr Fixed kBeforeTime = -kIndefinite;

// a + b, indefinite when either is, clamped to the Fixed range otherwise.
Fixed addTime(Fixed a, Fixed b);

enum TimingState : uint8_t {
    kTimingIdle = 0,
    kTimingWaiting = 1,  // no interval has begun: the base value shows
    kTimingActive = 2,
    kTimingEnded = 3,  // after an interval, before any next one: fill applies
};

enum : uint8_t { kKindAbsent = 0, kKindTime = 1, kKindIndefinite = 2 };
enum : uint8_t { kFillFreeze = 1, kFillRemove = 2 };
enum : uint8_t { kRestartAlways = 0, kRestartWhenNotActive = 1, kRestartNever = 2 };

// Where an instance time came from.
enum : uint8_t { kFromOffset = 0, kFromSync = 1, kFromEvent = 2 };

struct Instance {
    Fixed time;
    uint32_t serial;  // kFromSync: the source interval it was taken from
    uint32_t gen;     // kFromSync: how many links of references made it
    int16_t ref;      // kFromSync, kFromEvent: the reference (-1 for none)
    uint8_t origin;
};

// A sorted list of instances (platform allocator), at most kMaxInstances.
class InstanceList {
public:
    static constexpr int32_t kMaxInstances = 1024;
    InstanceList() = default;
    ~InstanceList();
    InstanceList(const InstanceList &) = delete;
    InstanceList &operator=(const InstanceList &) = delete;
    // Keeps the order (after equal times); false when the list is full or
    // memory runs out.
    bool add(const Instance &instance);
    void removeAt(int32_t i);
    void clear() { count_ = 0; }
    void truncate(int32_t n) {
        if (n < count_) count_ = n;
    }
    int32_t count() const { return count_; }
    const Instance &operator[](int32_t i) const { return items_[i]; }
    Instance &at(int32_t i) { return items_[i]; }
    // The first instance at or after `time` (strictly after when `after`).
    int32_t lowerBound(Fixed time, bool after) const;
    // The index of the instance from (ref, serial), or -1.
    int32_t find(int16_t ref, uint32_t serial) const;
    // Moves the instance at i to where `time` sorts.
    void retime(int32_t i, Fixed time);

private:
    Instance *items_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// What a reference of a begin or end value names.
enum : uint8_t {
    kRefBegin = 0,      // id.begin: the source's interval begins
    kRefEnd = 1,        // id.end
    kRefRepeat = 2,     // id.repeat(n): the n-th repetition of its intervals begins
    kRefEvent = 3,      // id.click, click: an event on an element
    kRefAccessKey = 4,  // accessKey(c)
    // The events an animation raises as it plays (id.beginEvent, ...): like
    // the edges, but only once they happen.
    kRefBeginEvent = 5,
    kRefEndEvent = 6,
    kRefRepeatEvent = 7,
};

// Whether a reference takes its instances from another animation.
inline bool namesAnimation(uint8_t kind) { return kind <= kRefRepeat || kind >= kRefBeginEvent; }

struct TimeRef {
    char *id;  // owned; null for an event on the animation's own target
    Fixed offset;
    int32_t code;  // the event code, the repetition n, or the character
    uint8_t kind;
    uint8_t forEnd;       // 0: makes begin instances, 1: end instances
    void *source;         // kRefBegin/End/Repeat: the animation, resolved by the owner
    uint32_t liveSerial;  // the source interval whose instance may still move
};

struct Interval {
    Fixed begin;
    Fixed end;        // begin + active duration (saturated)
    Fixed repeatEnd;  // where the repetitions stop; before `end` only under min
    uint32_t serial;  // 1, 2, ... in the order the intervals were made
    uint32_t gen;     // the links of references its begin came through
};

// What the value side does in one frame.
struct TimingSample {
    enum Mode : uint8_t { kNone, kBase, kValue } mode;  // leave, show the base, show a value
    bool frozen;        // the value is held after (or at) the end of repetitions
    Fixed fraction;     // 0..1.0 of the simple duration
    int32_t iteration;  // repetitions completed before this one
};

// What changed in an interval computation or transition.
enum : uint8_t {
    kIntervalChanged = 1,
    kIntervalBegan = 2,
    kIntervalEnded = 4,
    kIntervalRepeated = 8,
};

class Timing {
public:
    Timing() = default;
    ~Timing();
    Timing(const Timing &) = delete;
    Timing &operator=(const Timing &) = delete;

    // Attribute setters for the parser (and tests). Each takes the value
    // text; false only when memory runs out.
    bool setBegin(const char *text);
    void setDur(const char *text);
    bool setEnd(const char *text);
    void setRepeatCount(const char *text);
    void setRepeatDur(const char *text);
    void setMin(const char *text);
    void setMax(const char *text);
    void setFill(const char *text);
    void setAdditive(const char *text);
    void setAccumulate(const char *text);
    void setRestart(const char *text);

    // The active duration of an interval beginning at `begin`, given the end
    // instance that bounds it (kIndefinite for none); `repeating` receives
    // the part before min extends it.
    Fixed activeDuration(Fixed begin, Fixed endInstance, Fixed *repeating = nullptr) const;

    // ---- Running ----
    // Back to the parsed instances, no interval; then the first interval.
    void resetRun();
    // An instance from an event or a hyperlink (ref -1); false when the
    // list is full or memory runs out.
    bool addEventInstance(bool forEnd, Fixed time, int16_t ref);
    // Sets (present) or removes the instance that reference `ref` takes
    // from its source's interval `serial`; true when the list changed.
    bool setDerived(int16_t ref, uint32_t serial, bool present, Fixed time, uint32_t gen);
    // Computes the interval in force again after the instances changed, at
    // document time `now` (an end is never moved before it). kIntervalChanged
    // when it did.
    uint8_t reevaluate(Fixed now);
    // The time of the next begin or end, kIndefinite when none is known.
    Fixed nextTransition() const;
    // Makes the transition due at `now` (begin, or end and the next
    // interval); the kInterval bits of what happened.
    uint8_t step(Fixed now);
    // Alone, without a graph: makes every transition up to `time` (from the
    // start when the time went back).
    void runTo(Fixed time);

    // The frame's state at `time`, after the transitions up to it.
    void update(Fixed time);
    // What to show at `time`, after update.
    TimingSample sampleAt(Fixed time) const;
    // end - time of the interval in force or coming (saturated), 0 when
    // none is known.
    int32_t remaining(Fixed time) const;

    bool hasCurrent() const { return hasCurrent_; }
    bool begun() const { return hasCurrent_ && begun_; }
    const Interval &current() const { return current_; }
    bool hasPrevious() const { return hasPrevious_; }
    const Interval &previous() const { return previous_; }
    // How many intervals began since the last reset.
    uint32_t beganCount() const { return beganCount_; }
    // Where the last repetition that step reported began.
    Fixed lastRepeat() const { return lastRepeat_; }
    // Repetitions are transitions too (someone waits for repeatEvent).
    bool reportsRepeats = false;

    Fixed dur = kIndefinite;
    Fixed min = 0;
    Fixed max = kIndefinite;
    Fixed repeatCount = kFixedOne;
    Fixed repeatDur = kIndefinite;
    uint8_t durKind = kKindIndefinite;
    uint8_t endKind = kKindAbsent;  // kKindTime: the end attribute has values
    uint8_t repeatDurKind = kKindAbsent;
    uint8_t repeatCountKind = kKindAbsent;
    uint8_t state = kTimingIdle;
    uint8_t fill = kFillRemove;
    uint8_t additive = 1;    // 1 replace, 2 sum
    uint8_t accumulate = 1;  // 1 none, 2 sum
    uint8_t restart = kRestartAlways;
    // The end may still be given later (references, events, indefinite):
    // an interval without an end instance after its begin is unbounded.
    bool endOpen = false;

    InstanceList begins;  // instances in force
    InstanceList ends;

    int32_t offsetCount(bool forEnd) const { return offsetCount_[forEnd ? 1 : 0]; }
    int32_t refCount() const { return refCount_; }
    TimeRef &ref(int32_t i) { return refs_[i]; }
    const TimeRef &ref(int32_t i) const { return refs_[i]; }
    // Whether a reference of `kind` makes begin (or end) instances.
    bool hasRef(uint8_t kind, bool forEnd) const;
    bool addRef(const char *id, size_t idLength, uint8_t kind, bool forEnd, int32_t code,
                Fixed offset);

private:
    bool parseList(const char *text, bool forEnd);
    bool findInterval(Interval &out) const;
    Fixed nextRepeat() const;
    Fixed boundEnd(Fixed begin, Fixed *repeating) const;
    void prune(Fixed now);

    TimeRef *refs_ = nullptr;
    int32_t refCount_ = 0;
    // The parsed offsets, which every reset starts from.
    Fixed *offsets_[2] = {nullptr, nullptr};
    int32_t offsetCount_[2] = {0, 0};

    Interval current_ = {};
    Interval previous_ = {};
    bool hasCurrent_ = false;
    bool begun_ = false;
    bool hasPrevious_ = false;
    uint32_t serials_ = 0;
    uint32_t beganCount_ = 0;
    int64_t repeatsDone_ = 0;  // in the interval in force, when reported
    Fixed lastRepeat_ = 0;
    Fixed minBeginOffset_ = 0;  // the most negative offset of a begin reference
    // runTo alone: the time reached, kBeforeTime before the first.
    Fixed runTime_ = kBeforeTime;
    bool running_ = false;
};

// A clock value: a number, optional white space, an optional unit (h, min,
// s, ms), or the forms hh:mm:ss(.f) and mm:ss(.f); false when none is there.
bool parseClockValue(const char *text, Fixed &out);

// The code of an event name ("click", "focusin", ...), 0 for none.
int32_t eventCodeOf(const char *name, const char *end);

}  // namespace tessel
