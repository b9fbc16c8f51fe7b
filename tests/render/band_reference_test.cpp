// Random fills drawn band by band by the scan converter against a direct
// per-sample count of the same sample grid.
//
// The grid: a unit column is 4 x 4 samples of 8192 scaled units; a pixel
// holds S x S of them (S = 4, 2, 1 at quality 1, 2, 3). The rule the
// rasterizer defines, which the reference computes sample by sample:
// - a curve becomes 2^depth chords by midpoint subdivision (midpoints
//   rounded down), depth = (bits of (k d >> 15) + 1) / 2 capped at 10, d the
//   largest |second difference| (x plus y) of its control points, k 1 for
//   a quadratic and 3 for a cubic (a quarter pixel either way); a
//   quadratic that ends where it starts is dropped;
// - a line's ends are snapped down to samples; it crosses sample rows
//   sy0 .. sy1 - 1, row k from its top at column
//   sx0 +- floor(k |sx1 - sx0| / (sy1 - sy0)) (rounded toward its top end),
//   whatever the clip: a crossing left of the clip counts for every sample
//   of its row, one right of it for none;
// - a sample's winding is the sum of +1 (downward) and -1 (upward) over the
//   crossings at or left of its column; the pixel's alpha is
//   255 x inside / (S x S), rounded down.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "raster_fixture.h"

namespace tessel {
namespace {

using namespace testing_raster;

constexpr int64_t kSample = 8192;

int64_t floorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t sampleOf(int64_t v) { return floorDiv(v, kSample); }

int64_t absolute(int64_t v) { return v < 0 ? -v : v; }

struct Seg {
    int kind;  // 0 move, 1 line, 2 quadratic, 3 cubic
    Point p[3];
};

// The reference: every sample row of the clip keeps the crossings in it.
class Reference {
public:
    Reference(const ClipRecord &clip, int32_t quality)
        : clip_(clip),
          quality_(quality),
          rowLo_(sampleOf(clip.y0)),
          rowHi_(sampleOf(clip.y1)),
          colLo_(sampleOf(clip.x0)),
          colHi_(sampleOf(clip.x1)),
          rows_((size_t)(rowHi_ - rowLo_)) {}

    void line(Point a, Point b) {
        if (a.x == b.x && a.y == b.y) return;
        int32_t delta = 1;
        if (a.y > b.y || (a.y == b.y && a.x > b.x)) {
            std::swap(a, b);
            delta = -1;
        }
        const int64_t sx0 = sampleOf(a.x), sy0 = sampleOf(a.y), sx1 = sampleOf(b.x),
                      sy1 = sampleOf(b.y);
        const int64_t adx = sx1 > sx0 ? sx1 - sx0 : sx0 - sx1, dy = sy1 - sy0;
        for (int64_t sy = std::max(sy0, rowLo_); sy < std::min(sy1, rowHi_); ++sy) {
            const int64_t step = (sy - sy0) * adx / dy;
            add(sy, sx1 >= sx0 ? sx0 + step : sx0 - step, delta);
        }
    }

    void curve(const Point *p, int count) {
        if (count == 3 && p[0].x == p[2].x && p[0].y == p[2].y) return;
        auto second = [](Point a, Point b, Point c) {
            return absolute((int64_t)a.x - 2 * (int64_t)b.x + c.x) +
                   absolute((int64_t)a.y - 2 * (int64_t)b.y + c.y);
        };
        int64_t d = second(p[0], p[1], p[2]);
        if (count == 4) d = std::max(d, second(p[1], p[2], p[3]));
        int bits = 0;
        for (uint64_t v = (uint64_t)(((count == 3 ? 1 : 3) * d) >> 15); v; v >>= 1) ++bits;
        split(p, count, std::min((bits + 1) / 2, 10));
    }

    // Expected alpha of area pixel (x, y); pixels outside the clip stay 0.
    int32_t alpha(int32_t x, int32_t y, bool evenOdd) const {
        const int64_t s = 4 >> (quality_ - 1);
        int32_t inside = 0;
        for (int64_t sy = y * s; sy < (y + 1) * s; ++sy) {
            for (int64_t sx = x * s; sx < (x + 1) * s; ++sx) {
                if (sy < rowLo_ || sy >= rowHi_ || sx < colLo_ || sx >= colHi_) return 0;
                int64_t winding = 0;
                for (const auto &c : rows_[(size_t)(sy - rowLo_)])
                    if (c.first <= sx) winding += c.second;
                inside += evenOdd ? (winding & 1) != 0 : winding != 0;
            }
        }
        return (int32_t)((255 * inside) / (s * s));
    }

private:
    static Point mid(Point a, Point b) {
        return {(Fixed)(((int64_t)a.x + b.x) >> 1), (Fixed)(((int64_t)a.y + b.y) >> 1)};
    }

