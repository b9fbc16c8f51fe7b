#include "document/view.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "document/frameclock.h"
#include "document/loader.h"
#include "xml/xml.h"
#include "anim/animations.h"
#include "anim/events.h"
#include "model/animation.h"
#include "model/attributes.h"
#include "model/clipmask.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/structure.h"
#include "model/tree.h"
#include "model/values.h"
#include "platform/platform.h"
#include "render/canvas.h"
#include "render/target.h"

namespace tessel {

// ---- The View ---------------------------------------------------------------------

View::~View() {
    delete root;
    root = nullptr;
    if (engine != nullptr) {
        engine->first = nullptr;
        freeResources(engine);
        Canvas::destroy(engine->canvas);
        engine->canvas = nullptr;
        delete engine;
    }
    release(backgroundPainted);
    release(fontFile);
    release(fragment);
}

View *createView(SharedTables *tables, const char *fragment) {
    if (tables == nullptr) return nullptr;
    View *v = new View();
    if (v == nullptr) return nullptr;
    v->engine = new Engine();
    if (v->engine == nullptr) {
        delete v;
        return nullptr;
    }
    v->engine->sharedTables = tables;
    v->engine->animationFactory = createTimedAnimation;
    if (fragment != nullptr && fragment[0] != 0) {
        size_t n = std::strlen(fragment);
        v->fragment = static_cast<char *>(allocate(n + 1));
        if (v->fragment == nullptr) {
            delete v;
            return nullptr;
        }
        std::memcpy(v->fragment, fragment, n + 1);
    }
    return v;
}

void setHostService(View *view, int32_t id, void *function, void *userData) {
    if (view && view->engine) setHostService(view->engine->host, id, function, userData);
}

namespace {
bool usable(const View *v) {
    return v != nullptr && v->engine != nullptr && v->loadState != kLoadFailed;
}

// A width or height of the root in pixels; 0 for percentages, missing or
// unusable values (the view size is taken then).
int32_t rootLength(XmlParser *parser, Engine *engine, const char *name) {
    if (!parser->attribute(engine->valueBuffer, name)) return 0;
    Length l;
    if (!parseLength(engine->valueBuffer.c_str(), l) || l.unit == kUnitPercent) return 0;
    Length r = resolveLength(l, 10 * kFixedOne, 5 * kFixedOne, 0);
    if (r.value <= 0) return 0;
    return fixedToInt(wrapAdd(r.value, kFixedOne / 2));
}

char *utf8Path(const char16_t *path) { return utf16ToUtf8(path, wideLength(path)); }

// The phrase a load failure shows: the root's own reason, else the
// parser's (with its line), else one for the status.
void describeFailure(View *v, const XmlParser *parser, Status why) {
    char *out = v->loadError;
    const size_t size = sizeof v->loadError;
    const char *refusal = v->engine != nullptr ? v->engine->refusal : nullptr;
    if (refusal != nullptr) {
        snprintf(out, size, "%s", refusal);
        return;
    }
    if (parser != nullptr && parser->errorText()[0] != 0 && why != Status::OutOfMemory) {
        const char *kind =
            why == Status::LimitReached ? "over a limit" : "not a valid SVG document";
        char text[kErrorTextSize];
        snprintf(text, sizeof text, "%s", parser->errorText());
        if (text[0] >= 'A' && text[0] <= 'Z') text[0] = (char)(text[0] - 'A' + 'a');
        if (parser->errorLine() > 0)
            snprintf(out, size, "%s: %s (line %d)", kind, text, (int)parser->errorLine());
        else
            snprintf(out, size, "%s: %s", kind, text);
        return;
    }
    snprintf(out, size, "%s", loadFailureText(why));
}

Status failLoad(View *v, XmlParser *parser, Status why) {
    describeFailure(v, parser, why);
    delete parser;
    v->loadState = kLoadFailed;
    return why;
}

// Why a parser could not open a document or find its root: the parser's own
// code, else the text has no svg root.
Status parserFailure(const XmlParser *parser) {
    if (parser == nullptr) return Status::OutOfMemory;
    return parser->errorCode() != Status::Ok ? parser->errorCode() : Status::Malformed;
}
}  // namespace

Status viewLoad(View *view, const char16_t *path, int64_t size) {
    if (view == nullptr || view->engine == nullptr) return Status::InvalidArgument;
    Engine *engine = view->engine;
    const HostServices &host = engine->host;
    if (path == nullptr || host.open == nullptr || host.close == nullptr || host.read == nullptr)
        return failLoad(view, nullptr, Status::InvalidArgument);
    if (size < 0) {
        const uint64_t failuresBeforeOpen = failedAllocations();
        void *probe = host.open(path, kFileRead, host.resourceUserData, 0);
        if (probe == nullptr)
            return failLoad(
                view, nullptr,
                failedAllocations() != failuresBeforeOpen ? Status::OutOfMemory : Status::NotFound);
        size = fileSize(static_cast<FileHandle *>(probe));
        host.close(probe, host.resourceUserData, 0);
        if (size < 0) return failLoad(view, nullptr, Status::Io);
    }
    engine->totalSize += size;

    char *name = utf8Path(path);
    int32_t end = engine->totalSize > INT32_MAX ? INT32_MAX : (int32_t)engine->totalSize;
    bool recorded = name != nullptr && addResource(engine, 3, name, 0, end, true) != nullptr;
    release(name);
    if (!recorded) return failLoad(view, nullptr, Status::OutOfMemory);

    SharedTables *tables = engine->sharedTables;
    XmlParser *parser = new XmlParser(attributeNames(tables ? &tables->registry : nullptr),
                                      host.open, host.read, host.close, host.resourceUserData);
    // Style sheets are read before the tree, wherever they stand.
    if (parser != nullptr) parser->watchElements("style");
    if (parser == nullptr || !parser->openFile(path) || !parser->nextElement("svg"))
        return failLoad(view, parser, parserFailure(parser));
    view->rootWidth = rootLength(parser, engine, "width");
    view->rootHeight = rootLength(parser, engine, "height");
    const uint64_t failuresBefore = failedAllocations();
    view->root = buildTree(parser, engine);
    // A root that did not build ran out of memory, or its conditions
    // (requiredFeatures and the like) excluded it.
    if (view->root == nullptr) {
        Status why = Status::Unsupported;
        if (failedAllocations() != failuresBefore)
            why = Status::OutOfMemory;
        else if (parser->errorCode() != Status::Ok)
            why = parser->errorCode();
        return failLoad(view, parser, why);
    }
    if (engine->refusal != nullptr) return failLoad(view, parser, Status::LimitReached);
    delete parser;  // closes the stream

    // A fragment that matches nothing is ignored.
    if (view->fragment != nullptr) applyFragment(view->root, view->fragment, engine);

    viewComputeDuration(view);

    for (Element *e = engine->first; e != nullptr; e = e->next)
        e->resolveReferences(&engine->style, engine, kFindAny);
    for (Element *e = engine->definitions; e != nullptr; e = e->next)
        e->resolveReferences(&engine->style, engine, kFindAny);
    linkResources(engine);
    engine->visibleCount = 0;
    view->root->countVisible(engine);
    view->loadState = kLoaded;
    view->visibleAtLoad = engine->visibleCount;
    for (Element *e = engine->first; e != nullptr; e = e->next) e->registerEventSource(engine);
    engine->focusList.current = engine->focusList.head;
    return Status::Ok;
}

// ---- Fragments -----------------------------------------------------------------------

bool applyFragment(Element *root, const char *text, Engine *engine, Fixed time) {
    if (text == nullptr || text[0] == 0) return true;
    if (root == nullptr || engine == nullptr) return false;
    static const char kSvgView[] = "svgView(";
    static const char kXPointer[] = "xpointer(id(";
    // An svgView(...) text or the id of a view element changes the root's
    // view box, alignment and zoomAndPan.
    if (SvgElement *svg = asSvg(root))
        if (applyViewFragment(svg, text, engine)) return true;
    if (std::strncmp(text, kSvgView, sizeof(kSvgView) - 1) == 0) return false;
    if (std::strncmp(text, kXPointer, sizeof(kXPointer) - 1) == 0) return false;
    // The id of an animation: it begins at the time the link is followed.
    return beginAnimation(engine, text, time);
}

// ---- Rotation --------------------------------------------------------------------------

namespace {
// The view's turn in quarter turns (0 to 3), -1 for any other angle.
int32_t viewTurn(const View *v) { return v->rotationSet ? quarterTurnIndex(v->rotationAngle) : 0; }

// Cosine and sine of the view's angle (whole degrees, from the shared table).
void viewCosSin(const View *v, Fixed &c, Fixed &s) {
    int32_t r = v->rotationSet ? v->rotationAngle % 360 : 0;
    if (r < 0) r += 360;
    const SharedTables *t = v->engine != nullptr ? v->engine->sharedTables : nullptr;
    if (t == nullptr) {
        c = kFixedOne, s = 0;
        return;
    }
    c = cosDeg(t->sine, intToFixed(r));
    s = sinDeg(t->sine, intToFixed(r));
}

Fixed clampToFixed(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < 0 ? 0 : (Fixed)v; }

// The device extent of a w x h layout once turned: swapped by odd quarter
// turns, the bounding box of the turned rectangle for other angles.
void deviceExtent(const View *v, Fixed w, Fixed h, Fixed &dw, Fixed &dh) {
    const int32_t turn = viewTurn(v);
    if (turn >= 0) {
        dw = turn & 1 ? h : w;
        dh = turn & 1 ? w : h;
        return;
    }
    Fixed c, s;
    viewCosSin(v, c, s);
    const int64_t ac = c < 0 ? -(int64_t)c : c, as = s < 0 ? -(int64_t)s : s;
    const int64_t aw = w < 0 ? 0 : w, ah = h < 0 ? 0 : h;
    dw = clampToFixed((ac * aw + as * ah + kFixedOne - 1) >> 15);
    dh = clampToFixed((as * aw + ac * ah + kFixedOne - 1) >> 15);
}

// The size the document's content occupies before turning: the view with
// fitToView, else the root's resolved size, else the view.
void layoutExtent(const View *v, Fixed &w, Fixed &h) {
    w = v->viewport[2];
    h = v->viewport[3];
    if (v->fitToView) return;
    if (const SvgElement *svg = asSvg(v->root)) {
        if (svg->width.value > 0) w = svg->width.value;
        if (svg->height.value > 0) h = svg->height.value;
    } else {
        if (v->rootWidth > 0) w = intToFixed(v->rootWidth);
        if (v->rootHeight > 0) h = intToFixed(v->rootHeight);
    }
}

// The rotation turns the content about its origin and moves it back into
// the positive quadrant: the turned layout's bounding box starts at (0, 0).
void computeRotation(View *v) {
    Fixed c, s;
    viewCosSin(v, c, s);
    Fixed w, h;
    layoutExtent(v, w, h);
    Matrix r = kIdentityMatrix;
    r.a = c, r.b = s, r.c = -s, r.d = c;
    // Corners (w, 0), (0, h) and (w, h); (0, 0) stays put.
    const int64_t xs[3] = {(int64_t)fixedMul(c, w), -(int64_t)fixedMul(s, h),
                           (int64_t)fixedMul(c, w) - fixedMul(s, h)};
    const int64_t ys[3] = {(int64_t)fixedMul(s, w), (int64_t)fixedMul(c, h),
                           (int64_t)fixedMul(s, w) + fixedMul(c, h)};
    int64_t minX = 0, minY = 0;
    for (int i = 0; i < 3; ++i) {
        if (xs[i] < minX) minX = xs[i];
        if (ys[i] < minY) minY = ys[i];
    }
    r.e = clampToFixed(-minX);
    r.f = clampToFixed(-minY);
    v->rotation = r;
    multiply(v->rotation, v->zoomPan, v->viewMatrix);
    if (Engine *e = v->engine) {
        Fixed dw, dh;
        deviceExtent(v, e->area.x1, e->area.y1, dw, dh);
        e->deviceArea = {e->area.x0, e->area.y0, dw, dh};
    }
}
}  // namespace

// ---- Ticking and rendering -----------------------------------------------------------

namespace {
void markAll(View *v) {
    const DirtyRect &a = v->engine->deviceArea;
    DirtyRect r = {a.x0, a.y0, wrapAdd(a.x0, a.x1), wrapAdd(a.y0, a.y1)};
    addDirty(v->engine, r);
}

// The view matrix with the viewport origin added to its translation.
Matrix drawingMatrix(const View *v) {
    Matrix m = v->viewMatrix;
    m.e = wrapAdd(m.e, v->viewport[0]);
    m.f = wrapAdd(m.f, v->viewport[1]);
    return m;
}

// Starts painting the document over several passes of at most passLimit
// newly drawn elements each.
void startProgressive(View *v) {
    Engine *e = v->engine;
    release(v->backgroundPainted);
    v->backgroundPainted = nullptr;
    v->backgroundCount = 0;
    e->progressive = 0;
    if (!v->progressiveAllowed || v->visibleAtLoad <= e->passLimit) return;
    int32_t n = e->dirtyRects.count();
    v->backgroundPainted = static_cast<uint8_t *>(allocate(n > 0 ? (size_t)n : 1));
    if (v->backgroundPainted == nullptr) return;  // painted in one pass instead
    std::memset(v->backgroundPainted, 0, n > 0 ? (size_t)n : 1);
    v->backgroundCount = n;
    v->root->setFrameMark(0);
    v->progressBudget = v->visibleAtLoad;
    e->progressive = 1;
}

bool sameFrame(const FrameTarget &a, const FrameTarget &b) {
    return a.pixels == b.pixels && a.format == b.format && a.stride == b.stride && a.x == b.x &&
           a.y == b.y && a.width == b.width && a.height == b.height;
}

// The whole view is drawn at the next render, and a progressive paint starts
// over (its earlier passes went elsewhere).
void repaintAll(View *v) {
    Engine *e = v->engine;
    const bool progressive = e->progressive != 0;
    e->dirtyRects.clear();
    markAll(v);
    if (progressive) startProgressive(v);
}

int32_t remainingResult(const View *v) { return v->indefinite ? -1 : v->remaining; }

void sample(View *v, const Matrix &m) {
    int32_t r = v->root->updateAnimations(v->time, v->engine);
    if (!v->indefinite) v->remaining = r > v->remaining ? r : v->remaining;
    v->root->updateTransform(&m);
}
}  // namespace

int32_t viewTick(View *view, uint32_t ms) { return viewTickAt(view, documentTimeFromMs(ms), ms); }

int32_t viewSeek(View *view, Fixed time, uint32_t ms) {
    if (!usable(view) || view->loadState != kLoaded) return 0;
    viewEndProgressive(view);
    // The changed areas are known only for elements that are running before
    // and after a step: one that begins, ends or restores its base value
    // between the two times would be missed, so a seek repaints everything.
    view->relayout = 1;
    const bool progressive = view->progressiveAllowed;
    view->progressiveAllowed = false;
    int32_t r = viewTickAt(view, time, ms);
    view->progressiveAllowed = progressive;
    return r;
}

int32_t viewTickAt(View *view, Fixed time, uint32_t ms) {
    if (!usable(view) || view->loadState != kLoaded) return 0;
    Engine *engine = view->engine;
    ++view->tickCount;
    view->time = time;
    engine->frameTime = time;
    if (!view->indefinite) {
        int64_t left = (int64_t)view->duration - ms;
        view->remaining = left > 0 ? (int32_t)left : 0;
    }
    // Document time stands still until a progressive paint is complete.
    if (engine->progressive) return remainingResult(view);
    Matrix m = drawingMatrix(view);
    bool first = view->tickCount == 1;
    if (view->relayout == 3 && remainingResult(view) == 0 && !view->eventRedraw) {
        sample(view, m);
        view->relayout = 0;
        return remainingResult(view);
    }
    engine->dirtyRects.clear();
    if (view->relayout || first) {
        markAll(view);
        // Everything is sampled and placed anew; what settles still is
        // passed by in the ticks that follow.
        clearStillSubtrees(view->root);
        sample(view, m);
        markStillSubtrees(view->root);
        view->relayout = 0;
    } else if (view->root->animating || view->lastEventResult != 0) {
        engine->movePairs.begin();
        view->root->invalidate(&m, engine, false);
        sample(view, m);
        engine->movePairs.after();
        view->root->invalidate(&m, engine, false);
        engine->movePairs.finish(engine->dirtyRects, engine->deviceArea);
    }
    view->eventRedraw = false;
    if (first) startProgressive(view);
    return remainingResult(view);
}

namespace {
// A frame that could not be drawn whole: any progressive paint ends, and the
// next tick marks and repaints everything in one pass.
Status renderFailed(View *v, Status why) {
    viewEndProgressive(v);
    viewRequestRedraw(v);
    return why;
}
}  // namespace

Status viewRender(View *view, const FrameTarget &target, int32_t force, int32_t *pending) {
    if (pending != nullptr) *pending = 0;
    if (!usable(view) || view->loadState != kLoaded || target.pixels == nullptr)
        return Status::InvalidArgument;
    Engine *engine = view->engine;
    if (engine->canvas == nullptr || view->targetChanged || !sameFrame(view->boundTarget, target)) {
        const bool replacing = engine->canvas != nullptr;
        Canvas::destroy(engine->canvas);
        engine->canvas = nullptr;
        view->boundTarget = FrameTarget();
        TargetBitmap bitmap = {target.x,      target.y,      target.width, target.height,
                               target.format, target.stride, target.pixels};
        const uint64_t failuresBefore = failedAllocations();
        engine->canvas = Canvas::create(bitmap);
        view->targetChanged = false;
        if (engine->canvas == nullptr)  // made again at the next render
            return renderFailed(view, failedAllocations() != failuresBefore
                                          ? Status::OutOfMemory
                                          : Status::InvalidArgument);
        view->boundTarget = target;
        // Other memory holds none of the picture drawn so far.
        if (replacing) repaintAll(view);
    }
    if (engine->dirtyRects.count() == 0) return Status::Ok;
    Canvas *canvas = engine->canvas;
    canvas->beginFrame();
    if (force && engine->progressive) view->progressBudget = view->visibleAtLoad;
    engine->drawnThisPass = 0;
    Matrix m = drawingMatrix(view);
    const DirtyList &dirty = engine->dirtyRects;
    for (int32_t i = 0; i < dirty.count(); ++i) {
        const DirtyRect &r = dirty[i];
        int32_t x0 = fixedToInt(r.x0), y0 = fixedToInt(r.y0);
        int32_t x1 = fixedToInt(wrapAdd(r.x1, kFixedOne - 1));
        int32_t y1 = fixedToInt(wrapAdd(r.y1, kFixedOne - 1));
        canvas->setClip(x0, y0, x1, y1);
        engine->clipRect = {intToFixed(x0), intToFixed(y0), intToFixed(x1), intToFixed(y1)};
        bool paintBackground = true;
        if (engine->progressive && i < view->backgroundCount) {
            paintBackground = view->backgroundPainted[i] == 0;
            view->backgroundPainted[i] = 1;
        }
        if (paintBackground) {
            if (engine->host.background)
                engine->host.background(x0, y0, x1, y1, engine->host.backgroundUserData);
            else
                canvas->clear(view->background);
        }
        drawElement(view->root, &m, 0, &engine->style, engine);
    }
    canvas->setClip(canvas->viewportX0(), canvas->viewportY0(), canvas->viewportX1(),
                    canvas->viewportY1());
    if (canvas->outOfMemory()) return renderFailed(view, Status::OutOfMemory);
    if (!engine->progressive) return Status::Ok;
    view->progressBudget =
        view->progressBudget > engine->passLimit ? view->progressBudget - engine->passLimit : 0;
    if (view->progressBudget > 0) {
        if (pending != nullptr) *pending = view->progressBudget;
        return Status::Ok;
    }
    viewEndProgressive(view);
    return Status::Ok;
}

void viewEndProgressive(View *view) {
    if (!usable(view) || view->engine->progressive == 0) return;
    view->engine->progressive = 0;
    release(view->backgroundPainted);
    view->backgroundPainted = nullptr;
    view->backgroundCount = 0;
}

void viewReset(View *view) {
    if (!usable(view)) return;
    view->tickCount = 0;
    view->time = 0;
    view->engine->progressive = 0;
}

void viewSetViewport(View *view, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!usable(view)) return;
    view->displayWidth = width;
    view->displayHeight = height;
    // A quarter turn lays the document out in the host's view turned back.
    const int32_t turn = viewTurn(view);
    if (turn == 1 || turn == 3) std::swap(width, height);
    view->targetChanged = true;
    view->viewport[0] = intToFixed(x);
    view->viewport[1] = intToFixed(y);
    view->viewport[2] = intToFixed(width);
    view->viewport[3] = intToFixed(height);
    if (view->loadState == kLoaded && (width != view->viewWidth || height != view->viewHeight))
        view->relayout = 1;
    view->viewWidth = width;
    view->viewHeight = height;
    if (view->relayout == 1) {
        Engine *e = view->engine;
        e->area = {view->viewport[0], view->viewport[1], view->viewport[2], view->viewport[3]};
        e->deviceArea = e->area;
        if (view->root) view->root->attributeChanged(0, &e->style, kChangedViewport, e);
    }
    if (view->rotationSet) computeRotation(view);
}

