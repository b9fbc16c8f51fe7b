// Elliptical arcs to cubic Béziers in integer arithmetic.
//
// The arc is mapped into the space where its ellipse is the unit circle
// (rotated by minus the axis rotation, x divided by rx and y by ry). There
// the centre follows from the half chord alone, the sweep is the angle
// between two unit vectors, and the sweep is split into one, two or four
// equal pieces of at most 90 degrees by repeated half-angle steps, so no
// arc tangent is ever needed. Unit-space quantities are 2.30 fixed point in
// 64 bits; products and squares go through 128 bits.
#include "model/path_data.h"

namespace tessel {

namespace {

using i64 = int64_t;
using i128 = __int128;
using u128 = unsigned __int128;

constexpr int kQ = 30;
constexpr i64 kOne = (i64)1 << kQ;

// Rounded a * b / 2^30.
i64 mulQ(i64 a, i64 b) {
    i128 p = (i128)a * b;
    return (i64)((p + ((i128)1 << (kQ - 1))) >> kQ);
}

// a * 2^30 / b, truncated; b is never 0 here.
i64 divQ(i128 a, i128 b) { return (i64)((a * kOne) / b); }

uint64_t isqrt128(u128 n) {
    u128 root = 0;
    u128 bit = (u128)1 << 126;
    while (bit > n) bit >>= 2;
    while (bit) {
        if (n >= root + bit) {
            n -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return (uint64_t)root;
}

// sqrt of a non-negative 2.30 value, as 2.30.
i64 sqrtQ(i64 v) { return v <= 0 ? 0 : (i64)isqrt128((u128)v << kQ); }

// Sine and cosine (2.30) of an angle in Fixed degrees. The angle is reduced
// to 0..45 degrees by symmetry and the Taylor series summed there, where
// its error is below 2^-29.
void sinCosDegrees(Fixed degrees, i64 &sinOut, i64 &cosOut) {
    constexpr i64 kFull = (i64)360 << 15;
    i64 a = (i64)degrees % kFull;
    if (a < 0) a += kFull;
    int quadrant = (int)(a / ((i64)90 << 15));
    i64 r = a - (i64)quadrant * ((i64)90 << 15);  // 0 .. 90 degrees
    bool swap = r > ((i64)45 << 15);
    if (swap) r = ((i64)90 << 15) - r;
    // pi / 180 in 2^-45 units: degrees (2^-15) times this is radians in 2^-60.
    constexpr i64 kRadiansPerDegree = 614083138197;
    i64 x = (i64)(((i128)r * kRadiansPerDegree) >> 30);
    i64 x2 = mulQ(x, x);
    // Horner forms of the two series.
    i64 s = kOne - mulQ(x2, kOne / 72);  // 1 - x^2/72 ... built inside out
    s = kOne - mulQ(mulQ(x2, s), kOne / 42);
    s = kOne - mulQ(mulQ(x2, s), kOne / 20);
    s = kOne - mulQ(mulQ(x2, s), kOne / 6);
    s = mulQ(x, s);
    i64 c = kOne - mulQ(x2, kOne / 90);
    c = kOne - mulQ(mulQ(x2, c), kOne / 56);
    c = kOne - mulQ(mulQ(x2, c), kOne / 30);
    c = kOne - mulQ(mulQ(x2, c), kOne / 12);
    c = kOne - mulQ(mulQ(x2, c), kOne / 2);
    if (swap) {
        i64 t = s;
        s = c;
        c = t;
    }
    switch (quadrant) {
        case 0:
            sinOut = s;
            cosOut = c;
            break;
        case 1:
            sinOut = c;
            cosOut = -s;
            break;
        case 2:
            sinOut = -s;
            cosOut = -c;
            break;
        default:
            sinOut = -c;
            cosOut = s;
            break;
    }
}

// Half of an angle alpha in [0, 360) given as a unit (cos, sin): the result
// lies in [0, 180). Each branch divides by a value of at least 0.7, so small
// angles keep their precision.
void halfAngle(i64 c, i64 s, i64 &hc, i64 &hs) {
    if (c >= 0) {
        hc = sqrtQ((kOne + c) >> 1);
        if (s < 0) hc = -hc;
        hs = divQ(s, 2 * (i128)hc);
    } else {
        hs = sqrtQ((kOne - c) >> 1);
        hc = divQ(s, 2 * (i128)hs);
    }
}

// Scales (x, y) to unit length; false for the zero vector.
bool normalise(i64 &x, i64 &y) {
    u128 n = (u128)((i128)x * x) + (u128)((i128)y * y);
    i64 len = (i64)isqrt128(n);
    if (len == 0) return false;
    x = divQ(x, len);
    y = divQ(y, len);
    return true;
}

Fixed saturate(i128 v) {
    if (v > 0x7fffffff) return 0x7fffffff;
    if (v < -(i128)0x80000000) return (Fixed)0x80000000;
    return (Fixed)v;
}

}  // namespace

void arcToCubics(const ArcSpec &arc, ArcCurves &out) {
    out.kind = ArcCurves::kNothing;
    out.count = 0;
    if (arc.from.x == arc.to.x && arc.from.y == arc.to.y) return;
    i64 rx = (i64)magnitude(arc.rx);
    i64 ry = (i64)magnitude(arc.ry);
    if (rx == 0 || ry == 0) {
        out.kind = ArcCurves::kLine;
        out.count = 1;
        out.points[0] = arc.to;
        return;
    }

    i64 sinR = 0, cosR = kOne;
    if (arc.rotation != 0) sinCosDegrees(arc.rotation, sinR, cosR);

    // The half chord, rotated into the ellipse's axes (2.30 user units).
    i64 dx = (i64)arc.from.x - arc.to.x;  // Fixed, up to 2^32
    i64 dy = (i64)arc.from.y - arc.to.y;
    i64 hx = (i64)(((i128)cosR * dx + (i128)sinR * dy) >> 16);
    i64 hy = (i64)((-(i128)sinR * dx + (i128)cosR * dy) >> 16);
    if (hx == 0 && hy == 0) return;

    // The same in unit-circle space, and its squared length lambda.
    i128 ux = (i128)hx * 32768 / rx;
    i128 uy = (i128)hy * 32768 / ry;
    u128 lambda = (u128)(ux * ux) + (u128)(uy * uy);

    // Radii in Fixed, unit-space centre, start and end vectors, and the
    // cosine and sine (2.30) of the sweep measured in the sweep direction.
    i128 radiusX = rx, radiusY = ry;
    i64 cx = 0, cy = 0, sx, sy, ex, ey, cosA, sinA;
    if (lambda >= ((u128)1 << (2 * kQ))) {
        // The radii are too small for the end points: scale them up until
        // the ellipse just fits. The centre is then the chord's midpoint and
        // the arc a half ellipse either way round.
        i64 h = (i64)isqrt128(lambda);
        radiusX = (radiusX * h) >> kQ;
        radiusY = (radiusY * h) >> kQ;
        if (radiusX == 0) radiusX = 1;
        if (radiusY == 0) radiusY = 1;
        sx = (i64)(ux * kOne / h);
        sy = (i64)(uy * kOne / h);
        normalise(sx, sy);
        ex = -sx;
        ey = -sy;
        cosA = -kOne;
        sinA = 0;
    } else {
        i64 ux64 = (i64)ux, uy64 = (i64)uy;
        i64 chord = (i64)isqrt128(lambda);  // |half chord|
        if (chord == 0) {
            // End points closer than the precision of this radius: a line.
            out.kind = ArcCurves::kLine;
            out.count = 1;
            out.points[0] = arc.to;
            return;
        }
        i64 rise = (i64)isqrt128(((u128)1 << (2 * kQ)) - lambda);  // centre distance
        i64 sign = arc.largeArc != arc.sweep ? 1 : -1;
        cx = (i64)(sign * (i128)rise * uy64 / chord);
        cy = (i64)(-sign * (i128)rise * ux64 / chord);
        sx = ux64 - cx;
        sy = uy64 - cy;
        ex = -ux64 - cx;
        ey = -uy64 - cy;
        if (!normalise(sx, sy) || !normalise(ex, ey)) return;
        cosA = mulQ(sx, ex) + mulQ(sy, ey);
        i64 cross = mulQ(sx, ey) - mulQ(sy, ex);
        sinA = arc.sweep ? cross : -cross;
        // The large-arc flag decides the half of the circle the sweep lies
        // in; rounding must not move it across 0 or 180 degrees.
        if (!arc.largeArc) {
            if (sinA < 0) sinA = 0;
        } else if (sinA > 0 || (sinA == 0 && cosA > 0)) {
            sinA = cosA > 0 ? -1 : 0;
        }
        if (!normalise(cosA, sinA)) return;
    }

    int pieces = arc.largeArc ? 4 : (cosA >= 0 ? 1 : 2);
    if (lambda >= ((u128)1 << (2 * kQ))) pieces = 2;
    i64 cosB = cosA, sinB = sinA;  // the angle of one piece
    for (int n = pieces; n > 1; n >>= 1) halfAngle(cosB, sinB, cosB, sinB);
    i64 cosH, sinH;
    halfAngle(cosB, sinB, cosH, sinH);
    // Control arm of a cubic spanning beta: 4/3 tan(beta / 4).
    i64 tanQ = divQ(sinH, (i128)kOne + cosH);
    i64 arm = mulQ(tanQ, 1431655765);  // 4/3 in 2.30
    i64 dir = arc.sweep ? 1 : -1;

    i64 midX = ((i64)arc.from.x + arc.to.x) >> 1;
    i64 midY = ((i64)arc.from.y + arc.to.y) >> 1;
    auto toUser = [&](i64 px, i64 py) -> Point {
        // Unit space to the ellipse's axes (Fixed), then rotated and moved.
        i128 ax = (radiusX * (px + cx)) >> kQ;
        i128 ay = (radiusY * (py + cy)) >> kQ;
        i128 x = ((cosR * ax - sinR * ay) >> kQ) + midX;
        i128 y = ((sinR * ax + cosR * ay) >> kQ) + midY;
        return {saturate(x), saturate(y)};
    };

    i64 x0 = sx, y0 = sy;
    for (int i = 0; i < pieces; ++i) {
        i64 x1 = mulQ(x0, cosB) - dir * mulQ(y0, sinB);
        i64 y1 = dir * mulQ(x0, sinB) + mulQ(y0, cosB);
        normalise(x1, y1);
        // Tangents in the sweep direction: dir * (-y, x).
        i64 t0x = -dir * y0, t0y = dir * x0;
        i64 t1x = -dir * y1, t1y = dir * x1;
        Point *q = &out.points[3 * i];
        q[0] = toUser(x0 + mulQ(arm, t0x), y0 + mulQ(arm, t0y));
        q[1] = toUser(x1 - mulQ(arm, t1x), y1 - mulQ(arm, t1y));
        q[2] = i == pieces - 1 ? arc.to : toUser(x1, y1);
        x0 = x1;
        y0 = y1;
    }
    out.kind = ArcCurves::kCubics;
    out.count = pieces;
}

bool appendArc(PathStore &store, const ArcSpec &arc) {
    ArcCurves curves;
    arcToCubics(arc, curves);
    switch (curves.kind) {
        case ArcCurves::kNothing: return true;
        case ArcCurves::kLine: return store.add(kPathLineTo, curves.points[0]);
        case ArcCurves::kCubics:
            for (int i = 0; i < curves.count; ++i)
                if (!store.add(kPathCubicTo, &curves.points[3 * i])) return false;
            return true;
    }
    return true;
}

}  // namespace tessel