    void split(const Point *p, int count, int depth) {
        if (depth == 0) {
            line(p[0], p[count - 1]);
            return;
        }
        Point l[4], r[4];
        if (count == 3) {
            const Point a = mid(p[0], p[1]), b = mid(p[1], p[2]), m = mid(a, b);
            l[0] = p[0], l[1] = a, l[2] = m;
            r[0] = m, r[1] = b, r[2] = p[2];
        } else {
            const Point a = mid(p[0], p[1]), b = mid(p[1], p[2]), c = mid(p[2], p[3]);
            const Point ab = mid(a, b), bc = mid(b, c), m = mid(ab, bc);
            l[0] = p[0], l[1] = a, l[2] = ab, l[3] = m;
            r[0] = m, r[1] = bc, r[2] = c, r[3] = p[3];
        }
        split(l, count, depth - 1);
        split(r, count, depth - 1);
    }

    void add(int64_t sy, int64_t col, int32_t delta) {
        if (sy >= rowLo_ && sy < rowHi_) rows_[(size_t)(sy - rowLo_)].push_back({col, delta});
    }

    ClipRecord clip_;
    int32_t quality_;
    int64_t rowLo_, rowHi_, colLo_, colHi_;
    std::vector<std::vector<std::pair<int64_t, int32_t>>> rows_;
};

// The user-space path as the renderer maps and queues it.
struct Device {
    Matrix m;
    int32_t shift;
    Point map(Point u) const {
        const Matrix t = {m.a >> shift, m.c >> shift, m.e >> shift,
                          m.b >> shift, m.d >> shift, m.f >> shift};
        return {wrapAdd(wrapAdd(fixedMul(t.a, u.x), fixedMul(t.c, u.y)), t.e),
                wrapAdd(wrapAdd(fixedMul(t.b, u.x), fixedMul(t.d, u.y)), t.f)};
    }
};

void feedReference(Reference &ref, const Device &dev, const std::vector<Seg> &path) {
    Point cur = {0, 0};
    auto same = [](Point a, Point b) { return a.x == b.x && a.y == b.y; };
    for (const Seg &s : path) {
        if (s.kind == 0) {
            cur = s.p[0];
            continue;
        }
        const Point end = s.p[s.kind - 1];
        bool straight = s.kind == 1;
        if (s.kind == 2) straight = same(s.p[0], cur) || same(s.p[0], end);
        if (s.kind == 3)
            straight = (same(s.p[0], cur) || same(s.p[0], end)) &&
                       (same(s.p[1], cur) || same(s.p[1], end));
        if (straight) {
            if (!same(end, cur)) ref.line(dev.map(cur), dev.map(end));
        } else {
            Point p[4] = {dev.map(cur)};
            for (int i = 0; i < s.kind; ++i) p[i + 1] = dev.map(s.p[i]);
            ref.curve(p, s.kind + 1);
        }
        cur = end;
    }
}

struct Case {
    int32_t width, height, quality, rule;
    bool clipped;
    int32_t clip[4];
    Matrix m;
    std::vector<Seg> path;
};

Case randomCase(std::mt19937 &rng, int32_t width, int32_t height) {
    auto uniform = [&](int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
    };
    Case c;
    c.width = width, c.height = height;
    c.quality = (int32_t)uniform(1, 3);
    c.rule = uniform(0, 1) ? kFillEvenOdd : kFillNonZero;
    c.clipped = uniform(0, 2) == 0;
    c.clip[0] = (int32_t)uniform(0, width - 1);
    c.clip[1] = (int32_t)uniform(0, height - 1);
    c.clip[2] = (int32_t)uniform(c.clip[0] + 1, width);
    c.clip[3] = (int32_t)uniform(c.clip[1] + 1, height);
    c.m = kIdentityMatrix;
    if (uniform(0, 1)) {
        // Scales, turns and skews that keep the shape about the canvas's size.
        c.m.a = (Fixed)uniform(-2 * kFixedOne, 2 * kFixedOne);
        c.m.d = (Fixed)uniform(-2 * kFixedOne, 2 * kFixedOne);
        c.m.b = (Fixed)uniform(-kFixedOne, kFixedOne);
        c.m.c = (Fixed)uniform(-kFixedOne, kFixedOne);
        c.m.e = (Fixed)uniform(0, (int64_t)width * kFixedOne);
        c.m.f = (Fixed)uniform(0, (int64_t)height * kFixedOne);
    }
    // Coordinates on pixels, on samples, on band edges or anywhere, partly
    // beyond the canvas on every side.
    const int64_t side = std::max(width, height);
    auto coord = [&](int64_t extent) -> Fixed {
        const int64_t v = uniform(-extent * kFixedOne / 3, extent * kFixedOne * 4 / 3);
        switch (uniform(0, 3)) {
            case 0: return (Fixed)(v & ~(int64_t)(kFixedOne - 1));
            case 1: return (Fixed)(v & ~(int64_t)(kSample - 1));
            case 2: return (Fixed)(v & ~(int64_t)(4 * kFixedOne - 1));
            default: return (Fixed)v;
        }
    };
    auto point = [&]() -> Point {
        if (c.m.a != kFixedOne) return {coord(side / 2), coord(side / 2)};
        return {coord(width), coord(height)};
    };
    const int subpaths = (int)uniform(1, 3);
    for (int s = 0; s < subpaths; ++s) {
        const Point start = point();
        c.path.push_back({0, {start}});
        const int n = (int)uniform(2, 7);
        const bool curves = uniform(0, 1);
        for (int i = 0; i < n; ++i) {
            const int kind = curves ? (int)uniform(1, 3) : 1;
            Seg seg = {kind, {point(), point(), point()}};
            c.path.push_back(seg);
        }
        c.path.push_back({1, {start}});
    }
    return c;
}

void draw(Canvas &canvas, const Case &c) {
    static const uint8_t white[4] = {255, 255, 255, 255};
    if (c.clipped) canvas.setClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    SolidShape shape(canvas, white, c.rule, c.quality, &c.m);
    for (const Seg &s : c.path) {
        switch (s.kind) {
            case 0: canvas.moveTo(s.p[0].x, s.p[0].y); break;
            case 1: canvas.lineTo(s.p[0].x, s.p[0].y); break;
            case 2: canvas.quadTo(s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y); break;
            default: canvas.cubicTo(s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y);
        }
    }
    EXPECT_EQ(canvas.render(), Status::Ok);
}

TEST(BandReference, RandomFillsMatchThePerSampleCount) {
    // Sides below, at and past a band's and a unit column's multiples.
    const int32_t sizes[][2] = {{1, 1}, {5, 3}, {16, 16}, {17, 9}, {33, 40}, {64, 31}};
    std::mt19937 rng(20270101);
    int32_t compared = 0, covered = 0;
    for (const auto &size : sizes) {
        for (int n = 0; n < 60; ++n) {
            const Case c = randomCase(rng, size[0], size[1]);
            Drawn d(c.width, c.height);
            ASSERT_NE(d.canvas, nullptr);
            draw(*d.canvas, c);
            Reference ref(d.canvas->clip(), c.quality);
            feedReference(ref, Device{c.m, c.quality - 1}, c.path);
            int32_t wrong = 0;
            std::string first;
            for (int32_t y = 0; y < c.height; ++y) {
                for (int32_t x = 0; x < c.width; ++x) {
                    const int32_t want = ref.alpha(x, y, c.rule == kFillEvenOdd);
                    const int32_t got = d.bitmap.alpha(x, y);
                    covered += got != 0;
                    if (got == want) continue;
                    if (!wrong++)
                        first = std::to_string(x) + "," + std::to_string(y) + ": " +
                                std::to_string(got) + " for " + std::to_string(want);
                }
            }
            ++compared;
            EXPECT_EQ(wrong, 0) << size[0] << "x" << size[1] << " case " << n << " quality "
                                << c.quality << (c.clipped ? " clipped" : "")
                                << (c.rule == kFillEvenOdd ? " even-odd" : " nonzero")
                                << "; first at " << first;
        }
    }
    // The cases draw something: a rasterizer that drew nothing would not pass.
    EXPECT_GT(covered, compared * 4);
}

}  // namespace
}  // namespace tessel
