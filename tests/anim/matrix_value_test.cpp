// animateTransform and animateMotion in a built tree, at exact document
// times: the matrix each type and calcMode gives, additive and accumulating
// transforms over the element's own, motion along lines and curves (paced by
// length, or a segment per interval), rotate auto / auto-reverse / angle,
// mpath, and how motion and transform combine.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anim/animations.h"
#include "model/attributes.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/tree.h"
#include "xml/xml.h"

#include "animated_tree.h"

namespace tessel {
namespace {

// Used to turn degrees into radians, since the tests write angles in degrees, as SVG does, while
// the standard trigonometric functions take radians.
constexpr double kPi = 3.14159265358979323846;


// A matrix in SVG's order (a b c d e f), in user units.
struct M {
    // A point (x, y) maps to (a*x + c*y + e, b*x + d*y + f): a and b are the image of the x axis,
    // c and d that of the y axis, e and f the offset. Fields are doubles, so expected values are
    // worked out apart from the engine's fixed-point arithmetic.
    double a, b, c, d, e, f;
};

M identity() { return {1, 0, 0, 1, 0, 0}; }
M translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
M scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
// A rotation about (cx, cy) is a move of the centre to the origin, a turn and a move back, folded
// into one matrix. For 90 degrees about (10, 10), c is 0 and s is 1, so the offset is (20, 0) and
// the point (10, 10) maps to itself. With the default centre both offsets are zero.
M rotate(double deg, double cx = 0, double cy = 0) {
    double r = deg * kPi / 180, c = std::cos(r), s = std::sin(r);
    return {c, s, -s, c, cx - c * cx + s * cy, cy - s * cx - c * cy};
}
// The tangent goes into c, so x shifts in proportion to y: at 20 degrees a point with y = 100
// moves about 36.4 along x. skewY puts it into b instead, which shifts y in proportion to x.
M skewX(double deg) { return {1, 0, std::tan(deg * kPi / 180), 1, 0, 0}; }
M skewY(double deg) { return {1, std::tan(deg * kPi / 180), 0, 1, 0, 0}; }
// SVG's product: `n` applies first.
M times(const M &m, const M &n) {
    // The offset of `n` passes through the linear part of `m` before the offset of `m` is added,
    // so order matters: translate(50, 0) times scale(2, 2) has e = 50, while the reverse order has
    // e = 100.
    return {m.a * n.a + m.c * n.b, m.b * n.a + m.d * n.b,       m.a * n.c + m.c * n.d,
            m.b * n.c + m.d * n.d, m.a * n.e + m.c * n.f + m.e, m.b * n.e + m.d * n.f + m.f};
}

// Compares field by field with non-fatal checks, so one wrong matrix reports each field that is
// off. `what` should name the case and time, because these lines are shared by many samples.
void expectMatrix(const Matrix &got, const M &want, double tolerance, const std::string &what) {
    // The engine's matrix fields count in steps of 1/32768, so 1.0 is stored as 32768. Dividing
    // brings them to the plain units of `M`, offsets included.
    const double k = 32768.0;
    EXPECT_NEAR(got.a / k, want.a, tolerance) << what << " (a)";
    EXPECT_NEAR(got.b / k, want.b, tolerance) << what << " (b)";
    EXPECT_NEAR(got.c / k, want.c, tolerance) << what << " (c)";
    EXPECT_NEAR(got.d / k, want.d, tolerance) << what << " (d)";
    // Offsets are in user units and run into the hundreds here, while the linear fields mostly
    // stay near 1, so they get twenty times the room: a tolerance of 2e-3 becomes 0.04 units.
    EXPECT_NEAR(got.e / k, want.e, 20 * tolerance) << what << " (e)";
    EXPECT_NEAR(got.f / k, want.f, 20 * tolerance) << what << " (f)";
}

struct Sample {
    // Document time, not time within a repetition. Samples need not ascend: one case asks for 3000
    // and then 500, which also checks that seeking backwards gives the right matrix.
    int64_t ms;
    M matrix;  // the element's own matrix: its transform, then its motion
};

struct Case {
    const char *name;
    const char *body;  // the element is #e
    // Taken in the order listed, on one and the same tree, so each sample also starts from the
    // state the one before it left.
    std::vector<Sample> samples;
};

// Builds a fresh tree for each case, then seeks it to each sample's time and compares the matrix
// of #e. A failed ASSERT here returns from this function only: the remaining cases of the call are
// skipped, but the calling test goes on with whatever follows.
void runCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        AnimatedTree doc(c.body);
        ASSERT_NE(doc.root, nullptr) << c.name;
        Element *e = doc.find("e");
        ASSERT_NE(e, nullptr) << c.name;
        // Without this, a dropped animation could go unnoticed wherever the expected matrix is the
        // identity or the element's own transform.
        ASSERT_GT(doc.animationCount("e"), 0) << c.name;
        for (const Sample &s : c.samples) {
            // The seek must come before ownMatrix() is read, as the matrix reflects the time the
            // document was last moved to.
            doc.at(s.ms);
            expectMatrix(e->ownMatrix(), s.matrix, 2e-3,
                         std::string(c.name) + " at " + std::to_string(s.ms) + " ms");
        }
    }
}

