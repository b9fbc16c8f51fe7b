// The value classes: text, components and target storage for each kind.
#include <cstring>
#include <new>

#include "anim/value.h"
#include "model/element.h"
#include "model/path_data.h"
#include "model/shape.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// A NUL-terminated copy of [begin, end) for the value parsers.
class TextCopy {
public:
    // Text shorter than 128 bytes stays in the object: 127 characters plus the NUL just fit, while
    // 128 go to the heap. When that allocation fails get() returns null, so each caller tests it
    // before parsing.
    TextCopy(const char *begin, const char *end) {
        size_t n = (size_t)(end - begin);
        text_ = n < sizeof local_ ? local_ : static_cast<char *>(allocate(n + 1));
        if (!text_) return;
        std::memcpy(text_, begin, n);
        text_[n] = 0;
    }
    ~TextCopy() {
        if (text_ != local_) release(text_);
    }
    // Copying is ruled out because text_ may point into the object's own local_ buffer or own a
    // heap block; a memberwise copy would point into the other object or release the block twice.
    TextCopy(const TextCopy &) = delete;
    TextCopy &operator=(const TextCopy &) = delete;
    const char *get() const { return text_; }

private:
    char local_[128];
    char *text_ = nullptr;
};

// The operands are widened to 64 bits before subtracting, so two values far apart on either side
// of zero do not overflow.
int64_t absDiff(Fixed a, Fixed b) {
    int64_t d = (int64_t)a - b;
    return d < 0 ? -d : d;
}

// ---- Numbers ----------------------------------------------------------------------

class NumberValue final : public AnimatedValue {
public:
    // sizeValue runs only after the text has parsed, so text that is not a number leaves `out` as
    // it was.
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        if (!t.get()) return false;
        const char *p = t.get();
        Fixed v;
        if (!scanNumber(p, v) || !sizeValue(out, 1)) return false;
        out.items[0] = v;
        return true;
    }
    bool read(const void *s, AnimValue &out) override {
        if (!sizeValue(out, 1)) return false;
        out.items[0] = *static_cast<const Fixed *>(s);
        return true;
    }
    // A value that does not have exactly one component leaves the target untouched.
    void write(void *s, const AnimValue &v) override {
        if (v.count == 1) *static_cast<Fixed *>(s) = v.items[0];
    }
    int64_t distance(const AnimValue &a, const AnimValue &b) override {
        return absDiff(a.items[0], b.items[0]);
    }
};

// ---- Lengths: [user value, number as written], tagged with the unit --------------

bool isRelativeUnit(int32_t unit) {
    // The user value of these units depends on the viewport or the font size, so it has to be
    // worked out again when either changes.
    return unit == kUnitPercent || unit == kUnitEm || unit == kUnitEx;
}

