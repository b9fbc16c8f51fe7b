// The element tree: the base class of every node, containers, and the
// presentation properties every element carries.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

#include "model/attributes.h"
#include "model/values.h"
#include "render/fixed.h"

namespace tessel {

struct Engine;
class XmlParser;
struct AttributeNode;
class AnimationElement;
class Canvas;
struct EventBinding;

enum ElementKind : int32_t {
    kKindFont = 1,
    kKindClipPath = 2,
    kKindGeneric = 3,
    kKindPath = 4,
    kKindDefs = 6,
    kKindContainer = 7,
    kKindView = 9,
    kKindMask = 16,
    kKindLinearGradient = 17,
    kKindRadialGradient = 18,
    kKindText = 21,
    kKindImage = 22,
};

// The classes that share a kind with others (svg is a container, use and
// foreignObject are generic), for checked downcasts: the engine is built
// without run-time type information.
enum ElementType : uint8_t {
    kTypeOther = 0,
    kTypeSvg = 1,
    kTypeUse = 2,
    kTypeForeignObject = 3,
};

// findById filters besides the kinds above.
enum FindFilter : int32_t {
    kFindResources = 0,
    kFindAny = 3,
    kFindDeep = 19,       // any element, searching inside all containers
    kFindAnimation = 20,  // animation elements
};

// Pseudo-ids for attributeChanged and resolveViewportLengths.
enum : int32_t {
    kChangedViewport = 1,
    kChangedLoading = 4,
};

// Codes under which animations reach the motion matrix and the transform.
enum : int32_t {
    kMotionCode = 17,
    kTransformCode = 19,
};

// An immutable, reference-counted heap value shared between an element and
// the descendants that inherit it; a writer first makes its own copy.
template <typename T>
class SharedArray {
public:
    SharedArray() = default;
    SharedArray(const SharedArray &other) : block_(other.block_) { retain(); }
    SharedArray &operator=(const SharedArray &other) {
        if (block_ != other.block_) {
            drop();
            block_ = other.block_;
            retain();
        }
        return *this;
    }
    ~SharedArray() { drop(); }

    // False on allocation failure (the value is then unchanged).
    bool assign(const T *items, int32_t count);
    void reset() { drop(); }
    // Makes the storage unshared and returns it; null when empty or when the
    // copy cannot be allocated.
    T *mutableData();

    const T *data() const { return block_ ? block_->items : nullptr; }
    int32_t count() const { return block_ ? block_->count : 0; }
    bool shared() const { return block_ && block_->references > 1; }
    bool empty() const { return block_ == nullptr; }

private:
    struct Block {
        int32_t references;
        int32_t count;
        T items[1];
    };
    void retain() {
        if (block_) ++block_->references;
    }
    void drop();
    Block *block_ = nullptr;
};

// A NUL-terminated shared text.
class SharedText {
public:
    bool assign(const char *text);  // null clears; false on allocation failure
    void reset() { chars_.reset(); }
    const char *get() const { return chars_.data(); }
    char *mutableData() { return chars_.mutableData(); }
    bool shared() const { return chars_.shared(); }
    explicit operator bool() const { return !chars_.empty(); }

private:
    SharedArray<char> chars_;
};

struct BoundingBox {
    Fixed x0, y0, x1, y1;
};

// The font size of a document that sets none.
constexpr Fixed kInitialFontSize = 10 * kFixedOne;

class PropertySet {
public:
    PropertySet() = default;
    PropertySet(const PropertySet &) = default;
    PropertySet &operator=(const PropertySet &) = default;
    virtual ~PropertySet();

