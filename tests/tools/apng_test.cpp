// The animated PNG writer, read back chunk by chunk: structure, sequence
// numbers and CRCs, the rectangles stored, and every frame rebuilt exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <zlib.h>

#include "cli.h"
#include "tool_runner.h"

using tessel::cli::ApngWriter;
using tessel::cli::RgbImage;
using namespace tooltest;

namespace {

// Runs ApngWriter and reads its files back with a small decoder of its own. readChunks splits a
// file and checks the CRCs, decode walks the chunks in order and rebuilds a canvas per frame with
// decodeRect and paeth, and the tests compare those canvases with the pictures they put in. Frame
// 0 comes from the default image, and each later rectangle is pasted over the canvas before it, so
// a wrong pixel can carry into later frames. be32 reads big-endian numbers without a bounds check,
// so its callers make sure first that four bytes are there.
uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

struct Chunk {
    std::string type;
    std::vector<uint8_t> data;
};

// The chunks of a PNG file; false when the signature, a length or a CRC is wrong.
bool readChunks(const std::string &bytes, std::vector<Chunk> &chunks) {
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), signature, 8) != 0) return false;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(bytes.data());
    size_t at = 8;
    // A chunk has at least 12 bytes: length, type and CRC, four each. With that many left, the
    // subtraction in the length check below cannot wrap, and after that check the data and CRC lie
    // inside the file.
    while (at + 12 <= bytes.size()) {
        uint32_t length = be32(p + at);
        if (length > bytes.size() - at - 12) return false;
        // The CRC covers the type and the data but not the length field.
        uint32_t crc = static_cast<uint32_t>(crc32(0, p + at + 4, length + 4));
        if (crc != be32(p + at + 8 + length)) return false;
        chunks.push_back({std::string(reinterpret_cast<const char *>(p + at + 4), 4),
                          std::vector<uint8_t>(p + at + 8, p + at + 8 + length)});
        at += 12 + length;
    }
    return at == bytes.size();
}

