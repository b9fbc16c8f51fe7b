// Stroke outlines: the nonzero union of the emitted loops is tested at
// sample points against the geometry the stroke must cover.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "platform/platform.h"
#include "render/dash.h"
#include "render/stroke.h"

namespace tessel {
namespace {

// Sends paths through a Stroker and judges the outline that comes back through an OutlineSink.
// Collector flattens the outline into directed edges and answers winding queries, and Fixture
// pairs it with a stroker. The order of calls is setLinear where a transform is used, then begin,
// then the path, then end, and the tests read the sink only after that. Simple shapes are checked
// at hand-picked points, while curves and round joins are checked on grids or along the edges
// against distanceTo. The outline tests use sinks of their own to check exact closure and delivery
// order.
constexpr double kOne = 32768.0;
// The cast cuts toward zero, so F(0.37) is 12124 and not 12124.16. Equal literals give equal
// values, which the closing points of paths depend on.
constexpr Fixed F(double v) { return (Fixed)(v * kOne); }
Point P(double x, double y) { return {F(x), F(y)}; }

struct Edge {
    double x0, y0, x1, y1;
};

// Keeps the direction of each edge, since winding takes its sign from it. Coordinates are stored
// in whole units as doubles; quads counts the curved pieces before they are flattened.
class Collector : public OutlineSink {
public:
    std::vector<Edge> edges;
    int quads = 0;
    bool nonMonotonic = false;
    void outlineLine(void *, Point a, Point b) override {
        edges.push_back({a.x / kOne, a.y / kOne, b.x / kOne, b.y / kOne});
    }
    void outlineQuad(void *, Point a, Point c, Point b) override {
        ++quads;
        // The curve must not turn back in y between its ends. With y values a = 0, c = 5, b = 3
        // the first leg goes down and the second up, so the flag is set; a level leg does not set
        // it.
        if ((c.y - a.y > 0 && b.y - c.y < 0) || (c.y - a.y < 0 && b.y - c.y > 0))
            nonMonotonic = true;
        double px = a.x / kOne, py = a.y / kOne;
        // Each chord starts where the previous one ended, and t is exactly 1 at i = 32, so the
        // chain runs from a to b without a gap that would upset the winding count.
        for (int i = 1; i <= 32; ++i) {
            double t = i / 32.0, s = 1 - t;
            double x = (s * s * a.x + 2 * s * t * c.x + t * t * b.x) / kOne;
            double y = (s * s * a.y + 2 * s * t * c.y + t * t * b.y) / kOne;
            edges.push_back({px, py, x, y});
            px = x;
            py = y;
        }
    }
    // Casts a ray from the point toward larger x and sums the crossings, +1 for an edge of
    // increasing y and -1 for one of decreasing y.
    int winding(double x, double y) const {
        int w = 0;
        for (const Edge &e : edges) {
            // The test is half-open so that a vertex shared by two edges counts once. At y = 5, an
            // edge from 0 to 5 is skipped and one from 5 to 10 is counted. Level edges are skipped
            // too, which keeps the division below from having a zero divisor.
            if ((e.y0 <= y) == (e.y1 <= y)) continue;
            double cx = e.x0 + (y - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0);
            if (cx > x) w += e.y1 > e.y0 ? 1 : -1;
        }
        return w;
    }
    bool inside(double x, double y) const { return winding(x, y) != 0; }
};

// The sink is declared before the stroker because the stroker is created with its address; members
// are built in this order and the sink is destroyed last. The pattern is a member so that the dash
// pointer given to begin stays valid while the path is drawn.
struct Fixture {
    Collector sink;
    Stroker *stroker = Stroker::create(&sink);
    std::vector<Fixed> pattern = std::vector<Fixed>(64);
    ~Fixture() { Stroker::destroy(stroker); }
    void begin(double width, int cap, int join, double miterLimit = 4,
               std::vector<double> dashes = {}, double offset = 0) {
        StrokeParams p;
        p.width = F(width);
        p.cap = cap;
        p.join = join;
        // The limit is passed on as a length, half the width times the limit: width 2 and limit 4
        // give 4 units.
        p.miterLength = F(width * miterLimit / 2);
        if (!dashes.empty()) {
            std::vector<Fixed> in;
            for (double d : dashes) in.push_back(F(d));
            // An array that buildDashPattern rejects leaves a count of 0 beside a non-null
            // pointer, and the stroke must then be solid.
            p.dashCount = buildDashPattern(in.data(), (int32_t)in.size(), kFixedOne, pattern.data(),
                                           (int32_t)pattern.size());
            p.dashes = pattern.data();
        }
        p.dashOffset = F(offset);
        stroker->begin(p);
    }
    // Needs at least one point, since the first is read without a check. If the last point equals
    // the first, the plain end() joins them as a closed subpath.
    void polyline(std::vector<std::pair<double, double>> pts) {
        stroker->moveTo(P(pts[0].first, pts[0].second));
        for (size_t i = 1; i < pts.size(); ++i)
            stroker->lineTo(P(pts[i].first, pts[i].second), nullptr);
        stroker->end();
    }
};

struct Probe {
    double x, y;
    bool inside;
};

void expectProbes(const Collector &c, std::initializer_list<Probe> probes) {
    for (const Probe &p : probes)
        EXPECT_EQ(c.inside(p.x, p.y), p.inside) << "at (" << p.x << ", " << p.y << ")";
}

TEST(StrokeCaps, ButtSquareAndRoundEnds) {
    {
        Fixture f;
        f.begin(2, kCapButt, kJoinMiter);
        f.polyline({{0, 0}, {10, 0}});
        // The half width is 1, so the probes lie 0.05 to either side of the long edges and 0.1 to
        // either side of the ends.
        expectProbes(f.sink, {{5, 0.5, true},
                              {0.1, 0.95, true},
                              {9.9, -0.95, true},
                              {-0.1, 0, false},
                              {10.1, 0, false},
                              {5, 1.05, false},
                              {5, -1.05, false}});
    }
    {
        Fixture f;
        f.begin(2, kCapSquare, kJoinMiter);
        f.polyline({{0, 0}, {10, 0}});
        expectProbes(
            f.sink,
            {{-0.95, 0.95, true}, {10.95, -0.95, true}, {-1.05, 0, false}, {11.05, 0, false}});
    }
    {
        Fixture f;
        f.begin(2, kCapRound, kJoinMiter);
        f.polyline({{0, 0}, {10, 0}});
        EXPECT_FALSE(f.sink.nonMonotonic);
        // These are the x and y offsets of points on the diagonal, 0.98 and 1.02 from the end
        // point, so they bracket the round cap's radius of 1.
        double in = 0.98 / std::sqrt(2.0), out = 1.02 / std::sqrt(2.0);
        expectProbes(f.sink, {{-0.98, 0, true},
                              {10 + in, in, true},
                              {-in, -in, true},
                              {-1.02, 0, false},
                              {10 + out, out, false},
                              {-out, -out, false}});
    }
}

TEST(StrokeCaps, ZeroLengthSubpathsShowRoundAndSquareCapsOnly) {
    for (int cap : {kCapButt, kCapRound, kCapSquare}) {
        SCOPED_TRACE(cap);
        Fixture f;
        f.begin(2, cap, kJoinMiter);
        f.stroker->moveTo(P(5, 5));
        // The line back to the same point makes this subpath a dot, unlike the bare moveTo below.
        f.stroker->lineTo(P(5, 5), nullptr);
        f.stroker->moveTo(P(20, 5));  // a bare moveto draws nothing
        f.stroker->end();
        if (cap == kCapButt) {
            EXPECT_TRUE(f.sink.edges.empty());
            continue;
        }
        expectProbes(f.sink, {{5.9, 5, true}, {5, 4.1, true}, {20, 5, false}, {6.1, 5, false}});
        // (5.8, 5.8) is about 1.13 from the dot's centre, outside a circle of radius 1 but within
        // a square reaching 1 each way.
        EXPECT_EQ(f.sink.inside(5.8, 5.8), cap == kCapSquare);
    }
}

TEST(StrokeJoins, RightAngleMiterKeepsItsCornerOnlyWithinTheLimit) {
    // At a right angle the miter tip is 1.414 half widths from the corner, so limits 4 and 1.5
    // keep it, while 1.3 and 0.9 fall back to a bevel.
    struct Case {
        int join;
        double limit;
        bool corner;  // (10.9, -0.9) covered
        bool bevel;   // (10.4, -0.4) covered
    } cases[] = {
        {kJoinMiter, 4, true, true},    {kJoinMiter, 1.5, true, true},
        {kJoinMiter, 1.3, false, true}, {kJoinMiter, 0.9, false, true},
        {kJoinBevel, 4, false, true},   {kJoinRound, 4, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.join << " limit " << c.limit);
        Fixture f;
        f.begin(2, kCapButt, c.join, c.limit);
        f.polyline({{0, 0}, {10, 0}, {10, 10}});
        // The bevel edge runs from (10, -1) to (11, 0), where x - y = 11. (10.4, -0.4) gives 10.8
        // and is covered by every join. (10.6, -0.6) gives 11.2, past the bevel, but is 0.85 from
        // the corner and so within the round join. (10.9, -0.9) is 1.27 away, and only the miter
        // reaches it.
        expectProbes(f.sink, {{10.9, -0.9, c.corner},
                              {10.4, -0.4, c.bevel},
                              {10.6, -0.6, c.corner || c.join == kJoinRound},
                              // inner corner and both arms covered, no hole
                              {9.5, 0.5, true},
                              {9.1, 0.9, true},
                              {10.9, 0.1, true},
                              {5, 0.9, true},
                              {10.9, 5, true},
                              {11.05, 5, false}});
    }
}

TEST(StrokeJoins, SharpAnglesBevelUnderTheDefaultLimitAndCollinearJoinsAreSeamless) {
    Fixture f;
    f.begin(2, kCapButt, kJoinMiter, 4);
    // The miter here would be about 20 half widths long, far over the limit of 4. The bevel runs
    // from (10, -1) to about (10.1, 1), just past the first probe; (10.5, 0.2) and (14, 0.1) lie
    // where the spike would be.
    f.polyline({{0, 0}, {10, 0}, {0, 1}});  // about 5.7 degrees
    expectProbes(f.sink,
                 {{10.05, 0.5, true}, {10.5, 0.2, false}, {14, 0.1, false}, {20, 0.3, false}});
    Fixture g;
    g.begin(2, kCapButt, kJoinMiter, 100);
    g.polyline({{0, 0}, {10, 0}, {0, 1}});
    // Within the limit (tip at about 20 units) the spike is drawn.
    expectProbes(g.sink, {{14, 0.1, true}});
    Fixture s;
    s.begin(2, kCapButt, kJoinMiter);
    // A middle point on a straight line must leave neither a notch nor a bump at x = 5.
    s.polyline({{0, 0}, {5, 0}, {10, 0}});
    expectProbes(s.sink, {{5, 0.95, true}, {5, -0.95, true}, {4.99, 0, true}, {5, 1.05, false}});
}

TEST(StrokeJoins, ClosedSubpathsJoinAtTheStartOpenOnesGetCaps) {
    Fixture closed;
    closed.begin(2, kCapButt, kJoinMiter);
    // The path returns to its start, so the corner at (0, 0) gets a miter like the others, and the
    // middle stays a hole.
    closed.polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}});
    expectProbes(closed.sink, {{-0.9, -0.9, true}, {10.9, 10.9, true}, {5, 5, false}});
    Fixture open;
    open.begin(2, kCapButt, kJoinMiter);
    // This path stops one unit short of the start, so both ends are butt and the corner square
    // stays empty.
    open.polyline({{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 1}});
    expectProbes(open.sink, {{-0.9, -0.9, false}, {0.5, -0.5, true}, {-0.5, 0.5, false}});
    // Ending the stroke (a polyline's unstroked closing edge) never joins.
    Fixture poly;
    poly.begin(2, kCapButt, kJoinMiter);
    poly.stroker->moveTo(P(0, 0));
    poly.stroker->lineTo(P(10, 0), nullptr);
    poly.stroker->lineTo(P(10, 10), nullptr);
    poly.stroker->lineTo(P(0, 0), nullptr);
    // The last line does reach the start, but false keeps the ends apart. A join there would be a
    // miter of about 2.6 half widths, within the limit, and would cover (-0.9, -0.1).
    poly.stroker->end(false);
    expectProbes(poly.sink, {{-0.9, -0.1, false}, {0.3, -0.5, true}});
}

