// The attribute registry: every attribute name the document model knows,
// mapped to a small id and the kind of value it takes, plus the sine table.
// Both live in SharedTables, built once per player and read-only afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/fixed.h"
#include "xml/xml.h"

namespace tessel {

using ValueKind = uint16_t;

// Value kinds: what an animation of the attribute animates.
enum : ValueKind {
    kValueFixedKeyword = 0,  // not animatable (font descriptors and the like)
    kValueMotion = 1,
    kValueTransform = 2,
    kValuePaint = 3,
    kValueKeyword = 4,
    kValueNumber = 5,
    kValueLength = 6,
    kValuePoints = 7,
    kValuePath = 8,
    kValueDashArray = 16,
    kValueViewBox = 17,
    kValueString = 18,
    kValueStructural = 32,  // not animatable
};

// Registered ids. 0 is "unregistered".
enum : AttributeId {
    kAttrNone = 0,
    kAttrX = 36,
    kAttrY = 37,
    kAttrRx = 38,
    kAttrRy = 39,
    kAttrWidth = 40,
    kAttrHeight = 41,
    kAttrR = 48,
    kAttrCx = 49,
    kAttrCy = 50,
    kAttrFill = 51,
    kAttrX1 = 52,
    kAttrY1 = 53,
    kAttrX2 = 54,
    kAttrY2 = 55,
    kAttrStroke = 56,
    kAttrStrokeWidth = 57,
    kAttrD = 64,
    kAttrPoints = 65,
    kAttrDx = 66,
    kAttrDy = 67,
    kAttrVisibility = 68,
    kAttrDisplay = 69,
    kAttrFontSize = 70,
    kAttrFontStyle = 71,
    kAttrViewBox = 72,
    kAttrStyle = 73,
    kAttrPointerEvents = 74,
    kAttrColor = 80,
    kAttrTransform = 81,
    kAttrTranslate = 82,
    kAttrRotate = 83,
    kAttrSkewX = 84,
    kAttrSkewY = 85,
    kAttrScale = 86,
    kAttrMatrix = 87,
    kAttrId = 88,
    kAttrClipPath = 89,
    kAttrMask = 96,
    kAttrFrom = 97,
    kAttrTo = 98,
    kAttrBy = 99,
    kAttrCalcMode = 100,
    kAttrValues = 101,
    kAttrAttributeName = 102,
    kAttrType = 103,
    kAttrPath = 104,
    kAttrBegin = 105,
    kAttrEnd = 112,
    kAttrDur = 113,
    kAttrRepeatCount = 114,
    kAttrRepeatDur = 115,
    kAttrMin = 116,
    kAttrMax = 117,
    kAttrAdditive = 118,
    kAttrUnicode = 119,
    kAttrGlyphName = 120,
    kAttrFontFamily = 121,
    kAttrHorizOriginX = 128,
    kAttrHorizOriginY = 129,
    kAttrHorizAdvX = 130,
    kAttrVertAdvY = 131,
    kAttrVertOriginX = 132,
    kAttrVertOriginY = 133,
    kAttrAccumulate = 134,
    kAttrUnitsPerEm = 135,
    kAttrAscent = 136,
    kAttrDescent = 137,
    kAttrFontWeight = 144,
    kAttrTextAnchor = 145,
    kAttrPreserveAspectRatio = 146,
    kAttrKeyTimes = 147,
    kAttrKeySplines = 148,
    kAttrClip = 149,
    kAttrZoomAndPan = 150,
    kAttrRequiredFeatures = 151,
    kAttrRequiredExtensions = 152,
    kAttrSystemLanguage = 153,
    kAttrXlinkType = 256,
    kAttrXlinkHref = 257,
    kAttrXlinkRole = 258,
    kAttrXlinkArcrole = 259,
    kAttrXlinkShow = 260,
    kAttrXlinkTitle = 261,
    kAttrXlinkActuate = 262,
    kAttrTextDecoration = 263,
    kAttrViewTarget = 264,
    kAttrFillOpacity = 265,
    kAttrHref = 266,  // read as kAttrXlinkHref (AttributeNames::preferred)
    kAttrStrokeLinecap = 272,
    kAttrStrokeLinejoin = 273,
    kAttrStrokeMiterlimit = 274,
    kAttrStrokeDasharray = 275,
    kAttrFillRule = 276,
    kAttrStrokeDashoffset = 277,
    kAttrStrokeOpacity = 278,
    kAttrClipRule = 279,
    kAttrOpacity = 280,
    kAttrGradientUnits = 288,
    kAttrSpreadMethod = 289,
    kAttrGradientTransform = 290,
    kAttrOffset = 291,
    kAttrStopColor = 292,
    kAttrStopOpacity = 293,
    kAttrFx = 294,
    kAttrFy = 295,
    kAttrClipPathUnits = 304,
    kAttrMaskUnits = 305,
    kAttrMaskContentUnits = 306,
    kAttrU1 = 307,
    kAttrG1 = 308,
    kAttrU2 = 309,
    kAttrG2 = 310,
    kAttrK = 311,
    kAttrShapeRendering = 312,
    kAttrTextRendering = 313,
    kAttrImageRendering = 320,
    kAttrArabicForm = 321,
    kAttrCapHeight = 322,
    kAttrFontVariant = 323,
    kAttrFontStretch = 324,
    kAttrIdeographic = 325,
    kAttrAlphabetic = 326,
    kAttrMathematical = 327,
    kAttrHanging = 328,
    kAttrPathLength = 329,
    kAttrRestart = 330,
    kAttrMixBlendMode = 350,
    kAttrIsolation = 351,
    kAttrDirection = 360,
    kAttrUnicodeBidi = 361,
    kAttrLetterSpacing = 362,
    kAttrWordSpacing = 363,
    kAttrBaselineShift = 364,
    kAttrMarkerStart = 400,
    kAttrMarkerMid = 401,
    kAttrMarkerEnd = 402,
};

// The longest registered name has fewer than 32 bytes.
constexpr int kAttributeNameField = 32;
constexpr int kAttributeBuckets = 30;
constexpr int kRegisteredAttributes = 136;

struct AttributeRecord {
    uint16_t id;    // AttributeId
    uint16_t kind;  // ValueKind
};

struct AttributeEntry {
    char *name;               // own NUL-terminated copy
    AttributeRecord *record;  // own 4-byte block
    AttributeEntry *next;     // next entry of the same bucket
    size_t length;            // of the name
};

// One place of the open-addressed table: the name and record held in
// place, so that a lookup reads one slot and follows no pointer.
struct AttributeSlot {
    AttributeRecord record;
    uint16_t length;  // 0 for a free slot
    char name[kAttributeNameField];
};

struct AttributeRegistry {
    int32_t bucketCount;       // always kAttributeBuckets once built
    AttributeEntry **buckets;  // bucket heads, null when empty
    // The same entries in an open-addressed table keyed by a hash of the
    // whole name (kAttributeSlots slots), so that a lookup costs one probe
    // or two instead of a walk of string compares; null while filling.
    AttributeSlot *slots;
};
constexpr int kAttributeSlots = 512;

// One row of the tables the registry is filled from.
struct AttributeRow {
    char name[kAttributeNameField];
    uint16_t id;
    uint16_t kind;
};
static_assert(sizeof(AttributeRow) == 36, "fill rows are 36 bytes");

struct SharedTables {
    SineTable sine;
    AttributeRegistry registry;
};

// Null when the bucket array cannot be allocated. A row whose entry cannot be
// allocated ends its table; the rest of that table stays unregistered.
SharedTables *createSharedTables();
void destroySharedTables(SharedTables *tables);

// Bucket of a name: the sum of its bytes taken as signed, modulo 30; 0 when
// the sum is not positive.
int attributeBucket(const char *name);

const AttributeRecord *lookupAttribute(const AttributeRegistry *registry, const char *name);
// The same for the `length` bytes at `name` (not NUL-terminated; a NUL
// among them never matches).
const AttributeRecord *lookupAttribute(const AttributeRegistry *registry, const char *name,
                                       size_t length);
// 0 for a null or unregistered name.
AttributeId attributeIdOf(const AttributeRegistry *registry, const char *name);
// The registry as the XML parser's name lookup, with SVG's namespaces (the
// XLink prefix read under any name bound to it) and SVG 2's plain href in
// place of xlink:href; a null registry gives the lookup that knows no name.
AttributeNames attributeNames(const AttributeRegistry *registry);

// Test hooks: the fill tables as the registry is built from them.
const AttributeRow *attributeFillTable(int which, int *count);

}  // namespace tessel
