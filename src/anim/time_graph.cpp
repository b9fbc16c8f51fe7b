/*
 * Runs the timing of a document's animations as a simulation that jumps from one transition to the
 * next. Registered animations sit in a heap ordered by their next transition; run() steps the
 * earliest, hands its changed interval and its events to the animations whose references name it,
 * and drain() evaluates those again. advance() moves the run to a time and starts over, replaying
 * logged events, when the time goes back. Adding or removing an animation leaves the references
 * unresolved, so the next use matches them to their sources again and restarts the run.
 */
#include "anim/time_graph.h"

#include <cstring>
#include <initializer_list>

#include "anim/animations.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/idindex.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Transitions one advance makes at most; a document of tiny repeating
// intervals catches up over the following frames instead of stalling one.
constexpr int32_t kAdvanceBudget = 1 << 20;
// Transitions the dry run for the document's end makes at most.
constexpr int32_t kDryRunBudget = 1 << 21;
// Events a run remembers for replaying it after the time goes back; the
// oldest are forgotten first.
constexpr int32_t kLogSize = 256;
// Events that came without a time and wait for the next advance; once full, further ones are
// refused rather than the oldest dropped.
constexpr int32_t kPendingSize = 256;
// An id with more cut points than this is not indexed (lookups walk).
constexpr int kMaxKeysPerId = 16;

// 32-bit FNV-1a, which grows byte by byte, so one pass over an id yields the hash of each of its
// prefixes.
constexpr uint32_t kFnvOffset = 2166136261u;
constexpr uint32_t kFnvPrime = 16777619u;

// The cast makes bytes from 128 up negative, so each byte of a non-ASCII UTF-8 character is a cut
// too, as is the terminating zero.
bool isCut(char c) { return (signed char)c <= 32; }

// The instance a reference takes from its source's interval.
bool derivedTime(const TimeRef &ref, const Timing &source, const Interval &iv, Fixed &time) {
    switch (ref.kind) {
        case kRefBegin: time = iv.begin; break;
        case kRefEnd: time = iv.end; break;
        case kRefRepeat: {
            // A repeat needs a definite, positive duration to be placed, and counts from 1.
            if (source.durKind != kKindTime || source.dur <= 0 || ref.code < 1) return false;
            int64_t t = (int64_t)iv.begin + (int64_t)ref.code * source.dur;
            // The repeat must fall inside the active time: with begin 2 s, duration 3 s and code 2
            // it comes at 8 s, and an interval whose repeatEnd is 8 s gives none. Passing this
            // test also means t fits a Fixed.
            if (t >= iv.repeatEnd) return false;
            time = (Fixed)t;
            break;
        }
        default: return false;
    }
    // An unresolved end gives no instance until it becomes definite.
    if (time == kIndefinite) return false;
    time = addTime(time, ref.offset);
    return time != kIndefinite;
}

// Compares the times as well as the serial, because an interval in force keeps its serial when
// only its end moves, and dependents must hear of that.
bool sameInterval(const Interval &a, const Interval &b) {
    return a.serial == b.serial && a.begin == b.begin && a.end == b.end &&
           a.repeatEnd == b.repeatEnd && a.gen == b.gen;
}

}  // namespace

// One text a search may give, with the animations it could mean. Keys stay in their bucket when
// their count falls to zero; find() reads such a key as no match.
struct TimeGraph::Key {
    uint32_t hash;
    uint32_t length;
    char *text;
    int32_t count;          // animations whose id matches this text
    TimedAnimation *first;  // the first registered of them, null once removed
    Key *next;
    // What the walk answered for this text, while no animation came or went.
    TimedAnimation *walked;
    // The answer holds only while this equals generation_, which also keeps a removed animation's
    // pointer from being used.
    uint32_t walkedGeneration;
};

// Gives the engine's one graph, made on the first call that asks for creation; null without an
// engine, or when there is none and create is false.
TimeGraph *timeGraphOf(Engine *engine, bool create) {
    if (!engine) return nullptr;
    if (!engine->timeline && create) engine->timeline = new TimeGraph(engine);
    return static_cast<TimeGraph *>(engine->timeline);
}