// Picks whichever of left a, above b and upper left c is nearest to a + b - c. Ties go to a, then
// b, and the order of the tests keeps that rule. With a = 10, b = 20, c = 15 the estimate is 15,
// the distances are 5, 5 and 0, and the result is 15.
uint8_t paeth(int a, int b, int c) {
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (uint8_t)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Inflates and unfilters one frame's rectangle of w x h RGB pixels.
bool decodeRect(const std::vector<uint8_t> &z, int w, int h, std::vector<uint8_t> &out) {
    const size_t row = (size_t)w * 3;
    // Each row starts with a filter byte, so 61x37 pixels must inflate to (183 + 1) * 37 = 6808
    // bytes. The size test below rejects a stream that ends short.
    std::vector<uint8_t> raw((row + 1) * h + 1);
    uLongf size = raw.size();
    if (uncompress(raw.data(), &size, z.data(), z.size()) != Z_OK || size != (row + 1) * h)
        return false;
    out.assign(row * h, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t type = raw[(row + 1) * y];
        const uint8_t *in = &raw[(row + 1) * y + 1];
        uint8_t *cur = &out[row * y];
        const uint8_t *up = y ? cur - row : nullptr;
        for (size_t i = 0; i < row; ++i) {
            // Filters work on bytes, so the left neighbour is the same channel three bytes back.
            // Neighbours outside the rectangle count as 0: prediction starts afresh in each
            // rectangle and does not see the canvas around it.
            int a = i >= 3 ? cur[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
            switch (type) {
                case 0: cur[i] = in[i]; break;
                case 1: cur[i] = (uint8_t)(in[i] + a); break;
                case 2: cur[i] = (uint8_t)(in[i] + b); break;
                // The average is taken in int, so 200 and 100 give 150; only the final sum wraps
                // to a byte.
                case 3: cur[i] = (uint8_t)(in[i] + (a + b) / 2); break;
                case 4: cur[i] = (uint8_t)(in[i] + paeth(a, b, c)); break;
                default: return false;
            }
        }
    }
    return true;
}

struct Decoded {
    uint32_t frameCount = 0, plays = 99;
    struct Frame {
        uint32_t x, y, w, h;
        uint16_t delayNum, delayDen;
        uint8_t dispose, blend;
        std::vector<uint8_t> canvas;  // the whole picture after this frame
    };
    std::vector<Frame> frames;
};

// Rebuilds every frame; frame 0 comes from the default image (IDAT).
::testing::AssertionResult decode(const std::string &path, Decoded &d) {
    std::vector<Chunk> chunks;
    if (!readChunks(readFile(path), chunks)) return ::testing::AssertionFailure() << "bad chunks";
    Image first;
    if (!readPng(path, first)) return ::testing::AssertionFailure() << "libpng cannot read it";
    // fcTL and fdAT chunks share one counter. Frame 0 keeps its pixels in IDAT, which has no
    // number, so the first two fcTL chunks are 0 and 1 and the first fdAT is 2.
    uint32_t expectSequence = 0;
    bool seenIdat = false, seenActl = false;
    std::vector<uint8_t> pending;
    // Completes the newest frame when the next fcTL or the end of the chunks shows that its data
    // is all in pending. The rectangle simply overwrites a copy of the previous canvas, which is
    // right for dispose 0 and blend 0, the values the first test checks for. Frame 0 has its
    // canvas already and is passed over.
    auto finishFrame = [&]() -> bool {
        if (d.frames.empty() || d.frames.size() == 1) return true;
        Decoded::Frame &f = d.frames.back();
        std::vector<uint8_t> rect;
        if (!decodeRect(pending, (int)f.w, (int)f.h, rect)) return false;
        f.canvas = d.frames[d.frames.size() - 2].canvas;
        for (uint32_t y = 0; y < f.h; ++y)
            std::memcpy(&f.canvas[((f.y + y) * first.width + f.x) * 3], &rect[y * f.w * 3],
                        f.w * 3);
        // Without this the next frame's data would be appended to this frame's stream.
        pending.clear();
        return true;
    };
    for (const Chunk &c : chunks) {
        if (c.type == "acTL") {
            if (seenIdat || c.data.size() != 8) return ::testing::AssertionFailure() << "acTL";
            seenActl = true;
            d.frameCount = be32(&c.data[0]);
            d.plays = be32(&c.data[4]);
        } else if (c.type == "fcTL") {
            // Has to run before the new frame is pushed, since finishFrame works on the last
            // entry.
            if (!finishFrame()) return ::testing::AssertionFailure() << "bad fdAT data";
            if (c.data.size() != 26 || be32(&c.data[0]) != expectSequence++)
                return ::testing::AssertionFailure() << "fcTL sequence";
            // The braces fill the fields in declaration order, so the size lands in x and y until
            // the swaps below. A 12x9 rectangle at (5, 5) starts as x 12, y 9, w 5, h 5.
            Decoded::Frame f{be32(&c.data[4]),
                             be32(&c.data[8]),
                             be32(&c.data[12]),
                             be32(&c.data[16]),
                             (uint16_t)(c.data[20] << 8 | c.data[21]),
                             (uint16_t)(c.data[22] << 8 | c.data[23]),
                             c.data[24],
                             c.data[25],
                             {}};
            // fcTL stores width, height, x, y in that order.
            std::swap(f.x, f.w);
            std::swap(f.y, f.h);
            if (f.w == 0 || f.h == 0 || f.x + f.w > (uint32_t)first.width ||
                f.y + f.h > (uint32_t)first.height)
                return ::testing::AssertionFailure() << "fcTL outside the image";
            if (d.frames.empty()) {
                if (seenIdat || f.x || f.y || f.w != (uint32_t)first.width)
                    return ::testing::AssertionFailure() << "frame 0 is not the default image";
                f.canvas = first.rgb;
            }
            d.frames.push_back(std::move(f));
        } else if (c.type == "IDAT") {
            seenIdat = true;
        } else if (c.type == "fdAT") {
            if (c.data.size() < 4 || be32(&c.data[0]) != expectSequence++ || d.frames.size() < 2)
                return ::testing::AssertionFailure() << "fdAT sequence";
            // The chunks of one frame are pieces of a single zlib stream, so they are joined
            // without their sequence numbers and inflated together later.
            pending.insert(pending.end(), c.data.begin() + 4, c.data.end());
        }
    }
    if (!finishFrame()) return ::testing::AssertionFailure() << "bad fdAT data";
    if (!seenActl || chunks.back().type != "IEND")
        return ::testing::AssertionFailure() << "structure";
    return ::testing::AssertionSuccess();
}

// A picture of w x h: a background by `seed`, and a square at (x, y).
RgbImage picture(int w, int h, int seed, int x, int y, int side) {
    RgbImage im;
    im.width = w;
    im.height = h;
    im.pixels.resize((size_t)w * h * 3);
    for (int py = 0; py < h; ++py)
        for (int px = 0; px < w; ++px) {
            uint8_t *p = &im.pixels[((size_t)py * w + px) * 3];
            bool in = px >= x && px < x + side && py >= y && py < y + side;
            p[0] = in ? 200 : (uint8_t)(px * 3 + seed);
            p[1] = in ? 30 : (uint8_t)(py * 5);
            // Blue depends on the seed alone: seeds 1 and 3 give 7 and 21, so every background
            // pixel differs between them.
            p[2] = in ? 40 : (uint8_t)(seed * 7);
        }
    return im;
}

TEST(Apng, FramesAreRebuiltExactlyFromTheirRectangles) {
    struct Case {
        const char *name;
        std::vector<RgbImage> frames;
        std::vector<std::array<uint32_t, 4>> rects;  // x, y, w, h of frames 1...
    };
    const int W = 61, H = 37;  // odd sizes: no row is a multiple of anything
    // The expected rectangle is the smallest one around all changed pixels. A square of side 8
    // moving from (5, 5) to (9, 6) touches columns 5 to 16 and rows 5 to 13, hence 12x9. Its move
    // on to (53, 29) reaches the last column and row, 60 and 36, hence 52x31 from (9, 6). A frame
    // without changes still stores one pixel.
    Case cases[] = {
        {"one frame", {picture(W, H, 1, 5, 5, 8)}, {}},
        {"a square moves",
         {picture(W, H, 1, 5, 5, 8), picture(W, H, 1, 9, 6, 8), picture(W, H, 1, 53, 29, 8)},
         {{5, 5, 12, 9}, {9, 6, 52, 31}}},
        {"nothing changes", {picture(W, H, 2, 0, 0, 4), picture(W, H, 2, 0, 0, 4)}, {{0, 0, 1, 1}}},
        {"everything changes",
         {picture(W, H, 1, 0, 0, 0), picture(W, H, 3, 0, 0, 0)},
         {{0, 0, (uint32_t)W, (uint32_t)H}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string out = dir.file("a.png"), error;
        ApngWriter w;
        ASSERT_TRUE(w.begin(out, W, H, (uint32_t)c.frames.size(), 1, 25, error)) << error;
        for (const RgbImage &f : c.frames) ASSERT_TRUE(w.addFrame(f, error)) << error;
        EXPECT_FALSE(fileExists(out));  // appears only when complete
        ASSERT_TRUE(w.finish(error)) << error;
        Decoded d;
        ASSERT_TRUE(decode(out, d));
        EXPECT_EQ(d.frameCount, c.frames.size());
        EXPECT_EQ(d.plays, 0u);
        ASSERT_EQ(d.frames.size(), c.frames.size());
        for (size_t k = 0; k < d.frames.size(); ++k) {
            const Decoded::Frame &f = d.frames[k];
            EXPECT_EQ(f.delayNum, 1) << k;
            EXPECT_EQ(f.delayDen, 25) << k;
            EXPECT_EQ(f.dispose, 0) << k;
            EXPECT_EQ(f.blend, 0) << k;
            EXPECT_TRUE(f.canvas == c.frames[k].pixels) << "frame " << k;
            if (k > 0) {
                std::array<uint32_t, 4> got{f.x, f.y, f.w, f.h};
                EXPECT_EQ(got, c.rects[k - 1]) << "frame " << k;
            }
        }
    }
}

TEST(Apng, LargeFramesSpanSeveralDataChunks) {
    // Noise compresses badly: one frame's data is more than a chunk holds.
    const int W = 300, H = 200;
    RgbImage a = picture(W, H, 0, 0, 0, 0), b = a;
    uint32_t x = 12345;
    // The unsigned product wraps, so the noise is the same in every run. The shift takes higher
    // bits because the low bits of such a generator repeat quickly.
    for (uint8_t &v : b.pixels) v = (uint8_t)((x = x * 1103515245 + 12345) >> 16);
    TempDir dir;
    std::string out = dir.file("noise.png"), error;
    ApngWriter w;
    ASSERT_TRUE(w.begin(out, W, H, 3, 1, 10, error));
    for (const RgbImage *f : {&a, &b, &a}) ASSERT_TRUE(w.addFrame(*f, error)) << error;
    ASSERT_TRUE(w.finish(error)) << error;
    std::vector<Chunk> chunks;
    ASSERT_TRUE(readChunks(readFile(out), chunks));
    // Two frames follow the first, so more than two fdAT chunks means that at least one frame was
    // split.
    EXPECT_GT(std::count_if(chunks.begin(), chunks.end(),
                            [](const Chunk &c) { return c.type == "fdAT"; }),
              2);
    Decoded d;
    ASSERT_TRUE(decode(out, d));
    ASSERT_EQ(d.frames.size(), 3u);
    EXPECT_TRUE(d.frames[1].canvas == b.pixels);
    EXPECT_TRUE(d.frames[2].canvas == a.pixels);
}

TEST(Apng, MisuseFailsAndLeavesNoFile) {
    const int W = 8, H = 6;
    RgbImage good = picture(W, H, 0, 1, 1, 2), wrong = picture(W + 1, H, 0, 1, 1, 2);
    struct Case {
        const char *name;
        uint32_t frameCount;
        std::vector<const RgbImage *> frames;
        bool addFails;  // the last addFrame fails; else finish does
    } cases[] = {
        {"fewer frames than announced", 3, {&good, &good}, false},
        {"more frames than announced", 1, {&good, &good}, true},
        {"a frame of another size", 2, {&good, &wrong}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The old content lets the test see that a failed run leaves an existing file as it was.
        std::string out = dir.write("a.png", "previous"), error;
        {
            // The inner scope destroys the writer before the folder is examined, so any cleanup in
            // its destructor is over by then.
            ApngWriter w;
            ASSERT_TRUE(w.begin(out, W, H, c.frameCount, 1, 10, error));
            bool added = true;
            for (const RgbImage *f : c.frames) added = w.addFrame(*f, error);
            EXPECT_EQ(added, !c.addFails);
            if (added) {
                EXPECT_FALSE(w.finish(error));
            }
        }
        EXPECT_EQ(readFile(out), "previous");
        // With -A hidden names count too, so the single entry allowed is a.png itself.
        EXPECT_EQ(system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 1").c_str()), 0)
            << "a temporary file was left behind";
    }
    std::string error;
    ApngWriter w;
    EXPECT_FALSE(w.begin("/nonexistent-dir/a.png", W, H, 1, 1, 10, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
