// Presentation properties: the attributes every element understands, the
// property and style parsers, and the cascade from parent to child.
#include <cstring>
#include <utility>

#include "xml/xml.h"
#include "model/bidi.h"
#include "model/clipmask.h"
#include "model/conditions.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/font.h"
#include "model/pattern.h"
#include "model/property_table.h"
#include "model/stylesheet.h"
#include "model/text_scan.h"
#include "model/references.h"
#include "model/tree.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// Tells parseCommonAttribute which ids go to setTransformText. The names besides kAttrTransform
// are matched too, but parseCommonAttribute asks attributeMaySet for kAttrTransform alone.
bool isTransformName(AttributeId id) {
    switch (id) {
        case kAttrTransform:
        case kAttrTranslate:
        case kAttrRotate:
        case kAttrSkewX:
        case kAttrSkewY:
        case kAttrScale:
        case kAttrMatrix: return true;
        default: return false;
    }
}

// The state is tested as bits because inheritRow adds kStateFromParent to a paint state copied
// from the parent. A child whose state became specified plus from-parent still counts as
// inheriting on the next cascade, so it follows later changes of the parent.
bool inherits(uint8_t state) { return (state & (kStateInherit | kStateFromParent)) != 0; }

const char *trimLeft(const char *t) { return skipWhitespace(t); }

// Compares case-sensitively and allows white space around the keyword but nothing else: " none "
// matches "none", while "nonesuch" fails on what follows the prefix.
bool trimmedIs(const char *text, const char *keyword) {
    const char *b = skipWhitespace(text);
    size_t n = strlen(keyword);
    if (strncmp(b, keyword, n) != 0) return false;
    return *skipWhitespace(b + n) == 0;
}

// Settles a paint that named an element not built at the time: a gradient
// now replaces the fallback, which stays otherwise.
void paintReferenceResolved(Engine *engine, Element *owner, Element *found, int32_t what,
                            uint32_t serial) {
    // Runs once the awaited id has been looked up, with `found` null when nothing bears it. `what`
    // is the attribute id given to deferReference, and tells fill from stroke.
    PropertySet &p = owner->properties;
    const bool fill = what == kAttrFill;
    PaintValue &value = fill ? p.fill : p.stroke;
    if (value.pending != serial) return;  // a later value took its place
    // Cleared before the kind is checked, so the wait is over even when the id turns out to name
    // nothing or an element that is no paint server; kind and state then stay as
    // parsePaintProperty left them.
    value.pending = 0;
    const bool pattern = asPattern(found) != nullptr;
    if (!found ||
        (found->kind != kKindLinearGradient && found->kind != kKindRadialGradient && !pattern))
        return;
    (fill ? p.fillKind : p.strokeKind) = pattern ? kPaintPattern
                                         : found->kind == kKindLinearGradient
                                             ? kPaintLinearGradient
                                             : kPaintRadialGradient;
    (fill ? p.fillState : p.strokeState) = kStateSpecified;
    // The server has to be in place before attributeChanged runs, since the change is passed on
    // from this property set and a descendant would otherwise copy a paint without its server.
    value.server = found;
    // What inherits the paint takes the server too.
    owner->attributeChanged(0, nullptr, what, engine);
}

// Parses one fill or stroke value into its three parts: the paint, its kind and its state. Each
// accepted value also clears `pending`, which makes paintReferenceResolved drop a reference still
// waiting from an earlier value. `owner` may be null; a reference to an id not yet built is then
// not deferred.
void parsePaintProperty(PaintValue &value, uint8_t &kind, uint8_t &state, Engine *engine,
                        const char *text, Element *owner, AttributeId id) {
    const char *t = trimLeft(text);
    // The keywords are told apart by their first byte before comparing.
    if (t[0] == 'c' && trimmedIs(t, "currentColor")) {
        kind = kPaintColor;
        state = kStateCurrentColor;
        value.pending = 0;
        return;
    }
    if (t[0] == 'n' && trimmedIs(t, "none")) {
        kind = kPaintColor;
        state = kStateNone;
        value.pending = 0;
        return;
    }
    if (t[0] == 'i' && trimmedIs(t, "inherit")) {
        // Kind and value are left alone here, because inheritRow copies both from the parent when
        // it sees this state.
        state = kStateInherit;
        value.pending = 0;
        return;
    }
    bool missing = false;
    // `missing` comes back set when the text refers to an id that has no element yet. The rest of
    // the value, such as a fallback colour, is in use until that reference is settled.
    int result = parsePaint(t, value, kind, engine, &missing);
    // An invalid value (an unknown colour name among them) is ignored: the
    // property keeps what it had, inherited or initial.
    if (result != kColorValid && result != kColorNone) return;
    value.pending = 0;
    // The order matters: the state for no paint comes first, then a reference whose fallback is
    // currentColor, recognised by a kind that is still a plain colour. Anything else counts as
    // specified.
    if (result == kColorNone)
        state = kStateNone;
    else if (kind == kPaintColor && value.fallback == kFallbackCurrentColor)
        state = kStateCurrentColor;
    else
        state = kStateSpecified;
    // An id that names nothing yet may name an element defined later.
    const char *ref = nullptr, *rest = nullptr;
    size_t length = 0;
    // The serial returned by deferReference is kept in the value and compared when the reference
    // is settled, so that a later value for the same property wins over this one.
    if (missing && owner && splitPaintReference(t, ref, length, rest))
        value.pending =
            deferReference(engine, owner, ref, length, kFindAny, id, paintReferenceResolved);
}

// The font-size keywords: the absolute sizes of CSS (medium 16), and larger
// and smaller as a factor of the parent's size.
bool fontSizeKeyword(const char *text, Length &out) {
    // Fixed numbers have 15 fraction bits, so 1.2 is 1.2 * 32768 = 39321.6, rounded to 39322, and
    // 1 / 1.2 is 27307. The em entries are factors that resolvePropertyLengths applies to the
    // parent's font size: "larger" under a parent of 20 gives 24.
    static const struct {
        const char *word;
        int32_t unit;
        Fixed number;
    } kWords[] = {
        {"xx-small", kUnitNone, 9 * kFixedOne},
        {"x-small", kUnitNone, 10 * kFixedOne},
        {"small", kUnitNone, 13 * kFixedOne},
        {"medium", kUnitNone, 16 * kFixedOne},
        {"large", kUnitNone, 18 * kFixedOne},
        {"x-large", kUnitNone, 24 * kFixedOne},
        {"xx-large", kUnitNone, 32 * kFixedOne},
        {"larger", kUnitEm, 39322},   // 1.2
        {"smaller", kUnitEm, 27307},  // 1 / 1.2
    };
    const char *p = skipWhitespace(text);
    for (const auto &w : kWords)
        if (keywordEquals(p, w.word)) {
            // Number and value both get the table's figure. For the absolute sizes that is final;
            // for the em entries the value stands in until the lengths are resolved.
            out = {w.unit, w.number, w.number};
            return true;
        }
    return false;
}

