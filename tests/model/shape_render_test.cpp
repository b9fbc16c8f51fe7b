// Shapes and gradients loaded from small documents and drawn into a 24-bit
// bitmap through the Canvas, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "xml/xml.h"
#include "model/animation.h"
#include "model/attributes.h"
#include "model/engine.h"
#include "model/gradient.h"
#include "model/shape.h"
#include "model/shape_paint.h"
#include "model/references.h"
#include "model/tree.h"
#include "render/canvas.h"
#include "render/target.h"

namespace tessel {
namespace {

struct Rgb8 {
    int r, g, b;
};

Element *makeElement(const char *tag) {
    if (!std::strcmp(tag, "rect")) return new RectElement();
    if (!std::strcmp(tag, "circle")) return new CircleElement();
    if (!std::strcmp(tag, "ellipse")) return new EllipseElement();
    if (!std::strcmp(tag, "line")) return new LineElement();
    if (!std::strcmp(tag, "polyline") || !std::strcmp(tag, "polygon")) return new PolyElement();
    if (!std::strcmp(tag, "path")) return new PathElement();
    if (!std::strcmp(tag, "linearGradient")) return new LinearGradientElement();
    if (!std::strcmp(tag, "radialGradient")) return new RadialGradientElement();
    return nullptr;
}

// A document whose root holds shapes and gradients directly; gradients go
// to the engine's definitions as the tree builder puts them.
class Doc {
public:
    explicit Doc(int width = 40, int height = 40) : width_(width), height_(height) {
        tables_ = createSharedTables();
        engine_.sharedTables = tables_;
        engine_.area = {0, 0, intToFixed(width), intToFixed(height)};
        pixels_.assign((size_t)stride() * height, 0xff);
    }
    ~Doc() {
        for (Element *e : shapes_) delete e;
        clearDefinitions(&engine_);
        if (canvas_) Canvas::destroy(canvas_);
        destroySharedTables(tables_);
    }

    int stride() const { return (width_ * 3 + 3) & ~3; }

    // Loads every child of the root; returns how many loaded.
    int load(const std::string &body) {
        text_ =
            "<svg xmlns='http://www.w3.org/2000/svg' "
            "xmlns:xlink='http://www.w3.org/1999/xlink'>" +
            body + "</svg>";
        parser_ = new XmlParser(attributeNames(&tables_->registry));
        EXPECT_TRUE(parser_->openMemory(text_.data(), (int32_t)text_.size()));
        EXPECT_TRUE(parser_->nextElement());
        int loaded = 0;
        if (!parser_->enterChildren()) return 0;
        if (parser_->positioned() && parser_->current() != 0) {
            do {
                char tag[32];
                if (!parser_->tagName(tag, sizeof tag)) continue;
                Element *e = makeElement(tag);
                if (!e) continue;
                bool definition = e->kind == kKindLinearGradient || e->kind == kKindRadialGradient;
                Element *previous = engine_.definitionsTail;
                if (definition) appendDefinition(&engine_, e);
                bool ok;
                if (definition) {
                    DefinitionUnit unit(&engine_, e);
                    ok = e->load(parser_, &engine_.style, &engine_);
                } else {
                    ok = e->load(parser_, &engine_.style, &engine_);
                }
                if (!ok) {
                    if (definition) removeDefinition(&engine_, e, previous);
                    delete e;
                    failed_.push_back(tag);
                    continue;
                }
                ++loaded;
                if (!definition) shapes_.push_back(e);
            } while (parser_->nextElement());
        }
        parser_->leaveChildren();
        delete parser_;
        parser_ = nullptr;
        // References to what came later, as the tree builder settles them.
        resolvePendingReferences(&engine_);
        return loaded;
    }

    void render() {
        if (!canvas_) {
            TargetBitmap bitmap = {0, 0, width_, height_, kPixelFormat24, stride(), pixels_.data()};
            canvas_ = Canvas::create(bitmap);
            ASSERT_NE(canvas_, nullptr);
            engine_.canvas = canvas_;
        }
        for (Element *e : shapes_) {
            e->updateTransform(nullptr);
            e->draw(nullptr, 0, &engine_.style, &engine_);
        }
    }

    Rgb8 at(int x, int y) const {
        const uint8_t *p = pixels_.data() + (size_t)y * stride() + x * 3;
        return {p[2], p[1], p[0]};
    }

    bool hit(int index, Fixed x, Fixed y) {
        if (!canvas_) render();
        Element *e = shapes_.at(index);
        return e->hitTest(x, y, e->ctm, &engine_);
    }

