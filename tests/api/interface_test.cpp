// The exported interface: return codes, document ownership and selection,
// display parameters and the frame buffer, driven through the C functions.
#include <algorithm>
#include <cstring>
#include <string>

#include "support/api_fixture.h"
#include "platform/platform.h"

using namespace apitest;

namespace {

// Gives each test a fresh player and two files with the same SVG content under different names.
// Documents a test leaves open go away with the player in TearDown, so most tests never close what
// they open.
class Interface : public ::testing::Test {
protected:
    void SetUp() override {
        player = QV_CreatePlayer();
        // A fatal failure here skips the test body, but TearDown still runs. It then releases a
        // null player, which NullPlayer shows also returns 0.
        ASSERT_NE(player, nullptr);
        svgPath = u16(dir.write("a.svg", kSimpleSvg));
        svgPath2 = u16(dir.write("b.svg", kSimpleSvg));
    }
    // Releases whatever handle is in player at the end, so a test that releases the player itself
    // has to store a new one there first.
    void TearDown() override { EXPECT_EQ(QV_ReleasePlayer(player), 0); }

    // Members are destroyed after TearDown, so the directory object outlives the player that reads
    // from it.
    ScratchDir dir;
    PlayerHandle player = nullptr;
    std::u16string svgPath, svgPath2;
};

// Runs without the fixture because no player is needed. Calls that return a handle answer null and
// the others mostly 1; releasing nothing and QV_ZoomByRect are the two that answer 0.
TEST(NullPlayer, EveryFunctionReturnsItsCode) {
    SvgInfo info{};
    DisplayParams dp{};
    EXPECT_EQ(QV_ReleasePlayer(nullptr), 0);
    EXPECT_EQ(QV_OpenFile(nullptr, u"/x.svg"), nullptr);
    EXPECT_EQ(QV_CloseFile(nullptr, nullptr), 1);
    EXPECT_EQ(QV_SelectFile(nullptr, nullptr), nullptr);
    EXPECT_EQ(QV_GetSVGInfo(nullptr, &info), 1);
    EXPECT_EQ(QV_SetDisplayParam(nullptr, &dp), 1);
    EXPECT_EQ(QV_Play(nullptr), 1);
    EXPECT_EQ(QV_Pause(nullptr), 1);
    EXPECT_EQ(QV_Stop(nullptr), 1);
    EXPECT_EQ(QV_ZoomByPoint(nullptr, 0, 0, 1), 1);
    EXPECT_EQ(QV_ZoomByRect(nullptr, 0, 0, 1, 1), 0);
    EXPECT_EQ(QV_InvalidateRect(nullptr, 0, 0, 1, 1), 1);
    EXPECT_EQ(QV_Pan(nullptr, 1, 1), 1);
    EXPECT_EQ(QV_SetEvent(nullptr, TESSEL_EVENT_KEY_DOWN, TESSEL_KEY_TAB, 0), 1);
    EXPECT_EQ(QV_SetCallback(nullptr, TESSEL_CALLBACK_LINK, nullptr, nullptr), 1);
    EXPECT_EQ(QV_Pack(nullptr, u"/o.svg", u"/tmp/", 0, 0), 1);
    EXPECT_EQ(QV_GetFirstFrame(nullptr, u"/x.svg", &dp), 1);
}

// The player is valid but nothing has been opened, so the failures come from the missing document.
// The display parameters are usable ones for the same reason: a bad size would also give 1.
TEST_F(Interface, WithoutCurrentDocumentCallsFail) {
    SvgInfo info{};
    FrameLog log;
    DisplayParams dp = displayFor(&log, 10, 10);
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 1);
    EXPECT_EQ(QV_SetDisplayParam(player, &dp), 1);
    EXPECT_EQ(QV_Play(player), 1);
    EXPECT_EQ(QV_Pause(player), 1);
    EXPECT_EQ(QV_Stop(player), 1);
    EXPECT_EQ(QV_ZoomByPoint(player, 0, 0, 1), 1);
    EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 1, 1), 1);
    EXPECT_EQ(QV_Pan(player, 1, 0), 1);
    EXPECT_EQ(QV_SetEvent(player, TESSEL_EVENT_POINTER_MOVE, 0, 0), 1);
    EXPECT_EQ(QV_Pack(player, u"/tmp/o.svg", u"/tmp/", 0, 0), 1);
    EXPECT_EQ(QV_CloseFile(player, nullptr), 1);
    // A null document asks which one is current without changing the selection. Null here means
    // there is none.
    EXPECT_EQ(QV_SelectFile(player, nullptr), nullptr);
}

TEST_F(Interface, CallbackTypesOtherThanLinkAreAcceptedAndIgnored) {
    // Registering needs no open document, unlike the playback and view calls, and a null function
    // is accepted.
    for (int32_t type : {0, 1, 3, 99}) EXPECT_EQ(QV_SetCallback(player, type, nullptr, nullptr), 0);
    EXPECT_EQ(QV_SetCallback(player, TESSEL_CALLBACK_LINK, nullptr, nullptr), 0);
}

