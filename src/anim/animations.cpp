#include "anim/animations.h"

#include "anim/matrix_values.h"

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
    ~TextSlots() {
        for (char *t : text) release(t);
    }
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

bool bindEvent(Engine *engine, Element *source, TimedAnimation *animation, int32_t code,
               int32_t beginOrEnd) {
    if (!source || !code) return true;
    EventBinding *b = static_cast<EventBinding *>(allocate(sizeof(EventBinding)));
    if (!b) return false;
    *b = {animation, code, beginOrEnd, source->eventBindings};
    source->eventBindings = b;
    source->eventSource = 1;  // it takes the focus and pointer hits
    engine->hasEventTiming = 1;
    return true;
}

}  // namespace

TimedAnimation::~TimedAnimation() {
    delete value;
    release(beginSource);
    release(endSource);
}

Element *TimedAnimation::parse(Element *parent, XmlParser *parser, Engine *engine) {
    if (!parent || !parser || !engine) return nullptr;
    bool set = kind == kSet;
    AttributeNode *list = parser->attributes();
    Element *found = resolveTarget(parent, parser, list, engine);
    TextSlots slots;
    bool ok = found != nullptr;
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
        release(slots.text[slot]);
        slots.text[slot] = copy;
    }
    XmlParser::releaseAttributes(list);
    if (!ok) return nullptr;
    Texts t;
    t.type = slots.text[TextSlots::kType];
    t.path = slots.text[TextSlots::kPath];
    t.rotate = slots.text[TextSlots::kRotate];
    if (kind == kAnimateMotion) {
        // keyPoints has no attribute id of its own: read by name.
        if (parser->attribute(engine->valueBuffer, "keyPoints")) {
            const char *kp = engine->valueBuffer.c_str();
            slots.text[TextSlots::kKeyPoints] = copyText(kp, std::strlen(kp));
            if (!slots.text[TextSlots::kKeyPoints]) return nullptr;
        }
        t.keyPoints = slots.text[TextSlots::kKeyPoints];
        t.mpath = motionPathChild(parser, engine, slots.text[TextSlots::kLaterPath]);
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
    if (set) kind = kSet;  // configure reads the tag's kind
    bool configured = configure(t, engine);
    if (set) kind = attribute;
    return configured ? found : nullptr;
}

bool TimedAnimation::configure(const Texts &t, Engine *engine) {
    bool set = kind == kSet;
    engine_ = engine;
    if (t.begin) {
        if (!timing.setBegin(t.begin, beginEvent, beginSource)) return false;
    } else if (!timing.begins.add(0)) {
        return false;
    }
    if (t.dur) timing.setDur(t.dur);
    if (t.end && !timing.setEnd(t.end, endEvent, endSource)) return false;
    if (t.repeatCount) timing.setRepeatCount(t.repeatCount);
    if (t.repeatDur) timing.setRepeatDur(t.repeatDur);
    if (t.min) timing.setMin(t.min);
    if (t.max) timing.setMax(t.max);
    if (t.fill) timing.setFill(t.fill);
    if (t.additive) timing.setAdditive(t.additive);
    if (t.accumulate) timing.setAccumulate(t.accumulate);
    if (t.restart) timing.setRestart(t.restart);
    if (!timing.computeIntervals()) return false;
    if (!timing.beginOnEvent && timing.syncCount() == 0) {
        // Nothing to show: no interval, or every one over before the
        // document starts and nothing held after it.
        bool indefinite = false;
        Fixed end = timing.latestEnd(indefinite);
        if (timing.intervalCount() == 0) return false;
        if (!indefinite && end <= 0 && timing.fill != kFillFreeze) return false;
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
        value->saveBase(storage);
        if (!value->parse(t.value, set)) return false;
    } else {
        value = newAnimatedValue(valueKind, attribute);
        if (!value || !storage) return false;
        value->saveBase(storage);
        if (!value->parse(t.value, set)) return false;
        int32_t most = 0, commands = 0;
        for (int32_t i = 0; i < value->valueCount(); ++i) {
            const AnimValue &v = value->value(i);
            if (v.count > most) most = v.count;
            if (v.commandCount > commands) commands = v.commandCount;
        }
        if (!value->reserve(storage, most, commands)) return false;
        if (target) value->refresh(target, engine, kChangedLoading);
    }

    if (engine && (beginEvent || endEvent)) {
        engine->hasEventTiming = 1;
        if (!bindEvents(engine)) return false;
    }
    return true;
}

// Sources named by id may come later in the document: what is not found
// now is looked for again at the next sample.
bool TimedAnimation::bindEvents(Engine *engine) {
    if (beginEvent && !beginBound_) {
        Element *src = beginSource ? findElement(engine, beginSource, kFindAny) : target;
        if (src) {
            if (!bindEvent(engine, src, this, beginEvent, 1)) return false;
            beginBound_ = true;
        }
    }
    if (endEvent && !endBound_) {
        Element *src = endSource ? findElement(engine, endSource, kFindAny) : target;
        if (src) {
            if (!bindEvent(engine, src, this, endEvent, 2)) return false;
            endBound_ = true;
        }
    }
    return true;
}

