/*
 * Takes a View through its life: a file is accepted when the parser finds an svg element in it, a
 * tick works out the time left and which rectangles need painting, and a render fills their
 * background on a canvas made from the host's target. The host services have to be set before the
 * load, which fails without open, read and close. Setters mostly record flags, relayout for the
 * next tick and targetChanged for the next render. The dirty list joins the two steps: viewTick
 * refills it and viewRender walks it without emptying it. After a failed load, most calls return
 * at once.
 */
#include "input/view.h"

#include <cstring>
#include <new>

#include "api/frameclock.h"
#include "input/xml.h"
#include "model/attributes.h"
#include "render/canvas.h"
#include "render/target.h"
#include "platform/platform.h"

namespace tessel {

// ---- Dirty rectangles -----------------------------------------------------------

namespace {
// Edges that only touch count as overlap, so 0..10 and 10..20 are merged into one rectangle rather
// than kept as two neighbours.
bool overlaps(const DirtyRect &a, const DirtyRect &b) {
    return a.x0 <= b.x1 && b.x0 <= a.x1 && a.y0 <= b.y1 && b.y0 <= a.y1;
}
bool contains(const DirtyRect &outer, const DirtyRect &inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 &&
           outer.y1 >= inner.y1;
}
void unite(DirtyRect &a, const DirtyRect &b) {
    if (b.x0 < a.x0) a.x0 = b.x0;
    if (b.y0 < a.y0) a.y0 = b.y0;
    if (b.x1 > a.x1) a.x1 = b.x1;
    if (b.y1 > a.y1) a.y1 = b.y1;
}
}  // namespace

DirtyList::~DirtyList() { release(rects_); }

void DirtyList::clear() {
    release(rects_);
    rects_ = nullptr;
    count_ = capacity_ = 0;
}

// Adds a rectangle given as corners, cut to an area given as x, y, width and height. Empty input
// and input outside the area count as success; false means only that the list could not grow.
// Stored rectangles neither overlap nor touch, because each addition merges with those it reaches.
bool DirtyList::add(const DirtyRect &in, const DirtyRect &areaXywh) {
    if (in.x0 >= in.x1 || in.y0 >= in.y1) return true;
    // The area as corners, in 64 bits so that x + width cannot wrap.
    int64_t ax1 = (int64_t)areaXywh.x0 + areaXywh.x1, ay1 = (int64_t)areaXywh.y0 + areaXywh.y1;
    DirtyRect r = in;
    if (r.x0 < areaXywh.x0) r.x0 = areaXywh.x0;
    if (r.y0 < areaXywh.y0) r.y0 = areaXywh.y0;
    if (r.x1 > ax1) r.x1 = (Fixed)ax1;
    if (r.y1 > ay1) r.y1 = (Fixed)ay1;
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return true;  // outside the area

    int32_t first = -1;
    for (int32_t i = 0; i < count_; ++i) {
        // An existing rectangle already covers this one, so the list stays as it is.
        if (contains(rects_[i], r)) return true;
        if (first < 0 && overlaps(rects_[i], r)) first = i;
    }
    if (first < 0) {
        if (count_ == capacity_) {
            // The result is held apart until it is known to be good, so a failed growth leaves
            // rects_, count_ and capacity_ unchanged.
            void *grown = reallocate(rects_, (size_t)(capacity_ + 10) * sizeof(DirtyRect));
            if (grown == nullptr) return false;
            rects_ = static_cast<DirtyRect *>(grown);
            capacity_ += 10;
        }
        rects_[count_++] = r;
        return true;
    }
    // On one axis: with 0..10 and 20..30 stored, adding 8..22 grows the first to 0..22, which now
    // reaches 20..30, and a single 0..30 remains.
    unite(rects_[first], r);
    // Fold every rectangle that now overlaps the grown one into it, starting
    // over after each merge.
    bool merged = true;
    while (merged) {
        merged = false;
        for (int32_t i = 0; i < count_; ++i) {
            if (i == first || !overlaps(rects_[first], rects_[i])) continue;
            unite(rects_[first], rects_[i]);
            // The last entry fills the gap. If the growing rectangle was that last entry, it has
            // just moved to i, and first has to follow it.
            rects_[i] = rects_[count_ - 1];
            if (first == count_ - 1) first = i;
            --count_;
            merged = true;
            break;
        }
    }
    return true;
}

// ---- The View ---------------------------------------------------------------------

View::~View() {
    Canvas::destroy(canvas);
    release(backgroundPainted);
    release(fontFile);
    release(fragment);
}

// The fragment is copied and the View owns the copy; the tables are borrowed, and the destructor
// leaves them alone. Null comes back without tables or when memory runs out.
View *createView(SharedTables *tables, const char *fragment) {
    if (tables == nullptr) return nullptr;
    View *v = new (std::nothrow) View();
    if (v == nullptr) return nullptr;
    v->tables = tables;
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
    if (view) setHostService(view->services, id, function, userData);
}

// Returns 1 on success and 0 on failure, with the outcome also kept in loadState for the calls
// that follow.
int32_t viewLoad(View *view, const char16_t *path) {
    if (view == nullptr) return 0;
    const HostServices &host = view->services;
    if (path == nullptr || host.open == nullptr || host.close == nullptr || host.read == nullptr) {
        view->loadState = kLoadFailed;
        return 0;
    }
    // This first opening serves only to learn the size; the parser opens the path again for
    // itself.
    void *probe = host.open(path, kFileRead, host.resourceUserData, 0);
    if (probe == nullptr) {
        view->loadState = kLoadFailed;
        return 0;
    }
    int64_t size = fileSize(static_cast<FileHandle *>(probe));
    host.close(probe, host.resourceUserData, 0);
    if (size < 0) {
        view->loadState = kLoadFailed;
        return 0;
    }
    // The size adds to what is there and counts even when parsing fails afterwards.
    view->totalSize += size;

    XmlParser *parser = new (std::nothrow) XmlParser(
        view->tables ? &view->tables->registry : nullptr, host.open, host.read, host.close,
        host.resourceUserData);
    bool ok = parser != nullptr && parser->openFile(path) && parser->nextElement("svg");
    delete parser;  // closes the stream
    if (!ok) {
        view->loadState = kLoadFailed;
        return 0;
    }
    view->indefinite = false;
    view->duration = 0;
    view->remaining = 0;
    view->loadState = kLoaded;
    return 1;
}

namespace {
bool usable(const View *v) { return v != nullptr && v->loadState != kLoadFailed; }

// The area holds a width and height where the list wants corners, hence the sums.
void markAll(View *v) {
    DirtyRect r = {v->area.x0, v->area.y0, wrapAdd(v->area.x0, v->area.x1),
                   wrapAdd(v->area.y0, v->area.y1)};
    v->dirty.add(r, v->area);
}
}  // namespace

namespace {
// Starts painting the document over several passes of at most passLimit
// newly drawn elements each.
void startProgressive(View *v) {
    release(v->backgroundPainted);
    v->backgroundPainted = nullptr;
    v->progressive = false;
    // A document whose visible elements fit in one pass needs no splitting.
    if (!v->progressiveAllowed || v->visibleAtLoad <= v->passLimit) return;
    int32_t n = v->dirty.count();
    // One flag for each dirty rectangle, by index. At least one byte is asked for, so null can
    // only mean a failed allocation.
    v->backgroundPainted = static_cast<uint8_t *>(allocate(n > 0 ? (size_t)n : 1));
    if (v->backgroundPainted == nullptr) return;  // painted in one pass instead
    std::memset(v->backgroundPainted, 0, n > 0 ? (size_t)n : 1);
    v->backgroundCount = n;
    v->progressBudget = v->visibleAtLoad;
    v->progressive = true;
}

int32_t remainingResult(const View *v) { return v->indefinite ? -1 : v->remaining; }
}  // namespace

// Returns the milliseconds left, 0 once the duration has passed, or -1 for an indefinite document.
// With a duration of 5000, a tick at 1200 returns 3800 and one at 6000 returns 0.
int32_t viewTick(View *view, uint32_t ms) {
    if (!usable(view) || view->loadState != kLoaded) return 0;
    ++view->tickCount;
    view->time = documentTimeFromMs(ms);
    if (!view->indefinite) {
        int64_t left = (int64_t)view->duration - ms;
        view->remaining = left > 0 ? (int32_t)left : 0;
    }
    // Document time stands still until a progressive paint is complete.
    if (view->progressive) return remainingResult(view);
    bool first = view->tickCount == 1;
    // The list is emptied only when no progressive paint is running, since backgroundPainted
    // refers to its rectangles by index. A relayout asked for meanwhile stays pending.
    view->dirty.clear();
    if (view->relayout || first) {
        markAll(view);
        view->relayout = 0;
    }
    if (first) startProgressive(view);
    return remainingResult(view);
}

// Returns the budget still left in a progressive paint, so a value above 0 asks for another call;
// otherwise 0. The canvas is kept between calls, so a different target takes effect only once
// targetChanged is set.
int32_t viewRender(View *view, const FrameTarget &target, int32_t force) {
    if (!usable(view) || view->dirty.count() == 0 || target.pixels == nullptr) return 0;
    if (view->canvas == nullptr || view->targetChanged) {
        Canvas::destroy(view->canvas);
        TargetBitmap bitmap = {target.x,      target.y,      target.width, target.height,
                               target.format, target.stride, target.pixels};
        view->canvas = Canvas::create(bitmap);
        view->targetChanged = false;
        if (view->canvas == nullptr) return 0;  // tried again when the target changes
    }
    Canvas *canvas = view->canvas;
    // Forcing starts the count of passes again, but the background flags stay set, so backgrounds
    // already painted are not painted over.
    if (force && view->progressive) view->progressBudget = view->visibleAtLoad;
    view->drawnThisPass = 0;
    for (int32_t i = 0; i < view->dirty.count(); ++i) {
        const DirtyRect &r = view->dirty[i];
        int32_t x0 = fixedToInt(r.x0), y0 = fixedToInt(r.y0);
        // Right and bottom edges round up to take in partly covered pixels: 10.25 becomes 11.
        int32_t x1 = fixedToInt(wrapAdd(r.x1, kFixedOne - 1));
        int32_t y1 = fixedToInt(wrapAdd(r.y1, kFixedOne - 1));
        canvas->setClip(x0, y0, x1, y1);
        bool paintBackground = true;
        if (view->progressive && i < view->backgroundCount) {
            // Later passes must not clear what earlier ones drew, so each flagged rectangle gets
            // its background once.
            paintBackground = view->backgroundPainted[i] == 0;
            view->backgroundPainted[i] = 1;
        }
        if (paintBackground) {
            if (view->services.background)
                view->services.background(x0, y0, x1, y1, view->services.backgroundUserData);
            else
                canvas->clear(view->background);
        }
    }
    // The loop leaves the clip on the last rectangle; this opens it to the whole viewport again.
    canvas->setClip(canvas->viewportX0(), canvas->viewportY0(), canvas->viewportX1(),
                    canvas->viewportY1());
    if (!view->progressive) return 0;
    // With 250 visible elements and a limit of 100, the budget goes 250, 150, 50, 0: three passes.
    view->progressBudget = view->progressBudget > view->passLimit
                               ? view->progressBudget - view->passLimit
                               : 0;
    if (view->progressBudget > 0) return view->progressBudget;
    view->progressive = false;
    release(view->backgroundPainted);
    view->backgroundPainted = nullptr;
    view->backgroundCount = 0;
    return 0;
}

// Setting tickCount to 0 makes the next tick count as the first, which marks the whole area and
// may start a progressive paint again.
void viewReset(View *view) {
    if (!usable(view)) return;
    view->tickCount = 0;
    view->time = 0;
    view->progressive = false;
}

void viewSetViewport(View *view, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!usable(view)) return;
    view->targetChanged = true;
    view->viewport[0] = intToFixed(x);
    view->viewport[1] = intToFixed(y);
    view->viewport[2] = intToFixed(width);
    view->viewport[3] = intToFixed(height);
    // Only a change of size asks for a relayout here, not a change of position.
    if (view->loadState == kLoaded && (width != view->viewWidth || height != view->viewHeight))
        view->relayout = 1;
    view->viewWidth = width;
    view->viewHeight = height;
    if (view->relayout == 1) {
        view->area = {view->viewport[0], view->viewport[1], view->viewport[2], view->viewport[3]};
    }
}

