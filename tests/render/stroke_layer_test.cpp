// Stroke layers through the band loop: outlines from the stroker drawn over
// the fill with the style's solid colour.
#include <gtest/gtest.h>

#include "raster_fixture.h"

namespace tessel {
namespace {

using namespace testing_raster;

// Draws single shapes with a stroke, some of them also filled, onto small bitmaps through Canvas
// and compares pixels or the hit result with values worked out from the geometry. Each test takes
// a style from solidStroke and hands it with a path to drawShape, which sets up the canvas, emits
// the path and renders. The stroke is white and the fill red, so the green channel tells which of
// them is on top. Full or zero alpha can be expected because the sides of the strokes fall on
// whole pixels.
StrokeStyle solidStroke(double width, uint8_t alpha = 255, uint16_t cap = 1) {
    StrokeStyle s = {};
    s.width = px(width);
    s.color[0] = 255, s.color[1] = 255, s.color[2] = 255, s.color[3] = alpha;
    s.cap = cap;
    s.join = 1;
    s.miterLength = px(width * 4 / 2);
    return s;
}

// One shape with an optional fill (red) and a stroke of the given style.
int32_t drawShape(Canvas &c, const std::vector<Point> &path, bool closed, bool filled,
                  const StrokeStyle *stroke, int32_t quality = 1, const Point *hit = nullptr) {
    c.setQuality(quality);
    c.setFillRule(kFillNonZero, 1, hit);
    c.setMatrix(nullptr);
    // Index 0 holds no style, so selecting 1 picks the stroke and selecting 0 leaves the fill
    // alone.
    const StrokeStyle *styles[2] = {nullptr, stroke};
    c.setStrokeStyles(styles, stroke ? 2 : 1);
    c.selectStroke(stroke ? 1 : 0);
    // The canvas reaches this paint through the list, so it is destroyed only after render and
    // hitResult.
    PaintDescriptor *fill = createSolidPaintDescriptor(255, 0, 0, 255, nullptr);
    const PaintDescriptor *paints[2] = {nullptr, fill};
    c.setPaints(paints, 2);
    c.setWindingValues(filled ? 1 : 0, 0);
    c.moveTo(path[0].x, path[0].y);
    for (size_t i = 1; i < path.size(); ++i) c.lineTo(path[i].x, path[i].y);
    if (closed) c.lineTo(path[0].x, path[0].y);
    EXPECT_EQ(c.render(), Status::Ok);
    const int32_t r = hit ? c.hitResult() : 1;
    destroyPaintDescriptor(fill);
    return r;
}

TEST(StrokeLayer, HorizontalButtLine) {
    Drawn d(16, 10);
    StrokeStyle s = solidStroke(2);
    drawShape(*d.canvas, {{px(2), px(5)}, {px(12), px(5)}}, false, false, &s);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            // A width of 2 about y = 5 spans 4 to 6, which is rows 4 and 5; the butt ends stop at
            // x = 2 and 12.
            int32_t want = (y == 4 || y == 5) && x >= 2 && x < 12 ? 255 : 0;
            EXPECT_EQ(d.bitmap.alpha(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(d.canvas->renderer().liveRecords(), 0u);
}

TEST(StrokeLayer, StrokeCoversFill) {
    Drawn d(16, 16);
    StrokeStyle s = solidStroke(2);
    drawShape(*d.canvas, rect(3, 3, 13, 13), true, true, &s);
    const uint8_t *inside = d.bitmap.at(8, 8);
    EXPECT_EQ(inside[0], 255);  // red fill
    EXPECT_EQ(inside[1], 0);
    const uint8_t *edge = d.bitmap.at(8, 3);  // the stroke over the fill's top row
    EXPECT_EQ(edge[0], 255);
    EXPECT_EQ(edge[1], 255);
    EXPECT_EQ(d.bitmap.alpha(8, 2), 255);  // stroke outside the fill
    EXPECT_EQ(d.bitmap.alpha(8, 1), 0);
    EXPECT_EQ(d.bitmap.alpha(2, 2), 255);  // miter corner
}

TEST(StrokeLayer, NothingForWidthOrAlphaZero) {
    for (StrokeStyle s : {solidStroke(0), solidStroke(2, 0)}) {
        Drawn d(16, 16);
        drawShape(*d.canvas, rect(3, 3, 13, 13), true, false, &s);
        for (uint8_t b : d.bitmap.bytes) EXPECT_EQ(b, 0);
        EXPECT_EQ(d.canvas->renderer().liveRecords(), 0u);
    }
}

TEST(StrokeLayer, PartlyLeftOfClipUsesBoundaryWinding) {
    // A wide vertical stroke whose left half lies left of the clip.
    Drawn d(16, 16);
    // The stroke spans x = 2 to 10, so its left side is outside the clip. That side's winding must
    // still count from x = 6 on, or columns 6 to 9 would come out empty.
    d.canvas->setClip(6, 0, 16, 16);
    StrokeStyle s = solidStroke(8);
    drawShape(*d.canvas, {{px(6), px(2)}, {px(6), px(14)}}, false, false, &s);
    for (int32_t x = 0; x < 16; ++x) {
        int32_t want = x >= 6 && x < 10 ? 255 : 0;
        EXPECT_EQ(d.bitmap.alpha(x, 8), want) << x;
    }
}

TEST(StrokeLayer, SameAtEveryQualityForAlignedStroke) {
    Drawn q1(16, 16), q3(16, 16);
    StrokeStyle s = solidStroke(4);
    // The stroke's sides lie at 2, 6, 10 and 14, all on pixel edges, so finer sampling has no
    // partial coverage to change.
    drawShape(*q1.canvas, rect(4, 4, 12, 12), true, false, &s, 1);
    drawShape(*q3.canvas, rect(4, 4, 12, 12), true, false, &s, 3);
    EXPECT_EQ(q1.bitmap.bytes, q3.bitmap.bytes);
}

TEST(StrokeLayer, HitTestCountsStroke) {
    Drawn d(16, 16);
    StrokeStyle s = solidStroke(2);
    // The stroke on the top side covers y = 3 to 5, so 4.5 hits it, while (8, 8) is 3 units clear
    // of the stroke and counts only when the shape is filled.
    Point onStroke = {px(8), px(4.5)}, inside = {px(8), px(8)}, outside = {px(8), px(1)};
    auto path = rect(4, 4, 12, 12);
    EXPECT_EQ(drawShape(*d.canvas, path, true, false, &s, 1, &onStroke), 1);
    EXPECT_EQ(drawShape(*d.canvas, path, true, false, &s, 1, &inside), 0);
    EXPECT_EQ(drawShape(*d.canvas, path, true, true, &s, 1, &inside), 1);
    EXPECT_EQ(drawShape(*d.canvas, path, true, true, &s, 1, &outside), 0);
}

}  // namespace
}  // namespace tessel
