// Loading documents through QV_OpenFile: encodings, compression, markup
// errors, sizes, passes and fragments.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"

#include "support/api_fixture.h"
#include "api/player.h"
#include "document/view.h"
#include "model/element.h"
#include "model/engine.h"

using namespace apitest;

namespace {

// Each test gets its own player and scratch directory. open() writes the given bytes to a real
// file and loads it by path, so a test covers file reading and decoding as well as parsing. Tests
// that need more than the public calls cast the returned handle to tessel::Document and look
// inside.
class Loading : public ::testing::Test {
protected:
    void SetUp() override {
        player = QV_CreatePlayer();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use player without
        // checking it.
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override { QV_ReleasePlayer(player); }
    DocumentHandle open(const std::string &name, const std::string &bytes) {
        // The temporary UTF-16 string lives until the end of this full expression, so the pointer
        // from c_str() stays valid for the whole call.
        return QV_OpenFile(player, u16(dir.write(name, bytes)).c_str());
    }
    // zlib's gz functions write to a file, so the bytes take a detour through tmp.gz and are read
    // back. Each call reuses that name, and mode "wb" truncates what an earlier call left.
    std::string gzip(const std::string &bytes) {
        std::string path = dir.path() + "/tmp.gz";
        gzFile g = gzopen(path.c_str(), "wb");
        gzwrite(g, bytes.data(), (unsigned)bytes.size());
        // gzclose writes out the pending data and the gzip trailer, so it has to come before the
        // file is read back.
        gzclose(g);
        FILE *f = fopen(path.c_str(), "rb");
        std::string out;
        // An int, not a char, keeps a data byte 0xff distinct from EOF; compressed data may hold
        // that byte.
        int c;
        while ((c = fgetc(f)) != EOF) out.push_back((char)c);
        fclose(f);
        return out;
    }
    // The size of the document opened last in this player, asked through the public query.
    int32_t totalSize() {
        SvgInfo info{TESSEL_INFO_TOTAL_SIZE, 0, 0, 0, 0};
        EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
        return info.totalSize;
    }

    // gtest calls TearDown before it destroys the fixture's members, so the player is released
    // while dir still exists.
    ScratchDir dir;
    PlayerHandle player = nullptr;
};

TEST_F(Loading, EncodingsAndCompressionLoadAlike) {
    std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><g/></svg>";
    std::string utf16le = "\xff\xfe";
    // Widening by a zero byte is enough because the text is pure ASCII: '<' becomes 3c 00 here and
    // 00 3c in the big-endian loop below. The braces pick the initializer-list constructor, which
    // gives a two-character string that keeps the zero.
    for (char c : svg) utf16le += std::string{c, 0};
    std::string utf16be = "\xfe\xff";
    for (char c : svg) utf16be += std::string{0, c};
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"plain.svg", svg},
        {"bom.svg", "\xef\xbb\xbf" + svg},
        {"le.svg", utf16le},
        {"be.svg", utf16be},
        {"packed.svgz", gzip(svg)},
        {"latin1.svg", "<?xml version='1.0' encoding='ISO-8859-1'?><svg><desc>\xe9</desc></svg>"},
    };
    for (const Case &c : cases) {
        ASSERT_NE(open(c.name, c.bytes), nullptr) << c.name;
        // The size counts the bytes of the file as stored.
        EXPECT_EQ(totalSize(), (int32_t)c.bytes.size()) << c.name;
    }
}

TEST_F(Loading, MalformedDocumentsFail) {
    const char *cases[] = {
        "<svg>",                  // never closed
        "<svg><g></svg>",         // mismatched
        "<svg></g>",              // stray end tag
        "<svg width='1></svg>",   // unterminated value
        "<?xml version='1.0'?>",  // no element at all
        "<html><svg/></html>",    // root is not svg
        "<svgz/>",
        "<!DOCTYPE svg [ <!ENTITY a 'x'> <svg/>",  // unterminated subset
    };
    // EXPECT rather than ASSERT, so one document that wrongly loads does not hide the results of
    // the others.
    for (const char *c : cases) EXPECT_EQ(open("bad.svg", c), nullptr) << c;
    // A gzip file cut short fails too, instead of loading a shorter document.
    std::string z = gzip("<svg>" + std::string(4000, ' ') + "<g/></svg>");
    // Half the bytes lose at least the gzip trailer with its checksum and length, so the reader
    // meets the end of the file before the end of the stream.
    EXPECT_EQ(open("cut.svgz", z.substr(0, z.size() / 2)), nullptr);
}

