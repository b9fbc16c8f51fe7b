// Input through the C interface: focus order and wrap-around with
// focusout on every move, pointer hits found through rotation, zoom and
// pan, every event name reaching the animations bound to it, a click that
// starts an animation, and link activation (a view, an svgView fragment, an
// animation, another file through the LinkCallback).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/api_fixture.h"
#include "support/frame_capture.h"

using namespace apitest;

namespace {

// Collects the paths that the link callback delivers. The user pointer has to be the Links object
// given to QV_SetCallback, because onLink casts it back unchecked. Each path is copied into a
// string, so the tests can read it long after the callback has returned.
struct Links {
    std::vector<std::u16string> paths;
    static int32_t onLink(const char16_t *path, void *user) {
        static_cast<Links *>(user)->paths.emplace_back(path);
        return 0;
    }
};

// One player showing one document, with everything it reports kept beside it. The player holds the
// addresses of links and frames, and the destructor releases the player, so a Session must stay
// where it was built and must not be copied.
class Session {
public:
    // Sets up in the order callback, document, display. A constructor can't use gtest's ASSERT
    // macros, so failure is only recorded: shown stays false when the file doesn't open or the
    // display parameters are refused, and tests check it before they rely on pixels. They read
    // frames straight after construction, so setting the display parameters has to deliver the
    // first frame before it returns.
    Session(const std::string &path, int32_t w, int32_t h, int32_t rotation = 0) {
        player = QV_CreatePlayer();
        QV_SetCallback(player, TESSEL_CALLBACK_LINK, &Links::onLink, &links);
        doc = QV_OpenFile(player, u16(path).c_str());
        DisplayParams dp{};
        dp.frameCallback = &FrameCapture::onFrame;
        dp.userData = &frames;
        dp.width = w;
        dp.height = h;
        dp.rotation = rotation;
        dp.flags = TESSEL_FIT_TO_VIEW;
        if (doc) shown = QV_SetDisplayParam(player, &dp) == 0;
    }
    // The body runs before the members are destroyed, so links and frames still exist while the
    // player is being released.
    ~Session() { QV_ReleasePlayer(player); }
    int32_t key(int32_t code) { return QV_SetEvent(player, TESSEL_EVENT_KEY_DOWN, code, 0); }
    int32_t pointer(int32_t type, int32_t x, int32_t y) { return QV_SetEvent(player, type, x, y); }
    // Press and release at one point. The checks are EXPECT, so the release is still sent when the
    // press is not accepted, and the player isn't left with a button held down.
    void click(int32_t x, int32_t y) {
        EXPECT_EQ(pointer(TESSEL_EVENT_POINTER_DOWN, x, y), 0);
        EXPECT_EQ(pointer(TESSEL_EVENT_POINTER_UP, x, y), 0);
    }
    // The focus box {x, y, w, h}, empty for none.
    std::vector<int32_t> focusRect() {
        // A non-zero result from tessel_GetFocusRect becomes an empty vector, which lets callers
        // tell "no focus" from a real box by its size alone.
        int32_t r[4] = {0, 0, 0, 0};
        if (tessel_GetFocusRect(player, r) != 0) return {};
        return {r[0], r[1], r[2], r[3]};
    }
    // Which of the boxes {x, y, w, h} the focus box is (it holds the shape
    // with a margin of up to 2 pixels), -1 for none.
    int focusOf(const std::vector<std::vector<int32_t>> &boxes) {
        // Besides -1 there is a second failure value: -2 means something has the focus but its box
        // fits none of the candidates. A failed comparison thus shows whether the focus was
        // missing or in the wrong place.
        const std::vector<int32_t> f = focusRect();
        if (f.empty()) return -1;
        for (size_t i = 0; i < boxes.size(); ++i) {
            const auto &b = boxes[i];
            // The margins at the left, top, right and bottom. For the shape {40, 0, 30, 30} and a
            // focus box {39, -1, 32, 32} they are 1, 1, 39+32-40-30 = 1 and -1+32-0-30 = 1, so it
            // matches. A negative margin means the focus box cuts into the shape.
            const int32_t in[4] = {b[0] - f[0], b[1] - f[1], f[0] + f[2] - b[0] - b[2],
                                   f[1] + f[3] - b[1] - b[3]};
            if (std::all_of(in, in + 4, [](int32_t m) { return m >= 0 && m <= 2; })) return (int)i;
        }
        return -2;
    }
    PlayerHandle player = nullptr;
    DocumentHandle doc = nullptr;
    bool shown = false;
    FrameCapture frames;
    Links links;
};

// Ends inside the opening svg tag, so whatever is appended must begin with the remaining
// attributes and close the tag. It declares the xlink prefix that the links below use.
const char *kSvgOpen =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' ";

// Three links in a row; a strip below turns red when a2 loses the focus,
// another green when a1 gains it.
std::string focusDocument() {
    // The links name an id that doesn't exist, so activating one changes nothing in the picture.
    // Each set element has no dur, so its colour stays once started and can be read at leisure:
    // pixel (30, 36) lies in the strip for a2's focusout, (90, 36) in the one for a1's focusin.
    return std::string(kSvgOpen) +
           "width='120' height='40' viewBox='0 0 120 40'>"
           "<a id='a1' xlink:href='#nowhere'><rect x='0' y='0' width='30' height='30' "
           "fill='#0000ff'/></a>"
           "<a id='a2' xlink:href='#nowhere'><rect x='40' y='0' width='30' height='30' "
           "fill='#0000ff'/></a>"
           "<a id='a3' xlink:href='#nowhere'><rect x='80' y='0' width='30' height='30' "
           "fill='#0000ff'/></a>"
           "<rect x='0' y='32' width='60' height='8' fill='#ffffff'>"
           "<set attributeName='fill' to='#ff0000' begin='a2.focusout'/></rect>"
           "<rect x='60' y='32' width='60' height='8' fill='#ffffff'>"
           "<set attributeName='fill' to='#00ff00' begin='a1.focusin'/></rect></svg>";
}

TEST(Focus, MovesAlongTheLinksAndWrapsAtTheEnds) {
    ScratchDir dir;
    const std::string path = dir.write("focus.svg", focusDocument());
    const std::vector<std::vector<int32_t>> links = {
        {0, 0, 30, 30}, {40, 0, 30, 30}, {80, 0, 30, 30}};
    {
        Session s(path, 120, 40);
        ASSERT_TRUE(s.shown);
        EXPECT_EQ(s.focusOf(links), -1) << "nothing has the focus before the first key";
        // Forwards from the head, wrapping at the tail.
        for (int want : {0, 1, 2, 0}) {
            ASSERT_EQ(s.key(TESSEL_KEY_TAB), 0);
            EXPECT_EQ(s.focusOf(links), want);
        }
        // Backwards, wrapping at the head.
        const int backwards[] = {2, 1, 0, 2};
        // The loop above ended on link 0, so the first backward step already wraps to 2. Even
        // steps use Left and odd ones Up, which shows that both keys walk the same order.
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(s.key(i % 2 ? TESSEL_KEY_UP : TESSEL_KEY_LEFT), 0);
            EXPECT_EQ(s.focusOf(links), backwards[i]) << i;
        }
        // The backward walk ended on link 2, so Down wraps forward to 0 and Right goes on to 1.
        ASSERT_EQ(s.key(TESSEL_KEY_DOWN), 0);
        EXPECT_EQ(s.focusOf(links), 0);
        ASSERT_EQ(s.key(TESSEL_KEY_RIGHT), 0);
        EXPECT_EQ(s.focusOf(links), 1);
        // A key without a meaning here returns 1 instead of 0, and the focus has to stay where it
        // was.
        EXPECT_EQ(s.key(65), 1) << "other keys are not taken";
        EXPECT_EQ(s.focusOf(links), 1);
    }
    {
        // The first backwards move reaches the tail.
        Session s(path, 120, 40);
        ASSERT_EQ(s.key(TESSEL_KEY_UP), 0);
        EXPECT_EQ(s.focusOf(links), 2);
    }
}

