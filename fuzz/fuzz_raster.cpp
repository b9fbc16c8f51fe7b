// Random settings and segments thrown at the Canvas and its Renderer:
// extreme and tiny Fixed values, curves, clips, transforms, quality levels,
// fill rules, paints by winding, hit testing and many crossings in one cell.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/canvas.h"
#include "render/dash.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/target.h"

using namespace tessel;

namespace {

// Reads past the end yield zero, so a short input still completes the setup and any operation it
// has begun.
struct Reader {
    const uint8_t *p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    int32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | byte();
        return (int32_t)v;
    }
    // Mostly on-screen coordinates, sometimes anything at all.
    Fixed coord() {
        // The low three bits choose the kind, and five of the eight values give the on-screen
        // form: one byte of whole units less 32, one byte of fraction. Bytes 42 and 64 give 10 *
        // 32768 + 64 * 128 = 335872, which is 10.25 units.
        uint8_t k = byte();
        switch (k & 7) {
            case 0: return word();
            case 1: return (k & 8) ? INT32_MAX : INT32_MIN;
            case 2: return (int32_t)(int8_t)byte();  // a few scaled units
            default: return (Fixed)(((int32_t)byte() - 32) * 32768 + byte() * 128);
        }
    }
};

const int32_t kFormats[] = {8, 12, 268, 15, 16, 18, 24, 4128, -24, -4128};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Reader in{data, size};
    const int32_t format = kFormats[in.byte() % (sizeof kFormats / sizeof kFormats[0])];
    const int32_t w = 1 + in.byte() % 96, h = 1 + in.byte() % 96;
    // The table has negative formats too; the pixel size is looked up by magnitude.
    const int32_t bpp = bytesPerPixelOf(format < 0 ? -format : format);
    // Up to 3 bytes of padding, so rows need not start on an aligned address.
    const int32_t stride = w * bpp + (in.byte() & 3);
    std::vector<uint8_t> pixels((size_t)stride * h, 0x33);
    Canvas *canvas = Canvas::create(
        TargetBitmap{(int8_t)in.byte(), (int8_t)in.byte(), w, h, format, stride, pixels.data()});
    if (!canvas) return 0;

    // The paints, styles and dash pattern are handed to the canvas by pointer, so they have to
    // outlive it; the descriptors are destroyed only after the canvas.
    PaintDescriptor *solid = createSolidPaintDescriptor(200, 100, 50, 180, nullptr);
    PaintDescriptor *opaque = createSolidPaintDescriptor(10, 250, 90, 255, nullptr);
    const PaintDescriptor *paints[4] = {nullptr, solid, opaque, solid};
    StrokeStyle style = {};
    style.width = 3 * kFixedOne;
    style.color[3] = 255;
    // A dashed, mitred, translucent second stroke.
    Fixed lengths[3] = {5 * kFixedOne, 2 * kFixedOne, kFixedOne / 3};
    Fixed pattern[8];
    StrokeStyle dashed = {};
    // From 4096 to 256 * 4096, an eighth of a unit to 32 units, and so not zero.
    dashed.width = (Fixed)(in.byte() + 1) << 12;
    dashed.color[0] = 90, dashed.color[3] = 140;
    dashed.cap = in.byte() % 3;
    dashed.join = in.byte() % 3;
    dashed.miterLength = dashed.width * 2;
    dashed.dashCount = buildDashPattern(lengths, 3, kFixedOne, pattern, 8);
    // An empty pattern is passed as null, which makes this a plain stroke.
    dashed.dashes = dashed.dashCount ? pattern : nullptr;
    dashed.dashOffset = (Fixed)in.byte() << 13;
    const StrokeStyle *styles[3] = {nullptr, &style, &dashed};
    int32_t segments = 0;

    // The segment cap bounds the running time however long the input is.
    while (in.n && segments < 4096) {
        uint8_t op = in.byte();
        // The remainder picks the operation, while higher bits of the same byte serve as its
        // options. 0x33 is 51, so case 3, with both the hit point and the stroke styles on and
        // stroke 0 selected.
        switch (op % 12) {
            case 0: {
                // Shifting by 15 turns Fixed into whole pixels. Sizes run from 0 to 127, so empty
                // clips occur.
                Fixed x0 = in.coord() >> 15, y0 = in.coord() >> 15;
                canvas->setClip(x0, y0, x0 + (in.byte() % 128), y0 + (in.byte() % 128));
                break;
            }
            case 1: canvas->setQuality(1 + in.byte() % 3); break;
            case 2: {
                Matrix m = {in.coord(), in.coord(), in.coord(), in.coord(), in.coord(), in.coord()};
                canvas->setMatrix((op & 0x10) ? &m : nullptr);
                break;
            }
            case 3: {
                Point hit = {in.coord(), in.coord()};
                canvas->setFillRule(1 + (in.byte() & 1), 1 + (in.byte() & 1),
                                    (op & 0x10) ? &hit : nullptr);
                int32_t count = 1 + in.byte() % 4;
                canvas->setStrokeStyles(styles, (op & 0x20) ? 3 : 0);
                // The selection runs from 0 to 3 with at most three styles set, and the winding
                // values below from 0 to 4 with at most four paints, so indexes past the end are
                // tried as well.
                canvas->selectStroke((op >> 6) & 3);
                canvas->setPaints(paints, count);
                canvas->setWindingValues(in.byte() % 5, in.byte() % 5);
                break;
            }
            case 4: canvas->moveTo(in.coord(), in.coord()); break;
            case 5:
            case 6:
                canvas->lineTo(in.coord(), in.coord());
                ++segments;
                break;
            case 7:
                canvas->quadTo(in.coord(), in.coord(), in.coord(), in.coord());
                ++segments;
                break;
            case 8:
                canvas->cubicTo(in.coord(), in.coord(), in.coord(), in.coord(), in.coord(),
                                in.coord());
                ++segments;
                break;
            case 9: {
                // Many crossings of one cell: a thin sliver repeated.
                Fixed x = in.coord(), y = in.coord();
                // Between 1 and 16321 slivers, each less than one unit wide and high, so the
                // crossings pile up in very few cells.
                int32_t n = 1 + in.byte() * 64;
                for (int32_t i = 0; i < n; ++i) {
                    canvas->moveTo(x, y);
                    // The start may be INT32_MAX or INT32_MIN, where plain signed addition would
                    // overflow; the wrapping helpers keep the sum defined.
                    canvas->lineTo(wrapAdd(x, 5000), wrapAdd(y, 30000));
                    canvas->lineTo(wrapSub(x, 3000), wrapAdd(y, 20000));
                }
                // A flat charge whatever n was, which limits a run to 64 of these operations.
                segments += 64;
                break;
            }
            // Renders in the middle of the sequence; later operations go on with the same canvas.
            case 10: (void)canvas->render(); break;
            case 11: {
                uint8_t c[4] = {in.byte(), in.byte(), in.byte(), in.byte()};
                canvas->clear(c);
                break;
            }
        }
    }
    (void)canvas->render();
    Canvas::destroy(canvas);
    destroyPaintDescriptor(solid);
    destroyPaintDescriptor(opaque);
    return 0;
}
