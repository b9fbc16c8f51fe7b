// The use element: draws another element of the document in its own place.
// The target is shared, not copied: while a use draws it, the target takes
// the use's matrix and inherited properties, and gets its own back after.
#pragma once

#include <cstdint>

#include "model/element.h"
#include "model/values.h"
#include "render/fixed.h"

namespace tessel {

struct Engine;
class XmlParser;

// Longest chain of tree levels and use references below one use. A
// deeper use is refused (draws nothing), which bounds the recursion of
// every tree operation that passes through uses.
constexpr int32_t kMaxUseDepth = 128;
// Most elements that the expansions of all uses of a document may add to
// one walk of its tree; uses beyond it are refused.
constexpr int64_t kMaxUseExpansion = (int64_t)1 << 22;

class UseElement : public Element {
public:
    UseElement() : Element(kKindGeneric) { type = kTypeUse; }

    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    void resolveReferences(const PropertySet *parent, Engine *engine, int32_t filter) override;
    void updateTransform(const Matrix *parent) override;
    bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) override;
    bool hitTest(Fixed x, Fixed y, const Matrix &matrix, Engine *engine) override;
    int32_t updateAnimations(int32_t time, Engine *engine) override;
    int32_t animationEnd(bool &indefinite) override;
    void invalidate(const Matrix *parent, Engine *engine, bool force) override;
    void attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                          Engine *engine) override;
    void setFrameMark(int32_t value) override;
    void countVisible(Engine *engine) override;
    void resolveViewportLengths(Engine *engine, int32_t pseudoId) override;
    void *animatedValuePointer(int32_t id) override;

    // Whether a use may draw `element`, which sits in `parent`.
    static bool renderable(const Element *element, const Element *parent);

    Element *target = nullptr;  // not owned
    SharedText hrefId;
    Length x = kZeroLength, y = kZeroLength, width = kZeroLength, height = kZeroLength;

    // Binding state, set by bindUseTargets.
    enum : uint8_t { kUnbound = 0, kBound = 1, kRefused = 2 };
    uint8_t binding = kUnbound;
    // The container the target sits in (null at the top), whose matrix and
    // properties the target gets back after being drawn here.
    Element *targetParent = nullptr;

    // The matrix the target is drawn with: x, y and the own matrices, then
    // the parent's.
    Matrix placement(const Matrix *parent) const;

private:
    void enterTarget(Engine *engine);
    // The target's frame marks, without walking through the uses inside.
    void markTarget(int32_t value);
    void leaveTarget(Engine *engine);
    uint8_t busy_ = 0;  // set while an operation runs through the target
    // A symbol target's own width and height, while this use sizes it.
    Length symbolWidth_ = kZeroLength, symbolHeight_ = kZeroLength;
};

// The element as a use, or null.
inline UseElement *asUse(Element *e) {
    return e && e->type == kTypeUse ? static_cast<UseElement *>(e) : nullptr;
}

// Binds the target of every use reachable from the document (the root,
// the definitions and `extra`): looks each id up, drops targets that cannot
// be drawn, and refuses every use that would reach itself again (through
// its target, directly or through other uses), every use whose expansion
// is deeper than kMaxUseDepth, and the uses past kMaxUseExpansion. Runs once per document; false
// when memory ran out (the uses left unbound then draw nothing).
bool bindUseTargets(Engine *engine, Element *extra);

}  // namespace tessel
