// References by id that may name an element defined later in the document.
// Whatever cannot be found while its attribute is read is registered here
// and resolved in one pass once the whole tree is built, in the order the
// references were written; each registration names the function that
// settles it. Paints, gradient xlink:href and anything else that refers by
// id use the same pass, and the same lookup a reference made at once would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel {

class Element;
struct Engine;

// Settles one reference: `found` is what the id names now (null when
// nothing), `what` the registration's own tag (an attribute id, say).
using ReferenceResolver = void (*)(Engine *engine, Element *owner, Element *found, int32_t what,
                                   uint32_t serial);

struct PendingReference {
    Element *owner;
    char *id;        // owned
    int32_t filter;  // findElement filter
    int32_t what;
    uint32_t serial;
    ReferenceResolver resolve;
};

struct PendingReferences {
    PendingReference *items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    uint32_t serial = 0;  // of the last registration
};

// Registers the reference `id` (length bytes) of `owner`; the answer is its
// serial, never 0, which the owner may keep to tell whether the value it
// registered for is still the one in force when it is settled. 0 when
// nothing could be registered (memory): the reference then stays unresolved.
uint32_t deferReference(Engine *engine, Element *owner, const char *id, size_t length,
                        int32_t filter, int32_t what, ReferenceResolver resolve);
// Settles every registered reference, in registration order (a resolver
// may register more; they are settled in the same pass), then empties the
// list; then the animations waiting for their targets (model/animation.h).
void resolvePendingReferences(Engine *engine);
// Drops what `owner` registered (it is being destroyed).
void forgetReferences(Engine *engine, const Element *owner);
// Drops everything without settling it.
void clearPendingReferences(Engine *engine);

}  // namespace tessel
