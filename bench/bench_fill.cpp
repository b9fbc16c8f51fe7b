// Filling throughput: random triangles, cubic blobs, one long self-crossing
// polygon, a full-frame radial gradient and a focal one, drawn by the Canvas at quality 1
// into format 24, and (when cairo is present) the same geometry filled by
// cairo's image backend (ARGB32, default antialiasing) in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "render/canvas.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/target.h"

#ifdef TESSEL_HAVE_CAIRO
#include <cairo.h>
#endif

using namespace tessel;

namespace {

// A 64-bit linear congruential generator whose seed is fixed and whose multiplication wraps modulo
// 2^64. Each shape generator starts a new one, so the same arguments give the same shapes in every
// run and to both engines. Adding, dropping or reordering a draw changes everything drawn after
// it, and timings from before and after are then no longer of the same geometry.
struct Rng {
    uint64_t s = 0x9e3779b97f4a7c15ull;
    double next() {  // [0, 1)
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the top 53 bits, which a double holds exactly, and the divisor is 2^53.
        // The largest result is (2^53 - 1) / 2^53, still below 1, so randomColor can truncate
        // next() * 256 and never exceed 255.
        return (double)(s >> 11) / 9007199254740992.0;
    }
};

struct Pt {
    double x, y;
};

enum SegKind { kMove, kLine, kCubic, kClose };
struct Seg {
    // The kind decides how much of p counts: one point for a move or a line, two control points
    // and then the end point for a cubic, nothing for a close.
    SegKind kind;
    Pt p[3];
};

struct Shape {
    std::vector<Seg> segs;
    uint8_t color[4] = {0, 0, 0, 255};
    // Zero until bound() has run. tesselDraw takes its clip from these, so a generator must call
    // bound() after the last segment is added; cairoDraw does not read them.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounds
};

// Cubic control points are counted like end points. A Bezier curve stays inside the hull of its
// four points, so the box is sure to hold the curve, though it may be larger than needed. A shape
// without points would keep the inverted box of 1e30 to -1e30.
void bound(Shape &s) {
    s.x0 = s.y0 = 1e30;
    s.x1 = s.y1 = -1e30;
    for (const Seg &g : s.segs) {
        int n = g.kind == kCubic ? 3 : g.kind == kClose ? 0 : 1;
        for (int i = 0; i < n; ++i) {
            s.x0 = std::min(s.x0, g.p[i].x), s.x1 = std::max(s.x1, g.p[i].x);
            s.y0 = std::min(s.y0, g.p[i].y), s.y1 = std::max(s.y1, g.p[i].y);
        }
    }
}

void randomColor(Rng &r, Shape &s) {
    s.color[0] = (uint8_t)(r.next() * 256);
    s.color[1] = (uint8_t)(r.next() * 256);
    s.color[2] = (uint8_t)(r.next() * 256);
    s.color[3] = 255;
}

// Triangles with corners within a box a fifth of the target's width.
std::vector<Shape> triangles(int w, int h, int count) {
    Rng r;
    std::vector<Shape> out;
    double span = w / 5.0;
    for (int i = 0; i < count; ++i) {
        Shape s;
        double cx = r.next() * w, cy = r.next() * h;
        for (int k = 0; k < 3; ++k) {
            // Each corner lies at most half a span from the centre: for w = 240 the span is 48, so
            // up to 24 pixels either way. Centres fall anywhere on the target, so triangles near
            // an edge reach past it.
            Pt p = {cx + (r.next() - 0.5) * span, cy + (r.next() - 0.5) * span};
            s.segs.push_back({k == 0 ? kMove : kLine, {p}});
        }
        s.segs.push_back({kClose, {}});
        randomColor(r, s);
        bound(s);
        out.push_back(s);
    }
    return out;
}

// Closed blobs of five cubics around a centre.
std::vector<Shape> blobs(int w, int h, int count) {
    Rng r;
    std::vector<Shape> out;
    for (int i = 0; i < count; ++i) {
        Shape s;
        // base is 2 to 12 percent of the width, 4.8 to 28.8 pixels at 240. The ring points below
        // then sit at 0.6 to 1.4 times base from the centre, 72 degrees apart.
        double cx = r.next() * w, cy = r.next() * h, base = (0.02 + 0.1 * r.next()) * w;
        const int n = 5;
        Pt pts[n];
        for (int k = 0; k < n; ++k) {
            double a = 2 * M_PI * k / n, rad = base * (0.6 + 0.8 * r.next());
            pts[k] = {cx + rad * std::cos(a), cy + rad * std::sin(a)};
        }
        s.segs.push_back({kMove, {pts[0]}});
        for (int k = 0; k < n; ++k) {
            // The modulo makes the fifth cubic end on pts[0], so the outline is already closed
            // before kClose. Control points are shifted independently on either side of a joint,
            // which leaves corners there.
            Pt a = pts[k], b = pts[(k + 1) % n];
            Pt c1 = {a.x + (r.next() - 0.5) * base, a.y + (r.next() - 0.5) * base};
            Pt c2 = {b.x + (r.next() - 0.5) * base, b.y + (r.next() - 0.5) * base};
            s.segs.push_back({kCubic, {c1, c2, b}});
        }
        s.segs.push_back({kClose, {}});
        randomColor(r, s);
        bound(s);
        out.push_back(s);
    }
    return out;
}

// One polygon of random vertices over the whole target.
std::vector<Shape> bigPolygon(int w, int h, int segments) {
    Rng r;
    Shape s;
    for (int k = 0; k < segments; ++k)
        s.segs.push_back({k == 0 ? kMove : kLine, {{r.next() * w, r.next() * h}}});
    s.segs.push_back({kClose, {}});
    s.color[0] = 30, s.color[1] = 120, s.color[2] = 200, s.color[3] = 255;
    bound(s);
    return {s};
}

// A rectangle over the whole target for the gradient cases. Its colour stays at the default
// because both engines paint it with the gradient instead.
std::vector<Shape> frame(int w, int h) {
    Shape s;
    s.segs = {{kMove, {{0, 0}}},
              {kLine, {{(double)w, 0}}},
              {kLine, {{(double)w, (double)h}}},
              {kLine, {{0, (double)h}}},
              {kClose, {}}};
    bound(s);
    return {s};
}

// Converts pixels to fixed point with 15 fractional bits, rounding to nearest: 1.5 becomes 49152.
Fixed fx(double v) { return (Fixed)std::lround(v * 32768.0); }

// ---------------------------------------------------------------------------
// Tessel

struct TesselTarget {
    int w, h;
    std::vector<uint8_t> pixels;
    Canvas *canvas;
    // Rows are packed at three bytes a pixel, 720 bytes for a width of 240. The canvas is given
    // the address of the vector's storage, so pixels must not be resized while the canvas exists.
    TesselTarget(int width, int height) : w(width), h(height), pixels((size_t)width * 3 * height) {
        canvas = Canvas::create(TargetBitmap{0, 0, w, h, kPixelFormat24, w * 3, pixels.data()});
    }
    ~TesselTarget() { Canvas::destroy(canvas); }
};

void tesselDraw(Canvas &c, const std::vector<Shape> &shapes, int32_t rule, int w, int h,
                PaintDescriptor *gradient) {
    for (const Shape &s : shapes) {
        // The clip is the shape's own box in whole pixels, with one more added on the far side:
        // 10.2 to 20.7 gives 10 and 22. It follows that the bounds must cover all the geometry, or
        // part of the shape would be cut off.
        int x0 = (int)std::floor(s.x0), y0 = (int)std::floor(s.y0);
        int x1 = (int)std::ceil(s.x1) + 1, y1 = (int)std::ceil(s.y1) + 1;
        c.setClip(x0, y0, x1, y1);
        c.setQuality(1);
        c.setFillRule(rule, 1, nullptr);
        c.setMatrix(nullptr);
        // A gradient belongs to the caller and serves every shape and every iteration. A solid
        // descriptor is made here for one shape and destroyed only after render(), so making it is
        // part of the measured time.
        PaintDescriptor *d = gradient ? gradient
                                      : createSolidPaintDescriptor(s.color[0], s.color[1],
                                                                   s.color[2], s.color[3], nullptr);
        const PaintDescriptor *list[2] = {nullptr, d};
        c.setStrokeStyles(nullptr, 0);
        c.selectStroke(0);
        c.setPaints(list, 2);
        c.setWindingValues(1, 0);
        Pt start = {0, 0};
        for (const Seg &g : s.segs) {
            switch (g.kind) {
                case kMove:
                    start = g.p[0];
                    c.moveTo(fx(g.p[0].x), fx(g.p[0].y));
                    break;
                case kLine: c.lineTo(fx(g.p[0].x), fx(g.p[0].y)); break;
                case kCubic:
                    c.cubicTo(fx(g.p[0].x), fx(g.p[0].y), fx(g.p[1].x), fx(g.p[1].y), fx(g.p[2].x),
                              fx(g.p[2].y));
                    break;
                // The closing edge is drawn as an explicit line back to the point saved at the
                // last move.
                case kClose: c.lineTo(fx(start.x), fx(start.y)); break;
            }
        }
        (void)c.render();
        if (!gradient) destroyPaintDescriptor(d);
        c.setClip(0, 0, w, h);
    }
}

PaintDescriptor *radial(int w, int h) {
    PaintStop stops[3] = {{0, 255, 255, 255, 255}, {128, 255, 0, 0, 255}, {255, 0, 0, 80, 255}};
    double rad = std::max(w, h) / 2.0;
    // Scales 819.2 gradient units to the radius in pixels. At 240 x 320 the radius is 160, so the
    // factor is 0.1953125, or 6400 in fixed point. The translation puts the centre mid-frame, and
    // cairoDraw must use the same radius and centre for the two to be comparable.
    Fixed s = fx(rad / 819.2);
    Matrix m = {s, 0, fx(w / 2.0), 0, s, fx(h / 2.0)};
    return createGradientPaintDescriptor(kPaintRadialGradient, &m, nullptr, stops, 3, kSpreadPad,
                                         fx(w / 2.0), fx(h / 2.0));
}

// A focal radial gradient repeated by reflection, its circle a quarter of the
// frame across and its focal point off the centre.
PaintDescriptor *focal(int w, int h) {
    PaintStop stops[2] = {{0, 0, 201, 255, 255}, {255, 146, 254, 157, 255}};
    double rad = std::max(w, h) / 4.0;
    Fixed s = fx(rad / 819.2);
    Matrix m = {s, 0, fx(w / 2.0), 0, s, fx(h / 2.0)};
    // The last two arguments are the focal point in target pixels: (96, 134.4) at 240 x 320,
    // against a centre of (120, 160). cairoDraw starts its zero-radius circle at the same place.
    return createGradientPaintDescriptor(kPaintRadialGradient, &m, nullptr, stops, 2,
                                         kSpreadReflect, fx(w * 0.4), fx(h * 0.42));
}

// The values travel as plain integers through the benchmark arguments and also index the names in
// main, so both lists must keep the same order.
enum Case { kTriangles, kBlobs, kPolygonEvenOdd, kPolygonNonZero, kRadial, kFocal };

std::vector<Shape> geometry(Case c, int w, int h) {
    switch (c) {
        case kTriangles: return triangles(w, h, 10000);
        case kBlobs: return blobs(w, h, 1000);
        case kPolygonEvenOdd:
        // Both polygon cases get the identical outline, so the difference between their timings
        // comes from the fill rule alone.
        case kPolygonNonZero: return bigPolygon(w, h, 50000);
        case kRadial:
        case kFocal: return frame(w, h);
    }
    return {};
}

void BM_Tessel(benchmark::State &state) {
    Case c = (Case)state.range(0);
    int w = (int)state.range(1), h = (int)state.range(2);
    std::vector<Shape> shapes = geometry(c, w, h);
    TesselTarget t(w, h);
    if (!t.canvas) {
        state.SkipWithError("no canvas");
        return;
    }
    // Built once ahead of the loop, so its creation is not timed.
    PaintDescriptor *g = c == kRadial ? radial(w, h) : c == kFocal ? focal(w, h) : nullptr;
    int32_t rule = c == kPolygonEvenOdd ? kFillEvenOdd : kFillNonZero;
    for (auto _ : state) {
        tesselDraw(*t.canvas, shapes, rule, w, h, g);
        // Together these make the compiler treat the pixels as read after each pass, so the
        // drawing cannot be optimised away.
        benchmark::DoNotOptimize(t.pixels.data());
        benchmark::ClobberMemory();
    }
    if (g) destroyPaintDescriptor(g);
    state.counters["shapes"] = (double)shapes.size();
}

#ifdef TESSEL_HAVE_CAIRO
void cairoDraw(cairo_t *cr, const std::vector<Shape> &shapes, Case c, int w, int h) {
    cairo_set_fill_rule(cr,
                        c == kPolygonEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_pattern_t *pattern = nullptr;
    if (c == kRadial) {
        double rad = std::max(w, h) / 2.0;
        pattern = cairo_pattern_create_radial(w / 2.0, h / 2.0, 0, w / 2.0, h / 2.0, rad);
        cairo_pattern_add_color_stop_rgb(pattern, 0, 1, 1, 1);
        cairo_pattern_add_color_stop_rgb(pattern, 128 / 255.0, 1, 0, 0);
        cairo_pattern_add_color_stop_rgb(pattern, 1, 0, 0, 80 / 255.0);
    } else if (c == kFocal) {
        double rad = std::max(w, h) / 4.0;
        pattern = cairo_pattern_create_radial(w * 0.4, h * 0.42, 0, w / 2.0, h / 2.0, rad);
        cairo_pattern_add_color_stop_rgb(pattern, 0, 0, 201 / 255.0, 1);
        cairo_pattern_add_color_stop_rgb(pattern, 1, 146 / 255.0, 254 / 255.0, 157 / 255.0);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REFLECT);
    }
    for (const Shape &s : shapes) {
        if (pattern)
            cairo_set_source(cr, pattern);
        else
            cairo_set_source_rgb(cr, s.color[0] / 255.0, s.color[1] / 255.0, s.color[2] / 255.0);
        for (const Seg &g : s.segs) {
            switch (g.kind) {
                case kMove: cairo_move_to(cr, g.p[0].x, g.p[0].y); break;
                case kLine: cairo_line_to(cr, g.p[0].x, g.p[0].y); break;
                case kCubic:
                    cairo_curve_to(cr, g.p[0].x, g.p[0].y, g.p[1].x, g.p[1].y, g.p[2].x, g.p[2].y);
                    break;
                case kClose: cairo_close_path(cr); break;
            }
        }
        // cairo_fill also clears the current path, so the next shape starts empty; without that,
        // outlines would pile up from shape to shape.
        cairo_fill(cr);
    }
    if (pattern) cairo_pattern_destroy(pattern);
}

void BM_Cairo(benchmark::State &state) {
    Case c = (Case)state.range(0);
    int w = (int)state.range(1), h = (int)state.range(2);
    std::vector<Shape> shapes = geometry(c, w, h);
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(surface);
    for (auto _ : state) {
        cairoDraw(cr, shapes, c, w, h);
        // Completes any pending drawing to the surface, so that it falls inside the timed
        // iteration.
        cairo_surface_flush(surface);
        benchmark::ClobberMemory();
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.counters["shapes"] = (double)shapes.size();
}
#endif

}  // namespace

// case: 0 triangles, 1 cubic blobs, 2 polygon even-odd, 3 polygon non-zero,
// 4 radial gradient, 5 focal radial gradient (reflect). Each Tessel case runs right beside its
// cairo twin, so that both see the same machine load.
int main(int argc, char **argv) {
    const char *names[] = {"triangles",       "blobs",  "polygon_evenodd",
                           "polygon_nonzero", "radial", "focal"};
    // The loop runs up to kFocal by value, so a case added after it needs a new upper bound here
    // as well as a name above.
    for (int c = kTriangles; c <= kFocal; ++c) {
        for (auto size : {std::pair<int, int>{240, 320}, std::pair<int, int>{1024, 1024}}) {
            std::string suffix = std::string(names[c]) + "/" + std::to_string(size.first) + "x" +
                                 std::to_string(size.second);
            // The arguments come back as state.range(0), (1) and (2): case, width and height.
            // Blobs at the small size are registered as tessel/blobs/240x320 with 1, 240 and 320.
            benchmark::RegisterBenchmark(("tessel/" + suffix).c_str(), BM_Tessel)
                ->Args({c, size.first, size.second})
                ->Unit(benchmark::kMillisecond);
#ifdef TESSEL_HAVE_CAIRO
            benchmark::RegisterBenchmark(("cairo/" + suffix).c_str(), BM_Cairo)
                ->Args({c, size.first, size.second})
                ->Unit(benchmark::kMillisecond);
#endif
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
