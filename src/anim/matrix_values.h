// The value classes whose values are matrices: animateTransform writes the
// target's transform, animateMotion its motion matrix (applied outside the
// transform). Both interpolate the numbers of their values (translations,
// scales, angles, centres; points along a path) and build the matrix from the
// result, so a half-way rotation is a rotation by half the angle, never a
// blend of two matrices.
//
// In storage and as the underlying value a matrix is an AnimValue of six
// components [a c e b d f] tagged kMatrixUnit; additive="sum" multiplies the
// animation's matrix in front of the underlying one (the animation's
// transform applies first, as a transform appended on the right).
#pragma once

#include <cstdint>

#include "anim/value.h"
#include "render/fixed.h"

namespace tessel {

class PathStore;
class XmlParser;
struct Engine;

constexpr int32_t kMatrixUnit = 0x4d54;

// Transform types, as animateTransform's type attribute names them.
enum TransformType : uint8_t {
    kTransformTranslate = 1,
    kTransformScale = 2,
    kTransformRotate = 3,
    kTransformSkewX = 4,
    kTransformSkewY = 5,
};

// The type of a type attribute's text; 0 when missing or unknown.
int transformTypeOf(const char *text);

// An animateTransform value of `type` (non-zero), with whole-degree trig from
// `sine`; null when memory runs out.
AnimatedValue *newTransformValue(int type, const SineTable *sine);

// Where an animateMotion's positions come from, besides values/from/to/by.
struct MotionSource {
    const char *path = nullptr;        // the path attribute
    const PathStore *mpath = nullptr;  // an mpath child's path (wins over path)
    const char *rotate = nullptr;      // auto, auto-reverse or an angle
    // An mpath's id not built yet: looked up at the first sample, when the
    // whole document is there; the motion shows nothing until then.
    const char *laterPath = nullptr;
    // Fractions of the path's length, one per key time (linear, spline and
    // discrete; paced motion ignores them).
    const char *keyPoints = nullptr;
};

// An animateMotion value; null when memory runs out or `rotate` is neither
// a keyword nor a number.
AnimatedValue *newMotionValue(const MotionSource &source, const SineTable *sine);

// The path an animateMotion's first mpath child names (xlink:href, found
// among the elements built so far), or null; `laterId` receives a copy of
// the id (release()) when nothing of that id is built yet. The parser is
// positioned on the animateMotion and stays there.
const PathStore *motionPathChild(XmlParser *parser, Engine *engine, char *&laterId);

// The matrix of a six-component matrix value.
Matrix matrixOf(const AnimValue &value);
// `m` as a six-component matrix value; false when memory runs out.
bool matrixValue(const Matrix &m, AnimValue &out);

// What both classes share: the storage is a Matrix, read as a matrix value,
// and the sum with the underlying value is a matrix product.
class MatrixValue : public AnimatedValue {
public:
    bool read(const void *storage, AnimValue &out) override;
    void addUnderlying(const AnimValue &underlying, AnimValue &value) override;
};

}  // namespace tessel
