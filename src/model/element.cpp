/*
 * Implements the behaviour shared by the elements of the document tree: Element holds the defaults
 * for a single element, and ContainerElement repeats each step over its children. For a frame,
 * updateAnimations samples and applies animations and sets the animating flags, updateTransform
 * passes matrices down, and invalidate reads both to mark changed boxes, so they depend on that
 * order. Walks that run often skip subtrees which markStillSubtrees found unable to change, using
 * the still flags and the liveChildren lists. Those marks hold only while the tree and its
 * properties stay as they were when marked. Copy-on-write arrays for property values and the box
 * mapping helpers are here too.
 */
#include "model/element.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "model/animation.h"
#include "model/clipmask.h"
#include "model/engine.h"
#include "model/references.h"
#include "model/property_table.h"
#include "model/tree.h"
#include "platform/platform.h"

namespace tessel {

// ---- Shared values ------------------------------------------------------------

template <typename T>
bool SharedArray<T>::assign(const T *items, int32_t count) {
    if (count < 0) return false;
    // Block already has room for one item, so only the items past the first add to the size;
    // counts 0 and 1 take the same space.
    size_t bytes = sizeof(Block) + (count > 1 ? (size_t)(count - 1) * sizeof(T) : 0);
    Block *b = static_cast<Block *>(allocate(bytes));
    if (!b) return false;
    b->references = 1;
    b->count = count;
    if (count) memcpy(b->items, items, (size_t)count * sizeof(T));
    // The old block goes only after the copy is complete. So a failed allocation keeps the old
    // value, and `items` may point into the block being replaced.
    drop();
    block_ = b;
    return true;
}

// Gives a pointer that may be written through without other holders seeing it. Null means either
// that there is no value or that the private copy could not be allocated; in the second case the
// shared value is still in place.
template <typename T>
T *SharedArray<T>::mutableData() {
    if (!block_) return nullptr;
    if (block_->references > 1) {
        // Copy on write: the other holders keep the old value.
        Block *old = block_;
        SharedArray copy;
        if (!copy.assign(old->items, old->count)) return nullptr;
        *this = copy;
    }
    return block_->items;
}

// Gives up this holder's reference and frees the block with the last one. The pointer is cleared
// in either case, so a second call does nothing.
template <typename T>
void SharedArray<T>::drop() {
    if (block_ && --block_->references == 0) release(block_);
    block_ = nullptr;
}

// The member bodies are visible only here, so another element type needs its own line or it will
// not link.
template class SharedArray<Fixed>;
template class SharedArray<char>;
template class SharedArray<Length>;

// Null clears the value, while an empty string is stored as a block holding just the terminator,
// so the two stay distinct. The length limit keeps the count with its terminator within int32_t.
bool SharedText::assign(const char *text) {
    if (!text) {
        chars_.reset();
        return true;
    }
    size_t n = strlen(text);
    if (n >= 0x7fffffff) return false;
    return chars_.assign(text, (int32_t)n + 1);
}

PropertySet::~PropertySet() = default;

// ---- Element ----------------------------------------------------------------------

Element::Element(int32_t kind) : kind(kind) {}

Element::~Element() {
    // The index entry is removed by id, so this has to come before the id is released.
    if (indexedIn && indexedIn->ids) indexedIn->ids->remove(this, id);
    if (pendingIn) forgetReferences(pendingIn, this);
    release(id);
    release(title);
    release(desc);
    release(transform);
    release(motion);
    AnimationElement *a = animations;
    while (a) {
        AnimationElement *next = a->next;
        delete a;
        a = next;
    }
    EventBinding *b = eventBindings;
    while (b) {
        EventBinding *next = b->next;
        // The animation may outlive this element (another subtree holds it).
        if (b->animation) b->animation->bindingReleased(b);
        release(b);
        b = next;
    }
}

bool Element::load(XmlParser *, PropertySet *, Engine *) { return true; }

bool Element::draw(const Matrix *, int32_t, PropertySet *, Engine *) { return false; }

// For kFindAnimation the id may belong to one of the animations, but the result is the element
// that owns it. The element's own id is tried afterwards. The kind is not tested here; the
// container's search does that.
Element *Element::findById(const char *searched, int32_t filter) {
    if (!searched) return nullptr;
    if (filter == kFindAnimation) {
        for (AnimationElement *a = animations; a; a = a->next)
            if (a->id && keywordEquals(a->id, searched)) return this;
    }
    if (id && keywordEquals(id, searched)) return this;
    return nullptr;
}

int32_t Element::updateAnimations(int32_t time, Engine *engine) {
    int32_t result = 0;
    for (AnimationElement *a = animations; a; a = a->next) {
        int32_t r = a->sample(time, engine);
        if (r > result) result = r;
    }
    // A second pass, so no value is written to the element until every animation has been sampled.
    // They are applied in list order, which insertAnimation keeps by sequence.
    for (AnimationElement *a = animations; a; a = a->next) a->apply(time, this, engine);
    animating = result >= 1;
    return result;
}

// Returns where an animation writes its value. The motion and transform matrices are created on
// first use, starting as identity so that ownMatrix() is unchanged until something is written; the
// element owns them and frees them in its destructor. Null means out of memory or, for other
// codes, a value outside the range checked before the cast.
void *Element::animatedValuePointer(int32_t attribute) {
    switch (attribute) {
        case kMotionCode:
            if (!motion) {
                motion = static_cast<Matrix *>(allocate(sizeof(Matrix)));
                if (!motion) return nullptr;
                *motion = kIdentityMatrix;
            }
            return motion;
        case kTransformCode:
            if (!transform) {
                transform = static_cast<Matrix *>(allocate(sizeof(Matrix)));
                if (!transform) return nullptr;
                *transform = kIdentityMatrix;
            }
            return transform;
        default:
            if (attribute < 0 || attribute > 0xffff) return nullptr;
            return propertyValuePointer(properties, (AttributeId)attribute);
    }
}

void Element::updateGeometry(Engine *) {}

namespace {

bool serverAnimating(const PaintValue &paint, uint8_t kind) {
    return (kind == kPaintLinearGradient || kind == kPaintRadialGradient ||
            kind == kPaintPattern) &&
           paint.server && paint.server->animating;
}

bool serverAnimating(const PropertySet &p) {
    return serverAnimating(p.fill, p.fillKind) || serverAnimating(p.stroke, p.strokeKind);
}

bool anyRunning(const Element *e, const Engine *engine) {
    for (AnimationElement *a = e->animations; a; a = a->next)
        if (a->running(engine)) return true;
    return false;
}

}  // namespace

// An element can look different without being animated itself, when its clip path, mask or paint
// server is. Their animating flags are read as they stand, so they must have been updated for this
// frame first.
bool Element::changing(bool force, const Engine *engine) const {
    return force || anyRunning(this, engine) ||
           (properties.clipPathRef && properties.clipPathRef->animating) ||
           (properties.maskRef && properties.maskRef->animating) || serverAnimating(properties);
}

// Uses the stored ctm, not the matrix passed in, so transforms must be up to date before this is
// called.
void Element::invalidate(const Matrix *, Engine *engine, bool force) {
    if (engine && changing(force, engine)) addDirty(engine, mapBox(bbox, ctm));
}

// The mapped box is a quick first test, with strict comparisons: a point on the edge misses, and a
// box without width or height is never hit. Text and images are then decided by their properties
// alone. Other kinds are drawn in picking mode with the point stored in the engine, and the result
// of draw() is the answer.
bool Element::hitTest(Fixed x, Fixed y, const Matrix &matrix, Engine *engine) {
    BoundingBox box = mapBox(bbox, matrix);
    if (!(x > box.x0 && x < box.x1 && y > box.y0 && y < box.y1)) return false;
    const PropertySet &p = properties;
    if (p.pointerEvents == 9) return false;
    if (kind == kKindText || kind == kKindImage) {
        if (p.visibility == 2 && p.pointerEvents < 5) return false;
        bool noFill = (p.fillState & 0x0f) == kStateNone || p.fillKind == kPaintNone;
        bool noStroke = (p.strokeState & 0x0f) == kStateNone || p.strokeKind == kPaintNone;
        // For these two settings text counts only where something is painted, so text with neither
        // fill nor stroke is missed.
        if (kind == kKindText && (p.pointerEvents == 1 || p.pointerEvents == 5) && noFill &&
            noStroke)
            return false;
        return true;
    }
    if (!engine) return false;
    engine->picking = 1;
    engine->hitX = x;
    engine->hitY = y;
    bool hit = draw(&matrix, 0, nullptr, engine);
    engine->picking = 0;
    return hit;
}

void Element::titleAndDesc(int32_t mask, TitleDesc &out) {
    if (mask & 1) out.title = title;
    if (mask & 2) out.desc = desc;
}

// Transform takes the inner place and motion the outer one, in the same argument order as own and
// parent matrices in updateTransform(). A missing matrix counts as identity.
Matrix Element::ownMatrix() const {
    if (transform && motion) {
        Matrix m;
        multiply(*transform, *motion, m);
        return m;
    }
    if (transform) return *transform;
    if (motion) return *motion;
    return kIdentityMatrix;
}

void Element::updateTransform(const Matrix *parent) {
    Matrix own = ownMatrix();
    if (parent && !isIdentity(*parent))
        multiply(own, *parent, ctm);
    else
        ctm = own;
}

void Element::inheritProperties(const PropertySet *parent, int32_t flag) {
    if (parent) inheritPropertySet(properties, *parent, flag);
}

// Prepares the referenced clip path and mask for this element by handing them its bounding box and
// matrix. They may be shared by several elements and each binding replaces the ctm left by the one
// before, so this belongs just before they are used. Without a bounding box they get an empty one
// at the origin.
void Element::bindClipAndMask(const Matrix &matrix) {
    BoundingBox b;
    if (!objectBoundingBox(this, b)) b = {0, 0, 0, 0};
    Fixed w = wrapSub(b.x1, b.x0), h = wrapSub(b.y1, b.y0);
    Matrix box = {w, 0, b.x0, 0, h, b.y0};
    for (Element *ref : {properties.clipPathRef, properties.maskRef}) {
        // A reference already being walked is left alone, which stops cycles. The kind test is
        // what makes the cast below valid.
        if (!ref || ref->visiting || (ref->kind != kKindClipPath && ref->kind != kKindMask))
            continue;
        static_cast<ClipMaskElement *>(ref)->setClientBox(box, w, h);
        ref->updateTransform(&matrix);
    }
}

namespace {
constexpr int32_t kMaxReferenceDepth = 256;
}  // namespace

// The latest end among the element's own animations and those of the clip path, mask and gradients
// it refers to. The visiting flag ends reference cycles: an element met again on the way
// contributes 0, as its end is already being worked out further up.
int32_t Element::animationEnd(bool &indefinite) {
    int32_t end = 0;
    if (visiting) return end;
    visiting = 1;
    for (AnimationElement *a = animations; a; a = a->next) {
        int32_t t = a->endTime(indefinite);
        if (t > end) end = t;
    }
    Element *refs[4] = {properties.clipPathRef, properties.maskRef, nullptr, nullptr};
    if (properties.fillKind == kPaintLinearGradient || properties.fillKind == kPaintRadialGradient)
        refs[2] = properties.fill.server;
    if (properties.strokeKind == kPaintLinearGradient ||
        properties.strokeKind == kPaintRadialGradient)
        refs[3] = properties.stroke.server;
    // References are followed to a bounded depth: a chain of thousands of
    // clip paths, masks or gradients would otherwise recurse off the stack
    // (past that depth an animation's end is not counted).
    static thread_local int32_t depth = 0;
    if (depth < kMaxReferenceDepth) {
        ++depth;
        for (Element *r : refs) {
            if (!r) continue;
            int32_t t = r->animationEnd(indefinite);
            if (t > end) end = t;
        }
        --depth;
    }
    visiting = 0;
    return end;
}

void Element::setFrameMark(int32_t value) { frameMark = value; }

void Element::countVisible(Engine *engine) {
    if (engine && properties.display != 0 && properties.visibility != 2) ++engine->visibleCount;
}

void Element::attributeChanged(int32_t, const PropertySet *parent, int32_t attribute,
                               Engine *engine) {
    if (!engine) return;
    // Both changes can alter what relative lengths come to. Lengths are therefore resolved first,
    // the animations then prepare their values again, and the geometry is rebuilt last from the
    // results.
    if (attribute == kChangedViewport || attribute == kAttrFontSize) {
        resolveRelativeLengths(parent, engine);
        if (parent) inheritProperty(properties, *parent, attribute);
        for (AnimationElement *a = animations; a; a = a->next) a->prepare(this, attribute, engine);
        resolveViewportLengths(engine, attribute);
        updateGeometry(engine);
        return;
    }
    if (parent)
        inheritProperty(properties, *parent, attribute);
    else
        refreshDerivedProperty(properties, attribute);
    // Other attributes, such as a colour, leave the geometry alone.
    if (isGeometryAttribute((AttributeId)attribute)) updateGeometry(engine);
}

void Element::resolveViewportLengths(Engine *, int32_t) {}

void Element::setEventSource(int32_t flag) { eventSource = flag; }

// Appends this element to the engine's doubly linked focus list; the first one registered also
// becomes the current one. If the node cannot be allocated the element is simply left out.
void Element::registerEventSource(Engine *engine) {
    if (!engine || !eventSource) return;
    FocusNode *node = static_cast<FocusNode *>(allocate(sizeof(FocusNode)));
    if (!node) return;
    *node = {this, 0, engine->focusList.tail, nullptr};
    if (engine->focusList.tail)
        engine->focusList.tail->next = node;
    else
        engine->focusList.head = engine->focusList.current = node;
    engine->focusList.tail = node;
    ++engine->focusList.count;
}

// Notifies the bindings for this event code and returns the largest answer. A negative answer
// stops the walk at once, so later bindings are not told.
int32_t Element::handleEvent(int32_t eventCode) {
    int32_t result = 0;
    for (EventBinding *b = eventBindings; b; b = b->next) {
        if (b->eventCode != eventCode || !b->animation) continue;
        int32_t r = b->animation->notifyEvent(*b, 0x7fffffff);
        if (r < 0) return -1;
        if (r > result) result = r;
    }
    return result;
}

void Element::resolveReferences(const PropertySet *, Engine *engine, int32_t filter) {
    if (!engine || (filter != kFindAny && filter != kind)) return;
    const char *family = properties.fontFamily.get();
    if (!family || !*family) return;
    const char *cached = engine->fontLookupFamily.get();
    // The engine remembers the last family looked up. The result is reused only while the tree's
    // first element, the tail of the definitions and the family name are all unchanged, so a newly
    // added definition leads to a fresh search. A lookup that found nothing is remembered as well,
    // which spares repeated searches for a missing font.
    if (!cached || engine->fontLookupRoot != engine->first ||
        engine->fontLookupTail != engine->definitionsTail || strcmp(cached, family) != 0) {
        engine->fontLookupResult = findElement(engine, family, kKindFont);
        engine->fontLookupRoot = engine->first;
        engine->fontLookupTail = engine->definitionsTail;
        // Shares the family's storage; a failed copy just leaves no cache.
        engine->fontLookupFamily = properties.fontFamily;
    }
    properties.fontElement = engine->fontLookupResult;
    properties.fontElementState = kStateSpecified;
}

void Element::appendAnimation(AnimationElement *animation) {
    animation->next = nullptr;
    if (!animations)
        animations = animation;
    else
        animationsTail->next = animation;
    animationsTail = animation;
}

// Keeps the list ordered by sequence, provided it was so before. The comparison is strict, so an
// equal sequence goes in front: adding 5 to 2, 5, 7 puts it between 2 and the old 5. The tail must
// follow when the new one ends up last, because appendAnimation() links through it.
void Element::insertAnimation(AnimationElement *animation) {
    AnimationElement **at = &animations;
    while (*at && (*at)->sequence < animation->sequence) at = &(*at)->next;
    animation->next = *at;
    *at = animation;
    if (!animation->next) animationsTail = animation;
}

// The size that relative lengths refer to: the enclosing viewport if there is one, otherwise the
// engine's area, whose x1 and y1 are taken as width and height and not as a corner. With neither,
// both are 0.
void Element::viewportSize(Engine *engine, Fixed &width, Fixed &height) const {
    width = height = 0;
    if (viewport) {
        width = viewport->viewportWidth;
        height = viewport->viewportHeight;
    } else if (engine) {
        width = engine->area.x1;
        height = engine->area.y1;
    }
}

void Element::resolveRelativeLengths(const PropertySet *parent, Engine *engine) {
    Fixed w, h;
    viewportSize(engine, w, h);
    resolvePropertyLengths(properties, parent, w, h);
}

// ---- ContainerElement -------------------------------------------------------------

ContainerElement::~ContainerElement() {
    // The list only borrows its pointers; the children are owned through the firstChild chain and
    // deleted below.
    dropLiveChildren();
    Element *c = firstChild;
    while (c) {
        Element *next = c->next;
        delete c;
        c = next;
    }
}

bool ContainerElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    return standardContainerLoad(this, parser, parent, engine);
}

