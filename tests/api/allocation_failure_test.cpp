// Every allocation refused in turn while a document loads and draws its
// first frame through the exported functions: each run ends with the
// documented code or a complete frame, never a crash, and releases every
// block it took. The loop ends with the first run that no longer reaches the
// refused allocation.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/api_fixture.h"

using namespace apitest;

namespace {

std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gRefuse{-1};
bool refuseNth(size_t) { return ++gAllocations == gRefuse.load(); }

// Refuses allocation number n (from 1) from its construction to its end.
class RefuseNth {
public:
    explicit RefuseNth(int64_t n) {
        gAllocations = 0;
        gRefuse = n;
        tessel::setAllocationFailureHook(refuseNth);
    }
    ~RefuseNth() { stop(); }
    void stop() { tessel::setAllocationFailureHook(nullptr); }
    bool reached() const { return gAllocations.load() >= gRefuse.load(); }
    int64_t count() const { return gAllocations.load(); }
};

// The whole frame, row by row without the padding.
struct FrameCopy {
    int calls = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
    static int32_t callback(FrameRecord *frame, void *userData) {
        FrameCopy &c = *static_cast<FrameCopy *>(userData);
        ++c.calls;
        c.width = frame->width;
        c.height = frame->height;
        c.pixels.clear();
        for (int32_t y = 0; y < frame->height; ++y) {
            const uint8_t *row = frame->pixels + (size_t)y * (size_t)frame->stride;
            c.pixels.insert(c.pixels.end(), row, row + (size_t)frame->width * 3);
        }
        return 0;
    }
};

struct Outcome {
    bool opened = false;
    int32_t displayCode = -1;
    FrameCopy frame;
};

// Opens the document and asks for its first frame; closes everything.
Outcome openAndDraw(const std::u16string &path, bool &created) {
    Outcome o;
    PlayerHandle player = QV_CreatePlayer();
    created = player != nullptr;
    if (!created) return o;
    DocumentHandle d = QV_OpenFile(player, path.c_str());
    o.opened = d != nullptr;
    if (o.opened) {
        DisplayParams dp{};
        dp.frameCallback = &FrameCopy::callback;
        dp.userData = &o.frame;
        dp.width = 64;
        dp.height = 48;
        o.displayCode = QV_SetDisplayParam(player, &dp);
    }
    EXPECT_EQ(QV_ReleasePlayer(player), 0);
    return o;
}

struct Document {
    const char *name;
    const char *text;
};

const Document kDocuments[] = {
    {"shapes",
     "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>"
     "<rect x='2' y='2' width='20' height='10' fill='#c33' stroke='navy' stroke-width='2'/>"
     "<circle cx='40' cy='12' r='8' fill='none' stroke='green' stroke-dasharray='3 2'/>"
     "<ellipse cx='12' cy='34' rx='9' ry='5' fill-opacity='0.5'/>"
     "<path d='M30 30 Q40 20 50 30 T60 40 C55 45 45 45 40 40 A6 6 0 0 1 30 30 z' fill='orange'/>"
     "<polyline points='2,46 12,40 22,46' fill='none' stroke='black' stroke-linejoin='round'/>"
     "<line x1='60' y1='2' x2='40' y2='20' stroke='purple' stroke-linecap='square'/></svg>"},
    {"gradients",
     "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
     "width='64' height='48'><defs>"
     "<linearGradient id='l' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='red'/>"
     "<stop offset='0.5' stop-color='yellow' stop-opacity='0.5'/><stop offset='1' "
     "stop-color='blue'/>"
     "</linearGradient>"
     "<radialGradient id='r' xlink:href='#l' cx='0.5' cy='0.5' r='0.5' spreadMethod='reflect'/>"
     "</defs><rect width='64' height='24' fill='url(#l)'/>"
     "<circle cx='32' cy='36' r='11' fill='url(#r)' stroke='url(#l)' stroke-width='3'/></svg>"},
    {"use and nested svg",
     "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
     "width='64' height='48' viewBox='0 0 128 96'>"
     "<defs><g id='mark'><rect width='10' height='10' fill='teal'/>"
     "<circle cx='5' cy='5' r='3' fill='white'/></g>"
     "<symbol id='s' viewBox='0 0 10 10'><path d='M0 0 L10 5 L0 10 z'/></symbol></defs>"
     "<use xlink:href='#mark' x='4' y='4'/><use xlink:href='#mark' x='20' y='4' "
     "transform='rotate(10)'/>"
     "<use xlink:href='#s' x='40' y='4' width='20' height='20'/>"
     "<svg x='60' y='40' width='60' height='50' viewBox='0 0 30 25' preserveAspectRatio='xMidYMid "
     "slice'>"
     "<g opacity='0.7'><rect width='30' height='25' fill='gold'/>"
     "<svg width='15' height='12'><use xlink:href='#mark'/></svg></g></svg></svg>"},
};

class RefusedAllocation : public ::testing::TestWithParam<Document> {};

TEST_P(RefusedAllocation, LoadingAndTheFirstFrameFailCleanly) {
    ScratchDir dir;
    const std::u16string path = u16(dir.write("d.svg", GetParam().text));
    // The run nothing refuses gives the frame every later complete run must match.
    bool created = false;
    Outcome reference = openAndDraw(path, created);
    ASSERT_TRUE(created);
    ASSERT_TRUE(reference.opened);
    ASSERT_EQ(reference.displayCode, 0);
    ASSERT_EQ(reference.frame.calls, 1);

    int64_t n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 200000) << "the runs never stop reaching the refused allocation";
        const int64_t live = tessel::liveAllocations();
        RefuseNth refuse(n);
        Outcome o = openAndDraw(path, created);
        refuse.stop();
        EXPECT_EQ(tessel::liveAllocations(), live) << "refused allocation " << n;
        if (!refuse.reached()) {
            // This run met no refusal: it is the reference run again.
            EXPECT_TRUE(o.opened);
            EXPECT_EQ(o.displayCode, 0);
            EXPECT_EQ(o.frame.pixels, reference.frame.pixels);
            break;
        }
        if (!created || !o.opened) continue;  // the documented null handles
        // A frame is delivered exactly when the call reports success.
        ASSERT_TRUE(o.displayCode == 0 || o.displayCode == 1) << "refused allocation " << n;
        EXPECT_EQ(o.frame.calls, o.displayCode == 0 ? 1 : 0) << "refused allocation " << n;
        if (o.displayCode == 0) {
            EXPECT_EQ(o.frame.width, reference.frame.width) << "refused allocation " << n;
            EXPECT_EQ(o.frame.height, reference.frame.height) << "refused allocation " << n;
        }
        if (::testing::Test::HasFailure()) break;
    }
    RecordProperty("allocations", std::to_string(n - 1));
    EXPECT_GT(n, 50);  // the loop really went through the engine's allocations
}

