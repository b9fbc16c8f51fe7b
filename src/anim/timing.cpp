/*
 * Turns the timing attributes of an animation into intervals and says what to show at a given
 * time. The setters parse text into durations, sorted offsets and references; resetRun fills the
 * begin and end instance lists from the offsets, and setDerived and addEventInstance add what
 * references and events bring. From the lists findInterval and boundEnd build one interval at a
 * time, which step carries through its begin, repetitions and end, and which reevaluate computes
 * again once a list has changed. update has to run after the steps and before sampleAt, since
 * sampling relies on the state it sets.
 */
#include "anim/timing.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Transitions one runTo makes at most (a document of zero-length
// repetitions would otherwise take as long as it has instances).
constexpr int32_t kStepBudget = 1 << 20;
// Parsed offsets a list keeps at most.
constexpr int32_t kMaxOffsets = 1024;

// Clamps a 64-bit result to the range from -kIndefinite to kIndefinite, so a sum or product too
// large for Fixed becomes "never" instead of wrapping to a wrong time.
Fixed saturate(int64_t v) {
    if (v >= kIndefinite) return kIndefinite;
    if (v <= -(int64_t)kIndefinite) return -kIndefinite;
    return (Fixed)v;
}

Fixed minTime(Fixed a, Fixed b) { return a < b ? a : b; }

// d x rc (both Fixed, non-negative), saturating.
Fixed mulTime(Fixed d, Fixed rc) {
    // An indefinite factor is caught before multiplying, since it is a marker and not a quantity.
    // Two factors with 15 fraction bits give a product with 30, hence the shift: 2 s x 1.5 is
    // 65536 * 49152 >> 15 = 98304, which is 3 s.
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
    // Steps over the separator but stays on the terminating zero, which is what ends the caller's
    // loop. An empty token comes back with begin == end.
    return *p == ';' ? p + 1 : p;
}

struct EventNameRow {
    const char *name;
    int32_t code;
};
// Codes start at 1 because eventCodeOf returns 0 for a name it does not know.
constexpr EventNameRow kEventNames[] = {
    {"focusin", 1}, {"focusout", 2},  {"activate", 3},  {"click", 4},    {"mousedown", 5},
    {"mouseup", 6}, {"mouseover", 7}, {"mousemove", 8}, {"mouseout", 9},
};

}  // namespace

// Indefinite absorbs whatever is added to it, even a negative offset: without the test, indefinite
// minus 1 s would become an ordinary, very late time.
Fixed addTime(Fixed a, Fixed b) {
    if (a == kIndefinite || b == kIndefinite) return kIndefinite;
    return saturate((int64_t)a + b);
}

// The name is not zero-terminated, so the lengths are compared first; otherwise "mouse" would
// match the start of "mouseup". Case matters.
int32_t eventCodeOf(const char *name, const char *end) {
    size_t n = (size_t)(end - name);
    for (const EventNameRow &row : kEventNames)
        if (std::strlen(row.name) == n && std::strncmp(row.name, name, n) == 0) return row.code;
    return 0;
}

// Reads an optional sign, then a clock form or a number with an optional unit, seconds when there
// is none. `out` is written only on success, so callers keep their old value after a failure.
bool parseClockValue(const char *text, Fixed &out) {
    if (!text) return false;
    const char *p = skipWhitespace(text);
    // Whole numbers and at most four fraction digits, in 64 bits so that
    // long hours saturate instead of wrapping.
    auto readNumber = [&p](int64_t &value, bool allowFraction) -> bool {
        const char *start = p;
        int64_t whole = 0;
        while (*p >= '0' && *p <= '9') {
            // Further digits are dropped once the number reaches 2^30, which keeps it below about
            // 1.1e10. Shifted by 15 and multiplied by 3600 for hours, that is about 1.3e18 and
            // still fits 64 bits.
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
                // Digits after the fourth are consumed without being counted, so a long fraction
                // loses precision but does not make the value unreadable.
                ++p;
            }
        }
        // Requires at least one digit: ".5" and "5." are numbers, "." and an empty string are not.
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
        // At most three parts are read; a further ':' is left over and fails the check at the end.
        // Parts are not limited to 59: "01:30" gives 90 s and "1:75" gives 135 s.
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
            // The value is already in fixed point, so the division keeps the fraction: 250 is
            // 8192000, and divided by 1000 that is 8192, a quarter of a second.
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
    // A ';' ends the value as well as the end of the text does, which lets parseList hand over a
    // token inside its list without copying it.
    if (*p && *p != ';') return false;
    if (negative) value = -value;
    out = saturate(value);
    return true;
}