// The animations themselves are not deleted: each has its dependents freed and its links reset,
// and is then told that the graph is gone.
TimeGraph::~TimeGraph() {
    for (int32_t i = 0; i < count_; ++i) {
        GraphLinks &l = nodes_[i]->links;
        release(l.dependents);
        l = GraphLinks();
        nodes_[i]->detachGraph();
    }
    release(nodes_);
    release(heap_);
    release(queue_);
    release(log_);
    release(pending_);
    for (uint32_t i = 0; i < bucketCount_; ++i) {
        Key *k = buckets_[i];
        while (k) {
            Key *next = k->next;
            release(k->text);
            release(k);
            k = next;
        }
    }
    release(buckets_);
}

// ---- Registration and the id index ----------------------------------------------

bool TimeGraph::add(TimedAnimation *a) {
    if (!a || a->links.node >= 0) return true;
    // capacity_ is raised only when all three arrays have grown. If one allocation fails, the
    // arrays already enlarged still serve the old capacity, and the next call tries again.
    if (count_ == capacity_) {
        int32_t grown = capacity_ ? capacity_ * 2 : 16;
        void *n = reallocate(nodes_, sizeof(TimedAnimation *) * (size_t)grown);
        if (!n) return false;
        nodes_ = static_cast<TimedAnimation **>(n);
        void *h = reallocate(heap_, sizeof(TimedAnimation *) * (size_t)grown);
        if (!h) return false;
        heap_ = static_cast<TimedAnimation **>(h);
        // The queue holds each animation once at most.
        void *q = allocate(sizeof(TimedAnimation *) * (size_t)grown);
        if (!q) return false;
        // The queue is a ring, so it is copied in order instead of reallocated: with capacity 16,
        // head 14 and four entries, slots 14, 15, 0 and 1 become 0 to 3.
        for (int32_t i = 0; i < queueCount_; ++i)
            static_cast<TimedAnimation **>(q)[i] = queue_[(queueHead_ + i) % capacity_];
        release(queue_);
        queue_ = static_cast<TimedAnimation **>(q);
        queueHead_ = 0;
        capacity_ = grown;
    }
    if (!indexAdd(a)) return false;
    a->links.node = count_;
    nodes_[count_] = a;
    // Put last without sifting; the restart forced by clearing resolved_ evaluates each animation
    // and moves it to its place.
    a->links.heap = count_;
    heap_[count_] = a;
    ++count_;
    resolved_ = false;
    endKnown_ = false;
    ++generation_;
    return true;
}

void TimeGraph::remove(TimedAnimation *a) {
    if (!a || a->links.node < 0) return;
    indexRemove(a);
    // Out of the queue, the logs and the heap, then out of the nodes.
    int32_t kept = 0;
    // Closes the gap inside the ring, keeping the order of the others; the write position never
    // passes the read position.
    for (int32_t i = 0; i < queueCount_; ++i) {
        TimedAnimation *q = queue_[(queueHead_ + i) % capacity_];
        if (q != a) queue_[(queueHead_ + kept++) % capacity_] = q;
    }
    queueCount_ = kept;
    for (Logged *list : {log_, pending_}) {
        int32_t &n = list == log_ ? logCount_ : pendingCount_;
        int32_t k = 0;
        for (int32_t i = 0; i < n; ++i)
            if (list[i].animation != a) list[k++] = list[i];
        n = k;
    }
    // The last heap entry takes the freed slot. It is sifted only after nodes_ and count_ are up
    // to date, since heapFix() breaks ties by node index and takes count_ as the heap's size.
    int32_t h = a->links.heap;
    heapSwap(h, count_ - 1);
    int32_t i = a->links.node;
    nodes_[i] = nodes_[count_ - 1];
    nodes_[i]->links.node = i;
    --count_;
    if (h < count_) heapFix(heap_[h]);
    release(a->links.dependents);
    // Other animations may still list this one as a dependent or a source; clearing resolved_
    // below makes the lists be rebuilt before they are followed.
    a->links = GraphLinks();
    // Sources are found again before the next use.
    ++generation_;
    resolved_ = false;
    endKnown_ = false;
}

