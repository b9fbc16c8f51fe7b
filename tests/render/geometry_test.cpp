// OutlineBuilder call sequences and PathMeasure lengths, points and tangents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "render/measure.h"
#include "render/outline.h"

namespace tessel {
namespace {

// Checks the outline builder and the path measure by numbers alone, without drawing. The recorder
// is the sink behind a builder and turns each call into a string such as "M 0 -327680",
// coordinates in raw Fixed units (32768 to one), so a test can compare exact values and order.
// Builder tests draw through a Fixture, read sink.calls and clear it between shapes. Measure tests
// hand point and command lists to measure(), query the result and destroy it.
class Recorder : public PathSink {
public:
    std::vector<std::string> calls;
    void add(const char *op, std::initializer_list<Fixed> v) {
        std::string s = op;
        for (Fixed f : v) s += " " + std::to_string(f);
        calls.push_back(s);
    }
    // Records only whether a matrix was passed, not its values; what a matrix does has to show in
    // the points that follow.
    void setMatrix(const Matrix *m) override { add(m ? "matrix" : "identity", {}); }
    void moveTo(Fixed x, Fixed y) override { add("M", {x, y}); }
    void lineTo(Fixed x, Fixed y) override { add("L", {x, y}); }
    void quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) override { add("Q", {cx, cy, x, y}); }
    void cubicTo(Fixed a, Fixed b, Fixed c, Fixed d, Fixed x, Fixed y) override {
        add("C", {a, b, c, d, x, y});
    }
    void selectStroke(int32_t i) override { add("S", {i}); }
};

constexpr Fixed F(int v) { return v * kFixedOne; }

// Member order matters: sink is constructed before builder, which receives its address, and the
// destructor body destroys the builder while sink is still alive.
struct Fixture {
    Recorder sink;
    OutlineBuilder *builder = OutlineBuilder::create(&sink);
    ~Fixture() { OutlineBuilder::destroy(builder); }
};

TEST(OutlineBuilder, DegenerateShapes) {
    Fixture f;
    f.builder->addCircle(F(5), F(5), 0);
    f.builder->addEllipse(F(5), F(5), -F(1), 0);
    EXPECT_TRUE(f.sink.calls.empty());
    // One zero radius still leaves a line: from y = 20 - 10 (327680) down to 20 + 10 (983040) and
    // back, at x = 1.
    f.builder->addEllipse(F(1), F(20), 0, F(10));
    EXPECT_EQ(f.sink.calls,
              (std::vector<std::string>{"M 32768 327680", "L 32768 983040", "L 32768 327680"}));
    f.sink.calls.clear();
    // Width 0 (and negative width): square corners, degenerate outline.
    f.builder->addRect(F(4), F(1), F(2), F(3), F(1), F(1));
    // The arguments are left 4, top 1, right 2, bottom 3. With right below left, the right edge
    // collapses onto x = 4, so the third call is the corner (4, 3), not (2, 3). One move and four
    // lines make the five calls, and the radii of 1 add no arcs.
    EXPECT_EQ(f.sink.calls.size(), 5u);
    EXPECT_EQ(f.sink.calls[0], "M 131072 32768");
    EXPECT_EQ(f.sink.calls[2], "L 131072 98304");
}

TEST(OutlineBuilder, CircleIsFourQuarterArcsClockwiseFromTheTop) {
    Fixture f;
    f.builder->addCircle(0, 0, F(10));
    ASSERT_EQ(f.sink.calls.size(), 9u);
    EXPECT_EQ(f.sink.calls[0], "M 0 -327680");
    // First arc's first quadratic: control (sqrt2 - 1) of the way towards
    // the corner (10, -10).
    Fixed k = 19195;
    // 19195 / 32768 is 2 - sqrt2, about 0.5858, so taking that part of the radius away leaves the
    // 0.4142 wanted: 327680 - 191950 = 135730.
    Fixed ax = F(10) - fixedMul(F(10), k);
    EXPECT_EQ(f.sink.calls[1].rfind("Q " + std::to_string(ax) + " -327680", 0), 0u);
    EXPECT_EQ(f.sink.calls[2],
              "Q 327680 " + std::to_string(-F(10) + fixedMul(F(10), k)) + " 327680 0");
    // The last ten characters are the end point of the eighth quadratic, which must hit the start
    // exactly for the outline to close without a gap.
    EXPECT_EQ(f.sink.calls[8].substr(f.sink.calls[8].size() - 10), " 0 -327680");
}

// Circles lie within a quarter of a device pixel of the true curve at any
// size: the quadratics per quarter follow the radius on the device.
TEST(OutlineBuilder, CirclesStayWithinAQuarterPixelAtEverySize) {
    struct Case {
        double radius;  // user units
        double scale;   // of the matrix
    } cases[] = {{0.5, 1}, {2, 1},   {3.6, 1},  {3.8, 1},   {1, 3.7},  {10, 1},
                 {60, 1},  {512, 1}, {3000, 1}, {20000, 1}, {100, 40}, {1000, 30}};
    for (const Case &c : cases) {
        Fixture f;
        const Fixed s = (Fixed)(c.scale * 32768);
        Matrix m = {s, 0, 0, 0, s, 0};
        // Must be set before setMatrix, which decides there whether the sink gets the matrix or
        // the builder maps the points.
        f.builder->canvasTransforms = 0;  // the builder maps: device points reach the sink
        f.builder->setMatrix(&m);
        f.builder->addCircle(0, 0, (Fixed)(c.radius * 32768));
        const double r = c.radius * c.scale;
        double worst = 0;
        double px = 0, py = -r;  // the start, on the circle
        int quads = 0;
        for (const std::string &call : f.sink.calls) {
            double cx, cy, x, y;
            // The matrix and move calls fail this scan and are skipped; px, py already hold the
            // starting point.
            if (std::sscanf(call.c_str(), "Q %lf %lf %lf %lf", &cx, &cy, &x, &y) != 4) continue;
            cx /= 32768, cy /= 32768, x /= 32768, y /= 32768;
            // Samples seven inner points of the quadratic and takes the distance of each from the
            // circle. The end of one quadratic is the start of the next.
            for (int k = 1; k < 8; ++k) {
                const double t = k / 8.0, u = 1 - t;
                const double qx = u * u * px + 2 * u * t * cx + t * t * x;
                const double qy = u * u * py + 2 * u * t * cy + t * t * y;
                worst = std::max(worst, std::fabs(std::hypot(qx, qy) - r));
            }
            px = x, py = y;
            ++quads;
        }
        EXPECT_LT(worst, 0.25) << "radius " << r << " in " << quads << " quadratics";
        EXPECT_LE(quads, 4 * 64) << r;
        // Under a few pixels one quadratic per quarter keeps within the bound.
        if (r < 3.5) {
            // A single quadratic with its control at the corner strays about 0.061 of the radius
            // at its middle: some 0.21 pixels at radius 3.5, but over 0.25 from about 4.1.
            EXPECT_EQ(quads, 4) << r;
        }
    }
}

TEST(OutlineBuilder, RoundedRectClampsRadiiToHalfTheSides) {
    Fixture f;
    f.builder->addRect(0, 0, F(30), F(12), F(24), F(3));
    // rx 24 > width / 2: 15 is used, so the top edge has no straight part.
    ASSERT_EQ(f.sink.calls.size(), 1u + 4 * 3);
    // The path starts on the left edge, ry = 3 below the top. Each corner gives two quadratics and
    // a line, so call 3 is the top edge: a line to x = 15 (491520), where the arc already ended.
    // It is emitted even at zero length.
    EXPECT_EQ(f.sink.calls[0], "M 0 98304");
    EXPECT_EQ(f.sink.calls[3], "L 491520 0");
}

TEST(OutlineBuilder, PolylineTurnsTheStrokeOffBeforeClosing) {
    Point tri[] = {{0, 0}, {F(4), 0}, {F(4), F(3)}};
    Point closedTri[] = {{0, 0}, {F(4), 0}, {F(4), F(3)}, {0, 0}};
    Fixture f;
    f.builder->addPolyline(tri, 3, false);
    EXPECT_EQ(f.sink.calls,
              (std::vector<std::string>{"M 0 0", "L 131072 0", "L 131072 98304", "S 0", "L 0 0"}));
    f.sink.calls.clear();
    f.builder->addPolyline(closedTri, 4, true);
    EXPECT_EQ(f.sink.calls.size(), 4u);  // no extra closing lineTo
    f.sink.calls.clear();
    // With the flag false the stroke is switched off even though the points already return to the
    // start, and no lineTo follows.
    f.builder->addPolyline(closedTri, 4, false);
    EXPECT_EQ(f.sink.calls.back(), "S 0");
}

TEST(OutlineBuilder, MapsPointsItselfWhenTheCanvasDoesNotTransform) {
    Fixture f;
    Matrix m = {2 * kFixedOne, 0, F(1), 0, kFixedOne, F(2)};
    f.builder->setMatrix(&m);
    f.builder->moveTo(F(1), F(1));
    // Changing the flag takes effect with the next setMatrix, hence the second call. The first
    // point went through unmapped beside "matrix"; the second is mapped to (2 * 1 + 1, 1 + 2) =
    // (3, 3) beside "identity".
    f.builder->canvasTransforms = 0;
    f.builder->setMatrix(&m);
    f.builder->lineTo(F(1), F(1));
    EXPECT_EQ(f.sink.calls,
              (std::vector<std::string>{"matrix", "M 32768 32768", "identity", "L 98304 98304"}));
}

// Both vectors die on return, so the tests query the measure after its input arrays are gone. The
// caller owns the result, which is null for rejected input.
PathMeasure *measure(std::vector<Point> pts, std::vector<uint8_t> cmds) {
    return PathMeasure::create(pts.data(), (int32_t)pts.size(), cmds.data(), (int32_t)cmds.size());
}

TEST(PathMeasure, LineLengthPointAndTangent) {
    PathMeasure *m = measure({{0, 0}, {F(3), F(4)}}, {kPathMoveTo, kPathLineTo});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->totalLength(), F(5));
    Point p, t;
    ASSERT_TRUE(m->pointAtFraction(16384, p, t));
    EXPECT_NEAR(p.x, F(3) / 2, 2);
    EXPECT_NEAR(p.y, F(2), 2);
    // The unit tangent (0.6, 0.8) in Fixed is 19660.8 and 26214.4, cut to whole units.
    EXPECT_EQ(t.x, 19660);
    EXPECT_EQ(t.y, 26214);
    ASSERT_TRUE(m->pointAtFraction(32768, p, t));
    EXPECT_EQ(p.x, F(3));
    EXPECT_EQ(p.y, F(4));
    // A fraction above 32768 (1.0) is refused and must leave the output point as it was.
    Point keep = {7, 7};
    EXPECT_FALSE(m->pointAtFraction(32769, keep, t));
    EXPECT_EQ(keep.x, 7);
    PathMeasure::destroy(m);
}