// The keywords a length property takes besides lengths.
bool lengthKeyword(AttributeId id, const char *text, Length &out) {
    const char *p = skipWhitespace(text);
    switch (id) {
        case kAttrFontSize: return fontSizeKeyword(p, out);
        case kAttrLetterSpacing:
        case kAttrWordSpacing:
            if (!keywordEquals(p, "normal")) return false;
            out = kZeroLength;
            return true;
        case kAttrBaselineShift: {
            // The shift up, in em of the element's own size.
            const Fixed shift = keywordEquals(p, "baseline") ? 0
                                : keywordEquals(p, "super")  ? 13107  // 0.4
                                : keywordEquals(p, "sub")    ? -6554  // -0.2
                                                             : 1;
            // The 1 is a marker for "no keyword matched". It cannot be mistaken for a shift
            // because the three keywords give 0, 13107 and -6554. With a font size of 20, super
            // raises the text by 8 and sub lowers it by 4.
            if (shift == 1) return false;
            out = {kUnitEm, shift, shift};
            return true;
        }
        default: return false;
    }
}

// bolder and lighter step to the next of the usual faces (CSS's table: a
// normal weight's bolder is bold, a bold one's lighter is normal).
int32_t relativeWeight(int32_t own, int32_t inherited) {
    // `own` is -1 for bolder and -2 for lighter; other numbers are returned as they are. An
    // inherited weight of zero or less counts as 400. So bolder turns 400 into 700 and 700 into
    // 900, lighter turns 700 into 400 and 800 into 700, and a weight already past the end of the
    // scale stays put.
    const int32_t w = inherited > 0 ? inherited : 400;
    if (own == -1) return w < 350 ? 400 : w < 550 ? 700 : w < 900 ? 900 : w;
    if (own == -2) return w < 100 ? w : w < 550 ? 100 : w < 750 ? 400 : 700;
    return own;
}

}  // namespace

// ---- The property table --------------------------------------------------------

