// tessel pack: a self-contained copy of a document through QV_Pack.
#include <unistd.h>

#include <cstdio>

#include "cli.h"
#include "tessel.h"

namespace tessel::cli {

namespace {

// "images,svg" and the like to QV_Pack's embed flags; false for an unknown
// word.
bool parseEmbed(const std::string &text, int32_t &flags) {
    // Words only add bits, so their order and repeats do not matter, and "none" leaves earlier
    // bits set: "none,png" gives 0x1. On a false return flags may hold the words read so far.
    flags = 0;
    size_t at = 0;
    // The test is <= so that the empty word after a trailing comma is still looked at: "images,"
    // has size 7, at becomes 7, and the empty word is refused. For "images,svg" the passes give
    // 0x3, then 0x3 | 0x4 = 0x7.
    while (at <= text.size()) {
        size_t comma = text.find(',', at);
        std::string word =
            text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (word == "images")
            flags |= 0x3;
        else if (word == "png")
            flags |= 0x1;
        else if (word == "jpeg" || word == "jpg")
            flags |= 0x2;
        else if (word == "svg")
            flags |= 0x4;
        else if (word == "all")
            flags |= 0x7;
        else if (word != "none")
            return false;
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return true;
}

}  // namespace

// Everything that can be checked without the library is settled first: options, embed words, input
// file and output name. Only then is a player created, and from there each return releases it.
int runPack(const std::vector<std::string> &args) {
    std::string input, output, embed = "images,svg";
    int compress = -1;  // -1: from the output's name
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: tessel pack FILE -o OUT [--embed WHAT] [--compress | --no-compress]\n\n"
                "Writes a self-contained copy of FILE to OUT (which may be FILE itself): the\n"
                "files its images name are embedded as data: references.\n\n"
                "  -o, --output OUT  where the copy goes\n"
                "  --embed WHAT      a comma-separated list of images (PNG and JPEG), png, jpeg,\n"
                "                    svg (SVG documents, packed first), all or none; default\n"
                "                    images,svg; none copies the document as it is\n"
                "  --compress        gzip the copy (the default for an OUT ending in .svgz)\n"
                "  --no-compress     write it plain\n");
            return kExitOk;
        }
        std::string value, error;
        bool matched = false;
        // takeValue returns true when the option is simply not this one, so ok means something
        // only together with matched. The next spelling is tried only while nothing has matched,
        // which keeps a missing value of "-o" from being overwritten. On a match with a separate
        // value, i has already moved on to that value.
        bool ok = takeValue(args, i, "-o", value, matched, error);
        if (!matched) ok = takeValue(args, i, "--output", value, matched, error);
        std::string *target = matched ? &output : nullptr;
        if (!matched) {
            ok = takeValue(args, i, "--embed", value, matched, error);
            if (matched) target = &embed;
        }
        if (matched) {
            if (!ok) {
                std::fprintf(stderr, "tessel pack: %s\n", error.c_str());
                return kExitUsage;
            }
            *target = value;
            continue;
        }
        if (a == "--compress" || a == "--no-compress") {
            // The last of the two switches wins; either one replaces the -1 and so turns off the
            // choice by name below.
            compress = a == "--compress";
            continue;
        }
        if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "tessel pack: unknown option '%s' (try tessel pack --help)\n",
                         a.c_str());
            return kExitUsage;
        }
        if (!input.empty()) {
            std::fprintf(stderr, "tessel pack: more than one input file\n");
            return kExitUsage;
        }
        input = a;
    }
    int32_t flags = 0;
    // The list is checked after the loop, so only the last --embed counts and a bad earlier one
    // goes unnoticed. The default passes through the same parser.
    if (!parseEmbed(embed, flags)) {
        std::fprintf(stderr, "tessel pack: --embed takes images, png, jpeg, svg, all or none\n");
        return kExitUsage;
    }
    if (input.empty() || output.empty()) {
        std::fprintf(stderr, "tessel pack: %s (try tessel pack --help)\n",
                     input.empty() ? "no input file" : "no output (-o OUT)");
        return kExitUsage;
    }
    // The size must exceed 5, so there is at least one character before the suffix: "a.svgz" is
    // compressed, a bare ".svgz" is not. The comparison is case-sensitive.
    if (compress < 0)
        compress = output.size() > 5 && output.compare(output.size() - 5, 5, ".svgz") == 0;
    std::u16string path;
    std::string error;
    if (!resolveDocument(input, path, error)) {
        std::fprintf(stderr, "tessel pack: %s\n", error.c_str());
        return kExitFailure;
    }
    // The library takes the output with its folder.
    std::string outputPath = output;
    // The output was found non-empty above, so its first character exists. In the folder /home/u
    // the name "out.svg" becomes "/home/u/out.svg". Unlike the input, the output does not go
    // through realpath, because it may not exist yet.
    if (outputPath[0] != '/') {
        char cwd[4096];
        // getcwd fails when the folder's name does not fit the buffer, and the run then stops
        // rather than use a cut-off path.
        if (!getcwd(cwd, sizeof cwd)) {
            std::fprintf(stderr, "tessel pack: cannot tell the current folder\n");
            return kExitFailure;
        }
        outputPath = std::string(cwd) + "/" + outputPath;
    }
    std::u16string wideOutput;
    if (!utf8ToUtf16(outputPath, wideOutput)) {
        std::fprintf(stderr, "tessel pack: the output name is not valid UTF-8\n");
        return kExitUsage;
    }
    PlayerHandle player = QV_CreatePlayer();
    if (!player) {
        std::fprintf(stderr, "tessel pack: out of memory\n");
        return kExitFailure;
    }
    DocumentHandle doc = QV_OpenFile(player, path.c_str());
    if (!doc) {
        // loadError needs a live player, so it comes before the release.
        std::string why = loadError(player);
        QV_ReleasePlayer(player);
        std::fprintf(stderr, "tessel pack: cannot load '%s': %s\n", input.c_str(), why.c_str());
        return kExitFailure;
    }
    // rc is kept until the document and the player are given back, in that order, so a failed pack
    // cleans up in the same way as a good one.
    int32_t rc = QV_Pack(player, wideOutput.c_str(), nullptr, flags, compress);
    QV_CloseFile(player, doc);
    QV_ReleasePlayer(player);
    if (rc != 0) {
        std::fprintf(stderr,
                     "tessel pack: cannot pack '%s' into '%s' (a referenced file that cannot be "
                     "read or lies outside the document's folder, or an output that cannot be "
                     "written)\n",
                     input.c_str(), output.c_str());
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace tessel::cli
