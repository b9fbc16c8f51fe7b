// A document file loaded into a View that draws into a format-24 buffer of
// its own, frame by frame as playback does (document tests only).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "platform/platform.h"
#include "xml/stream.h"

namespace tessel {
namespace testing_support {

struct LoadedView {
    LoadedView(const std::string &path, int32_t width, int32_t height) {
        tables = createSharedTables();
        std::u16string p(path.begin(), path.end());
        if (loadDocumentFile(p.c_str(), tables, &files, &view) != Status::Ok) return;
        viewSetViewport(view, 0, 0, width, height);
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
    LoadedView(const LoadedView &) = delete;
    LoadedView &operator=(const LoadedView &) = delete;
    // One playback tick at `ms`; `full` repaints everything.
    void frame(uint32_t ms, bool full = false) {
        if (full) viewRequestRedraw(view);
        viewTick(view, ms);
        int32_t pending = 1;
        for (int i = 0; i < 1000 && pending != 0; ++i)
            ASSERT_EQ(viewRender(view, target, full ? 1 : 0, &pending), Status::Ok);
    }

    SharedTables *tables = nullptr;
    DocumentFiles files;
    View *view = nullptr;
    FrameTarget target;
    bool ok = false;
};

}  // namespace testing_support
}  // namespace tessel
