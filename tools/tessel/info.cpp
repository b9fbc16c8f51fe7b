// tessel info: what QV_GetSVGInfo reports about a document.
#include <cstdio>

#include "cli.h"
#include "tessel.h"

namespace tessel::cli {

// Takes one file argument, loads that document into a fresh player, asks for four of its
// properties and prints them one per line on standard output. Bad arguments end with kExitUsage
// before the file system is touched; a document that cannot be resolved, loaded or queried ends
// with kExitFailure and a message on standard error. The document is closed before the player that
// opened it is released.
int runInfo(const std::vector<std::string> &args) {
    std::string input;
    for (const std::string &a : args) {
        if (a == "--help" || a == "-h") {
            std::printf(
                "usage: tessel info FILE\n\n"
                "Prints the canvas size, duration and total size of FILE.\n");
            return kExitOk;
        }
        if (!a.empty() && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "tessel info: unknown option '%s' (try tessel info --help)\n",
                         a.c_str());
            return kExitUsage;
        }
        if (!input.empty()) {
            std::fprintf(stderr, "tessel info: more than one input file\n");
            return kExitUsage;
        }
        input = a;
    }
    if (input.empty()) {
        std::fprintf(stderr, "tessel info: no input file (try tessel info --help)\n");
        return kExitUsage;
    }
    std::u16string path;
    std::string error;
    if (!resolveDocument(input, path, error)) {
        std::fprintf(stderr, "tessel info: %s\n", error.c_str());
        return kExitFailure;
    }
    PlayerHandle player = QV_CreatePlayer();
    if (!player) {
        std::fprintf(stderr, "tessel info: out of memory\n");
        return kExitFailure;
    }
    DocumentHandle doc = QV_OpenFile(player, path.c_str());
    if (!doc) {
        // The reason is read through the player, so it has to be copied out before the player is
        // released.
        std::string why = loadError(player);
        QV_ReleasePlayer(player);
        std::fprintf(stderr, "tessel info: cannot load '%s': %s\n", input.c_str(), why.c_str());
        return kExitFailure;
    }
    SvgInfo info{};
    info.mask =
        TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT | TESSEL_INFO_DURATION | TESSEL_INFO_TOTAL_SIZE;
    // The result is tested only after both handles are given back, so success and failure share
    // one cleanup.
    int32_t rc = QV_GetSVGInfo(player, &info);
    QV_CloseFile(player, doc);
    QV_ReleasePlayer(player);
    if (rc != 0) {
        std::fprintf(stderr, "tessel info: cannot read the information of '%s'\n", input.c_str());
        return kExitFailure;
    }
    std::printf("width: %d\n", info.width);
    std::printf("height: %d\n", info.height);
    // A negative duration marks an animation that has no end, so it must not be printed as
    // milliseconds.
    if (info.duration < 0)
        std::printf("duration: indefinite\n");
    else
        std::printf("duration: %d ms\n", info.duration);
    std::printf("total size: %d bytes\n", info.totalSize);
    return kExitOk;
}

}  // namespace tessel::cli
