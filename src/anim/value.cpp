/*
 * Turns the attribute text of an animation into a list of values with key times and splines, then
 * blends them for a given moment and writes the result into the target's storage. parse settles
 * the calc mode first, because the reading of values, key times and splines depends on it. applyAt
 * then runs per frame: it reads the underlying value if needed, lets compute find the interval
 * through locate and interpolate, adds the underlying value and writes. Reading, writing, parsing
 * one value and measuring distance are left to the subclass. saveBase has to succeed before parse
 * when there is a to but no from, and before restoreBase can write anything.
 */
#include "anim/value.h"

#include <cstring>
#include <new>

#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Far more components than any attribute text can hold.
constexpr int32_t kMaxComponents = 1 << 22;
constexpr int32_t kMaxValues = 1 << 16;

// The lower bound is -0x7fffffff, not the smallest 32-bit number, so negating a clamped result
// cannot overflow.
Fixed clamp32(int64_t v) {
    if (v > 0x7fffffff) return 0x7fffffff;
    if (v < -0x7fffffff) return -0x7fffffff;
    return (Fixed)v;
}

const char *trimStart(const char *b, const char *e) {
    while (b < e && isSpace(*b)) ++b;
    return b;
}
const char *trimEnd(const char *b, const char *e) {
    while (e > b && isSpace(e[-1])) --e;
    return e;
}

// Guards item-by-item arithmetic: equal counts keep the loops inside both arrays, and equal units
// and commands make the items comparable.
bool sameShape(const AnimValue &a, const AnimValue &b) {
    if (a.count != b.count || a.unit != b.unit || a.commandCount != b.commandCount) return false;
    return a.commandCount == 0 || std::memcmp(a.commands, b.commands, (size_t)a.commandCount) == 0;
}

}  // namespace

// Resets the value to its default after freeing the buffers, so it can be filled or cleared again
// without touching freed memory.
void clearValue(AnimValue &v) {
    release(v.items);
    release(v.commands);
    release(v.text);
    v = AnimValue();
}

// Reallocates just when a count changes, so a scratch value used frame after frame keeps its
// buffers. New items are not initialised; the caller fills them. A count of 0 still gets a buffer
// of one item, which keeps items non-null after success. If the commands cannot be resized, the
// items may already have their new count.
bool sizeValue(AnimValue &v, int32_t count, int32_t commands) {
    if (count < 0 || count > kMaxComponents || commands < 0 || commands > kMaxComponents)
        return false;
    if (count != v.count || !v.items) {
        void *p = reallocate(v.items, sizeof(Fixed) * (size_t)(count ? count : 1));
        if (!p) return false;
        v.items = static_cast<Fixed *>(p);
        v.count = count;
    }
    if (commands != v.commandCount || (commands && !v.commands)) {
        void *p = reallocate(v.commands, (size_t)(commands ? commands : 1));
        if (!p) return false;
        v.commands = static_cast<uint8_t *>(p);
        v.commandCount = commands;
    }
    return true;
}

bool copyValue(AnimValue &to, const AnimValue &from) {
    // Without this test a self-copy would release the text and then copy from the freed memory.
    if (&to == &from) return true;
    if (!sizeValue(to, from.count, from.commandCount)) return false;
    if (from.count) std::memcpy(to.items, from.items, sizeof(Fixed) * (size_t)from.count);
    if (from.commandCount) std::memcpy(to.commands, from.commands, (size_t)from.commandCount);
    to.unit = from.unit;
    release(to.text);
    to.text = nullptr;
    if (from.text) {
        to.text = copyText(from.text, std::strlen(from.text));
        if (!to.text) return false;
    }
    return true;
}