    Element *shape(size_t i) { return i < shapes_.size() ? shapes_[i] : nullptr; }
    Engine &engine() { return engine_; }
    const std::vector<std::string> &failed() const { return failed_; }
    GradientElement *gradient(const char *id) {
        return static_cast<GradientElement *>(findDefinition(&engine_, id, kFindResources));
    }

private:
    int width_, height_;
    SharedTables *tables_ = nullptr;
    Engine engine_;
    XmlParser *parser_ = nullptr;
    std::string text_;
    std::vector<Element *> shapes_;
    std::vector<std::string> failed_;
    std::vector<uint8_t> pixels_;
    Canvas *canvas_ = nullptr;
};

void expectColor(Rgb8 got, Rgb8 want, int tolerance, const char *what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

const Rgb8 kWhite = {255, 255, 255};

TEST(ShapeStroke, OpenPathClosingEdgeFillsButIsNotStroked) {
    Doc doc;
    ASSERT_EQ(doc.load("<path d='M4 4 L36 4 L36 36' fill='none' stroke='black' stroke-width='2'/>"
                       "<path d='M4 4 L36 4 L36 36 Z' fill='none' stroke='black' stroke-width='2' "
                       "transform='translate(0 0)'/>"),
              2);
    // Draw only the open path first.
    Doc open;
    ASSERT_EQ(
        open.load("<path d='M4 4 L36 4 L36 36' fill='none' stroke='black' stroke-width='2'/>"), 1);
    open.render();
    expectColor(open.at(20, 4), {0, 0, 0}, 40, "top edge stroked");
    expectColor(open.at(20, 20), kWhite, 2, "diagonal not stroked");
    Doc closed;
    ASSERT_EQ(closed.load("<path d='M4 4 L36 4 L36 36 Z' fill='none' stroke='black' "
                          "stroke-width='2'/>"),
              1);
    closed.render();
    expectColor(closed.at(20, 20), {0, 0, 0}, 60, "closed diagonal stroked");
    Doc filled;
    ASSERT_EQ(filled.load("<path d='M4 4 L36 4 L36 36' fill='red'/>"), 1);
    filled.render();
    expectColor(filled.at(30, 10), {255, 0, 0}, 2, "open path fills as a triangle");
}

// A stroke whose outline edges are clipped at the view's right edge: an edge
// set up and moved down by the clip must not hide the edges behind it in its
// segment's list, or their rows land in later bands and streak to the edge.
TEST(ShapeStroke, ClippedOutlineEdgesDoNotStreakRows) {
    Doc doc(1024, 1024);
    ASSERT_EQ(doc.load("<path fill='none' stroke='#000' stroke-width='1.05' "
                       "d='M982.82,652.6Q1006.46,689.79 1030.1,652.6'/>"),
              1);
    doc.render();
    for (int y = 655; y <= 660; ++y)
        for (int x = 1000; x <= 1016; x += 4)
            expectColor(doc.at(x, y), kWhite, 2, "inside the curve's bend");
    expectColor(doc.at(1006, 671), {0, 0, 0}, 160, "the bend itself");
}

// ---- Loading and geometry --------------------------------------------------------

TEST(ShapeLoad, RectRadiiCopyAndLimit) {
    Doc doc(200, 100);
    ASSERT_EQ(doc.load("<rect width='100' height='100' rx='5'/>"
                       "<rect width='100' height='100' rx='80'/>"
                       "<rect width='180' height='90' rx='20%'/>"),
              3);
    auto *a = static_cast<RectElement *>(doc.shape(0));
    auto *b = static_cast<RectElement *>(doc.shape(1));
    EXPECT_EQ(a->rx.value, 5 * kFixedOne);
    EXPECT_EQ(a->ry.value, 5 * kFixedOne);
    EXPECT_EQ(b->rx.value, 50 * kFixedOne);
    EXPECT_EQ(b->ry.value, 50 * kFixedOne);
    // A percentage radius copied to the other axis keeps its length: 20% of
    // the 200-wide viewport both ways (then within half the height).
    auto *c = static_cast<RectElement *>(doc.shape(2));
    EXPECT_NEAR(c->rx.value, 40 * kFixedOne, 256);
    EXPECT_EQ(c->ry.value, c->rx.value);
}

TEST(ShapeLoad, PercentagesAgainstTheViewport) {
    Doc doc(200, 100);
    ASSERT_EQ(doc.load("<circle r='10%'/><line x1='50%' y1='50%' x2='0' y2='0'/>"), 2);
    auto *c = static_cast<CircleElement *>(doc.shape(0));
    auto *l = static_cast<LineElement *>(doc.shape(1));
    // Of the normalised diagonal, sqrt((200^2 + 100^2) / 2) = 158.11.
    EXPECT_NEAR(c->r.value / 32768.0, 15.81, 0.01);
    EXPECT_EQ(l->x1.value, 100 * kFixedOne);
    EXPECT_EQ(l->y1.value, 50 * kFixedOne);
}

TEST(ShapeLoad, OutOfRangeSizesDropTheElementInvalidValuesAreIgnored) {
    Doc doc;
    EXPECT_EQ(doc.load("<rect width='-1' height='10'/>"
                       "<circle r='-1'/>"
                       "<path d=''/>"
                       "<path d='L10 10'/>"),
              0);
    EXPECT_EQ(doc.failed().size(), 4u);
    // An invalid value leaves the attribute as if absent; path data with an
    // error keeps what came before it.
    Doc kept;
    EXPECT_EQ(kept.load("<rect width='10' height='10' rx='-2'/>"
                        "<ellipse rx='0' ry='3'/>"
                        "<rect width='10' height='10' x='3q'/>"
                        "<rect width='10' height='10' x='3mmx'/>"
                        "<path d='M10 10 L20'/>"
                        "<path d='M0 0 Z 5'/>"
                        "<rect width='10' height='10' stroke-width='3zz'/>"),
              7);
    EXPECT_EQ(static_cast<RectElement *>(kept.shape(0))->rx.value, 0);
    EXPECT_EQ(static_cast<RectElement *>(kept.shape(2))->x.value, 0);
    EXPECT_EQ(static_cast<RectElement *>(kept.shape(3))->x.value, 0);
}

TEST(ShapeLoad, PolylineKeepsPairsBeforeAnError) {
    Doc doc;
    ASSERT_EQ(doc.load("<polyline points='0,0 10,10 20'/><polygon points=''/>"), 2);
    auto *p = static_cast<PolyElement *>(doc.shape(0));
    EXPECT_EQ(p->list.count, 2);
    EXPECT_EQ(p->closed, 0);
    EXPECT_EQ(static_cast<PolyElement *>(doc.shape(1))->closed, 1);
    doc.render();  // an empty polygon draws nothing and does not crash
}

TEST(ShapeLoad, BoundingBoxesIncludeTheStrokeAllowance) {
    Doc doc;
    ASSERT_EQ(doc.load("<rect x='10' y='10' width='20' height='10' stroke-width='2' "
                       "stroke-miterlimit='1'/>"
                       "<path d='M0 0 Q 20 40 40 0'/>"),
              2);
    BoundingBox b = doc.shape(0)->bbox;
    EXPECT_EQ(b.x0, 9 * kFixedOne);
    EXPECT_EQ(b.y1, 21 * kFixedOne);
    // Control points count for a path.
    auto *path = static_cast<ShapeElement *>(doc.shape(1));
    EXPECT_EQ(path->shapeBox.y1, 40 * kFixedOne);
}

// ---- Strokes --------------------------------------------------------------------------

TEST(ShapeStroke, DashedLineLeavesGaps) {
    Doc doc;
    ASSERT_EQ(doc.load("<line x1='0' y1='20' x2='40' y2='20' stroke='black' stroke-width='4' "
                       "stroke-dasharray='10 10'/>"),
              1);
    doc.render();
    expectColor(doc.at(5, 20), {0, 0, 0}, 2, "dash");
    expectColor(doc.at(15, 20), kWhite, 2, "gap");
    Doc solid;
    ASSERT_EQ(solid.load("<line x1='0' y1='20' x2='40' y2='20' stroke='black' stroke-width='4' "
                         "stroke-dasharray='10 -10'/>"),
              1);
    solid.render();
    expectColor(solid.at(15, 20), {0, 0, 0}, 2, "negative entry draws solid");
}

// A stroke on a 20 x 20 square covers the square grown by half the width,
// with its corners mitred when the limit allows a right angle (root 2) and
// bevelled otherwise, whatever the width: widths beyond the number range
// saturate to a stroke that still covers the view. Every pixel is checked
// against the area of that shape it covers (8 x 8 samples): whole pixels
// exactly, edge pixels within anti-aliasing tolerance. The fill shows where
// the stroke leaves the square's inside.
TEST(ShapeStroke, WideStrokesCoverTheGrownSquare) {
    struct Case {
        const char *width, *limit;
    };
    const Case cases[] = {
        {"0.01", "4"},      {"0.5", "4"},         {"1", "4"},          {"3", "1"},
        {"7.3", "4"},       {"20", "1"},          {"33", "1.4"},       {"33", "1.5"},
        {"150", "4"},       {"150", "1"},         {"400", "4"},        {"1000", "10"},
        {"32767", "4"},     {"32768", "4"},       {"65535", "4"},      {"65536", "4"},
        {"1e5", "1"},       {"1e9", "4"},         {"1e9", "1e9"},      {"12", "1000"},
        {"12", "39999"},    {"12", "40000"},      {"12", "65535"},     {"12", "1e5"},
        {"12", "1e9"},      {"80", "1e9"},        {"1e9", "1"},        {"100000", "4"},
        {"12", "100000"},   {"12", "1000000000"}, {"4294967296", "4"}, {"70000.5", "4"},
        {"0.00007e9", "4"},
    };
    const double lo = 40, hi = 60;
    for (const Case &c : cases) {
        std::string what = std::string("width ") + c.width + ", limit " + c.limit;
        const double h = std::stod(c.width) / 2;
        const bool mitred = std::stod(c.limit) >= 1.4143;
        // Inside the stroked shape.
        auto stroked = [&](double x, double y) {
            double dx = x < lo ? lo - x : x > hi ? x - hi : 0;
            double dy = y < lo ? lo - y : y > hi ? y - hi : 0;
            if (dx > h || dy > h) return false;
            return mitred || dx + dy <= h;
        };
        auto inner = [&](double x, double y) {
            return x > lo + h && x < hi - h && y > lo + h && y < hi - h;
        };
        Doc doc(100, 100);
        ASSERT_EQ(doc.load(std::string("<rect x='40' y='40' width='20' height='20' fill='#0000ff' "
                                       "stroke='#ff0000' stroke-width='") +
                           c.width + "' stroke-miterlimit='" + c.limit + "'/>"),
                  1)
            << what;
        doc.render();
        int wrong = 0;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                int in = 0, fill = 0;
                for (int sy = 0; sy < 8; ++sy)
                    for (int sx = 0; sx < 8; ++sx) {
                        double px = x + (sx + 0.5) / 8, py = y + (sy + 0.5) / 8;
                        if (inner(px, py))
                            ++fill;
                        else if (stroked(px, py))
                            ++in;
                    }
                Rgb8 got = doc.at(x, y);
                bool ok;
                if (fill > 0) {
                    // Fill and stroke meet inside the pixel or next to
                    // it (strokes thinner than a pixel are drawn wider):
                    // only fill away from the stroke is checked.
                    bool clear = inner(x - 1, y - 1) && inner(x + 2, y + 2);
                    ok = !clear || (got.r <= 2 && got.g <= 2 && got.b >= 253);
                } else {
                    // Red over white: green tells the covered part.
                    int want = 255 - (255 * in + 32) / 64;
                    // Strokes thinner than a pixel are drawn at a least
                    // width; anti-aliased edges are within a quarter.
                    int tolerance = in == 0 || in == 64 ? 2 : 64;
                    if (h < 0.5 && in < 64) want = 255 - 128, tolerance = 128;
                    ok = got.r >= 253 && std::abs(got.g - want) <= tolerance &&
                         std::abs(got.b - want) <= tolerance;
                }
                if (!ok && ++wrong <= 3)
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << got.r << ","
                                  << got.g << "," << got.b << " covering " << in << "/64";
            }
        }
        EXPECT_EQ(wrong, 0) << what;
    }
}

// The same under transforms, with the square far outside the view: a
// stroke that reaches across it covers every pixel.
TEST(ShapeStroke, WideStrokesReachTheViewUnderTransforms) {
    struct Case {
        const char *transform, *width, *limit;
    };
    const Case cases[] = {
        {"translate(5000 0)", "1e9", "4"},
        {"translate(-3000 2000)", "1e9", "1e9"},
        {"scale(3)", "1e9", "4"},
        {"rotate(30 50 50)", "400", "4"},
        {"translate(20000 20000)", "1e9", "4"},
        {"scale(0.5) translate(9000 0)", "1e5", "10"},
    };
    for (const Case &c : cases) {
        std::string what = std::string(c.transform) + ", width " + c.width + ", limit " + c.limit;
        Doc doc(100, 100);
        ASSERT_EQ(doc.load(std::string("<rect x='40' y='40' width='20' height='20' fill='#0000ff' "
                                       "stroke='#ff0000' transform='") +
                           c.transform + "' stroke-width='" + c.width + "' stroke-miterlimit='" +
                           c.limit + "'/>"),
                  1)
            << what;
        doc.render();
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                Rgb8 got = doc.at(x, y);
                if (got.r < 253 || got.g > 2 || got.b > 2) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << what;
    }
}

// Geometry mapped far beyond the number range of device coordinates (a
// scale of 1000 and more puts the ends of these shapes 10^5 to 10^8 pixels
// away) keeps its direction where it crosses the view: fills, strokes and
// dashes are compared, pixel by pixel, with the shape worked out exactly.
// Each case gives the markup and the colour's coverage of a point.
TEST(ShapeFar, GeometryFarOutsideTheViewKeepsItsDirection) {
    struct Case {
        const char *what;
        std::string markup;
        std::function<bool(double, double)> inside;
        // Pixels left unchecked (near the ends of dashes, which the
        // stroker places to within about a pixel).
        std::function<bool(int, int)> unsure = nullptr;
    };
    // The line y = 25 + x / 2 (device), far beyond the view at both ends.
    auto belowSlant = [](double x, double y) { return y > 25 + x / 2; };
    auto nearSlant = [](double half) {
        return [half](double x, double y) {
            return std::abs(y - 25 - x / 2) / std::sqrt(1.25) <= half;
        };
    };
    // Dashes and gaps of 16 device pixels along that line, counted from
    // its start at device (-102350, -51150) (a scale of 1024, whose inverse
    // is exact, so that only the far part's length is on trial).
    auto phase = [](double x, double y) {
        return std::fmod(((x + 102350) * 2 + (y + 51150)) / std::sqrt(5.0), 32);
    };
    auto dashed = [phase](double x, double y) {
        return std::abs(y - 25 - x / 2) / std::sqrt(1.25) <= 4 && phase(x, y) < 16;
    };
    // Only pixels on the centre line, away from the ends of the dashes, tell
    // the phase.
    auto nearDashEnd = [phase](int x, int y) {
        const double p = phase(x + 0.5, y + 0.5);
        const double off = std::abs(y + 0.5 - 25 - (x + 0.5) / 2) / std::sqrt(1.25);
        return (off > 1 && off < 6) || p < 3 || (p > 13 && p < 19) || p > 29;
    };
    const Case cases[] = {
        {"polygon scaled by 1000",
         "<polygon points='-100,-50 100,50 100,100 -100,100' fill='#0000ff' "
         "transform='translate(50 50) scale(1000)'/>",
         belowSlant},
        {"polygon scaled by 30000",
         "<polygon points='-10,-5 10,5 10,10 -10,10' fill='#0000ff' "
         "transform='translate(50 50) scale(30000)'/>",
         belowSlant},
        {"path of cubics scaled by 1000",
         "<path d='M-100,-50 C-50,-25 50,25 100,50 L100,100 -100,100z' fill='#0000ff' "
         "transform='translate(50 50) scale(1000)'/>",
         belowSlant},
        {"circle of radius 10^5 pixels",
         "<circle cx='0' cy='-100' r='100' fill='#0000ff' "
         "transform='translate(50 50) scale(1000)'/>",
         [](double x, double y) { return (x - 50) * (x - 50) + (y + 99950) * (y + 99950) < 1e10; }},
        {"stroke of a line scaled by 1000",
         "<line x1='-100' y1='-50' x2='100' y2='50' stroke='#0000ff' stroke-width='0.01' "
         "transform='translate(50 50) scale(1000)'/>",
         nearSlant(5)},
        {"stroke of a line scaled by 4096",
         "<line x1='-40' y1='-20' x2='40' y2='20' stroke='#0000ff' stroke-width='0.001953125' "
         "transform='translate(50 50) scale(4096)'/>",
         nearSlant(4)},
        {"stroked square scaled by 1000, one side through the view",
         "<rect x='-100' y='0' width='200' height='200' fill='none' stroke='#0000ff' "
         "stroke-width='0.01' transform='translate(50 50) scale(1000)'/>",
         [](double, double y) { return std::abs(y - 50) <= 5; }},
        {"dashed stroke scaled by 1024",
         "<line x1='-100' y1='-50' x2='100' y2='50' stroke='#0000ff' stroke-width='0.0078125' "
         "stroke-dasharray='0.015625' stroke-linecap='butt' "
         "transform='translate(50 50) scale(1024)'/>",
         dashed, nearDashEnd},
    };
    for (const Case &c : cases) {
        Doc doc(100, 100);
        ASSERT_EQ(doc.load(c.markup), 1) << c.what;
        doc.render();
        int wrong = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) {
                if (c.unsure && c.unsure(x, y)) continue;
                // Blue over white: red tells the covered part. Edges may sit
                // half a pixel from the exact ones (the thin stroker's and
                // the scan converter's rounding): any coverage between the
                // pixel's own and that of the pixel shifted by half a pixel
                // up or down passes, within 24 levels.
                int low = 64, high = 0;
                for (double shift : {-0.5, 0.0, 0.5}) {
                    int in = 0;
                    for (int sy = 0; sy < 8; ++sy)
                        for (int sx = 0; sx < 8; ++sx)
                            in += c.inside(x + (sx + 0.5) / 8, y + shift + (sy + 0.5) / 8);
                    low = in < low ? in : low;
                    high = in > high ? in : high;
                }
                const int light = 255 - (255 * low + 32) / 64, dark = 255 - (255 * high + 32) / 64;
                const Rgb8 got = doc.at(x, y);
                const bool ok = got.b >= 253 && got.r <= light + 24 && got.r >= dark - 24 &&
                                std::abs(got.g - got.r) <= 2;
                if (!ok && ++wrong <= 3)
                    ADD_FAILURE() << c.what << ": pixel " << x << "," << y << " is " << got.r << ","
                                  << got.g << "," << got.b << " covering " << low << " to " << high
                                  << "/64";
            }
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

TEST(ShapeStroke, DashesStartWhereSvgStartsTheShape) {
    // Circles and ellipses start at their rightmost point and run clockwise;
    // a rounded rect starts after its top-left corner.
    Doc doc;
    ASSERT_EQ(doc.load("<circle cx='20' cy='20' r='12' fill='none' stroke='black' stroke-width='3' "
                       "stroke-dasharray='6 100'/>"),
              1);
    doc.render();
    expectColor(doc.at(32, 22), {0, 0, 0}, 60, "first dash below the rightmost point");
    expectColor(doc.at(20, 8), kWhite, 2, "nothing at the top");
    expectColor(doc.at(32, 16), kWhite, 2, "nothing above the start");
    Doc rect;
    ASSERT_EQ(
        rect.load("<rect x='4' y='4' width='32' height='32' rx='8' fill='none' stroke='black' "
                  "stroke-width='3' stroke-dasharray='6 200'/>"),
        1);
    rect.render();
    expectColor(rect.at(15, 4), {0, 0, 0}, 60, "first dash right of the corner");
    expectColor(rect.at(4, 20), kWhite, 2, "left side is a gap");
}

TEST(ShapeStroke, PathLengthScalesTheDashes) {
    // The path is 40 long but claims 4: a dash of 1 covers 10 units.
    Doc doc;
    ASSERT_EQ(doc.load("<path d='M0 20 H40' pathLength='4' stroke='black' stroke-width='4' "
                       "stroke-dasharray='1 1'/>"),
              1);
    doc.render();
    expectColor(doc.at(5, 20), {0, 0, 0}, 2, "dash");
    expectColor(doc.at(15, 20), kWhite, 2, "gap");
    expectColor(doc.at(25, 20), {0, 0, 0}, 2, "dash");
}

TEST(ShapeStroke, PathLengthNeedsAMeasurablePath) {
    Doc doc;
    // A quadratic whose control point lies on the chord is 40 long.
    std::string body = "<path d='M0 20 Q 20 20 40 20' pathLength='4'/>";
    // Far longer than a Fixed can hold: pathLength is given up, not wrapped.
    std::string d = "M0 0";
    for (int i = 0; i < 2000; ++i) d += " Q 30000 -30000 0 0";
    body += "<path d='" + d + "' pathLength='10'/>";
    body += "<path d='M0 0 L10 0' pathLength='0'/>";
    ASSERT_EQ(doc.load(body), 3);
    EXPECT_NEAR(static_cast<PathElement *>(doc.shape(0))->pathLengthScale, 10 * kFixedOne, 64);
    EXPECT_EQ(static_cast<PathElement *>(doc.shape(1))->pathLengthScale, 0);
    EXPECT_EQ(static_cast<PathElement *>(doc.shape(2))->pathLengthScale, 0);
}

// ---- Picking ---------------------------------------------------------------------------

TEST(ShapePicking, PointerEventsDecideWhatCounts) {
    Doc doc;
    ASSERT_EQ(doc.load("<rect x='10' y='10' width='20' height='20' fill='none' stroke='none'/>"
                       "<rect x='10' y='10' width='20' height='20' fill='none' stroke='none' "
                       "pointer-events='all'/>"
                       "<rect x='10' y='10' width='20' height='20' fill='red'/>"
                       "<rect x='10' y='10' width='20' height='20' fill='red' "
                       "pointer-events='none'/>"),
              4);
    const Fixed inside = 20 * kFixedOne;
    EXPECT_FALSE(doc.hit(0, inside, inside));
    EXPECT_TRUE(doc.hit(1, inside, inside));
    EXPECT_TRUE(doc.hit(2, inside, inside));
    EXPECT_FALSE(doc.hit(2, 35 * kFixedOne, inside));
    EXPECT_FALSE(doc.hit(3, inside, inside));
}

TEST(ShapePicking, StrokesCountOnTheirOutline) {
    Doc doc;
    ASSERT_EQ(doc.load("<rect x='10' y='10' width='20' height='20' fill='none' stroke='black' "
                       "stroke-width='4'/>"
                       "<rect x='10' y='10' width='20' height='20' fill='red' stroke='black' "
                       "stroke-width='4' pointer-events='fill'/>"
                       "<rect x='10' y='10' width='20' height='20' fill='red' stroke='none' "
                       "pointer-events='stroke'/>"),
              3);
    const Fixed edge = 11 * kFixedOne, middle = 20 * kFixedOne;
    EXPECT_TRUE(doc.hit(0, edge, middle));            // on the stroke
    EXPECT_FALSE(doc.hit(0, middle, middle));         // unfilled inside
    EXPECT_FALSE(doc.hit(1, 9 * kFixedOne, middle));  // outer half of the stroke ignored
    EXPECT_TRUE(doc.hit(1, middle, middle));
    // pointer-events stroke counts the outline even without a stroke (at
    // least two units wide), never the inside.
    EXPECT_TRUE(doc.hit(2, 10 * kFixedOne + kFixedHalf, middle));
    EXPECT_FALSE(doc.hit(2, middle, middle));
}

// ---- Gradients -----------------------------------------------------------------------

TEST(Gradient, DefaultLinearRunsAcrossTheBox) {
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='g'><stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='blue'/></linearGradient>"
                       "<rect width='40' height='40' fill='url(#g)'/>"),
              2);
    doc.render();
    Rgb8 left = doc.at(0, 20), right = doc.at(39, 20), middle = doc.at(20, 20);
    EXPECT_GT(left.r, 240);
    EXPECT_LT(left.b, 15);
    EXPECT_GT(right.b, 240);
    EXPECT_LT(right.r, 15);
    EXPECT_NEAR(middle.r, 127, 12);
    EXPECT_NEAR(middle.b, 127, 12);
    // Vertical position does not matter for a horizontal vector.
    expectColor(doc.at(20, 2), middle, 2, "same column");
}