namespace {

using P = PropertySet;

// image-rendering's crisp keywords ask for the same nearest-pixel drawing.
int optimizeSpeedWord(const char *text) {
    // Other words give 0, which the row's kKeywordZeroIgnored turns into "leave the property as it
    // was".
    return isOptimizeSpeed(text) || keywordEquals(text, "pixelated") ||
                   keywordEquals(text, "crisp-edges")
               ? 1
               : 0;
}

// The row is filled by position, so the values must follow the order of PropertyRow's members. A
// paint row is the one kind that carries a pointer to the paint kind as well; rowsAreSound checks
// this.
constexpr PropertyRow paintRow(AttributeId id, PaintValue P::*field, uint8_t P::*kind,
                               uint8_t P::*state, PropertyAnimation animation) {
    return {id, kPropPaint, kCascadeWalk, animation, kAxisNone, kEmNone, 0,
            0,  false,      field,        state,     kind,      nullptr};
}

// `kind` has to suit the type of `field`, because parseRow, inheritRow and propertyValuePointer
// choose the member of PropertyField to read by the kind alone. A reference row passes a null
// state.
template <typename T>
constexpr PropertyRow valueRow(AttributeId id, PropertyKind kind, T P::*field, uint8_t P::*state,
                               PropertyAnimation animation) {
    return {id, kind,  kCascadeWalk, animation, kAxisNone, kEmNone, 0,
            0,  false, field,        state,     nullptr,   nullptr};
}

// `em` chooses whose font size em and ex refer to: the parent's for font-size itself, the
// element's own for the others. `copiesState` lets inheritRow hand the parent's state down
// together with the length when its flag is set.
constexpr PropertyRow lengthRow(AttributeId id, Length P::*field, uint8_t P::*state,
                                PropertyAnimation animation, PropertyEm em, bool copiesState) {
    return {id, kPropLength, kCascadeWalk, animation, kAxisMean, em,     0,
            0,  copiesState, field,        state,     nullptr,   nullptr};
}

// `zeroValue` replaces a parse result of 0: by default 0 itself is stored, another number is
// stored instead, and kKeywordZeroIgnored drops the value. `inheritWord` is the parse result that
// means inherit, or 0 when the parser has none.
constexpr PropertyRow keywordRow(AttributeId id, uint8_t P::*field, uint8_t P::*state,
                                 int (*parse)(const char *), PropertyAnimation animation,
                                 uint8_t zeroValue = 0, uint8_t inheritWord = 0) {
    return {id,          kPropKeyword, kCascadeWalk, animation, kAxisNone, kEmNone, zeroValue,
            inheritWord, false,        field,        state,     nullptr,   parse};
}

// A second attribute writing to the same field as another row. Marked as an alias, it is passed
// over in the full cascade, where the first row already handles the field, but inheritProperty
// still accepts its id. A row that does not cascade stays that way.
constexpr PropertyRow alias(AttributeId id, PropertyRow row) {
    row.id = id;
    if (row.cascade != kCascadeNone) row.cascade = kCascadeAlias;
    return row;
}

// Takes the row out of both inheritPropertySet and inheritProperty, so the child keeps its own
// value whatever the parent has.
constexpr PropertyRow uninherited(PropertyRow row) {
    row.cascade = kCascadeNone;
    return row;
}

// Named so that clip-rule can alias it below: both attributes set the one fillRule field. A word
// the parser answers with 0 is stored as 1.
constexpr PropertyRow kFillRule =
    keywordRow(kAttrFillRule, &P::fillRule, &P::fillRuleState, parseFillRule, kAnimMarks, 1);
// One flag serves shape-rendering, text-rendering and image-rendering, so whichever of the three
// is parsed last with an accepted word decides it.
constexpr PropertyRow kOptimizeSpeed =
    keywordRow(kAttrShapeRendering, &P::optimizeSpeed, &P::optimizeSpeedState, optimizeSpeedWord,
               kAnimNot, kKeywordZeroIgnored);
// References have no state byte, hence the null. inheritRow leaves before touching the state of
// such a row, and kAnimNot makes propertyValuePointer do the same.
constexpr PropertyRow kClipPath =
    uninherited(valueRow(kAttrClipPath, kPropReference, &P::clipPathRef, nullptr, kAnimNot));
constexpr PropertyRow kMask =
    uninherited(valueRow(kAttrMask, kPropReference, &P::maskRef, nullptr, kAnimNot));

// The order of the rows is part of their meaning, as the cascade and the resolving of lengths go
// through them from first to last. font-size must precede the lengths measured in the element's
// own em, and color must precede stop-color; rowsAreSound enforces both. A new property needs one
// row here, plus its fields in PropertySet.
constexpr PropertyRow kProperties[] = {
    keywordRow(kAttrVisibility, &P::visibility, &P::visibilityState, parseVisibility,
               kAnimKeepsState, kKeywordZeroIgnored, 4),
    keywordRow(kAttrPointerEvents, &P::pointerEvents, &P::pointerEventsState, parsePointerEvents,
               kAnimNot),
    keywordRow(kAttrDisplay, &P::display, &P::displayState, parseDisplay, kAnimKeepsState),
    valueRow(kAttrFontFamily, kPropFamily, &P::fontFamily, &P::fontFamilyState, kAnimMarks),
    keywordRow(kAttrFontStyle, &P::fontStyle, &P::fontStyleState, parseFontStyle, kAnimMarks),
    lengthRow(kAttrFontSize, &P::fontSize, &P::fontSizeState, kAnimMarks, kEmParent, false),
    valueRow(kAttrColor, kPropColor, &P::color, &P::colorState, kAnimMarks),
    kFillRule,
    keywordRow(kAttrStrokeLinecap, &P::lineCap, &P::lineCapState, parseLineCap, kAnimMarks),
    keywordRow(kAttrStrokeLinejoin, &P::lineJoin, &P::lineJoinState, parseLineJoin, kAnimMarks),
    valueRow(kAttrFillOpacity, kPropNumber, &P::fillOpacity, &P::fillOpacityState, kAnimMarks),
    valueRow(kAttrOpacity, kPropOpacity, &P::ownOpacity, &P::opacityState, kAnimMarks),
    valueRow(kAttrStrokeOpacity, kPropNumber, &P::strokeOpacity, &P::strokeOpacityState,
             kAnimMarks),
    valueRow(kAttrStopOpacity, kPropNumber, &P::stopOpacity, &P::stopOpacityState, kAnimMarks),
    kOptimizeSpeed,
    valueRow(kAttrStrokeDasharray, kPropDashes, &P::strokeDashArray, &P::strokeDashArrayState,
             kAnimNonEmpty),
    valueRow(kAttrStrokeDashoffset, kPropNumber, &P::strokeDashOffset, &P::strokeDashOffsetState,
             kAnimMarks),
    valueRow(kAttrStrokeMiterlimit, kPropLeading, &P::strokeMiterLimit, &P::strokeMiterLimitState,
             kAnimNot),
    keywordRow(kAttrTextDecoration, &P::textDecoration, &P::textDecorationState,
               parseTextDecoration, kAnimMarks),
    keywordRow(kAttrTextAnchor, &P::textAnchor, &P::textAnchorState, parseTextAnchor, kAnimMarks,
               1),
    lengthRow(kAttrStrokeWidth, &P::strokeWidth, &P::strokeWidthState, kAnimStrokeColor, kEmOwn,
              true),
    valueRow(kAttrStopColor, kPropColor, &P::stopColor, &P::stopColorState, kAnimMarks),
    valueRow(kAttrFontWeight, kPropWeight, &P::fontWeight, &P::fontWeightState, kAnimNot),
    paintRow(kAttrFill, &P::fill, &P::fillKind, &P::fillState, kAnimUnlessServer),
    paintRow(kAttrStroke, &P::stroke, &P::strokeKind, &P::strokeState, kAnimStrokeColor),
    alias(kAttrClipRule, kFillRule),
    alias(kAttrTextRendering, kOptimizeSpeed),
    alias(kAttrImageRendering, kOptimizeSpeed),
    kClipPath,
    kMask,
    uninherited(keywordRow(kAttrMixBlendMode, &P::blendMode, &P::blendModeState, parseBlendMode,
                           kAnimNot, kKeywordZeroIgnored)),
    uninherited(keywordRow(kAttrIsolation, &P::isolation, &P::isolationState, parseIsolation,
                           kAnimNot, kKeywordZeroIgnored)),
    valueRow(kAttrMarkerStart, kPropMarker, &P::markerStart, &P::markerStartState, kAnimNot),
    valueRow(kAttrMarkerMid, kPropMarker, &P::markerMid, &P::markerMidState, kAnimNot),
    valueRow(kAttrMarkerEnd, kPropMarker, &P::markerEnd, &P::markerEndState, kAnimNot),
    keywordRow(kAttrDirection, &P::direction, &P::directionState, parseDirection, kAnimNot),
    uninherited(keywordRow(kAttrUnicodeBidi, &P::unicodeBidi, &P::unicodeBidiState,
                           parseUnicodeBidi, kAnimNot)),
    keywordRow(kAttrFontVariant, &P::fontVariant, &P::fontVariantState, parseFontVariant, kAnimNot,
               kKeywordZeroIgnored, 3),
    keywordRow(kAttrFontStretch, &P::fontStretch, &P::fontStretchState, parseFontStretch, kAnimNot,
               kKeywordZeroIgnored, 1),
    lengthRow(kAttrLetterSpacing, &P::letterSpacing, &P::letterSpacingState, kAnimNot, kEmOwn,
              false),
    lengthRow(kAttrWordSpacing, &P::wordSpacing, &P::wordSpacingState, kAnimNot, kEmOwn, false),
    uninherited(lengthRow(kAttrBaselineShift, &P::baselineShift, &P::baselineShiftState, kAnimNot,
                          kEmOwn, false)),
};
constexpr int kPropertyCount = (int)(sizeof(kProperties) / sizeof(kProperties[0]));

// Row index by attribute id (-1 for none), for the ids the registry hands out.
constexpr int kPropertyIds = 512;
struct PropertyIndex {
    // A signed byte has room for rows 0 to 127 beside the -1, which bounds how far the table can
    // grow without a wider type.
    int8_t row[kPropertyIds];
};
// Entries start at -1 because zero is a valid row. If two rows share an id, the later one
// overwrites the earlier, and rowsAreSound then finds that the earlier row's index is not its own.
// An id beyond the array cannot be evaluated at compile time, so it stops the build.
constexpr PropertyIndex buildPropertyIndex() {
    PropertyIndex index = {};
    for (int i = 0; i < kPropertyIds; ++i) index.row[i] = -1;
    for (int i = 0; i < kPropertyCount; ++i) index.row[kProperties[i].id] = (int8_t)i;
    return index;
}
constexpr PropertyIndex kPropertyIndex = buildPropertyIndex();

// Evaluated at compile time by the static_assert below, so a row that breaks a rule fails the
// build rather than being followed through a null member pointer while a document is loaded.
constexpr bool rowsAreSound() {
    for (int i = 0; i < kPropertyCount; ++i) {
        const PropertyRow &r = kProperties[i];
        if (r.id >= kPropertyIds || kPropertyIndex.row[r.id] != i) return false;  // duplicate id
        if ((r.kind == kPropReference) != (r.state == nullptr)) return false;
        if ((r.kind == kPropPaint) != (r.paintKind != nullptr)) return false;
#ifndef __SANITIZE_ADDRESS__  // gcc cannot compare a function's address in constants there
        // parseRow calls `parse` without a test for keyword rows, so the pointer must be there.
        if ((r.kind == kPropKeyword) != (r.parse != nullptr)) return false;
#endif
        if ((r.kind == kPropLength) != (r.axis != kAxisNone && r.em != kEmNone)) return false;
        // Without a state there is no telling whether a child named a clip path itself or should
        // take its parent's, so references must stay out of the cascade.
        if (r.kind == kPropReference && r.cascade != kCascadeNone) return false;
        // Own-font-size lengths resolve after the font size itself.
        if (r.em == kEmOwn && kPropertyIndex.row[kAttrFontSize] > i) return false;
        // stop-color may take the color inherited before it.
        if (r.id == kAttrStopColor && kPropertyIndex.row[kAttrColor] > i) return false;
    }
    return true;
}
static_assert(rowsAreSound(), "every property row is complete for its kind and ids are unique");


// The clip path or mask an id names, or null.
Element *clipOrMaskWithId(Engine *engine, const char *id) {
    // Without an engine there are no definitions to search, and the answer is null, the same as
    // for an id that is not found.
    Element *found = engine ? findDefinition(engine, id, kKindClipPath) : nullptr;
    // Only a clip path or a mask may be referenced as one.
    if (found && found->kind != kKindClipPath && found->kind != kKindMask) found = nullptr;
    return found;
}

// Settles a clip-path or mask named before its element was built, unless
// the owner named another one since.
void clipOrMaskResolved(Engine *, Element *owner, Element *found, int32_t what, uint32_t serial) {
    // `what` is the attribute id the reference was deferred with, and selects both the pending
    // serial and the field to fill.
    PropertySet &p = owner->properties;
    uint32_t &pending = what == kAttrMask ? p.pendingMask : p.pendingClipPath;
    if (pending != serial) return;
    pending = 0;
    // An element of another kind is treated like a missing one: the reference becomes null, so the
    // field holds a clip path, a mask or nothing.
    if (found && found->kind != kKindClipPath && found->kind != kKindMask) found = nullptr;
    (what == kAttrMask ? p.maskRef : p.clipPathRef) = found;
}

// The clip path or mask `text` names; one that is not built yet is settled
// after the tree is (it may come later in the document).
Element *clipOrMaskNamed(Engine *engine, const char *text, Element *owner, AttributeId id,
                         uint32_t &pending) {
    // Reset before the text is looked at, so that a reference deferred for an earlier value is
    // dropped even when the new text names no element at all.
    pending = 0;
    char *ref = extractUrlId(text);
    if (!ref) return nullptr;
    Element *found = clipOrMaskWithId(engine, ref);
    // An empty id is not worth waiting for. The wait also needs an owner, whose property set
    // clipOrMaskResolved will write to.
    if (!found && *ref && owner && engine)
        pending = deferReference(engine, owner, ref, std::strlen(ref), kKindClipPath, id,
                                 clipOrMaskResolved);
    // The extracted id is a copy owned here. It is released last because both the lookup and the
    // deferral read it.
    release(ref);
    return found;
}

// A wide stroke or a large limit read as the largest value, not wrapped
// into a small or negative one.
static void saturateBeyondFixed(const char *text, Fixed &number, Fixed &value) {
    // The sign of `beyond` tells which end of the range was passed. Number and value are set
    // together so that code reading either one sees the same limit.
    const int beyond = numberBeyondFixed(text);
    if (beyond) number = value = beyond > 0 ? kFixedMax : -kFixedMax;
}

// marker-start and the like: url(#id) of this document, none or inherit;
// anything else leaves the property as it was.
bool parseMarkerReference(const char *text, SharedText &id, uint8_t &state) {
    // Returns false only when the id could not be stored. Text that is not understood returns true
    // with id and state unchanged.
    const char *t = skipWhitespace(text);
    if (trimmedIs(t, "inherit")) {
        state = kStateInherit;
        return true;
    }
    if (trimmedIs(t, "none")) {
        // An empty id with a specified state means no marker, and keeps the child from taking the
        // parent's one.
        id.reset();
        state = kStateSpecified;
        return true;
    }
    if (strncmp(t, "url(", 4) != 0) return true;
    // The id may be quoted. The opening quote is stepped over here and a closing one is cut from
    // the extracted text further down, so url("#m") and url(#m) both store m.
    const char *q = skipWhitespace(t + 4);
    if (*q == '"' || *q == '\'') ++q;
    if (*q != '#') return true;
    char *ref = extractUrlId(q);
    if (!ref) return true;
    size_t n = strlen(ref);
    while (n > 0 && (ref[n - 1] == '"' || ref[n - 1] == '\'')) ref[--n] = 0;
    bool ok = n > 0 && id.assign(ref);
    release(ref);
    if (ok) state = kStateSpecified;
    // An id with nothing left after the quotes are cut is invalid and ignored, which is not an
    // error; a failed copy of a real id is.
    return n == 0 || ok;
}

// The units that need a font size or a viewport, neither of which is known while attributes are
// parsed. Lengths in other units can use the value the parser worked out.
bool isRelativeUnit(int32_t unit) {
    return unit == kUnitEm || unit == kUnitEx || unit == kUnitPercent;
}

// stroke-dasharray: none, or lengths. Entries in em, ex or percent keep
// their Lengths beside the array, which resolvePropertyLengths fills.
bool parseDashes(PropertySet &p, const PropertyRow &r, const char *text) {
    // Fills two arrays that belong together: the plain numbers to draw with, and the original
    // Lengths, kept just when at least one of them is relative.
    SharedArray<Fixed> &dashes = p.*r.field.dashes;
    if (trimmedIs(text, "none")) {
        dashes.reset();
        p.strokeDashLengths.reset();
        p.*r.state = kStateSpecified;
        return true;
    }
    Length *lengths = nullptr;
    int32_t count = 0;
    // An invalid list returns before either array is touched, so the earlier dashes stay in force.
    if (!parseDashLengths(text, lengths, count)) return true;
    bool relative = false;
    Fixed *values = count ? static_cast<Fixed *>(allocate((size_t)count * sizeof(Fixed))) : nullptr;
    bool ok = count == 0 || values;
    for (int32_t i = 0; ok && i < count; ++i) {
        relative = relative || isRelativeUnit(lengths[i].unit);
        // For a relative entry this value is provisional; resolveDashLengths overwrites it when
        // font size and viewport are known.
        values[i] = lengths[i].unit == kUnitNone ? lengths[i].number : lengths[i].value;
    }
    if (ok) {
        ok = values ? dashes.assign(values, count) : (dashes.reset(), true);
        // The whole list is kept, not just the relative entries, so that both arrays have equal
        // counts and share their indices. With no relative entry the old Lengths are dropped,
        // since resolving them later would overwrite the new numbers.
        if (ok && relative)
            ok = p.strokeDashLengths.assign(lengths, count);
        else
            p.strokeDashLengths.reset();
    }
    release(values);
    release(lengths);
    if (ok) p.*r.state = kStateSpecified;
    return true;
}

// Parses one value by the kind of its row. In general the state is set after the value has been
// accepted, so an invalid text leaves both as they were and still returns true. False comes from a
// family or marker text that could not be stored.
bool parseRow(const PropertyRow &r, PropertySet &p, Engine *engine, const char *text,
              Element *owner) {
    const PropertyField &f = r.field;
    switch (r.kind) {
        case kPropPaint:
            // A reference found later is settled on the owner's own set only.
            parsePaintProperty(p.*f.paint, p.*r.paintKind, p.*r.state, engine, text,
                               owner && &owner->properties == &p ? owner : nullptr, r.id);
            return true;
        case kPropColor: parseColorProperty(text, p.*f.color, p.*r.state); return true;
        // A value that is not one of the property's (trailing junk included)
        // is invalid and ignored: the property keeps what it had.
        case kPropLength: {
            Length l;
            // Lengths are tried first, then the property's keywords. If neither fits, the value is
            // dropped.
            if (!parseLengthStrict(text, l) && !lengthKeyword(r.id, text, l)) return true;
            if (r.id == kAttrStrokeWidth) saturateBeyondFixed(text, l.number, l.value);
            // A negative font size is invalid; a negative stroke width is
            // kept and draws no stroke.
            if (l.number < 0 && r.id == kAttrFontSize) return true;
            // A relative length is stored as written; resolvePropertyLengths turns it into a size
            // once font size and viewport are known.
            p.*f.length = l;
            p.*r.state = kStateSpecified;
            return true;
        }
        case kPropNumber:
            // inherit takes the parent's value, also where the property is
            // not inherited by itself (stop-opacity).
            if (trimmedIs(skipWhitespace(text), "inherit")) {
                p.*r.state = kStateInherit;
                return true;
            }
            if (r.id == kAttrStrokeDashoffset) {
                // A length; em, ex and percentages resolve with the others.
                Length l;
                if (!parseLengthStrict(text, l)) return true;
                // The Length is kept beside the number so that resolveDashLengths can work out a
                // relative offset again from what was written. The number set next serves until
                // then, and is final for absolute units.
                p.dashOffsetLength = l;
                p.*f.number = l.unit == kUnitNone ? l.number : l.value;
                p.*r.state = kStateSpecified;
                return true;
            }
            [[fallthrough]];
        case kPropOpacity: {
            Fixed v;
            if (!parseNumberStrict(text, v)) return true;
            // Stored without clamping. For opacity the range is applied in refreshDerivedProperty,
            // so an opacity of 1.5 is kept as 1.5 and limited when the product is formed.
            p.*f.number = v;
            p.*r.state = kStateSpecified;
            return true;
        }
        case kPropLeading: {
            Fixed v;
            // A miter limit is a number of at least 1.
            if (!parseNumberStrict(text, v) || v < kFixedOne) return true;
            p.*f.number = v;
            // The field is passed twice because a plain number has no separate resolved value,
            // while saturateBeyondFixed sets a pair.
            saturateBeyondFixed(text, p.*f.number, p.*f.number);
            p.*r.state = kStateSpecified;
            return true;
        }
        case kPropDashes: return parseDashes(p, r, text);
        case kPropFamily:
            if (!(p.*f.family).assign(skipWhitespace(text))) return false;
            p.*r.state = kStateSpecified;
            return true;
        case kPropWeight: {
            const int weight = parseFontWeight(text);
            if (weight == 0) return true;  // invalid: ignored
            if (weight == -3) {
                p.*r.state = kStateInherit;
                return true;
            }
            // A weight is a plain integer, 400 and not 400 * kFixedOne, although the field is a
            // Fixed. The codes for bolder and lighter are stored too, as the parent's weight is
            // not known yet; relativeWeight settles them in the cascade.
            p.*f.number = weight;
            p.*r.state = kStateSpecified;
            return true;
        }
        case kPropKeyword: {
            int v = r.parse(text);
            // The replacement for 0 is made before the test for the inherit word, so a zeroValue
            // equal to inheritWord would read as inherit.
            if (v == 0) {
                if (r.zeroValue == kKeywordZeroIgnored) return true;
                v = r.zeroValue;
            }
            // The keyword field keeps its old byte; inheritRow fills it from the parent. For
            // visibility the inherit word is 4, for font-variant 3 and for font-stretch 1.
            if (r.inheritWord && v == r.inheritWord) {
                p.*r.state = kStateInherit;
                return true;
            }
            p.*f.keyword = (uint8_t)v;
            p.*r.state = kStateSpecified;
            // Raised as soon as such a mode is parsed and not lowered here, even if a later value
            // replaces this one.
            if (r.id == kAttrMixBlendMode && v > 1 && engine) engine->blending = 1;
            return true;
        }
        case kPropReference:
            // A reference found later is settled on the owner's own set only.
            p.*f.reference =
                clipOrMaskNamed(engine, text, owner && &owner->properties == &p ? owner : nullptr,
                                r.id, r.id == kAttrMask ? p.pendingMask : p.pendingClipPath);
            return true;
        case kPropMarker: return parseMarkerReference(text, p.*f.family, p.*r.state);
    }
    return true;
}

}  // namespace

