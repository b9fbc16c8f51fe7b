// The tessel command, driven as a user drives it: exit statuses, messages,
// and the PNGs it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "tool_runner.h"

using namespace tooltest;

namespace {

// The left 20 columns are red and the right 20 blue, with no viewBox and no animation. Other tests
// rely on all of this: the clip test samples x = 19 and x = 21 around the edge, and the info test
// expects 40, 30 and a duration of 0.
const char kTwoColours[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
    "<rect x='0' y='0' width='20' height='30' fill='#ff0000'/>"
    "<rect x='20' y='0' width='20' height='30' fill='#0000ff'/>"
    "</svg>";

// A red square over the whole viewBox and a blue one in the top-left quarter.
const char kFitted[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
    "<rect width='10' height='10' fill='#ff0000'/>"
    "<rect width='5' height='5' fill='#0000ff'/>"
    "</svg>";

// Needs both a final newline and no other one: "a\n" passes, while "", "a" and "a\nb\n" all fail.
// A message that wraps onto a second line is therefore caught.
bool isOneLine(const std::string &s) {
    return !s.empty() && s.back() == '\n' && std::count(s.begin(), s.end(), '\n') == 1;
}

// Compares three bytes from p, channel by channel, with the tolerance inclusive: with the default,
// 247 still counts as 255 and 246 does not. The bytes are promoted to int before subtracting, so a
// difference below zero does not wrap.
bool near(const uint8_t *p, int r, int g, int b, int tolerance = 8) {
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
}

#ifndef TESSEL_TOOLS_SANITIZED
// A document of `polygons` polygons of `points` points each (a small square
// traced over and over), written gzip-compressed.
std::string writeHeavySvgz(const TempDir &dir, const std::string &name, int polygons,
                           int64_t points) {
    // One polygon is built in memory and then written out `polygons` times, so the uncompressed
    // document never exists here as a whole. With 12000000 points one trace is about 48 MB, and
    // four of them make the 190 MB document used below.
    std::string trace;
    trace.reserve((size_t)points * 4 + 32);
    trace = "<polygon points='";
    // Each round adds four points in 16 bytes, which is where the four bytes per point in the
    // reserve come from. The division drops a remainder, so a count that is not a multiple of four
    // comes out slightly lower.
    for (int64_t i = 0; i < points / 4; ++i) trace += "1 1 9 1 9 9 1 9 ";
    trace += "'/>";
    const std::string path = dir.file(name);
    // The 1 in the mode picks zlib's fastest compression level. The text repeats so heavily that
    // even this level shrinks it well, and a higher one would mostly cost test time.
    gzFile g = gzopen(path.c_str(), "wb1");
    if (!g) return path;
    const std::string head = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    gzwrite(g, head.data(), (unsigned)head.size());
    for (int k = 0; k < polygons; ++k) gzwrite(g, trace.data(), (unsigned)trace.size());
    // Six is the length of the closing tag without its terminating zero, which must not end up in
    // the document.
    gzwrite(g, "</svg>", 6);
    gzclose(g);
    return path;
}
#endif

// Repeats one point exactly `points` times, with no rounding to a multiple of four as in the gzip
// writer. The geometry bound test depends on this, since its two documents differ by a single
// point.
std::string polygonDocument(int64_t points) {
    std::string svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
        "<polygon points='";
    // Four bytes per point plus room for the closing tags, so a document of over four million
    // points, about 16 MB, grows without repeated reallocation.
    svg.reserve(svg.size() + (size_t)points * 4 + 16);
    for (int64_t i = 0; i < points; ++i) svg += "1 2 ";
    return svg + "'/></svg>";
}


}  // namespace

TEST(TesselCommand, VersionAndHelp) {
    RunResult v = runTool({"--version"});
    EXPECT_EQ(v.status, 0);
    // Calling rfind with position 0 can match at the very start and nowhere else, so this is a
    // "starts with" test that does not search the whole text. The same idiom is used for other
    // prefixes below.
    EXPECT_EQ(v.out.rfind("tessel ", 0), 0u) << v.out;
    for (auto args : std::vector<std::vector<std::string>>{
             {"--help"}, {"render", "--help"}, {"play", "--help"}, {"info", "--help"}}) {
        RunResult h = runTool(args);
        EXPECT_EQ(h.status, 0) << args[0];
        EXPECT_NE(h.out.find("usage: tessel"), std::string::npos) << args[0];
        EXPECT_TRUE(h.err.empty());
    }
}

// The options a help text names: words starting with "-" after a space or
// a bracket.
static std::set<std::string> optionsIn(const std::string &text) {
    std::set<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        // A dash counts as the start of an option at the beginning of the text or after a space or
        // "[". The inner dash of "--host-buffer" follows a letter and so does not start a second
        // option.
        if (text[i] != '-' || (i > 0 && text[i - 1] != ' ' && text[i - 1] != '[')) continue;
        size_t end = i;
        // The word ends at the first character that is neither alphanumeric nor a dash, so
        // "[--size=WxH]" yields "--size" without the value or the bracket.
        while (end < text.size() && (std::isalnum((unsigned char)text[end]) || text[end] == '-'))
            ++end;
        // The index skips one or two leading dashes and asks for a letter there: "-o" is tested at
        // 'o', "--fit" at 'f', and "-5" is turned down. For a bare "--" at the end of the text the
        // index equals the size, where a const string yields a zero character, so the test is
        // false and stays in range.
        if (end > i + 1 && std::isalpha((unsigned char)text[i + 1 + (text[i + 1] == '-')]))
            found.insert(text.substr(i, end - i));
        // The loop's own increment then steps over the delimiter. No option is lost by that,
        // because the scan above stopped on something other than a dash, and the next start still
        // sees the delimiter as its previous character.
        i = end;
    }
    return found;
}

TEST(TesselCommand, TheGeneralHelpListsEveryOptionOfEveryCommand) {
    const std::string general = runTool({"--help"}).out;
    const std::set<std::string> listed = optionsIn(general);
    // A new command has to be added to this list by hand. Its line in the general help must start
    // with two spaces, the command name and " FILE", and its own help must exit with 0.
    for (const char *command : {"render", "play", "info", "pack"}) {
        RunResult h = runTool({command, "--help"});
        ASSERT_EQ(h.status, 0) << command;
        EXPECT_NE(general.find(std::string("  ") + command + " FILE"), std::string::npos)
            << command;
        for (const std::string &option : optionsIn(h.out)) {
            // The help options are exempt, so the general help need not list them for each
            // command.
            if (option == "-h" || option == "--help") continue;
            EXPECT_TRUE(listed.count(option))
                << "tessel --help leaves out " << command << " " << option;
        }
    }
    // Without this check, a scan that found nothing would make the loop above pass with no option
    // compared.
    EXPECT_FALSE(optionsIn(runTool({"render", "--help"}).out).empty());  // the scan finds them
}

TEST(TesselCommand, UsageErrorsGiveOneLineAndStatus2) {
    TempDir dir;
    // The document itself is valid, so in the cases that name it the arguments are the one thing
    // left to complain about.
    std::string doc = dir.write("a.svg", kTwoColours);
    std::string out = dir.file("out.png");
    // Several values sit right at a limit. A frame rate of 1001 is a usage error with status 2,
    // whereas 1000 gets past option parsing in the play test further down and fails there with
    // status 1. Options are given both as "--size 10" and as "--size=-5x5", so both spellings go
    // through the value checks.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{}, "usage"},
        {{"frobnicate"}, "unknown command"},
        {{"render"}, "no input file"},
        {{"render", doc}, "no output file"},
        {{"render", doc, "-o"}, "needs a value"},
        {{"render", doc, "-o", ""}, "empty output"},
        {{"render", doc, "-o", out, "--size", "0x5"}, "bad size"},
        {{"render", doc, "-o", out, "--size", "10"}, "bad size"},
        {{"render", doc, "-o", out, "--size=-5x5"}, "bad size"},
        {{"render", doc, "-o", out, "--size", "99999x10"}, "bad size"},
        {{"render", doc, "-o", out, "--rotate", "ninety"}, "bad rotation"},
        {{"render", doc, "-o", out, "--rotate", "1e400"}, "bad rotation"},
        {{"render", doc, "-o", out, "--bogus"}, "unknown option"},
        {{"render", doc, doc, "-o", out}, "more than one input"},
        {{"render", doc, "-o", out, "--time"}, "needs a value"},
        {{"render", doc, "-o", out, "--time", "-1"}, "bad time"},
        {{"render", doc, "-o", out, "--time", "1e3"}, "bad time"},
        {{"render", doc, "-o", out, "--time=2s"}, "bad time"},
        {{"render", doc, "-o", out, "--time", "65536"}, "bad time"},
        {{"play"}, "no input file"},
        {{"play", doc}, "no output file"},
        {{"play", doc, "-o", out, "--fps"}, "needs a value"},
        {{"play", doc, "-o", out, "--fps", "0"}, "bad frame rate"},
        {{"play", doc, "-o", out, "--fps", "1001"}, "bad frame rate"},
        {{"play", doc, "-o", out, "--fps", "+5"}, "bad frame rate"},
        {{"play", doc, "-o", out, "--fps=2.5"}, "bad frame rate"},
        {{"play", doc, "-o", out, "--duration", "0"}, "bad duration"},
        {{"play", doc, "-o", out, "--duration", "-2"}, "bad duration"},
        {{"play", doc, "-o", out, "--size", "12"}, "bad size"},
        {{"play", doc, "-o", out, "--bogus"}, "unknown option"},
        {{"play", doc, doc, "-o", out}, "more than one input"},
        {{"info"}, "no input file"},
        {{"info", "--bogus", doc}, "unknown option"},
        {{"info", doc, doc}, "more than one input"},
    };
    for (const Case &c : cases) {
        std::string shown = testing::PrintToString(c.args);
        RunResult r = runTool(c.args);
        EXPECT_EQ(r.status, 2) << shown;
        // Running with no arguments at all is the one case that may print more than a single line;
        // it only has to mention the usage.
        if (c.args.empty()) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << r.err;
        } else {
            EXPECT_TRUE(isOneLine(r.err)) << shown << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << shown << ": " << r.err;
        }
        EXPECT_TRUE(r.out.empty()) << shown;
        // No case may create the output. The file is not deleted between cases, so if one case did
        // write it, the cases after it would fail here too, and the first failure is the one to
        // look at.
        EXPECT_FALSE(fileExists(out)) << shown;
    }
}

