/*
 * Supplies the sine table from stored integers and inverts the 2x2 part of a matrix in fixed
 * point. The inversion turns a working copy into its inverse in place, with column swaps that are
 * undone at the end, and writes the matrix only once both steps have succeeded.
 */
#include "render/fixed.h"

namespace tessel {

namespace {
// floor(32768 * sin(k degrees)) as the device's floating-point library gave
// it: sin(30) came out just under 0.5, so entry 30 is 16383.
constexpr Fixed kSineEntries[91] = {
    0,     571,   1143,  1714,  2285,  2855,  3425,  3993,  4560,  5126,  5690,  6252,  6812,
    7371,  7927,  8480,  9032,  9580,  10125, 10668, 11207, 11743, 12275, 12803, 13327, 13848,
    14364, 14876, 15383, 15886, 16383, 16876, 17364, 17846, 18323, 18794, 19260, 19720, 20173,
    20621, 21062, 21497, 21926, 22347, 22762, 23170, 23571, 23964, 24351, 24730, 25101, 25465,
    25821, 26169, 26509, 26841, 27165, 27481, 27788, 28087, 28377, 28659, 28932, 29196, 29451,
    29697, 29935, 30163, 30381, 30591, 30791, 30982, 31164, 31336, 31498, 31651, 31794, 31928,
    32051, 32165, 32270, 32364, 32449, 32523, 32588, 32643, 32688, 32723, 32748, 32763, 32768};
}  // namespace

void fillSineTable(SineTable &table) {
    for (int k = 0; k <= 90; ++k) table.entry[k] = kSineEntries[k];
}

bool invertLinear(Matrix &m) {
    // Gauss-Jordan with column pivoting on L = [a c; b d].
    Fixed L[2][2] = {{m.a, m.c}, {m.b, m.d}};
    int pivot[2] = {0, 1};
    for (int k = 0; k < 2; ++k) {
        int best = k;
        uint32_t bestMag = magnitude(L[k][k]);
        for (int j = k + 1; j < 2; ++j) {
            if (magnitude(L[k][j]) > bestMag) {
                bestMag = magnitude(L[k][j]);
                best = j;
            }
        }
        pivot[k] = best;
        // A row with no nonzero entry left has no pivot. Past this test the reciprocal fits: the
        // smallest raw pivot, 1, gives 2^30.
        if (bestMag == 0) return false;
        if (best != k) {
            for (int i = 0; i < 2; ++i) {
                Fixed t = L[i][k];
                L[i][k] = L[i][best];
                L[i][best] = t;
            }
        }
        L[k][k] = fixedDiv(kFixedOne, L[k][k]);
        int j = 1 - k;  // the other column
        int i = 1 - k;  // the other row
        L[k][j] = fixedMul(L[k][k], L[k][j]);
        // Needs the old L[i][k], so it must run before the next line replaces that entry.
        L[i][j] = wrapSub(L[i][j], fixedMul(L[k][j], L[i][k]));
        L[i][k] = wrapNeg(fixedMul(L[k][k], L[i][k]));
    }
    // Columns swapped in the input are rows to swap in the inverse. For [0 2; 4 0] the swapped
    // copy [2 0; 0 4] inverts to [0.5 0; 0 0.25], and the row swap gives [0 0.25; 0.5 0].
    for (int k = 1; k >= 0; --k) {
        if (pivot[k] != k) {
            for (int j = 0; j < 2; ++j) {
                Fixed t = L[k][j];
                L[k][j] = L[pivot[k]][j];
                L[pivot[k]][j] = t;
            }
        }
    }
    m.a = L[0][0];
    m.c = L[0][1];
    m.b = L[1][0];
    m.d = L[1][1];
    return true;
}

}  // namespace tessel