// The position of a row in this table also serves as its index elsewhere: parseCommonAttribute
// subtracts the table's start from a row to tell attributeMaySet which property is meant. `count`
// may be null.
const PropertyRow *propertyTable(int *count) {
    if (count) *count = kPropertyCount;
    return kProperties;
}

const PropertyRow *findProperty(AttributeId id) {
    // The index array covers ids below kPropertyIds, so larger ones must be turned away before the
    // lookup.
    if (id >= kPropertyIds) return nullptr;
    int row = kPropertyIndex.row[id];
    return row < 0 ? nullptr : &kProperties[row];
}

bool isPresentationAttribute(AttributeId id) { return findProperty(id) != nullptr; }

// Besides coordinates and sizes the list takes in stroke width, font size, font style and text
// anchor. Those are also rows of the property table, so an id can pass both this test and
// isPresentationAttribute.
bool isGeometryAttribute(AttributeId id) {
    switch (id) {
        case kAttrX:
        case kAttrY:
        case kAttrRx:
        case kAttrRy:
        case kAttrWidth:
        case kAttrHeight:
        case kAttrR:
        case kAttrCx:
        case kAttrCy:
        case kAttrX1:
        case kAttrY1:
        case kAttrX2:
        case kAttrY2:
        case kAttrStrokeWidth:
        case kAttrDx:
        case kAttrDy:
        case kAttrFontSize:
        case kAttrFontStyle:
        case kAttrTextAnchor: return true;
        default: return false;
    }
}

