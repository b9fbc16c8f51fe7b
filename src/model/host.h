// The table of functions through which a document's engine reaches the
// host: files, base64, device fonts and background painting. Whoever loads a
// document fills it; an entry never installed is null and the engine skips
// what needs it.
#pragma once

#include <cstdint>

namespace tessel {

// Ids of the entries, as setHostService takes them.
enum HostServiceId : int32_t {
    kServiceOpen = 13,
    kServiceClose = 14,
    kServiceRead = 15,
    kServiceDrawText = 16,
    kServiceDrawText2 = 17,  // not installed by the player
    kServiceBase64 = 18,
    kServiceFree = 19,
    kServiceBackground = 21,
};

// Opens a resource for reading: the path is resolved against the folder of
// the document the table belongs to. With streamFlag the file is opened as
// the player's ResourceStream and read with `read`; otherwise a FileHandle
// is returned. Null when not found.
using OpenResourceFn = void *(*)(const char16_t *path, int32_t mode, void *userData,
                                 int32_t streamFlag);
using CloseResourceFn = void (*)(void *handle, void *userData, int32_t streamFlag);
// Reads the next chunk of the streamed resource: `consumed` bytes at the
// front of the text are no longer needed (negative: restart the file).
// Returns the text length, 0 at the end, -1 on failure.
using ReadResourceFn = int32_t (*)(int32_t consumed, const char **text, int32_t *capacity,
                                   void *userData);

// Filled by text layout when a text is drawn with a device font.
struct SystemTextRequest {
    const char *text;    // UTF-8
    uint8_t color[4];    // red, green, blue, alpha (alpha unused)
    int32_t size;        // character height in pixels
    const char *face;    // font family name, UTF-8; null or empty: default sans
    int32_t anchor;      // 1 right-aligned, 2 centred, else left-aligned
    int32_t style;       // 1 or 3 italic, 4 oblique (the font-style code)
    int32_t weight;      // <= 400 normal, > 400 bold
    int32_t layout[13];  // used only by text layout
    int32_t box[4];      // left, top, right, bottom in frame pixels
    int32_t direction;   // the text's direction: 1 ltr, 2 rtl
};
// 1 when drawn, 0 when not.
using DrawTextFn = int32_t (*)(const SystemTextRequest *request, void *userData);

// Encodes (encode != 0) or decodes base64; *length is the input length and
// becomes the output length. A new buffer freed with the `free` entry, or
// null on allocation failure.
using Base64Fn = uint8_t *(*)(const uint8_t *bytes, int32_t *length, int32_t encode);
using FreeFn = void (*)(void *buffer);

// Lets the host paint the background of a pixel rectangle before it is
// redrawn (right and bottom exclusive).
using BackgroundFn = void (*)(int32_t left, int32_t top, int32_t right, int32_t bottom,
                              void *userData);

struct HostServices {
    OpenResourceFn open = nullptr;
    CloseResourceFn close = nullptr;
    ReadResourceFn read = nullptr;
    void *resourceUserData = nullptr;  // shared by open, close and read
    DrawTextFn drawText = nullptr;
    void *drawTextUserData = nullptr;
    void *drawText2 = nullptr;
    void *drawText2UserData = nullptr;
    Base64Fn base64 = nullptr;
    FreeFn free = nullptr;
    BackgroundFn background = nullptr;
    void *backgroundUserData = nullptr;
};

// Installs one entry; unknown ids are ignored. For 14 and 15 the user data
// is not used (they share that of 13).
void setHostService(HostServices &services, int32_t id, void *function, void *userData);

}  // namespace tessel