    // clip-path and mask: the clip path or mask each names (whichever class
    // the element named is what it does), or null; the serial of the
    // reference deferred for each while its element was not yet built.
    Element *clipPathRef = nullptr;
    Element *maskRef = nullptr;
    uint32_t pendingClipPath = 0;
    uint32_t pendingMask = 0;
    Length fontSize = {kUnitNone, 10 * kFixedOne, 10 * kFixedOne};
    int32_t fontWeight = 0;  // 100..900, -1 bolder, -2 lighter
    SharedText fontFamily;
    uint8_t fontStyle = 2;
    uint8_t textAnchor = 1;
    uint8_t display = 1;
    uint8_t visibility = 1;
    Fixed fillOpacity = kFixedOne;
    PaintValue fill = {};
    PaintValue stroke = {};
    Fixed strokeOpacity = kFixedOne;
    // The opacity everything drawn by the element takes: its own times its
    // parent's, clamped to 0..1 (set by the cascade). ownOpacity is the
    // element's own value as written (what animations change), counted only
    // while opacityState says it is specified.
    Fixed opacity = 0;
    Fixed ownOpacity = kFixedOne;
    Fixed parentOpacity = kFixedOne;  // the parent's `opacity` at the last cascade
    Length strokeWidth = {kUnitNone, 0, 0};
    Fixed strokeMiterLimit = 4 * kFixedOne;
    Fixed strokeDashOffset = 0;
    SharedArray<Fixed> strokeDashArray;
    // The element's own dash offset and (when some entry is in em, ex or
    // percent) dash lengths as written, which resolve into the two above.
    Length dashOffsetLength = kZeroLength;
    SharedArray<Length> strokeDashLengths;
    Rgb color = {0, 0, 0};
    uint8_t colorState = kStateInherit;
    Rgb stopColor = {0, 0, 0};
    uint8_t stopColorState = kStateSpecified;  // not inherited: black unless it says inherit
    Fixed stopOpacity = kFixedOne;
    uint8_t stopOpacityState = kStateSpecified;  // not inherited: 1 unless it says inherit
    uint8_t fillKind = kPaintNone;
    uint8_t strokeKind = kPaintNone;
    uint8_t textDecoration = 0;  // 1 underline, 2 overline, 4 line-through; << 3: an ancestor's
    uint8_t pointerEvents = 1;
    uint8_t optimizeSpeed = 0;
    uint8_t fillRule = 1;  // shared by fill-rule and clip-rule
    uint8_t lineCap = 1;
    uint8_t lineJoin = 1;
    // One PropertyState per property.
    uint8_t lineJoinState = kStateInherit;
    uint8_t lineCapState = kStateInherit;
    uint8_t strokeMiterLimitState = kStateInherit;
    uint8_t strokeDashOffsetState = kStateInherit;
    uint8_t strokeOpacityState = kStateInherit;
    uint8_t strokeDashArrayState = kStateInherit;
    uint8_t fillOpacityState = kStateInherit;
    uint8_t fillRuleState = kStateInherit;
    uint8_t textDecorationState = kStateInherit;
    uint8_t fontSizeState = kStateInherit;
    uint8_t fontWeightState = kStateInherit;
    uint8_t fontFamilyState = kStateInherit;
    uint8_t fontStyleState = kStateInherit;
    uint8_t fontElementState = kStateInherit;
    uint8_t textAnchorState = kStateInherit;
    uint8_t displayState = kStateInherit;
    uint8_t visibilityState = kStateInherit;
    uint8_t pointerEventsState = kStateInherit;
    uint8_t optimizeSpeedState = kStateInherit;
    uint8_t opacityState = kStateInherit;
    uint8_t fillState = kStateInherit;
    uint8_t strokeState = kStateInherit;
    uint8_t strokeWidthState = kStateInherit;
    Element *fontElement = nullptr;  // the SVG font fontFamily names
    uint8_t inClipContent = 2;       // 1 inside clipPath or mask content
    // mix-blend-mode: 1 + BlendMode (1 normal); isolation: 1 auto, 2 isolate.
    // Neither is inherited.
    uint8_t blendMode = 1;
    uint8_t blendModeState = kStateInherit;
    uint8_t isolation = 1;
    uint8_t isolationState = kStateInherit;
    // direction: 1 ltr, 2 rtl (inherited); unicode-bidi: 1 normal, 2 embed,
    // 3 bidi-override (not inherited).
    uint8_t direction = 1;
    uint8_t directionState = kStateInherit;
    uint8_t unicodeBidi = 1;
    uint8_t unicodeBidiState = kStateInherit;
    // font-variant: 1 normal, 2 small-caps; font-stretch: the width in
    // percent (50..200). Both inherited.
    uint8_t fontVariant = 1;
    uint8_t fontVariantState = kStateInherit;
    uint8_t fontStretch = 100;
    uint8_t fontStretchState = kStateInherit;
    // letter-spacing and word-spacing (inherited; normal is 0), and
    // baseline-shift (not inherited: a tspan's shift carries its own
    // tspans with it; sub and super are em of the element's own size).
    Length letterSpacing = kZeroLength;
    Length wordSpacing = kZeroLength;
    Length baselineShift = kZeroLength;
    uint8_t letterSpacingState = kStateInherit;
    uint8_t wordSpacingState = kStateInherit;
    uint8_t baselineShiftState = kStateInherit;
    // fontWeight with bolder and lighter resolved against the parent's
    // (0 when nothing sets a weight).
    int32_t resolvedFontWeight = 0;
    // marker-start, marker-mid, marker-end: the ids they name (empty for
    // none); the shapes bind them after loading.
    SharedText markerStart, markerMid, markerEnd;
    uint8_t markerStartState = kStateInherit;
    uint8_t markerMidState = kStateInherit;
    uint8_t markerEndState = kStateInherit;
};

// Opacities are stored as parsed (animations may pass through any value)
// and clamped to 0..1 where they are used.
inline Fixed clampOpacity(Fixed v) { return v < 0 ? 0 : v > kFixedOne ? kFixedOne : v; }
// The alpha byte of a paint: the product of its opacity and the element's,
// each clamped, capped just below 1.0 and divided by 128 (so 1 gives 255,
// 0.5 gives 128 and a negative opacity gives 0).
inline uint8_t paintAlpha(Fixed paintOpacity, Fixed opacity) {
    Fixed p = fixedMul(clampOpacity(paintOpacity), clampOpacity(opacity));
    if (p > kFixedOne - 1) p = kFixedOne - 1;
    return (uint8_t)(p >> 7);
}

// What titleAndDesc hands back.
struct TitleDesc {
    const char *title;
    const char *desc;
    const void *link;  // the LinkRecord of an anchor (mask bit 4)
};

class ViewportElement;

class Element {
public:
    TESSEL_PLATFORM_ALLOCATED
    explicit Element(int32_t kind = kKindGeneric);
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;