// An id other than the first two is taken as systemLanguage, so callers must pass one of the three
// condition attributes. Only a result of exactly 1 counts as supported.
bool conditionSupported(AttributeId id, const char *value) {
    int32_t kind = id == kAttrRequiredFeatures     ? kConditionFeatures
                   : id == kAttrRequiredExtensions ? kConditionExtensions
                                                   : kConditionLanguages;
    return testConditional(kind, value) == 1;
}

// Handles the attributes shared by all elements: transforms, id, conditions, the style attribute
// and presentation properties. An attribute it does not know, or whose value is invalid, returns
// true; false reports that a step failed, such as an allocation.
bool parseCommonAttribute(Element *element, XmlParser *parser, const AttributeNode *node,
                          Engine *engine) {
    if (!element || !node) return true;
    AttributeId id = node->id;
    bool transformName = isTransformName(id);
    bool presentation = isPresentationAttribute(id) || id == kAttrStyle;
    bool condition =
        id == kAttrRequiredFeatures || id == kAttrRequiredExtensions || id == kAttrSystemLanguage;
    // Other attributes leave before their value is fetched.
    if (!transformName && !presentation && !condition && id != kAttrId) return true;
    char *text = attributeValue(parser, node, engine);
    if (!text) {
        // An empty condition list is false; any other empty value is ignored.
        if (condition && !element->drawnThroughReferences()) element->conditionsPass = 0;
        return true;
    }
    if (transformName) {
        // A transform has no row in the property table, so -1 takes the place of the row index.
        if (id == kAttrTransform && !attributeMaySet(engine, element, -1)) return true;
        return setTransformText(element, engine, text);
    }
    if (id == kAttrId) return setElementId(engine, element, text);
    if (condition) {
        // The flag is cleared on failure and not set on success, so several conditions on one
        // element combine as "and" in whatever order they are written. Elements drawn through
        // references, such as patterns, are not subject to conditions.
        if (!conditionSupported(id, text) && !element->drawnThroughReferences())
            element->conditionsPass = 0;
        return true;
    }
    if (!*text) return true;
    // While a style sheet styles the document, the sheet and the style
    // attribute keep what they set against the attributes below them.
    if (id == kAttrStyle && styleAttributeTakesCss(engine, element))
        return applyStyleAttribute(element, engine, text);
    if (id != kAttrStyle) {
        const PropertyRow *row = findProperty(id);
        // The row's distance from the start of the table is its index. When attributeMaySet
        // refuses, the value already set for this property stays and the attribute is skipped.
        if (row && !attributeMaySet(engine, element, (int)(row - propertyTable(nullptr))))
            return true;
    }
    return parseProperty(element->properties, engine, id, text, element);
}