// Draws the children in list order with this container's stored ctm; the matrix argument is not
// used. There is no early exit, because every child has to be drawn even after one reports
// success.
bool ContainerElement::draw(const Matrix *, int32_t flags, PropertySet *, Engine *engine) {
    if (properties.display == 0) return false;
    bool drawn = false;
    for (Element *c = firstChild; c; c = c->next)
        if (drawElement(c, &ctm, flags, &properties, engine)) drawn = true;
    return drawn;
}

// Depth-first search where the first match in list order wins. The container's own id counts only
// for the three filters tested first, so kFindDeep looks at everything below but not at the
// container itself.
Element *ContainerElement::findById(const char *searched, int32_t filter) {
    if (!searched) return nullptr;
    if (filter == kFindAny || filter == kKindClipPath || filter == kKindMask) {
        if (id && keywordEquals(id, searched)) return this;
    }
    if (filter == kFindAnimation) {
        for (AnimationElement *a = animations; a; a = a->next)
            if (a->id && keywordEquals(a->id, searched)) return this;
    }
    bool every = filter == kFindAny || filter == kFindDeep || filter == kFindAnimation;
    for (Element *c = firstChild; c; c = c->next) {
        // A search for one kind enters children of that kind and plain containers. Looking for a
        // font, for example, reaches fonts nested in groups but skips the contents of a clip path.
        if (every || c->kind == filter || c->kind == kKindContainer) {
            Element *found = c->findById(searched, filter);
            if (found) return found;
        }
    }
    return nullptr;
}

