// Small targets and shapes for the rasteriser tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "render/canvas.h"
#include "render/dash.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/target.h"

namespace tessel {
namespace testing_raster {

inline Fixed px(double v) { return (Fixed)(v * 32768.0); }

// A bitmap of one format, owned by the test.
struct Bitmap {
    int32_t width, height, format, bpp, stride;
    std::vector<uint8_t> bytes;
    Bitmap(int32_t w, int32_t h, int32_t fmt = kPixelFormat32)
        : width(w),
          height(h),
          format(fmt),
          bpp(bytesPerPixelOf(fmt < 0 ? -fmt : fmt)),
          stride(((w * bpp) + 3) & ~3),
          bytes((size_t)stride * h, 0) {}
    TargetBitmap target(int32_t x = 0, int32_t y = 0) {
        return TargetBitmap{x, y, width, height, format, stride, bytes.data()};
    }
    const uint8_t *at(int32_t x, int32_t y) const { return bytes.data() + y * stride + x * bpp; }
    // Format 4128 drawn white on transparent black: the alpha is the coverage.
    int32_t alpha(int32_t x, int32_t y) const { return at(x, y)[3]; }
};

// A stroke style, opaque white, with room for its dash pattern behind it.
struct StrokeStyleBlock {
    std::vector<uint8_t> block;
    StrokeStyle *style;
    StrokeStyleBlock(double width, int cap, int join, double limit = 4,
                     std::vector<double> dashes = {}, double offset = 0) {
        block.resize(sizeof(StrokeStyle) + sizeof(Fixed) * 64);
        style = reinterpret_cast<StrokeStyle *>(block.data());
        std::memset(style, 0, sizeof *style);
        style->width = px(width);
        style->color[0] = style->color[1] = style->color[2] = style->color[3] = 255;
        style->cap = (uint16_t)cap;
        style->join = (uint16_t)join;
        style->miterLength = px(width * limit / 2);
        style->dashOffset = px(offset);
        if (!dashes.empty()) {
            std::vector<Fixed> in;
            for (double d : dashes) in.push_back(px(d));
            Fixed *out = reinterpret_cast<Fixed *>(style + 1);
            style->dashCount = buildDashPattern(in.data(), (int32_t)in.size(), kFixedOne, out, 64);
            style->dashes = style->dashCount ? out : nullptr;
        }
    }
};

// Begins a shape of one stroke layer in `style` and no fill; the canvas
// reads the style and paint lists held here, so this lives until the
// shape is rendered.
struct StrokeShape {
    const StrokeStyle *styles[2];
    const PaintDescriptor *paints[2] = {nullptr, nullptr};
    StrokeShape(Canvas &c, const StrokeStyle *style, const Matrix *m = nullptr, int32_t quality = 1,
                const Point *hit = nullptr)
        : styles{nullptr, style} {
        c.setQuality(quality);
        c.setFillRule(kFillNonZero, 1, hit);
        c.setMatrix(m);
        c.setStrokeStyles(styles, 2);
        c.selectStroke(1);
        c.setPaints(paints, 2);
        c.setWindingValues(0, 0);
    }
    StrokeShape(const StrokeShape &) = delete;
    StrokeShape &operator=(const StrokeShape &) = delete;
};

struct Drawn {
    Bitmap bitmap;
    Canvas *canvas;
    explicit Drawn(int32_t w, int32_t h, int32_t fmt = kPixelFormat32)
        : bitmap(w, h, fmt), canvas(Canvas::create(bitmap.target())) {}
    ~Drawn() { Canvas::destroy(canvas); }
    Drawn(const Drawn &) = delete;
    Drawn &operator=(const Drawn &) = delete;
};

// Begins a shape filled with one solid colour (opaque white by default) and
// no stroke, through the normal per-shape sequence; the paint lives as long
// as this does, so the shape is rendered before it goes.
struct SolidShape {
    PaintDescriptor *fill;
    explicit SolidShape(Canvas &c, const uint8_t color[4] = nullptr, int32_t rule = kFillNonZero,
                        int32_t quality = 1, const Matrix *m = nullptr,
                        const Point *hit = nullptr) {
        static const uint8_t white[4] = {255, 255, 255, 255};
        if (!color) color = white;
        c.setQuality(quality);
        c.setFillRule(rule, 1, hit);
        c.setMatrix(m);
        fill = createSolidPaintDescriptor(color[0], color[1], color[2], color[3], nullptr);
        const PaintDescriptor *list[2] = {nullptr, fill};
        c.setStrokeStyles(nullptr, 0);
        c.selectStroke(0);
        c.setPaints(list, 2);
        c.setWindingValues(1, 0);
    }
    ~SolidShape() { destroyPaintDescriptor(fill); }
    SolidShape(const SolidShape &) = delete;
    SolidShape &operator=(const SolidShape &) = delete;
};

// Fills polygons (each a closed list of pixel-unit points) with one solid
// colour through the normal per-shape sequence; with a hit point the hit is
// then read from Canvas::hitResult.
inline Status fillPolygons(Canvas &c, const std::vector<std::vector<Point>> &polys,
                           int32_t rule = kFillNonZero, int32_t quality = 1,
                           const uint8_t color[4] = nullptr, const Matrix *m = nullptr,
                           const Point *hit = nullptr) {
    SolidShape shape(c, color, rule, quality, m, hit);
    for (const auto &poly : polys) {
        if (poly.empty()) continue;
        c.moveTo(poly[0].x, poly[0].y);
        for (size_t i = 1; i < poly.size(); ++i) c.lineTo(poly[i].x, poly[i].y);
        c.lineTo(poly[0].x, poly[0].y);
    }
    return c.render();
}

inline std::vector<Point> rect(double x0, double y0, double x1, double y1) {
    return {{px(x0), px(y0)}, {px(x1), px(y0)}, {px(x1), px(y1)}, {px(x0), px(y1)}};
}

}  // namespace testing_raster
}  // namespace tessel