TEST(Focus, EveryMoveSendsFocusoutToTheElementItLeaves) {
    ScratchDir dir;
    const std::string path = dir.write("focus.svg", focusDocument());
    // Each key gets a fresh Session because the strip stays red once it has been triggered. Three
    // of the keys leave a2 for a3 and two leave it for a1; focusout is due either way.
    for (int32_t leave :
         {TESSEL_KEY_TAB, TESSEL_KEY_RIGHT, TESSEL_KEY_DOWN, TESSEL_KEY_LEFT, TESSEL_KEY_UP}) {
        SCOPED_TRACE(leave);
        Session s(path, 120, 40);
        ASSERT_EQ(s.key(TESSEL_KEY_TAB), 0);  // a1
        EXPECT_EQ(s.frames.rgb(90, 36), (std::vector<int>{0, 255, 0})) << "a1 got focusin";
        ASSERT_EQ(s.key(TESSEL_KEY_TAB), 0);  // a2
        // Still white while a2 holds the focus, so the red below can only come from leaving it,
        // not from gaining it.
        EXPECT_EQ(s.frames.rgb(30, 36), (std::vector<int>{255, 255, 255}));
        ASSERT_EQ(s.key(leave), 0);
        EXPECT_EQ(s.frames.rgb(30, 36), (std::vector<int>{255, 0, 0})) << "a2 got focusout";
    }
    {
        // A press on another element moves the focus too.
        Session s(path, 120, 40);
        // x = 55 lies in a2 (40 to 70) and x = 95 in a3 (80 to 110). The press alone must move the
        // focus: no release is sent before the strip is read.
        s.click(55, 15);
        EXPECT_EQ(s.focusOf({{40, 0, 30, 30}}), 0);
        ASSERT_EQ(s.pointer(TESSEL_EVENT_POINTER_DOWN, 95, 15), 0);
        EXPECT_EQ(s.frames.rgb(30, 36), (std::vector<int>{255, 0, 0}));
    }
}

