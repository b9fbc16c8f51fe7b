// The Renderer's settings and user-space path commands: transforms with the
// quality scale folded in, stroke margins and culling rectangles, paints and
// winding values, stroke layers, and the table set-up of init.
#include "render/renderer.h"

#include <cstring>
#include <new>
#include <utility>

#include "platform/platform.h"
#include "render/curve_cut.h"
#include "render/paint.h"
#include "render/resolve.h"
#include "render/target.h"

namespace tessel {

namespace {

// Largest area side: stroke column ranges are 16-bit.
constexpr int32_t kMaxAreaSide = 32000;

// Saturates at the Fixed limits instead of wrapping, so an extreme margin or clip side gives a
// very large rectangle rather than an inverted one.
inline Fixed clamp64(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (Fixed)v;
}

// The block is only zero-filled and no constructor runs, so T must be a type for which all-zero
// bytes are a valid value; here it holds arrays of Paint pointers, all null at first. Null when
// memory runs out. The callers cap count before they call.
template <typename T>
T *allocZeroed(size_t count) {
    void *p = allocate(count * sizeof(T));
    if (p) std::memset(p, 0, count * sizeof(T));
    return static_cast<T *>(p);
}

}  // namespace

// ---------------------------------------------------------------------------
// RendererBase: the defaults

namespace {
// Unit normals for 256 slopes between 0 and 1, scaled by 32768 because the 2^30 sits under the
// root. For i = 192 the slope is 3/4 and n = 102400, so sin is 19660 (0.6) and cos is 26214 (0.8).
// Entry 0 is sin 0 and cos 32768.
struct NormalTables {
    int32_t sin[256];
    int32_t cos[256];
    NormalTables() {
        // sin and cos of atan(i / 256): floor(sqrt(2^30 i^2 / n)) with n = i^2 + 65536.
        for (int32_t i = 0; i < 256; ++i) {
            // The products stay below 2^47, so multiplying before dividing keeps the precision
            // without overflow.
            uint64_t n = (uint64_t)i * i + 65536;
            sin[i] = (int32_t)floorSqrt(((uint64_t)1 << 30) * (uint64_t)i * i / n);
            cos[i] = (int32_t)floorSqrt(((uint64_t)1 << 30) * 65536 / n);
        }
    }
};
}  // namespace

// The function-local static is built by the first Renderer, and C++ makes that initialisation
// happen once even with several threads. Each object then copies the tables into its own members.
RendererBase::RendererBase() {
    // Computed once: 512 square roots cost as much as drawing a small document.
    static const NormalTables tables;
    static_assert(sizeof normalSin_ == sizeof tables.sin, "same table sizes");
    std::memcpy(normalSin_, tables.sin, sizeof normalSin_);
    std::memcpy(normalCos_, tables.cos, sizeof normalCos_);
}

RendererBase::~RendererBase() { release(strokeLinear_); }

// The base class can neither set up an area nor render, so init and render report Unsupported,
// while the other commands below accept their input and mostly ignore it. A derived class
// overrides what it supports.
Status RendererBase::init(int32_t, int32_t, int32_t, int32_t) { return Status::Unsupported; }

// A rule other than kFillEvenOdd is stored as non-zero, so later code sees just two values; the
// mode is stored as given.
Status RendererBase::setFillRule(int32_t rule, int32_t mode) {
    fillRule_ = rule == kFillEvenOdd ? kFillEvenOdd : kFillNonZero;
    paintMode_ = mode;
    return Status::Ok;
}

Status RendererBase::render(RasterTarget *) { return Status::Unsupported; }

Status RendererBase::setMatrix(const Matrix *m) {
    storeTransform(m);
    return Status::Ok;
}

Status RendererBase::setPaints(const PaintDescriptor *const *, int32_t) { return Status::Ok; }
Status RendererBase::setWindingValues(int32_t, int32_t) { return Status::Ok; }
Status RendererBase::setStrokeStyles(const StrokeStyle *const *, int32_t) { return Status::Ok; }
Status RendererBase::selectStroke(int32_t) { return Status::Ok; }
Status RendererBase::clipChanged() { return Status::Ok; }
Status RendererBase::marginsChanged() { return Status::Ok; }
Status RendererBase::moveTo(Fixed, Fixed) { return Status::Ok; }
Status RendererBase::lineTo(Fixed, Fixed) { return Status::Ok; }
Status RendererBase::quadTo(Fixed, Fixed, Fixed, Fixed) { return Status::Ok; }
Status RendererBase::cubicTo(Fixed, Fixed, Fixed, Fixed, Fixed, Fixed) { return Status::Ok; }
Status RendererBase::deviceQuadTo(Fixed, Fixed, Fixed, Fixed) { return Status::Ok; }
Status RendererBase::deviceCubicTo(Fixed, Fixed, Fixed, Fixed, Fixed, Fixed) { return Status::Ok; }
Status RendererBase::deviceLineTo(Fixed, Fixed) { return Status::Ok; }

// Moves the current point without queueing an edge. The user-space commands rely on this when a
// segment has nothing to fill or stroke.
Status RendererBase::deviceMoveTo(Fixed x, Fixed y) {
    currentX_ = x;
    currentY_ = y;
    return Status::Ok;
}

// Keeps two forms of the matrix: transformStorage_ with the quality scale folded in, for mapping
// points, and strokeLinear_ without the translation, for the stroker. Either pointer is null when
// its matrix is the identity, so users must test it before reading.
void RendererBase::storeTransform(const Matrix *m) {
    Matrix t = m ? *m : kIdentityMatrix;
    const int32_t shift = quality_ - 1;
    // Each quality level above 1 halves the matrix, translation included. At quality 3 a scale of
    // 32768 (1.0) becomes 8192, so even an identity input then gives a non-null transform_.
    // wideDevicePoint shifts the area origin by the same amount to match.
    if (shift > 0) {
        t.a >>= shift, t.b >>= shift, t.c >>= shift;
        t.d >>= shift, t.e >>= shift, t.f >>= shift;
    }
    transformStorage_ = t;
    transform_ = isIdentity(t) ? nullptr : &transformStorage_;
    Matrix linear = t;
    linear.e = linear.f = 0;
    if (isIdentity(linear)) {
        release(strokeLinear_);
        strokeLinear_ = nullptr;
        return;
    }
    // The block is kept from call to call and allocated only when missing. After a failed
    // allocation the pointer is null just as for an identity, and only the kOutOfMemory flag tells
    // the two apart.
    if (!strokeLinear_) strokeLinear_ = static_cast<Matrix *>(allocate(sizeof(Matrix)));
    if (!strokeLinear_) {
        errorFlags_ |= kOutOfMemory;
        return;
    }
    // The stroker inverts it itself, and only when it strokes.
    *strokeLinear_ = linear;
}

// ---------------------------------------------------------------------------
// Renderer: construction and tables

Renderer::Renderer() {}

// freePaints compares each slot with sparePaint_ to avoid deleting it, so it has to run while both
// the array and the spare exist; the spare is then deleted exactly once.
Renderer::~Renderer() {
    edges_.releaseQueued();
    freeTables();
    freePaints();
    release(paints_);
    delete sparePaint_;
    freeStrokePaints();
}

void Renderer::freeTables() {
    edges_.freeTables();
    band_.freeTables();
}

// The area is half-open: x1 and y1 are one past the last column and row. The old tables go first,
// so a refused size leaves the Renderer without tables, though its area fields still hold the
// earlier values.
Status Renderer::init(int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
    edges_.releaseQueued();
    freeTables();
    // Taken in 64 bits because the difference of two int32_t values can overflow, which would let
    // a huge area pass the size test.
    int64_t w = (int64_t)x1 - x0, h = (int64_t)y1 - y0;
    if (w <= 0 || h <= 0 || w > kMaxAreaSide || h > kMaxAreaSide) return Status::InvalidArgument;
    areaX0_ = x0, areaX1_ = x1, areaY0_ = y0, areaY1_ = y1;
    columns_ = (int32_t)w;
    rows_ = (int32_t)h;
    // Both tables are attempted before the test, and if either fails both are freed, so the
    // Renderer never keeps just one of them.
    const bool edgesReady = edges_.init(columns_, rows_);
    const bool bandsReady = band_.init(columns_, rows_);
    if (!edgesReady || !bandsReady) {
        freeTables();
        errorFlags_ |= kOutOfMemory;
        return Status::OutOfMemory;
    }
    return Status::Ok;
}

// The choice depends on quality, fill rule and paint mode. render calls this again right before
// the band loop, so the resolvers match the values in force at that moment.
void Renderer::installResolvers() {
    rowResolver_ = selectRowResolver(quality_, fillRule_, paintMode_);
    strokeRowResolver_ = selectStrokeRowResolver(quality_);
    paintSelector_ = selectPaintSelector(fillRule_, paintMode_);
}

Status Renderer::setFillRule(int32_t rule, int32_t mode) {
    (void)RendererBase::setFillRule(rule, mode);
    installResolvers();
    // While a hit test is active render drops the edges and draws nothing, so setting a fill rule
    // for a new shape ends it and computes the margins afresh.
    if (hit_.active()) {
        hit_.reset();
        updateMargins();
    }
    return Status::Ok;
}

// ---------------------------------------------------------------------------
// Transform, margins and clip

Status Renderer::setMatrix(const Matrix *m) {
    // The open subpath is finished first, since its segments were added under the old matrix.
    // currentUser_ and wide_ are not remapped, so a path that goes on without a moveTo starts from
    // the device point the old matrix gave.
    if (strokeBuilder_ && stroking_) strokeBuilder_->subpathEnding(*this);
    // The matrix without the quality scale, which paintContext hands to the paints; storeTransform
    // keeps the scaled one for points.
    deviceMatrix_ = m ? *m : kIdentityMatrix;
    storeTransform(m);
    updateMargins();
    return errorStatus();
}

Status Renderer::marginsChanged() {
    updateMargins();
    return Status::Ok;
}

// Turns the user-space strokeMargin_ into device margins, then derives the two clip rectangles
// from them. It must run again whenever the transform, the stroke margin or the clip changes.
void Renderer::updateMargins() {
    Fixed mx = strokeMargin_, my = strokeMargin_;
    if (transform_ && strokeMargin_ > 0) {
        // The margins are the sides of the mapped square's bounding box. A 45 degree rotation (a =
        // b = d = 23170, c = -23170) with a margin of 32768 gives xs 0, 23170, -23170, 0, so mx is
        // 46340: the square's diagonal. The translation plays no part.
        const Matrix &t = *transform_;
        // Width and height of the square (0, 0)-(m, m) after the linear map.
        int64_t xs[4] = {0, fixedMul(t.a, strokeMargin_), fixedMul(t.c, strokeMargin_),
                         (int64_t)fixedMul(t.a, strokeMargin_) + fixedMul(t.c, strokeMargin_)};
        int64_t ys[4] = {0, fixedMul(t.b, strokeMargin_), fixedMul(t.d, strokeMargin_),
                         (int64_t)fixedMul(t.b, strokeMargin_) + fixedMul(t.d, strokeMargin_)};
        int64_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int i = 1; i < 4; ++i) {
            if (xs[i] < x0) x0 = xs[i];
            if (xs[i] > x1) x1 = xs[i];
            if (ys[i] < y0) y0 = ys[i];
            if (ys[i] > y1) y1 = ys[i];
        }
        mx = clamp64(x1 - x0);
        my = clamp64(y1 - y0);
    }
    marginX_ = mx;
    marginY_ = my;
    if (!clipRecord_) return;
    ClipRecord &c = *clipRecord_;
    // cullRect is the clip grown by the margin: a segment beyond it cannot touch the clip even
    // with its stroke. innerRect is the clip shrunk by it: a point inside has its whole stroke
    // within the clip.
    c.cullRect = {c.x0, c.y0, c.x1, c.y1};
    c.innerRect = c.cullRect;
    if (mx > 0) {
        c.cullRect.x0 = clamp64((int64_t)c.x0 - mx);
        c.cullRect.x1 = clamp64((int64_t)c.x1 + mx);
        // innerRect may come out inverted when the clip is narrower than two margins. A clip of
        // 0..100 with mx 60 gives 60..40, which no x satisfies, so every subpath then counts as
        // reaching outside.
        c.innerRect.x0 = clamp64((int64_t)c.x0 + mx);
        c.innerRect.x1 = clamp64((int64_t)c.x1 - mx);
    }
    if (my > 0) {
        c.cullRect.y0 = clamp64((int64_t)c.y0 - my);
        c.cullRect.y1 = clamp64((int64_t)c.y1 + my);
        c.innerRect.y0 = clamp64((int64_t)c.y0 + my);
        c.innerRect.y1 = clamp64((int64_t)c.y1 - my);
    }
}

