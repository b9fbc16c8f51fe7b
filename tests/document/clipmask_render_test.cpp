// Clip paths and masks drawn through whole documents: each picture is
// checked against the same document drawn without the clip or mask (inside
// it must be equal, outside the background), or against the same picture
// composed by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include "document/loader.h"
#include "document/resources.h"
#include "document/view.h"
#include "model/attributes.h"
#include "platform/platform.h"
#include "render/canvas.h"
#include "render/layer.h"
#include "render/pixel_format.h"
#include "render/target.h"
#include "xml/stream.h"
#include "support/scratch_file.h"

namespace tessel {
namespace {

constexpr int32_t kSide = 64;

using testing_support::ScratchFile;

struct Picture {
    Status status = Status::InvalidArgument;
    Status refused = Status::Ok;  // the frame drawn while the hook refused
    int32_t format = kPixelFormat24;
    int32_t width = kSide, height = kSide, stride = 0;
    std::vector<uint8_t> bytes;

    // Straight colour of a pixel, red first.
    std::array<int, 3> at(int32_t x, int32_t y) const {
        if (bytes.empty()) return {-1, -1, -1};
        RasterTarget t;
        TargetBitmap b{0, 0, width, height, format, stride, const_cast<uint8_t *>(bytes.data())};
        t.setTargetBitmap(b, 0, 0);
        uint8_t c[3];
        uint32_t alpha;
        readTargetPixel(t, (int64_t)y * stride + (int64_t)x * t.bytesPerPixel, c, alpha);
        if (format < 0) return {c[2], c[1], c[0]};
        return {c[0], c[1], c[2]};
    }
};

std::string doc(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='64' height='64'>" +
           body + "</svg>";
}

// Draws the document once into a buffer of the format, filled white first.
// `hook`, when given, refuses allocations while a first frame is drawn;
// the picture is then the next frame's.
Picture render(const std::string &body, int32_t format = kPixelFormat24, int32_t rotation = 0,
               AllocationFailureHook hook = nullptr) {
    Picture p;
    p.format = format;
    ScratchFile file(doc(body));
    SharedTables *tables = createSharedTables();
    std::u16string path(file.path.begin(), file.path.end());
    DocumentFiles files;
    View *view = nullptr;
    p.status = loadDocumentFile(path.c_str(), tables, &files, &view);
    if (p.status == Status::Ok) {
        viewSetViewport(view, 0, 0, kSide, kSide);
        if (rotation) viewSetRotation(view, rotation);
        viewTick(view, 0);
        FrameTarget t;
        t.width = t.height = kSide;
        t.format = format;
        t.stride = p.stride = (int32_t)rowStrideOf(format, kSide);
        p.bytes.assign((size_t)p.stride * kSide, 0xff);
        t.pixels = p.bytes.data();
        int32_t pending = 0;
        if (hook) {
            setAllocationFailureHook(hook);
            p.refused = viewRender(view, t, 1, &pending);
            setAllocationFailureHook(nullptr);
        }
        p.status = viewRender(view, t, 1, &pending);
    }
    delete view;
    if (files.stream) closeStream(files.stream);
    delete files.stream;
    release(files.folder);
    destroySharedTables(tables);
    return p;
}

// `text` with every `marker` replaced.
std::string with(std::string text, const std::string &marker, const std::string &by) {
    for (size_t at; (at = text.find(marker)) != std::string::npos;)
        text.replace(at, marker.size(), by);
    return text;
}

int difference(const std::array<int, 3> &a, const std::array<int, 3> &b) {
    int d = 0;
    for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// 1 where the clip keeps a pixel whole, 0 where it drops it, -1 at edges.
using Region = std::function<int(int32_t x, int32_t y)>;

// Inside the region the clipped picture equals the unclipped one exactly;
// outside it is the white background.
void expectLimitedTo(const Picture &clipped, const Picture &unclipped, const Region &region,
                     int tolerance = 0) {
    ASSERT_EQ(clipped.status, Status::Ok);
    ASSERT_EQ(unclipped.status, Status::Ok);
    int inside = 0, wrong = 0;
    const std::array<int, 3> white = {255, 255, 255};
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const int r = region(x, y);
            if (r < 0) continue;
            const auto got = clipped.at(x, y);
            const auto want = r ? unclipped.at(x, y) : white;
            if (r && want != white) ++inside;
            if (difference(got, want) > tolerance && ++wrong <= 5)
                ADD_FAILURE() << "pixel " << x << "," << y << (r ? " inside" : " outside") << ": "
                              << got[0] << " " << got[1] << " " << got[2] << " want " << want[0]
                              << " " << want[1] << " " << want[2];
        }
    EXPECT_GT(inside, 0) << "nothing of the picture lies in the region";
}

// Whole pixels inside [x0, x1) x [y0, y1) (device pixels, integers).
Region box(int x0, int y0, int x1, int y1) {
    return [=](int32_t x, int32_t y) {
        if (x >= x0 && x < x1 && y >= y0 && y < y1) return 1;
        if (x < x0 - 1 || x > x1 || y < y0 - 1 || y > y1) return 0;
        return -1;
    };
}

const int32_t kFormats[] = {kPixelFormat8,   kPixelFormat12, kPixelFormat12Alt, kPixelFormat15,
                            kPixelFormat16,  kPixelFormat18, kPixelFormat24,    kPixelFormat32,
                            -kPixelFormat16, -kPixelFormat24};

TEST(ClipPaths, BoundingBoxUnitsFollowEachElement) {
    // The left half of each element's box, whatever its size.
    const std::string clip =
        "<clipPath id='c' clipPathUnits='objectBoundingBox'>"
        "<rect x='0' y='0' width='0.5' height='1'/></clipPath>";
    const std::string shapes =
        "<circle cx='16' cy='20' r='12' fill='#c04020' CLIP/>"
        "<rect x='4' y='40' width='56' height='16' fill='#2040c0' CLIP/>";
    const Picture clipped = render(clip + with(shapes, "CLIP", "clip-path='url(#c)'"));
    const Picture plain = render(with(shapes, "CLIP", ""));
    expectLimitedTo(clipped, plain, [](int32_t x, int32_t y) {
        const int32_t split = y < 36 ? 16 : 32;  // the middle of each box
        return x < split - 1 ? 1 : x > split ? 0 : -1;
    });
}

TEST(ClipPaths, AClipPathOnAClipPathOrOnItsContentIntersects) {
    const std::string shape = "<rect x='0' y='0' width='64' height='64' fill='#208040' CLIP/>";
    const Picture plain = render("<rect x='0' y='0' width='64' height='64' fill='#208040'/>");
    struct Case {
        const char *name;
        const char *defs;
    } cases[] = {
        {"on the clip path",
         "<clipPath id='b'><rect x='0' y='20' width='64' height='30'/></clipPath>"
         "<clipPath id='c' clip-path='url(#b)'><rect x='10' y='0' width='30' height='64'/>"
         "</clipPath>"},
        {"on its content",
         "<clipPath id='b'><rect x='0' y='20' width='64' height='30'/></clipPath>"
         "<clipPath id='c'><rect x='10' y='0' width='30' height='64' clip-path='url(#b)'/>"
         "</clipPath>"},
        {"defined later",
         "<clipPath id='c' clip-path='url(#b)'><rect x='10' y='0' width='30' height='64'/>"
         "</clipPath><clipPath id='b'><rect x='0' y='20' width='64' height='30'/></clipPath>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectLimitedTo(render(c.defs + with(shape, "CLIP", "clip-path='url(#c)'")), plain,
                        box(10, 20, 40, 50));
    }
}

TEST(ClipPaths, StrokedGradientShapeInEveryFormat) {
    const std::string art =
        "<linearGradient id='g' x1='0' x2='1'><stop offset='0' stop-color='#ff8000'/>"
        "<stop offset='1' stop-color='#0040ff'/></linearGradient>"
        "<ellipse cx='32' cy='30' rx='24' ry='18' fill='url(#g)' stroke='#106010' "
        "stroke-width='6' stroke-opacity='0.7' CLIP/>";
    const std::string clip =
        "<clipPath id='c'><rect x='12' y='8' width='30' height='40'/>"
        "<rect x='44' y='26' width='10' height='10'/></clipPath>";
    auto region = [](int32_t x, int32_t y) {
        const int a = box(12, 8, 42, 48)(x, y), b = box(44, 26, 54, 36)(x, y);
        return a == 1 || b == 1 ? 1 : a < 0 || b < 0 ? -1 : 0;
    };
    for (int32_t format : kFormats) {
        SCOPED_TRACE(format);
        expectLimitedTo(render(clip + with(art, "CLIP", "clip-path='url(#c)'"), format),
                        render(with(art, "CLIP", ""), format), region);
    }
}

TEST(Masks, TheRegionLimitsTheMask) {
    const std::string art = "<rect x='0' y='0' width='64' height='64' fill='#903060' MASK/>";
    const Picture plain = render("<rect x='0' y='0' width='64' height='64' fill='#903060'/>");
    struct Case {
        const char *name;
        const char *mask;
        Region region;
    } cases[] = {
        {"user space",
         "<mask id='m' maskUnits='userSpaceOnUse' x='10' y='14' width='20' height='30'>"
         "<rect x='0' y='0' width='64' height='64' fill='white'/></mask>",
         box(10, 14, 30, 44)},
        {"bounding box",
         "<mask id='m' x='0.25' y='0.5' width='0.5' height='0.25'>"
         "<rect x='0' y='0' width='64' height='64' fill='white'/></mask>",
         box(16, 32, 48, 48)},
        {"default region of a smaller element",
         "<mask id='m'><rect x='-100' y='-100' width='300' height='300' fill='white'/></mask>",
         box(0, 0, 64, 64)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        expectLimitedTo(render(c.mask + with(art, "MASK", "mask='url(#m)'")), plain, c.region);
    }
}

TEST(Masks, LuminanceWeighsThePaint) {
    // White keeps, black hides, grey halves; strokes in the content count.
    const Picture p = render(
        "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='64' height='64'>"
        "<rect x='0' y='0' width='20' height='64' fill='white'/>"
        "<rect x='20' y='0' width='20' height='64' fill='black'/>"
        "<rect x='40' y='0' width='24' height='64' fill='#808080'/>"
        "<line x1='0' y1='56' x2='64' y2='56' stroke='white' stroke-width='8'/></mask>"
        "<rect x='0' y='0' width='64' height='64' fill='#000000' mask='url(#m)'/>");
    ASSERT_EQ(p.status, Status::Ok);
    EXPECT_EQ(p.at(10, 20), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(p.at(30, 20), (std::array<int, 3>{255, 255, 255}));
    EXPECT_LE(difference(p.at(50, 20), {127, 127, 127}), 2);
    EXPECT_EQ(p.at(30, 56), (std::array<int, 3>{0, 0, 0}));
}

TEST(Masks, AMaskedGroupIsMaskedAsOnePicture) {
    // Two overlapping opaque squares under a half-grey mask: the group shows
    // at half strength, the lower square not through the upper one.
    const char *mask =
        "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='64' height='64'>"
        "<rect x='0' y='0' width='64' height='64' fill='#808080'/></mask>";
    const Picture masked =
        render(std::string(mask) +
               "<g mask='url(#m)'>"
               "<rect x='8' y='8' width='32' height='32' fill='#ff0000'/>"
               "<rect x='24' y='24' width='32' height='32' fill='#0000ff'/></g>");
    // Flattened by hand: the visible part of each square, each at 128/255.
    const Picture flat = render(
        "<path d='M8 8H40V24H24V40H8Z' fill='#ff0000' fill-opacity='0.502'/>"
        "<rect x='24' y='24' width='32' height='32' fill='#0000ff' fill-opacity='0.502'/>");
    ASSERT_EQ(masked.status, Status::Ok);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            ASSERT_LE(difference(masked.at(x, y), flat.at(x, y)), 3) << x << "," << y;
}

TEST(ClipPathsAndMasks, BothApplyAtOnceAndTurnWithTheView) {
    const std::string defs =
        "<clipPath id='c'><circle cx='28' cy='30' r='20'/></clipPath>"
        "<mask id='m' maskUnits='userSpaceOnUse' x='0' y='0' width='64' height='64'>"
        "<rect x='0' y='0' width='40' height='64' fill='white'/></mask>";
    const std::string art = "<rect x='4' y='4' width='54' height='50' fill='#4080c0' ";
    const Picture both = render(defs + art + "clip-path='url(#c)' mask='url(#m)'/>");
    const Picture plain = render(art + "/>");
    expectLimitedTo(both, plain, [](int32_t x, int32_t y) {
        const int dx = 2 * x + 1 - 56, dy = 2 * y + 1 - 60;
        const int d2 = dx * dx + dy * dy;  // in half pixels
        if (x >= 40 || d2 > 42 * 42) return x >= 41 || d2 > 43 * 43 ? 0 : -1;
        return x < 39 && d2 < 38 * 38 ? 1 : -1;
    });
    // A quarter turn of the view turns the picture with it.
    for (int32_t degrees : {90, 180, 270}) {
        SCOPED_TRACE(degrees);
        const Picture turned =
            render(defs + art + "clip-path='url(#c)' mask='url(#m)'/>", kPixelFormat24, degrees);
        const Picture turnedPlain = render(art + "/>", kPixelFormat24, degrees);
        ASSERT_EQ(turned.status, Status::Ok);
        // The turn as the plain picture shows it (either sense), then the
        // clipped and masked one turned the same way.
        auto source = [&](int sense, int32_t x, int32_t y, int32_t &sx, int32_t &sy) {
            sx = x, sy = y;
            if (degrees == 180) sx = kSide - 1 - x, sy = kSide - 1 - y;
            if ((degrees == 90) == (sense == 0) && degrees != 180) sx = y, sy = kSide - 1 - x;
            if ((degrees == 90) != (sense == 0) && degrees != 180) sx = kSide - 1 - y, sy = x;
        };
        int sense = -1;
        for (int k = 0; k < 2 && sense < 0; ++k) {
            bool same = true;
            for (int32_t y = 0; y < kSide && same; ++y)
                for (int32_t x = 0; x < kSide && same; ++x) {
                    int32_t sx, sy;
                    source(k, x, y, sx, sy);
                    same = turnedPlain.at(x, y) == plain.at(sx, sy);
                }
            if (same) sense = k;
        }
        ASSERT_GE(sense, 0) << "the plain picture is not turned";
        int matched = 0;
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) {
                int32_t sx, sy;
                source(sense, x, y, sx, sy);
                // Edges are sampled at other places once turned.
                bool edge = false;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx) {
                        const int32_t nx = sx + dx, ny = sy + dy;
                        if (nx >= 0 && ny >= 0 && nx < kSide && ny < kSide &&
                            difference(both.at(nx, ny), both.at(sx, sy)) > 2)
                            edge = true;
                    }
                if (edge) continue;
                ASSERT_LE(difference(turned.at(x, y), both.at(sx, sy)), 2) << x << "," << y;
                matched += both.at(sx, sy) != std::array<int, 3>{255, 255, 255};
            }
        EXPECT_GT(matched, 100);
    }
}

TEST(ClipPathsAndMasks, AReferenceCycleIsIgnoredWhereItCloses) {
    // Each document against the same one without the reference that closes
    // the cycle: drawn as if it named nothing, without end or crash.
    struct Case {
        const char *name;
        const char *cyclic;
        const char *cut;
    } cases[] = {
        {"clip path on itself",
         "<clipPath id='c' clip-path='url(#c)'><rect x='8' y='8' width='30' height='40'/>"
         "</clipPath>",
         "<clipPath id='c'><rect x='8' y='8' width='30' height='40'/></clipPath>"},
        {"through its content",
         "<clipPath id='c'><rect x='8' y='8' width='30' height='40' clip-path='url(#c)'/>"
         "</clipPath>",
         "<clipPath id='c'><rect x='8' y='8' width='30' height='40'/></clipPath>"},
        {"through another clip path, defined later",
         "<clipPath id='c'><rect x='8' y='8' width='30' height='40' clip-path='url(#d)'/>"
         "</clipPath><clipPath id='d'><rect x='20' y='0' width='40' height='64' "
         "clip-path='url(#c)'/></clipPath>",
         "<clipPath id='c'><rect x='8' y='8' width='30' height='40' clip-path='url(#d)'/>"
         "</clipPath><clipPath id='d'><rect x='20' y='0' width='40' height='64'/></clipPath>"},
        {"mask on itself",
         "<mask id='c' mask='url(#c)'><rect x='8' y='8' width='30' height='40' fill='white'/>"
         "</mask>",
         "<mask id='c'><rect x='8' y='8' width='30' height='40' fill='white'/></mask>"},
        {"mask through its content",
         "<mask id='c'><rect x='8' y='8' width='30' height='40' fill='white' mask='url(#c)'/>"
         "</mask>",
         "<mask id='c'><rect x='8' y='8' width='30' height='40' fill='white'/></mask>"},
        {"mask through a clip path",
         "<mask id='c' clip-path='url(#d)'><rect x='8' y='8' width='30' height='40' "
         "fill='white'/></mask><clipPath id='d' clip-path='url(#c)'>"
         "<rect x='20' y='0' width='40' height='64'/></clipPath>",
         "<mask id='c' clip-path='url(#d)'><rect x='8' y='8' width='30' height='40' "
         "fill='white'/></mask><clipPath id='d'><rect x='20' y='0' width='40' height='64'/>"
         "</clipPath>"},
    };
    const std::string shape = "<rect x='0' y='0' width='64' height='64' fill='#305070' REF/>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool mask = std::strstr(c.cyclic, "<mask id='c'") != nullptr;
        const std::string s = with(shape, "REF", mask ? "mask='url(#c)'" : "clip-path='url(#c)'");
        const Picture cyclic = render(c.cyclic + s);
        const Picture cut = render(c.cut + s);
        ASSERT_EQ(cyclic.status, Status::Ok);
        EXPECT_TRUE(cyclic.bytes == cut.bytes);
        EXPECT_NE(cut.at(21, 21), (std::array<int, 3>{255, 255, 255}));
    }
}

TEST(GroupOpacity, OverlappingPartsAreComposedOnce) {
    // Each case against the picture composed by hand: what shows at a pixel
    // is the top part's colour at the group's opacity over white.
    auto over = [](std::array<int, 3> c, double a) {
        std::array<int, 3> r;
        for (int i = 0; i < 3; ++i)
            r[(size_t)i] = (int)std::lround(c[(size_t)i] * a + 255 * (1 - a));
        return r;
    };
    const std::array<int, 3> red = {255, 0, 0}, blue = {0, 0, 255};
    struct Probe {
        int x, y;
        std::array<int, 3> colour;
        double alpha;
    };
    struct Case {
        const char *name;
        const char *body;
        std::vector<Probe> probes;
    } cases[] = {
        {"a group",
         "<g opacity='0.5'><rect x='8' y='8' width='32' height='32' fill='#ff0000'/>"
         "<rect x='24' y='24' width='32' height='32' fill='#0000ff'/></g>",
         {{12, 12, red, 0.5}, {30, 30, blue, 0.5}, {50, 50, blue, 0.5}}},
        {"a use of a group",
         "<defs><g id='pair'><rect x='8' y='8' width='32' height='32' fill='#ff0000'/>"
         "<rect x='24' y='24' width='32' height='32' fill='#0000ff'/></g></defs>"
         "<use xlink:href='#pair' opacity='0.5'/>",
         {{12, 12, red, 0.5}, {30, 30, blue, 0.5}, {50, 50, blue, 0.5}}},
        {"a shape's stroke over its fill",
         "<rect x='12' y='12' width='40' height='40' fill='#ff0000' stroke='#0000ff' "
         "stroke-width='8' opacity='0.5'/>",
         {{30, 30, red, 0.5}, {13, 30, blue, 0.5}, {10, 30, blue, 0.5}}},
        {"nested single parts multiply",
         "<g opacity='0.5'><g opacity='0.5'><rect x='8' y='8' width='48' height='48' "
         "fill='#ff0000'/></g></g>",
         {{30, 30, red, 0.25}}},
        {"a group inside a translucent group",
         "<g opacity='0.5'><rect x='0' y='0' width='64' height='4' fill='#ff0000'/>"
         "<g opacity='0.5'><rect x='8' y='8' width='32' height='32' fill='#ff0000'/>"
         "<rect x='24' y='24' width='32' height='32' fill='#0000ff'/></g></g>",
         {{12, 12, red, 0.25}, {30, 30, blue, 0.25}, {2, 2, red, 0.5}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Picture p = render(c.body);
        ASSERT_EQ(p.status, Status::Ok);
        for (const Probe &probe : c.probes)
            EXPECT_LE(difference(p.at(probe.x, probe.y), over(probe.colour, probe.alpha)), 2)
                << probe.x << "," << probe.y;
    }
}

TEST(Blending, ABlendModeMixesWithWhatLiesBelowInsideItsGroup) {
    // Multiply: red over yellow is red; over nothing the colour stays.
    const Picture p = render(
        "<rect x='0' y='0' width='32' height='64' fill='#ffff00'/>"
        "<rect x='16' y='16' width='32' height='32' fill='#ff0080' "
        "style='mix-blend-mode:multiply'/>"
        // An isolated group: its part blends with the group's content only.
        "<rect x='0' y='52' width='64' height='12' fill='#00ff00'/>"
        "<g style='isolation:isolate'><rect x='0' y='54' width='64' height='8' fill='#ff0000' "
        "mix-blend-mode='multiply'/></g>");
    ASSERT_EQ(p.status, Status::Ok);
    EXPECT_LE(difference(p.at(20, 20), {255, 0, 0}), 1);
    EXPECT_LE(difference(p.at(40, 20), {255, 0, 128}), 1);
    EXPECT_LE(difference(p.at(8, 58), {255, 0, 0}), 1);
}

// `depth` groups inside each other, each clipped to the whole picture, the
// innermost holding a red square (over a second one when `parts` is 2); a
// blue square after them all.
std::string nested(int depth, int parts = 1) {
    std::string s = "<clipPath id='c'><rect x='0' y='0' width='64' height='64'/></clipPath>";
    for (int i = 0; i < depth; ++i) s += "<g clip-path='url(#c)'>";
    if (parts > 1) s += "<rect x='4' y='4' width='20' height='20' fill='#00ff00'/>";
    s += "<rect x='8' y='8' width='20' height='20' fill='#ff0000'/>";
    for (int i = 0; i < depth; ++i) s += "</g>";
    return s + "<rect x='36' y='36' width='20' height='20' fill='#0000ff'/>";
}

TEST(Layers, PastTheNestingBoundAnElementIsNotDrawnAtAll) {
    const Picture deep = render(nested(Canvas::kMaxLayers));
    ASSERT_EQ(deep.status, Status::Ok);
    EXPECT_EQ(deep.at(16, 16), (std::array<int, 3>{255, 0, 0}));
    // One more: refused, so the square is neither clipped nor drawn
    // unclipped; what follows is drawn.
    const Picture deeper = render(nested(Canvas::kMaxLayers + 1));
    ASSERT_EQ(deeper.status, Status::Ok);
    EXPECT_EQ(deeper.at(16, 16), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(deeper.at(46, 46), (std::array<int, 3>{0, 0, 255}));
    // Clipped groups of several parts are drawn as pictures near the top of
    // the stack only: nested almost as deep, they are drawn all the same.
    const Picture parts = render(nested(Canvas::kMaxLayers - 5, 2));
    ASSERT_EQ(parts.status, Status::Ok);
    EXPECT_EQ(parts.at(16, 16), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(parts.at(5, 5), (std::array<int, 3>{0, 255, 0}));
}

TEST(Layers, ChainsOfClipPathsAndMasksEndAtTheStackBound) {
    // Each clip path or mask clipped or masked by the one before; the
    // square uses the last. A short chain draws it; one far longer than the
    // layer stack leaves it undrawn, without walking the chain to its end.
    auto chain = [](const char *tag, const char *attribute, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            s += std::string("<") + tag + " id='c" + std::to_string(i) + "'";
            if (i) s += std::string(" ") + attribute + "='url(#c" + std::to_string(i - 1) + ")'";
            s += "><rect x='0' y='0' width='64' height='64' fill='white'/></" + std::string(tag) +
                 ">";
        }
        return s + "<rect x='8' y='8' width='20' height='20' fill='#ff0000' " + attribute +
               "='url(#c" + std::to_string(n - 1) + ")'/>";
    };
    for (const char *kind : {"clipPath", "mask"}) {
        SCOPED_TRACE(kind);
        const char *attribute = std::strcmp(kind, "mask") ? "clip-path" : "mask";
        const Picture shortChain = render(chain(kind, attribute, 8));
        ASSERT_EQ(shortChain.status, Status::Ok);
        EXPECT_EQ(shortChain.at(16, 16), (std::array<int, 3>{255, 0, 0}));
        const Picture longChain = render(chain(kind, attribute, 40000));
        ASSERT_EQ(longChain.status, Status::Ok);
        EXPECT_EQ(longChain.at(16, 16), (std::array<int, 3>{255, 255, 255}));
    }
}

size_t gRefusedSize = 0;
int gRefused = 0;
bool refuseLayer(size_t size) {
    if (size != gRefusedSize) return false;
    ++gRefused;
    return true;
}

TEST(Layers, ALayerThatCannotBeHadFailsTheFrameAndTheNextOneDraws) {
    // The clip layer spans the clipped square's box: 24 x 24 pixels with the
    // allowance for a stroke.
    const std::string body =
        "<clipPath id='c'><circle cx='18' cy='18' r='10'/></clipPath>"
        "<rect x='8' y='8' width='20' height='20' fill='#ff0000' clip-path='url(#c)'/>"
        "<rect x='36' y='36' width='20' height='20' fill='#0000ff'/>";
    const Picture good = render(body);
    ASSERT_EQ(good.status, Status::Ok);
    gRefusedSize = sizeof(LayerBuffer) + 24 * 24;
    gRefused = 0;
    const Picture again = render(body, kPixelFormat24, 0, refuseLayer);
    EXPECT_GT(gRefused, 0);
    // The frame that could not have its layer fails; the next one repaints
    // the whole picture.
    EXPECT_EQ(again.refused, Status::OutOfMemory);
    EXPECT_EQ(again.status, Status::Ok);
    EXPECT_TRUE(again.bytes == good.bytes);
}

}  // namespace
}  // namespace tessel