// Parses into a local matrix first, so a list that turns out invalid leaves the element's
// transform alone. False means the matrix could not be allocated.
bool setTransformText(Element *element, Engine *engine, const char *text) {
    Matrix m = kIdentityMatrix;
    // An invalid list is ignored, as if the attribute were not there.
    if (!parseTransformList(text, engine ? engine->sharedTables : nullptr, m)) return true;
    // An identity needs no storage: an element without a transform keeps its null pointer.
    if (isIdentity(m)) return true;
    if (!element->transform) {
        element->transform = static_cast<Matrix *>(allocate(sizeof(Matrix)));
        if (!element->transform) return false;
    }
    *element->transform = m;
    return true;
}

// The entry for a single property or a whole style attribute. An id without a row is accepted and
// ignored. `owner` is the element that references to later definitions are settled on, and may be
// null.
bool parseProperty(PropertySet &p, Engine *engine, AttributeId id, const char *text,
                   Element *owner) {
    if (!text) return true;
    if (id == kAttrStyle) return parseStyleAttribute(p, engine, text, owner);
    const PropertyRow *row = findProperty(id);
    return row ? parseRow(*row, p, engine, text, owner) : true;
}

// Splits the text into declarations and hands each known one to parseProperty. In "fill :
// red;stroke:blue" the first pass cuts the name back to "fill", copies "red" as the value and goes
// on after the semicolon; the second ends the loop because no semicolon follows.
bool parseStyleAttribute(PropertySet &set, Engine *engine, const char *text, Element *owner) {
    if (!text) return true;
    const AttributeRegistry *registry =
        engine && engine->sharedTables ? &engine->sharedTables->registry : nullptr;
    const char *p = text;
    while (true) {
        while (*p == ';') ++p;
        p = skipWhitespace(p);
        if (!*p) return true;
        const char *colon = strchr(p, ':');
        // With no colon left there is no further declaration, and the rest is ignored without an
        // error.
        if (!colon) return true;
        const char *nameEnd = colon;
        while (nameEnd > p && isSpace(nameEnd[-1])) --nameEnd;
        const char *value = skipWhitespace(colon + 1);
        const char *semicolon = strchr(value, ';');
        const char *valueEnd = semicolon ? semicolon : value + strlen(value);
        char name[kAttributeNameField];
        size_t n = (size_t)(nameEnd - p);
        AttributeId id = 0;
        // The name must leave room for its terminator. An empty or overlong one skips the copy and
        // keeps id 0.
        if (n > 0 && n < sizeof(name)) {
            memcpy(name, p, n);
            name[n] = 0;
            id = attributeIdOf(registry, name);
        }
        // The style attribute has no row in the table, so a "style" declaration inside a style
        // attribute is skipped here and the calls between this function and parseProperty cannot
        // recurse further.
        if (isPresentationAttribute(id)) {
            // The value is a slice of the attribute, while the property parsers expect terminated
            // text, hence the copy. It is released before the result is checked, so a failure does
            // not leak it.
            char *v = copyText(value, (size_t)(valueEnd - value));
            if (!v) return false;
            bool ok = *v ? parseProperty(set, engine, id, v, owner) : true;
            release(v);
            if (!ok) return false;
        }
        if (!semicolon) return true;
        p = semicolon + 1;
    }
}