void viewSetFitToView(View *view, bool fit) {
    if (!usable(view)) return;
    view->fitToView = fit;
    SvgElement *svg = asSvg(view->root);
    if (svg == nullptr || (svg->fitToView != 0) == fit) return;
    // The view box is fitted to (or released from) the view size at once.
    svg->fitToView = fit ? 1 : 0;
    svg->sizeViewport(view->engine->area.x1, view->engine->area.y1, true);
    if (view->relayout == 0) view->relayout = 1;
    if (view->rotationSet) computeRotation(view);
}

void viewSetRotation(View *view, int32_t degrees) {
    if (!usable(view)) return;
    view->rotationAngle = degrees;
    view->rotationSet = true;
    // The layout size follows the turn; the matrix is computed from it.
    viewSetViewport(view, fixedToInt(view->viewport[0]), fixedToInt(view->viewport[1]),
                    view->displayWidth, view->displayHeight);
    view->relayout = 2;
}

void viewLoadFontFile(View *view, const char16_t *path) {
    if (!usable(view) || path == nullptr || path[0] == 0) return;
    Engine *engine = view->engine;
    const HostServices &host = engine->host;
    if (host.open == nullptr || host.read == nullptr || host.close == nullptr) return;
    char *name = utf8Path(path);
    if (name == nullptr) return;
    release(view->fontFile);
    view->fontFile = name;

    SharedTables *tables = engine->sharedTables;
    XmlParser *parser = new XmlParser(attributeNames(tables ? &tables->registry : nullptr),
                                      host.open, host.read, host.close, host.resourceUserData);
    // The file's root element, whatever its name, lends its children to a
    // temporary svg element; the fonts among them go to the definitions
    // and outlive it.
    bool toDefinitions = false;
    Element *holder = nullptr;
    if (parser != nullptr && parser->openFile(path) && parser->nextElement() &&
        (holder = createElement("svg", toDefinitions)) != nullptr && holder->isContainer()) {
        ContainerElement *c = static_cast<ContainerElement *>(holder);
        c->inheritProperties(&engine->style, 0);
        ViewportElement *outer = engine->buildingSvg;
        engine->buildingSvg = nullptr;
        loadChildren(c, parser, &c->properties, engine);
        resolvePendingReferences(engine);
        engine->buildingSvg = outer;
        engine->defaultFont = nullptr;
        for (Element *d = engine->definitions; d != nullptr && engine->defaultFont == nullptr;
             d = d->next)
            engine->defaultFont = d->findById("Arial", kKindFont);
        for (Element *e = engine->first; e != nullptr; e = e->next)
            e->resolveReferences(&engine->style, engine, kKindText);
        for (Element *d = engine->definitions; d != nullptr; d = d->next)
            d->resolveReferences(&engine->style, engine, kKindText);
    }
    delete holder;
    delete parser;
}

