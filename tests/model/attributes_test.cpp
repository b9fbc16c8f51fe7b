/*
 * Checks the attribute registry inside the shared tables: which names it holds, with which ids and
 * kinds, and which lookups must miss. One list of expected rows drives two lookups, one by
 * terminated string and one by pointer and length. The hash chains are then walked directly to
 * count the entries and check that each sits in the bucket its name hashes to. The fill tables,
 * the hash and a few sine entries are pinned separately. Each fixture test gets its own shared
 * tables.
 */
#include "model/attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace tessel {
namespace {

// What a lookup of one name must give. The ids and kinds are plain numbers, so renumbering a
// constant in the code makes the test fail instead of moving the expectation along with it.
struct Expected {
    const char *name;
    int id;
    int kind;
};

// The registry's contents, grouped by kind.
const Expected kExpected[] = {
    {"font-weight", 144, 0},
    {"preserveAspectRatio", 146, 0},
    {"arabic-form", 321, 0},
    {"cap-height", 322, 0},
    {"font-variant", 323, 0},
    {"font-stretch", 324, 0},
    {"ideographic", 325, 0},
    {"alphabetic", 326, 0},
    {"mathematical", 327, 0},
    {"hanging", 328, 0},
    {"transform", 81, 2},
    {"translate", 82, 2},
    {"rotate", 83, 2},
    {"skewX", 84, 2},
    {"skewY", 85, 2},
    {"scale", 86, 2},
    {"matrix", 87, 2},
    {"gradientTransform", 290, 2},
    {"fill", 51, 3},
    {"stroke", 56, 3},
    {"color", 80, 3},
    {"stop-color", 292, 3},
    {"visibility", 68, 4},
    {"display", 69, 4},
    {"font-style", 71, 4},
    {"pointer-events", 74, 4},
    {"text-anchor", 145, 4},
    {"text-decoration", 263, 4},
    {"stroke-linecap", 272, 4},
    {"stroke-linejoin", 273, 4},
    {"fill-rule", 276, 4},
    {"clip-rule", 279, 4},
    {"gradientUnits", 288, 4},
    {"spreadMethod", 289, 4},
    {"shape-rendering", 312, 4},
    {"text-rendering", 313, 4},
    {"image-rendering", 320, 4},
    {"fill-opacity", 265, 5},
    {"stroke-miterlimit", 274, 5},
    {"stroke-dashoffset", 277, 5},
    {"stroke-opacity", 278, 5},
    {"opacity", 280, 5},
    {"offset", 291, 5},
    {"stop-opacity", 293, 5},
    {"pathLength", 329, 5},
    {"x", 36, 6},
    {"y", 37, 6},
    {"rx", 38, 6},
    {"ry", 39, 6},
    {"width", 40, 6},
    {"height", 41, 6},
    {"r", 48, 6},
    {"cx", 49, 6},
    {"cy", 50, 6},
    {"x1", 52, 6},
    {"y1", 53, 6},
    {"x2", 54, 6},
    {"y2", 55, 6},
    {"stroke-width", 57, 6},
    {"dx", 66, 6},
    {"dy", 67, 6},
    {"font-size", 70, 6},
    {"fx", 294, 6},
    {"fy", 295, 6},
    {"points", 65, 7},
    {"d", 64, 8},
    {"stroke-dasharray", 275, 16},
    {"viewBox", 72, 17},
    {"font-family", 121, 18},
    {"xlink:href", 257, 18},
    {"href", 266, 18},
    {"style", 73, 32},
    {"id", 88, 32},
    {"clip-path", 89, 32},
    {"mask", 96, 32},
    {"from", 97, 32},
    {"to", 98, 32},
    {"by", 99, 32},
    {"calcMode", 100, 32},
    {"values", 101, 32},
    {"attributeName", 102, 32},
    {"type", 103, 32},
    {"path", 104, 32},
    {"begin", 105, 32},
    {"end", 112, 32},
    {"dur", 113, 32},
    {"repeatCount", 114, 32},
    {"repeatDur", 115, 32},
    {"min", 116, 32},
    {"max", 117, 32},
    {"additive", 118, 32},
    {"unicode", 119, 32},
    {"glyph-name", 120, 32},
    {"horiz-origin-x", 128, 32},
    {"horiz-origin-y", 129, 32},
    {"horiz-adv-x", 130, 32},
    {"vert-adv-y", 131, 32},
    {"vert-origin-x", 132, 32},
    {"vert-origin-y", 133, 32},
    {"accumulate", 134, 32},
    {"units-per-em", 135, 32},
    {"ascent", 136, 32},
    {"descent", 137, 32},
    {"keyTimes", 147, 32},
    {"keySplines", 148, 32},
    {"clip", 149, 32},
    {"zoomAndPan", 150, 32},
    {"requiredFeatures", 151, 32},
    {"requiredExtensions", 152, 32},
    {"systemLanguage", 153, 32},
    {"xlink:type", 256, 32},
    {"xlink:role", 258, 32},
    {"xlink:arcrole", 259, 32},
    {"xlink:show", 260, 32},
    {"xlink:title", 261, 32},
    {"xlink:actuate", 262, 32},
    {"viewTarget", 264, 32},
    {"clipPathUnits", 304, 32},
    {"maskUnits", 305, 32},
    {"maskContentUnits", 306, 32},
    {"u1", 307, 32},
    {"g1", 308, 32},
    {"u2", 309, 32},
    {"g2", 310, 32},
    {"k", 311, 32},
    {"restart", 330, 32},
    {"mix-blend-mode", 350, 4},
    {"isolation", 351, 4},
    {"direction", 360, 0},
    {"unicode-bidi", 361, 0},
    {"letter-spacing", 362, 0},
    {"word-spacing", 363, 0},
    {"baseline-shift", 364, 0},
};

// Builds fresh shared tables for each test and destroys them afterwards, so no test sees a
// registry another has used.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        tables = createSharedTables();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // tables without checking them again.
        ASSERT_NE(tables, nullptr);
    }
    void TearDown() override { destroySharedTables(tables); }
    SharedTables *tables = nullptr;
};