// A failed open must be invisible to the player's state. Each bad path is tried while a is
// current, and the selection is checked after each one.
TEST_F(Interface, OpenFailuresLeaveTheCurrentDocument) {
    DocumentHandle a = QV_OpenFile(player, svgPath.c_str());
    ASSERT_NE(a, nullptr);
    // Well-formed XML under an .svg name still fails, because the root element decides and not the
    // extension.
    std::u16string notSvg = u16(dir.write("html.svg", "<?xml version='1.0'?><html/>"));
    std::u16string empty = u16(dir.write("empty.svg", ""));
    // The root name only begins with svg, so a prefix comparison in the loader would wrongly let
    // this through.
    std::u16string prefix = u16(dir.write("svgx.svg", "<svgx/>"));
    const std::u16string failing[] = {
        u16(dir.path() + "/missing.svg"),
        notSvg,
        empty,
        prefix,
        u"a.svg",  // a bare file name has no folder
        u"",
        u16(dir.path()),  // a folder
    };
    for (const std::u16string &path : failing) {
        EXPECT_EQ(QV_OpenFile(player, path.c_str()), nullptr)
            << std::string(path.begin(), path.end());
        // QV_SelectFile returns the document that was current before the call. Had the failed open
        // cleared the selection, this would give null; the call also leaves a current for the next
        // path.
        EXPECT_EQ(QV_SelectFile(player, a), a);  // a is still current
    }
    EXPECT_EQ(QV_OpenFile(player, nullptr), nullptr);
}

// Paths may come with either slash, and the caller's string must read the same after the call. The
// copies exist to catch a conversion done in place.
TEST_F(Interface, OpenAcceptsEitherSeparatorAndLeavesTheHostStringAlone) {
    std::u16string back = svgPath;
    for (char16_t &c : back)
        if (c == u'/') c = u'\\';
    std::u16string copy = back;
    DocumentHandle d = QV_OpenFile(player, back.c_str());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(back, copy);
    std::u16string forward = svgPath;
    DocumentHandle e = QV_OpenFile(player, forward.c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(forward, svgPath);
    // A fragment after the file name is not part of the path.
    std::u16string withFragment = svgPath + u"#someView";
    EXPECT_NE(QV_OpenFile(player, withFragment.c_str()), nullptr);
    // An empty fragment, with nothing after the number sign, is cut off as well.
    EXPECT_EQ(QV_OpenFile(player, (svgPath + u"#").c_str()) != nullptr, true);
}

// Opening a document also selects it, so b is current when it is closed. The player keeps no
// selection history to fall back on.
TEST_F(Interface, SecondDocumentBecomesCurrentAndClosingItLeavesNone) {
    DocumentHandle a = QV_OpenFile(player, svgPath.c_str());
    DocumentHandle b = QV_OpenFile(player, svgPath2.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(QV_CloseFile(player, b), 0);
    SvgInfo info{TESSEL_INFO_DURATION, 0, 0, 0, 0};
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 1);  // a is not re-selected
    // Null is the success answer here: it is the previous selection, and there was none. Since a
    // refused handle gives null too, the info call on the next line is what proves that a is
    // current.
    EXPECT_EQ(QV_SelectFile(player, a), nullptr);
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
}

// The later open made b current, so closing a must touch only the list of open documents and not
// the selection.
TEST_F(Interface, ClosingANonCurrentDocumentKeepsTheCurrentOne) {
    DocumentHandle a = QV_OpenFile(player, svgPath.c_str());
    DocumentHandle b = QV_OpenFile(player, svgPath2.c_str());
    EXPECT_EQ(QV_CloseFile(player, a), 0);
    // The return value is the previous selection, so getting b back shows that closing a did not
    // clear it.
    EXPECT_EQ(QV_SelectFile(player, b), b);
    EXPECT_EQ(QV_CloseFile(player, a), 1);  // already closed
}

TEST_F(Interface, DocumentsBelongToTheirPlayer) {
    PlayerHandle other = QV_CreatePlayer();
    ASSERT_NE(other, nullptr);
    DocumentHandle mine = QV_OpenFile(player, svgPath.c_str());
    DocumentHandle theirs = QV_OpenFile(other, svgPath2.c_str());
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Selecting another player's document fails and changes nothing.
    EXPECT_EQ(QV_SelectFile(player, theirs), nullptr);
    // Returns mine as the previous selection, which shows that the refused call above did not drop
    // it.
    EXPECT_EQ(QV_SelectFile(player, mine), mine);
    EXPECT_EQ(QV_CloseFile(player, theirs), 1);
    // The other player's document survived the attempt to close it through the wrong player and is
    // still the current one there.
    EXPECT_EQ(QV_SelectFile(other, theirs), theirs);
    EXPECT_EQ(QV_ReleasePlayer(other), 0);
}

TEST_F(Interface, ReleasingThePlayerStopsAndDestroysEveryDocument) {
    // Several started and playing documents, only one of them current; the
    // sanitizer build reports anything left behind.
    FrameLog log;
    // The same file opened three times gives three separate documents. Each is started before the
    // next open takes the selection away, so two of them are running without being current when
    // the player is released.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
        DisplayParams dp = displayFor(&log, 20, 20);
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        ASSERT_EQ(QV_Play(player), 0);
    }
    ASSERT_NE(QV_OpenFile(player, svgPath2.c_str()), nullptr);  // never started
    EXPECT_EQ(QV_SelectFile(player, nullptr) != nullptr, true);
    EXPECT_EQ(QV_ReleasePlayer(player), 0);
    // The count is read after the release has returned. A delivery thread that outlived it would
    // then have 60 ms to raise the number.
    int delivered = log.count.load();
    tessel::sleepMs(60);
    EXPECT_EQ(log.count.load(), delivered);  // no thread is left delivering
    // TearDown releases player again, so the dead handle has to be replaced by a live one.
    player = QV_CreatePlayer();
}