// Item 0 is the resolved user value and item 1 the number as written. Keeping both lets refresh
// recompute the first from the second as often as needed, without losing what the document said.
class LengthValue final : public AnimatedValue {
public:
    explicit LengthValue(AttributeId attribute) : attribute_(attribute) {}
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        Length len;
        if (!t.get() || !parseLength(t.get(), len) || !sizeValue(out, 2)) return false;
        out.items[0] = len.value;
        out.items[1] = len.number;
        out.unit = len.unit;
        // One relative entry marks the whole animation, and the flag is never cleared. It is set
        // for parsed text only; read does not touch it.
        if (isRelativeUnit(len.unit)) relative_ = true;
        return true;
    }
    bool read(const void *s, AnimValue &out) override {
        const Length &len = *static_cast<const Length *>(s);
        if (!sizeValue(out, 2)) return false;
        out.items[0] = len.value;
        out.items[1] = len.number;
        out.unit = len.unit;
        return true;
    }
    void write(void *s, const AnimValue &v) override {
        if (v.count != 2) return;
        Length &len = *static_cast<Length *>(s);
        len.value = v.items[0];
        len.number = v.items[1];
        len.unit = v.unit;
    }
    // With relative lengths in the list the user values can change after parsing, so distances
    // taken from them would not last; -1 asks for even spacing instead.
    int64_t distance(const AnimValue &a, const AnimValue &b) override {
        if (relative_) return -1;
        return absDiff(a.items[0], b.items[0]);
    }
    // Resolves the relative entries of the values list again, in place. Nothing happens without a
    // target, without a relative entry, or for a reason other than the three tested. Only values_
    // is updated; base_ and the key times stay as they are.
    void refresh(Element *target, Engine *engine, int32_t reason) override {
        if (!relative_ || !target) return;
        if (reason != 1 && reason != 4 && reason != kAttrFontSize) return;
        Fixed w = 0, h = 0;
        target->viewportSize(engine, w, h);
        Fixed base;
        // Picks the length that percentages refer to: the viewport width for horizontal
        // attributes, its height for vertical ones.
        switch (attribute_) {
            case kAttrX:
            case kAttrRx:
            case kAttrWidth:
            case kAttrCx:
            case kAttrX1:
            case kAttrX2: base = w; break;
            case kAttrY:
            case kAttrRy:
            case kAttrHeight:
            case kAttrCy:
            case kAttrY1:
            case kAttrY2: base = h; break;
            default:
                // Attributes with no direction of their own use the mean of width and height,
                // taken from their integer parts: a 300 by 150 viewport gives 225.
                base = fixedDiv(intToFixed(fixedToInt(w) + fixedToInt(h)), intToFixed(2));
                break;
        }
        Fixed font = target->properties.fontSize.value;
        for (int32_t i = 0; i < count_; ++i) {
            AnimValue &v = values_[i];
            // A list may mix units; absolute entries keep the user value they were parsed with.
            if (!isRelativeUnit(v.unit)) continue;
            Length len = {v.unit, v.items[0], v.items[1]};
            // Half the font size is passed as the size of an ex, so with a font size of 16 an ex
            // counts as 8.
            len = resolveLength(len, font, font / 2, base);
            // Only the user value is stored back. The written number must stay, since the next
            // refresh starts from it.
            v.items[0] = len.value;
        }
    }

private:
    AttributeId attribute_;
    bool relative_ = false;
};

// ---- Colours: three channels, clamped on writing -----------------------------------

uint8_t channel(Fixed v) { return v < 0 ? 0 : v > 255 ? 255 : (uint8_t)v; }

// Channels are held as plain integers from 0 to 255 in the Fixed components, without the Fixed
// scaling, so they can be copied to and from bytes directly. Clamping waits until write, which
// lets intermediate sums exceed the range.
class ColorValue final : public AnimatedValue {
public:
    // fill and stroke keep a Color; color and stop-color three bytes.
    explicit ColorValue(AttributeId attribute)
        : rgb_(attribute == kAttrColor || attribute == kAttrStopColor) {}
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        Color c;
        // Any parse result other than kColorValid is refused, so each value accepted here has
        // three real channels.
        if (!t.get() || parseColor(t.get(), c) != kColorValid || !sizeValue(out, 3)) return false;
        out.items[0] = c.red;
        out.items[1] = c.green;
        out.items[2] = c.blue;
        return true;
    }
    bool read(const void *s, AnimValue &out) override {
        if (!sizeValue(out, 3)) return false;
        const uint8_t *c = static_cast<const uint8_t *>(s);  // red, green, blue first in both
        for (int i = 0; i < 3; ++i) out.items[i] = c[i];
        return true;
    }
    void write(void *s, const AnimValue &v) override {
        if (v.count != 3) return;
        if (rgb_) {
            Rgb &c = *static_cast<Rgb *>(s);
            c = {channel(v.items[0]), channel(v.items[1]), channel(v.items[2])};
        } else {
            // Just the three channels are assigned; anything else the Color holds keeps its value.
            Color &c = *static_cast<Color *>(s);
            c.red = channel(v.items[0]);
            c.green = channel(v.items[1]);
            c.blue = channel(v.items[2]);
        }
    }

private:
    bool rgb_;
};

// ---- Point lists (polyline, polygon) ----------------------------------------------

bool storePoints(PointList &list, const Fixed *xy, int32_t points) {
    if (points > list.capacity) {
        void *p = reallocate(list.points, sizeof(Point) * (size_t)points);
        if (!p) return false;
        list.points = static_cast<Point *>(p);
        list.capacity = points;
    }
    for (int32_t i = 0; i < points; ++i) list.points[i] = {xy[2 * i], xy[2 * i + 1]};
    list.count = points;
    return true;
}

