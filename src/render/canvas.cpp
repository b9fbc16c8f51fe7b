/*
 * Forwards path, paint and clip settings to one renderer, and uses a stack of layers to decide
 * which target the drawing reaches and which buffers weight or receive it. The requested clip is
 * kept in device pixels, and the renderer's scaled clip is derived from it again when the clip,
 * the quality or the target changes. Pushing, closing and popping lead to refreshLayers, which
 * works out the whole drawing state from the stack entries, so nothing has to be saved and
 * restored by hand. A refused layer turns drawing off: path commands are then dropped and render
 * returns the reason until a later layer call turns drawing on again.
 */
#include "render/canvas.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "render/layer.h"
#include "render/paint.h"
#include "render/renderer.h"
#include "render/stroke_builder.h"
#include "render/target.h"

namespace tessel {

Canvas *Canvas::create(const TargetBitmap &bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0 || !bitmap.pixels) return nullptr;
    // The far edges are summed in 64 bits because the int32 sum could overflow: x 2147483000 with
    // width 1000 gives 2147484000, above INT32_MAX (2147483647), and is refused.
    int64_t x1 = (int64_t)bitmap.x + bitmap.width, y1 = (int64_t)bitmap.y + bitmap.height;
    if (x1 > INT32_MAX || y1 > INT32_MAX) return nullptr;
    Canvas *c = new Canvas();
    if (!c) return nullptr;
    // Both pointers start at the same object. target_ moves to a colour layer's target later,
    // while frame_ stays and is the one the destructor deletes.
    c->target_ = c->frame_ = new RasterTarget();
    c->clip_ = new ClipRecord();
    c->renderer_ = new Renderer();
    c->stroker_ = createStrokeBuilder();
    c->builder_ = OutlineBuilder::create(c);
    c->solid_ = createSolidPaintDescriptor(0, 0, 0, 0, nullptr);
    if (!c->target_ || !c->clip_ || !c->renderer_ || !c->stroker_ || !c->builder_ || !c->solid_) {
        delete c;
        return nullptr;
    }
    std::memset(c->clip_, 0, sizeof *c->clip_);
    Renderer &r = *c->renderer_;
    r.setClipRecord(c->clip_);
    r.setStrokeBuilder(c->stroker_);
    if (r.init(bitmap.x, (int32_t)x1, bitmap.y, (int32_t)y1) != Status::Ok) {
        delete c;
        return nullptr;
    }
    // The return value only says whether red and blue are swapped; whether the bitmap was accepted
    // shows in bufferSize, tested next.
    r.setSwapRedBlue(c->target_->setTargetBitmap(bitmap, bitmap.x, bitmap.y));
    if (c->target_->bufferSize <= 0) {
        delete c;
        return nullptr;
    }
    c->viewX0_ = bitmap.x;
    c->viewY0_ = bitmap.y;
    c->viewX1_ = (int32_t)x1;
    c->viewY1_ = (int32_t)y1;
    (void)r.setFillRule(kFillNonZero, 1);
    c->setMatrix(nullptr);
    // Comes after the renderer's init because applyClip intersects the request with the renderer's
    // area.
    c->setClip(c->viewX0_, c->viewY0_, c->viewX1_, c->viewY1_);
    return c;
}

void Canvas::destroy(Canvas *canvas) { delete canvas; }

// Layers go first, through dropTop alone: refreshLayers would set up the renderer for drawing that
// no longer happens. target_ is not deleted, since it is either frame_ or part of a colour layer.
Canvas::~Canvas() {
    while (topLayer_ >= 0) dropTop();
    OutlineBuilder::destroy(builder_);
    destroyPaintDescriptor(solid_);
    if (ownsRenderer_) delete renderer_;
    destroyStrokeBuilder(stroker_);
    delete frame_;
    delete clip_;
}