TimeGraph::Key *TimeGraph::indexFind(const char *text, size_t length, uint32_t hash) const {
    if (!bucketCount_) return nullptr;
    for (Key *k = buckets_[hash & (bucketCount_ - 1)]; k; k = k->next)
        if (k->hash == hash && k->length == length && std::memcmp(k->text, text, length) == 0)
            return k;
    return nullptr;
}

// Entered under each text a search may give for the id, as the element
// index does: the prefixes that end at a byte of 32 or below.
bool TimeGraph::indexAdd(TimedAnimation *a) {
    const char *id = a->id;
    if (!id || !indexComplete_) return true;
    int cuts = 0;
    for (const char *p = id; *p; ++p)
        if (isCut(*p)) ++cuts;
    // Past the limit the index is given up for the whole graph, not just for this id, because a
    // missing key would otherwise read as a missing animation. Lack of memory below is handled the
    // same way, so registration still succeeds.
    if (cuts + 1 > kMaxKeysPerId) {
        indexComplete_ = false;
        return true;
    }
    uint32_t hash = kFnvOffset;
    for (const char *p = id;; ++p) {
        // The hash covers the bytes before p. The id "a b" is entered as "a" at the space and as
        // "a b" at the terminating zero.
        if (isCut(*p)) {
            size_t length = (size_t)(p - id);
            Key *k = indexFind(id, length, hash);
            if (!k) {
                // The bucket count starts at 64 and doubles, staying a power of two so that a mask
                // can pick the bucket; existing keys are relinked, not copied.
                if (keyCount_ >= bucketCount_) {
                    uint32_t n = bucketCount_ ? bucketCount_ * 2 : 64;
                    Key **b = static_cast<Key **>(allocate(sizeof(Key *) * n));
                    if (!b) {
                        indexComplete_ = false;
                        return true;
                    }
                    std::memset(b, 0, sizeof(Key *) * n);
                    for (uint32_t i = 0; i < bucketCount_; ++i)
                        for (Key *o = buckets_[i]; o;) {
                            Key *next = o->next;
                            o->next = b[o->hash & (n - 1)];
                            b[o->hash & (n - 1)] = o;
                            o = next;
                        }
                    release(buckets_);
                    buckets_ = b;
                    bucketCount_ = n;
                }
                k = static_cast<Key *>(allocate(sizeof(Key)));
                char *text = k ? copyText(id, length) : nullptr;
                if (!text) {
                    release(k);
                    indexComplete_ = false;
                    return true;
                }
                *k = {hash,    (uint32_t)length,
                      text,    0,
                      a,       buckets_[hash & (bucketCount_ - 1)],
                      nullptr, 0};
                buckets_[hash & (bucketCount_ - 1)] = k;
                ++keyCount_;
            }
            // Counts this animation for new and existing keys alike; first stays with the one that
            // made the key.
            ++k->count;
        }
        if (!*p) break;
        hash = (hash ^ (uint8_t)*p) * kFnvPrime;
    }
    return true;
}

// Must walk the same prefixes as indexAdd(), so the id has to be unchanged since registration.
void TimeGraph::indexRemove(TimedAnimation *a) {
    const char *id = a->id;
    if (!id || !indexComplete_) return;
    uint32_t hash = kFnvOffset;
    for (const char *p = id;; ++p) {
        if (isCut(*p)) {
            if (Key *k = indexFind(id, (size_t)(p - id), hash)) {
                --k->count;
                // Another animation may still match the text, but which one is not known here;
                // with first null, find() walks instead.
                if (k->first == a) k->first = nullptr;
            }
        }
        if (!*p) break;
        hash = (hash ^ (uint8_t)*p) * kFnvPrime;
    }
}

