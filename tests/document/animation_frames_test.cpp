// Playing a document frame by frame redraws only the changed areas; every
// frame must equal a full repaint at the same time, including the frames in
// which animations begin, end, freeze or restore their base values. (The
// shapes keep apart: where a changed area cuts across another shape's
// anti-aliased edge, partial redraws differ from full ones by a few levels,
// which is the renderer's concern, not the animations'.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "document/framefill.h"
#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "model/attributes.h"
#include "platform/platform.h"
#include "xml/stream.h"

namespace tessel {
namespace {

constexpr const char *kDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='160'>"
    "<rect width='120' height='160' fill='#ffffff'/>"
    "<rect x='5' y='5' width='20' height='20' fill='#0000ff'>"
    "<animate attributeName='x' from='10' to='90' begin='0.3s' dur='0.5s'/></rect>"
    "<rect x='5' y='40' width='20' height='20' fill='#ff0000'>"
    "<set attributeName='fill' to='#00ff00' begin='0.2s' dur='0.4s'/>"
    "<animate attributeName='width' from='20' to='60' dur='0.6s' fill='freeze'/></rect>"
    "<path d='M10,70 L30,70 L30,90 Z' fill='#808000'>"
    "<animate attributeName='d' values='M10,70 L30,70 L30,90 Z;M50,75 L110,75 L110,108 Z' "
    "begin='0.1s' dur='0.5s' repeatCount='1.5' fill='freeze'/></path>"
    "<circle cx='60' cy='136' r='10' fill='#000000'>"
    "<animate attributeName='r' by='12' begin='0.4s' dur='0.3s' fill='remove'/>"
    "<animate attributeName='fill' values='#000000;#ff00ff' begin='0.4s' dur='0.3s'/></circle>"
    "</svg>";

// Shapes that have no animations of their own but change all the same:
// moved by an animated group, copied by a moving use, a use copying an
// animated shape, painting an inherited animated fill or an animated
// gradient, placed by an animated viewBox; and transformed still shapes just
// outside a moving shape's changed area and inside a changing one's.
constexpr const char *kStillShapesThatChange =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='120' height='160'>"
    "<defs><linearGradient id='g'><stop offset='0' stop-color='#ff0000'>"
    "<animate attributeName='stop-color' values='#ff0000;#0000ff' begin='0.1s' dur='0.6s' "
    "fill='freeze'/></stop><stop offset='1' stop-color='#00ff00'/></linearGradient></defs>"
    "<rect width='120' height='160' fill='#ffffff'/>"
    "<g><animateTransform attributeName='transform' type='translate' from='0 0' to='60 0' "
    "begin='0.1s' dur='0.5s' fill='freeze'/><rect x='5' y='5' width='20' height='20' "
    "fill='#0000ff'/></g>"
    "<g transform='translate(0 20)'><circle cx='40' cy='10.5' r='3' fill='#000080'/></g>"
    "<rect id='u' x='5' y='40' width='20' height='20' fill='#804000'/>"
    "<use xlink:href='#u'><animate attributeName='x' from='30' to='80' begin='0.2s' "
    "dur='0.5s'/></use>"
    "<g fill='#000000'><animate attributeName='fill' values='#000000;#ff00ff' begin='0.3s' "
    "dur='0.4s'/><rect x='5' y='75' width='20' height='20'/></g>"
    "<rect id='v' x='30' y='75' width='20' height='20' fill='#ff8000'><animate "
    "attributeName='width' from='20' to='30' begin='0.2s' dur='0.5s'/></rect>"
    "<use xlink:href='#v' transform='translate(50 0)'/>"
    "<rect x='5' y='110' width='50' height='20' fill='url(#g)'/>"
    "<g transform='translate(0 -60)'><circle cx='30' cy='180' r='3' fill='#008000'/></g>"
    "<svg x='70' y='110' width='40' height='40' viewBox='0 0 40 40'>"
    "<animate attributeName='viewBox' values='0 0 40 40;0 0 80 80' begin='0.1s' dur='0.6s'/>"
    "<rect x='5' y='5' width='20' height='20' fill='#008080'/></svg>"
    "</svg>";

// Elements that move or turn: their old and new places both need redrawing
// (and a gradient that moves repaints what it fills).
constexpr const char *kMoving =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='120' height='160'>"
    "<rect width='120' height='160' fill='#ffffff'/>"
    "<rect x='5' y='5' width='15' height='15' fill='#0000ff'>"
    "<animateTransform attributeName='transform' type='translate' from='0 0' to='40 0' "
    "begin='0.1s' dur='0.6s' fill='freeze'/></rect>"
    "<g><rect x='80' y='40' width='20' height='10' fill='#ff0000'/>"
    "<animateTransform attributeName='transform' type='rotate' from='0 90 45' to='90 90 45' "
    "begin='0.2s' dur='0.5s'/></g>"
    "<path id='track' d='M10,80 L50,80 L50,110' fill='none'/>"
    "<rect x='-5' y='-3' width='10' height='6' fill='#008000'>"
    "<animateMotion rotate='auto' begin='0.15s' dur='0.6s' fill='freeze'>"
    "<mpath xlink:href='#track'/></animateMotion></rect>"
    "<rect width='10' height='10' fill='#800080' transform='translate(70,125)'>"
    "<animateTransform attributeName='transform' type='scale' from='1' to='2' "
    "additive='sum' begin='0.3s' dur='0.5s'/></rect>"
    "<linearGradient id='shift' gradientUnits='userSpaceOnUse' x1='5' y1='0' x2='45' y2='0'>"
    "<stop offset='0' stop-color='#ff0000'/><stop offset='1' stop-color='#0000ff'/>"
    "<animateTransform attributeName='gradientTransform' type='translate' from='0' to='20' "
    "begin='0.2s' dur='0.4s' fill='freeze'/></linearGradient>"
    "<rect x='5' y='130' width='40' height='20' fill='url(#shift)'/>"
    "</svg>";

struct LoadedView {
    explicit LoadedView(const std::string &path) {
        tables = createSharedTables();
        std::u16string p(path.begin(), path.end());
        if (loadDocumentFile(p.c_str(), tables, &files, nullptr, &view) != Status::Ok) return;
        viewSetViewport(view, 0, 0, 120, 160);
        target.width = viewCanvasWidth(view);
        target.height = viewCanvasHeight(view);
        target.format = 24;
        target.stride = ((target.width + 1) * 3) & ~3;
        target.pixels = static_cast<uint8_t *>(allocate((size_t)target.stride * target.height));
        if (target.pixels) std::memset(target.pixels, 0x55, (size_t)target.stride * target.height);
        ok = target.pixels != nullptr && target.width > 0;
    }
    ~LoadedView() {
        delete view;
        if (files.stream) closeStream(files.stream);
        delete files.stream;
        release(target.pixels);
        release(files.folder);
        destroySharedTables(tables);
    }
    // One playback tick at `ms`; `full` repaints everything.
    void frame(uint32_t ms, bool full) {
        if (full) viewRequestRedraw(view);
        viewTick(view, ms);
        for (int i = 0; i < 1000 && viewRender(view, target, full ? 1 : 0) != 0; ++i) {
        }
    }

