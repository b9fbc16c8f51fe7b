// Packing: the packed text of documents naming PNG, JPEG and SVG files
// (nested too) against the text it must be; plain and compressed copies;
// and every failure leaving the output as it was and no temporary file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "document/pack.h"
#include "model/attributes.h"
#include "support/image_files.h"

using namespace tessel;
using testing_support::base64;
using testing_support::Bytes;

namespace {

// Reads a whole file in binary mode, so the comparisons are byte for byte. A file that cannot be
// opened gives an empty string rather than an error, which then fails against the non-empty text a
// test expects.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Bytes bytesOf(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Decodes UTF-8 into the UTF-16 strings that PackRequest takes; the UTF-16 document test builds
// its bytes from it too. Input must be ASCII or two-byte forms, since a longer form would be split
// into wrong characters.
std::u16string wide(const std::string &s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = (unsigned char)s[i];
        if (c < 0x80) {
            out += (char16_t)c;
            ++i;
        } else {  // two-byte forms are all the tests use
            // For the bytes c3 a4: c3 & 1f is 3, shifted left by 6 gives 192, and a4 & 3f is 36,
            // so the result is 228, which is U+00E4.
            out += (char16_t)(((c & 0x1f) << 6) | ((unsigned char)s[i + 1] & 0x3f));
            i += 2;
        }
    }
    return out;
}

// Lists one folder without going into its subfolders. Skipping names that begin with a dot drops
// the "." and ".." entries. A folder that cannot be opened gives an empty set.
std::set<std::string> namesIn(const std::string &dir) {
    std::set<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

// A scratch folder and the shared tables for one test, both released when the test's local goes
// out of scope, also when an ASSERT returns early.
struct Folder {
    std::string path;
    SharedTables *tables = createSharedTables();
    Folder() {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/tessel-pack-XXXXXX";
        if (!mkdtemp(dir)) std::abort();
        path = dir;
    }
    ~Folder() {
        destroySharedTables(tables);
        std::system(("rm -rf '" + path + "'").c_str());
    }
    // Writes a file under the scratch folder and returns its full path. An existing file of that
    // name is replaced, which the failure test uses to rewrite its document for each case.
    std::string put(const std::string &name, const Bytes &bytes) const {
        std::string full = path + "/" + name;
        // Makes only the last folder in the name, so "pics/b.JPG" works at once but a deeper path
        // needs its upper folders first. The result is ignored because the folder often exists
        // already; for "a.png" it is the scratch folder itself.
        mkdir(full.substr(0, full.rfind('/')).c_str(), 0755);
        testing_support::writeFile(full, bytes);
        return full;
    }
    // Runs packDocument with source and output taken relative to the scratch folder, while temp is
    // passed on as given and so must be a full path. An empty temp becomes a null tempFolder.
    Status pack(const std::string &source, const std::string &output, int32_t embed,
                bool compress = false, const std::string &temp = "") const {
        // The request holds bare pointers into these three strings, so they must stay alive until
        // packDocument returns.
        std::u16string s = wide(path + "/" + source), o = wide(path + "/" + output), t = wide(temp);
        PackRequest r;
        r.source = s.c_str();
        r.output = o.c_str();
        r.tempFolder = temp.empty() ? nullptr : t.c_str();
        r.embed = embed;
        r.compress = compress;
        r.registry = &tables->registry;
        return packDocument(r);
    }
};

const char kHead[] =
    "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink'>";

// Builds both the source documents and the expected texts, so the two can differ only in the href.
// The href goes in unescaped.
std::string image(const std::string &href) {
    return "<image width='9' height='9' xlink:href='" + href + "'/>";
}

TEST(Pack, GoldenTextOfNestedReferences) {
    Folder f;
    const Bytes png = testing_support::encodeRgbaPng(3, 2, std::vector<uint32_t>(6, 0x336699ffu));
    const Bytes jpeg = testing_support::solidJpeg(8, 8, JCS_RGB, {10, 200, 30});
    f.put("a.png", png);
    f.put("pics/b.JPG", jpeg);
    f.put("pics/\xc3\xa4.png", png);
    // The reference is relative to pics/, where inner.svg lies, and so reaches the same a.png that
    // the outer document names directly.
    const std::string inner = std::string(kHead) + image("../a.png") + "</svg>";
    f.put("pics/inner.svg", bytesOf(inner));
    // Each image tries one form of reference: a plain name, a leading space with an upper-case
    // extension, a fragment after the name, a non-ASCII name, and two that are copied under every
    // flag, a data URI and a web address.
    const std::string doc = std::string(kHead) + "<g>" + image("a.png") + "</g>" +
                            image(" pics/b.JPG") + image("pics/inner.svg#x") +
                            image("pics/\xc3\xa4.png") + image("data:image/png;base64,AAAA") +
                            image("http://example.org/c.png") + "</svg>";
    f.put("doc.svg", bytesOf(doc));

    const std::string png64 = "data:image/png;base64," + base64(png);
    const std::string jpeg64 = "data:image/jpeg;base64," + base64(jpeg);
    // Built from the inside out: the PNG is embedded in the inner document first, and the base64
    // is then taken of that packed text, not of the file on disk.
    const std::string innerPacked = std::string(kHead) + image(png64) + "</svg>";
    const std::string svg64 = "data:image/svg+xml;base64," + base64(bytesOf(innerPacked));
    const std::string tail =
        image("data:image/png;base64,AAAA") + image("http://example.org/c.png") + "</svg>";
    // Unselected kinds keep their href exactly, including the leading space and "#x", while
    // embedding replaces the whole href. With kEmbedSvg alone the inner document is embedded but
    // its own "../a.png" stays as written. With no flags the output equals the source.
    const struct {
        int32_t embed;
        std::string expected;
    } kCases[] = {
        {kEmbedPng | kEmbedJpeg | kEmbedSvg, std::string(kHead) + "<g>" + image(png64) + "</g>" +
                                                 image(jpeg64) + image(svg64) + image(png64) +
                                                 tail},
        {kEmbedPng, std::string(kHead) + "<g>" + image(png64) + "</g>" + image(" pics/b.JPG") +
                        image("pics/inner.svg#x") + image(png64) + tail},
        {kEmbedSvg, std::string(kHead) + "<g>" + image("a.png") + "</g>" + image(" pics/b.JPG") +
                        image("data:image/svg+xml;base64," +
                              base64(bytesOf(std::string(kHead) + image("../a.png") + "</svg>"))) +
                        image("pics/\xc3\xa4.png") + tail},
        {0, doc},
    };
    // The same output name is used in each round, so from the second round on the pack also has to
    // replace an existing file.
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.embed);
        ASSERT_EQ(f.pack("doc.svg", "out.svg", c.embed), Status::Ok);
        EXPECT_EQ(slurp(f.path + "/out.svg"), c.expected);
    }
    // Compressed: a gzip stream of the same text.
    ASSERT_EQ(f.pack("doc.svg", "out.svgz", kEmbedPng, true), Status::Ok);
    gzFile gz = gzopen((f.path + "/out.svgz").c_str(), "rb");
    ASSERT_NE(gz, nullptr);
    std::string inflated;
    char buffer[4096];
    // gzread returns 0 at the end and a negative number on error. Both end the loop, and a stream
    // cut short then shows up in the text comparison below.
    for (int n; (n = gzread(gz, buffer, sizeof buffer)) > 0;) inflated.append(buffer, (size_t)n);
    gzclose(gz);
    // gzopen also reads uncompressed files unchanged, so the inflated text alone would not prove
    // compression; the two gzip signature bytes do.
    EXPECT_EQ(slurp(f.path + "/out.svgz").substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(inflated, kCases[1].expected);
    EXPECT_EQ(namesIn(f.path),
              (std::set<std::string>{"a.png", "doc.svg", "out.svg", "out.svgz", "pics"}));
}