TEST(Events, EachNameReachesTheAnimationsBoundToIt) {
    ScratchDir dir;
    // r and o take events (animations wait for them); the strip below turns
    // red when r receives the event under test.
    auto document = [](const std::string &event) {
        return std::string(kSvgOpen) +
               "width='120' height='60' viewBox='0 0 120 60'>"
               "<rect id='r' x='10' y='10' width='40' height='40' fill='#0000ff'/>"
               "<rect id='o' x='60' y='10' width='40' height='40' fill='#0000ff'>"
               "<set attributeName='fill' to='#00ff00' begin='click'/></rect>"
               "<rect x='0' y='52' width='120' height='8' fill='#ffffff'>"
               "<set attributeName='fill' to='#ff0000' begin='r." +
               event + "'/></rect></svg>";
    };
    // Points used by the steps: (30, 30) is inside r, (80, 30) inside o, and (110, 5) over bare
    // background, so moving there leaves whichever shape the pointer was on.
    enum Step { kMoveR, kMoveAway, kDownR, kUpR, kDownO, kUpO, kMoveO, kTab, kReturn };
    struct Row {
        const char *event;
        // The steps must end with the event due at r. A release alone is enough for mouseup, while
        // click needs the press and the release; mouseout needs the pointer to have entered r
        // first. For activate, Tab has to reach r first, which comes before o in the document.
        std::vector<Step> starts;  // what sends it to r
    } rows[] = {
        {"mouseover", {kMoveR}},       {"mousemove", {kMoveR}}, {"mouseout", {kMoveR, kMoveAway}},
        {"mousedown", {kDownR}},       {"mouseup", {kUpR}},     {"click", {kDownR, kUpR}},
        {"activate", {kTab, kReturn}}, {"focusin", {kDownR}},   {"focusout", {kDownR, kDownO}},
    };
    auto run = [](Session &s, Step step) {
        switch (step) {
            case kMoveR: EXPECT_EQ(s.pointer(TESSEL_EVENT_POINTER_MOVE, 30, 30), 0); break;
            case kMoveAway: EXPECT_EQ(s.pointer(TESSEL_EVENT_POINTER_MOVE, 110, 5), 0); break;
            case kDownR: EXPECT_EQ(s.pointer(TESSEL_EVENT_POINTER_DOWN, 30, 30), 0); break;
            case kUpR: EXPECT_EQ(s.pointer(TESSEL_EVENT_POINTER_UP, 30, 30), 0); break;
            case kDownO: EXPECT_EQ(s.pointer(TESSEL_EVENT_POINTER_DOWN, 80, 30), 0); break;
            case kUpO: EXPECT_EQ(s.pointer(TESSEL_EVENT_POINTER_UP, 80, 30), 0); break;
            case kMoveO: EXPECT_EQ(s.pointer(TESSEL_EVENT_POINTER_MOVE, 80, 30), 0); break;
            case kTab: EXPECT_EQ(s.key(TESSEL_KEY_TAB), 0); break;
            case kReturn: EXPECT_EQ(s.key(TESSEL_KEY_RETURN), 0); break;
        }
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.event);
        const std::string path = dir.write(std::string(row.event) + ".svg", document(row.event));
        {
            Session s(path, 120, 60);
            ASSERT_TRUE(s.shown);
            for (Step step : row.starts) run(s, step);
            EXPECT_EQ(s.frames.rgb(60, 56), (std::vector<int>{255, 0, 0}));
        }
        {
            // Input that only reaches o leaves r's animation waiting.
            Session s(path, 120, 60);
            // A full visit to o: enter, press, release, leave. The green check proves that this
            // input was delivered, so the white strip means the events were kept apart by target
            // and not simply lost.
            for (Step step : {kMoveO, kDownO, kUpO, kMoveAway}) run(s, step);
            EXPECT_EQ(s.frames.rgb(80, 30), (std::vector<int>{0, 255, 0})) << "o was clicked";
            EXPECT_EQ(s.frames.rgb(60, 56), (std::vector<int>{255, 255, 255}));
        }
    }
}