// Finds the registered animation with exactly this id, or null. The index answers what it can
// decide alone; the rest goes to the tree walk, whose answer is kept in the key, null included.
TimedAnimation *TimeGraph::find(const char *id) {
    if (!id) return nullptr;
    Key *k = nullptr;
    if (indexComplete_) {
        uint32_t hash = kFnvOffset;
        size_t length = 0;
        for (const char *p = id; *p; ++p, ++length) hash = (hash ^ (uint8_t)*p) * kFnvPrime;
        k = indexFind(id, length, hash);
        // No animation's id matches: the walk would find none either.
        if (!k || k->count <= 0) return nullptr;
        // A single match is not enough: the key "a" may come from the id "a b", so the full text
        // is compared. The engine's id index must also report the id absent before the walk can be
        // skipped.
        if (k->count == 1 && k->first && std::strcmp(k->first->id, id) == 0 && engine_->ids &&
            engine_->ids->absent(id))
            return k->first;
        // Many references to one ambiguous id walk once.
        if (k->walkedGeneration == generation_) return k->walked;
    }
    TimedAnimation *found = nullptr;
    if (Element *holder = findElement(engine_, id, kFindAnimation))
        for (AnimationElement *a = holder->animations; a && !found; a = a->next)
            if (a->id && std::strcmp(a->id, id) == 0) {
                TimedAnimation *t = static_cast<TimedAnimation *>(a);
                // The first animation of the holder with this id decides; if it is not registered,
                // later duplicates are not tried.
                if (t->links.node >= 0) found = t;
                break;
            }
    if (k) {
        k->walked = found;
        k->walkedGeneration = generation_;
    }
    return found;
}

// ---- The heap of transitions ---------------------------------------------------

bool TimeGraph::heapLess(int32_t i, int32_t j) const {
    Fixed a = heap_[i]->timing.nextTransition(), b = heap_[j]->timing.nextTransition();
    if (a != b) return a < b;
    return heap_[i]->links.node < heap_[j]->links.node;
}

void TimeGraph::heapSwap(int32_t i, int32_t j) {
    if (i == j) return;
    TimedAnimation *t = heap_[i];
    heap_[i] = heap_[j];
    heap_[j] = t;
    heap_[i]->links.heap = i;
    heap_[j]->links.heap = j;
}

// Restores the order after one animation's next transition changed: it moves up as far as it can,
// then down. Its links give its position, so no search is needed.
void TimeGraph::heapFix(TimedAnimation *a) {
    int32_t i = a->links.heap;
    if (i < 0 || i >= count_) return;
    while (i > 0 && heapLess(i, (i - 1) / 2)) {
        heapSwap(i, (i - 1) / 2);
        i = (i - 1) / 2;
    }
    for (;;) {
        int32_t l = 2 * i + 1, r = l + 1, m = i;
        if (l < count_ && heapLess(l, m)) m = l;
        if (r < count_ && heapLess(r, m)) m = r;
        if (m == i) break;
        heapSwap(i, m);
        i = m;
    }
}

// ---- Resolving and running -----------------------------------------------------

void TimeGraph::resolve() {
    for (int32_t i = 0; i < count_; ++i) {
        nodes_[i]->links.dependentCount = 0;
        nodes_[i]->timing.reportsRepeats = false;
    }
    for (int32_t i = 0; i < count_; ++i) {
        TimedAnimation *d = nodes_[i];
        for (int32_t r = 0; r < d->timing.refCount(); ++r) {
            TimeRef &ref = d->timing.ref(r);
            if (!namesAnimation(ref.kind)) continue;
            TimedAnimation *source = find(ref.id);
            ref.source = source;
            if (!source) continue;
            GraphLinks &l = source->links;
            if (l.dependentCount == l.dependentCapacity) {
                int32_t grown = l.dependentCapacity ? l.dependentCapacity * 2 : 4;
                void *p = reallocate(l.dependents, sizeof(Dependent) * (size_t)grown);
                if (!p) {
                    // Without room for the dependent the reference counts as unresolved, so no
                    // source is set that would not report to it.
                    ref.source = nullptr;
                    continue;
                }
                l.dependents = static_cast<Dependent *>(p);
                l.dependentCapacity = grown;
            }
            l.dependents[l.dependentCount++] = {d, (int16_t)r};
            if (ref.kind == kRefRepeatEvent) source->timing.reportsRepeats = true;
        }
    }
    resolved_ = true;
    // Instances taken through the old links no longer hold, so the next advance starts a new run.
    started_ = false;
}

