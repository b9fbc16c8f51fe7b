#include "render/outline.h"

#include <new>

namespace tessel {


PathSink::~PathSink() = default;

OutlineBuilder *OutlineBuilder::create(PathSink *canvas) { return new OutlineBuilder(canvas); }

void OutlineBuilder::destroy(OutlineBuilder *builder) { delete builder; }

// canvasTransforms is read here and again in map, so set it before this call: if it changed
// afterwards, points would be transformed twice or not at all.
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

namespace {

// cos(j pi / 256) for j = 0..128, 30 fraction bits.
constexpr int64_t kCosine[129] = {
    1073741824, 1073660973, 1073418433, 1073014240, 1072448455, 1071721163, 1070832474, 1069782521,
    1068571464, 1067199483, 1065666786, 1063973603, 1062120190, 1060106826, 1057933813, 1055601479,
    1053110176, 1050460278, 1047652185, 1044686319, 1041563127, 1038283080, 1034846671, 1031254418,
    1027506862, 1023604567, 1019548121, 1015338134, 1010975242, 1006460100, 1001793390, 996975812,
    992008094,  986890984,  981625251,  976211688,  970651112,  964944360,  959092290,  953095785,
    946955747,  940673101,  934248793,  927683790,  920979082,  914135678,  907154608,  900036924,
    892783698,  885396022,  877875009,  870221790,  862437520,  854523370,  846480531,  838310216,
    830013654,  821592095,  813046808,  804379079,  795590213,  786681534,  777654384,  768510122,
    759250125,  749875788,  740388522,  730789757,  721080937,  711263525,  701339000,  691308855,
    681174602,  670937767,  660599890,  650162530,  639627258,  628995660,  618269338,  607449906,
    596538995,  585538248,  574449320,  563273883,  552013618,  540670223,  529245404,  517740883,
    506158392,  494499676,  482766489,  470960600,  459083786,  447137835,  435124548,  423045732,
    410903207,  398698801,  386434353,  374111709,  361732726,  349299266,  336813204,  324276419,
    311690799,  299058239,  286380643,  273659918,  260897982,  248096755,  235258165,  222384147,
    209476638,  196537583,  183568930,  170572633,  157550647,  144504935,  131437462,  118350194,
    105245103,  92124163,   78989349,   65842639,   52686014,   39521455,   26350943,   13176464,
    0};

int64_t cosOf(int32_t j) { return kCosine[j]; }        // j in 0..128
int64_t sinOf(int32_t j) { return kCosine[128 - j]; }  // j in 0..128

inline int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// 1 / cos(j pi / 256) with 30 fraction bits for the half-angles 64 >> k
// of 2^k pieces per quarter, worked out once instead of a division per arc.
constexpr int64_t secantFor(int32_t j) { return ((int64_t)1 << 60) / kCosine[j]; }
constexpr int64_t kSecant[7] = {secantFor(64), secantFor(32), secantFor(16), secantFor(8),
                                secantFor(4),  secantFor(2),  secantFor(1)};


}  // namespace

void OutlineBuilder::quarterArc(Point s, Point k, Point e) {
    // The quarter of an axis-aligned ellipse from s to e round the corner k,
    // as n quadratics whose controls are where the tangents meet. A piece of
    // half-angle h strays r * h^4 / 8 outside the curve at most: n grows with
    // the radius on the device until that is below a quarter of a pixel.
    const int64_t cx = (int64_t)s.x + e.x - k.x, cy = (int64_t)s.y + e.y - k.y;
    const int64_t ux = s.x - cx, uy = s.y - cy, vx = e.x - cx, vy = e.y - cy;
    const int64_t radius = magnitude(ux) + magnitude(uy) + magnitude(vx) + magnitude(vy);
    const int64_t scale =
        magnitude(matrix.a) + magnitude(matrix.b) + magnitude(matrix.c) + magnitude(matrix.d);
    // Device radius in whole pixels (a generous bound), then the count.
    const int64_t device = (radius >> 15) * scale >> 15;
    int32_t level = 1;  // 2^level pieces
    static constexpr int64_t kLimits[] = {64, 1024, 16384, 262144, 4194304};
    for (int64_t limit : kLimits)
        if (device > limit) ++level;
    if (device <= 16) {
        // A small arc may be one quadratic (h = pi / 4 strays 0.0475 of the
        // radius): the quarter is the map of a unit one by the device images
        // U and V of u and v, so it strays at most 0.0475 sqrt(|U|^2 + |V|^2),
        // a quarter of a pixel while |U|^2 + |V|^2 stays under 27 square
        // pixels.
        auto linear = [&](int64_t x, int64_t y, bool second) -> __int128 {
            return second ? ((__int128)matrix.b * x + (__int128)matrix.d * y) >> 15
                          : ((__int128)matrix.a * x + (__int128)matrix.c * y) >> 15;
        };
        const __int128 uX = linear(ux, uy, false), uY = linear(ux, uy, true);
        const __int128 vX = linear(vx, vy, false), vY = linear(vx, vy, true);
        const __int128 square = uX * uX + uY * uY + vX * vX + vY * vY;  // 2^30 per pixel^2
        if (square <= (__int128)27 << 30) level = 0;
    }
    const int32_t n = 1 << level;
    const int32_t step = 64 >> level;       // the half-angle h of a piece, in pi / 256
    const int64_t secant = kSecant[level];  // 1 / cos h, 30 bits
    auto at = [&](int32_t j, int64_t factor) {
        // c + (u cos + v sin) * factor, angle j pi / 256.
        const int64_t c = cosOf(j), sn = sinOf(j);
        const __int128 half = (__int128)1 << 59;
        const __int128 x = (((__int128)ux * c + (__int128)vx * sn) * factor + half) >> 60;
        const __int128 y = (((__int128)uy * c + (__int128)vy * sn) * factor + half) >> 60;
        return Point{(Fixed)(int32_t)(cx + (int64_t)x), (Fixed)(int32_t)(cy + (int64_t)y)};
    };
    for (int32_t i = 0; i < n; ++i) {
        const Point control = at((2 * i + 1) * step, secant);
        const Point to = i == n - 1 ? e : at((2 * i + 2) * step, (int64_t)1 << 30);
        quadTo(control.x, control.y, to.x, to.y);
    }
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
    // A radius over half the side is cut to half: width 10 with rx 8 gives 5, and the straight
    // edge between the corners shrinks to nothing.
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
    // Must come after the last given edge and before the closing one. Nothing here selects another
    // stroke afterwards.
    if (!closed && canvas_) canvas_->selectStroke(0);
    const Point &last = points[count - 1];
    if (last.x != points[0].x || last.y != points[0].y) lineTo(points[0].x, points[0].y);
}

}  // namespace tessel
