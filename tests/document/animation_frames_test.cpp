// Playing a document frame by frame redraws only the changed areas; every
// frame must equal a full repaint at the same time, including the frames in
// which animations begin, end, freeze or restore their base values. (The
// shapes keep apart: where a changed area cuts across another shape's
// anti-aliased edge, partial redraws differ from full ones by a few levels,
// which is the renderer's concern, not the animations'.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "document/framefill.h"
#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "model/attributes.h"
#include "platform/platform.h"
#include "xml/stream.h"

namespace tessel {
namespace {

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

struct LoadedView {
    explicit LoadedView(const std::string &path) {
        tables = createSharedTables();
        std::u16string p(path.begin(), path.end());
        if (loadDocumentFile(p.c_str(), tables, &files, nullptr, &view) != Status::Ok) return;
        viewSetViewport(view, 0, 0, 120, 160);
        target.width = viewCanvasWidth(view);
        target.height = viewCanvasHeight(view);
        target.format = 24;
        target.stride = ((target.width + 1) * 3) & ~3;
        target.pixels = static_cast<uint8_t *>(allocate((size_t)target.stride * target.height));
        if (target.pixels) std::memset(target.pixels, 0x55, (size_t)target.stride * target.height);
        ok = target.pixels != nullptr && target.width > 0;
    }
    ~LoadedView() {
        delete view;
        if (files.stream) closeStream(files.stream);
        delete files.stream;
        release(target.pixels);
        release(files.folder);
        destroySharedTables(tables);
    }
    // One playback tick at `ms`; `full` repaints everything.
    void frame(uint32_t ms, bool full) {
        if (full) viewRequestRedraw(view);
        viewTick(view, ms);
        for (int i = 0; i < 1000 && viewRender(view, target, full ? 1 : 0) != 0; ++i) {
        }
    }

    SharedTables *tables = nullptr;
    DocumentFiles files;
    View *view = nullptr;
    FrameTarget target;
    bool ok = false;
};

TEST(AnimationFrames, ChangedAreasMatchFullRepaints) {
    char dir[] = "/tmp/tessel-frames-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kDocument, f);
    std::fclose(f);
    {
        LoadedView played(path);
        ASSERT_TRUE(played.ok);
        // Steps that fall on and around every begin and end above.
        for (uint32_t ms = 0; ms <= 1200; ms += 25) {
            played.frame(ms, false);
            LoadedView fresh(path);
            ASSERT_TRUE(fresh.ok);
            fresh.frame(ms, true);
            ASSERT_EQ(played.target.width, fresh.target.width);
            size_t bytes = (size_t)played.target.stride * played.target.height;
            int differing = 0;
            for (size_t i = 0; i < bytes; ++i)
                if (played.target.pixels[i] != fresh.target.pixels[i]) ++differing;
            EXPECT_EQ(differing, 0) << "at " << ms << " ms";
        }
    }
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace tessel
