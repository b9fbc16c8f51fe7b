// A document written to a scratch file for the test that reads it, removed
// again at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tessel {
namespace testing_support {

struct ScratchFile {
    explicit ScratchFile(const std::string &bytes) {
        char name[] = "/tmp/tessel-test-XXXXXX";
        int fd = mkstemp(name);
        if (fd < 0) std::abort();
        path = name;
        if (write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size()) std::abort();
        close(fd);
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;
    std::string path;
};

}  // namespace testing_support
}  // namespace tessel