// ---- The cascade ----------------------------------------------------------------

namespace {

#if defined(__GNUC__)
#define TESSEL_ALWAYS_INLINE inline __attribute__((always_inline))
#else
// Other compilers get a plain inline hint. The cascade gives the same result, with less certainty
// that the switch is folded away.
#define TESSEL_ALWAYS_INLINE inline
#endif

// Inlined with a row of the constant table, the switch folds away: the whole
// cascade of an element becomes straight-line code.
TESSEL_ALWAYS_INLINE void inheritRow(const PropertyRow &r, PropertySet &c, const PropertySet &p,
                                     int32_t flag) {
    // Must come before the state is bound below, as a reference row has a null state pointer.
    if (r.kind == kPropReference) return;
    const PropertyField &f = r.field;
    uint8_t &state = c.*r.state;
    switch (r.kind) {
        case kPropPaint:
            if (inherits(state)) {
                // The whole paint is copied, so a gradient or pattern server and the fallback come
                // along with the colour.
                c.*f.paint = p.*f.paint;
                c.*r.paintKind = p.*r.paintKind;
                // The parent's state is taken over so that none and currentColor pass down, and
                // the added bit remembers that this was inherited. Without it a second cascade
                // would take the copied state for the child's own.
                state = (uint8_t)(p.*r.state | kStateFromParent);
            }
            break;
        case kPropColor:
            // currentColor uses the child's own color, which is why the color row has to be walked
            // before stop-color.
            if (state == kStateCurrentColor)
                c.*f.color = c.color;
            else if (inherits(state))
                c.*f.color = p.*f.color;
            break;
        case kPropLength:
            if (inherits(state)) {
                c.*f.length = p.*f.length;
                // After the copy the width may count as specified on the child too, and a later
                // cascade then leaves it alone. inheritProperty passes a flag of 0 and so keeps
                // the child's state.
                if (r.copiesState && flag) state = p.*r.state;
            }
            break;
        case kPropNumber:
        case kPropLeading:
            if (inherits(state)) c.*f.number = p.*f.number;
            break;
        case kPropOpacity:
            // Opacity is not inherited but multiplies down the tree: a group
            // at 0.5 holding a shape at 0.5 draws it at 0.25.
            c.parentOpacity = p.opacity;
            // The product is recomputed whatever the child's state, because the parent's opacity
            // matters even when the child sets its own.
            refreshDerivedProperty(c, r.id);
            break;
        case kPropDashes:
            if (inherits(state)) c.*f.dashes = p.*f.dashes;
            break;
        case kPropFamily:
            if (inherits(state)) c.*f.family = p.*f.family;
            // The font element has a state of its own, so it can be inherited while the family
            // name is not, and the other way round.
            if (inherits(c.fontElementState)) c.fontElement = p.fontElement;
            break;
        case kPropWeight:
            if (inherits(state)) {
                // The resolved weight is copied instead of being worked out again, since the
                // number may be a code for bolder. If the parent went from 400 to 700 that way,
                // applying the code once more would give the child 900.
                c.*f.number = p.*f.number;
                c.resolvedFontWeight = p.resolvedFontWeight;
            } else {
                c.resolvedFontWeight = relativeWeight(c.*f.number, p.resolvedFontWeight);
            }
            break;
        case kPropKeyword:
            if (r.id == kAttrTextDecoration) {
                // Decorations are not inherited but drawn for all the text
                // inside: the high bits keep those declared above.
                const uint8_t above = (uint8_t)((p.textDecoration | p.textDecoration >> 3) & 7);
                // Bits 0 to 2 are the element's own decorations, bits 3 to 5 those from above. A
                // parent holding 17 (own 1, above 2) gives above = (17 | 2) & 7 = 3, and a child
                // with own 4 becomes 4 | 3 << 3 = 28. Masking with 7 drops the old high bits, so
                // repeating the cascade gives the same result.
                const uint8_t own = inherits(state) ? 0 : (uint8_t)(c.textDecoration & 7);
                c.textDecoration = (uint8_t)(own | above << 3);
            } else if (inherits(state)) {
                c.*f.keyword = p.*f.keyword;
            }
            break;
        case kPropMarker:
            if (inherits(state)) c.*f.family = p.*f.family;
            break;
        case kPropReference: break;
    }
}

// Expands to one inheritRow call per walked row. The comma fold runs from left to right, which
// keeps the order of the table; alias and uninherited rows expand to nothing.
template <size_t... I>
TESSEL_ALWAYS_INLINE void inheritAll(PropertySet &c, const PropertySet &p, int32_t flag,
                                     std::index_sequence<I...>) {
    ((kProperties[I].cascade == kCascadeWalk ? inheritRow(kProperties[I], c, p, flag) : void()),
     ...);
}

}  // namespace

// Brings a child up to date with its parent. The parent must have been through its own cascade
// first, because what is copied are its current values, among them the multiplied opacity and the
// resolved weight.
void inheritPropertySet(PropertySet &child, const PropertySet &parent, int32_t flag) {
    inheritAll(child, parent, flag, std::make_index_sequence<kPropertyCount>());
    // Being inside clip content is passed down and not taken back: a child that has the mark keeps
    // it under a parent without one.
    if (parent.inClipContent & 1) child.inClipContent = 1;
}

void refreshDerivedProperty(PropertySet &set, int32_t id) {
    if (id != kAttrOpacity) return;
    // An element without an opacity of its own counts as fully opaque. With own and parent both
    // 0.5, or 16384, the product is 8192, which is 0.25. parentOpacity is whatever the last
    // cascade stored.
    const Fixed own = inherits(set.opacityState) ? kFixedOne : clampOpacity(set.ownOpacity);
    set.opacity = fixedMul(own, clampOpacity(set.parentOpacity));
}

