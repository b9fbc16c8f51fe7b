#include "anim/timing.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

namespace {

constexpr int32_t kMaxIntervals = 256;

Fixed saturate(int64_t v) {
    if (v >= kIndefinite) return kIndefinite;
    if (v <= -(int64_t)kIndefinite) return -kIndefinite;
    return (Fixed)v;
}

Fixed minTime(Fixed a, Fixed b) { return a < b ? a : b; }

// d x rc (both Fixed, non-negative), saturating.
Fixed mulTime(Fixed d, Fixed rc) {
    if (d == kIndefinite || rc == kIndefinite) return kIndefinite;
    return saturate(((int64_t)d * rc) >> 15);
}

bool isIndefinite(const char *text) { return keywordEquals(skipWhitespace(text), "indefinite"); }

// One ';'-separated token of a list: [begin, end) without surrounding blanks.
const char *nextToken(const char *p, const char *&begin, const char *&end) {
    p = skipWhitespace(p);
    begin = p;
    while (*p && *p != ';') ++p;
    end = p;
    while (end > begin && isSpace(end[-1])) --end;
    return *p == ';' ? p + 1 : p;
}

struct EventNameRow {
    const char *name;
    int32_t code;
};
constexpr EventNameRow kEventNames[] = {
    {"focusin", 1}, {"focusout", 2},  {"activate", 3},  {"click", 4},    {"mousedown", 5},
    {"mouseup", 6}, {"mouseover", 7}, {"mousemove", 8}, {"mouseout", 9},
};

// Reads a begin or end list: offsets become instances, the first event is
// reported through eventCode/eventSource. Returns false on memory failure.
// "begin" or "end" after the id's full stop, then nothing or a signed
// offset: a syncbase value.
bool readSyncbase(const char *b, const char *dot, const char *e, Timing &owner, bool forEnd,
                  bool &recognised) {
    recognised = false;
    if (dot >= e || dot == b) return true;
    const char *name = dot + 1;
    bool edge;
    const char *rest;
    if (e - name >= 5 && std::strncmp(name, "begin", 5) == 0) {
        edge = false;
        rest = name + 5;
    } else if (e - name >= 3 && std::strncmp(name, "end", 3) == 0) {
        edge = true;
        rest = name + 3;
    } else {
        return true;
    }
    rest = skipWhitespace(rest);
    Fixed offset = 0;
    if (rest < e) {
        if (*rest != '+' && *rest != '-') return true;
        bool negative = *rest == '-';
        const char *num = skipWhitespace(rest + 1);
        if (num >= e || *num == '+' || *num == '-' || !parseClockValue(num, offset)) return true;
        if (negative) offset = -offset;
    }
    recognised = true;
    return owner.addSync(b, (size_t)(dot - b), forEnd, edge, offset);
}

bool readTimeList(const char *text, TimeList &list, bool &onEvent, bool &sawIndefinite,
                  int32_t &eventCode, char *&eventSource, Timing &owner, bool forEnd) {
    const char *p = text;
    while (*p) {
        const char *b, *e;
        p = nextToken(p, b, e);
        if (b == e) continue;
        Fixed t;
        size_t n = (size_t)(e - b);
        if (n == 10 && std::strncmp(b, "indefinite", 10) == 0) {
            sawIndefinite = true;
            continue;
        }
        // A clock value ends at the token's end (the list separator or the
        // text's end), which parseClockValue checks.
        if (parseClockValue(b, t)) {
            if (!list.add(t)) return false;
            continue;
        }
        // An event: name or id.name (no offset).
        const char *dot = b;
        while (dot < e && *dot != '.') ++dot;
        bool sync;
        if (!readSyncbase(b, dot, e, owner, forEnd, sync)) return false;
        if (sync) continue;
        const char *name = dot < e ? dot + 1 : b;
        int32_t code = eventCodeOf(name, e);
        if (code == 0) continue;  // syncbase, wall clock and other forms: no instance
        onEvent = true;
        if (eventCode == 0) {
            eventCode = code;
            if (dot < e) {
                eventSource = copyText(b, (size_t)(dot - b));
                if (!eventSource) return false;
            }
        }
    }
    return true;
}

}  // namespace

Fixed addTime(Fixed a, Fixed b) {
    if (a == kIndefinite || b == kIndefinite) return kIndefinite;
    return saturate((int64_t)a + b);
}

int32_t eventCodeOf(const char *name, const char *end) {
    size_t n = (size_t)(end - name);
    for (const EventNameRow &row : kEventNames)
        if (std::strlen(row.name) == n && std::strncmp(row.name, name, n) == 0) return row.code;
    return 0;
}

