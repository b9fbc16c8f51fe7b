#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/path_data.h"

using namespace tessel;

namespace {

// The store as text: one letter per command, coordinates in user units
// with up to three decimals, e.g. "M0,0 L10,0 Z".
std::string dump(const PathStore &s) {
    std::string r;
    uint32_t k = 0;
    auto num = [](Fixed v) {
        char b[32];
        double d = v / 32768.0;
        std::snprintf(b, sizeof b, "%.3f", d);
        std::string t = b;
        while (!t.empty() && t.back() == '0') t.pop_back();
        if (!t.empty() && t.back() == '.') t.pop_back();
        if (t == "-0") t = "0";
        return t;
    };
    for (uint32_t i = 0; i < s.commandCount; ++i) {
        if (!r.empty()) r += ' ';
        uint8_t c = s.commands[i];
        r += c == kPathMoveTo    ? "M"
             : c == kPathLineTo  ? "L"
             : c == kPathCubicTo ? "C"
             : c == kPathQuadTo  ? "Q"
             : c == kPathClose   ? "Z"
                                 : "?";
        int n = pathCommandPoints(c);
        for (int j = 0; j < n; ++j) {
            if (j) r += ' ';
            r += num(s.points[k].x) + "," + num(s.points[k].y);
            ++k;
        }
    }
    EXPECT_EQ(k, s.pointCount) << "points and commands out of step";
    return r;
}

struct Case {
    const char *data;
    PathParseResult result;
    const char *expected;
};

constexpr auto kOk = PathParseResult::kOk;
constexpr auto kPartial = PathParseResult::kPartial;
constexpr auto kFailed = PathParseResult::kFailed;

}  // namespace

TEST(PathData, CommandsAbsoluteRelativeAndRepeats) {
    const Case cases[] = {
        {"M0 0 10 0 10 10z", kOk, "M0,0 L10,0 L10,10 Z"},
        {"m10 10 20 0", kOk, "M10,10 L30,10"},
        {"M1 2 L3 4 l1 1", kOk, "M1,2 L3,4 L4,5"},
        {"M10 10 H20 h5 V30 v-5", kOk, "M10,10 L20,10 L25,10 L25,30 L25,25"},
        {"M0 0 H10 20 30", kOk, "M0,0 L10,0 L20,0 L30,0"},
        {"M0 0 C1 2 3 4 5 6 c1 1 2 2 3 3", kOk, "M0,0 C1,2 3,4 5,6 C6,7 7,8 8,9"},
        // S reflects the previous cubic's second control point about the current point.
        {"M0 0 C10 0 20 10 20 20 S30 40 40 40", kOk, "M0,0 C10,0 20,10 20,20 C20,30 30,40 40,40"},
        {"M0 0 s10 10 20 0", kOk, "M0,0 C0,0 10,10 20,0"},
        {"M0 0 L5 5 S10 10 20 0", kOk, "M0,0 L5,5 C5,5 10,10 20,0"},
        {"M0 0 Q10 10 20 0 T40 0", kOk, "M0,0 Q10,10 20,0 Q30,-10 40,0"},
        {"M0 0 Q10 10 20 0 t20 0 t20 0", kOk, "M0,0 Q10,10 20,0 Q30,-10 40,0 Q50,10 60,0"},
        {"M0 0 T10 10", kOk, "M0,0 Q0,0 10,10"},
        {"M0 0 q5 5 10 0", kOk, "M0,0 Q5,5 10,0"},
        // After a close, relative commands start from the closed subpath's
        // start, which also begins the next subpath.
        {"M0 0 L10 0 L10 10 Z l5 5", kOk, "M0,0 L10,0 L10,10 Z M0,0 L5,5"},
        {"M5 5 L10 0 z m1 1 l1 0", kOk, "M5,5 L10,0 Z M6,6 L7,6"},
        {"M0 0 L1 0 Z Z", kOk, "M0,0 L1,0 Z"},
        {"M 1 1 M 2 2", kOk, "M1,1 M2,2"},
        // Path data may start with bare numbers: they are a moveto.
        {"10 10 20 20", kOk, "M10,10 L20,20"},
    };
    for (const Case &c : cases) {
        PathStore s;
        EXPECT_EQ(parsePathData(c.data, s), c.result) << c.data;
        EXPECT_EQ(dump(s), c.expected) << c.data;
    }
}