// Samples inside the duration check the interpolation, those past its end check the fill. A
// quarter into the 4 s translation, x is 20 + 160/4 = 60 and y is 20 + 240/4 = 80; at 5 s the
// frozen end value holds. Without a freeze, the element falls back to its own transform, or to the
// identity if it has none.
TEST(TransformAnimation, EachTypeAndModeAtExactTimes) {
    // The numbers of a transform are interpolated, not its matrices: halfway from '0 0 0' to '90
    // 100 40' is 45 degrees about (50, 20). A missing second number means 0 for translate but a
    // copy of the first for scale. Key times stretch intervals: at 400 ms of 1 s the first
    // interval, which ends at 0.8, is half done, giving 50. Pacing a rotation measures the angles
    // alone: at 600 ms of 4 s the fraction 0.15 is three quarters of the first 0.2, hence 22.5
    // degrees.
    runCases({
        {"translate from/to",
         "<rect id='e'><animateTransform attributeName='transform' type='translate' "
         "from='20 20' to='180 260' dur='4s' fill='freeze'/></rect>",
         {{0, translate(20, 20)},
          {1000, translate(60, 80)},
          {3000, translate(140, 200)},
          {5000, translate(180, 260)}}},
        {"translate without ty moves along x",
         "<rect id='e'><animateTransform attributeName='transform' type='translate' "
         "from='0' to='100' dur='2s'/></rect>",
         {{500, translate(25, 0)}, {2500, identity()}}},
        {"scale without sy stays uniform",
         "<rect id='e'><animateTransform attributeName='transform' type='scale' from='1' "
         "to='2' dur='2s' fill='freeze'/></rect>",
         {{500, scale(1.25, 1.25)}, {1000, scale(1.5, 1.5)}, {3000, scale(2, 2)}}},
        {"scale sx sy",
         "<rect id='e'><animateTransform attributeName='transform' type='scale' from='1 1' "
         "to='8 6' dur='2s'/></rect>",
         {{1000, scale(4.5, 3.5)}}},
        {"rotate about a centre, fractions of a degree",
         "<rect id='e'><animateTransform attributeName='transform' type='rotate' "
         "from='0 10 10' to='91.8 10 10' dur='2s' fill='freeze'/></rect>",
         {{0, identity()}, {1000, rotate(45.9, 10, 10)}, {2000, rotate(91.8, 10, 10)}}},
        {"rotate centre moves with the angle",
         "<rect id='e'><animateTransform attributeName='transform' type='rotate' "
         "from='0 0 0' to='90 100 40' dur='2s'/></rect>",
         {{1000, rotate(45, 50, 20)}}},
        {"skewX",
         "<rect id='e'><animateTransform attributeName='transform' type='skewX' from='0' "
         "to='40' dur='2s' fill='freeze'/></rect>",
         {{500, skewX(10)}, {1000, skewX(20)}, {1500, skewX(30)}, {3000, skewX(40)}}},
        {"skewY",
         "<rect id='e'><animateTransform attributeName='transform' type='skewY' from='-30' "
         "to='30' dur='2s'/></rect>",
         {{0, skewY(-30)}, {1500, skewY(15)}}},
        {"values, discrete",
         "<rect id='e'><animateTransform attributeName='transform' type='translate' "
         "values='0 0;10 0;10 10' calcMode='discrete' dur='3s'/></rect>",
         {{500, identity()}, {1500, translate(10, 0)}, {2999, translate(10, 10)}}},
        {"values, linear with key times",
         "<rect id='e'><animateTransform attributeName='transform' type='translate' "
         "values='0 0;100 0;100 100' keyTimes='0;0.8;1' dur='1s'/></rect>",
         {{400, translate(50, 0)}, {900, translate(100, 50)}}},
        {"paced rotation follows the angles",
         "<rect id='e'><animateTransform attributeName='transform' type='rotate' "
         "values='0 120 160;30 120 160;150 120 160' calcMode='paced' dur='4s'/></rect>",
         // Key times 0, 0.2, 1: 112.5 degrees at 3 s (evenly spaced would give 90).
         {{600, rotate(22.5, 120, 160)}, {3000, rotate(112.5, 120, 160)}}},
        {"paced translation by distance",
         "<rect id='e'><animateTransform attributeName='transform' type='translate' "
         "values='0 0;30 40;30 50' calcMode='paced' dur='6s'/></rect>",
         // Distances 50 and 10: key times 0, 5/6, 1.
         {{2500, translate(15, 20)}, {5500, translate(30, 45)}}},
        {"spline",
         "<rect id='e'><animateTransform attributeName='transform' type='translate' "
         "values='0 0;100 0' calcMode='spline' keySplines='0 0 1 1' dur='2s'/></rect>",
         {{1000, translate(50, 0)}}},
        {"by without from starts at the identity",
         "<rect id='e'><animateTransform attributeName='transform' type='translate' by='5 5' "
         "dur='2s' fill='freeze'/></rect>",
         {{1000, translate(2.5, 2.5)}, {2000, translate(5, 5)}}},
        {"from and by",
         "<rect id='e'><animateTransform attributeName='transform' type='scale' from='2' "
         "by='2' dur='2s'/></rect>",
         {{1000, scale(3, 3)}}},
        {"to without from starts at the element's translation",
         "<rect id='e' transform='translate(10,20)'><animateTransform "
         "attributeName='transform' type='translate' to='110 20' dur='2s'/></rect>",
         {{0, translate(10, 20)}, {1000, translate(60, 20)}, {2500, translate(10, 20)}}},
    });
}

