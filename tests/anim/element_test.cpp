// Animation elements in a built tree: targets, the sample-then-apply order
// of each frame, fill, set, the sandwich of additive animations, and the
// latest end the document's duration comes from, at exact document times.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "anim/animations.h"
#include "anim/events.h"
#include "model/attributes.h"
#include "model/element.h"
#include "model/engine.h"
#include "model/gradient.h"
#include "model/shape.h"
#include "model/text.h"
#include "model/tree.h"
#include "xml/xml.h"

#include "animated_tree.h"

namespace tessel {
namespace {

// Checks animated values by building small SVG documents with AnimatedTree and reading the
// elements' fields afterwards. The frame tests call at for a document time, then compare
// positions, colours, points or glyphs with values worked out from the markup. Several of them
// also step backwards, so a frame has to follow from its time and not from the frames before it.
// The event tests depend on order instead: an event is delivered first, and a later frame shows
// the begin or end it caused. F turns whole user units into Fixed.
constexpr Fixed F(int32_t v) { return v * kFixedOne; }


struct Frame {
    int64_t time;  // ms
    int32_t x;     // the rect's x at that time
};

// Samples the rect with id r at the given times, in list order, on one and the same tree. The
// tolerance covers the truncated times: at 100 units per second, a time short by less than 1/32768
// s moves x by less than 100 raw steps of 1/32768 unit, under the 128 allowed. A failed ASSERT
// returns from this helper alone, so the caller's next expectFrames still runs.
void expectFrames(const char *name, const std::string &body, std::initializer_list<Frame> frames) {
    AnimatedTree doc(body);
    ASSERT_NE(doc.root, nullptr) << name;
    RectElement *r = doc.rect("r");
    ASSERT_NE(r, nullptr) << name;
    for (const Frame &f : frames) {
        doc.at(f.time);
        // Millisecond times are truncated to 1/32768 s.
        EXPECT_NEAR(r->x.value, F(f.x), 128) << name << " at " << f.time << " ms";
    }
}

TEST(AnimateFrames, TimingAndFillAtExactTimes) {
    // x covers 160 units in 2 s, so 1500 ms gives 20 + 160 * 0.75 = 140. The end value stays from
    // 2000 ms on.
    expectFrames("freeze",
                 "<rect id='r' x='5'><animate attributeName='x' from='20' to='180' "
                 "dur='2s' fill='freeze'/></rect>",
                 {{0, 20}, {1000, 100}, {1500, 140}, {2000, 180}, {5000, 180}});
    // The active interval excludes its end: at exactly 2000 ms x is already the base 5, not 180.
    expectFrames("remove restores the base",
                 "<rect id='r' x='5'><animate attributeName='x' "
                 "from='20' to='180' dur='2s'/></rect>",
                 {{500, 60}, {2000, 5}, {3000, 5}});
    // The begin is inclusive: 999 ms still shows the base, 1000 ms the from value. The end moves
    // with the begin, to 3000 ms.
    expectFrames("begin offset",
                 "<rect id='r' x='5'><animate attributeName='x' from='20' "
                 "to='180' begin='1s' dur='2s'/></rect>",
                 {{0, 5}, {999, 5}, {1000, 20}, {2000, 100}, {3000, 5}});
    // The active duration is 1.5 * 2 s = 3 s, so the freeze holds a value from the middle of the
    // second repetition: 20 + 160 * 0.5 = 100, not the to value.
    expectFrames("partial repeat frozen at the active end",
                 "<rect id='r' x='5'><animate attributeName='x' from='20' to='180' dur='2s' "
                 "repeatCount='1.5' fill='freeze'/></rect>",
                 {{2500, 60}, {3000, 100}, {4000, 100}});
    // Each finished repetition adds the last value, 10. At 1500 ms that is 10 + 5 = 15, and the
    // freeze after two repetitions holds 20.
    expectFrames("accumulate frozen",
                 "<rect id='r'><animate attributeName='x' values='0;5;10' "
                 "dur='1s' repeatCount='2' accumulate='sum' fill='freeze'/>"
                 "</rect>",
                 {{500, 5}, {1500, 15}, {2500, 20}});
    expectFrames("max indefinite keeps the animation",
                 "<rect id='r' x='5'><animate attributeName='x' from='0' to='100' dur='1s' "
                 "max='indefinite' fill='freeze'/></rect>",
                 {{500, 50}, {2000, 100}});
    // The animate is a sibling of the rect, so the href alone ties them together. Without a fill
    // attribute the base 5 returns after 1 s.
    expectFrames("href names the target from outside",
                 "<rect id='r' x='5'/><animate xlink:href='#r' attributeName='x' from='0' to='40' "
                 "dur='1s'/>",
                 {{500, 20}, {1500, 5}});
    // A to-animation starts from the base value: halfway from 40 to 200 is 120. Were the sum
    // honoured, the frozen value would be 240 instead of 200.
    expectFrames("to-animation with sum ignores the sum",
                 "<rect id='r' x='40'><animate attributeName='x' to='200' additive='sum' "
                 "dur='2s' fill='freeze'/></rect>",
                 {{1000, 120}, {3000, 200}});
    // The end cuts the interval but does not speed up the motion: after 1 s of 4 s x has reached
    // 25, and that is what freezes.
    expectFrames("end before dur",
                 "<rect id='r'><animate attributeName='x' from='0' to='100' "
                 "dur='4s' end='1s' fill='freeze'/></rect>",
                 {{400, 10}, {1000, 25}, {3000, 25}});
}

TEST(AnimateFrames, AdditiveSandwichOnTheBase) {
    // Two additive animations add up on the base in every frame, however
    // many frames came before.
    AnimatedTree doc(
        "<rect id='r' x='10'>"
        "<animate attributeName='x' from='0' to='100' dur='2s' additive='sum' "
        "fill='freeze'/>"
        "<animate attributeName='x' from='0' to='10' dur='1s' additive='sum' "
        "fill='freeze'/></rect>"
        "<rect id='o' opacity='0.1'>"
        "<animate attributeName='opacity' to='0.2' dur='1s' additive='sum' "
        "fill='freeze'/></rect>");
    RectElement *r = doc.rect("r");
    // The frames leading up to 1000 ms matter: if a frame added to the previous frame's result
    // instead of the base, x would be too large by now.
    for (int64_t t : {0, 250, 500, 750, 1000}) doc.at(t);
    // Base 10, plus half of the first animation's 100, plus the second one's full 10 at its end.
    EXPECT_NEAR(r->x.value, F(10 + 50 + 10), 4);
    doc.at(3000);
    // The same time is sampled twice on purpose; the repeated frame must not add the frozen 100
    // and 10 again.
    doc.at(3000);
    EXPECT_NEAR(r->x.value, F(10 + 100 + 10), 4);
    // A replacing animation later in the list overrides the ones before it.
    AnimatedTree replaced(
        "<rect id='r' x='10'>"
        "<animate attributeName='x' from='0' to='100' dur='2s' additive='sum'/>"
        "<animate attributeName='x' from='7' to='7' dur='2s'/></rect>");
    // The additive animation alone would give 10 + 50 = 60 here. The second one is not additive,
    // so it discards that sum and x is 7.
    replaced.at(1000);
    EXPECT_NEAR(replaced.rect("r")->x.value, F(7), 4);
}

TEST(SetFrames, WritesWhileActiveAndRestoresAfter) {
    AnimatedTree doc(
        "<rect id='r' fill='#ff0000' visibility='visible'>"
        "<set attributeName='fill' to='#008000' begin='1s' dur='2s'/>"
        "<set attributeName='visibility' to='hidden' begin='1s' dur='1s' "
        "fill='freeze'/></rect>");
    Element *r = doc.find("r");
    ASSERT_EQ(doc.animationCount("r"), 2);
    // The colour set ends at 3000 ms and gives the base red back, while the frozen visibility set
    // keeps 2 (hidden) after its end at 2000 ms. The last two steps go back in time: at 0 both
    // sets are inactive again, so even the frozen visibility returns to 1. The green of #008000 is
    // 128.
    struct Step {
        int64_t time;
        uint8_t green;
        uint8_t visibility;
    } steps[] = {{500, 0, 1},  {1000, 128, 2}, {2500, 128, 2}, {3000, 0, 2},
                 {4000, 0, 2}, {1500, 128, 2}, {0, 0, 1}};
    for (const Step &s : steps) {
        doc.at(s.time);
        EXPECT_EQ(r->properties.fill.color.green, s.green) << s.time;
        EXPECT_EQ(r->properties.fill.color.red, s.green ? 0 : 255) << s.time;
        EXPECT_EQ(r->properties.visibility, s.visibility) << s.time;
    }
}

TEST(SetFrames, TspansAnimateTheirPositionsAndPaints) {
    // A font of 10 units per glyph at font-size 20 (20 units per em).
    AnimatedTree doc(
        "<defs><font horiz-adv-x='10'><font-face font-family='T' units-per-em='20'/>"
        "<glyph unicode='a' d='M0 0h8v8h-8z'/></font></defs>"
        "<text id='t' x='10' y='30' font-family='T' font-size='20' fill='#000000'>a"
        "<tspan x='50' fill='#ff0000'>a<tspan>a</tspan>"
        "<set attributeName='x' to='100' begin='1s' dur='1s'/>"
        "<animate attributeName='fill' from='#0000ff' to='#0000ff' begin='1s' dur='2s'/>"
        "</tspan>a</text>");
    TextElement *t = static_cast<TextElement *>(doc.find("t"));
    ASSERT_NE(t, nullptr);
    // The text, the outer tspan and the tspan nested in it make the three spans; spans[1] is the
    // outer one, which holds both animations, and spans[2] the nested one.
    ASSERT_EQ(t->spanCount, 3);
    ASSERT_NE(t->spans[1].element->animations, nullptr);
    // The x set runs from 1 s to 2 s and the fill animation from 1 s to 3 s, so 2500 ms shows the
    // base x 50 with the animated blue. The step to 1200 ms comes after both have ended and must
    // bring both back.
    struct Step {
        int64_t time;
        double x1;     // the tspan's first glyph, then what follows it
        uint8_t blue;  // the tspan's fill, handed down to its own tspan
    } steps[] = {{500, 50, 0}, {1500, 100, 255}, {2500, 50, 255}, {3500, 50, 0}, {1200, 100, 255}};
    for (const Step &s : steps) {
        SCOPED_TRACE(s.time);
        doc.at(s.time);
        ASSERT_EQ(t->glyphCount, 4);
        EXPECT_NEAR(t->glyphs[1].x / 32768.0, s.x1, 0.01);
        // Each glyph advances 10 units. The outer and the nested tspan's glyphs stand between x1
        // and the trailing one, so the text after the tspan moves along at x1 + 20.
        EXPECT_NEAR(t->glyphs[3].x / 32768.0, s.x1 + 20, 0.01);
        EXPECT_EQ(t->spans[1].element->properties.fill.color.blue, s.blue);
        // The nested tspan has no fill of its own, so the animated colour has to reach it by
        // inheritance in every frame, and so does the base red once the animation is over.
        EXPECT_EQ(t->spans[2].element->properties.fill.color.blue, s.blue);
        EXPECT_EQ(t->spans[2].element->properties.fill.color.red, s.blue ? 0 : 255);
    }
}

TEST(ElementParsing, DroppedAndKeptAnimations) {
    // kept is the number of animations that end up in the list of the rect r. The one with begin
    // -2s and dur 1s is over at -1s and is dropped, whereas the click one is kept because an event
    // can still begin it. A missing href target does not fall back to the parent rect.
    struct Case {
        const char *name;
        const char *animation;
        int kept;
    } cases[] = {
        {"animatable attribute", "<animate attributeName='x' to='5' dur='1s'/>", 1},
        {"attributeName of a timing attribute", "<animate attributeName='begin' to='5' dur='1s'/>",
         0},
        {"unregistered attributeName", "<animate attributeName='nonsense' to='5' dur='1s'/>", 0},
        {"set without to", "<set attributeName='x' dur='1s'/>", 0},
        {"neither to, by nor values", "<animate attributeName='x' from='1' dur='1s'/>", 0},
        {"ends before the document starts",
         "<animate attributeName='x' to='5' begin='-2s' "
         "dur='1s'/>",
         0},
        {"href naming nothing animates nothing",
         "<animate xlink:href='#missing' "
         "attributeName='x' to='5' dur='1s'/>",
         0},
        {"transform animation times without values yet",
         "<animateTransform attributeName='foo' type='rotate' from='0' to='90' dur='1s'/>", 1},
        {"motion animation times without values yet",
         "<animateMotion path='M0,0 L10,10' dur='1s'/>", 1},
        {"click begin", "<animate attributeName='x' to='5' begin='click' dur='1s'/>", 1},
    };
    for (const Case &c : cases) {
        AnimatedTree doc(std::string("<rect id='r' x='1' width='10' height='10'>") + c.animation +
                         "</rect>");
        ASSERT_NE(doc.root, nullptr) << c.name;
        EXPECT_EQ(doc.animationCount("r"), c.kept) << c.name;
    }
}

TEST(ElementParsing, TargetsDefinedLaterAreAnimated) {
    // Animations naming elements after them, in a group, as a switch's
    // child and beside the target's own animations, which they keep their
    // document order among: the later replacing one wins.
    AnimatedTree doc(
        "<set xlink:href='#r' attributeName='x' to='5' dur='10s'/>"
        "<g><animate xlink:href='#s' attributeName='width' from='0' to='100' dur='2s'/></g>"
        "<switch><set xlink:href='#u' attributeName='y' to='3' dur='10s'/></switch>"
        "<rect id='r' x='1' width='10' height='10'>"
        "<set attributeName='x' to='7' dur='10s'/></rect>"
        "<rect id='s' width='10' height='10'/>"
        "<rect id='u' width='10' height='10'/>"
        "<set xlink:href='#missing' attributeName='x' to='9' dur='10s'/>"
        "<rect id='t' x='2' width='10' height='10'>"
        "<set xlink:href='#r' attributeName='x' to='8' begin='5s' dur='10s'/></rect>");
    ASSERT_NE(doc.root, nullptr);
    // The three are the set before the rect, the rect's own, and the one nested in t. The last is
    // listed under r and not under t, since its href outranks its place in the markup.
    EXPECT_EQ(doc.animationCount("r"), 3);
    EXPECT_EQ(doc.animationCount("s"), 1);
    EXPECT_EQ(doc.animationCount("u"), 1);
    EXPECT_EQ(doc.animationCount("t"), 0);
    doc.at(1000);
    // The sets to 5 and to 7 are both active here, and the one to 8 has not begun.
    EXPECT_NEAR(doc.rect("r")->x.value, F(7), 4);  // the rect's own set comes later
    EXPECT_NEAR(doc.rect("s")->width.value, F(50), 4);
    EXPECT_NEAR(doc.rect("u")->y.value, F(3), 4);
    EXPECT_NEAR(doc.rect("t")->x.value, F(2), 4);
    doc.at(6000);
    EXPECT_NEAR(doc.rect("r")->x.value, F(8), 4);  // the last in document order
}

TEST(ElementValues, PathsPointsColoursAndStops) {
    AnimatedTree doc(
        "<path id='p' d='M0,0 L1,0'><animate attributeName='d' "
        "values='M0,0 L10,0;M0,0 L10,0 L10,10 L0,10 Z' dur='2s' fill='freeze'/></path>"
        "<polyline id='l' points='0,0 1,1'><animate attributeName='points' "
        "values='0,0 10,10;0,0 20,20 30,0;0,0 40,40 60,0' dur='2s' fill='freeze'/></polyline>"
        "<linearGradient id='g'><stop id='s' offset='1' stop-color='#0000ff'>"
        "<animate attributeName='stop-color' from='#0000ff' to='#00ff00' dur='2s' "
        "fill='freeze'/></stop></linearGradient>"
        "<rect id='c' fill='#c80000'><animate attributeName='fill' by='#640000' dur='1s' "
        "fill='freeze'/></rect>");
    PathElement *p = static_cast<PathElement *>(doc.find("p"));
    PolyElement *l = static_cast<PolyElement *>(doc.find("l"));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(l, nullptr);
    // Past the 2 s duration, so the frozen last values show.
    doc.at(3000);
    ASSERT_EQ(p->path.pointCount, 4u);
    // M, three L and Z make five commands; Z adds no point, which leaves four points.
    ASSERT_EQ(p->path.commandCount, 5u);
    EXPECT_EQ(p->path.points[2].y, F(10));
    EXPECT_EQ(p->shapeBox.y1, F(10));  // the geometry follows the new data
    // The markup's own list and the first value have two points, so the list has to grow to three.
    ASSERT_EQ(l->list.count, 3);
    EXPECT_EQ(l->list.points[1].x, F(40));
    // Three values split the 2 s into two steps of 1 s. The time is halfway through the second
    // step, so the last point's x is (30 + 60) / 2 = 45.
    doc.at(1500);  // between the second and third values: point by point
    EXPECT_EQ(l->list.points[2].x, F(45));
    Element *s = doc.find("s");
    ASSERT_NE(s, nullptr);
    doc.at(1000);
    // Halfway from 0 to 255 is 127.5, and the fraction is dropped. Blue falls by the same path and
    // also gives 127.
    EXPECT_EQ(s->properties.stopColor.green, 127);
    EXPECT_EQ(s->properties.stopColor.blue, 127);
    doc.at(3000);
    EXPECT_EQ(s->properties.stopColor.green, 255);
    EXPECT_EQ(doc.find("c")->properties.fill.color.red, 255);  // 200 + 100, clamped
}

TEST(ElementValues, RelativeLengthsFollowTheViewport) {
    AnimatedTree doc(
        "<rect id='r' x='0' width='10' height='10'>"
        "<animate attributeName='x' from='10%' to='50%' dur='1s' fill='freeze'/>"
        "</rect>"
        "<rect id='h' y='0' width='10' height='10'>"
        "<animate attributeName='y' values='0;25%' dur='1s' fill='freeze'/></rect>");
    RectElement *r = doc.rect("r");
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->viewport, nullptr);
    // The expected values are derived from the viewport the element itself uses: x percentages
    // resolve against its width, y percentages against its height. The copies are taken before the
    // size is doubled below.
    Fixed width = r->viewport->viewportWidth, height = r->viewport->viewportHeight;
    ASSERT_GT(width, 0);
    doc.at(0);
    EXPECT_NEAR(r->x.value, width / 10, 256);  // percentages keep 15 fraction bits
    doc.at(2000);
    EXPECT_NEAR(r->x.value, width / 2, 256);
    EXPECT_NEAR(doc.rect("h")->y.value, height / 4, 256);
    // The viewport changes: the percentages resolve again.
    r->viewport->viewportWidth = width * 2;
    r->viewport->viewportHeight = height * 2;
    // The sizes were written straight into the fields, so the test has to announce the change to
    // each rect itself. The attribute arguments are 0 and null because no attribute changed.
    r->attributeChanged(0, nullptr, kChangedViewport, doc.engine);
    doc.rect("h")->attributeChanged(0, nullptr, kChangedViewport, doc.engine);
    // The time is the same as before, and the frozen 50% must still give a new result: half of the
    // doubled width is the old width.
    doc.at(2000);
    EXPECT_NEAR(r->x.value, width, 256);
    EXPECT_NEAR(doc.rect("h")->y.value, height / 2, 256);
}

TEST(SyncbaseFrames, ChainsCyclesAndEnds) {
    // b begins when a ends, c half a second after b ends; d is cut when a
    // ends; e and f start each other (a cycle, one interval after another).
    AnimatedTree doc(
        "<rect id='ra' x='0'><animate id='a' attributeName='x' from='0' to='100' dur='1s'/></rect>"
        "<rect id='rb' x='0'><animate id='b' attributeName='x' from='0' to='100' begin='a.end' "
        "dur='1s'/></rect>"
        "<rect id='rc' x='0'><animate attributeName='x' from='0' to='100' begin='b.end+0.5s' "
        "dur='1s' fill='freeze'/></rect>"
        "<rect id='rd' x='0'><animate attributeName='x' from='0' to='100' dur='10s' end='a.end' "
        "fill='freeze'/></rect>"
        "<rect id='re' x='0'><animate id='e' attributeName='x' from='0' to='100' begin='0;f.end' "
        "dur='1s'/></rect>"
        "<rect id='rf' x='0'><animate id='f' attributeName='x' from='0' to='100' begin='e.end' "
        "dur='1s'/></rect>");
    // The columns follow from these intervals: a 0 to 1 s, b 1 to 2 s, c 2.5 to 3.5 s and then
    // frozen. d runs at 10 units per second until a ends and freezes at 10. e and f take turns of
    // 1 s, e from the even seconds and f from the odd ones. At 3000 ms e has just ended and f has
    // just begun at its from value, so both read 0.
    struct Step {
        int64_t time;
        int32_t a, b, c, d, e, f;
    } steps[] = {
        {500, 50, 0, 0, 5, 50, 0},  {1500, 0, 50, 0, 10, 0, 50},  {2250, 0, 0, 0, 10, 25, 0},
        {3000, 0, 0, 50, 10, 0, 0}, {3500, 0, 0, 100, 10, 0, 50}, {8500, 0, 0, 100, 10, 50, 0},
    };
    const char *ids[] = {"ra", "rb", "rc", "rd", "re", "rf"};
    for (const Step &s : steps) {
        doc.at(s.time);
        const int32_t want[] = {s.a, s.b, s.c, s.d, s.e, s.f};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(doc.rect(ids[i])->x.value, F(want[i]), 128) << ids[i] << " at " << s.time;
    }
    // Hostile webs of references stay bounded: a long chain closed into a
    // cycle, every animation also naming many others.
    std::string web;
    // Animation i begins at 0, at the end of the one before it (a0 waits for a299, which closes
    // the ring), and 1 s after the begin of 39 others. For i = 5 those are a4.end and a36 to a74.
    for (int i = 0; i < 300; ++i) {
        std::string begin = "0;a" + std::to_string((i + 299) % 300) + ".end";
        for (int k = 1; k < 40; ++k)
            begin += ";a" + std::to_string((i * 7 + k) % 300) + ".begin+1s";
        web += "<rect><animate id='a" + std::to_string(i) + "' attributeName='x' to='9' begin='" +
               begin + "' dur='1s'/></rect>";
    }
    AnimatedTree tangled(web);
    ASSERT_NE(tangled.root, nullptr);
    // The order includes a jump back from 10 s to 3 s.
    for (int64_t t : {0, 500, 10000, 3000, 60000}) tangled.at(t);
    Element *holder = findElement(tangled.engine, "a5", kFindAnimation);
    ASSERT_NE(holder, nullptr);
    // More than one begin shows that the references started further intervals, besides the one
    // from the plain 0.
    EXPECT_GT(static_cast<TimedAnimation *>(holder->animations)->timing.beganCount(), 1u);
    bool tangledForever = false;
    // The result is not compared; what counts is that the search for the end comes back at all.
    tangled.latestEnd(tangledForever);

    // The duration counts the intervals the references make.
    AnimatedTree chain(
        "<rect><animate id='a' attributeName='x' to='9' dur='1s'/></rect>"
        "<rect><animate attributeName='x' to='9' begin='a.end+2s' dur='1s'/></rect>");
    bool indefinite = false;
    // a ends at 1 s, the second begins 2 s later at 3 s and lasts 1 s, which makes 4 s.
    EXPECT_EQ(chain.latestEnd(indefinite), ms(4000));
    EXPECT_FALSE(indefinite);
}

// Each body is measured without sampling a frame, so the end has to be known as soon as the tree
// is built. A set without dur has no end of its own, and reports indefinite. In the case of
// several, 2 s + 2 * 1 s = 4 s beats the other rect's 1 s.
TEST(Duration, LatestEndOfTheDocument) {
    struct Case {
        const char *name;
        const char *body;
        Fixed end;
        bool indefinite;
    } cases[] = {
        {"one dur", "<rect><animate attributeName='x' to='5' dur='2.5s'/></rect>", ms(2500), false},
        {"the latest of several",
         "<rect><animate attributeName='x' to='5' dur='1s'/></rect>"
         "<g><rect><animate attributeName='y' to='5' begin='2s' dur='1s' repeatCount='2'/></rect>"
         "</g>",
         ms(4000), false},
        {"a set without dur", "<rect><set attributeName='x' to='5'/></rect>", 0, true},
        {"repeat indefinite",
         "<rect><animate attributeName='x' to='5' dur='1s' "
         "repeatCount='indefinite'/></rect>",
         0, true},
        {"transforms count too",
         "<rect><animateTransform attributeName='transform' "
         "type='scale' from='1' to='2' dur='3s'/></rect>",
         ms(3000), false},
        {"nothing animated", "<rect/>", 0, false},
    };
    for (const Case &c : cases) {
        AnimatedTree doc(c.body);
        ASSERT_NE(doc.root, nullptr) << c.name;
        bool indefinite = false;
        Fixed end = doc.latestEnd(indefinite);
        EXPECT_EQ(indefinite, c.indefinite) << c.name;
        // With an indefinite animation the returned end is left out of the comparison; the 0 in
        // those cases is a filler.
        if (!c.indefinite) {
            EXPECT_EQ(end, c.end) << c.name;
        }
    }
}

TEST(EventBegins, RunTheWholeActiveDuration) {
    AnimatedTree doc(
        "<rect id='r' x='0'><animate attributeName='x' from='0' to='100' "
        "begin='click' dur='1s' repeatCount='3'/></rect>");
    Element *r = doc.find("r");
    // A begin of plain click names no source, so the binding sits on the animated rect itself. The
    // code 4 is the one handed to handleEvent below.
    ASSERT_NE(r->eventBindings, nullptr);
    EXPECT_EQ(r->eventBindings->eventCode, 4);
    EXPECT_EQ(doc.engine->hasEventTiming, 1);
    doc.at(1000);
    EXPECT_EQ(doc.rect("r")->x.value, 0);
    // handleEvent takes no time. The event waits for the next frame, so the begin is 2000 ms and
    // not the 1000 ms of the last frame.
    EXPECT_GT(r->handleEvent(4), 0);
    doc.at(2000);  // begins at this frame
    // 2.5 s after the begin, halfway through the third repetition, so x is 50. The active duration
    // is 3 * 1 s and ends at 5000 ms.
    doc.at(4500);  // still in its third repetition
    EXPECT_NEAR(doc.rect("r")->x.value, F(50), 4);
    doc.at(5000);
    EXPECT_EQ(doc.rect("r")->x.value, 0);  // removed at the active end

    // The event's source comes later in the document, and an end event
    // ends the interval: fill="remove" shows the base value again.
    AnimatedTree later(
        "<rect id='r' x='0'><animate attributeName='x' from='0' to='100' "
        "begin='button.click' end='button.focusin' dur='1s'/></rect>"
        "<rect id='button' width='5' height='5'/>");
    // A frame before the event leaves the animation waiting.
    later.at(0);
    Element *button = later.find("button");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->eventBindings, nullptr);
    button->handleEvent(4);
    // This frame fixes the begin at 100 ms, so 350 ms is a quarter of the way through.
    later.at(100);
    later.at(350);
    EXPECT_NEAR(later.rect("r")->x.value, F(25), 128);
    button->handleEvent(1);
    // The end takes effect at this frame. Without it the animation would be halfway and x would be
    // 50.
    later.at(600);
    EXPECT_EQ(later.rect("r")->x.value, 0);
}

