// The image element in the tree: which references name an image, the
// engine's image list owning what is decoded and sharing it between
// elements that name the same file, and where the image is placed.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "model/image.h"
#include "render/image_paint.h"
#include "support/image_files.h"
#include "tree_fixture.h"

using namespace tessel;

namespace {

// Files the engine's open entry finds, by name exactly as asked for, and how
// often each was opened.
struct Files {
    // Keys are compared exactly, so "Dir/B.PNG" and "dir/b.png" are different files.
    std::map<std::string, testing_support::Bytes> bytes;
    std::map<std::string, int> opens;
    // The returned services hold a pointer to this object, so it must stay in place and outlive
    // every tree built with them. The tests therefore declare Files first, then the host, then the
    // tree.
    HostServices host() {
        HostServices h;
        // The lambda captures nothing and gets its Files back through the user argument.
        h.open = [](const char16_t *path, int32_t, void *user, int32_t) -> void * {
            auto *self = static_cast<Files *>(user);
            std::string name;
            // Keeps the low byte of each UTF-16 unit, which is enough for the ASCII names used
            // here; a unit such as 0x0161 would turn into 'a'.
            for (const char16_t *p = path; *p; ++p) name += (char)*p;
            // Counted before the lookup, so failed opens are included.
            ++self->opens[name];
            auto it = self->bytes.find(name);
            if (it == self->bytes.end()) return nullptr;
            return openMemoryFile(it->second.data(), (int32_t)it->second.size());
        };
        h.close = [](void *handle, void *, int32_t) {
            closeFile(static_cast<FileHandle *>(handle));
        };
        h.resourceUserData = this;
        return h;
    }
};

// The 200 by 200 size is what the expected boxes of the placement test are worked out from.
std::string doc(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='200' height='200'>" +
           body + "</svg>";
}

int imageCount(const Engine *e) {
    int n = 0;
    for (LoadedImage *i = e->images; i; i = i->next) ++n;
    return n;
}

TEST(ImageElement, KindOfReference) {
    // Declared outside the loop on purpose or not, it still holds true from the row before when
    // "image/png" is reached, so that row also shows that the call writes false.
    bool base64 = false;
    const struct {
        const char *text;
        int32_t kind;
        // Independent of the kind: "text/plain;base64" names no image but still reports its
        // encoding.
        bool base64;
    } kTypes[] = {
        {"image/png;base64", kImageSourceRaster, true},
        {"image/jpeg;base64", kImageSourceRaster, true},
        {"IMAGE/JPG;BASE64", kImageSourceRaster, true},
        {"image/svg+xml;base64", kImageSourceSvg, true},
        {"image/png", kImageSourceRaster, false},
        {"text/plain;base64", kImageSourceNone, true},
        {"image/gif;base64", kImageSourceNone, true},
    };
    for (const auto &t : kTypes) {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(imageKindOfMediaType(t.text, std::strlen(t.text), base64), t.kind);
        EXPECT_EQ(base64, t.base64);
    }
    // The last extension of the last path component decides, in either case and without the
    // fragment. So "dir.png/b.JPG" is a raster image, while "dir.png/noext", "e.png.txt" and the
    // dotless "png" are none.
    const struct {
        const char *name;
        int32_t kind;
    } kNames[] = {
        {"a.png", kImageSourceRaster},       {"A.PNG", kImageSourceRaster},
        {"b.jpeg", kImageSourceRaster},      {"dir.png/b.JPG", kImageSourceRaster},
        {"c.svg", kImageSourceSvg},          {"c.SVGZ", kImageSourceSvg},
        {"d.svg#frag", kImageSourceSvg},     {"e.png.txt", kImageSourceNone},
        {"dir.png/noext", kImageSourceNone}, {"png", kImageSourceNone},
    };
    for (const auto &n : kNames) EXPECT_EQ(imageKindOfFileName(n.name), n.kind) << n.name;
}

TEST(ImageElement, ElementsNamingOneFileShareTheEnginesImage) {
    Files files;
    files.bytes["a.png"] = testing_support::encodeRgbaPng(4, 2, std::vector<uint32_t>(8, 0xff));
    // The same bytes under a second name show that sharing goes by name and not by content: i3
    // must get an image of its own.
    files.bytes["Dir/B.PNG"] = files.bytes["a.png"];
    HostServices host = files.host();
    BuiltTree t(doc("<image id='i1' width='10' height='10' xlink:href='a.png'/>"
                    "<g><image id='i2' width='20' height='20' xlink:href='a.png'/></g>"
                    "<image id='i3' width='20' height='20' xlink:href='Dir/B.PNG'/>"
                    "<image id='i4' width='20' height='20' xlink:href='dir/b.png'/>"),
                nullptr, &host);
    ASSERT_NE(t.root, nullptr);
    auto *i1 = static_cast<ImageElement *>(t.find("i1"));
    auto *i2 = static_cast<ImageElement *>(t.find("i2"));
    auto *i3 = static_cast<ImageElement *>(t.find("i3"));
    auto *i4 = static_cast<ImageElement *>(t.find("i4"));
    // i4 has to exist as well, since a file that cannot be opened leaves the element in the tree
    // without an image.
    ASSERT_TRUE(i1 && i2 && i3 && i4);
    EXPECT_EQ(i1->image, i2->image);
    ASSERT_NE(i3->image, nullptr);
    EXPECT_NE(i3->image, i1->image);
    EXPECT_EQ(i4->image, nullptr);  // the name as written: another file
    EXPECT_EQ(files.opens["a.png"], 1);
    EXPECT_EQ(files.opens["Dir/B.PNG"], 1);
    // One entry each for a.png and Dir/B.PNG; the failed dir/b.png adds none.
    EXPECT_EQ(imageCount(t.engine), 2);
    EXPECT_EQ(i1->image->pixels->width, 4);
}

TEST(ImageElement, PlacementOfA100By50ImageIn200By200) {
    Files files;
    files.bytes["w.png"] =
        testing_support::encodeRgbaPng(100, 50, std::vector<uint32_t>(5000, 0xff));
    HostServices host = files.host();
    // Expected boxes in user units. To fit, the image is scaled by min(200/100, 200/50) = 2 to 200
    // by 100, which leaves 100 units of height: centred gives y 50 to 150, YMax gives 100 to 200.
    // Slice scales by 4 to 400 by 200, and the box expected is the part inside the viewport, not x
    // -100 to 300.
    const struct {
        const char *attribute;
        double x0, y0, x1, y1;
    } kCases[] = {
        {"", 0, 50, 200, 150},
        {"preserveAspectRatio='xMinYMax meet'", 0, 100, 200, 200},
        {"preserveAspectRatio='none'", 0, 0, 200, 200},
        {"preserveAspectRatio='xMidYMid slice'", 0, 0, 200, 200},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.attribute);
        BuiltTree t(doc(std::string("<image id='i' width='200' height='200' ") + c.attribute +
                        " xlink:href='w.png'/>"),
                    nullptr, &host);
        auto *i = static_cast<ImageElement *>(t.find("i"));
        ASSERT_NE(i, nullptr);
        // Fixed carries 15 fraction bits, so 50 units are 50 * 32768 = 1638400.
        EXPECT_EQ(i->placement.x0, (Fixed)(c.x0 * 32768));
        EXPECT_EQ(i->placement.y0, (Fixed)(c.y0 * 32768));
        EXPECT_EQ(i->placement.x1, (Fixed)(c.x1 * 32768));
        EXPECT_EQ(i->placement.y1, (Fixed)(c.y1 * 32768));
    }
}

TEST(ImageElement, NegativeSizesFailTheElement) {
    Files files;
    files.bytes["a.png"] = testing_support::encodeRgbaPng(1, 1, {0xff});
    HostServices host = files.host();
    BuiltTree t(doc("<image id='n' width='-1' height='10' xlink:href='a.png'/>"
                    "<image id='z' width='0' height='10' xlink:href='a.png'/>"),
                nullptr, &host);
    EXPECT_EQ(t.find("n"), nullptr);
    auto *z = static_cast<ImageElement *>(t.find("z"));
    // Unlike the negative width, a zero width keeps the element, and only its box is empty.
    ASSERT_NE(z, nullptr);
    EXPECT_GE(z->placement.x0, z->placement.x1);  // nothing to draw
}

}  // namespace
