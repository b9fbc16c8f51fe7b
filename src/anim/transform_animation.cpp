// animateTransform values: the numbers of one transform type, interpolated
// and accumulated like any other value, then turned into a matrix.
#include <new>

#include "anim/matrix_values.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

// Items run row by row, a c e then b d f, not in the a b c d e f order of the SVG matrix()
// notation; matrixValue writes the same order, so the two must change together. A value that does
// not hold six items reads as the identity.
Matrix matrixOf(const AnimValue &v) {
    if (v.count != 6 || !v.items) return kIdentityMatrix;
    return {v.items[0], v.items[1], v.items[2], v.items[3], v.items[4], v.items[5]};
}

bool matrixValue(const Matrix &m, AnimValue &out) {
    if (!sizeValue(out, 6)) return false;
    Fixed *c = out.items;
    c[0] = m.a;
    c[1] = m.c;
    c[2] = m.e;
    c[3] = m.b;
    c[4] = m.d;
    c[5] = m.f;
    out.unit = kMatrixUnit;
    return true;
}

bool MatrixValue::read(const void *storage, AnimValue &out) {
    return matrixValue(*static_cast<const Matrix *>(storage), out);
}

// Composes instead of adding item by item, since the sum of two matrices is not the effect of
// both. When either side is not in matrix form, value stays as it is and replaces what lies under
// it.
void MatrixValue::addUnderlying(const AnimValue &underlying, AnimValue &value) {
    if (underlying.unit != kMatrixUnit || value.unit != kMatrixUnit) return;
    Matrix m = matrixOf(value), under = matrixOf(underlying), sum;
    // The animation's matrix applies first, then what lies under it.
    multiply(m, under, sum);
    matrixValue(sum, value);
}

int transformTypeOf(const char *text) {
    if (!text) return 0;
    const char *t = skipWhitespace(text);
    if (keywordEquals(t, "translate")) return kTransformTranslate;
    if (keywordEquals(t, "scale")) return kTransformScale;
    if (keywordEquals(t, "rotate")) return kTransformRotate;
    if (keywordEquals(t, "skewX")) return kTransformSkewX;
    if (keywordEquals(t, "skewY")) return kTransformSkewY;
    return 0;
}

namespace {

// Gives b - a, taken in 64 bits because two Fixed values of opposite sign can differ by more than
// a Fixed holds.
Fixed clampDifference(Fixed a, Fixed b) {
    int64_t d = (int64_t)b - a;
    if (d > kFixedMax) return kFixedMax;
    if (d < -kFixedMax) return -kFixedMax;
    return (Fixed)d;
}

class TransformValue final : public MatrixValue {
public:
    TransformValue(int type, const SineTable *sine) : type_(type), sine_(sine) {}

    // translate tx [ty]; scale sx [sy]; rotate angle [cx cy]; skew angle.
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        // One slot more than the longest form needs, so a fourth number makes the count 4 and the
        // value is rejected instead of cut short.
        Fixed n[4];
        int count = parseNumberArrayRange(b, e, n, 4);
        int most = type_ == kTransformRotate ? 3 : type_ <= kTransformScale ? 2 : 1;
        if (count < 1 || count > most || !sizeValue(out, components())) return false;
        out.unit = 0;
        out.items[0] = n[0];
        switch (type_) {
            case kTransformTranslate: out.items[1] = count > 1 ? n[1] : 0; break;
            // A lone scale number serves both axes, so "2" becomes 2, 2, while a lone translate
            // number "5" becomes 5, 0.
            case kTransformScale: out.items[1] = count > 1 ? n[1] : n[0]; break;
            case kTransformRotate:
                out.items[1] = count > 1 ? n[1] : 0;
                out.items[2] = count > 2 ? n[2] : 0;
                break;
            default: break;
        }
        return true;
    }

    void write(void *storage, const AnimValue &v) override {
        Matrix &slot = *static_cast<Matrix *>(storage);
        // Two forms arrive here: matrices from compute or a saved base, and the bare numbers of
        // the type, which applyAt passes straight from the parsed list in set mode. A count that
        // fits neither form leaves the slot untouched.
        if (v.unit == kMatrixUnit) {
            if (v.count == 6) slot = matrixOf(v);
            return;
        }
        if (v.count == components()) slot = build(v.items);
    }