TEST(Events, UnknownTypesAndNoDocumentGiveOne) {
    // Handles the player directly instead of through a Session, since the cases need states a
    // Session passes over: no document yet, then a document without display parameters.
    PlayerHandle player = QV_CreatePlayer();
    EXPECT_EQ(QV_SetEvent(player, TESSEL_EVENT_KEY_DOWN, TESSEL_KEY_TAB, 0), 1);
    EXPECT_EQ(QV_SetEvent(nullptr, TESSEL_EVENT_POINTER_UP, 1, 1), 1);
    ScratchDir dir;
    ASSERT_NE(QV_OpenFile(player, u16(dir.write("a.svg", kSimpleSvg)).c_str()), nullptr);
    // A document is open from here on, so the 1 is caused by the event type itself and no longer
    // by the missing document.
    EXPECT_EQ(QV_SetEvent(player, 0x203, 0, 0), 1);
    // A key code beyond 32 bits must be refused, not cut down: its low 32 bits are all zero. The
    // shift needs a 64-bit intptr_t.
    EXPECT_EQ(QV_SetEvent(player, TESSEL_EVENT_KEY_DOWN, (intptr_t)1 << 40, 0), 1);
    // Before any view, and at points far outside it: accepted, nothing hit.
    EXPECT_EQ(QV_SetEvent(player, TESSEL_EVENT_POINTER_UP, INTPTR_MAX, INTPTR_MIN), 0);
    int32_t rect[4];
    // Nothing has the focus, so there is no box to report; a null output pointer gives the same
    // result.
    EXPECT_EQ(tessel_GetFocusRect(player, rect), 1);
    EXPECT_EQ(tessel_GetFocusRect(player, nullptr), 1);
    QV_ReleasePlayer(player);
}

// ---- Hit testing through the view's matrices -----------------------------------

