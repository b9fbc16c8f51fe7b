// animateMotion values: a position along a list of points or a path, with
// the element optionally turned to follow the direction of travel.
//
// Every entry is a point. A path gives one entry per drawing command (its end
// point, its length and, for curves, a measure to find points along it) and
// one per moveto that starts a new subpath (a jump: no length, so paced
// motion passes it in no time). The matrix written is the rotation with the
// position as its translation: the element turns about its own origin and is
// then moved there.
#include <cstring>
#include <new>

#include "anim/matrix_values.h"
#include "anim/motion_curve.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/path_data.h"
#include "model/shape.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"
#include "xml/xml.h"

namespace tessel {

namespace {

// More entries than any sensible motion path; bounds the measures' memory.
constexpr int32_t kMaxEntries = 1 << 16;
// Most curve pieces one motion path may keep measured.
constexpr int64_t kPieceBudget = int64_t(1) << 20;

enum RotateMode : uint8_t { kRotateAngle = 0, kRotateAuto = 1, kRotateAutoReverse = 2 };

Fixed clamp32(int64_t v) {
    if (v > kFixedMax) return kFixedMax;
    if (v < -kFixedMax) return -kFixedMax;
    return (Fixed)v;
}

// The unit vector of (dx, dy); false for a vector too short to have a
// direction, which must never be divided by its zero length.
bool unitVector(int64_t dx, int64_t dy, Point &out) {
    // Halved until the squares' sum cannot overflow the length's range.
    constexpr int64_t kLimit = int64_t(1) << 30;
    while (dx >= kLimit || dx <= -kLimit || dy >= kLimit || dy <= -kLimit) {
        dx /= 2;
        dy /= 2;
    }
    Fixed len = vectorLength((Fixed)dx, (Fixed)dy);
    if (len == 0) return false;
    out = {fixedDiv((Fixed)dx, len), fixedDiv((Fixed)dy, len)};
    return true;
}

struct Entry {
    PathMeasure *measure;  // curves only
    bool jump;             // a moveto: the position moves there at once
    bool hasEndDirection;  // the direction of travel where the entry ends
    Point endDirection;
    bool hasDirectionBefore;  // the last direction met before the entry
    Point directionBefore;
};

class MotionValue final : public MatrixValue {
public:
    explicit MotionValue(const SineTable *sine) : sine_(sine) { calcMode = kCalcPaced; }
    ~MotionValue() override {
        release(keyPoints_);
        release(keyPointTimes_);
        release(laterId_);
        for (char *&t : saved_) release(t);
        if (entries_)
            for (int32_t i = 0; i < count_; ++i) destroyMotionCurve(entries_[i].measure);
        release(entries_);
    }

    bool setSource(const MotionSource &s) {
        if (s.rotate) {
            const char *r = skipWhitespace(s.rotate);
            const char *e = r + std::strlen(r);
            while (e > r && isSpace(e[-1])) --e;
            if (e - r == 4 && std::memcmp(r, "auto", 4) == 0) {
                rotate_ = kRotateAuto;
            } else if (e - r == 12 && std::memcmp(r, "auto-reverse", 12) == 0) {
                rotate_ = kRotateAutoReverse;
            } else {
                Fixed angle;
                const char *p = r;
                if (!scanNumber(p, e, angle) || skipWhitespace(p) < e) return false;
                cos_ = cosDeg(*sine_, angle);
                sin_ = sinDeg(*sine_, angle);
            }
        }
        if (s.keyPoints) {
            keyPoints_ = parseNumberList(s.keyPoints, keyPointCount_);
            if (!keyPoints_ || keyPointCount_ < 1) return false;
            for (int32_t i = 0; i < keyPointCount_; ++i)
                if (keyPoints_[i] < 0 || keyPoints_[i] > kFixedOne) return false;
        }
        if (s.laterPath && !s.mpath) {
            laterId_ = copyText(s.laterPath, std::strlen(s.laterPath));
            if (!laterId_) return false;
        }
        if (s.mpath) {
            if (!path_.copyFrom(*s.mpath)) return false;
            havePath_ = true;
        } else if (s.path) {
            if (parsePathData(s.path, path_) == PathParseResult::kFailed) return false;
            havePath_ = true;
        }
        return true;
    }