// Eases progress along the cubic curve from (0, 0) to (1, 1) with control points p1 and p2: it
// finds the s whose x is progress and returns y there. With p1 = (0.5, 0) and p2 = (1, 1),
// progress 0.6875 meets s = 0.5, where y = 0.375 + 0.125 = 0.5.
Fixed solveSpline(Point p1, Point p2, Fixed progress) {
    if (progress <= 0) return 0;
    if (progress >= kFixedOne) return kFixedOne;
    // Bernstein weights at s (Fixed), then the coordinate of one axis.
    auto axis = [](int64_t s, Fixed c1, Fixed c2) -> int64_t {
        int64_t u = kFixedOne - s;
        int64_t b1 = (3 * ((u * u) >> 15) * s) >> 15;
        int64_t b2 = (3 * u * ((s * s) >> 15)) >> 15;
        int64_t b3 = (((s * s) >> 15) * s) >> 15;
        return (b1 * c1 + b2 * c2 + b3 * kFixedOne) >> 15;
    };
    // x(s) rises monotonically for control points inside the unit square:
    // bisection finds the s whose x is the progress.
    int64_t lo = 0, hi = kFixedOne;
    // Keeps x(lo) < progress <= x(hi). The range starts 32768 wide and halves, so 15 rounds leave
    // two neighbouring steps.
    while (hi - lo > 1) {
        int64_t mid = (lo + hi) / 2;
        if (axis(mid, p1.x, p2.x) < progress)
            lo = mid;
        else
            hi = mid;
    }
    int64_t xl = axis(lo, p1.x, p2.x), xh = axis(hi, p1.x, p2.x);
    // Takes whichever neighbour has its x nearer to progress; a tie goes to lo.
    int64_t s = (progress - xl) * 2 <= (xh - progress) * 2 ? lo : hi;
    int64_t y = axis(s, p1.y, p2.y);
    return y < 0 ? 0 : y > kFixedOne ? kFixedOne : (Fixed)y;
}

// ---- The shared machinery ---------------------------------------------------------

AnimatedValue::~AnimatedValue() {
    for (int32_t i = 0; i < count_; ++i) clearValue(values_[i]);
    release(values_);
    release(keyTimes_);
    release(splines_);
    clearValue(base_);
    clearValue(scratch_);
    clearValue(under_);
}

// Counts separators first to size the array: "a;b;" reserves three slots and fills two. Empty text
// ends with no value and fails.
bool AnimatedValue::parseList(const char *text) {
    int32_t n = 1;
    for (const char *p = text; *p; ++p)
        if (*p == ';') ++n;
    if (n > kMaxValues) return false;
    values_ = static_cast<AnimValue *>(allocate(sizeof(AnimValue) * (size_t)n));
    if (!values_) return false;
    // allocate gives raw memory, and parseOne resizes the value it is handed, so the slots must be
    // constructed first.
    for (int32_t i = 0; i < n; ++i) new (&values_[i]) AnimValue();
    const char *p = text;
    count_ = 0;
    while (true) {
        const char *e = p;
        while (*e && *e != ';') ++e;
        const char *b = trimStart(p, e), *te = trimEnd(b, e);
        // A trailing ';' ends the list; an empty entry elsewhere is an error.
        if (b == te) {
            if (*e) return false;
            break;
        }
        if (!parseOne(b, te, values_[count_])) return false;
        // Raised after a successful parse, so count_ covers complete values and the failing entry
        // is not among them.
        ++count_;
        if (!*e) break;
        p = e + 1;
    }
    return count_ > 0;
}

// Gives each value the fraction at which it is reached. Paced mode discards any earlier times and
// shares the duration out by distance: values 0, 10, 40 are 10 and 30 apart, total 40, so the
// times are 0, 0.25 and 1. Other modes keep parsed times if their number matches the values, or
// else space them evenly.
bool AnimatedValue::makeKeyTimes() {
    int32_t n = count_;
    if (calcMode == kCalcPaced && n > 1) {
        release(keyTimes_);
        keyTimes_ = static_cast<Fixed *>(allocate(sizeof(Fixed) * (size_t)n));
        if (!keyTimes_) return false;
        keyTimeCount_ = n;
        int64_t total = 0;
        bool even = false;
        for (int32_t i = 1; i < n; ++i) {
            int64_t d = distance(values_[i - 1], values_[i]);
            if (d < 0)
                even = true;
            else
                total += d;
        }
        // All values equal: no distance to share out, so even spacing.
        if (total == 0) even = true;
        // Distances are scaled down until a running sum shifted by 15 bits
        // stays inside 64 bits.
        int shift = 0;
        while ((total >> shift) >= ((int64_t)1 << 47)) ++shift;
        total >>= shift;
        if (total == 0) even = true;
        int64_t run = 0;
        keyTimes_[0] = 0;
        for (int32_t i = 1; i < n; ++i) {
            if (even) {
                keyTimes_[i] = (Fixed)(((int64_t)i << 15) / (n - 1));
            } else {
                // Distances are measured a second time and shifted one by one, so the rounded-down
                // parts can never add up to more than total.
                run += distance(values_[i - 1], values_[i]) >> shift;
                Fixed k = (Fixed)((run << 15) / total);
                keyTimes_[i] = k > kFixedOne ? kFixedOne : k;
            }
        }
        // Rounding down can leave the last time just short of 1.0, so it is set exactly.
        keyTimes_[n - 1] = kFixedOne;
        return true;
    }
    if (keyTimes_) {
        if (keyTimeCount_ != n) return false;
    } else {
        keyTimes_ = static_cast<Fixed *>(allocate(sizeof(Fixed) * (size_t)(n ? n : 1)));
        if (!keyTimes_) return false;
        keyTimeCount_ = n;
        // Discrete values each hold a slice of the duration, while the other modes share it among
        // the gaps. Four values start at 0, 0.25, 0.5, 0.75 when discrete, and lie at 0, 1/3, 2/3,
        // 1 otherwise.
        int32_t steps = calcMode == kCalcDiscrete ? n : n - 1;
        for (int32_t i = 0; i < n; ++i)
            keyTimes_[i] = steps > 0 ? (Fixed)(((int64_t)i << 15) / steps) : 0;
    }
    // Pins parsed lists too, whatever their first number was, so locate finds an interval from
    // fraction 0 on.
    keyTimes_[0] = 0;
    if (calcMode != kCalcDiscrete && n > 1) keyTimes_[n - 1] = kFixedOne;
    return true;
}

