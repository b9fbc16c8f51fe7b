// Frames of a document through the public interface: the frame at an exact
// time by tessel_SetTime.
#include <atomic>
#include <mutex>
#include <new>

#include "cli.h"

namespace tessel::cli {

// The frame delivered last, copied while the callback runs (the record is
// valid only then). With a host buffer the frame lives there at the host's
// stride.
struct FrameSource::Capture {
    // Guards the frame fields between the library's callback, which may run on its playback
    // thread, and the caller in arm() and take().
    std::mutex mutex;
    // True between arm() and take(). Frames delivered outside that span, such as the first one
    // after start(), are ignored.
    bool armed = false;
    bool received = false;
    bool invalid = false;
    // Set when a frame could not be copied (no memory for it); kept apart
    // from the mutex, which may be what failed.
    std::atomic<bool> copyFailed{false};
    RgbImage image;
    // Not empty means host buffer mode: copy() then reads from here and ignores the record's own
    // pixel pointer.
    std::vector<uint8_t> hostMemory;
    HostBuffer host{};
    int32_t hostStride = 0;
    // Upper bounds for a delivered frame. The host buffer has viewHeight rows, so a taller frame
    // would be read past its end.
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;

    static int32_t onFrame(FrameRecord *frame, void *user);
    int32_t copy(FrameRecord *frame);
    // Clears the results of the previous request, so that take() cannot report an old frame as the
    // new one.
    void arm() {
        std::lock_guard<std::mutex> lock(mutex);
        armed = true;
        received = invalid = false;
        copyFailed = false;
    }
    // Disarms first, whatever the outcome. copyFailed is tested before received because copy()
    // sets received before it allocates, so a failed allocation leaves both set.
    bool take(RgbImage &out, const std::string &shown, std::string &error) {
        std::lock_guard<std::mutex> lock(mutex);
        armed = false;
        if (copyFailed) {
            error = "out of memory for the frame of " + shown;
            return false;
        }
        if (!received) {
            error = "no frame was rendered for " + shown;
            return false;
        }
        if (invalid) {
            error = "the library delivered an invalid frame for " + shown;
            return false;
        }
        out.width = image.width;
        out.height = image.height;
        // Swapping avoids a copy and leaves the caller's old buffer here, where the next resize
        // can reuse its memory.
        out.pixels.swap(image.pixels);
        return true;
    }
};

// Runs inside the library's frames: nothing may be thrown from here.
int32_t FrameSource::Capture::onFrame(FrameRecord *frame, void *user) {
    auto *cap = static_cast<Capture *>(user);
    try {
        return cap->copy(frame);
    } catch (...) {
        cap->copyFailed = true;
        return 1;
    }
}

int32_t FrameSource::Capture::copy(FrameRecord *frame) {
    Capture *cap = this;
    std::lock_guard<std::mutex> lock(cap->mutex);
    if (!cap->armed || !frame) return 0;
    // A later frame replaces an earlier one (the playback thread may still
    // have delivered a pass of its first paint before the one asked for).
    cap->received = true;
    cap->invalid = false;
    const int32_t w = frame->width, h = frame->height;
    const bool host = !cap->hostMemory.empty();
    const uint8_t *src = host ? cap->hostMemory.data() : frame->pixels;
    const int32_t stride = host ? cap->hostStride : frame->stride;
    // A stride below three bytes per pixel would make rows overlap. A bad frame is recorded for
    // take() to report, and a later good one clears the mark.
    if (!src || w <= 0 || h <= 0 || w > cap->viewWidth || h > cap->viewHeight ||
        frame->bitsPerPixel != 24 || stride < w * 3) {
        cap->invalid = true;
        return 0;
    }
    cap->image.width = w;
    cap->image.height = h;
    cap->image.pixels.resize(static_cast<size_t>(w) * h * 3);
    uint8_t *dst = cap->image.pixels.data();
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = src + static_cast<size_t>(stride) * y;
        // The source has blue first and may pad its rows; the result is red first and tightly
        // packed, as ApngWriter::addFrame expects. Bytes 1 2 3 become 3 2 1.
        for (int32_t x = 0; x < w; ++x, dst += 3) {
            dst[0] = row[x * 3 + 2];
            dst[1] = row[x * 3 + 1];
            dst[2] = row[x * 3 + 0];
        }
    }
    return 0;
}

