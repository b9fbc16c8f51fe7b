// The stroke blocks that shapes hand to the renderer: the dash pattern is
// normalised so that the stroker can always step through it.
#include <gtest/gtest.h>

#include "model/shape_paint.h"
#include "render/renderer.h"

namespace tessel {
namespace {

StrokeSpec spec(const Fixed *dashes, int32_t count, Fixed offset = 0, Fixed scale = 0) {
    StrokeSpec s = {};
    s.width = 4 * kFixedOne;
    s.color[3] = 255;
    s.cap = 1;
    s.join = 1;
    s.miterLimit = 4 * kFixedOne;
    s.dashes = dashes;
    s.dashCount = count;
    s.dashOffset = offset;
    s.dashScale = scale;
    return s;
}

TEST(StrokeStyleBlock, PatternsThatCannotStepDrawSolid) {
    const Fixed zeros[] = {0, 0};
    const Fixed negative[] = {5 * kFixedOne, -kFixedOne};
    const Fixed zero[] = {0};
    for (auto c :
         {std::make_pair(zeros, 2), std::make_pair(negative, 2), std::make_pair(zero, 1)}) {
        StrokeStyle *s = makeStrokeStyle(spec(c.first, c.second));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->dashCount, 0);
        EXPECT_EQ(s->dashes, nullptr);
        freeStrokeStyle(s);
    }
}

TEST(StrokeStyleBlock, OddPatternRepeatsAndOffsetWraps) {
    const Fixed dashes[] = {3 * kFixedOne, 1 * kFixedOne, 2 * kFixedOne};
    // Offset -1 wraps into the 12-unit period as 11; 25 as 1.
    for (auto c :
         {std::make_pair(-kFixedOne, 11 * kFixedOne), std::make_pair(25 * kFixedOne, kFixedOne)}) {
        StrokeStyle *s = makeStrokeStyle(spec(dashes, 3, c.first));
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->dashCount, 7);
        EXPECT_EQ(s->dashes[0], 12 * kFixedOne);  // period first
        EXPECT_EQ(s->dashes[1], 3 * kFixedOne);
        EXPECT_EQ(s->dashes[4], 3 * kFixedOne);
        EXPECT_EQ(s->dashes[6], 2 * kFixedOne);
        EXPECT_EQ(s->dashOffset, c.second);
        freeStrokeStyle(s);
    }
}

TEST(StrokeStyleBlock, ScaleAndMiterLength) {
    const Fixed dashes[] = {kFixedOne, kFixedOne};
    StrokeStyle *s = makeStrokeStyle(spec(dashes, 2, kFixedOne / 2, 10 * kFixedOne));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->dashes[1], 10 * kFixedOne);
    EXPECT_EQ(s->dashes[0], 20 * kFixedOne);
    EXPECT_EQ(s->dashOffset, 5 * kFixedOne);
    EXPECT_EQ(s->miterLength, 8 * kFixedOne);  // width 4 x limit 4 / 2
    freeStrokeStyle(s);
    // A miter limit below 1 counts as 1; a huge width saturates.
    StrokeSpec big = spec(nullptr, 0);
    big.width = 0x7fffffff;
    big.miterLimit = 0;
    s = makeStrokeStyle(big);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->miterLength, 0x7fffffff >> 1);
    freeStrokeStyle(s);
}

}  // namespace
}  // namespace tessel
