// Timing: clock values, active durations, the state machine and what each
// frame shows, at exact document times.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "anim/timing.h"
#include "platform/platform.h"

namespace tessel {
namespace {

// Milliseconds to document time (Fixed seconds), exactly as the player does.
constexpr Fixed ms(int64_t v) { return (Fixed)(v * 32768 / 1000); }

struct TimingAttrs {
    const char *begin = nullptr, *dur = nullptr, *end = nullptr, *repeatCount = nullptr,
               *repeatDur = nullptr, *min = nullptr, *max = nullptr, *fill = nullptr,
               *accumulate = nullptr;
};

// A Timing parsed from attribute texts, as the animation element does it.
struct ParsedTiming {
    explicit ParsedTiming(const TimingAttrs &a) {
        if (a.begin)
            timing.setBegin(a.begin, beginEvent, beginSource);
        else
            timing.begins.add(0);
        if (a.dur) timing.setDur(a.dur);
        if (a.end) timing.setEnd(a.end, endEvent, endSource);
        if (a.repeatCount) timing.setRepeatCount(a.repeatCount);
        if (a.repeatDur) timing.setRepeatDur(a.repeatDur);
        if (a.min) timing.setMin(a.min);
        if (a.max) timing.setMax(a.max);
        if (a.fill) timing.setFill(a.fill);
        if (a.accumulate) timing.setAccumulate(a.accumulate);
        timing.computeIntervals();
    }
    ~ParsedTiming() {
        release(beginSource);
        release(endSource);
    }
    Timing timing;
    int32_t beginEvent = 0, endEvent = 0;
    char *beginSource = nullptr, *endSource = nullptr;
};

TEST(ClockValue, UnitsAndClockForms) {
    struct Case {
        const char *text;
        bool ok;
        Fixed value;
    } cases[] = {
        {"2.5s", true, ms(2500)},
        {"2.5", true, ms(2500)},
        {"2500ms", true, ms(2500)},
        {" 3 s ", true, ms(3000)},
        {"1min", true, ms(60000)},
        {"0.5h", true, ms(1800000)},
        {"01:30", true, ms(90000)},
        {"0:01:30.5", true, ms(90500)},
        {"-1s", true, -ms(1000)},
        {"bad", false, 0},
        {"2s junk", false, 0},
        {"", false, 0},
        // Far beyond the Fixed range: saturates at indefinite instead of wrapping.
        {"100000h", true, kIndefinite},
        {"99999999999999999999h", true, kIndefinite},
        {"99999999999:99999999999:99", true, kIndefinite},
    };
    for (const Case &c : cases) {
        Fixed v = 0;
        EXPECT_EQ(parseClockValue(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(TimeSums, SaturateAtIndefinite) {
    EXPECT_EQ(addTime(0x7ffffff0, 0x100), kIndefinite);
    EXPECT_EQ(addTime(kIndefinite, -ms(1000)), kIndefinite);
    EXPECT_EQ(addTime(ms(1000), kIndefinite), kIndefinite);
    EXPECT_EQ(addTime(ms(1000), ms(500)), ms(1500));
    // A late begin plus a long active duration ends "never", not at a
    // wrapped negative time.
    ParsedTiming t({"60000s", "10000s"});
    ASSERT_EQ(t.timing.intervalCount(), 1);
    EXPECT_EQ(t.timing.interval(0).end, kIndefinite);
}

TEST(ActiveDuration, RulesAndCombinations) {
    const Fixed never = kIndefinite;
    struct Case {
        const char *name;
        TimingAttrs a;
        Fixed end;  // of the first interval
    } cases[] = {
        {"dur", {nullptr, "2s"}, ms(2000)},
        {"no dur", {}, never},
        {"begin offset", {"1s", "2s"}, ms(3000)},
        {"repeatCount fraction", {nullptr, "2s", nullptr, "2.5"}, ms(5000)},
        {"repeatDur", {nullptr, "2s", nullptr, nullptr, "3s"}, ms(3000)},
        {"repeatCount and repeatDur: the shorter", {nullptr, "2s", nullptr, "3", "5s"}, ms(5000)},
        {"repeatDur shorter than the count", {nullptr, "2s", nullptr, "3", "1s"}, ms(1000)},
        {"repeatDur without dur", {nullptr, nullptr, nullptr, nullptr, "3s"}, ms(3000)},
        {"repeatCount indefinite", {nullptr, "2s", nullptr, "indefinite"}, never},
        {"repeatDur indefinite", {nullptr, "2s", nullptr, nullptr, "indefinite"}, never},
        {"end cuts the repeats", {nullptr, "2s", "2.5s", nullptr, "3s"}, ms(2500)},
        {"end after the repeats", {nullptr, "2s", "9s", "2"}, ms(4000)},
        {"end bounds an indefinite repeat", {nullptr, "2s", "5s", "indefinite"}, ms(5000)},
        {"end without dur", {"1s", nullptr, "4s"}, ms(4000)},
        {"end indefinite", {nullptr, "2s", "indefinite"}, ms(2000)},
        {"min extends", {nullptr, "2s", nullptr, nullptr, nullptr, "4s"}, ms(4000)},
        {"max truncates", {nullptr, "2s", nullptr, nullptr, nullptr, nullptr, "1s"}, ms(1000)},
        {"max indefinite is no bound",
         {nullptr, "2s", nullptr, "3", nullptr, nullptr, "indefinite"},
         ms(6000)},
        {"max wins over min", {nullptr, "2s", nullptr, nullptr, nullptr, "3s", "1s"}, ms(1000)},
        {"min over an end", {nullptr, "4s", "1s", nullptr, nullptr, "2s"}, ms(2000)},
        {"max over repeats", {"1s", "2s", nullptr, "5", nullptr, nullptr, "3s"}, ms(4000)},
        {"huge repeat count saturates", {nullptr, "1000s", nullptr, "30000"}, never},
    };
    for (const Case &c : cases) {
        ParsedTiming t(c.a);
        ASSERT_EQ(t.timing.intervalCount(), 1) << c.name;
        EXPECT_EQ(t.timing.interval(0).end, c.end) << c.name;
    }
}

TEST(Intervals, BeginListsAndEndInstances) {
    // Offsets in a list each begin an interval; an end list bounds each one
    // by the first end after its begin.
    ParsedTiming list({"0s; 3s ;1s", "1500ms"});
    ASSERT_EQ(list.timing.intervalCount(), 3);
    // Sorted: 0, 1, 3. The begin at 1 s falls inside the first interval and
    // restarts it there (SMIL's default restart).
    EXPECT_EQ(list.timing.interval(0).begin, 0);
    EXPECT_EQ(list.timing.interval(0).end, ms(1000));
    EXPECT_EQ(list.timing.interval(1).begin, ms(1000));
    EXPECT_EQ(list.timing.interval(1).end, ms(2500));
    EXPECT_EQ(list.timing.interval(2).begin, ms(3000));
    EXPECT_EQ(list.timing.interval(2).end, ms(4500));

    ParsedTiming bounded({"0s;4s", "3s", "1s;5s"});
    ASSERT_EQ(bounded.timing.intervalCount(), 2);
    EXPECT_EQ(bounded.timing.interval(0).end, ms(1000));
    EXPECT_EQ(bounded.timing.interval(1).end, ms(5000));

    // Every end before the begin: no interval at all.
    ParsedTiming none({"2s", "3s", "1s"});
    EXPECT_EQ(none.timing.intervalCount(), 0);
}

TEST(Intervals, RestartDecidesWhatABeginDuringAnIntervalDoes) {
    // Begins at 0, 1 and 2.5 s with a 2 s duration: the one at 1 s falls
    // inside the first interval, the one at 2.5 s after it.
    struct Case {
        const char *restart;
        std::vector<std::pair<int64_t, int64_t>> intervals;  // ms
    } cases[] = {
        {"always", {{0, 1000}, {1000, 2500}, {2500, 4500}}},
        {"bogus", {{0, 1000}, {1000, 2500}, {2500, 4500}}},
        {"whenNotActive", {{0, 2000}, {2500, 4500}}},
        {"never", {{0, 2000}}},
    };
    for (const Case &c : cases) {
        ParsedTiming t({"0s; 1s; 2.5s", "2s"});
        t.timing.setRestart(c.restart);
        t.timing.computeIntervals();
        ASSERT_EQ(t.timing.intervalCount(), (int32_t)c.intervals.size()) << c.restart;
        for (size_t i = 0; i < c.intervals.size(); ++i) {
            EXPECT_EQ(t.timing.interval((int32_t)i).begin, ms(c.intervals[i].first)) << c.restart;
            EXPECT_EQ(t.timing.interval((int32_t)i).end, ms(c.intervals[i].second)) << c.restart;
        }
    }
}

TEST(StateMachine, FollowsTheDocumentTimeBothWays) {
    ParsedTiming t({"1s", "2s"});
    Timing &timing = t.timing;
    struct Step {
        int64_t time;
        uint8_t state;
        int32_t remaining;  // end - time
    } steps[] = {
        {0, kTimingWaiting, ms(3000)},
        {500, kTimingWaiting, ms(3000) - ms(500)},
        {1000, kTimingActive, ms(3000) - ms(1000)},
        {2999, kTimingActive, ms(3000) - ms(2999)},
        {3000, kTimingEnded, 0},
        {4000, kTimingEnded, ms(3000) - ms(4000)},
        // The timeline restarts: active and waiting again.
        {2000, kTimingActive, ms(1000)},
        {0, kTimingWaiting, ms(3000)},
    };
    for (const Step &s : steps) {
        int32_t r = timing.update(ms(s.time), false);
        EXPECT_EQ(timing.state, s.state) << s.time;
        EXPECT_EQ(r, s.remaining) << s.time;
    }
}

TEST(StateMachine, EventBeginsRetiresAndDisables) {
    ParsedTiming t({"click", "2s", nullptr, "3"});
    Timing &timing = t.timing;
    EXPECT_EQ(t.beginEvent, 4);
    EXPECT_EQ(timing.intervalCount(), 0);
    EXPECT_EQ(timing.update(ms(5000), true), 0);
    EXPECT_EQ(timing.state, kTimingDisabled);

    // Triggered at 10 s: it runs its whole active duration, three
    // repetitions, not one simple duration.
    timing.trigger();
    EXPECT_EQ(timing.state, kTimingBeginRequested);
    EXPECT_EQ(timing.update(ms(10000), true), ms(16000) - ms(10000));
    EXPECT_EQ(timing.state, kTimingActive);
    timing.update(ms(13000), true);
    EXPECT_EQ(timing.state, kTimingActive);
    TimingSample s = timing.sampleAt(ms(13000));
    EXPECT_EQ(s.fraction, kFixedHalf);
    timing.update(ms(16000), true);
    EXPECT_EQ(timing.state, kTimingEnded);
    // With event timing, an ended animation retires one frame later and
    // stays so when the time goes back.
    EXPECT_EQ(timing.update(ms(16100), true), 0);
    EXPECT_EQ(timing.state, kTimingRetired);
    EXPECT_EQ(timing.update(ms(11000), true), 0);
    EXPECT_EQ(timing.state, kTimingRetired);

    // A trigger while active restarts it from that frame.
    timing.trigger();
    timing.update(ms(20000), true);
    timing.trigger();
    timing.update(ms(21000), true);
    EXPECT_EQ(timing.state, kTimingActive);
    EXPECT_EQ(timing.interval(timing.currentInterval()).begin, ms(21000));
    EXPECT_EQ(timing.interval(timing.currentInterval()).end, ms(27000));

    timing.disable();
    EXPECT_EQ(timing.update(ms(22000), true), 0);
    EXPECT_EQ(timing.state, kTimingDisabled);
}

TEST(StateMachine, EventSourcesAndIndefiniteBegins) {
    struct Case {
        const char *begin;
        int32_t code;
        const char *source;
    } cases[] = {
        {"x.mouseover", 7, "x"}, {"focusin", 1, nullptr},  {"indefinite", 0, nullptr},
        {"a.bogus", 0, nullptr}, {"activate", 3, nullptr}, {"click+1s", 0, nullptr},
    };
    for (const Case &c : cases) {
        ParsedTiming t({c.begin, "1s"});
        EXPECT_EQ(t.beginEvent, c.code) << c.begin;
        if (c.source) {
            ASSERT_NE(t.beginSource, nullptr) << c.begin;
            EXPECT_STREQ(t.beginSource, c.source);
        } else {
            EXPECT_EQ(t.beginSource, nullptr) << c.begin;
        }
        EXPECT_TRUE(t.timing.beginOnEvent) << c.begin;
        EXPECT_EQ(t.timing.intervalCount(), 0) << c.begin;
    }
}

TEST(Syncbase, ValuesParseIntoReferences) {
    struct Case {
        const char *text;
        const char *id;
        uint8_t edge;
        Fixed offset;
    } cases[] = {
        {"a.end", "a", 1, 0},
        {"b.begin+0.5s", "b", 0, ms(500)},
        {"long-id.end - 250ms", "long-id", 1, -ms(250)},
        {"c.begin +1min", "c", 0, ms(60000)},
    };
    for (const Case &c : cases) {
        ParsedTiming t({c.text, "1s"});
        ASSERT_EQ(t.timing.syncCount(), 1) << c.text;
        EXPECT_STREQ(t.timing.sync(0).id, c.id);
        EXPECT_EQ(t.timing.sync(0).forEnd, 0);
        EXPECT_EQ(t.timing.sync(0).edge, c.edge) << c.text;
        EXPECT_EQ(t.timing.sync(0).offset, c.offset) << c.text;
        EXPECT_FALSE(t.timing.beginOnEvent) << c.text;
        // Until the source is known it waits, and keeps the view sampling.
        EXPECT_EQ(t.timing.update(0, false), kIndefinite);
        EXPECT_EQ(t.timing.state, kTimingWaiting);
    }
    // Not syncbase values: no reference, no instance.
    for (const char *text : {"a.end+", "a.endx", ".end", "a.end+-1s"}) {
        ParsedTiming t({text, "1s"});
        EXPECT_EQ(t.timing.syncCount(), 0) << text;
    }
    // Instances fed in later bound and begin intervals like parsed ones.
    ParsedTiming fed({"0s; x.end", "2s", "y.end"});
    fed.timing.syncBegins.add(ms(5000));
    fed.timing.syncEnds.add(ms(1000));
    fed.timing.computeIntervals();
    ASSERT_EQ(fed.timing.intervalCount(), 2);
    EXPECT_EQ(fed.timing.interval(0).end, ms(1000));
    EXPECT_EQ(fed.timing.interval(1).begin, ms(5000));
    EXPECT_EQ(fed.timing.interval(1).end, ms(7000));  // no end instance after it: dur
}

TEST(Sampling, FractionIterationAndFill) {
    using M = TimingSample::Mode;
    struct Case {
        const char *name;
        TimingAttrs a;
        int64_t time;
        M mode;
        Fixed fraction;
        int32_t iteration;
        bool frozen;
    } cases[] = {
        {"before begin shows the base", {"1s", "2s"}, 500, M::kBase, 0, 0, false},
        {"half way", {"1s", "2s"}, 2000, M::kValue, kFixedHalf, 0, false},
        {"remove after the end", {"1s", "2s"}, 3000, M::kBase, 0, 0, false},
        {"freeze at the end",
         {"1s", "2s", nullptr, nullptr, nullptr, nullptr, nullptr, "freeze"},
         3500,
         M::kValue,
         kFixedOne,
         0,
         true},
        {"repeat iteration with accumulate",
         {nullptr, "2s", nullptr, "3", nullptr, nullptr, nullptr, nullptr, "sum"},
         5000,
         M::kValue,
         kFixedHalf,
         2,
         false},
        {"no iteration without accumulate",
         {nullptr, "2s", nullptr, "3"},
         5000,
         M::kValue,
         kFixedHalf,
         0,
         false},
        // Frozen after a partial repeat: the value where the active
        // duration ended, not the end of the simple duration.
        {"freeze after a partial repeat",
         {nullptr, "2s", nullptr, "2.5", nullptr, nullptr, nullptr, "freeze"},
         6000,
         M::kValue,
         kFixedHalf,
         0,
         true},
        {"freeze after whole repeats keeps the last iteration",
         {nullptr, "2s", nullptr, "2", nullptr, nullptr, nullptr, "freeze", "sum"},
         9000,
         M::kValue,
         kFixedOne,
         1,
         true},
        {"end cuts and freezes",
         {nullptr, "4s", "1s", nullptr, nullptr, nullptr, nullptr, "freeze"},
         2000,
         M::kValue,
         8192,
         0,
         true},
        // A min extension holds the value per fill instead of repeating.
        {"min extension frozen",
         {nullptr, "2s", nullptr, nullptr, nullptr, "4s", nullptr, "freeze"},
         3000,
         M::kValue,
         kFixedOne,
         0,
         true},
        {"min extension removed",
         {nullptr, "2s", nullptr, nullptr, nullptr, "4s"},
         3000,
         M::kBase,
         0,
         0,
         false},
        {"no simple duration", {"1s"}, 5000, M::kValue, 0, 0, false},
        {"repeat indefinite far out",
         {nullptr, "2s", nullptr, "indefinite"},
         1000250,
         M::kValue,
         4096,
         0,
         false},
    };
    for (const Case &c : cases) {
        ParsedTiming t(c.a);
        t.timing.update(ms(c.time), false);
        TimingSample s = t.timing.sampleAt(ms(c.time));
        EXPECT_EQ(s.mode, c.mode) << c.name;
        if (c.mode != M::kValue) continue;
        EXPECT_NEAR(s.fraction, c.fraction, 1) << c.name;
        EXPECT_EQ(s.iteration, c.iteration) << c.name;
        EXPECT_EQ(s.frozen, c.frozen) << c.name;
    }
}

TEST(Sampling, LatestEndOverIntervals) {
    bool indefinite = false;
    ParsedTiming list({"0s;5s", "1s"});
    EXPECT_EQ(list.timing.latestEnd(indefinite), ms(6000));
    EXPECT_FALSE(indefinite);
    ParsedTiming forever({nullptr, "1s", nullptr, "indefinite"});
    forever.timing.latestEnd(indefinite);
    EXPECT_TRUE(indefinite);
}

}  // namespace
}  // namespace tessel