TEST_F(Registry, HoldsExactlyTheKnownNamesWithIdsAndKinds) {
    // Guards the list itself: a row dropped by mistake would otherwise just go unchecked.
    ASSERT_EQ(sizeof(kExpected) / sizeof(kExpected[0]), 133u);
    std::set<int> ids;
    for (const Expected &e : kExpected) {
        const AttributeRecord *r = lookupAttribute(&tables->registry, e.name);
        ASSERT_NE(r, nullptr) << e.name;
        EXPECT_EQ(r->id, e.id) << e.name;
        EXPECT_EQ(r->kind, e.kind) << e.name;
        // The short form must agree with the id in the record found above.
        EXPECT_EQ(attributeIdOf(&tables->registry, e.name), e.id);
        // insert reports false in second when the value is already in the set, so two names
        // sharing an id are caught here.
        EXPECT_TRUE(ids.insert(e.id).second) << "duplicate id " << e.id;
    }
    // Nothing beyond the 136: count every chain.
    int entries = 0;
    // Walks the chains instead of looking names up, because a lookup can only confirm names
    // already known and would never reveal an extra entry.
    for (int b = 0; b < tables->registry.bucketCount; ++b) {
        for (AttributeEntry *e = tables->registry.buckets[b]; e; e = e->next) {
            ++entries;
            // An entry chained under another bucket than its name hashes to could be counted here
            // and still be missed by a lookup that starts from the hash.
            EXPECT_EQ(attributeBucket(e->name), b) << e->name;
        }
    }
    // The total equals the rows of the two fill tables, 113 and 23. It is three more than the list
    // above, which leaves out marker-end, for one.
    EXPECT_EQ(entries, 136);
    EXPECT_EQ(tables->registry.bucketCount, 30);
}

// Pins the length of both tables and the position of chosen rows. Indexes 112 and 22 are the last
// rows, so a row added, removed or moved before them shows up.
TEST_F(Registry, FillTablesHaveTheirOrderAndSizes) {
    int first = 0, second = 0;
    const AttributeRow *a = attributeFillTable(0, &first);
    const AttributeRow *b = attributeFillTable(1, &second);
    EXPECT_EQ(first, 113);
    EXPECT_EQ(second, 23);
    EXPECT_STREQ(a[0].name, "keyTimes");
    EXPECT_STREQ(a[112].name, "preserveAspectRatio");
    EXPECT_STREQ(b[0].name, "viewBox");
    EXPECT_STREQ(b[10].name, "pathLength");
    EXPECT_STREQ(b[11].name, "restart");
    EXPECT_STREQ(b[13].name, "isolation");
    EXPECT_STREQ(b[16].name, "marker-end");
    EXPECT_STREQ(b[18].name, "unicode-bidi");
    EXPECT_STREQ(b[21].name, "baseline-shift");
    EXPECT_STREQ(b[22].name, "href");
}