Status Renderer::clipChanged() {
    updateMargins();
    if (!clipRecord_) return Status::Ok;
    clipFirstColumn_ = clipRecord_->x0 >> 15;
    clipLastColumn_ = clipRecord_->x1 >> 15;
    // The start is raised to 0 and the end lowered to columns_; an end that falls before the start
    // is then moved onto it, so the range can be empty but never negative.
    if (clipFirstColumn_ < 0) clipFirstColumn_ = 0;
    if (clipLastColumn_ > columns_) clipLastColumn_ = columns_;
    if (clipLastColumn_ < clipFirstColumn_) clipLastColumn_ = clipFirstColumn_;
    return Status::Ok;
}

// ---------------------------------------------------------------------------
// Paints, winding values and stroke styles

PaintContext Renderer::paintContext() const {
    PaintContext ctx;
    ctx.deviceMatrix = deviceMatrix_;
    ctx.areaX0 = areaX0_;
    ctx.areaY0 = areaY0_;
    ctx.renderMode = renderMode_;
    ctx.swapRedBlue = swapRedBlue_ != 0;
    return ctx;
}

// The array and the spare stay for the next shape.
void Renderer::freePaints() {
    // The spare may sit in one of the slots and must survive. Slots are nulled because setPaints
    // reuses the array without clearing it, and slot 0, which it never writes, has to stay null.
    for (int32_t i = 0; i < paintCount_; ++i) {
        if (paints_[i] != sparePaint_) delete paints_[i];
        paints_[i] = nullptr;
    }
    paintCount_ = 0;
    solidFill_ = false;
}

