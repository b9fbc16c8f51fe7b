// OutlineBuilder: how shapes and text decorations hand their outlines, in
// user space, to the Canvas as moveto, lineto, quadratic and cubic segments,
// with the outlines of circles, ellipses, rounded rectangles, polylines and
// polygons. Curved shapes are made of quadratics only (two per quarter), so
// the rasteriser sees few curves.
#pragma once

#include "platform/platform.h"

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// What an OutlineBuilder draws into: the Canvas implements it.
class PathSink {
public:
    virtual ~PathSink();
    virtual void setMatrix(const Matrix *matrix) = 0;  // null: identity
    virtual void moveTo(Fixed x, Fixed y) = 0;
    virtual void lineTo(Fixed x, Fixed y) = 0;
    virtual void quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y) = 0;
    virtual void cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y) = 0;
    virtual void selectStroke(int32_t index) = 0;
};

class OutlineBuilder {
public:
    TESSEL_PLATFORM_ALLOCATED
    // Null when memory runs out. The sink is not owned.
    static OutlineBuilder *create(PathSink *canvas);
    static void destroy(OutlineBuilder *builder);

    PathSink *canvas() const { return canvas_; }

    // Stores the matrix (identity for null) and hands it to the Canvas when
    // canvasTransforms is set; otherwise the builder maps every point itself
    // and gives the Canvas the identity.
    void setMatrix(const Matrix *matrix);
    void moveTo(Fixed x, Fixed y);
    void lineTo(Fixed x, Fixed y);
    void quadTo(Fixed cx, Fixed cy, Fixed x, Fixed y);
    void cubicTo(Fixed c1x, Fixed c1y, Fixed c2x, Fixed c2y, Fixed x, Fixed y);

    // A quarter ellipse from start via corner to end as two quadratics; the
    // caller has already moved to start.
    void quarterArc(Point start, Point corner, Point end);
    void addCircle(Fixed cx, Fixed cy, Fixed r);
    void addEllipse(Fixed cx, Fixed cy, Fixed rx, Fixed ry);
    void addRect(Fixed left, Fixed top, Fixed right, Fixed bottom, Fixed rx, Fixed ry);
    // closed: polygon (stroked closing edge); else polyline, whose closing
    // edge fills but is not stroked.
    void addPolyline(const Point *points, int32_t count, bool closed);

    uint32_t canvasTransforms = 1;
    Matrix matrix = kIdentityMatrix;

private:
    explicit OutlineBuilder(PathSink *canvas) : canvas_(canvas) {}
    Point map(Fixed x, Fixed y) const {
        return canvasTransforms ? Point{x, y} : transformPoint(matrix, Point{x, y});
    }
    PathSink *canvas_;
};

}  // namespace tessel
