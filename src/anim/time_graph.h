// The timing of a document's animations as one graph: the references
// between them (id.begin, id.end, id.repeat(n)) resolved through an index of
// animation ids, the transitions of every Timing made in time order, and
// each new or moved interval handed to the animations that depend on it.
//
// A change spreads breadth first and at most as many links deep as the
// document has animations (a chain longer than that is a cycle), within a
// work budget, so a cycle of references never loops the engine. Events and
// hyperlinks add instances through it; going back in time replays the
// document from its start with the events that had arrived by then.
#pragma once

#include <cstdint>

#include "anim/timing.h"
#include "model/animation.h"
#include "render/fixed.h"

namespace tessel {

class TimedAnimation;
struct Engine;

class TimeGraph final : public AnimationTimeline {
public:
    TESSEL_PLATFORM_ALLOCATED
    explicit TimeGraph(Engine *engine) : engine_(engine) {}
    ~TimeGraph() override;
    TimeGraph(const TimeGraph &) = delete;
    TimeGraph &operator=(const TimeGraph &) = delete;

    // Registers an animation (its id must be set); false when memory runs out.
    bool add(TimedAnimation *animation);
    void remove(TimedAnimation *animation);
    // The animation a reference to `id` names, as the walk of the tree finds
    // it: the holder first in walk order with an animation whose id matches
    // as an id does, then that holder's animation of exactly that id. The
    // index answers when only one animation can match and no element does.
    TimedAnimation *find(const char *id);

    // Makes every transition up to `time`.
    void advance(Fixed time);
    // The latest end of any interval the document will have;
    // `indefinite` set when one never ends, the document loops, or an
    // animation waits for an event.
    Fixed documentEnd(bool &indefinite);
    // An event instance for reference `ref` of `animation` (-1: a begin at
    // that time, as a hyperlink makes), at `time` plus the reference's
    // offset; kIndefinite: at the time of the next advance. False when it
    // could not be kept.
    bool event(TimedAnimation *animation, int16_t ref, Fixed time);
    // accessKey(c) references: how many took the key.
    int32_t accessKey(uint32_t character, Fixed time);

    int32_t size() const { return count_; }

private:
    struct Key;
    struct Logged {
        TimedAnimation *animation;
        int16_t ref;
        Fixed time;
    };
    struct DryRun {
        Fixed latest;
        bool loops;
    };

    void resolve();
    void restartAt(Fixed time);
    bool run(Fixed target, int32_t budget, DryRun *dry);
    void addInstance(TimedAnimation *a, int16_t ref, Fixed time);
    void raise(TimedAnimation *a, uint8_t kind, Fixed time);
    void propagate(TimedAnimation *a, const Interval &old, bool had, uint32_t depth);
    void enqueue(TimedAnimation *a, uint32_t depth);
    void drain(Fixed now);
    void reevaluate(TimedAnimation *a, Fixed now, uint32_t depth);
    void heapFix(TimedAnimation *a);
    void heapSwap(int32_t i, int32_t j);
    bool heapLess(int32_t i, int32_t j) const;
    bool indexAdd(TimedAnimation *a);
    void indexRemove(TimedAnimation *a);
    Key *indexFind(const char *text, size_t length, uint32_t hash) const;
    bool log(TimedAnimation *a, int16_t ref, Fixed time);

    Engine *engine_;
    TimedAnimation **nodes_ = nullptr;  // registration order
    int32_t count_ = 0;
    int32_t capacity_ = 0;
    TimedAnimation **heap_ = nullptr;   // by next transition time
    TimedAnimation **queue_ = nullptr;  // ring of animations to evaluate again
    int32_t queueHead_ = 0;
    int32_t queueCount_ = 0;
    int32_t waveBudget_ = 0;
    Logged *log_ = nullptr;  // the events of this run, oldest first
    int32_t logCount_ = 0;
    Logged *pending_ = nullptr;  // events waiting for the next advance
    int32_t pendingCount_ = 0;
    Key **buckets_ = nullptr;
    uint32_t bucketCount_ = 0;
    uint32_t keyCount_ = 0;
    bool indexComplete_ = true;
    uint32_t generation_ = 1;  // counts the animations coming and going
    bool resolved_ = false;
    bool started_ = false;
    bool endKnown_ = false;
    bool endIndefinite_ = false;
    Fixed end_ = 0;
    Fixed now_ = kBeforeTime;
};

// The engine's graph, made when `create` and there is none (null without
// memory or engine).
TimeGraph *timeGraphOf(Engine *engine, bool create);

}  // namespace tessel
