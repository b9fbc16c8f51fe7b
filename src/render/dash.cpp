/*
 * Turns a dash array into a checked, scaled pattern and steps a position through it. dashStart
 * begins at entry 1 and hands the offset, reduced to less than one period, to dashAdvance, which
 * does the walking. An invalid pattern leaves the state as it was, which from dashStart means
 * solid.
 */
#include "render/dash.h"

namespace tessel {

int32_t buildDashPattern(const Fixed *lengths, int32_t n, Fixed scale, Fixed *out,
                         int32_t capacity) {
    if (!lengths || !out || n <= 0 || scale <= 0) return 0;
    // An even count keeps dashes on odd entries when the walk wraps: {3} is stored as period 6,
    // then 3, 3.
    int32_t stored = (n & 1) ? 2 * n : n;
    if (stored + 1 > capacity || stored + 1 > kMaxDashEntries) return 0;
    int64_t period = 0;
    for (int32_t i = 0; i < stored; ++i) {
        Fixed v = lengths[i % n];
        if (v < 0) return 0;
        int64_t scaled = ((int64_t)v * scale) >> 15;
        if (scaled > kFixedMax) return 0;
        out[1 + i] = (Fixed)scaled;
        period += scaled;
        if (period > kFixedMax) return 0;
    }
    if (period <= 0) return 0;
    out[0] = (Fixed)period;
    return stored + 1;
}

namespace {

inline bool validPattern(const Fixed *pattern, int32_t count) {
    return pattern && count >= 2 && pattern[0] > 0;
}

}  // namespace

void dashAdvance(const Fixed *pattern, int32_t count, DashState &state, int64_t distance) {
    if (!validPattern(pattern, count) || state.index < 1 || state.index >= count) return;
    if (distance < 1) return;
    // Walking a whole period comes back to the same state.
    distance %= pattern[0];
    while (distance >= 1) {
        int64_t left = (int64_t)pattern[state.index] - state.used;
        // An entry used up exactly gives way to the next, so zero-length entries are stepped over
        // while distance remains.
        if (left > distance) {
            state.used = (Fixed)(state.used + distance);
            return;
        }
        distance -= left;
        state.used = 0;
        state.index = state.index + 1 < count ? state.index + 1 : 1;
    }
}

DashState dashStart(const Fixed *pattern, int32_t count, Fixed offset) {
    DashState s;
    if (!validPattern(pattern, count)) return s;  // solid
    s.index = 1;
    s.used = 0;
    int64_t period = pattern[0];
    int64_t o = (int64_t)offset % period;
    if (o < 0) o += period;
    dashAdvance(pattern, count, s, o);
    return s;
}

}  // namespace tessel