TEST_F(Interface, InfoFillsOnlyTheRequestedFields) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    // The mask names the wanted fields, and -7 marks the rest so that a stray write shows up.
    // Height and total size are not in the mask and must keep the marker.
    SvgInfo info{TESSEL_INFO_WIDTH | TESSEL_INFO_DURATION, -7, -7, -7, -7};
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
    EXPECT_NE(info.duration, -7);
    EXPECT_EQ(info.height, -7);
    EXPECT_EQ(info.totalSize, -7);
    info.mask = TESSEL_INFO_TOTAL_SIZE;
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
    // The total size is the length of the file in bytes: what the fixture wrote, without a
    // terminator.
    EXPECT_EQ(info.totalSize, (int32_t)std::strlen(kSimpleSvg));
    // With a document open, a null info pointer is accepted and there is simply nothing to fill.
    EXPECT_EQ(QV_GetSVGInfo(player, nullptr), 0);
}

TEST_F(Interface, DisplayParamsAreValidated) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    FrameLog log;
    // A side may be at most 16384, so 16385 is the first refused value. 16384 x 16384 passes that
    // check for both sides and fails on area: 16384 * 16384 * 3 bytes. The INT32_MAX cases would
    // overflow 32-bit size arithmetic if the range were not checked first. The valid case comes
    // last to show that the refusals left the document usable.
    struct Case {
        int32_t width, height;
        bool callback;
        int32_t expected;
    } cases[] = {
        {0, 10, true, 1},         {10, 0, true, 1},         {-5, 10, true, 1},
        {10, 10, false, 1},       {16385, 10, true, 1},     {10, 16385, true, 1},
        {16384, 16384, true, 1},  // 768 MB frame
        {INT32_MAX, 10, true, 1}, {10, INT32_MAX, true, 1}, {INT32_MIN, 10, true, 1},
        {10, 10, true, 0},
    };
    for (const Case &c : cases) {
        DisplayParams dp = displayFor(&log, c.width, c.height);
        // A size with nowhere to deliver the frame is refused, although 10 x 10 itself is valid.
        if (!c.callback) dp.frameCallback = nullptr;
        EXPECT_EQ(QV_SetDisplayParam(player, &dp), c.expected) << c.width << "x" << c.height;
    }
    EXPECT_EQ(QV_SetDisplayParam(player, nullptr), 1);
}

TEST_F(Interface, FirstDisplayParamsDeliverAFrameAtTimeZero) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    FrameLog log;
    DisplayParams dp = displayFor(&log, 33, 20);
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    // The frame has arrived by the time the call returns, so the test reads the log without
    // waiting.
    ASSERT_EQ(log.size(), 1u);
    FrameRecord f = log.last();
    EXPECT_NE(f.pixels, nullptr);
    EXPECT_EQ(f.time, 0);
    EXPECT_EQ(f.bitsPerPixel, 24);
    // The frame may be smaller than the view, so width and height are only bounded here. The
    // stride is checked against the frame's own width and not against the 33 that was asked for.
    EXPECT_LE(f.width, 33);
    EXPECT_LE(f.height, 20);
    EXPECT_EQ(f.stride, TESSEL_FRAME_STRIDE(f.width));
    EXPECT_EQ(f.x, 0);
    EXPECT_EQ(f.y, 0);
    // The background is opaque white right of the 10-pixel black rect.
    const auto &row = log.firstRows.back();
    // Indices count bytes at three per pixel, so 10 * 3 = 30 is the first byte of the eleventh
    // pixel.
    for (size_t i = 10 * 3; i < row.size(); ++i) EXPECT_EQ(row[i], 255);
    // Guards the access below, since indexing an empty row would be undefined.
    if (row.size() >= 3) {
        EXPECT_EQ(row[0], 0);
    }
}

// Calling again with the same size is a cheap way to swap callbacks: it succeeds, keeps the frame
// and delivers nothing until something else causes a redraw.
TEST_F(Interface, UnchangedSizeTakesOverTheCallbacksOnly) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    FrameLog first, second;
    DisplayParams dp = displayFor(&first, 30, 20);
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    ASSERT_EQ(first.size(), 1u);
    DisplayParams again = displayFor(&second, 30, 20);
    EXPECT_EQ(QV_SetDisplayParam(player, &again), 0);
    EXPECT_EQ(first.size(), 1u);  // no redraw
    EXPECT_EQ(second.size(), 0u);
    // The next redraw goes to the callback of the latest call.
    EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 0, 0), 0);
    EXPECT_EQ(first.size(), 1u);
    EXPECT_EQ(second.size(), 1u);
}