namespace {
DisplayParams displayFor(const ViewOptions &v, FrameSource::Capture *cap);
}

FrameSource::FrameSource() : capture_(new Capture()) {}

// The capture goes last, since the player holds its address as callback data and may still deliver
// frames until it is released.
FrameSource::~FrameSource() {
    if (player_) {
        if (document_) QV_CloseFile(player_, document_);
        QV_ReleasePlayer(player_);
    }
    delete capture_;
}

bool FrameSource::open(const std::u16string &path, const std::string &shown, std::string &error) {
    shown_ = shown;
    if (!player_) player_ = QV_CreatePlayer();
    if (!player_) {
        error = "out of memory";
        return false;
    }
    // The player is kept when loading fails, because loadError asks it for the reason.
    document_ = QV_OpenFile(player_, path.c_str());
    if (!document_) {
        error = "cannot load " + shown + ": " + loadError(player_);
        return false;
    }
    return true;
}

bool FrameSource::info(int32_t &width, int32_t &height, int32_t &durationMs, std::string &error) {
    SvgInfo info{};
    // The mask names the fields wanted, and just those three are read back.
    info.mask = TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT | TESSEL_INFO_DURATION;
    if (!document_ || QV_GetSVGInfo(player_, &info) != 0) {
        error = "cannot read the size of " + shown_;
        return false;
    }
    width = info.width;
    height = info.height;
    durationMs = info.duration;
    return true;
}

bool FrameSource::start(const ViewOptions &view, std::string &error) {
    // displayFor fills in the view limits and any host buffer before the library gets the
    // callback. The capture is not armed here, so a frame painted by this call is not copied.
    DisplayParams dp = displayFor(view, capture_);
    if (!document_ || QV_SetDisplayParam(player_, &dp) != 0) {
        error = "cannot render " + shown_ + " at " + std::to_string(view.width) + "x" +
                std::to_string(view.height);
        return false;
    }
    return true;
}

bool FrameSource::frameAt(int64_t micros, RgbImage &image, std::string &error) {
    // Armed before the time is set, because the callback may run during that call; take() then
    // collects the result without waiting.
    capture_->arm();
    if (tessel_SetTime(player_, micros) != 0) {
        // Called here to disarm the capture; its message is replaced by the next line. It may
        // still have swapped a frame into image, so callers should not use image after a false
        // return.
        capture_->take(image, shown_, error);
        error = "cannot render " + shown_ + " at that time";
        return false;
    }
    return capture_->take(image, shown_, error);
}

namespace {
// The parameters point into the capture, not into locals, so the callback data and host buffer
// stay valid after this returns.
DisplayParams displayFor(const ViewOptions &v, FrameSource::Capture *cap) {
    cap->viewWidth = v.width;
    cap->viewHeight = v.height;
    DisplayParams dp{};
    dp.frameCallback = &FrameSource::Capture::onFrame;
    dp.userData = cap;
    dp.width = v.width;
    dp.height = v.height;
    dp.rotation = v.rotation;
    dp.flags = v.fit ? TESSEL_FIT_TO_VIEW : 0u;
    dp.fontFile = v.fontFile;
    if (v.hostBuffer) {
        // The buffer is sized by the host stride, not width times three, and copy() steps through
        // it with the same stride.
        cap->hostStride = TESSEL_HOST_STRIDE(v.width, TESSEL_FORMAT_24);
        cap->hostMemory.assign(static_cast<size_t>(cap->hostStride) * v.height, 0);
        cap->host = HostBuffer{};
        cap->host.pixels = cap->hostMemory.data();
        cap->host.width = v.width;
        cap->host.height = v.height;
        cap->host.format = TESSEL_FORMAT_24;
        dp.hostBuffer = &cap->host;
    }
    return dp;
}
}  // namespace

}  // namespace tessel::cli