    // The 22 operations, in slot order. The base versions follow the rules
    // that every element shares; classes override what they need.
    virtual ~Element();                                                         // 0
    virtual bool load(XmlParser *parser, PropertySet *parent, Engine *engine);  // 1
    virtual bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet,
                      Engine *engine);                               // 2
    virtual Element *findById(const char *id, int32_t filter);       // 3
    virtual int32_t updateAnimations(int32_t time, Engine *engine);  // 4
    // The storage an animation writes: a Color, Length, Fixed, uint8_t,
    // int32_t, Matrix, SharedText (font-family) or SharedArray<Fixed>
    // (stroke-dasharray) as the id's type requires; null when the element
    // has none for the id.
    virtual void *animatedValuePointer(int32_t id);                                // 5
    virtual void updateGeometry(Engine *engine);                                   // 6
    virtual void invalidate(const Matrix *parent, Engine *engine, bool force);     // 7
    virtual bool hitTest(Fixed x, Fixed y, const Matrix &matrix, Engine *engine);  // 8
    virtual void titleAndDesc(int32_t mask, TitleDesc &out);                       // 9
    virtual void updateTransform(const Matrix *parent);                            // 10
    virtual void inheritProperties(const PropertySet *parent, int32_t flag);       // 11
    virtual void bindClipAndMask(const Matrix &matrix);                            // 12
    virtual int32_t animationEnd(bool &indefinite);                                // 13
    virtual void setFrameMark(int32_t value);                                      // 14
    virtual void countVisible(Engine *engine);                                     // 15
    virtual void attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                                  Engine *engine);                          // 16
    virtual void resolveViewportLengths(Engine *engine, int32_t pseudoId);  // 17
    virtual void setEventSource(int32_t flag);                              // 18
    virtual void registerEventSource(Engine *engine);                       // 19
    virtual int32_t handleEvent(int32_t eventCode);                         // 20
    virtual void resolveReferences(const PropertySet *parent, Engine *engine,
                                   int32_t filter);  // 21

    virtual bool isContainer() const { return false; }
    // Drawn only where something refers to it (definitions, paint servers,
    // clip paths, masks, markers, symbols): conditional processing does not
    // apply to it.
    virtual bool drawnThroughReferences() const { return false; }
    // The geometry box (user space, without the stroke allowance) that
    // objectBoundingBox units span; null when the class has none.
    virtual const BoundingBox *geometryBounds() const { return nullptr; }

    // The element's own matrix: transform, motion, both, or the identity.
    Matrix ownMatrix() const;
    // Whether invalidate marks the element: forced, animated, or its clip,
    // mask or paint server animated.
    bool changing(bool force, const Engine *engine) const;
    // Appends an animation at the end of the list (document order).
    void appendAnimation(AnimationElement *animation);
    // Puts an animation settled after loading in its place among the others
    // (by AnimationElement::sequence).
    void insertAnimation(AnimationElement *animation);
    // Relative font size and stroke width against the parent's font size
    // and the viewport (percentages).
    void resolveRelativeLengths(const PropertySet *parent, Engine *engine);
    // Viewport size (width, height) the element's percentages refer to.
    void viewportSize(Engine *engine, Fixed &width, Fixed &height) const;

    char *id = nullptr;  // set it through setElementId, which indexes it
    PropertySet properties;
    char *title = nullptr;
    char *desc = nullptr;
    int32_t animating = 1;
    BoundingBox bbox = {0, 0, 0, 0};
    Matrix *transform = nullptr;
    Matrix *motion = nullptr;
    ViewportElement *viewport = nullptr;  // innermost svg being built at creation
    int32_t eventSource = 0;
    EventBinding *eventBindings = nullptr;
    Matrix ctm = kIdentityMatrix;
    int32_t kind;
    uint8_t type = kTypeOther;
    AnimationElement *animations = nullptr;
    AnimationElement *animationsTail = nullptr;  // the last of `animations`, for appending
    Element *next = nullptr;
    int32_t frameMark = 0;
    // 0 when requiredFeatures, requiredExtensions or systemLanguage asks
    // for something this player does not support.
    uint8_t conditionsPass = 1;
    // Set while an operation that follows clip, mask and paint references
    // is inside this element, so that a reference cycle ends.
    uint8_t visiting = 0;
    // Containers: set while a change is handed down, when each child brings
    // its own children's transforms up to date and updateGeometry need not.
    uint8_t childrenFollow = 0;
    // 1 when nothing in this subtree can change from one tick to the next:
    // no animations, no clip, mask or paint server references, no use.
    // The per-tick walks pass such subtrees by (see markStillSubtrees).
    uint8_t still = 0;
    // The engine whose id index holds this element (see setElementId).
    Engine *indexedIn = nullptr;
    // The engine this element registered references with (model/references.h)
    // and the first entry it may have there.
    Engine *pendingIn = nullptr;
    int32_t pendingFrom = -1;
};

