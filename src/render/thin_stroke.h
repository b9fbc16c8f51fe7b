// Thin strokes without outlines: a stroke at most about a pixel wide on the
// device is drawn as convex pieces (one per straight stretch, with small
// ones for joins and caps) whose sample rows are written straight into the
// band's cells, as the piece's own sides would step them: one write a row
// for each side crossing it.
// Each piece adds the same winding, so overlapping pieces unite as the
// nonzero outline of the stroke would, and the resolvers, paints, layers
// and pixel formats take it as they take any stroke layer.
//
// A piece's vertices are snapped to samples as a line edge's ends are, and
// its sides cross the rows where a line's stepper would: where a piece's
// side is a side of the outline, it covers the samples the outline does.
#pragma once

#include <cstdint>

#include "render/band_worker.h"
#include "render/edge.h"
#include "render/fixed.h"

namespace tessel {

// Sets t up from n (3 or 4) device points (scaled, area-relative) of a
// convex polygon, in order around it, for the given stroke layer; bit i of
// open leaves out its side from v[i] to v[i + 1] (a neighbouring piece's
// side the other way round would cancel it). False when it covers no
// sample row (t is then an unused thin record).
bool setUpThin(ThinEdge &t, const Point *v, int n, uint32_t open, uint16_t layer);

// The sample columns and rows a thin piece may write: the clip's.
struct ThinClip {
    int32_t x0, x1, y0, y1;  // [x0, x1) x [y0, y1)
};

// Writes the piece's sample rows of this band into the cells and flags
// the columns written. True once the piece has no rows below this band.
inline bool stepThin(ThinEdge &t, int32_t band, BandMarks &m, const ThinClip &clip) {
    const ThinStepper &st = t.edge.thin;
    const int32_t bandTop = band << 2;
    int32_t r0 = bandTop < clip.y0 ? clip.y0 : bandTop;
    int32_t r1 = bandTop + 4 < clip.y1 ? bandTop + 4 : clip.y1;
    int32_t low = m.low, high = m.high;
    // Each side steps its rows as a line edge would, adding its winding:
    // what lies left of the clip lands in its first column.
    for (int32_t i = 0; i < st.count; ++i) {
        const ThinSide &s = i < 2 ? st.side[i] : t.more[i - 2];
        const int32_t from = s.top > r0 ? s.top : r0, to = s.bottom < r1 ? s.bottom : r1;
        if (from >= to) continue;
        const uint32_t delta = (st.negative >> i) & 1 ? 0xffffffffu : 1u;
        const int32_t flip = (st.leftward >> i) & 1 ? -1 : 0;
        const bool exact = (st.exact >> i) & 1;
        for (int32_t r = from; r < to; ++r) {
            // As a stepper moves: floor(k |dx| / dy) columns from the top.
            const int64_t k = r - s.top;
            const int64_t moved = exact ? k * s.slope / (s.bottom - s.top) : (k * s.slope) >> 16;
            int32_t x = (int32_t)(s.x + ((moved ^ flip) - flip));
            if (x >= clip.x1) continue;
            if (x < clip.x0) x = clip.x0;
            const int32_t col = x >> 2;
            m.cells[(col << 4) + ((r & 3) << 2) + (x & 3)] += delta;
            m.flags[col] = 1;
            if (col < low) low = col;
            if (col > high) high = col;
        }
    }
    m.low = low;
    m.high = high;
    return st.bottom <= bandTop + 4 || bandTop + 4 >= clip.y1;
}

}  // namespace tessel