TEST_F(Interface, ChangedSizeReallocatesAndRedraws) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    FrameLog log;
    DisplayParams dp = displayFor(&log, 30, 20);
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    dp.width = 50;
    dp.height = 40;
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    // One frame for each size: the second call redraws at once and does not wait for an
    // invalidation.
    ASSERT_EQ(log.size(), 2u);
    FrameRecord f = log.last();
    EXPECT_LE(f.width, 50);
    EXPECT_LE(f.height, 40);
    EXPECT_EQ(f.stride, TESSEL_FRAME_STRIDE(f.width));
    SvgInfo info{TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT, 0, 0, 0, 0};
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
    // Once display parameters are set, the info call reports the size of the frame. Before that it
    // gives the document's own size, as the handle test below sees with 40.
    EXPECT_EQ(info.width, f.width);
    EXPECT_EQ(info.height, f.height);
}

// A host buffer with guard bytes around stride x height.
struct GuardedBuffer {
    // Tests take an unchanged guard value to mean "not written", so it must differ from every byte
    // the drawing can produce.
    static constexpr uint8_t kGuard = 0xa5;
    std::vector<uint8_t> bytes;
    // Bytes that belong to the image. Pixels start at offset 0, and the 64 bytes from here to the
    // end of the vector are the guard.
    size_t size;
    // The size is widened before the multiplication by height. The vector is filled in the body
    // because bytes is declared before size and would otherwise be initialized from an unset
    // value. The image area gets the guard value too, which lets a test tell painted bytes from
    // padding.
    GuardedBuffer(int32_t width, int32_t height, int32_t format)
        : size((size_t)TESSEL_HOST_STRIDE(width, format) * height) {
        bytes.assign(size + 64, kGuard);
    }
    uint8_t *pixels() { return bytes.data(); }
    // Scans only the tail behind the image; padding inside the rows has to be checked by the test
    // itself.
    bool guardIntact() const {
        for (size_t i = size; i < bytes.size(); ++i)
            if (bytes[i] != kGuard) return false;
        return true;
    }
};

TEST_F(Interface, HostBuffersAreWrittenOnlyInsideTheirRows) {
    // The bytes per pixel are listed separately because the format number does not give them
    // directly: 4128 takes 4 bytes and 18 takes 3. Negative formats are valid as well.
    struct Case {
        int32_t format;
        int32_t bytesPerPixel;
    } cases[] = {{24, 3}, {4128, 4}, {-4128, 4}, {16, 2}, {8, 1}, {18, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
        // 13 pixels take 39, 26 or 13 bytes at three, two or one byte each. None of these is a
        // multiple of four, so a stride rounded up to one leaves padding to check.
        const int32_t w = 13, h = 7;
        GuardedBuffer buf(w, h, c.format);
        HostBuffer hb{buf.pixels(), 0, 0, 0, w, h, c.format};
        FrameLog log;
        DisplayParams dp = displayFor(&log, w, h);
        dp.hostBuffer = &hb;
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        ASSERT_EQ(log.size(), 1u);
        // The callback gets the host's own address, so the pixels land in the host's memory and
        // are not handed over in a separate buffer.
        EXPECT_EQ(log.last().pixels, buf.pixels());
        EXPECT_TRUE(buf.guardIntact());
        // Every pixel inside width x height was painted; row padding was not.
        int32_t stride = TESSEL_HOST_STRIDE(w, c.format);
        for (int32_t y = 0; y < h; ++y) {
            // Here x counts bytes, not pixels. For format 24 bytes 0 to 38 must be painted, and
            // the loop below covers byte 39 up to the stride.
            for (int32_t x = 0; x < w * c.bytesPerPixel; ++x)
                ASSERT_NE(buf.bytes[(size_t)y * stride + x], GuardedBuffer::kGuard)
                    << x << "," << y;
            for (int32_t x = w * c.bytesPerPixel; x < stride; ++x)
                ASSERT_EQ(buf.bytes[(size_t)y * stride + x], GuardedBuffer::kGuard);
        }
        // Selecting null returns the current document, which is then closed, so each format starts
        // with a new one.
        QV_CloseFile(player, QV_SelectFile(player, nullptr));
        // The host's memory outlives the document: still intact.
        EXPECT_TRUE(buf.guardIntact());
    }
}

TEST_F(Interface, HostBufferInAnUnsupportedFormatFails) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    // Even at four bytes per pixel an 8 x 8 image needs only 256 bytes, so the refusals are about
    // the format and not about room.
    std::vector<uint8_t> mem(1024);
    // Negative formats exist, so code that looks at the magnitude must cope with INT32_MIN, which
    // has no positive counterpart in 32 bits.
    for (int32_t format : {0, 7, 32, 25, 100000, INT32_MIN}) {
        HostBuffer hb{mem.data(), 0, 0, 0, 8, 8, format};
        FrameLog log;
        DisplayParams dp = displayFor(&log, 8, 8);
        dp.hostBuffer = &hb;
        EXPECT_EQ(QV_SetDisplayParam(player, &dp), 1) << format;
        EXPECT_EQ(log.size(), 0u);
    }
    // Absurd host buffer sizes fail before any stride is computed.
    for (int32_t width : {INT32_MAX, -1, 16385}) {
        HostBuffer hb{mem.data(), 0, 0, 0, width, 8, TESSEL_FORMAT_32};
        FrameLog log;
        DisplayParams dp = displayFor(&log, 8, 8);
        dp.hostBuffer = &hb;
        EXPECT_EQ(QV_SetDisplayParam(player, &dp), 1) << width;
    }
    // Positions far outside any device are refused, not wrapped.
    for (int32_t x : {INT32_MAX, INT32_MIN, 16385}) {
        HostBuffer hb{mem.data(), 0, x, 0, 8, 8, TESSEL_FORMAT_24};
        FrameLog log;
        DisplayParams dp = displayFor(&log, 8, 8);
        dp.hostBuffer = &hb;
        EXPECT_EQ(QV_SetDisplayParam(player, &dp), 1) << x;
        // Puts the buffer's position back in range, so that the second refusal can come only from
        // the position in the display parameters.
        hb.x = 0;
        dp.y = x;
        EXPECT_EQ(QV_SetDisplayParam(player, &dp), 1) << x;
    }
    // A host buffer without pixels means the player's own buffer.
    HostBuffer none{nullptr, 0, 0, 0, 8, 8, 7};
    FrameLog log;
    DisplayParams dp = displayFor(&log, 8, 8);
    dp.hostBuffer = &none;
    // Format 7 is refused when pixels are given, but without them the description is ignored. The
    // call also shows that the document still works after the refusals above.
    EXPECT_EQ(QV_SetDisplayParam(player, &dp), 0);
    EXPECT_NE(log.last().pixels, nullptr);
}