TEST(PathMeasure, ZeroLengthLineAndCollinearOrDegenerateCubics) {
    Point p, t;
    PathMeasure *z = measure({{F(2), F(2)}, {F(2), F(2)}}, {kPathMoveTo, kPathLineTo});
    ASSERT_TRUE(z);
    ASSERT_TRUE(z->pointAtFraction(16384, p, t));
    EXPECT_EQ(p.x, F(2));
    // A line without length has no direction; the tangent falls back to (0, 1) instead of dividing
    // by zero.
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, kFixedOne);
    PathMeasure::destroy(z);

    PathMeasure *c =
        measure({{0, 0}, {F(1), 0}, {F(2), 0}, {F(3), 0}}, {kPathMoveTo, kPathCubicTo});
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->totalLength(), F(3), 8);
    PathMeasure::destroy(c);

    PathMeasure *q =
        measure({{0, 0}, {0, 0}, {F(20), F(40)}, {F(40), 0}}, {kPathMoveTo, kPathCubicTo});
    ASSERT_TRUE(q);
    EXPECT_EQ(q->head()->kind, 3);  // P1 = P0: a quadratic of P0, P2, P3
    ASSERT_TRUE(q->pointAtFraction(0, p, t));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    ASSERT_TRUE(q->pointAtFraction(32768, p, t));
    EXPECT_NEAR(p.x, F(40), 64);
    EXPECT_NEAR(p.y, 0, 64);
    PathMeasure::destroy(q);
}