// Builds one Paint per winding value, so the index in paints_ is the winding number. The returned
// status also reflects error flags raised by earlier calls, not only by this one.
Status Renderer::setPaints(const PaintDescriptor *const *descriptors, int32_t count) {
    freePaints();
    if (count <= 0) return Status::Ok;
    // Winding values are stored as uint16_t, so the last slot, 65534 at most, has to fit one.
    if (count > 0xffff) count = 0xffff;
    if (count > paintCapacity_) {
        // The new array is obtained before the old one is released. On failure the old array and
        // its capacity remain for a later call, with paintCount_ already 0.
        Paint **grown = allocZeroed<Paint *>((size_t)count);
        if (!grown) {
            errorFlags_ |= kOutOfMemory;
            return Status::OutOfMemory;
        }
        release(paints_);
        paints_ = grown;
        paintCapacity_ = count;
    }
    paintCount_ = count;
    const PaintContext ctx = paintContext();
    // Slot 0 belongs to winding 0, which nothing paints.
    bool spareFree = true;
    for (int32_t i = 1; i < count; ++i) {
        const PaintDescriptor *d = descriptors ? descriptors[i] : nullptr;
        // There is one spare, so only the first solid descriptor gets it and further ones are
        // allocated by makePaint. Clip-layer mode is left out because makePaint returns a
        // CoverPaint there, whatever the descriptor. If the spare cannot be made, the slot falls
        // through to makePaint.
        if (spareFree && d && d->kind == kPaintSolid && renderMode_ != kRenderClipLayer) {
            if (!sparePaint_) sparePaint_ = makeSparePaint();
            if (sparePaint_) {
                setupSparePaint(sparePaint_, *d, ctx);
                paints_[i] = sparePaint_;
                spareFree = false;
                continue;
            }
        }
        bool oom = false;
        // A null paint without oom is a valid result that paints nothing. After a failure the loop
        // carries on, so the remaining slots are still filled where possible.
        paints_[i] = makePaint(d, ctx, &oom);
        if (oom) errorFlags_ |= kOutOfMemory;
    }
    // A solid paint has one colour for the whole area, so reading it at pixel (0, 0) is enough for
    // solidColor_. The test needs paints_[1] itself, as its allocation may have failed.
    if (renderMode_ == kRenderPaint && count > 1 && paints_[1] && descriptors && descriptors[1] &&
        descriptors[1]->kind == kPaintSolid) {
        solidFill_ = true;
        paints_[1]->colorAt(solidColor_, 0, 0);
    }
    return errorStatus();
}