// A document of n + 1 elements, counting the root. x wraps at 50, so every rectangle stays inside
// the 50-wide canvas however large n is.
std::string manyRects(int n) {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='40'>";
    for (int i = 0; i < n; ++i)
        s += "<rect x='" + std::to_string(i % 50) + "' width='1' height='1'/>";
    return s + "</svg>";
}

TEST_F(Loading, CanvasSizeComesFromTheRoot) {
    struct Case {
        const char *attributes;
        int32_t width, height;
    } cases[] = {
        {"width='50' height='40'", 50, 40},
        {"width='50px' height='40.4'", 50, 40},
        {"width='100%' height='50%'", 120, 45},  // relative to the view size
        {"", 120, 90},
        {"width='1in' height='bogus'", 96, 90},
        {"width='500' height='400'", 120, 90},  // clipped to the view
    };
    for (const Case &c : cases) {
        std::string doc = std::string("<svg ") + c.attributes + "/>";
        ASSERT_NE(open("size.svg", doc), nullptr) << doc;
        FrameLog log;
        // The view size arrives only after the document is open, so relative, absent and
        // unreadable sizes can be resolved only at this point. With a 120x90 view, height='50%'
        // gives 45, and 'bogus' falls back to the full 90.
        DisplayParams dp = displayFor(&log, 120, 90);
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        SvgInfo info{TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT, 0, 0, 0, 0};
        EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
        EXPECT_EQ(info.width, c.width) << doc;
        EXPECT_EQ(info.height, c.height) << doc;
        // The delivered frame must agree with the reported size. Reading it here relies on a frame
        // having arrived by the time QV_SetDisplayParam returns.
        EXPECT_EQ(log.last().width, info.width);
    }
}

// A quarter turn swaps the canvas sides: 50x40 becomes 40x50. For percentages the view is swapped
// first: a 120x90 view turned by 90 is 90x120 to the document, so 100% by 50% gives 90x60, which
// shows on the host's side as 60x90.
TEST_F(Loading, RotationTurnsTheCanvas) {
    struct Step {
        int32_t width, height, rotation;  // the host's view
        int32_t canvasWidth, canvasHeight;
    };
    // For other angles the bounding box is rounded up. At 45 degrees, (50 + 40) * 0.7071 = 63.6
    // gives 64 both ways. INT32_MIN, which has no positive counterpart in int32_t, equals a turn
    // of -128 degrees: 62.3 by 64.03 gives 63x65. At 1 degree, 50.7 by 40.9 gives 51x41.
    struct Case {
        const char *attributes;
        std::vector<Step> steps;
    } cases[] = {
        {"width='50' height='40'",
         {{120, 90, 90, 40, 50},
          {100, 80, 90, 40, 50},
          {100, 80, 180, 50, 40},
          {100, 80, -90, 40, 50},
          {100, 80, 0, 50, 40}}},
        // Relative sizes follow the view as the document sees it: turned back.
        {"width='100%' height='50%'",
         {{120, 90, 90, 60, 90},
          {100, 80, 90, 50, 80},
          {100, 80, 270, 50, 80},
          {100, 80, 0, 100, 40}}},
        // Other angles: the turned picture's bounding box, within the view.
        {"width='50' height='40'",
         {{120, 90, 45, 64, 64}, {120, 90, INT32_MIN, 63, 65}, {120, 90, 1, 51, 41}}},
    };
    for (const Case &c : cases) {
        std::string doc = std::string("<svg ") + c.attributes + "/>";
        ASSERT_NE(open("turn.svg", doc), nullptr) << doc;
        FrameLog log;
        // The steps run on one open document, so each setting must replace the one before it.
        // Turns that added up would give wrong sizes in the later steps.
        for (const Step &s : c.steps) {
            SCOPED_TRACE(doc + " view " + std::to_string(s.width) + "x" + std::to_string(s.height) +
                         " turned " + std::to_string(s.rotation));
            DisplayParams dp = displayFor(&log, s.width, s.height);
            dp.rotation = s.rotation;
            ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
            SvgInfo info{TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT, 0, 0, 0, 0};
            EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
            EXPECT_EQ(info.width, s.canvasWidth);
            EXPECT_EQ(info.height, s.canvasHeight);
            EXPECT_EQ(log.last().width, info.width);
            EXPECT_EQ(log.last().height, info.height);
        }
    }
}