    SharedTables *tables = nullptr;
    DocumentFiles files;
    View *view = nullptr;
    FrameTarget target;
    bool ok = false;
};

// Plays `document` from 0 to 1.2 s in 25 ms steps, each frame checked
// against a fresh document repainted whole at the same time.
void expectFramesMatchFullRepaints(const char *document) {
    char dir[] = "/tmp/tessel-frames-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(document, f);
    std::fclose(f);
    {
        LoadedView played(path);
        ASSERT_TRUE(played.ok);
        // Steps that fall on and around every begin and end above.
        for (uint32_t ms = 0; ms <= 1200; ms += 25) {
            played.frame(ms, false);
            LoadedView fresh(path);
            ASSERT_TRUE(fresh.ok);
            fresh.frame(ms, true);
            ASSERT_EQ(played.target.width, fresh.target.width);
            size_t bytes = (size_t)played.target.stride * played.target.height;
            int differing = 0;
            for (size_t i = 0; i < bytes; ++i)
                if (played.target.pixels[i] != fresh.target.pixels[i]) ++differing;
            EXPECT_EQ(differing, 0) << "at " << ms << " ms";
        }
    }
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(AnimationFrames, ChangedAreasMatchFullRepaints) { expectFramesMatchFullRepaints(kDocument); }

TEST(AnimationFrames, MovingAndTurningElementsRedrawBothPlaces) {
    expectFramesMatchFullRepaints(kMoving);
}

TEST(AnimationFrames, StillShapesFollowWhatAnimatesAroundThem) {
    expectFramesMatchFullRepaints(kStillShapesThatChange);
}

}  // namespace
}  // namespace tessel
