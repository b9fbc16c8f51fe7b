/*
 * Creates the SVG animation elements from their tags and ties each one to the element and the
 * value storage it animates. An animation made by createAnimation goes through parse, which binds
 * it at once, fails, or returns null with waitingFor set because its link names an element that is
 * not built yet. awaitTarget queues the postponed ones on the engine, and settleWaitingAnimations
 * looks their ids up again once the tree is complete, attaching or deleting each. The engine owns
 * an animation while it sits in that queue.
 */
#include "model/animation.h"

#include <cstring>
#include <new>

#include "xml/xml.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

// Frees the two strings the animation owns; target and storage point into another element and are
// left alone.
AnimationElement::~AnimationElement() {
    release(id);
    release(waitingFor);
}

// Refuses kValueFixedKeyword (0), which is also the initial valueKind, and kValueStructural (32),
// so attributeName="font-weight" or "dur" binds nothing.
bool isAnimatableKind(ValueKind kind) {
    switch (kind) {
        case kValueMotion:
        case kValueTransform:
        case kValuePaint:
        case kValueKeyword:
        case kValueNumber:
        case kValueLength:
        case kValuePoints:
        case kValuePath:
        case kValueDashArray:
        case kValueViewBox:
        case kValueString: return true;
        default: return false;
    }
}

Element *AnimationElement::parse(Element *parent, XmlParser *parser, Engine *engine) {
    if (!parent || !parser || !engine) return nullptr;
    AttributeNode *list = parser->attributes();
    Element *found = resolveTarget(parent, parser, list, engine);
    // The list is owned here and goes back whether or not a target was found.
    XmlParser::releaseAttributes(list);
    return found;
}

// A null result has two meanings that the caller tells apart by waitingFor: set, the animation is
// only postponed; null, it cannot animate anything.
Element *AnimationElement::resolveTarget(Element *parent, XmlParser *parser, AttributeNode *list,
                                         Engine *engine) {
    if (!parent || !parser || !engine) return nullptr;
    Element *target = parent;
    bool ok = true;
    release(waitingFor);
    waitingFor = nullptr;
    // The target first: the value's storage depends on it. One not built
    // yet is looked for once the tree is.
    for (AttributeNode *n = list; n; n = n->next) {
        if (n->id != kAttrXlinkHref) continue;
        char *text = attributeValue(parser, n, engine);
        if (!text) continue;
        const char *p = skipWhitespace(text);
        while (*p == '#') ++p;
        if (!*p) continue;
        Element *found = findElement(engine, p, kFindAny);
        release(waitingFor);
        // The last non-empty link decides: a hit clears the id that an earlier miss left behind.
        waitingFor = found ? nullptr : copyText(p, strlen(p));
        if (found) target = found;
        // Without this, a failed copy would look like an animation with no link and bind to
        // `parent`.
        if (!found && !waitingFor) ok = false;
    }
    // Runs for a postponed animation too: settle gets no attribute list and binds from the
    // attribute and valueKind stored here.
    for (AttributeNode *n = list; n && ok; n = n->next) {
        if (n->id == kAttrId) {
            char *text = attributeValue(parser, n, engine);
            if (!text) continue;
            char *copy = copyText(text, strlen(text));
            if (!copy) ok = false;
            release(id);
            id = copy;
        } else if (n->id == kAttrAttributeName &&
                   (kind == kAnimate || kind == kAnimateColor || kind == kSet)) {
            char *text = attributeValue(parser, n, engine);
            const AttributeRecord *r =
                text && engine->sharedTables
                    ? lookupAttribute(&engine->sharedTables->registry, skipWhitespace(text))
                    : nullptr;
            if (r) {
                // SVG 2's href is the link xlink:href names.
                attribute = r->id == kAttrHref ? (AttributeId)kAttrXlinkHref : r->id;
                valueKind = r->kind;
            }
        }
    }
    if (!ok) return nullptr;
    if (waitingFor) return nullptr;
    return bindTarget(target);
}

