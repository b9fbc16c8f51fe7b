// The public stride macros a host sizes its buffers with agree with the
// pixel-format table the player reads.
#include <gtest/gtest.h>

#include "tessel.h"
#include "render/pixel_format.h"

namespace tessel {
namespace {

TEST(PublicStrides, HostAndFrameMacrosAgreeWithTheFormatTable) {
    const int32_t codes[] = {TESSEL_FORMAT_8,  TESSEL_FORMAT_12, TESSEL_FORMAT_12B,
                             TESSEL_FORMAT_15, TESSEL_FORMAT_16, TESSEL_FORMAT_18,
                             TESSEL_FORMAT_24, TESSEL_FORMAT_32};
    // Ties the list to the table's size, so a format added to the table but not here fails instead
    // of going untested.
    EXPECT_EQ(sizeof codes / sizeof codes[0], (size_t)kPixelFormatCount);
    for (int32_t base : codes) {
        for (int32_t code : {base, -base}) {
            SCOPED_TRACE(code);
            ASSERT_NE(findPixelFormat(code), nullptr);
            // Widths 1 to 67 run through every remainder modulo 4, 8, 16, 32 and 64, so a rounding
            // difference can't hide behind convenient widths.
            for (int32_t w = 1; w <= 67; ++w) {
                EXPECT_EQ(TESSEL_HOST_STRIDE(w, code), rowStrideOf(code, w)) << w;
                // Equality alone would pass if both strides were equally short; this also requires
                // room for w whole pixels.
                EXPECT_GE(rowStrideOf(code, w), (int64_t)w * bytesPerPixelOf(code)) << w;
            }
            EXPECT_EQ(TESSEL_HOST_STRIDE(16384, code), rowStrideOf(code, 16384));
        }
    }
    // This macro takes no format code, so it is compared with TESSEL_FORMAT_24 alone.
    for (int32_t w = 1; w <= 67; ++w)
        EXPECT_EQ(TESSEL_FRAME_STRIDE(w), rowStrideOf(TESSEL_FORMAT_24, w)) << w;
}

}  // namespace
}  // namespace tessel
