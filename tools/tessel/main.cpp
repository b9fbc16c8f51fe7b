// The tessel command: renders and inspects SVG documents through the public
// interface.
#include <cstdio>
#include <cstring>

#include "tessel.h"

static void usage(FILE *out) {
    std::fprintf(out,
                 "usage: tessel COMMAND [ARGS]\n"
                 "\n"
                 "commands:\n"
                 "  --version          print the version\n"
                 "  --help             print this help\n");
}

int main(int argc, char **argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    if (!std::strcmp(argv[1], "--version")) {
        std::printf("tessel %s\n", TESSEL_VERSION_STRING);
        return 0;
    }
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(stdout);
        return 0;
    }
    std::fprintf(stderr, "tessel: unknown command '%s' (try tessel --help)\n", argv[1]);
    return 2;
}