TEST(PathData, CompactNumbers) {
    const Case cases[] = {
        {"M10-5L.5.5", kOk, "M10,-5 L0.5,0.5"},
        {"M0,0L1e1,2E-1", kOk, "M0,0 L10,0.2"},
        {"M-1-2-3-4", kOk, "M-1,-2 L-3,-4"},
        {"M+1+2", kOk, "M1,2"},
        {"M1.5e+1 0", kOk, "M15,0"},
        {" \t\n M , 1 , 2 ,,, L 3 4 ", kOk, "M1,2 L3,4"},
        {"M0 0 1.25.75", kOk, "M0,0 L1.25,0.75"},
        // At most four fraction digits count.
        {"M0.123456 0", kOk, "M0.123,0"},
        // "2e" has no exponent digits: the e is not part of the number.
        {"M2e 1", kFailed, ""},
    };
    for (const Case &c : cases) {
        PathStore s;
        EXPECT_EQ(parsePathData(c.data, s), c.result) << c.data;
        if (c.result != kPartial) {
            EXPECT_EQ(dump(s), c.expected) << c.data;
        }
    }
}

TEST(PathData, ErrorsKeepWhatWasReadBefore) {
    const Case cases[] = {
        {"", kFailed, ""},
        {nullptr, kFailed, ""},
        {"   ", kFailed, ""},
        {"M10 10 L20", kPartial, "M10,10"},
        {"M 30 40 L 110 160 L 150", kPartial, "M30,40 L110,160"},
        {"M 30 40 L 110 160 L 150#80", kPartial, "M30,40 L110,160"},
        {"M0 0 L10 10 foo", kPartial, "M0,0 L10,10"},
        {"M0 0 L10 10 X 20 20", kPartial, "M0,0 L10,10"},
        {"M0 0 C1 1 2 2", kPartial, "M0,0"},
        {"M0 0 L 1 - 2", kPartial, "M0,0"},
        {"M0 0 L . 2", kPartial, "M0,0"},
        // No current point for a drawing command.
        {"L10 10", kFailed, ""},
        {"l10 10", kFailed, ""},
        {"h10", kFailed, ""},
        {"Z", kFailed, ""},
        {"A1 1 0 0 1 5 5", kFailed, ""},
        // Numbers after a close without a command letter end the path, they
        // never repeat the close.
        {"M0 0 Z 5", kPartial, "M0,0 Z"},
        {"M0 0 L5 5 z 1 2 3", kPartial, "M0,0 L5,5 Z"},
        // Arc flags must be the single characters 0 and 1.
        {"M0 0 A5 5 0 2 1 10 0", kPartial, "M0,0"},
        {"M0 0 A5 5 0 0 -1 10 0", kPartial, "M0,0"},
        {"M0 0 A5 5 0 0", kPartial, "M0,0"},
    };
    for (const Case &c : cases) {
        PathStore s;
        EXPECT_EQ(parsePathData(c.data, s), c.result) << (c.data ? c.data : "(null)");
        EXPECT_EQ(dump(s), c.expected) << (c.data ? c.data : "(null)");
    }
}

TEST(PathData, HostileNumbersGiveDefinedValues) {
    // Huge exponents and digit runs must neither hang nor trap; the values
    // wrap as every document number does.
    std::string longDigits = "M" + std::string(5000, '9') + " 1e99999999 L1e-99999 -1e400";
    PathStore s;
    EXPECT_EQ(parsePathData(longDigits.c_str(), s), kOk);
    ASSERT_EQ(s.commandCount, 2u);
    EXPECT_EQ(s.points[1].x, 0);
    EXPECT_EQ(s.points[0].y, 0);  // forty or more steps of ten clear all bits
    PathStore t;
    EXPECT_EQ(parsePathData("M131073 0", t), kOk);
    EXPECT_EQ(t.points[0].x, 32768);  // the integer part wraps at 2^17
}

TEST(PathData, LongPathsStayInStep) {
    std::string d = "M0 0";
    for (int i = 0; i < 5000; ++i)
        d += " L" + std::to_string(i % 100) + " " + std::to_string(i % 37) + " Q1 2 3 4";
    d += " Z";
    PathStore s;
    ASSERT_EQ(parsePathData(d.c_str(), s), kOk);
    EXPECT_EQ(s.commandCount, 10002u);
    EXPECT_EQ(s.pointCount, 1u + 5000u * 3u);
    EXPECT_LE(s.pointCount, s.pointCapacity);
    EXPECT_LE(s.commandCount, s.commandCapacity);
}