// Limits both values to existing paint slots: with three paints, 7 becomes 2 and -1 becomes 0.
// When there is nothing to fill with, both become 0, and segmentsMatter then sees no winding
// change, so no edges are queued for the fill. Call it after setPaints, whose count it reads.
Status Renderer::setWindingValues(int32_t first, int32_t second) {
    if (!paints_ || paintCount_ <= 0 || (paintMode_ == 1 && (paintCount_ < 2 || !paints_[1]))) {
        windFirst_ = windSecond_ = 0;
        return Status::Ok;
    }
    int32_t last = paintCount_ - 1;
    if (first < 0) first = 0;
    if (second < 0) second = 0;
    windFirst_ = (uint16_t)(first < last ? first : last);
    windSecond_ = (uint16_t)(second < last ? second : last);
    return Status::Ok;
}

void Renderer::freeStrokePaints() {
    for (int32_t i = 0; i < strokePaintCount_; ++i) delete strokePaints_[i];
    release(strokePaints_);
    strokePaints_ = nullptr;
    strokePaintCount_ = 0;
}

// The styles array is kept by pointer and read again by selectStroke, so the caller must keep it
// alive until the next call. Index 0 means no stroke. The new margin reaches the clip rectangles
// only at the next updateMargins, for example through marginsChanged.
Status Renderer::setStrokeStyles(const StrokeStyle *const *styles, int32_t count) {
    if (!styles || count < 0) count = 0;
    // strokeCount_ and currentLayer_ are int16_t.
    if (count > 0x7fff) count = 0x7fff;
    if (!band_.reserveStrokeLayers(count)) {
        errorFlags_ |= kOutOfMemory;
        count = 0;
    }
    freeStrokePaints();
    bool painted = false;
    // The paint array is allocated only if some stroke has a paint of its own. strokePaints_ is
    // otherwise null, and so are the slots of strokes that have just a colour.
    for (int32_t i = 1; i < count && !painted; ++i) painted = styles[i] && styles[i]->paint;
    if (painted && renderMode_ == kRenderPaint) {
        strokePaints_ = allocZeroed<Paint *>((size_t)count);
        if (!strokePaints_) {
            errorFlags_ |= kOutOfMemory;
            count = 0;
        } else {
            strokePaintCount_ = count;
            const PaintContext ctx = paintContext();
            for (int32_t i = 1; i < count; ++i) {
                if (!styles[i] || !styles[i]->paint) continue;
                bool oom = false;
                strokePaints_[i] = makePaint(styles[i]->paint, ctx, &oom);
                if (oom) errorFlags_ |= kOutOfMemory;
            }
        }
    }
    strokeStyles_ = count ? styles : nullptr;
    strokeCount_ = (int16_t)count;
    if (currentLayer_ >= count) currentLayer_ = 0;
    int64_t widest = 0;
    for (int32_t i = 0; i < count; ++i) {
        const StrokeStyle *s = styles[i];
        if (!s || s->width <= 0 || s->color[3] == 0) continue;
        // A miter can reach further than the width. With width 100 and limit 3 miterLength is 150,
        // so w becomes 300. Strokes that selectStroke would refuse for their width or alpha do not
        // widen the margin.
        int64_t w = s->width;
        // miterLength holds width x limit / 2.
        if (s->join == 1 && (int64_t)s->miterLength * 2 > w) w = (int64_t)s->miterLength * 2;
        if (w > widest) widest = w;
    }
    // 23170 / 32768 is sqrt(2) / 2, so this is half the width times sqrt(2): the distance from the
    // centre line's end to the corner of a square cap. A width of 100 gives 70.
    strokeMargin_ = clamp64((widest * 23170) >> 15);
    return errorStatus();
}