TEST_F(Interface, FramesInAHostBufferReportItsFormatAndStride) {
    // The document is 40 x 30: a wider buffer keeps its own stride, a smaller
    // one bounds the frame.
    struct Case {
        int32_t format, width, height;
    } cases[] = {
        {TESSEL_FORMAT_24, 50, 35}, {TESSEL_FORMAT_32, 50, 35},  {-TESSEL_FORMAT_32, 13, 7},
        {TESSEL_FORMAT_16, 50, 35}, {-TESSEL_FORMAT_16, 41, 30}, {TESSEL_FORMAT_8, 13, 7},
        {TESSEL_FORMAT_12, 43, 31}, {TESSEL_FORMAT_18, 50, 35},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.format);
        SCOPED_TRACE(c.width);
        ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
        GuardedBuffer buf(c.width, c.height, c.format);
        HostBuffer hb{buf.pixels(), 0, 0, 0, c.width, c.height, c.format};
        FrameLog log;
        DisplayParams dp = displayFor(&log, 40, 30);
        dp.hostBuffer = &hb;
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        // Forces a second frame, which shows that the host buffer stays in use after the call that
        // supplied it.
        ASSERT_EQ(QV_InvalidateRect(player, 0, 0, 0, 0), 0);
        ASSERT_EQ(log.size(), 2u);
        for (const FrameRecord &f : log.frames) {
            EXPECT_EQ(f.pixels, buf.pixels());
            // The field carries the host's format number, sign included, and not a plain count of
            // bits.
            EXPECT_EQ(f.bitsPerPixel, c.format);
            EXPECT_EQ(f.stride, TESSEL_HOST_STRIDE(c.width, c.format));
            // The smaller side wins: a 50-wide buffer gives a frame of 40 and a 13-wide one a
            // frame of 13. The stride above still comes from the full buffer width, so a reader
            // must step by the stride and not by the frame width.
            EXPECT_EQ(f.width, std::min(c.width, 40));
            EXPECT_EQ(f.height, std::min(c.height, 30));
        }
        // Without the buffer again (a new size, so a fresh frame of our own)
        // the frame is the player's: 24 bits in its own stride.
        dp = displayFor(&log, 39, 30);
        ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
        FrameRecord own = log.last();
        EXPECT_NE(own.pixels, buf.pixels());
        EXPECT_EQ(own.bitsPerPixel, TESSEL_FORMAT_24);
        EXPECT_EQ(own.stride, TESSEL_FRAME_STRIDE(own.width));
        EXPECT_TRUE(buf.guardIntact());
        QV_CloseFile(player, QV_SelectFile(player, nullptr));
    }
}

