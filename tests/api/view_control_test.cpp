// Zoom and pan through the C interface: the point under the pointer moves
// to the canvas centre and the scale doubles per level; levels are clamped;
// a pan scrolls the frame and draws only the uncovered strips, and the
// result equals a full redraw of the panned view in every pixel format, with
// the player's buffer and with host buffers (guard bytes around them stay
// untouched); zoomAndPan="disable" ignores both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/api_fixture.h"
#include "support/frame_capture.h"

using namespace apitest;

namespace {

// The box of the pure red pixels.
std::vector<int> redBox(const FrameCapture &c) {
    return c.boxWhere(
        [](const std::vector<int> &p) { return p[0] > 215 && p[1] < 40 && p[2] < 40; });
}

class Player {
public:
    explicit Player(const std::string &path) {
        player = QV_CreatePlayer();
        doc = QV_OpenFile(player, u16(path).c_str());
    }
    ~Player() { QV_ReleasePlayer(player); }
    DisplayParams view(int32_t w, int32_t h, bool fit) {
        DisplayParams dp{};
        dp.frameCallback = &FrameCapture::onFrame;
        dp.userData = &frames;
        dp.width = w;
        dp.height = h;
        dp.flags = fit ? TESSEL_FIT_TO_VIEW : 0;
        return dp;
    }
    PlayerHandle player = nullptr;
    DocumentHandle doc = nullptr;
    FrameCapture frames;
};

constexpr const char *kMarkDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' viewBox='0 0 100 100'>"
    "<rect x='30' y='20' width='2' height='2' fill='#ff0000'/></svg>";

TEST(Zoom, PointUnderThePointerMovesToTheCentreAndTheScaleDoubles) {
    ScratchDir dir;
    Player p(dir.write("mark.svg", kMarkDocument));
    ASSERT_NE(p.doc, nullptr);
    DisplayParams dp = p.view(100, 100, true);
    ASSERT_EQ(QV_SetDisplayParam(p.player, &dp), 0);
    EXPECT_EQ(redBox(p.frames), (std::vector<int>{30, 20, 32, 22}));

    // In by one at the mark's pixel (31, 21): it lands around (50, 50), twice as large.
    ASSERT_EQ(QV_ZoomByPoint(p.player, 31, 21, 1), 0);
    EXPECT_EQ(redBox(p.frames), (std::vector<int>{48, 48, 52, 52}));
    // In by two more levels at once, at the canvas centre: 8 times the size.
    ASSERT_EQ(QV_ZoomByPoint(p.player, 50, 50, 3), 0);
    EXPECT_EQ(redBox(p.frames), (std::vector<int>{42, 42, 58, 58}));
    // Back out at the centre: the point under it stays, the scale halves.
    ASSERT_EQ(QV_ZoomByPoint(p.player, 50, 50, 2), 0);
    EXPECT_EQ(redBox(p.frames), (std::vector<int>{46, 46, 54, 54}));
    ASSERT_EQ(QV_ZoomByPoint(p.player, 50, 50, 0), 0);
    EXPECT_EQ(redBox(p.frames), (std::vector<int>{49, 49, 51, 51}));

    // The current level again changes nothing and draws nothing.
    const int before = p.frames.count;
    EXPECT_EQ(QV_ZoomByPoint(p.player, 10, 10, 0), 0);
    EXPECT_EQ(p.frames.count, before);
}

TEST(Zoom, LevelsAreClampedAndTheCanvasStaysWithinTheView) {
    ScratchDir dir;
    // 40 x 30 in a larger view, not fitted: the canvas grows with the zoom.
    Player p(dir.write("small.svg", kSimpleSvg));
    ASSERT_NE(p.doc, nullptr);
    DisplayParams dp = p.view(200, 100, false);
    ASSERT_EQ(QV_SetDisplayParam(p.player, &dp), 0);
    EXPECT_EQ(p.frames.record.width, 40);
    EXPECT_EQ(p.frames.record.height, 30);
    ASSERT_EQ(QV_ZoomByPoint(p.player, 0, 0, 1), 0);
    EXPECT_EQ(p.frames.record.width, 80);
    EXPECT_EQ(p.frames.record.height, 60);
    SvgInfo info{TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT, 0, 0, 0, 0};
    ASSERT_EQ(QV_GetSVGInfo(p.player, &info), 0);
    EXPECT_EQ(info.width, 80);
    EXPECT_EQ(info.height, 60);
    // Far beyond the range: the largest level, the canvas capped at the view.
    for (int32_t level : {INT32_MAX, 31, 1000}) {
        ASSERT_EQ(QV_ZoomByPoint(p.player, 1 << 20, -(1 << 20), level), 0) << level;
        EXPECT_EQ(p.frames.record.width, 200) << level;
        EXPECT_EQ(p.frames.record.height, 100) << level;
    }
    const int atMax = p.frames.count;
    EXPECT_EQ(QV_ZoomByPoint(p.player, 5, 5, TESSEL_ZOOM_MAX), 0);
    EXPECT_EQ(p.frames.count, atMax) << "the clamped level is the current one";
    // Far below: the smallest level; a zoomed-out canvas keeps its own size.
    ASSERT_EQ(QV_ZoomByPoint(p.player, 0, 0, INT32_MIN), 0);
    EXPECT_EQ(p.frames.record.width, 40);
    EXPECT_EQ(QV_ZoomByPoint(p.player, 0, 0, TESSEL_ZOOM_MIN), 0);
    EXPECT_EQ(p.frames.count, atMax + 1);
    // Panning far in either direction saturates instead of wrapping.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(QV_Pan(p.player, INT32_MAX, INT32_MIN), 0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(QV_Pan(p.player, INT32_MIN, INT32_MAX), 0);
}

TEST(ZoomAndPan, DisabledByTheRootIgnoresBothButRedraws) {
    ScratchDir dir;
    const std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100' "
        "viewBox='0 0 100 100' zoomAndPan='disable'>"
        "<rect x='30' y='20' width='2' height='2' fill='#ff0000'/></svg>";
    Player p(dir.write("disabled.svg", svg));
    ASSERT_NE(p.doc, nullptr);
    DisplayParams dp = p.view(100, 100, true);
    ASSERT_EQ(QV_SetDisplayParam(p.player, &dp), 0);
    const std::vector<uint8_t> still = p.frames.bytes;
    int count = p.frames.count;
    ASSERT_EQ(QV_ZoomByPoint(p.player, 31, 21, 2), 0);
    EXPECT_EQ(p.frames.count, ++count);
    EXPECT_EQ(p.frames.bytes, still);
    ASSERT_EQ(QV_Pan(p.player, 10, -5), 0);
    EXPECT_EQ(p.frames.count, ++count);
    EXPECT_EQ(p.frames.bytes, still);
}

// ---- Pan --------------------------------------------------------------------------

// Anti-aliased edges, a gradient and a stroke: any misplaced byte shows.
constexpr const char *kPanDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' width='97' height='61' viewBox='0 0 97 61'>"
    "<defs><linearGradient id='g' x1='0' x2='1'><stop offset='0' stop-color='#10c0f0'/>"
    "<stop offset='1' stop-color='#f03010'/></linearGradient></defs>"
    "<rect x='3.3' y='4.6' width='60.2' height='30.7' fill='url(#g)'/>"
    "<circle cx='70.4' cy='40.2' r='18.3' fill='#20a040' stroke='#3010e0' stroke-width='3.5'/>"
    "<path d='M5 58 L40 38 L90 57 z' fill='#f0c000' fill-opacity='0.6'/></svg>";

constexpr const char *kMovingDocument =
    "<svg xmlns='http://www.w3.org/2000/svg' width='97' height='61'>"
    "<rect x='3' y='4' width='20' height='20' fill='#10c0f0'>"
    "<animate attributeName='x' from='0' to='60' dur='10s'/></rect></svg>";

constexpr uint8_t kGuard = 0xa5;
constexpr size_t kGuardBytes = 64;

int32_t bytesPerPixel(int32_t format) {
    const int32_t f = format < 0 ? -format : format;
    return f == 4128 ? 4 : f == 8 ? 1 : f == 18 || f == 24 ? 3 : 2;
}

// A host buffer (format 0: the player's own) with guard bytes on each side.
struct Buffer {
    Buffer(int32_t format, int32_t w, int32_t h, int32_t x, int32_t y) {
        record.width = w;
        record.height = h;
        record.x = x;
        record.y = y;
        record.format = format;
        if (format == 0) return;
        bytes.assign(kGuardBytes * 2 + (size_t)TESSEL_HOST_STRIDE(w, format) * h, kGuard);
        record.pixels = bytes.data() + kGuardBytes;
    }
    // The bytes before and after the buffer, and the padding at the end of
    // each row, are never written.
    bool guardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (bytes[i] != kGuard || bytes[bytes.size() - 1 - i] != kGuard) return false;
        const int32_t stride = TESSEL_HOST_STRIDE(record.width, record.format);
        const int32_t used = record.width * bytesPerPixel(record.format);
        for (int32_t y = 0; y < record.height; ++y)
            for (int32_t x = used; x < stride; ++x)
                if (record.pixels[(size_t)y * stride + x] != kGuard) return false;
        return true;
    }
    // The rows' pixel bytes (the padding of each row left out).
    std::vector<uint8_t> pixels(const FrameCapture &c) const {
        const uint8_t *base = record.format ? record.pixels : c.bytes.data();
        const int32_t w = record.format ? record.width : c.record.width;
        const int32_t h = record.format ? record.height : c.record.height;
        const int32_t stride =
            record.format ? TESSEL_HOST_STRIDE(w, record.format) : c.record.stride;
        const int32_t row = w * bytesPerPixel(record.format ? record.format : 24);
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < h; ++y)
            out.insert(out.end(), base + (size_t)y * stride, base + (size_t)y * stride + row);
        return out;
    }
    HostBuffer record{};
    std::vector<uint8_t> bytes;
};