void viewSetFitToView(View *view, bool fit) {
    if (usable(view)) view->fitToView = fit;
}

void viewSetRotation(View *view, int32_t degrees) {
    if (!usable(view)) return;
    view->rotationAngle = degrees;
    view->relayout = 2;
}

void viewLoadFontFile(View *view, const char16_t *path) {
    (void)view;
    (void)path;
}

// The document's own width applies only when it is positive and fitToView is off: with a root of
// 400 in a view of 240, the result is 400, or 240 when fitted.
int32_t viewCanvasWidth(const View *view) {
    if (!usable(view)) return 0;
    if (view->fitToView || view->rootWidth <= 0) return view->viewWidth;
    return view->rootWidth;
}

int32_t viewCanvasHeight(const View *view) {
    if (!usable(view)) return 0;
    if (view->fitToView || view->rootHeight <= 0) return view->viewHeight;
    return view->rootHeight;
}

int32_t viewDuration(const View *view) {
    if (!usable(view)) return 0;
    return view->indefinite ? -1 : view->duration;
}

int32_t viewTotalSize(const View *view) {
    if (!usable(view)) return 0;
    return view->totalSize > 0x7fffffff ? 0x7fffffff : (int32_t)view->totalSize;
}

// A relayout already pending keeps its value.
void viewRequestRedraw(View *view) {
    if (usable(view) && view->relayout == 0) view->relayout = 1;
}

// Takes whole pixels in the same coordinates as the area, to which the rectangle is then cut.
void viewAddDirtyPixels(View *view, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!usable(view) || width <= 0 || height <= 0) return;
    auto clampFixed = [](int64_t v) -> Fixed {
        // The product is formed in 64 bits and then limited: pixel 70000 would give 2293760000,
        // beyond 32 bits, and becomes INT32_MAX.
        v *= 32768;
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (Fixed)v;
    };
    DirtyRect r = {clampFixed(x), clampFixed(y), clampFixed((int64_t)x + width),
                   clampFixed((int64_t)y + height)};
    view->dirty.add(r, view->area);
}

}  // namespace tessel