TEST(HitTest, PressesFindTheElementDrawnUnderThemWhateverTheRotationZoomAndPan) {
    ScratchDir dir;
    // The two links differ in size and don't mirror each other in the 100 by 60 picture, so a
    // wrong turn or a swapped axis puts a press on the other link or on the background.
    const std::string path = dir.write(
        "hits.svg", std::string(kSvgOpen) +
                        "width='100' height='60' viewBox='0 0 100 60'>"
                        "<a xlink:href='#nowhere'><rect x='8' y='10' width='22' height='14' "
                        "fill='#ff0000'/></a>"
                        "<a xlink:href='#nowhere'><rect x='60' y='30' width='25' height='20' "
                        "fill='#0000ff'/></a></svg>");
    // The rotation in degrees, then the zoom level with the point (zx, zy) it is applied at, then
    // the pan. Level 0 skips the zoom call and a pan of 0, 0 skips the pan call, so the first four
    // rows test rotation alone.
    struct Row {
        int32_t rotation, level, zx, zy, dx, dy;
    } rows[] = {
        {0, 0, 0, 0, 0, 0},      {90, 0, 0, 0, 0, 0},     {180, 0, 0, 0, 0, 0},
        {270, 0, 0, 0, 0, 0},    {0, 1, 70, 40, 0, 0},    {90, 1, 30, 60, 0, 0},
        {270, 1, 40, 30, 7, -5}, {180, 2, 30, 35, -3, 4}, {90, -1, 50, 50, 11, 9},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("rotation " + std::to_string(r.rotation) + " level " +
                     std::to_string(r.level) + " pan " + std::to_string(r.dx) + "," +
                     std::to_string(r.dy));
        Session s(path, 100, 100, r.rotation);
        ASSERT_TRUE(s.shown);
        // Zoom comes before pan, and the hits are measured only after both, on the latest frame.
        if (r.level) {
            ASSERT_EQ(QV_ZoomByPoint(s.player, r.zx, r.zy, r.level), 0);
        }
        if (r.dx || r.dy) {
            ASSERT_EQ(QV_Pan(s.player, r.dx, r.dy), 0);
        }
        const std::vector<int> red = {255, 0, 0}, blue = {0, 0, 255};
        for (const auto &colour : {red, blue}) {
            // The press point is taken from the drawn pixels, not computed from the matrices.
            // Drawing and hit testing are therefore checked against each other, with no third
            // calculation in the test that could share a mistake. The box holds the left, top,
            // right and bottom edges.
            const std::vector<int> box = s.frames.boxOf(colour[0], colour[1], colour[2]);
            if (box[2] <= box[0]) continue;  // panned or zoomed out of the view
            const int cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
            ASSERT_EQ(s.frames.rgb(cx, cy), colour);
            ASSERT_EQ(s.pointer(TESSEL_EVENT_POINTER_DOWN, cx, cy), 0);
            // The focused element is the one drawn in that colour: its box
            // holds those pixels and none of the other colour's.
            const std::vector<int32_t> f = s.focusRect();
            ASSERT_EQ(f.size(), 4u);
            // The comparisons are one-sided because a shape may be partly outside the view: the
            // pixel box then covers just the visible part, and the focus box may reach further.
            EXPECT_LE(f[0], box[0]);
            EXPECT_LE(f[1], box[1]);
            EXPECT_GE(f[0] + f[2], box[2]);
            EXPECT_GE(f[1] + f[3], box[3]);
            const auto &other = colour == red ? blue : red;
            const std::vector<int> o = s.frames.boxOf(other[0], other[1], other[2]);
            // Skipped when the other shape has no pixels in view, as its centre would mean nothing
            // then.
            if (o[2] > o[0]) {
                const int ox = (o[0] + o[2]) / 2, oy = (o[1] + o[3]) / 2;
                EXPECT_FALSE(ox >= f[0] && ox < f[0] + f[2] && oy >= f[1] && oy < f[1] + f[3]);
            }
        }
        // A press on the white background hits nothing and keeps the focus.
        const std::vector<int32_t> kept = s.focusRect();
        const std::vector<int> white = {255, 255, 255};
        // Tries every third pixel in both directions, which covers the whole background with about
        // a ninth of the presses.
        for (int y = 0; y < s.frames.record.height; y += 3)
            for (int x = 0; x < s.frames.record.width; x += 3) {
                if (s.frames.rgb(x, y) != white) continue;
                bool clear = true;  // away from any coloured pixel
                // Only points whose surrounding 5 by 5 pixels are all white are pressed, so a
                // blended edge pixel can't count as background. The clamp keeps the neighbours
                // inside the frame at its borders.
                for (int k = -2; k <= 2 && clear; ++k)
                    for (int j = -2; j <= 2 && clear; ++j) {
                        int xx = std::clamp(x + j, 0, s.frames.record.width - 1);
                        int yy = std::clamp(y + k, 0, s.frames.record.height - 1);
                        clear = s.frames.rgb(xx, yy) == white;
                    }
                if (!clear) continue;
                ASSERT_EQ(s.pointer(TESSEL_EVENT_POINTER_DOWN, x, y), 0);
                ASSERT_EQ(s.focusRect(), kept) << x << "," << y;
            }
    }
}

