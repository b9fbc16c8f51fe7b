// Runs the built tessel command in a child process and reads its PNGs.
#ifndef TESSEL_TESTS_TOOL_RUNNER_H
#define TESSEL_TESTS_TOOL_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

namespace tooltest {

struct RunResult {
    int status = -1;  // exit status, or -1 when killed by a signal
    int signal = 0;   // the signal that ended it
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Runs the command with the arguments, in cwd when not empty, killing it
// after timeoutSeconds. With unprivileged, a test run as root runs the command
// as the user nobody, so that file permissions apply to it.
RunResult runTool(const std::vector<std::string> &args, const std::string &cwd = {},
                  int timeoutSeconds = 60, bool unprivileged = false);

// The same with the command's address space limited to `kilobytes` (the
// shell's ulimit -v), so that its allocations fail as under memory pressure.
RunResult runToolLimited(const std::vector<std::string> &args, long kilobytes,
                         int timeoutSeconds = 60);

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // three bytes per pixel, rows top first
    const uint8_t *at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool readPng(const std::string &path, Image &image);

// A fresh temporary folder, removed with its files by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    std::string write(const std::string &name, const std::string &content) const;

private:
    std::string path_;
};

bool fileExists(const std::string &path);
std::string readFile(const std::string &path);

}  // namespace tooltest

#endif