// Samples this element first, then the children that can change. A liveCount of 0 is a valid empty
// list, while -1 means there is no list and the still flags are tested one by one. The container
// counts as animating when anything below it does, which lets users of a clip path or mask check
// just that one flag.
int32_t ContainerElement::updateAnimations(int32_t time, Engine *engine) {
    int32_t result = Element::updateAnimations(time, engine);
    // Still children have nothing to sample and stay not animating.
    if (liveCount >= 0) {
        for (int32_t i = 0; i < liveCount; ++i) {
            int32_t r = liveChildren[i]->updateAnimations(time, engine);
            if (r > result) result = r;
        }
    } else {
        for (Element *c = firstChild; c; c = c->next) {
            if (c->still) continue;
            int32_t r = c->updateAnimations(time, engine);
            if (r > result) result = r;
        }
    }
    animating = result >= 1;
    return result;
}

// Builds the box as the union of the children's boxes. It starts inside out so that the first
// child sets all four edges; without children it stays that way, with x0 greater than x1.
void ContainerElement::updateGeometry(Engine *engine) {
    BoundingBox box = {0x7fffffff, 0x7fffffff, (Fixed)0x80000000, (Fixed)0x80000000};
    bool transforms = !engine || !engine->deferTransforms;
    for (Element *c = firstChild; c; c = c->next) {
        if (transforms) {
            // While a change is being passed down the tree, each child container will run its own
            // updateGeometry, so only its own matrix is set here. Walking its whole subtree from
            // every level would repeat the work.
            if (childrenFollow && c->isContainer())
                static_cast<ContainerElement *>(c)->updateOwnTransform(&ctm);
            else
                c->updateTransform(&ctm);
        }
        if (c->bbox.x0 < box.x0) box.x0 = c->bbox.x0;
        if (c->bbox.y0 < box.y0) box.y0 = c->bbox.y0;
        if (c->bbox.x1 > box.x1) box.x1 = c->bbox.x1;
        if (c->bbox.y1 > box.y1) box.y1 = c->bbox.y1;
    }
    bbox = box;
}

