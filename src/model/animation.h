// The animation elements as the tree builder sees them: created from their
// tag, parsed against the element that contains them, attached to the
// element they animate and sampled by it on every frame. Timing and value
// interpolation build on this class.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "model/attributes.h"
#include "render/fixed.h"

namespace tessel {

class Element;
class XmlParser;
struct AttributeNode;
struct Engine;
class AnimationElement;

enum AnimationKind : int32_t {
    kAnimate = 16,
    kAnimateMotion = 17,
    kAnimateColor = 18,
    kAnimateTransform = 19,
    kSet = 20,
};

// One event an element notifies (held by the event's source element,
// newest first; allocated with allocate(), freed by the element).
struct EventBinding {
    AnimationElement *animation;  // whose timing the event begins or ends
    int32_t eventCode;
    int32_t beginOrEnd;  // 1 begin, 2 end
    EventBinding *next;
    int32_t ref;  // which of the animation's begin or end values waits for it
};

// The timing of all of a document's animations, which the animation layer
// keeps for the engine (Engine::timeline, owned).
class AnimationTimeline {
public:
    TESSEL_PLATFORM_ALLOCATED
    AnimationTimeline() = default;
    virtual ~AnimationTimeline();
    AnimationTimeline(const AnimationTimeline &) = delete;
    AnimationTimeline &operator=(const AnimationTimeline &) = delete;
};

class AnimationElement {
public:
    TESSEL_PLATFORM_ALLOCATED
    explicit AnimationElement(int32_t kind) : kind(kind) {}
    virtual ~AnimationElement();
    AnimationElement(const AnimationElement &) = delete;
    AnimationElement &operator=(const AnimationElement &) = delete;

    // Reads the attributes (the parser is positioned on the animation
    // element) and returns the element it animates: the one named by
    // xlink:href, else `parent`. Null when the animation cannot animate
    // anything (unknown attributeName, a kind without a value class, a
    // target that offers no storage for it).
    virtual Element *parse(Element *parent, XmlParser *parser, Engine *engine);
    // The common part of parse: reads xlink:href, id and attributeName from
    // `list` and finds the target and its storage; null as parse. An
    // xlink:href naming nothing built yet leaves its id in waitingFor.
    Element *resolveTarget(Element *parent, XmlParser *parser, AttributeNode *list, Engine *engine);
    // Once the tree is built, for an animation left waitingFor its target:
    // `found` is what the id names (null when nothing). Binds the target's
    // storage and finishes what parse left; the target, or null when the
    // animation animates nothing.
    virtual Element *settle(Element *found, Engine *engine);
    // Called once the target's lengths are known (pseudo-id 4 while
    // loading) and again whenever they change.
    virtual void prepare(Element *target, int32_t pseudoId, Engine *engine);
    // Per frame: the activity at `time` (0 idle, >= 1 running), then the
    // value written into the target.
    virtual int32_t sample(int32_t time, Engine *engine);
    virtual void apply(int32_t time, Element *target, Engine *engine);
    // Latest end time; `indefinite` is set when it never ends.
    virtual int32_t endTime(bool &indefinite);
    virtual bool running(const Engine *) const { return false; }
    virtual void trigger(int32_t time);
    // An event this animation listens to reached the binding's source at
    // document time `time` (the largest time: at the next frame): the
    // activity that results, -1 on failure.
    virtual int32_t notifyEvent(const EventBinding &binding, int32_t time);
    // The element holding `binding` is going away: the animation must not
    // touch the binding any more. An animation that goes first clears the
    // binding's `animation` instead.
    virtual void bindingReleased(EventBinding *binding);

    int32_t kind;  // AnimationKind, then the AttributeId animated
    char *id = nullptr;
    AttributeId attribute = 0;  // attributeName (animate, animateColor, set)
    ValueKind valueKind = 0;
    void *storage = nullptr;    // the target's value, from animatedValuePointer
    Element *target = nullptr;  // not owned: the element whose list holds this
    AnimationElement *next = nullptr;
    char *waitingFor = nullptr;  // owned: the id of a target named before it was built
    uint32_t sequence = 0;       // its place in document order among the animations

protected:
    // The target's storage for what this animation animates; the target, or
    // null when it offers none.
    Element *bindTarget(Element *target);
};

// Keeps an animation whose parse left it waitingFor its target until the
// tree is built (the engine owns it meanwhile); false when it is not
// waiting, and the caller keeps it.
bool awaitTarget(Engine *engine, AnimationElement *animation);
// Settles the waiting animations in document order: each is attached to
// the element its id names, or deleted.
void settleWaitingAnimations(Engine *engine);
// Deletes the waiting animations unsettled.
void dropWaitingAnimations(Engine *engine);

// A new animation for one of the five tags, or null. These parse and attach
// but never change their target; the animation layer installs the factory
// of animations that run (Engine::animationFactory).
AnimationElement *newAnimation(const char *tag);

// The tag's animation as the engine's factory makes it, or null.
AnimationElement *createAnimation(const char *tag, Engine *engine);

// True for the value kinds that have a value class.
bool isAnimatableKind(ValueKind kind);

}  // namespace tessel