// Ends the running stroke before the layer changes, then clears the stroke state, so each early
// return below leaves no stroke selected. Invisible strokes (no width, or alpha 0) and index 0
// select nothing.
Status Renderer::selectStroke(int32_t index) {
    if (strokeBuilder_ && stroking_) strokeBuilder_->strokeEnded(*this);
    currentLayer_ = 0;
    stroking_ = 0;
    lastSegment_ = nullptr;
    if (renderMode_ != kRenderPaint || index < 0 || index >= strokeCount_ || !strokeStyles_)
        return Status::Ok;
    const StrokeStyle *s = strokeStyles_[index];
    if (index == 0 || !s || s->width <= 0 || s->color[3] == 0) return Status::Ok;
    currentLayer_ = (int16_t)index;
    stroking_ = 1;
    if (strokeBuilder_) strokeBuilder_->strokeSelected(*this, *s);
    return Status::Ok;
}

// ---------------------------------------------------------------------------
// User-space path commands

namespace {

// A point built as one 64-bit value, so that it is stored whole: the
// stroker reads each point whole, and a read that follows two 32-bit
// stores of its halves waits until both have reached the cache.
inline Point wholePoint(Fixed x, Fixed y) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // x goes through uint32_t so that a negative value does not spread its sign into y's half: x =
    // -1, y = 2 gives 0x00000002ffffffff.
    const uint64_t v = (uint64_t)(uint32_t)x | (uint64_t)(uint32_t)y << 32;
    Point p;
    std::memcpy(&p, &v, sizeof p);
    return p;
#else
    return {x, y};
#endif
}

// Inline in the path commands, which map every point they get. In 64 bits:
// the same value as the 32-bit map wherever that does not wrap.
inline Renderer::WidePoint wideDevicePoint(const RendererBase &r, Fixed ux, Fixed uy) {
    int64_t x = ux, y = uy;
    if (r.transform()) {
        const Matrix &m = *r.transform();
        // Each product can reach 2^62, so it is shifted down before the sum; adding two unshifted
        // products could overflow 64 bits.
        x = (((int64_t)m.a * ux) >> 15) + (((int64_t)m.c * uy) >> 15) + m.e;
        y = (((int64_t)m.b * ux) >> 15) + (((int64_t)m.d * uy) >> 15) + m.f;
    }
    // The area origin is in whole pixels and takes the quality scale here: at quality 2 an areaX0
    // of 10 subtracts 163840 instead of 327680.
    const int32_t shift = r.quality() - 1;
    return {x - (((int64_t)r.areaX0() * 32768) >> shift),
            y - (((int64_t)r.areaY0() * 32768) >> shift)};
}

inline int64_t guardClamp(int64_t v) {
    return v < Renderer::kGuardLow    ? Renderer::kGuardLow
           : v > Renderer::kGuardHigh ? Renderer::kGuardHigh
                                      : v;
}

// a + (b - a) * t / 2^32, t in [0, 2^32].
inline int64_t lerpWide(int64_t a, int64_t b, int64_t t) {
    // The product needs 128 bits: mapped coordinates can differ by more than 2^32, and t adds up
    // to 32 bits more.
    return a + (int64_t)(((__int128)(b - a) * t) >> 32);
}

inline Renderer::WidePoint midWide(Renderer::WidePoint a, Renderer::WidePoint b) {
    // Halving before adding cannot overflow; the last term restores the unit lost when both are
    // odd. 3 and 5 give 1 + 2 + 1 = 4, while 3 and 4 give 3, rounded down.
    return {(a.x >> 1) + (b.x >> 1) + (a.x & b.x & 1), (a.y >> 1) + (b.y >> 1) + (a.y & b.y & 1)};
}

// sqrt(x^2 + y^2) for 64-bit differences, to about 30 significant bits.
inline int64_t wideLength(int64_t x, int64_t y) {
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
    // counterpart does not fit.
    uint64_t ax = x < 0 ? 0 - (uint64_t)x : (uint64_t)x, ay = y < 0 ? 0 - (uint64_t)y : (uint64_t)y;
    int shift = 0;
    while ((ax >> shift) >= ((uint64_t)1 << 29) || (ay >> shift) >= ((uint64_t)1 << 29)) ++shift;
    // With both sides below 2^29 the sum of squares stays below 2^59. For 3 * 2^30 and 4 * 2^30
    // the shift is 4, the root 5 * 2^26, and the result 5 * 2^30.
    const uint64_t sx = ax >> shift, sy = ay >> shift, n = sx * sx + sy * sy;
    return (int64_t)((uint64_t)floorSqrt(n) << shift);
}

}  // namespace

void Renderer::finishDevicePoint(Fixed &x, Fixed &y, Fixed ux, Fixed uy) const {
    const Point p = toGuard(wideDevicePoint(*this, ux, uy));
    x = p.x;
    y = p.y;
}