TEST(TesselCommand, UnusableDocumentsFailCleanly) {
    TempDir dir;
    ::mkdir(dir.file("folder.svg").c_str(), 0755);
    std::string garbage;
    // Pseudo-random but repeatable bytes. 7919 is odd, so its multiples modulo 256 run through all
    // 256 byte values before repeating: 0, 239, 222 and so on, 16 full rounds in 4096 bytes. Zero
    // bytes and invalid UTF-8 are thus certain to be in the file.
    for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919) & 0xff));
    // The last case holds a valid document under a name with the byte 0xff, which cannot occur in
    // UTF-8, so the name alone must cause the refusal. The folder and /dev/null can be opened for
    // reading, and need their own messages rather than a parse error.
    struct Case {
        std::string path;
        const char *message;
    } cases[] = {
        {dir.file("missing.svg"), "No such file"},
        {dir.file("folder.svg"), "is a directory"},
        {"/dev/null", "not a regular file"},
        {dir.write("empty.svg", ""), "not a valid SVG"},
        {dir.write("text.svg", "hello, world\n"), "not a valid SVG"},
        {dir.write("html.svg", "<html><body/></html>"), "not a valid SVG"},
        {dir.write("garbage.svg", garbage), "not a valid SVG"},
        {dir.write("bad\xff"
                   "name.svg",
                   kTwoColours),
         "not valid UTF-8"},
    };
    for (const Case &c : cases) {
        for (const char *command : {"render", "play", "info", "pack"}) {
            std::string out = dir.file("out.png");
            // The info command writes no file and is called without -o; the other three get an
            // output path so that the check below can show it stayed unused.
            std::vector<std::string> args =
                std::string(command) == "info"
                    ? std::vector<std::string>{"info", c.path}
                    : std::vector<std::string>{command, c.path, "-o", out};
            RunResult r = runTool(args);
            // Status 1 stands for a well-formed command that could not do its work, as opposed to
            // status 2 for wrong arguments.
            EXPECT_EQ(r.status, 1) << args[0] << " " << c.path << ": " << r.err;
            EXPECT_TRUE(isOneLine(r.err)) << args[0] << " " << c.path << ": " << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << c.path << ": " << r.err;
            EXPECT_TRUE(r.out.empty());
            EXPECT_FALSE(fileExists(out)) << c.path;
        }
    }
}

