/*
 * Sets up and tears down the state a document shares across its tree, and keeps the bookkeeping
 * that loading and drawing rely on. The constructor fills the root style that the cascade starts
 * from. Definitions form a singly linked list with a tail pointer, owned by the engine and freed
 * with it. Ids go through an index that may be absent, and path geometry is charged against
 * document-wide limits whose first refusal sticks.
 */
#include "model/engine.h"

#include <cstring>
#include <new>

#include "platform/platform.h"
#include "model/animation.h"
#include "model/image.h"
#include "model/pattern.h"
#include "model/references.h"
#include "model/values.h"

namespace tessel {

Engine::Engine() {
    // The root of the cascade: black fill, no stroke, width 1, opaque.
    style.fill.color = {0, 0, 0, 255};
    style.fillKind = kPaintColor;
    style.fillState = kStateSpecified;
    style.stroke.color = {205, 205, 205, 255};
    style.strokeKind = kPaintColor;
    style.strokeState = kStateNone;  // "no stroke" is its own state, so every colour draws
    style.strokeWidth = {kUnitNone, kFixedOne, kFixedOne};
    style.strokeWidthState = kStateInherit;
    // PropertySet starts opacity at 0, and the cascade multiplies the parent's value in: under a
    // root of 1 a child of 0.5 gets 0.5, under 0 it would get 0.
    style.opacity = kFixedOne;
    style.fillOpacity = kFixedOne;
    style.strokeOpacity = kFixedOne;
    style.color = {0, 0, 0};
    style.fillRule = 1;
    // Without the index (no memory) lookups walk the tree.
    ids = new IdIndex();
}

Engine::~Engine() {
    clearPendingReferences(this);
    dropWaitingAnimations(this);
    clearDefinitions(this);
    freeImages(this);
    // After the definitions: their animations leave the timeline.
    delete timeline;
    timeline = nullptr;
    release(documentPath);
    // The index outlives the definitions cleared above, whose elements can still point back here
    // through indexedIn.
    delete ids;
    ids = nullptr;
    delete styleSheet;
    styleSheet = nullptr;
    destroyKeptTiles(keptTiles);
    keptTiles = nullptr;
    clearFocusList(this);
}

void clearFocusList(Engine *engine) {
    FocusNode *n = engine->focusList.head;
    while (n) {
        FocusNode *next = n->next;
        release(n);
        n = next;
    }
    engine->focusList = {};
}

void appendDefinition(Engine *engine, Element *element) {
    element->next = nullptr;
    if (engine->definitionsTail)
        engine->definitionsTail->next = element;
    else
        engine->definitions = element;
    engine->definitionsTail = element;
}

// Unlinks without deleting, so the element is the caller's again. `previous` must be its direct
// predecessor, or null for the head; on a mismatch the list stays as it was.
void removeDefinition(Engine *engine, Element *element, Element *previous) {
    if (!element) return;
    Element *after = element->next;
    if (previous) {
        if (previous->next != element) return;
        previous->next = after;
    } else {
        if (engine->definitions != element) return;
        engine->definitions = after;
    }
    // Removing the sole element leaves a null tail, which appendDefinition takes as an empty list.
    if (engine->definitionsTail == element) engine->definitionsTail = previous;
    element->next = nullptr;
}

void clearDefinitions(Engine *engine) {
    engine->fontLookupFamily.reset();
    engine->fontLookupResult = nullptr;
    Element *e = engine->definitions;
    // The list is detached first, so code reached from a destructor finds it empty.
    engine->definitions = engine->definitionsTail = nullptr;
    while (e) {
        Element *next = e->next;
        delete e;
        e = next;
    }
}

void addDirty(Engine *engine, const BoundingBox &box) {
    if (!engine) return;
    DirtyRect r = {box.x0, box.y0, box.x1, box.y1};
    engine->dirtyRects.add(r, engine->deviceArea);
}

}  // namespace tessel

namespace tessel {

bool setElementId(Engine *engine, Element *element, const char *id) {
    char *copy = copyText(id, strlen(id));
    if (!copy) return false;
    // The index entry is looked up by the old id, so this must come before that text is released.
    // The copy is made earlier still: if it fails, the old id and its entry remain.
    if (element->indexedIn && element->indexedIn->ids)
        element->indexedIn->ids->remove(element, element->id);
    element->indexedIn = nullptr;
    release(element->id);
    element->id = copy;
    if (!engine) return true;
    if (!engine->ids) engine->ids = new IdIndex();
    if (!engine->ids) return true;  // lookups walk the tree instead
    engine->ids->add(element, copy, engine->buildingUnit, engine->unitHead == element,
                     engine->unitChild == element);
    element->indexedIn = engine;
    return true;
}

const char kTooManyPointsText[] = "over a limit: more than 4194304 path points in the document";
const char kTooManySegmentsText[] = "over a limit: more than 4194304 path segments in the document";

bool chargeGeometry(Engine *engine, int64_t points, int64_t segments) {
    if (engine == nullptr) return true;
    if (engine->refusal != nullptr) return false;
    // Comparing with what is left avoids overflowing a sum. With 10 points left, 10 pass and 11
    // are refused. Both limits are tested before either total grows, so a refused charge adds
    // nothing.
    if (points > kMaxDocumentPoints - engine->geometryPoints) {
        engine->refusal = kTooManyPointsText;
        return false;
    }
    if (segments > kMaxDocumentSegments - engine->geometrySegments) {
        engine->refusal = kTooManySegmentsText;
        return false;
    }
    engine->geometryPoints += points;
    engine->geometrySegments += segments;
    return true;
}

int64_t geometryPointsLeft(const Engine *engine) {
    if (engine == nullptr) return kMaxDocumentPoints;
    // After a refusal nothing is left, whatever the totals say, in step with chargeGeometry.
    if (engine->refusal != nullptr) return 0;
    return kMaxDocumentPoints - engine->geometryPoints;
}

int64_t geometrySegmentsLeft(const Engine *engine) {
    if (engine == nullptr) return kMaxDocumentSegments;
    if (engine->refusal != nullptr) return 0;
    return kMaxDocumentSegments - engine->geometrySegments;
}

void addDirty(Engine *engine, const DirtyRect &rect) {
    if (engine != nullptr) engine->dirtyRects.add(rect, engine->deviceArea);
}

}  // namespace tessel