Point Renderer::toGuard(WidePoint p) {
    return wholePoint((Fixed)guardClamp(p.x), (Fixed)guardClamp(p.y));
}

// Clamps each coordinate separately, so a point outside lands on the border.
Point Renderer::WideBox::hold(WidePoint p) const {
    return wholePoint((Fixed)(p.x < x0   ? x0
                              : p.x > x1 ? x1
                                         : p.x),
                      (Fixed)(p.y < y0   ? y0
                              : p.y > y1 ? y1
                                         : p.y));
}

inline void Renderer::updateSubpathOutside(Fixed x, Fixed y) {
    // Once set, the flag stays until the next moveTo; without a clip record it is never set.
    // Points exactly on innerRect's border count as inside.
    if (subpathOutside_ || !clipRecord_) return;
    const FixedRect &r = clipRecord_->innerRect;
    if (x < r.x0 || x > r.x1 || y < r.y0 || y > r.y1) subpathOutside_ = 1;
}

// wide_ keeps the mapped point before the guard clamp, so that a following segment can still be
// cut along its true direction. The old subpath is ended before the current point changes, and the
// new one is announced after it has.
Status Renderer::moveTo(Fixed x, Fixed y) {
    if (strokeBuilder_ && stroking_) strokeBuilder_->subpathEnding(*this);
    currentUser_ = {x, y};
    wide_ = wideDevicePoint(*this, x, y);
    const Point d = toGuard(wide_);
    subpathOutside_ = 0;
    updateSubpathOutside(d.x, d.y);
    (void)deviceMoveTo(d.x, d.y);  // only moves the current point
    if (strokeBuilder_ && stroking_) strokeBuilder_->subpathStarted(*this, d);
    return errorStatus();
}

// Only the winding change matters to the fill; with nothing to fill or
// stroke a segment just moves the current point.
bool Renderer::segmentsMatter() const { return currentLayer_ != 0 || windFirst_ != windSecond_; }

// The box a far segment is cut to: the clip grown by the stroke margin and
// 64 pixels more, inside the guard. What lies outside it cannot reach the
// view, so the stroke leaves it out, and the fill keeps every winding inside
// the box when it runs along the box's border instead.
Renderer::WideBox Renderer::farBox() const {
    WideBox b = {kGuardLow, kGuardLow, kGuardHigh, kGuardHigh};
    if (!clipRecord_) return b;
    const FixedRect &c = clipRecord_->cullRect;
    // 64 pixels in device units, reduced with quality like the coordinates: 2097152 at quality 1,
    // 1048576 at quality 2.
    const int64_t slack = ((int64_t)64 << 15) >> (quality_ - 1);
    auto low = [&](int64_t v) { return v - slack < kGuardLow ? kGuardLow : v - slack; };
    auto high = [&](int64_t v) { return v + slack > kGuardHigh ? kGuardHigh : v + slack; };
    b = {low(c.x0), low(c.y0), high(c.x1), high(c.y1)};
    return b;
}

// One piece of a far segment, both ends held to the box: inside it fills
// and strokes as any line; outside it fills along the box's border (no
// stroke outline hangs on it) and the stroke skips it.
void Renderer::boxedLine(const WideBox &box, WidePoint from, WidePoint to, bool inside,
                         int64_t userLength) {
    // A cut point is rounded and may fall a unit outside the box, so even the ends of inside
    // pieces are held.
    const Point a = box.hold(from), b = box.hold(to);
    updateSubpathOutside(a.x, a.y);
    updateSubpathOutside(b.x, b.y);
    const bool stroke = strokeBuilder_ && stroking_;
    if (inside) {
        // Cleared first, so that the stroker is not handed the record of an earlier segment if
        // this line queues none.
        lastSegment_ = nullptr;
        currentX_ = a.x, currentY_ = a.y;
        (void)deviceLineTo(b.x, b.y);
        if (stroke) strokeBuilder_->segmentAdded(*this, lastSegment_, &b, 1);
        return;
    }
    // With layer 0 the edge still counts for the fill's winding but belongs to no stroke. The
    // layer is restored before segmentSkipped, which passes the user length on so that dashes keep
    // their phase.
    const int16_t layer = currentLayer_;
    currentLayer_ = 0;
    currentX_ = a.x, currentY_ = a.y;
    (void)deviceLineTo(b.x, b.y);
    currentLayer_ = layer;
    if (stroke) strokeBuilder_->segmentSkipped(*this, b, userLength);
}

