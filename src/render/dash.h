// Dash patterns for strokes. A stored pattern is an array whose entry 0 is
// the period and entries 1..n the dash and gap lengths (user units); odd
// entries are drawn, even entries are gaps. The dash state walks it.
#pragma once

#include <cstdint>

#include "render/fixed.h"

namespace tessel {

// Most entries a stored pattern holds (period included).
constexpr int32_t kMaxDashEntries = 1 + 2 * 512;

// Builds the stored pattern from a dash array of n lengths into out
// (capacity entries): an odd-length array is stored twice, the period is the
// sum of the stored lengths. Each length is first scaled by `scale` (Fixed;
// kFixedOne for none, else the pathLength ratio). Returns the number of
// entries written (stored lengths + 1), or 0 when the array draws a solid
// stroke: empty, a negative entry, a zero sum, a period that overflows, or
// more lengths than fit.
int32_t buildDashPattern(const Fixed *lengths, int32_t n, Fixed scale, Fixed *out,
                         int32_t capacity);

struct DashState {
    int32_t index = -1;  // current entry; -1: not dashed (always drawing)
    Fixed used = 0;      // how much of the current entry has been walked
};

inline bool dashDrawing(const DashState &s) { return s.index < 0 || (s.index & 1) != 0; }

// The state at the start of a subpath: entry 1, nothing used, then the
// offset applied. The offset is reduced modulo the period first; a negative
// offset starts that far before the pattern's start.
DashState dashStart(const Fixed *pattern, int32_t count, Fixed offset);

// Advances the state by a distance (whole periods are skipped at once).
void dashAdvance(const Fixed *pattern, int32_t count, DashState &state, int64_t distance);

}  // namespace tessel