const PaintDescriptor *Canvas::solidDescriptor(uint8_t red, uint8_t green, uint8_t blue,
                                               uint8_t alpha) {
    // The one kept descriptor is overwritten in place, so two solid colours cannot be held at the
    // same time.
    solid_->color[0] = red;
    solid_->color[1] = green;
    solid_->color[2] = blue;
    solid_->color[3] = alpha;
    return solid_;
}

int32_t Canvas::quality() const { return renderer_->quality(); }
bool Canvas::outOfMemory() const { return renderer_->outOfMemory(); }
void Canvas::beginFrame() { renderer_->clearErrors(); }
void Canvas::markOutOfMemory() { renderer_->markOutOfMemory(); }

void Canvas::clear(const uint8_t color[4]) {
    RasterTarget &t = *target_;
    if (clip_->empty || t.bufferSize <= 0) return;
    if (color[3] == 0 && t.format != kPixelFormat32) return;
    uint32_t c0 = color[0], c1 = color[1], c2 = color[2];
    // Swapped up front so that the run is written in the bitmap's own channel order.
    if (renderer_->swapsRedBlue()) std::swap(c0, c2);
    // The target's clip bounds are inclusive, hence the + 1 in the row length and in the run's
    // end: columns 2 to 5 at 4 bytes per pixel make a row of 16 bytes.
    const int32_t x0 = t.clipXMin, x1 = t.clipXMax, y0 = t.clipYMin, y1 = t.clipYMax;
    if (x1 < x0 || y1 < y0) return;
    // One row by doubling copies, then row copies.
    t.setCursor(x0 + t.originX, y0 + t.originY);
    const int64_t first = t.cursorOffset;
    const int64_t rowBytes = (int64_t)(x1 - x0 + 1) * t.bytesPerPixel;
    // The first row must lie wholly inside the buffer, because it is written here and is then the
    // source of every row copy.
    if (first < 0 || first + rowBytes > t.bufferSize) return;
    t.writeOpaqueRun(c0, c1, c2, x0, x1 + 1);
    for (int32_t y = y0 + 1; y <= y1; ++y) {
        int64_t at = first + (int64_t)(y - y0) * t.stride;
        if (at + rowBytes > t.bufferSize) break;
        std::memcpy(t.pixels + at, t.pixels + first, (size_t)rowBytes);
    }
}

void Canvas::setClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    // The request is stored as given, before intersecting, so that applyClip can be run again
    // after a change of quality or target.
    requestX0_ = x0, requestY0_ = y0, requestX1_ = x1, requestY1_ = y1;
    applyClip();
}

void Canvas::applyClip() {
    Renderer &r = *renderer_;
    int32_t x0 = requestX0_ > r.areaX0() ? requestX0_ : r.areaX0();
    int32_t y0 = requestY0_ > r.areaY0() ? requestY0_ : r.areaY0();
    int32_t x1 = requestX1_ < r.areaX1() ? requestX1_ : r.areaX1();
    int32_t y1 = requestY1_ < r.areaY1() ? requestY1_ : r.areaY1();
    ClipRecord &c = *clip_;
    // An empty intersection leaves the target's own clip as it was; the empty flag is what clear
    // tests before it reads that clip.
    if (x0 >= x1 || y0 >= y1) {
        std::memset(&c, 0, sizeof c);
        c.empty = 1;
    } else {
        // Area-relative, at most 32000 pixels: no overflow in Fixed.
        const int32_t shift = r.quality() - 1;
        // A pixel is 32768 units at quality 1, 16384 at 2 and 8192 at 3. With the area starting at
        // 100, x0 = 110 at quality 2 becomes 10 * 32768 >> 1 = 163840.
        c.x0 = ((x0 - r.areaX0()) * 32768) >> shift;
        c.x1 = ((x1 - r.areaX0()) * 32768) >> shift;
        c.y0 = ((y0 - r.areaY0()) * 32768) >> shift;
        c.y1 = ((y1 - r.areaY0()) * 32768) >> shift;
        c.empty = 0;
        // The target takes unscaled pixels with inclusive ends, while the request's ends are
        // exclusive, hence the - 1.
        target_->setTargetClip(x0 - r.areaX0(), x1 - 1 - r.areaX0(), y0 - r.areaY0(),
                               y1 - 1 - r.areaY0());
    }
    (void)r.clipChanged();
}