// Cut at the box's four sides: each piece lies wholly inside or wholly
// outside it. user0 and user1 are the ends in user space, for the lengths
// the stroke's dashes walk over what is left out.
void Renderer::farLine(const WideBox &box, WidePoint from, WidePoint to, WidePoint user0,
                       WidePoint user1) {
    constexpr int64_t kOne = (int64_t)1 << 32;
    // Positions along the line in units of 2^-32: the two ends plus at most one crossing for each
    // of the four sides, hence six.
    int64_t cuts[6] = {0, kOne};
    int n = 2;
    // Strict comparisons skip a line that only touches or runs along the side, which also keeps b
    // - a from being zero. From 0 to 400 with the bound at 100 the cut is 2^30, a quarter of the
    // way.
    auto cut = [&](int64_t a, int64_t b, int64_t bound) {
        if ((a < bound && b > bound) || (a > bound && b < bound))
            cuts[n++] = (int64_t)((__int128)(bound - a) * kOne / (b - a));
    };
    cut(from.x, to.x, box.x0);
    cut(from.x, to.x, box.x1);
    cut(from.y, to.y, box.y0);
    cut(from.y, to.y, box.y1);
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j) std::swap(cuts[j], cuts[j - 1]);
    const int64_t length = wideLength(user1.x - user0.x, user1.y - user0.y);
    WidePoint a = from;
    for (int i = 1; i < n; ++i) {
        // A line through a corner crosses two sides at one position, which would give a piece of
        // no length.
        if (cuts[i] == cuts[i - 1]) continue;
        // The last piece ends at the exact end point, not an interpolated one, and each piece
        // starts where the previous one ended, so rounding leaves no gap.
        const WidePoint b = i == n - 1 ? to
                                       : WidePoint{lerpWide(from.x, to.x, cuts[i]),
                                                   lerpWide(from.y, to.y, cuts[i])};
        const int64_t part = (int64_t)(((__int128)length * (cuts[i] - cuts[i - 1])) >> 32);
        // No piece crosses a side, so its midpoint decides for the whole piece; its ends may lie
        // on the border and would not tell.
        boxedLine(box, a, b, box.holds(midWide(a, b)), part);
        a = b;
    }
}

void Renderer::farSegment(const WidePoint *p, const WidePoint *user, int count) {
    const WideBox box = farBox();
    if (count == 2) {
        farLine(box, p[0], p[1], user[0], user[1]);
        return;
    }
    // Curves are halved until each piece's hull lies inside the box (then
    // it is drawn as a curve) or wholly beyond one of its sides (its chord
    // stands for it: what lies between them is outside the box too), or the
    // depth runs out (the chord, cut at the box). Each entry holds the
    // device points, then the user points.
    constexpr int kMaxDepth = 24;
    // A split takes one entry off and puts two back, so the stack grows by one per level and holds
    // at most kMaxDepth + 1 entries.
    WidePoint stack[kMaxDepth + 2][8];
    int level[kMaxDepth + 2];
    for (int i = 0; i < count; ++i) stack[0][i] = p[i], stack[0][4 + i] = user[i];
    level[0] = 0;
    int top = 1;
    while (top > 0) {
        WidePoint *q = stack[--top];
        const int at = level[top];
        int64_t x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
        for (int i = 1; i < count; ++i) {
            x0 = q[i].x < x0 ? q[i].x : x0, x1 = q[i].x > x1 ? q[i].x : x1;
            y0 = q[i].y < y0 ? q[i].y : y0, y1 = q[i].y > y1 ? q[i].y : y1;
        }
        if (x0 >= box.x0 && x1 <= box.x1 && y0 >= box.y0 && y1 <= box.y1) {
            Point d[4];
            // The hull already lies inside the box, so hold only narrows the points to Fixed here.
            for (int i = 0; i < count; ++i) d[i] = box.hold(q[i]);
            for (int i = 1; i < count; ++i) updateSubpathOutside(d[i].x, d[i].y);
            lastSegment_ = nullptr;
            currentX_ = d[0].x, currentY_ = d[0].y;
            if (count == 3)
                (void)queueCurve<3>(d);
            else
                (void)queueCurve<4>(d);
            if (strokeBuilder_ && stroking_)
                strokeBuilder_->segmentAdded(*this, lastSegment_, d + 1, count - 1);
            continue;
        }
        const bool beyond = x1 < box.x0 || x0 > box.x1 || y1 < box.y0 || y0 > box.y1;
        if (beyond || at == kMaxDepth) {
            // The user-space chord comes along so that the length a dash walks is measured before
            // the transform.
            farLine(box, q[0], q[count - 1], q[4], q[4 + count - 1]);
            continue;
        }
        halveCurve(q, stack[top + 1], count, midWide);
        // The user points are halved in step with the device points, so each piece keeps the user
        // ends that belong to it. One half stays in q's slot and the other goes into the slot
        // above, which is taken next.
        halveCurve(q + 4, stack[top + 1] + 4, count, midWide);
        level[top] = level[top + 1] = at + 1;
        top += 2;
    }
}

Status Renderer::lineTo(Fixed x, Fixed y) {
    // Compared in user space, before mapping: two different user points that map to one device
    // point still go on as a segment.
    if (x == currentUser_.x && y == currentUser_.y) {
        if (strokeBuilder_ && stroking_) strokeBuilder_->zeroLengthSegment(*this);
        return errorStatus();
    }
    const Point from = currentUser_;
    currentUser_ = {x, y};
    const WidePoint w[2] = {wide_, wideDevicePoint(*this, x, y)};
    // Updated before the early returns below, so the next segment starts correctly even if this
    // one is only a move.
    wide_ = w[1];
    const Point pts[1] = {toGuard(w[1])};
    if (!segmentsMatter()) return deviceMoveTo(pts[0].x, pts[0].y);
    // Only a point beyond the guard takes the cutting path; clamping it instead would change the
    // direction of the line.
    if (!inGuard(w[0]) || !inGuard(w[1])) {
        const WidePoint u[2] = {{from.x, from.y}, {x, y}};
        farSegment(w, u, 2);
        return errorStatus();
    }
    lastSegment_ = nullptr;
    updateSubpathOutside(pts[0].x, pts[0].y);
    // The fill's edge and the stroke's outline both mark a failed allocation.
    (void)deviceLineTo(pts[0].x, pts[0].y);
    if (strokeBuilder_ && stroking_) strokeBuilder_->segmentAdded(*this, lastSegment_, pts, 1);
    return errorStatus();
}

