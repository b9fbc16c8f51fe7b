// Device-font text: alignment inside the box, clipping to the box and the
// frame, opaque colour, and the failures of the request.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/devicefont.h"

using namespace tessel;

namespace {

constexpr int32_t kW = 200, kH = 60;
constexpr uint8_t kPaper = 0x11;

// Rows of 24-bit frame pixels start at multiples of four bytes.
constexpr int32_t kStride = ((kW + 1) * 3) & ~3;

// A frame that is a buffer of ours, with a guard band after it.
struct TextFrame {
    std::vector<uint8_t> bytes;
    DeviceTextTarget out;
    int32_t stride = kStride;

    TextFrame() : bytes((size_t)kStride * kH + 64, kPaper) {
        out.target.width = kW;
        out.target.height = kH;
        out.target.format = 24;
        out.target.stride = stride;
        out.target.pixels = bytes.data();
        out.canvasWidth = kW;
        out.canvasHeight = kH;
    }
    bool isText(int32_t x, int32_t y) const {
        const uint8_t *p = bytes.data() + (size_t)y * stride + (size_t)x * 3;
        return p[0] == 30 && p[1] == 20 && p[2] == 10;  // blue, green, red
    }
    // Columns [x0, x1) that hold any text pixel.
    void extent(int32_t &x0, int32_t &x1, int32_t &y0, int32_t &y1) const {
        x0 = y0 = INT32_MAX;
        x1 = y1 = -1;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x)
                if (isText(x, y)) {
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x + 1);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y + 1);
                }
    }
    int32_t textPixels() const {
        int32_t n = 0;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) n += isText(x, y);
        return n;
    }
    // Every byte is either untouched or part of a text pixel of exact colour.
    bool onlyPaperOrText() const {
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const uint8_t *p = bytes.data() + (size_t)y * stride + (size_t)x * 3;
                bool paper = p[0] == kPaper && p[1] == kPaper && p[2] == kPaper;
                if (!paper && !isText(x, y)) return false;
            }
        for (size_t i = (size_t)stride * kH; i < bytes.size(); ++i)
            if (bytes[i] != kPaper) return false;
        return true;
    }
};

SystemTextRequest request(const char *text, int32_t l, int32_t t, int32_t r, int32_t b) {
    SystemTextRequest q{};
    q.text = text;
    q.color[0] = 10;
    q.color[1] = 20;
    q.color[2] = 30;
    q.color[3] = 0;  // alpha is not used
    q.size = 20;
    q.face = "DejaVu Sans";
    q.weight = 400;
    q.box[0] = l;
    q.box[1] = t;
    q.box[2] = r;
    q.box[3] = b;
    return q;
}

}  // namespace

TEST(DeviceFont, AlignmentPlacesTheTextInsideTheBox) {
    int32_t lx0 = 0, lx1 = 0, rx0 = 0, rx1 = 0, cx0 = 0, cx1 = 0, y0 = 0, y1 = 0;
    for (int anchor : {0, 1, 2}) {
        TextFrame f;
        SystemTextRequest q = request("Hi", 20, 10, 180, 40);
        q.anchor = anchor;
        ASSERT_EQ(drawSystemText(&q, &f.out), 1);
        EXPECT_TRUE(f.onlyPaperOrText());
        int32_t x0, x1;
        f.extent(x0, x1, y0, y1);
        ASSERT_LT(x0, x1) << "anchor " << anchor << " drew nothing";
        EXPECT_GE(x0, 20);
        EXPECT_LE(x1, 180);
        EXPECT_GE(y0, 10);
        EXPECT_LE(y1, 41);
        if (anchor == 0) lx0 = x0, lx1 = x1;
        if (anchor == 1) rx0 = x0, rx1 = x1;
        if (anchor == 2) cx0 = x0, cx1 = x1;
    }
    EXPECT_LT(lx0, 30);
    EXPECT_GT(rx1, 165);
    // Centred text sits between, about equally far from both box edges.
    EXPECT_GT(cx0, lx0 + 40);
    EXPECT_LT(cx1, rx1 - 40);
    EXPECT_NEAR((cx0 + cx1) / 2, 100, 6);
    EXPECT_EQ(lx1 - lx0, rx1 - rx0);
}

TEST(DeviceFont, ClippedToColumnZeroTheBoxAndTheCanvas) {
    TextFrame whole, clipped;
    SystemTextRequest q = request("WWWW", 0, 0, 120, 40);
    ASSERT_EQ(drawSystemText(&q, &whole.out), 1);
    // The same text shifted left of the frame loses its left part only.
    SystemTextRequest left = request("WWWW", -20, 0, 100, 40);
    ASSERT_EQ(drawSystemText(&left, &clipped.out), 1);
    EXPECT_TRUE(clipped.onlyPaperOrText());
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 100; ++x)
            ASSERT_EQ(clipped.isText(x, y), whole.isText(x + 20, y)) << x << "," << y;

    // A box taller than the text, a canvas smaller than the frame.
    TextFrame small;
    small.out.canvasWidth = 15;
    small.out.canvasHeight = 12;
    SystemTextRequest big = request("WWWWWWWW", 0, 0, kW - 1, kH - 1);
    ASSERT_EQ(drawSystemText(&big, &small.out), 1);
    int32_t x0, x1, y0, y1;
    small.extent(x0, x1, y0, y1);
    EXPECT_LE(x1, 15);
    EXPECT_LE(y1, 12);
    EXPECT_TRUE(small.onlyPaperOrText());
}

