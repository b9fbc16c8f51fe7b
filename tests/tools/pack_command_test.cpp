// tessel pack: the packed copy renders exactly like the original, plain and
// compressed, through tessel render and through librsvg's rsvg-convert (a
// plain SVG for other programs); failures leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/image_codec.h"
#include "support/image_files.h"
#include "tool_runner.h"

using namespace tooltest;

namespace {

// Packs a small document that draws images from separate files, then compares the rendering of the
// packed copy with that of the original. writeDocument lays out the files and must run before
// anything else uses them: doc.svg goes through the tool's own renderer, and flat.svg through
// rsvg-convert. samePixels compares the tool's pictures and rgbaPixels reads those of
// rsvg-convert. The last test makes packing fail in several ways and checks that no output file
// appears.
const char kPhoto[] = "photo.jpeg";

// A document naming a PNG, a JPEG and an SVG that names a PNG beside it.
void writeDocument(const TempDir &dir) {
    std::vector<uint32_t> icon(32 * 32);
    // i % 32 is the column, so each row has 16 pixels of one colour and then 16 of the other.
    for (int i = 0; i < 32 * 32; ++i) icon[(size_t)i] = (i % 32 < 16 ? 0xd02040ffu : 0x2040d080u);
    testing_support::writeFile(dir.file("icon.png"), testing_support::encodeRgbaPng(32, 32, icon));
    // The folder has to exist before the files below are written into it.
    mkdir(dir.file("sub").c_str(), 0755);
    testing_support::writeFile(
        dir.file("sub/dot.png"),
        testing_support::encodeRgbaPng(2, 2, {0xffu, 0xff00ffu, 0xffu, 0xffffffffu}));
    testing_support::writeFile(dir.file(std::string("sub/") + kPhoto),
                               testing_support::solidJpeg(40, 30, JCS_RGB, {30, 160, 90}));
    // dot.png is named relative to this file, so it is found only when references are resolved
    // against the folder of the SVG that holds them, not that of doc.svg.
    dir.write("sub/inner.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
              "width='50' height='50'><rect width='50' height='50' fill='#fc0'/>"
              "<image x='10' y='10' width='30' height='30' xlink:href='dot.png'/></svg>");
    // The three images stand side by side and fill the width: 60 + 40 + 60 = 160. The 40x30 photo
    // is stretched to 40x60, so its own proportions must not be kept.
    dir.write("doc.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
              "width='160' height='60'>"
              "<image width='60' height='60' xlink:href='icon.png'/>"
              "<image x='60' width='40' height='60' preserveAspectRatio='none' "
              "xlink:href='sub/photo.jpeg'/>"
              "<image x='100' width='60' height='60' xlink:href='sub/inner.svg'/></svg>");
    // The same without the image inside the SVG image: librsvg does not
    // find files that a placed document names beside itself.
    dir.write("sub/shapes.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' width='50' height='50'>"
              "<rect width='50' height='50' fill='#fc0'/><circle cx='25' cy='25' r='15'/></svg>");
    dir.write("flat.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
              "width='160' height='60'>"
              "<image width='60' height='60' xlink:href='icon.png'/>"
              "<image x='60' width='40' height='60' preserveAspectRatio='none' "
              "xlink:href='sub/photo.jpeg'/>"
              "<image x='100' width='60' height='60' xlink:href='sub/shapes.svg'/></svg>");
}

bool samePixels(const std::string &a, const std::string &b) {
    Image x, y;
    // A file that cannot be read gives false, so two missing pictures do not count as equal.
    return readPng(a, x) && readPng(b, y) && x.width == y.width && x.height == y.height &&
           x.rgb == y.rgb;
}

TEST(PackCommand, PackedCopiesRenderLikeTheOriginal) {
    TempDir dir;
    writeDocument(dir);
    ASSERT_EQ(runTool({"render", dir.file("doc.svg"), "-o", dir.file("original.png")}).status, 0);
    for (const char *out : {"packed.svg", "packed.svgz"}) {
        SCOPED_TRACE(out);
        RunResult r = runTool({"pack", dir.file("doc.svg"), "-o", dir.file(out)});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = readFile(dir.file(out));
        // Gzip data starts with the bytes 1f 8b. Comparing the two conditions checks both
        // directions: packed.svgz must be compressed and packed.svg must not be.
        EXPECT_EQ(text.compare(0, 2, "\x1f\x8b") == 0, std::string(out).back() == 'z');
        // Moved away from its files, the copy still draws them all.
        const std::string alone = dir.file(std::string("alone-") + out);
        ASSERT_EQ(::rename(dir.file(out).c_str(), alone.c_str()), 0);
        ASSERT_EQ(runTool({"render", alone, "-o", dir.file("copy.png")}).status, 0);
        EXPECT_TRUE(samePixels(dir.file("original.png"), dir.file("copy.png")));
    }
    // --no-compress wins over the name; --embed none copies.
    ASSERT_EQ(runTool({"pack", dir.file("doc.svg"), "-o", dir.file("plain.svgz"), "--no-compress"})
                  .status,
              0);
    // Finding this text in the raw bytes shows two things at once: the file is not compressed in
    // spite of its name, and the PNG was embedded as a data URI.
    EXPECT_NE(readFile(dir.file("plain.svgz")).find("data:image/png;base64,"), std::string::npos);
    ASSERT_EQ(runTool({"pack", dir.file("doc.svg"), "-o", dir.file("same.svg"), "--embed", "none"})
                  .status,
              0);
    // With nothing to embed, the copy must match the source byte for byte.
    EXPECT_EQ(readFile(dir.file("same.svg")), readFile(dir.file("doc.svg")));
}

// The pixels of an RGBA PNG (rsvg-convert writes them), premultiplied.
std::vector<uint8_t> rgbaPixels(const std::string &path, int &width) {
    // Widens byte by byte, which gives the right UTF-16 only for ASCII paths.
    std::u16string wide(path.begin(), path.end());
    tessel::FileHandle *f = tessel::openFile(wide.c_str(), tessel::kFileRead);
    tessel::DecodedImage image;
    std::vector<uint8_t> out;
    // When opening or decoding fails, the result stays empty and width keeps the caller's value.
    if (f && tessel::decodeImage(f, tessel::kCodecPng, image) == tessel::Status::Ok) {
        out.assign(image.pixels, image.pixels + (size_t)image.stride * image.height);
        width = image.width;
    }
    tessel::release(image.pixels);
    tessel::closeFile(f);
    return out;
}

TEST(PackCommand, OtherProgramsReadThePackedCopy) {
    ASSERT_EQ(::access("/usr/bin/rsvg-convert", X_OK), 0)
        << "rsvg-convert is not installed (scripts/install-deps.sh test)";
    TempDir dir;
    writeDocument(dir);
    ASSERT_EQ(runTool({"pack", dir.file("flat.svg"), "-o", dir.file("packed.svg")}).status, 0);
    const std::string alone = dir.file("elsewhere.svg");
    ASSERT_EQ(::rename(dir.file("packed.svg").c_str(), alone.c_str()), 0);
    auto rsvg = [&](const std::string &in, const std::string &out) {
        std::string command = "/usr/bin/rsvg-convert -o '" + out + "' '" + in + "' 2>&1";
        return std::system(command.c_str());
    };
    ASSERT_EQ(rsvg(dir.file("flat.svg"), dir.file("rsvg-original.png")), 0);
    ASSERT_EQ(rsvg(alone, dir.file("rsvg-packed.png")), 0);
    int w1 = 0, w2 = 0;
    std::vector<uint8_t> original = rgbaPixels(dir.file("rsvg-original.png"), w1);
    std::vector<uint8_t> packed = rgbaPixels(dir.file("rsvg-packed.png"), w2);
    // Shows that the first picture was really read. After a failed read the width would still be
    // 0, and two empty pixel lists would compare equal below.
    ASSERT_EQ(w1, 160);
    EXPECT_EQ(w2, w1);
    EXPECT_TRUE(original == packed);
}

TEST(PackCommand, FailuresWriteNothing) {
    TempDir dir;
    writeDocument(dir);
    // Lets another user enter the folder and list it, so that the unprivileged run can reach
    // doc.svg and fails at the output instead of at the input.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    mkdir(dir.file("locked").c_str(), 0555);
    dir.write("outside-ref.svg",
              "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>"
              "<image width='9' height='9' xlink:href='/etc/hostname.png'/></svg>");
    // The first row depends on the mode of the locked folder, which does not stop root, so it has
    // to run unprivileged. The other two are refused for what the document names or for an unknown
    // --embed value, whoever runs them.
    const struct {
        std::vector<std::string> args;
        bool unprivileged;
    } kCases[] = {
        {{"pack", dir.file("doc.svg"), "-o", dir.file("locked/out.svg")}, true},
        {{"pack", dir.file("outside-ref.svg"), "-o", dir.file("locked/out.svg")}, false},
        {{"pack", dir.file("doc.svg"), "-o", dir.file("locked/out.svg"), "--embed", "gif"}, false},
    };
    for (const auto &c : kCases) {
        RunResult r = runTool(c.args, {}, 60, c.unprivileged);
        EXPECT_NE(r.status, 0) << c.args[3];
        EXPECT_FALSE(fileExists(dir.file("locked/out.svg")));
    }
    // The same document and output path now succeed with a valid --embed value, so the failure
    // with gif above came from that value and not from the path.
    RunResult r = runTool(
        {"pack", dir.file("doc.svg"), "-o", dir.file("locked/out.svg"), "--embed", "images"});
    EXPECT_EQ(r.status, 0) << r.err;  // root may write there; nobody may not (above)
}

}  // namespace
