// Animated values: the from/to/by or values list of an animation, the key
// times and splines, and the arithmetic that turns a (fraction, iteration)
// pair into a value written into the target's storage.
//
// Every value is held as a vector of Fixed components (a number, a length's
// user value and written number, colour channels, point coordinates, a dash
// list, a view box) with a tag that must match for two values to be
// interpolated (the length unit, the path's command codes, a component
// count). Each value class only converts between text, its components and
// the target's storage; interpolation, addition and accumulation are shared.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "model/attributes.h"
#include "render/fixed.h"

namespace tessel {

class Element;
struct Engine;
class XmlParser;
struct AttributeNode;
class Timing;

enum CalcMode : uint8_t { kCalcDiscrete = 1, kCalcLinear = 2, kCalcPaced = 3, kCalcSpline = 4 };

struct AnimValue {
    Fixed *items = nullptr;  // components
    int32_t count = 0;
    uint8_t *commands = nullptr;  // path data only
    int32_t commandCount = 0;
    int32_t unit = 0;      // lengths: the LengthUnit
    char *text = nullptr;  // strings only
};

void clearValue(AnimValue &v);
// Allocates `count` components (and `commands` command bytes); false when
// memory runs out or the count is unreasonable.
bool sizeValue(AnimValue &v, int32_t count, int32_t commands = 0);
bool copyValue(AnimValue &to, const AnimValue &from);

// The text of the animation attributes a value reads (engine-independent
// copies, so tests can hand them in directly). Null when absent.
struct ValueAttributes {
    const char *calcMode = nullptr;
    const char *keyTimes = nullptr;
    const char *keySplines = nullptr;
    const char *values = nullptr;
    const char *from = nullptr;
    const char *to = nullptr;
    const char *by = nullptr;
};

class AnimatedValue {
public:
    TESSEL_PLATFORM_ALLOCATED
    virtual ~AnimatedValue();

    // Reads the attributes; `base` is the target's current value. False
    // drops the animation.
    virtual bool parse(const ValueAttributes &attrs, bool setMode);

    // Conversions the classes provide.
    virtual bool parseOne(const char *begin, const char *end, AnimValue &out) = 0;
    virtual bool read(const void *storage, AnimValue &out) = 0;
    virtual void write(void *storage, const AnimValue &value) = 0;
    // Distance between two values for paced timing; -1 when the class
    // spaces paced values evenly, -2 when it never writes in paced mode.
    virtual int64_t distance(const AnimValue &, const AnimValue &) { return -1; }
    // Values of this class are never interpolated (keywords, strings).
    virtual bool discreteOnly() const { return false; }
    // Paced turns into linear (dash arrays, view boxes).
    virtual bool pacedIsLinear() const { return false; }
    // Relative values are resolved again (lengths); reason as attributeChanged.
    virtual void refresh(Element *, Engine *, int32_t) {}
    // The target needs room for the largest value (point lists, paths).
    virtual bool reserve(void *, int32_t, int32_t) { return true; }
    // Called before each sample: values that name elements later in the
    // document find them here.
    virtual void settle(Engine *) {}
    // additive="sum": `value` becomes the sum of the underlying value and
    // itself; component by component here, a matrix product for
    // transforms. Values of different shapes replace.
    virtual void addUnderlying(const AnimValue &underlying, AnimValue &value);
    // The from value of an animation without one, from the saved base (the
    // base itself here; matrices give the numbers of their own kind).
    virtual bool fromBase(const AnimValue &base, AnimValue &out) { return copyValue(out, base); }

    // The value at (fraction, iteration) computed into `out`. `underlying`
    // is the value in the target before this animation writes (the base plus
    // what earlier animations of the attribute wrote).
    virtual bool compute(Fixed fraction, int32_t iteration, const AnimValue &underlying,
                         AnimValue &out);

    // The per-frame entry points: capture the base, restore it, and write
    // the value for a timing sample.
    bool saveBase(const void *storage);
    void restoreBase(void *storage);
    void applyAt(void *storage, Fixed fraction, int32_t iteration, bool additive, bool accumulate);

    int32_t valueCount() const { return count_; }
    const AnimValue &value(int32_t i) const { return values_[i]; }
    int32_t keyTimeCount() const { return keyTimeCount_; }
    Fixed keyTime(int32_t i) const { return keyTimes_[i]; }
    uint8_t calcMode = kCalcLinear;
    bool valuesForm = false;  // a values list (else from/to)
    bool toForm = false;      // to without from: starts from the underlying value
    bool byForm = false;      // by without from: adds to the underlying value
    bool setMode = false;

protected:
    void parseCalcMode(const char *text);
    // keyTimes, the key times themselves and keySplines, once the values
    // are known.
    bool parseTiming(const ValueAttributes &attrs);
    bool parseList(const char *text);
    bool makeKeyTimes();
    // Index i of the interval [key i-1, key i] holding `fraction` (discrete:
    // the value shown) and the progress inside it.
    void locate(Fixed fraction, int32_t &index, Fixed &progress) const;

    AnimValue *values_ = nullptr;
    int32_t count_ = 0;
    Fixed *keyTimes_ = nullptr;
    int32_t keyTimeCount_ = 0;
    Point *splines_ = nullptr;  // two control points per interval
    int32_t splineCount_ = 0;
    AnimValue base_;
    AnimValue scratch_;
    AnimValue under_;
    bool haveBase_ = false;
};

// The value class of a kind (and attribute, for the storage type); null
// when the kind has none here (transform and motion come separately).
AnimatedValue *newAnimatedValue(ValueKind kind, AttributeId attribute);

// y of the cubic from (0,0) through p1, p2 to (1,1) where x = progress.
Fixed solveSpline(Point p1, Point p2, Fixed progress);

}  // namespace tessel
