// A document driven by host input through the public interface: zoom at
// any level and point, pans of any size, keys, pointer moves, presses and
// releases at any position, seeks and new views (rotation, size), into a
// host buffer of any format (or the player's own) with guard bytes around
// it. The guards must stay, every link handed to the host must be a
// terminated path within the path limit, and nothing may crash or hang.
//
// Input: a settings byte (buffer format, fit, view position), an operation
// count, that many operations of 9 bytes (kind and level, two 32-bit
// values, little endian), then the document.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tessel.h"

namespace {

constexpr size_t kGuard = 64;
constexpr uint8_t kGuardByte = 0x5a;
constexpr int32_t kFormats[] = {0,    8,  12,  268, 15,  16,  18,  24,
                                4128, -8, -12, -15, -16, -18, -24, -4128};

int32_t ignoreFrame(FrameRecord *, void *) { return 0; }

int32_t checkLink(const char16_t *path, void *user) {
    if (path == nullptr) __builtin_trap();
    size_t n = 0;
    while (path[n] != 0)
        if (++n >= 4096) __builtin_trap();
    if (n == 0 || path[0] != u'/') __builtin_trap();
    ++*static_cast<int *>(user);
    return 0;
}

int32_t read32(const uint8_t *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                     (uint32_t)p[3] << 24);
}

std::string scratchPath() {
    static std::string path = "/tmp/tessel-fuzz-input-" + std::to_string(getpid()) + ".svg";
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t settings = data[0];
    const size_t count = data[1] % 25;
    if (size < 2 + count * 9) return 0;
    const uint8_t *ops = data + 2;
    const uint8_t *doc = ops + count * 9;
    const size_t docSize = size - 2 - count * 9;

    const std::string path = scratchPath();
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(doc, 1, docSize, f);
    std::fclose(f);

    PlayerHandle player = QV_CreatePlayer();
    if (!player) return 0;
    int links = 0;
    QV_SetCallback(player, TESSEL_CALLBACK_LINK, checkLink, &links);
    std::u16string wide(path.begin(), path.end());
    if (!QV_OpenFile(player, wide.c_str())) {
        QV_ReleasePlayer(player);
        return 0;
    }
    const int32_t format = kFormats[settings & 15];
    HostBuffer hb{};
    std::vector<uint8_t> memory;
    if (format != 0) {
        hb.width = 37;
        hb.height = 29;
        hb.format = format;
        hb.x = (settings >> 4) & 3;
        hb.y = (settings >> 6) & 3;
        memory.assign(2 * kGuard + (size_t)TESSEL_HOST_STRIDE(hb.width, format) * hb.height,
                      kGuardByte);
        hb.pixels = memory.data() + kGuard;
    }
    DisplayParams dp{};
    dp.frameCallback = ignoreFrame;
    dp.hostBuffer = format != 0 ? &hb : nullptr;
    dp.width = 41;
    dp.height = 31;
    dp.flags = settings & 0x10 ? TESSEL_FIT_TO_VIEW : 0;
    auto guardsIntact = [&]() {
        for (size_t i = 0; i < kGuard && !memory.empty(); ++i)
            if (memory[i] != kGuardByte || memory[memory.size() - 1 - i] != kGuardByte)
                return false;
        return true;
    };
    if (QV_SetDisplayParam(player, &dp) == 0) {
        for (size_t k = 0; k < count; ++k) {
            const uint8_t *op = ops + k * 9;
            const int32_t a = read32(op + 1), b = read32(op + 5);
            // Small values most of the time, the whole range otherwise.
            const bool wide = (op[0] & 0x80) != 0;
            const int32_t x = wide ? a : (int32_t)(int8_t)op[1];
            const int32_t y = wide ? b : (int32_t)(int8_t)op[5];
            switch (op[0] & 7) {
                case 0: QV_ZoomByPoint(player, x, y, wide ? a : ((op[0] >> 3) & 15) - 8); break;
                case 1: QV_Pan(player, x, y); break;
                case 2: QV_SetEvent(player, TESSEL_EVENT_KEY_DOWN, wide ? a : op[1] % 48, 0); break;
                case 3: QV_SetEvent(player, TESSEL_EVENT_POINTER_MOVE, x, y); break;
                case 4: QV_SetEvent(player, TESSEL_EVENT_POINTER_DOWN, x, y); break;
                case 5: QV_SetEvent(player, TESSEL_EVENT_POINTER_UP, x, y); break;
                case 6: tessel_SetTime(player, (int64_t)(uint16_t)a * 1000); break;
                default: {
                    DisplayParams again = dp;
                    again.rotation = wide ? a : (op[1] % 4) * 90;
                    again.width = 1 + (op[5] % 64);
                    again.height = 1 + (op[6] % 64);
                    QV_SetDisplayParam(player, &again);
                    break;
                }
            }
            int32_t rect[4];
            tessel_GetFocusRect(player, rect);
            if (!guardsIntact()) __builtin_trap();
        }
    }
    QV_ReleasePlayer(player);
    if (!guardsIntact() || links > (int)count) __builtin_trap();
    return 0;
}