TEST(Gradient, OpacityScalesTheStops) {
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='g'><stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='red' stop-opacity='0.5'/></linearGradient>"
                       "<rect width='40' height='40' fill='url(#g)' fill-opacity='0.5'/>"),
              2);
    doc.render();
    expectColor(doc.at(0, 20), {255, 128, 128}, 6, "half of an opaque stop");
    expectColor(doc.at(39, 20), {255, 192, 192}, 8, "half of a half-transparent stop");
}

TEST(Gradient, ObjectBoundingBoxIgnoresTheStroke) {
    // A wide stroke must not stretch the gradient: the fill's left edge is
    // still the first stop.
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='g'><stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='blue'/></linearGradient>"
                       "<rect x='10' y='10' width='20' height='20' fill='url(#g)' "
                       "stroke='none' stroke-width='10'/>"),
              2);
    doc.render();
    Rgb8 left = doc.at(10, 20);
    EXPECT_GT(left.r, 235);
}

TEST(Gradient, UserSpaceAndTransformAndSpread) {
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' x2='10' "
                       "spreadMethod='repeat'><stop offset='0' stop-color='black'/>"
                       "<stop offset='1' stop-color='white'/></linearGradient>"
                       "<linearGradient id='v' gradientTransform='rotate(90)'>"
                       "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/>"
                       "</linearGradient>"
                       "<rect width='40' height='20' fill='url(#g)'/>"
                       "<rect y='20' width='40' height='20' fill='url(#v)'/>"),
              4);
    doc.render();
    // Repeat: x = 1 and x = 11 look alike, both dark.
    Rgb8 a = doc.at(1, 10), b = doc.at(11, 10);
    EXPECT_NEAR(a.r, b.r, 12);
    EXPECT_LT(a.r, 60);
    EXPECT_GT(doc.at(9, 10).r, 180);
    // Rotated by 90 degrees: top red, bottom blue, across the whole width.
    EXPECT_GT(doc.at(20, 21).r, 200);
    EXPECT_GT(doc.at(20, 38).b, 200);
    EXPECT_NEAR(doc.at(2, 21).r, doc.at(37, 21).r, 6);
}

