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
        timing.setBegin(a.begin ? a.begin : "0");
        if (a.dur) timing.setDur(a.dur);
        if (a.end) timing.setEnd(a.end);
        if (a.repeatCount) timing.setRepeatCount(a.repeatCount);
        if (a.repeatDur) timing.setRepeatDur(a.repeatDur);
        if (a.min) timing.setMin(a.min);
        if (a.max) timing.setMax(a.max);
        if (a.fill) timing.setFill(a.fill);
        if (a.accumulate) timing.setAccumulate(a.accumulate);
    }
    // Every interval from the start, made one transition after another (at
    // most `most`; one that never ends is the last).
    std::vector<Interval> intervals(size_t most = 16) {
        std::vector<Interval> out;
        timing.resetRun();
        timing.reevaluate(kBeforeTime);
        while (out.size() < most) {
            Fixed at = timing.nextTransition();
            if (at == kIndefinite) {
                if (timing.hasCurrent()) out.push_back(timing.current());
                break;
            }
            if (timing.step(at) & kIntervalEnded) out.push_back(timing.previous());
        }
        return out;
    }
    Timing timing;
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
    auto iv = t.intervals();
    ASSERT_EQ(iv.size(), 1u);
    EXPECT_EQ(iv[0].end, kIndefinite);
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
        auto iv = t.intervals();
        ASSERT_EQ(iv.size(), 1u) << c.name;
        EXPECT_EQ(iv[0].end, c.end) << c.name;
    }
}

TEST(Intervals, BeginListsEndListsAndRestart) {
    using Spans = std::vector<std::pair<int64_t, int64_t>>;  // ms; -1: indefinite
    struct Case {
        const char *name;
        TimingAttrs a;
        const char *restart;
        Spans intervals;
    } cases[] = {
        // Sorted 0, 1, 3; the begin at 1 s falls inside the first interval
        // and restarts it there (SMIL's default restart).
        {"begin list", {"0s; 3s ;1s", "1500ms"}, nullptr, {{0, 1000}, {1000, 2500}, {3000, 4500}}},
        // An end list bounds each interval by the first end after its begin.
        {"end list", {"0s;4s", "3s", "1s;5s"}, nullptr, {{0, 1000}, {4000, 5000}}},
        {"every end before the begin", {"2s", "3s", "1s"}, nullptr, {}},
        {"no end after the last begin", {"0s;2s", "1s", "0.5s"}, nullptr, {{0, 500}}},
        {"negative begin", {"-1s", "2s"}, nullptr, {{-1000, 1000}}},
        {"zero length intervals do not loop", {"0s;0s;1s", "0s"}, nullptr, {{0, 0}, {1000, 1000}}},
        // Begins at 0, 1 and 2.5 s with a 2 s duration: the one at 1 s falls
        // inside the first interval, the one at 2.5 s after it.
        {"restart always",
         {"0s; 1s; 2.5s", "2s"},
         "always",
         {{0, 1000}, {1000, 2500}, {2500, 4500}}},
        {"restart unknown",
         {"0s; 1s; 2.5s", "2s"},
         "bogus",
         {{0, 1000}, {1000, 2500}, {2500, 4500}}},
        {"restart whenNotActive",
         {"0s; 1s; 2.5s", "2s"},
         "whenNotActive",
         {{0, 2000}, {2500, 4500}}},
        {"restart never", {"0s; 1s; 2.5s", "2s"}, "never", {{0, 2000}}},
        {"end indefinite keeps it open",
         {"0s;5s", nullptr, "indefinite"},
         "whenNotActive",
         {{0, -1}}},
    };
    for (const Case &c : cases) {
        ParsedTiming t(c.a);
        if (c.restart) t.timing.setRestart(c.restart);
        auto iv = t.intervals();
        ASSERT_EQ(iv.size(), c.intervals.size()) << c.name;
        for (size_t i = 0; i < iv.size(); ++i) {
            EXPECT_EQ(iv[i].begin, ms(c.intervals[i].first)) << c.name << " #" << i;
            const int64_t end = c.intervals[i].second;
            EXPECT_EQ(iv[i].end, end < 0 ? kIndefinite : ms(end)) << c.name << " #" << i;
        }
    }
}

TEST(Intervals, InstancesArrivingLaterAndPruning) {
    // A begin instance arriving for an interval that has not begun replaces
    // it when earlier; an end instance bounds the interval in force; what no
    // interval can use any more is dropped.
    ParsedTiming t({"5s", "10s", "indefinite"});
    t.timing.runTo(ms(1000));
    ASSERT_TRUE(t.timing.hasCurrent());
    EXPECT_EQ(t.timing.current().begin, ms(5000));
    t.timing.addEventInstance(false, ms(2000), -1);
    t.timing.reevaluate(ms(1000));
    EXPECT_EQ(t.timing.current().begin, ms(2000));
    t.timing.runTo(ms(3000));
    EXPECT_EQ(t.timing.state, kTimingActive);
    // Under restart="always" the begin at 5 s cuts the interval there.
    EXPECT_EQ(t.timing.current().end, ms(5000));
    t.timing.addEventInstance(true, ms(4000), -1);
    t.timing.reevaluate(ms(3000));
    EXPECT_EQ(t.timing.current().end, ms(4000));
    // An end in the past ends it now, not before.
    t.timing.addEventInstance(true, ms(2500), -1);
    t.timing.reevaluate(ms(3500));
    EXPECT_EQ(t.timing.current().end, ms(3500));
    t.timing.runTo(ms(20000));
    EXPECT_LE(t.timing.begins.count() + t.timing.ends.count(), 1);
}