TEST(StrokeDashes, PatternsOffsetsAndOddArrays) {
    struct Case {
        std::vector<double> dashes;
        double offset;
        std::vector<double> on, off;
    } cases[] = {
        {{5}, 0, {2, 12, 22}, {7, 17, 27}},                     // one value: 5 on, 5 off
        {{5, 5}, -2, {3, 13, 23}, {1, 9, 19}},                  // starts 2 before the pattern
        {{5, 5}, 12, {1, 9, 19}, {4, 14, 24}},                  // 12 = 2 mod 10
        {{5, 5}, 50002, {1, 9, 19}, {4, 14, 24}},               // large offset, reduced first
        {{1, 2, 3}, 0, {0.5, 4.5, 8, 12.5}, {2, 6.5, 10, 14}},  // odd: 1 2 3 1 2 3
        {{0, 5}, 0, {}, {2, 7}},                                // butt dots draw nothing
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dashes.size() << " entries, offset " << c.offset);
        Fixture f;
        f.begin(2, kCapButt, kJoinMiter, 4, c.dashes, c.offset);
        f.polyline({{0, 0}, {30, 0}});
        for (double x : c.on) EXPECT_TRUE(f.sink.inside(x, 0.5)) << x;
        for (double x : c.off) EXPECT_FALSE(f.sink.inside(x, 0.5)) << x;
    }
}

