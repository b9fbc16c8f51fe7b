// Frame 0 of a document as a host receives it: the document written to a
// scratch file and rendered through QV_GetFirstFrame.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "tessel.h"

namespace testing_support {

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
    // red, green, blue (frames are blue, green, red in memory); -1s outside.
    std::vector<int> at(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
        const uint8_t *p = pixels.data() + (size_t)y * stride + x * 3;
        return {p[2], p[1], p[0]};
    }
};

inline bool near(const std::vector<int> &got, int r, int g, int b, int tolerance = 8) {
    return std::abs(got[0] - r) <= tolerance && std::abs(got[1] - g) <= tolerance &&
           std::abs(got[2] - b) <= tolerance;
}

// Renders the document file at `path` (`fragment` appended as #fragment)
// at width x height through QV_GetFirstFrame.
inline Frame firstFrameOfFile(const std::string &path, int width, int height,
                              const std::string &fragment = "") {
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
    return frame;
}

// Renders `svg` (written to a file; `fragment` is appended to its path as
// #fragment) at width x height through QV_GetFirstFrame.
inline Frame firstFrame(const std::string &svg, int width, int height,
                        const std::string &fragment = "") {
    char dir[] = "/tmp/tessel-frame-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(svg.data(), 1, svg.size(), f);
    std::fclose(f);
    Frame frame = firstFrameOfFile(path, width, height, fragment);
    std::remove(path.c_str());
    rmdir(dir);
    return frame;
}

// A small document and the colours some of its pixels must have.
struct Probe {
    int x, y;
    int r, g, b;
};
struct ProbeCase {
    const char *name;
    std::string body;  // inside a 40 x 40 svg that binds the xlink prefix
    std::vector<Probe> probes;
};

// Renders each case at 40 x 40 and checks its probes (within 12 a channel).
inline void checkProbes(const std::vector<ProbeCase> &cases) {
    for (const ProbeCase &c : cases) {
        Frame f = firstFrame(std::string("<svg xmlns='http://www.w3.org/2000/svg' "
                                         "xmlns:xlink='http://www.w3.org/1999/xlink' "
                                         "width='40' height='40'>") +
                                 c.body + "</svg>",
                             40, 40);
        ASSERT_EQ(f.width, 40) << c.name;
        for (const Probe &p : c.probes) {
            std::vector<int> got = f.at(p.x, p.y);
            EXPECT_TRUE(near(got, p.r, p.g, p.b, 12))
                << c.name << " at " << p.x << "," << p.y << ": " << got[0] << " " << got[1] << " "
                << got[2];
        }
    }
}

}  // namespace testing_support