class ContainerElement : public Element {
public:
    explicit ContainerElement(int32_t kind = kKindContainer) : Element(kind) {}
    ~ContainerElement() override;

    bool load(XmlParser *parser, PropertySet *parent, Engine *engine) override;
    bool draw(const Matrix *parent, int32_t flags, PropertySet *parentSet, Engine *engine) override;
    Element *findById(const char *id, int32_t filter) override;
    int32_t updateAnimations(int32_t time, Engine *engine) override;
    void updateGeometry(Engine *engine) override;
    void invalidate(const Matrix *parent, Engine *engine, bool force) override;
    bool hitTest(Fixed x, Fixed y, const Matrix &matrix, Engine *engine) override;
    void updateTransform(const Matrix *parent) override;
    void inheritProperties(const PropertySet *parent, int32_t flag) override;
    int32_t animationEnd(bool &indefinite) override;
    void setFrameMark(int32_t value) override;
    void countVisible(Engine *engine) override;
    void attributeChanged(int32_t flags, const PropertySet *parent, int32_t id,
                          Engine *engine) override;
    void setEventSource(int32_t flag) override;
    void registerEventSource(Engine *engine) override;
    int32_t handleEvent(int32_t eventCode) override;
    void resolveReferences(const PropertySet *parent, Engine *engine, int32_t filter) override;

