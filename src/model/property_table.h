// The presentation properties as one table: where each keeps its value and
// state, how its text is read, whether the cascade copies it and how an
// animation reaches it. Parsing, inheritance, the animation lookup and the
// relative-length pass are small generic code per kind over these rows.
#pragma once

#include <cstdint>

#include "model/element.h"

namespace tessel {

enum PropertyKind : uint8_t {
    kPropPaint,      // PaintValue with its paint kind byte
    kPropColor,      // Rgb; currentColor takes the element's own color
    kPropLength,     // Length, resolved against the font size and viewport
    kPropNumber,     // Fixed: the first number found; none leaves it alone
    kPropOpacity,    // Fixed, read as a number: the element's own, multiplied
                     // into the parent's effective opacity by the cascade
    kPropLeading,    // Fixed: the number at the start of the text, always set
    kPropDashes,     // SharedArray<Fixed>
    kPropFamily,     // SharedText, with the font element later found for it
    kPropWeight,     // int32_t; bolder and lighter resolve against the parent
    kPropKeyword,    // uint8_t from a keyword parser
    kPropReference,  // Element *, without a state and never inherited
    kPropMarker,     // SharedText: the id of url(#id), empty for none
};

// What the cascade does with a row.
enum PropertyCascade : uint8_t {
    kCascadeNone,   // never inherited
    kCascadeWalk,   // copied by the full cascade, in table order
    kCascadeAlias,  // a second name for the field of an earlier row
};

// How the animation lookup hands the storage out.
enum PropertyAnimation : uint8_t {
    kAnimNot,           // not animatable
    kAnimMarks,         // the property becomes specified
    kAnimKeepsState,    // state left as it was
    kAnimUnlessServer,  // not while a gradient paints the fill
    kAnimStrokeColor,   // only while the stroke is a plain colour
    kAnimNonEmpty,      // only once the element has a value
};

// What a percentage of a length refers to.
enum PropertyAxis : uint8_t {
    kAxisNone,
    kAxisMean,  // mean of the viewport's whole-unit width and height
};

// What em and ex of a length refer to.
enum PropertyEm : uint8_t {
    kEmNone,
    kEmParent,  // the parent's font size
    kEmOwn,     // the element's own (already resolved) font size
};

// A keyword parser's 0 leaves the property as it was.
constexpr uint8_t kKeywordZeroIgnored = 0xff;

union PropertyField {
    constexpr PropertyField() : keyword(nullptr) {}
    constexpr PropertyField(PaintValue PropertySet::*m) : paint(m) {}
    constexpr PropertyField(Rgb PropertySet::*m) : color(m) {}
    constexpr PropertyField(Length PropertySet::*m) : length(m) {}
    constexpr PropertyField(Fixed PropertySet::*m) : number(m) {}
    constexpr PropertyField(SharedArray<Fixed> PropertySet::*m) : dashes(m) {}
    constexpr PropertyField(SharedText PropertySet::*m) : family(m) {}
    constexpr PropertyField(uint8_t PropertySet::*m) : keyword(m) {}
    constexpr PropertyField(Element *PropertySet::*m) : reference(m) {}

    PaintValue PropertySet::*paint;
    Rgb PropertySet::*color;
    Length PropertySet::*length;
    Fixed PropertySet::*number;  // also the int32_t font weight
    SharedArray<Fixed> PropertySet::*dashes;
    SharedText PropertySet::*family;
    uint8_t PropertySet::*keyword;
    Element *PropertySet::*reference;
};

struct PropertyRow {
    AttributeId id;
    PropertyKind kind;
    PropertyCascade cascade;
    PropertyAnimation animation;
    PropertyAxis axis;
    PropertyEm em;
    // Keywords: what a parser result of 0 stores (or kKeywordZeroIgnored),
    // and the result that means "inherit" (0 when there is none).
    uint8_t zeroValue;
    uint8_t inheritWord;
    // The first cascade below an element copies the state along too.
    bool copiesState;
    PropertyField field;
    uint8_t PropertySet::*state;      // null for references
    uint8_t PropertySet::*paintKind;  // paints only
    int (*parse)(const char *text);   // keywords only
};

// The rows, in cascade order (stop-color follows color, whose value it may
// take); every presentation attribute has exactly one.
const PropertyRow *propertyTable(int *count);
// Null for an attribute that is no presentation property.
const PropertyRow *findProperty(AttributeId id);

// The storage an animation of the property writes, as
// Element::animatedValuePointer documents it; null when none.
void *propertyValuePointer(PropertySet &set, AttributeId id);
// Resolves the relative lengths (em, ex, percentages) of the properties the
// element sets itself.
void resolvePropertyLengths(PropertySet &set, const PropertySet *parent, Fixed viewportWidth,
                            Fixed viewportHeight);

}  // namespace tessel
