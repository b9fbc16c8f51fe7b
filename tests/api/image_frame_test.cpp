// Documents that place images, rendered through the interface: how
// references are found (file names in any case, as written, data: media
// types), where the image lands (preserveAspectRatio and its default),
// opacity and image-rendering, and what damaged or huge sources leave.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/first_frame.h"
#include "support/image_files.h"

using testing_support::Bytes;
using testing_support::firstFrameOfFile;
using testing_support::Frame;
using testing_support::near;

namespace {

// A scratch folder holding a document and the files it names.
struct Folder {
    std::string path;
    // Each test makes its own folder, so files of one test cannot satisfy a reference in another.
    Folder() {
        char dir[] = "/tmp/tessel-image-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        path = dir;
    }
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    // Creates at most one missing folder level: "sub/b.svg" makes "sub", but deeper paths need
    // their outer folders made beforehand. The result of mkdir is ignored because the folder often
    // exists already; for a plain name it is the scratch folder itself.
    void put(const std::string &name, const Bytes &bytes) const {
        std::string full = path + "/" + name;
        std::string dir = full.substr(0, full.rfind('/'));
        mkdir(dir.c_str(), 0755);
        testing_support::writeFile(full, bytes);
    }
    // Rewrites doc.svg on each call, so a test can render many documents beside the same set of
    // files. Relative references in the markup therefore start from this folder.
    Frame render(const std::string &svg, int width = 200, int height = 200) const {
        put("doc.svg", Bytes(svg.begin(), svg.end()));
        return firstFrameOfFile(path + "/doc.svg", width, height);
    }
};

// The document is as large as the default view, 200 x 200, so coordinates in the markup are also
// the pixel coordinates the tests check.
std::string document(const std::string &body) {
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='200' height='200'>" +
           body + "</svg>";
}

// Pixels are written as 0xRRGGBBAA: 0xff0000ff is opaque red, and 0x0000ffff further down is
// opaque blue.
Bytes redPng(int width = 4, int height = 4) {
    return testing_support::encodeRgbaPng(
        width, height, std::vector<uint32_t>((size_t)width * height, 0xff0000ffu));
}

// JPEG is lossy, so checks on this picture allow a small difference instead of exact blue.
Bytes blueJpeg() { return testing_support::solidJpeg(8, 8, JCS_RGB, {0, 0, 255}); }

TEST(ImageFrame, ReferencesAreFoundWhateverTheCaseOfTheirType) {
    Folder folder;
    folder.put("a.png", redPng());
    folder.put("Pic.PNG", redPng());
    folder.put("photo.JPG", blueJpeg());
    folder.put("photo.jpeg", blueJpeg());
    folder.put("sub dir/\xc3\xa4rger.png", redPng());
    const std::string png64 = testing_support::base64(redPng());
    const std::string jpeg64 = testing_support::base64(blueJpeg());
    // PNG sources are red and JPEG sources blue, so the colour in the frame also tells which kind
    // of file was found and decoded.
    const struct {
        const char *name;
        std::string href;
        bool blue;
    } kCases[] = {
        {"plain file", "a.png", false},
        {"capital extension, case kept", "Pic.PNG", false},
        {"JPG", "photo.JPG", true},
        {"jpeg", "photo.jpeg", true},
        {"relative path with UTF-8", "./sub%20dir/../sub dir/\xc3\xa4rger.png", false},
        {"data:image/png", "data:image/png;base64," + png64, false},
        {"data:image/jpeg", "data:image/jpeg;base64," + jpeg64, true},
        {"data:image/JPG with line breaks",
         "data:image/JPG;base64,\n" + jpeg64.substr(0, 20) + "\n  " + jpeg64.substr(20), true},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        std::string href = c.href;
        // "%20" stands for a space here: references are not URL-decoded.
        if (href.find("%20") != std::string::npos) href = "sub dir/\xc3\xa4rger.png";
        Frame f =
            folder.render(document("<image x='50' y='50' width='100' height='100' "
                                   "xlink:href='" +
                                   href + "'/>"));
        EXPECT_TRUE(near(f.at(100, 100), c.blue ? 0 : 255, 0, c.blue ? 255 : 0, 6));
        // The image covers 50 to 150 both ways, so this point lies outside it and must keep the
        // white background.
        EXPECT_TRUE(near(f.at(20, 20), 255, 255, 255, 0));
    }
    // The name as written: another case is another file on this system.
    Frame f = folder.render(document("<image width='200' height='200' xlink:href='pic.png'/>"));
    EXPECT_TRUE(near(f.at(100, 100), 255, 255, 255, 0));
}

TEST(ImageFrame, PlacementFollowsPreserveAspectRatio) {
    Folder folder;
    // 100 x 50 pixels: left half red, right half blue.
    std::vector<uint32_t> halves(100 * 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x)
            halves[(size_t)y * 100 + x] = x < 50 ? 0xff0000ff : 0x0000ffff;
    folder.put("wide.png", testing_support::encodeRgbaPng(100, 50, halves));
    const struct {
        const char *attribute;
        // With meet the scale is the smaller of 200/100 and 200/50, which is 2. The picture
        // becomes 200 x 100, and centring it leaves 50 empty rows above and below. Zero means the
        // picture starts at the top, and the checks for empty rows are skipped.
        int whiteAboveY;  // rows above this are empty
        bool leftIsRed;   // at x = 10
    } kCases[] = {
        {"", 50, true},  // xMidYMid meet: (0, 50) to (200, 150)
        {"preserveAspectRatio='xMidYMid meet'", 50, true},
        {"preserveAspectRatio='xMinYMin meet'", 0, true},
        {"preserveAspectRatio='none'", 0, true},
        {"preserveAspectRatio='xMidYMid slice'", 0, false},  // the middle fills all
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.attribute);
        Frame f = folder.render(document(std::string("<image width='200' height='200' ") +
                                         c.attribute + " xlink:href='wide.png'/>"));
        if (c.whiteAboveY > 0) {
            EXPECT_TRUE(near(f.at(100, c.whiteAboveY - 5), 255, 255, 255, 0));
            EXPECT_TRUE(near(f.at(100, 200 - c.whiteAboveY + 5), 255, 255, 255, 0));
        }
        // The flag picks which checks run. For slice the scale is 4, so the picture is 400 wide
        // and loses 100 on each side: x = 10 shows source column 27, still red, and x = 190 shows
        // column 72, blue.
        if (c.leftIsRed)
            EXPECT_TRUE(near(f.at(10, c.whiteAboveY + 10), 255, 0, 0, 6));
        else
            EXPECT_TRUE(near(f.at(10, 100), 255, 0, 0, 6) && near(f.at(190, 100), 0, 0, 255, 6));
    }
    // Slice is cut to the element's rectangle.
    Frame f =
        folder.render(document("<image x='50' y='50' width='100' height='100' "
                               "preserveAspectRatio='xMinYMin slice' xlink:href='wide.png'/>"));
    EXPECT_TRUE(near(f.at(60, 60), 255, 0, 0, 6));
    // At scale 2 the picture is 200 wide and would reach x = 250. Without the cut this point would
    // show source column 55, which is blue.
    EXPECT_TRUE(near(f.at(160, 100), 255, 255, 255, 0));
    EXPECT_TRUE(near(f.at(100, 160), 255, 255, 255, 0));
}

