#include <gtest/gtest.h>

#include "render/fixed.h"

using namespace tessel;

TEST(FixedMul, FloorsAndKeepsIdentity) {
    EXPECT_EQ(fixedMul(-1, 1), -1);
    EXPECT_EQ(fixedMul(1, 1), 0);
    for (Fixed x : {0, 1, -1, 12345, -98765, 0x7fffffff, (Fixed)0x80000000})
        EXPECT_EQ(fixedMul(32768, x), x) << x;
}

TEST(FixedDiv, Examples) {
    EXPECT_EQ(fixedDiv(32768, 65536), 16384);
    EXPECT_EQ(fixedDiv(-32768, 65536), -16384);
    EXPECT_EQ(fixedDiv(1, 3), 10922);
    EXPECT_EQ(fixedDiv(0, 0), 0x7fffffff);
    EXPECT_EQ(fixedDiv(-5, 0), 0x7fffffff);
}

TEST(VectorLength, Examples) {
    EXPECT_EQ(vectorLength(3 * 32768, 4 * 32768), 5 * 32768);
    EXPECT_EQ(vectorLength(32768, 32768), 46340);
    EXPECT_EQ(vectorLength(1, 0), 0);
    EXPECT_EQ(vectorLength(3, 0), 2);
    EXPECT_EQ(vectorLength((Fixed)0x80000000, (Fixed)0x80000000), 0x7fffffff);
}

TEST(Trig, WholeDegrees) {
    SineTable t;
    fillSineTable(t);
    EXPECT_EQ(sinDeg(t, (Fixed)(30.9 * 32768)), 16383);
    EXPECT_EQ(sinDeg(t, -90 * 32768), -32768);
    EXPECT_EQ(cosDeg(t, 180 * 32768), -32768);
    EXPECT_EQ(cosDeg(t, 270 * 32768), 0);
    EXPECT_EQ(sinDeg(t, 450 * 32768), sinDeg(t, 90 * 32768));
    EXPECT_EQ(quarterTurnIndex(-90), 3);
    EXPECT_EQ(quarterTurnIndex(45), -1);
}

TEST(MatrixOps, InvertScale) {
    Matrix m = {2 * 32768, 0, 77, 0, 4 * 32768, 99};
    ASSERT_TRUE(invertLinear(m));
    EXPECT_EQ(m.a, 16384);
    EXPECT_EQ(m.d, 8192);
    EXPECT_EQ(m.e, 77);
    EXPECT_EQ(m.f, 99);
    Matrix s = {0, 0, 0, 5, 6, 0};
    EXPECT_FALSE(invertLinear(s));
}
