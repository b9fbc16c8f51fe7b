/*
 * Passes input on to the animations that wait for it. Events follow the element's binding list to
 * notifyEvent, access keys go to the time graph, and links look an animation up by id and trigger
 * it.
 */
#include "anim/events.h"

#include "anim/animations.h"
#include "anim/time_graph.h"
#include "model/animation.h"
#include "model/element.h"
#include "model/engine.h"

namespace tessel {

int32_t deliverEvent(Engine *engine, Element *element, int32_t eventCode, Fixed time) {
    if (!engine || !element || eventCode <= 0) return 0;
    int32_t taken = 0;
    for (EventBinding *b = element->eventBindings; b; b = b->next) {
        // A binding can outlast its animation, whose destructor clears this pointer.
        if (b->eventCode != eventCode || !b->animation) continue;
        if (b->animation->notifyEvent(*b, time) < 0) return -1;
        ++taken;
    }
    return taken;
}

int32_t deliverAccessKey(Engine *engine, uint32_t character, Fixed time) {
    TimeGraph *graph = timeGraphOf(engine, false);
    return graph && character ? graph->accessKey(character, time) : 0;
}

bool beginAnimation(Engine *engine, const char *id, Fixed time) {
    TimedAnimation *a = engine && id ? findTimedAnimation(engine, id) : nullptr;
    if (!a) return false;
    engine->hasEventTiming = 1;
    a->trigger(time);
    return true;
}

}  // namespace tessel