TEST(PathMeasure, SubdivisionLevelIsComputedWideAndClamped) {
    // Control points near the ends of the Fixed range: the second differences
    // overflow 32 bits. The level stays within the work area.
    Point far[] = {
        {-0x7fff0000, 0}, {0x7fff0000, 0x7fff0000}, {-0x7fff0000, -0x7fff0000}, {0x7fff0000, 0}};
    EXPECT_EQ(curveMeasureLevel(far, 4), PathMeasure::kMaxLevel);
    EXPECT_EQ(curveMeasureLevel(far, 3), PathMeasure::kMaxLevel);
    Point flat[] = {{0, 0}, {5000, 0}, {10000, 0}};
    EXPECT_EQ(curveMeasureLevel(flat, 3), 0);
    Point bent[] = {{0, 0}, {F(1), F(1)}, {F(2), 0}};  // d = 2.0: v = 6 -> level 2
    EXPECT_EQ(curveMeasureLevel(bent, 3), 2);
    // Taking v as three times d, as in the case above, 3 * 10924 = 32772 lies just above 1.0
    // (32768).
    Point slight[] = {{0, 0}, {0, -5462}, {0, 0}};  // d = 10924: level 1
    EXPECT_EQ(curveMeasureLevel(slight, 3), 1);
    // A huge curve either measures or fails cleanly on overflow.
    std::vector<Point> pts(far, far + 4);
    PathMeasure *m = measure(pts, {kPathMoveTo, kPathCubicTo});
    if (m) {
        EXPECT_LE(m->head()->pieces, 1 << PathMeasure::kMaxLevel);
        PathMeasure::destroy(m);
    }
}

