// The tessel command: renders and inspects SVG documents through the public
// interface.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cli.h"
#include "tessel.h"

// Picks the subcommand from the first argument and hands the remaining ones to its run function,
// whose return value becomes the exit status. The same help text goes to standard output when it
// was asked for, and to standard error with kExitUsage when no command was given. run holds the
// dispatch so that main can wrap all of it in one handler for exhausted memory.
static void usage(FILE *out) {
    std::fprintf(out,
                 "usage: tessel COMMAND [ARGS]\n"
                 "\n"
                 "commands:\n"
                 "  render FILE -o OUT.png [--time SECONDS] [--size WxH] [--fit] [--max-size N]\n"
                 "                     [--rotate DEG] [--host-buffer] [--font FONT.svg]\n"
                 "                     render the first frame of FILE, or the frame at a time,\n"
                 "                     as a PNG (-o is also --output)\n"
                 "  play FILE -o OUT.png [--fps N] [--duration SECONDS] [--size WxH] [--fit]\n"
                 "                     [--progress]\n"
                 "                     write the animation of FILE as an animated PNG\n"
                 "  info FILE          print the canvas size, duration and total size of FILE\n"
                 "  pack FILE -o OUT [--embed images,svg] [--compress | --no-compress]\n"
                 "                     write a self-contained copy of FILE, its images embedded\n"
                 "  --version          print the version\n"
                 "  --help             print this help\n"
                 "\n"
                 "tessel COMMAND --help describes a command.\n");
}

static int run(int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return tessel::cli::kExitUsage;
    }
    // Only the first argument is looked at here, so "tessel info --version" reaches runInfo, which
    // refuses it as an unknown option.
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("tessel %s\n", TESSEL_VERSION_STRING);
        return 0;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(stdout);
        return 0;
    }
    // argc is at least 2 by now; when it is exactly 2 both pointers are equal and the command gets
    // an empty list.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (!std::strcmp(argv[1], "render")) return tessel::cli::runRender(args);
    if (!std::strcmp(argv[1], "play")) return tessel::cli::runPlay(args);
    if (!std::strcmp(argv[1], "info")) return tessel::cli::runInfo(args);
    if (!std::strcmp(argv[1], "pack")) return tessel::cli::runPack(args);
    std::fprintf(stderr, "tessel: unknown command '%s' (try tessel --help)\n", argv[1]);
    return tessel::cli::kExitUsage;
}

// Memory can run out in the command's own work too (the image, the PNG):
// that is a failure to report, not an abort.
int main(int argc, char **argv) {
    // Catching the exception also unwinds the stack, so destructors such as OutputFile's run and
    // remove a half-written temporary file.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("tessel: out of memory\n", stderr);
        return tessel::cli::kExitFailure;
    }
}