TEST(StrokeDashes, ZeroSumOrNegativeArraysStrokeSolid) {
    Fixed out[8];
    Fixed zero[] = {0, 0}, negative[] = {F(5), -F(1)}, fine[] = {F(1), F(2), F(3)};
    EXPECT_EQ(buildDashPattern(zero, 2, kFixedOne, out, 8), 0);
    // The sum of 5 and -1 is positive, so the negative entry alone must cause the rejection.
    EXPECT_EQ(buildDashPattern(negative, 2, kFixedOne, out, 8), 0);
    // The result is the period followed by the entries, with an odd array written twice: 12, then
    // 1 2 3 1 2 3, which makes 7 values. out[4] is therefore the first entry of the second copy.
    EXPECT_EQ(buildDashPattern(fine, 3, kFixedOne, out, 8), 7);
    EXPECT_EQ(out[0], F(12));
    EXPECT_EQ(out[4], F(1));
    // Seven values are needed and only six fit, so the result is 0 and not a shortened pattern.
    EXPECT_EQ(buildDashPattern(fine, 3, kFixedOne, out, 6), 0);  // does not fit
    // pathLength scaling.
    EXPECT_EQ(buildDashPattern(fine, 3, kFixedOne / 2, out, 8), 7);
    EXPECT_EQ(out[0], F(6));
    for (auto dashes : {std::vector<double>{0, 0}, std::vector<double>{4, -1}}) {
        Fixture f;
        f.begin(2, kCapButt, kJoinMiter, 4, dashes);
        f.polyline({{0, 0}, {30, 0}});
        for (double x : {1.0, 4.5, 9.0, 15.0, 29.0}) EXPECT_TRUE(f.sink.inside(x, 0.5)) << x;
    }
    // A stored pattern whose period does not match its entries is not trusted.
    Fixture f;
    // This pattern skips buildDashPattern, so the stroker has to catch it by itself. The entries
    // -5 and 15 do add up to the leading 10, so comparing the sum with the period is not enough;
    // the negative entry has to be noticed.
    Fixed bad[] = {F(10), F(-5), F(15)};
    StrokeParams p;
    p.width = F(2);
    p.dashes = bad;
    p.dashCount = 3;
    f.stroker->begin(p);
    f.stroker->moveTo(P(0, 0));
    f.stroker->lineTo(P(30, 0), nullptr);
    f.stroker->end();
    EXPECT_TRUE(f.sink.inside(20, 0));
}

