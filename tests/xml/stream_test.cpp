/*
 * Checks that files in several encodings, plain or gzip-compressed, come out of ResourceStream as
 * one run of bytes, and that damaged input ends in an error and not in a short text. The helper
 * readAll drives the sliding window: it tells each readStream call how many bytes it has finished
 * with and receives the rest again at the front of the next window. The GzipReader tests go one
 * layer down and call the decompressor directly. In both layers 0 means the end and -1 a failure.
 */
#include <gtest/gtest.h>

#include <string>

#include "helpers.h"
#include "xml/stream.h"
#include "platform/platform.h"

using namespace tessel;
using testinput::gzipOf;
using testinput::TempDir;

namespace {

// Reads the whole file through the stream, consuming everything it is given
// except `keep` bytes each time, so that the window slides.
std::string readAll(ResourceStream *s, int32_t keep = 0, int32_t *result = nullptr) {
    std::string out;
    char *text = nullptr;
    int32_t capacity = 0;
    int32_t n = readStream(s, 0, false, &text, &capacity);
    int32_t held = 0;  // bytes at the front already appended
    while (n > 0) {
        EXPECT_LT(n, capacity);
        EXPECT_EQ(text[n], 0);
        out.append(text + held, (size_t)(n - held));
        // With keep 7 and a window of 100 bytes, 93 are consumed and 7 held, so the next window
        // starts with those 7 and only what follows is appended. A window no longer than keep
        // consumes nothing and has to grow. The loop can end only if the stream returns 0 at the
        // end even while bytes are held.
        int32_t consumed = n > keep ? n - keep : 0;
        held = n - consumed;
        n = readStream(s, consumed, false, &text, &capacity);
    }
    if (result) *result = n;
    return out;
}

std::string utf16(const std::u16string &text, bool bigEndian, bool bom) {
    std::string out;
    if (bom) out += bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        char hi = (char)(u >> 8), lo = (char)(u & 0xFF);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Each of the 3000 elements takes 13 units in UTF-16 and 16 bytes in UTF-8, so the text is 39011
// units or 48011 bytes and needs many reads. The two non-ASCII letters make character boundaries
// fall at varying places in the windows.
std::u16string bigText() {
    std::u16string t = u"<svg>";
    for (int i = 0; i < 3000; ++i)
        t += u"<g id=\"\u00E9\u20AC" + std::u16string(1, (char16_t)('a' + i % 26)) + u"\"/>";
    return t + u"</svg>";
}

// Encodes unit by unit, so it suits only text without surrogate pairs, such as that of bigText.
std::string utf8Of(const std::u16string &t) {
    std::string out;
    for (char16_t u : t) {
        uint8_t b[8];
        out.append((char *)b, (size_t)encodeUtf8(b, u));
    }
    return out;
}

}  // namespace

TEST(ResourceStream, ReadsEveryEncodingPlainOrCompressed) {
    TempDir dir;
    const std::u16string text = bigText();
    const std::string utf8 = utf8Of(text);
    struct Case {
        const char *name;
        std::string bytes;
        std::string expected;
        int32_t code;
    } cases[] = {
        {"plain.svg", utf8, utf8, kEncodingUnknown},
        {"decl.svg", "<?xml version=\"1.0\"?>" + utf8, "<?xml version=\"1.0\"?>" + utf8,
         kEncodingEightBit},
        {"bom.svg", "\xEF\xBB\xBF<?xml?>" + utf8, "<?xml?>" + utf8, kEncodingUtf8Bom},
        {"be.svg", utf16(text, true, false), utf8, kEncodingUtf16BE},
        {"bebom.svg", utf16(text, true, true), utf8, kEncodingUtf16BEBom},
        {"le.svg", utf16(text, false, false), utf8, kEncodingUtf16LE},
        {"lebom.svg", utf16(text, false, true), utf8, kEncodingUtf16LEBom},
        {"zipped.svg", gzipOf(utf8), utf8, kEncodingUnknown},
        {"zipped16.svgz", gzipOf(utf16(text, false, true)), utf8, kEncodingUtf16LEBom},
        {"latin1.svg", "<svg>\xE9\xFF</svg>", "<svg>\xE9\xFF</svg>", kEncodingUnknown},
        {"empty.svg", "", "", kEncodingUnknown},
    };
    for (const Case &c : cases) {
        // Holding back 0, 7 or 300 bytes exercises a window that is emptied, one that slides with
        // a short rest, and one that must keep a longer rest.
        for (int32_t keep : {0, 7, 300}) {
            ResourceStream s;
            std::u16string path = dir.write(c.name, c.bytes);
            ASSERT_NE(openStream(&s, path.c_str()), nullptr) << c.name;
            // Starts at 1 so that the 0 checked below can only have come from the stream.
            int32_t end = 1;
            EXPECT_EQ(readAll(&s, keep, &end), c.expected) << c.name << " keep " << keep;
            EXPECT_EQ(end, 0) << c.name;
            EXPECT_EQ(s.encoding, c.code) << c.name;
            closeStream(&s);
        }
    }
}

TEST(ResourceStream, OddUtf16LengthWaitsForTheNextChunk) {
    // A lone trailing byte is held back, never decoded as half a unit.
    TempDir dir;
    std::string bytes =
        utf16(u"<svg>" + std::u16string(700, u'\u00E9') + u"</svg>", false, true) + "x";
    ResourceStream s;
    std::u16string path = dir.write("odd.svg", bytes);
    ASSERT_NE(openStream(&s, path.c_str()), nullptr);
    std::string out = readAll(&s);
    // The unpaired last byte is dropped from the output.
    EXPECT_EQ(out, utf8Of(u"<svg>" + std::u16string(700, u'\u00E9') + u"</svg>"));
    closeStream(&s);
}

TEST(ResourceStream, RestartReadsTheFileAgain) {
    TempDir dir;
    std::string bytes = "<svg>" + std::string(5000, 'a') + "</svg>";
    std::u16string path = dir.write("a.svg", gzipOf(bytes));
    ResourceStream s;
    ASSERT_NE(openStream(&s, path.c_str()), nullptr);
    std::string first = readAll(&s);
    char *text = nullptr;
    int32_t capacity = 0;
    // The stream has been read to its end, so this restart must rewind both the file and the
    // decompression.
    int32_t n = readStream(&s, 0, true, &text, &capacity);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(text, 5), "<svg>");
    EXPECT_EQ(first, bytes);
    closeStream(&s);
    EXPECT_EQ(s.text, nullptr);
}