// A fragment that names nothing, is empty or has a form that cannot be applied still leaves the
// document open. Only the part before '#' names the file on disk.
TEST_F(Loading, FragmentsNeverFailTheLoad) {
    std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg'><view id='v1' viewBox='0 0 10 10'/>"
        "<rect id='r' width='5' height='5'/></svg>";
    std::string path = dir.write("frag.svg", doc);
    for (const char *fragment :
         {"#v1", "#nothing", "#svgView(viewBox(0,0,5,5))", "#xpointer(id(r))", "#", "#r"}) {
        std::u16string p = u16(path + fragment);
        EXPECT_NE(QV_OpenFile(player, p.c_str()), nullptr) << fragment;
    }
    // A '#' in a folder name is not a fragment.
    std::string sub = dir.path() + "/a#b";
    // The single quotes keep the path one word for the shell. The document then sits below a
    // folder whose name holds '#', so a path cut at that character would no longer lead to c.svg.
    ASSERT_EQ(system(("mkdir -p '" + sub + "'").c_str()), 0);
    FILE *f = fopen((sub + "/c.svg").c_str(), "wb");
    fputs("<svg/>", f);
    fclose(f);
    EXPECT_NE(QV_OpenFile(player, u16(sub + "/c.svg").c_str()), nullptr);
}

TEST_F(Loading, StaticDocumentsHaveNoDuration) {
    ASSERT_NE(open("static.svg", manyRects(3)), nullptr);
    // One value starts at -5 rather than 0, so the check below cannot pass on a field the call
    // left untouched.
    SvgInfo info{TESSEL_INFO_DURATION, 0, 0, -5, 0};
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
    EXPECT_EQ(info.duration, 0);
}

// A top-level element whose animations end at a given time, or never.
class EndingElement : public tessel::Element {
public:
    EndingElement(int32_t end, bool never) : end_(end), never_(never) {}
    // Only ever sets the flag, never clears it, so an indefinite end reported by one element is
    // not undone by another asked later. The returned end is in Fixed seconds, 32768 to the
    // second.
    int32_t animationEnd(bool &indefinite) override {
        if (never_) indefinite = true;
        return end_;
    }

private:
    int32_t end_;
    bool never_;
};

TEST_F(Loading, DurationIsTheLatestEndOrIndefinite) {
    DocumentHandle h = open("timed.svg", manyRects(3));
    ASSERT_NE(h, nullptr);
    // The public handle is the address of a tessel::Document, which lets the test reach the
    // element list and put its own elements there.
    tessel::View *view = reinterpret_cast<tessel::Document *>(h)->view;
    tessel::Element *root = view->engine->first;
    ASSERT_NE(root, nullptr);
    // Two and a half seconds of document time (Fixed seconds), then an
    // element that never ends beside it.
    EndingElement finite(5 * 32768 / 2, false), never(0, true);
    // The list now points at objects on this stack frame, so they must be unlinked before the test
    // returns. For that reason the checks from here on are EXPECTs: an ASSERT would return early
    // and leave the pointer behind.
    root->next = &finite;
    tessel::viewComputeDuration(view);
    SvgInfo info{TESSEL_INFO_DURATION, 0, 0, 0, 0};
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
    // The end is 5 * 32768 / 2 = 81920 Fixed, and 81920 / 32768 is 2.5 seconds, reported in
    // milliseconds.
    EXPECT_EQ(info.duration, 2500);
    finite.next = &never;
    tessel::viewComputeDuration(view);
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
    // The finite element is still in the list, yet one endless element decides the result: -1
    // stands for an indefinite duration.
    EXPECT_EQ(info.duration, -1);
    root->next = nullptr;
    // Computes the duration again, so the view keeps no result derived from the removed elements.
    tessel::viewComputeDuration(view);
}