void Canvas::setQuality(int32_t quality) {
    Renderer &r = *renderer_;
    if (quality < 1 || quality > 3) quality = 1;
    if (quality == r.quality()) return;
    // Must precede applyClip, which reads the new quality for its shift. The matrix is then handed
    // over again from base_, the copy setMatrix keeps.
    r.setQuality(quality);
    applyClip();
    (void)r.setMatrix(&base_);
    (void)r.clipChanged();
}

void Canvas::setMatrix(const Matrix *matrix) {
    current_ = base_ = matrix ? *matrix : kIdentityMatrix;
    // The renderer grows the culling rectangles by the new margins itself;
    // the clip's columns stay.
    (void)renderer_->setMatrix(&base_);
}

void Canvas::setFillRule(int32_t rule, int32_t paintMode, const Point *hitPoint) {
    if (!drawingEnabled_) return;
    Renderer &r = *renderer_;
    // The point is made relative to the renderer's area, like the clip: an area starting at pixel
    // 100 takes 100 << 15 = 3276800 off x. The shift is done unsigned because the area's origin
    // may be negative.
    if (hitPoint)
        r.beginHitTest(wrapSub(hitPoint->x, (Fixed)((uint32_t)r.areaX0() << 15)),
                       wrapSub(hitPoint->y, (Fixed)((uint32_t)r.areaY0() << 15)));
    else
        r.endHitTest();
    (void)r.setFillRule(rule, paintMode);
}

void Canvas::setPaints(const PaintDescriptor *const *descriptors, int32_t count) {
    (void)renderer_->setPaints(descriptors, count);
}

void Canvas::setWindingValues(int32_t first, int32_t second) {
    (void)renderer_->setWindingValues(first, second);
}

void Canvas::setStrokeStyles(const StrokeStyle *const *styles, int32_t count) {
    // A null list and a count of zero or less both become null with 0, so render's test for a
    // count of 0 covers them all.
    if (!styles || count <= 0) {
        styles = nullptr;
        count = 0;
    }
    (void)renderer_->setStrokeStyles(styles, count);
    (void)renderer_->marginsChanged();
}

void Canvas::selectStroke(int32_t index) { (void)renderer_->selectStroke(index); }

void Canvas::moveTo(Fixed x, Fixed y) {
    if (drawingEnabled_) (void)renderer_->moveTo(x, y);
}

void Canvas::lineTo(Fixed x, Fixed y) {
    if (drawingEnabled_) (void)renderer_->lineTo(x, y);
}

void Canvas::quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) {
    if (drawingEnabled_) (void)renderer_->quadTo(cx, cy, x, y);
}

void Canvas::cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) {
    if (drawingEnabled_) (void)renderer_->cubicTo(c1x, c1y, c2x, c2y, x, y);
}

Status Canvas::render() {
    if (!drawingEnabled_) return disabledBy_;
    Renderer &r = *renderer_;
    // The band loop needs a style list; an empty shape list stands for "no
    // strokes" with a single empty slot.
    static const StrokeStyle *const kNoStroke[1] = {nullptr};
    const StrokeStyle *const *saved = r.strokeStyles();
    const int16_t savedCount = r.strokeCount();
    if (savedCount == 0) r.setStrokeList(kNoStroke, 1);
    Status result = r.render(target_);
    // Puts the saved list back with its count of 0, so the placeholder slot does not pass for a
    // real stroke style afterwards.
    if (savedCount == 0) r.setStrokeList(saved, 0);
    return result;
}

int32_t Canvas::hitResult() const { return drawingEnabled_ ? renderer_->hitResult() : 0; }

// ---------------------------------------------------------------------------
// Layers