struct PanCase {
    int32_t format;          // 0: the player's own buffer
    int32_t bw, bh, bx, by;  // host buffer size and position
    int32_t vx, vy;          // view position (host buffers only)
};

// Pans `p` (already showing its first frame) and returns the frame's pixels.
std::vector<uint8_t> panned(const std::string &path, const PanCase &c, int32_t dx, int32_t dy,
                            bool redrawAfter, bool &guards) {
    Player p(path);
    Buffer buffer(c.format, c.bw, c.bh, c.bx, c.by);
    DisplayParams dp = p.view(97, 61, false);
    if (c.format) {
        dp.hostBuffer = &buffer.record;
        dp.x = c.vx;
        dp.y = c.vy;
    }
    EXPECT_EQ(QV_SetDisplayParam(p.player, &dp), 0);
    EXPECT_EQ(QV_Pan(p.player, dx, dy), 0);
    if (redrawAfter) {
        EXPECT_EQ(QV_InvalidateRect(p.player, 0, 0, 0, 0), 0);
    }
    guards = c.format == 0 || buffer.guardsIntact();
    return buffer.pixels(p.frames);
}

TEST(Pan, ScrolledFrameEqualsAFullRedrawInEveryFormatAndBuffer) {
    ScratchDir dir;
    const std::string path = dir.write("pan.svg", kPanDocument);
    std::vector<PanCase> cases = {{0, 0, 0, 0, 0, 0, 0}};
    for (int32_t f : {8, 12, 268, 15, 16, 18, 24, 4128}) {
        for (int32_t sign : {1, -1}) {
            cases.push_back({f * sign, 97, 61, 0, 0, 0, 0});
            // A buffer narrower and shorter than the canvas, and one placed
            // elsewhere than the view.
            cases.push_back({f * sign, 53, 37, 0, 0, 0, 0});
            cases.push_back({f * sign, 90, 70, 5, 3, 11, 7});
        }
    }
    const int32_t moves[][2] = {{10, 0}, {0, -7}, {-13, 5}, {3, 3}, {96, 0}, {0, 60}, {-20, -59}};
    for (const PanCase &c : cases)
        for (const auto &m : moves) {
            SCOPED_TRACE("format " + std::to_string(c.format) + " buffer " + std::to_string(c.bw) +
                         "x" + std::to_string(c.bh) + " pan " + std::to_string(m[0]) + "," +
                         std::to_string(m[1]));
            bool guardsScrolled = false, guardsRedrawn = false;
            std::vector<uint8_t> scrolled = panned(path, c, m[0], m[1], false, guardsScrolled);
            std::vector<uint8_t> redrawn = panned(path, c, m[0], m[1], true, guardsRedrawn);
            EXPECT_TRUE(guardsScrolled);
            EXPECT_TRUE(guardsRedrawn);
            ASSERT_FALSE(scrolled.empty());
            EXPECT_TRUE(scrolled == redrawn);
        }
}

