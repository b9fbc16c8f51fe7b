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

}  // namespace