// Frames delivered until none has come for a while.
size_t settle(FrameLog &log) {
    size_t seen = log.size();
    // Ends after ten polls in a row without a new frame, about 200 ms of silence. Any arrival sets
    // the count back to zero, so slow passes are waited for as long as the gaps between them stay
    // shorter than that.
    for (int quiet = 0; quiet < 10;) {
        tessel::sleepMs(20);
        size_t now = log.size();
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
    return seen;
}

TEST_F(Loading, LargeDocumentsArePaintedInPasses) {
    // The counts fit steps of 100 elements: 99 rectangles and the root still make one frame, 150
    // rectangles take two, and 350 take four, three full passes and one of 50.
    struct Case {
        int rects;
        size_t frames;
    } cases[] = {{50, 1}, {99, 1}, {150, 2}, {350, 4}};  // the root counts too
    for (const Case &c : cases) {
        ASSERT_NE(open("many.svg", manyRects(c.rects)), nullptr);
        FrameLog log;
        DisplayParams dp = displayFor(&log, 50, 40);
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        // The first pass arrives at once; the thread paints the rest, also
        // while stopped, without time moving.
        EXPECT_EQ(settle(log), c.frames) << c.rects;
        // The painting thread appends to this log, so its frames are walked under the mutex.
        std::lock_guard<std::mutex> g(log.mutex);
        for (const FrameRecord &f : log.frames) EXPECT_EQ(f.time, 0);
    }
    // A first frame is painted whole, in one frame.
    FrameLog once;
    DisplayParams dp = displayFor(&once, 50, 40);
    std::u16string path = u16(dir.write("big.svg", manyRects(350)));
    // This call takes a path and needs no open document. The same 350 rectangles that took four
    // frames above must come as one, and the count is read without settling, so that frame has to
    // be there when the call returns.
    ASSERT_EQ(QV_GetFirstFrame(player, path.c_str(), &dp), 0);
    EXPECT_EQ(once.size(), 1u);
}

// Counts the dark pixels of every frame delivered.
struct InkLog {
    std::mutex mutex;
    std::vector<int> dark;
    // Static so that it fits the plain function pointer in DisplayParams; the log comes back
    // through userData.
    static int32_t callback(FrameRecord *f, void *userData) {
        auto *log = static_cast<InkLog *>(userData);
        int n = 0;
        // Rows are stride bytes apart and pixels three bytes. One channel is enough to tell black
        // from a light background. The count is finished before the lock is taken, which keeps the
        // lock short.
        for (int32_t y = 0; y < f->height; ++y)
            for (int32_t x = 0; x < f->width; ++x) n += f->pixels[y * f->stride + x * 3] < 128;
        std::lock_guard<std::mutex> g(log->mutex);
        log->dark.push_back(n);
        return 0;
    }
};

TEST_F(Loading, EachPassDrawsNewElementsOnly) {
    // 150 black pixels, each its own rectangle.
    std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='3'>";
    // i % 50 and i / 50 fill the 50x3 canvas exactly, one pixel per rectangle and none twice: i =
    // 149 lands on x 49, y 2. The dark pixels therefore equal the number of rectangles painted.
    for (int i = 0; i < 150; ++i)
        doc += "<rect x='" + std::to_string(i % 50) + "' y='" + std::to_string(i / 50) +
               "' width='1' height='1'/>";
    doc += "</svg>";
    ASSERT_NE(open("ink.svg", doc), nullptr);
    InkLog ink;
    DisplayParams dp{};
    dp.frameCallback = &InkLog::callback;
    dp.userData = &ink;
    dp.width = 50;
    dp.height = 3;
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    // Waits at most about a second for the second pass and stops as soon as it has come.
    for (int i = 0; i < 100; ++i) {
        {
            // The inner block frees the mutex before the sleep; the callback needs it to add a
            // frame.
            std::lock_guard<std::mutex> g(ink.mutex);
            if (ink.dark.size() >= 2) break;
        }
        tessel::sleepMs(10);
    }
    std::lock_guard<std::mutex> g(ink.mutex);
    // Fatal, because the next lines index both entries. A third frame would fail here too.
    ASSERT_EQ(ink.dark.size(), 2u);
    EXPECT_EQ(ink.dark[0], 100);  // the first pass: as many as the pass limit
    EXPECT_EQ(ink.dark[1], 150);  // the second adds the rest, keeping the first
}

}  // namespace

