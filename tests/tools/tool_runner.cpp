/*
 * Runs a command as a child process, captures what it prints, and supplies the small file and PNG
 * helpers its tests use. runTool and runToolLimited both end in runProgram: the first executes
 * TESSEL_CLI directly, the second goes through /bin/sh so that a memory limit is in force first.
 * The child writes to two temporary files instead of pipes, so the parent can poll for its end
 * without draining output, and reads both files once the child is reaped.
 */
#include "tool_runner.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <png.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ftw.h>

namespace tooltest {

// A file that cannot be opened reads as an empty string, so a caller that must tell it from an
// empty file needs fileExists too.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool fileExists(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TempDir::TempDir() {
    char name[] = "/tmp/tessel-tools-XXXXXX";
    if (::mkdtemp(name)) path_ = name;
}

static int removeEntry(const char *p, const struct stat *, int, struct FTW *) {
    return ::remove(p);
}

TempDir::~TempDir() {
    // FTW_DEPTH visits a folder after its contents, so remove always meets an emptied folder.
    // FTW_PHYS keeps the walk from following symbolic links out of the tree.
    if (!path_.empty()) ::nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::write(const std::string &name, const std::string &content) const {
    std::string p = file(name);
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p;
}

namespace {
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd, int timeoutSeconds, bool unprivileged);
}

RunResult runTool(const std::vector<std::string> &args, const std::string &cwd, int timeoutSeconds,
                  bool unprivileged) {
    return runProgram(TESSEL_CLI, args, cwd, timeoutSeconds, unprivileged);
}

RunResult runToolLimited(const std::vector<std::string> &args, long kilobytes, int timeoutSeconds) {
    // sh -c assigns the argument after the script to $0 and the rest to "$@", so the arguments
    // need no quoting. exec replaces the shell, so a timeout kills the command itself.
    std::vector<std::string> shell = {
        "-c", "ulimit -v " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"", TESSEL_CLI};
    shell.insert(shell.end(), args.begin(), args.end());
    return runProgram("/bin/sh", shell, {}, timeoutSeconds, false);
}

namespace {
RunResult runProgram(const std::string &program, const std::vector<std::string> &args,
                     const std::string &cwd, int timeoutSeconds, bool unprivileged) {
    RunResult r;
    char outName[] = "/tmp/tessel-tool-out-XXXXXX";
    char errName[] = "/tmp/tessel-tool-err-XXXXXX";
    int outFd = ::mkstemp(outName);
    int errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0) return r;
    // Everything the child needs is built before fork: it only execs.
    std::string exe = program;
    std::vector<std::string> copy = args;
    std::vector<char *> argv;
    argv.push_back(exe.data());
    for (auto &a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        // The user id is given up last, because setgroups and setgid need the privileges that
        // setuid drops.
        if (unprivileged && ::geteuid() == 0) {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(126);
        }
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    for (int waited = 0;; waited += 10) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (waited >= timeoutSeconds * 1000) {
            // A command killed here also reports SIGKILL in r.signal, and r.status stays -1.
            r.timedOut = true;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
    }
    ::close(outFd);
    ::close(errFd);
    r.out = readFile(outName);
    r.err = readFile(errName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}
}  // namespace

bool readPng(const std::string &path, Image &image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Choosing the format between the two calls makes libpng convert the image to packed RGB, so a
    // 2 by 2 image fills 12 bytes.
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}

}  // namespace tooltest