TEST(PathMeasure, BadInputAndMultipleSubpaths) {
    std::vector<Point> pts = {{0, 0}, {F(10), 0}, {F(10), F(10)}, {F(20), F(20)}, {F(20), F(25)}};
    EXPECT_EQ(PathMeasure::create(nullptr, 1, nullptr, 1), nullptr);
    EXPECT_EQ(measure(pts, {kPathLineTo}), nullptr);                     // no moveto
    EXPECT_EQ(measure({{0, 0}}, {kPathMoveTo, kPathCubicTo}), nullptr);  // too few points
    // 10 + 10 + close (diagonal 14.14) then a second subpath of 5; code 9 skipped.
    PathMeasure *m = measure(
        pts, {kPathMoveTo, kPathLineTo, 9, kPathLineTo, kPathClose, kPathMoveTo, kPathLineTo});
    ASSERT_TRUE(m);
    EXPECT_NEAR(m->totalLength(), F(10) + F(10) + 463410 + F(5), 4);
    // Overflowing total length.
    PathMeasure *o = measure({{-0x7fff0000, 0}, {0x7fff0000, 0}, {-0x7fff0000, 0}},
                             {kPathMoveTo, kPathLineTo, kPathLineTo});
    // The first line alone is 131068 units long, past the 65536 at which a signed 32-bit Fixed
    // ends.
    EXPECT_EQ(o, nullptr);
    PathMeasure::destroy(m);
}

}  // namespace
}  // namespace tessel
