// Zoom, pan and user input of a View: the zoom-and-pan matrix, scrolling the
// frame for pans, focus moves along the engine's focus list, pointer hits,
// the events they send to elements, and link activation.
#include <cstring>

#include "document/view.h"
#include "anim/events.h"
#include "model/clipmask.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/structure.h"
#include "render/canvas.h"

namespace tessel {

namespace {

bool loaded(const View *v) {
    return v != nullptr && v->engine != nullptr && v->loadState == kLoaded && v->root != nullptr;
}

Fixed saturateFixed(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (Fixed)v;
}

// Pixel positions and offsets from the host, as Fixed: whole pixels within
// the range a Fixed device coordinate can hold.
Fixed pixelToFixed(int64_t p) {
    constexpr int64_t kLimit = 65535;
    return intToFixed((int32_t)(p > kLimit ? kLimit : p < -kLimit ? -kLimit : p));
}

void updateViewMatrix(View *v) { multiply(v->rotation, v->zoomPan, v->viewMatrix); }

// The full repaint at the next tick (relayout 1 unless a stronger reason is
// pending).
// A progressive paint in progress ends: the host asked for the new view now,
// in one pass.
void repaintLater(View *v) {
    viewEndProgressive(v);
    if (v->relayout == 0 || v->relayout == 3) v->relayout = 1;
}

}  // namespace

int32_t clampZoomLevel(int32_t level) {
    return level < kMinZoomLevel ? kMinZoomLevel : level > kMaxZoomLevel ? kMaxZoomLevel : level;
}

bool viewZoomAndPanAllowed(const View *view) {
    const SvgElement *svg = loaded(view) ? asSvg(view->root) : nullptr;
    return svg == nullptr || svg->zoomAndPan != kZoomDisable;
}

void viewZoom(View *v, int64_t x, int64_t y, int32_t level) {
    if (!loaded(v)) return;
    level = clampZoomLevel(level);
    if (!viewZoomAndPanAllowed(v)) {
        repaintLater(v);
        return;
    }
    const int32_t previous = v->lastLevel;
    v->zoomShift = level;
    const Fixed scale = level >= 0 ? kFixedOne << level : kFixedOne >> -level;
    const int32_t d = level > previous ? level - previous : previous - level;
    // The canvas the frame shows (the view's size with fitToView).
    int32_t cw = viewCanvasWidth(v), ch = viewCanvasHeight(v);
    if (v->displayWidth > 0 && cw > v->displayWidth) cw = v->displayWidth;
    if (v->displayHeight > 0 && ch > v->displayHeight) ch = v->displayHeight;
    // The point under the pointer, relative to the old translation, scaled
    // by the change of level, lands on the canvas centre.
    auto centred = [&](int32_t side, int64_t pointer, Fixed old) {
        int64_t offset = (int64_t)pixelToFixed(pointer) - old;
        offset = level > previous ? offset * ((int64_t)1 << d) : offset >> d;
        return saturateFixed((int64_t)side * (kFixedOne / 2) - offset);
    };
    const Fixed e = centred(cw, x, v->zoomPan.e);
    const Fixed f = centred(ch, y, v->zoomPan.f);
    v->zoomPan = {scale, 0, e, 0, scale, f};
    v->lastLevel = level;
    updateViewMatrix(v);
    viewEndProgressive(v);
    v->relayout = 2;
}

void viewPan(View *v, const FrameTarget &frame, int64_t dx, int64_t dy) {
    if (!loaded(v) || (dx == 0 && dy == 0)) return;
    if (!viewZoomAndPanAllowed(v)) {
        repaintLater(v);
        return;
    }
    // Whether the frame holds the whole current picture, asked before the
    // matrix moves.
    const bool current =
        viewShowsFrame(v, frame) && !v->eventRedraw && !(v->indefinite || v->remaining > 0);
    const Fixed e = saturateFixed((int64_t)v->zoomPan.e + pixelToFixed(dx));
    const Fixed f = saturateFixed((int64_t)v->zoomPan.f + pixelToFixed(dy));
    // A translation that saturated moved by something else than asked.
    const int64_t movedX = ((int64_t)e - v->zoomPan.e) >> 15;
    const int64_t movedY = ((int64_t)f - v->zoomPan.f) >> 15;
    const bool exact =
        (((int64_t)e - v->zoomPan.e) & 0x7fff) == 0 && (((int64_t)f - v->zoomPan.f) & 0x7fff) == 0;
    v->zoomPan.e = e;
    v->zoomPan.f = f;
    updateViewMatrix(v);
    if (movedX == 0 && movedY == 0 && exact) return;
    if (!current || !exact) {
        repaintLater(v);
        return;
    }
    // The part of the drawing area the frame holds, in frame pixels.
    const DirtyRect &a = v->engine->deviceArea;
    const int64_t ax0 = fixedToInt(a.x0), ay0 = fixedToInt(a.y0);
    const int64_t ax1 = ax0 + fixedToInt(a.x1), ay1 = ay0 + fixedToInt(a.y1);
    const int64_t x0 = ax0 > frame.x ? ax0 : frame.x, y0 = ay0 > frame.y ? ay0 : frame.y;
    const int64_t x1 = ax1 < (int64_t)frame.x + frame.width ? ax1 : (int64_t)frame.x + frame.width;
    const int64_t y1 =
        ay1 < (int64_t)frame.y + frame.height ? ay1 : (int64_t)frame.y + frame.height;
    if (x0 >= x1 || y0 >= y1 ||
        !scrollRect(frame, (int32_t)(x0 - frame.x), (int32_t)(y0 - frame.y),
                    (int32_t)(x1 - frame.x), (int32_t)(y1 - frame.y), (int32_t)movedX,
                    (int32_t)movedY)) {
        // A move as large as the frame or larger keeps nothing.
        repaintLater(v);
        return;
    }
    // Only the uncovered strips are drawn: a band of columns and one of rows.
    Engine *engine = v->engine;
    engine->dirtyRects.clear();
    // The band of rows leaves out the columns the other band covers.
    const int32_t w = (int32_t)(x1 - x0), h = (int32_t)(y1 - y0);
    const int32_t mx = (int32_t)movedX, my = (int32_t)movedY;
    const int32_t rowsX = mx > 0 ? (int32_t)x0 + mx : (int32_t)x0;
    const int32_t rowsW = w - (mx < 0 ? -mx : mx);
    if (mx > 0) viewAddDirtyPixels(v, (int32_t)x0, (int32_t)y0, mx, h);
    if (mx < 0) viewAddDirtyPixels(v, (int32_t)x1 + mx, (int32_t)y0, -mx, h);
    if (my > 0) viewAddDirtyPixels(v, rowsX, (int32_t)y0, rowsW, my);
    if (my < 0) viewAddDirtyPixels(v, rowsX, (int32_t)y1 + my, rowsW, -my);
    v->relayout = 3;
}

// ---- Events ------------------------------------------------------------------------

namespace {

enum EventCode : int32_t {
    kFocusIn = 1,
    kFocusOut = 2,
    kActivate = 3,
    kClick = 4,
    kMouseDown = 5,
    kMouseUp = 6,
    kMouseOver = 7,
    kMouseMove = 8,
    kMouseOut = 9,
};

// Hands an event to the timing of the animations waiting for it on the
// element and on everything inside it (an event on a link reaches the shapes
// it is made of); the count of values that took it, -1 when memory ran out.
int32_t deliverInside(View *v, Element *e, int32_t code) {
    int32_t taken = deliverEvent(v->engine, e, code, v->time);
    if (taken < 0) return taken;
    if (ContainerElement *c = asContainer(e))
        for (Element *child = c->firstChild; child != nullptr; child = child->next) {
            int32_t t = deliverInside(v, child, code);
            if (t < 0) return t;
            taken += t;
        }
    return taken;
}

// One event to a focus-list node. When an animation took it the picture may
// change: the view samples and redraws, and the host keeps ticking.
void dispatch(View *v, FocusNode *node, int32_t code, InputOutcome &out) {
    if (node == nullptr || node->element == nullptr) return;
    node->state = code;
    if (deliverInside(v, node->element, code) == 0) return;
    v->lastEventResult = 1;
    v->eventRedraw = true;
    out.redraw = true;
    if (out.activity < 1) out.activity = 1;
}

// Moves the focus, sending focusout to the node it leaves and focusin to the
// one it reaches (also when that is the same node again).
void moveFocus(View *v, FocusNode *to, InputOutcome &out) {
    if (to == nullptr) return;
    dispatch(v, v->focus, kFocusOut, out);
    v->focus = to;
    v->engine->focusList.current = to;
    dispatch(v, to, kFocusIn, out);
}

// The last node of the focus list (the one drawn on top) whose element
// holds the point; null for none.
FocusNode *hitNode(View *v, int64_t x, int64_t y) {
    Engine *e = v->engine;
    if (e->canvas == nullptr) return nullptr;  // nothing drawn yet
    // View pixels to device coordinates: the view's origin added.
    const Fixed px = saturateFixed((int64_t)pixelToFixed(x) + v->viewport[0] + kFixedOne / 2);
    const Fixed py = saturateFixed((int64_t)pixelToFixed(y) + v->viewport[1] + kFixedOne / 2);
    const DirtyRect savedClip = e->clipRect;
    e->clipRect = {0, 0, 0, 0};  // the whole plane
    FocusNode *hit = nullptr;
    // Clip paths on the element and around it limit where it is hit.
    for (FocusNode *n = e->focusList.tail; n != nullptr && hit == nullptr; n = n->prev)
        if (n->element != nullptr && hitThroughClip(n->element, px, py, n->element->ctm, e) &&
            ancestorClipsHold(v->root, n->element, px, py, e))
            hit = n;
    e->clipRect = savedClip;
    return hit;
}

// The pointer is over `node` now: mouseout and mouseover when that changed.
void hoverTo(View *v, FocusNode *node, InputOutcome &out) {
    if (node == v->hover) return;
    dispatch(v, v->hover, kMouseOut, out);
    v->hover = node;
    dispatch(v, node, kMouseOver, out);
}

// Follows the focused element's link, then sends it activate and click
// (unless the link leaves the document).
void activate(View *v, InputOutcome &out) {
    FocusNode *node = v->focus;
    if (node == nullptr || node->element == nullptr) return;
    TitleDesc td = {nullptr, nullptr, nullptr};
    node->element->titleAndDesc(4, td);
    const LinkRecord *link = static_cast<const LinkRecord *>(td.link);
    const char *href = link != nullptr ? link->href : nullptr;
    if (href != nullptr && href[0] != 0) {
        if (href[0] != '#') {
            out.externalLink = href;
            return;
        }
        if (applyFragment(v->root, href + 1, v->engine, v->time)) {
            v->relayout = 1;
            out.redraw = true;
        }
    }
    dispatch(v, node, kActivate, out);
    dispatch(v, node, kClick, out);
}

}  // namespace

namespace {
void settleFocusList(View *v) {
    if (v->focusListSettled) return;
    v->focusListSettled = true;
    Engine *e = v->engine;
    if (!e->hasEventTiming || v->focus != nullptr || v->hover != nullptr) return;
    clearFocusList(e);
    for (Element *el = e->first; el != nullptr; el = el->next) el->registerEventSource(e);
    e->focusList.current = e->focusList.head;
}
}  // namespace

bool viewKey(View *v, int32_t key, InputOutcome &out) {
    enum : int32_t { kTab = 9, kReturn = 13, kLeft = 37, kUp = 38, kRight = 39, kDown = 40 };
    if (key != kTab && key != kReturn && (key < kLeft || key > kDown)) return false;
    if (!loaded(v)) return true;
    settleFocusList(v);
    const FocusList &list = v->engine->focusList;
    if (key == kReturn) {
        activate(v, out);
        return true;
    }
    // Along the list, wrapping at its ends; the first move reaches its head
    // (forwards) or its tail (backwards).
    const bool back = key == kLeft || key == kUp;
    FocusNode *to;
    if (v->focus == nullptr)
        to = back ? list.tail : list.head;
    else if (back)
        to = v->focus->prev != nullptr ? v->focus->prev : list.tail;
    else
        to = v->focus->next != nullptr ? v->focus->next : list.head;
    moveFocus(v, to, out);
    return true;
}

void viewPointer(View *v, int32_t type, int64_t x, int64_t y, InputOutcome &out) {
    if (!loaded(v)) return;
    settleFocusList(v);
    FocusNode *hit = hitNode(v, x, y);
    hoverTo(v, hit, out);
    if (hit == nullptr) return;
    switch (type) {
        case kPointerMove: dispatch(v, hit, kMouseMove, out); break;
        case kPointerDown:
            if (hit != v->focus) moveFocus(v, hit, out);
            dispatch(v, hit, kMouseDown, out);
            break;
        case kPointerUp:
            if (hit != v->focus) moveFocus(v, hit, out);
            dispatch(v, hit, kMouseUp, out);
            activate(v, out);
            break;
        default: break;
    }
}

namespace {
// The device box of an element and everything under it.
void unionDeviceBox(const Element *e, BoundingBox &box, bool &any) {
    if (e->properties.display == 0) return;
    if (e->isContainer()) {
        for (const Element *c = static_cast<const ContainerElement *>(e)->firstChild; c;
             c = c->next)
            unionDeviceBox(c, box, any);
        return;
    }
    if (e->bbox.x1 <= e->bbox.x0 && e->bbox.y1 <= e->bbox.y0) return;
    BoundingBox b = mapBox(e->bbox, e->ctm);
    if (!any) {
        box = b;
        any = true;
        return;
    }
    if (b.x0 < box.x0) box.x0 = b.x0;
    if (b.y0 < box.y0) box.y0 = b.y0;
    if (b.x1 > box.x1) box.x1 = b.x1;
    if (b.y1 > box.y1) box.y1 = b.y1;
}
}  // namespace

bool viewFocusBox(const View *v, int32_t box[4]) {
    if (!loaded(v) || v->focus == nullptr || v->focus->element == nullptr) return false;
    BoundingBox b = {0, 0, 0, 0};
    bool any = false;
    unionDeviceBox(v->focus->element, b, any);
    if (!any) return false;
    // Back to view pixels, the partly covered ones included.
    const int64_t ox = v->viewport[0], oy = v->viewport[1];
    box[0] = (int32_t)(((int64_t)b.x0 - ox) >> 15);
    box[1] = (int32_t)(((int64_t)b.y0 - oy) >> 15);
    box[2] = (int32_t)(((int64_t)b.x1 - ox + kFixedOne - 1) >> 15);
    box[3] = (int32_t)(((int64_t)b.y1 - oy + kFixedOne - 1) >> 15);
    return box[2] > box[0] && box[3] > box[1];
}

}  // namespace tessel