TEST_F(Interface, HostBuffersOfNoOrExcessiveSizeFail) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    // Far smaller than the sizes claimed below, so each refusal has to come before a single pixel
    // is written.
    std::vector<uint8_t> mem(64);
    FrameLog log;
    DisplayParams dp = displayFor(&log, 8, 8);
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    // Taken after a working display is set up, so that a frame delivered by a refused call would
    // show in the count.
    const size_t before = log.size();
    struct Case {
        int32_t width, height, format;
    } cases[] = {
        {0, 8, TESSEL_FORMAT_24},        {8, 0, TESSEL_FORMAT_24},
        {0, 0, TESSEL_FORMAT_8},         {8, -1, TESSEL_FORMAT_16},
        {8, 16385, TESSEL_FORMAT_24},    {16384, 16384, TESSEL_FORMAT_32},  // 1 GB
        {16384, 5462, TESSEL_FORMAT_24},                                    // one row over 256 MB
        {16384, 4097, TESSEL_FORMAT_32},                                    // one row over 256 MB
    };
    for (const Case &c : cases) {
        HostBuffer hb{mem.data(), 0, 0, 0, c.width, c.height, c.format};
        // The view differs from the 8 x 8 already in force, so the call cannot succeed merely by
        // taking the path for an unchanged size.
        DisplayParams withHost = displayFor(&log, 9, 9);
        withHost.hostBuffer = &hb;
        EXPECT_EQ(QV_SetDisplayParam(player, &withHost), 1) << c.width << "x" << c.height;
    }
    EXPECT_EQ(log.size(), before);
    // The limits themselves are accepted: a full-width view of 256 MB.
    int32_t rows = (int32_t)((256 << 20) / TESSEL_FRAME_STRIDE(16384));
    DisplayParams edge = displayFor(&log, 16384, rows);
    EXPECT_EQ(QV_SetDisplayParam(player, &edge), 0);
    edge.height = rows + 1;
    EXPECT_EQ(QV_SetDisplayParam(player, &edge), 1);
    // The player's own buffer was never given up for the host's.
    EXPECT_NE(log.last().pixels, mem.data());
}

// Handles are plain pointers from the host and may be stale, foreign or nonsense. The player has
// to find them among its own open documents before using them, since following a value such as 1
// would crash.
TEST_F(Interface, ClosedForeignAndInventedHandlesChangeNothing) {
    PlayerHandle other = QV_CreatePlayer();
    ASSERT_NE(other, nullptr);
    // Closed last, so that no later document can take its address.
    DocumentHandle current = QV_OpenFile(player, svgPath.c_str());
    ASSERT_NE(current, nullptr);
    DocumentHandle theirs = QV_OpenFile(other, svgPath2.c_str());
    ASSERT_NE(theirs, nullptr);
    DocumentHandle closed = QV_OpenFile(player, svgPath2.c_str());
    ASSERT_NE(closed, nullptr);
    ASSERT_EQ(QV_CloseFile(player, closed), 0);
    // Closing the current document left no selection, so the previous one is null and this call
    // makes current the selected document for the loop.
    ASSERT_EQ(QV_SelectFile(player, current), nullptr);
    // An address that is readable but no document. It is checked at the end to show that nothing
    // was written through the handle.
    int local = 0;
    const DocumentHandle handles[] = {
        closed,
        theirs,
        reinterpret_cast<DocumentHandle>(&local),
        reinterpret_cast<DocumentHandle>(player),
        reinterpret_cast<DocumentHandle>(uintptr_t{1}),
        reinterpret_cast<DocumentHandle>(~uintptr_t{0}),
    };
    for (DocumentHandle h : handles) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(h));
        EXPECT_EQ(QV_SelectFile(player, h), nullptr);
        EXPECT_EQ(QV_CloseFile(player, h), 1);
        // The current document is still current and still works.
        SvgInfo info{TESSEL_INFO_WIDTH, 0, 0, 0, 0};
        EXPECT_EQ(QV_GetSVGInfo(player, &info), 0);
        // No display parameters were set, so this is the width of the document itself.
        EXPECT_EQ(info.width, 40);
    }
    EXPECT_EQ(local, 0);
    EXPECT_EQ(QV_SelectFile(player, current), current);
    EXPECT_EQ(QV_SelectFile(other, theirs), theirs);
    EXPECT_EQ(QV_ReleasePlayer(other), 0);
}

