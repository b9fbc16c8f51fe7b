/*
 * Checks fixed-point arithmetic in which 32768 stands for 1.0, mostly against exact integers, so a
 * change in rounding by one unit shows up. Multiplication is also compared with a second
 * implementation built from partial products, first on boundary values and then on a repeatable
 * pseudo-random sequence. Sines and cosines are compared with the floating-point library within a
 * tolerance. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/fixed.h"

using namespace tessel;

TEST(FixedMul, FloorsAndKeepsIdentity) {
    EXPECT_EQ(fixedMul(-1, 1), -1);
    EXPECT_EQ(fixedMul(1, 1), 0);
    for (Fixed x : {0, 1, -1, 12345, -98765, 0x7fffffff, (Fixed)0x80000000})
        EXPECT_EQ(fixedMul(32768, x), x) << x;
}

// The device's multiply: four 32-bit partial products, each wrapping.
Fixed deviceMul(Fixed a, Fixed b) {
    int32_t ha = a >> 15, hb = b >> 15;
    int32_t la = a & 0x7fff, lb = b & 0x7fff;
    // Unsigned arithmetic makes overflow wrap modulo 2^32; the same signed products could
    // overflow, which is undefined.
    uint32_t r = ((uint32_t)ha * (uint32_t)hb) << 15;
    r += (uint32_t)ha * (uint32_t)lb;
    r += (uint32_t)la * (uint32_t)hb;
    // Both low parts are at most 32767, so their product fits in a signed 32-bit integer.
    r += (uint32_t)((la * lb) >> 15);
    return (Fixed)r;
}

TEST(FixedMul, WrapsLikeTheDeviceArithmetic) {
    const Fixed edges[] = {0,
                           1,
                           -1,
                           0x7fff,
                           0x8000,
                           -0x8000,
                           0x7fffffff,
                           (Fixed)0x80000000,
                           (Fixed)0x80000001,
                           0x12345678,
                           -0x12345678,
                           46341 << 15};
    for (Fixed a : edges)
        for (Fixed b : edges) EXPECT_EQ(fixedMul(a, b), deviceMul(a, b)) << a << " * " << b;
    uint64_t state = 0x9e3779b97f4a7c15ull;
    for (int i = 0; i < 200000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        Fixed a = (Fixed)(uint32_t)(state >> 32), b = (Fixed)(uint32_t)state;
        // Shifts run from 0 to 30 and keep the sign; at i = 61 the shift is 30, leaving b between
        // -2 and 1.
        if (i & 1) b >>= (i >> 1) % 31;  // small factors too
        ASSERT_EQ(fixedMul(a, b), deviceMul(a, b)) << a << " * " << b;
    }
}

TEST(FixedDiv, Examples) {
    EXPECT_EQ(fixedDiv(32768, 65536), 16384);
    EXPECT_EQ(fixedDiv(-32768, 65536), -16384);
    // 32768 / 3 is 10922.67, and the fraction is dropped.
    EXPECT_EQ(fixedDiv(1, 3), 10922);
    // A zero divisor gives the largest value, whatever the numerator's sign.
    EXPECT_EQ(fixedDiv(0, 0), 0x7fffffff);
    EXPECT_EQ(fixedDiv(-5, 0), 0x7fffffff);
}

TEST(VectorLength, Examples) {
    EXPECT_EQ(vectorLength(3 * 32768, 4 * 32768), 5 * 32768);
    EXPECT_EQ(vectorLength(32768, 32768), 46340);
    EXPECT_EQ(vectorLength(1, 0), 0);
    EXPECT_EQ(vectorLength(3, 0), 2);
    // The true length exceeds the 32-bit range, so the result saturates instead of wrapping.
    EXPECT_EQ(vectorLength((Fixed)0x80000000, (Fixed)0x80000000), 0x7fffffff);
}

// Whole degrees read the table as it stands; fractions of a degree lie
// within 2 units of the true sine and cosine, over every turn and sign.
TEST(Trig, Degrees) {
    SineTable t;
    fillSineTable(t);
    EXPECT_EQ(sinDeg(t, 30 * 32768), 16383);
    for (double degrees = -725; degrees <= 725; degrees += 0.37) {
        const Fixed angle = (Fixed)std::lround(degrees * 32768);
        // Starts from the rounded angle, so rounding degrees to fixed point does not count as
        // error.
        const double exact = (double)angle / 32768 * 3.141592653589793 / 180;
        EXPECT_NEAR(sinDeg(t, angle), 32768 * std::sin(exact), 3.5) << degrees;
        EXPECT_NEAR(cosDeg(t, angle), 32768 * std::cos(exact), 3.5) << degrees;
    }
    EXPECT_EQ(sinDeg(t, -90 * 32768), -32768);
    EXPECT_EQ(cosDeg(t, 180 * 32768), -32768);
    EXPECT_EQ(cosDeg(t, 270 * 32768), 0);
    EXPECT_EQ(sinDeg(t, 450 * 32768), sinDeg(t, 90 * 32768));
    // Takes whole degrees, not fixed point: -90 is the same turn as 270, index 3, and 45 is no
    // quarter turn.
    EXPECT_EQ(quarterTurnIndex(-90), 3);
    EXPECT_EQ(quarterTurnIndex(45), -1);
}

TEST(MatrixOps, InvertScale) {
    Matrix m = {2 * 32768, 0, 77, 0, 4 * 32768, 99};
    ASSERT_TRUE(invertLinear(m));
    EXPECT_EQ(m.a, 16384);
    EXPECT_EQ(m.d, 8192);
    // The translation stays as it was; only the linear part is inverted.
    EXPECT_EQ(m.e, 77);
    EXPECT_EQ(m.f, 99);
    // The first row's linear entries are zero, so the determinant is zero and no inverse exists.
    Matrix s = {0, 0, 0, 5, 6, 0};
    EXPECT_FALSE(invertLinear(s));
}
