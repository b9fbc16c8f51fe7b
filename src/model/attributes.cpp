/*
 * Maps SVG attribute names to ids and value kinds for the XML parser and the animations. Two
 * constant tables are copied into hash buckets, which own the entries, and the finished buckets
 * are then copied into a flat slot table that serves the lookups. If the slot table cannot be
 * allocated, the same lookups walk the buckets instead, so both structures must hold the same
 * names. Nothing is written after createSharedTables returns, and records handed out stay valid
 * until destroySharedTables.
 */
#include "model/attributes.h"

#include <cstring>

#include "platform/platform.h"

namespace tessel {

namespace {

// The kind column decides whether an attribute can be animated: isAnimatableKind refuses
// kValueStructural and kValueFixedKeyword. A name must fit the 32-byte field with its terminator.
constexpr AttributeRow kFirstTable[] = {
    {"keyTimes", kAttrKeyTimes, kValueStructural},
    {"keySplines", kAttrKeySplines, kValueStructural},
    {"x", kAttrX, kValueLength},
    {"y", kAttrY, kValueLength},
    {"rx", kAttrRx, kValueLength},
    {"ry", kAttrRy, kValueLength},
    {"width", kAttrWidth, kValueLength},
    {"height", kAttrHeight, kValueLength},
    {"r", kAttrR, kValueLength},
    {"cx", kAttrCx, kValueLength},
    {"cy", kAttrCy, kValueLength},
    {"fill", kAttrFill, kValuePaint},
    {"x1", kAttrX1, kValueLength},
    {"y1", kAttrY1, kValueLength},
    {"x2", kAttrX2, kValueLength},
    {"y2", kAttrY2, kValueLength},
    {"stroke", kAttrStroke, kValuePaint},
    {"stroke-width", kAttrStrokeWidth, kValueLength},
    {"d", kAttrD, kValuePath},
    {"points", kAttrPoints, kValuePoints},
    {"dx", kAttrDx, kValueLength},
    {"dy", kAttrDy, kValueLength},
    {"visibility", kAttrVisibility, kValueKeyword},
    {"display", kAttrDisplay, kValueKeyword},
    {"font-size", kAttrFontSize, kValueLength},
    {"font-style", kAttrFontStyle, kValueKeyword},
    {"style", kAttrStyle, kValueStructural},
    {"pointer-events", kAttrPointerEvents, kValueKeyword},
    {"color", kAttrColor, kValuePaint},
    {"transform", kAttrTransform, kValueTransform},
    {"translate", kAttrTranslate, kValueTransform},
    {"rotate", kAttrRotate, kValueTransform},
    {"skewX", kAttrSkewX, kValueTransform},
    {"skewY", kAttrSkewY, kValueTransform},
    {"scale", kAttrScale, kValueTransform},
    {"matrix", kAttrMatrix, kValueTransform},
    {"id", kAttrId, kValueStructural},
    {"clip-path", kAttrClipPath, kValueStructural},
    {"mask", kAttrMask, kValueStructural},
    {"from", kAttrFrom, kValueStructural},
    {"to", kAttrTo, kValueStructural},
    {"by", kAttrBy, kValueStructural},
    {"calcMode", kAttrCalcMode, kValueStructural},
    {"values", kAttrValues, kValueStructural},
    {"attributeName", kAttrAttributeName, kValueStructural},
    {"type", kAttrType, kValueStructural},
    {"path", kAttrPath, kValueStructural},
    {"begin", kAttrBegin, kValueStructural},
    {"end", kAttrEnd, kValueStructural},
    {"dur", kAttrDur, kValueStructural},
    {"repeatCount", kAttrRepeatCount, kValueStructural},
    {"repeatDur", kAttrRepeatDur, kValueStructural},
    {"min", kAttrMin, kValueStructural},
    {"max", kAttrMax, kValueStructural},
    {"additive", kAttrAdditive, kValueStructural},
    {"unicode", kAttrUnicode, kValueStructural},
    {"glyph-name", kAttrGlyphName, kValueStructural},
    {"font-family", kAttrFontFamily, kValueString},
    {"horiz-origin-x", kAttrHorizOriginX, kValueStructural},
    {"horiz-origin-y", kAttrHorizOriginY, kValueStructural},
    {"horiz-adv-x", kAttrHorizAdvX, kValueStructural},
    {"vert-adv-y", kAttrVertAdvY, kValueStructural},
    {"vert-origin-x", kAttrVertOriginX, kValueStructural},
    {"vert-origin-y", kAttrVertOriginY, kValueStructural},
    {"accumulate", kAttrAccumulate, kValueStructural},
    {"units-per-em", kAttrUnitsPerEm, kValueStructural},
    {"ascent", kAttrAscent, kValueStructural},
    {"descent", kAttrDescent, kValueStructural},
    {"font-weight", kAttrFontWeight, kValueFixedKeyword},
    {"text-anchor", kAttrTextAnchor, kValueKeyword},
    {"clip", kAttrClip, kValueStructural},
    {"zoomAndPan", kAttrZoomAndPan, kValueStructural},
    {"requiredFeatures", kAttrRequiredFeatures, kValueStructural},
    {"requiredExtensions", kAttrRequiredExtensions, kValueStructural},
    {"systemLanguage", kAttrSystemLanguage, kValueStructural},
    {"xlink:type", kAttrXlinkType, kValueStructural},
    {"xlink:role", kAttrXlinkRole, kValueStructural},
    {"xlink:arcrole", kAttrXlinkArcrole, kValueStructural},
    {"xlink:show", kAttrXlinkShow, kValueStructural},
    {"xlink:title", kAttrXlinkTitle, kValueStructural},
    {"xlink:actuate", kAttrXlinkActuate, kValueStructural},
    {"text-decoration", kAttrTextDecoration, kValueKeyword},
    {"viewTarget", kAttrViewTarget, kValueStructural},
    {"fill-opacity", kAttrFillOpacity, kValueNumber},
    {"stroke-linecap", kAttrStrokeLinecap, kValueKeyword},
    {"stroke-linejoin", kAttrStrokeLinejoin, kValueKeyword},
    {"stroke-miterlimit", kAttrStrokeMiterlimit, kValueNumber},
    {"stroke-dasharray", kAttrStrokeDasharray, kValueDashArray},
    {"fill-rule", kAttrFillRule, kValueKeyword},
    {"stroke-dashoffset", kAttrStrokeDashoffset, kValueNumber},
    {"stroke-opacity", kAttrStrokeOpacity, kValueNumber},
    {"clip-rule", kAttrClipRule, kValueKeyword},
    {"opacity", kAttrOpacity, kValueNumber},
    {"gradientUnits", kAttrGradientUnits, kValueKeyword},
    {"spreadMethod", kAttrSpreadMethod, kValueKeyword},
    {"gradientTransform", kAttrGradientTransform, kValueTransform},
    {"offset", kAttrOffset, kValueNumber},
    {"stop-color", kAttrStopColor, kValuePaint},
    {"stop-opacity", kAttrStopOpacity, kValueNumber},
    {"fx", kAttrFx, kValueLength},
    {"fy", kAttrFy, kValueLength},
    {"clipPathUnits", kAttrClipPathUnits, kValueStructural},
    {"maskUnits", kAttrMaskUnits, kValueStructural},
    {"maskContentUnits", kAttrMaskContentUnits, kValueStructural},
    {"u1", kAttrU1, kValueStructural},
    {"g1", kAttrG1, kValueStructural},
    {"u2", kAttrU2, kValueStructural},
    {"g2", kAttrG2, kValueStructural},
    {"k", kAttrK, kValueStructural},
    {"shape-rendering", kAttrShapeRendering, kValueKeyword},
    {"text-rendering", kAttrTextRendering, kValueKeyword},
    {"image-rendering", kAttrImageRendering, kValueKeyword},
    {"preserveAspectRatio", kAttrPreserveAspectRatio, kValueFixedKeyword},
};
// A row added to or removed from either table needs its assert changed, and kRegisteredAttributes
// with it: 113 + 23 = 136. That constant feeds the check that the slot table stays sparse.
static_assert(sizeof(kFirstTable) / sizeof(kFirstTable[0]) == 113, "first fill table");

// Filled after the first table, so a name present in both would keep the id and kind of the first.
constexpr AttributeRow kSecondTable[] = {
    {"viewBox", kAttrViewBox, kValueViewBox},
    {"xlink:href", kAttrXlinkHref, kValueString},
    {"arabic-form", kAttrArabicForm, kValueFixedKeyword},
    {"cap-height", kAttrCapHeight, kValueFixedKeyword},
    {"font-variant", kAttrFontVariant, kValueFixedKeyword},
    {"font-stretch", kAttrFontStretch, kValueFixedKeyword},
    {"ideographic", kAttrIdeographic, kValueFixedKeyword},
    {"alphabetic", kAttrAlphabetic, kValueFixedKeyword},
    {"mathematical", kAttrMathematical, kValueFixedKeyword},
    {"hanging", kAttrHanging, kValueFixedKeyword},
    {"pathLength", kAttrPathLength, kValueNumber},
    {"restart", kAttrRestart, kValueStructural},
    {"mix-blend-mode", kAttrMixBlendMode, kValueKeyword},
    {"isolation", kAttrIsolation, kValueKeyword},
    {"marker-start", kAttrMarkerStart, kValueFixedKeyword},
    {"marker-mid", kAttrMarkerMid, kValueFixedKeyword},
    {"marker-end", kAttrMarkerEnd, kValueFixedKeyword},
    {"direction", kAttrDirection, kValueFixedKeyword},
    {"unicode-bidi", kAttrUnicodeBidi, kValueFixedKeyword},
    {"letter-spacing", kAttrLetterSpacing, kValueFixedKeyword},
    {"word-spacing", kAttrWordSpacing, kValueFixedKeyword},
    {"baseline-shift", kAttrBaselineShift, kValueFixedKeyword},
    {"href", kAttrHref, kValueString},
};
static_assert(sizeof(kSecondTable) / sizeof(kSecondTable[0]) == 23, "second fill table");

// False when an allocation fails; the entry is then not inserted.
bool insertRow(AttributeRegistry &registry, const AttributeRow &row) {
    // Stops at 31 bytes, which leaves room for the terminator both in the copy and in a slot's
    // name field.
    size_t length = strnlen(row.name, kAttributeNameField - 1);
    char *name = static_cast<char *>(allocate(length + 1));
    AttributeRecord *record = static_cast<AttributeRecord *>(allocate(sizeof(AttributeRecord)));
    AttributeEntry *entry = static_cast<AttributeEntry *>(allocate(sizeof(AttributeEntry)));
    // The three blocks are checked together before the registry is touched, so a failure leaves no
    // half-built entry in a bucket.
    if (!name || !record || !entry) {
        release(name);
        release(record);
        release(entry);
        return false;
    }
    std::memcpy(name, row.name, length);
    name[length] = '\0';
    record->id = row.id;
    record->kind = row.kind;
    int bucket = attributeBucket(name);
    entry->name = name;
    entry->length = length;
    entry->record = record;
    // The new entry becomes the head of its bucket, so a bucket walk meets the rows added last
    // first.
    entry->next = registry.buckets[bucket];
    registry.buckets[bucket] = entry;
    return true;
}

// False when a row could not be inserted.
bool fillFrom(AttributeRegistry &registry, const AttributeRow *rows, int count) {
    for (int i = 0; i < count; ++i) {
        // The slot table is still null during filling, so this lookup walks the buckets and sees
        // the rows inserted so far.
        if (lookupAttribute(&registry, rows[i].name)) continue;  // never two of one name
        if (!insertRow(registry, rows[i])) return false;
    }
    return true;
}

// Of the length and three bytes only (names are short and mostly differ
// there): no loop over the name; the probe compares whole names anyway.
inline uint32_t nameHash(const char *name, size_t length) {
    // An empty name has no last byte: length - 1 would wrap around.
    if (length == 0) return 0;
    uint32_t h = (uint32_t)length * 0x9e3779b1u;
    // The casts to uint8_t keep the hash the same where char is signed and where it is not. In a
    // one-byte name such as "x" all three positions are index 0; in "id" the middle and the last
    // are both index 1.
    h ^= (uint8_t)name[0] * 0x85ebca6bu;
    h ^= (uint8_t)name[length / 2] * 0xc2b2ae35u;
    h ^= (uint8_t)name[length - 1] * 0x27d4eb2fu;
    // The callers keep only the low 9 bits (mask 511), so the upper half is folded down to let it
    // count as well.
    return h ^ (h >> 16);
}

// Names are a few bytes long: a loop beats a call to memcmp.
inline bool sameBytes(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Indexes every entry of the buckets in the slot table; with no table the
// lookups walk the buckets instead.
void buildSlots(AttributeRegistry &registry) {
    AttributeSlot *slots =
        static_cast<AttributeSlot *>(allocate(sizeof(AttributeSlot) * kAttributeSlots));
    if (!slots) return;
    // Zeroed memory marks every slot free, since a length of 0 means free; no registered name is
    // empty.
    std::memset(slots, 0, sizeof(AttributeSlot) * kAttributeSlots);
    for (int b = 0; b < registry.bucketCount; ++b)
        for (AttributeEntry *e = registry.buckets[b]; e; e = e->next) {
            // Far fewer entries than slots: a free one always exists.
            uint32_t slot = nameHash(e->name, e->length) & (kAttributeSlots - 1);
            while (slots[slot].length) slot = (slot + 1) & (kAttributeSlots - 1);
            // The record is copied by value, so a lookup through the slots returns a pointer into
            // this table and not the bucket entry's own block.
            slots[slot].record = *e->record;
            slots[slot].length = (uint16_t)e->length;
            std::memcpy(slots[slot].name, e->name, e->length);
        }
    // Set only when the table is complete, because a non-null pointer switches the lookups over to
    // it.
    registry.slots = slots;
}

}  // namespace

// Here 136 * 2 = 272 is below 512. Probing ends only at a match or a free slot, so a full table
// would make a lookup of an unknown name run forever.
static_assert(kRegisteredAttributes * 2 < kAttributeSlots, "the slot table stays sparse");
// Needed for the mask kAttributeSlots - 1 to stand in for a modulo.
static_assert((kAttributeSlots & (kAttributeSlots - 1)) == 0, "slots are a power of two");

// For "x" the sum is 120 and the bucket 0; for "id" it is 105 + 100 = 205, and 205 % 30 gives 25.
// Bytes above 127 count as negative, and C++ keeps the sign of the dividend in a remainder, so a
// sum below zero is sent to bucket 0 instead of giving a negative index. The explicit signed char
// makes the result the same on every platform.
int attributeBucket(const char *name) {
    int32_t sum = 0;
    for (const char *p = name; *p; ++p) sum += (int32_t)(signed char)*p;
    return sum <= 0 ? 0 : (int)(sum % kAttributeBuckets);
}

// Returns complete name tables or null: one row that cannot be allocated discards everything. Only
// the slot table may be missing, since lookups work without it. The caller owns the result and
// frees it with destroySharedTables.
SharedTables *createSharedTables() {
    SharedTables *tables = static_cast<SharedTables *>(allocate(sizeof(SharedTables)));
    if (!tables) return nullptr;
    fillSineTable(tables->sine);
    tables->registry.bucketCount = kAttributeBuckets;
    // The memory comes from allocate and no constructor runs, so the fields are set by hand. This
    // one must be null before the first fillFrom, whose lookups test it.
    tables->registry.slots = nullptr;
    tables->registry.buckets =
        static_cast<AttributeEntry **>(allocate(sizeof(AttributeEntry *) * kAttributeBuckets));
    if (!tables->registry.buckets) {
        // Nothing else is owned yet, so releasing the outer block is enough.
        release(tables);
        return nullptr;
    }
    // Both the bucket walks and destroySharedTables after a partial fill rely on empty buckets
    // being null.
    for (int i = 0; i < kAttributeBuckets; ++i) tables->registry.buckets[i] = nullptr;
    // A registry missing names would load documents without those attributes.
    int first = 0, second = 0;
    const AttributeRow *firstRows = attributeFillTable(0, &first);
    const AttributeRow *secondRows = attributeFillTable(1, &second);
    if (!fillFrom(tables->registry, firstRows, first) ||
        !fillFrom(tables->registry, secondRows, second)) {
        destroySharedTables(tables);
        return nullptr;
    }
    // Comes after both fills, because rows inserted later would be in the buckets but not in the
    // slots.
    buildSlots(tables->registry);
    return tables;
}

// Also used on a registry that is only partly filled; accepts null. Any record pointer or
// AttributeNames taken from these tables is invalid afterwards.
void destroySharedTables(SharedTables *tables) {
    if (!tables) return;
    AttributeRegistry &registry = tables->registry;
    if (registry.buckets) {
        for (int i = 0; i < registry.bucketCount; ++i) {
            AttributeEntry *entry = registry.buckets[i];
            while (entry) {
                // Read before the entry that holds it is released.
                AttributeEntry *next = entry->next;
                release(entry->name);
                release(entry->record);
                release(entry);
                entry = next;
            }
        }
        release(registry.buckets);
    }
    // One block frees the whole slot table, as its names and records are stored in place.
    release(registry.slots);
    release(tables);
}

// The two overloads pass calls to each other, but in opposite cases: this one hands over when
// there are slots, the other when there are none, so they cannot loop. The record belongs to the
// registry.
const AttributeRecord *lookupAttribute(const AttributeRegistry *registry, const char *name) {
    if (!registry || !registry->buckets || !name) return nullptr;
    if (registry->slots) return lookupAttribute(registry, name, strlen(name));
    for (AttributeEntry *e = registry->buckets[attributeBucket(name)]; e; e = e->next) {
        if (std::strcmp(e->name, name) == 0) return e->record;
    }
    return nullptr;
}

const AttributeRecord *lookupAttribute(const AttributeRegistry *registry, const char *name,
                                       size_t length) {
    if (!registry || !registry->buckets || !name) return nullptr;
    // Every registered name is shorter than the name field.
    if (length == 0 || length >= (size_t)kAttributeNameField) return nullptr;
    if (!registry->slots) {
        char copy[kAttributeNameField];
        std::memcpy(copy, name, length);
        copy[length] = 0;
        // A NUL inside the name would cut the copy short: the three bytes x, NUL, y would
        // otherwise match "x".
        if (std::strlen(copy) != length) return nullptr;
        return lookupAttribute(registry, copy);
    }
    uint32_t slot = nameHash(name, length) & (kAttributeSlots - 1);
    // The first free slot on the path proves the name is absent, since entries are never removed.
    // Lengths are compared first, which rejects most collisions without reading the name.
    for (const AttributeSlot *e; (e = &registry->slots[slot])->length != 0;
         slot = (slot + 1) & (kAttributeSlots - 1))
        if (e->length == length && sameBytes(e->name, name, length)) return &e->record;
    return nullptr;
}

AttributeId attributeIdOf(const AttributeRegistry *registry, const char *name) {
    const AttributeRecord *record = lookupAttribute(registry, name);
    return record ? record->id : (AttributeId)0;
}

namespace {
// Adapts the lookup to the parser's callback, which passes the table as an untyped pointer; it
// must be the registry that attributeNames stored.
AttributeId findRegistered(const void *table, const char *name, size_t length) {
    const AttributeRecord *record =
        lookupAttribute(static_cast<const AttributeRegistry *>(table), name, length);
    return record ? record->id : (AttributeId)0;
}
}  // namespace

namespace {
// Has static storage because AttributeNames is returned by value with only a pointer to it.
const AttributeNames::Prefix kAttributePrefixes[] = {{"http://www.w3.org/1999/xlink", "xlink"}};
}  // namespace

// The result points at the registry without owning it, so the registry must outlive it. With a
// null registry, find and table keep their initial values while the namespaces are still filled
// in.
AttributeNames attributeNames(const AttributeRegistry *registry) {
    AttributeNames names;
    if (registry) {
        names.find = &findRegistered;
        names.table = registry;
    }
    names.elementNamespace = "http://www.w3.org/2000/svg";
    names.prefixes = kAttributePrefixes;
    names.prefixCount = (int32_t)(sizeof kAttributePrefixes / sizeof kAttributePrefixes[0]);
    // SVG 2: a plain href is the link, and wins over xlink:href.
    names.preferred = kAttrHref;
    names.replaced = kAttrXlinkHref;
    return names;
}

// Any `which` other than 0 gives the second table. `count` may be null.
const AttributeRow *attributeFillTable(int which, int *count) {
    if (which == 0) {
        if (count) *count = (int)(sizeof(kFirstTable) / sizeof(kFirstTable[0]));
        return kFirstTable;
    }
    if (count) *count = (int)(sizeof(kSecondTable) / sizeof(kSecondTable[0]));
    return kSecondTable;
}

}  // namespace tessel