namespace {

// Counts among the siblings of one list only; children are not visited. A null list gives 0.
int countKind(tessel::Element *list, int32_t kind) {
    int n = 0;
    for (tessel::Element *e = list; e; e = e->next) n += e->kind == kind;
    return n;
}

// A font file that is missing or malformed adds nothing and does not make the display call fail.
// One that parses adds each of its fonts, and its root need not be svg, unlike that of a document.
TEST_F(Loading, FontFilesAddTheirFontsToTheDefinitions) {
    DocumentHandle h = open("doc.svg", "<svg width='20' height='20'/>");
    ASSERT_NE(h, nullptr);
    tessel::Engine *engine = reinterpret_cast<tessel::Document *>(h)->view->engine;
    std::u16string fonts = u16(
        dir.write("fonts.svg",
                  "<anything><font id='Arial' horiz-adv-x='500'><font-face font-family='Arial'/>"
                  "<glyph unicode='a' d='M0 0L10 10'/></font><rect width='3' height='3'/>"
                  "<font id='Other'/></anything>"));
    std::u16string missing = u16(dir.path() + "/missing.svg");
    // The end tag does not match the open font, so the file is refused as a whole and the font it
    // began is not added either.
    std::u16string broken = u16(dir.write("broken.svg", "<svg><font></svg>"));
    struct Case {
        const std::u16string *path;
        int fonts;
    } cases[] = {{&missing, 0}, {&broken, 0}, {&fonts, 2}};
    FrameLog log;
    int32_t width = 20;
    for (const Case &c : cases) {
        DisplayParams dp = displayFor(&log, width++, 20);  // a changed size applies the font file
        dp.fontFile = c.path->c_str();
        EXPECT_EQ(QV_SetDisplayParam(player, &dp), 0);
        // The list head is read from the engine again on each round, since adding a definition may
        // change it.
        EXPECT_EQ(countKind(engine->definitions, tessel::kKindFont), c.fonts);
    }
    EXPECT_STREQ(reinterpret_cast<tessel::Document *>(h)->view->fontFile,
                 (dir.path() + "/fonts.svg").c_str());
}

}  // namespace

