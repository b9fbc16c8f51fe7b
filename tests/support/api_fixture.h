// Shared helpers of the interface tests: a scratch folder with documents,
// UTF-16 paths and a frame recorder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "tessel.h"

namespace apitest {

// Gives tests a scratch directory for input files and a sink that keeps what a frame callback
// receives. displayFor ties a FrameLog to the parameters handed to the player, so the log must
// outlive every use of them. Deliveries and the readers size and last take the same mutex. u16
// widens byte by byte, so it suits ASCII paths only.
inline std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

constexpr const char *kSimpleSvg =
    "<?xml version=\"1.0\"?>\n<!-- a comment -->\n"
    "<!DOCTYPE svg [ <!ENTITY e \"x\"> ]>\n"
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
    "<rect width=\"10\" height=\"10\"/></svg>\n";

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/tessel-api-XXXXXX";
        if (mkdtemp(tmpl) == nullptr) std::abort();
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::string cmd = "rm -rf '" + path_ + "'";
        if (system(cmd.c_str()) != 0) std::perror("rm");
    }
    std::string write(const std::string &name, const std::string &bytes) const {
        std::string full = path_ + "/" + name;
        FILE *f = std::fopen(full.c_str(), "wb");
        if (!f) std::abort();
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return full;
    }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// Records every frame the player delivers.
struct FrameLog {
    std::mutex mutex;
    std::vector<FrameRecord> frames;
    std::vector<std::vector<uint8_t>> firstRows;  // the first row's bytes of each frame
    std::atomic<int> count{0};

    static int32_t callback(FrameRecord *frame, void *userData) {
        FrameLog *log = static_cast<FrameLog *>(userData);
        std::lock_guard<std::mutex> g(log->mutex);
        log->frames.push_back(*frame);
        // Keeps three bytes a pixel, so a frame 40 wide gives 120. A frame without pixels or width
        // adds no row, and the indexes of firstRows then fall behind those of frames.
        if (frame->pixels && frame->width > 0)
            log->firstRows.emplace_back(frame->pixels, frame->pixels + frame->width * 3);
        // Raised after the pushes, so whoever reads a count of n finds at least n frames.
        log->count++;
        return 0;
    }
    size_t size() {
        std::lock_guard<std::mutex> g(mutex);
        return frames.size();
    }
    // Needs at least one recorded frame: back() on an empty vector is undefined.
    FrameRecord last() {
        std::lock_guard<std::mutex> g(mutex);
        return frames.back();
    }
};

inline DisplayParams displayFor(FrameLog *log, int32_t width, int32_t height) {
    DisplayParams dp{};
    dp.frameCallback = &FrameLog::callback;
    dp.userData = log;
    dp.width = width;
    dp.height = height;
    return dp;
}

}  // namespace apitest