void AnimatedValue::parseCalcMode(const char *text) {
    if (discreteOnly()) calcMode = kCalcDiscrete;
    if (text) {
        const char *m = skipWhitespace(text);
        if (keywordEquals(m, "discrete"))
            calcMode = kCalcDiscrete;
        else if (keywordEquals(m, "linear"))
            calcMode = kCalcLinear;
        else if (keywordEquals(m, "paced"))
            calcMode = kCalcPaced;
        else if (keywordEquals(m, "spline"))
            calcMode = kCalcSpline;
    }
    // An explicit paced survives here for types that cannot interpolate, because applyAt tests for
    // exactly that pair and then shows nothing.
    if (discreteOnly() && calcMode != kCalcPaced) calcMode = kCalcDiscrete;
    if (calcMode == kCalcPaced && pacedIsLinear()) calcMode = kCalcLinear;
}

// Picks the form by precedence: set, then values, then by alone, then from or the base combined
// with to, and with by if there is no to. Meant to run once per object, since values_ is allocated
// without releasing an earlier list.
bool AnimatedValue::parse(const ValueAttributes &a, bool set) {
    setMode = set;
    parseCalcMode(a.calcMode);

    if (set) {
        // set: the to value, shown while active.
        if (!a.to) return false;
        calcMode = kCalcDiscrete;
        // Skips parseTiming, as applyAt writes values_[0] directly in set mode. A list such as
        // "a;b" is refused.
        return parseList(a.to) && count_ == 1;
    }

    if (a.values) {
        if (!parseList(a.values)) return false;
        valuesForm = true;
    } else {
        if (!a.to && !a.by) return false;
        values_ = static_cast<AnimValue *>(allocate(sizeof(AnimValue) * 2));
        if (!values_) return false;
        new (&values_[0]) AnimValue();
        new (&values_[1]) AnimValue();
        count_ = 2;
        const char *e;
        if (!a.from && !a.to) {
            // by alone: from nothing to by, on top of the underlying value
            // (an additive animation whatever additive says).
            if (discreteOnly()) return false;
            e = a.by + std::strlen(a.by);
            const char *b = trimStart(a.by, e);
            if (!parseOne(b, trimEnd(b, e), values_[1]) || !copyValue(values_[0], values_[1]))
                return false;
            // The copy gives the start value the same unit and commands as by, so zeroing its
            // items leaves a pair that can be interpolated.
            for (int32_t i = 0; i < values_[0].count; ++i) values_[0].items[i] = 0;
            byForm = true;
        } else if (a.from) {
            e = a.from + std::strlen(a.from);
            const char *b = trimStart(a.from, e);
            if (!parseOne(b, trimEnd(b, e), values_[0])) return false;
        } else if (!haveBase_ || !fromBase(base_, values_[0])) {
            // A to-animation without a saved base fails here. The value read from the base fills
            // values_[0], but compute starts from the underlying value of the frame instead.
            return false;
        }
        if (byForm) {
            // both values are set
        } else if (a.to) {
            e = a.to + std::strlen(a.to);
            const char *b = trimStart(a.to, e);
            if (!parseOne(b, trimEnd(b, e), values_[1])) return false;
            toForm = !a.from;
        } else {
            if (discreteOnly()) return false;
            e = a.by + std::strlen(a.by);
            const char *b = trimStart(a.by, e);
            AnimValue by;
            bool ok = parseOne(b, trimEnd(b, e), by);
            if (ok && by.unit != values_[0].unit) {
                ok = copyValue(values_[1], by);  // different length units: by alone
            } else if (ok && sameShape(by, values_[0])) {
                ok = copyValue(values_[1], values_[0]);
                // Turns from and by into an end value: from 10 by 5 runs from 10 to 15.
                for (int32_t i = 0; ok && i < by.count; ++i)
                    values_[1].items[i] = clamp32((int64_t)values_[0].items[i] + by.items[i]);
            } else {
                ok = false;
            }
            clearValue(by);
            if (!ok) return false;
        }
        // Two ends of different shape can merely switch. A to-animation is exempt because its real
        // start is known per frame, and compute checks the shapes then.
        if (!sameShape(values_[0], values_[1]) && !toForm) calcMode = kCalcDiscrete;
    }
    return parseTiming(a);
}

