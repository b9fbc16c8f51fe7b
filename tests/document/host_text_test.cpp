// A host that installs its own text service gets device-font text as a
// SystemTextRequest instead of outlines; SVG-font text is still drawn as
// outlines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "document/framefill.h"
#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "model/attributes.h"
#include "model/host.h"
#include "platform/platform.h"
#include "support/scratch_file.h"
#include "xml/stream.h"

namespace tessel {
namespace {

// Loads an SVG from a scratch file, renders it once with a recording text service installed, and
// checks what the service was given. The view hands the user pointer back to the recorder, which
// copies each request into the record, so the fields describe the last request and the count tells
// how many there were. The anchor starts at -1 because 0 is a value the tests expect from a real
// request.
struct Call {
    std::string text, face;
    int32_t size = 0, style = 0, weight = 0, anchor = -1;
    uint8_t color[4] = {0, 0, 0, 0};
    int32_t box[4] = {0, 0, 0, 0};
    int count = 0;
};

// Strings are copied, with null turned into empty text, so the record stays usable after the view
// and its document are gone. Returning 1 is the result drawSystemText gives for drawn text.
int32_t record(const SystemTextRequest *r, void *user) {
    Call *c = static_cast<Call *>(user);
    ++c->count;
    c->text = r->text ? r->text : "";
    c->face = r->face ? r->face : "";
    c->size = r->size;
    c->style = r->style;
    c->weight = r->weight;
    c->anchor = r->anchor;
    std::memcpy(c->color, r->color, 4);
    std::memcpy(c->box, r->box, sizeof c->box);
    return 1;
}

// Renders `svg` once at 100 x 60 with the recording service installed.
Call renderWithService(const std::string &svg) {
    testing_support::ScratchFile file(svg);
    Call call;
    SharedTables *tables = createSharedTables();
    DocumentFiles files;
    View *view = nullptr;
    // Widens byte by byte, which is correct only while the scratch path is ASCII.
    std::u16string p(file.path.begin(), file.path.end());
    EXPECT_EQ(loadDocumentFile(p.c_str(), tables, &files, &view), Status::Ok);
    if (view) {
        viewSetViewport(view, 0, 0, 100, 60);
        // The cast hides the signature from the compiler, so record must keep the exact parameters
        // the view calls it with. The view holds the address of a local, which is why it is
        // deleted before this function returns.
        setHostService(view, kServiceDrawText, reinterpret_cast<void *>(&record), &call);
        std::vector<uint8_t> pixels((size_t)300 * 60, 0xff);
        FrameTarget target;
        target.width = 100;
        target.height = 60;
        target.format = 24;
        target.stride = 300;
        target.pixels = pixels.data();
        viewTick(view, 0);
        EXPECT_EQ(viewRender(view, target, 1), Status::Ok);
    }
    // The view goes first, then the stream and folder it was loaded with, and the shared tables
    // last. After a failed load the view is still null and deleting it does nothing.
    delete view;
    if (files.stream) closeStream(files.stream);
    delete files.stream;
    release(files.folder);
    destroySharedTables(tables);
    return call;
}

TEST(HostTextService, GetsDeviceFontTextAsARequest) {
    Call c = renderWithService(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='60'>"
        "<text x='10' y='40' font-family='DejaVu Sans' font-size='20' font-style='italic' "
        "font-weight='bold' fill='#102030'>Hi <tspan>there</tspan></text></svg>");
    // The text and its tspan share one style, and arrive joined in a single request.
    ASSERT_EQ(c.count, 1);
    EXPECT_EQ(c.text, "Hi there");
    EXPECT_EQ(c.face, "DejaVu Sans");
    EXPECT_EQ(c.size, 20);
    EXPECT_EQ(c.style, 3);
    EXPECT_EQ(c.weight, 700);
    EXPECT_EQ(c.anchor, 0);
    EXPECT_EQ(c.color[0], 0x10);
    EXPECT_EQ(c.color[2], 0x30);
    EXPECT_EQ(c.box[0], 10);
    EXPECT_EQ(c.box[1], 20);  // an em above the baseline
    EXPECT_GT(c.box[2], 40);
}

TEST(HostTextService, SvgFontTextStaysWithTheOutlines) {
    Call c = renderWithService(
        "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='60'><defs>"
        "<font horiz-adv-x='500'><font-face font-family='Mine' units-per-em='1000'/>"
        "<glyph unicode='a' d='M0 0h400v400h-400z'/></font></defs>"
        "<text x='10' y='40' font-family='Mine' font-size='20'>aaa</text></svg>");
    EXPECT_EQ(c.count, 0);
}

}  // namespace
}  // namespace tessel
