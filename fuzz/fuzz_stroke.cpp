// Random strokes: style (width, caps, joins, miter limit, dash array and
// offset), a linear transform and a path of lines and curves with extreme
// Fixed values, drawn through the stroker alone and through a small Canvas.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/canvas.h"
#include "render/dash.h"
#include "render/measure.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/stroke.h"
#include "render/target.h"

using namespace tessel;

namespace {

// Gives zeros once the input is used up, so all settings get a value however short the input is.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = (v << 8) | (n ? *p : 0);
            if (n) ++p, --n;
        }
        return v;
    }
    uint8_t u8() {
        uint8_t v = n ? *p : 0;
        if (n) ++p, --n;
        return v;
    }
    // Mostly ordinary coordinates, sometimes extremes.
    Fixed coord() {
        // Five bytes are taken whichever kind is chosen, so changing the kind byte does not shift
        // the fields after it. Kind 1 covers -50 to 150 units and the default 0 to 80, a unit
        // being 1 << 15.
        uint8_t k = u8();
        uint32_t v = u32();
        switch (k & 3) {
            case 0: return (Fixed)(int32_t)v;
            case 1: return (Fixed)((int32_t)(v % (200u << 15)) - (50 << 15));
            default: return (Fixed)((int32_t)(v % (80u << 15)));
        }
    }
};