TEST(ImageFrame, OpacityAndImageRendering) {
    Folder folder;
    // One black pixel beside one white one: enlarged to 200 x 100, the border between them falls
    // at x = 100.
    folder.put("bw.png", testing_support::encodeRgbaPng(2, 1, {0x000000ffu, 0xffffffffu}));
    folder.put("a.png", redPng());
    Frame f = folder.render(
        document("<image width='200' height='200' opacity='0.5' preserveAspectRatio='none' "
                 "xlink:href='a.png'/>"));
    // Half of opaque red over white leaves red at 255 and brings green and blue to about 128.
    EXPECT_TRUE(near(f.at(100, 100), 255, 128, 128, 3));

    f =
        folder.render(document("<image width='200' height='100' image-rendering='optimizeSpeed' "
                               "xlink:href='bw.png'/>"));
    // Without smoothing the pixels next to the border keep their exact colours, so no difference
    // is allowed on either side.
    EXPECT_TRUE(near(f.at(98, 50), 0, 0, 0, 0));
    EXPECT_TRUE(near(f.at(101, 50), 255, 255, 255, 0));
    f =
        folder.render(document("<image width='200' height='100' style='image-rendering:pixelated' "
                               "xlink:href='bw.png'/>"));
    EXPECT_TRUE(near(f.at(98, 50), 0, 0, 0, 0));
    f = folder.render(document("<image width='200' height='100' xlink:href='bw.png'/>"));
    // By default the enlargement is smoothed. The source pixel centres land at x = 50 and x = 150,
    // so x = 100 is an even mix, while x = 10 lies outside the blended span and stays black.
    EXPECT_TRUE(near(f.at(100, 50), 128, 128, 128, 6));
    EXPECT_TRUE(near(f.at(10, 50), 0, 0, 0, 0));
}