TEST(TransformAnimation, AdditiveAndAccumulate) {
    // The matrix of transform='translate(20,40)', which most of these elements carry. It stays
    // leftmost in the products below because the element's own transform is applied last to a
    // point.
    M attr = translate(20, 40);
    // In the two-sum case at 1 s the x offset is 20 + 50 = 70; with the two animations swapped it
    // would be 20 + 2*50 = 120, so the sample pins the order. A replacing animation discards
    // everything beneath it, the element's own transform included. Accumulation adds the end value
    // once per finished repetition: at 2.5 s the rotation is 2*90 + 45 = 225 degrees, and it
    // freezes at 3*90 = 270.
    runCases({
        {"replace replaces the element's transform, remove gives it back",
         "<rect id='e' transform='translate(20,40)'><animateTransform "
         "attributeName='transform' type='scale' from='1' to='3' dur='2s'/></rect>",
         {{0, identity()}, {1000, scale(2, 2)}, {2000, attr}}},
        {"sums apply after the element's transform, in document order",
         "<rect id='e' transform='translate(20,40)'>"
         "<animateTransform attributeName='transform' type='translate' from='0 0' to='100 0' "
         "additive='sum' dur='2s' fill='freeze'/>"
         "<animateTransform attributeName='transform' type='scale' from='1' to='3' "
         "additive='sum' dur='2s' fill='freeze'/></rect>",
         // Points are scaled, then translated by the animation, then by the
         // element's own transform.
         {{1000, times(attr, times(translate(50, 0), scale(2, 2)))},
          {3000, times(attr, times(translate(100, 0), scale(3, 3)))},
          {500, times(attr, times(translate(25, 0), scale(1.5, 1.5)))}}},
        {"a replacing animation after a sum overrides it",
         "<rect id='e' transform='translate(20,40)'>"
         "<animateTransform attributeName='transform' type='translate' from='0 0' to='100 0' "
         "additive='sum' dur='2s'/>"
         "<animateTransform attributeName='transform' type='rotate' from='0' to='90' "
         "dur='2s'/></rect>",
         {{1000, rotate(45)}}},
        {"a to-animation replaces whatever additive says",
         "<rect id='e' transform='translate(10,20)'><animateTransform "
         "attributeName='transform' type='translate' to='110 20' additive='sum' dur='2s' "
         "fill='freeze'/></rect>",
         {{1000, translate(60, 20)}, {3000, translate(110, 20)}}},
        {"accumulated rotation",
         "<rect id='e'><animateTransform attributeName='transform' type='rotate' from='0' "
         "to='90' accumulate='sum' repeatCount='3' dur='1s' fill='freeze'/></rect>",
         {{500, rotate(45)}, {1500, rotate(135)}, {2500, rotate(225)}, {4000, rotate(270)}}},
        {"accumulated translation on top of the element's transform",
         "<rect id='e' transform='translate(20,40)'><animateTransform "
         "attributeName='transform' type='translate' from='0 0' to='10 0' additive='sum' "
         "accumulate='sum' repeatCount='2' dur='1s' fill='freeze'/></rect>",
         {{1500, times(attr, translate(15, 0))}, {3000, times(attr, translate(20, 0))}}},
    });
}