Status Renderer::quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) {
    // With the control point on either end the curve is a straight line. lineTo also handles the
    // case where all three points coincide.
    if ((cx == currentUser_.x && cy == currentUser_.y) || (cx == x && cy == y)) return lineTo(x, y);
    const Point from = currentUser_;
    currentUser_ = {x, y};
    const WidePoint w[3] = {wide_, wideDevicePoint(*this, cx, cy), wideDevicePoint(*this, x, y)};
    wide_ = w[2];
    const Point pts[2] = {toGuard(w[1]), toGuard(w[2])};
    if (!segmentsMatter()) return deviceMoveTo(pts[1].x, pts[1].y);
    if (!inGuard(w[0]) || !inGuard(w[1]) || !inGuard(w[2])) {
        const WidePoint u[3] = {{from.x, from.y}, {cx, cy}, {x, y}};
        farSegment(w, u, 3);
        return errorStatus();
    }
    lastSegment_ = nullptr;
    updateSubpathOutside(pts[0].x, pts[0].y);
    updateSubpathOutside(pts[1].x, pts[1].y);
    // Starts at the current device point rather than at w[0]: a preceding far segment may have
    // left that point held to its box, and the edges must stay joined.
    const Point curve[3] = {{currentX_, currentY_}, pts[0], pts[1]};
    (void)queueCurve<3>(curve);
    if (strokeBuilder_ && stroking_) strokeBuilder_->segmentAdded(*this, lastSegment_, pts, 2);
    return errorStatus();
}

Status Renderer::cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) {
    auto onEnd = [&](Fixed px, Fixed py) {
        return (px == currentUser_.x && py == currentUser_.y) || (px == x && py == y);
    };
    // Both control points must coincide with an end for the curve to be a straight line; with just
    // one of them there it still bends.
    if (onEnd(c1x, c1y) && onEnd(c2x, c2y)) return lineTo(x, y);
    const Point from = currentUser_;
    currentUser_ = {x, y};
    const WidePoint w[4] = {wide_, wideDevicePoint(*this, c1x, c1y),
                            wideDevicePoint(*this, c2x, c2y), wideDevicePoint(*this, x, y)};
    wide_ = w[3];
    const Point pts[3] = {toGuard(w[1]), toGuard(w[2]), toGuard(w[3])};
    if (!segmentsMatter()) return deviceMoveTo(pts[2].x, pts[2].y);
    if (!inGuard(w[0]) || !inGuard(w[1]) || !inGuard(w[2]) || !inGuard(w[3])) {
        const WidePoint u[4] = {{from.x, from.y}, {c1x, c1y}, {c2x, c2y}, {x, y}};
        farSegment(w, u, 4);
        return errorStatus();
    }
    lastSegment_ = nullptr;
    // A Bezier curve lies within the hull of its points, so if the control points and ends all
    // stay in innerRect the whole curve does.
    for (const Point &p : pts) updateSubpathOutside(p.x, p.y);
    const Point curve[4] = {{currentX_, currentY_}, pts[0], pts[1], pts[2]};
    (void)queueCurve<4>(curve);
    if (strokeBuilder_ && stroking_) strokeBuilder_->segmentAdded(*this, lastSegment_, pts, 3);
    return errorStatus();
}

// ---------------------------------------------------------------------------
// Rendering

Status Renderer::render(RasterTarget *target) {
    // The last subpath has no following moveTo to end it, so it is ended here, before the queued
    // edges are used or dropped.
    if (strokeBuilder_ && stroking_) strokeBuilder_->subpathEnding(*this);
    if (hit_.active()) {
        edges_.releaseQueued();
        return Status::Ok;
    }
    // A stroke count of 0 also ends here, so setStrokeStyles must have been called with a count of
    // at least 1 even for a shape that only has a fill.
    if (strokeCount_ <= 0 || !edges_.ready() || !clipRecord_ || !target || outOfMemory() ||
        clipRecord_->empty) {
        // The queued edges and boundary rows are dropped even though nothing is drawn; otherwise
        // they would carry over into the next shape.
        edges_.releaseQueued();
        band_.clearBoundaryRows(0, band_.sampleRows(), edges_);
        if (!edges_.ready() || !clipRecord_ || !target) return Status::InvalidArgument;
        return errorStatus();  // nothing to draw, or a shape that could not be queued
    }
    installResolvers();
    bandLoop(*target);
    return errorStatus();
}

}  // namespace tessel