TEST(Gradient, RadialFocusDefaultsToTheCentre) {
    Doc doc;
    ASSERT_EQ(doc.load("<radialGradient id='r' cx='30%'><stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='blue'/></radialGradient>"
                       "<rect width='40' height='40' fill='url(#r)'/>"),
              2);
    auto *r = static_cast<RadialGradientElement *>(doc.gradient("r"));
    ASSERT_NE(r, nullptr);
    r->buildPaintData(Matrix{40 * kFixedOne, 0, 0, 0, 40 * kFixedOne, 0});
    ASSERT_NE(r->data, nullptr);
    EXPECT_NEAR(r->data->focalX, 12 * kFixedOne, 64);
    EXPECT_NEAR(r->data->focalY, 20 * kFixedOne, 64);
    // An animation taking over fx starts from the centre, not from 50%.
    EXPECT_NE(r->animatedValuePointer(kAttrFx), nullptr);
    r->buildPaintData(Matrix{40 * kFixedOne, 0, 0, 0, 40 * kFixedOne, 0});
    EXPECT_NEAR(r->data->focalX, 12 * kFixedOne, 64);
    doc.render();
    // The centre (12, 20) is the first stop; the far right corner the last.
    EXPECT_GT(doc.at(12, 20).r, 230);
    EXPECT_GT(doc.at(39, 39).b, 230);
}