    bool isContainer() const override { return true; }

    // The element's own ctm (and what hangs on it), without the children's.
    virtual void updateOwnTransform(const Matrix *parent);

    void appendChild(Element *child);
    // Unlinks the last child again (used when its load fails); `previous`
    // is the child that was last before it was appended.
    void removeLastChild(Element *child, Element *previous);
    int32_t childCount() const;

    Element *firstChild = nullptr;
    Element *lastChild = nullptr;
    // The ctm the children were last brought up to date with by
    // updateTransform: while it holds, still children need no new one.
    Matrix passedDown = kIdentityMatrix;
    // The children that are not still, in document order, while the marks
    // hold (liveCount < 0: none kept, the walks test every child).
    Element **liveChildren = nullptr;
    int32_t liveCount = -1;
    void dropLiveChildren();
};

// Sets `still` over the whole tree under `root` (and its definitions list
// is left alone): call it once the tree is loaded and sampled, when every
// element without animations has settled to not animating.
bool markStillSubtrees(Element *root);
// Clears `still` under `root`, so that the next walks visit everything.
void clearStillSubtrees(Element *root);

// The element as a container, or null.
inline ContainerElement *asContainer(Element *e) {
    return e && e->isContainer() ? static_cast<ContainerElement *>(e) : nullptr;
}

// An svg element: the viewport its descendants' percentages refer to.
class ViewportElement : public ContainerElement {
public:
    ViewportElement() : ContainerElement(kKindContainer) {}
    Fixed viewportWidth = 0;
    Fixed viewportHeight = 0;
};

// Units of clipPathUnits, maskUnits and maskContentUnits.
enum : uint8_t {
    kUnitsUserSpace = 1,
    kUnitsBoundingBox = 2,
};

// Base of clipPath and mask: the box of the element that uses it, as
// bindClipAndMask hands it over, and the units its content is in.
class ClipMaskElement : public ContainerElement {
public:
    explicit ClipMaskElement(int32_t kind) : ContainerElement(kind) {}
    bool drawnThroughReferences() const override { return true; }
    // The box matrix [w 0 x0; 0 h y0] with its width and height.
    virtual void setClientBox(const Matrix &box, Fixed width, Fixed height);
    // ctm: own matrices (clip paths only) then the client's; the content in
    // the client's user space or, for objectBoundingBox content units, in
    // its box.
    void updateTransform(const Matrix *parent) override;
    Matrix clientBox = kIdentityMatrix;
    Fixed clientWidth = 0;
    Fixed clientHeight = 0;
    uint8_t contentUnits = kUnitsUserSpace;
};

// ---- Attributes every element understands -----------------------------------
bool parseCommonAttribute(Element *element, XmlParser *parser, const AttributeNode *node,
                          Engine *engine);
// `owner`, when given, is the element whose own set `set` is: references it
// names that are not built yet are then settled once the tree is complete.
bool parseProperty(PropertySet &set, Engine *engine, AttributeId id, const char *text,
                   Element *owner = nullptr);
bool parseStyleAttribute(PropertySet &set, Engine *engine, const char *text,
                         Element *owner = nullptr);
bool isPresentationAttribute(AttributeId id);
bool isGeometryAttribute(AttributeId id);
// The answer to requiredFeatures, requiredExtensions or systemLanguage.
bool conditionSupported(AttributeId id, const char *value);

// ---- The cascade ---------------------------------------------------------------
// Copies every property the child has not set itself from the parent.
void inheritPropertySet(PropertySet &child, const PropertySet &parent, int32_t flag);
// The values the element derives from its own ones, after one of them
// changed without a cascade from the parent (an animation wrote it).
void refreshDerivedProperty(PropertySet &set, int32_t id);
// One property of the cascade, after an ancestor's value changed.
void inheritProperty(PropertySet &child, const PropertySet &parent, int32_t id);
// Half the stroke width (times the miter limit when not 0) around a box.
void addStrokeAllowance(BoundingBox &box, const PropertySet &set);

// Device box of `box` mapped through `matrix`.
BoundingBox mapBox(const BoundingBox &box, const Matrix &matrix);

}  // namespace tessel