void Canvas::refreshLayers() {
    // The top-most colour layer takes the drawing; with none on the stack, the host's bitmap does.
    int32_t color = -1;
    for (int32_t i = topLayer_; i >= 0; --i)
        if (layers_[i].kind == kLayerColor) {
            color = i;
            break;
        }
    RasterTarget *t = color >= 0 ? &layers_[color].color->target : frame_;
    const bool moved = t != target_;
    target_ = t;
    // One past the top, so that a closed top layer itself counts as the read mask.
    t->readMask = readMaskBelow(topLayer_ + 1);
    t->writeLayer = nullptr;
    // The first open layer above the colour layer receives the drawing, and its kind doubles as
    // the render mode. With a closed clip at 0 and an open mask at 1, the mask is written,
    // weighted by the clip, in mode kLayerMask.
    int32_t mode = kRenderPaint;
    for (int32_t i = topLayer_; i > color; --i)
        if (!layers_[i].closed) {
            t->writeLayer = layers_[i].buffer;
            mode = layers_[i].kind;
            break;
        }
    renderer_->setRenderMode(mode);
    // Each target holds its own clip, so a newly chosen one needs the current request applied
    // before anything is drawn on it.
    if (moved) applyClip();
}

// Looks strictly below index and stops at a colour layer: masks outside that picture are left out
// while it is drawn and applied once, when it is composed or turned into a mask.
LayerBuffer *Canvas::readMaskBelow(int32_t index) const {
    for (int32_t i = index - 1; i >= 0; --i) {
        if (layers_[i].kind == kLayerColor) return nullptr;
        if (layers_[i].closed) return layers_[i].buffer;
    }
    return nullptr;
}

bool Canvas::clipBox(int32_t box[4]) const {
    const Renderer &r = *renderer_;
    box[0] = requestX0_ > r.areaX0() ? requestX0_ : r.areaX0();
    box[1] = requestY0_ > r.areaY0() ? requestY0_ : r.areaY0();
    box[2] = requestX1_ < r.areaX1() ? requestX1_ : r.areaX1();
    box[3] = requestY1_ < r.areaY1() ? requestY1_ : r.areaY1();
    return box[0] < box[2] && box[1] < box[3];
}

Status Canvas::refuseLayer(Status why) {
    // Only a failed allocation marks the frame as incomplete; reaching the depth limit just turns
    // drawing off.
    if (why == Status::OutOfMemory) renderer_->markOutOfMemory();
    disabledBy_ = why;
    drawingEnabled_ = 0;
    return why;
}

Status Canvas::pushLayer(int32_t kind) {
    if (kind != kLayerClip && kind != kLayerMask && kind != kLayerColor) {
        refreshLayers();
        drawingEnabled_ = 1;
        return Status::Ok;
    }
    // Too deeply nested: refused, and what it was for is not drawn at all.
    if (topLayer_ + 1 >= kMaxLayers) return refuseLayer(Status::LimitReached);
    int32_t box[4];
    // Nothing of the clip is left: an empty layer of one pixel stands for it.
    if (!clipBox(box)) {
        box[0] = renderer_->areaX0(), box[1] = renderer_->areaY0();
        box[2] = box[0] + 1, box[3] = box[1] + 1;
    }
    // Area pixels: relative to the renderer's area.
    const int32_t ax = renderer_->areaX0(), ay = renderer_->areaY0();
    Layer entry = {nullptr, nullptr, 0, kind, 0};
    // Widening the first factor makes the product 64-bit. A clip of 100 by 50 counts 5000 bytes
    // for a clip or mask layer and 20000 for a colour layer.
    const int64_t pixels = ((int64_t)box[2] - box[0]) * (box[3] - box[1]);
    if (kind == kLayerColor) {
        entry.color = createColorLayer(box[0] - ax, box[1] - ay, box[2] - ax, box[3] - ay);
        if (!entry.color) return refuseLayer(Status::OutOfMemory);
        // Recorded before refreshLayers moves target_ to the new layer; composeLayer draws back
        // onto this target.
        entry.color->below = target_;
        entry.bytes = pixels * 4;
    } else {
        entry.buffer = createLayerBuffer(box[0] - ax, box[1] - ay, box[2] - ax, box[3] - ay);
        if (!entry.buffer) return refuseLayer(Status::OutOfMemory);
        entry.bytes = pixels;
    }
    // The stack changes only after the allocation succeeded, so a refused push leaves nothing to
    // pop.
    layers_[++topLayer_] = entry;
    layerBytes_ += entry.bytes;
    if (layerBytes_ > layerBytesPeak_) layerBytesPeak_ = layerBytes_;
    refreshLayers();
    drawingEnabled_ = 1;
    return Status::Ok;
}