TEST(Gradient, StopTable) {
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='g'>"
                       "<stop offset='50%' stop-color='red'/>"
                       "<stop offset='0.5' stop-color='lime' stop-opacity='0.5'/>"
                       "<stop offset='0.2' stop-color='blue'/>"
                       "<stop offset='1.5' stop-color='black'/></linearGradient>"
                       "<linearGradient id='unit'><stop offset='0.5px'/><stop offset='2'/>"
                       "</linearGradient>"),
              2);
    GradientElement *g = doc.gradient("g");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->data, nullptr);
    ASSERT_EQ(g->data->stopCount, 4);
    EXPECT_EQ(g->data->stops[0].offset, 127u);
    EXPECT_EQ(g->data->stops[1].offset, 127u);
    EXPECT_EQ(g->data->stops[1].alpha, 127);
    EXPECT_EQ(g->data->stops[1].green, 255);
    // Offsets never run backwards; beyond 1 is 1.
    EXPECT_EQ(g->data->stops[2].offset, 127u);
    EXPECT_EQ(g->data->stops[3].offset, 255u);
    // An offset with a unit is invalid: 0, and the gradient stays.
    GradientElement *unit = doc.gradient("unit");
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->data, nullptr);
    EXPECT_EQ(unit->data->stops[0].offset, 0u);
    EXPECT_EQ(unit->data->stops[1].offset, 255u);
}

