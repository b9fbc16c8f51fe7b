// The Engine: the context handed to every element operation. Document
// loading creates and fills it; the tree builder fills its definitions; the
// drawing code reaches the Canvas through it.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "xml/xml.h"
#include "model/dirty.h"
#include "model/animation.h"
#include "model/element.h"
#include "model/host.h"
#include "model/idindex.h"
#include "model/references.h"
#include "model/stylesheet.h"
#include "render/fixed.h"

namespace tessel {

class Canvas;
struct SharedTables;
struct EventListener;
struct LoadedImage;
struct ResourceNode;
struct KeptTiles;

// One node of the doubly linked list of elements that take the focus.
struct FocusNode {
    Element *element;
    int32_t state;  // interaction state
    FocusNode *prev;
    FocusNode *next;
};

struct FocusList {
    FocusNode *head;
    FocusNode *tail;
    FocusNode *current;
    int32_t count;
};

// Bounds on the geometry one document keeps: outline points (path data,
// polygon and polyline points) and path segments, all elements together.
// Drawing an outline costs over a hundred bytes a point in edge records, so
// these keep what one hostile document can make a frame take to some
// hundreds of megabytes, while leaving room for maps and illustrations far
// larger than real ones.
constexpr int64_t kMaxDocumentPoints = (int64_t)1 << 22;
constexpr int64_t kMaxDocumentSegments = (int64_t)1 << 22;
// The refusal texts; they state the bounds above.
extern const char kTooManyPointsText[];
extern const char kTooManySegmentsText[];

struct Engine {
    TESSEL_PLATFORM_ALLOCATED
    // Sets the default presentation state of `style`.
    Engine();
    // Destroys the definitions and the focus nodes. The root element, the
    // canvas, images, listeners and resources belong to the view, which
    // frees them before the engine.
    ~Engine();
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    Element *first = nullptr;        // the root svg (not owned)
    Element *definitions = nullptr;  // held outside the tree, through next (owned)
    Element *definitionsTail = nullptr;
    FocusList focusList = {};
    int64_t totalSize = 0;
    LoadedImage *images = nullptr;
    // A document placed by an image element has an engine of its own: the
    // engine of the document that placed it, its path as opened (relative
    // to the root document's folder, owned; null for the root document),
    // and how many documents deep it lies (0 for the root).
    Engine *outerEngine = nullptr;
    char *documentPath = nullptr;
    int32_t imageDepth = 0;
    ResourceNode *resources = nullptr;
    ResourceNode *currentResource = nullptr;
    int32_t resourcesLinked = 0;
    HostServices host;
    PropertySet style;  // parent of the root svg
    Canvas *canvas = nullptr;
    ValueBuffer valueBuffer;  // attribute values and names while building
    DirtyList dirtyRects;
    MovePairs movePairs;                                        // shape marks around a sample
    DirtyRect clipRect = {0, 0, 0, 0};                          // the current clip of a redraw
    DirtyRect area = {0, 0, intToFixed(240), intToFixed(268)};  // x, y, width, height
    // The area as the turned view shows it (same form): where dirty
    // rectangles lie. The area itself is what the document is laid out in.
    DirtyRect deviceArea = {0, 0, intToFixed(240), intToFixed(268)};
    ViewportElement *buildingSvg = nullptr;  // the svg whose content is being built
    int32_t progressive = 0;
    int32_t drawnThisPass = 0;
    int32_t visibleCount = 0;
    int32_t passLimit = 100;
    Element *defaultFont = nullptr;
    SharedTables *sharedTables = nullptr;
    EventListener *eventListeners = nullptr;
    // Makes the animation element of a tag (null for other tags). Set by
    // whoever builds the engine with animations that run; without it the
    // model's own inert elements are made.
    AnimationElement *(*animationFactory)(const char *tag) = nullptr;
    int32_t hasEventTiming = 0;
    // The document time of the frame being sampled: an interval that begins
    // after it changes nothing in this frame.
    Fixed frameTime = 0;
    // The animations' timing, made by the animation layer (owned).
    AnimationTimeline *timeline = nullptr;
    // The last font-family lookup of resolveReferences, so that the many
    // elements inheriting one family do not each walk the tree. Valid while
    // the tree and the definitions are unchanged (root and tail recorded).
    SharedText fontLookupFamily;
    Element *fontLookupResult = nullptr;
    Element *fontLookupRoot = nullptr;
    Element *fontLookupTail = nullptr;
    // Ids of the elements built so far (owned), and where the element being
    // built will be met in the walk of findElement: unit 0 is the tree, each
    // definition opens a unit of its own.
    IdIndex *ids = nullptr;
    // Set while buildTree runs: containers then leave their children's
    // transforms to one pass at the end instead of updating each subtree
    // again at every level (which costs depth times the element count).
    int32_t deferTransforms = 0;
    // Why the root refused the document (a static phrase), when it knows.
    const char *refusal = nullptr;
    int32_t buildingUnit = 0;
    int32_t unitCount = 0;
    Element *unitHead = nullptr;
    // The child of unitHead being loaded, while it is.
    Element *unitChild = nullptr;
    // Set while the content of a clip path is drawn: shapes give their
    // geometry as coverage (no paint, no stroke) and only clip paths apply.
    int32_t clipDrawing = 0;
    // Clip paths and masks being drawn, one inside another.
    int32_t clipMaskDepth = 0;
    // The opacity of the containers around the element being drawn that are
    // not composed as a layer of their own: their content paints with it.
    Fixed opacityScale = kFixedOne;
    // Set when an element blends in a mode other than normal: the document
    // is then drawn as a group of its own (what blends over nothing shows
    // in its own colour, not mixed with the background).
    int32_t blending = 0;
    // Hit testing: set while draw runs in picking mode.
    int32_t picking = 0;
    Fixed hitX = 0, hitY = 0;
    // Geometry kept so far against kMaxDocumentPoints / kMaxDocumentSegments;
    // once either is passed `refusal` is set and building stops.
    int64_t geometryPoints = 0;
    int64_t geometrySegments = 0;
    // References waiting for the whole tree (model/references.h).
    PendingReferences pending;
    // Animations whose xlink:href names an element not built when they were
    // read (owned, in document order), settled with the references.
    AnimationElement *waitingAnimations = nullptr;
    AnimationElement *waitingAnimationsTail = nullptr;
    // Animations made so far: each one's sequence (document order).
    uint32_t animationsMade = 0;
    // The document's style sheets (owned; null when it has none), the
    // cascade locks of the element being loaded, and why a sheet was
    // refused (a static phrase), when one was.
    StyleSheet *styleSheet = nullptr;
    StyleLocks styleLocks;
    const char *styleNotice = nullptr;
    // Pattern tiles kept between draws (model/pattern.h; owned).
    KeptTiles *keptTiles = nullptr;
};

// Counts geometry an element is about to keep. False, with engine->refusal
// set, when the document would pass a bound (the element must then not keep
// it); also false once the document was refused.
bool chargeGeometry(Engine *engine, int64_t points, int64_t segments);
// Points / segments still allowed before a bound is passed, at least 0.
int64_t geometryPointsLeft(const Engine *engine);
int64_t geometrySegmentsLeft(const Engine *engine);

// Frees every node of the focus list and empties it.
void clearFocusList(Engine *engine);

// Appends to the end of the definitions list / unlinks an element again
// (used when its load fails); `previous` is the definition that was last
// before it was appended (null when the list was empty).
void appendDefinition(Engine *engine, Element *element);
void removeDefinition(Engine *engine, Element *element, Element *previous);
// Destroys every definition.
void clearDefinitions(Engine *engine);

// While it lives, the ids set are those of the definition `head` (just
// appended) and its content: the id index then answers as the walk of the
// definitions list does.
class DefinitionUnit {
public:
    DefinitionUnit(Engine *engine, Element *head)
        : engine_(engine),
          unit_(engine->buildingUnit),
          head_(engine->unitHead),
          child_(engine->unitChild) {
        engine->buildingUnit = ++engine->unitCount;
        engine->unitHead = head;
        engine->unitChild = nullptr;
    }
    ~DefinitionUnit() {
        engine_->buildingUnit = unit_;
        engine_->unitHead = head_;
        engine_->unitChild = child_;
    }
    DefinitionUnit(const DefinitionUnit &) = delete;
    DefinitionUnit &operator=(const DefinitionUnit &) = delete;

private:
    Engine *engine_;
    int32_t unit_;
    Element *head_;
    Element *child_;
};
// Sets an element's id (a copy) and enters it in the engine's id index;
// false on allocation failure.
bool setElementId(Engine *engine, Element *element, const char *id);
// Adds a device box to the dirty list, clipped to the drawing area.
void addDirty(Engine *engine, const BoundingBox &box);
// Merges a rectangle into the dirty list, clipped to the drawing area.
void addDirty(Engine *engine, const DirtyRect &rect);

}  // namespace tessel