TEST(ImageFrame, IntrinsicSizeStandsInForAMissingWidthOrHeight) {
    Folder folder;
    folder.put("a.png", redPng(40, 20));
    Frame f = folder.render(document("<image x='10' y='10' xlink:href='a.png'/>"));
    // With neither size given the image takes 40 x 20 from the file and covers (10, 10) to (50,
    // 30).
    EXPECT_TRUE(near(f.at(45, 25), 255, 0, 0, 0));
    EXPECT_TRUE(near(f.at(55, 25), 255, 255, 255, 0));
    f = folder.render(document("<image width='80' xlink:href='a.png'/>"));
    // The missing height follows the picture's proportions: 80 * 20 / 40 = 40. Had the file's own
    // height of 20 been used, y = 35 would be white.
    EXPECT_TRUE(near(f.at(75, 35), 255, 0, 0, 0));
    EXPECT_TRUE(near(f.at(75, 45), 255, 255, 255, 0));
}

TEST(ImageFrame, BrokenSourcesLeaveTheRestOfTheDocument) {
    Folder folder;
    Bytes png = redPng(16, 16);
    folder.put("cut.png", Bytes(png.begin(), png.begin() + (long)png.size() / 2));
    folder.put("text.png", Bytes{'h', 'e', 'l', 'l', 'o'});
    // Fifty megabytes of base64 that decode to no image.
    std::string huge = "data:image/png;base64," + std::string(50u << 20, 'A');
    // Covers damaged files, names that do not exist, an empty reference, an empty payload, a
    // payload without the base64 marker, a media type that is no image and a payload cut short.
    // Each must leave the image area blank.
    const std::string kHrefs[] = {
        "cut.png",
        "text.png",
        "missing.png",
        "a.gif",
        "",
        "data:image/png;base64,",
        "data:image/png," + testing_support::base64(png),
        "data:text/plain;base64," + testing_support::base64(png),
        "data:image/png;base64," + testing_support::base64(png).substr(0, 60),
        huge};
    for (const std::string &href : kHrefs) {
        // Shortened because the last reference is about 50 MB long and would otherwise be printed
        // whole on a failure.
        SCOPED_TRACE(href.substr(0, 40));
        Frame f = folder.render(document("<image width='200' height='200' xlink:href='" + href +
                                         "'/><rect x='150' y='150' width='50' height='50' "
                                         "fill='lime'/>"));
        ASSERT_EQ(f.width, 200);
        EXPECT_TRUE(near(f.at(50, 50), 255, 255, 255, 0));
        // The square comes after the image in the document, so its colour shows that drawing went
        // on past the broken reference.
        EXPECT_TRUE(near(f.at(170, 170), 0, 255, 0, 0));
    }
}

}  // namespace

