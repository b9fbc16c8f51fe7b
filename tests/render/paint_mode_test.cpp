// Paints by winding, clip and mask layers.
#include <gtest/gtest.h>

#include "raster_fixture.h"

namespace tessel {
namespace {

using namespace testing_raster;

// Two overlapping squares, nonzero, paints chosen by |winding|.
void drawByWinding(Canvas &c, const PaintDescriptor *const *paints, int32_t count,
                   int32_t quality = 1) {
    c.setQuality(quality);
    c.setFillRule(kFillNonZero, 2, nullptr);
    c.setMatrix(nullptr);
    c.setStrokeStyles(nullptr, 0);
    c.selectStroke(0);
    // The winding number picks the slot in this list: pixels inside one square take slot 1, pixels
    // inside both take slot 2.
    c.setPaints(paints, count);
    c.setWindingValues(1, 0);
    // The squares share x and y from 6 to 10, so (8, 8) counts 2 while (3, 3) and (12, 12) count
    // 1.
    for (const auto &r : {rect(2, 2, 10, 10), rect(6, 6, 14.5, 14)}) {
        c.moveTo(r[0].x, r[0].y);
        for (int i = 1; i < 4; ++i) c.lineTo(r[i].x, r[i].y);
        // Closes the contour explicitly by returning to the first corner.
        c.lineTo(r[0].x, r[0].y);
    }
    EXPECT_EQ(c.render(), Status::Ok);
}

TEST(PaintsByWinding, OverlapTakesSecondPaint) {
    PaintDescriptor *red = createSolidPaintDescriptor(255, 0, 0, 255, nullptr);
    PaintDescriptor *blue = createSolidPaintDescriptor(0, 0, 255, 255, nullptr);
    // Slot 0 stays null, as winding 0 is the outside of both squares.
    const PaintDescriptor *list[3] = {nullptr, red, blue};
    // Each quality gets its own canvas and bitmap, so no pixels carry over from the previous pass.
    for (int32_t q = 1; q <= 3; ++q) {
        Drawn d(16, 16);
        drawByWinding(*d.canvas, list, 3, q);
        const uint8_t *once = d.bitmap.at(3, 3), *twice = d.bitmap.at(8, 8);
        EXPECT_EQ(once[0], 255) << q;
        EXPECT_EQ(once[2], 0) << q;
        EXPECT_EQ(twice[0], 0) << q;
        EXPECT_EQ(twice[2], 255) << q;
        EXPECT_EQ(d.bitmap.alpha(12, 12), 255) << q;
    }
    // Quality 1: the column at x = 14.5 is half covered by the first paint.
    Drawn d(16, 16);
    drawByWinding(*d.canvas, list, 3, 1);
    // Pixel 14 spans 14 to 15 and the edge at 14.5 covers half of it: 255 / 2 truncates to 127.
    EXPECT_EQ(d.bitmap.alpha(14, 10), 127);
    EXPECT_EQ(d.bitmap.at(14, 10)[0], 126);  // premultiplied red over transparent
    // The test owns the descriptors and releases them after the last render. The checks are
    // EXPECT, not ASSERT, so a failure still reaches this point.
    destroyPaintDescriptor(red);
    destroyPaintDescriptor(blue);
}

TEST(PaintsByWinding, TransparentPaintsDivideByNothing) {
    // Every contributing paint has alpha 0: the weighted average has no
    // weight and nothing is drawn.
    PaintDescriptor *clear = createSolidPaintDescriptor(255, 0, 0, 0, nullptr);
    // One descriptor fills both slots, so single and double coverage alike have zero weight; it is
    // destroyed once.
    const PaintDescriptor *list[3] = {nullptr, clear, clear};
    for (int32_t q = 1; q <= 3; ++q) {
        Drawn d(16, 16);
        // A nonzero background shows both a stray red (255) and a pixel wiped to 0.
        const uint8_t bg[4] = {9, 9, 9, 255};
        d.canvas->clear(bg);
        drawByWinding(*d.canvas, list, 3, q);
        for (int32_t y = 0; y < 16; ++y)
            for (int32_t x = 0; x < 16; ++x) EXPECT_EQ(d.bitmap.at(x, y)[0], 9) << q;
    }
    destroyPaintDescriptor(clear);
}

TEST(PaintsByWinding, EmptySlotsContributeNothing) {
    PaintDescriptor *red = createSolidPaintDescriptor(255, 0, 0, 255, nullptr);
    const PaintDescriptor *list[3] = {nullptr, red, nullptr};
    Drawn d(16, 16);
    drawByWinding(*d.canvas, list, 3);
    EXPECT_EQ(d.bitmap.alpha(3, 3), 255);
    // Both squares cover this pixel, yet slot 2 is null, so it stays untouched and does not fall
    // back to red.
    EXPECT_EQ(d.bitmap.alpha(8, 8), 0);
    destroyPaintDescriptor(red);
}

TEST(Layers, ClipLayerCutsAShapeWithAntialiasedEdge) {
    Drawn d(16, 16);
    Canvas &c = *d.canvas;
    // Order matters: what is drawn before closeLayer(kLayerClip) forms the clip, and what is drawn
    // under the following kLayerNone is cut by it.
    EXPECT_EQ(c.pushLayer(kLayerClip), Status::Ok);
    EXPECT_EQ(fillPolygons(c, {rect(0, 0, 8.5, 16)}), Status::Ok);
    c.closeLayer(kLayerClip);
    EXPECT_EQ(c.pushLayer(kLayerNone), Status::Ok);
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(fillPolygons(c, {rect(2, 2, 14, 14)}, kFillNonZero, 1, red), Status::Ok);
    c.popLayer();
    c.closeLayer(kLayerNone);
    EXPECT_EQ(d.bitmap.alpha(4, 4), 255);
    // The clip edge at 8.5 halves pixel 8, giving about 127.
    EXPECT_NEAR(d.bitmap.alpha(8, 4), 127, 2);
    // Inside the red square but right of the clip.
    EXPECT_EQ(d.bitmap.alpha(10, 4), 0);
    // With the layer gone the next shape is drawn whole.
    EXPECT_EQ(fillPolygons(c, {rect(12, 0, 13, 1)}, kFillNonZero, 1, red), Status::Ok);
    // x = 12 lies beyond the old clip edge, so a clip left in force would blank it.
    EXPECT_EQ(d.bitmap.alpha(12, 0), 255);
}

TEST(Layers, MaskLayerWeightsByLuminance) {
    Drawn d(16, 16);
    Canvas &c = *d.canvas;
    EXPECT_EQ(c.pushLayer(kLayerMask), Status::Ok);
    // Equal channels keep the luminance at 128 however the channels are weighted.
    const uint8_t grey[4] = {128, 128, 128, 255};
    EXPECT_EQ(fillPolygons(c, {rect(0, 0, 16, 16)}, kFillNonZero, 1, grey), Status::Ok);
    c.closeLayer(kLayerMask);
    EXPECT_EQ(c.pushLayer(kLayerNone), Status::Ok);
    EXPECT_EQ(fillPolygons(c, {rect(0, 0, 16, 16)}), Status::Ok);
    c.popLayer();
    c.closeLayer(kLayerNone);
    EXPECT_NEAR(d.bitmap.alpha(5, 5), 128, 3);
}

TEST(Layers, TooManyLayersDisableDrawing) {
    Drawn d(8, 8);
    Canvas &c = *d.canvas;
    for (int i = 0; i < Canvas::kMaxLayers; ++i) EXPECT_EQ(c.pushLayer(kLayerClip), Status::Ok);
    // One push past the limit is refused and also switches drawing off, so the fill below reports
    // the same status.
    EXPECT_EQ(c.pushLayer(kLayerClip), Status::LimitReached);
    EXPECT_EQ(c.drawingEnabled(), 0);
    EXPECT_EQ(fillPolygons(c, {rect(0, 0, 8, 8)}), Status::LimitReached);
    // Unwinds only the pushes that succeeded; the refused one needs no close or pop of its own.
    for (int i = 0; i < Canvas::kMaxLayers; ++i) {
        c.closeLayer(kLayerClip);
        c.popLayer();
    }
    EXPECT_EQ(c.drawingEnabled(), 1);
    EXPECT_EQ(fillPolygons(c, {rect(0, 0, 8, 8)}), Status::Ok);
    EXPECT_EQ(d.bitmap.alpha(3, 3), 255);
}

}  // namespace
}  // namespace tessel
