// The animation elements that run: an AnimationElement of the model with a
// Timing and an AnimatedValue. animateTransform and animateMotion parse and
// time here; their values (matrices) belong to a value class of their own
// that plugs into the same slot.
#pragma once

#include <cstdint>

#include "anim/timing.h"
#include "anim/value.h"
#include "model/animation.h"

namespace tessel {

class PathStore;

class TimedAnimation;
class TimeGraph;

// An animation that takes instances from another one's intervals.
struct Dependent {
    TimedAnimation *animation;
    int16_t ref;  // which of its references
};

// What the document's TimeGraph keeps in each animation.
struct GraphLinks {
    int32_t node = -1;  // place among the graph's animations, -1 outside one
    int32_t heap = -1;
    Dependent *dependents = nullptr;  // platform allocator, owned by the graph
    int32_t dependentCount = 0;
    int32_t dependentCapacity = 0;
    uint32_t depth = 0;  // links from the change being spread
    bool queued = false;
};

class TimedAnimation final : public AnimationElement {
public:
    explicit TimedAnimation(int32_t kind) : AnimationElement(kind) {}
    ~TimedAnimation() override;

    Element *parse(Element *parent, XmlParser *parser, Engine *engine) override;
    Element *settle(Element *found, Engine *engine) override;
    void prepare(Element *target, int32_t pseudoId, Engine *engine) override;
    int32_t sample(int32_t time, Engine *engine) override;
    void apply(int32_t time, Element *target, Engine *engine) override;
    // The latest end of the document's intervals (every animation of a
    // document answers for all of them).
    int32_t endTime(bool &indefinite) override;
    // Whether the target's picture may change in this frame: while active,
    // in the frame an interval begins in (it must clear the base picture
    // before the value is sampled) and in the frame its state changed (the value it ends on).
    bool running(const Engine *engine) const override;
    // Begins at `time`, as a hyperlink to the animation does.
    void trigger(int32_t time) override;
    int32_t notifyEvent(const EventBinding &binding, int32_t time) override;
    void bindingReleased(EventBinding *binding) override;

    // The part of parse after the target is known, from attribute texts
    // (tests build animations through it without a document).
    struct Texts {
        const char *begin = nullptr, *dur = nullptr, *end = nullptr;
        const char *repeatCount = nullptr, *repeatDur = nullptr;
        const char *min = nullptr, *max = nullptr, *fill = nullptr;
        const char *additive = nullptr, *accumulate = nullptr, *restart = nullptr;
        const char *type = nullptr;                     // animateTransform
        const char *path = nullptr, *rotate = nullptr;  // animateMotion
        const PathStore *mpath = nullptr;
        const char *laterPath = nullptr;  // an mpath naming what comes later
        const char *keyPoints = nullptr;
        ValueAttributes value;
    };
    bool configure(const Texts &texts, Engine *engine);

    Timing timing;
    AnimatedValue *value = nullptr;  // owned
    GraphLinks links;
    // The graph went away first (the engine is destroyed before the tree).
    void detachGraph() { graph_ = nullptr; }

private:
    bool bindEvents(Engine *engine);
    // The attribute texts parse read, kept while the target is waited for.
    struct Waiting;
    Waiting *waiting_ = nullptr;
    bool configureFrom(Waiting &w, Engine *engine);

    Engine *engine_ = nullptr;
    TimeGraph *graph_ = nullptr;
    uint64_t unbound_ = 0;  // event references whose source is not found yet
    // The bindings made on source elements (one per event reference at most).
    EventBinding *bindings_[64] = {};
    int32_t bindingCount_ = 0;
    bool writesMatrix() const { return kind == kAnimateMotion || kind == kAnimateTransform; }

    TimingSample current_ = {TimingSample::kNone, false, 0, 0};
    bool wrote_ = false;                  // the target holds a value this animation wrote
    bool changed_ = false;                // the last sample changed the state
    uint8_t lastState_ = kTimingWaiting;  // before the first frame the base shows, as while waiting
};

// The animation whose id is `id` (only animations the factory made), or null.
TimedAnimation *findTimedAnimation(Engine *engine, const char *id);

// The factory an Engine uses to make running animations.
AnimationElement *createTimedAnimation(const char *tag);

}  // namespace tessel