void ContainerElement::invalidate(const Matrix *, Engine *engine, bool force) {
    // A running animation on the container can affect everything below it, so all children are
    // marked, whatever their still flags say. Otherwise only live children are asked.
    bool forced = force || anyRunning(this, engine);
    if (!forced && liveCount >= 0) {
        for (int32_t i = 0; i < liveCount; ++i) liveChildren[i]->invalidate(&ctm, engine, false);
        return;
    }
    for (Element *c = firstChild; c; c = c->next)
        if (forced || !c->still) c->invalidate(&ctm, engine, forced);
}

// The container's own box is not consulted. Each child is tested with its own ctm, and the first
// hit ends the search.
bool ContainerElement::hitTest(Fixed x, Fixed y, const Matrix &, Engine *engine) {
    if (properties.display == 0) return false;
    for (Element *c = firstChild; c; c = c->next)
        if (hitThroughClip(c, x, y, c->ctm, engine)) return true;
    return false;
}

void ContainerElement::updateOwnTransform(const Matrix *parent) {
    Element::updateTransform(parent);
}

namespace {
bool sameMatrix(const Matrix &m, const Matrix &n) {
    return m.a == n.a && m.b == n.b && m.c == n.c && m.d == n.d && m.e == n.e && m.f == n.f;
}
}  // namespace

