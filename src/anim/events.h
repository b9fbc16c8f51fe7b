// Events reaching the timing of animations: what the host's input becomes
// once the view knows the element it happened on. The view (hit testing,
// focus, links) calls these; the animations' begin and end values decide
// what follows.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

class Element;
struct Engine;

// An event (a code of eventCodeOf: "click", "focusin", ...) reached
// `element` at document time `time`. Every begin or end value that waits for
// that event on that element ("id.click+0.5s", or "click" on the animation's
// own target) takes an instance at time plus its offset; the animation
// begins, restarts (as its restart attribute allows) or ends from there at
// the next sample. Only `element`'s own values are reached: a host that
// bubbles events calls this for each ancestor. Returns how many values took
// the event, -1 when memory ran out.
int32_t deliverEvent(Engine *engine, Element *element, int32_t eventCode, Fixed time);

// A character typed at `time` (a Unicode code point): accessKey(c) values.
// Returns as deliverEvent.
int32_t deliverAccessKey(Engine *engine, uint32_t character, Fixed time);

// A hyperlink to an animation element's id: the animation begins at `time`
// (as a begin value of that time would make it). False when no animation
// has that id.
bool beginAnimation(Engine *engine, const char *id, Fixed time);

}  // namespace tessel