bool parseClockValue(const char *text, Fixed &out) {
    if (!text) return false;
    const char *p = skipWhitespace(text);
    // Whole numbers and at most four fraction digits, in 64 bits so that
    // long hours saturate instead of wrapping.
    auto readNumber = [&p](int64_t &value, bool allowFraction) -> bool {
        const char *start = p;
        int64_t whole = 0;
        while (*p >= '0' && *p <= '9') {
            if (whole < (int64_t)1 << 30) whole = whole * 10 + (*p - '0');
            ++p;
        }
        uint32_t digits = 0;
        int count = 0;
        if (allowFraction && *p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') {
                if (count < 4) {
                    digits = digits * 10 + (uint32_t)(*p - '0');
                    ++count;
                }
                ++p;
            }
        }
        if (p == start || (p == start + 1 && *start == '.')) return false;
        value = (whole << 15) + fractionBits(digits, count);
        return true;
    };
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int64_t first;
    if (!readNumber(first, true)) return false;
    int64_t value = first;
    if (*p == ':') {
        // Clock forms: hh:mm:ss or mm:ss, the last part may have a fraction.
        int64_t parts[3] = {first, 0, 0};
        int n = 1;
        while (*p == ':' && n < 3) {
            ++p;
            if (!readNumber(parts[n], true)) return false;
            ++n;
        }
        if (n == 2)
            value = parts[0] * 60 + parts[1];
        else
            value = parts[0] * 3600 + parts[1] * 60 + parts[2];
    } else {
        const char *u = skipWhitespace(p);
        if (u[0] == 'm' && u[1] == 's') {
            value /= 1000;
            u += 2;
        } else if (u[0] == 'm' && u[1] == 'i' && u[2] == 'n') {
            value *= 60;
            u += 3;
        } else if (u[0] == 'h') {
            value *= 3600;
            u += 1;
        } else if (u[0] == 's') {
            u += 1;
        }
        p = u;
    }
    p = skipWhitespace(p);
    if (*p && *p != ';') return false;
    if (negative) value = -value;
    out = saturate(value);
    return true;
}

// ---- TimeList -----------------------------------------------------------------

TimeList::~TimeList() { release(items_); }

bool TimeList::append(Fixed time) {
    if (count_ == capacity_) {
        int32_t grown = capacity_ ? capacity_ * 2 : 4;
        if (grown > 4096) return false;
        void *p = reallocate(items_, sizeof(Fixed) * (size_t)grown);
        if (!p) return false;
        items_ = static_cast<Fixed *>(p);
        capacity_ = grown;
    }
    items_[count_++] = time;
    return true;
}

void TimeList::sort() { std::sort(items_, items_ + count_); }

bool TimeList::add(Fixed time) {
    if (count_ == capacity_) {
        int32_t grown = capacity_ ? capacity_ * 2 : 4;
        if (grown > 4096) return false;
        void *p = reallocate(items_, sizeof(Fixed) * (size_t)grown);
        if (!p) return false;
        items_ = static_cast<Fixed *>(p);
        capacity_ = grown;
    }
    int32_t i = count_;
    while (i > 0 && items_[i - 1] > time) {
        items_[i] = items_[i - 1];
        --i;
    }
    items_[i] = time;
    ++count_;
    return true;
}

// ---- Parsing ------------------------------------------------------------------

Timing::~Timing() {
    release(intervals_);
    for (int32_t i = 0; i < syncCount_; ++i) release(syncs_[i].id);
    release(syncs_);
}

bool Timing::addSync(const char *id, size_t idLength, bool forEnd, bool edge, Fixed offset) {
    if (syncCount_ >= 64) return true;  // more references than any document needs: ignored
    void *p = reallocate(syncs_, sizeof(SyncRef) * (size_t)(syncCount_ + 1));
    if (!p) return false;
    syncs_ = static_cast<SyncRef *>(p);
    char *copy = copyText(id, idLength);
    if (!copy) return false;
    syncs_[syncCount_++] = {copy, (uint8_t)forEnd, (uint8_t)edge, offset, nullptr};
    return true;
}

bool Timing::hasSync(bool forEnd) const {
    for (int32_t i = 0; i < syncCount_; ++i)
        if ((bool)syncs_[i].forEnd == forEnd) return true;
    return false;
}

bool TimeList::operator==(const TimeList &other) const {
    if (count_ != other.count_) return false;
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i] != other.items_[i]) return false;
    return true;
}

bool Timing::setBegin(const char *text, int32_t &eventCode, char *&eventSource) {
    begins.clear();
    bool onEvent = false, indefinite = false;
    if (!readTimeList(text, begins, onEvent, indefinite, eventCode, eventSource, *this, false))
        return false;
    // Nothing usable (indefinite, events, forms not understood): the
    // animation begins only when something triggers it.
    const bool syncBegin = hasSync(false);
    beginOnEvent = begins.count() == 0 && !syncBegin;
    (void)onEvent;
    (void)indefinite;
    return true;
}