// Every allocation of a redraw refused in turn, in one open document: a
// redraw that reports success delivers the whole picture, one that fails
// delivers nothing, and the redraw after a failed one is whole again.
TEST_P(RefusedAllocation, RedrawsFailAndTheNextFrameIsWhole) {
    ScratchDir dir;
    const std::u16string path = u16(dir.write("d.svg", GetParam().text));
    PlayerHandle player = QV_CreatePlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(QV_OpenFile(player, path.c_str()), nullptr);
    FrameCopy frame;
    DisplayParams dp{};
    dp.frameCallback = &FrameCopy::callback;
    dp.userData = &frame;
    dp.width = 64;
    dp.height = 48;
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    ASSERT_EQ(frame.calls, 1);
    const std::vector<uint8_t> reference = frame.pixels;

    int failed = 0;
    int64_t n = 1;
    for (;; ++n) {
        ASSERT_LT(n, 200000) << "the redraws never stop reaching the refused allocation";
        frame = FrameCopy();
        RefuseNth refuse(n);
        const int32_t code = QV_InvalidateRect(player, 0, 0, 64, 48);
        refuse.stop();
        ASSERT_TRUE(code == 0 || code == 1) << "refused allocation " << n;
        if (!refuse.reached()) {
            EXPECT_EQ(code, 0);
            break;
        }
        EXPECT_EQ(frame.calls, code == 0 ? 1 : 0) << "refused allocation " << n;
        if (code == 0)
            EXPECT_TRUE(frame.pixels == reference)
                << "refused allocation " << n << " drew part of the frame";
        else
            ++failed;
        frame = FrameCopy();
        EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 64, 48), 0) << "after refused allocation " << n;
        EXPECT_EQ(frame.calls, 1) << "after refused allocation " << n;
        EXPECT_TRUE(frame.pixels == reference) << "after refused allocation " << n;
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_EQ(QV_ReleasePlayer(player), 0);
    RecordProperty("allocations", std::to_string(n - 1));
    EXPECT_GT(failed, 0);  // drawing allocations were refused and reported
}

INSTANTIATE_TEST_SUITE_P(Documents, RefusedAllocation, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<Document> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p; ++p)
                                 if (*p != ' ') name += *p;
                             return name;
                         });

}  // namespace
