// Several started documents while the host thread hammers playback, seeks,
// selection, display, zoom, pan, input and closing calls. Run under ThreadSanitizer: no
// report, no deadlock, and no thread left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tessel.h"

namespace {

// Counts callback runs across the whole process, apart from the per-player count reached through
// userData. It is compared before and after a pause once the player is released.
std::atomic<long> gFrames{0};

// Frames may arrive from several playback threads at once, so both counters are atomic. Reading
// the first pixel lets ThreadSanitizer see a buffer that is written or freed while the callback
// still uses it; the volatile sink keeps that read from being optimised away.
int32_t countFrame(FrameRecord *frame, void *userData) {
    // Touch the frame as a host would.
    volatile uint8_t sink = frame->pixels ? frame->pixels[0] : 0;
    (void)sink;
    // userData must point to a std::atomic<long>, as both places that fill a DisplayParams here
    // arrange with &delivered.
    static_cast<std::atomic<long> *>(userData)->fetch_add(1);
    gFrames.fetch_add(1);
    return 0;
}

TEST(PlaybackStress, HostCallsAgainstRunningThreads) {
    char tmpl[] = "/tmp/tessel-stress-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    std::string file = dir + "/doc.svg";
    FILE *f = fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Enough elements for a progressive paint, so that unfinished paints
    // continue in the playback threads while the host switches and closes.
    fputs("<svg xmlns='http://www.w3.org/2000/svg' width='64' height='48'>", f);
    // The remainders keep each square inside the 64 x 48 picture: x is at most 59 and y at most
    // 43, so the edges reach 63 and 47.
    for (int i = 0; i < 250; ++i)
        fprintf(f, "<rect x='%d' y='%d' width='4' height='4'/>", i % 60, i % 44);
    // And something that moves, so that playing threads keep sampling.
    fputs(
        "<rect width='8' height='8' fill='red'><animate attributeName='x' from='0' to='50' "
        "dur='1s' repeatCount='indefinite'/></rect>",
        f);
    // Links (within the document and to another file) and an animation a
    // click starts, for the input calls.
    fputs(
        "<view id='v' viewBox='0 0 32 24'/><a xmlns:xlink='http://www.w3.org/1999/xlink' "
        "xlink:href='#v'><rect x='40' y='30' width='20' height='15' fill='blue'/></a>"
        "<a xmlns:xlink='http://www.w3.org/1999/xlink' xlink:href='other.svg'>"
        "<rect x='4' y='30' width='20' height='15' fill='green'/></a>"
        "<circle cx='30' cy='10' r='6'><animate attributeName='r' begin='click' dur='0.5s' "
        "from='6' to='2'/></circle>",
        f);
    fputs("</svg>", f);
    fclose(f);
    // Widening byte by byte is correct only because the scratch path is plain ASCII.
    std::u16string path(file.begin(), file.end());

    PlayerHandle player = QV_CreatePlayer();
    ASSERT_NE(player, nullptr);
    long links = 0;
    QV_SetCallback(
        player, TESSEL_CALLBACK_LINK,
        [](const char16_t *, void *user) -> int32_t {
            ++*static_cast<long *>(user);
            return 0;
        },
        &links);
    std::atomic<long> delivered{0};
    std::vector<DocumentHandle> docs;
    // The fixed seed repeats the same random draws in each run; how far the loop gets and how the
    // threads interleave still vary.
    std::mt19937 rng(12345);
    // Display and playback calls take the player, not the document, so this relies on QV_OpenFile
    // making the new document the current one. Views are 32 to 63 wide and 24 to 47 high.
    auto openOne = [&] {
        DocumentHandle d = QV_OpenFile(player, path.c_str());
        if (d == nullptr) return;
        DisplayParams dp{};
        dp.frameCallback = countFrame;
        dp.userData = &delivered;
        dp.width = 32 + (int32_t)(rng() % 32);
        dp.height = 24 + (int32_t)(rng() % 24);
        EXPECT_EQ(QV_SetDisplayParam(player, &dp), 0);
        EXPECT_EQ(QV_Play(player), 0);
        docs.push_back(d);
    };
    for (int i = 0; i < 4; ++i) openOne();
    ASSERT_EQ(docs.size(), 4u);

    uint32_t startTick = tessel::tickCount();
    long calls = 0;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xffffff00 to 0x100 gives
    // 512.
    while ((uint32_t)(tessel::tickCount() - startTick) < 3000) {
        DocumentHandle d = docs[rng() % docs.size()];
        // Each round selects a document first, so the deselection in the default case lasts only
        // until the next round.
        QV_SelectFile(player, d);
        const int32_t x = (int32_t)(rng() % 70), y = (int32_t)(rng() % 50);
        switch (rng() % 15) {
            case 0: QV_Play(player); break;
            case 1: QV_Pause(player); break;
            case 2: QV_Stop(player); break;
            case 3: {
                DisplayParams dp{};
                dp.frameCallback = countFrame;
                dp.userData = &delivered;
                dp.width = 16 + (int32_t)(rng() % 64);
                dp.height = 16 + (int32_t)(rng() % 64);
                QV_SetDisplayParam(player, &dp);
                break;
            }
            case 4: QV_InvalidateRect(player, 0, 0, 0, 0); break;
            case 5: {
                SvgInfo info{0xf, 0, 0, 0, 0};
                QV_GetSVGInfo(player, &info);
                break;
            }
            case 6:
                // Closing needs more than two open documents and opening fewer than six, so docs
                // is never empty and the remainder by its size is always defined.
                if (docs.size() > 2) {
                    size_t k = rng() % docs.size();
                    // The closed document may or may not be the selected one. Its handle leaves
                    // docs at once, so no later round uses it.
                    EXPECT_EQ(QV_CloseFile(player, docs[k]), 0);
                    docs.erase(docs.begin() + (long)k);
                }
                break;
            case 7:
                if (docs.size() < 6) openOne();
                break;
            // Times run up to 3 seconds in microseconds, three cycles of the moving square.
            case 8: tessel_SetTime(player, (int64_t)(rng() % 3000000)); break;
            case 9: {
                int64_t us;
                tessel_GetTime(player, &us);
                break;
            }
            case 10: QV_ZoomByPoint(player, x, y, (int32_t)(rng() % 5) - 2); break;
            case 11: QV_Pan(player, x - 35, y - 25); break;
            case 12: {
                const int32_t keys[] = {TESSEL_KEY_TAB, TESSEL_KEY_RETURN, TESSEL_KEY_LEFT,
                                        TESSEL_KEY_DOWN};
                QV_SetEvent(player, TESSEL_EVENT_KEY_DOWN, keys[rng() % 4], 0);
                break;
            }
            case 13:
                QV_SetEvent(player, TESSEL_EVENT_POINTER_MOVE + (int32_t)(rng() % 3), x, y);
                break;
            default: QV_SelectFile(player, nullptr); break;
        }
        ++calls;
    }
    EXPECT_GT(calls, 50);
    EXPECT_GT(delivered.load(), 0);
    EXPECT_EQ(QV_ReleasePlayer(player), 0);
    // Read only after the release has returned: a thread that outlived the player would raise the
    // count during the pause below.
    long after = gFrames.load();
    tessel::sleepMs(50);
    EXPECT_EQ(gFrames.load(), after);  // every thread has gone
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
}

}  // namespace