void ContainerElement::updateTransform(const Matrix *parent) {
    updateOwnTransform(parent);
    // A still child's own matrix cannot have changed, so with the same ctm
    // handed down its transforms would come out as they are.
    const bool same = sameMatrix(ctm, passedDown);
    passedDown = ctm;
    if (same && liveCount >= 0) {
        for (int32_t i = 0; i < liveCount; ++i) liveChildren[i]->updateTransform(&ctm);
        return;
    }
    for (Element *c = firstChild; c; c = c->next)
        if (!same || !c->still) c->updateTransform(&ctm);
}

// Returns to testing every child. This must happen whenever the child list changes, or the walks
// would miss a new child or follow a pointer to a removed one.
void ContainerElement::dropLiveChildren() {
    release(liveChildren);
    liveChildren = nullptr;
    liveCount = -1;
}

namespace {
// True when nothing in the element itself can change from frame to frame. Anything that refers to
// another element, through a clip path, a mask or a paint other than a plain colour, is ruled out,
// since it can change along with what it refers to.
bool staysStill(const Element *e) {
    const PropertySet &p = e->properties;
    return e->animations == nullptr && e->animating == 0 && p.clipPathRef == nullptr &&
           p.maskRef == nullptr && (p.fillKind == kPaintNone || p.fillKind == kPaintColor) &&
           (p.strokeKind == kPaintNone || p.strokeKind == kPaintColor) && e->type != kTypeUse &&
           e->kind != kKindClipPath && e->kind != kKindMask && e->kind != kKindLinearGradient &&
           e->kind != kKindRadialGradient;
}

// Under an animated element nothing is still: what it animates may be
// handed down (an inherited paint, a viewport size) and change the
// children's own properties.
bool markStill(Element *e, bool underAnimation) {
    // Works from the bottom up: an element is still only if it passes its own test and every child
    // is still too, so one animated leaf makes all its ancestors live.
    bool still = !underAnimation && staysStill(e);
    underAnimation = underAnimation || e->animations != nullptr;
    if (ContainerElement *c = asContainer(e)) {
        c->dropLiveChildren();
        int32_t stillCount = 0, live = 0;
        for (Element *child = c->firstChild; child; child = child->next) {
            if (markStill(child, underAnimation))
                ++stillCount;
            else
                ++live;
        }
        // No list is built when the container is still, because its parent skips it whole, nor
        // when all children are live, because nothing would be saved. With 100 children of which 3
        // are live, later walks visit just those 3.
        if (live > 0) still = false;
        // Kept only where it saves the walks a look at still children; when
        // it cannot be had they test every child instead.
        if (stillCount > 0 && !still) {
            // There can be no live child here, for instance when the container has a clip path
            // over plain shapes. One slot is requested even then, so a null result can only mean
            // that memory ran out.
            c->liveChildren = static_cast<Element **>(
                allocate((size_t)(live > 0 ? live : 1) * sizeof(Element *)));
            if (c->liveChildren) {
                c->liveCount = 0;
                for (Element *child = c->firstChild; child; child = child->next)
                    if (!child->still) c->liveChildren[c->liveCount++] = child;
            }
        }
    }
    e->still = still ? 1 : 0;
    return still;
}
}  // namespace