// The rectangles a pan of (dx, dy) redraws, through a background callback
// painting a format-24 host buffer.
std::vector<std::vector<int32_t>> redrawnRects(const std::string &path, int32_t dx, int32_t dy,
                                               std::vector<uint8_t> *pixels = nullptr) {
    Player p(path);
    Buffer buffer(24, 97, 61, 0, 0);
    DisplayParams dp = p.view(97, 61, false);
    dp.hostBuffer = &buffer.record;
    dp.backgroundCallback = &FrameCapture::paint;
    EXPECT_EQ(QV_SetDisplayParam(p.player, &dp), 0);
    p.frames.backgrounds.clear();
    EXPECT_EQ(QV_Pan(p.player, dx, dy), 0);
    if (pixels) *pixels = buffer.pixels(p.frames);
    return p.frames.backgrounds;
}

// Pixels covered by a list of rectangles, each counted once.
int64_t coveredArea(const std::vector<std::vector<int32_t>> &rects, int32_t w, int32_t h) {
    std::vector<uint8_t> seen((size_t)w * h, 0);
    for (const auto &r : rects)
        for (int32_t y = std::max(r[1], 0); y < std::min(r[1] + r[3], h); ++y)
            for (int32_t x = std::max(r[0], 0); x < std::min(r[0] + r[2], w); ++x)
                seen[(size_t)y * w + x] = 1;
    return std::count(seen.begin(), seen.end(), 1);
}

