#include "model/references.h"

#include <cstring>

#include "model/animation.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

uint32_t deferReference(Engine *engine, Element *owner, const char *id, size_t length,
                        int32_t filter, int32_t what, ReferenceResolver resolve) {
    if (!engine || !owner || !id || !resolve) return 0;
    PendingReferences &list = engine->pending;
    if (list.count == list.capacity) {
        int32_t next = list.capacity ? list.capacity * 2 : 16;
        if (next <= list.capacity || (size_t)next > SIZE_MAX / sizeof(PendingReference)) return 0;
        void *grown = reallocate(list.items, (size_t)next * sizeof(PendingReference));
        if (!grown) return 0;
        list.items = static_cast<PendingReference *>(grown);
        list.capacity = next;
    }
    char *copy = copyText(id, length);
    if (!copy) return 0;
    if (++list.serial == 0) ++list.serial;
    const int32_t index = list.count++;
    list.items[index] = {owner, copy, filter, what, list.serial, resolve};
    // An earlier first entry (even one of an emptied list) only widens the
    // scan of forgetReferences.
    if (owner->pendingIn != engine || owner->pendingFrom > index) owner->pendingFrom = index;
    owner->pendingIn = engine;
    return list.serial;
}

namespace {
void settleReferences(Engine *engine) {
    PendingReferences &list = engine->pending;
    // A resolver may append (and so move the array): read by index.
    for (int32_t i = 0; i < list.count; ++i) {
        PendingReference r = list.items[i];
        list.items[i].id = nullptr;
        if (r.owner) {
            Element *found = findElement(engine, r.id, r.filter);
            r.resolve(engine, r.owner, found, r.what, r.serial);
        }
        release(r.id);
    }
    clearPendingReferences(engine);
}
}  // namespace

void resolvePendingReferences(Engine *engine) {
    if (!engine) return;
    settleReferences(engine);
    // Animations of elements defined after them, once those elements'
    // own references are settled (and what settling them registers).
    settleWaitingAnimations(engine);
    if (engine->pending.count > 0) settleReferences(engine);
}

void forgetReferences(Engine *engine, const Element *owner) {
    if (!engine || !owner) return;
    PendingReferences &list = engine->pending;
    // Everything the owner registered lies at or after its first entry.
    int32_t from = owner->pendingFrom < 0 ? 0 : owner->pendingFrom;
    for (int32_t i = from; i < list.count; ++i)
        if (list.items[i].owner == owner) list.items[i].owner = nullptr;
    // Entries dropped at the end need not be kept.
    while (list.count > 0 && !list.items[list.count - 1].owner) {
        release(list.items[list.count - 1].id);
        --list.count;
    }
}

void clearPendingReferences(Engine *engine) {
    if (!engine) return;
    PendingReferences &list = engine->pending;
    for (int32_t i = 0; i < list.count; ++i) release(list.items[i].id);
    release(list.items);
    list.items = nullptr;
    list.count = list.capacity = 0;
}

}  // namespace tessel