// Unlike handleEvent, these entry points take the time of the event, and their result tells
// whether something began.
TEST(EventBegins, DeliveredThroughTheTimingEntryPoints) {
    AnimatedTree doc(
        "<rect id='r' x='0'><animate id='a' attributeName='x' from='0' to='100' "
        "begin='button.click' dur='1s'/></rect>"
        "<rect id='button' width='5' height='5'/>"
        "<rect id='s' x='0'><animate id='linked' attributeName='x' from='0' to='100' "
        "begin='indefinite' dur='1s'/></rect>");
    doc.at(0);
    // Another element's click, and an event no value waits for, start nothing.
    EXPECT_EQ(deliverEvent(doc.engine, doc.find("r"), 4, ms(100)), 0);
    EXPECT_EQ(deliverEvent(doc.engine, doc.find("button"), 7, ms(100)), 0);
    EXPECT_EQ(deliverEvent(doc.engine, nullptr, 4, ms(100)), 0);
    // The begin is the 100 ms passed here, which puts 600 ms halfway through.
    EXPECT_EQ(deliverEvent(doc.engine, doc.find("button"), 4, ms(100)), 1);
    doc.at(100);
    doc.at(600);
    EXPECT_NEAR(doc.rect("r")->x.value, F(50), 128);
    // A hyperlink begins an animation by its id, and only an animation's.
    EXPECT_FALSE(beginAnimation(doc.engine, "button", ms(700)));
    // No element has the id link; it is just the start of linked, so ids have to match in full.
    EXPECT_FALSE(beginAnimation(doc.engine, "link", ms(700)));
    // A begin of indefinite never starts by itself, so this call alone sets the begin, at 700 ms.
    // At 950 ms a quarter of the second has passed, and x is 25.
    EXPECT_TRUE(beginAnimation(doc.engine, "linked", ms(700)));
    doc.at(700);
    doc.at(950);
    EXPECT_NEAR(doc.rect("s")->x.value, F(25), 128);
}

}  // namespace
}  // namespace tessel