// Receives the outline that the stroker emits and checks its quadratics. The differences are taken
// in 64 bits because extreme coordinates would overflow 32. Heights 0, 10 and 4 for start, control
// and end rise by 10 and then fall by 6, so they trap.
class CountingSink : public OutlineSink {
public:
    size_t edges = 0;
    void outlineLine(void *, Point, Point) override { ++edges; }
    void outlineQuad(void *, Point a, Point c, Point b) override {
        ++edges;
        // Cap and join quadratics must be monotonic in y.
        if ((c.y - (int64_t)a.y > 0 && (int64_t)b.y - c.y < 0) ||
            (c.y - (int64_t)a.y < 0 && (int64_t)b.y - c.y > 0))
            __builtin_trap();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader r{data, size};
    // One zeroed block holds the style and, right behind it, 64 slots for the dash pattern. It
    // outlives both the stroker and the canvas, which are given pointers into it.
    std::vector<uint8_t> block(sizeof(StrokeStyle) + sizeof(Fixed) * 64, 0);
    auto *style = reinterpret_cast<StrokeStyle *>(block.data());
    style->width = (Fixed)(r.u32() % (64u << 15));
    style->color[0] = r.u8();
    style->color[3] = 255;
    uint8_t shape = r.u8();
    // Two bits each, so the value 3 is tried along with 0 to 2.
    style->cap = shape & 3;
    style->join = (shape >> 2) & 3;
    style->miterLength = (Fixed)(r.u32() & 0x7fffffff);
    style->dashOffset = (Fixed)r.u32();
    int nd = r.u8() % 12;
    std::vector<Fixed> dashes;
    for (int i = 0; i < nd; ++i)
        dashes.push_back(r.u8() & 1 ? (Fixed)r.u32() : (Fixed)(r.u32() % (20u << 15)));
    Fixed *pattern = reinterpret_cast<Fixed *>(style + 1);
    Fixed scale = (r.u8() & 1) ? (Fixed)(r.u32() % (4u << 15)) : kFixedOne;
    if (nd) {
        // The builder may give no entries, and the style then carries a null pattern instead of an
        // empty one.
        style->dashCount = buildDashPattern(dashes.data(), nd, scale, pattern, 64);
        style->dashes = style->dashCount ? pattern : nullptr;
        // Skips buildDashPattern(), so zero, negative and huge lengths reach the stroker as they
        // were read.
        if (r.u8() == 7) {  // a raw, unchecked pattern
            style->dashCount = nd < 64 ? nd : 63;
            std::memcpy(pattern, dashes.data(), sizeof(Fixed) * style->dashCount);
            style->dashes = pattern;
        }
    }
    Matrix m = kIdentityMatrix;
    if (r.u8() & 1) {
        // The shift of 0 to 19 bits spreads the magnitudes: at 19 the largest value left is about
        // 4096, an eighth of a unit.
        m.a = (Fixed)(int32_t)r.u32() >> (r.u8() % 20);
        m.b = (Fixed)(int32_t)r.u32() >> (r.u8() % 20);
        m.c = (Fixed)(int32_t)r.u32() >> (r.u8() % 20);
        m.d = (Fixed)(int32_t)r.u32() >> (r.u8() % 20);
        m.e = r.coord();
        m.f = r.coord();
    }

    struct Cmd {
        uint8_t op;
        Point p[3];
    };
    std::vector<Cmd> path;
    // Each command takes 31 bytes, one for the operation and five for each of six coordinates,
    // even if it needs fewer points. Changing an operation thus leaves the later commands as they
    // were.
    while (r.n && path.size() < 200) {
        Cmd c;
        c.op = r.u8() % 6;
        for (auto &pt : c.p) pt = {r.coord(), r.coord()};
        path.push_back(c);
    }

    // The same path measured: every fraction gives a point or a clean refusal.
    {
        std::vector<Point> pts;
        std::vector<uint8_t> codes;
        for (const Cmd &c : path) {
            // Operation 5 becomes code 9, which adds no points here, so the measure also meets a
            // code outside the named ones.
            static const uint8_t kCode[6] = {kPathMoveTo,  kPathLineTo, kPathQuadTo,
                                             kPathCubicTo, kPathClose,  9};
            uint8_t code = kCode[c.op];
            codes.push_back(code);
            int n = code == kPathCubicTo              ? 3
                    : code == kPathQuadTo             ? 2
                    : code == kPathClose || code == 9 ? 0
                                                      : 1;
            for (int i = 0; i < n; ++i) pts.push_back(c.p[i]);
        }
        // Only the code is replaced, not the points already stored: a leading cubic leaves three
        // points where a move takes one. Codes and points may thus disagree, and create() may
        // refuse the path.
        if (!codes.empty()) codes[0] = kPathMoveTo;
        // Keeps data() pointing at a real point when no command stored one.
        if (pts.empty()) pts.push_back({0, 0});
        PathMeasure *measure = PathMeasure::create(pts.data(), (int32_t)pts.size(), codes.data(),
                                                   (int32_t)codes.size());
        if (measure) {
            Point p, t;
            // The start, the end at 32768, values just inside them and the middle, then one step
            // beyond either end.
            for (Fixed f : {0, 1, 8191, 16384, 32767, 32768, 32769, -1})
                measure->pointAtFraction(f, p, t);
            PathMeasure::destroy(measure);
        }
    }

    // The stroker on its own, in device space.
    CountingSink sink;
    Stroker *stroker = Stroker::create(&sink);
    if (!stroker) return 0;
    Matrix linear = m;
    // Only the linear part is given to the stroker; the translation is tried through the canvas
    // below.
    linear.e = linear.f = 0;
    stroker->setLinear(&linear);
    StrokeParams params;
    params.width = style->width;
    params.cap = style->cap;
    params.join = style->join;
    params.miterLength = style->miterLength;
    params.dashes = style->dashes;
    params.dashCount = style->dashCount;
    params.dashOffset = style->dashOffset;
    stroker->begin(params);
    for (const Cmd &c : path) {
        switch (c.op) {
            case 0: stroker->moveTo(c.p[0]); break;
            case 1: stroker->lineTo(c.p[0], nullptr); break;
            case 2: stroker->quadTo(c.p[0], c.p[1], nullptr); break;
            case 3: stroker->cubicTo(c.p[0], c.p[1], c.p[2], nullptr); break;
            case 4: stroker->endSubpath(); break;
            default: stroker->lineTo(c.p[0], nullptr); break;
        }
    }
    stroker->end();
    Stroker::destroy(stroker);

    // Through the Canvas, with a fill beside the stroke.
    std::vector<uint8_t> pixels(48 * 40 * 4);
    TargetBitmap bitmap{0, 0, 48, 40, kPixelFormat32, 48 * 4, pixels.data()};
    Canvas *canvas = Canvas::create(bitmap);
    if (!canvas) return 0;
    // From here on settings are derived from values already read, because the path loop may have
    // drained the reader.
    canvas->setQuality(1 + (style->color[0] % 3));
    canvas->setFillRule(kFillNonZero, 1, nullptr);
    canvas->setMatrix(&m);
    const StrokeStyle *styles[2] = {nullptr, style};
    canvas->setStrokeStyles(styles, 2);
    canvas->selectStroke(1);
    // A solid fill or a gradient with random stops, spread, matrix and focus.
    PaintDescriptor *fill = nullptr;
    uint8_t kind = style->color[0] % 3;
    if (kind == 0) {
        fill = createSolidPaintDescriptor(10, 20, 30, 200, nullptr);
    } else {
        PaintStop stops[6];
        // Gives 0 to 6, with 7 folded to 0, so the count fits the array and a gradient without
        // stops is possible.
        int n = (int)(style->miterLength & 7) % 7;
        for (int i = 0; i < n; ++i) {
            // Unsigned so that the product wraps without undefined behaviour. The low nine bits
            // become the position, so positions reach 511 and come in no particular order.
            uint32_t v = (uint32_t)style->dashOffset * (uint32_t)(i + 7) + (uint32_t)m.e;
            stops[i] = {v & 0x1ff, (uint8_t)(v >> 9), (uint8_t)(v >> 13), (uint8_t)(v >> 17),
                        (uint8_t)(v >> 24)};
        }
        // The translation and the scaled terms of the path matrix are mixed up here, which yields
        // skewed and degenerate gradient matrices.
        Matrix g = {(Fixed)((uint32_t)m.c * 7u), m.a, m.e, m.d, (Fixed)((uint32_t)m.b * 3u), m.f};
        ColorTransform ct = {128, 10, 256, 0, 300, -20, 256, 5};
        // The two lowest bits of the width decide whether a matrix and a colour transform are
        // passed or null, and the spread argument runs from 1 to 3.
        fill = createGradientPaintDescriptor(
            kind == 1 ? kPaintLinearGradient : kPaintRadialGradient,
            (style->width & 1) ? &g : nullptr, (style->width & 2) ? &ct : nullptr, stops, n,
            1 + (int32_t)((uint32_t)style->dashOffset % 3), m.f, m.e);
    }
    const PaintDescriptor *paints[2] = {nullptr, fill};
    canvas->setPaints(paints, 2);
    // Selects paint 0, which is null, or paint 1, the descriptor made above.
    canvas->setWindingValues((style->color[0] & 4) ? 0 : 1, 0);
    for (const Cmd &c : path) {
        switch (c.op) {
            case 0: canvas->moveTo(c.p[0].x, c.p[0].y); break;
            case 1: canvas->lineTo(c.p[0].x, c.p[0].y); break;
            case 2: canvas->quadTo(c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y); break;
            case 3:
                canvas->cubicTo(c.p[0].x, c.p[0].y, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y);
                break;
            // Here operation 4 switches the stroke between none and the style in the middle of the
            // path, where the bare stroker ended a subpath.
            case 4: canvas->selectStroke(c.p[0].x & 1); break;
            default: canvas->lineTo(c.p[0].x, c.p[0].y); break;
        }
    }
    (void)canvas->render();
    // The canvas goes first because it was given a pointer to the paint descriptor.
    Canvas::destroy(canvas);
    if (fill) destroyPaintDescriptor(fill);
    return 0;
}