namespace {
// The root's resolved size in whole pixels (its percentages refer to the
// view); the attribute values read at load for any other root.
int32_t rootPixels(const View *v, bool horizontal) {
    if (const SvgElement *svg = asSvg(v->root)) {
        Fixed size = horizontal ? svg->width.value : svg->height.value;
        if (size > 0) {
            int32_t px = fixedRound(size);
            return px > 0 ? px : 1;
        }
    }
    return horizontal ? v->rootWidth : v->rootHeight;
}
}  // namespace

namespace {
// The canvas before turning, in pixels.
void layoutCanvas(const View *view, int32_t &w, int32_t &h) {
    w = view->fitToView ? 0 : rootPixels(view, true);
    h = view->fitToView ? 0 : rootPixels(view, false);
    if (w <= 0) w = view->viewWidth;
    if (h <= 0) h = view->viewHeight;
    // Zoomed in, a canvas smaller than the view grows with the picture, up
    // to the view's size (never below its own).
    if (!view->fitToView && view->zoomShift > 0) {
        auto grown = [&](int32_t side, int32_t limit) {
            int64_t g = (int64_t)side << view->zoomShift;
            if (g > limit) g = limit;
            return g > side ? (int32_t)g : side;
        };
        w = grown(w, view->viewWidth);
        h = grown(h, view->viewHeight);
    }
}

// The canvas in device pixels: the layout canvas turned.
void deviceCanvas(const View *view, int32_t &w, int32_t &h) {
    layoutCanvas(view, w, h);
    // Quarter turns swap the sides exactly, at any size.
    const int32_t turn = viewTurn(view);
    if (turn >= 0) {
        if (turn & 1) std::swap(w, h);
        return;
    }
    auto fixedOf = [](int32_t p) {
        return p > 65535 ? intToFixed(65535) : p < 0 ? 0 : intToFixed(p);
    };
    Fixed dw, dh;
    deviceExtent(view, fixedOf(w), fixedOf(h), dw, dh);
    w = fixedToInt(wrapAdd(dw, kFixedOne - 1));
    h = fixedToInt(wrapAdd(dh, kFixedOne - 1));
}
}  // namespace