TEST(TransformAnimation, UnusableAnimationsAreDropped) {
    // In turn: no type, an unknown type, three numbers for a translation, two for a skew, a path
    // that does not start with a move, an unknown rotate keyword, and motion values that lack a y.
    // Each has valid timing, so the drop comes from the value named.
    const char *bodies[] = {
        "<rect id='e'><animateTransform attributeName='transform' from='0' to='10' "
        "dur='1s'/></rect>",
        "<rect id='e'><animateTransform attributeName='transform' type='shear' from='0' "
        "to='10' dur='1s'/></rect>",
        "<rect id='e'><animateTransform attributeName='transform' type='translate' "
        "from='1 2 3' to='4 5 6' dur='1s'/></rect>",
        "<rect id='e'><animateTransform attributeName='transform' type='skewX' "
        "from='0 1' to='10' dur='1s'/></rect>",
        "<rect id='e'><animateMotion path='L10,10' dur='1s'/></rect>",
        "<rect id='e'><animateMotion path='M0,0 L10,10' rotate='sideways' dur='1s'/></rect>",
        "<rect id='e'><animateMotion values='1;2' dur='1s'/></rect>",
    };
    // A bad animation costs only itself: the document must still load with its rectangle, and the
    // animation count of #e must be zero, rather than the animation running with a made-up value.
    for (const char *body : bodies) {
        AnimatedTree doc(body);
        ASSERT_NE(doc.root, nullptr) << body;
        EXPECT_EQ(doc.animationCount("e"), 0) << body;
    }
}

// The element's own matrix with only a motion: rotation, then the position.
M motion(double x, double y, double deg = 0) {
    M m = deg == 0 ? identity() : rotate(deg);
    // Overwriting the offset equals translate(x, y) times rotate(deg), as a rotation about the
    // origin has none of its own. The element therefore turns about the point that travels, and
    // the angle does not disturb the position.
    m.e = x;
    m.f = y;
    return m;
}
// Gives the rotation for a direction vector without going through an angle: the normalised dx and
// dy are its cosine and sine. A direction of (0, 1) yields a quarter turn. The vector must not be
// zero, or the division has no meaning.
M heading(double x, double y, double dx, double dy) {
    double l = std::sqrt(dx * dx + dy * dy);
    return {dx / l, dy / l, -dy / l, dx / l, x, y};
}

