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

class TimedAnimation final : public AnimationElement {
public:
    explicit TimedAnimation(int32_t kind) : AnimationElement(kind) {}
    ~TimedAnimation() override;

    Element *parse(Element *parent, XmlParser *parser, Engine *engine) override;
    void prepare(Element *target, int32_t pseudoId, Engine *engine) override;
    int32_t sample(int32_t time, Engine *engine) override;
    void apply(int32_t time, Element *target, Engine *engine) override;
    int32_t endTime(bool &indefinite) override;
    // Whether the target's picture may change in this frame: while active,
    // while waiting to begin (the frame it begins in must clear the base
    // picture) and in the frame its state changed (the value it ends on).
    bool running() const override {
        return timing.state == kTimingActive || timing.state == kTimingWaiting || changed_;
    }
    void trigger(int32_t time) override;
    int32_t notifyEvent(int32_t beginOrEnd) override;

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
    int32_t beginEvent = 0;
    int32_t endEvent = 0;
    char *beginSource = nullptr;  // id of the element whose event begins it
    char *endSource = nullptr;

    // Brings the instances that come from other animations' intervals up to
    // date (following sources first, and cycles round by round).
    void settleSyncbases();

private:
    bool bindEvents(Engine *engine);
    bool refreshSyncbases(int32_t depth, const void *roundOwner, uint32_t round, int32_t &budget);

    Engine *engine_ = nullptr;
    bool visiting_ = false;
    bool settled_ = false;
    // The settling round that last refreshed this animation, so that each
    // round refreshes every animation it reaches once.
    const void *roundOwner_ = nullptr;
    uint32_t round_ = 0;
    uint32_t settleCount_ = 0;
    bool writesMatrix() const { return kind == kAnimateMotion || kind == kAnimateTransform; }

    bool beginBound_ = false;
    bool endBound_ = false;
    TimingSample current_ = {TimingSample::kNone, false, 0, 0};
    bool wrote_ = false;    // the target holds a value this animation wrote
    bool changed_ = false;  // the last sample changed the state
    uint8_t lastState_ = kTimingIdle;
};

// The animation whose id is `id` (only animations the factory made), or null.
TimedAnimation *findTimedAnimation(Engine *engine, const char *id);

// The factory an Engine uses to make running animations.
AnimationElement *createTimedAnimation(const char *tag);

}  // namespace tessel