    // A point: x, y.
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        Fixed n[3];
        if (parseNumberArrayRange(b, e, n, 3) != 2 || !sizeValue(out, 2)) return false;
        out.items[0] = n[0];
        out.items[1] = n[1];
        return true;
    }

    void write(void *storage, const AnimValue &v) override {
        Matrix &slot = *static_cast<Matrix *>(storage);
        if (v.unit == kMatrixUnit) {
            if (v.count == 6) slot = matrixOf(v);
        } else if (v.count >= 2) {
            slot.e = v.items[0];  // set: moves, never turns
            slot.f = v.items[1];
        }
    }

    // Path entries carry their length; points are as far apart as they are.
    int64_t distance(const AnimValue &a, const AnimValue &b) override {
        if (b.count == 3) return b.items[2];
        if (a.count < 2 || b.count < 2) return -1;
        int64_t dx = (int64_t)b.items[0] - a.items[0], dy = (int64_t)b.items[1] - a.items[1];
        while (dx > kFixedMax || dx < -kFixedMax || dy > kFixedMax || dy < -kFixedMax) {
            dx /= 2;
            dy /= 2;
        }
        return vectorLength((Fixed)dx, (Fixed)dy);
    }

    // Without from: where the motion matrix has the element now.
    bool fromBase(const AnimValue &base, AnimValue &out) override {
        if (!sizeValue(out, 2)) return false;
        Matrix m = matrixOf(base);
        out.unit = 0;
        out.items[0] = m.e;
        out.items[1] = m.f;
        return true;
    }

    bool parse(const ValueAttributes &attrs, bool set) override {
        if (laterId_ && !set) return keep(attrs);
        usable_ = parseNow(attrs, set);
        return usable_;
    }

    // The mpath named something not built at parse time: now the document
    // is complete. What is not a path leaves the path attribute or the
    // values, as if the mpath were not there.
    void settle(Engine *engine) override {
        if (!laterId_) return;
        Element *e = findElement(engine, laterId_, kFindAny);
        release(laterId_);
        laterId_ = nullptr;
        if (e && e->kind == kKindPath) {
            path_.clear();
            if (!path_.copyFrom(static_cast<PathElement *>(e)->path)) return;
            havePath_ = true;
        }
        ValueAttributes a;
        a.calcMode = saved_[0];
        a.keyTimes = saved_[1];
        a.keySplines = saved_[2];
        a.values = saved_[3];
        a.from = saved_[4];
        a.to = saved_[5];
        a.by = saved_[6];
        usable_ = parseNow(a, false);
    }

    bool compute(Fixed fraction, int32_t iteration, const AnimValue &underlying,
                 AnimValue &out) override {
        if (!usable_ || count_ <= 0) return false;
        if (toForm && count_ == 2 && values_[0].count == 2 && underlying.unit == kMatrixUnit) {
            Matrix m = matrixOf(underlying);
            values_[0].items[0] = m.e;
            values_[0].items[1] = m.f;
        }
        int32_t index;
        Fixed p;
        bool along = calcMode != kCalcDiscrete;
        if (keyPointTimes_) {
            keyPointAt(fraction, index, p);
            along = true;
        } else {
            locate(fraction, index, p);
        }
        Point pos = point(index);
        Point dir = {kFixedOne, 0};
        bool haveDir = false;
        if (along && count_ > 1) {
            const Entry &entry = entries_[index];
            Point a = point(index - 1), b = point(index);
            if (entry.measure) {
                Point tangent;
                if (motionCurvePoint(*entry.measure, p, pos, tangent))
                    haveDir = curveDirection(*entry.measure, p, pos, tangent, dir);
                else
                    pos = a;
            } else if (entry.jump) {
                pos = b;
            } else {
                int64_t dx = (int64_t)b.x - a.x, dy = (int64_t)b.y - a.y;
                pos = {clamp32(a.x + ((dx * p) >> 15)), clamp32(a.y + ((dy * p) >> 15))};
                haveDir = unitVector(dx, dy, dir);
            }
            // No direction of its own (a segment of no length): the one the
            // motion had before it, none at the very start.
            if (!haveDir && entry.hasDirectionBefore) {
                dir = entry.directionBefore;
                haveDir = true;
            }
        }
        if (iteration > 0) {
            Point last = point(count_ - 1);
            pos.x = clamp32(pos.x + (int64_t)iteration * last.x);
            pos.y = clamp32(pos.y + (int64_t)iteration * last.y);
        }
        Fixed c = kFixedOne, s = 0;
        if (rotate_ == kRotateAngle) {
            c = cos_;
            s = sin_;
        } else if (calcMode != kCalcDiscrete && haveDir) {
            c = rotate_ == kRotateAuto ? dir.x : wrapNeg(dir.x);
            s = rotate_ == kRotateAuto ? dir.y : wrapNeg(dir.y);
        }
        Matrix m = {c, wrapNeg(s), pos.x, s, c, pos.y};
        return matrixValue(m, out);
    }

private:
    bool keep(const ValueAttributes &a) {
        const char *texts[7] = {a.calcMode, a.keyTimes, a.keySplines, a.values, a.from, a.to, a.by};
        for (int i = 0; i < 7; ++i) {
            if (!texts[i]) continue;
            saved_[i] = copyText(texts[i], std::strlen(texts[i]));
            if (!saved_[i]) return false;
        }
        return true;
    }