TEST(StrokeDashes, CrossSegmentAndSubpathBoundaries) {
    Fixture f;
    // The period is 8. The first segment uses 4 units of the first dash, which leaves 2 for the
    // second segment, so the gap there runs from y = 2 to 4 and the next dash from y = 4 to 10.
    f.begin(2, kCapButt, kJoinMiter, 4, {6, 2});
    f.stroker->moveTo(P(0, 0));
    f.stroker->lineTo(P(4, 0), nullptr);
    f.stroker->lineTo(P(4, 10), nullptr);
    // Restarted pattern on the next subpath.
    f.stroker->moveTo(P(20, 0));
    f.stroker->lineTo(P(30, 0), nullptr);
    f.stroker->end();
    expectProbes(f.sink, {
                             {2, 0, true},       // first dash on segment one
                             {4, 1, true},       // ... carried round the corner (6 long)
                             {4.9, -0.9, true},  // with its miter join
                             {4, 2.5, false},    // gap 6..8
                             {4, 5, true},       // next dash 8..14
                             {4, 9, true},       // second dash runs to the segment's end
                             {21, 0, true},      // new subpath starts with a dash
                             {26.5, 0, false},
                         });
    // The second subpath ends 10 units in: inside the second dash.
    EXPECT_EQ(f.stroker->dashState().index, 1);
    EXPECT_EQ(f.stroker->dashState().used, F(2));
}

TEST(StrokeDashes, TooFineToWalkIsDrawnSolidAndAdvanceNeverSpins) {
    Fixture f;
    // A period of 2 raw units is 2/32768 of a unit, so walking 1000 units would mean over 16
    // million dashes. The bound on the edge count below shows that the stroker does not try.
    Fixed tiny[] = {2, 1, 1};
    StrokeParams p;
    p.width = F(2);
    p.dashes = tiny;
    p.dashCount = 3;
    f.stroker->begin(p);
    f.stroker->moveTo(P(0, 0));
    f.stroker->lineTo(P(1000, 0), nullptr);
    f.stroker->end();
    EXPECT_TRUE(f.sink.inside(500, 0));
    EXPECT_LT(f.sink.edges.size(), 100u);
    DashState s = dashStart(tiny, 3, 0);
    // 2^40 is a whole number of periods, so the position must come back to the first entry, and by
    // reduction, since stepping through the entries would not finish in reasonable time.
    dashAdvance(tiny, 3, s, (int64_t)1 << 40);
    EXPECT_EQ(s.index, 1);
    s = dashStart(tiny, 3, -kFixedMax);
    // Index 0 holds the period and is no position in the pattern, so even an extreme negative
    // offset must land on 1 or more.
    EXPECT_GE(s.index, 1);
}

