// The document's timing as one graph: intervals made and made again as
// instances arrive from other animations, events, access keys and
// hyperlinks, under each restart value; loops of references that run for
// hours in constant memory; the document's end; finding animations by id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "anim/animations.h"
#include "anim/events.h"
#include "anim/time_graph.h"
#include "model/element.h"
#include "model/engine.h"

#include "animated_tree.h"

namespace tessel {
namespace {

constexpr Fixed F(int32_t v) { return v * kFixedOne; }

// x of the rectangle, in whole units rounded.
int32_t xOf(const AnimatedTree &doc, const char *id) {
    return (doc.rect(id)->x.value + kFixedHalf) >> 15;
}

TimedAnimation *animation(const AnimatedTree &doc, const char *id) {
    return findTimedAnimation(doc.engine, id);
}

// One rectangle "r" whose x runs 0 to 100 over each simple duration.
std::string moving(const std::string &attributes) {
    return "<rect id='r' x='0' width='5' height='5'><animate id='a' attributeName='x' "
           "from='0' to='100' " +
           attributes + "/></rect><rect id='button' x='0' width='5' height='5'/>";
}

struct Probe {
    int64_t time;  // ms
    int32_t x;
};

TEST(TimeGraph, ReferencesMakeAndMoveIntervals) {
    struct Case {
        const char *name;
        std::string body;
        std::vector<Probe> probes;
    } cases[] = {
        {"a negative offset begins before its source",
         "<rect><animate id='s' attributeName='y' to='9' begin='3s' dur='1s'/></rect>" +
             moving("begin='s.begin-1s' dur='2s'"),
         {{1900, 0}, {2500, 25}, {3500, 75}, {4100, 0}}},
        {"repeat(n) begins at that repetition",
         "<rect><animate id='s' attributeName='y' to='9' begin='1s' dur='1s' "
         "repeatCount='3'/></rect>" +
             moving("begin='s.repeat(2)' dur='1s'"),
         {{2900, 0}, {3500, 50}, {4200, 0}}},
        {"a repetition that never comes begins nothing",
         "<rect><animate id='s' attributeName='y' to='9' dur='1s' repeatCount='2'/></rect>" +
             moving("begin='s.repeat(2)' dur='1s'"),
         {{2500, 0}, {3500, 0}}},
        {"an end taken from a source that ends late",
         "<rect><animate id='s' attributeName='y' to='9' begin='0s' dur='1s' "
         "min='3s'/></rect>" +
             moving("begin='0s' dur='10s' end='s.end' fill='freeze'"),
         {{2000, 20}, {3500, 30}}},
        {"a source restarted by a later begin moves what depends on its end",
         "<rect><animate id='s' attributeName='y' to='9' begin='0s;1s' dur='2s'/></rect>" +
             moving("begin='s.end' dur='1s'"),
         {{2500, 0}, {3500, 50}}},
        // s restarts whenever a begins, a half a second after s begins:
        // each restarts the other, one link every half second.
        {"a cycle of begins advances one link at a time",
         "<rect><animate id='s' attributeName='y' to='9' begin='0s;a.begin' dur='1s'/></rect>" +
             moving("begin='s.begin+0.5s' dur='1s'"),
         {{250, 0}, {750, 25}, {1000, 0}, {1400, 40}, {3200, 20}}},
        {"begins that name each other and nothing else never begin",
         "<rect><animate id='s' attributeName='y' to='9' begin='a.begin' dur='1s'/></rect>" +
             moving("begin='s.begin' dur='1s'"),
         {{0, 0}, {500, 0}}},
        // The events an animation raises come when it plays, not before:
        // with the offset before them, the interval begins in the past.
        {"beginEvent comes when the source begins",
         "<rect><animate id='s' attributeName='y' to='9' begin='3s' dur='1s'/></rect>" +
             moving("begin='s.beginEvent-1s' dur='2s'"),
         {{2500, 0}, {3000, 50}, {3500, 75}}},
        {"endEvent",
         "<rect><animate id='s' attributeName='y' to='9' dur='1s'/></rect>" +
             moving("begin='s.endEvent' dur='1s'"),
         {{500, 0}, {1500, 50}}},
        {"repeatEvent at each repetition",
         "<rect><animate id='s' attributeName='y' to='9' dur='1s' repeatCount='3'/></rect>" +
             moving("begin='s.repeatEvent' dur='0.5s'"),
         {{500, 0}, {1250, 50}, {1750, 0}, {2250, 50}, {3250, 0}}},
        {"a reference to nothing begins nothing",
         moving("begin='nothing.end' dur='1s'"),
         {{0, 0}, {500, 0}}},
    };
    for (const Case &c : cases) {
        AnimatedTree doc(c.body);
        ASSERT_NE(doc.root, nullptr) << c.name;
        for (const Probe &p : c.probes) {
            doc.at(p.time);
            EXPECT_EQ(xOf(doc, "r"), p.x) << c.name << " at " << p.time << " ms";
        }
    }
}

TEST(TimeGraph, MutualBeginsRunForHoursInConstantMemory) {
    // a at 0 s and whenever b ends, b whenever a ends: one second each.
    AnimatedTree doc(
        "<rect id='r' x='0'><animate id='a' attributeName='x' from='0' to='100' begin='0;b.end' "
        "dur='1s'/></rect>"
        "<rect id='q' x='0'><animate id='b' attributeName='x' from='0' to='100' begin='a.end' "
        "dur='1s'/></rect>"
        // Fed by the loop though they have nothing more to begin: ended
        // for good, and begun once under restart="never".
        "<rect><animate id='c' attributeName='x' to='9' end='a.end'/>"
        "<animate id='d' attributeName='y' to='9' begin='a.begin' dur='0.5s' restart='never'/>"
        "<animate id='e' attributeName='width' to='9' begin='x.click' end='b.end' dur='1s'/>"
        "</rect>");
    TimedAnimation *a = animation(doc, "a");
    TimedAnimation *b = animation(doc, "b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<TimedAnimation *> all = {a, b, animation(doc, "c"), animation(doc, "d"),
                                         animation(doc, "e")};
    for (TimedAnimation *t : all) ASSERT_NE(t, nullptr);
    int32_t most = 0;
    // Ten hours at one frame a second (each frame half way into a second).
    for (int64_t s = 0; s < 36000; ++s) {
        doc.at(s * 1000 + 500);
        const bool aRuns = s % 2 == 0;
        if (xOf(doc, aRuns ? "r" : "q") != 50 || xOf(doc, aRuns ? "q" : "r") != 0) {
            ADD_FAILURE() << "at " << s << ".5 s: " << xOf(doc, "r") << ", " << xOf(doc, "q");
            break;
        }
        for (TimedAnimation *t : all) {
            int32_t n = t->timing.begins.count() + t->timing.ends.count();
            if (n > most) most = n;
        }
    }
    EXPECT_LE(most, 3);
    // Straight to a time hours on, and back: the same pictures.
    for (int64_t t :
         {int64_t(15 * 3600 * 1000 + 1250), int64_t(7 * 3600 * 1000 + 250), int64_t(250)}) {
        doc.at(t);
        const bool aRuns = (t / 1000) % 2 == 0;
        EXPECT_EQ(xOf(doc, aRuns ? "r" : "q"), 25) << t;
        EXPECT_EQ(xOf(doc, aRuns ? "q" : "r"), 0) << t;
    }
    bool indefinite = false;
    doc.latestEnd(indefinite);
    EXPECT_TRUE(indefinite);
}

TEST(TimeGraph, TinyLoopsSeekedFarStayBounded) {
    // A millisecond loop seeked to the end of time would make millions of
    // intervals: each frame makes a bounded number and the later frames
    // catch up, so every sample returns with a value in the range.
    AnimatedTree doc(moving("begin='0;a.end' dur='0.001s'"));
    bool indefinite = false;
    doc.latestEnd(indefinite);
    EXPECT_TRUE(indefinite);
    for (int64_t t : {int64_t(60000000), int64_t(60000033), int64_t(1000)}) {
        doc.at(t);
        EXPECT_GE(xOf(doc, "r"), 0) << t;
        EXPECT_LE(xOf(doc, "r"), 100) << t;
    }
    TimedAnimation *a = animation(doc, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_LE(a->timing.begins.count() + a->timing.ends.count(), 3);
}

// A click at 1 s and one at 3 s during the 4 s interval it began; another
// at 7 s after that interval ended.
TEST(TimeGraph, EventsDuringAnIntervalUnderEachRestart) {
    struct Case {
        const char *restart;
        int32_t at4;  // x at 4 s
        int32_t at8;  // x at 8 s
    } cases[] = {
        {"always", 25, 25},         // restarted at 3 s, and at 7 s
        {"whenNotActive", 75, 25},  // the click at 3 s ignored, the one at 7 s begins anew
        {"never", 75, 0},           // one interval only
    };
    for (const Case &c : cases) {
        AnimatedTree doc(
            moving(std::string("begin='button.click' dur='4s' restart='") + c.restart + "'"));
        Element *button = doc.find("button");
        doc.at(0);
        EXPECT_EQ(deliverEvent(doc.engine, button, 4, ms(1000)), 1);
        doc.at(2000);
        EXPECT_EQ(xOf(doc, "r"), 25) << c.restart;
        deliverEvent(doc.engine, button, 4, ms(3000));
        doc.at(4000);
        EXPECT_EQ(xOf(doc, "r"), c.at4) << c.restart;
        doc.at(6500);
        deliverEvent(doc.engine, button, 4, ms(7000));
        doc.at(8000);
        EXPECT_EQ(xOf(doc, "r"), c.at8) << c.restart;
    }
}

TEST(TimeGraph, EventValuesWithOffsetsAndEndLists) {
    struct Case {
        const char *name;
        const char *attributes;
        int64_t click;  // ms, -1: none
        std::vector<Probe> probes;
    } cases[] = {
        {"a positive offset",
         "begin='button.click+0.5s' dur='1s'",
         1000,
         {{1400, 0}, {2000, 50}, {2600, 0}}},
        // Begun in the past: at the click it is already half a second in.
        {"a negative offset",
         "begin='button.click-0.5s' dur='1s'",
         1000,
         {{1000, 50}, {1250, 75}, {1600, 0}}},
        {"an end list with an earlier event",
         "dur='10s' end='button.click; 5s' fill='freeze'",
         2000,
         {{1000, 10}, {3000, 20}, {6000, 20}}},
        {"the end list without the event",
         "dur='10s' end='button.click; 5s' fill='freeze'",
         -1,
         {{3000, 30}, {6000, 50}}},
        {"an end event and an offset",
         "dur='10s' end='button.click+1s'",
         2000,
         {{2500, 25}, {3100, 0}}},
        {"an event on the target itself", "begin='click' dur='1s'", -1, {{500, 0}}},
    };
    for (const Case &c : cases) {
        AnimatedTree doc(moving(c.attributes));
        doc.at(0);
        bool clicked = c.click < 0;
        for (const Probe &p : c.probes) {
            if (!clicked && p.time >= c.click) {
                doc.at(c.click);
                EXPECT_EQ(deliverEvent(doc.engine, doc.find("button"), 4, ms(c.click)), 1)
                    << c.name;
                clicked = true;
            }
            doc.at(p.time);
            EXPECT_EQ(xOf(doc, "r"), p.x) << c.name << " at " << p.time << " ms";
        }
    }
}

TEST(TimeGraph, EventSourcesAndAnimationsGoingAwayEitherWayFirst) {
    // Both outlive the loading only when their conditions pass: a dropped
    // animation leaves no binding behind on its source, a dropped source
    // takes its bindings with it, whichever is destroyed first.
    const char *bodies[] = {
        "<rect id='b' width='5' height='5'/><g systemLanguage='xx-none'><rect>"
        "<animate attributeName='x' to='9' begin='b.click' dur='1s'/></rect></g>",
        "<g systemLanguage='xx-none'><rect><animate attributeName='x' to='9' begin='b.click' "
        "dur='1s'/></rect><rect id='b' width='5' height='5'/></g><rect id='b' width='5' "
        "height='5'/>",
        "<g systemLanguage='xx-none'><rect id='b' width='5' height='5'/><rect>"
        "<animate attributeName='x' to='9' begin='b.click' dur='1s'/></rect></g>",
    };
    for (const char *body : bodies) {
        AnimatedTree doc(body);
        ASSERT_NE(doc.root, nullptr) << body;
        doc.at(0);
        if (Element *b = doc.find("b")) {
            EXPECT_EQ(deliverEvent(doc.engine, b, 4, ms(100)), 0) << body;
            b->handleEvent(4);
        }
        doc.at(200);
    }
}

TEST(TimeGraph, AccessKeysHyperlinksAndGoingBack) {
    AnimatedTree doc(moving("begin='accessKey(k)+1s; indefinite' dur='2s'"));
    doc.at(0);
    EXPECT_EQ(deliverAccessKey(doc.engine, 'x', ms(500)), 0);
    EXPECT_EQ(deliverAccessKey(doc.engine, 'k', ms(500)), 1);
    doc.at(2500);
    EXPECT_EQ(xOf(doc, "r"), 50);
    // A hyperlink begins it at once (restart always: anew).
    EXPECT_TRUE(beginAnimation(doc.engine, "a", ms(3000)));
    doc.at(3500);
    EXPECT_EQ(xOf(doc, "r"), 25);
    // Back to 1 s: the key (at 0.5 s) had been typed, the link not yet
    // followed; forward again, only the key's interval comes.
    doc.at(1000);
    doc.at(2000);
    EXPECT_EQ(xOf(doc, "r"), 25);
    doc.at(3500);
    EXPECT_EQ(xOf(doc, "r"), 0);
    // Back to the start: the key is forgotten too.
    doc.at(0);
    doc.at(2000);
    EXPECT_EQ(xOf(doc, "r"), 0);
}

TEST(TimeGraph, DocumentEnd) {
    struct Case {
        const char *name;
        std::string body;
        int64_t end;  // ms; -1 indefinite
    } cases[] = {
        {"a chain",
         "<rect><animate id='p' attributeName='x' to='9' dur='1s'/></rect>" +
             moving("begin='p.end+2s' dur='1s' repeatCount='2'"),
         5000},
        {"a chain through a min extension",
         "<rect><animate id='p' attributeName='x' to='9' dur='1s' min='3s'/></rect>" +
             moving("begin='p.end' dur='1s'"),
         4000},
        {"waiting for an event", moving("begin='0s; button.click' dur='1s'"), -1},
        {"waiting for a key", moving("begin='accessKey(q)' dur='1s'"), -1},
        {"an end event only cuts", moving("dur='2s' end='button.click'"), 2000},
        {"a loop", moving("begin='0s; a.end+1s' dur='1s'"), -1},
        {"a hyperlink target without a link", moving("begin='indefinite' dur='1s'"), 0},
        {"a cycle that ends",
         "<rect><animate id='p' attributeName='x' to='9' begin='0s;a.end' dur='1s' "
         "restart='never'/></rect>" +
             moving("begin='p.end' dur='1s' restart='never'"),
         2000},
    };
    for (const Case &c : cases) {
        AnimatedTree doc(c.body);
        ASSERT_NE(doc.root, nullptr) << c.name;
        bool indefinite = false;
        Fixed end = doc.latestEnd(indefinite);
        EXPECT_EQ(indefinite, c.end < 0) << c.name;
        if (c.end >= 0) {
            EXPECT_EQ(end, ms(c.end)) << c.name;
        }
        // The dry run leaves nothing behind: the document plays from its start.
        doc.at(0);
    }
}

TEST(TimeGraph, FindsAnimationsAsTheTreeWalkDoes) {
    struct Case {
        const char *name;
        const char *body;
        const char *id;
        AttributeId attribute;  // of the animation found; 0: none
    } cases[] = {
        {"one animation", "<rect><animate id='a' attributeName='x' to='1' dur='1s'/></rect>", "a",
         kAttrX},
        {"an id is no prefix", "<rect><animate id='ab' attributeName='x' to='1' dur='1s'/></rect>",
         "a", 0},
        {"a longer search finds nothing",
         "<rect><animate id='a' attributeName='x' to='1' dur='1s'/></rect>", "ab", 0},
        // The walk stops at the first holder of a matching id, then wants it
        // exactly.
        {"an id ending in a blank shadows the exact one later",
         "<rect><animate id='a x' attributeName='x' to='1' dur='1s'/></rect>"
         "<rect><animate id='a' attributeName='y' to='1' dur='1s'/></rect>",
         "a", 0},
        {"the exact one first",
         "<rect><animate id='a' attributeName='y' to='1' dur='1s'/></rect>"
         "<rect><animate id='a x' attributeName='x' to='1' dur='1s'/></rect>",
         "a", kAttrY},
        {"of two of one id, the first in the tree",
         "<rect id='t'/><rect><animate id='a' attributeName='y' to='1' dur='1s'/></rect>"
         "<animate id='a' xlink:href='#t' attributeName='x' to='1' dur='1s'/>",
         "a", kAttrX},
        {"an element of the id before it",
         "<rect id='a'/>"
         "<rect><animate id='a' attributeName='y' to='1' "
         "dur='1s'/></rect>",
         "a", 0},
    };
    for (const Case &c : cases) {
        AnimatedTree doc(c.body);
        ASSERT_NE(doc.root, nullptr) << c.name;
        TimedAnimation *a = animation(doc, c.id);
        if (!c.attribute) {
            EXPECT_EQ(a, nullptr) << c.name;
        } else {
            ASSERT_NE(a, nullptr) << c.name;
            EXPECT_EQ(a->attribute, c.attribute) << c.name;
        }
    }
}

}  // namespace
}  // namespace tessel
