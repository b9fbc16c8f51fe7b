// Path resolution against a document's folder, and the base64 entry.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "document/hostservices.h"
#include "platform/platform.h"

using namespace tessel;

namespace {

std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// The resolved path as 8-bit text, or "(null)".
std::string resolve(const std::u16string &reference, const std::u16string &folder) {
    char16_t *r = resolvePath(reference.c_str(), folder.c_str());
    if (r == nullptr) return "(null)";
    std::string out;
    for (char16_t *p = r; *p; ++p) out.push_back((char)*p);
    release(r);
    return out;
}

TEST(ResolvePath, RelativeAndAbsoluteReferences) {
    struct Case {
        const char *reference, *folder, *expected;
    } cases[] = {
        {"../img/a.png", "/Docs/mms/", "/Docs/img/a.png"},
        {"..\\img\\a.png", "\\Docs\\mms\\", "/Docs/img/a.png"},
        {"./b.svg", "/Docs/mms/", "/Docs/mms/b.svg"},
        {"b.svg", "/Docs/mms", "/Docs/mms/b.svg"},  // folder without its separator
        {"/x/y.svg", "/Docs/mms/", "/x/y.svg"},
        {"\\x\\y.svg", "", "/x/y.svg"},  // absolute needs no folder
        // Every . and .. is normalised, not only a leading run.
        {"a/./b/../c.png", "/Docs/mms/", "/Docs/mms/a/c.png"},
        {"a//b.png", "/Docs/", "/Docs/a/b.png"},
        {"/x/../../y/./z.png", "/Docs/", "/y/z.png"},
        // A .. above the root stays at the root.
        {"../../../../etc/passwd", "/Docs/mms/", "/etc/passwd"},
        {"..", "/", "/"},
        {"sub/", "/Docs/", "/Docs/sub/"},
        {"", "/Docs/mms/", "/Docs/mms/"},
        {"a.png", "", "(null)"},  // empty folder
        // Control characters are refused.
        {"a\x01.png", "/Docs/", "(null)"},
        {"a\n.png", "/Docs/", "(null)"},
        {"a\x7f.png", "/Docs/", "(null)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resolve(u16(c.reference), u16(c.folder)), c.expected)
            << c.reference << " in " << c.folder;
    EXPECT_EQ(resolvePath(nullptr, u"/Docs/"), nullptr);
}

TEST(ResolvePath, ResultsAtThePathLimitFail) {
    std::u16string folder = u"/" + std::u16string(kPathMax - 10, u'f') + u"/";
    // Joined length kPathMax - 1 fits (with its terminator); one more does not.
    std::u16string fits(kPathMax - 1 - folder.size(), u'r');
    EXPECT_EQ(resolve(fits, folder).size(), (size_t)kPathMax - 1);
    EXPECT_EQ(resolve(fits + u"r", folder), "(null)");
    // A long reference that normalises to a short path still resolves.
    std::u16string detour;
    for (int i = 0; i < 2000; ++i) detour += u"x/../";
    EXPECT_EQ(resolve(detour + u"a.png", u"/Docs/"), "(null)");  // longer than a path
    EXPECT_EQ(resolve(u"x/../a.png", u"/Docs/"), "/Docs/a.png");
}

TEST(ResolvePath, InsideTheDocumentsFolderTree) {
    struct Case {
        const char *reference, *folder;
        bool inside;
    } cases[] = {
        {"img/a.png", "/Docs/mms/", true},
        {"./a.png", "/Docs/mms", true},
        {"a/../b.png", "/Docs/mms/", true},
        {"../a.png", "/Docs/mms/", false},
        {"../mms/a.png", "/Docs/mms/", true},
        {"../mmsx/a.png", "/Docs/mms/", false},  // a sibling sharing the prefix
        {"/etc/passwd", "/Docs/mms/", false},
        {"/Docs/mms/a.png", "/Docs/./mms/", true},
        {"", "/Docs/mms/", false},  // the folder itself
    };
    for (const Case &c : cases) {
        char16_t *r = resolvePath(u16(c.reference).c_str(), u16(c.folder).c_str());
        ASSERT_NE(r, nullptr) << c.reference;
        EXPECT_EQ(isInsideFolder(r, u16(c.folder).c_str()), c.inside) << c.reference;
        release(r);
    }
    EXPECT_FALSE(isInsideFolder(u"/a/b", nullptr));
    EXPECT_FALSE(isInsideFolder(nullptr, u"/a/"));
    EXPECT_FALSE(isInsideFolder(u"/a/b", u""));
}

std::string codec(const std::string &in, int32_t encode, int32_t *lengthOut = nullptr) {
    int32_t length = (int32_t)in.size();
    uint8_t *out = base64Codec(reinterpret_cast<const uint8_t *>(in.data()), &length, encode);
    EXPECT_NE(out, nullptr);
    if (out == nullptr) return "(null)";
    std::string s(reinterpret_cast<char *>(out), (size_t)length);
    base64Free(out);
    if (lengthOut) *lengthOut = length;
    return s;
}

// Links are decoded from UTF-8; what is not UTF-8, holds control characters
// or names no file is refused (the host is not told).
TEST(LinkTargetPath, DecodesUtf8AndRefusesWhatCannotBeAPath) {
    struct Case {
        const char *reference;
        const char *expected;  // UTF-8 of the result, or "(null)"
    } cases[] = {
        {"../b.svg#v", "/Docs/b.svg#v"},
        {"caf\xc3\xa9.svg", "/Docs/mms/caf\xc3\xa9.svg"},
        {"\xf0\x9f\x98\x80.svg", "/Docs/mms/\xf0\x9f\x98\x80.svg"},
        {"a.svg#svgView(viewBox(0,0,1,1))", "/Docs/mms/a.svg#svgView(viewBox(0,0,1,1))"},
        {"\xff.svg", "(null)"},          // not UTF-8
        {"caf\xc3.svg", "(null)"},       // a cut sequence
        {"\xc0\xaf.svg", "(null)"},      // an overlong '/'
        {"\xed\xa0\x80.svg", "(null)"},  // a surrogate
        {"a\x01.svg", "(null)"},         // a control character
        {"a.svg#x\x7f", "(null)"},       // one in the fragment
        {"#only-a-fragment", "(null)"},
        // URLs: file: becomes its local path, other schemes reach the host as written.
        {"http://example.com/a.svg#v", "http://example.com/a.svg#v"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"http://example.com/a b", "(null)"},  // not a URL
        {"file:///tmp/x%20y.svg#v", "/tmp/x y.svg#v"},
        {"FILE://localhost/tmp/../a.svg", "/a.svg"},
        {"file://otherhost/a.svg", "(null)"},
        {"file:///a%00.svg", "(null)"},
        {"file:rel.svg", "(null)"},
        {"c:b.svg", "/Docs/mms/c:b.svg"},  // one letter is a drive-like name, not a scheme
        {"", "(null)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reference);
        char16_t *r = linkTargetPath(c.reference, u"/Docs/mms/");
        std::string got = "(null)";
        if (r != nullptr) {
            char buffer[kPathMax];
            ASSERT_TRUE(nativePath(r, buffer, sizeof buffer));
            got = buffer;
        }
        release(r);
        EXPECT_EQ(got, c.expected);
    }
    EXPECT_EQ(linkTargetPath(nullptr, u"/Docs/"), nullptr);
}

TEST(Base64, EncodesWithoutPadding) {
    EXPECT_EQ(codec("abc", 1), "YWJj");
    EXPECT_EQ(codec("a", 1), "YQ");
    EXPECT_EQ(codec("ab", 1), "YWI");
    EXPECT_EQ(codec("", 1), "");
    EXPECT_EQ(codec(std::string("\xff\xfe\x00", 3), 1), "//4A");
}

TEST(Base64, DecodesOnlyTheBytesPresent) {
    EXPECT_EQ(codec("YWJj", 0), "abc");
    // Padding and line breaks add no bytes of their own.
    int32_t length = -1;
    EXPECT_EQ(codec("YQ==", 0, &length), "a");
    EXPECT_EQ(length, 1);
    EXPECT_EQ(codec("YWI=", 0), "ab");
    EXPECT_EQ(codec("YW\r\nJj\n", 0), "abc");
    EXPECT_EQ(codec(" Y W J j ", 0), "abc");
    EXPECT_EQ(codec("", 0), "");
    EXPECT_EQ(codec("!!!", 0), "");
    EXPECT_EQ(codec("Y", 0), "");  // six bits make no byte

    std::mt19937 rng(7);
    for (int n = 0; n < 70; ++n) {
        std::string bytes;
        for (int i = 0; i < n; ++i) bytes.push_back((char)(rng() & 0xff));
        EXPECT_EQ(codec(codec(bytes, 1), 0), bytes) << n;
    }
}

TEST(Base64, BadArguments) {
    int32_t length = 4;
    EXPECT_EQ(base64Codec(reinterpret_cast<const uint8_t *>("YWJj"), nullptr, 0), nullptr);
    EXPECT_EQ(base64Codec(nullptr, &length, 0), nullptr);
    length = -1;
    EXPECT_EQ(base64Codec(reinterpret_cast<const uint8_t *>("YWJj"), &length, 1), nullptr);
}

}  // namespace