// Marks the whole tree and tells whether all of it is still; an empty tree counts as still.
bool markStillSubtrees(Element *root) { return root == nullptr || markStill(root, false); }

// Undoes markStillSubtrees(), so that every walk visits all children again. Needed before relying
// on the walks once a still element may have changed.
void clearStillSubtrees(Element *root) {
    if (root == nullptr) return;
    root->still = 0;
    if (ContainerElement *c = asContainer(root)) {
        c->dropLiveChildren();
        for (Element *child = c->firstChild; child; child = child->next) clearStillSubtrees(child);
    }
}

// The container's own properties are settled first, because the children inherit from them and not
// from `parent`.
void ContainerElement::inheritProperties(const PropertySet *parent, int32_t flag) {
    Element::inheritProperties(parent, flag);
    for (Element *c = firstChild; c; c = c->next) c->inheritProperties(&properties, 0);
}

int32_t ContainerElement::animationEnd(bool &indefinite) {
    int32_t end = Element::animationEnd(indefinite);
    for (Element *c = firstChild; c; c = c->next) {
        int32_t t = c->animationEnd(indefinite);
        if (t > end) end = t;
    }
    return end;
}

void ContainerElement::setFrameMark(int32_t value) {
    frameMark = value;
    for (Element *c = firstChild; c; c = c->next) c->setFrameMark(value);
}