int32_t viewCanvasWidth(const View *view) {
    if (!usable(view)) return 0;
    int32_t w, h;
    deviceCanvas(view, w, h);
    return w;
}

int32_t viewCanvasHeight(const View *view) {
    if (!usable(view)) return 0;
    int32_t w, h;
    deviceCanvas(view, w, h);
    return h;
}

void viewComputeDuration(View *view) {
    if (view == nullptr || view->engine == nullptr) return;
    // The latest end of the root and of every further top-level element.
    bool indefinite = false;
    int32_t latest = 0;
    for (Element *e = view->engine->first; e != nullptr; e = e->next) {
        int32_t t = e->animationEnd(indefinite);
        if (t > latest) latest = t;
    }
    view->indefinite = indefinite;
    view->duration = indefinite ? -1 : msFromDocumentTime(latest);
    if (view->duration < 0) view->indefinite = true;
    view->remaining = view->indefinite ? -1 : view->duration;
}

int32_t viewDuration(const View *view) {
    if (!usable(view)) return 0;
    return view->indefinite ? -1 : view->duration;
}

int32_t viewTotalSize(const View *view) {
    if (!usable(view)) return 0;
    int64_t t = view->engine->totalSize;
    return t > 0x7fffffff ? 0x7fffffff : (int32_t)t;
}

void viewRequestRedraw(View *view) {
    if (usable(view) && view->relayout == 0) view->relayout = 1;
}

bool viewShowsFrame(const View *view, const FrameTarget &frame) {
    if (!usable(view) || view->loadState != kLoaded || view->engine->canvas == nullptr)
        return false;
    const Engine *e = view->engine;
    return !view->targetChanged && sameFrame(view->boundTarget, frame) && view->relayout == 0 &&
           e->progressive == 0 && !e->canvas->outOfMemory();
}

void viewAddDirtyPixels(View *view, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!usable(view) || width <= 0 || height <= 0) return;
    auto clampFixed = [](int64_t v) -> Fixed {
        v *= 32768;
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (Fixed)v;
    };
    DirtyRect r = {clampFixed(x), clampFixed(y), clampFixed((int64_t)x + width),
                   clampFixed((int64_t)y + height)};
    addDirty(view->engine, r);
}

}  // namespace tessel