bool AnimatedValue::parseTiming(const ValueAttributes &a) {
    if (a.keyTimes && calcMode != kCalcPaced) {
        int32_t n = 0;
        Fixed *times = parseNumberList(a.keyTimes, n);
        if (!times || n <= 0) {
            release(times);
            return false;
        }
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (times[i] < 0 || times[i] > kFixedOne) {
                release(times);
                return false;
            }
            // "0;0.6;0.3;1" keeps 0, 0.6 and 1. A values list is then accepted by makeKeyTimes if
            // it has three entries and fails if it has four.
            if (kept > 0 && times[i] < times[kept - 1]) continue;  // out of order: skipped
            times[kept++] = times[i];
        }
        // Ownership of the parsed array passes to the object, whose destructor releases it.
        keyTimes_ = times;
        keyTimeCount_ = kept;
        // from/to with no matching key times keeps the even ones.
        if (!valuesForm && kept != count_) {
            release(keyTimes_);
            keyTimes_ = nullptr;
            keyTimeCount_ = 0;
        }
    }
    if (!makeKeyTimes()) return false;

    if (calcMode == kCalcSpline) {
        int32_t intervals = count_ - 1;
        int32_t found = 0;
        if (a.keySplines && intervals > 0) {
            // Interval k owns the two control points at 2k and 2k + 1; locate relies on this
            // layout.
            splines_ = static_cast<Point *>(allocate(sizeof(Point) * 2 * (size_t)intervals));
            if (!splines_) return false;
            const char *p = a.keySplines;
            while (*p) {
                const char *e = p;
                while (*e && *e != ';') ++e;
                // Blank entries are skipped, so a trailing ';' does no harm.
                if (trimStart(p, e) != e) {
                    Fixed c[4];
                    if (found >= intervals || parseNumberArrayRange(p, e, c, 4) != 4) {
                        // -1 can never equal the number of intervals, so a malformed or overlong
                        // list takes the mismatch path below.
                        found = -1;
                        break;
                    }
                    for (Fixed v : c)
                        if (v < 0 || v > kFixedOne) return false;
                    splines_[2 * found] = {c[0], c[1]};
                    splines_[2 * found + 1] = {c[2], c[3]};
                    ++found;
                }
                p = *e ? e + 1 : e;
            }
        }
        if (found != intervals) {
            if (valuesForm) return false;
            calcMode = kCalcLinear;  // from/to without one usable spline
        }
        splineCount_ = found > 0 ? found : 0;
    }
    return true;
}

// In discrete mode index is the value to show; in the other modes it is the later end of the
// interval, at least 1 when there are two or more values, so compute may read index - 1. With
// times 0, 0.25, 1 and f = 0.4375 the result is index 2 and progress 0.1875 / 0.75 = 0.25.
void AnimatedValue::locate(Fixed f, int32_t &index, Fixed &progress) const {
    progress = 0;
    int32_t n = count_;
    if (n <= 1) {
        index = 0;  // a single value is a constant
        return;
    }
    if (calcMode == kCalcDiscrete) {
        index = 0;
        for (int32_t k = 1; k < n && k < keyTimeCount_; ++k)
            if (keyTimes_[k] <= f) index = k;
        return;
    }
    for (int32_t k = 1; k < n; ++k) {
        Fixed a = keyTimes_[k - 1], b = keyTimes_[k];
        // Two equal key times form an empty interval that no f falls into, so the division below
        // has a nonzero divisor.
        if (f < b && f >= a && b > a) {
            index = k;
            progress = (Fixed)(((int64_t)(f - a) << 15) / (b - a));
            if (calcMode == kCalcSpline && k - 1 < splineCount_)
                progress = solveSpline(splines_[2 * (k - 1)], splines_[2 * (k - 1) + 1], progress);
            return;
        }
    }
    // At or past the last key time (equal last key times included): the
    // later value.
    index = n - 1;
    progress = kFixedOne;
}

