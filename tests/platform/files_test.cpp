/*
 * Exercises path conversion, disk and memory file handles, bounded UTF-16 string helpers and the
 * allocation hook. The disk tests run in a temporary directory made before the test body, and they
 * prepare and check files through stdio, so the functions under test do not vouch for themselves.
 * Return conventions differ by call: reads and writes give byte counts, a seek gives 0 or -1, and
 * close, copy and delete give 1 for success and 0 for failure. Disk and memory handles share these
 * calls but treat out-of-range seeks differently.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"

using namespace tessel;

namespace {

// Turns each byte into one UTF-16 unit, which is right for ASCII alone; a multi-byte UTF-8 name
// must be written as a u"" literal instead.
std::u16string widen(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// A fresh directory per test, removed with its files afterwards.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tessel-files-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    void writeBytes(const std::string &name, const std::string &bytes) {
        FILE *f = fopen((dir_ + "/" + name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    // A file that cannot be opened reads as "<missing>", which keeps it distinct from an existing
    // empty file, read as "".
    std::string readBytes(const std::string &name) {
        FILE *f = fopen((dir_ + "/" + name).c_str(), "rb");
        if (!f) return "<missing>";
        std::string s;
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        fclose(f);
        return s;
    }
    std::u16string path(const std::string &name) { return widen(dir_ + "/" + name); }
    std::string dir_;
};

TEST(NativePath, ConvertsUtf16ToUtf8AndSeparators) {
    struct Case {
        std::u16string in;
        const char *out;  // null: conversion fails
    } cases[] = {
        {u"/a/b.svg", "/a/b.svg"},
        {u"\\a\\b.svg", "/a/b.svg"},
        {u"/tmp/\u00e9t\u00e9/\u65e5\u672c.svg",
         "/tmp/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac.svg"},
        {u"/x/\U0001F600", "/x/\xf0\x9f\x98\x80"},
        {std::u16string(u"/bad") + (char16_t)0xd800 + u"x", nullptr},  // lone high surrogate
        {std::u16string(u"/bad") + (char16_t)0xdc00, nullptr},         // lone low surrogate
    };
    for (const Case &c : cases) {
        char out[64];
        bool ok = nativePath(c.in.c_str(), out, sizeof out);
        if (c.out == nullptr) {
            EXPECT_FALSE(ok);
        } else {
            ASSERT_TRUE(ok);
            EXPECT_STREQ(out, c.out);
        }
    }
    // "/abcd" needs five bytes and a terminator, so a four-byte buffer must give failure and not a
    // shortened path.
    char small[4];
    EXPECT_FALSE(nativePath(u"/abcd", small, sizeof small));
    EXPECT_FALSE(nativePath(nullptr, small, sizeof small));
}

// The limit counts the terminator: kPathMax - 1 units pass and kPathMax units fail. The buffer has
// room for three bytes per unit, so the refusal cannot come from lack of space.
TEST(NativePath, RefusesPathsAtThePathLimit) {
    static char out[kPathMax * 3 + 1];
    std::u16string longest(kPathMax - 1, u'a');
    EXPECT_TRUE(nativePath(longest.c_str(), out, sizeof out));
    std::u16string tooLong(kPathMax, u'a');
    EXPECT_FALSE(nativePath(tooLong.c_str(), out, sizeof out));
}

TEST_F(FilesTest, NonAsciiNamesReachTheFileSystemAsUtf8) {
    writeBytes("\xc3\xa9t\xc3\xa9.svg", "hello");
    // The directory is ASCII and can go through widen; the accented name is added as UTF-16,
    // behind a backslash that must become a slash.
    std::u16string p = widen(dir_) + u"\\\u00e9t\u00e9.svg";
    FileHandle *h = openFile(p.c_str(), kFileRead);
    ASSERT_NE(h, nullptr);
    char buf[16] = {};
    EXPECT_EQ(readFile(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(closeFile(h), 1);
}

TEST_F(FilesTest, ReadModeNeedsAnExistingRegularFile) {
    EXPECT_EQ(openFile(path("missing").c_str(), kFileRead), nullptr);
    EXPECT_EQ(openFile(widen(dir_).c_str(), kFileRead), nullptr);  // a directory
    std::string fifo = dir_ + "/fifo";
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a
    // blocking open would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(openFile(path("fifo").c_str(), kFileRead), nullptr);  // does not block
    EXPECT_EQ(openFile(u"", kFileRead), nullptr);
    EXPECT_EQ(openFile(nullptr, kFileRead), nullptr);
    writeBytes("x", "x");
    EXPECT_EQ(openFile(path("x").c_str(), 7), nullptr);  // unknown mode
}

TEST_F(FilesTest, WriteTruncatesAndAppendExtends) {
    writeBytes("out", "old contents");
    FileHandle *w = openFile(path("out").c_str(), kFileWrite);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(writeFile(w, "abc", 3), 3);
    EXPECT_EQ(closeFile(w), 1);
    EXPECT_EQ(readBytes("out"), "abc");

    FileHandle *a = openFile(path("out").c_str(), kFileAppend);
    ASSERT_NE(a, nullptr);
    // The position is already at the old end before the first write.
    EXPECT_EQ(tellFile(a), 3);
    EXPECT_EQ(writeFile(a, "de", 2), 2);
    EXPECT_EQ(closeFile(a), 1);
    EXPECT_EQ(readBytes("out"), "abcde");

    FileHandle *c = openFile(path("created").c_str(), kFileAppend);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(fileSize(c), 0);
    closeFile(c);
    EXPECT_EQ(readBytes("created"), "");
}

TEST_F(FilesTest, SeekOriginsAreStartEndCurrent) {
    writeBytes("s", "0123456789");
    FileHandle *h = openFile(path("s").c_str(), kFileRead);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fileSize(h), 10);
    char c;
    EXPECT_EQ(seekFile(h, kSeekStart, 4), 0);
    EXPECT_EQ(readFile(h, &c, 1), 1);
    EXPECT_EQ(c, '4');
    // Reading one byte at 4 leaves the position at 5, so a zero seek from the current position
    // must keep 5, and a further 2 reaches the digit '7'.
    EXPECT_EQ(seekFile(h, kSeekCurrent, 0), 0);
    EXPECT_EQ(tellFile(h), 5);
    EXPECT_EQ(seekFile(h, kSeekCurrent, 2), 0);
    EXPECT_EQ(readFile(h, &c, 1), 1);
    EXPECT_EQ(c, '7');
    EXPECT_EQ(seekFile(h, kSeekEnd, 0), 0);
    EXPECT_EQ(tellFile(h), 10);
    EXPECT_EQ(readFile(h, &c, 1), 0);
    EXPECT_EQ(seekFile(h, kSeekEnd, -1), 0);
    EXPECT_EQ(readFile(h, &c, 1), 1);
    EXPECT_EQ(c, '9');
    // On a disk file a seek before the start fails, whereas a memory file clamps it.
    EXPECT_EQ(seekFile(h, kSeekStart, -5), -1);
    EXPECT_EQ(seekFile(h, 9, 0), -1);
    closeFile(h);
}

TEST_F(FilesTest, DeleteAndCopy) {
    writeBytes("src", std::string(100000, 'q'));
    // The destination comes first; the last argument, when true, refuses to replace an existing
    // file.
    EXPECT_EQ(copyFile(path("dst").c_str(), path("src").c_str(), true), 1);
    EXPECT_EQ(readBytes("dst"), std::string(100000, 'q'));
    EXPECT_EQ(copyFile(path("dst").c_str(), path("src").c_str(), true), 0);  // exists
    // Three bytes replace 100000, so a copy that did not truncate the destination would leave old
    // bytes behind and show up in the comparison.
    writeBytes("src", "new");
    EXPECT_EQ(copyFile(path("dst").c_str(), path("src").c_str(), false), 1);
    EXPECT_EQ(readBytes("dst"), "new");
    EXPECT_EQ(copyFile(path("d2").c_str(), path("nope").c_str(), false), 0);
    EXPECT_EQ(deleteFile(path("dst").c_str()), 1);
    EXPECT_EQ(readBytes("dst"), "<missing>");
    EXPECT_EQ(deleteFile(path("dst").c_str()), 0);
}

TEST(MemoryFile, ReadsClampsAndNeverOwnsTheBuffer) {
    const char data[] = "abcdef";
    FileHandle *h = openMemoryFile(data, 6);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->kind, kFileKindMemory);
    EXPECT_EQ(h->capacity, 6);
    EXPECT_EQ(h->size, 6);
    EXPECT_EQ(h->limit, 6);
    EXPECT_EQ(h->position, 0);
    char buf[8] = {};
    EXPECT_EQ(readFile(h, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    // Two bytes remain after the first four, so a request for eight is cut to 2.
    EXPECT_EQ(readFile(h, buf, 8), 2);
    EXPECT_EQ(readFile(h, buf, 8), 0);  // past the end
    EXPECT_EQ(h->position, 6);
    EXPECT_EQ(seekFile(h, kSeekEnd, 0), 0);
    EXPECT_EQ(tellFile(h), 6);
    // Seeks outside the buffer succeed and clamp to the range 0 to 6. The extreme offsets below
    // follow the same rule: INT64_MAX from 0 lands on 6, and INT64_MIN from 6 lands on 0.
    EXPECT_EQ(seekFile(h, kSeekStart, 100), 0);
    EXPECT_EQ(tellFile(h), 6);
    EXPECT_EQ(seekFile(h, kSeekCurrent, -1000), 0);
    EXPECT_EQ(tellFile(h), 0);
    EXPECT_EQ(seekFile(h, kSeekCurrent, INT64_MAX), 0);
    EXPECT_EQ(tellFile(h), 6);
    EXPECT_EQ(seekFile(h, kSeekCurrent, INT64_MIN), 0);
    EXPECT_EQ(tellFile(h), 0);
    EXPECT_EQ(writeFile(h, "x", 1), 0);
    EXPECT_EQ(fileSize(h), 6);
    // The data is a local array, so closing must free the handle and leave the buffer alone.
    EXPECT_EQ(closeFile(h), 1);
    EXPECT_EQ(openMemoryFile(data, -1), nullptr);
}

TEST(NullHandles, FileOperationsFailCleanly) {
    char buf[4];
    EXPECT_EQ(readFile(nullptr, buf, 4), 0);
    EXPECT_EQ(writeFile(nullptr, buf, 4), 0);
    EXPECT_EQ(seekFile(nullptr, 0, 0), -1);
    EXPECT_EQ(closeFile(nullptr), 0);
}

TEST(WideStrings, BoundedHelpers) {
    // Six units hold five characters and the terminator, so "abcde" fills the buffer exactly.
    char16_t buf[6];
    EXPECT_TRUE(wideCopy(buf, 6, u"abc"));
    EXPECT_TRUE(wideConcat(buf, 6, u"de"));
    EXPECT_EQ(std::u16string(buf), u"abcde");
    // A concatenation that does not fit leaves the text as it was, while the copy below keeps what
    // fits: capacity 3 gives "ab" and a terminator, and still returns false.
    EXPECT_FALSE(wideConcat(buf, 6, u"f"));
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_FALSE(wideCopy(buf, 3, u"abcdef"));
    EXPECT_EQ(std::u16string(buf), u"ab");
    EXPECT_EQ(wideLength(nullptr), 0u);
    EXPECT_EQ(wideCompare(u"abc", u"abd", 2), 0);
    EXPECT_LT(wideCompare(u"abc", u"abd", 3), 0);
    EXPECT_GT(wideCompare(u"b", u"a", 5), 0);

    // The byte 0xff cannot occur in UTF-8 and becomes U+FFFD; the four-byte sequence becomes a
    // surrogate pair. The caller owns the result and must release it.
    char16_t *w = wideFromUtf8("a\xc3\xa9\xf0\x9f\x98\x80\xff");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"a\u00e9\U0001F600\ufffd");
    release(w);
}

TEST(Memory, FailureHookRefusesRequests) {
    setAllocationFailureHook([](size_t size) { return size == 12345; });
    EXPECT_EQ(allocate(12345), nullptr);
    void *p = allocate(16);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(reallocate(p, 12345), nullptr);  // p is kept
    release(p);
    // The hook outlives the test body unless it is cleared, and would then refuse matching
    // requests in later tests.
    setAllocationFailureHook(nullptr);
    p = allocate(12345);
    EXPECT_NE(p, nullptr);
    release(p);
    release(nullptr);
}

}  // namespace