TEST(TesselCommand, RefusedDocumentsSayWhy) {
    TempDir dir;
    // The root tag is left open on purpose: each case adds its own attributes or content and
    // closes it.
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
    std::string deep = svg + ">";
    for (int i = 0; i < 1100; ++i) deep += "<g>";
    for (int i = 0; i < 1100; ++i) deep += "</g>";
    deep += "</svg>";
    struct Case {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"deep.svg", deep, "over a limit: elements nested deeper than 1024 levels (line 1)"},
        {"zero-width.svg", svg + " viewBox=\"0 0 0 10\"/>",
         "viewBox with zero width on the root svg element"},
        {"zero-height.svg", svg + " viewBox=\"0,0,10,0\"/>",
         "viewBox with zero height on the root svg element"},
        {"negative.svg", svg + " viewBox=\"0 0 -4 10\"/>",
         "viewBox with a negative width on the root svg element"},
        {"three.svg", svg + " viewBox=\"0 0 10\"/>",
         "viewBox on the root svg element is not four numbers"},
        {"html.svg", "<html><body/></html>", "not a valid SVG document: no svg root element"},
        {"unclosed.svg", svg + ">\n<g>\n",
         "not a valid SVG document: end tag of g element not found"},
        {"mismatch.svg", svg + ">\n\n<g></h></svg>",
         "not a valid SVG document: end tag does not correspond to g (line 3)"},
    };
    for (const Case &c : cases) {
        std::string path = dir.write(c.name, c.text);
        for (const char *command : {"render", "play", "info", "pack"}) {
            std::vector<std::string> args =
                std::string(command) == "info"
                    ? std::vector<std::string>{"info", path}
                    : std::vector<std::string>{command, path, "-o", dir.file("out.png")};
            RunResult r = runTool(args);
            EXPECT_EQ(r.status, 1) << command << " " << c.name;
            EXPECT_TRUE(isOneLine(r.err)) << command << " " << c.name << ": " << r.err;
            // The quoted path and the reason are checked as one string, so a message with the
            // right reason but another file name fails.
            const std::string expected = std::string("cannot load '") + path + "': " + c.message;
            EXPECT_NE(r.err.find(expected), std::string::npos) << command << ": " << r.err;
        }
    }
}