bool AnimatedValue::compute(Fixed fraction, int32_t iteration, const AnimValue &underlying,
                            AnimValue &out) {
    if (count_ <= 0) return false;
    int32_t index;
    Fixed p;
    locate(fraction, index, p);
    const AnimValue *from, *to;
    if (toForm) {
        from = &underlying;
        to = &values_[1];
        // A discrete to-animation shows the underlying value until the second key time, 0.5 with
        // even spacing, and the to value from then on.
        if (calcMode == kCalcDiscrete) from = to = index == 0 ? &underlying : &values_[1];
    } else if (calcMode == kCalcDiscrete || count_ == 1) {
        from = to = &values_[index];
    } else {
        from = &values_[index - 1];
        to = &values_[index];
    }
    if (from != to && !sameShape(*from, *to)) {
        // Values that cannot be interpolated: lists keep the earlier one
        // through the interval, lengths of another unit show the later one.
        bool later = from->unit != to->unit || p >= kFixedOne;
        from = later ? to : from;
        to = from;
    }
    // Copies the later value whole, which brings its unit, commands and text along. The loop then
    // replaces the numbers, and at full progress they stay exactly as parsed.
    if (!copyValue(out, *to)) return false;
    if (from != to && p < kFixedOne) {
        for (int32_t i = 0; i < out.count; ++i) {
            int64_t a = from->items[i], b = to->items[i];
            out.items[i] = clamp32(a + (((b - a) * p) >> 15));
        }
    }
    if (iteration > 0) {
        const AnimValue &last = values_[count_ - 1];
        // Adds the last value once per completed repetition: a run from 0 to 10, halfway through
        // its third pass (iteration 2), gives 5 + 2 * 10 = 25.
        if (sameShape(last, out) && !discreteOnly()) {
            for (int32_t i = 0; i < out.count; ++i)
                out.items[i] = clamp32((int64_t)out.items[i] + (int64_t)iteration * last.items[i]);
        }
    }
    return true;
}

bool AnimatedValue::saveBase(const void *storage) {
    // A null storage or a failed read clears haveBase_, and restoreBase then writes nothing.
    haveBase_ = storage && read(storage, base_);
    return haveBase_;
}

void AnimatedValue::restoreBase(void *storage) {
    if (storage && haveBase_) write(storage, base_);
}

// Leaves storage unchanged when the read or compute fails.
void AnimatedValue::applyAt(void *storage, Fixed fraction, int32_t iteration, bool additive,
                            bool accumulate) {
    if (!storage || count_ <= 0) return;
    if (setMode) {
        write(storage, values_[0]);
        return;
    }
    // Paced keywords and strings have no distance to pace by.
    if (calcMode == kCalcPaced && discreteOnly()) return;
    additive = additive || byForm;
    bool needUnder = toForm || additive;
    // Whatever storage holds now counts as the underlying value. The caller must have put the base
    // or the result of lower animations there, or an additive animation would add to its own last
    // output.
    if (needUnder && !read(storage, under_)) return;
    if (!compute(fraction, accumulate ? iteration : 0, under_, scratch_)) return;
    // A to-animation already starts from the underlying value: SMIL ignores
    // additive there.
    if (additive && !toForm && !discreteOnly()) addUnderlying(under_, scratch_);
    write(storage, scratch_);
}

void AnimatedValue::addUnderlying(const AnimValue &underlying, AnimValue &value) {
    // On a mismatch value is left alone, so the animation replaces the underlying value instead of
    // adding to it.
    if (!sameShape(underlying, value)) return;
    for (int32_t i = 0; i < value.count; ++i)
        value.items[i] = clamp32((int64_t)value.items[i] + underlying.items[i]);
}

}  // namespace tessel
