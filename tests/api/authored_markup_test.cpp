// Markup as document authors write it, checked on the frame a host gets:
// character references, roots of no size and roots their conditions exclude.
#include <gtest/gtest.h>

#include "support/first_frame.h"

namespace {

using testing_support::checkProbes;
using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;

TEST(AuthoredMarkup, CharacterReferencesAreExpanded) {
    checkProbes({
        {"decimalInPath", "<path d='M0 0 H&#52;0 V40 H0 Z' fill='#000'/>", {{30, 20, 0, 0, 0}}},
        {"hexInColour", "<rect width='40' height='40' fill='&#x23;00f'/>", {{20, 20, 0, 0, 255}}},
        {"inTransform",
         "<rect width='20' height='40' fill='#000' transform='translate(&#x32;0)'/>",
         {{30, 20, 0, 0, 0}, {10, 20, 255, 255, 255}}},
    });
}

TEST(AuthoredMarkup, RootsWithoutAreaOrExcludedShowAnEmptyView) {
    const char *roots[] = {
        "width='0' height='0'",
        "width='-50' height='-100'",
        "width='40' height='40' systemLanguage='xx-none'",
    };
    for (const char *attributes : roots) {
        Frame f = firstFrame(std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + attributes +
                                 "><rect width='40' height='40' fill='#000'/></svg>",
                             40, 40);
        ASSERT_EQ(f.width, 40) << attributes;  // loaded and rendered
        EXPECT_TRUE(near(f.at(20, 20), 255, 255, 255)) << attributes;
    }
}

TEST(AuthoredMarkup, UseSizesTheSvgItRefersTo) {
    // The svg's view box of 10 x 10 fits the use's 40 x 40, not its own 10 x 10.
    const std::string body =
        "<defs><svg id='s' width='10' height='10' viewBox='0 0 10 10'>"
        "<rect width='10' height='10' fill='#000'/></svg></defs>";
    checkProbes({
        {"widthAndHeight",
         body + "<use xlink:href='#s' width='40' height='40'/>",
         {{30, 30, 0, 0, 0}}},
        {"ownSize", body + "<use xlink:href='#s'/>", {{5, 5, 0, 0, 0}, {30, 30, 255, 255, 255}}},
        // 20 x 10: the box is centred, 5 to 15.
        {"widthOnly",
         body + "<use xlink:href='#s' width='20'/>",
         {{12, 5, 0, 0, 0}, {3, 5, 255, 255, 255}, {30, 30, 255, 255, 255}}},
    });
}

}  // namespace
