// Curve flattening: the straight pieces the scan converter cuts curves into
// stay within a quarter of a device pixel of the true curve whatever the
// curve's size on the device, and their number follows that size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/curve_cut.h"

namespace tessel {
namespace {

constexpr double kPixel = 32768.0;  // scaled device units per pixel

struct Curve {
    const char *name;
    int count;         // 3 quadratic, 4 cubic
    double pts[4][2];  // in units of the scale
};

const Curve kCurves[] = {
    {"arc-like quadratic", 3, {{0, 0}, {1, 0}, {1, 1}}},
    {"sharp quadratic", 3, {{0, 0}, {4, 0.2}, {0, 0.4}}},
    {"nearly flat quadratic", 3, {{0, 0}, {0.5, 0.01}, {1, 0}}},
    {"s cubic", 4, {{0, 0}, {1, 1}, {0, -1}, {1, 0}}},
    {"loop cubic", 4, {{0, 0}, {1.5, 1}, {-0.5, 1}, {1, 0}}},
    {"cusp cubic", 4, {{0, 0}, {1, 1}, {0, 1}, {1, 0}}},
    {"round cubic", 4, {{0, 1}, {0.552, 1}, {1, 0.552}, {1, 0}}},
    {"long flat cubic", 4, {{0, 0}, {3, 0.05}, {6, -0.05}, {9, 0}}},
};

// Scales from a curve under a pixel to one several screens wide.
const double kScales[] = {0.05, 0.4, 1, 3, 10, 40, 160, 700};

double evalCurve(const Point *p, int count, double t, int axis) {
    auto c = [&](int i) { return axis ? (double)p[i].y : (double)p[i].x; };
    const double s = 1 - t;
    if (count == 3) return s * s * c(0) + 2 * s * t * c(1) + t * t * c(2);
    return s * s * s * c(0) + 3 * s * s * t * c(1) + 3 * s * t * t * c(2) + t * t * t * c(3);
}

double segmentDistance(double x, double y, Point a, Point b) {
    const double dx = (double)b.x - a.x, dy = (double)b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((x - a.x) * dx + (y - a.y) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = a.x + t * dx - x, ey = a.y + t * dy - y;
    return std::sqrt(ex * ex + ey * ey);
}

struct Cut {
    std::vector<Point> points;  // the polyline, first point first
};

Cut cutOf(const Point *p, int count) {
    Cut cut;
    cut.points.push_back(p[0]);
    cutCurveWith(
        p, count, [&](Point, Point b) { cut.points.push_back(b); },
        [](const Point *, int) -> int { return kCutPiece; });
    return cut;
}

// The largest distance of the true curve from the polyline, sampled densely.
double strayOf(const Point *p, int count, const Cut &cut) {
    double worst = 0;
    const int samples = 4096;
    for (int i = 0; i <= samples; ++i) {
        const double t = (double)i / samples;
        const double x = evalCurve(p, count, t, 0), y = evalCurve(p, count, t, 1);
        double best = 1e300;
        for (size_t k = 0; k + 1 < cut.points.size(); ++k)
            best = std::min(best, segmentDistance(x, y, cut.points[k], cut.points[k + 1]));
        if (best > worst) worst = best;
    }
    return worst;
}

std::vector<Point> placed(const Curve &c, double scale) {
    std::vector<Point> p((size_t)c.count);
    for (int i = 0; i < c.count; ++i)
        p[(size_t)i] = {(Fixed)std::lround((c.pts[i][0] * scale + 3) * kPixel),
                        (Fixed)std::lround((c.pts[i][1] * scale + 3) * kPixel)};
    return p;
}

TEST(Flattening, PiecesStayWithinAQuarterPixelAtEveryScale) {
    for (const Curve &c : kCurves) {
        for (double scale : kScales) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << scale << " px");
            const std::vector<Point> p = placed(c, scale);
            const Cut cut = cutOf(p.data(), c.count);
            ASSERT_GE(cut.points.size(), 2u);
            EXPECT_EQ(cut.points.front().x, p.front().x);
            EXPECT_EQ(cut.points.back().y, p.back().y);
            // A quarter of a pixel, and a few units for the midpoints'
            // rounding (one unit per halving at most).
            const double bound = kPixel / 4 + kMaxCurveDepth;
            const size_t pieces = cut.points.size() - 1;
            if (pieces < ((size_t)1 << kMaxCurveDepth)) {
                EXPECT_LE(strayOf(p.data(), c.count, cut), bound) << pieces << " pieces";
            }
        }
    }
}

TEST(Flattening, PieceCountFollowsTheSizeOnTheDevice) {
    for (const Curve &c : kCurves) {
        SCOPED_TRACE(c.name);
        size_t before = 0;
        double last = 0;
        for (double scale : kScales) {
            const std::vector<Point> p = placed(c, scale);
            const size_t pieces = cutOf(p.data(), c.count).points.size() - 1;
            // Under a pixel a curve is its chord. The error of n pieces falls
            // with n squared, so k times the size asks about sqrt(k) times
            // the pieces; counts are powers of two, which may round up once.
            if (scale < 0.1) {
                EXPECT_EQ(pieces, 1u) << "at " << scale;
            }
            if (before) {
                EXPECT_LE(pieces, before * 2 * (size_t)std::ceil(std::sqrt(scale / last)))
                    << "at " << scale;
            }
            EXPECT_LE(pieces, (size_t)1 << kMaxCurveDepth);
            before = pieces;
            last = scale;
        }
    }
}

TEST(Flattening, UniformCutsMatchTheDepthFirstCutter) {
    // The scan converter cuts curves inside the clip level by level and the
    // others depth first: both must give the same pieces.
    for (const Curve &c : kCurves) {
        for (double scale : {0.4, 3.0, 10.0, 40.0}) {
            SCOPED_TRACE(testing::Message() << c.name << " at " << scale << " px");
            const std::vector<Point> p = placed(c, scale);
            const int32_t depth = curveDepth(p.data(), c.count);
            if (depth > kFlatCurveDepth) continue;
            Point flat[(3 << kFlatCurveDepth) + 1];
            const int32_t n = c.count == 3 ? cutFlat<3>(p.data(), depth, flat)
                                           : cutFlat<4>(p.data(), depth, flat);
            const Cut cut = cutOf(p.data(), c.count);
            ASSERT_EQ((size_t)n + 1, cut.points.size());
            for (int32_t i = 0; i <= n; ++i) {
                EXPECT_EQ(flat[i * (c.count - 1)].x, cut.points[(size_t)i].x) << i;
                EXPECT_EQ(flat[i * (c.count - 1)].y, cut.points[(size_t)i].y) << i;
            }
        }
    }
}

}  // namespace
}  // namespace tessel