// Motion is paced when no calcMode is given, so position follows the distance covered: the first
// path is 40 long, and at half time the element is 20 along it. In linear mode the same path has
// two intervals of 2 s each whatever their lengths, so at 1 s it is at 15.
TEST(MotionAnimation, PositionsAndHeadings) {
    // The expected points follow from the lengths. The closed triangle is 120 long over 12 s, so
    // 9.5 s is 95 along, halfway down the closing side at (20, 15). The jump between subpaths adds
    // no length: 1.5 s of 2 s is 15 of 20, or 5 into the second line. The cubic's midpoint has y =
    // (160 + 3*20 + 3*20 + 160)/8 = 55. In the three-sided path of length 440, 1.5 s is 165 along,
    // 45 down the second side.
    runCases({
        {"paced by length over two lines",
         "<rect id='e'><animateMotion path='M0,0 L30,0 L30,10' dur='4s' fill='freeze'/></rect>",
         // Key times 0, 0.75, 1: the half is two thirds along the first line.
         {{0, motion(0, 0)},
          {2000, motion(20, 0)},
          {3000, motion(30, 0)},
          {3500, motion(30, 5)},
          {5000, motion(30, 10)}}},
        {"linear: a segment per interval",
         "<rect id='e'><animateMotion path='M0,0 L30,0 L30,10' calcMode='linear' dur='4s'/>"
         "</rect>",
         {{1000, motion(15, 0)}, {2000, motion(30, 0)}, {3000, motion(30, 5)}}},
        {"discrete: the points in turn",
         "<rect id='e'><animateMotion path='M0,0 L30,0 L30,10' calcMode='discrete' dur='3s'/>"
         "</rect>",
         {{500, motion(0, 0)}, {1500, motion(30, 0)}, {2500, motion(30, 10)}}},
        {"a symmetric cubic is at its apex half way",
         "<rect id='e'><animateMotion path='M20,160 C20,20 220,20 220,160' dur='4s' "
         "fill='freeze'/></rect>",
         {{2000, motion(120, 55)}, {4000, motion(220, 160)}}},
        {"a quadratic and a line, paced together",
         "<rect id='e'><animateMotion path='M0,0 Q50,0 100,0 L100,100' dur='2s'/></rect>",
         {{500, motion(50, 0)}, {1500, motion(100, 50)}}},
        {"a jump to a second subpath takes no time",
         "<rect id='e'><animateMotion path='M0,0 L10,0 M100,0 L110,0' dur='2s'/></rect>",
         {{500, motion(5, 0)}, {1500, motion(105, 0)}}},
        {"close goes back to the start",
         "<rect id='e'><animateMotion path='M0,0 L40,0 L40,30 Z' dur='12s'/></rect>",
         // Lengths 40, 30, 50.
         {{4000, motion(40, 0)}, {9500, motion(20, 15)}}},
        {"values, paced by distance",
         "<rect id='e'><animateMotion values='0,0;30,40;30,50' dur='6s'/></rect>",
         {{2500, motion(15, 20)}, {5500, motion(30, 45)}}},
        {"from/to",
         "<rect id='e'><animateMotion from='20,20' to='180,20' dur='2s' fill='freeze'/></rect>",
         {{1000, motion(100, 20)}, {3000, motion(180, 20)}}},
        {"to alone starts where the element is and replaces",
         "<rect id='e'><animateMotion from='10,0' to='10,0' dur='1s' fill='freeze'/>"
         "<animateMotion to='30,40' additive='sum' dur='2s'/></rect>",
         {{1000, motion(20, 20)}}},
        {"by alone",
         "<rect id='e'><animateMotion by='10,20' dur='2s'/></rect>",
         {{1000, motion(5, 10)}}},
        {"accumulate adds the end point per repetition",
         "<rect id='e'><animateMotion path='M0,0 L40,20' accumulate='sum' repeatCount='4' "
         "dur='1s' fill='freeze'/></rect>",
         {{500, motion(20, 10)},
          {1500, motion(60, 30)},
          {3500, motion(140, 70)},
          {5000, motion(160, 80)}}},
        {"rotate auto down a vertical line: a quarter turn",
         "<rect id='e'><animateMotion path='M10,0 L10,100' rotate='auto' dur='1s'/></rect>",
         {{500, motion(10, 50, 90)}}},
        {"rotate auto-reverse: the opposite way",
         "<rect id='e'><animateMotion path='M10,0 L10,100' rotate='auto-reverse' dur='1s'/>"
         "</rect>",
         {{500, motion(10, 50, 270)}}},
        {"rotate auto follows each segment, frozen on the last",
         "<rect id='e'><animateMotion path='M60,60 L180,60 L180,260 L60,260' rotate='auto' "
         "dur='4s' fill='freeze'/></rect>",
         {{500, motion(115, 60)},
          {1500, motion(180, 105, 90)},
          {3500, motion(115, 260, 180)},
          {5000, motion(60, 260, 180)}}},
        {"rotate auto along a curve: its tangent",
         "<rect id='e'><animateMotion path='M0,0 C0,-50 100,-50 100,0' rotate='auto' "
         "dur='2s'/></rect>",
         {{0, motion(0, 0, 270)}, {1000, heading(50, -37.5, 1, 0)}}},
        {"a fixed angle, also in discrete mode",
         "<rect id='e'><animateMotion path='M0,0 L30,0' rotate='30' calcMode='discrete' "
         "dur='2s'/></rect>",
         {{500, motion(0, 0, 30)}, {1500, motion(30, 0, 30)}}},
        {"auto does not turn in discrete mode",
         "<rect id='e'><animateMotion path='M0,0 L0,30' rotate='auto' calcMode='discrete' "
         "dur='2s'/></rect>",
         {{1500, motion(0, 30)}}},
        {"mpath names the path",
         "<path id='p' d='M0,0 L30,0 L30,10'/>"
         "<rect id='e'><animateMotion dur='4s' path='M0,0 L1,1'><mpath xlink:href='#p'/>"
         "</animateMotion></rect>",
         {{2000, motion(20, 0)}}},
        {"mpath names a path further on",
         "<rect id='e'><animateMotion dur='4s'><mpath xlink:href='#p'/></animateMotion></rect>"
         "<path id='p' d='M0,0 L30,0 L30,10'/>",
         {{2000, motion(20, 0)}, {3500, motion(30, 5)}}},
        {"mpath naming no path leaves the path attribute",
         "<rect id='e'><animateMotion dur='2s' path='M0,0 L10,0'><mpath xlink:href='#r'/>"
         "</animateMotion></rect><rect id='r'/>",
         {{1000, motion(5, 0)}}},
    });
}

