#include "render/outline.h"

#include <new>

namespace tessel {

namespace {
constexpr Fixed kArcWeight = 19195;  // 2 - sqrt(2)

inline Fixed midpoint(Fixed a, Fixed b) { return (Fixed)(((int64_t)a + b) >> 1); }
// k - (k - s) * w, per coordinate
inline Fixed towards(Fixed k, Fixed s) { return wrapSub(k, fixedMul(wrapSub(k, s), kArcWeight)); }
}  // namespace

PathSink::~PathSink() = default;

OutlineBuilder *OutlineBuilder::create(PathSink *canvas) { return new OutlineBuilder(canvas); }

void OutlineBuilder::destroy(OutlineBuilder *builder) { delete builder; }

void OutlineBuilder::setMatrix(const Matrix *m) {
    matrix = m ? *m : kIdentityMatrix;
    if (!canvas_) return;
    canvas_->setMatrix(canvasTransforms ? &matrix : nullptr);
}

void OutlineBuilder::moveTo(Fixed x, Fixed y) {
    Point p = map(x, y);
    if (canvas_) canvas_->moveTo(p.x, p.y);
}

void OutlineBuilder::lineTo(Fixed x, Fixed y) {
    Point p = map(x, y);
    if (canvas_) canvas_->lineTo(p.x, p.y);
}

void OutlineBuilder::quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) {
    Point c = map(cx, cy), p = map(x, y);
    if (canvas_) canvas_->quadTo(c.x, c.y, p.x, p.y);
}

void OutlineBuilder::cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) {
    Point c1 = map(c1x, c1y), c2 = map(c2x, c2y), p = map(x, y);
    if (canvas_) canvas_->cubicTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y);
}

void OutlineBuilder::quarterArc(Point s, Point k, Point e) {
    Point a = {towards(k.x, s.x), towards(k.y, s.y)};
    Point b = {towards(k.x, e.x), towards(k.y, e.y)};
    Point m = {midpoint(a.x, b.x), midpoint(a.y, b.y)};
    quadTo(a.x, a.y, m.x, m.y);
    quadTo(b.x, b.y, e.x, e.y);
}

void OutlineBuilder::addEllipse(Fixed cx, Fixed cy, Fixed rx, Fixed ry) {
    if (rx < 0) rx = 0;
    if (ry < 0) ry = 0;
    if (rx == 0 && ry == 0) return;
    Fixed left = wrapSub(cx, rx), right = wrapAdd(cx, rx);
    Fixed top = wrapSub(cy, ry), bottom = wrapAdd(cy, ry);
    if (rx == 0) {
        moveTo(cx, top);
        lineTo(cx, bottom);
        lineTo(cx, top);
        return;
    }
    if (ry == 0) {
        moveTo(left, cy);
        lineTo(right, cy);
        lineTo(left, cy);
        return;
    }
    // Clockwise on a y-down screen, from the top.
    moveTo(cx, top);
    quarterArc({cx, top}, {right, top}, {right, cy});
    quarterArc({right, cy}, {right, bottom}, {cx, bottom});
    quarterArc({cx, bottom}, {left, bottom}, {left, cy});
    quarterArc({left, cy}, {left, top}, {cx, top});
}

void OutlineBuilder::addCircle(Fixed cx, Fixed cy, Fixed r) {
    if (r <= 0) return;
    addEllipse(cx, cy, r, r);
}

void OutlineBuilder::addRect(Fixed left, Fixed top, Fixed right, Fixed bottom, Fixed rx, Fixed ry) {
    if (right < left) right = left;
    if (bottom < top) bottom = top;
    int64_t width = (int64_t)right - left, height = (int64_t)bottom - top;
    if (width == 0 && height == 0) return;
    if (rx < 0) rx = 0;
    if (ry < 0) ry = 0;
    Fixed rxc = width < 2 * (int64_t)rx ? (Fixed)(width >> 1) : rx;
    Fixed ryc = height < 2 * (int64_t)ry ? (Fixed)(height >> 1) : ry;
    if (width == 0 || height == 0) rxc = ryc = 0;
    if (rxc != 0 && ryc != 0) {
        moveTo(left, top + ryc);
        quarterArc({left, top + ryc}, {left, top}, {left + rxc, top});
        lineTo(right - rxc, top);
        quarterArc({right - rxc, top}, {right, top}, {right, top + ryc});
        lineTo(right, bottom - ryc);
        quarterArc({right, bottom - ryc}, {right, bottom}, {right - rxc, bottom});
        lineTo(left + rxc, bottom);
        quarterArc({left + rxc, bottom}, {left, bottom}, {left, bottom - ryc});
        lineTo(left, top + ryc);
        return;
    }
    moveTo(left, top);
    lineTo(right, top);
    lineTo(right, bottom);
    lineTo(left, bottom);
    lineTo(left, top);
}

void OutlineBuilder::addPolyline(const Point *points, int32_t count, bool closed) {
    if (!points || count < 1) return;
    moveTo(points[0].x, points[0].y);
    for (int32_t i = 1; i < count; ++i) lineTo(points[i].x, points[i].y);
    if (!closed && canvas_) canvas_->selectStroke(0);
    const Point &last = points[count - 1];
    if (last.x != points[0].x || last.y != points[0].y) lineTo(points[0].x, points[0].y);
}

}  // namespace tessel