TEST(StateMachine, FollowsTheDocumentTimeBothWays) {
    ParsedTiming t({"1s", "2s"});
    Timing &timing = t.timing;
    struct Step {
        int64_t time;
        uint8_t state;
        int32_t remaining;  // end - time while an interval is coming or running
    } steps[] = {
        {0, kTimingWaiting, ms(3000)},
        {500, kTimingWaiting, ms(3000) - ms(500)},
        {1000, kTimingActive, ms(3000) - ms(1000)},
        {2999, kTimingActive, ms(3000) - ms(2999)},
        {3000, kTimingEnded, 0},
        {4000, kTimingEnded, 0},
        // The timeline restarts: active and waiting again.
        {2000, kTimingActive, ms(1000)},
        {0, kTimingWaiting, ms(3000)},
    };
    for (const Step &s : steps) {
        timing.runTo(ms(s.time));
        EXPECT_EQ(timing.state, s.state) << s.time;
        EXPECT_EQ(timing.remaining(ms(s.time)), s.remaining) << s.time;
    }
}

TEST(References, ValuesParseIntoReferences) {
    struct Case {
        const char *text;
        uint8_t kind;
        const char *id;  // null: none
        int32_t code;
        Fixed offset;
    } cases[] = {
        {"a.end", kRefEnd, "a", 0, 0},
        {"b.begin+0.5s", kRefBegin, "b", 0, ms(500)},
        {"long-id.end - 250ms", kRefEnd, "long-id", 0, -ms(250)},
        {"c.begin +1min", kRefBegin, "c", 0, ms(60000)},
        {"c.repeat(2)", kRefRepeat, "c", 2, 0},
        {"c.repeat(12)-1s", kRefRepeat, "c", 12, -ms(1000)},
        {"x.mouseover", kRefEvent, "x", 7, 0},
        {"focusin", kRefEvent, nullptr, 1, 0},
        {"click+1s", kRefEvent, nullptr, 4, ms(1000)},
        {"b.click - 0.5s", kRefEvent, "b", 4, -ms(500)},
        {"accessKey(a)", kRefAccessKey, nullptr, 'a', 0},
        {"s.beginEvent", kRefBeginEvent, "s", 0, 0},
        {"s.endEvent-1s", kRefEndEvent, "s", 0, -ms(1000)},
        {"s.repeatEvent +2s", kRefRepeatEvent, "s", 0, ms(2000)},
        {"accessKey(\xc3\xa9)+2s", kRefAccessKey, nullptr, 0xe9, ms(2000)},
    };
    for (const Case &c : cases) {
        ParsedTiming t({c.text, "1s"});
        ASSERT_EQ(t.timing.refCount(), 1) << c.text;
        const TimeRef &r = t.timing.ref(0);
        EXPECT_EQ(r.kind, c.kind) << c.text;
        if (c.id)
            EXPECT_STREQ(r.id, c.id) << c.text;
        else
            EXPECT_EQ(r.id, nullptr) << c.text;
        EXPECT_EQ(r.code, c.code) << c.text;
        EXPECT_EQ(r.offset, c.offset) << c.text;
        EXPECT_EQ(r.forEnd, 0) << c.text;
        // Nothing begins it until the reference gives an instance.
        t.timing.runTo(0);
        EXPECT_FALSE(t.timing.hasCurrent()) << c.text;
        EXPECT_EQ(t.timing.state, kTimingWaiting) << c.text;
    }
    // Not references: nothing, and no instance.
    for (const char *text :
         {"a.end+", "a.endx", ".end", "a.end+-1s", "a.bogus", "begin", "end", "repeat(2)",
          "a.repeat()", "a.repeat(x)", "accessKey()", "accessKey(ab)", "beginEvent", "indefinite",
          "wallclock(2027-01-01T00:00)"}) {
        ParsedTiming t({text, "1s"});
        EXPECT_EQ(t.timing.refCount(), 0) << text;
        t.timing.runTo(0);
        EXPECT_FALSE(t.timing.hasCurrent()) << text;
    }
    // End values open the end: an interval is unbounded until they give one.
    ParsedTiming open({"0s", nullptr, "x.click; 9s"});
    EXPECT_TRUE(open.timing.endOpen);
    EXPECT_EQ(open.timing.ref(0).forEnd, 1);
    auto iv = open.intervals();
    ASSERT_EQ(iv.size(), 1u);
    EXPECT_EQ(iv[0].end, ms(9000));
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
        t.timing.runTo(ms(c.time));
        TimingSample s = t.timing.sampleAt(ms(c.time));
        EXPECT_EQ(s.mode, c.mode) << c.name;
        if (c.mode != M::kValue) continue;
        EXPECT_NEAR(s.fraction, c.fraction, 1) << c.name;
        EXPECT_EQ(s.iteration, c.iteration) << c.name;
        EXPECT_EQ(s.frozen, c.frozen) << c.name;
    }
}

}  // namespace
}  // namespace tessel