// Key points say how far along the whole path the element is at each key time, so segment
// boundaries no longer coincide with intervals. On the 100-long line, 1 s of 4 s is halfway from 0
// to 0.8, giving 40, and 3 s is halfway from 0.8 to 1, giving 90.
TEST(MotionAnimation, KeyPointsAreFractionsOfTheLength) {
    // On the path of length 40, key point 0.75 lands exactly on the corner at (30, 0), where the
    // heading is still that of the segment just finished; at 0.875 the element is 5 into the
    // second segment and turned by 90 degrees. The last case gives no calcMode, so it is paced,
    // and 1 s of 4 s yields 25 instead of the 40 that its key points would give.
    runCases({
        {"on one line",
         "<rect id='e'><animateMotion path='M0,0 L100,0' keyPoints='0;0.8;1' keyTimes='0;0.5;1' "
         "calcMode='linear' dur='4s' fill='freeze'/></rect>",
         {{1000, motion(40, 0)},
          {2000, motion(80, 0)},
          {3000, motion(90, 0)},
          {5000, motion(100, 0)}}},
        {"across segments of different lengths",
         "<rect id='e'><animateMotion path='M0,0 L30,0 L30,10' keyPoints='0;0.5;1' "
         "keyTimes='0;0.5;1' calcMode='linear' rotate='auto' dur='2s'/></rect>",
         {{500, motion(10, 0)}, {1500, motion(30, 0)}, {1750, motion(30, 5, 90)}}},
        {"discrete: the key points in turn",
         "<rect id='e'><animateMotion path='M0,0 L100,0' keyPoints='0;1;0.5' "
         "keyTimes='0;0.5;0.75' calcMode='discrete' dur='1s'/></rect>",
         {{300, motion(0, 0)}, {600, motion(100, 0)}, {800, motion(50, 0)}}},
        {"along values",
         "<rect id='e'><animateMotion values='0,0;10,0;10,30' keyPoints='0;1' keyTimes='0;1' "
         "calcMode='linear' dur='4s'/></rect>",
         {{1000, motion(10, 0)}, {3000, motion(10, 20)}}},
        {"paced motion ignores them",
         "<rect id='e'><animateMotion path='M0,0 L100,0' keyPoints='0;0.8;1' "
         "keyTimes='0;0.5;1' dur='4s'/></rect>",
         {{1000, motion(25, 0)}}},
    });
    // The first body has two key points for three key times, the second a key point above 1, which
    // lies past the end of the path. Either drops the animation, not the document.
    for (const char *body :
         {"<rect id='e'><animateMotion path='M0,0 L100,0' keyPoints='0;1' keyTimes='0;0.5;1' "
          "calcMode='linear' dur='1s'/></rect>",
          "<rect id='e'><animateMotion path='M0,0 L100,0' keyPoints='0;1.5' keyTimes='0;1' "
          "calcMode='linear' dur='1s'/></rect>"}) {
        AnimatedTree doc(body);
        ASSERT_NE(doc.root, nullptr) << body;
        EXPECT_EQ(doc.animationCount("e"), 0) << body;
    }
}