void TimedAnimation::prepare(Element *target, int32_t pseudoId, Engine *engine) {
    if (value) value->refresh(target, engine, pseudoId);
}

int32_t TimedAnimation::sample(int32_t time, Engine *engine) {
    bool eventTiming = engine && engine->hasEventTiming;
    // Instances from other animations change only when events start or stop
    // something; without event timing they are settled once...
    // Chains of references (a loop of animations that begin each other) are
    // followed further once the time passes the intervals known so far.
    if (timing.syncCount() > 0 &&
        (!settled_ || eventTiming ||
         (timing.intervalCount() > 0 && time >= timing.interval(timing.intervalCount() - 1).begin)))
        settleSyncbases();
    if (engine && ((beginEvent && !beginBound_) || (endEvent && !endBound_))) bindEvents(engine);
    if (value && engine) value->settle(engine);
    int32_t r = timing.update(time, eventTiming);
    changed_ = timing.state != lastState_;
    lastState_ = timing.state;
    if (timing.state == kTimingDisabled || timing.state == kTimingRetired) {
        current_.mode = TimingSample::kNone;
        return r;
    }
    current_ = timing.sampleAt(time);
    if (!value || !storage) return r;
    if (current_.mode == TimingSample::kBase) {
        value->restoreBase(storage);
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

int32_t TimedAnimation::endTime(bool &indefinite) {
    if (timing.syncCount() > 0 && !settled_) settleSyncbases();
    return timing.latestEnd(indefinite);
}

TimedAnimation *findTimedAnimation(Engine *engine, const char *id) {
    // Every animation made through the factory is a TimedAnimation.
    if (!engine || engine->animationFactory != createTimedAnimation) return nullptr;
    Element *holder = findElement(engine, id, kFindAnimation);
    if (!holder) return nullptr;
    for (AnimationElement *a = holder->animations; a; a = a->next)
        if (a->id && std::strcmp(a->id, id) == 0) return static_cast<TimedAnimation *>(a);
    return nullptr;
}

void TimedAnimation::settleSyncbases() {
    settled_ = true;
    // A cycle of references grows its chain of intervals by one link a
    // round; the interval cap ends it.
    ++settleCount_;
    // A bound on the instances one settling gathers, so that a web of
    // references costs a defined amount (what it has not reached by then
    // keeps the instances it had).
    int32_t budget = 1 << 14;
    for (uint32_t round = 0; round < 64 && budget > 0; ++round)
        if (!refreshSyncbases(0, this, settleCount_ * 64u + round, budget)) break;
}

bool TimedAnimation::refreshSyncbases(int32_t depth, const void *roundOwner, uint32_t round,
                                      int32_t &budget) {
    if (visiting_ || timing.syncCount() == 0 || !engine_ || budget <= 0) return false;
    if (roundOwner_ == roundOwner && round_ == round) return false;
    roundOwner_ = roundOwner;
    round_ = round;
    visiting_ = true;
    bool changed = false;
    for (int32_t i = 0; i < timing.syncCount(); ++i) {
        SyncRef &ref = timing.sync(i);
        if (!ref.source) ref.source = findTimedAnimation(engine_, ref.id);
        TimedAnimation *source = static_cast<TimedAnimation *>(ref.source);
        if (source && depth < 16 && source->refreshSyncbases(depth + 1, roundOwner, round, budget))
            changed = true;
    }
    TimeList begins, ends;
    for (int32_t i = 0; i < timing.syncCount(); ++i) {
        const SyncRef &ref = timing.sync(i);
        const TimedAnimation *source = static_cast<const TimedAnimation *>(ref.source);
        if (!source) continue;
        for (int32_t k = 0; k < source->timing.intervalCount() && budget > 0; ++k, --budget) {
            const Interval &iv = source->timing.interval(k);
            Fixed edge = ref.edge ? iv.end : iv.begin;
            if (edge == kIndefinite) continue;
            if (!(ref.forEnd ? ends : begins).append(addTime(edge, ref.offset))) break;
        }
    }
    begins.sort();
    ends.sort();
    if (!(begins == timing.syncBegins) || !(ends == timing.syncEnds)) {
        timing.syncBegins.clear();
        timing.syncEnds.clear();
        for (int32_t k = 0; k < begins.count(); ++k) timing.syncBegins.append(begins[k]);
        for (int32_t k = 0; k < ends.count(); ++k) timing.syncEnds.append(ends[k]);
        timing.computeIntervals();
        changed = true;
    }
    visiting_ = false;
    return changed;
}

void TimedAnimation::trigger(int32_t) { timing.trigger(); }

int32_t TimedAnimation::notifyEvent(int32_t beginOrEnd) {
    if (beginOrEnd == 1) {
        timing.trigger();
        return 1;
    }
    if (beginOrEnd == 2) timing.disable();
    return 0;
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
