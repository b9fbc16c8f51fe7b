// Stroking throughput: random polylines with miter joins, dashed polylines,
// and round-joined cubic curves, stroked by the Canvas at quality 1 into
// format 24 on 1024 x 1024, and (when cairo is present) the same strokes by
// cairo's image backend (ARGB32, default antialiasing) in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "render/canvas.h"
#include "render/dash.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/target.h"

#ifdef TESSEL_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace tessel;

namespace {

constexpr int kSize = 1024;

// A linear congruential generator with a fixed seed. Each new Rng repeats the same sequence, which
// is what makes runs comparable.
struct Rng {
    uint64_t s = 0x2545f4914f6cdd1dull;
    double next() {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2 to the power
        // 53, giving a value from 0 up to but not including 1.
        return (double)(s >> 11) / 9007199254740992.0;
    }
};

struct Path {
    bool curves;
    std::vector<double> pts;  // x, y pairs; curves: start then 3 per cubic
};

// Each path is a random walk from a point on the surface, with steps from -60 to just under 60 on
// each axis. Nothing clamps it, so paths may leave the surface. The generator is local, so both
// benchmarks get identical paths for the same case.
std::vector<Path> makePaths(bool curves, int count, int points) {
    Rng r;
    std::vector<Path> out;
    for (int i = 0; i < count; ++i) {
        Path p{curves, {}};
        double x = r.next() * kSize, y = r.next() * kSize;
        // A curve needs a start and three points per cubic: 4 cubics take 13 points. A polyline of
        // 10 points has 9 segments.
        int n = curves ? 1 + 3 * points : points;
        for (int k = 0; k < n; ++k) {
            x += (r.next() - 0.5) * 120;
            y += (r.next() - 0.5) * 120;
            p.pts.push_back(x);
            p.pts.push_back(y);
        }
        out.push_back(p);
    }
    return out;
}

// Cap and join follow one numbering in both benchmarks. As the cairo mapping shows, 0 is round for
// either, 2 is a square cap or a bevel join, and 1 gives butt caps and miter joins.
struct Case {
    const char *name;
    bool curves;
    int count, points;
    double width;
    int cap, join;
    std::vector<double> dashes;
};

// The benchmark argument indexes this table, so the DenseRange bounds of both benchmarks must
// change along with its length.
const Case kCases[] = {
    {"polylines_miter", false, 1000, 10, 3, 1, 1, {}},
    {"polylines_dashed", false, 1000, 10, 3, 1, 1, {12, 6}},
    {"cubics_round", true, 300, 4, 5, 0, 0, {}},
};

// Converts to fixed point with 15 fractional bits: 1.5 becomes 49152.
inline Fixed F(double v) { return (Fixed)(v * 32768.0); }

void tesselStroke(benchmark::State &state) {
    const Case &c = kCases[state.range(0)];
    std::vector<Path> paths = makePaths(c.curves, c.count, c.points);
    // Rounds the row up to a multiple of 4 bytes. At 1024 pixels the 3072 bytes already fit, so
    // nothing is added.
    int stride = (kSize * 3 + 3) & ~3;
    std::vector<uint8_t> pixels((size_t)stride * kSize);
    TargetBitmap b{0, 0, kSize, kSize, kPixelFormat24, stride, pixels.data()};
    Canvas *canvas = Canvas::create(b);
    // One block holds the style and, directly behind it, room for 16 dash entries. The same 16 is
    // passed to buildDashPattern as the limit, so the two must stay equal.
    std::vector<uint8_t> block(sizeof(StrokeStyle) + 16 * sizeof(Fixed));
    auto *style = reinterpret_cast<StrokeStyle *>(block.data());
    // Clears every field not set below. For undashed cases that leaves dashCount at zero and
    // dashes null.
    std::memset(style, 0, sizeof *style);
    style->width = F(c.width);
    style->color[0] = 20, style->color[1] = 90, style->color[2] = 200, style->color[3] = 255;
    style->cap = (uint16_t)c.cap;
    style->join = (uint16_t)c.join;
    // Half the width times a limit of 4: a width of 3 gives 6. The cairo run sets the same limit
    // of 4 as a plain ratio.
    style->miterLength = F(c.width * 4 / 2);
    if (!c.dashes.empty()) {
        std::vector<Fixed> in;
        for (double d : c.dashes) in.push_back(F(d));
        Fixed *pattern = reinterpret_cast<Fixed *>(style + 1);
        style->dashCount = buildDashPattern(in.data(), (int32_t)in.size(), kFixedOne, pattern, 16);
        style->dashes = pattern;
    }
    // Slot 0 is empty and the style sits in slot 1, which is the index selectStroke is given.
    const StrokeStyle *styles[2] = {nullptr, style};
    const PaintDescriptor *paints[2] = {nullptr, nullptr};
    for (auto _ : state) {
        for (const Path &p : paths) {
            // The full state is set again for every path, so its cost is part of this timing. The
            // cairo loop sets its state once, before timing starts.
            canvas->setQuality(1);
            canvas->setFillRule(kFillNonZero, 1, nullptr);
            canvas->setMatrix(nullptr);
            canvas->setStrokeStyles(styles, 2);
            canvas->selectStroke(1);
            canvas->setPaints(paints, 2);
            canvas->setWindingValues(0, 0);
            canvas->moveTo(F(p.pts[0]), F(p.pts[1]));
            if (p.curves) {
                // Values 0 and 1 are the start point, so cubics begin at 2 and take six values
                // each. The 26 values of a 13-point path give k = 2, 8, 14 and 20.
                for (size_t k = 2; k + 5 < p.pts.size(); k += 6)
                    canvas->cubicTo(F(p.pts[k]), F(p.pts[k + 1]), F(p.pts[k + 2]), F(p.pts[k + 3]),
                                    F(p.pts[k + 4]), F(p.pts[k + 5]));
            } else {
                for (size_t k = 2; k + 1 < p.pts.size(); k += 2)
                    canvas->lineTo(F(p.pts[k]), F(p.pts[k + 1]));
            }
            (void)canvas->render();
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(c.name);
    // The canvas draws into the pixels vector, so it is destroyed while that storage still exists.
    Canvas::destroy(canvas);
}
BENCHMARK(tesselStroke)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#ifdef TESSEL_HAVE_CAIRO
void cairoStroke(benchmark::State &state) {
    const Case &c = kCases[state.range(0)];
    std::vector<Path> paths = makePaths(c.curves, c.count, c.points);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t *cr = cairo_create(surface);
    cairo_set_line_width(cr, c.width);
    cairo_set_line_cap(cr, c.cap == 0   ? CAIRO_LINE_CAP_ROUND
                           : c.cap == 2 ? CAIRO_LINE_CAP_SQUARE
                                        : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, c.join == 0   ? CAIRO_LINE_JOIN_ROUND
                            : c.join == 2 ? CAIRO_LINE_JOIN_BEVEL
                                          : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);
    if (!c.dashes.empty()) cairo_set_dash(cr, c.dashes.data(), (int)c.dashes.size(), 0);
    // The same colour as in tesselStroke, whose colour array lists it in the reverse order: 20,
    // 90, 200.
    cairo_set_source_rgb(cr, 200 / 255.0, 90 / 255.0, 20 / 255.0);
    for (auto _ : state) {
        for (const Path &p : paths) {
            cairo_move_to(cr, p.pts[0], p.pts[1]);
            if (p.curves) {
                for (size_t k = 2; k + 5 < p.pts.size(); k += 6)
                    cairo_curve_to(cr, p.pts[k], p.pts[k + 1], p.pts[k + 2], p.pts[k + 3],
                                   p.pts[k + 4], p.pts[k + 5]);
            } else {
                for (size_t k = 2; k + 1 < p.pts.size(); k += 2)
                    cairo_line_to(cr, p.pts[k], p.pts[k + 1]);
            }
            // Stroking also clears cairo's current path, so the next cairo_move_to starts afresh.
            cairo_stroke(cr);
        }
        // Completes any pending drawing within the timed region.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    state.SetLabel(c.name);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(cairoStroke)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