TEST(Gradient, HrefInheritance) {
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='later' xlink:href='#base'/>"
                       "<linearGradient id='base' x1='0.25' gradientUnits='userSpaceOnUse' "
                       "spreadMethod='reflect' gradientTransform='scale(2)'>"
                       "<stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='blue'/></linearGradient>"
                       "<linearGradient id='borrow' xlink:href='#base' x2='0.75'/>"
                       "<linearGradient id='own' xlink:href='#base'>"
                       "<stop offset='0' stop-color='lime'/></linearGradient>"
                       "<radialGradient id='otherkind' xlink:href='#base' r='0.3'/>"
                       "<linearGradient id='missing' xlink:href='#nothing' x1='0.5'/>"
                       "<linearGradient id='self' xlink:href='#self'>"
                       "<stop offset='0' stop-color='red'/></linearGradient>"
                       "<linearGradient id='loopA' xlink:href='#loopB' x1='0.5'/>"
                       "<linearGradient id='loopB' xlink:href='#loopA'>"
                       "<stop offset='0' stop-color='red'/></linearGradient>"),
              9);
    auto linear = [&](const char *id) {
        return static_cast<LinearGradientElement *>(doc.gradient(id));
    };
    // Same kind: the coordinates it leaves unset, and everything shared.
    for (const char *id : {"borrow", "later"}) {
        LinearGradientElement *g = linear(id);
        ASSERT_NE(g, nullptr) << id;
        EXPECT_EQ(g->x1.number, kFixedOne / 4) << id;
        EXPECT_EQ(g->gradientUnits, kUnitsUserSpaceOnUse) << id;
        EXPECT_EQ(g->spreadMethod, 2) << id;
        EXPECT_EQ(g->gradientTransform.a, 2 * kFixedOne) << id;
        EXPECT_EQ(g->stopCount, 2) << id;
        ASSERT_NE(g->data, nullptr) << id;
        EXPECT_EQ(g->data->stops[1].blue, 255) << id;
    }
    EXPECT_EQ(linear("borrow")->x2.number, kFixedOne * 3 / 4);
    EXPECT_EQ(linear("own")->stopCount, 1);
    EXPECT_EQ(linear("own")->data->stops[0].green, 255);
    // The other kind: units, spread, transform and stops, its own geometry.
    auto *other = static_cast<RadialGradientElement *>(doc.gradient("otherkind"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->r.number, kFixedOne * 3 / 10);
    EXPECT_EQ(other->gradientUnits, kUnitsUserSpaceOnUse);
    EXPECT_EQ(other->spreadMethod, 2);
    EXPECT_EQ(other->stopCount, 2);
    // Naming nothing keeps its own attributes.
    ASSERT_NE(linear("missing"), nullptr);
    EXPECT_EQ(linear("missing")->x1.number, kFixedOne / 2);
    EXPECT_EQ(linear("missing")->stopCount, 0);
    EXPECT_EQ(linear("self")->stopCount, 1);
    // A cycle ends: each takes what the others set, up to itself.
    EXPECT_EQ(linear("loopA")->stopCount, 1);
    EXPECT_EQ(linear("loopB")->x1.number, kFixedOne / 2);
    EXPECT_EQ(linear("loopB")->stopCount, 1);
}