// A press where a clip path leaves the element out does not hit it; a mask
// does not limit hits (SVG's pointer events). The rectangle turns green when
// clicked; each case presses where the clip drops it, then where it shows.
TEST(HitTest, ClipPathsLimitWhereAnElementIsHitMasksDoNot) {
    // REF is a placeholder in the tag; each case replaces it with its own clip-path or mask
    // attribute.
    const std::string target =
        "<rect id='t' x='10' y='10' width='60' height='40' fill='#0000ff' "
        "REF><set attributeName='fill' to='#00ff00' begin='click'/></rect>";
    // The rectangle covers 10 to 70 by 10 to 50. The point (15, 15) lies in it but about 29 from
    // the circle's centre, beyond the radius of 15, so the clip removes it; (40, 30) is the centre
    // itself.
    const std::string circle = "<circle cx='40' cy='30' r='15'/>";
    // defs goes into the document's defs element. body is the attribute for the rectangle, or the
    // word GROUP to clip a g element around it. The out point is inside the rectangle but not
    // drawn, the in point is drawn, and outHits says whether a press at the out point still
    // counts. In bounding box units, 0.5 of the width of 60 starts at x = 40, so x = 20 is out and
    // x = 55 is in.
    struct Case {
        const char *name;
        std::string defs, body;
        int32_t outX, outY, inX, inY;
        bool outHits;
    } cases[] = {
        {"on the element", "<clipPath id='c'>" + circle + "</clipPath>", "clip-path='url(#c)'", 15,
         15, 40, 30, false},
        {"on a group around it", "<clipPath id='c'>" + circle + "</clipPath>", "GROUP", 15, 15, 40,
         30, false},
        {"in objectBoundingBox units",
         "<clipPath id='c' clipPathUnits='objectBoundingBox'>"
         "<rect x='0.5' y='0' width='0.5' height='1'/></clipPath>",
         "clip-path='url(#c)'", 20, 30, 55, 30, false},
        {"clipped by another clip path",
         "<clipPath id='o'>" + circle +
             "</clipPath><clipPath id='c' clip-path='url(#o)'>"
             "<rect x='0' y='0' width='40' height='60'/></clipPath>",
         "clip-path='url(#c)'", 15, 15, 32, 30, false},
        {"with a hole by its clip-rule",
         "<clipPath id='c'><path clip-rule='evenodd' "
         "d='M10 10H70V50H10Z M30 20H50V40H30Z'/></clipPath>",
         "clip-path='url(#c)'", 40, 30, 15, 15, false},
        {"whose hidden content clips nothing",
         "<clipPath id='c'>" + circle +
             "<rect x='10' y='10' width='12' height='12' visibility='hidden'/></clipPath>",
         "clip-path='url(#c)'", 15, 15, 40, 30, false},
        {"whose content paints nothing",
         "<clipPath id='c'><circle cx='40' cy='30' r='15' fill='none' "
         "pointer-events='none'/></clipPath>",
         "clip-path='url(#c)'", 15, 15, 40, 30, false},
        {"naming itself", "<clipPath id='c' clip-path='url(#c)'>" + circle + "</clipPath>",
         "clip-path='url(#c)'", 15, 15, 40, 30, false},
        {"a mask instead",
         "<mask id='c' maskUnits='userSpaceOnUse'><circle cx='40' cy='30' r='15' "
         "fill='#ffffff'/></mask>",
         "mask='url(#c)'", 15, 15, 40, 30, true},
    };
    ScratchDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string shape = target;
        const bool group = c.body == "GROUP";
        // The placeholder is removed for the group case too, since there the clip belongs to the g
        // element alone.
        const size_t at = shape.find("REF");
        shape.replace(at, 3, group ? "" : c.body);
        if (group) shape = "<g clip-path='url(#c)'>" + shape + "</g>";
        const std::string path = dir.write(
            "clipped.svg", std::string(kSvgOpen) + "width='100' height='60' viewBox='0 0 100 60'>" +
                               "<defs>" + c.defs + "</defs>" + shape + "</svg>");
        const std::vector<int> blue = {0, 0, 255}, green = {0, 255, 0}, white = {255, 255, 255};
        // A new Session for each point, because the green of an earlier click would stay and hide
        // a miss.
        for (bool inside : {false, true}) {
            SCOPED_TRACE(inside ? "where it shows" : "where it is left out");
            Session s(path, 100, 60);
            ASSERT_TRUE(s.shown);
            // Both points are checked in the drawing first. A case with wrong coordinates fails
            // here and isn't mistaken for a hit testing error.
            ASSERT_EQ(s.frames.rgb(c.inX, c.inY), blue);
            ASSERT_EQ(s.frames.rgb(c.outX, c.outY), white) << "the clip leaves it out";
            if (inside)
                s.click(c.inX, c.inY);
            else
                s.click(c.outX, c.outY);
            // The in point is read whichever point was pressed, because the out point isn't
            // painted and would stay white even after a hit. Pressing the out point therefore
            // gives blue for the clip paths and green for the mask.
            EXPECT_EQ(s.frames.rgb(c.inX, c.inY), inside || c.outHits ? green : blue);
        }
    }
}