TEST(TesselCommand, UnreadableFileIsReported) {
    TempDir dir;
    // The folder open to all, the file to none: only the file's mode refuses.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string doc = dir.write("locked.svg", kTwoColours);
    ASSERT_EQ(::chmod(doc.c_str(), 0), 0);
    // Root may read a file whatever its mode bits say. Without the unprivileged run, a test
    // started as root would see the command succeed.
    RunResult r = runTool({"info", doc}, {}, 60, /*unprivileged=*/true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST(TesselCommand, FailedRenderLeavesAnExistingOutputAlone) {
    TempDir dir;
    std::string out = dir.write("out.png", "previous");
    RunResult r = runTool({"render", dir.write("bad.svg", "<html/>"), "-o", out});
    EXPECT_EQ(r.status, 1);
    // The old bytes must be intact, which rules out a command that truncates the output first and
    // only then finds the document unusable.
    EXPECT_EQ(readFile(out), "previous");
    // An output folder that does not exist is an error, not a crash.
    r = runTool({"render", dir.write("a.svg", kTwoColours), "-o", dir.file("no/such/dir.png")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    // No temporary file is left behind.
    DIR *d = ::opendir(dir.path().c_str());
    // This has to be an assertion that stops the test, because readdir must not be given a null
    // stream. The loop after it fails on any name that begins with ".tessel-", using rfind at
    // position 0 as a prefix test.
    ASSERT_NE(d, nullptr);
    while (dirent *e = ::readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(".tessel-", 0), 0u);
    ::closedir(d);
}

TEST(TesselCommand, PlayRefusesWhatItCannotWriteAndLeavesNothing) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kTwoColours);
    std::string out = dir.write("out.png", "previous");
    // In the first case each option parses, but together they ask for 1000 x 65535 = 65535000
    // frames, and that product is refused. The second case fails on the output folder, which does
    // not exist.
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"play", doc, "-o", out, "--fps", "1000", "--duration", "65535"}, "too many"},
        {{"play", doc, "-o", dir.file("no/such/dir.png")}, "cannot write"},
    };
    for (const Case &c : cases) {
        RunResult r = runTool(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_TRUE(isOneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Checked after both cases: refusing the frame count must happen before the existing file is
    // touched.
    EXPECT_EQ(readFile(out), "previous");
    DIR *d = ::opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    while (dirent *e = ::readdir(d)) EXPECT_NE(std::string(e->d_name).rfind(".tessel-", 0), 0u);
    ::closedir(d);
}

TEST(TesselCommand, PlayShowsProgressWhenAsked) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kTwoColours);
    RunResult quiet = runTool({"play", doc, "-o", dir.file("q.png"), "--duration", "1"});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;  // not a terminal
    // One second at 30 frames a second gives the 30 frames that the first and last progress lines
    // must name.
    RunResult r = runTool(
        {"play", doc, "-o", dir.file("p.png"), "--duration", "1", "--fps", "30", "--progress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.rfind("tessel play: frame 1 of 30\n", 0), 0u) << r.err;
    const std::string last = "tessel play: frame 30 of 30\n";
    // Guards the subtraction below, which would wrap around to a huge position if the output were
    // shorter than the expected last line.
    ASSERT_GE(r.err.size(), last.size());
    EXPECT_EQ(r.err.substr(r.err.size() - last.size()), last);
    EXPECT_TRUE(r.out.empty());
}

TEST(TesselCommand, RenderAtATimeDrawsTheSamePictureAsTheFirstFrame) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kTwoColours);
    ASSERT_EQ(runTool({"render", doc, "-o", dir.file("first.png")}).status, 0);
    Image first;
    ASSERT_TRUE(readPng(dir.file("first.png"), first));
    // The document has no animation, so its picture is the same at any time. The times cover the
    // start, a fraction and a whole hour; exponent forms such as 1e3 are refused by the option
    // parser.
    for (const char *t : {"0", "0.5", "3600"}) {
        for (bool host : {false, true}) {
            std::vector<std::string> args{"render", doc, "-o", dir.file("t.png"), "--time", t};
            if (host) args.push_back("--host-buffer");
            RunResult r = runTool(args);
            ASSERT_EQ(r.status, 0) << t << ": " << r.err;
            Image img;
            ASSERT_TRUE(readPng(dir.file("t.png"), img));
            // The bytes must be identical, with no tolerance, since both pictures come from the
            // same document at the same size.
            EXPECT_TRUE(img.rgb == first.rgb) << t << (host ? " host buffer" : "");
        }
    }
}

