/*
 * Turns a polygon of three or four corners into the thin edge record that stepThin later walks row
 * by row. Vertices are snapped to samples, the snapped points give the orientation, and each side
 * that crosses a row is stored from its upper end with a 16.16 slope. Bit c of the flag bytes
 * belongs to side c.
 */
#include "render/thin_stroke.h"

namespace tessel {

bool setUpThin(ThinEdge &t, const Point *v, int n, uint32_t open, uint16_t layer) {
    Edge &e = t.edge;
    ThinStepper &st = e.thin;
    e.kind = kEdgeThin;
    e.layer = layer;
    e.windFirst = 1;
    e.windSecond = 0;
    e.strokeSegment = nullptr;
    st.count = st.leftward = st.negative = st.exact = 0;
    if (n < 3 || n > 4) return false;
    // Samples are 8192 scaled units; >> floors as a line edge's ends do.
    int32_t x[4], y[4];
    Fixed topY = v[0].y, topX = v[0].x, bottomY = v[0].y;
    for (int i = 0; i < n; ++i) {
        x[i] = v[i].x >> 13;
        y[i] = v[i].y >> 13;
        if (v[i].y < topY) topY = v[i].y, topX = v[i].x;
        if (v[i].y > bottomY) bottomY = v[i].y;
    }
    // Whichever way round the vertices go, the inside takes winding +1, as
    // every outline loop's does: a side running down adds +1 when the
    // vertices turn clockwise on the screen.
    int64_t area = 0;
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 < n ? i + 1 : 0;
        area += (int64_t)x[i] * y[j] - (int64_t)x[j] * y[i];
    }
    // Points (0,0), (4,0), (4,4) give area 16, so downAdds is false: the right side gets -1 and
    // the left +1.
    const bool downAdds = area <= 0;
    for (int i = 0; i < n; ++i) {
        const int j = i + 1 < n ? i + 1 : 0;
        // A level side crosses no sample row, and skipping it keeps dy above zero for the
        // divisions.
        if ((open >> i) & 1 || y[i] == y[j]) continue;
        const bool down = y[i] < y[j];
        const int a = down ? i : j, b = down ? j : i;
        const int c = st.count++;
        ThinSide &s = c < 2 ? st.side[c] : t.more[c - 2];
        s.top = y[a];
        s.bottom = y[b];
        s.x = x[a];
        const bool left = x[b] < x[a];
        const uint32_t dx =
            left ? (uint32_t)x[a] - (uint32_t)x[b] : (uint32_t)x[b] - (uint32_t)x[a];
        const uint32_t dy = (uint32_t)(y[b] - y[a]);
        if (dx < 32768) {
            s.slope = (int32_t)((dx << 16) / dy);
        } else {
            const uint64_t slope = ((uint64_t)dx << 16) / dy;
            if (slope <= INT32_MAX) {
                s.slope = (int32_t)slope;
            } else {
                // With dx 40000 and dy 1 the slope would pass INT32_MAX, so dx itself is kept and
                // stepThin divides by the height on each row.
                s.slope = (int32_t)dx;
                st.exact |= (uint8_t)(1 << c);
            }
        }
        if (left) st.leftward |= (uint8_t)(1 << c);
        if (down != downAdds) st.negative |= (uint8_t)(1 << c);
    }
    st.bottom = bottomY >> 13;
    e.x0 = topX;
    e.y0 = topY;
    e.x1 = topX;
    e.y1 = bottomY;
    return st.count > 0 && (topY >> 13) < st.bottom;
}

}  // namespace tessel
