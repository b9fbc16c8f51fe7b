// Playing a document frame by frame redraws only the changed areas; every
// frame must equal a full repaint at the same time, including the frames in
// which animations begin, end, freeze or restore their base values. (The
// shapes keep apart: where a changed area cuts across another shape's
// anti-aliased edge, partial redraws differ from full ones by a few levels,
// which is the renderer's concern, not the animations'.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <unistd.h>

#include "document/framefill.h"
#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "platform/platform.h"
#include "xml/stream.h"
#include "support/loaded_view.h"

namespace tessel {
namespace {

using testing_support::LoadedView;

// Plays animated SVG documents frame by frame and checks that redrawing only the changed areas
// gives the same bytes as drawing the whole picture. A document is written to a temporary file and
// opened as a LoadedView that keeps its pixels from one frame to the next; its target is then
// compared with that of a new view painted whole at the same time. Fixed documents go through one
// shared helper and random ones through a loop of their own. Two tests read the engine's
// dirtyRects after a frame instead, since equal pixels cannot show that too much was redrawn.
// Times must rise within one played view.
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

// Solid shapes sliding slowly over others, so that their old and new
// places overlap: what both cover is left out of the redraw. Translucent
// and opaque, rounded, scaled and mirrored, a shape changing inside a
// moving one's covered part in the same frames, one inside a translucent
// group, one copied by a use; and ones that leave nothing out: stroked,
// gradient-filled, fading, changing colour, turned, in a fading or vanishing group.
constexpr const char *kSolidMoves =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='120' height='160'>"
    "<defs><linearGradient id='lg'><stop offset='0' stop-color='#ff0000'/>"
    "<stop offset='1' stop-color='#0000ff'/></linearGradient></defs>"
    "<rect width='120' height='160' fill='#f0f0e0'/>"
    "<circle cx='30' cy='20' r='9.3' fill='#208020'/>"
    "<path d='M5,40 L70,28 L60,70 Z' fill='#a04000' fill-opacity='0.7'/>"
    "<rect x='40' y='5' width='30' height='50' fill='url(#lg)'/>"
    "<rect x='12' y='8' width='50' height='40' rx='8' fill='#264653' fill-opacity='0.85'>"
    "<animate attributeName='x' from='12' to='40' begin='0.1s' dur='1s' fill='freeze'/></rect>"
    "<rect x='30' y='24' width='6' height='6' fill='#ffff00'>"
    "<animate attributeName='fill' values='#ffff00;#00ffff;#ff00ff' begin='0.2s' dur='0.6s' "
    "repeatCount='2'/></rect>"
    "<circle cx='85' cy='30' r='16' fill='#000080'>"
    "<animate attributeName='cy' from='30' to='50' begin='0s' dur='1.1s'/></circle>"
    "<ellipse cx='20' cy='60' rx='12' ry='7.5' fill='#800080' fill-opacity='0.5' "
    "transform='translate(10 5) scale(1.5 1.25)'>"
    "<animate attributeName='cx' from='20' to='35' dur='1.2s'/></ellipse>"
    "<g transform='matrix(-1 0 0 1 120 0)'><rect x='5' y='80' width='30' height='30' rx='3' "
    "ry='9' fill='#c00000'><animateTransform attributeName='transform' type='translate' "
    "from='0 0' to='12 7' dur='1s'/></rect></g>"
    "<g opacity='0.6'><circle cx='30' cy='100' r='14' fill='#ffffff'>"
    "<animate attributeName='cx' from='30' to='45' dur='1s'/></circle></g>"
    "<g><animate attributeName='opacity' from='1' to='0.4' dur='1s'/>"
    "<circle cx='100' cy='50' r='14' fill='#ff8080'>"
    "<animate attributeName='cx' from='100' to='108' dur='1s'/></circle></g>"
    "<g><set attributeName='display' to='none' begin='0.5s' dur='0.3s'/>"
    "<rect x='5' y='60' width='30' height='20' fill='#0080ff'>"
    "<animate attributeName='y' from='60' to='66' dur='1s'/></rect></g>"
    "<rect id='u' x='5' y='120' width='20' height='20' fill='#008080'>"
    "<animate attributeName='y' from='120' to='130' dur='1s'/></rect>"
    "<use xlink:href='#u' x='25'/>"
    "<rect x='60' y='60' width='25' height='25' fill='#ffcc00' stroke='#000000' "
    "stroke-width='3'><animate attributeName='x' from='60' to='75' dur='1s'/></rect>"
    "<rect x='55' y='95' width='30' height='20' fill='url(#lg)'>"
    "<animate attributeName='x' from='55' to='70' dur='1s'/></rect>"
    "<rect x='55' y='120' width='25' height='25' fill='#4040ff'>"
    "<animate attributeName='x' from='55' to='70' dur='1s'/>"
    "<animate attributeName='opacity' from='1' to='0.3' dur='1s'/></rect>"
    "<circle cx='100' cy='130' r='12' fill='#00a000'>"
    "<animate attributeName='cy' from='130' to='140' dur='1s'/>"
    "<animate attributeName='fill' from='#00a000' to='#a0a000' dur='1s'/></circle>"
    "<rect x='90' y='80' width='20' height='20' fill='#606060'>"
    "<animateTransform attributeName='transform' type='rotate' from='0 100 90' to='30 100 90' "
    "dur='1s'/></rect>"
    "</svg>";

// Shapes painted with patterns whose tiles change: content that changes
// colour, moves, ends and freezes, content reached through a use and
// through a nested pattern, an animated patternTransform; and a still
// pattern under a shape that moves over it (its tile is drawn once and
// must still show in every redrawn area).
constexpr const char *kPatterns =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
    "width='120' height='160'>"
    "<defs><pattern id='colour' patternUnits='userSpaceOnUse' width='10' height='10'>"
    "<rect width='5' height='5' fill='#ff0000'><animate attributeName='fill' "
    "values='#ff0000;#0000ff' begin='0.1s' dur='0.4s' fill='freeze'/></rect></pattern>"
    "<pattern id='moving' patternUnits='userSpaceOnUse' width='20' height='20'>"
    "<rect width='6' height='6' fill='#008000'><animate attributeName='x' from='0' to='12' "
    "begin='0.2s' dur='0.5s'/></rect></pattern>"
    "<circle id='dot' cx='4' cy='4' r='3' fill='#800080'><animate attributeName='r' "
    "from='3' to='1' begin='0.3s' dur='0.4s' fill='freeze'/></circle>"
    "<pattern id='through-use' patternUnits='userSpaceOnUse' width='8' height='8'>"
    "<use xlink:href='#dot'/></pattern>"
    "<pattern id='nested' patternUnits='userSpaceOnUse' width='30' height='30'>"
    "<rect width='20' height='20' fill='url(#colour)'/></pattern>"
    "<pattern id='turning' patternUnits='userSpaceOnUse' width='10' height='10'>"
    "<animateTransform attributeName='patternTransform' type='rotate' from='0' to='45' "
    "begin='0.25s' dur='0.5s' fill='freeze'/><rect width='5' height='10' fill='#a06000'/>"
    "</pattern>"
    "<pattern id='still' patternUnits='userSpaceOnUse' width='7' height='9'>"
    "<rect width='4' height='4' fill='#004080'/><circle cx='5' cy='6' r='2' "
    "fill='#c0c000'/></pattern></defs>"
    "<rect width='120' height='160' fill='#ffffff'/>"
    "<rect x='5' y='5' width='50' height='30' fill='url(#colour)'/>"
    "<rect x='65' y='5' width='50' height='30' fill='url(#moving)'/>"
    "<rect x='5' y='45' width='50' height='30' fill='url(#through-use)'/>"
    "<rect x='65' y='45' width='50' height='30' fill='#ffffff' stroke='url(#nested)' "
    "stroke-width='8'/>"
    "<rect x='5' y='85' width='50' height='30' fill='url(#turning)'/>"
    "<rect x='5' y='120' width='110' height='35' fill='url(#still)'/>"
    "<rect x='10' y='125' width='12' height='12' fill='#e04040'><animate attributeName='x' "
    "from='10' to='90' dur='1s'/></rect>"
    "</svg>";

// Plays `document` from 0 to 1.2 s in 25 ms steps, each frame checked
// against a fresh document repainted whole at the same time.
void expectFramesMatchFullRepaints(const char *document) {
    // mkdtemp writes the generated name over the six X characters, so this has to be a writable
    // array and not a pointer to a literal.
    char dir[] = "/tmp/tessel-frames-XXXXXX";
    // ASSERT_ macros return from the function they stand in, which is why this helper returns
    // void. A fatal failure ends the helper only, not the test that called it.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(document, f);
    // Closing flushes the text, so it must come before a view opens the file by its path.
    std::fclose(f);
    {
        // This view lives through all 49 steps, and its target carries pixels over from frame to
        // frame. An area the engine fails to report keeps its old paint and shows up in the
        // comparison. The enclosing block ends the view's life before the file is deleted.
        LoadedView played(path, 120, 160);
        ASSERT_TRUE(played.ok);
        // Steps that fall on and around every begin and end above.
        for (uint32_t ms = 0; ms <= 1200; ms += 25) {
            // With false only the changed areas are redrawn; the true passed to the fresh view
            // below repaints everything.
            played.frame(ms, false);
            // A new view for each step has no earlier frames behind it, so its picture depends on
            // the time alone and not on the path taken to reach it.
            LoadedView fresh(path, 120, 160);
            ASSERT_TRUE(fresh.ok);
            fresh.frame(ms, true);
            ASSERT_EQ(played.target.width, fresh.target.width);
            // Whole rows are compared, including whatever lies between the last pixel and the
            // stride. The size comes from the played target but indexes both, which relies on the
            // two views being opened with the same dimensions. The cast makes the multiplication
            // run in size_t.
            size_t bytes = (size_t)played.target.stride * played.target.height;
            int differing = 0;
            for (size_t i = 0; i < bytes; ++i)
                if (played.target.pixels[i] != fresh.target.pixels[i]) ++differing;
            // A non-fatal check lets the later steps run too, so the output shows whether a
            // difference stays or goes away. The number counts bytes, not pixels.
            EXPECT_EQ(differing, 0) << "at " << ms << " ms";
        }
    }
    std::remove(path.c_str());
    // rmdir removes only an empty directory, so the file has to go first.
    rmdir(dir);
}

// The path repeats 1.5 times from 0.1 s, so it stops at 0.1 + 0.75 = 0.85 s and freezes halfway
// between its two outlines, with its first point at (30, 72.5). The circle grows from radius 10 to
// 22 and drops back at 0.7 s. Even at its largest its top is at y = 114, clear of the path's
// lowest point at 108; keep such gaps when changing the document.
TEST(AnimationFrames, ChangedAreasMatchFullRepaints) { expectFramesMatchFullRepaints(kDocument); }

// The red bar turns about its own centre (90, 45), from 20 x 10 towards 10 x 20, and is not
// frozen, so at 0.7 s it jumps back and both places need paint. The motion path is 40 + 30 = 70
// long and is travelled at even speed, so the corner is reached at 0.15 + 0.6 * 40 / 70, about
// 0.49 s, where the small bar swings from lying to standing between the frames at 475 and 500 ms.
TEST(AnimationFrames, MovingAndTurningElementsRedrawBothPlaces) {
    expectFramesMatchFullRepaints(kMoving);
}

// The copy of #u has no x of its own, so it first lies exactly on the original at x = 5. At 0.2 s
// it jumps to 5 + 30 = 35, slides towards 85, and at 0.7 s falls back onto the original. The
// animated viewBox grows from 40 to 80 units in a 40 pixel viewport, which halves the scale of a
// rectangle that has no animation itself.
TEST(AnimationFrames, StillShapesFollowWhatAnimatesAroundThem) {
    expectFramesMatchFullRepaints(kStillShapesThatChange);
}

// One animated square inside #colour has to reach two shapes: the rectangle filled with it
// directly, and the stroke painted with #nested, whose tile is itself filled with #colour. The
// animated content sits inside defs, so its own place in the document says nothing about which
// canvas area must be redrawn.
TEST(AnimationFrames, PatternTilesFollowTheirContent) { expectFramesMatchFullRepaints(kPatterns); }

// Equal pixels show that nothing needed was left out; they would also be equal if everything were
// redrawn. That the covered part really is skipped is checked by
// MovingSolidShapeLeavesItsCoveredMiddleOut. The rounded rectangle, for one, moves 28 pixels in a
// second, 0.7 per frame, so nearly all of its 50 pixel width overlaps its former place.
TEST(AnimationFrames, SolidShapesMovingOverOthersRedrawOnlyWhatChanged) {
    expectFramesMatchFullRepaints(kSolidMoves);
}

// A chain of intervals still to come: until the first begins, frames redraw
// nothing; from then on, each begin and end shows as a full repaint does.
constexpr const char *kLaterChain =
    "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='160'>"
    "<rect width='120' height='160' fill='#ffffff'/>"
    "<rect x='10' y='10' width='30' height='30' fill='#ff0000'>"
    "<animate id='a1' attributeName='x' from='10' to='60' begin='0.6s' dur='0.2s'/></rect>"
    "<rect x='10' y='60' width='30' height='30' fill='#0000ff'>"
    "<set id='a2' attributeName='x' to='70' begin='a1.end' dur='0.2s'/></rect>"
    "<circle cx='30' cy='120' r='15' fill='#00a000'>"
    "<animate attributeName='cx' from='30' to='90' begin='a2.end+0.1s' dur='0.15s' "
    "fill='freeze'/></circle></svg>";

// The chain resolves to 0.6 to 0.8 s for a1, 0.8 to 1.0 s for a2, and 1.1 to 1.25 s for the
// circle. The helper stops at 1.2 s, with the circle still under way at cx = 30 + 60 * 100 / 150 =
// 70.
TEST(AnimationFrames, IntervalsStillToComeRedrawNothingUntilTheyBegin) {
    expectFramesMatchFullRepaints(kLaterChain);
    char dir[] = "/tmp/tessel-later-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kLaterChain, f);
    std::fclose(f);
    {
        LoadedView played(path, 120, 160);
        ASSERT_TRUE(played.ok);
        // The first frame puts up the initial picture, so its areas are not checked; the quiet
        // stretch starts with the next one.
        played.frame(0, false);
        // The last step here is 575 ms, one before a1 begins. An animation that is only waiting
        // must not mark its shape as changed.
        for (uint32_t ms = 25; ms < 600; ms += 25) {
            played.frame(ms, false);
            // The list is read after the frame has been drawn, so these checks depend on the
            // engine keeping a frame's areas until the next frame is made.
            EXPECT_EQ(played.view->engine->dirtyRects.count(), 0) << "at " << ms << " ms";
        }
        // At this instant the animation gives x = 10, the same as the base value, so the picture
        // looks unchanged. The test still expects an area, because the begin itself counts as a
        // change.
        played.frame(600, false);
        EXPECT_GT(played.view->engine->dirtyRects.count(), 0);
    }
    std::remove(path.c_str());
    rmdir(dir);
}

// A 60 x 60 shape sliding 10 pixels a second: between two frames 25 ms
// apart its middle shows the same paint, and is left out of the redraw
// unless its paint or matrix changes or it has a stroke.
TEST(AnimationFrames, MovingSolidShapeLeavesItsCoveredMiddleOut) {
    // Motion starts at 0 and covers 10 pixels in a second, so x is 25 at 500 ms and 25.25 at 525
    // ms. The other motions are chosen to match on the canvas: the scaled case goes from 10 to 15
    // under scale(2), which is again 20 to 30. One set of probe points thus serves all cases.
    const std::string x = "<animate attributeName='x' from='20' to='30' dur='1s'/>";
    const std::string cx = "<animate attributeName='cx' from='50' to='60' dur='1s'/>";
    struct Case {
        const char *what, *shape;
        std::string motion;
        bool middleLeftOut;
    } cases[] = {
        {"opaque rect", "<rect x='20' y='30' width='60' height='60' fill='#ff0000'>", x, true},
        {"translucent rounded rect",
         "<rect x='20' y='30' width='60' height='60' rx='10' fill='#ff0000' "
         "fill-opacity='0.5'>",
         x, true},
        {"circle", "<circle cx='50' cy='60' r='30' fill='#ff0000'>", cx, true},
        {"ellipse", "<ellipse cx='50' cy='60' rx='30' ry='30' fill='#ff0000'>", cx, true},
        {"scaled",
         "<rect x='10' y='15' width='30' height='30' fill='#ff0000' "
         "transform='scale(2)'>",
         "<animate attributeName='x' from='10' to='15' dur='1s'/>", true},
        {"moved by its transform", "<rect x='20' y='30' width='60' height='60' fill='#ff0000'>",
         "<animateTransform attributeName='transform' type='translate' by='10 0' dur='1s'/>", true},
        {"stroked",
         "<rect x='20' y='30' width='60' height='60' fill='#ff0000' "
         "stroke='#000000'>",
         x, false},
        {"gradient", "<rect x='20' y='30' width='60' height='60' fill='url(#g)'>", x, false},
        {"changing colour", "<rect x='20' y='30' width='60' height='60' fill='#ff0000'>",
         x + "<animate attributeName='fill' from='#ff0000' to='#0000ff' dur='1s'/>", false},
        {"turned",
         "<rect x='20' y='30' width='60' height='60' fill='#ff0000' "
         "transform='rotate(1 50 60)'>",
         x, false},
        {"path", "<path d='M20,30 h60 v60 h-60 z' fill='#ff0000'>",
         "<animateTransform attributeName='transform' type='translate' by='10 0' dur='1s'/>",
         false},
    };
    char dir[] = "/tmp/tessel-middle-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/doc.svg";
    for (const Case &c : cases) {
        // Skips the '<' and takes what precedes the first space, so "<rect x='20'..." gives
        // "rect". A shape string therefore needs a space right after its element name.
        std::string tag(c.shape + 1, std::strcspn(c.shape + 1, " "));
        // The shape string ends with its start tag still open, so the motion becomes its child
        // before the closing tag is added. The gradient #g is put in every document, though only
        // one case paints with it.
        std::string doc =
            "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='160'>"
            "<linearGradient id='g'><stop offset='0' stop-color='#ff0000'/>"
            "<stop offset='1' stop-color='#0000ff'/></linearGradient>"
            "<rect width='120' height='160' fill='#ffffff'/>" +
            std::string(c.shape) + c.motion + "</" + tag + "></svg>";
        // Every case reuses the same path; mode "wb" truncates the file, so nothing of the
        // previous document remains.
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(doc.c_str(), f);
        std::fclose(f);
        LoadedView played(path, 120, 160);
        ASSERT_TRUE(played.ok) << c.what;
        // This frame draws the shape for the first time in the new view. Only the following one,
        // 25 ms later, leaves a list holding the areas of a single small step.
        played.frame(500, false);
        played.frame(525, false);
        // This is a reference to the engine's live list, so no further frame may be played before
        // the checks below are done.
        const DirtyList &dirty = played.view->engine->dirtyRects;
        // With an empty list the middle would pass as left out when in truth nothing had been
        // redrawn at all.
        ASSERT_GT(dirty.count(), 0) << c.what;
        // The middle of the shape, and a point on each side of its edges.
        auto redrawn = [&](int x, int y) {
            // The rectangles hold fixed-point coordinates, so the whole-pixel probes are converted
            // first. The left and top edges belong to a rectangle, the right and bottom ones do
            // not: one from 24 to 27 contains 24 and 26 but not 27.
            for (int32_t i = 0; i < dirty.count(); ++i)
                if (dirty[i].x0 <= intToFixed(x) && intToFixed(x) < dirty[i].x1 &&
                    dirty[i].y0 <= intToFixed(y) && intToFixed(y) < dirty[i].y1)
                    return true;
            return false;
        };
        // The point (55, 60) is the centre of the shape at 500 ms. The comparison works both ways:
        // where false is expected, the middle must be redrawn. That includes the path, which is as
        // solid as the rectangle and moves by the same transform, yet gets no covered middle.
        EXPECT_EQ(!redrawn(55, 60), c.middleLeftOut) << c.what;
        // Over the two frames an unturned shape spans x from 25 to 85.25, so both probes lie just
        // outside it. The redrawn area has to reach past the edges as well as cover them.
        for (int x : {24, 86}) EXPECT_TRUE(redrawn(x, 60)) << c.what << " at " << x;
        // The top at 30 and the bottom at 90 stay put in most cases, as the motion is sideways,
        // but the strips along them are expected in the list too.
        for (int y : {29, 91}) EXPECT_TRUE(redrawn(55, y)) << c.what << " at " << y;
    }
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

// A random document of overlapping shapes in groups, with transforms, solid
// and gradient paints, strokes and opacity, where set animations change a
// few attributes at 0.5 s and restore some of them at 1 s.
std::string randomDocument(uint32_t seed) {
    // The generator's sequence for a seed is fixed by the C++ standard. The order in which several
    // calls inside one expression draw from it is left to the compiler, so a seed may stand for
    // another document in another build; rely on the printed document, not on the seed alone.
    std::mt19937 rng(seed);
    // Gives 0 to n - 1; n must be positive, since a zero would divide by zero.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    // Both ends are included: num(-10, 10) adds pick(21), which is 0 to 20, to -10.
    auto num = [&](int lo, int hi) { return std::to_string(lo + pick(hi - lo + 1)); };
    auto color = [&] {
        static const char *const kColors[] = {"#ff0000", "#00c000", "#0000ff", "#202020",
                                              "#ffff00", "#00ffff", "#c08040", "#ffffff"};
        // The bound must stay equal to the number of entries in kColors.
        return std::string(kColors[pick(8)]);
    };
    auto paint = [&] {
        // One chance in six each for no paint and for the two gradients; the remaining half gives
        // a solid colour. The ids lg and rg must match those in the defs written below.
        int k = pick(6);
        if (k == 0) return std::string("none");
        if (k == 1) return std::string("url(#lg)");
        if (k == 2) return std::string("url(#rg)");
        return color();
    };
    auto transform = [&] {
        switch (pick(5)) {
            case 0: return " transform='translate(" + num(-10, 10) + "," + num(-10, 10) + ")'";
            // Turns about (60, 80), the centre of the 120 x 160 canvas, so that a turned shape
            // tends to stay in view.
            case 1: return " transform='rotate(" + num(0, 90) + " 60 80)'";
            // The digit is appended to "1.", giving factors from 1.0 to 1.5.
            case 2: return " transform='scale(1." + num(0, 5) + ")'";
            case 3: return " transform='skewX(" + num(-20, 20) + ")'";
            default: return std::string();
        }
    };
    // An attribute the shape has, with a new value for it.
    struct Change {
        std::string name, value;
    };
    // Returns a start tag without its closing '>' and hands back two things through its
    // parameters: the element name, needed for the end tag, and the changes that make sense for
    // this element. The caller adds the '>', the set children and the end tag.
    auto shape = [&](std::vector<Change> &changes, std::string &tag) {
        // The order must match the case labels below, as k selects both the name and the geometry.
        static const char *const kTags[] = {"rect", "circle", "ellipse", "line", "polygon", "path"};
        const int k = pick(6);
        tag = kTags[k];
        std::string s;
        switch (k) {
            case 0:
                s = "<rect x='" + num(0, 90) + "' y='" + num(0, 130) + "' width='" + num(4, 50) +
                    "' height='" + num(4, 50) + "'";
                changes = {{"x", num(0, 90)}, {"width", num(4, 50)}, {"height", num(4, 50)}};
                break;
            case 1:
                s = "<circle cx='" + num(0, 120) + "' cy='" + num(0, 160) + "' r='" + num(2, 30) +
                    "'";
                changes = {{"cx", num(0, 120)}, {"r", num(2, 30)}};
                break;
            case 2:
                s = "<ellipse cx='" + num(0, 120) + "' cy='" + num(0, 160) + "' rx='" + num(2, 40) +
                    "' ry='" + num(2, 20) + "'";
                changes = {{"rx", num(2, 40)}, {"cy", num(0, 160)}};
                break;
            case 3:
                s = "<line x1='" + num(0, 120) + "' y1='" + num(0, 160) + "' x2='" + num(0, 120) +
                    "' y2='" + num(0, 160) + "' stroke='" + color() + "'";
                changes = {{"x2", num(0, 120)}, {"stroke", color()}};
                break;
            case 4: {
                std::string points;
                // The limit is drawn anew at each test. The first three points are certain, a
                // fourth follows in three cases out of four, and at i = 6 the condition can no
                // longer hold, so there are 3 to 6 points.
                for (int i = 0; i < 3 + pick(4); ++i)
                    points += num(0, 120) + "," + num(0, 160) + " ";
                s = "<polygon points='" + points + "'";
                // The rule shows only where the outline crosses itself, which random points often
                // make it do.
                changes = {{"fill-rule", pick(2) ? "evenodd" : "nonzero"}};
                break;
            }
            default:
                s = "<path d='M" + num(0, 120) + "," + num(0, 160) + " Q" + num(0, 120) + "," +
                    num(0, 160) + " " + num(0, 120) + "," + num(0, 160) + " C" + num(0, 120) + "," +
                    num(0, 160) + " " + num(0, 120) + "," + num(0, 160) + " " + num(0, 120) + "," +
                    num(0, 160) + " Z'";
                // A path has no simple geometry attribute to swap here, so only the common changes
                // added below apply to it.
                changes = {};
                break;
        }
        s += " fill='" + paint() + "'";
        if (pick(2)) s += " stroke='" + paint() + "' stroke-width='" + num(1, 6) + "'";
        if (pick(3) == 0) s += " fill-opacity='0." + num(2, 9) + "'";
        s += transform();
        // These four are added after the switch, whose assignments replace the list. They also
        // keep it from being empty for a path, which the caller needs because it passes the size
        // to pick.
        changes.push_back({"fill", paint()});
        // Zero is within the range, so a stroke may vanish as well as grow or shrink.
        changes.push_back({"stroke-width", num(0, 8)});
        changes.push_back({"visibility", "hidden"});
        changes.push_back({"opacity", "0." + num(1, 9)});
        return s;
    };
    std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='160'>"
        "<defs><linearGradient id='lg' x1='0' y1='0' x2='1' y2='1'>"
        "<stop offset='0' stop-color='" +
        color() + "'/><stop offset='1' stop-color='" + color() +
        "'/></linearGradient><radialGradient id='rg'><stop offset='0' stop-color='" + color() +
        "'/><stop offset='1' stop-color='" + color() +
        "' stop-opacity='0.5'/></radialGradient>"
        "</defs><rect width='120' height='160' fill='" +
        color() + "'/>";
    // Counts the groups not yet closed. At most one is closed after each shape, so groups can
    // nest; the loop after the shapes closes the rest to keep the document well formed.
    int open = 0;
    for (int i = 0, n = 6 + pick(10); i < n; ++i) {
        if (pick(4) == 0) {
            doc += "<g" + transform() + (pick(2) ? " fill='" + color() + "'" : "") + ">";
            ++open;
        }
        std::vector<Change> changes;
        std::string tag;
        doc += shape(changes, tag) + ">";
        // Adds up to two changes, and both may hit the same attribute. They begin together, so the
        // later one in the document wins; if it ends at 1 s while the earlier one has no end, the
        // earlier value shows from then on instead of the base value.
        for (int k = 0, m = pick(3); k < m; ++k) {
            const Change &c = changes[static_cast<size_t>(pick(static_cast<int>(changes.size())))];
            // With dur the change ends at 1 s and the attribute's former value returns; without it
            // a set holds indefinitely.
            doc += "<set attributeName='" + c.name + "' to='" + c.value + "' begin='0.5s'" +
                   (pick(2) ? " dur='0.5s'" : "") + "/>";
        }
        doc += "</" + tag + ">";
        if (open > 0 && pick(3) == 0) {
            doc += "</g>";
            --open;
        }
    }
    while (open-- > 0) doc += "</g>";
    return doc + "</svg>";
}

}  // namespace
}  // namespace tessel

namespace tessel {
namespace {

TEST(ChangedAreas, RandomDocumentsRedrawnInPartsMatchFullRedraws) {
    char dir[] = "/tmp/tessel-changes-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/doc.svg";
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        const std::string doc = randomDocument(seed);
        FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(doc.c_str(), f);
        std::fclose(f);
        LoadedView played(path, 120, 160);
        ASSERT_TRUE(played.ok) << doc;
        // Before, as the sets begin, while they hold, and as some end.
        for (uint32_t ms : {0u, 500u, 700u, 1000u, 1300u}) {
            // The view jumps straight between the listed times. No set begins or ends between 500
            // and 700 ms or between 1000 and 1300 ms, so those later frames check that a settled
            // picture stays right.
            played.frame(ms, false);
            LoadedView fresh(path, 120, 160);
            ASSERT_TRUE(fresh.ok);
            fresh.frame(ms, true);
            size_t bytes = (size_t)played.target.stride * played.target.height;
            int differing = 0, first = -1, most = 0;
            for (size_t i = 0; i < bytes; ++i)
                if (played.target.pixels[i] != fresh.target.pixels[i]) {
                    // Keeps the lowest differing index; -1 means none has been found yet.
                    if (first < 0) first = (int)i;
                    ++differing;
                    // The largest difference helps to tell a rounding error of a level or two from
                    // a missing or stale shape.
                    most =
                        std::max(most, std::abs(played.target.pixels[i] - fresh.target.pixels[i]));
                }
            // The byte index divided by the stride gives the row: with a stride of 480, byte 1000
            // lies in row 2. The whole document is printed so that a failure can be replayed on
            // its own.
            EXPECT_EQ(differing, 0)
                << "seed " << seed << " at " << ms << " ms, by up to " << most << ", first at byte "
                << first << " (row " << first / played.target.stride << "):\n"
                << doc;
            // Wrong pixels stay in the played target and would be reported again at later times,
            // so the loop moves on to the next seed.
            if (differing) break;
        }
    }
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace tessel