// Each point takes two components, x then y, so a list of 3 points has a count of 6. The component
// count is thus what tells lists of different lengths apart.
class PointsValue final : public AnimatedValue {
public:
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        if (!t.get()) return false;
        int32_t n = 0;
        Point *pts = parsePointList(t.get(), n);
        // An empty list is refused. The parsed array is released below whether or not the value
        // could be sized.
        bool ok = pts && n > 0 && sizeValue(out, 2 * n);
        for (int32_t i = 0; ok && i < n; ++i) {
            out.items[2 * i] = pts[i].x;
            out.items[2 * i + 1] = pts[i].y;
        }
        release(pts);
        return ok;
    }
    bool read(const void *s, AnimValue &out) override {
        const PointList &list = *static_cast<const PointList *>(s);
        if (!sizeValue(out, 2 * list.count)) return false;
        for (int32_t i = 0; i < list.count; ++i) {
            out.items[2 * i] = list.points[i].x;
            out.items[2 * i + 1] = list.points[i].y;
        }
        return true;
    }
    void write(void *s, const AnimValue &v) override {
        // The result is not passed on: when a longer list cannot be allocated, the target goes on
        // showing its previous points.
        storePoints(*static_cast<PointList *>(s), v.items, v.count / 2);
    }
    // Grows the capacity only. The point count is left alone, so reserving room does not change
    // what the list currently holds; later writes up to this size need no allocation. Ten
    // components ask for room for 5 points.
    bool reserve(void *s, int32_t components, int32_t) override {
        PointList &list = *static_cast<PointList *>(s);
        int32_t points = components / 2;
        if (points <= list.capacity) return true;
        void *p = reallocate(list.points, sizeof(Point) * (size_t)points);
        if (!p) return false;
        list.points = static_cast<Point *>(p);
        list.capacity = points;
        return true;
    }
};

// ---- Path data: coordinates with the command codes as the tag ---------------------

class PathValue final : public AnimatedValue {
public:
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        if (!t.get()) return false;
        PathStore store;
        // Only kFailed refuses the text; with any other result, whatever the parser put into the
        // store becomes the value.
        if (parsePathData(t.get(), store) == PathParseResult::kFailed) return false;
        return fromStore(store, out);
    }
    bool read(const void *s, AnimValue &out) override {
        return fromStore(*static_cast<const PathStore *>(s), out);
    }
    // Points and commands are replaced together, into arrays sized for the
    // value (reserve made them large enough for the largest one).
    void write(void *s, const AnimValue &v) override {
        PathStore &store = *static_cast<PathStore *>(s);
        int32_t points = v.count / 2;
        // Normally finds enough capacity and does nothing. When room is missing and cannot be
        // allocated, the write is dropped whole and the old path remains.
        if (!reserve(s, v.count, v.commandCount)) return;
        for (int32_t i = 0; i < points; ++i) store.points[i] = {v.items[2 * i], v.items[2 * i + 1]};
        if (v.commandCount) std::memcpy(store.commands, v.commands, (size_t)v.commandCount);
        store.pointCount = (uint32_t)points;
        store.commandCount = (uint32_t)v.commandCount;
    }
    // Allocates whatever is missing first and touches the store only once both allocations have
    // succeeded, so a failure leaves the path unchanged. For 12 components and 3 commands, a store
    // with room for 4 points and 3 commands gets a new array of 6 points and keeps its command
    // array.
    bool reserve(void *s, int32_t components, int32_t commands) override {
        PathStore &store = *static_cast<PathStore *>(s);
        uint32_t points = (uint32_t)(components / 2);
        Point *newPoints = nullptr;
        uint8_t *newCommands = nullptr;
        if (points > store.pointCapacity) {
            newPoints = static_cast<Point *>(allocate(sizeof(Point) * points));
            if (!newPoints) return false;
        }
        if ((uint32_t)commands > store.commandCapacity) {
            newCommands = static_cast<uint8_t *>(allocate((size_t)commands));
            if (!newCommands) {
                // The point array is not yet part of the store, so it has to be given back here.
                release(newPoints);
                return false;
            }
        }
        // Both arrays change in one step, so no walker sees a command
        // without its points.
        if (newPoints) {
            // The current path is carried over, as reserving must not alter it. It fits, because
            // the new array is larger than the old capacity. The test for zero keeps memcpy away
            // from a pointer that may be null.
            if (store.pointCount)
                std::memcpy(newPoints, store.points, sizeof(Point) * store.pointCount);
            release(store.points);
            store.points = newPoints;
            store.pointCapacity = points;
        }
        if (newCommands) {
            if (store.commandCount) std::memcpy(newCommands, store.commands, store.commandCount);
            release(store.commands);
            store.commands = newCommands;
            store.commandCapacity = (uint32_t)commands;
        }
        return true;
    }

