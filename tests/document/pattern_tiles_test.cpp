// Pattern tiles kept between draws: a still pattern's tile is drawn once
// for every shape and frame that paints with it at one device scale, again
// when the scale changes (not when the view only moves) or its content is
// animated; what is kept stays within its count and its memory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "document/view.h"
#include "model/engine.h"
#include "model/pattern.h"
#include "support/loaded_view.h"
#include "support/scratch_file.h"

namespace tessel {
namespace {

using testing_support::LoadedView;
using testing_support::ScratchFile;

// The view of a document written to a scratch file.
struct PlayedView {
    PlayedView(const std::string &document, int32_t side)
        : file(document),
          loaded(file.path, side, side),
          view(loaded.view),
          target(loaded.target),
          ok(loaded.ok) {}
    void frame(uint32_t ms) { loaded.frame(ms); }
    KeptTileCounts counts() const { return keptTileCounts(view->engine); }

    ScratchFile file;
    LoadedView loaded;
    View *view;
    FrameTarget &target;
    bool ok;
};

const char kHead[] =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='120' height='120'>";

TEST(PatternTiles, OneTileServesEveryShapeAndFrameAtOneScale) {
    std::string doc = std::string(kHead) +
                      "<pattern id='p' patternUnits='userSpaceOnUse' width='9' height='7'>"
                      "<rect width='4' height='4' fill='#c03030'/></pattern>";
    for (int i = 0; i < 30; ++i)
        doc += "<rect x='" + std::to_string(4 * i) + "' y='" + std::to_string(3 * i) +
               "' width='20' height='20' fill='url(#p)' stroke='url(#p)' stroke-width='2'/>";
    doc +=
        "<circle cx='10' cy='100' r='6' fill='#00f'><animate attributeName='cx' from='10' "
        "to='110' dur='1s'/></circle></svg>";
    PlayedView played(doc, 120);
    ASSERT_TRUE(played.ok);
    for (uint32_t ms = 0; ms <= 500; ms += 50) played.frame(ms);
    EXPECT_EQ(played.counts().drawn, 1u);
    EXPECT_EQ(played.counts().kept, 1);
    // Moving the view keeps the tile; another scale draws it anew.
    viewZoom(played.view, 60, 60, 1);
    played.frame(550);
    const uint64_t zoomed = played.counts().drawn;
    EXPECT_EQ(zoomed, 2u);
    viewPan(played.view, played.target, 13, -7);
    played.frame(600);
    EXPECT_EQ(played.counts().drawn, zoomed);
}

TEST(PatternTiles, AnimatedContentIsDrawnAgainAtEachFrame) {
    const std::string doc =
        std::string(kHead) +
        "<pattern id='p' patternUnits='userSpaceOnUse' width='10' height='10'>"
        "<rect width='5' height='5' fill='#c03030'><animate attributeName='width' from='2' "
        "to='9' dur='1s'/></rect></pattern>"
        "<rect width='120' height='120' fill='url(#p)'/></svg>";
    PlayedView played(doc, 120);
    ASSERT_TRUE(played.ok);
    uint64_t before = 0;
    for (uint32_t ms = 0; ms <= 300; ms += 100) {
        played.frame(ms);
        EXPECT_GT(played.counts().drawn, before) << ms;
        before = played.counts().drawn;
    }
    EXPECT_LE(played.counts().kept, 1);
}

TEST(PatternTiles, KeptTilesStayWithinTheirCountAndMemory) {
    // Forty patterns of tiles as large as the view (16 bytes a pixel of
    // cost), then forty of small ones: the large ones pass the memory
    // bound, the small ones the count.
    for (int side : {1000, 20}) {
        SCOPED_TRACE(side);
        std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='1000'>";
        for (int i = 0; i < 40; ++i) {
            const std::string id = "p" + std::to_string(i);
            doc += "<pattern id='" + id + "' patternUnits='userSpaceOnUse' width='" +
                   std::to_string(side - i % 3) + "' height='" + std::to_string(side) +
                   "'><rect width='3' height='3' fill='#208020'/></pattern><rect x='" +
                   std::to_string(20 * i) + "' width='10' height='10' fill='url(#" + id + ")'/>";
        }
        doc += "</svg>";
        PlayedView played(doc, 1000);
        ASSERT_TRUE(played.ok);
        played.frame(0);
        const KeptTileCounts c = played.counts();
        EXPECT_EQ(c.drawn, 40u);
        EXPECT_GT(c.kept, 0);
        EXPECT_LE(c.kept, kMaxKeptTiles);
        EXPECT_LE(c.cost, kKeptTileBudget);
    }
}

}  // namespace
}  // namespace tessel