// Picks the code under which the target is asked for its storage: a fixed one for motion and
// transform, else the attribute id. An unknown attributeName leaves attribute 0 and fails here.
Element *AnimationElement::bindTarget(Element *target) {
    if (!target) return nullptr;
    int32_t code;
    if (kind == kAnimateMotion) {
        valueKind = kValueMotion;
        code = kMotionCode;
    } else if (kind == kAnimateTransform) {
        valueKind = kValueTransform;
        code = kTransformCode;
    } else {
        if (!attribute || !isAnimatableKind(valueKind)) return nullptr;
        code = attribute;
    }
    storage = target->animatedValuePointer(code);
    if (!storage) return nullptr;
    // From here on kind holds the attribute id, so an animate of x changes from 16 to 36.
    // Registered ids start at 36, above the kinds 16 to 20, so the two ranges do not clash.
    if (kind != kAnimateMotion && kind != kAnimateTransform) kind = attribute;
    this->target = target;
    return target;
}

Element *AnimationElement::settle(Element *found, Engine *) {
    release(waitingFor);
    waitingFor = nullptr;
    return bindTarget(found);
}

// Appends at the tail, which keeps the queue in the order of the calls. An animation that failed
// outright has no waitingFor and stays with the caller.
bool awaitTarget(Engine *engine, AnimationElement *animation) {
    if (!engine || !animation || !animation->waitingFor) return false;
    animation->next = nullptr;
    if (engine->waitingAnimationsTail)
        engine->waitingAnimationsTail->next = animation;
    else
        engine->waitingAnimations = animation;
    engine->waitingAnimationsTail = animation;
    return true;
}

void settleWaitingAnimations(Engine *engine) {
    if (!engine) return;
    AnimationElement *a = engine->waitingAnimations;
    // The queue is detached first, so the engine no longer points at animations that are attached
    // or deleted below.
    engine->waitingAnimations = engine->waitingAnimationsTail = nullptr;
    while (a) {
        // Read before the animation is inserted elsewhere or deleted, either of which ends its
        // place in this queue.
        AnimationElement *next = a->next;
        a->next = nullptr;
        // The lookup has to come before settle, which frees waitingFor.
        Element *found = a->waitingFor ? findElement(engine, a->waitingFor, kFindAny) : nullptr;
        Element *target = a->settle(found, engine);
        if (target) {
            target->insertAnimation(a);
            a->prepare(target, kChangedLoading, engine);
            target->animating = 1;
        } else {
            delete a;
        }
        a = next;
    }
}

void dropWaitingAnimations(Engine *engine) {
    if (!engine) return;
    for (AnimationElement *a = engine->waitingAnimations; a;) {
        AnimationElement *next = a->next;
        delete a;
        a = next;
    }
    // A tail left pointing at a deleted animation would be written to by the next awaitTarget.
    engine->waitingAnimations = engine->waitingAnimationsTail = nullptr;
}

// The defaults make an animation inert: sample reports 0, idle, and endTime leaves `indefinite` as
// the caller set it.
void AnimationElement::prepare(Element *, int32_t, Engine *) {}
int32_t AnimationElement::sample(int32_t, Engine *) { return 0; }
void AnimationElement::apply(int32_t, Element *, Engine *) {}
int32_t AnimationElement::endTime(bool &) { return 0; }
void AnimationElement::trigger(int32_t) {}
int32_t AnimationElement::notifyEvent(const EventBinding &, int32_t) { return 0; }
void AnimationElement::bindingReleased(EventBinding *) {}
AnimationTimeline::~AnimationTimeline() = default;

AnimationElement *createAnimation(const char *tag, Engine *engine) {
    AnimationElement *a =
        engine && engine->animationFactory ? engine->animationFactory(tag) : newAnimation(tag);
    // Incremented before use: with the counter at 0 the first animation gets 1. One made without
    // an engine keeps 0.
    if (a && engine) a->sequence = ++engine->animationsMade;
    return a;
}

AnimationElement *newAnimation(const char *tag) {
    if (!tag || tag[0] != 'a') {
        if (keywordEquals(tag, "set")) return new AnimationElement(kSet);
        return nullptr;
    }
    if (keywordEquals(tag, "animate")) return new AnimationElement(kAnimate);
    if (keywordEquals(tag, "animateMotion")) return new AnimationElement(kAnimateMotion);
    if (keywordEquals(tag, "animateColor")) return new AnimationElement(kAnimateColor);
    if (keywordEquals(tag, "animateTransform")) return new AnimationElement(kAnimateTransform);
    return nullptr;
}

}  // namespace tessel
