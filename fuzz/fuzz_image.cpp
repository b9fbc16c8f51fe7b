// Image bytes through a data: reference: the input (after a first byte of
// settings) is an image file, decoded by the image library directly and
// placed by a document that names it base64-encoded, which is then drawn
// scaled, turned and faded as the settings say.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/image_codec.h"
#include "tessel.h"

namespace {

// The frames are not looked at: a run of this target finds only traps, faults and hangs, so the
// callback just has to exist and return.
int32_t ignoreFrame(FrameRecord *, void *) { return 0; }

// Each three bytes form a 24-bit group that is cut into four 6-bit indexes. A short last group is
// padded with '=': the single byte 0x4D gives v = 0x4D0000, indexes 19 and 16, and so "TQ==".
// Empty input gives an empty string.
std::string base64(const uint8_t *data, size_t size) {
    static const char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < size; i += 3) {
        uint32_t v = (uint32_t)data[i] << 16;
        if (i + 1 < size) v |= (uint32_t)data[i + 1] << 8;
        if (i + 2 < size) v |= data[i + 2];
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += i + 1 < size ? kAlphabet[v >> 6 & 63] : '=';
        out += i + 2 < size ? kAlphabet[v & 63] : '=';
    }
    return out;
}

// Both decoders get the same bytes, whatever these are, so each also meets data of the other
// format. The handle is opened anew for each, so the second does not start where the first stopped
// reading.
void decodeDirectly(const uint8_t *data, size_t size) {
    for (int32_t codec : {tessel::kCodecPng, tessel::kCodecJpeg}) {
        tessel::FileHandle *f = tessel::openMemoryFile(data, (int32_t)size);
        if (!f) return;
        tessel::DecodedImage image;
        if (tessel::decodeImage(f, codec, image) == tessel::Status::Ok) {
            // The pixel loop below relies on this: it steps p by 4 with no padding between rows,
            // so a 3 pixel wide image must have a stride of exactly 12.
            if (image.width <= 0 || image.height <= 0 || image.width > tessel::kMaxImageSide ||
                image.height > tessel::kMaxImageSide || image.stride != (uint32_t)image.width * 4)
                __builtin_trap();
            // Premultiplied: no channel above its alpha.
            const uint8_t *p = image.pixels;
            for (int64_t i = 0; i < (int64_t)image.width * image.height; ++i, p += 4)
                if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) __builtin_trap();
        }
        // Runs after a failed decode too, so the decoder must leave image.pixels fit for release
        // on every path.
        tessel::release(image.pixels);
        tessel::closeFile(f);
    }
}

}  // namespace

// Bits 0-1 of the settings pick the placement, bits 2-3 the declared type, bit 4 adds opacity and
// bit 5 turns the view by 90. For example 0x35 gives placement 1, image/jpeg, faded and turned.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    ++data;
    --size;
    decodeDirectly(data, size);

    // Chosen independently of the bytes, so the declared type and the real format may disagree.
    static const char *const kTypes[] = {"image/png", "image/jpeg", "image/jpg", "IMAGE/PNG"};
    static const char *const kPlacements[] = {
        "width='40' height='30'",
        "x='-3' y='2' width='7' height='90' preserveAspectRatio='xMaxYMin slice'",
        "width='400' height='400' transform='rotate(33 20 20)'",
        "width='2' height='2' transform='scale(30 11)' image-rendering='pixelated'",
    };
    // The base64 alphabet has no quote, ampersand or angle bracket, so the input cannot end the
    // attribute and the document stays well formed.
    std::string doc =
        "<svg xmlns='http://www.w3.org/2000/svg' "
        "xmlns:xlink='http://www.w3.org/1999/xlink' width='48' height='40'><image " +
        std::string(kPlacements[settings & 3]) + (settings & 16 ? " opacity='0.4'" : "") +
        " xlink:href='data:" + kTypes[(settings >> 2) & 3] + ";base64," + base64(data, size) +
        "'/></svg>";
    // The process id keeps parallel processes from overwriting each other's document; within one
    // process each run truncates the same file.
    static const std::string path = "/tmp/tessel-fuzz-image-" + std::to_string(getpid()) + ".svg";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(doc.data(), 1, doc.size(), f);
    std::fclose(f);

    PlayerHandle player = QV_CreatePlayer();
    if (!player) return 0;
    std::u16string wide(path.begin(), path.end());
    if (QV_OpenFile(player, wide.c_str())) {
        DisplayParams dp{};
        dp.frameCallback = ignoreFrame;
        dp.width = 48;
        dp.height = 40;
        dp.rotation = settings & 32 ? 90 : 0;
        if (QV_SetDisplayParam(player, &dp) == 0) QV_InvalidateRect(player, 0, 0, 0, 0);
    }
    QV_ReleasePlayer(player);
    return 0;
}
