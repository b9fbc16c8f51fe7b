// A host's own text service (tessel_SetTextCallback): device-font text is
// handed to it as one line per text element instead of being drawn as
// outlines; declining a line, or removing the service, brings the outlines
// back. Text in an SVG font is never handed over.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "support/first_frame.h"
#include "tessel.h"

namespace {

using testing_support::Frame;
using testing_support::near;

struct Service {
    int32_t answer = 1;  // what the callback returns
    std::mutex mutex;
    std::vector<std::string> texts, faces;
    std::vector<TextRequest> requests;

    static int32_t draw(const TextRequest *r, FrameRecord *frame, void *user) {
        auto *s = static_cast<Service *>(user);
        std::lock_guard<std::mutex> g(s->mutex);
        s->requests.push_back(*r);
        s->texts.emplace_back(r->text);
        s->faces.emplace_back(r->face);
        if (s->answer == 1 && frame && frame->pixels) {
            // A green pixel at the box's top left corner, as a host engine
            // would draw into the frame it is handed.
            int32_t x = r->box[0], y = r->box[1];
            if (x >= 0 && y >= 0 && x < frame->width && y < frame->height) {
                uint8_t *p = frame->pixels + (size_t)y * frame->stride + (size_t)x * 3;
                p[0] = 0;
                p[1] = 255;
                p[2] = 0;
            }
        }
        return s->answer;
    }
};

const char *kPage =
    "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='40'>"
    "<rect width='100%' height='100%' fill='white'/>"
    "<text x='10' y='30' font-family='DejaVu Sans' font-size='20' fill='#0000ff' "
    "font-weight='bold' font-style='italic'>\xE2\x96\x88\xE2\x96\x88 x</text>"
    "<text x='10' y='10' fill='none' direction='rtl'>n</text>"
    "<text x='90' y='10' fill='rgba(255,0,0,0.5)' fill-opacity='0.5'>a</text>"
    "</svg>";

// Frame 0 of kPage through a player with the given service (or none).
Frame render(Service *service, bool installThenRemove = false) {
    char dir[] = "/tmp/tessel-text-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fputs(kPage, f);
    std::fclose(f);
    Frame frame;
    PlayerHandle player = QV_CreatePlayer();
    EXPECT_NE(player, nullptr);
    if (service) {
        EXPECT_EQ(tessel_SetTextCallback(player, &Service::draw, service), 0);
    }
    if (installThenRemove) {
        EXPECT_EQ(tessel_SetTextCallback(player, nullptr, nullptr), 0);
    }
    DisplayParams dp{};
    dp.frameCallback = &Frame::take;
    dp.userData = &frame;
    dp.width = 100;
    dp.height = 40;
    std::u16string wide(path.begin(), path.end());
    EXPECT_EQ(QV_GetFirstFrame(player, wide.c_str(), &dp), 0);
    QV_ReleasePlayer(player);
    std::remove(path.c_str());
    rmdir(dir);
    return frame;
}

TEST(TextService, TheHostDrawsDeviceTextItself) {
    Service service;
    Frame frame = render(&service);
    ASSERT_EQ(frame.width, 100);
    ASSERT_EQ(service.requests.size(), 3u);
    const TextRequest &r = service.requests[0];
    EXPECT_EQ(service.texts[0], "\xE2\x96\x88\xE2\x96\x88 x");
    EXPECT_EQ(service.faces[0], "DejaVu Sans");
    EXPECT_EQ(r.color[0], 0);
    EXPECT_EQ(r.color[2], 255);
    EXPECT_EQ(r.color[3], 255);
    EXPECT_EQ(r.size, 20);
    EXPECT_EQ(r.style, 3);
    EXPECT_EQ(r.weight, 700);
    EXPECT_EQ(r.direction, 1);
    // The box: from the line's start an em above the baseline to a quarter
    // of one below.
    EXPECT_EQ(r.box[0], 10);
    EXPECT_EQ(r.box[1], 10);
    EXPECT_EQ(r.box[3], 35);
    EXPECT_GT(r.box[2], 40);
    // fill none comes with alpha 0.
    EXPECT_EQ(service.texts[1], "n");
    EXPECT_EQ(service.requests[1].color[3], 0);
    EXPECT_EQ(service.requests[1].direction, 2);
    // A colour's own alpha weighs with the opacities: 0.5 of 0.5.
    EXPECT_NEAR(service.requests[2].color[3], 64, 1);
    // What the host drew is in the frame, and the library drew no outlines.
    EXPECT_TRUE(near(frame.at(10, 10), 0, 255, 0));
    EXPECT_TRUE(near(frame.at(16, 22), 255, 255, 255));
}

TEST(TextService, DeclinedOrRemovedTheOutlinesAreDrawn) {
    Service declining;
    declining.answer = 0;
    Frame declined = render(&declining);
    EXPECT_EQ(declining.requests.size(), 3u);
    Service removed;
    Frame plain = render(&removed, true);
    EXPECT_TRUE(removed.requests.empty());
    for (const Frame *f : {&declined, &plain}) {
        ASSERT_EQ(f->width, 100);
        EXPECT_TRUE(near(f->at(16, 22), 0, 0, 255, 40));  // inside the first block
        EXPECT_TRUE(near(f->at(95, 5), 255, 255, 255));
    }
}

TEST(TextService, InstalledWhileADocumentIsOpen) {
    char dir[] = "/tmp/tessel-text-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/doc.svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(kPage, f);
    std::fclose(f);
    PlayerHandle player = QV_CreatePlayer();
    std::u16string wide(path.begin(), path.end());
    ASSERT_NE(QV_OpenFile(player, wide.c_str()), nullptr);
    Frame frame;
    DisplayParams dp{};
    dp.frameCallback = &Frame::take;
    dp.userData = &frame;
    dp.width = 100;
    dp.height = 40;
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    Service service;
    EXPECT_EQ(tessel_SetTextCallback(player, &Service::draw, &service), 0);
    EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 100, 40), 0);
    QV_ReleasePlayer(player);
    std::remove(path.c_str());
    rmdir(dir);
    std::lock_guard<std::mutex> g(service.mutex);
    ASSERT_GE(service.texts.size(), 1u);
    EXPECT_EQ(service.texts[0], "\xE2\x96\x88\xE2\x96\x88 x");
}

TEST(TextService, NullPlayer) {
    EXPECT_EQ(tessel_SetTextCallback(nullptr, &Service::draw, nullptr), 1);
}

}  // namespace