// A direction of no length must not scale the element: the motion keeps
// the heading it had (none at the very start).
TEST(MotionAnimation, ZeroLengthDirectionsKeepTheHeading) {
    // At 1.5 s the first case is inside the zero-length line and keeps the heading of the line
    // before it. In the second there is no earlier heading, so the element stays unturned until it
    // moves at 1 s. The third never moves, and even auto-reverse must not turn it.
    runCases({
        {"a zero-length line in the middle",
         "<rect id='e'><animateMotion path='M0,0 L10,0 L10,0 L10,10' calcMode='linear' "
         "rotate='auto' dur='3s'/></rect>",
         {{500, motion(5, 0)}, {1500, motion(10, 0)}, {2500, motion(10, 5, 90)}}},
        {"equal values from the start",
         "<rect id='e'><animateMotion values='5,5;5,5;5,25' calcMode='linear' rotate='auto' "
         "dur='2s'/></rect>",
         {{500, motion(5, 5)}, {1500, motion(5, 15, 90)}}},
        {"a path of one point",
         "<rect id='e'><animateMotion path='M7,9 L7,9' rotate='auto-reverse' dur='2s'/></rect>",
         {{0, motion(7, 9)}, {1000, motion(7, 9)}}},
    });
    // A curve whose first control point is its start heads for the next one.
    AnimatedTree doc(
        "<rect id='e'><animateMotion path='M0,0 C0,0 100,0 100,100' rotate='auto' "
        "dur='2s'/></rect>");
    Element *e = doc.find("e");
    ASSERT_NE(e, nullptr);
    doc.at(0);
    // At the start the curve's derivative is zero because the first control point coincides with
    // the start, so the heading has to come from the second, (100, 0), which means no turn. The
    // tolerance of 0.05 lets the heading be off by nearly 3 degrees.
    expectMatrix(e->ownMatrix(), motion(0, 0), 0.05, "a curve that starts standing still");
}