TEST(PathStore, FailedGrowthFailsThePath) {
    // The limit stands in for an allocation that fails: the store refuses
    // whole commands and the parse reports failure with nothing kept.
    PathStore s;
    s.pointLimit = 4;
    Point c[3] = {{1, 1}, {2, 2}, {3, 3}};
    EXPECT_TRUE(s.add(kPathMoveTo, Point{0, 0}));
    EXPECT_TRUE(s.add(kPathLineTo, Point{1, 0}));
    EXPECT_FALSE(s.add(kPathCubicTo, c));  // needs 5 points
    EXPECT_TRUE(s.failed);
    EXPECT_EQ(s.pointCount, 2u);
    EXPECT_EQ(s.commandCount, 2u);
    EXPECT_FALSE(s.add(kPathLineTo, Point{2, 0}));  // stays failed
    EXPECT_EQ(s.commandCount, 2u);

    PathStore big;
    std::string d = "M0 0";
    for (int i = 0; i < (int)PathStore::kDefaultPointLimit / 3 + 10; ++i) d += " C1 1 2 2 3 3";
    EXPECT_EQ(parsePathData(d.c_str(), big), kFailed);
    EXPECT_EQ(big.commandCount, 0u);
    EXPECT_EQ(big.points, nullptr);
}

TEST(PathStore, ALimitHitIsNamedAndOutlivesTheParse) {
    struct Case {
        const char *data;
        uint32_t pointLimit, commandLimit;
        PathStore::Limit hit;
    } cases[] = {
        {"M0 0 L1 1 L2 2", 3, 3, PathStore::kNoLimit},
        {"M0 0 L1 1 L2 2", 2, 3, PathStore::kPointLimit},
        {"M0 0 C1 1 2 2 3 3", 3, 9, PathStore::kPointLimit},  // a cubic needs 3 more
        {"M0 0z M1 1z", 9, 3, PathStore::kCommandLimit},
        {"M0 0 L1 1", 1, 1, PathStore::kPointLimit},  // points are checked first
    };
    for (const Case &c : cases) {
        PathStore s;
        s.pointLimit = c.pointLimit;
        s.commandLimit = c.commandLimit;
        const PathParseResult r = parsePathData(c.data, s);
        EXPECT_EQ(s.limitHit, c.hit) << c.data;
        EXPECT_EQ(s.failed, c.hit != PathStore::kNoLimit) << c.data;
        EXPECT_EQ(r == kFailed, c.hit != PathStore::kNoLimit) << c.data;
        s.clear();
        EXPECT_EQ(s.limitHit, PathStore::kNoLimit);
        EXPECT_FALSE(s.failed);
    }
}

TEST(PathStore, CopyAndMove) {
    PathStore a;
    ASSERT_EQ(parsePathData("M0 0 L1 1 Q2 2 3 3 Z", a), kOk);
    PathStore b;
    ASSERT_TRUE(b.copyFrom(a));
    EXPECT_EQ(dump(b), dump(a));
    PathStore c(static_cast<PathStore &&>(b));
    EXPECT_EQ(dump(c), dump(a));
    EXPECT_EQ(b.commandCount, 0u);
    EXPECT_TRUE(c.add(kPathLineTo, Point{0, 0}));
}

// ---- Arcs -------------------------------------------------------------------