// ---- InstanceList ---------------------------------------------------------------

InstanceList::~InstanceList() { release(items_); }

// Binary search in the list sorted by time: the first instance at or after `time`, or strictly
// after it when `after` is set. With times 1, 3, 3, 5 a search for 3 gives index 1, or 3 with
// `after`. The result is count_ when there is none.
int32_t InstanceList::lowerBound(Fixed time, bool after) const {
    int32_t lo = 0, hi = count_;
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        bool before = after ? items_[mid].time <= time : items_[mid].time < time;
        if (before)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Keeps the list sorted, placing an instance behind those of equal time. False means the list is
// full or memory ran out, and leaves the contents as they were. The argument must not refer to an
// element of this list, because growing or shifting would change it before it is copied in.
bool InstanceList::add(const Instance &instance) {
    if (count_ == capacity_) {
        if (capacity_ >= kMaxInstances) return false;
        int32_t grown = capacity_ ? capacity_ * 2 : 4;
        void *p = reallocate(items_, sizeof(Instance) * (size_t)grown);
        if (!p) return false;
        items_ = static_cast<Instance *>(p);
        capacity_ = grown;
    }
    int32_t i = lowerBound(instance.time, true);
    std::memmove(&items_[i + 1], &items_[i], sizeof(Instance) * (size_t)(count_ - i));
    items_[i] = instance;
    ++count_;
    return true;
}

void InstanceList::removeAt(int32_t i) {
    std::memmove(&items_[i], &items_[i + 1], sizeof(Instance) * (size_t)(count_ - i - 1));
    --count_;
}

// A linear search, since the order is by time and says nothing about serials. Only instances made
// from a reference qualify; the others carry serial 0 and could be mistaken for one another.
int32_t InstanceList::find(int16_t ref, uint32_t serial) const {
    for (int32_t i = 0; i < count_; ++i)
        if (items_[i].origin == kFromSync && items_[i].ref == ref && items_[i].serial == serial)
            return i;
    return -1;
}

// The time cannot simply be overwritten, because lowerBound relies on the order. The copy is
// needed as removeAt shifts other entries over the old one, and the instance may end up at another
// index.
void InstanceList::retime(int32_t i, Fixed time) {
    Instance moved = items_[i];
    moved.time = time;
    removeAt(i);
    add(moved);  // a slot was just freed
}

// ---- Parsing ------------------------------------------------------------------

namespace {

// A signed offset after a reference ("+1s", "- 250ms"), or nothing: false
// for anything else.
bool readOffset(const char *p, const char *e, Fixed &offset) {
    offset = 0;
    p = skipWhitespace(p);
    if (p >= e) return true;
    if (*p != '+' && *p != '-') return false;
    bool negative = *p == '-';
    const char *num = skipWhitespace(p + 1);
    // parseClockValue accepts a sign of its own, so a second one has to be refused here, or "+-1s"
    // would pass as an offset.
    if (num >= e || *num == '+' || *num == '-' || !parseClockValue(num, offset)) return false;
    if (negative) offset = -offset;
    return true;
}

// One UTF-8 sequence at p (before e) as a code point; 0 when malformed.
uint32_t readCharacter(const char *&p, const char *e) {
    uint8_t c = (uint8_t)*p;
    // The lead byte gives the number of continuation bytes, -1 if it cannot start a sequence.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || e - p < extra + 1) return 0;
    // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for one, two or three
    // continuation bytes. C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
    uint32_t code = extra == 0 ? c : c & (0x3f >> extra);
    for (int i = 1; i <= extra; ++i) {
        uint8_t b = (uint8_t)p[i];
        if ((b & 0xc0) != 0x80) return 0;
        code = (code << 6) | (b & 0x3f);
    }
    // `p` moves only after the whole sequence has proved well formed.
    p += extra + 1;
    return code;
}

bool startsWith(const char *p, const char *e, const char *word) {
    size_t n = std::strlen(word);
    return (size_t)(e - p) >= n && std::strncmp(p, word, n) == 0;
}

}  // namespace

// The id copies made by addRef belong to the references and are released before the array that
// holds them.
Timing::~Timing() {
    for (int32_t i = 0; i < refCount_; ++i) release(refs_[i].id);
    release(refs_);
    release(offsets_[0]);
    release(offsets_[1]);
}

// False means only that memory ran out; a reference over the limit counts as success so that
// parsing goes on. `id` may be null, for a reference that names no animation, and is copied
// otherwise.
bool Timing::addRef(const char *id, size_t idLength, uint8_t kind, bool forEnd, int32_t code,
                    Fixed offset) {
    if (refCount_ >= 64) return true;  // more references than any document needs: ignored
    void *p = reallocate(refs_, sizeof(TimeRef) * (size_t)(refCount_ + 1));
    if (!p) return false;
    // Stored at once, as the old block may be gone. If copying the id then fails, refCount_ is
    // unchanged and the destructor sees only complete entries.
    refs_ = static_cast<TimeRef *>(p);
    char *copy = nullptr;
    if (id) {
        copy = copyText(id, idLength);
        if (!copy) return false;
    }
    refs_[refCount_++] = {copy, offset, code, kind, (uint8_t)forEnd, nullptr, 0};
    // The most negative begin offset tells prune how far before the present a begin may still
    // arrive.
    if (!forEnd && offset < minBeginOffset_) minBeginOffset_ = offset;
    return true;
}

bool Timing::hasRef(uint8_t kind, bool forEnd) const {
    for (int32_t i = 0; i < refCount_; ++i)
        if (refs_[i].kind == kind && (bool)refs_[i].forEnd == forEnd) return true;
    return false;
}

// Offsets become instances; references (id.begin, id.end, id.repeat(n),
// events, accessKey(c)) are kept for the owner to resolve; wall clocks and
// what is not understood make nothing.
bool Timing::parseList(const char *text, bool forEnd) {
    // Index 0 holds the begin side and 1 the end side, in offsets_ and offsetCount_ alike.
    const int side = forEnd ? 1 : 0;
    offsetCount_[side] = 0;
    const char *p = text;
    while (*p) {
        const char *b, *e;
        p = nextToken(p, b, e);
        if (b == e) continue;
        if ((size_t)(e - b) == 10 && std::strncmp(b, "indefinite", 10) == 0) {
            // An open end list may still receive an end later, so boundEnd must not refuse an
            // interval merely because no end follows its begin. In a begin list the word adds
            // nothing.
            if (forEnd) endOpen = true;
            continue;
        }
        Fixed t;
        // A clock value ends at the token's end (the list separator or the
        // text's end), which parseClockValue checks.
        if (parseClockValue(b, t)) {
            if (offsetCount_[side] >= kMaxOffsets) continue;
            // The buffer grows by 16 entries, so it can be full only when the count is a multiple
            // of 16.
            if (offsetCount_[side] % 16 == 0) {
                void *grown =
                    reallocate(offsets_[side], sizeof(Fixed) * (size_t)(offsetCount_[side] + 16));
                if (!grown) return false;
                offsets_[side] = static_cast<Fixed *>(grown);
            }
            offsets_[side][offsetCount_[side]++] = t;
            continue;
        }
        Fixed offset;
        if (startsWith(b, e, "accessKey(")) {
            const char *c = b + 10;
            uint32_t character = c < e ? readCharacter(c, e) : 0;
            // A malformed reference is skipped and the rest of the list still counts. For
            // "accessKey(s)+1s" the code is 115 and the offset 32768.
            if (character == 0 || c >= e || *c != ')' || !readOffset(c + 1, e, offset)) continue;
            if (!addRef(nullptr, 0, kRefAccessKey, forEnd, (int32_t)character, offset))
                return false;
            continue;
        }
        // [id.]name[(n)] and an optional offset; the name ends where the
        // offset's sign or a blank begins.
        const char *dot = b;
        while (dot < e && *dot != '.') ++dot;
        // For "a.end+2s" the id is "a", the name "end" and the rest "+2s", an offset of 65536. A
        // token that begins with a dot has an empty id and is skipped.
        const bool hasId = dot < e && dot > b;
        if (dot < e && dot == b) continue;
        const char *name = hasId ? dot + 1 : b;
        const char *nameEnd = name;
        while (nameEnd < e && *nameEnd != '+' && *nameEnd != '-' && *nameEnd != '(' &&
               !isSpace(*nameEnd))
            ++nameEnd;
        uint8_t kind;
        int32_t code = 0;
        const char *rest = nameEnd;
        size_t n = (size_t)(nameEnd - name);
        if (n == 5 && std::strncmp(name, "begin", 5) == 0) {
            kind = kRefBegin;
        } else if (n == 3 && std::strncmp(name, "end", 3) == 0) {
            kind = kRefEnd;
        } else if (n == 6 && std::strncmp(name, "repeat", 6) == 0) {
            // repeat(n): n a whole number of at most nine digits.
            kind = kRefRepeat;
            const char *d = nameEnd;
            if (d >= e || *d != '(') continue;
            ++d;
            int digits = 0;
            // Nine digits at most keep the count within 32 bits; a tenth digit then fails the test
            // for ')' and drops the reference.
            while (d < e && *d >= '0' && *d <= '9' && digits < 9) {
                code = code * 10 + (*d - '0');
                ++d;
                ++digits;
            }
            if (digits == 0 || d >= e || *d != ')') continue;
            rest = d + 1;
        } else if (n == 10 && std::strncmp(name, "beginEvent", 10) == 0) {
            kind = kRefBeginEvent;
        } else if (n == 8 && std::strncmp(name, "endEvent", 8) == 0) {
            kind = kRefEndEvent;
        } else if (n == 11 && std::strncmp(name, "repeatEvent", 11) == 0) {
            kind = kRefRepeatEvent;
        } else {
            kind = kRefEvent;
            code = eventCodeOf(name, nameEnd);
            if (code == 0) continue;
        }
        // An event may stand without an id and is then stored with a null one.
        if (kind != kRefEvent && !hasId) continue;  // another animation's edges need its id
        if (!readOffset(rest, e, offset)) continue;
        if (!addRef(hasId ? b : nullptr, hasId ? (size_t)(dot - b) : 0, kind, forEnd, code, offset))
            return false;
        // The time of a reference is not known yet, so the end list stays open just as it does for
        // "indefinite".
        if (forEnd) endOpen = true;
    }
    // Sorted offsets let resetRun append to its emptied lists without shifting entries.
    std::sort(offsets_[side], offsets_[side] + offsetCount_[side]);
    return true;
}

bool Timing::setBegin(const char *text) { return parseList(text, false); }

// A list in which nothing was understood counts as absent and so does not restrict the intervals.
// With "5s" alone the kind is time and the list closed, which makes boundEnd refuse a begin at 6
// s.
bool Timing::setEnd(const char *text) {
    if (!parseList(text, true)) return false;
    endKind = offsetCount_[1] > 0 || endOpen ? kKindTime : kKindAbsent;
    return true;
}

// Negative or unreadable text makes the duration indefinite, while zero is kept as a real
// duration, which nextRepeat and sampleAt treat separately.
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

void Timing::setRepeatCount(const char *text) {
    if (isIndefinite(text)) {
        repeatCountKind = kKindIndefinite;
        repeatCount = kIndefinite;
        return;
    }
    // Zero, negative or unreadable counts leave the earlier setting in place.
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

// Text that is negative or not a clock value, "indefinite" included, leaves the minimum unchanged.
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
// sampleAt reports the iteration number only for the value 2.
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
    // Either repeat attribute being indefinite outweighs a finite value of the other; only an end
    // instance or the maximum can then limit the span.
    if (repeatForever) {
        span = kIndefinite;
    } else if (haveDur) {
        span = kIndefinite;
        if (haveRc) span = minTime(span, mulTime(dur, repeatCount));
        if (haveRd) span = minTime(span, repeatDur);
        if (!haveRc && !haveRd) span = dur;
    } else {
        // Without a simple duration a repeat count has nothing to multiply, so only the repeat
        // duration can limit the span.
        span = haveRd ? repeatDur : kIndefinite;
    }
    if (endInstance != kIndefinite) {
        Fixed e = addTime(endInstance, begin == kIndefinite ? 0 : -begin);
        if (e < 0) e = 0;
        span = minTime(span, e);
    }
    // The maximum is applied last and wins if it is below the minimum. With dur 2 s, repeatCount 3
    // and repeatDur 5 s the span is 5 s; an end 4 s after the begin makes it 4 s, and a minimum of
    // 4.5 s stretches the active duration to 4.5 s.
    Fixed ad = span;
    if (ad < min) ad = min;
    if (ad > max) ad = max;
    // Repetition stops where the span does, even if the minimum keeps the interval active longer:
    // in the case above at 4 s, with the last half second left to the fill.
    if (repeating) *repeating = minTime(span, ad);
    return ad;
}

// The end of an interval beginning at `begin`: the first end instance after
// it bounds the active duration, and under restart="always" the next begin
// cuts it. kBeforeTime when the end list allows no interval there (every end
// it can ever have lies before).
Fixed Timing::boundEnd(Fixed begin, Fixed *repeating) const {
    int32_t k = ends.lowerBound(begin, true);
    Fixed endInstance = k < ends.count() ? ends[k].time : kIndefinite;
    if (k >= ends.count() && endKind == kKindTime && !endOpen) return kBeforeTime;
    Fixed rep;
    Fixed end = addTime(begin, activeDuration(begin, endInstance, &rep));
    rep = addTime(begin, rep);
    // The search is strict, so a duplicate of this begin does not cut the interval to nothing.
    // With begins at 0 s and 3 s and a duration of 5 s, the first interval ends at 3 s and the
    // second can begin there.
    if (restart == kRestartAlways) {
        int32_t c = begins.lowerBound(begin, true);
        if (c < begins.count() && begins[c].time < end) end = begins[c].time;
    }
    if (rep > end) rep = end;
    *repeating = rep;
    return end;
}

// Computes the next interval without changing any state; the caller assigns the serial.
bool Timing::findInterval(Interval &out) const {
    if (restart == kRestartNever && beganCount_ > 0) return false;
    Fixed after = kBeforeTime;
    bool strict = false;
    if (hasPrevious_) {
        // The next interval begins where the last one ended, or after it
        // when that one had no length (so that nothing loops in place).
        after = previous_.end;
        strict = previous_.end == previous_.begin;
    }
    // After an interval from 0 s to 3 s a begin at 3 s is accepted; after one from 2 s to 2 s the
    // begin must lie later than 2 s.
    int32_t i = begins.lowerBound(after, strict);
    if (i >= begins.count()) return false;
    Fixed b = begins[i].time;
    if (b == kIndefinite) return false;
    Fixed rep;
    Fixed e = boundEnd(b, &rep);
    // Trying a later begin would be useless: if no end follows this one, none follows a later one
    // either.
    if (e == kBeforeTime) return false;
    // The generation of the source instance travels with the interval, and reevaluate reports a
    // change in it even if the times stay the same.
    out = {b, e, rep, 0, begins[i].origin == kFromSync ? begins[i].gen : 0};
    return true;
}

// Goes back to the state before the first interval while keeping what was parsed. Only offsets are
// put back: instances from events and references are lost and have to be added again.
void Timing::resetRun() {
    begins.clear();
    ends.clear();
    for (int side = 0; side < 2; ++side)
        for (int32_t i = 0; i < offsetCount_[side]; ++i)
            (side ? ends : begins).add({offsets_[side][i], 0, 0, -1, kFromOffset});
    for (int32_t i = 0; i < refCount_; ++i) refs_[i].liveSerial = 0;
    hasCurrent_ = hasPrevious_ = begun_ = false;
    current_ = previous_ = {};
    serials_ = 0;
    beganCount_ = 0;
    state = kTimingIdle;
    running_ = false;
}

// Only the list changes here. The interval in force takes notice at the next reevaluate.
bool Timing::addEventInstance(bool forEnd, Fixed time, int16_t ref) {
    return (forEnd ? ends : begins).add({time, 0, 0, ref, kFromEvent});
}

// Adds, moves or removes the instance that one source interval gives to reference `ref`. The pair
// of reference and serial identifies it, so a source that moves updates its instance instead of
// adding a second. True only if a list changed, which tells the caller that a reevaluation is
// worthwhile.
bool Timing::setDerived(int16_t ref, uint32_t serial, bool present, Fixed time, uint32_t gen) {
    if (ref < 0 || ref >= refCount_) return false;
    TimeRef &r = refs_[ref];
    InstanceList &list = r.forEnd ? ends : begins;
    int32_t i = list.find(ref, serial);
    if (!present) {
        if (i < 0) return false;
        list.removeAt(i);
        return true;
    }
    // Marks the newest source interval, whose instance prune must keep since it may still move.
    r.liveSerial = serial;
    if (i >= 0) {
        if (list[i].time == time && list[i].gen == gen) return false;
        // The generation is written first, because retime may shift the instance away from index
        // i.
        list.at(i).gen = gen;
        if (list[i].time != time) list.retime(i, time);
        return true;
    }
    return list.add({time, serial, gen, ref, kFromSync});
}

// Returns kIntervalChanged when an interval appeared, vanished or differs from before, and 0
// otherwise. The old values are saved first for that comparison.
uint8_t Timing::reevaluate(Fixed now) {
    const Interval old = current_;
    const bool had = hasCurrent_;
    if (hasCurrent_ && begun_) {
        // Begun: only the end can move, and never into the past.
        Fixed rep;
        Fixed e = boundEnd(current_.begin, &rep);
        // An interval that has begun cannot be taken back, so when the end list no longer allows
        // it, it runs as if no end instance existed.
        if (e == kBeforeTime) {
            e = addTime(current_.begin, activeDuration(current_.begin, kIndefinite, &rep));
            rep = addTime(current_.begin, rep);
        }
        // If it is 4 s and the new end comes out as 3 s, the interval ends at 4 s. The repeat end
        // is then held to the new end.
        if (e < now) e = now;
        if (rep > e) rep = e;
        current_.end = e;
        current_.repeatEnd = rep;
    } else {
        Interval next;
        if (findInterval(next)) {
            // An interval that has not begun keeps its serial when it moves, so that setDerived
            // can find the instances made from it. A new serial is drawn only if there was none
            // before.
            next.serial = had ? old.serial : ++serials_;
            current_ = next;
            hasCurrent_ = true;
        } else {
            hasCurrent_ = false;
        }
        begun_ = false;
    }
    prune(now);
    if (had != hasCurrent_) return kIntervalChanged;
    if (!hasCurrent_) return 0;
    return old.begin != current_.begin || old.end != current_.end ||
                   old.repeatEnd != current_.repeatEnd || old.gen != current_.gen
               ? kIntervalChanged
               : 0;
}

// The next repetition's begin inside the interval in force, or kIndefinite.
Fixed Timing::nextRepeat() const {
    if (!reportsRepeats || !hasCurrent_ || !begun_ || durKind != kKindTime || dur <= 0)
        return kIndefinite;
    // Computed in 64 bits, as begin plus many durations can exceed Fixed. From 1 s with a duration
    // of 2 s and a repeat end at 7 s this gives 3 s and 5 s; 7 s is the end and not another
    // repetition.
    int64_t t = (int64_t)current_.begin + (repeatsDone_ + 1) * (int64_t)dur;
    return t < current_.repeatEnd && t < current_.end ? (Fixed)t : kIndefinite;
}

Fixed Timing::nextTransition() const {
    if (!hasCurrent_) return kIndefinite;
    if (!begun_) return current_.begin;
    Fixed repeat = nextRepeat();
    return repeat < current_.end ? repeat : current_.end;
}

// Makes the transitions due at `now` and returns them as flags. An interval without length begins
// and ends in the same call. Passing nextTransition's time, as runTo does, keeps the transitions
// in order.
uint8_t Timing::step(Fixed now) {
    if (!hasCurrent_) return 0;
    uint8_t r = 0;
    if (!begun_) {
        if (current_.begin > now) return 0;
        begun_ = true;
        ++beganCount_;
        repeatsDone_ = 0;
        r |= kIntervalBegan;
    }
    Fixed repeat = nextRepeat();
    if (repeat != kIndefinite && repeat <= now) {
        // One repetition a step, so that each is reported at its own time.
        ++repeatsDone_;
        lastRepeat_ = repeat;
        return r | kIntervalRepeated;
    }
    if (current_.end <= now) {
        // Saved before findInterval runs, since the next begin is sought from the end of this
        // interval.
        previous_ = current_;
        hasPrevious_ = true;
        hasCurrent_ = begun_ = false;
        r |= kIntervalEnded;
        Interval next;
        if (findInterval(next)) {
            // The successor gets its own serial and waits with begun_ false; it begins in a later
            // step, possibly at the same time.
            next.serial = ++serials_;
            current_ = next;
            hasCurrent_ = true;
        }
    }
    prune(now);
    return r;
}

// Drops the instances no interval can use any more: begins before the
// next interval can begin, ends at or before the earliest begin still to
// come. With no interval to come, the begins there are are of no use (the
// end list allows none of them), and an end only bounds a begin that may
// still arrive: one no earlier than `now` and the most negative begin
// offset. An instance taken from a source interval that may still move stays.
void Timing::prune(Fixed now) {
    // Index 0 is for begins and 1 for ends; `strict` drops an instance lying exactly on the floor.
    // Ends are strict by default because boundEnd uses only ends after the begin.
    Fixed floor[2];
    bool strict[2] = {false, true};
    if (hasCurrent_ && begun_) {
        floor[0] = floor[1] = current_.begin;
        strict[0] = true;
    } else if (hasCurrent_) {
        if (!hasPrevious_) return;
        floor[0] = floor[1] = previous_.end;
        strict[0] = previous_.end == previous_.begin;
    } else {
        floor[0] = kIndefinite;
        // At 10 s with a smallest begin offset of -2 s, a begin at 8 s may still arrive, so ends
        // from 8 s on are kept.
        floor[1] = addTime(now, minBeginOffset_);
        strict[1] = false;
        // No new interval can begin before the last one ended, so that end raises the floor.
        if (hasPrevious_ && previous_.end > floor[1]) {
            floor[1] = previous_.end;
            strict[1] = true;
        }
    }
    for (int side = 0; side < 2; ++side) {
        InstanceList &list = side ? ends : begins;
        int32_t keep = 0;
        for (int32_t i = 0; i < list.count(); ++i) {
            const Instance &in = list[i];
            bool usable = strict[side] ? in.time > floor[side] : in.time >= floor[side];
            if (!usable && in.origin == kFromSync && in.ref >= 0 && in.ref < refCount_ &&
                refs_[in.ref].liveSerial == in.serial)
                usable = true;
            // Compacts in place: `keep` never passes `i`, so no unread instance is overwritten and
            // the order by time survives.
            if (usable) list.at(keep++) = in;
        }
        list.truncate(keep);
    }
}

void Timing::runTo(Fixed time) {
    // Going backwards starts the run afresh, as pruned instances and past intervals cannot be
    // restored. Evaluating at kBeforeTime picks the first interval before a step is made.
    if (!running_ || time < runTime_) {
        resetRun();
        reevaluate(kBeforeTime);
        running_ = true;
    }
    for (int32_t n = 0; n < kStepBudget; ++n) {
        Fixed t = nextTransition();
        if (t == kIndefinite || t > time) break;
        // Steps at the transition's own time, not at the target, so that intervals and repetitions
        // lying in between are made one after another.
        step(t);
    }
    runTime_ = time;
    update(time);
}

// Once an interval is over the state stays ended, even while a later one waits to begin, so that a
// frozen value can hold across the gap.
void Timing::update(Fixed time) {
    if (hasCurrent_ && begun_ && current_.begin <= time)
        state = time < current_.end ? kTimingActive : kTimingEnded;
    else
        state = hasPrevious_ ? kTimingEnded : kTimingWaiting;
}

// Time left until the current interval's end, counted from `time` even if it has not begun. Zero
// means there is no interval, so an end already reached gives 1, the smallest step.
int32_t Timing::remaining(Fixed time) const {
    if (!hasCurrent_) return 0;
    if (current_.end == kIndefinite) return kIndefinite;
    Fixed r = saturate((int64_t)current_.end - time);
    return r < 1 ? 1 : r;
}

TimingSample Timing::sampleAt(Fixed time) const {
    TimingSample s = {TimingSample::kNone, false, 0, 0};
    if (state == kTimingWaiting) {
        s.mode = TimingSample::kBase;
        return s;
    }
    if (state != kTimingActive && state != kTimingEnded) return s;
    // Between two intervals the current one has not begun, and the value comes from the previous
    // one.
    const bool inCurrent = hasCurrent_ && begun_ && current_.begin <= time;
    const Interval &iv = inCurrent ? current_ : previous_;
    // Also true inside an active interval once the repetitions are over, when the minimum has
    // stretched it; the fill then decides what shows.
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
    // A zero duration is complete at once, and it must not reach the division below.
    if (dur == 0) {
        s.fraction = kFixedOne;
        return s;
    }
    // With a duration of 2 s, 5 s elapsed give iteration 2 and a rest of 1 s, a fraction of 16384
    // or one half. Frozen at 6 s the division gives 3 with no rest, which is turned into iteration
    // 2 at its full end instead of the start of a fourth pass.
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