// Passes on a single property after a change, without walking the table. Aliases work here as
// well: clip-rule refreshes the shared fill rule. Uninherited properties and unknown ids do
// nothing.
void inheritProperty(PropertySet &child, const PropertySet &parent, int32_t id) {
    const PropertyRow *row = findProperty((AttributeId)id);
    if (!row || row->cascade == kCascadeNone) return;
    inheritRow(*row, child, parent, 0);
    // The properties that may take currentColor follow a change of color.
    if (id == kAttrColor) {
        inheritRow(*findProperty(kAttrFill), child, parent, 0);
        inheritRow(*findProperty(kAttrStopColor), child, parent, 0);
    }
}

// ---- Animation and relative lengths -----------------------------------------------

void *propertyValuePointer(PropertySet &p, AttributeId id) {
    const PropertyRow *row = findProperty(id);
    if (!row) return nullptr;
    const PropertyRow &r = *row;
    switch (r.animation) {
        case kAnimNot: return nullptr;
        case kAnimUnlessServer:
            // While a gradient or pattern paints, the colour in the paint is not what is drawn, so
            // there is nothing to animate.
            if (p.*r.paintKind == kPaintLinearGradient || p.*r.paintKind == kPaintRadialGradient ||
                p.*r.paintKind == kPaintPattern)
                return nullptr;
            break;
        case kAnimStrokeColor:
            // Tests the stroke's kind directly and not through the row, because stroke-width
            // shares this rule and has no paint kind in its row. Both are refused while the stroke
            // is painted by a server.
            if (p.strokeKind != kPaintColor) return nullptr;
            break;
        case kAnimNonEmpty:
            if (r.kind == kPropDashes && (p.*r.field.dashes).empty()) return nullptr;
            break;
        case kAnimMarks:
        case kAnimKeepsState: break;
    }
    // Reference rows, whose state pointer is null, have already returned as kAnimNot.
    if (r.animation != kAnimKeepsState) p.*r.state = kStateSpecified;
    const PropertyField &f = r.field;
    switch (r.kind) {
        // The type behind the pointer depends on the row's kind, and the caller has to write
        // accordingly: for a paint it is the colour inside it, for a length the whole Length.
        case kPropPaint: return &(p.*f.paint).color;
        case kPropColor: return &(p.*f.color);
        case kPropLength: return &(p.*f.length);
        case kPropNumber:
        case kPropOpacity:
        case kPropLeading:
        case kPropWeight: return &(p.*f.number);
        case kPropDashes: return &(p.*f.dashes);
        case kPropFamily: return &(p.*f.family);
        case kPropKeyword: return &(p.*f.keyword);
        case kPropReference: return &(p.*f.reference);
        case kPropMarker: return nullptr;
    }
    return nullptr;
}

namespace {

// The element's own dash lengths in em, ex and percent (of the normalised
// diagonal), now that its font size and viewport are known.
void resolveDashLengths(PropertySet &p, Fixed width, Fixed height) {
    // Relies on the font size being resolved already, which is why resolvePropertyLengths calls
    // this after its loop.
    const Fixed em = p.fontSize.value;
    const Fixed diagonal = normalizedDiagonal(width, height);
    // The mask leaves out the upper bits of the state. An inherited offset is skipped because it
    // was resolved for the parent. ex is taken as half an em, hence em >> 1.
    if ((p.strokeDashOffsetState & 0x0f) != kStateInherit &&
        isRelativeUnit(p.dashOffsetLength.unit))
        p.strokeDashOffset = resolveLength(p.dashOffsetLength, em, em >> 1, diagonal).value;
    // The cascade copies the dash numbers but not these Lengths, so an element may hold Lengths
    // that do not belong to its current array. Inherited arrays and differing counts are therefore
    // left alone.
    const int32_t n = p.strokeDashLengths.count();
    if ((p.strokeDashArrayState & 0x0f) == kStateInherit || n == 0 ||
        p.strokeDashArray.count() != n)
        return;
    Fixed *values = p.strokeDashArray.mutableData();
    if (!values) return;
    const Length *lengths = p.strokeDashLengths.data();
    // With a 200 by 200 viewport the normalised diagonal is 200, so the list "4 50%" becomes 4 and
    // 100. The Lengths themselves are not changed and can be resolved again for another viewport.
    for (int32_t i = 0; i < n; ++i)
        values[i] = lengths[i].unit == kUnitNone
                        ? lengths[i].number
                        : resolveLength(lengths[i], em, em >> 1, diagonal).value;
}

}  // namespace

void resolvePropertyLengths(PropertySet &p, const PropertySet *parent, Fixed width, Fixed height) {
    // Average of the viewport's whole-unit width and height.
    int64_t mean = ((int64_t)(width >> 15) + (height >> 15)) * 32768 / 2;
    // Whole units are averaged in 64 bits and scaled back to Fixed: 300.75 by 151 counts as 300
    // and 151, giving 451 * 32768 / 2 = 7389184, which is 225.5.
    Fixed meanBase = (Fixed)(uint32_t)(uint64_t)mean;
    // Table order resolves font-size first. Under a parent of 20, "larger" becomes 24, and a
    // letter spacing of 0.5em on the same element then comes to 12.
    for (const PropertyRow &r : kProperties) {
        // An inherited length was copied from the parent and is measured by the parent's font:
        // 0.1em under a size of 20 stays 2 in a child whose size is 40.
        if (r.kind != kPropLength || (p.*r.state & 0x0f) == kStateInherit) continue;
        Fixed em = r.em == kEmParent && parent ? parent->fontSize.value : p.fontSize.value;
        // A stroke width is neither horizontal nor vertical: its percentages
        // are of the normalised diagonal. A font size's are of the parent's
        // (the initial size at the root), as its em is.
        Fixed base = r.id == kAttrStrokeWidth ? normalizedDiagonal(width, height)
                     : r.id == kAttrFontSize  ? (parent ? parent->fontSize.value : kInitialFontSize)
                     : r.id == kAttrBaselineShift ? p.fontSize.value
                     : r.axis == kAxisMean        ? meanBase
                                                  : 0;
        // Without a parent the choice above falls back to the element's own font size, which is
        // the very value being resolved, so the initial size takes its place.
        if (r.id == kAttrFontSize && !parent) em = kInitialFontSize;
        p.*r.field.length = resolveLength(p.*r.field.length, em, em >> 1, base);
    }
    resolveDashLengths(p, width, height);
}

}  // namespace tessel
