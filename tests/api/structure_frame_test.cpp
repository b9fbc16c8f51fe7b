// Structural elements as the host sees them: documents rendered through the
// exported interface, frame 0 checked pixel by pixel.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tessel.h"

namespace {

struct Frame {
    int width = 0, height = 0, stride = 0;
    std::vector<uint8_t> pixels;

    static int32_t take(FrameRecord *f, void *user) {
        auto *out = static_cast<Frame *>(user);
        out->width = f->width;
        out->height = f->height;
        out->stride = f->stride;
        out->pixels.assign(f->pixels, f->pixels + (size_t)f->stride * f->height);
        return 0;
    }
    // red, green, blue (frames are blue, green, red in memory).
    std::vector<int> at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
        const uint8_t *p = pixels.data() + (size_t)y * stride + x * 3;
        return {p[2], p[1], p[0]};
    }
};

bool near(const std::vector<int> &got, int r, int g, int b, int tolerance = 8) {
    return std::abs(got[0] - r) <= tolerance && std::abs(got[1] - g) <= tolerance &&
           std::abs(got[2] - b) <= tolerance;
}

const int kWhite[3] = {255, 255, 255};
const int kRed[3] = {255, 0, 0};
const int kGreen[3] = {0, 255, 0};
const int kBlue[3] = {0, 0, 255};

bool is(const Frame &f, int x, int y, const int (&c)[3]) {
    return near(f.at(x, y), c[0], c[1], c[2]);
}

// Renders `svg` (written to a file; `fragment` is appended to its path as
// #fragment) through QV_GetFirstFrame.
Frame firstFrame(const std::string &svg, int width, int height, const std::string &fragment = "") {
    char dir[] = "/tmp/tessel-structure-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(svg.data(), 1, svg.size(), f);
    std::fclose(f);

    Frame frame;
    PlayerHandle player = QV_CreatePlayer();
    EXPECT_NE(player, nullptr);
    DisplayParams dp{};
    dp.frameCallback = &Frame::take;
    dp.userData = &frame;
    dp.width = width;
    dp.height = height;
    std::string address = fragment.empty() ? path : path + "#" + fragment;
    std::u16string wide(address.begin(), address.end());
    EXPECT_EQ(QV_GetFirstFrame(player, wide.c_str(), &dp), 0);
    QV_ReleasePlayer(player);
    std::remove(path.c_str());
    rmdir(dir);
    return frame;
}

std::string doc(const std::string &attributes, const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
           attributes + ">" + body + "</svg>";
}

TEST(StructureFrame, UseDrawsItsTargetShiftedWithItsOwnFill) {
    // The use comes first: through it the rect inherits red from the use,
    // and in its own place it must still be blue from its group.
    Frame f = firstFrame(doc("width='60' height='20'",
                             "<use x='30' xlink:href='#r' fill='#ff0000'/>"
                             "<g fill='#0000ff'><rect id='r' width='20' height='20'/></g>"
                             "<use x='30' xlink:href='#self' id='self'/>"),
                         60, 20);
    ASSERT_EQ(f.width, 60);
    EXPECT_TRUE(is(f, 10, 10, kBlue));
    EXPECT_TRUE(is(f, 40, 10, kRed));
    EXPECT_TRUE(is(f, 25, 10, kWhite));

    Frame own = firstFrame(doc("width='60' height='20'",
                               "<defs><rect id='r' width='20' height='20' fill='#00ff00'/></defs>"
                               "<use x='30' xlink:href='#r' fill='#ff0000'/>"),
                           60, 20);
    EXPECT_TRUE(is(own, 40, 10, kGreen));  // set on the target: its own
    EXPECT_TRUE(is(own, 10, 10, kWhite));  // defs content is not drawn itself
}

TEST(StructureFrame, NestedViewportClipsItsContentOnly) {
    Frame f =
        firstFrame(doc("width='100' height='40'",
                       "<svg x='10' y='10' width='50%' height='20' viewBox='0 0 25 10'>"
                       "<rect x='-100' y='-100' width='300' height='300' fill='#00ff00'/></svg>"
                       "<rect x='80' y='0' width='20' height='40' fill='#ff0000'/>"),
                   100, 40);
    ASSERT_EQ(f.width, 100);
    EXPECT_TRUE(is(f, 30, 20, kGreen));
    EXPECT_TRUE(is(f, 5, 20, kWhite));
    EXPECT_TRUE(is(f, 30, 5, kWhite));
    EXPECT_TRUE(is(f, 65, 20, kWhite));
    EXPECT_TRUE(is(f, 90, 5, kRed));  // after the nested svg: not clipped by it
}

TEST(StructureFrame, SwitchDrawsTheFirstChildThatHolds) {
    Frame f = firstFrame(doc("width='40' height='20'",
                             "<switch fill='#ff0000'>"
                             "<rect systemLanguage='fr' width='20' height='20' fill='#0000ff'/>"
                             "<rect systemLanguage='en' width='20' height='20'/>"
                             "<rect width='40' height='20' fill='#0000ff'/></switch>"),
                         40, 20);
    ASSERT_EQ(f.width, 40);
    EXPECT_TRUE(is(f, 10, 10, kRed));    // the en child, red from the switch
    EXPECT_TRUE(is(f, 30, 10, kWhite));  // later children are not loaded
}

TEST(StructureFrame, FragmentsSelectAView) {
    std::string text = doc("width='40' height='40' viewBox='0 0 40 40'",
                           "<view id='corner' viewBox='20 20 20 20'/>"
                           "<rect width='20' height='20' fill='#ff0000'/>"
                           "<rect x='20' y='20' width='20' height='20' fill='#00ff00'/>");
    Frame whole = firstFrame(text, 40, 40);
    EXPECT_TRUE(is(whole, 10, 10, kRed));
    EXPECT_TRUE(is(whole, 30, 30, kGreen));

    Frame view = firstFrame(text, 40, 40, "corner");
    EXPECT_TRUE(is(view, 10, 10, kGreen));
    EXPECT_TRUE(is(view, 30, 30, kGreen));

    Frame spec = firstFrame(text, 40, 40, "svgView(viewBox(0,0,20,20))");
    EXPECT_TRUE(is(spec, 10, 10, kRed));
    EXPECT_TRUE(is(spec, 30, 30, kRed));

    Frame unknown = firstFrame(text, 40, 40, "nothing");
    EXPECT_TRUE(is(unknown, 10, 10, kRed));
    EXPECT_TRUE(is(unknown, 30, 30, kGreen));
}

}  // namespace