// The encoding named in the XML declaration has to change along with the bytes, even with no
// embedding flags, because the old name would be untrue of the UTF-8 output.
TEST(Pack, Utf16DocumentIsWrittenAsUtf8AndSaysSo) {
    Folder f;
    const std::string text = "<?xml version='1.0' encoding='UTF-16'?>" + std::string(kHead) +
                             "<desc>\xc3\xa9t\xc3\xa9</desc></svg>";
    // The byte order mark ff fe announces little-endian, so the loop below pushes the low byte of
    // each unit first: U+00E9 becomes e9 00.
    Bytes utf16 = {0xff, 0xfe};
    for (char16_t c : wide(text)) {
        utf16.push_back((uint8_t)(c & 0xff));
        utf16.push_back((uint8_t)(c >> 8));
    }
    f.put("doc.svg", utf16);
    for (int32_t embed : {0, 7}) {
        ASSERT_EQ(f.pack("doc.svg", "out.svg", embed), Status::Ok);
        EXPECT_EQ(slurp(f.path + "/out.svg"), "<?xml version='1.0' encoding='UTF-8'?>" +
                                                  std::string(kHead) +
                                                  "<desc>\xc3\xa9t\xc3\xa9</desc></svg>");
    }
}

// Source and output are one path, so the result is right only if the document has been read before
// its file is replaced.
TEST(Pack, OntoItsOwnFile) {
    Folder f;
    const Bytes png = testing_support::encodeRgbaPng(2, 2, std::vector<uint32_t>(4, 0xffu));
    f.put("a.png", png);
    f.put("doc.svg", bytesOf(std::string(kHead) + image("a.png") + "</svg>"));
    ASSERT_EQ(f.pack("doc.svg", "doc.svg", kEmbedPng), Status::Ok);
    EXPECT_EQ(slurp(f.path + "/doc.svg"),
              std::string(kHead) + image("data:image/png;base64," + base64(png)) + "</svg>");
    EXPECT_EQ(namesIn(f.path), (std::set<std::string>{"a.png", "doc.svg"}));
}