private:
    static bool fromStore(const PathStore &store, AnimValue &out) {
        // At most 2097152 points are accepted, so the cast to int32_t is exact and the doubled
        // count, 4194304 at most, cannot overflow.
        if (store.pointCount > (uint32_t)(1 << 21)) return false;
        int32_t points = (int32_t)store.pointCount;
        if (!sizeValue(out, 2 * points, (int32_t)store.commandCount)) return false;
        for (int32_t i = 0; i < points; ++i) {
            out.items[2 * i] = store.points[i].x;
            out.items[2 * i + 1] = store.points[i].y;
        }
        // The command codes travel with the coordinates as the tag: two paths can be interpolated
        // only when these match, since the same coordinates mean different things under other
        // commands.
        if (store.commandCount) std::memcpy(out.commands, store.commands, store.commandCount);
        return true;
    }
};

// ---- Dash arrays and view boxes ----------------------------------------------------

class DashArrayValue final : public AnimatedValue {
public:
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        if (!t.get()) return false;
        int32_t n = 0;
        Fixed *list = parseNumberList(t.get(), n);
        // At least one number is required. The parser's array is only borrowed for the copy and is
        // released on every path.
        bool ok = list && n > 0 && sizeValue(out, n);
        if (ok) std::memcpy(out.items, list, sizeof(Fixed) * (size_t)n);
        release(list);
        return ok;
    }
    bool read(const void *s, AnimValue &out) override {
        const SharedArray<Fixed> &a = *static_cast<const SharedArray<Fixed> *>(s);
        if (!sizeValue(out, a.count())) return false;
        if (a.count()) std::memcpy(out.items, a.data(), sizeof(Fixed) * (size_t)a.count());
        return true;
    }
    void write(void *s, const AnimValue &v) override {
        SharedArray<Fixed> &a = *static_cast<SharedArray<Fixed> *>(s);
        // An array of the right length that nobody else shares is overwritten in place, which
        // spares an allocation on each frame. A shared one must not be, because its other holders
        // would see the animated dashes; it goes through assign, as does a changed length or a
        // null from mutableData.
        if (a.count() == v.count && !a.shared()) {
            Fixed *d = a.mutableData();
            if (d) {
                std::memcpy(d, v.items, sizeof(Fixed) * (size_t)v.count);
                return;
            }
        }
        a.assign(v.items, v.count);
    }
    bool pacedIsLinear() const override { return true; }
};

// The four components are x, y, width and height, in that order. parseOne copies the parser's
// array straight into them, so read and write must keep to the same order.
class ViewBoxValue final : public AnimatedValue {
public:
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        Fixed box[4];
        if (!t.get() || !parseViewBox(t.get(), box) || !sizeValue(out, 4)) return false;
        std::memcpy(out.items, box, sizeof box);
        return true;
    }
    bool read(const void *s, AnimValue &out) override {
        const ViewBoxSpec &v = *static_cast<const ViewBoxSpec *>(s);
        if (!sizeValue(out, 4)) return false;
        out.items[0] = v.x;
        out.items[1] = v.y;
        out.items[2] = v.width;
        out.items[3] = v.height;
        return true;
    }
    void write(void *s, const AnimValue &v) override {
        // Only a complete box is written, and only these four fields of the target change.
        if (v.count != 4) return;
        ViewBoxSpec &box = *static_cast<ViewBoxSpec *>(s);
        box.x = v.items[0];
        box.y = v.items[1];
        box.width = v.items[2];
        box.height = v.items[3];
    }
    bool pacedIsLinear() const override { return true; }
};

// ---- Keywords and strings: discrete only ---------------------------------------