namespace {

struct DPoint {
    double x, y;
};

// Floating-point reference of SVG's arc conversion (endpoint to centre
// parameterisation, then cubics of at most 90 degrees each).
std::vector<DPoint> referenceArc(double x1, double y1, double rx, double ry, double phiDeg, bool fa,
                                 bool fs, double x2, double y2, int pieces) {
    double phi = phiDeg * M_PI / 180, c = std::cos(phi), s = std::sin(phi);
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    double dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
    double xp = c * dx + s * dy, yp = -s * dx + c * dy;
    double lam = xp * xp / (rx * rx) + yp * yp / (ry * ry);
    if (lam > 1) {
        rx *= std::sqrt(lam);
        ry *= std::sqrt(lam);
    }
    double num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
    double den = rx * rx * yp * yp + ry * ry * xp * xp;
    double k = std::sqrt(std::max(0.0, num / den)) * (fa != fs ? 1 : -1);
    double cxp = k * rx * yp / ry, cyp = -k * ry * xp / rx;
    double cx = c * cxp - s * cyp + (x1 + x2) / 2, cy = s * cxp + c * cyp + (y1 + y2) / 2;
    auto ang = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    double t1 = ang(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
    double dt = ang((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
    if (!fs && dt > 0) dt -= 2 * M_PI;
    if (fs && dt < 0) dt += 2 * M_PI;
    std::vector<DPoint> out;
    double step = dt / pieces, arm = 4.0 / 3.0 * std::tan(step / 4);
    auto at = [&](double t, double ex, double ey) {
        double px = rx * (std::cos(t) + ex), py = ry * (std::sin(t) + ey);
        return DPoint{c * px - s * py + cx, s * px + c * py + cy};
    };
    for (int i = 0; i < pieces; ++i) {
        double a = t1 + step * i, b = a + step;
        out.push_back(at(a, -arm * std::sin(a), arm * std::cos(a)));
        out.push_back(at(b, arm * std::sin(b), -arm * std::cos(b)));
        out.push_back(at(b, 0, 0));
    }
    return out;
}

Fixed fx(double v) { return (Fixed)std::lround(v * 32768); }

}  // namespace

TEST(Arc, QuarterCircleMatchesKnownControlPoints) {
    // From the top of the circle about (0, 10) to its right, clockwise.
    ArcCurves r;
    arcToCubics({{0, 0}, fx(10), fx(10), 0, false, true, {fx(10), fx(10)}}, r);
    ASSERT_EQ(r.kind, ArcCurves::kCubics);
    ASSERT_EQ(r.count, 1);
    const double k = 10 * 0.5522847498;
    EXPECT_NEAR(r.points[0].x / 32768.0, k, 2e-3);
    EXPECT_NEAR(r.points[0].y / 32768.0, 0, 2e-3);
    EXPECT_NEAR(r.points[1].x / 32768.0, 10, 2e-3);
    EXPECT_NEAR(r.points[1].y / 32768.0, 10 - k, 2e-3);
    EXPECT_EQ(r.points[2].x, fx(10));
    EXPECT_EQ(r.points[2].y, fx(10));
}

TEST(Arc, MatchesReferenceConversion) {
    struct A {
        double x1, y1, rx, ry, phi;
        int fa, fs;
        double x2, y2;
        int pieces;
    } cases[] = {
        {0, 0, 10, 10, 0, 0, 1, 10, 10, 1},
        {0, 0, 10, 10, 0, 1, 1, 10, 10, 4},
        {0, 0, 10, 10, 0, 0, 0, 10, 10, 1},
        {0, 0, 10, 10, 0, 1, 0, 10, 10, 4},
        {10, 50, 40, 20, 30, 0, 1, 90, 50, 2},
        {10, 50, 40, 20, 30, 1, 0, 90, 50, 2},
        {10, 50, 60, 30, 30, 1, 0, 90, 50, 4},
        {10, 50, 60, 30, 30, 0, 1, 90, 50, 2},
        {10, 50, 40, 20, -45.5, 1, 1, 90, 60, 2},
        {10, 50, 70, 40, -45.5, 1, 1, 90, 60, 4},
        {100, 100, 25, 50, 90, 0, 0, 150, 80, 1},
        // Radii too small: scaled up to a half ellipse.
        {0, 0, 1, 1, 0, 0, 1, 100, 0, 2},
        {0, 0, 2, 1, 20, 1, 0, 60, 30, 2},
        // Negative radii count by their size.
        {0, 0, -10, -10, 0, 0, 1, 10, 10, 1},
        // Large coordinates and radii.
        {-30000, -30000, 30000, 30000, 0, 0, 1, 30000, -30000, 2},
        {0.5, 0.25, 0.75, 0.5, 10, 1, 1, 1.25, 0.5, 4},
        // Nearly a full circle.
        {0, 0, 50, 50, 0, 1, 1, 0.01, 0, 4},
    };
    for (const A &c : cases) {
        ArcCurves r;
        arcToCubics({{fx(c.x1), fx(c.y1)},
                     fx(c.rx),
                     fx(c.ry),
                     fx(c.phi),
                     c.fa != 0,
                     c.fs != 0,
                     {fx(c.x2), fx(c.y2)}},
                    r);
        ASSERT_EQ(r.kind, ArcCurves::kCubics);
        ASSERT_EQ(r.count, c.pieces) << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
        auto ref = referenceArc(c.x1, c.y1, c.rx, c.ry, c.phi, c.fa, c.fs, c.x2, c.y2, c.pieces);
        double scale = std::max({std::fabs(c.rx), std::fabs(c.ry), 1.0});
        double tol = 2e-5 * scale + 2e-4;
        for (int i = 0; i < 3 * r.count; ++i) {
            EXPECT_NEAR(r.points[i].x / 32768.0, ref[i].x, tol)
                << "point " << i << " of arc to " << c.x2 << "," << c.y2;
            EXPECT_NEAR(r.points[i].y / 32768.0, ref[i].y, tol)
                << "point " << i << " of arc to " << c.x2 << "," << c.y2;
        }
        EXPECT_EQ(r.points[3 * r.count - 1].x, fx(c.x2));
        EXPECT_EQ(r.points[3 * r.count - 1].y, fx(c.y2));
    }
}

TEST(Arc, OutOfRangeParameters) {
    ArcCurves r;
    // Identical end points: the arc is left out.
    arcToCubics({{fx(5), fx(5)}, fx(10), fx(10), 0, true, true, {fx(5), fx(5)}}, r);
    EXPECT_EQ(r.kind, ArcCurves::kNothing);
    // A zero radius: a straight line.
    arcToCubics({{0, 0}, 0, fx(10), 0, false, true, {fx(5), fx(5)}}, r);
    EXPECT_EQ(r.kind, ArcCurves::kLine);
    arcToCubics({{0, 0}, fx(10), 0, 0, false, true, {fx(5), fx(5)}}, r);
    EXPECT_EQ(r.kind, ArcCurves::kLine);
    // Extreme values give finite curves that end exactly at the end point.
    const Fixed extremes[] = {1, -1, 0x7fffffff, (Fixed)0x80000000, fx(0.001), fx(30000)};
    for (Fixed a : extremes)
        for (Fixed b : extremes) {
            arcToCubics({{0, 0}, a, b, fx(33), true, false, {b, a}}, r);
            if (r.kind == ArcCurves::kCubics) {
                EXPECT_GE(r.count, 1);
                EXPECT_LE(r.count, 4);
                EXPECT_EQ(r.points[3 * r.count - 1].x, b);
            }
            arcToCubics({{(Fixed)0x80000000, 0x7fffffff},
                         a,
                         b,
                         a,
                         false,
                         true,
                         {0x7fffffff, (Fixed)0x80000000}},
                        r);
        }
}

TEST(Arc, InPathData) {
    PathStore s;
    // The arc moves the current point, so the line after it starts at its end.
    ASSERT_EQ(parsePathData("M0 0 A5 5 0 0 1 10 0 L20 0", s), kOk);
    EXPECT_EQ(s.commandCount, 4u);  // moveto, two cubics (a half circle), lineto
    EXPECT_EQ(s.commands[1], kPathCubicTo);
    EXPECT_EQ(s.commands[2], kPathCubicTo);
    EXPECT_EQ(s.points[6].x, fx(10));  // end of the second cubic
    EXPECT_EQ(s.points[6].y, 0);
    // Clockwise on screen from the left end: over the top.
    EXPECT_NEAR(s.points[3].x, fx(5), 2);
    EXPECT_NEAR(s.points[3].y, fx(-5), 2);
    EXPECT_EQ(s.commands[3], kPathLineTo);

    // Relative arcs with implicit repetition and compact flags.
    PathStore t;
    ASSERT_EQ(parsePathData("M0 0a5 5 0 0010 0 5 5 0 0010 0", t), kOk);
    ASSERT_GE(t.pointCount, 1u);
    EXPECT_EQ(t.points[t.pointCount - 1].x, fx(20));
    EXPECT_EQ(t.points[t.pointCount - 1].y, 0);

    // An arc is not a cubic for S: the first control point is the current point.
    PathStore u;
    ASSERT_EQ(parsePathData("M0 0 A5 5 0 0 1 10 0 S20 10 30 0", u), kOk);
    uint32_t last = u.pointCount - 3;
    EXPECT_EQ(u.points[last].x, fx(10));
    EXPECT_EQ(u.points[last].y, 0);

    // Zero radius: a line; equal end points: nothing.
    PathStore v;
    ASSERT_EQ(parsePathData("M0 0 A0 5 0 0 1 10 0 A5 5 0 1 1 10 0", v), kOk);
    EXPECT_EQ(dump(v), "M0,0 L10,0");
}