    // With keyPoints the key times are theirs: the values or the path only
    // give the way, travelled at the fractions of its length they name.
    bool takeKeyPoints(ValueAttributes &a) {
        if (!keyPoints_ || calcMode == kCalcPaced || !a.keyTimes) return true;
        int32_t n = 0;
        Fixed *times = parseNumberList(a.keyTimes, n);
        if (!times || n != keyPointCount_) {
            release(times);
            return false;
        }
        for (int32_t i = 0; i < n; ++i) {
            if (times[i] < 0 || times[i] > kFixedOne || (i > 0 && times[i] < times[i - 1])) {
                release(times);
                return false;
            }
        }
        keyPointTimes_ = times;
        a.keyTimes = nullptr;
        a.keySplines = nullptr;
        if (calcMode == kCalcSpline) calcMode = kCalcLinear;
        return true;
    }

    int64_t entryLength(int32_t k) {
        const AnimValue &v = values_[k];
        return v.count == 3 ? v.items[2] : distance(values_[k - 1], v);
    }

    // The entry and the fraction along it at the keyPoint for `f`.
    void keyPointAt(Fixed f, int32_t &index, Fixed &p) {
        int32_t n = keyPointCount_;
        Fixed d = keyPoints_[n - 1];
        if (calcMode == kCalcDiscrete) {
            d = keyPoints_[0];
            for (int32_t k = 1; k < n; ++k)
                if (keyPointTimes_[k] <= f) d = keyPoints_[k];
        } else {
            for (int32_t k = 1; k < n; ++k) {
                Fixed a = keyPointTimes_[k - 1], b = keyPointTimes_[k];
                if (f >= a && f < b && b > a) {
                    int64_t q = ((int64_t)(f - a) << 15) / (b - a);
                    d = (Fixed)(keyPoints_[k - 1] +
                                (((int64_t)keyPoints_[k] - keyPoints_[k - 1]) * q >> 15));
                    break;
                }
            }
        }
        index = count_ > 1 ? 1 : 0;
        p = 0;
        int64_t total = 0;
        for (int32_t k = 1; k < count_; ++k) total += entryLength(k);
        if (total <= 0) return;
        int64_t target = (total * d) >> 15, before = 0;
        for (int32_t k = 1; k < count_; ++k) {
            int64_t len = entryLength(k);
            if ((len > 0 && target <= before + len) || k == count_ - 1) {
                index = k;
                int64_t q = len > 0 ? ((target - before) << 15) / len : kFixedOne;
                p = (Fixed)(q < 0 ? 0 : q > kFixedOne ? kFixedOne : q);
                return;
            }
            before += len;
        }
    }

    bool parseNow(const ValueAttributes &given, bool set) {
        ValueAttributes attrs = given;
        parseCalcMode(attrs.calcMode);
        if (!set && !takeKeyPoints(attrs)) return false;
        if (keyPointTimes_) attrs.calcMode = calcMode == kCalcDiscrete ? "discrete" : "linear";
        if (set || !havePath_) {
            // A to-motion starts where the underlying motion has the element
            // (values_[0] is set from it in every frame) and replaces,
            // whatever additive says.
            if (!AnimatedValue::parse(attrs, set)) return false;
        } else {
            setMode = false;
            parseCalcMode(attrs.calcMode);
            if (!entriesFromPath()) return false;
            valuesForm = true;
            // Key times belong to the points of the path; a list of another
            // length (meant for keyPoints) is left out.
            ValueAttributes a = attrs;
            if (a.keyTimes) {
                int32_t n = 0;
                Fixed *times = parseNumberList(a.keyTimes, n);
                release(times);
                if (n != count_) a.keyTimes = nullptr;
            }
            if (!parseTiming(a)) return false;
        }
        return directions();
    }