// The stored code of a keyword, -1 when the text is not one the attribute
// takes.
int keywordCode(AttributeId attribute, const char *text) {
    // Turns a parser's own code for unrecognised text into -1, so that callers have a single
    // failure test. With `other` 0, a result of 0 becomes -1 and a result of 2 stays 2.
    auto known = [](int code, int other) { return code == other ? -1 : code; };
    switch (attribute) {
        case kAttrVisibility: return known(parseVisibility(text), 0);
        // Parsers called without `known` have their result passed through unchanged, so for them
        // only a negative code counts as a failure.
        case kAttrDisplay: return parseDisplay(text);
        case kAttrFillRule:
        case kAttrClipRule: return known(parseFillRule(text), 0);
        case kAttrStrokeLinecap: return parseLineCap(text);
        case kAttrStrokeLinejoin: return parseLineJoin(text);
        case kAttrTextAnchor: return known(parseTextAnchor(text), 0);
        case kAttrFontStyle: return parseFontStyle(text);
        case kAttrTextDecoration: return parseTextDecoration(text);
        case kAttrPointerEvents: return known(parsePointerEvents(text), 10);
        case kAttrSpreadMethod: return known(parseSpreadMethod(text), 0);
        case kAttrGradientUnits: return known(parseUnits(text), 0);
        // An attribute not listed takes no keyword, which makes parseOne refuse every value for
        // it.
        default: return -1;
    }
}

// The keyword's code is the single component, and the target stores it as one byte. Codes are
// labels, not quantities: halfway between 1 and 3 lies 2, an unrelated keyword, hence
// discreteOnly.
class KeywordValue final : public AnimatedValue {
public:
    explicit KeywordValue(AttributeId attribute) : attribute_(attribute) {}
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        TextCopy t(b, e);
        if (!t.get()) return false;
        int code = keywordCode(attribute_, t.get());
        if (code < 0) return false;
        if (!sizeValue(out, 1)) return false;
        out.items[0] = code;
        return true;
    }
    bool read(const void *s, AnimValue &out) override {
        if (!sizeValue(out, 1)) return false;
        out.items[0] = *static_cast<const uint8_t *>(s);
        return true;
    }
    void write(void *s, const AnimValue &v) override {
        if (v.count == 1) *static_cast<uint8_t *>(s) = (uint8_t)v.items[0];
    }
    bool discreteOnly() const override { return true; }

private:
    AttributeId attribute_;
};

// The one class here that uses `text` rather than components; its count stays 0, so there is
// nothing to interpolate or add.
class StringValue final : public AnimatedValue {
public:
    bool parseOne(const char *b, const char *e, AnimValue &out) override {
        // The copy replaces whatever `out` held, so the old contents are cleared before the
        // pointer is overwritten.
        clearValue(out);
        out.text = copyText(b, (size_t)(e - b));
        return out.text != nullptr;
    }
    bool read(const void *s, AnimValue &out) override {
        const char *t = static_cast<const SharedText *>(s)->get();
        clearValue(out);
        // A target without text is read as an empty string, so a null result is left to mean that
        // the copy failed.
        out.text = copyText(t ? t : "", t ? std::strlen(t) : 0);
        return out.text != nullptr;
    }
    void write(void *s, const AnimValue &v) override {
        SharedText &text = *static_cast<SharedText *>(s);
        const char *now = text.get();
        // applyAt runs on every frame while a discrete value changes rarely, so equal text is left
        // in place instead of being assigned again.
        if (v.text && now && std::strcmp(now, v.text) == 0) return;
        text.assign(v.text);
    }
    bool discreteOnly() const override { return true; }
};

}  // namespace

// The caller owns the returned object. read and write cast the storage pointer without any check,
// so `kind` and `attribute` must describe the very field that is later passed to them; for colours
// the attribute even decides which struct is written.
AnimatedValue *newAnimatedValue(ValueKind kind, AttributeId attribute) {
    switch (kind) {
        case kValuePaint: return new ColorValue(attribute);
        case kValueKeyword: return new KeywordValue(attribute);
        case kValueNumber: return new NumberValue();
        case kValueLength: return new LengthValue(attribute);
        case kValuePoints: return new PointsValue();
        case kValuePath: return new PathValue();
        case kValueDashArray: return new DashArrayValue();
        case kValueViewBox: return new ViewBoxValue();
        case kValueString: return new StringValue();
        default: return nullptr;
    }
}

}  // namespace tessel