// A display of 0 hides the whole subtree. Visibility is judged for each element on its own, so
// children of an invisible container can still be counted.
void ContainerElement::countVisible(Engine *engine) {
    if (properties.display == 0) return;
    Element::countVisible(engine);
    for (Element *c = firstChild; c; c = c->next) c->countVisible(engine);
}

void ContainerElement::attributeChanged(int32_t flags, const PropertySet *parent, int32_t attribute,
                                        Engine *engine) {
    // Every child below gets the same change and so the same updateGeometry.
    uint8_t saved = childrenFollow;
    // Lets updateGeometry() leave nested containers to their own turn. The old value is put back
    // afterwards, so calls outside this walk update whole subtrees as usual.
    childrenFollow = 1;
    Element::attributeChanged(flags, parent, attribute, engine);
    childrenFollow = saved;
    for (Element *c = firstChild; c; c = c->next)
        c->attributeChanged(flags, &properties, attribute, engine);
}

void ContainerElement::setEventSource(int32_t flag) {
    eventSource = flag;
    for (Element *c = firstChild; c; c = c->next) c->setEventSource(flag);
}

// A container that is an event source registers as a single entry, and its children are then not
// registered separately. Otherwise the search for sources goes on below.
void ContainerElement::registerEventSource(Engine *engine) {
    if (eventSource) {
        Element::registerEventSource(engine);
        return;
    }
    for (Element *c = firstChild; c; c = c->next) c->registerEventSource(engine);
}

// The container's own bindings are notified before the children, and a negative answer from them
// keeps the event from going further down.
int32_t ContainerElement::handleEvent(int32_t eventCode) {
    int32_t result = Element::handleEvent(eventCode);
    if (result < 0) return result;
    for (Element *c = firstChild; c; c = c->next) {
        int32_t r = c->handleEvent(eventCode);
        if (r > result) result = r;
    }
    return result;
}

void ContainerElement::resolveReferences(const PropertySet *parent, Engine *engine,
                                         int32_t filter) {
    Element::resolveReferences(parent, engine, filter);
    for (Element *c = firstChild; c; c = c->next) c->resolveReferences(&properties, engine, filter);
}