// Distance from (x, y) to a sampled polyline.
double distanceTo(const std::vector<std::pair<double, double>> &poly, double x, double y) {
    // With fewer than two points there is no segment, and this large value is returned.
    double best = 1e30;
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
        double ax = poly[i].first, ay = poly[i].second;
        double dx = poly[i + 1].first - ax, dy = poly[i + 1].second - ay;
        double len2 = dx * dx + dy * dy;
        // This is the position of the nearest point along the segment, clamped below to its ends.
        // A segment of zero length uses its first point, which avoids dividing by zero.
        double t = len2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / len2 : 0;
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        double ex = ax + t * dx - x, ey = ay + t * dy - y;
        best = std::min(best, std::sqrt(ex * ex + ey * ey));
    }
    return best;
}

TEST(StrokeCurves, RoundStrokeUnderNonUniformScaleMatchesUserSpaceDistance) {
    // A quadratic and a cubic in user space, drawn with x scaled by 3 and a
    // shear: a device point is covered when its user-space preimage lies
    // within half the width of the curve.
    const double sx = 3, shear = 0.5;
    // The rows give X = 3x + 0.5y and Y = y, the same mapping as toDevice, and toUser is its
    // inverse. The path is passed in device space while the width stays in user space, so a
    // sideways offset of 1.5 becomes 4.5 on the device.
    Matrix linear = {F(sx), F(shear), 0, 0, kFixedOne, 0};
    auto toDevice = [&](double x, double y) { return P(sx * x + shear * y, y); };
    auto toUser = [&](double X, double Y) { return std::make_pair((X - shear * Y) / sx, Y); };
    std::vector<std::pair<double, double>> curve;
    for (int i = 0; i <= 400; ++i) {
        double t = i / 400.0, s = 1 - t;
        double qx = 2 * s * t * 5 + t * t * 10, qy = 2 * s * t * 10;
        curve.push_back({qx, qy});
    }
    // Starts at 1 because t = 0 is (10, 0), which the quadratic has already added as its last
    // point.
    for (int i = 1; i <= 400; ++i) {
        double t = i / 400.0, s = 1 - t;
        double x = s * s * s * 10 + 3 * s * s * t * 14 + 3 * s * t * t * 20 + t * t * t * 20;
        double y = 3 * s * s * t * -6 + 3 * s * t * t * 6 + t * t * t * 0;
        curve.push_back({x, y});
    }
    Fixture f;
    ASSERT_TRUE(f.stroker->setLinear(&linear));
    f.begin(3, kCapRound, kJoinRound);
    f.stroker->moveTo(toDevice(0, 0));
    f.stroker->quadTo(toDevice(5, 10), toDevice(10, 0), nullptr);
    f.stroker->cubicTo(toDevice(14, -6), toDevice(20, 6), toDevice(20, 0), nullptr);
    f.stroker->end();
    int checked = 0, wrong = 0;
    for (double X = -8; X <= 70; X += 0.37) {
        for (double Y = -9; Y <= 9; Y += 0.29) {
            auto u = toUser(X, Y);
            double d = distanceTo(curve, u.first, u.second);
            if (std::fabs(d - 1.5) < 0.12) continue;  // flattening tolerance
            ++checked;
            if (f.sink.inside(X, Y) != (d < 1.5)) ++wrong;
        }
    }
    // Makes sure that skipping the points near the edge has not left the test with almost nothing
    // to compare.
    EXPECT_GT(checked, 10000);
    EXPECT_EQ(wrong, 0);
}

TEST(StrokeJoins, RoundJoinsAndCapsCoverExactlyTheDistanceBand) {
    // Left and right turns, a hairpin and a nearly straight join: with round
    // joins and caps a point is covered when it lies within half the width
    // of the centre line.
    std::vector<std::pair<double, double>> line = {{2, 2},    {20, 2},   {20, 14}, {8, 8},
                                                   {30, 8.5}, {12, 8.6}, {12, 20}, {13, 30}};
    Fixture f;
    f.begin(3, kCapRound, kJoinRound);
    f.polyline(line);
    int checked = 0, wrong = 0;
    for (double x = -2; x <= 34; x += 0.173) {
        for (double y = -2; y <= 34; y += 0.191) {
            double d = distanceTo(line, x, y);
            // Points this close to the edge are left out, as the round parts are approximations
            // and either answer would be acceptable there.
            if (std::fabs(d - 1.5) < 0.05) continue;
            ++checked;
            if (f.sink.inside(x, y) != (d < 1.5)) ++wrong;
        }
    }
    EXPECT_GT(checked, 30000);
    EXPECT_EQ(wrong, 0);
}

