#include "model/marker.h"

#include <cstring>

#include "xml/xml.h"
#include "model/attributes.h"
#include "model/clipmask.h"
#include "model/engine.h"
#include "model/shape.h"
#include "model/text_scan.h"
#include "model/values.h"
#include "platform/platform.h"

namespace tessel {

namespace {

// An angle with its unit (deg, rad, grad, turn) in degrees, within a turn.
bool parseAngle(const char *text, Fixed &degrees) {
    const char *p = skipWhitespace(text);
    Fixed v;
    if (!scanNumber(p, v)) return false;
    int64_t d = v;
    if (keywordEquals(p, "rad"))
        d = (int64_t)v * 1877469 >> 15;  // 180 / pi
    else if (keywordEquals(p, "grad"))
        d = (int64_t)v * 9 / 10;
    else if (keywordEquals(p, "turn"))
        d = (int64_t)v * 360;
    else if (*p && !keywordEquals(p, "deg") && *skipWhitespace(p))
        return false;
    const int64_t turn = (int64_t)360 * kFixedOne;
    d %= turn;
    degrees = (Fixed)d;
    return true;
}

// A direction scaled to unit length; false for a zero vector.
bool unit(Fixed &x, Fixed &y) {
    // Large vectors first brought into range, so the length fits.
    while (magnitude(x) > (1u << 28) || magnitude(y) > (1u << 28)) {
        x >>= 1;
        y >>= 1;
    }
    Fixed length = vectorLength(x, y);
    if (length <= 0) return false;
    x = fixedDiv(x, length);
    y = fixedDiv(y, length);
    return true;
}

struct Vertex {
    Point at;
    Fixed inX, inY, outX, outY;  // unit directions, 0 0 when there is none
    bool hasIn, hasOut;
};

// The vertices of the path as SVG places markers: every segment end, each
// moveto, and the start of a subpath again where it closes.
class Vertices {
public:
    ~Vertices() { release(items_); }
    bool build(const PathStore &path) {
        uint32_t pi = 0;
        Point current = {0, 0}, start = {0, 0};
        int32_t subpathFirst = -1;
        for (uint32_t ci = 0; ci < path.commandCount && count_ < kMaxMarkerInstances; ++ci) {
            const uint8_t code = path.commands[ci];
            const int n = pathCommandPoints(code);
            if (pi + (uint32_t)n > path.pointCount) break;
            const Point *pts = path.points + pi;
            pi += (uint32_t)n;
            if (code == kPathMoveTo) {
                current = start = pts[0];
                subpathFirst = count_;
                if (!add(pts[0])) return false;
                continue;
            }
            if (count_ == 0 && !add(current)) return false;  // a path without moveto
            Point end = current;
            Fixed sx = 0, sy = 0, ex = 0, ey = 0;
            if (code == kPathClose) {
                end = start;
                sx = ex = wrapSub(end.x, current.x);
                sy = ey = wrapSub(end.y, current.y);
            } else {
                end = pts[n - 1];
                // Tangents: toward the first control point that differs.
                for (int k = 0; k < n && sx == 0 && sy == 0; ++k) {
                    sx = wrapSub(pts[k].x, current.x);
                    sy = wrapSub(pts[k].y, current.y);
                }
                for (int k = n - 2; k >= -1 && ex == 0 && ey == 0; --k) {
                    Point from = k >= 0 ? pts[k] : current;
                    ex = wrapSub(end.x, from.x);
                    ey = wrapSub(end.y, from.y);
                }
            }
            Vertex &last = items_[count_ - 1];
            if (unit(sx, sy) && !last.hasOut) {
                last.outX = sx;
                last.outY = sy;
                last.hasOut = true;
            }
            if (!add(end)) return false;
            Vertex &v = items_[count_ - 1];
            if (unit(ex, ey)) {
                v.inX = ex;
                v.inY = ey;
                v.hasIn = true;
            }
            if (code == kPathClose && subpathFirst >= 0) {
                // The closing vertex leaves along the subpath's first
                // segment, and the first vertex comes in along the close.
                Vertex &first = items_[subpathFirst];
                if (first.hasOut) {
                    v.outX = first.outX;
                    v.outY = first.outY;
                    v.hasOut = true;
                }
                if (v.hasIn && !first.hasIn) {
                    first.inX = v.inX;
                    first.inY = v.inY;
                    first.hasIn = true;
                }
            }
            current = end;
        }
        // A zero-length segment takes the direction of its neighbours.
        for (int32_t i = 0; i < count_; ++i) {
            Vertex &v = items_[i];
            if (!v.hasIn && i > 0 && items_[i - 1].hasIn && !v.hasOut) {
                v.inX = items_[i - 1].inX;
                v.inY = items_[i - 1].inY;
                v.hasIn = true;
            }
        }
        return true;
    }
    int32_t count() const { return count_; }
    const Vertex &operator[](int32_t i) const { return items_[i]; }

private:
    bool add(Point p) {
        if (count_ == capacity_) {
            int32_t grown = capacity_ ? capacity_ * 2 : 16;
            void *block = reallocate(items_, sizeof(Vertex) * (size_t)grown);
            if (!block) return false;
            items_ = (Vertex *)block;
            capacity_ = grown;
        }
        items_[count_++] = {p, 0, 0, 0, 0, false, false};
        return true;
    }
    Vertex *items_ = nullptr;
    int32_t count_ = 0, capacity_ = 0;
};

// The direction a marker at `v` points in: the bisector of the incoming and
// outgoing directions, or whichever of them there is.
void direction(const Vertex &v, Fixed &x, Fixed &y) {
    x = kFixedOne;
    y = 0;
    if (v.hasIn && v.hasOut) {
        x = v.inX + v.outX;
        y = v.inY + v.outY;
        if (!unit(x, y)) {  // a full turn back: perpendicular to both
            x = -v.inY;
            y = v.inX;
        }
    } else if (v.hasIn) {
        x = v.inX;
        y = v.inY;
    } else if (v.hasOut) {
        x = v.outX;
        y = v.outY;
    }
}

thread_local int32_t gMarkerDepth = 0;

void drawInstance(MarkerElement &m, const Vertex &v, bool start, Point refPoint, Fixed strokeWidth,
                  const Matrix &shapeCtm, Engine *engine) {
    Fixed c = kFixedOne, s = 0;
    if (m.orient == MarkerElement::kOrientAngle) {
        const SineTable *sine = engine->sharedTables ? &engine->sharedTables->sine : nullptr;
        if (sine) {
            c = cosDeg(*sine, m.angle);
            s = sinDeg(*sine, m.angle);
        }
    } else {
        direction(v, c, s);
        if (start && m.orient == MarkerElement::kOrientAutoStartReverse) {
            c = -c;
            s = -s;
        }
    }
    const Point ref = transformPoint(m.viewBoxMatrix, refPoint);
    const Fixed scale = m.userSpaceUnits ? kFixedOne : strokeWidth;
    // Content: the view box, then the reference point to the origin, the
    // stroke width's scale, the direction, the vertex, the shape's matrix.
    Matrix inst = {kFixedOne, 0, wrapNeg(ref.x), 0, kFixedOne, wrapNeg(ref.y)};
    const Matrix scaled = {scale, 0, 0, 0, scale, 0};
    const Matrix rotated = {c, wrapNeg(s), 0, s, c, 0};
    const Matrix placed = {kFixedOne, 0, v.at.x, 0, kFixedOne, v.at.y};
    multiply(inst, scaled, inst);
    multiply(inst, rotated, inst);
    multiply(inst, placed, inst);
    multiply(inst, shapeCtm, inst);
    m.updateTransform(&inst);
    drawElement(&m, &inst, 0, &m.properties, engine);
}

}  // namespace

bool MarkerElement::load(XmlParser *parser, PropertySet *parent, Engine *engine) {
    if (parser == nullptr || engine == nullptr) return false;
    readNamedLength(parser, engine, "markerWidth", markerWidth);
    readNamedLength(parser, engine, "markerHeight", markerHeight);
    readNamedLength(parser, engine, "refX", refX);
    readNamedLength(parser, engine, "refY", refY);
    if (parser->attribute(engine->valueBuffer, "markerUnits"))
        userSpaceUnits =
            keywordEquals(skipWhitespace(engine->valueBuffer.c_str()), "userSpaceOnUse");
    if (parser->attribute(engine->valueBuffer, "orient")) {
        const char *o = skipWhitespace(engine->valueBuffer.c_str());
        if (keywordEquals(o, "auto"))
            orient = kOrientAuto;
        else if (keywordEquals(o, "auto-start-reverse"))
            orient = kOrientAutoStartReverse;
        else if (!parseAngle(o, angle))
            angle = 0;
    }
    if (parser->attribute(engine->valueBuffer, "overflow")) {
        const char *o = skipWhitespace(engine->valueBuffer.c_str());
        // inherit takes the parent's overflow, visible everywhere but in a
        // nested viewport, where markers are not defined in practice.
        overflowVisible =
            keywordEquals(o, "visible") || keywordEquals(o, "auto") || keywordEquals(o, "inherit");
    }
    bool ok = SvgElement::load(parser, parent, engine);
    // The viewport is the marker's own box; markers take no transform.
    release(transform);
    transform = nullptr;
    x = y = kZeroLength;
    width = markerWidth;
    height = markerHeight;
    // display does not apply to a marker: it draws wherever shapes place
    // it, also with display none on itself or around it; what its content
    // sets itself still holds.
    if (properties.display == 0) {
        properties.display = 1;
        for (Element *c = firstChild; c; c = c->next) c->inheritProperties(&properties, 0);
    }
    return ok;
}

void *MarkerElement::animatedValuePointer(int32_t id) {
    if (id == kTransformCode) return nullptr;
    return SvgElement::animatedValuePointer(id);
}

void drawMarkers(ShapeElement &shape, const PathStore &path, Engine *engine) {
    MarkerElement *markers[3] = {asMarker(shape.markers[0]), asMarker(shape.markers[1]),
                                 asMarker(shape.markers[2])};
    if (!markers[0] && !markers[1] && !markers[2]) return;
    if (!engine || gMarkerDepth >= kMaxMarkerDepth || shape.properties.display == 0) return;
    Vertices vertices;
    if (!vertices.build(path) || vertices.count() == 0) return;
    // Each marker's viewport for this shape; percentages refer to the
    // viewport the marker stands in.
    bool usable[3] = {false, false, false};
    Point refs[3] = {};
    for (int i = 0; i < 3; ++i) {
        MarkerElement *m = markers[i];
        if (!m || m->visiting) continue;
        Fixed pw, ph;
        m->parentViewport(engine, pw, ph);
        m->sizeViewport(pw, ph, true);
        usable[i] = m->childViewport[2] > 0 && m->childViewport[3] > 0;
        refs[i] = {m->refX.unit == kUnitPercent ? fixedMul(m->refX.number, pw) : m->refX.value,
                   m->refY.unit == kUnitPercent ? fixedMul(m->refY.number, ph) : m->refY.value};
    }
    const Fixed strokeWidth = shape.properties.strokeWidth.value;
    ++gMarkerDepth;
    const int32_t n = vertices.count();
    for (int32_t i = 0; i < n; ++i) {
        // The first vertex takes marker-start, the last marker-end, every
        // other marker-mid; a path of one vertex takes both ends.
        for (int which = 0; which < 3; ++which) {
            if (which == 0 && i != 0) continue;
            if (which == 2 && i != n - 1) continue;
            if (which == 1 && (i == 0 || i == n - 1)) continue;
            MarkerElement *m = markers[which];
            if (!m || !usable[which] || m->visiting) continue;
            m->visiting = 1;
            ++m->symbolUses;
            drawInstance(*m, vertices[i], which == 0, refs[which], strokeWidth, shape.ctm, engine);
            --m->symbolUses;
            m->visiting = 0;
        }
    }
    --gMarkerDepth;
}

}  // namespace tessel