    Point point(int32_t i) const {
        const AnimValue &v = values_[i < 0 ? 0 : i];
        return v.count >= 2 ? Point{v.items[0], v.items[1]} : Point{0, 0};
    }

    // The measured tangent, unless the curve stands still there (a control
    // point on its end point): then the way the curve goes just after (or,
    // at its end, came from just before).
    static bool curveDirection(const PathMeasure &m, Fixed p, Point pos, Point tangent,
                               Point &dir) {
        Point near, unused;
        constexpr Fixed kStep = kFixedOne / 256;
        bool after = p <= kFixedOne - kStep;
        if (!motionCurvePoint(m, after ? p + kStep : p - kStep, near, unused)) return false;
        int64_t dx = after ? (int64_t)near.x - pos.x : (int64_t)pos.x - near.x;
        int64_t dy = after ? (int64_t)near.y - pos.y : (int64_t)pos.y - near.y;
        Point chord;
        if (!unitVector(dx, dy, chord)) return false;
        // A measured tangent that points nowhere near the chord is the
        // measure's stand-in for a zero derivative.
        int64_t dot = ((int64_t)chord.x * tangent.x + (int64_t)chord.y * tangent.y) >> 15;
        dir = dot > kFixedHalf ? tangent : chord;
        return true;
    }

    bool addEntry(Point at, Fixed length, PathMeasure *measure, bool jump) {
        if (count_ >= kMaxEntries) {
            destroyMotionCurve(measure);
            return false;
        }
        if (count_ == capacity_) {
            int32_t grown = capacity_ ? capacity_ * 2 : 8;
            if (grown > kMaxEntries) grown = kMaxEntries;
            void *v = reallocate(values_, sizeof(AnimValue) * (size_t)grown);
            if (v) values_ = static_cast<AnimValue *>(v);
            void *e = v ? reallocate(entries_, sizeof(Entry) * (size_t)grown) : nullptr;
            if (e) entries_ = static_cast<Entry *>(e);
            if (!v || !e) {
                destroyMotionCurve(measure);
                return false;
            }
            capacity_ = grown;
        }
        AnimValue *value = new (&values_[count_]) AnimValue();
        entries_[count_] = {measure, jump, false, {0, 0}, false, {0, 0}};
        ++count_;
        if (!sizeValue(*value, 3)) return false;
        value->items[0] = at.x;
        value->items[1] = at.y;
        value->items[2] = length;
        return true;
    }

    bool entriesFromPath() {
        const PathStore &s = path_;
        if (s.commandCount == 0 || s.commands[0] != kPathMoveTo) return false;
        uint32_t next = 0;
        Point current = {0, 0}, start = {0, 0};
        bool afterMove = false;
        int64_t budget = kPieceBudget;
        for (uint32_t i = 0; i < s.commandCount; ++i) {
            uint8_t code = s.commands[i];
            int need = pathCommandPoints(code);
            if (next + (uint32_t)need > s.pointCount) return false;
            const Point *pts = s.points + next;
            next += (uint32_t)need;
            if (code == kPathMoveTo) {
                current = start = pts[0];
                if (count_ == 0) {
                    if (!addEntry(current, 0, nullptr, false)) return false;
                } else if (afterMove) {
                    // Consecutive movetos: only the last one counts.
                    values_[count_ - 1].items[0] = current.x;
                    values_[count_ - 1].items[1] = current.y;
                } else if (!addEntry(current, 0, nullptr, true)) {
                    return false;
                }
                afterMove = true;
                continue;
            }
            afterMove = false;
            if (code == kPathLineTo || code == kPathClose) {
                Point to = code == kPathClose ? start : pts[0];
                int64_t dx = (int64_t)to.x - current.x, dy = (int64_t)to.y - current.y;
                Fixed length =
                    dx > kFixedMax || dx < -kFixedMax || dy > kFixedMax || dy < -kFixedMax
                        ? kFixedMax
                        : vectorLength((Fixed)dx, (Fixed)dy);
                if (!addEntry(to, length, nullptr, false)) return false;
                current = to;
            } else if (code == kPathCubicTo || code == kPathQuadTo) {
                Point curve[4] = {current, pts[0], pts[1], need == 3 ? pts[2] : pts[1]};
                PathMeasure *m = measureMotionCurve(curve, need + 1, budget);
                if (!m) return false;
                current = pts[need - 1];
                if (!addEntry(current, motionCurveLength(*m), m, false)) return false;
            } else {
                return false;
            }
        }
        return count_ > 0;
    }