TEST(StrokeJoins, ThinRoundJoinsAndCapsKeepToTheDistanceBand) {
    // Round joins and caps a few device units across or less, where they
    // are drawn with few pieces: covered exactly within half the width,
    // give or take 1/20 of a device unit. Coordinates are device space.
    struct Case {
        // The radii on the device, width times scale over 2, are 0.148, 0.6, 1.28 and 2 units.
        double width, scale;
    } cases[] = {{0.8, 0.37}, {2, 0.6}, {1, 2.56}, {4, 1}};
    std::vector<std::pair<double, double>> user = {{2, 2},    {20, 2},   {20, 14}, {8, 8},
                                                   {30, 8.5}, {12, 8.6}, {12, 20}, {13, 30}};
    // Then gentle turns of 5 to 60 degrees, where the sides meet at a point.
    double x = 13, y = 30, heading = 0;
    // The heading adds up, so the legs run at 5, 15, 35, 65 degrees and on to 181. From the second
    // leg on, each listed angle is the bend from the leg before.
    for (double turn : {5, 10, 20, 30, 45, 60, 8, 3}) {
        heading += turn * 3.14159265358979 / 180;
        x += 2.5 * std::cos(heading);
        y -= 2.5 * std::sin(heading);
        user.push_back({x, y});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " scale " << c.scale);
        std::vector<std::pair<double, double>> line;
        // Path points are scaled here because the stroker takes them in device space; the width is
        // left alone because the matrix scales it.
        for (auto &p : user) line.push_back({p.first * c.scale, p.second * c.scale});
        Matrix linear = {F(c.scale), 0, 0, 0, F(c.scale), 0};
        Fixture f;
        ASSERT_TRUE(f.stroker->setLinear(&linear));
        f.begin(c.width, kCapRound, kJoinRound);
        f.polyline(line);
        // The grid step follows the radius, so a thin stroke gets as many samples across it as a
        // wide one.
        const double r = c.width * c.scale / 2, step = r / 9;
        int checked = 0, wrong = 0;
        for (double x = -r; x <= 36 * c.scale + 2 * r; x += step * 1.03) {
            for (double y = -r; y <= 30 * c.scale + 2 * r; y += step) {
                double d = distanceTo(line, x, y);
                // Points beyond twice the radius say little about joins and are not counted, so
                // the minimum below is met by points near the stroke. At radius 0.148 the compared
                // points lie within 0.098 of the line or between 0.198 and 0.296 from it.
                if (std::fabs(d - r) < 0.05 || d > 2 * r) continue;
                ++checked;
                if (f.sink.inside(x, y) != (d < r)) ++wrong;
            }
        }
        EXPECT_GT(checked, 5000);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(StrokeCurves, ThinCurveSidesKeepToTheOffsetCurves) {
    // Strokes at most two device units wide cut their curves into as few
    // pieces as keep within 1/32 unit: every side edge stays within half
    // the width of the curve, give or take the chords' and corners' 1/32
    // each. Coordinates are device space, butt caps.
    struct Case {
        double width;
        std::vector<std::pair<double, double>> pts;  // 3: quadratic, 4: cubic
    } cases[] = {
        {0.5, {{0, 0}, {20, 11}, {40, 0}}},
        {0.2, {{3, 5}, {9, 60}, {70, 2}}},
        {2, {{0, 0}, {30, 30}, {0, 40}}},
        {1, {{0, 0}, {10, 30}, {40, -20}, {50, 10}}},
        {0.3, {{5, 5}, {80, 0}, {-20, 40}, {60, 45}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " points " << c.pts.size());
        std::vector<std::pair<double, double>> curve;
        for (int i = 0; i <= 4000; ++i) {
            double t = i / 4000.0, s = 1 - t, x, y;
            if (c.pts.size() == 3) {
                x = s * s * c.pts[0].first + 2 * s * t * c.pts[1].first + t * t * c.pts[2].first;
                y = s * s * c.pts[0].second + 2 * s * t * c.pts[1].second + t * t * c.pts[2].second;
            } else {
                // The Bernstein weights of the cubic; they sum to 1 at every t.
                double w[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
                x = y = 0;
                for (int k = 0; k < 4; ++k) {
                    x += w[k] * c.pts[k].first;
                    y += w[k] * c.pts[k].second;
                }
            }
            curve.push_back({x, y});
        }
        Fixture f;
        f.begin(c.width, kCapButt, kJoinRound);
        f.stroker->moveTo(P(c.pts[0].first, c.pts[0].second));
        if (c.pts.size() == 3)
            f.stroker->quadTo(P(c.pts[1].first, c.pts[1].second),
                              P(c.pts[2].first, c.pts[2].second), nullptr);
        else
            f.stroker->cubicTo(P(c.pts[1].first, c.pts[1].second),
                               P(c.pts[2].first, c.pts[2].second),
                               P(c.pts[3].first, c.pts[3].second), nullptr);
        f.stroker->end();
        // Two allowances of 1/32, one for chords and one for corners, plus 0.01 of slack.
        const double r = c.width / 2, tolerance = 1.0 / 16 + 0.01;
        // The butt cap edges cross the centre line, where the distance drops to 0, so points near
        // either end would fail the side check without being wrong.
        auto nearEnd = [&](double x, double y) {
            for (auto e : {curve.front(), curve.back()})
                if (std::hypot(x - e.first, y - e.second) < r + tolerance) return true;
            return false;
        };
        int checked = 0, wrong = 0;
        for (const Edge &e : f.sink.edges) {
            // Nine points are tested along each edge because a chord can stray furthest from the
            // curve between its ends.
            for (int i = 0; i <= 8; ++i) {
                double x = e.x0 + (e.x1 - e.x0) * i / 8, y = e.y0 + (e.y1 - e.y0) * i / 8;
                if (nearEnd(x, y)) continue;  // the caps
                ++checked;
                if (std::fabs(distanceTo(curve, x, y) - r) > tolerance) ++wrong;
            }
        }
        EXPECT_GT(checked, 50);
        EXPECT_EQ(wrong, 0);
    }
    // The fill's rule would cut this one into 16 pieces, 14 keep within 1/32.
    Fixture f;
    f.begin(0.5, kCapButt, kJoinRound);
    f.stroker->moveTo(P(0, 0));
    f.stroker->quadTo(P(20, 11), P(40, 0), nullptr);
    f.stroker->end();
    // Two sides of 14 pieces and one edge for each cap make 30; at 16 pieces a side the count
    // would be 34.
    EXPECT_LE(f.sink.edges.size(), 2u * 14 + 2);
}

TEST(StrokeJoins, RoundJoinsAndCapsSmallOnTheDeviceUseFewPieces) {
    // The path has two caps and two joins and no curves of its own, so every quad counted comes
    // from the round parts.
    auto quads = [](double width) {
        Fixture f;
        f.begin(width, kCapRound, kJoinRound);
        f.polyline({{0, 0}, {10, 0}, {10, 10}, {0, 3}});
        return f.sink.quads;
    };
    EXPECT_EQ(quads(0.05), 0);  // chords
    EXPECT_GT(quads(0.5), 0);
    EXPECT_GT(quads(20), quads(0.5));
}

// Every point where an outline edge ends is where as many edges start: the
// loops close exactly, also where a scaled normal and its negation round
// differently. A gap of one unit shows as a streak along a pixel row.
TEST(StrokeOutline, LoopsCloseExactlyUnderTransforms) {
    // Adds one where an edge starts and takes one away where it ends, so closed loops leave every
    // point at 0. The keys are raw fixed values, which makes a mismatch of a single unit visible.
    // Control points are ignored because they do not affect closure.
    class Ends : public OutlineSink {
    public:
        std::map<std::pair<Fixed, Fixed>, int> balance;
        size_t edges = 0;
        void outlineLine(void *, Point a, Point b) override { add(a, b); }
        void outlineQuad(void *, Point a, Point, Point b) override { add(a, b); }
        void add(Point a, Point b) {
            ++edges;
            ++balance[{a.x, a.y}];
            --balance[{b.x, b.y}];
        }
    };
    // A plain reduction, a rotation that also enlarges by about 1.42, and a shear with unequal
    // scales.
    const Matrix transforms[] = {
        {F(0.37), 0, 0, 0, F(0.37), 0},
        {F(0.38), F(1.37), 0, F(-1.37), F(0.38), 0},
        {F(2.56), F(0.7), 0, F(0.1), F(0.9), 0},
    };
    int t = 0;
    for (const Matrix &m : transforms) {
        for (int cap : {kCapButt, kCapRound, kCapSquare}) {
            for (int join : {kJoinMiter, kJoinRound, kJoinBevel}) {
                for (bool dashed : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "transform " << t << " cap " << cap
                                                    << " join " << join << " dashed " << dashed);
                    Ends sink;
                    Stroker *s = Stroker::create(&sink);
                    ASSERT_TRUE(s->setLinear(&m));
                    // Declared outside the dashed branch so that the pattern lives until the
                    // stroke has ended.
                    std::vector<Fixed> pattern(8);
                    StrokeParams p;
                    p.width = F(1.7);
                    p.cap = cap;
                    p.join = join;
                    p.miterLength = F(1.7 * 4 / 2);
                    if (dashed) {
                        Fixed in[] = {F(3.3), F(1.1)};
                        p.dashCount = buildDashPattern(in, 2, kFixedOne, pattern.data(), 8);
                        p.dashes = pattern.data();
                    }
                    s->begin(p);
                    s->moveTo(P(1.3, 2.1));
                    s->lineTo(P(20.7, 3.3), nullptr);
                    s->lineTo(P(11.1, 17.9), nullptr);
                    s->quadTo(P(3, 30), P(-9.3, 12.2), nullptr);
                    s->cubicTo(P(-20, 0), P(5, -14), P(1.3, 2.1), nullptr);  // closes
                    s->moveTo(P(40.2, 40.9));
                    s->lineTo(P(40.2, 40.9), nullptr);  // a dot
                    s->moveTo(P(50.5, 10.25));
                    s->cubicTo(P(70, 30), P(45, 30), P(66.6, 9.9), nullptr);
                    s->lineTo(P(52.1, 13.7), nullptr);  // hairpin
                    for (int k = 1; k <= 12; ++k)       // gentle turns, growing
                        s->lineTo(P(52.1 + 3 * k, 13.7 + 0.05 * k * k * k), nullptr);
                    s->end();
                    Stroker::destroy(s);
                    // An empty outline would balance trivially, so some output is required first.
                    EXPECT_GT(sink.edges, 20u);
                    int open = 0;
                    for (auto &b : sink.balance) open += b.second != 0;
                    EXPECT_EQ(open, 0);
                }
            }
        }
        ++t;
    }
}

// The sink gathers edges in a buffer that grows as a call makes more; when
// it cannot grow, what it holds is handed over early and nothing is lost.
TEST(StrokeOutline, EdgesAreAllDeliveredInOrderWhenTheBufferCannotGrow) {
    // Each record starts with 0 for a line or 1 for a quad, and a line repeats its start in the
    // control slot. Comparing two lists therefore checks kind, points and order at once.
    class Recorder : public OutlineSink {
    public:
        std::vector<std::array<Fixed, 7>> edges;
        size_t deliveries = 0;
        void deliver() override {
            ++deliveries;
            OutlineSink::deliver();
        }
        void outlineLine(void *, Point a, Point b) override {
            edges.push_back({0, a.x, a.y, a.x, a.y, b.x, b.y});
        }
        void outlineQuad(void *, Point a, Point c, Point b) override {
            edges.push_back({1, a.x, a.y, c.x, c.y, b.x, b.y});
        }
    };
    auto run = [](Recorder &sink, bool starved) {
        Stroker *s = Stroker::create(&sink);
        ASSERT_NE(s, nullptr);
        // Set only after the stroker exists, so that its creation cannot fail. The assertion above
        // returns before this point and so never leaves the hook in place.
        if (starved) setAllocationFailureHook([](size_t) { return true; });
        std::vector<Fixed> pattern(8);
        Fixed in[] = {F(1.5), F(1)};
        StrokeParams p;
        p.width = F(2);
        p.cap = kCapRound;
        p.join = kJoinRound;
        p.dashCount = buildDashPattern(in, 2, kFixedOne, pattern.data(), 8);
        p.dashes = pattern.data();
        s->begin(p);
        s->moveTo(P(0, 0));
        // The line is about 302.7 long and the period is 2.5, which gives some 121 dashes, each
        // with two round caps.
        s->lineTo(P(300, 40), nullptr);  // over a hundred dashes in one call
        s->quadTo(P(400, 200), P(100, 250), nullptr);
        s->end();
        // The hook is cleared before the next run or test could inherit the failing allocations.
        setAllocationFailureHook(nullptr);
        Stroker::destroy(s);
    };
    Recorder plain, starved;
    run(plain, false);
    run(starved, true);
    EXPECT_GT(plain.edges.size(), 500u);
    EXPECT_EQ(starved.edges, plain.edges);
    EXPECT_GT(starved.deliveries, plain.deliveries + 4);  // handed over early, many times
}

TEST(StrokeCurves, SingularTransformStrokesNothing) {
    Fixture f;
    // The determinant is 1 * 1 - 1 * 1 = 0: every point lands on the line X = Y, so the transform
    // has no inverse. setLinear reports this by returning false, and the begin and path calls that
    // follow must then emit nothing, not even caps.
    Matrix flat = {kFixedOne, kFixedOne, 0, kFixedOne, kFixedOne, 0};
    EXPECT_FALSE(f.stroker->setLinear(&flat));
    f.begin(2, kCapRound, kJoinRound);
    f.polyline({{0, 0}, {10, 0}});
    EXPECT_TRUE(f.sink.edges.empty());
}

}  // namespace
}  // namespace tessel
