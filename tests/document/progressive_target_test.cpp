// A paint spread over several passes that is handed other memory halfway:
// the passes already drawn went to the old memory, so the paint starts over
// in the new one and ends with the whole picture there, the old memory left
// alone (released before the next pass, so a stale write is caught).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "document/framefill.h"
#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "model/attributes.h"
#include "platform/platform.h"
#include "render/pixel_format.h"
#include "xml/stream.h"
#include "support/scratch_file.h"

namespace tessel {
namespace {

constexpr int32_t kSide = 160;

// Far more shapes than one pass draws, each in its own colour.
std::string manyShapes() {
    std::string s = "<svg xmlns='http://www.w3.org/2000/svg' width='160' height='160'>";
    char buf[160];
    for (int i = 0; i < 400; ++i) {
        std::snprintf(buf, sizeof buf,
                      "<rect x='%d' y='%d' width='7' height='7' fill='#%02x%02x%02x'/>",
                      (i % 20) * 8, (i / 20) * 8, (i * 37) & 255, (i * 91) & 255, (i * 13) & 255);
        s += buf;
    }
    return s + "</svg>";
}

FrameTarget makeTarget(int32_t format) {
    FrameTarget t;
    t.width = t.height = kSide;
    t.format = format;
    t.stride = (int32_t)rowStrideOf(format, kSide);
    t.pixels = static_cast<uint8_t *>(allocate((size_t)t.stride * kSide));
    if (t.pixels) std::memset(t.pixels, 0x3c, (size_t)t.stride * kSide);
    return t;
}

struct Loaded {
    explicit Loaded(const std::string &path) {
        tables = createSharedTables();
        std::u16string p(path.begin(), path.end());
        ok = loadDocumentFile(p.c_str(), tables, &files, &view) == Status::Ok;
        if (ok) viewSetViewport(view, 0, 0, kSide, kSide);
    }
    ~Loaded() {
        delete view;
        if (files.stream) closeStream(files.stream);
        delete files.stream;
        release(files.folder);
        destroySharedTables(tables);
    }
    // One pass into `target`: true while the paint is not complete.
    bool pass(const FrameTarget &target) {
        int32_t pending = 0;
        EXPECT_EQ(viewRender(view, target, 0, &pending), Status::Ok);
        return pending != 0;
    }
    // Renders passes into `target` until the paint is complete.
    void finish(const FrameTarget &target) {
        for (int i = 0; i < 1000 && pass(target); ++i) {
        }
    }

    SharedTables *tables = nullptr;
    DocumentFiles files;
    View *view = nullptr;
    bool ok = false;
};

std::vector<uint8_t> bytesOf(const FrameTarget &t) {
    return std::vector<uint8_t>(t.pixels, t.pixels + (size_t)t.stride * t.height);
}

using testing_support::ScratchFile;

TEST(ProgressivePaint, OtherMemoryHalfwayGetsTheWholePicture) {
    ScratchFile file(manyShapes());
    const std::string &path = file.path;
    // The second memory's format: the same as the first, or another.
    const int32_t formats[] = {kPixelFormat24, kPixelFormat32, -kPixelFormat16};
    for (int32_t format : formats) {
        SCOPED_TRACE(format);
        Loaded whole(path);
        ASSERT_TRUE(whole.ok);
        FrameTarget reference = makeTarget(format);
        ASSERT_NE(reference.pixels, nullptr);
        viewTick(whole.view, 0);
        ASSERT_TRUE(whole.pass(reference)) << "painted in a single pass";
        whole.finish(reference);

        Loaded moved(path);
        ASSERT_TRUE(moved.ok);
        FrameTarget first = makeTarget(kPixelFormat24), second = makeTarget(format);
        ASSERT_NE(first.pixels, nullptr);
        ASSERT_NE(second.pixels, nullptr);
        viewTick(moved.view, 0);
        ASSERT_TRUE(moved.pass(first));
        release(first.pixels);
        // Time stands still during the paint; a tick in between changes nothing.
        viewTick(moved.view, 40);
        moved.finish(second);
        EXPECT_TRUE(bytesOf(second) == bytesOf(reference));
        release(second.pixels);
        release(reference.pixels);
    }
}

}  // namespace
}  // namespace tessel