// ---- Event-started animations ---------------------------------------------------

TEST(Events, AClickStartsTheAnimationWaitingForIt) {
    ScratchDir dir;
    const std::string path = dir.write(
        "click.svg", std::string(kSvgOpen) +
                         "width='100' height='40' viewBox='0 0 100 40'>"
                         "<rect x='10' y='10' width='20' height='20' fill='#ff0000'>"
                         "<animate attributeName='x' begin='click' dur='1s' from='10' to='70' "
                         "fill='freeze'/></rect></svg>");
    // The run without a click is the control: it shows that the animation doesn't begin with the
    // document's clock.
    for (bool clicked : {false, true}) {
        SCOPED_TRACE(clicked);
        Session s(path, 100, 40);
        // Times are in microseconds, so the click comes at 2 s, well after the document began. An
        // animation counted from time 0 would already be finished.
        ASSERT_EQ(tessel_SetTime(s.player, 2000000), 0);
        EXPECT_EQ(s.frames.boxOf(255, 0, 0)[0], 10);
        if (clicked) {
            // The count shows that the click itself produced a frame, before any further call to
            // tessel_SetTime.
            const int before = s.frames.count;
            s.click(20, 20);
            EXPECT_GT(s.frames.count, before) << "the click redraws at once";
            EXPECT_EQ(s.frames.boxOf(255, 0, 0)[0], 10) << "begun at the click: no progress yet";
        }
        ASSERT_EQ(tessel_SetTime(s.player, 2500000), 0);
        // Half a second into a one second run from 10 to 70 gives 10 + 0.5 * 60 = 40.
        EXPECT_EQ(s.frames.boxOf(255, 0, 0)[0], clicked ? 40 : 10);
        ASSERT_EQ(tessel_SetTime(s.player, 4000000), 0);
        // Two seconds after the click the run is over, and fill='freeze' holds x at 70.
        EXPECT_EQ(s.frames.boxOf(255, 0, 0)[0], clicked ? 70 : 10);
    }
}

// ---- Links ----------------------------------------------------------------------

std::vector<uint8_t> firstFrameOf(const std::string &path, int32_t w, int32_t h) {
    // Opens the path, fragment included, in a Session of its own and returns a copy of the frame,
    // since the Session ends with this call. EXPECT is used because ASSERT can't be used in a
    // function that returns a value.
    Session s(path, w, h);
    EXPECT_TRUE(s.shown) << path;
    return s.frames.bytes;
}

TEST(Links, WithinTheDocumentChangeTheViewOrStartAnAnimation) {
    ScratchDir dir;
    // The shapes are spread so that the view 50 20 50 30 and the view 0 0 50 30 show different
    // parts of the picture. The slide animation has an indefinite begin, so it waits until a link
    // starts it.
    const std::string body =
        "<view id='close' viewBox='50 20 50 30'/>"
        "<a xlink:href='#close'><rect x='0' y='0' width='20' height='20' fill='#0000ff'/></a>"
        "<a xlink:href='#svgView(viewBox(0,0,50,30))'><rect x='25' y='0' width='20' "
        "height='20' fill='#0000ff'/></a>"
        "<a xlink:href='#slide'><rect x='50' y='0' width='20' height='20' fill='#0000ff'/></a>"
        "<rect x='60' y='30' width='30' height='20' fill='#ff0000'>"
        "<animate id='slide' attributeName='y' begin='indefinite' dur='1s' from='30' to='0' "
        "fill='freeze'/></rect>"
        "<circle cx='75' cy='40' r='6' fill='#00a000'/></svg>";
    const std::string path =
        dir.write("links.svg",
                  std::string(kSvgOpen) + "width='100' height='60' viewBox='0 0 100 60'>" + body);
    struct Row {
        int32_t x, y;
        const char *fragment;
    } rows[] = {{10, 10, "#close"}, {35, 10, "#svgView(viewBox(0,0,50,30))"}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.fragment);
        Session s(path, 100, 60);
        ASSERT_TRUE(s.shown);
        const int before = s.frames.count;
        s.click(r.x, r.y);
        EXPECT_GT(s.frames.count, before);
        EXPECT_TRUE(s.links.paths.empty()) << "the host is not told";
        // Following the link must give the same bytes as opening the file with that fragment. The
        // clicked Session has a focused link and the fresh one has none, so this also requires
        // that the focus is not painted into the frame.
        EXPECT_TRUE(s.frames.bytes == firstFrameOf(path + r.fragment, 100, 60));
    }
    {
        // The animation the link names starts at the activation.
        Session s(path, 100, 60);
        ASSERT_EQ(tessel_SetTime(s.player, 1000000), 0);
        // At 1 s the rectangle is still at its start, so the document's clock alone hasn't moved
        // it.
        EXPECT_EQ(s.frames.boxOf(255, 0, 0)[1], 30);
        ASSERT_EQ(s.key(TESSEL_KEY_TAB), 0);
        // Tab takes the first link, and Left wraps from there to the last.
        ASSERT_EQ(s.key(TESSEL_KEY_LEFT), 0);  // the last link, #slide
        ASSERT_EQ(s.key(TESSEL_KEY_RETURN), 0);
        // The activation came at 1 s and the run lasts 1 s, so at 3 s it has ended and the top
        // edge is frozen at 0.
        ASSERT_EQ(tessel_SetTime(s.player, 3000000), 0);
        EXPECT_EQ(s.frames.boxOf(255, 0, 0)[1], 0);
        EXPECT_TRUE(s.links.paths.empty());
    }
}