void Timing::setDur(const char *text) {
    Fixed t;
    if (!isIndefinite(text) && parseClockValue(text, t) && t >= 0) {
        dur = t;
        durKind = kKindTime;
    } else {
        dur = kIndefinite;
        durKind = kKindIndefinite;
    }
}

bool Timing::setEnd(const char *text, int32_t &eventCode, char *&eventSource) {
    ends.clear();
    bool onEvent = false, indefinite = false;
    if (!readTimeList(text, ends, onEvent, indefinite, eventCode, eventSource, *this, true))
        return false;
    const bool syncEnd = hasSync(true);
    // An end that waits for another animation bounds nothing until it is
    // known, as an event end does.
    endOnEvent = onEvent || syncEnd;
    if (ends.count() > 0 || syncEnd)
        endKind = kKindTime;
    else if (indefinite)
        endKind = kKindIndefinite;
    else
        endKind = kKindAbsent;
    return true;
}

void Timing::setRepeatCount(const char *text) {
    if (isIndefinite(text)) {
        repeatCountKind = kKindIndefinite;
        repeatCount = kIndefinite;
        return;
    }
    const char *p = text;
    Fixed v;
    if (scanNumber(p, v) && v > 0) {
        repeatCount = v;
        repeatCountKind = kKindTime;
    }
}

void Timing::setRepeatDur(const char *text) {
    Fixed t;
    if (isIndefinite(text)) {
        repeatDurKind = kKindIndefinite;
        repeatDur = kIndefinite;
    } else if (parseClockValue(text, t) && t >= 0) {
        repeatDur = t;
        repeatDurKind = kKindTime;
    }
}

void Timing::setMin(const char *text) {
    Fixed t;
    if (parseClockValue(text, t) && t >= 0) min = t;
}

// "indefinite" is no upper bound, as is anything unreadable.
void Timing::setMax(const char *text) {
    Fixed t;
    if (!isIndefinite(text) && parseClockValue(text, t) && t >= 0)
        max = t;
    else
        max = kIndefinite;
}

void Timing::setFill(const char *text) {
    fill = keywordEquals(skipWhitespace(text), "freeze") ? kFillFreeze : kFillRemove;
}
void Timing::setAdditive(const char *text) {
    additive = keywordEquals(skipWhitespace(text), "sum") ? 2 : 1;
}
void Timing::setAccumulate(const char *text) {
    accumulate = keywordEquals(skipWhitespace(text), "sum") ? 2 : 1;
}
// Anything but the two other keywords is the default, always.
void Timing::setRestart(const char *text) {
    const char *p = skipWhitespace(text);
    restart = keywordEquals(p, "whenNotActive") ? kRestartWhenNotActive
              : keywordEquals(p, "never")       ? kRestartNever
                                                : kRestartAlways;
}

// ---- Intervals ----------------------------------------------------------------

Fixed Timing::activeDuration(Fixed begin, Fixed endInstance, Fixed *repeating) const {
    bool haveDur = durKind == kKindTime;
    bool haveRc = repeatCountKind == kKindTime, haveRd = repeatDurKind == kKindTime;
    bool repeatForever = repeatCountKind == kKindIndefinite || repeatDurKind == kKindIndefinite;
    Fixed span;
    if (repeatForever) {
        span = kIndefinite;
    } else if (haveDur) {
        span = kIndefinite;
        if (haveRc) span = minTime(span, mulTime(dur, repeatCount));
        if (haveRd) span = minTime(span, repeatDur);
        if (!haveRc && !haveRd) span = dur;
    } else {
        span = haveRd ? repeatDur : kIndefinite;
    }
    if (endInstance != kIndefinite) {
        Fixed e = addTime(endInstance, begin == kIndefinite ? 0 : -begin);
        if (e < 0) e = 0;
        span = minTime(span, e);
    }
    Fixed ad = span;
    if (ad < min) ad = min;
    if (ad > max) ad = max;
    if (repeating) *repeating = minTime(span, ad);
    return ad;
}