TEST(Pan, OnlyTheUncoveredStripsAreRedrawn) {
    ScratchDir dir;
    const std::string still = dir.write("pan.svg", kPanDocument);
    // A still document: a band of columns, a band of rows, or both.
    struct Row {
        int32_t dx, dy;
        int64_t area;
    } rows[] = {{10, 0, 10 * 61}, {0, -7, 7 * 97}, {-13, 5, 13 * 61 + 5 * 97 - 13 * 5}};
    for (const Row &r : rows) {
        SCOPED_TRACE(std::to_string(r.dx) + "," + std::to_string(r.dy));
        auto rects = redrawnRects(still, r.dx, r.dy);
        EXPECT_EQ(coveredArea(rects, 97, 61), r.area);
        int64_t sum = 0;
        for (const auto &x : rects) sum += (int64_t)x[2] * x[3];
        EXPECT_EQ(sum, r.area) << "no pixel is redrawn twice";
    }
    // By the frame's size or more: everything, and the picture is whole.
    for (auto m : {std::make_pair(97, 0), std::make_pair(0, -61), std::make_pair(500, 500)}) {
        std::vector<uint8_t> pixels;
        auto rects = redrawnRects(still, m.first, m.second, &pixels);
        EXPECT_EQ(coveredArea(rects, 97, 61), 97 * 61) << m.first << "," << m.second;
    }
    // While something animates the whole frame is drawn.
    const std::string moving = dir.write("moving.svg", kMovingDocument);
    EXPECT_EQ(coveredArea(redrawnRects(moving, 10, 0), 97, 61), 97 * 61);
}

// Over a hundred shapes: the first picture is painted over several passes.
std::string manyShapes() {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='80'>";
    for (int i = 0; i < 300; ++i)
        s += "<circle cx='" + std::to_string(4 + (i % 30) * 4) + "' cy='" +
             std::to_string(4 + (i / 30) * 8) + "' r='3' fill='#" +
             (i % 2 ? std::string("2040e0") : std::string("e04020")) + "'/>";
    return s + "</svg>";
}

TEST(Pan, DuringAProgressiveFirstPaintDrawsThePannedViewWholeAtOnce) {
    ScratchDir dir;
    const std::string path = dir.write("many.svg", manyShapes());
    for (bool zoom : {false, true}) {
        SCOPED_TRACE(zoom ? "zoom" : "pan");
        auto move = [&](PlayerHandle player) {
            EXPECT_EQ(zoom ? QV_ZoomByPoint(player, 30, 20, 1) : QV_Pan(player, 10, 3), 0);
        };
        Player early(path);
        DisplayParams dp = early.view(120, 80, false);
        ASSERT_EQ(QV_SetDisplayParam(early.player, &dp), 0);
        move(early.player);  // while the first picture is still being painted
        Player settled(path);
        DisplayParams dq = settled.view(120, 80, false);
        ASSERT_EQ(QV_SetDisplayParam(settled.player, &dq), 0);
        ASSERT_EQ(tessel_SetTime(settled.player, 0), 0);  // the whole picture at once
        move(settled.player);
        ASSERT_EQ(QV_InvalidateRect(settled.player, 0, 0, 0, 0), 0);
        EXPECT_TRUE(early.frames.bytes == settled.frames.bytes);
    }
}

TEST(Pan, ZeroDoesNothing) {
    ScratchDir dir;
    Player p(dir.write("pan.svg", kPanDocument));
    DisplayParams dp = p.view(97, 61, false);
    ASSERT_EQ(QV_SetDisplayParam(p.player, &dp), 0);
    const int count = p.frames.count;
    EXPECT_EQ(QV_Pan(p.player, 0, 0), 0);
    EXPECT_EQ(p.frames.count, count);
    EXPECT_EQ(QV_Pan(nullptr, 1, 1), 1);
    EXPECT_EQ(QV_ZoomByPoint(nullptr, 1, 1, 1), 1);
}

}  // namespace
