// Path data from arbitrary bytes: the parser must end, keep points and
// commands in step, and every arc must end exactly where it was asked to.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/path_data.h"

using namespace tessel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 16) return 0;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    PathStore store;
    PathParseResult r = parsePathData(text.data(), store);
    uint32_t needed = 0;
    for (uint32_t i = 0; i < store.commandCount; ++i)
        needed += (uint32_t)pathCommandPoints(store.commands[i]);
    if (needed != store.pointCount) std::abort();
    if (r == PathParseResult::kFailed && store.commandCount != 0) std::abort();

    // The first 32 bytes as raw arc parameters.
    if (size >= 29) {
        ArcSpec arc;
        std::memcpy(&arc.from, data, 8);
        std::memcpy(&arc.rx, data + 8, 4);
        std::memcpy(&arc.ry, data + 12, 4);
        std::memcpy(&arc.rotation, data + 16, 4);
        std::memcpy(&arc.to, data + 20, 8);
        arc.largeArc = data[28] & 1;
        arc.sweep = data[28] & 2;
        ArcCurves curves;
        arcToCubics(arc, curves);
        if (curves.kind == ArcCurves::kCubics) {
            if (curves.count < 1 || curves.count > 4) std::abort();
            Point end = curves.points[3 * curves.count - 1];
            if (end.x != arc.to.x || end.y != arc.to.y) std::abort();
        }
    }
    return 0;
}