// Takes ownership: the destructor deletes whatever is in the chain. The child's next pointer is
// overwritten, so it must not be in another list.
void ContainerElement::appendChild(Element *child) {
    dropLiveChildren();
    child->next = nullptr;
    if (lastChild)
        lastChild->next = child;
    else
        firstChild = child;
    lastChild = child;
}

// Unlinks without deleting, so the caller owns the child again. The chain has no back links, so
// the caller has to supply the element before it, or null when it was the only child. If the child
// is not the last one nothing happens.
void ContainerElement::removeLastChild(Element *child, Element *previous) {
    if (!child || lastChild != child) return;
    dropLiveChildren();
    if (previous)
        previous->next = nullptr;
    else
        firstChild = nullptr;
    lastChild = previous;
    child->next = nullptr;
}

int32_t ContainerElement::childCount() const {
    int32_t n = 0;
    for (Element *c = firstChild; c; c = c->next) ++n;
    return n;
}

// ---- Geometry helpers -------------------------------------------------------------

BoundingBox mapBox(const BoundingBox &box, const Matrix &m) {
    if (isIdentity(m)) return box;
    // In 64 bits, saturated: a box grown by a wide stroke reaches the ends
    // of the range, and a wrapped corner would turn the box inside out.
    auto clamp = [](int64_t v) {
        return (Fixed)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    if (m.b == 0 && m.c == 0) {
        // Axes kept: two corners give the box, as the four would.
        Fixed x0 = clamp((((int64_t)m.a * box.x0) >> 15) + m.e);
        // A negative scale swaps the ends: with m.a as -1 and no offset, 10 to 20 becomes -10 to
        // -20. The return below therefore picks the smaller and larger of each pair.
        Fixed x1 = clamp((((int64_t)m.a * box.x1) >> 15) + m.e);
        Fixed y0 = clamp((((int64_t)m.d * box.y0) >> 15) + m.f);
        Fixed y1 = clamp((((int64_t)m.d * box.y1) >> 15) + m.f);
        return {x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, x0 < x1 ? x1 : x0, y0 < y1 ? y1 : y0};
    }
    // With rotation or skew any corner may be outermost, so all four are mapped and enclosed. A
    // quarter turn with b 1 and c -1 takes the box 0,0 to 10,20 to -20,0 to 0,10.
    Point corners[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x0, box.y1}, {box.x1, box.y1}};
    BoundingBox out = {0x7fffffff, 0x7fffffff, (Fixed)0x80000000, (Fixed)0x80000000};
    for (Point p : corners) {
        Point q = {clamp((((int64_t)m.a * p.x) >> 15) + (((int64_t)m.c * p.y) >> 15) + m.e),
                   clamp((((int64_t)m.b * p.x) >> 15) + (((int64_t)m.d * p.y) >> 15) + m.f)};
        if (q.x < out.x0) out.x0 = q.x;
        if (q.y < out.y0) out.y0 = q.y;
        if (q.x > out.x1) out.x1 = q.x;
        if (q.y > out.y1) out.y1 = q.y;
    }
    return out;
}

// Grows the box on every side by the furthest a stroke can reach. With a width of 4 and a mitre
// limit of 4, half the width is 2 and the box grows by 8; with a limit of 0 it grows by 2 only. A
// negative width adds nothing.
void addStrokeAllowance(BoundingBox &box, const PropertySet &set) {
    // Wide strokes and large limits saturate: a wrapped box would cull the
    // element, fill and all.
    // Mitres reach half the width times the limit; an invalid limit below
    // 1 strokes as 1.
    int64_t half = set.strokeWidth.value / 2;
    if (half < 0) half = 0;
    if (set.strokeMiterLimit != 0) {
        const int64_t factor = set.strokeMiterLimit > kFixedOne ? set.strokeMiterLimit : kFixedOne;
        half = (half * factor) >> 15;
    }
    auto saturate = [](int64_t v) {
        return (Fixed)(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    box.x0 = saturate((int64_t)box.x0 - half);
    box.y0 = saturate((int64_t)box.y0 - half);
    box.x1 = saturate((int64_t)box.x1 + half);
    box.y1 = saturate((int64_t)box.y1 + half);
}

}  // namespace tessel