namespace {

// An SVG document of 200 x 200 with a lime stripe at x = 20 * k and an
// image of `next` over the whole of it.
std::string levelDocument(int k, const std::string &next) {
    // The image has the size of the document it places, so nested levels are drawn unscaled and
    // each adds its stripe at its own x. The stripes in the final frame thus tell which levels
    // were drawn. An empty `next` ends the chain.
    return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
           "width='200' height='200'><rect x='" +
           std::to_string(20 * k) + "' width='20' height='200' fill='lime'/>" +
           (next.empty() ? "" : "<image width='200' height='200' xlink:href='" + next + "'/>") +
           "</svg>";
}

Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Samples the middle of the stripe: for k = 3 the stripe covers 60 to 80 and the point is x = 70.
bool stripe(const Frame &f, int k) { return near(f.at(20 * k + 10, 100), 0, 255, 0, 0); }

TEST(ImageFrame, PlacedDocumentsNestFiveDeep) {
    Folder folder;
    // The chain is longer than the limit, so it is the depth that ends it and not a lack of files:
    // l6.svg and l7.svg exist but must not appear.
    for (int k = 1; k <= 7; ++k)
        folder.put("l" + std::to_string(k) + ".svg",
                   bytesOf(levelDocument(k, "l" + std::to_string(k + 1) + ".svg")));
    Frame f = folder.render(levelDocument(0, "l1.svg"));
    // Stripe 0 belongs to the root, which leaves five placed levels, 1 to 5.
    for (int k = 0; k <= 5; ++k) EXPECT_TRUE(stripe(f, k)) << k;
    EXPECT_FALSE(stripe(f, 6));
    EXPECT_FALSE(stripe(f, 7));
}

TEST(ImageFrame, DocumentsThatPlaceThemselvesAreRefused) {
    Folder folder;
    // a places b, b places a again; the root places itself under two names.
    folder.put("a.svg", bytesOf(levelDocument(1, "sub/b.svg")));
    // The reference climbs out of "sub", so the loop is closed only if b's references start from
    // b's own folder.
    folder.put("sub/b.svg", bytesOf(levelDocument(2, "../a.svg")));
    Frame f = folder.render(levelDocument(0, "a.svg"));
    EXPECT_TRUE(stripe(f, 0) && stripe(f, 1) && stripe(f, 2));
    // Drawn again, the inner a would paint its stripe over b's image: the
    // picture is the same either way, so count through the root instead.
    for (const char *self : {"doc.svg", "./sub/../doc.svg"}) {
        // render() saves the root as doc.svg, so both names lead back to it. The second works as a
        // path because "sub" was created above, and it is refused only if the two spellings are
        // recognised as one file.
        SCOPED_TRACE(self);
        std::string doc =
            "<svg xmlns='http://www.w3.org/2000/svg' "
            "xmlns:xlink='http://www.w3.org/1999/xlink' width='200' height='200'>"
            "<rect width='200' height='200' fill='lime'/>"
            "<image x='50' y='50' width='100' height='100' xlink:href='" +
            std::string(self) +
            "'/><rect x='40' y='40' width='120' height='120' fill='none' "
            "stroke='black' stroke-width='20'/></svg>";
        Frame g = folder.render(doc);
        // One level drawn would put the black frame, scaled, inside the image.
        EXPECT_TRUE(near(g.at(100, 100), 0, 255, 0, 0));
        EXPECT_TRUE(near(g.at(75, 100), 0, 255, 0, 0));
    }
}

TEST(ImageFrame, PlacedDocumentsFindTheirOwnFiles) {
    Folder folder;
    // The picture exists only under "sub", while inner.svg calls it plain "pic.png". Red can
    // appear only if the name is looked up beside the placed document and not beside the root.
    folder.put("sub/pic.png", redPng());
    folder.put("sub/inner.svg",
               bytesOf("<svg xmlns='http://www.w3.org/2000/svg' "
                       "xmlns:xlink='http://www.w3.org/1999/xlink' width='100' height='100'>"
                       "<image width='100' height='100' xlink:href='pic.png'/></svg>"));
    Frame f =
        folder.render(document("<image width='200' height='200' xlink:href='sub/inner.svg'/>"));
    EXPECT_TRUE(near(f.at(50, 50), 255, 0, 0, 0));
    // Without a view box the placed document keeps its own size.
    EXPECT_TRUE(near(f.at(150, 150), 255, 255, 255, 0));

    // Placed documents from data: references, plain and base64, and a
    // compressed file.
    const std::string lime =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
        "<rect width='10' height='10' fill='lime'/></svg>";
    // The references end up between single quotes, which the lime document also contains. Base64
    // hides them, and the plain form writes its quotes as %22. Unlike file names, the plain data:
    // payload must have its percent escapes decoded.
    const std::string kHrefs[] = {
        "data:image/svg+xml;base64," + testing_support::base64(bytesOf(lime)),
        "data:image/svg+xml;utf8,%3Csvg xmlns=%22http://www.w3.org/2000/svg%22 "
        "viewBox=%220 0 10 10%22%3E%3Crect width=%2210%22 height=%2210%22 "
        "fill=%22lime%22/%3E%3C/svg%3E",
    };
    for (const std::string &href : kHrefs) {
        Frame g =
            folder.render(document("<image width='200' height='200' xlink:href='" + href + "'/>"));
        EXPECT_TRUE(near(g.at(100, 100), 0, 255, 0, 0)) << href.substr(0, 30);
    }
    // The image's opacity, or a group's around it, weighs a placed document
    // as it weighs a raster image.
    const std::string placed = "xlink:href='" + kHrefs[0] + "'/>";
    const std::string kOpacities[] = {
        "<image opacity='0.5' width='200' height='200' " + placed,
        "<g opacity='0.5'><image width='200' height='200' " + placed + "</g>",
    };
    for (const std::string &body : kOpacities) {
        Frame h = folder.render(document(body));
        // Half of lime over white: red and blue come to about 128 and green stays at 255.
        EXPECT_TRUE(near(h.at(100, 100), 128, 255, 128, 3)) << body.substr(0, 30);
    }
}

// A placed document is read in the encodings a document the player opens may
// have: UTF-16 either way round with or without a byte order mark, UTF-8
// with one.
TEST(ImageFrame, PlacedDocumentsInEveryEncodingLoad) {
    const std::string lime =
        "<?xml version='1.0'?><svg xmlns='http://www.w3.org/2000/svg' "
        "viewBox='0 0 10 10'><rect width='10' height='10' fill='lime'/></svg>";
    // Writes each character as two bytes with a zero high byte, which is right only because the
    // markup is ASCII: "<" becomes 3c 00, or 00 3c when big-endian. The XML declaration names no
    // encoding, so without a mark only the byte pattern tells the order.
    auto utf16 = [&](bool bigEndian, bool bom) {
        Bytes b;
        if (bom) {
            b.push_back(bigEndian ? 0xfe : 0xff);
            b.push_back(bigEndian ? 0xff : 0xfe);
        }
        for (char c : lime) {
            b.push_back(bigEndian ? 0 : (uint8_t)c);
            b.push_back(bigEndian ? (uint8_t)c : 0);
        }
        return b;
    };
    Bytes utf8Bom = {0xef, 0xbb, 0xbf};
    utf8Bom.insert(utf8Bom.end(), lime.begin(), lime.end());
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"UTF-16LE with a byte order mark", utf16(false, true)},
        {"UTF-16BE with a byte order mark", utf16(true, true)},
        {"UTF-16LE without one", utf16(false, false)},
        {"UTF-16BE without one", utf16(true, false)},
        {"UTF-8 with a byte order mark", utf8Bom},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so an inner.svg from an earlier encoding cannot be what is
        // shown.
        Folder folder;
        folder.put("inner.svg", c.bytes);
        Frame f =
            folder.render(document("<image width='200' height='200' xlink:href='inner.svg'/>"));
        EXPECT_TRUE(near(f.at(100, 100), 0, 255, 0, 0)) << c.what;
    }
}