void TimeGraph::enqueue(TimedAnimation *a, uint32_t depth) {
    GraphLinks &l = a->links;
    if (l.queued) {
        // An animation reached by two ways keeps the shorter depth, which leaves its own
        // dependents more links before drain() stops them.
        if (depth < l.depth) l.depth = depth;
        return;
    }
    if (queueCount_ >= capacity_) return;
    l.queued = true;
    l.depth = depth;
    queue_[(queueHead_ + queueCount_) % capacity_] = a;
    ++queueCount_;
}

// Hands the change of a's interval in force to the animations that take
// instances from it: an interval that vanished before it began takes its
// instances with it; one that ended leaves them.
void TimeGraph::propagate(TimedAnimation *a, const Interval &old, bool had, uint32_t depth) {
    const Timing &t = a->timing;
    const bool has = t.hasCurrent();
    // Nothing to hand on when there was and is no interval, or when it is unchanged; this is what
    // lets a wave die out.
    if (had == has && (!has || sameInterval(old, t.current()))) return;
    // If the old interval is now the previous one, it ended and its instances stay. If it is
    // neither current nor previous, it was withdrawn.
    const bool oldGone = had && (!has || t.current().serial != old.serial) &&
                         !(t.hasPrevious() && t.previous().serial == old.serial);
    const GraphLinks &l = a->links;
    for (int32_t i = 0; i < l.dependentCount; ++i) {
        TimedAnimation *d = l.dependents[i].animation;
        const int16_t r = l.dependents[i].ref;
        if (d->timing.ref(r).kind > kRefRepeat) continue;  // events come as they happen
        bool changed = false;
        if (oldGone) changed |= d->timing.setDerived(r, old.serial, false, 0, 0);
        if (has) {
            Fixed time = 0;
            // With present false, setDerived() is told that this interval gives no instance, as
            // when its end has become indefinite.
            bool present = derivedTime(d->timing.ref(r), t, t.current(), time);
            // The generation grows by one with each link, which run() uses to recognise an
            // interval that came round a cycle.
            changed |=
                d->timing.setDerived(r, t.current().serial, present, time, t.current().gen + 1);
        }
        if (changed) enqueue(d, depth + 1);
    }
}

void TimeGraph::reevaluate(TimedAnimation *a, Fixed now, uint32_t depth) {
    // Copied first, since evaluating may replace the current interval and propagate() needs both
    // the old and the new.
    const Interval old = a->timing.current();
    const bool had = a->timing.hasCurrent();
    a->timing.reevaluate(now);
    heapFix(a);
    propagate(a, old, had, depth);
}

// Evaluates the queued animations again, breadth first; a change that comes
// back round a cycle of references stops once it has gone through more
// links than there are animations.
void TimeGraph::drain(Fixed now) {
    while (queueCount_ > 0) {
        TimedAnimation *a = queue_[queueHead_];
        queueHead_ = (queueHead_ + 1) % capacity_;
        --queueCount_;
        a->links.queued = false;
        // With 3 animations, an entry at depth 5 is dropped. The loop goes on when the budget is
        // spent, so the queue ends empty and no queued flag stays set.
        if (waveBudget_ <= 0 || a->links.depth > (uint32_t)count_ + 1) continue;
        --waveBudget_;
        reevaluate(a, now, a->links.depth);
    }
}