TEST(Pack, TemporaryFilesLeftOrPlantedAreNeverWrittenThrough) {
    Folder f;
    f.put("doc.svg", bytesOf(std::string(kHead) + "</svg>"));
    // A file left by an earlier run and a link planted where the next name
    // would be: both are passed by, neither is touched nor removed.
    f.put("tmp/svgTempFile0.svg", bytesOf("left over"));
    // The link's target holds known text, so a write that followed the link would show as a change
    // here.
    f.put("victim.txt", bytesOf("keep me"));
    ASSERT_EQ(symlink((f.path + "/victim.txt").c_str(), (f.path + "/tmp/svgTempFile1.svg").c_str()),
              0);
    ASSERT_EQ(f.pack("doc.svg", "out.svg", 7, false, f.path + "/tmp"), Status::Ok);
    EXPECT_EQ(slurp(f.path + "/out.svg"), std::string(kHead) + "</svg>");
    EXPECT_EQ(slurp(f.path + "/tmp/svgTempFile0.svg"), "left over");
    EXPECT_EQ(slurp(f.path + "/victim.txt"), "keep me");
    // The folder holds just the two planted names: the pack's own temporary file is gone, and the
    // link itself is still there, since the listing shows links without following them.
    EXPECT_EQ(namesIn(f.path + "/tmp"),
              (std::set<std::string>{"svgTempFile0.svg", "svgTempFile1.svg"}));
}

TEST(Pack, FailuresLeaveTheOutputAndNoTemporaryFile) {
    Folder f;
    f.put("a.png", testing_support::encodeRgbaPng(1, 1, {0xffu}));
    f.put("outside.png", testing_support::encodeRgbaPng(1, 1, {0xffu}));
    // Nested inside docs/ but pointing out of it, so the folder limit has to hold for references
    // found in embedded documents too.
    f.put("docs/inner.svg", bytesOf(std::string(kHead) + image("../outside.png") + "</svg>"));
    f.put("docs/out.svg", bytesOf("old output"));
    ASSERT_EQ(symlink((f.path + "/outside.png").c_str(), (f.path + "/docs/link.png").c_str()), 0);
    // The files outside docs/ do exist, so Unsupported comes from where they lie, not from their
    // absence. An empty href writes a document with no image, leaving the output path as the only
    // cause of failure.
    const struct {
        const char *name;
        std::string href;
        std::string output;
        Status expected;
    } kCases[] = {
        {"missing file", "nothere.png", "docs/out.svg", Status::NotFound},
        {"outside the folder tree", "../outside.png", "docs/out.svg", Status::Unsupported},
        {"absolute, outside", f.path + "/a.png", "docs/out.svg", Status::Unsupported},
        {"through a nested document", "inner.svg", "docs/out.svg", Status::Unsupported},
        {"a link inside that leads outside", "link.png", "docs/out.svg", Status::Unsupported},
        {"unwritable folder", "", "no/such/folder/out.svg", Status::Io},
        {"a folder as output", "", "docs", Status::Io},
    };
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.name);
        f.put("docs/doc.svg",
              bytesOf(std::string(kHead) + (c.href.empty() ? "" : image(c.href)) + "</svg>"));
        // Taken after doc.svg is written, so the only change the later comparison can find is one
        // made by the pack.
        const std::set<std::string> before = namesIn(f.path + "/docs");
        EXPECT_EQ(f.pack("docs/doc.svg", c.output, 7), c.expected);
        EXPECT_EQ(slurp(f.path + "/docs/out.svg"), "old output");
        EXPECT_EQ(namesIn(f.path + "/docs"), before);
    }
    // A reference the flags do not embed is copied as written, wherever it
    // points.
    f.put("docs/doc.svg", bytesOf(std::string(kHead) + image("../outside.png") + "</svg>"));
    // The same reference outside docs/ was refused above when its kind was embedded. Here only
    // JPEG is selected, so the PNG reference passes and the old output is finally replaced.
    EXPECT_EQ(f.pack("docs/doc.svg", "docs/out.svg", kEmbedJpeg), Status::Ok);
    EXPECT_EQ(slurp(f.path + "/docs/out.svg"),
              std::string(kHead) + image("../outside.png") + "</svg>");
}

}  // namespace