    // Where each entry ends heading, and the heading before each entry.
    bool directions() {
        if (!entries_) {
            entries_ =
                static_cast<Entry *>(allocate(sizeof(Entry) * (size_t)(count_ ? count_ : 1)));
            if (!entries_) return false;
            for (int32_t i = 0; i < count_; ++i)
                entries_[i] = {nullptr, false, false, {0, 0}, false, {0, 0}};
            capacity_ = count_;
        }
        for (int32_t i = 1; i < count_; ++i) {
            Entry &e = entries_[i];
            Point a = point(i - 1), b = point(i);
            if (e.measure) {
                Point pos, tangent;
                if (motionCurvePoint(*e.measure, kFixedOne, pos, tangent))
                    e.hasEndDirection =
                        curveDirection(*e.measure, kFixedOne, pos, tangent, e.endDirection);
            } else if (!e.jump) {
                e.hasEndDirection =
                    unitVector((int64_t)b.x - a.x, (int64_t)b.y - a.y, e.endDirection);
            }
            const Entry &before = entries_[i - 1];
            e.hasDirectionBefore = before.hasEndDirection || before.hasDirectionBefore;
            e.directionBefore =
                before.hasEndDirection ? before.endDirection : before.directionBefore;
        }
        return true;
    }

    const SineTable *sine_;
    uint8_t rotate_ = kRotateAngle;
    Fixed cos_ = kFixedOne;
    Fixed sin_ = 0;
    PathStore path_;
    bool havePath_ = false;
    bool usable_ = false;  // parsed: key times and entries are in place
    char *laterId_ = nullptr;
    Fixed *keyPoints_ = nullptr;
    int32_t keyPointCount_ = 0;
    Fixed *keyPointTimes_ = nullptr;  // null unless keyPoints are in force
    char *saved_[7] = {};             // the value texts, kept while laterId_ waits
    Entry *entries_ = nullptr;        // one per value; entry i leads from value i-1 to i
    int32_t capacity_ = 0;
};

}  // namespace

const PathStore *motionPathChild(XmlParser *parser, Engine *engine, char *&laterId) {
    if (!parser || !engine || !parser->hasChildElements() || !parser->enterChildren())
        return nullptr;
    const PathStore *found = nullptr;
    for (bool more = parser->positioned(); more && !found; more = parser->nextElement()) {
        if (!parser->tagName(engine->valueBuffer) ||
            !keywordEquals(engine->valueBuffer.c_str(), "mpath"))
            continue;
        AttributeNode *list = parser->attributes();
        for (AttributeNode *n = list; n; n = n->next) {
            if (n->id != kAttrXlinkHref) continue;
            char *text = attributeValue(parser, n, engine);
            if (!text) continue;
            const char *id = skipWhitespace(text);
            if (*id == '#') ++id;
            Element *e = *id ? findElement(engine, id, kFindAny) : nullptr;
            if (e && e->kind == kKindPath) {
                found = &static_cast<PathElement *>(e)->path;
            } else if (!e && *id) {
                release(laterId);
                laterId = copyText(id, std::strlen(id));
            }
        }
        XmlParser::releaseAttributes(list);
        break;  // the first mpath decides
    }
    parser->leaveChildren();
    return found;
}

AnimatedValue *newMotionValue(const MotionSource &source, const SineTable *sine) {
    if (!sine) return nullptr;
    MotionValue *v = new MotionValue(sine);
    if (v && !v->setSource(source)) {
        delete v;
        return nullptr;
    }
    return v;
}

}  // namespace tessel