namespace {

TEST_F(Loading, FragmentForms) {
    DocumentHandle h = open("views.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg'>"
                            "<view id='closeup' viewBox='0 0 10 10'/>"
                            "<rect id='box' width='5' height='5'>"
                            "<animate id='grow' attributeName='width' from='5' to='9' dur='1s'/>"
                            "</rect></svg>");
    ASSERT_NE(h, nullptr);
    tessel::View *view = reinterpret_cast<tessel::Document *>(h)->view;
    tessel::Engine *engine = view->engine;
    // applyFragment takes the text without its '#' and tells whether it took effect. Loading hides
    // that difference: '#nothing' still opens a document, while "nothing" returns false here.
    struct Case {
        const char *text;
        bool applied;
    } cases[] = {
        {"", true},          {"svgView(viewBox(0,0,5,5))", true},
        {"svgView(", false}, {"xpointer(id(box))", false},
        {"closeup", true},   {"box", false},  // not a view and not an animation
        {"nothing", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tessel::applyFragment(view->root, c.text, engine), c.applied) << c.text;
    // Checked after all the cases above and before "grow", which shows that naming the animation
    // is what turns the flag on.
    EXPECT_EQ(engine->hasEventTiming, 0);
    EXPECT_TRUE(tessel::applyFragment(view->root, "grow", engine));
    EXPECT_EQ(engine->hasEventTiming, 1);
}

}  // namespace

namespace {

// The red square fills the lower right quarter of the 40x40 picture. A view of 20 20 20 20 doubles
// it to cover the whole canvas, so the first row turns red; without such a view that row stays
// white.
TEST_F(Loading, AFragmentShowsItsView) {
    std::string path = dir.write(
        "corner.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40' viewBox='0 0 40 40'>"
        "<view id='corner' viewBox='20 20 20 20'/>"
        "<rect x='20' y='20' width='20' height='20' fill='#f00'/></svg>");
    struct Case {
        const char *fragment;
        bool red;
    } cases[] = {{"", false},
                 {"#corner", true},
                 {"#svgView(viewBox(20,20,20,20))", true},
                 {"#nothing", false}};
    for (const Case &c : cases) {
        ASSERT_NE(QV_OpenFile(player, u16(path + c.fragment).c_str()), nullptr) << c.fragment;
        FrameLog log;
        DisplayParams dp = displayFor(&log, 40, 40);
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        const std::vector<uint8_t> &row = log.firstRows.back();
        // Three bytes per pixel and no padding in the kept row.
        ASSERT_EQ(row.size(), 40u * 3);
        // The middle of the first row: red when the view shows the corner.
        EXPECT_EQ(row[20 * 3 + 2], 255) << c.fragment;
        // Pixels are stored blue, green, red, so +2 is red and +1 is green. Red is 255 in both
        // pictures; green tells them apart, 0 for the square and 255 for the white background.
        EXPECT_EQ(row[20 * 3 + 1], c.red ? 0 : 255) << c.fragment;
    }
}

// Geometry of a whole document: N points as polygon, polyline or path data,
// split over several elements, refused one past the bound with the reason
// the host can read, kept at the bound.
std::string repeated(const char *piece, int64_t times) {
    std::string out;
    out.reserve((size_t)(std::strlen(piece) * times));
    for (int64_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST_F(Loading, DocumentGeometryHasABound) {
    const int64_t cap = tessel::kMaxDocumentPoints;
    // Both bounds must be equal, because a single cap drives the point cases and the segment case
    // below.
    ASSERT_EQ(tessel::kMaxDocumentSegments, cap);
    // The messages are rebuilt from the number and compared with the constants, so a bound changed
    // without its text is noticed.
    const std::string points =
        "over a limit: more than " + std::to_string(cap) + " path points in the document";
    const std::string segments =
        "over a limit: more than " + std::to_string(cap) + " path segments in the document";
    EXPECT_EQ(points, tessel::kTooManyPointsText);
    EXPECT_EQ(segments, tessel::kTooManySegmentsText);
    auto polygon = [](int64_t n) { return "<polygon points='" + repeated("1 2 ", n) + "'/>"; };
    // The opening M is a point itself, hence n - 1 line commands for n points.
    auto path = [](int64_t n) { return "<path d='M0 0" + repeated("L3 4", n - 1) + "'/>"; };
    // Each "M0 0z" counts as one point but two segments, so cap / 2 + 1 of them pass the segment
    // bound with about half the points allowed. The split cases need an even cap: only then do the
    // halves add up to cap exactly, and to cap + 1 with the extra point.
    struct Case {
        const char *name;
        std::string body;
        std::string refusal;  // empty: the document opens
    } cases[] = {
        {"polygon at the bound", polygon(cap), ""},
        {"polygon past it", polygon(cap + 1), points},
        {"polyline past it", "<polyline points='" + repeated("1 2 ", cap + 1) + "'/>", points},
        {"path at the bound", path(cap), ""},
        {"path past it", path(cap + 1), points},
        {"split at the bound", polygon(cap / 2) + path(cap / 2), ""},
        {"split past it", path(cap / 2) + "<g>" + polygon(cap / 2 + 1) + "</g>", points},
        {"closes without points", "<path d='" + repeated("M0 0z", cap / 2 + 1) + "'/>", segments},
        {"a later element past it", polygon(cap) + "<rect width='1' height='1'/>" + polygon(1),
         points},
    };
    for (const Case &c : cases) {
        const std::string svg =
            "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>" + c.body + "</svg>";
        DocumentHandle d = open("geometry.svg", svg);
        // Starts as "unset" so that the empty text expected after a successful load proves the
        // call wrote to the buffer.
        char why[320] = "unset";
        EXPECT_EQ(tessel_GetLoadError(player, why, (int32_t)sizeof why), 0);
        if (c.refusal.empty()) {
            EXPECT_NE(d, nullptr) << c.name << ": " << why;
            EXPECT_STREQ(why, "") << c.name;
            if (d) {
                EXPECT_EQ(QV_CloseFile(player, d), 0);
            }
        } else {
            EXPECT_EQ(d, nullptr) << c.name;
            // With a std::string on one side this compares the characters, not the addresses, so
            // the whole message has to match.
            EXPECT_EQ(why, c.refusal) << c.name;
            if (d) QV_CloseFile(player, d);
        }
    }
    // The bound is the document's: another document starts from nothing.
    DocumentHandle d = open("again.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='10' "
                            "height='10'>" +
                                polygon(cap) + "</svg>");
    EXPECT_NE(d, nullptr);
    // The document above is still open and holds cap points. A count kept for the player instead
    // of the document would refuse this one.
    DocumentHandle e = open("more.svg",
                            "<svg xmlns='http://www.w3.org/2000/svg' width='10' "
                            "height='10'>" +
                                polygon(cap) + "</svg>");
    EXPECT_NE(e, nullptr);
    if (d) QV_CloseFile(player, d);
    if (e) QV_CloseFile(player, e);
}

}  // namespace
