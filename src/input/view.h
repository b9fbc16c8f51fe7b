// The View: a loaded document as the player drives it — its size, time,
// dirty rectangles and drawing.
#pragma once

#include <cstdint>

#include "api/framefill.h"
#include "api/hostservices.h"
#include "render/fixed.h"

namespace tessel {

struct SharedTables;
class Canvas;

// A rectangle x0, y0, x1, y1 in Fixed.
struct DirtyRect {
    Fixed x0, y0, x1, y1;
};

// The rectangles to redraw; never two overlapping ones (touching counts).
class DirtyList {
public:
    ~DirtyList();
    // Clips to `area` (x, y, width, height) and merges; false only when
    // memory ran out (the list is then left as it was).
    bool add(const DirtyRect &r, const DirtyRect &area);
    void clear();
    int32_t count() const { return count_; }
    const DirtyRect &operator[](int32_t i) const { return rects_[i]; }

private:
    DirtyRect *rects_ = nullptr;
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

enum LoadState : int32_t { kNotLoaded = 0, kLoadFailed = 1, kLoaded = 2 };

class View {
public:
    View() = default;
    virtual ~View();
    View(const View &) = delete;
    View &operator=(const View &) = delete;

    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    Fixed viewport[4] = {0, 0, 0, 0};  // x, y, width, height
    int32_t zoomShift = 0;
    Matrix zoomPan = kIdentityMatrix;
    Matrix rotation = kIdentityMatrix;
    Matrix viewMatrix = kIdentityMatrix;
    int32_t relayout = 0;
    Fixed time = 0;              // document time, Fixed seconds
    bool indefinite = true;
    int32_t loadState = kNotLoaded;
    int32_t duration = 0x7fffffff;   // milliseconds
    int32_t remaining = 0x7fffffff;  // milliseconds
    uint8_t background[4] = {255, 255, 255, 255};
    int32_t tickCount = 0;
    bool targetChanged = true;
    bool fitToView = false;
    int32_t rotationAngle = 0;
    char *fontFile = nullptr;
    char *fragment = nullptr;
    int64_t totalSize = 0;
    int32_t rootWidth = 0;   // the root's size in pixels, 0 when unknown
    int32_t rootHeight = 0;
    SharedTables *tables = nullptr;
    HostServices services;
    DirtyList dirty;
    DirtyRect area = {0, 0, intToFixed(240), intToFixed(268)};
    Canvas *canvas = nullptr;
    // Progressive paint: on while a large document is painted over several
    // passes; one background flag per dirty rectangle.
    bool progressive = false;
    bool progressiveAllowed = true;
    uint8_t *backgroundPainted = nullptr;
    int32_t backgroundCount = 0;
    int32_t progressBudget = 0;
    int32_t visibleAtLoad = 0;
    int32_t drawnThisPass = 0;
    int32_t passLimit = 100;
};

// Null for null tables or when memory runs out. The view keeps its own copy
// of the fragment.
View *createView(SharedTables *tables, const char *fragment);
void setHostService(View *view, int32_t id, void *function, void *userData);
// 1 loaded, 0 failed.
int32_t viewLoad(View *view, const char16_t *path);

// Advances to `ms` of playback: non-zero while the document still changes.
int32_t viewTick(View *view, uint32_t ms);
// Redraws the dirty rectangles into the target: non-zero while a
// progressive paint is not complete.
int32_t viewRender(View *view, const FrameTarget &target, int32_t force);
void viewReset(View *view);

void viewSetViewport(View *view, int32_t x, int32_t y, int32_t width, int32_t height);
void viewSetFitToView(View *view, bool fit);
void viewSetRotation(View *view, int32_t degrees);
void viewLoadFontFile(View *view, const char16_t *path);
// Canvas size in pixels (before clipping to the view size).
int32_t viewCanvasWidth(const View *view);
int32_t viewCanvasHeight(const View *view);
// Milliseconds, -1 when indefinite.
int32_t viewDuration(const View *view);
int32_t viewTotalSize(const View *view);
// The next tick redraws the whole view.
void viewRequestRedraw(View *view);
// Marks a rectangle (pixels) dirty.
void viewAddDirtyPixels(View *view, int32_t x, int32_t y, int32_t width, int32_t height);

}  // namespace tessel