TEST_F(Registry, UnregisteredNamesGiveIdZero) {
    // Near misses: other letter case, another prefix than xlink, a trailing space, a name cut
    // short and one with a letter too many. Matching must be exact, with no trimming or folding.
    const char *unknown[] = {"xl:href", "viewbox",   "VIEWBOX", "class", "xmlns", "xmlns:xlink",
                             "version", "xml:space", "",        "fill ", "fil",   "fillx"};
    for (const char *name : unknown) {
        EXPECT_EQ(lookupAttribute(&tables->registry, name), nullptr) << name;
        EXPECT_EQ(attributeIdOf(&tables->registry, name), 0) << name;
    }
    // Id 0 also answers a null name and a null registry; no row in the list above uses 0 as its
    // id.
    EXPECT_EQ(attributeIdOf(&tables->registry, nullptr), 0);
    EXPECT_EQ(attributeIdOf(nullptr, "fill"), 0);
}

// Names looked up where they lie in a text: exactly `length` bytes count.
TEST_F(Registry, NamesFoundByLengthInsideText) {
    for (const Expected &e : kExpected) {
        // The name is followed at once by more text, as in a document, so a lookup that read on to
        // the terminator would miss it.
        std::string text = std::string(e.name) + "=\"1\"";
        const AttributeRecord *r = lookupAttribute(&tables->registry, text.data(), strlen(e.name));
        ASSERT_NE(r, nullptr) << e.name;
        EXPECT_EQ(r->id, e.id) << e.name;
    }
    struct Case {
        const char *text;
        size_t length;
    };
    // The length decides, not the terminator: "fill" at 3 is "fil", and "fill-opacity" at 5 is
    // "fill-". A zero byte within the length counts as part of the name, so "x" with one after it
    // is not "x". The last case is longer than every listed name.
    const Case misses[] = {
        {"fill", 3},
        {"fill-opacity", 4 + 1},
        {"x\0", 2},
        {"fi\0l", 4},
        {"", 0},
        {"strokestroke-width", 18},
        {"abcdefghijklmnopqrstuvwxyzabcdefgh", 34},
    };
    for (const Case &c : misses)
        EXPECT_EQ(lookupAttribute(&tables->registry, c.text, c.length), nullptr) << c.text;
    // The reverse of the misses: four bytes of a longer registered name must find the shorter one,
    // fill.
    EXPECT_EQ(lookupAttribute(&tables->registry, "fill-opacity", 4)->id, kAttrFill);
    EXPECT_EQ(lookupAttribute(nullptr, "fill", 4), nullptr);
}

// For "fill" the sum is 423, which leaves 3. "x" sums to 120 and lands in bucket 0 along with the
// empty name.
TEST(AttributeBucket, SignedByteSumModuloThirty) {
    EXPECT_EQ(attributeBucket(""), 0);
    EXPECT_EQ(attributeBucket("x"), 120 % 30);
    EXPECT_EQ(attributeBucket("fill"), (102 + 105 + 108 + 108) % 30);
    // Bytes of 0x80 and above count negatively; a non-positive sum is bucket 0.
    EXPECT_EQ(attributeBucket("\xff"), 0);
    // As a signed byte 9f is -97, so the sum is 0. Read as unsigned it would be 97 + 159 = 256 and
    // give bucket 16.
    EXPECT_EQ(attributeBucket("a\x9f"), 0);  // 97 - 97
    // A negative byte lowers a sum that stays positive: 194 leaves 14, where unsigned bytes would
    // give 450 and bucket 0. Together these cases fail if the hash relies on a plain char that is
    // unsigned on some platform.
    EXPECT_EQ(attributeBucket("ab\xff"), (97 + 98 - 1) % 30);
}

TEST_F(Registry, SharedTablesHoldTheSineTable) {
    EXPECT_EQ(tables->sine.entry[0], 0);
    EXPECT_EQ(tables->sine.entry[90], 32768);
    // The three entries fit the sine of the index in degrees times 32768, but half of that is
    // 16384. The table holds one less, so rebuilding it with rounding would break this check.
    EXPECT_EQ(tables->sine.entry[30], 16383);
}

}  // namespace
}  // namespace tessel
