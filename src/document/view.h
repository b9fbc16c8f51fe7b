// The View: a loaded document as the player drives it — its size, time,
// dirty rectangles and drawing.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "document/framefill.h"
#include "document/hostservices.h"
#include "model/dirty.h"
#include "model/resource_records.h"
#include "render/fixed.h"

namespace tessel {

struct SharedTables;
struct Engine;
class Element;
class Canvas;
struct FocusNode;

enum LoadState : int32_t { kNotLoaded = 0, kLoadFailed = 1, kLoaded = 2 };

class View {
public:
    TESSEL_PLATFORM_ALLOCATED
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
    Fixed time = 0;  // document time, Fixed seconds
    bool indefinite = true;
    int32_t loadState = kNotLoaded;
    int32_t duration = 0x7fffffff;   // milliseconds
    int32_t remaining = 0x7fffffff;  // milliseconds, -1 when indefinite
    Element *root = nullptr;         // owned
    Engine *engine = nullptr;        // owned
    uint8_t background[4] = {255, 255, 255, 255};
    // Progressive paint: one background flag per dirty rectangle.
    uint8_t *backgroundPainted = nullptr;
    int32_t backgroundCount = 0;
    int32_t progressBudget = 0;
    int32_t visibleAtLoad = 0;
    int32_t tickCount = 0;
    bool targetChanged = true;
    // The frame the canvas was made for: the canvas keeps its memory, format
    // and stride, so any other frame needs a new canvas.
    FrameTarget boundTarget;
    int32_t lastEventResult = 0;
    bool eventRedraw = false;
    int32_t lastLevel = 0;  // the zoom level zoomPan was last built for
    // The focus-list nodes that hold the input focus and that the pointer
    // is over (owned by the engine's focus list; null for none).
    FocusNode *focus = nullptr;
    FocusNode *hover = nullptr;
    // Event sources named before their element is built are bound at the
    // first sample: the focus list is made again once, at the first input.
    bool focusListSettled = false;
    bool rotationSet = false;
    int32_t rotationAngle = 0;
    // The host's view in device pixels; viewWidth and viewHeight are the size
    // the document is laid out in, swapped from it by a quarter or three
    // quarter turn.
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    char *fontFile = nullptr;
    char *fragment = nullptr;
    bool fitToView = false;
    // Off for frames that must be painted whole at once.
    bool progressiveAllowed = true;
    int32_t rootWidth = 0;  // the root's size in pixels, 0 when relative or unknown
    int32_t rootHeight = 0;
    // Why the load failed, as a phrase for people (empty until it fails):
    // room for a parser message, its kind and its line.
    char loadError[320] = {0};
};

// Null for null tables or when memory runs out. The view keeps its own copy
// of the fragment.
View *createView(SharedTables *tables, const char *fragment);
void setHostService(View *view, int32_t id, void *function, void *userData);
// Ok when loaded; otherwise InvalidArgument (no view, path or resource
// functions), NotFound (the file cannot be opened), Io, OutOfMemory, or the
// parser's code for the text (Malformed, LimitReached), and the view is
// marked failed. LimitReached also when the document's geometry passes its
// bounds; loadError then names the bound.
// `size` is the file's size when the caller has just learned it (-1: the
// file is opened here to find it).
Status viewLoad(View *view, const char16_t *path, int64_t size = -1);
// Applies a fragment identifier: "svgView(...)", the id of a view element,
// or the id of an animation to start at `time` (document time). True when
// understood (an empty text too).
bool applyFragment(Element *root, const char *text, Engine *engine, Fixed time = 0);

// Advances to `ms` of playback: non-zero while the document still changes.
int32_t viewTick(View *view, uint32_t ms);
// The same at an exact document time; `ms` is that time in playback
// milliseconds.
int32_t viewTickAt(View *view, Fixed time, uint32_t ms);
// Moves to `time` for a frame that must be complete at once: a progressive
// paint in progress ends and the next render repaints the whole view in one
// pass.
int32_t viewSeek(View *view, Fixed time, uint32_t ms);
// Redraws the dirty rectangles into the target; `pending` (when given)
// receives non-zero while a progressive paint is not complete. OutOfMemory
// when a drawing allocation failed: the frame is incomplete, and the next
// tick repaints the whole view. InvalidArgument without a loaded view or a
// target to draw into.
Status viewRender(View *view, const FrameTarget &target, int32_t force, int32_t *pending = nullptr);
void viewReset(View *view);
// Ends a progressive paint in progress: what it has not drawn yet is drawn
// by the next render (whatever that render's dirty areas name).
void viewEndProgressive(View *view);

void viewSetViewport(View *view, int32_t x, int32_t y, int32_t width, int32_t height);
void viewSetFitToView(View *view, bool fit);
void viewSetRotation(View *view, int32_t degrees);
void viewLoadFontFile(View *view, const char16_t *path);
// Canvas size in pixels (before clipping to the view size).
int32_t viewCanvasWidth(const View *view);
int32_t viewCanvasHeight(const View *view);
// Milliseconds, -1 when indefinite.
// Duration and remaining time from the ends of the top-level elements'
// animations (−1 when any never ends).
void viewComputeDuration(View *view);
int32_t viewDuration(const View *view);
int32_t viewTotalSize(const View *view);
// The next tick redraws the whole view.
void viewRequestRedraw(View *view);
// Marks a rectangle (pixels) dirty.
void viewAddDirtyPixels(View *view, int32_t x, int32_t y, int32_t width, int32_t height);
// True when the picture drawn last went whole into `frame`: the canvas is
// bound to that memory, format, stride and placement, and nothing is left
// to draw or repaint.
bool viewShowsFrame(const View *view, const FrameTarget &frame);

// ---- Zoom, pan and input (document/viewcontrol.cpp) --------------------------

// Zoom levels are powers of two: the picture is scaled by 2^level. Levels
// outside this range are taken as its nearest end.
constexpr int32_t kMinZoomLevel = -8;
constexpr int32_t kMaxZoomLevel = 8;
int32_t clampZoomLevel(int32_t level);
// False when the root's zoomAndPan is "disable".
bool viewZoomAndPanAllowed(const View *view);
// Scales the view to 2^level (a clamped level) about view pixel (x, y): the
// point under it moves to the centre of the canvas. The whole view is drawn
// again at the next tick; a view whose root disables zoom and pan only
// redraws.
void viewZoom(View *view, int64_t x, int64_t y, int32_t level);
// Moves the picture by (dx, dy) view pixels. When `frame` holds the whole
// current picture and nothing animates, the frame's pixels are moved and
// only the strips the move uncovers are drawn at the next tick; otherwise
// the whole view is.
void viewPan(View *view, const FrameTarget &frame, int64_t dx, int64_t dy);

// What a key or pointer event did.
struct InputOutcome {
    bool redraw = false;   // the picture may have changed: draw it now
    int32_t activity = 0;  // milliseconds the events' effects still run
    // An activated link to another document: the reference as the document
    // wrote it (UTF-8, owned by the element, valid while the view lives).
    const char *externalLink = nullptr;
};
// Keys: Tab and the arrows move the focus, Return activates it. False for
// any other key code.
bool viewKey(View *view, int32_t key, InputOutcome &out);
// Pointer events at view pixel (x, y): kPointerMove, kPointerDown, kPointerUp.
enum : int32_t { kPointerMove = 0x200, kPointerDown = 0x201, kPointerUp = 0x202 };
void viewPointer(View *view, int32_t type, int64_t x, int64_t y, InputOutcome &out);
// The focused element's box in view pixels (left, top, right, bottom); false
// when nothing has the focus or its box is empty.
bool viewFocusBox(const View *view, int32_t box[4]);

}  // namespace tessel
