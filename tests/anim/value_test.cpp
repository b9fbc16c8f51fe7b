// Value interpolation per value class: parsing of the value forms, key
// times, splines, paced spacing, addition and accumulation, and what is
// written into the target's storage.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "anim/value.h"
#include "model/attributes.h"
#include "model/element.h"
#include "model/path_data.h"
#include "model/shape.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {
namespace {

// Turns a whole number into Fixed, where one is kFixedOne. The product is not widened as it is in
// at(), so v has to stay below 65536 in size. Fractions are built by dividing afterwards, as in
// F(29) / 2 for 14.5.
constexpr Fixed F(int32_t v) { return v * kFixedOne; }
// A fraction given in thousandths.
constexpr Fixed at(int32_t thousandths) { return (Fixed)((int64_t)thousandths * kFixedOne / 1000); }

// Builds the value class for the kind and attribute, hands it the base and parses the texts. Null
// comes back both when no class is made and when the parse fails, so a test that expects null
// needs a kind and attribute known to work elsewhere. The base pointer is untyped and must point
// at the storage this attribute uses: a Fixed for opacity, a Color for fill, an Rgb for
// stop-color.
std::unique_ptr<AnimatedValue> parsed(ValueKind kind, AttributeId attribute, const void *base,
                                      const ValueAttributes &a, bool set = false) {
    std::unique_ptr<AnimatedValue> v(newAnimatedValue(kind, attribute));
    if (!v) return v;
    v->saveBase(base);
    // Dropping the object turns a failed parse into null, so callers need only one check before
    // they use the result.
    if (!v->parse(a, set)) v.reset();
    return v;
}

// Makes the attributes of a values animation. A null argument stands for an attribute that is not
// given, and from, to and by keep their defaults.
ValueAttributes valuesAttr(const char *values, const char *calcMode = nullptr,
                           const char *keyTimes = nullptr, const char *keySplines = nullptr) {
    ValueAttributes a;
    a.values = values;
    a.calcMode = calcMode;
    a.keyTimes = keyTimes;
    a.keySplines = keySplines;
    return a;
}

// Makes the attributes of a from/to/by animation. Which of the three are null selects the form:
// only to starts at the base, only by adds to the base, and from with by needs a null in the
// middle.
ValueAttributes fromTo(const char *from, const char *to, const char *by = nullptr,
                       const char *calcMode = nullptr) {
    ValueAttributes a;
    a.from = from;
    a.to = to;
    a.by = by;
    a.calcMode = calcMode;
    return a;
}

// Without key times, linear values are spaced evenly: 0;10;20 at 0.75 is half way through the
// second interval, so 15. Discrete mode gives each value an equal share of the time instead, so
// 0.75 lies in the last third and shows 20, while 0.3 is still in the first. With key times
// 0;0.8;1, the fraction 0.4 is half way to 0.8 and gives 5.
TEST(NumberValue, FormsModesAndKeyTimes) {
    struct Case {
        const char *name;
        ValueAttributes a;
        Fixed base;
        Fixed fraction;
        Fixed expect;
    } cases[] = {
        {"linear values", valuesAttr("0;10;20"), 0, at(750), F(15)},
        {"discrete values", valuesAttr("0;10;20", "discrete"), 0, at(750), F(20)},
        {"discrete values early", valuesAttr("0;10;20", "discrete"), 0, at(300), F(0)},
        // from/to in discrete mode switches at the half.
        {"discrete from/to before half", fromTo("0", "10", nullptr, "discrete"), 0, at(499), 0},
        {"discrete from/to at half", fromTo("0", "10", nullptr, "discrete"), 0, at(500), F(10)},
        {"by from the base", fromTo(nullptr, nullptr, "5"), F(3), kFixedOne, F(8)},
        {"by half way", fromTo(nullptr, nullptr, "5"), F(3), kFixedHalf, F(3) + F(5) / 2},
        {"to from the base", fromTo(nullptr, "10"), F(2), kFixedHalf, F(6)},
        {"uneven key times", valuesAttr("0;10;20", nullptr, "0;0.8;1"), 0, at(400), F(5)},
        {"uneven key times late", valuesAttr("0;10;20", nullptr, "0;0.8;1"), 0, at(900), F(15)},
        // A one-value list is a constant in every mode.
        {"one value linear", valuesAttr("7"), 0, at(300), F(7)},
        {"one value paced", valuesAttr("7", "paced"), 0, at(300), F(7)},
        {"one value spline", valuesAttr("7", "spline", nullptr, "0 0 1 1"), 0, at(300), F(7)},
        // Equal key times: no zero divisor; the later value.
        {"equal last key times", valuesAttr("0;10;20", nullptr, "0;1;1"), 0, kFixedOne, F(20)},
        {"equal inner key times", valuesAttr("0;10;20;30", nullptr, "0;0.5;0.5;1"), 0, at(500),
         F(20)},
        {"paced", valuesAttr("0;1;11", "paced"), 0, at(500), F(11) / 2},
        {"paced over equal values", valuesAttr("5;5;5", "paced"), 0, at(700), F(5)},
        {"straight spline is linear", valuesAttr("0;10", "spline", nullptr, "0 0 1 1"), 0, at(300),
         F(3)},
    };
    for (const Case &c : cases) {
        // One variable serves as the saved base and as the storage written to. That matters for
        // the to and by forms: to 10 from a base of 2 gives 6 half way.
        Fixed target = c.base;
        auto v = parsed(kValueNumber, kAttrOpacity, &target, c.a);
        ASSERT_TRUE(v) << c.name;
        // After the fraction come the iteration, the additive flag and the accumulate flag, all
        // off here so that only the interpolation counts.
        v->applyAt(&target, c.fraction, 0, false, false);
        // The tolerance of 32 is about 0.001. at(300) is cut to 9830, and ten times that is 98300,
        // already 4 away from F(3).
        EXPECT_NEAR(target, c.expect, 32) << c.name;  // key time and spline rounding
    }
}

// Each key time is the distance covered so far divided by the whole distance. For 0;1;11 the steps
// are 1 and 10 out of 11, so the middle key is 1/11. The comparison is exact, so the division has
// to round down just as kFixedOne / 11 does.
TEST(NumberValue, PacedKeyTimesFollowDistances) {
    struct Case {
        const char *values;
        Fixed keys[3];
    } cases[] = {
        {"0;1;11", {0, kFixedOne / 11, kFixedOne}},
        {"0;10;20", {0, kFixedHalf, kFixedOne}},
        // All equal: no distance at all, so evenly spaced.
        {"4;4;4", {0, kFixedHalf, kFixedOne}},
    };
    for (const Case &c : cases) {
        Fixed base = 0;
        auto v = parsed(kValueNumber, kAttrOpacity, &base, valuesAttr(c.values, "paced"));
        ASSERT_TRUE(v) << c.values;
        ASSERT_EQ(v->keyTimeCount(), 3);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(v->keyTime(i), c.keys[i]) << c.values << " " << i;
    }
}

// Number values for opacity parse in the tests above, so a null here means that the parse refused
// the attributes. Key times need one entry per value and splines one per interval: three values
// take three key times but two splines. A set needs a to value even when from is given.
TEST(NumberValue, RejectedForms) {
    struct Case {
        const char *name;
        ValueAttributes a;
        bool set;
    } cases[] = {
        {"neither to nor by", fromTo("1", nullptr), false},
        {"set without to", fromTo("1", nullptr), true},
        {"empty entry", valuesAttr("1;;2"), false},
        {"bad entry", valuesAttr("1;x;2"), false},
        {"key time count", valuesAttr("1;2;3", nullptr, "0;1"), false},
        {"key time out of range", valuesAttr("1;2", nullptr, "0;1.5"), false},
        {"spline count", valuesAttr("1;2;3", "spline", nullptr, "0 0 1 1"), false},
        {"spline out of range", valuesAttr("1;2", "spline", nullptr, "0 0 2 1"), false},
    };
    for (const Case &c : cases) {
        Fixed base = 0;
        EXPECT_FALSE(parsed(kValueNumber, kAttrOpacity, &base, c.a, c.set)) << c.name;
    }
}

TEST(Splines, SolvedForTheProgressNotByArcLength) {
    // The cubic of ease-in-out: symmetric about the middle.
    Point p1 = {at(420), 0}, p2 = {at(580), kFixedOne};
    // The control points mirror each other, 0.42 with 0.58 and 0 with 1, so the curve passes
    // through the exact middle.
    EXPECT_NEAR(solveSpline(p1, p2, kFixedHalf), kFixedHalf, 16);
    // x(s) = 0.25 at s ~ 0.2255, where y(s) = 3s^2 - 2s^3 ~ 0.1296 (an arc
    // length reading would give about 0.2).
    EXPECT_NEAR(solveSpline(p1, p2, at(250)), at(130), 40);
    // The mirror image of the case at 0.25: 1 - 0.13 = 0.87. A tolerance of 40 is about 0.0012,
    // far too narrow to let an arc length result through.
    EXPECT_NEAR(solveSpline(p1, p2, at(750)), at(870), 40);
    // Ease-in: x1 = 0.42, y1 = 0, x2 = y2 = 1. At x = 0.5: s ~ 0.6, y ~ 0.3153.
    EXPECT_NEAR(solveSpline({at(420), 0}, {kFixedOne, kFixedOne}, kFixedHalf), at(315), 60);
    // Both ends are compared without tolerance, so a spline interval starts and finishes exactly
    // on its values.
    EXPECT_EQ(solveSpline(p1, p2, 0), 0);
    EXPECT_EQ(solveSpline(p1, p2, kFixedOne), kFixedOne);
}

// The underlying value is 4 throughout. Values 1;3 give 2 half way, plus 4 is 6. The to form runs
// from 4 to 10, so half way is 7 and the end is 10, not 14. From 1 by 10 ends at 11, and the sum
// makes it 15.
TEST(Additive, SumAndToAnimation) {
    struct Case {
        const char *name;
        ValueAttributes a;
        Fixed fraction;
        Fixed expect;
    } cases[] = {
        {"from/to adds to the underlying value", fromTo("0", "10"), kFixedOne, F(14)},
        {"values add", valuesAttr("1;3"), kFixedHalf, F(6)},
        // A to-animation already starts from the underlying value: SMIL
        // ignores additive there.
        {"to ignores sum", fromTo(nullptr, "10"), kFixedOne, F(10)},
        {"to ignores sum half way", fromTo(nullptr, "10"), kFixedHalf, F(7)},
        // by alone is additive already: the sum is not counted twice.
        {"by with sum", fromTo(nullptr, nullptr, "10"), kFixedOne, F(14)},
        {"from and by with sum", fromTo("1", nullptr, "10"), kFixedOne, F(15)},
    };
    for (const Case &c : cases) {
        Fixed target = F(4);
        auto v = parsed(kValueNumber, kAttrOpacity, &target, c.a);
        ASSERT_TRUE(v) << c.name;
        v->applyAt(&target, c.fraction, 0, true, false);
        EXPECT_EQ(target, c.expect) << c.name;
    }
}

// Each finished iteration adds the last value, here 10. The end of iteration 1 is 10 + 10 = 20,
// and the middle of iteration 2 is 5 + 20 = 25.
TEST(Accumulate, AddsTheLastValuePerIteration) {
    Fixed target = 0;
    auto v = parsed(kValueNumber, kAttrOpacity, &target, valuesAttr("0;5;10"));
    ASSERT_TRUE(v);
    v->applyAt(&target, kFixedOne, 1, false, true);
    EXPECT_EQ(target, F(20));
    v->applyAt(&target, kFixedHalf, 2, false, true);
    EXPECT_EQ(target, F(25));
    // Same time and iteration with accumulate off: the 25 still in the target must not leak into
    // the result.
    v->applyAt(&target, kFixedHalf, 2, false, false);
    EXPECT_EQ(target, F(5));

    // A by-animation accumulates its by value, not the base plus by.
    Fixed base = F(2);
    auto by = parsed(kValueNumber, kAttrOpacity, &base, fromTo(nullptr, nullptr, "10"));
    ASSERT_TRUE(by);
    by->applyAt(&base, kFixedHalf, 2, false, true);
    // The base 2, half of the by value, and two iterations of 10. Accumulating base plus by would
    // add 24 and give 31.
    EXPECT_EQ(base, F(2 + 5 + 20));
}

// Sums are clamped only at the end: 200 + 100 = 300 is stored as 255 rather than wrapping to 44.
// Halves round down, so 255 at the middle is 127. The alpha of 9 is a marker that has to survive
// each write.
TEST(ColorValue, ChannelsClampAfterArithmetic) {
    struct Case {
        const char *name;
        ValueAttributes a;
        bool additive;
        Fixed fraction;
        Color expect;
    } cases[] = {
        {"per channel", fromTo("#000000", "#ff8040"), false, kFixedHalf, {127, 64, 32, 9}},
        {"by past 255", fromTo("#c80000", nullptr, "#640000"), false, kFixedOne, {255, 0, 0, 9}},
        {"additive past 255", fromTo("#000000", "#c8c8c8"), true, kFixedOne, {255, 255, 255, 9}},
        {"values", valuesAttr("red;lime;blue"), false, at(750), {0, 127, 127, 9}},
    };
    for (const Case &c : cases) {
        Color target = {100, 100, 100, 9};
        auto v = parsed(kValuePaint, kAttrFill, &target, c.a);
        ASSERT_TRUE(v) << c.name;
        v->applyAt(&target, c.fraction, 0, c.additive, false);
        EXPECT_EQ(target.red, c.expect.red) << c.name;
        EXPECT_EQ(target.green, c.expect.green) << c.name;
        EXPECT_EQ(target.blue, c.expect.blue) << c.name;
        EXPECT_EQ(target.alpha, 9) << c.name;  // the paint's alpha is not the animation's
    }
    // color and stop-color keep three bytes: nothing beyond them is written.
    struct {
        Rgb rgb;
        // Sits directly behind the three colour bytes, so a write of four bytes, as a Color would
        // take, changes the 77.
        uint8_t after;
    } stop = {{1, 2, 3}, 77};
    auto v = parsed(kValuePaint, kAttrStopColor, &stop.rgb, fromTo("#000000", "#ffffff"));
    ASSERT_TRUE(v);
    v->applyAt(&stop.rgb, kFixedOne, 0, false, false);
    EXPECT_EQ(stop.rgb.red, 255);
    EXPECT_EQ(stop.after, 77);
}

// With mixed units, a values list shows the later value even at 0.25, whereas from/to becomes
// discrete and keeps the from value until the half. A percentage is stored as a fraction, so 50%
// reads as kFixedHalf.
TEST(LengthValue, UnitsInterpolateOnlyAlike) {
    struct Case {
        const char *name;
        ValueAttributes a;
        Fixed fraction;
        int32_t unit;
        Fixed number;
    } cases[] = {
        {"same unit", fromTo("10", "20"), kFixedHalf, kUnitNone, F(15)},
        {"values list", valuesAttr("0;10;30"), at(750), kUnitNone, F(20)},
        // Different units cannot be interpolated: the later value shows.
        {"mixed units", valuesAttr("10;50%"), at(250), kUnitPercent, kFixedHalf},
        {"mixed from/to is discrete", fromTo("10", "20%"), at(250), kUnitNone, F(10)},
    };
    for (const Case &c : cases) {
        Length target = {kUnitNone, F(1), F(1)};
        auto v = parsed(kValueLength, kAttrX, &target, c.a);
        ASSERT_TRUE(v) << c.name;
        v->applyAt(&target, c.fraction, 0, false, false);
        EXPECT_EQ(target.unit, c.unit) << c.name;
        EXPECT_NEAR(target.number, c.number, 2) << c.name;
    }
}

// The fraction 0.25 is half way through the first interval, so the first point is (5, 5). The list
// starts with room for a single point and has to grow before the three-point value can be written.
TEST(PointsValue, SeveralValuesAndCountChanges) {
    PointList list;
    list.points = static_cast<Point *>(allocate(sizeof(Point)));
    list.points[0] = {F(1), F(1)};
    list.count = list.capacity = 1;
    {
        auto v = parsed(kValuePoints, kAttrPoints, &list,
                        valuesAttr("0,0 10,0; 10,10 20,10; 30,30 40,30 50,50"));
        ASSERT_TRUE(v);
        // Room for the longest value up front.
        EXPECT_TRUE(v->reserve(&list, 6, 0));
        // reserve() counts coordinates, not points: 6 coordinates are 3 points. Its last argument
        // is the number of path commands, zero for a point list.
        EXPECT_GE(list.capacity, 3);
        struct Step {
            Fixed fraction;
            int32_t count;
            Point first;
        } steps[] = {
            {at(250), 2, {F(5), F(5)}},
            // The last interval changes the count: the earlier value holds.
            {at(750), 2, {F(10), F(10)}},
            {kFixedOne, 3, {F(30), F(30)}},
            {0, 2, {0, 0}},
        };
        // The steps share one list, so the count must also shrink back from 3 to 2 when time
        // returns to the start.
        for (const Step &s : steps) {
            v->applyAt(&list, s.fraction, 0, false, false);
            EXPECT_EQ(list.count, s.count) << s.fraction;
            EXPECT_EQ(list.points[0].x, s.first.x) << s.fraction;
            EXPECT_EQ(list.points[0].y, s.first.y) << s.fraction;
        }
        v->applyAt(&list, kFixedOne, 0, false, false);
        EXPECT_EQ(list.points[2].x, F(50));
        v->restoreBase(&list);
        EXPECT_EQ(list.count, 1);
    }
    // Releases through list.points and not through a copy of the first pointer, because growing
    // the list may have moved the array.
    release(list.points);
}

TEST(PathValue, TargetSizedForTheLargestValue) {
    PathStore path;
    ASSERT_EQ(parsePathData("M0,0 L1,1", path), PathParseResult::kOk);
    {
        // The first value is small, a later one larger: writing the later one
        // replaces points and commands together, in room for both.
        auto v = parsed(kValuePath, kAttrD, &path,
                        valuesAttr("M0,0 L10,0; M0,0 L20,0; M0,0 L10,0 L10,10 L0,10 Z;"
                                   "M0,0 L10,0 L10,10 L0,10 Z"));
        ASSERT_TRUE(v);
        ASSERT_EQ(v->valueCount(), 4);
        // The largest value has 4 points, thus 8 coordinates, and 5 commands, since the closing
        // command has no point of its own.
        EXPECT_TRUE(v->reserve(&path, 8, 5));
        v->applyAt(&path, at(150), 0, false, false);
        ASSERT_EQ(path.commandCount, 2u);
        // Four values put the key times a third apart, so 0.15 is 0.45 of the first interval: 10 +
        // 0.45 * 10 = 14.5.
        EXPECT_NEAR(path.points[1].x, F(29) / 2, 8);
        v->applyAt(&path, kFixedOne, 0, false, false);
        ASSERT_EQ(path.pointCount, 4u);
        ASSERT_EQ(path.commandCount, 5u);
        EXPECT_EQ(path.commands[4], kPathClose);
        EXPECT_EQ(path.points[2].y, F(10));
        // Back to the smaller value in the same arrays.
        v->applyAt(&path, at(100), 0, false, false);
        EXPECT_EQ(path.pointCount, 2u);
        EXPECT_EQ(path.commandCount, 2u);
        v->restoreBase(&path);
        EXPECT_EQ(path.pointCount, 2u);
        EXPECT_EQ(path.points[1].x, F(1));
    }
    // Unlike commands cannot be interpolated: from/to turns discrete.
    auto v = parsed(kValuePath, kAttrD, &path, fromTo("M0,0 L10,0", "M0,0 C1,1 2,2 3,3"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->calcMode, kCalcDiscrete);
}

TEST(ListValues, DashArraysAndViewBoxes) {
    SharedArray<Fixed> dash;
    Fixed initial[2] = {F(1), F(1)};
    ASSERT_TRUE(dash.assign(initial, 2));
    {
        auto v = parsed(kValueDashArray, kAttrStrokeDasharray, &dash, fromTo("5 5", "10 20"));
        ASSERT_TRUE(v);
        v->applyAt(&dash, kFixedHalf, 0, false, false);
        ASSERT_EQ(dash.count(), 2);
        EXPECT_EQ(dash.data()[0], F(15) / 2);
        EXPECT_EQ(dash.data()[1], F(25) / 2);
        // Paced dash arrays run linearly.
        auto paced =
            parsed(kValueDashArray, kAttrStrokeDasharray, &dash, valuesAttr("1;2;10", "paced"));
        ASSERT_TRUE(paced);
        EXPECT_EQ(paced->calcMode, kCalcLinear);
    }
    // The inner block has already destroyed both animated values, with the bases they saved, when
    // the array is reset.
    dash.reset();

    ViewBoxSpec box = {0, 0, F(100), F(100), kAlignXMidYMid, kMeet};
    auto v = parsed(kValueViewBox, kAttrViewBox, &box, fromTo("0 0 100 100", "50 50 200 300"));
    ASSERT_TRUE(v);
    v->applyAt(&box, kFixedHalf, 0, false, false);
    EXPECT_EQ(box.x, F(25));
    EXPECT_EQ(box.width, F(150));
    EXPECT_EQ(box.height, F(200));
    // The animated texts hold only the four numbers, so the alignment must stay as the base had
    // it.
    EXPECT_EQ(box.align, kAlignXMidYMid);
}

// Two values split the time at the half: 0.4 shows hidden, stored as 2, and 0.6 shows visible,
// stored as 1. With three strings, 0.7 is past two thirds and picks the last.
TEST(DiscreteValues, KeywordsAndStrings) {
    uint8_t visibility = 1;
    {
        auto v = parsed(kValueKeyword, kAttrVisibility, &visibility, valuesAttr("hidden;visible"));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->calcMode, kCalcDiscrete);  // never interpolated
        v->applyAt(&visibility, at(400), 0, false, false);
        EXPECT_EQ(visibility, 2);
        v->applyAt(&visibility, at(600), 0, false, false);
        EXPECT_EQ(visibility, 1);
        // Keywords the attribute does not take fail the parse.
        EXPECT_FALSE(parsed(kValueKeyword, kAttrVisibility, &visibility, valuesAttr("sideways")));
        // Paced keywords never write.
        auto paced = parsed(kValueKeyword, kAttrVisibility, &visibility,
                            valuesAttr("hidden;visible", "paced"));
        ASSERT_TRUE(paced);
        // Set to visible first so that a write would show: at 0.1 the list would otherwise give
        // hidden, 2.
        visibility = 1;
        paced->applyAt(&visibility, at(100), 0, false, false);
        EXPECT_EQ(visibility, 1);
    }
    SharedText family;
    ASSERT_TRUE(family.assign("serif"));
    {
        auto v = parsed(kValueString, kAttrFontFamily, &family, valuesAttr("a;bb;ccc"));
        ASSERT_TRUE(v);
        v->applyAt(&family, at(700), 0, false, false);
        EXPECT_STREQ(family.get(), "ccc");
        v->restoreBase(&family);
        EXPECT_STREQ(family.get(), "serif");
    }
    family.reset();
}

TEST(HostileValues, BoundedAndDefined) {
    // More entries than a list may hold: a clean failure.
    std::string many;
    for (int i = 0; i < 70000; ++i) many += "1;";
    Fixed base = 0;
    EXPECT_FALSE(parsed(kValueNumber, kAttrOpacity, &base, valuesAttr(many.c_str())));

    // Paced over the widest distances: key times rise to exactly 1.0.
    std::string wide;
    // Neighbours lie 130000 apart, twice what a Fixed can hold, and the distances add up to about
    // 520 million. Both each distance and their sum need a wider type.
    for (int i = 0; i < 4000; ++i) wide += i % 2 ? "65000;" : "-65000;";
    wide += "0";
    auto v = parsed(kValueNumber, kAttrOpacity, &base, valuesAttr(wide.c_str(), "paced"));
    ASSERT_TRUE(v);
    for (int32_t i = 1; i < v->keyTimeCount(); ++i) ASSERT_GE(v->keyTime(i), v->keyTime(i - 1));
    EXPECT_EQ(v->keyTime(v->keyTimeCount() - 1), kFixedOne);
    v->applyAt(&base, at(999), 0, false, false);

    // Accumulating far past the Fixed range saturates instead of wrapping.
    Fixed target = 0;
    auto big = parsed(kValueNumber, kAttrOpacity, &target, fromTo("0", "60000"));
    ASSERT_TRUE(big);
    // The end value of 60000 fits a Fixed, but adding it again for each of 0x7fffffff iterations
    // does not, so the largest Fixed is expected.
    big->applyAt(&target, kFixedOne, 0x7fffffff, true, true);
    EXPECT_EQ(target, 0x7fffffff);

    // A long path: every point survives interpolation into the target.
    std::string from = "M0,0", to = "M0,0";
    // One move and 20000 lines make 20001 points. Only y differs between the two paths, so the
    // last point must be half way from 0 to 10.
    for (int i = 1; i <= 20000; ++i) {
        from += " L" + std::to_string(i % 100) + ",0";
        to += " L" + std::to_string(i % 100) + ",10";
    }
    PathStore path;
    auto p = parsed(kValuePath, kAttrD, &path, fromTo(from.c_str(), to.c_str()));
    ASSERT_TRUE(p);
    // Room is made before the write: two coordinates per point and one command for each point.
    ASSERT_TRUE(p->reserve(&path, 2 * 20001, 20001));
    p->applyAt(&path, kFixedHalf, 0, false, false);
    ASSERT_EQ(path.pointCount, 20001u);
    EXPECT_EQ(path.points[20000].y, F(5));
}

// A set has nothing to interpolate, add to or accumulate. Fraction 0.9, iteration 3 and both flags
// are passed on purpose, and the target still becomes 0.25 and not 1.25 or more.
TEST(SetMode, WritesTheToValue) {
    Fixed target = F(1);
    ValueAttributes a;
    a.to = "0.25";
    auto v = parsed(kValueNumber, kAttrOpacity, &target, a, true);
    ASSERT_TRUE(v);
    v->applyAt(&target, at(900), 3, true, true);
    EXPECT_EQ(target, F(1) / 4);
}

}  // namespace
}  // namespace tessel