    // Translations and scales are as far apart as their vectors, angles by
    // their difference (a centre that moves does not count).
    int64_t distance(const AnimValue &a, const AnimValue &b) override {
        // A negative result tells makeKeyTimes that there is no distance, and it then spaces the
        // whole list evenly.
        if (a.count != b.count || a.count < 1) return -1;
        if (type_ == kTransformTranslate || type_ == kTransformScale)
            return vectorLength(clampDifference(a.items[0], b.items[0]),
                                clampDifference(a.items[1], b.items[1]));
        int64_t d = (int64_t)b.items[0] - a.items[0];
        return d < 0 ? -d : d;
    }

    // Without from: the translation or the scale the target has now; a
    // rotation or a skew starts from 0 degrees.
    bool fromBase(const AnimValue &base, AnimValue &out) override {
        if (!sizeValue(out, components())) return false;
        Matrix m = matrixOf(base);
        out.unit = 0;
        for (int32_t i = 0; i < out.count; ++i) out.items[i] = 0;
        if (type_ == kTransformTranslate) {
            out.items[0] = m.e;
            out.items[1] = m.f;
        } else if (type_ == kTransformScale) {
            out.items[0] = m.a;
            out.items[1] = m.d;
        }
        return true;
    }

    // Interpolation and accumulation work on the numbers of the type, and the matrix is built
    // last. Halfway from rotate 0 to rotate 180 this gives a turn of 90 degrees, where averaging
    // the two matrices would collapse the shape to a point.
    bool compute(Fixed fraction, int32_t iteration, const AnimValue &underlying,
                 AnimValue &out) override {
        // A to-animation runs from the numbers of the type read out of the
        // underlying matrix (kept as the from value); like any to-animation
        // it replaces, whatever additive says.
        if (toForm && !fromBase(underlying, values_[0])) return false;
        // For a to-animation values_[0] stands in for the underlying value: the six matrix items
        // would not match the shape of the parsed to value, and nothing could be interpolated.
        if (!AnimatedValue::compute(fraction, iteration, toForm ? values_[0] : underlying, out))
            return false;
        if (out.count != components()) return false;
        // build reads up to three numbers, so they are copied to a padded array before matrixValue
        // resizes and overwrites out.
        Fixed n[3] = {out.items[0], 0, 0};
        for (int32_t i = 1; i < out.count; ++i) n[i] = out.items[i];
        return matrixValue(build(n), out);
    }

private:
    // The comparison with kTransformScale relies on translate and scale being the lowest type
    // codes; parseOne does the same.
    int32_t components() const {
        return type_ == kTransformRotate ? 3 : type_ <= kTransformScale ? 2 : 1;
    }

    Matrix build(const Fixed *n) const {
        Matrix m = kIdentityMatrix;
        switch (type_) {
            case kTransformTranslate:
                m.e = n[0];
                m.f = n[1];
                break;
            case kTransformScale:
                m.a = n[0];
                m.d = n[1];
                break;
            case kTransformRotate: {
                Fixed s = sinDeg(*sine_, n[0]), c = cosDeg(*sine_, n[0]);
                Matrix r = {c, wrapNeg(s), 0, s, c, 0};
                Matrix toOrigin = {kFixedOne, 0, wrapNeg(n[1]), 0, kFixedOne, wrapNeg(n[2])};
                Matrix back = {kFixedOne, 0, n[1], 0, kFixedOne, n[2]};
                // multiply applies its first argument first: move the centre to the origin, turn,
                // move back. With centre (10, 0) the point (10, 0) goes to (0, 0), stays there
                // through the turn and returns to (10, 0). The second call passes m as both input
                // and result.
                multiply(toOrigin, r, m);
                multiply(m, back, m);
                break;
            }
            case kTransformSkewX:
            case kTransformSkewY: {
                // A skew adds tan(angle) times the other coordinate: c feeds y into x for skewX, b
                // feeds x into y for skewY.
                Fixed tangent = fixedDiv(sinDeg(*sine_, n[0]), cosDeg(*sine_, n[0]));
                if (type_ == kTransformSkewX)
                    m.c = tangent;
                else
                    m.b = tangent;
                break;
            }
            default: break;
        }
        return m;
    }

    int type_;
    const SineTable *sine_;
};

}  // namespace

// The caller owns the result. The sine table is kept by pointer, so it has to outlive the object.
// The range check relies on the type codes running without a gap from translate to skewY.
AnimatedValue *newTransformValue(int type, const SineTable *sine) {
    if (type < kTransformTranslate || type > kTransformSkewY || !sine) return nullptr;
    return new TransformValue(type, sine);
}

}  // namespace tessel
