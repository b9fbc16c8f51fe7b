// Image sizes for `tessel render --max-size`: thumbnails keep the picture's
// proportions with the longer side at the size asked for.
#include "cli.h"

namespace tessel::cli {

void fitLongerSide(int32_t width, int32_t height, int32_t longer, int32_t &outWidth,
                   int32_t &outHeight) {
    if (width <= 0 || height <= 0 || longer <= 0) {
        outWidth = outHeight = longer > 0 ? longer : 0;
        return;
    }
    const bool wide = width >= height;
    const int64_t big = wide ? width : height, small = wide ? height : width;
    // Rounded to the nearest pixel, never below one.
    int64_t shorter = (small * longer + big / 2) / big;
    if (shorter < 1) shorter = 1;
    outWidth = wide ? longer : static_cast<int32_t>(shorter);
    outHeight = wide ? static_cast<int32_t>(shorter) : longer;
}

void emptySidesToOnePixel(int32_t &width, int32_t &height) {
    if (width <= 0) width = 1;
    if (height <= 0) height = 1;
}

}  // namespace tessel::cli