// The motion applies outside the element's transform.
TEST(MotionAnimation, CombinesWithTheTransform) {
    AnimatedTree doc(
        "<rect id='e' transform='scale(2)'>"
        "<animateMotion from='20,20' to='180,20' dur='2s' fill='freeze'/>"
        "<animateTransform attributeName='transform' type='rotate' from='0' to='90' "
        "additive='sum' dur='2s' fill='freeze'/></rect>");
    Element *e = doc.find("e");
    ASSERT_NE(e, nullptr);
    doc.at(1000);
    // With the motion outermost, the offset is the plain path position, x = 100 at half time;
    // inside the scale it would have come out as 200. The summed rotation sits innermost, so
    // points are turned, then doubled, then moved.
    M want = times(translate(100, 20), times(scale(2, 2), rotate(45)));
    expectMatrix(e->ownMatrix(), want, 2e-3, "motion over a summed transform");
    // One second past the end of both animations, so both frozen values have to combine in the
    // same order as the running ones.
    doc.at(3000);
    want = times(translate(180, 20), times(scale(2, 2), rotate(90)));
    expectMatrix(e->ownMatrix(), want, 2e-3, "frozen");
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// Hostile numbers and sizes: a defined matrix or a dropped animation, never
// an overflow or a heading that is not a rotation.
TEST(MotionAnimation, HostileInputGivesDefinedResults) {
    std::string huge = "<rect id='e'><animateMotion dur='1s' path='M0,0";
    // After the first line, the others have no length, so the path as a whole is only about 1.4
    // long and the number of segments is what gets it dropped.
    for (int i = 0; i < 70000; ++i) huge += " L1,1";
    huge += "'/></rect>";
    {
        AnimatedTree doc(huge);
        ASSERT_NE(doc.root, nullptr);
        EXPECT_EQ(doc.animationCount("e"), 0) << "a motion path of 70000 segments";
    }
    struct Hostile {
        const char *body;
        // Set for rows where the linear part is a turn or nothing at all; the skew is not one, and
        // the accumulating translation is sampled without this check.
        bool rotation;     // the linear part must stay a rotation
        // The default lets most rows leave the field out of their braces.
        bool kept = true;  // false: a length past the number range drops it
    };
    // The two long curves have the same shape at different scales: with coordinates of 9000 the
    // animation is kept, with 65000 it is dropped. The rows lasting 0.001s repeat without end and
    // accumulate, so by the last sampled time they have gone through 86.4 million repetitions. The
    // skew ends at 90 degrees, where the tangent has no finite value.
    const Hostile cases[] = {
        {"<rect id='e'><animateMotion values='-65000,-65000;65000,65000' rotate='auto' "
         "dur='1s'/></rect>",
         true},
        {"<rect id='e'><animateMotion path='M-9000,0 C9000,-9000 -9000,9000 9000,0' "
         "rotate='auto-reverse' dur='1s'/></rect>",
         true},
        {"<rect id='e'><animateMotion path='M-65000,0 C65000,-65000 -65000,65000 65000,0' "
         "rotate='auto-reverse' dur='1s'/></rect>",
         true, false},
        {"<rect id='e'><animateMotion path='M0,0 L60000,0' accumulate='sum' "
         "repeatCount='indefinite' dur='0.001s' rotate='auto'/></rect>",
         true},
        {"<rect id='e'><animateTransform attributeName='transform' type='translate' "
         "from='-65000' to='65000' accumulate='sum' repeatCount='indefinite' dur='0.001s'/>"
         "</rect>",
         false},
        {"<rect id='e'><animateTransform attributeName='transform' type='rotate' "
         "values='-99999999 65000 -65000;99999999 -65000 65000' calcMode='paced' dur='1s'/>"
         "</rect>",
         true},
        {"<rect id='e'><animateTransform attributeName='transform' type='skewX' from='0' "
         "to='90' dur='1s' fill='freeze'/></rect>",
         false},
    };
    for (const Hostile &h : cases) {
        AnimatedTree doc(h.body);
        ASSERT_NE(doc.root, nullptr) << h.body;
        Element *e = doc.find("e");
        ASSERT_NE(e, nullptr) << h.body;
        // A row that expects a drop is still sampled below: the bare element then has to yield a
        // matrix that passes the rotation check too.
        EXPECT_EQ(doc.animationCount("e"), h.kept ? 1 : 0) << h.body;
        // Covers the start, the first millisecond, the middle, both sides of the one-second end,
        // and a whole day, where the endless repetitions have piled up the most.
        for (int64_t ms : {0, 1, 300, 500, 999, 1000, 2000, 86400000}) {
            doc.at(ms);
            Matrix m = e->ownMatrix();
            // For these rows the sampling itself is the test: the seek and the matrix read have to
            // come back, and no particular value is expected.
            if (!h.rotation) continue;
            double a = m.a / 32768.0, b = m.b / 32768.0;
            // For a rotation a and b are the cosine and sine of one angle, so their squares add up
            // to 1. The margin of 0.01 allows a length about half a percent off, enough to catch a
            // heading that was not normalised.
            EXPECT_NEAR(a * a + b * b, 1.0, 0.01) << h.body << " at " << ms << " ms";
            // Exact equality in fixed point, since both fields hold the same cosine; an uneven
            // scale would set them apart.
            EXPECT_EQ(m.a, m.d) << h.body << " at " << ms << " ms";
        }
    }
}

}  // namespace
}  // namespace tessel