TEST(Gradient, AnimationsAttachToTheGradientAndItsStops) {
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='g'><animate attributeName='x2' from='0' to='1' "
                       "dur='1s'/><stop offset='0' stop-color='red'><animate "
                       "attributeName='stop-color' from='red' to='blue' dur='1s'/></stop>"
                       "<set attributeName='nothing' to='1'/></linearGradient>"),
              1);
    GradientElement *g = doc.gradient("g");
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->animations, nullptr);
    EXPECT_EQ(g->animations->next, nullptr);  // the unknown attribute is dropped
    ASSERT_NE(g->stops, nullptr);
    EXPECT_NE(g->stops->animations, nullptr);
}

TEST(Gradient, WithoutStopsPaintsNothingButKeepsTheStroke) {
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='empty'/>"
                       "<rect x='10' y='10' width='20' height='20' fill='url(#empty)' "
                       "stroke='black' stroke-width='4'/>"),
              2);
    doc.render();
    expectColor(doc.at(20, 20), kWhite, 2, "no fill");
    expectColor(doc.at(10, 20), {0, 0, 0}, 2, "stroke still drawn");
}

TEST(Gradient, DegenerateGeometryNeverTraps) {
    // Zero-length vectors, zero radii, huge numbers, a zero-width box.
    Doc doc;
    ASSERT_EQ(doc.load("<linearGradient id='z' x1='0.5' x2='0.5'><stop offset='0' "
                       "stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                       "<radialGradient id='r0' r='0'><stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='blue'/></radialGradient>"
                       "<radialGradient id='huge' r='60000' fx='-60000' gradientUnits="
                       "'userSpaceOnUse'><stop offset='0' stop-color='red'/></radialGradient>"
                       "<rect width='20' height='20' fill='url(#z)'/>"
                       "<rect x='20' width='20' height='20' fill='url(#r0)'/>"
                       "<rect y='20' width='20' height='20' fill='url(#huge)'/>"
                       "<rect x='20' y='20' width='0' height='20' fill='url(#z)'/>"
                       "<path d='M30 20 V40' fill='url(#z)' stroke='black'/>"),
              8);
    doc.render();
    // A zero-length vector or radius paints the last stop.
    EXPECT_GT(doc.at(10, 10).b, 200);
    EXPECT_GT(doc.at(30, 10).b, 200);
}

}  // namespace
}  // namespace tessel