TEST(ResourceStream, DamagedCompressedFilesFailInsteadOfEndingEarly) {
    TempDir dir;
    std::string bytes;
    for (int i = 0; i < 20000; ++i) bytes += "<rect x=\"" + std::to_string(i) + "\"/>";
    std::string zipped = gzipOf(bytes);
    std::string corrupt = zipped;
    // These bytes lie past the ten-byte gzip header, inside the compressed data.
    for (size_t i = 40; i < 60; ++i) corrupt[i] = (char)(corrupt[i] ^ 0x5A);
    std::string badCrc = zipped;
    // The last eight bytes of a gzip member are the checksum and then the length, four bytes each,
    // so this flips a bit of the checksum alone. The data still decompresses, and only the final
    // comparison can notice.
    badCrc[badCrc.size() - 6] ^= 1;
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"truncated.svg", zipped.substr(0, zipped.size() / 2)},
        {"corrupt.svg", corrupt},
        {"crc.svg", badCrc},
        {"header.svg", zipped.substr(0, 5)},
    };
    for (const Case &c : cases) {
        ResourceStream s;
        std::u16string path = dir.write(c.name, c.bytes);
        ASSERT_NE(openStream(&s, path.c_str()), nullptr);
        // Starts at 0, the value of a normal end, so that -1 must come from the stream.
        int32_t end = 0;
        readAll(&s, 0, &end);
        EXPECT_EQ(end, -1) << c.name;
        closeStream(&s);
    }
}

TEST(ResourceStream, MissingFileAndOverlongPath) {
    TempDir dir;
    ResourceStream s;
    EXPECT_EQ(openStream(&s, dir.path("none.svg").c_str()), nullptr);
    std::u16string longPath(kPathMax + 10, u'a');
    EXPECT_EQ(openStream(&s, longPath.c_str()), nullptr);
    EXPECT_EQ(openStream(&s, nullptr), nullptr);
    // Closing has to work on a stream whose opens failed.
    closeStream(&s);
}

TEST(GzipReader, ConcatenatedMembersAndTrailingBytes) {
    TempDir dir;
    // Two members in a row count as one text, and zero padding after the last is ignored. A single
    // read crosses the border between them.
    std::string two = gzipOf("<svg>") + gzipOf("</svg>") + std::string("\0\0\0", 3);
    std::u16string path = dir.write("two.svgz", two);
    GzipReader *r = gzipOpen(path.c_str());
    ASSERT_NE(r, nullptr);
    char buffer[64];
    int32_t n = gzipRead(r, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, (size_t)(n > 0 ? n : 0)), "<svg></svg>");
    EXPECT_EQ(gzipRead(r, buffer, sizeof buffer), 0);
    gzipClose(r);
}

TEST(GzipReader, ReadErrorIsNotTheEnd) {
    // A handle opened for writing cannot be read: readFile fails, and the
    // reader must say so (-1) rather than report an empty file (0).
    TempDir dir;
    std::u16string path = dir.write("w.svg", "<svg/>");
    FileHandle *file = openFile(path.c_str(), kFileWrite);
    ASSERT_NE(file, nullptr);
    GzipReader *r = gzipOpenHandle(file);
    ASSERT_NE(r, nullptr);
    char buffer[16];
    EXPECT_EQ(gzipRead(r, buffer, sizeof buffer), -1);
    EXPECT_EQ(gzipRead(r, buffer, sizeof buffer), -1);  // and stays failed
    gzipClose(r);
}