// How often the command opens `file` while it runs, as inotify reports it.
int opensDuring(const std::string &file, const std::vector<std::string> &args) {
    // Non-blocking, so that the read loop ends with an error once the queue is empty. A blocking
    // descriptor would wait forever for an event after the command has finished.
    int fd = inotify_init1(IN_NONBLOCK);
    if (fd < 0) return -1;
    // The watch must be in place before the command starts, or its first opens are missed.
    // IN_CLOSE is asked for although closes are not counted: inotify merges identical consecutive
    // events that are still unread, and a close between two opens keeps them apart.
    if (inotify_add_watch(fd, file.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        close(fd);
        return -1;
    }
    RunResult r = runTool(args);
    // A failed run gives -1, like a failed watch. A result of 0 therefore means the command
    // succeeded and did not open the file, not that it stopped early.
    int opens = r.status == 0 ? 0 : -1;
    // The kernel writes inotify_event records into this buffer, and they are read through a cast
    // pointer, so the plain char array needs their alignment.
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while (opens >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0) {
        for (char *p = buffer; p < buffer + n;) {
            auto *event = reinterpret_cast<inotify_event *>(p);
            if (event->mask & IN_OPEN) ++opens;
            // Records vary in size: a fixed header followed by `len` bytes of name. Stepping by
            // the header size alone would misread the next record whenever a name is present.
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(fd);
    return opens;
}

TEST(TesselCommand, RenderLoadsTheDocumentOnce) {
    // Rendering reads the file no more often than reading its size does,
    // with the document's own size or a given one.
    TempDir dir;
    std::string path = dir.write("doc.svg", kTwoColours);
    // The count for info serves as the yardstick in place of a fixed number, so the test does not
    // depend on how many opens a single load takes.
    const int info = opensDuring(path, {"info", path});
    // Stops on 0 and on -1. Otherwise, on a system without inotify, all three calls would return
    // -1 and the comparisons below would pass without measuring anything.
    ASSERT_GT(info, 0);
    EXPECT_EQ(opensDuring(path, {"render", path, "-o", dir.file("a.png")}), info);
    EXPECT_EQ(opensDuring(path, {"render", path, "--size", "8x8", "-o", dir.file("b.png")}), info);
}

TEST(TesselCommand, StyleSheetsLoadNothingFromOtherFiles) {
    // @import, @font-face sources and url() naming another file are never
    // opened, in a sheet or a style attribute; the document's own rules
    // still apply.
    TempDir dir;
    // Both this sheet and the document have a rule for rect. Had the import been applied without
    // being noticed as an open, the red fill could still show in the pixel check.
    const std::string css = dir.write("other.css", "rect{fill:red}");
    const std::string svg = dir.write("other.svg",
                                      "<svg xmlns='http://www.w3.org/2000/svg'>"
                                      "<linearGradient id='g'/></svg>");
    const std::string font = dir.write("font.woff", "x");
    const std::string doc =
        dir.write("doc.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'><style>"
                  "@import url(other.css); @import 'other.css';"
                  "@font-face{font-family:f;src:url(font.woff)} rect{fill:#00ff00}"
                  "rect{stroke:url(other.svg#g)}</style>"
                  "<rect width='4' height='4' style='fill:url(other.svg#g) #0000ff'/></svg>");
    // The helper watches one file at a time, so the document is rendered once for each of the
    // three. A failed render returns -1 and does not pass as 0.
    for (const std::string &file : {css, svg, font})
        EXPECT_EQ(opensDuring(file, {"render", doc, "-o", dir.file("a.png")}), 0) << file;
    Image img;
    ASSERT_TRUE(readPng(dir.file("a.png"), img));
    ASSERT_EQ(img.width, 4);
    // Green comes from the document's own sheet. Red would point to the imported sheet, and blue
    // to the fallback colour after the url() in the style attribute.
    EXPECT_TRUE(near(img.at(2, 2), 0, 255, 0));
}

TEST(TesselCommand, RendersTheDocumentsOwnSizeInRgbOrder) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kTwoColours);
    RunResult r = runTool({"render", doc, "-o", dir.file("a.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    Image img;
    ASSERT_TRUE(readPng(dir.file("a.png"), img));
    EXPECT_EQ(img.width, 40);
    EXPECT_EQ(img.height, 30);
    // One sample near each of two opposite corners. With red and blue swapped in the output, the
    // first would read as blue and the second as red.
    EXPECT_TRUE(near(img.at(2, 2), 255, 0, 0));
    EXPECT_TRUE(near(img.at(37, 27), 0, 0, 255));
}

TEST(TesselCommand, RootsWithoutAreaWriteTheEmptyView) {
    TempDir dir;
    // A width or height of zero or less becomes one pixel, while a usable one is kept: 0 x 30
    // gives 1 x 30, and -5 x -7 gives 1 x 1.
    const struct {
        const char *size;  // the root's width and height attributes
        int width, height;
    } cases[] = {{"width='0' height='30'", 1, 30},
                 {"width='20' height='0'", 20, 1},
                 {"width='-5' height='-7'", 1, 1}};
    for (const auto &c : cases) {
        std::string doc =
            dir.write("empty.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' ") +
                                       c.size + "><rect width='50' height='50'/></svg>");
        for (const char *command : {"render", "play"}) {
            std::string out = dir.file("empty.png");
            RunResult r = runTool({command, doc, "-o", out});
            ASSERT_EQ(r.status, 0) << command << " " << c.size << ": " << r.err;
            Image img;
            ASSERT_TRUE(readPng(out, img)) << command << " " << c.size;
            EXPECT_EQ(img.width, c.width) << command << " " << c.size;
            EXPECT_EQ(img.height, c.height) << command << " " << c.size;
            // The rect has no fill attribute and would be painted black by default, so a white
            // pixel shows that none of the content was drawn.
            EXPECT_TRUE(near(img.at(0, 0), 255, 255, 255)) << command << " " << c.size;
            // Both commands write to the same path. Without the removal, a play that wrote nothing
            // could be judged by the picture that render left there.
            std::remove(out.c_str());
        }
    }
}

TEST(TesselCommand, SizeClipsAndFitScales) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kTwoColours);
    // Without --fit the canvas keeps the document's size, clipped to the view.
    RunResult r = runTool({"render", doc, "-o", dir.file("clip.png"), "--size", "25x10"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image clip;
    ASSERT_TRUE(readPng(dir.file("clip.png"), clip));
    EXPECT_EQ(clip.width, 25);
    EXPECT_EQ(clip.height, 10);
    // These columns lie on either side of the colour edge at x = 20, so the picture is cut and not
    // scaled. Squeezing 40 columns into 25 would move the edge to 12.5 and turn x = 19 blue.
    EXPECT_TRUE(near(clip.at(19, 5), 255, 0, 0));
    EXPECT_TRUE(near(clip.at(21, 5), 0, 0, 255));
}

TEST(TesselCommand, FitScalesTheViewBoxToTheView) {
    TempDir dir;
    // With --fit the viewBox fills the view.
    std::string fitted = dir.write("fit.svg", kFitted);
    RunResult r =
        runTool({"render", fitted, "-o", dir.file("fit.png"), "--size", "60x60", "--fit"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image fit;
    ASSERT_TRUE(readPng(dir.file("fit.png"), fit));
    ASSERT_EQ(fit.width, 60);
    ASSERT_EQ(fit.height, 60);
    // The scale is 60 / 10 = 6, so the blue square of 5 units ends at pixel 30 both ways. The
    // samples at 28 and 32 bracket that edge, and the last two show that the other quarters stay
    // red.
    EXPECT_TRUE(near(fit.at(5, 5), 0, 0, 255));
    EXPECT_TRUE(near(fit.at(28, 28), 0, 0, 255));
    EXPECT_TRUE(near(fit.at(32, 32), 255, 0, 0));
    EXPECT_TRUE(near(fit.at(55, 5), 255, 0, 0));
    EXPECT_TRUE(near(fit.at(5, 55), 255, 0, 0));
}

TEST(TesselCommand, HostBufferGivesTheSamePicture) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kTwoColours);
    ASSERT_EQ(runTool({"render", doc, "-o", dir.file("plain.png")}).status, 0);
    // Width 37 makes the host rows padded (37 x 3 = 111 bytes, stride 112).
    RunResult r = runTool({"render", doc, "-o", dir.file("host.png"), "--host-buffer"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image plain, host;
    ASSERT_TRUE(readPng(dir.file("plain.png"), plain));
    ASSERT_TRUE(readPng(dir.file("host.png"), host));
    EXPECT_EQ(host.width, plain.width);
    EXPECT_EQ(host.height, plain.height);
    EXPECT_TRUE(host.rgb == plain.rgb);

    // This is the document the note on padded rows refers to. If the padding byte were taken for
    // picture data, each row would start one byte further off than the row before, and the exact
    // comparison below would fail.
    std::string odd = dir.write("odd.svg",
                                "<svg xmlns='http://www.w3.org/2000/svg' width='37' height='9'>"
                                "<rect width='10' height='9' fill='#00ff00'/></svg>");
    ASSERT_EQ(runTool({"render", odd, "-o", dir.file("odd1.png")}).status, 0);
    ASSERT_EQ(runTool({"render", odd, "-o", dir.file("odd2.png"), "--host-buffer"}).status, 0);
    Image o1, o2;
    ASSERT_TRUE(readPng(dir.file("odd1.png"), o1));
    ASSERT_TRUE(readPng(dir.file("odd2.png"), o2));
    EXPECT_TRUE(o1.rgb == o2.rgb);
}

// Blue, with a red block in the top-left corner: every turn shows where it went.
const char kCorner[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
    "<rect width='40' height='30' fill='#0000ff'/>"
    "<rect width='12' height='6' fill='#ff0000'/>"
    "</svg>";

TEST(TesselCommand, RotationTurnsThePicture) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kCorner);
    // The unturned picture is the reference for all cases, so the test compares the command with
    // itself and needs no stored image.
    ASSERT_EQ(runTool({"render", doc, "-o", dir.file("plain.png")}).status, 0);
    Image plain;
    ASSERT_TRUE(readPng(dir.file("plain.png"), plain));
    ASSERT_EQ(plain.width, 40);
    const int w = plain.width, h = plain.height;
    // Where the plain picture's pixel (x, y) lands, clockwise on screen.
    struct Case {
        const char *degrees;
        int turns;
    } cases[] = {{"90", 1}, {"180", 2}, {"270", 3}, {"-90", 3}, {"450", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        std::string out = dir.file(std::string("turned") + c.degrees + ".png");
        RunResult r = runTool({"render", doc, "-o", out, "--rotate", c.degrees});
        ASSERT_EQ(r.status, 0) << r.err;
        Image turned;
        ASSERT_TRUE(readPng(out, turned));
        // Without --size the view is the turned document's own size.
        ASSERT_EQ(turned.width, c.turns == 2 ? w : h);
        // Both sizes are asserted before the pixel loop because the mapping below indexes the
        // turned picture by them. For a quarter turn, 40 x 30 has to become 30 x 40.
        ASSERT_EQ(turned.height, c.turns == 2 ? h : w);
        // Mismatches are counted, so a wrong turn gives one failure with a number and not one for
        // each of up to 1200 pixels.
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = plain.at(x, y);
                // Follow the top-left pixel (0, 0): one turn takes it to (29, 0) at the top right,
                // two turns to (39, 29) at the bottom right, three turns to (0, 39) at the bottom
                // left.
                const uint8_t *q = c.turns == 1   ? turned.at(h - 1 - y, x)
                                   : c.turns == 2 ? turned.at(w - 1 - x, h - 1 - y)
                                                  : turned.at(y, w - 1 - x);
                if (!near(q, p[0], p[1], p[2])) ++differing;
            }
        EXPECT_EQ(differing, 0);
    }
}

TEST(TesselCommand, RotationWithFitLaysTheDocumentOutInTheTurnedView) {
    TempDir dir;
    // A 3:2 viewBox in a 2:3 view: turned a quarter, the view is 3:2 again and
    // the document fills it.
    std::string doc = dir.write("a.svg",
                                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 300 200'>"
                                "<rect width='300' height='200' fill='#0000ff'/>"
                                "<rect width='100' height='50' fill='#ff0000'/></svg>");
    RunResult r = runTool(
        {"render", doc, "-o", dir.file("fit.png"), "--size", "200x300", "--fit", "--rotate", "90"});
    ASSERT_EQ(r.status, 0) << r.err;
    Image img;
    ASSERT_TRUE(readPng(dir.file("fit.png"), img));
    ASSERT_EQ(img.width, 200);
    ASSERT_EQ(img.height, 300);
    // The viewBox's top-left corner is now at the top right; nothing is left unpainted.
    EXPECT_TRUE(near(img.at(199, 0), 255, 0, 0));
    // The scale is 1, so the 100 x 50 red block becomes 50 wide and 100 high after the turn,
    // covering x 150 to 199 and y 0 to 99. This sample is just inside its lower left corner; the
    // next two lie just outside its left and lower edges.
    EXPECT_TRUE(near(img.at(151, 99), 255, 0, 0));
    EXPECT_TRUE(near(img.at(148, 0), 0, 0, 255));
    EXPECT_TRUE(near(img.at(199, 101), 0, 0, 255));
    EXPECT_TRUE(near(img.at(0, 0), 0, 0, 255));
    EXPECT_TRUE(near(img.at(0, 299), 0, 0, 255));
    EXPECT_TRUE(near(img.at(199, 299), 0, 0, 255));
}

TEST(TesselCommand, AcceptsRelativeAndNonAsciiPaths) {
    TempDir dir;
    ::mkdir(dir.file("d\xc3\xa9j\xc3\xa0 vu").c_str(), 0755);
    // The path mixes multi-byte UTF-8 characters with spaces, in the folder name as well as the
    // file name.
    dir.write("d\xc3\xa9j\xc3\xa0 vu/\xe2\x9c\x93 pic.svg", kTwoColours);
    // The library takes only absolute paths: the command makes them so.
    RunResult r = runTool({"render", "d\xc3\xa9j\xc3\xa0 vu/\xe2\x9c\x93 pic.svg", "-o", "out.png",
                           "--size", "40x30"},
                          dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    Image img;
    // The output was given as a bare "out.png", so finding it in this folder shows that relative
    // output paths are also resolved against the command's working folder.
    ASSERT_TRUE(readPng(dir.file("out.png"), img));
    EXPECT_EQ(img.width, 40);
    // A fragment that names nothing is ignored; the document still renders.
    r = runTool({"render", "d\xc3\xa9j\xc3\xa0 vu/\xe2\x9c\x93 pic.svg#nothing", "-o", "frag.png",
                 "--size", "40x30"},
                dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(readPng(dir.file("frag.png"), img));
    EXPECT_EQ(img.width, 40);
}

TEST(TesselCommand, FragmentsSelectAView) {
    TempDir dir;
    // Left half red, right half blue; the views show one half each.
    std::string doc = dir.write(
        "views.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20' viewBox='0 0 40 20'>"
        "<view id='right' viewBox='20 0 20 20'/>"
        "<rect width='20' height='20' fill='#ff0000'/>"
        "<rect x='20' width='20' height='20' fill='#0000ff'/></svg>");
    // The first fragment names the view element by its id, the second spells out a viewBox itself.
    // They pick opposite halves, so ignoring the fragment cannot satisfy both.
    struct Case {
        const char *fragment;
        int r, g, b;
    } cases[] = {{"#right", 0, 0, 255}, {"#svgView(viewBox(0,0,20,20))", 255, 0, 0}};
    for (const Case &c : cases) {
        std::string out = dir.file("view.png");
        RunResult r = runTool({"render", doc + c.fragment, "-o", out, "--size", "30x30", "--fit"});
        ASSERT_EQ(r.status, 0) << c.fragment << ": " << r.err;
        Image img;
        ASSERT_TRUE(readPng(out, img));
        ASSERT_EQ(img.width, 30);
        // The chosen 20 x 20 box fills the square view at a scale of 1.5, so the two corners and
        // the middle must all have the one colour. The full 40 x 20 viewBox would show both
        // colours or leave the corners unpainted.
        for (auto xy : {std::pair<int, int>{1, 1}, {15, 15}, {28, 28}})
            EXPECT_TRUE(near(img.at(xy.first, xy.second), c.r, c.g, c.b))
                << c.fragment << " at " << xy.first << "," << xy.second;
    }
}

TEST(TesselCommand, FileNamesMayContainAHash) {
    TempDir dir;
    // A '#' is legal in a file name but also starts a fragment. The name must be taken whole here,
    // and in the second run only the part after the last '#' is the fragment.
    std::string doc = dir.write("a#b.svg", kTwoColours);
    RunResult r = runTool({"info", doc});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("width: 40\n", 0), 0u) << r.out;
    // With a fragment after it as well.
    r = runTool({"render", doc + "#nothing", "-o", dir.file("out.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    Image img;
    ASSERT_TRUE(readPng(dir.file("out.png"), img));
    EXPECT_EQ(img.width, 40);
    // A missing file is still reported by its name.
    r = runTool({"info", dir.file("c#d.svg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No such file"), std::string::npos) << r.err;
}

TEST(TesselCommand, InfoReportsSizeDurationAndTotalSize) {
    TempDir dir;
    std::string doc = dir.write("a.svg", kTwoColours);
    RunResult r = runTool({"info", doc});
    ASSERT_EQ(r.status, 0) << r.err;
    // The complete output is compared, so an extra line or another order fails. The size is that
    // of the array less its terminating zero; this works because kTwoColours is an array, as a
    // pointer would give the size of the pointer.
    EXPECT_EQ(r.out, "width: 40\nheight: 30\nduration: 0 ms\ntotal size: " +
                         std::to_string(sizeof kTwoColours - 1) + " bytes\n");
}

TEST(TesselCommand, InfoReportsTheDurationOfAnimatedDocuments) {
    TempDir dir;
    // The duration is the moment the animation ends, counted from the start of the document: a
    // begin of 0.5 s plus three repeats of 1 s makes 3500 ms. An endless repeat has no such moment
    // and is reported in words.
    struct Case {
        const char *animation, *line;
    } cases[] = {
        {"<animate attributeName='x' to='30' dur='2.5s'/>", "duration: 2500 ms\n"},
        {"<animate attributeName='x' to='30' begin='0.5s' dur='1s' repeatCount='3'/>",
         "duration: 3500 ms\n"},
        {"<animate attributeName='x' to='30' dur='1s' repeatCount='indefinite'/>",
         "duration: indefinite\n"},
    };
    for (const Case &c : cases) {
        std::string doc = dir.write("a.svg", std::string("<svg xmlns='http://www.w3.org/2000/svg' "
                                                         "width='40' height='30'><rect width='9' "
                                                         "height='9'>") +
                                                 c.animation + "</rect></svg>");
        RunResult r = runTool({"info", doc});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.animation << ": " << r.out;
    }
}

TEST(TesselCommand, RendersEveryExample) {
    const std::string folder = std::string(TESSEL_SOURCE_DIR) + "/examples";
    DIR *d = ::opendir(folder.c_str());
    ASSERT_NE(d, nullptr) << folder;
    std::vector<std::string> names;
    while (dirent *e = ::readdir(d)) {
        std::string n = e->d_name;
        // The length test comes first because size() - 4 would wrap for shorter names. It also
        // leaves out a file called just ".svg".
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0) names.push_back(n);
    }
    ::closedir(d);
    // An empty folder would otherwise let the test pass with nothing rendered.
    ASSERT_FALSE(names.empty());
    TempDir dir;
    for (const std::string &n : names) {
        std::string out = dir.file(n + ".png");
        RunResult r = runTool({"render", folder + "/" + n, "-o", out});
        ASSERT_EQ(r.status, 0) << n << ": " << r.err;
        Image img;
        ASSERT_TRUE(readPng(out, img)) << n;
        EXPECT_GT(img.width, 100) << n;
        EXPECT_GT(img.height, 100) << n;
        // A picture, not a blank frame: many distinct colours.
        std::vector<uint32_t> colours;
        // Steps over 21 bytes, that is every seventh pixel, which keeps i on a red byte. The i + 2
        // in the condition keeps the green and blue reads inside the data.
        for (size_t i = 0; i + 2 < img.rgb.size(); i += 3 * 7)
            colours.push_back(img.rgb[i] << 16 | img.rgb[i + 1] << 8 | img.rgb[i + 2]);
        // Sorting has to come first, because std::unique removes only neighbouring duplicates.
        std::sort(colours.begin(), colours.end());
        colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
        EXPECT_GT(colours.size(), 50u) << n;
    }
}

// One document keeps at most 4194304 outline points: one more is refused by
// every command with that reason on one line; exactly that many loads.
TEST(TesselCommand, GeometryPastTheDocumentBoundIsRefused) {
    // The number is spelled out again in the message below, so the two must be changed together.
    const int64_t bound = 4194304;
    const std::string reason = "more than 4194304 path points in the document";
    TempDir dir;
    const std::string over = dir.write("over.svg", polygonDocument(bound + 1));
    for (const char *command : {"render", "play", "info", "pack"}) {
        std::string out = dir.file("out.png");
        std::vector<std::string> args = std::string(command) == "info"
                                            ? std::vector<std::string>{"info", over}
                                            : std::vector<std::string>{command, over, "-o", out};
        RunResult r = runTool(args);
        EXPECT_EQ(r.status, 1) << command << ": " << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << command << ": " << r.err;
        EXPECT_NE(r.err.find(reason), std::string::npos) << command << ": " << r.err;
        EXPECT_FALSE(fileExists(out)) << command;
    }
    // Holds exactly the allowed number of points despite the name, which pins the limit as
    // inclusive.
    const std::string under = dir.write("under.svg", polygonDocument(bound));
    RunResult r = runTool({"info", under});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("width: 10"), std::string::npos) << r.out;
}

#ifndef TESSEL_TOOLS_SANITIZED
// Under a limited address space the command fails with a message and exit
// status 1, never an abort: a heavy document (four polygons of 12 million
// points, 190 MB once inflated) is refused by the geometry bound well within
// 1.5 GB, and a frame the command has no room to copy (9000 x 9000: the
// library's frame fits in 390 MB, a second copy does not) is reported.
TEST(TesselCommand, MemoryPressureFailsCleanly) {
    TempDir dir;
    const std::string heavy = writeHeavySvgz(dir, "heavy.svgz", 4, 12000000);
    const std::string small = dir.write("small.svg", kTwoColours);
    // Each heavy polygon alone is already past the point bound. For the frame copy, two frames at
    // even three bytes a pixel take 2 x 243 MB = 486 MB, which is more than the 400000 kilobytes
    // allowed.
    struct Case {
        const char *name;
        std::vector<std::string> args;
        long kilobytes;
        const char *message;
    } cases[] = {
        {"heavy document",
         {"render", heavy, "-o", dir.file("heavy.png")},
         1500000,
         "more than 4194304 path points in the document"},
        {"heavy document, info",
         {"info", heavy},
         1500000,
         "more than 4194304 path points in the document"},
        {"frame copy",
         {"render", small, "--size", "9000x9000", "--fit", "-o", dir.file("big.png")},
         400000,
         "out of memory"},
    };
    for (const Case &c : cases) {
        RunResult r = runToolLimited(c.args, c.kilobytes, 120);
        // An abort or a crash ends the process through a signal, so this separates it from an
        // ordinary exit with status 1.
        EXPECT_EQ(r.signal, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(isOneLine(r.err)) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
    EXPECT_FALSE(fileExists(dir.file("heavy.png")));
    EXPECT_FALSE(fileExists(dir.file("big.png")));
}
#endif