// Starts the run over from before time zero; the caller then runs it forward. With events logged
// at 2, 5 and 9 s, going back to 5 s keeps the first two.
void TimeGraph::restartAt(Fixed time) {
    // Events after the time gone back to never happened in this run.
    int32_t kept = 0;
    for (int32_t i = 0; i < logCount_; ++i)
        if (log_[i].time <= time) log_[kept++] = log_[i];
    logCount_ = kept;
    for (int32_t i = 0; i < count_; ++i) nodes_[i]->timing.resetRun();
    // Only after every reset, as resetRun() starts each animation's run afresh.
    for (int32_t i = 0; i < logCount_; ++i)
        addInstance(log_[i].animation, log_[i].ref, log_[i].time);
    now_ = kBeforeTime;
    queueHead_ = queueCount_ = 0;
    for (int32_t i = 0; i < count_; ++i) {
        // A flag left from the discarded queue would make enqueue() skip the animation.
        nodes_[i]->links.queued = false;
        enqueue(nodes_[i], 0);
    }
    waveBudget_ = 16 * count_ + 4096;
    drain(now_);
    started_ = true;
}

void TimeGraph::addInstance(TimedAnimation *a, int16_t ref, Fixed time) {
    Timing &t = a->timing;
    if (ref >= t.refCount()) return;
    const bool forEnd = ref >= 0 && t.ref(ref).forEnd;
    // A negative ref stands for no reference: the instance goes to the begin side, without an
    // offset.
    t.addEventInstance(forEnd, addTime(time, ref >= 0 ? t.ref(ref).offset : 0), ref);
}

// Makes the transitions due up to target, earliest first. True means none is left; false means the
// budget ran out or a dry run found a loop. Transitions left over stay in the heap for a later
// call.
bool TimeGraph::run(Fixed target, int32_t budget, DryRun *dry) {
    while (count_ > 0) {
        TimedAnimation *a = heap_[0];
        Fixed t = a->timing.nextTransition();
        if (t == kIndefinite || t > target) return true;
        if (budget-- <= 0) return false;
        // A transition can be due earlier than now_, as when catching up; the clock never goes
        // back for it.
        if (t > now_) now_ = t;
        const Interval old = a->timing.current();
        const bool had = a->timing.hasCurrent();
        uint8_t what = a->timing.step(t);
        heapFix(a);
        if (dry) {
            if ((what & kIntervalEnded) && a->timing.previous().end > dry->latest)
                dry->latest = a->timing.previous().end;
            // An interval begun through more links than there are
            // animations came round a cycle: the document loops.
            if (a->timing.hasCurrent() && a->timing.current().gen > (uint32_t)count_) {
                dry->loops = true;
                return false;
            }
        }
        // Each transition gets a fresh allowance of evaluations: 16 for each animation plus 4096.
        waveBudget_ = 16 * count_ + 4096;
        propagate(a, old, had, 0);
        // When one step both begins and ends an interval, that interval is already the previous
        // one, so its begin is read there.
        if (what & kIntervalBegan)
            raise(a, kRefBeginEvent,
                  what & kIntervalEnded ? a->timing.previous().begin : a->timing.current().begin);
        if (what & kIntervalRepeated) raise(a, kRefRepeatEvent, a->timing.lastRepeat());
        if (what & kIntervalEnded) raise(a, kRefEndEvent, a->timing.previous().end);
        // Drained once, after the interval change and all events are delivered, so an animation
        // reached several ways is evaluated with all of them in place.
        drain(now_);
    }
    return true;
}

// The animation's own event happened at `time`: the references waiting for
// it take an instance.
void TimeGraph::raise(TimedAnimation *a, uint8_t kind, Fixed time) {
    const GraphLinks &l = a->links;
    for (int32_t i = 0; i < l.dependentCount; ++i) {
        TimedAnimation *d = l.dependents[i].animation;
        const TimeRef &ref = d->timing.ref(l.dependents[i].ref);
        if (ref.kind != kind) continue;
        if (d->timing.addEventInstance(ref.forEnd, addTime(time, ref.offset), l.dependents[i].ref))
            enqueue(d, 1);
    }
}