TEST_F(Interface, LoadErrorsSayWhyTheLatestOpenFailed) {
    // The marker shows that calls refused for a null player, a null buffer or no room leave the
    // text alone.
    char text[256] = "unchanged";
    EXPECT_EQ(tessel_GetLoadError(nullptr, text, sizeof text), 1);
    EXPECT_EQ(tessel_GetLoadError(player, nullptr, 16), 1);
    EXPECT_EQ(tessel_GetLoadError(player, text, 0), 1);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(tessel_GetLoadError(player, text, sizeof text), 0);
    EXPECT_STREQ(text, "");  // nothing failed yet

    std::string deep = "<svg>";
    for (int i = 0; i < 1025; ++i) deep += "<g>\n";
    struct Case {
        std::u16string path;
        const char *expected;
    } cases[] = {
        {u16(dir.write("deep.svg", deep)),
         "over a limit: elements nested deeper than 1024 levels (line 1024)"},
        {u16(dir.write("flat.svg", "<svg viewBox='0 0 10 0'/>")),
         "viewBox with zero height on the root svg element"},
        {u16(dir.write("none.svg", "<a/>")), "not a valid SVG document: no svg root element"},
        {u16(dir.path() + "/missing.svg"), "file not found"},
        {u"relative.svg", "not an absolute path to a file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(QV_OpenFile(player, c.path.c_str()), nullptr);
        EXPECT_EQ(tessel_GetLoadError(player, text, sizeof text), 0);
        EXPECT_STREQ(text, c.expected);
        // Cut to the buffer, still terminated.
        char small[8];
        EXPECT_EQ(tessel_GetLoadError(player, small, sizeof small), 0);
        // Eight bytes hold seven characters and the terminator, so "file not found" becomes "file
        // no".
        EXPECT_EQ(std::string(small), std::string(c.expected).substr(0, 7));
        // The frame-only call reports alike; a successful open clears it.
        FrameLog log;
        DisplayParams dp = displayFor(&log, 10, 10);
        EXPECT_EQ(QV_GetFirstFrame(player, c.path.c_str(), &dp), 1);
        EXPECT_EQ(tessel_GetLoadError(player, text, sizeof text), 0);
        EXPECT_STREQ(text, c.expected);
        // The successful open empties the text, so the next case cannot pass on a message left
        // over from this one.
        DocumentHandle good = QV_OpenFile(player, svgPath.c_str());
        ASSERT_NE(good, nullptr);
        EXPECT_EQ(tessel_GetLoadError(player, text, sizeof text), 0);
        EXPECT_STREQ(text, "");
        EXPECT_EQ(QV_CloseFile(player, good), 0);
    }
    // A style sheet refused past its bounds is no failure of the open.
    std::string sheet;
    for (int i = 0; i < 9000; ++i) sheet += ".c" + std::to_string(i) + "{fill:red}";
    const std::u16string styled = u16(dir.write(
        "styled.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><style>" +
                          sheet + "</style><rect class='c1' width='10' height='10'/></svg>"));
    DocumentHandle opened = QV_OpenFile(player, styled.c_str());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(tessel_GetLoadError(player, text, sizeof text), 0);
    // An empty text means only that the open succeeded, not that every part of the document was
    // put to use.
    EXPECT_STREQ(text, "");
    EXPECT_EQ(QV_CloseFile(player, opened), 0);
}

// Returns true to refuse an allocation. The bound of 30000 bytes is exactly one 100 x 100 frame at
// three bytes per pixel, so smaller requests still go through.
bool refuseFrames(size_t size) { return size >= 100 * 100 * 3; }

TEST_F(Interface, FrameAllocationFailureFailsAndTheNextCallRetries) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    FrameLog log;
    DisplayParams dp = displayFor(&log, 100, 100);
    dp.flags = TESSEL_FIT_TO_VIEW;  // the frame takes the view size
    // The hook stays in force until it is replaced, so it is taken out right after the one call
    // that should fail.
    tessel::setAllocationFailureHook(refuseFrames);
    EXPECT_EQ(QV_SetDisplayParam(player, &dp), 1);
    tessel::setAllocationFailureHook(nullptr);
    EXPECT_EQ(log.size(), 0u);
    // A failed call must not count its size as set. Otherwise this one would be treated as
    // unchanged and return 0 without delivering a frame.
    EXPECT_EQ(QV_SetDisplayParam(player, &dp), 0);  // same size, yet tried again
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log.last().pixels, nullptr);

    // The same once the document runs: growing fails, then succeeds.
    dp.width = dp.height = 200;
    tessel::setAllocationFailureHook(refuseFrames);
    EXPECT_EQ(QV_SetDisplayParam(player, &dp), 1);
    tessel::setAllocationFailureHook(nullptr);
    EXPECT_EQ(QV_SetDisplayParam(player, &dp), 0);
    EXPECT_NE(log.last().pixels, nullptr);
}

// Collects the calls of a background callback. The callback is a static function, so it reaches
// the log through gBackgrounds and only checks that the user data is present.
struct BackgroundLog {
    std::vector<std::vector<int32_t>> rects;
    // Points at the parameters handed to the callback. The test reads them after the call has
    // returned, while the document is still open.
    const DisplayParams *display = nullptr;
    static int32_t callback(HostBuffer *hb, int32_t *rect, void *userData, DisplayParams *dp) {
        EXPECT_EQ(hb, nullptr);  // the player's own buffer
        EXPECT_NE(userData, nullptr);
        gBackgrounds->rects.push_back({rect[0], rect[1], rect[2], rect[3]});
        gBackgrounds->display = dp;
        return 0;
    }
    // The callback uses this without a null check, so it has to be set before the first frame is
    // requested and may be cleared only once the callback is no longer installed.
    static BackgroundLog *gBackgrounds;
};
BackgroundLog *BackgroundLog::gBackgrounds = nullptr;