TEST(DeviceFont, StyleSizeAndFallback) {
    auto pixelsFor = [](const char *face, int32_t weight, int32_t size) {
        TextFrame f;
        SystemTextRequest q = request("Hello", 0, 0, kW - 1, kH - 1);
        q.face = face;
        q.weight = weight;
        q.size = size;
        EXPECT_EQ(drawSystemText(&q, &f.out), 1) << (face ? face : "(null)");
        return f.textPixels();
    };
    int32_t normal = pixelsFor("DejaVu Sans", 400, 20);
    EXPECT_GT(normal, 50);
    EXPECT_GT(pixelsFor("DejaVu Sans", 700, 20), normal + normal / 10);
    EXPECT_GT(pixelsFor("DejaVu Sans", 400, 40), normal * 2);
    // Unknown, empty and absent families fall back to a sans face.
    EXPECT_GT(pixelsFor("No Such Family 1234", 400, 20), 50);
    EXPECT_GT(pixelsFor("", 400, 20), 50);
    EXPECT_GT(pixelsFor(nullptr, 400, 20), 50);
    // A long family name is cut, not overrun.
    std::string longName(5000, 'x');
    EXPECT_GT(pixelsFor(longName.c_str(), 400, 20), 50);
}

TEST(DeviceFont, ItalicAndObliqueCodesSlantTheText) {
    // The style field carries the text's font-style code: 3 italic and 4
    // oblique slant like the host's 1; 2 (normal) does not.
    auto bytesFor = [](int32_t style) {
        TextFrame f;
        SystemTextRequest q = request("IIII", 0, 0, kW - 1, kH - 1);
        q.face = "DejaVu Sans";
        q.style = style;
        EXPECT_EQ(drawSystemText(&q, &f.out), 1);
        return f.bytes;
    };
    const std::vector<uint8_t> upright = bytesFor(2), host = bytesFor(1);
    EXPECT_NE(host, upright);
    EXPECT_EQ(bytesFor(3), host);
    EXPECT_NE(bytesFor(4), upright);
    EXPECT_EQ(bytesFor(0), upright);
}

TEST(DeviceFont, LineBreaksStackLines) {
    TextFrame one, two;
    SystemTextRequest q = request("AB", 0, 0, kW - 1, kH - 1);
    ASSERT_EQ(drawSystemText(&q, &one.out), 1);
    SystemTextRequest q2 = request("AB\r\nAB", 0, 0, kW - 1, kH - 1);
    ASSERT_EQ(drawSystemText(&q2, &two.out), 1);
    int32_t x0, x1, y0, y1a, y1b;
    one.extent(x0, x1, y0, y1a);
    two.extent(x0, x1, y0, y1b);
    EXPECT_GT(y1b, y1a + 15);
    EXPECT_EQ(two.textPixels(), 2 * one.textPixels());
}

TEST(DeviceFont, BadRequestsDrawNothing) {
    TextFrame f;
    SystemTextRequest inverted = request("Hi", 50, 10, 20, 40);  // width below zero
    EXPECT_EQ(drawSystemText(&inverted, &f.out), 0);
    SystemTextRequest upside = request("Hi", 0, 40, 100, 10);
    EXPECT_EQ(drawSystemText(&upside, &f.out), 0);
    SystemTextRequest ok = request("Hi", 0, 0, 100, 40);
    EXPECT_EQ(drawSystemText(nullptr, &f.out), 0);
    EXPECT_EQ(drawSystemText(&ok, nullptr), 0);
    SystemTextRequest noText = request(nullptr, 0, 0, 100, 40);
    EXPECT_EQ(drawSystemText(&noText, &f.out), 0);
    // Boxes at the ends of the coordinate range, malformed UTF-8, huge sizes.
    SystemTextRequest extreme =
        request("\xff\xfe\xc3", INT32_MIN, INT32_MIN, INT32_MAX - 4, INT32_MAX);
    extreme.size = INT32_MIN;
    extreme.anchor = 1;
    drawSystemText(&extreme, &f.out);
    SystemTextRequest offFrame = request("Hi", 1000, 1000, 2000, 2000);
    EXPECT_EQ(drawSystemText(&offFrame, &f.out), 1);
    EXPECT_TRUE(f.onlyPaperOrText());
    // A target without pixels.
    DeviceTextTarget bare;
    EXPECT_EQ(drawSystemText(&ok, &bare), 0);
}