void TimeGraph::advance(Fixed time) {
    if (!resolved_) resolve();
    if (!started_ || time < now_) restartAt(time);
    // Events without a time get the time of this advance. They come after a possible restart,
    // which would otherwise replay them from the log as well.
    for (int32_t i = 0; i < pendingCount_; ++i) event(pending_[i].animation, pending_[i].ref, time);
    pendingCount_ = 0;
    run(time, kAdvanceBudget, nullptr);
    now_ = time;
}

// Gives the latest end of any interval and sets indefinite when there is no fixed one; it never
// clears that flag, so the caller must. The result is kept until an animation or a timed event
// comes or an animation goes.
Fixed TimeGraph::documentEnd(bool &indefinite) {
    if (!resolved_) resolve();
    if (!endKnown_) {
        endIndefinite_ = false;
        for (int32_t i = 0; i < count_ && !endIndefinite_; ++i) {
            const Timing &t = nodes_[i]->timing;
            endIndefinite_ = t.hasRef(kRefEvent, false) || t.hasRef(kRefAccessKey, false);
        }
        // A dry run to the end of time, from the start and back to it.
        DryRun dry = {0, false};
        // The latest definite time, so each logged event is replayed in the dry run.
        restartAt(kIndefinite - 1);
        if (!run(kIndefinite - 1, kDryRunBudget, &dry)) endIndefinite_ = true;
        // An interval still in force after all definite time has passed never ends.
        for (int32_t i = 0; i < count_; ++i)
            if (nodes_[i]->timing.hasCurrent()) endIndefinite_ = true;
        end_ = dry.latest;
        endKnown_ = true;
        // The dry run used up the real run's state, so the next advance restarts it from the log.
        started_ = false;
    }
    if (endIndefinite_) indefinite = true;
    return end_;
}

bool TimeGraph::log(TimedAnimation *a, int16_t ref, Fixed time) {
    if (!log_) {
        log_ = static_cast<Logged *>(allocate(sizeof(Logged) * kLogSize));
        if (!log_) return false;
    }
    if (logCount_ == kLogSize) {
        std::memmove(log_, log_ + 1, sizeof(Logged) * (kLogSize - 1));
        --logCount_;
    }
    log_[logCount_++] = {a, ref, time};
    return true;
}

// Takes an event for one reference of an animation. Without a time it waits for the next advance;
// otherwise it is logged for replay and, if a run is under way, takes effect at once. False means
// it was not recorded.
bool TimeGraph::event(TimedAnimation *a, int16_t ref, Fixed time) {
    if (!a || a->links.node < 0 || ref >= a->timing.refCount()) return false;
    if (time == kIndefinite) {
        if (!pending_) {
            pending_ = static_cast<Logged *>(allocate(sizeof(Logged) * kPendingSize));
            if (!pending_) return false;
        }
        if (pendingCount_ >= kPendingSize) return false;
        pending_[pendingCount_++] = {a, ref, time};
        return true;
    }
    if (!log(a, ref, time)) return false;
    endKnown_ = false;
    // Before the first advance the run starts with the logged events.
    if (!resolved_ || !started_) return true;
    addInstance(a, ref, time);
    waveBudget_ = 16 * count_ + 4096;
    reevaluate(a, now_, 0);
    drain(now_);
    return true;
}

// Gives the key to each access key reference waiting for this character and returns how many took
// it. On failure it returns -1, though references served before that keep their event.
int32_t TimeGraph::accessKey(uint32_t character, Fixed time) {
    int32_t taken = 0;
    for (int32_t i = 0; i < count_; ++i) {
        TimedAnimation *a = nodes_[i];
        for (int32_t r = 0; r < a->timing.refCount(); ++r) {
            const TimeRef &ref = a->timing.ref(r);
            if (ref.kind != kRefAccessKey || (uint32_t)ref.code != character) continue;
            if (!event(a, (int16_t)r, time)) return -1;
            ++taken;
        }
    }
    return taken;
}

}  // namespace tessel