bool Timing::computeIntervals() {
    intervalCount_ = 0;
    Fixed previousEnd = -kIndefinite;
    int32_t bi = 0, si = 0;
    // The first end instance after `b` over both end lists, or kIndefinite.
    auto endAfter = [this](Fixed b, bool &any) -> Fixed {
        Fixed best = kIndefinite;
        any = ends.count() > 0 || syncEnds.count() > 0;
        for (const TimeList *list : {&ends, &syncEnds}) {
            int32_t k = 0;
            while (k < list->count() && (*list)[k] <= b) ++k;
            if (k < list->count() && (*list)[k] < best) best = (*list)[k];
        }
        return best;
    };
    while ((bi < begins.count() || si < syncBegins.count()) && intervalCount_ < kMaxIntervals) {
        Fixed b;
        if (si >= syncBegins.count() || (bi < begins.count() && begins[bi] <= syncBegins[si]))
            b = begins[bi++];
        else
            b = syncBegins[si++];
        if (b == kIndefinite) break;
        if (intervalCount_ > 0 && restart == kRestartNever) break;
        if (intervalCount_ > 0 && b < previousEnd && restart == kRestartWhenNotActive) continue;
        if (intervalCount_ > 0 && b < previousEnd) {
            // A later begin while active restarts: the interval in force ends.
            Interval &last = intervals_[intervalCount_ - 1];
            if (b <= last.begin) continue;
            last.end = b;
            if (last.repeatEnd > b) last.repeatEnd = b;
        }
        bool anyEnd;
        Fixed endInstance = endAfter(b, anyEnd);
        if (anyEnd && endInstance == kIndefinite && !endOnEvent) break;  // every end lies before
        Fixed repeating;
        Fixed ad = activeDuration(b, endInstance, &repeating);
        if (intervalCount_ == intervalCapacity_) {
            int32_t grown = intervalCapacity_ ? intervalCapacity_ * 2 : 2;
            void *p = reallocate(intervals_, sizeof(Interval) * (size_t)grown);
            if (!p) return false;
            intervals_ = static_cast<Interval *>(p);
            intervalCapacity_ = grown;
        }
        Interval &iv = intervals_[intervalCount_++];
        iv.begin = b;
        iv.end = addTime(b, ad);
        iv.repeatEnd = addTime(b, repeating);
        previousEnd = iv.end;
    }
    if (current_ >= intervalCount_) current_ = intervalCount_ - 1;
    return true;
}

Fixed Timing::latestEnd(bool &indefinite) const {
    Fixed latest = 0;
    for (int32_t i = 0; i < intervalCount_; ++i) {
        if (intervals_[i].end == kIndefinite)
            indefinite = true;
        else if (intervals_[i].end > latest)
            latest = intervals_[i].end;
    }
    return latest;
}

// Only triggered begins restart an active interval; parsed lists keep the
// begins of the SMIL default (restart always) through computeIntervals.
void Timing::trigger() {
    state = kTimingBeginRequested;
    triggered_ = true;
}

int32_t Timing::update(Fixed time, bool eventTiming) {
    if (state == kTimingDisabled) return 0;
    if (eventTiming && state == kTimingRetired) return 0;
    if (eventTiming && state == kTimingEnded) {
        state = kTimingRetired;
        return 0;
    }
    if (triggered_) {
        triggered_ = false;
        // The begin instance of the event: the animation then runs its whole
        // active duration from this frame.
        if (begins.add(time)) computeIntervals();
    }
    current_ = -1;
    for (int32_t i = 0; i < intervalCount_ && intervals_[i].begin <= time; ++i) current_ = i;
    if (intervalCount_ == 0) {
        // Waiting for another animation's interval, or for an event.
        if (syncCount_ > 0 && !beginOnEvent) {
            state = kTimingWaiting;
            return kIndefinite;
        }
        state = beginOnEvent ? kTimingDisabled : kTimingEnded;
        return 0;
    }
    if (current_ < 0)
        state = kTimingWaiting;
    else if (time < intervals_[current_].end)
        state = kTimingActive;
    else
        state = kTimingEnded;
    Fixed last = intervals_[intervalCount_ - 1].end;
    if (last == kIndefinite) return kIndefinite;
    return saturate((int64_t)last - time);
}

TimingSample Timing::sampleAt(Fixed time) const {
    TimingSample s = {TimingSample::kNone, false, 0, 0};
    if (state == kTimingWaiting) {
        s.mode = TimingSample::kBase;
        return s;
    }
    if ((state != kTimingActive && state != kTimingEnded) || current_ < 0) return s;
    const Interval &iv = intervals_[current_];
    bool holding = state == kTimingEnded || time >= iv.repeatEnd;
    if (holding && fill != kFillFreeze) {
        s.mode = TimingSample::kBase;
        return s;
    }
    s.mode = TimingSample::kValue;
    s.frozen = holding;
    if (durKind != kKindTime) return s;  // no simple duration: its start
    int64_t elapsed = (int64_t)(holding ? iv.repeatEnd : time) - iv.begin;
    if (elapsed < 0) elapsed = 0;
    if (dur == 0) {
        s.fraction = kFixedOne;
        return s;
    }
    int64_t iteration = elapsed / dur;
    int64_t rest = elapsed % dur;
    if (holding && rest == 0 && iteration > 0) {
        // Frozen exactly at the end of a repetition: that repetition's end.
        s.fraction = kFixedOne;
        --iteration;
    } else {
        s.fraction = (Fixed)((rest << 15) / dur);
    }
    s.iteration = accumulate == 2 ? (int32_t)(iteration > 0x7fffffff ? 0x7fffffff : iteration) : 0;
    return s;
}

}  // namespace tessel