// Joins the given number of copies; zero or fewer gives an empty string.
std::string repeated(const std::string &s, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += s;
    return out;
}

TEST(Links, ToAnotherFileReachTheHostOnceAsANormalisedPath) {
    ScratchDir dir;
    const std::string folder = dir.path();
    // Documents are written to sub, so relative links resolve against that folder. The link
    // targets themselves are not created: the path must be worked out from the text and reported
    // whether or not a file is there.
    ASSERT_EQ(system(("mkdir -p '" + folder + "/sub' '" + folder + "/other'").c_str()), 0);
    auto document = [](const std::string &href) {
        return std::string(kSvgOpen) +
               "width='60' height='40' viewBox='0 0 60 40'>"
               "<a xlink:href='" +
               href + "'><rect x='0' y='0' width='30' height='30' fill='#0000ff'/></a></svg>";
    };
    const std::u16string base = u16(folder);
    // The fragment stays on the path, while single dots, double slashes and parent steps are
    // resolved. Parent steps beyond the root stop at the root: the eight in the row for up.svg are
    // enough as long as sub lies at most eight folders deep.
    struct Row {
        std::string href;
        std::u16string expected;  // empty: refused
    } rows[] = {
        {"../other/./b.svg#frag", base + u"/other/b.svg#frag"},
        {"c.svg", base + u"/sub/c.svg"},
        {"/abs//x/../y.svg", u"/abs/y.svg"},
        {"caf\xc3\xa9\xe2\x82\xac.svg", base + u"/sub/caf\u00e9\u20ac.svg"},
        {"../../../../../../../../up.svg", u"/up.svg"},
        {std::string(3000, 'n') + ".svg", base + u"/sub/" + std::u16string(3000, u'n') + u".svg"},
        {std::string(4200, 'n') + ".svg", u""},
        // Within 4096 units but not within 4096 bytes once encoded.
        {repeated("\xe2\x82\xac", 1400) + ".svg", u""},
    };
    int n = 0;
    for (const Row &r : rows) {
        // Cut to 40 bytes so that the names of thousands of characters don't flood the failure
        // message.
        SCOPED_TRACE(r.href.substr(0, 40));
        const std::string path =
            dir.write("sub/doc" + std::to_string(n++) + ".svg", document(r.href));
        // Keyboard and pointer activation must report the same path in the same way.
        for (bool byKey : {false, true}) {
            Session s(path, 60, 40);
            ASSERT_TRUE(s.shown);
            if (byKey) {
                ASSERT_EQ(s.key(TESSEL_KEY_TAB), 0);
                ASSERT_EQ(s.key(TESSEL_KEY_RETURN), 0);
            } else {
                s.click(10, 10);
            }
            // A refused link makes no callback at all, not one with a shortened path. The key or
            // the click that activated it still returns 0.
            if (r.expected.empty()) {
                EXPECT_TRUE(s.links.paths.empty());
            } else {
                // Exactly one report, so the press and the release of a click must not each send
                // one. ASSERT also guards the access to the first element below.
                ASSERT_EQ(s.links.paths.size(), 1u);
                EXPECT_TRUE(s.links.paths[0] == r.expected);
            }
        }
    }
}

}  // namespace
