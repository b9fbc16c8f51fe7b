// The dirty-rectangle list: clipping to the drawing area and merging so
// that no two listed rectangles share area; boxes less a covered part; the
// pairing of shape marks around a sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "model/dirty.h"

using namespace tessel;

namespace {

// Whole pixels to fixed point with 15 fraction bits. The product must fit 32 bits, so v has to
// stay below 65536.
constexpr Fixed F(int v) { return v * kFixedOne; }
// Takes two corners, not a corner and a size, and does not order them, which lets the tests build
// inverted rectangles.
DirtyRect R(int x0, int y0, int x1, int y1) { return {F(x0), F(y0), F(x1), F(y1)}; }
const DirtyRect kArea = R(0, 0, 100, 80);  // x, y, width, height

// Keeps the list's own order, which the comparisons index by index depend on.
std::vector<DirtyRect> listed(const DirtyList &l) {
    std::vector<DirtyRect> v;
    for (int32_t i = 0; i < l.count(); ++i) v.push_back(l[i]);
    return v;
}

bool same(const DirtyRect &a, const DirtyRect &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Every add must return true, including those that leave the list unchanged because the rectangle
// is empty or outside. The result therefore does not tell whether anything was listed.
TEST(DirtyList, ClipsIgnoresAndMerges) {
    struct Case {
        const char *what;
        std::vector<DirtyRect> added;
        std::vector<DirtyRect> expected;
    } cases[] = {
        {"empty and inverted are ignored", {R(5, 5, 5, 9), R(9, 9, 3, 12)}, {}},
        {"outside the area", {R(-20, 0, -1, 10), R(0, 90, 10, 99)}, {}},
        {"clipped to the area", {R(-10, -10, 10, 200)}, {R(0, 0, 10, 80)}},
        {"disjoint stay apart",
         {R(0, 0, 10, 10), R(20, 20, 30, 30)},
         {R(0, 0, 10, 10), R(20, 20, 30, 30)}},
        {"contained changes nothing", {R(0, 0, 50, 50), R(10, 10, 20, 20)}, {R(0, 0, 50, 50)}},
        {"touching edges stay apart",
         {R(0, 0, 10, 10), R(10, 0, 20, 10)},
         {R(0, 0, 10, 10), R(10, 0, 20, 10)}},
        {"overlap grows the first", {R(0, 0, 10, 10), R(5, 5, 15, 15)}, {R(0, 0, 15, 15)}},
        {"a bridge folds every rectangle in",
         {R(0, 0, 10, 10), R(40, 0, 50, 10), R(80, 0, 90, 10), R(5, 2, 85, 4)},
         {R(0, 0, 90, 10)}},
        {"growth reaches a rectangle only the grown one overlaps",
         {R(0, 0, 10, 10), R(30, 30, 40, 40), R(5, 5, 31, 31)},
         {R(0, 0, 40, 40)}},
    };
    // Each case starts with a fresh list. In the bridge case (5,2)-(85,4) overlaps three separate
    // rectangles, so all four become their common bounds, (0,0)-(90,10).
    for (const Case &c : cases) {
        DirtyList l;
        for (const DirtyRect &r : c.added) EXPECT_TRUE(l.add(r, kArea));
        std::vector<DirtyRect> got = listed(l);
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(same(got[i], c.expected[i])) << c.what;
    }
}

TEST(DirtyList, NeverHoldsOverlappingRectanglesAndCoversEveryAddition) {
    // The fixed seed repeats the same rectangles on each run of a build, so a failure can be
    // reproduced.
    std::mt19937 rng(3);
    DirtyList l;
    std::vector<DirtyRect> added;
    for (int i = 0; i < 400; ++i) {
        // x runs from -5 to 104 and y from -5 to 84, so some rectangles cross the edges of the 100
        // by 80 area or miss it. Sides are 1 to 6 pixels, never empty.
        int x = (int)(rng() % 110) - 5, y = (int)(rng() % 90) - 5;
        DirtyRect r = R(x, y, x + 1 + (int)(rng() % 6), y + 1 + (int)(rng() % 6));
        ASSERT_TRUE(l.add(r, kArea));
        added.push_back(r);
        // Checks every pair after each addition, since a merge can make a grown rectangle run into
        // one that was clear of it before.
        for (int32_t a = 0; a < l.count(); ++a)
            for (int32_t b = a + 1; b < l.count(); ++b) {
                const DirtyRect &p = l[a], &q = l[b];
                // The comparisons are strict, so rectangles that only share an edge do not count
                // as overlapping.
                ASSERT_FALSE(p.x0 < q.x1 && q.x0 < p.x1 && p.y0 < q.y1 && q.y0 < p.y1);
            }
    }
    // Every added rectangle, clipped, lies inside one listed rectangle.
    for (DirtyRect r : added) {
        r.x0 = std::max(r.x0, F(0));
        r.y0 = std::max(r.y0, F(0));
        r.x1 = std::min(r.x1, F(100));
        r.y1 = std::min(r.y1, F(80));
        // Nothing is left after clipping, so the list owes this rectangle no cover.
        if (r.x0 >= r.x1 || r.y0 >= r.y1) continue;
        bool inside = false;
        for (int32_t i = 0; i < l.count() && !inside; ++i)
            inside = l[i].x0 <= r.x0 && l[i].y0 <= r.y0 && l[i].x1 >= r.x1 && l[i].y1 >= r.y1;
        EXPECT_TRUE(inside);
    }
    l.clear();
    EXPECT_EQ(l.count(), 0);
    // Extreme coordinates neither wrap nor escape the area.
    DirtyRect huge = {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    // The last two members are a width and height, as in kArea, so the right edge is -10 pixels
    // plus INT32_MAX. That still fits 32 bits, whereas a right edge minus a left edge of INT32_MIN
    // would not.
    DirtyRect farArea = {F(-10), F(-10), INT32_MAX, INT32_MAX};
    ASSERT_TRUE(l.add(huge, farArea));
    ASSERT_EQ(l.count(), 1);
    EXPECT_EQ(l[0].x0, F(-10));
    EXPECT_EQ(l[0].x1, F(-10) + INT32_MAX);  // x + width, computed without wrapping
}

// Whether any listed rectangle, rounded out to whole pixels as a redraw
// rounds it, contains pixel (x, y).
bool redrawn(const DirtyList &l, int x, int y) {
    for (int32_t i = 0; i < l.count(); ++i) {
        // The left and top edges round down and the right and bottom edges round up, so 10.5 to
        // 50.5 covers pixels 10 to 50, with x1 = 51 excluded.
        int x0 = l[i].x0 >> 15, y0 = l[i].y0 >> 15;
        int x1 = (l[i].x1 + kFixedOne - 1) >> 15, y1 = (l[i].y1 + kFixedOne - 1) >> 15;
        if (x >= x0 && x < x1 && y >= y0 && y < y1) return true;
    }
    return false;
}

// Every pixel of `box` and `other` (rounded out) is redrawn except those
// of `hole` (whole pixels, x0 >= x1 for none), which are not.
void expectRedrawnExcept(const DirtyList &l, const DirtyRect &box, const int hole[4],
                         const char *what, const DirtyRect &other = {0, 0, 0, 0}) {
    int bad = 0;
    // The default for other is empty, so its loops run zero times and only box is checked.
    for (const DirtyRect &b : {box, other})
        for (int y = b.y0 >> 15; y < (b.y1 + kFixedOne - 1) >> 15; ++y)
            for (int x = b.x0 >> 15; x < (b.x1 + kFixedOne - 1) >> 15; ++x) {
                bool inHole = x >= hole[0] && x < hole[2] && y >= hole[1] && y < hole[3];
                // Counts errors of both sorts: a pixel of the hole that is redrawn, and a pixel
                // outside it that is not. One total keeps a failure from printing a line per
                // pixel.
                if (redrawn(l, x, y) == inHole) ++bad;
            }
    EXPECT_EQ(bad, 0) << what;
}

// The hole rounds inwards while the box rounds outwards, so a pixel only partly in the hole is
// still redrawn. A hole from 20.5 to 30.5 leaves out pixels 21 to 29; one from 20.5 to 21.25 holds
// no whole pixel and leaves out nothing.
TEST(DirtyList, AroundAHoleRedrawsEveryPixelButTheHolesWholeOnes) {
    const Fixed h = kFixedOne / 2;
    struct Case {
        const char *what;
        DirtyRect box, hole;
        int pixels[4];  // the pixels left out
    } cases[] = {
        {"whole pixels", R(10, 10, 50, 40), R(20, 15, 30, 35), {20, 15, 30, 35}},
        {"rounded inwards",
         {F(10) + h, F(10) + h, F(50) + h, F(40) + h},
         {F(20) + h, F(15) + h, F(30) + h, F(35) + h},
         {21, 16, 30, 35}},
        {"clipped to the box", R(10, 10, 50, 40), R(0, 20, 30, 90), {10, 20, 30, 40}},
        {"less than a pixel leaves the box whole",
         R(10, 10, 50, 40),
         {F(20) + h, F(20), F(21) + h / 2, F(30)},
         {0, 0, 0, 0}},
        {"outside the box", R(10, 10, 50, 40), R(60, 10, 70, 40), {0, 0, 0, 0}},
    };
    for (const Case &c : cases) {
        DirtyList l;
        EXPECT_TRUE(l.addAround(c.box, c.hole, kArea)) << c.what;
        expectRedrawnExcept(l, c.box, c.pixels, c.what);
    }
}

CoveredShape shapeAt(const void *who, const DirtyRect &box, const DirtyRect &covered,
                     uint64_t paint) {
    return {who, box, covered, paint};
}

// The calls follow a fixed order: begin, the marks before the change, after, the marks after it,
// then finish. A shape is matched across the two halves by its pointer, so a, b and c serve only
// as distinct addresses.
TEST(MovePairs, LeavesOutWhatTheSamePaintCoversBeforeAndAfter) {
    int a = 0, b = 0, c = 0;
    const DirtyRect none = {0, 0, 0, 0};
    struct Case {
        const char *what;
        uint64_t paintAfter;
        bool plain;
        int hole[4];
    } cases[] = {
        {"same paint", 7, false, {26, 16, 46, 36}},
        {"paint changed", 8, false, {0, 0, 0, 0}},
        {"marked whole", 7, true, {0, 0, 0, 0}},
    };
    for (const Case &k : cases) {
        DirtyList l;
        MovePairs pairs;
        pairs.begin();
        // plain is a counter, not a flag; while it is above zero marks are listed whole at once.
        // Each increment needs its decrement.
        if (k.plain) ++pairs.plain;
        pairs.mark(shapeAt(&a, R(20, 10, 50, 40), R(22, 12, 48, 38), 7), l, kArea);
        // Shapes without a covered part, and ones seen only before or only
        // after, are marked whole.
        pairs.mark(shapeAt(&b, R(60, 0, 70, 10), none, 7), l, kArea);
        pairs.mark(shapeAt(&c, R(80, 50, 90, 60), R(82, 52, 88, 58), 7), l, kArea);
        // Only b, which has no covered part, is listed at once; a and c wait for a possible
        // partner. With plain raised all three are listed, and they stay three because they do not
        // overlap.
        EXPECT_EQ(l.count(), k.plain ? 3 : 1) << k.what;
        pairs.after();
        pairs.mark(shapeAt(&a, R(24, 14, 54, 44), R(26, 16, 46, 36), k.paintAfter), l, kArea);
        pairs.mark(shapeAt(&b, R(60, 60, 70, 70), R(62, 62, 68, 68), 7), l, kArea);
        // Settles what was held back. For a the covered parts (22,12)-(48,38) and (26,16)-(46,36)
        // share (26,16)-(46,36), the expected hole; c found no partner, so its whole box is
        // listed.
        pairs.finish(l, kArea);
        // Checks the old and the new box together, since the pixels a shape leaves need redrawing
        // as much as those it enters.
        expectRedrawnExcept(l, R(20, 10, 50, 40), k.hole, k.what, R(24, 14, 54, 44));
        const int whole[4] = {0, 0, 0, 0};
        expectRedrawnExcept(l, R(60, 0, 70, 10), whole, k.what);
        expectRedrawnExcept(l, R(60, 60, 70, 70), whole, k.what);
        expectRedrawnExcept(l, R(80, 50, 90, 60), whole, k.what);
        // Lowered before the last mark, so that the whole box there results from the sample being
        // over and not from plain.
        if (k.plain) --pairs.plain;
        // Outside a sample every mark is whole.
        DirtyList after;
        pairs.mark(shapeAt(&a, R(20, 10, 50, 40), R(22, 12, 48, 38), 7), after, kArea);
        expectRedrawnExcept(after, R(20, 10, 50, 40), whole, k.what);
    }
}

}  // namespace