// Apart from kLayerNone, kind does not choose the layer; the stack does. The search ends at a
// colour layer, so a layer left open outside it cannot be closed from within.
void Canvas::closeLayer(int32_t kind) {
    if (kind == kLayerNone) return;
    // The layer being drawn: the top-most open one above any colour layer.
    for (int32_t i = topLayer_; i >= 0 && layers_[i].kind != kLayerColor; --i)
        if (!layers_[i].closed) {
            layers_[i].closed = 1;
            break;
        }
    refreshLayers();
    drawingEnabled_ = 1;
}

// Needs a non-empty stack, and leaves target_ and the target's layer pointers as they were, so
// callers that go on drawing must call refreshLayers afterwards.
void Canvas::dropTop() {
    Layer &top = layers_[topLayer_];
    destroyLayerBuffer(top.buffer);
    destroyColorLayer(top.color);
    layerBytes_ -= top.bytes;
    top = {nullptr, nullptr, 0, 0, 0};
    --topLayer_;
}

void Canvas::popLayer() {
    if (topLayer_ < 0) return;
    dropTop();
    refreshLayers();
}

void Canvas::composeLayer(uint32_t opacity, int32_t blendMode) {
    if (topLayer_ < 0 || layers_[topLayer_].kind != kLayerColor) return;
    const ColorLayer &layer = *layers_[topLayer_].color;
    RasterTarget &dest = *layer.below;
    // The clip as it is now, on the target below.
    target_ = &dest;
    // Needed here because target_ already equals the target below when popLayer refreshes, so
    // refreshLayers sees no move and does not apply the clip itself.
    applyClip();
    const BlendMode mode =
        blendMode > 0 && blendMode < kBlendModeCount ? (BlendMode)blendMode : kBlendNormal;
    composeColorLayer(layer, dest, readMaskBelow(topLayer_), opacity, mode,
                      renderer_->swapsRedBlue());
    // Comes last, as it frees the colour layer that the reference above still points to.
    popLayer();
    drawingEnabled_ = 1;
}

Status Canvas::closeColorAsMask() {
    if (topLayer_ < 0 || layers_[topLayer_].kind != kLayerColor) return Status::InvalidArgument;
    Layer &top = layers_[topLayer_];
    const ColorLayer &c = *top.color;
    LayerBuffer *mask = createLayerBuffer(c.left, c.top, c.right, c.bottom);
    if (!mask) {
        // The picture is dropped before drawing is turned off, so after this failure the stack is
        // one entry shorter and the caller has no mask to pop.
        popLayer();
        return refuseLayer(Status::OutOfMemory);
    }
    maskFromColorLayer(c, *mask, readMaskBelow(topLayer_), renderer_->swapsRedBlue());
    const int64_t bytes = (int64_t)mask->size;
    // The colour layer is freed only after its pixels were read. The mask then takes the same
    // slot, already closed, so refreshLayers makes it the read mask at once and the depth stays
    // the same.
    dropTop();
    layers_[++topLayer_] = {mask, nullptr, 1, kLayerMask, bytes};
    layerBytes_ += bytes;
    refreshLayers();
    drawingEnabled_ = 1;
    return Status::Ok;
}

}  // namespace tessel
