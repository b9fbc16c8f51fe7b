// `tessel render --max-size`: the size arithmetic, and the command scaling a
// picture into a square of the size asked for (as thumbnailers ask).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "cli.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Red on the left half, blue on the right, no viewBox.
const char kHalves[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
    "<rect width='100' height='100' fill='#ff0000'/>"
    "<rect x='100' width='100' height='100' fill='#0000ff'/>"
    "</svg>";

// The margins of 16 allow for small rounding in the colours but not for a visible blend of red and
// blue.
bool isRed(const uint8_t *p) { return p[0] > 240 && p[1] < 16 && p[2] < 16; }
bool isBlue(const uint8_t *p) { return p[0] < 16 && p[1] < 16 && p[2] > 240; }

}  // namespace

TEST(MaxSize, LongerSideTakesTheSizeAndProportionsStay) {
    // The longer side becomes longer, and the other is scaled by the same factor and rounded to
    // the nearest pixel: 320 * 256 / 480 = 170.67 gives 171. For 10000x1 into 128 the short side
    // would be 0.0128, which is raised to 1.
    struct Case {
        int32_t w, h, longer, outW, outH;
    } cases[] = {
        {480, 320, 256, 256, 171},  // 170.67 rounds up
        {320, 480, 256, 171, 256},   {400, 400, 128, 128, 128},
        {480, 320, 1024, 1024, 683},  // small pictures grow
        {10000, 1, 128, 128, 1},      // never below one pixel
        {1, 10000, 128, 1, 128},     {16384, 16383, 16384, 16384, 16383},
        {0, 50, 64, 64, 64},  // no proportions to keep
    };
    for (const Case &c : cases) {
        // No row expects -1, so a side that is left unset fails the test.
        int32_t w = -1, h = -1;
        tessel::cli::fitLongerSide(c.w, c.h, c.longer, w, h);
        EXPECT_EQ(w, c.outW) << c.w << "x" << c.h << " into " << c.longer;
        EXPECT_EQ(h, c.outH) << c.w << "x" << c.h << " into " << c.longer;
    }
}

TEST(MaxSize, CommandScalesThePictureIntoTheSquare) {
    TempDir dir;
    std::string doc = dir.write("halves.svg", kHalves);
    // The picture is 200x100, so a size of 50 gives 50x25 and 400 gives 400x200. A quarter turn
    // swaps the sides to 25x50, with the longer one still 50. The rows also cover both ways of
    // writing the option's value.
    struct Case {
        std::vector<std::string> extra;
        int width, height;
        bool redLeft;  // false: red on top (a quarter turn)
    } cases[] = {
        {{"--max-size", "50"}, 50, 25, true},
        {{"--max-size=400"}, 400, 200, true},
        {{"--max-size", "50", "--rotate", "90"}, 25, 50, false},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"render", doc, "-o", dir.file("t.png")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        std::string shown = testing::PrintToString(c.extra);
        RunResult r = runTool(args);
        ASSERT_EQ(r.status, 0) << shown << r.err;
        Image img;
        ASSERT_TRUE(readPng(dir.file("t.png"), img)) << shown;
        EXPECT_EQ(img.width, c.width) << shown;
        EXPECT_EQ(img.height, c.height) << shown;
        // The whole picture is there, scaled: each half fills its side.
        const int w = img.width, h = img.height;
        // The samples keep clear of the line where the colours meet, since scaling may blend them
        // there. At width 50 the halves meet at column 25, and columns 23 and 26 are read; after
        // the turn the same holds for rows 23 and 26.
        if (c.redLeft) {
            EXPECT_TRUE(isRed(img.at(1, h / 2)) && isRed(img.at(w / 2 - 2, h - 1))) << shown;
            EXPECT_TRUE(isBlue(img.at(w / 2 + 1, 0)) && isBlue(img.at(w - 1, h - 1))) << shown;
        } else {
            EXPECT_TRUE(isRed(img.at(w / 2, 1)) && isRed(img.at(w - 1, h / 2 - 2))) << shown;
            EXPECT_TRUE(isBlue(img.at(0, h / 2 + 1)) && isBlue(img.at(w - 1, h - 1))) << shown;
        }
    }
}

TEST(MaxSize, BadValuesAreUsageErrors) {
    TempDir dir;
    std::string doc = dir.write("halves.svg", kHalves);
    std::string out = dir.file("t.png");
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--max-size", "0"}, "bad size"},
        {{"--max-size", "16385"}, "bad size"},
        {{"--max-size", "12x12"}, "bad size"},
        {{"--max-size"}, "needs a value"},
        {{"--max-size", "64", "--size", "64x64"}, "exclude each other"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {"render", doc, "-o", out};
        // The case's arguments go last, so a bare --max-size ends the command line and has no
        // following word to take as its value.
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string shown = testing::PrintToString(c.args);
        RunResult r = runTool(args);
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
        // stat fails when nothing exists at the path. All rows share one output path, so an image
        // written by one row would also fail the rows after it.
        struct stat st;
        EXPECT_NE(::stat(out.c_str(), &st), 0) << shown << ": an image was written";
    }
}
