// Markup as document authors write it, checked on the frame a host gets:
// character references, entities holding elements, namespaces, roots of no
// size and roots their conditions exclude.
#include <gtest/gtest.h>

#include "support/first_frame.h"
#include "support/scratch_file.h"

namespace {

using testing_support::checkProbes;
using testing_support::firstFrame;
using testing_support::Frame;
using testing_support::near;

// Each reference stands in the middle of an attribute value, so the value is right only if
// expansion comes before the number, colour or transform is parsed. Code 52 is the digit 4, which
// makes H40; hex 23 is the hash of #00f; hex 32 is the digit 2, which makes translate(20) and
// leaves x 10 white.
TEST(AuthoredMarkup, CharacterReferencesAreExpanded) {
    checkProbes({
        {"decimalInPath", "<path d='M0 0 H&#52;0 V40 H0 Z' fill='#000'/>", {{30, 20, 0, 0, 0}}},
        {"hexInColour", "<rect width='40' height='40' fill='&#x23;00f'/>", {{20, 20, 0, 0, 255}}},
        {"inTransform",
         "<rect width='20' height='40' fill='#000' transform='translate(&#x32;0)'/>",
         {{30, 20, 0, 0, 0}, {10, 20, 255, 255, 255}}},
    });
}

// Whole documents (their own prologue and root) at 40 x 40 and the colours
// of some of their pixels.
struct DocumentCase {
    // Used only in failure messages, to tell which document of the table went wrong.
    const char *name;
    // Handed to firstFrame unchanged, so a case must bring its own doctype, namespace declarations
    // and closing root tag.
    std::string document;
    std::vector<testing_support::Probe> probes;
};
// Renders each document in turn and compares its probes. The ASSERT inside needs a function
// returning void, and when it fails it leaves only this helper: the remaining cases are skipped,
// but the calling test goes on with its next statement.
void checkDocuments(const std::vector<DocumentCase> &cases) {
    for (const DocumentCase &c : cases) {
        Frame f = firstFrame(c.document, 40, 40);
        // Checked before pixels are read, since probe positions mean nothing in a frame of another
        // width.
        ASSERT_EQ(f.width, 40) << c.name;
        for (const testing_support::Probe &p : c.probes) {
            // Kept in a variable because the comparison and the failure message both need the
            // colour that was read.
            std::vector<int> got = f.at(p.x, p.y);
            EXPECT_TRUE(near(got, p.r, p.g, p.b, 12))
                << c.name << " at " << p.x << "," << p.y << ": " << got[0] << " " << got[1] << " "
                << got[2];
        }
    }
}

// The quotes are part of the string, so it can follow xmlns= directly. It is a plain pointer, so
// one side of each concatenation must already be a std::string.
constexpr const char *kSvgNs = "'http://www.w3.org/2000/svg'";
constexpr const char *kXlinkNs = "'http://www.w3.org/1999/xlink'";

// An entity's replacement text has to be parsed as elements, not shown as text. The last part
// checks the opposite outcome, an entity that can't be fully expanded.
TEST(AuthoredMarkup, EntitiesHoldingMarkupAreElements) {
    // Only the opening tag: each use of it has to append its own closing tag. The referencesInside
    // case writes its own root instead, because it also has to bind the xlink prefix.
    const std::string root = std::string("<svg xmlns=") + kSvgNs + " width='40' height='40'>";
    // In placedTwice the second group moves the same entity by 20,20, so one copy covers 0 to 10,
    // the other 20 to 30, and 15,15 stays white between them. In referencesInside, U expands to R
    // and a use, and R in turn needs c for its blue fill; the use then finds the id that came out
    // of the expansion and paints 30,30.
    checkDocuments({
        {"oneRect",
         "<!DOCTYPE svg [<!ENTITY R \"<rect width='20' height='40' fill='#000'/>\">]>" + root +
             "<g>&R;</g></svg>",
         {{10, 20, 0, 0, 0}, {30, 20, 255, 255, 255}}},
        {"placedTwice",
         "<!DOCTYPE svg [<!ENTITY R \"\n<rect width='10' height='10' fill='#000'/>\n\">]>" + root +
             "<g>&R;</g><g transform='translate(20 20)'>&R;</g></svg>",
         {{5, 5, 0, 0, 0}, {25, 25, 0, 0, 0}, {15, 15, 255, 255, 255}}},
        {"referencesInside",
         "<!DOCTYPE svg [<!ENTITY c '#00f'><!ENTITY R \"<rect id='r' width='20' height='20' "
         "fill='&c;'/>\"><!ENTITY U \"&R;<use xlink:href='#r' x='20' y='20'/>\">]>"
         "<svg xmlns=" +
             std::string(kSvgNs) + " xmlns:xlink=" + kXlinkNs + " width='40' height='40'>&U;</svg>",
         {{10, 10, 0, 0, 255}, {30, 30, 0, 0, 255}, {30, 10, 255, 255, 255}}},
    });
    // Past the bounds of expansion the document does not load.
    tessel::testing_support::ScratchFile file("<!DOCTYPE svg [<!ENTITY a '<g>&a;</g>'>]>" + root +
                                              "&a;</svg>");
    // The player API is called directly here because the expected result is a failed load, which
    // leaves no frame to probe.
    PlayerHandle player = QV_CreatePlayer();
    ASSERT_NE(player, nullptr);
    // Widens the path one char at a time to UTF-16 units, which is a correct conversion for ASCII
    // paths.
    std::u16string path(file.path.begin(), file.path.end());
    // Entity a contains a reference to itself, so expanding it would never end on its own. This is
    // an EXPECT so that the player is still released below when the check fails.
    EXPECT_EQ(QV_OpenFile(player, path.c_str()), nullptr);
    QV_ReleasePlayer(player);
}

TEST(AuthoredMarkup, NamespacesDecideWhatIsDrawn) {
    // Carries an id and is placed inside defs by the xlink cases, so black at 30,10 can come only
    // from a use that resolved its reference.
    const std::string rect = "<rect id='r' width='20' height='20' fill='#000'/>";
    // The tag is left open so that a case can add further namespace declarations before closing
    // it.
    const std::string open = std::string("<svg xmlns=") + kSvgNs + " width='40' height='40'";
    const std::string blackRect = "<rect width='20' height='20' fill='#000'/>";
    // An element is drawn when its own namespace and that of the elements around it are SVG,
    // whatever the prefix. In otherPrefix the rect is still SVG through the default namespace, but
    // its parent is not, so it stays away. For links, a prefix bound to another namespace makes
    // the reference void, while an xlink prefix with no binding still works.
    checkDocuments({
        {"prefixedRoot",
         std::string("<s:svg xmlns:s=") + kSvgNs +
             " width='40' height='40'><s:g><s:rect width='20' height='20' fill='#000'/></s:g>"
             "</s:svg>",
         {{10, 10, 0, 0, 0}}},
        {"otherDefaultNamespace",
         open + "><g xmlns='http://example.org/other'>" + blackRect + "</g></svg>",
         {{10, 10, 255, 255, 255}}},
        {"otherPrefix",
         open + " xmlns:o='http://example.org/other'><o:g>" + blackRect + "</o:g></svg>",
         {{10, 10, 255, 255, 255}}},
        // Inside an element of another namespace nothing is drawn.
        {"otherAroundSvg",
         open + " xmlns:s=" + kSvgNs +
             "><g xmlns='http://example.org/other'><s:rect width='20' "
             "height='20' fill='#000'/></g></svg>",
         {{10, 10, 255, 255, 255}}},
        {"otherDefaultInPrefixedSvg",
         open + "><s:g xmlns='http://example.org/other' xmlns:s=" + kSvgNs +
             "><s:rect width='20' height='20' fill='#000'/><rect x='20' width='20' height='20' "
             "fill='#f00'/></s:g></svg>",
         {{10, 10, 0, 0, 0}, {30, 10, 255, 255, 255}}},
        {"xlinkUnderAnyPrefix",
         open + " xmlns:l=" + kXlinkNs + "><defs>" + rect +
             "</defs><use l:href='#r' x='20'/></svg>",
         {{30, 10, 0, 0, 0}}},
        {"xlinkPrefixBoundElsewhere",
         open + " xmlns:xlink='http://example.org/other'><defs>" + rect +
             "</defs><use xlink:href='#r' x='20'/></svg>",
         {{30, 10, 255, 255, 255}}},
        {"xlinkUnbound",
         open + "><defs>" + rect + "</defs><use xlink:href='#r' x='20'/></svg>",
         {{30, 10, 0, 0, 0}}},
    });
}

TEST(AuthoredMarkup, PlainHrefWinsOverXlinkHref) {
    // The targets named by xlink:href are red and those named by plain href are blue, so the
    // colour of the pixel tells which attribute was followed.
    const std::string defs =
        "<defs><rect id='a' width='20' height='20' fill='#f00'/>"
        "<rect id='b' width='20' height='20' fill='#00f'/>"
        "<linearGradient id='ga'><stop stop-color='#f00'/></linearGradient>"
        "<linearGradient id='gb'><stop stop-color='#00f'/></linearGradient></defs>";
    // Both attribute orders are tried on use, so that a reader simply keeping the last or the
    // first one would fail a case. The gradient g and the pattern p have no content of their own
    // and must take it from the target they choose.
    checkProbes({
        {"plainOnly", defs + "<use href='#b'/>", {{10, 10, 0, 0, 255}}},
        {"plainAfter", defs + "<use xlink:href='#a' href='#b'/>", {{10, 10, 0, 0, 255}}},
        {"plainBefore", defs + "<use href='#b' xlink:href='#a'/>", {{10, 10, 0, 0, 255}}},
        {"gradient",
         defs + "<linearGradient id='g' xlink:href='#ga' href='#gb'/>"
                "<rect width='20' height='20' fill='url(#g)'/>",
         {{10, 10, 0, 0, 255}}},
        {"pattern",
         defs + "<pattern id='pa' width='20' height='20' patternUnits='userSpaceOnUse'>"
                "<rect width='20' height='20' fill='#f00'/></pattern>"
                "<pattern id='pb' width='20' height='20' patternUnits='userSpaceOnUse'>"
                "<rect width='20' height='20' fill='#00f'/></pattern>"
                "<pattern id='p' xlink:href='#pa' href='#pb'/>"
                "<rect width='20' height='20' fill='url(#p)'/>",
         {{10, 10, 0, 0, 255}}},
    });
}

// A failed condition removes an element from direct rendering only; what is reached by reference
// keeps working.
TEST(AuthoredMarkup, ConditionsLeaveWhatIsDrawnThroughReferences) {
    const std::string rect = "<rect id='r' width='20' height='20'/>";
    // The red fallbacks would show if the gradient or pattern were treated as missing, so blue
    // proves the reference was resolved. For the clip path, white at 15,15 proves that the 10 x 10
    // clip still applies, as the unclipped rect would be black there.
    checkProbes({
        {"defsContent",
         "<defs systemLanguage='xx'>" + rect + "</defs><use xlink:href='#r'/>",
         {{10, 10, 0, 0, 0}}},
        {"gradientInDefs",
         "<defs requiredFeatures='http://www.w3.org/TR/SVG11/feature#Filter'>"
         "<linearGradient id='g'><stop stop-color='#00f'/></linearGradient></defs>"
         "<rect width='20' height='20' fill='url(#g) #f00'/>",
         {{10, 10, 0, 0, 255}}},
        {"clipPath",
         "<clipPath id='c' requiredExtensions='http://example.org/x'>"
         "<rect width='10' height='10'/></clipPath>"
         "<rect width='20' height='20' clip-path='url(#c)'/>",
         {{5, 5, 0, 0, 0}, {15, 15, 255, 255, 255}}},
        {"pattern",
         "<pattern id='p' width='20' height='20' patternUnits='userSpaceOnUse' "
         "systemLanguage='xx'><rect width='20' height='20' fill='#00f'/></pattern>"
         "<rect width='20' height='20' fill='url(#p) #f00'/>",
         {{10, 10, 0, 0, 255}}},
        {"symbol",
         "<symbol id='s' systemLanguage='xx'><rect width='20' height='20'/></symbol>"
         "<use xlink:href='#s'/>",
         {{10, 10, 0, 0, 0}}},
        // What is drawn itself is left out.
        {"group", "<g systemLanguage='xx'>" + rect + "</g>", {{10, 10, 255, 255, 255}}},
    });
}

TEST(AuthoredMarkup, RootsWithoutAreaOrExcludedShowAnEmptyView) {
    // No area, negative lengths, and a normal size with a language condition that fails: three
    // ways for a root to draw nothing.
    const char *roots[] = {
        "width='0' height='0'",
        "width='-50' height='-100'",
        "width='40' height='40' systemLanguage='xx-none'",
    };
    for (const char *attributes : roots) {
        // The 40 x 40 size is asked for by the caller and does not come from the root, so a frame
        // of that width is expected even for a root of size zero.
        Frame f = firstFrame(std::string("<svg xmlns='http://www.w3.org/2000/svg' ") + attributes +
                                 "><rect width='40' height='40' fill='#000'/></svg>",
                             40, 40);
        ASSERT_EQ(f.width, 40) << attributes;  // loaded and rendered
        // The rect inside would cover this pixel in black if the root were drawn at the size of
        // the view.
        EXPECT_TRUE(near(f.at(20, 20), 255, 255, 255)) << attributes;
    }
}

TEST(AuthoredMarkup, UseSizesTheSvgItRefersTo) {
    // The svg's view box of 10 x 10 fits the use's 40 x 40, not its own 10 x 10.
    const std::string body =
        "<defs><svg id='s' width='10' height='10' viewBox='0 0 10 10'>"
        "<rect width='10' height='10' fill='#000'/></svg></defs>";
    // With both lengths the scale is 40 / 10 = 4, so the square reaches 30,30. With only a width
    // the svg keeps its height of 10, the scale is the smaller of 20 / 10 and 10 / 10, and the 10
    // units left over are split on both sides.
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
