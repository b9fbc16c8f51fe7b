// The Canvas: what element code draws through. It binds a Renderer to the
// host's bitmap, keeps the clip rectangle and the stack of clip and mask
// layers, and forwards path commands and paint settings.
//
// Drawing a shape: setClip to its device box, setQuality, setFillRule,
// setMatrix, setStrokeStyles / selectStroke / setPaints / setWindingValues,
// the path in user space, render, then setClip back to the viewport.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "render/edge.h"
#include "render/fixed.h"
#include "render/outline.h"

namespace tessel {

class Renderer;
struct RasterTarget;
struct TargetBitmap;
struct LayerBuffer;
struct ColorLayer;
struct PaintDescriptor;
struct StrokeStyle;
class StrokeBuilder;

enum LayerKind : int32_t {
    kLayerNone = 1,  // push/close with this kind only re-establish the read mask
    kLayerClip = 2,
    kLayerMask = 3,
    kLayerColor = 4,  // an offscreen picture, composed back in one step
};

class Canvas final : public PathSink {
public:
    TESSEL_PLATFORM_ALLOCATED
    static constexpr int32_t kMaxLayers = 30;

    // Null on any failure (allocation, an empty or oversized bitmap).
    static Canvas *create(const TargetBitmap &bitmap);
    static void destroy(Canvas *canvas);

    // Fills the target's clip range with red, green, blue (alpha 0 leaves
    // every format but 4128 untouched; the fill is always opaque).
    void clear(const uint8_t color[4]);
    // Device pixels; x1 and y1 exclusive.
    void setClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    void setQuality(int32_t quality);
    // Null: identity.
    void setMatrix(const Matrix *matrix) override;
    // hitPoint (device pixels, Fixed) switches hit-test mode on; null off.
    void setFillRule(int32_t rule, int32_t paintMode, const Point *hitPoint);
    void setPaints(const PaintDescriptor *const *descriptors, int32_t count);
    void setWindingValues(int32_t first, int32_t second);
    void setStrokeStyles(const StrokeStyle *const *styles, int32_t count);
    void selectStroke(int32_t index) override;

    void moveTo(Fixed x, Fixed y) override;
    void lineTo(Fixed x, Fixed y) override;
    void quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) override;
    void cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) override;

    // Draws what was queued: OutOfMemory when part of it could not be queued
    // or drawn, the push's failure while a layer could not be pushed. In
    // hit-test mode it draws nothing and hitResult answers.
    Status render();
    // After a render in hit-test mode: 1 for a hit.
    int32_t hitResult() const;

    // Layers, over the current clip rectangle (set it to what the element
    // covers first: a layer costs that rectangle only).
    //
    // Clip and mask layers: push a layer of `kind` to draw into, close it to
    // use it as the read mask, pop it when the masked shape is done. Writes
    // into a layer are weighted by the read mask in force, so a layer drawn
    // inside another holds their product.
    //
    // A colour layer (kLayerColor) takes the drawing that follows into an
    // offscreen picture, without the read mask in force; composeLayer puts
    // it back onto what lies below, weighted by that read mask, and frees
    // it; closeColorAsMask turns it into a closed mask layer of its
    // luminance instead; popLayer drops it unseen.
    //
    // A layer that cannot be had (OutOfMemory, or LimitReached past
    // kMaxLayers) pushes nothing and leaves drawing off until the next push
    // or close: the caller draws nothing of what it was for.
    Status pushLayer(int32_t kind);
    void closeLayer(int32_t kind);
    void popLayer();
    // `opacity` 0..255; `blendMode` a BlendMode.
    void composeLayer(uint32_t opacity, int32_t blendMode);
    Status closeColorAsMask();
    // Entries on the stack, and the most layer memory held at once since the
    // canvas was made (bytes).
    int32_t layerDepth() const { return topLayer_ + 1; }
    int64_t layerBytesPeak() const { return layerBytesPeak_; }

    // The builder shapes hand their outlines through, kept for the canvas's
    // life; setMatrix it for each shape.
    OutlineBuilder &shapeBuilder() { return *builder_; }
    // A solid paint descriptor the canvas keeps (no allocation per shape);
    // valid until the next call.
    const PaintDescriptor *solidDescriptor(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
    Renderer &renderer() { return *renderer_; }
    RasterTarget &target() { return *target_; }
    const ClipRecord &clip() const { return *clip_; }
    int32_t quality() const;
    // Whether a drawing allocation failed since the frame began: what was
    // drawn after it is missing.
    bool outOfMemory() const;
    // Starts a frame: a failure of the last one no longer stops drawing.
    void beginFrame();
    // For drawing code whose own allocation failed: the frame is incomplete.
    void markOutOfMemory();
    int32_t drawingEnabled() const { return drawingEnabled_; }
    // The viewport (device pixels) that setClip intersects with.
    int32_t viewportX0() const { return viewX0_; }
    int32_t viewportY0() const { return viewY0_; }
    int32_t viewportX1() const { return viewX1_; }
    int32_t viewportY1() const { return viewY1_; }

    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

private:
    Canvas() = default;
    ~Canvas() override;
    void applyClip();
    // Target, read mask, write layer and render mode from the stack.
    void refreshLayers();
    // The clip rectangle as device pixels; false when it is empty.
    bool clipBox(int32_t box[4]) const;
    Status refuseLayer(Status why);
    void dropTop();
    // The read mask for what lies below entry `index`.
    LayerBuffer *readMaskBelow(int32_t index) const;

    struct Layer {
        LayerBuffer *buffer;
        ColorLayer *color;
        int32_t closed;
        int32_t kind;
        int64_t bytes;
    };
    Layer layers_[kMaxLayers] = {};
    int32_t topLayer_ = -1;
    int64_t layerBytes_ = 0;
    int64_t layerBytesPeak_ = 0;
    RasterTarget *frame_ = nullptr;  // the bitmap's target; target_ may be a layer's
    RasterTarget *target_ = nullptr;
    ClipRecord *clip_ = nullptr;
    int32_t ownsRenderer_ = 1;
    Matrix current_ = kIdentityMatrix;
    Matrix base_ = kIdentityMatrix;
    int32_t viewX0_ = 0, viewY0_ = 0, viewX1_ = 0, viewY1_ = 0;
    int32_t drawingEnabled_ = 1;
    Status disabledBy_ = Status::Ok;  // why drawing is off
    Renderer *renderer_ = nullptr;
    StrokeBuilder *stroker_ = nullptr;
    OutlineBuilder *builder_ = nullptr;
    PaintDescriptor *solid_ = nullptr;
    int32_t requestX0_ = 0, requestY0_ = 0, requestX1_ = 0, requestY1_ = 0;
};

}  // namespace tessel
