/*
 * Turns an animation element's attributes into a timed value and writes that value to its target
 * frame by frame. parse resolves the target and copies the attribute texts; configureFrom and
 * configure then fill the timing, build the value and join the document's time graph. When the
 * target comes later in the document, the texts wait in waiting_ until settle. In a frame sample
 * must run before apply, because it moves the time on and leaves in current_ what apply writes.
 * Event references are bound to their source elements, and sample retries those whose source was
 * not found.
 */
#include "anim/animations.h"

#include "anim/matrix_values.h"
#include "anim/time_graph.h"

#include <cstring>
#include <new>

#include "model/element.h"
#include "model/engine.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"
#include "xml/xml.h"

namespace tessel {

namespace {

// Copies of the attribute texts an animation reads (the engine's value
// buffer holds one value at a time).
struct TextSlots {
    enum Slot {
        kBegin,
        kDur,
        kEnd,
        kRepeatCount,
        kRepeatDur,
        kMin,
        kMax,
        kFill,
        kAdditive,
        kAccumulate,
        kCalcMode,
        kKeyTimes,
        kKeySplines,
        kValues,
        kFrom,
        kTo,
        kBy,
        kType,
        kPath,
        kRotate,
        kLaterPath,
        kKeyPoints,
        kRestart,
        kCount
    };
    char *text[kCount] = {};
    // Releases whatever the slots still hold. parse nulls the slots it hands over to a Waiting, so
    // no text is released twice.
    ~TextSlots() {
        for (char *t : text) release(t);
    }
    // Gives -1 for an attribute no animation text is kept for, and parse skips those. fill,
    // keyPoints and the later path's id have no case here because parse stores them itself.
    static int slotOf(AttributeId id) {
        switch (id) {
            case kAttrBegin: return kBegin;
            case kAttrDur: return kDur;
            case kAttrEnd: return kEnd;
            case kAttrRepeatCount: return kRepeatCount;
            case kAttrRepeatDur: return kRepeatDur;
            case kAttrMin: return kMin;
            case kAttrMax: return kMax;
            case kAttrAdditive: return kAdditive;
            case kAttrAccumulate: return kAccumulate;
            case kAttrCalcMode: return kCalcMode;
            case kAttrKeyTimes: return kKeyTimes;
            case kAttrKeySplines: return kKeySplines;
            case kAttrValues: return kValues;
            case kAttrFrom: return kFrom;
            case kAttrTo: return kTo;
            case kAttrBy: return kBy;
            case kAttrType: return kType;
            case kAttrPath: return kPath;
            case kAttrRotate: return kRotate;
            case kAttrRestart: return kRestart;
            default: return -1;
        }
    }
};

// Puts the new binding at the head of the source's list, with the old head as its next. `ref` is
// the index of the timing reference, which notifyEvent reads back when the event arrives. Null
// means memory ran out, and the source is then unchanged.
EventBinding *bindEvent(Engine *engine, Element *source, TimedAnimation *animation, int32_t code,
                        int32_t beginOrEnd, int32_t ref) {
    EventBinding *b = static_cast<EventBinding *>(allocate(sizeof(EventBinding)));
    if (!b) return nullptr;
    *b = {animation, code, beginOrEnd, source->eventBindings, ref};
    source->eventBindings = b;
    source->eventSource = 1;  // it takes the focus and pointer hits
    engine->hasEventTiming = 1;
    return b;
}

}  // namespace

// What parse reads besides the target: kept until the target is built
// when the animation names one defined after it.
struct TimedAnimation::Waiting {
    TESSEL_PLATFORM_ALLOCATED
    TextSlots slots;
    // Borrowed, unlike the texts: nothing here releases it.
    const PathStore *mpath = nullptr;
    bool set = false;
};

// The bindings themselves stay in their source elements' lists. Only their animation pointer is
// cleared, which makes deliverEvent pass over them.
TimedAnimation::~TimedAnimation() {
    delete waiting_;
    if (graph_) graph_->remove(this);
    for (int32_t i = 0; i < bindingCount_; ++i) bindings_[i]->animation = nullptr;
    delete value;
}

// Returns the target once the animation is configured. Null means either failure or a target still
// to come; in the second case waitingFor stays set and waiting_ holds the texts for settle.
Element *TimedAnimation::parse(Element *parent, XmlParser *parser, Engine *engine) {
    if (!parent || !parser || !engine) return nullptr;
    Waiting local;
    // Taken before resolveTarget runs, since configureFrom relies on this flag, not on kind, to
    // know that the tag was a set element.
    local.set = kind == kSet;
    TextSlots &slots = local.slots;
    AttributeNode *list = parser->attributes();
    Element *found = resolveTarget(parent, parser, list, engine);
    bool ok = found != nullptr || waitingFor != nullptr;
    for (AttributeNode *n = list; n && ok; n = n->next) {
        int slot = TextSlots::slotOf(n->id);
        // fill is a presentation attribute name too: the registry may file
        // it under the paint id.
        if (n->id == kAttrFill) slot = TextSlots::kFill;
        if (slot < 0) continue;
        char *text = attributeValue(parser, n, engine);
        if (!text) continue;
        char *copy = copyText(text, std::strlen(text));
        if (!copy) ok = false;
        // If two attributes land in one slot the later one wins, and the earlier copy is released
        // here instead of leaking.
        release(slots.text[slot]);
        slots.text[slot] = copy;
    }
    // Released before ok is tested, so the list is freed on the failure path too.
    XmlParser::releaseAttributes(list);
    if (!ok) return nullptr;
    if (kind == kAnimateMotion) {
        // keyPoints has no attribute id of its own: read by name.
        if (parser->attribute(engine->valueBuffer, "keyPoints")) {
            const char *kp = engine->valueBuffer.c_str();
            slots.text[TextSlots::kKeyPoints] = copyText(kp, std::strlen(kp));
            if (!slots.text[TextSlots::kKeyPoints]) return nullptr;
        }
        local.mpath = motionPathChild(parser, engine, slots.text[TextSlots::kLaterPath]);
    }
    if (!found) {
        // Settled once the tree is built (settle).
        waiting_ = new Waiting();
        if (!waiting_) {
            release(waitingFor);
            waitingFor = nullptr;
            return nullptr;
        }
        // Ownership of the texts moves to waiting_. Without the nulling, the destructor of `local`
        // would release them on return and leave waiting_ with dangling pointers.
        for (int i = 0; i < TextSlots::kCount; ++i) {
            waiting_->slots.text[i] = slots.text[i];
            slots.text[i] = nullptr;
        }
        waiting_->mpath = local.mpath;
        waiting_->set = local.set;
        return nullptr;
    }
    return configureFrom(local, engine) ? found : nullptr;
}

// Finishes what parse put off. waiting_ is detached first and deleted on every path, but only
// after configureFrom, whose texts point into it. A null `w` counts as failure.
Element *TimedAnimation::settle(Element *found, Engine *engine) {
    Waiting *w = waiting_;
    waiting_ = nullptr;
    Element *target = AnimationElement::settle(found, engine);
    bool ok = target && w && configureFrom(*w, engine);
    delete w;
    return ok ? target : nullptr;
}

// Texts only borrows from the slots, so `w` must outlive the call. An attribute that was absent
// stays null, which configure takes as not given.
bool TimedAnimation::configureFrom(Waiting &w, Engine *engine) {
    TextSlots &slots = w.slots;
    Texts t;
    t.type = slots.text[TextSlots::kType];
    t.path = slots.text[TextSlots::kPath];
    t.rotate = slots.text[TextSlots::kRotate];
    if (kind == kAnimateMotion) {
        t.keyPoints = slots.text[TextSlots::kKeyPoints];
        t.mpath = w.mpath;
        t.laterPath = slots.text[TextSlots::kLaterPath];
    }
    t.begin = slots.text[TextSlots::kBegin];
    t.dur = slots.text[TextSlots::kDur];
    t.end = slots.text[TextSlots::kEnd];
    t.repeatCount = slots.text[TextSlots::kRepeatCount];
    t.repeatDur = slots.text[TextSlots::kRepeatDur];
    t.min = slots.text[TextSlots::kMin];
    t.max = slots.text[TextSlots::kMax];
    t.fill = slots.text[TextSlots::kFill];
    t.additive = slots.text[TextSlots::kAdditive];
    t.accumulate = slots.text[TextSlots::kAccumulate];
    t.restart = slots.text[TextSlots::kRestart];
    t.value.calcMode = slots.text[TextSlots::kCalcMode];
    t.value.keyTimes = slots.text[TextSlots::kKeyTimes];
    t.value.keySplines = slots.text[TextSlots::kKeySplines];
    t.value.values = slots.text[TextSlots::kValues];
    t.value.from = slots.text[TextSlots::kFrom];
    t.value.to = slots.text[TextSlots::kTo];
    t.value.by = slots.text[TextSlots::kBy];
    if (w.set) kind = kSet;  // configure reads the tag's kind
    bool configured = configure(t, engine);
    // Outside configure, a set element's kind holds the attribute it animates, so the tag's kind
    // is in place for that one call only.
    if (w.set) kind = attribute;
    return configured;
}

// False means the animation must not run: a bad begin or end, nothing to show, no usable value or
// storage, or no memory. A missing begin counts as "0". Joining the graph comes last, so only an
// animation with complete timing and value is added to it.
bool TimedAnimation::configure(const Texts &t, Engine *engine) {
    bool set = kind == kSet;
    engine_ = engine;
    if (!timing.setBegin(t.begin ? t.begin : "0")) return false;
    if (t.dur) timing.setDur(t.dur);
    if (t.end && !timing.setEnd(t.end)) return false;
    if (t.repeatCount) timing.setRepeatCount(t.repeatCount);
    if (t.repeatDur) timing.setRepeatDur(t.repeatDur);
    if (t.min) timing.setMin(t.min);
    if (t.max) timing.setMax(t.max);
    if (t.fill) timing.setFill(t.fill);
    if (t.additive) timing.setAdditive(t.additive);
    if (t.accumulate) timing.setAccumulate(t.accumulate);
    if (t.restart) timing.setRestart(t.restart);
    // A trial run, possible only when no begin or end refers to something else. Take begin="-5s"
    // dur="2s": the interval is over at -3s, so at 0 there is a previous interval and no current
    // one, and it shows only with fill="freeze". resetRun then undoes the trial.
    if (timing.refCount() == 0) {
        // Nothing to show: no interval, or every one over before the
        // document starts and nothing held after it.
        timing.runTo(0);
        bool shows = timing.hasCurrent() || (timing.hasPrevious() && timing.fill == kFillFreeze);
        timing.resetRun();
        // Without any begin offset only a hyperlink begins it.
        if (!shows && timing.offsetCount(false) > 0) return false;
    }

    if (kind == kAnimateMotion || kind == kAnimateTransform) {
        const SineTable *sine =
            engine && engine->sharedTables ? &engine->sharedTables->sine : nullptr;
        if (kind == kAnimateTransform) {
            int type = transformTypeOf(t.type);
            if (!type) return false;  // no type, nothing to animate
            value = newTransformValue(type, sine);
        } else {
            MotionSource source;
            source.path = t.path;
            source.mpath = t.mpath;
            source.rotate = t.rotate;
            source.laterPath = t.laterPath;
            source.keyPoints = t.keyPoints;
            value = newMotionValue(source, sine);
        }
        if (!value || !storage) return false;
        // The base is saved before anything is written to storage, because sample restores it
        // later.
        value->saveBase(storage);
        if (!value->parse(t.value, set)) return false;
    } else {
        value = newAnimatedValue(valueKind, attribute);
        if (!value || !storage) return false;
        value->saveBase(storage);
        if (!value->parse(t.value, set)) return false;
        // Finds the room the largest value needs. Values of 4, 10 and 6 components ask for 10; the
        // command maximum is taken separately and may come from another value.
        int32_t most = 0, commands = 0;
        for (int32_t i = 0; i < value->valueCount(); ++i) {
            const AnimValue &v = value->value(i);
            if (v.count > most) most = v.count;
            if (v.commandCount > commands) commands = v.commandCount;
        }
        if (!value->reserve(storage, most, commands)) return false;
        if (target) value->refresh(target, engine, kChangedLoading);
    }

    // Without an engine there is no graph, and sample and endTime run the timing on its own.
    if (engine) {
        graph_ = timeGraphOf(engine, true);
        if (!graph_ || !graph_->add(this)) return false;
        // Bit i stands for reference i, so an event reference at index 2 sets the value 4. The
        // limit matches the 64 bits of unbound_ and the 64 entries of bindings_.
        for (int32_t i = 0; i < timing.refCount() && i < 64; ++i)
            if (timing.ref(i).kind == kRefEvent) unbound_ |= (uint64_t)1 << i;
        if (unbound_ && !bindEvents(engine)) return false;
    }
    return true;
}

// Sources named by id may come later in the document: what is not found
// now is looked for again at the next sample.
bool TimedAnimation::bindEvents(Engine *engine) {
    for (int32_t i = 0; i < timing.refCount() && i < 64; ++i) {
        if (!(unbound_ & ((uint64_t)1 << i))) continue;
        const TimeRef &ref = timing.ref(i);
        // A reference without an id waits for the event on the animation's own target.
        Element *src = ref.id ? findElement(engine, ref.id, kFindAny) : target;
        if (!src) continue;
        EventBinding *b = bindEvent(engine, src, this, ref.code, ref.forEnd ? 2 : 1, i);
        if (!b) return false;
        bindings_[bindingCount_++] = b;
        // Cleared only after the binding is stored, so a later call neither skips this reference
        // too early nor binds it twice.
        unbound_ &= ~((uint64_t)1 << i);
    }
    return true;
}

void TimedAnimation::prepare(Element *target, int32_t pseudoId, Engine *engine) {
    if (value) value->refresh(target, engine, pseudoId);
}

// With no engine there is no frame time to compare with, so an interval that has not begun already
// counts as running. changed_ keeps its value until the next sample.
bool TimedAnimation::running(const Engine *engine) const {
    return timing.state == kTimingActive ||
           (timing.hasCurrent() && !timing.begun() &&
            (engine == nullptr || timing.current().begin <= engine->frameTime)) ||
           changed_;
}

// The steps depend on their order: the time is advanced, late sources are looked up, then update
// sets the state that is compared with lastState_. Returns what timing.remaining gives, even when
// there is no value to show.
int32_t TimedAnimation::sample(int32_t time, Engine *engine) {
    if (graph_)
        graph_->advance(time);
    else
        timing.runTo(time);
    if (engine && unbound_) bindEvents(engine);
    if (value && engine) value->settle(engine);
    timing.update(time);
    const int32_t r = timing.remaining(time);
    changed_ = timing.state != lastState_;
    lastState_ = timing.state;
    current_ = timing.sampleAt(time);
    if (!value || !storage) return r;
    if (current_.mode == TimingSample::kBase) {
        value->restoreBase(storage);
        // wrote_ limits the notice to the first frame after a written value; later frames at the
        // base do not disturb the target again.
        if (wrote_ && target && !writesMatrix())
            target->attributeChanged(0, nullptr, attribute, engine);
        wrote_ = false;
    } else if (current_.mode == TimingSample::kValue &&
               (timing.additive == 2 || value->toForm || value->byForm)) {
        // Additive and to-animations build on the base: every frame starts
        // again from it (the sandwich of the attribute's animations).
        value->restoreBase(storage);
    }
    return r;
}

// Writes only when the last sample chose a value; the base case was already handled there. The
// time argument is not used, as current_ carries the fraction and iteration.
void TimedAnimation::apply(int32_t, Element *target, Engine *engine) {
    if (current_.mode != TimingSample::kValue || !value || !storage) return;
    value->applyAt(storage, current_.fraction, current_.iteration, timing.additive == 2,
                   timing.accumulate == 2);
    wrote_ = true;
    // The target reads its matrices when its transform is brought up to date.
    if (!target || writesMatrix()) return;
    target->attributeChanged(0, nullptr, attribute, engine);
    // Outlines whose data changed need their boxes again.
    if (attribute == kAttrD || attribute == kAttrPoints) target->updateGeometry(engine);
}

// Without a graph, the timing is run to the last time before kIndefinite. An interval still
// current there has no end, so `indefinite` is set; it is never cleared here, so the caller must
// initialise it. With no finished interval the result is 0, and resetRun drops the run.
int32_t TimedAnimation::endTime(bool &indefinite) {
    if (graph_) return graph_->documentEnd(indefinite);
    timing.runTo(kIndefinite - 1);
    if (timing.hasCurrent()) indefinite = true;
    Fixed end = timing.hasPrevious() ? timing.previous().end : 0;
    timing.resetRun();
    return end;
}

TimedAnimation *findTimedAnimation(Engine *engine, const char *id) {
    // Every animation made through the factory is a TimedAnimation.
    if (!engine || engine->animationFactory != createTimedAnimation) return nullptr;
    TimeGraph *graph = timeGraphOf(engine, false);
    return graph ? graph->find(id) : nullptr;
}

void TimedAnimation::trigger(int32_t time) {
    // -1 stands for no reference: the instance comes from the call itself, not from a begin or end
    // value.
    if (graph_) graph_->event(this, -1, time);
}

// Must be called before a binding is freed, or the destructor would write through a stale pointer.
// The last entry fills the gap, so order is not kept: releasing entry 0 of 3 moves entry 2 there.
void TimedAnimation::bindingReleased(EventBinding *binding) {
    for (int32_t i = 0; i < bindingCount_; ++i)
        if (bindings_[i] == binding) {
            bindings_[i] = bindings_[--bindingCount_];
            return;
        }
}

// Gives 0 when there is no graph or the reference is out of range, 1 when the graph took the event
// and -1 when it failed, which makes deliverEvent stop.
int32_t TimedAnimation::notifyEvent(const EventBinding &binding, int32_t time) {
    if (!graph_ || binding.ref < 0 || binding.ref >= timing.refCount()) return 0;
    return graph_->event(this, (int16_t)binding.ref, time) ? 1 : -1;
}

AnimationElement *createTimedAnimation(const char *tag) {
    if (!tag) return nullptr;
    int32_t kind = 0;
    if (keywordEquals(tag, "animate"))
        kind = kAnimate;
    else if (keywordEquals(tag, "set"))
        kind = kSet;
    else if (keywordEquals(tag, "animateColor"))
        kind = kAnimateColor;
    else if (keywordEquals(tag, "animateTransform"))
        kind = kAnimateTransform;
    else if (keywordEquals(tag, "animateMotion"))
        kind = kAnimateMotion;
    if (!kind) return nullptr;
    return new TimedAnimation(kind);
}

}  // namespace tessel
