// The length attributes of an element class, declared once per class: the
// generic code below reads them while loading, hands them to animations and
// resolves their relative units against the viewport.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xml/xml.h"
#include "model/element.h"
#include "model/tree.h"

namespace tessel {

// What a percentage of the length refers to.
enum LengthAxis : uint8_t {
    kAlongWidth,
    kAlongHeight,
    kAlongDiagonal,  // the viewport's normalised diagonal, sqrt((w^2 + h^2) / 2)
};

// The values a document may give.
enum LengthRange : uint8_t {
    kAnyLength,
    kNonNegative,
    kPositive,
    kNonNegativeOrAuto,  // a negative value counts as not given (a radius's auto)
};

// What a value that does not read as a length (trailing junk included)
// does.
enum LengthMisread : uint8_t {
    kMisreadFails,  // the element fails to load
    kMisreadKeeps,  // the attribute is ignored, as SVG has it: it keeps its default
};

template <class E>
struct LengthAttribute {
    AttributeId id;
    Length E::*field;
    LengthAxis axis;
    LengthRange range;  // a value outside it fails the element
    LengthMisread misread;
    bool animatable;
    // Set to `specified` when the document gives the attribute (null when the
    // class keeps no such state).
    uint8_t E::*state;
    uint8_t specified;
    // An animation of an attribute the document left out starts from this
    // one's value (null: from its own default).
    Length E::*unsetFrom;
};

template <class E>
constexpr LengthAttribute<E> lengthAttribute(AttributeId id, Length E::*field, LengthAxis axis,
                                             LengthRange range, LengthMisread misread) {
    return {id, field, axis, range, misread, true, nullptr, 0, nullptr};
}

// With a state byte, which also makes the attribute one an href copies.
template <class E>
constexpr LengthAttribute<E> lengthAttribute(AttributeId id, Length E::*field, LengthAxis axis,
                                             uint8_t E::*state, uint8_t specified,
                                             Length E::*unsetFrom = nullptr) {
    return {id, field, axis, kAnyLength, kMisreadKeeps, true, state, specified, unsetFrom};
}

template <class E, size_t N>
const LengthAttribute<E> *findLengthAttribute(const LengthAttribute<E> (&rows)[N], int32_t id) {
    for (const LengthAttribute<E> &r : rows)
        if (r.id == id) return &r;
    return nullptr;
}

// Reads `text` (null when the value could not be had) into the row's
// field: 1 taken, 2 ignored (the attribute counts as not given), -1 when
// the value fails the element.
template <class E>
int readLengthText(E &element, const LengthAttribute<E> &row, const char *text) {
    Length parsed;
    if (!text || !parseLengthStrict(text, parsed)) return row.misread == kMisreadKeeps ? 2 : -1;
    if (row.range == kNonNegativeOrAuto && parsed.number < 0) return 2;
    if ((row.range == kNonNegative && parsed.number < 0) ||
        (row.range == kPositive && parsed.number <= 0))
        return -1;
    element.*row.field = parsed;
    if (row.state) element.*row.state = row.specified;
    return 1;
}

// 1 when the attribute is one of the rows and was taken, 0 when it is not
// one of them, -1 when its value fails the element.
template <class E, size_t N>
int readLengthAttribute(E &element, const LengthAttribute<E> (&rows)[N], XmlParser *parser,
                        const AttributeNode *node, Engine *engine) {
    const LengthAttribute<E> *r = findLengthAttribute(rows, node->id);
    if (!r) return 0;
    return readLengthText(element, *r, attributeValue(parser, node, engine));
}

// The storage of an animatable row; null when `id` is none of them.
template <class E, size_t N>
Length *lengthAttributePointer(E &element, const LengthAttribute<E> (&rows)[N], int32_t id) {
    const LengthAttribute<E> *r = findLengthAttribute(rows, id);
    if (!r || !r->animatable) return nullptr;
    if (r->state && r->unsetFrom) {
        if (element.*r->state != r->specified) element.*r->field = element.*r->unsetFrom;
        element.*r->state = r->specified;
    }
    return &(element.*r->field);
}

// Em and ex against the element's font size, percentages along each row's
// axis of the viewport.
template <class E, size_t N>
void resolveLengthAttributes(E &element, const LengthAttribute<E> (&rows)[N], Engine *engine) {
    Fixed w, h;
    element.viewportSize(engine, w, h);
    Fixed fontSize = element.properties.fontSize.value;
    Fixed diagonal = normalizedDiagonal(w, h);
    for (const LengthAttribute<E> &r : rows) {
        Fixed base = r.axis == kAlongWidth ? w : r.axis == kAlongHeight ? h : diagonal;
        element.*r.field = resolveLength(element.*r.field, fontSize, fontSize >> 1, base);
    }
}

// The rows with a state that `to` leaves unset take `from`'s value and state.
template <class E, size_t N>
void copyUnsetLengthAttributes(E &to, const E &from, const LengthAttribute<E> (&rows)[N]) {
    for (const LengthAttribute<E> &r : rows) {
        if (!r.state || to.*r.state == r.specified) continue;
        to.*r.field = from.*r.field;
        to.*r.state = from.*r.state;
    }
}

}  // namespace tessel
