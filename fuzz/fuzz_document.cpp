// Whole documents through the public interface: open (with a fragment cut
// from the input), display, redraw, information and close; and the host
// services that take document text: path resolution, base64 and the
// conditional-processing answers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "document/hostservices.h"
#include "api/player.h"
#include "document/devicefont.h"
#include "model/conditions.h"
#include "platform/platform.h"
#include "tessel.h"

namespace {

int32_t ignoreFrame(FrameRecord *, void *) { return 0; }

std::string scratchPath() {
    static std::string path = "/tmp/tessel-fuzz-document-" + std::to_string(getpid()) + ".svg";
    return path;
}

void services(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    for (int kind = 0; kind < 3; ++kind) tessel::testConditional(kind, text.c_str());

    int32_t length = (int32_t)size;
    uint8_t *decoded = tessel::base64Codec(data, &length, 0);
    if (decoded) {
        if (length < 0 || (size_t)length > size) __builtin_trap();
        int32_t again = length;
        uint8_t *encoded = tessel::base64Codec(decoded, &again, 1);
        tessel::base64Free(encoded);
        tessel::base64Free(decoded);
    }

    // Reference and folder: the input split at its first NUL.
    std::u16string reference, folder = u"/base/dir/";
    size_t i = 0;
    for (; i + 1 < size && (data[i] || data[i + 1]); i += 2)
        reference.push_back((char16_t)(data[i] | data[i + 1] << 8));
    for (i += 2; i + 1 < size; i += 2) folder.push_back((char16_t)(data[i] | data[i + 1] << 8));
    char16_t *resolved = tessel::resolvePath(reference.c_str(), folder.c_str());
    if (resolved) {
        size_t n = tessel::wideLength(resolved);
        if (n >= (size_t)tessel::kPathMax) __builtin_trap();
        // Nothing of the result is a "." or ".." component.
        for (size_t k = 0; k < n; ++k) {
            bool start = k == 0 || resolved[k - 1] == u'/';
            if (!start || resolved[k] != u'.') continue;
            size_t e = k;
            while (e < n && resolved[e] == u'.') ++e;
            if ((e == n || resolved[e] == u'/') && e - k <= 2 && resolved[0] == u'/')
                __builtin_trap();
        }
        tessel::release(resolved);
    }
}

// Device-font text: box, size, anchor and style from the first bytes, the
// text from the rest, into a small frame with a guard band.
void deviceText(const uint8_t *data, size_t size) {
    if (size < 12) return;
    static uint8_t frame[TESSEL_FRAME_STRIDE(32) * 24 + 16];
    std::memset(frame, 0xab, sizeof frame);
    tessel::DeviceTextTarget d;
    d.target.width = 32;
    d.target.height = 24;
    d.target.format = 24;
    d.target.stride = TESSEL_FRAME_STRIDE(32);
    d.target.pixels = frame;
    d.canvasWidth = 32;
    d.canvasHeight = 24;
    auto coordinate = [&](int k) { return (int32_t)(int8_t)data[k] * (data[11] & 1 ? 1 : 97); };
    tessel::SystemTextRequest q{};
    std::string text(reinterpret_cast<const char *>(data + 12), size - 12);
    q.text = text.c_str();
    q.face = data[8] & 1 ? "DejaVu Serif" : nullptr;
    q.size = (int32_t)(int8_t)data[4];
    q.anchor = data[5] % 4;
    q.style = data[6] & 1;
    q.weight = data[7] & 1 ? 700 : 400;
    q.box[0] = coordinate(0);
    q.box[1] = coordinate(1);
    q.box[2] = coordinate(2);
    q.box[3] = coordinate(3);
    tessel::drawSystemText(&q, &d);
    for (size_t i = (size_t)TESSEL_FRAME_STRIDE(32) * 24; i < sizeof frame; ++i)
        if (frame[i] != 0xab) __builtin_trap();
    d.target = tessel::FrameTarget();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    services(data, size);
    deviceText(data, size);

    const std::string path = scratchPath();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    // A fragment from the end of the input, after its last '#'.
    std::u16string wide(path.begin(), path.end());
    const void *hash = size ? memrchr(data, '#', size < 64 ? size : 64) : nullptr;
    if (hash) {
        const uint8_t *h = static_cast<const uint8_t *>(hash);
        for (const uint8_t *p = h; p < data + (size < 64 ? size : 64); ++p) wide.push_back(*p);
    }

    PlayerHandle player = QV_CreatePlayer();
    if (!player) return 0;
    if (QV_OpenFile(player, wide.c_str())) {
        SvgInfo info{0xf, 0, 0, 0, 0};
        QV_GetSVGInfo(player, &info);
        DisplayParams dp{};
        dp.frameCallback = ignoreFrame;
        dp.width = 48;
        dp.height = 40;
        dp.flags = size & 1 ? TESSEL_FIT_TO_VIEW : 0;
        if (QV_SetDisplayParam(player, &dp) == 0) {
            QV_InvalidateRect(player, 0, 0, 0, 0);
            QV_Play(player);
            QV_Stop(player);
        }
    }
    QV_ReleasePlayer(player);
    return 0;
}