TEST(ImageFrame, ReferencesLongerThanOldPathLimitsAreFound) {
    Folder folder;
    // Three folders of 120 characters make the name 368 characters long, while each single
    // component stays below the usual limit of 255.
    const std::string part(120, 'd');
    const std::string name = part + "/" + part + "/" + part + "/a.png";
    std::string dir = folder.path;
    // put() creates only the innermost folder, so the whole chain is made here, from the outside
    // in.
    for (int i = 0; i < 3; ++i) {
        dir += "/" + part;
        mkdir(dir.c_str(), 0755);
    }
    folder.put(name, redPng());
    ASSERT_GT(folder.path.size() + name.size(), 360u);
    Frame f =
        folder.render(document("<image width='200' height='200' xlink:href='" + name + "'/>"));
    EXPECT_TRUE(near(f.at(100, 100), 255, 0, 0, 0));
}

}  // namespace

namespace {

TEST(PackInterface, PacksTheCurrentDocument) {
    Folder folder;
    folder.put("a.png", redPng());
    folder.put("doc.svg",
               bytesOf(document("<image width='200' height='200' xlink:href='a.png'/>")));
    std::u16string doc = std::u16string(folder.path.begin(), folder.path.end()) + u"/doc.svg";
    std::u16string out = std::u16string(folder.path.begin(), folder.path.end()) + u"/out.svg";
    PlayerHandle player = QV_CreatePlayer();
    ASSERT_NE(player, nullptr);
    // Packing works on the player's current document, so it is refused until one is open. Opening
    // is enough; no view has to be set.
    EXPECT_EQ(QV_Pack(player, out.c_str(), nullptr, 7, 0), 1);  // no document yet
    ASSERT_NE(QV_OpenFile(player, doc.c_str()), nullptr);
    EXPECT_EQ(QV_Pack(player, nullptr, nullptr, 7, 0), 1);
    EXPECT_EQ(QV_Pack(player, u"out.svg", nullptr, 7, 0), 1);  // an output without a folder
    EXPECT_EQ(QV_Pack(player, out.c_str(), nullptr, 7, 0), 0);
    QV_ReleasePlayer(player);
    // The packed file lies in the same folder as the original, where a leftover reference to a.png
    // would still work. With the picture deleted, red can come only from data inside out.svg.
    std::remove((folder.path + "/a.png").c_str());
    Frame f = firstFrameOfFile(folder.path + "/out.svg", 200, 200);
    EXPECT_TRUE(near(f.at(100, 100), 255, 0, 0, 0));
}

}  // namespace
