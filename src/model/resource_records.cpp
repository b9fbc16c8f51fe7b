/*
 * Keeps the engine's tree of referenced files, with the tree links held in nodes apart from the
 * records that callers receive. Adding a record hangs a node under the engine's current one and
 * marks the record links stale. Linking then copies the node links into the records, so it has to
 * follow the last addition. The tree owns records, names and nodes until it is freed as a whole.
 */
#include "model/resource_records.h"

#include <cstring>
#include <initializer_list>

#include "model/engine.h"
#include "platform/platform.h"

namespace tessel {

ResourceRecord *addResource(Engine *engine, int32_t kind, const char *name, int32_t start,
                            int32_t end, bool makeCurrent) {
    if (engine == nullptr) return nullptr;
    size_t n = name ? std::strlen(name) : 0;
    ResourceRecord *r = static_cast<ResourceRecord *>(allocate(sizeof(ResourceRecord)));
    ResourceNode *node = static_cast<ResourceNode *>(allocate(sizeof(ResourceNode)));
    char *copy = static_cast<char *>(allocate(n + 1));
    // All three blocks are obtained before the tree is touched, so a failure here leaves it as it
    // was.
    if (r == nullptr || node == nullptr || copy == nullptr) {
        release(r);
        release(node);
        release(copy);
        return nullptr;
    }
    if (n) std::memcpy(copy, name, n);
    copy[n] = 0;
    *r = {kind, copy, start, end, nullptr, nullptr};
    *node = {r, nullptr, nullptr, nullptr};
    ResourceNode *parent = engine->currentResource;
    if (engine->resources == nullptr) {
        engine->resources = node;
    } else {
        if (parent == nullptr) parent = engine->resources;
        if (parent->lastChild)
            parent->lastChild->next = node;
        else
            parent->firstChild = node;
        parent->lastChild = node;
    }
    // The first record becomes current even without makeCurrent, so later ones nest below it.
    if (makeCurrent || engine->currentResource == nullptr) engine->currentResource = node;
    engine->resourcesLinked = 0;
    return r;
}

namespace {
// Iterative over the tree so that a deep resource tree cannot exhaust the
// stack: every node's children are walked as a list.
template <typename F>
void forEachNode(ResourceNode *root, F f) {
    ResourceNode *stackBuffer[64];
    ResourceNode **stack = stackBuffer;
    int32_t capacity = 64, depth = 0;
    if (root) stack[depth++] = root;
    while (depth > 0) {
        ResourceNode *n = stack[--depth];
        ResourceNode *child = n->firstChild;
        // Both links are read before the callback runs, so the walk does not depend on what it
        // does to the node.
        ResourceNode *sibling = n->next;
        f(n);
        // The sibling is pushed first so that the child is popped first. A root with children A
        // and B, where A has child C, is visited as root, A, C, B.
        for (ResourceNode *c : {sibling, child}) {
            if (c == nullptr) continue;
            if (depth == capacity) {
                ResourceNode **grown =
                    static_cast<ResourceNode **>(allocate(sizeof(ResourceNode *) * capacity * 2));
                if (grown == nullptr) return;
                std::memcpy(grown, stack, sizeof(ResourceNode *) * depth);
                if (stack != stackBuffer) release(stack);
                stack = grown;
                capacity *= 2;
            }
            stack[depth++] = c;
        }
    }
    if (stack != stackBuffer) release(stack);
}
}  // namespace

void linkResources(Engine *engine) {
    if (engine == nullptr || engine->resourcesLinked) return;
    forEachNode(engine->resources, [](ResourceNode *n) {
        n->record->nextSibling = n->next ? n->next->record : nullptr;
        n->record->firstChild = n->firstChild ? n->firstChild->record : nullptr;
    });
    engine->resourcesLinked = 1;
}

void freeResources(Engine *engine) {
    if (engine == nullptr) return;
    // Collect first: a node's links are read before it is freed.
    forEachNode(engine->resources, [](ResourceNode *n) {
        release(n->record->name);
        release(n->record);
        n->record = nullptr;
    });
    ResourceNode *pending = engine->resources;
    // Free the nodes themselves, again without recursion.
    while (pending) {
        ResourceNode *n = pending;
        if (n->firstChild) {
            // Splice the children in front of the siblings.
            ResourceNode *last = n->firstChild;
            while (last->next) last = last->next;
            // With children A and B and next sibling S, the list becomes A, B, S, so nothing is
            // lost when the parent is released.
            last->next = n->next;
            pending = n->firstChild;
        } else {
            pending = n->next;
        }
        release(n);
    }
    // With both pointers null, the next addResource starts a new root.
    engine->resources = engine->currentResource = nullptr;
    engine->resourcesLinked = 0;
}

}  // namespace tessel