TEST_F(Interface, BackgroundCallbackTakesOverTheBackground) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    BackgroundLog backgrounds;
    BackgroundLog::gBackgrounds = &backgrounds;
    FrameLog log;
    DisplayParams dp = displayFor(&log, 40, 30);
    dp.backgroundCallback = &BackgroundLog::callback;
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    ASSERT_EQ(backgrounds.rects.size(), 1u);
    EXPECT_EQ(backgrounds.rects[0], (std::vector<int32_t>{0, 0, 40, 30}));  // x, y, width, height
    ASSERT_NE(backgrounds.display, nullptr);
    EXPECT_EQ(backgrounds.display->width, 40);
    // The player painted no background: its top right corner is whatever
    // the buffer held, so paint it ourselves to see what happens next.
    {
        std::lock_guard<std::mutex> g(log.mutex);
        // The frame is 40 pixels wide, so the last pixel of the first row starts at byte 39 * 3 =
        // 117.
        uint8_t *corner = log.frames.back().pixels + 39 * 3;
        corner[0] = corner[1] = corner[2] = 7;
    }
    EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 0, 0), 0);
    EXPECT_EQ(backgrounds.rects.size(), 2u);
    // The 7 survives only if the redraw used the same buffer again and neither cleared it nor
    // painted a background.
    EXPECT_EQ(log.firstRows.back()[39 * 3], 7);

    // Without the callback the player paints its white background again.
    dp.backgroundCallback = nullptr;
    // The size is unchanged, so this swaps the callbacks and draws nothing; the invalidation on
    // the next line produces the frame to look at.
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    EXPECT_EQ(QV_InvalidateRect(player, 0, 0, 0, 0), 0);
    EXPECT_EQ(backgrounds.rects.size(), 2u);
    EXPECT_EQ(log.firstRows.back()[39 * 3], 255);
    BackgroundLog::gBackgrounds = nullptr;
}

TEST_F(Interface, StopDeliversAFrameAtTimeZero) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    FrameLog log;
    DisplayParams dp = displayFor(&log, 16, 16);
    ASSERT_EQ(QV_SetDisplayParam(player, &dp), 0);
    EXPECT_EQ(QV_Stop(player), 0);  // stopped already: nothing
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(QV_Play(player), 0);
    EXPECT_EQ(QV_Play(player), 0);
    EXPECT_EQ(QV_Pause(player), 0);
    // Counted after the pause, since playback may already have delivered frames. From here on the
    // stop must add exactly one.
    size_t before = log.size();
    EXPECT_EQ(QV_Stop(player), 0);
    ASSERT_EQ(log.size(), before + 1);
    EXPECT_EQ(log.last().time, 0);
}

// With a document open but no view set, playback calls succeed with nothing to draw to. Without a
// document the same calls give 1.
TEST_F(Interface, PlaybackCallsBeforeDisplayParamsReturnAtOnce) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    EXPECT_EQ(QV_Play(player), 0);
    EXPECT_EQ(QV_Pause(player), 0);
    EXPECT_EQ(QV_Play(player), 0);
    EXPECT_EQ(QV_Stop(player), 0);
}

TEST_F(Interface, EventCodes) {
    ASSERT_NE(QV_OpenFile(player, svgPath.c_str()), nullptr);
    // The view has not been set up here either: the accepted keys, the pointer press, the zoom and
    // the pan need only an open document.
    for (intptr_t key : {9, 13, 37, 38, 39, 40})
        EXPECT_EQ(QV_SetEvent(player, TESSEL_EVENT_KEY_DOWN, key, 0), 0) << key;
    EXPECT_EQ(QV_SetEvent(player, TESSEL_EVENT_KEY_DOWN, 65, 0), 1);
    EXPECT_EQ(QV_SetEvent(player, 0x300, 0, 0), 1);
    EXPECT_EQ(QV_SetEvent(player, TESSEL_EVENT_POINTER_DOWN, 1, 1), 0);
    EXPECT_EQ(QV_ZoomByPoint(player, 1, 1, 0), 0);
    EXPECT_EQ(QV_Pan(player, 0, 0), 0);
}

// The call opens its own document, draws one frame and closes it again. The selection ends up
// empty, so a host that had a current document must select it again afterwards.
TEST_F(Interface, FirstFrameDeliversOneFrameAndLeavesNoDocument) {
    DocumentHandle a = QV_OpenFile(player, svgPath.c_str());
    ASSERT_NE(a, nullptr);
    FrameLog log;
    DisplayParams dp = displayFor(&log, 24, 24);
    EXPECT_EQ(QV_GetFirstFrame(player, svgPath2.c_str(), &dp), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.last().time, 0);
    SvgInfo info{TESSEL_INFO_WIDTH, 0, 0, 0, 0};
    EXPECT_EQ(QV_GetSVGInfo(player, &info), 1);    // no current document
    EXPECT_EQ(QV_SelectFile(player, a), nullptr);  // a is still open
    DisplayParams bad = displayFor(&log, 0, 24);
    EXPECT_EQ(QV_GetFirstFrame(player, svgPath2.c_str(), &bad), 1);
    EXPECT_EQ(QV_GetFirstFrame(player, u"/no/such.svg", &dp), 1);
    // Neither the bad view size nor the missing file led to a frame.
    EXPECT_EQ(log.size(), 1u);
}

}  // namespace
