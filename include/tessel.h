/*
 * Tessel: plays animated SVG documents inside a host application.
 *
 * The public C interface. Every function returns 0 for success and 1 for
 * failure unless its comment says otherwise; handles are opaque pointers.
 * The host calls the library from one thread of its own; frames arrive
 * through the FrameCallback, possibly from the document's playback thread,
 * with the player's lock held: callbacks must not call back into the library.
 */
#ifndef TESSEL_H
#define TESSEL_H

#include <stdint.h>

#ifdef __cplusplus
/* char16_t is a built-in type in C++. */
#else
#include <uchar.h>
#endif

#if defined(TESSEL_BUILDING_LIBRARY)
#define TESSEL_API __attribute__((visibility("default")))
#else
#define TESSEL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define TESSEL_VERSION_STRING "0.1.0"

/* Opaque handles. */
typedef struct TesselPlayer *PlayerHandle;
typedef struct TesselDocument *DocumentHandle;

/* Pixel format codes of host buffers and frames. A negative code is the
 * same format with red and blue swapped. */
enum {
    TESSEL_FORMAT_8 = 8,       /* one byte: red (or blue when swapped)      */
    TESSEL_FORMAT_12 = 12,     /* 16-bit 4:4:4                               */
    TESSEL_FORMAT_12B = 268,   /* same layout as 12                          */
    TESSEL_FORMAT_15 = 15,     /* 16-bit 5:5:5                               */
    TESSEL_FORMAT_16 = 16,     /* 16-bit 5:6:5                               */
    TESSEL_FORMAT_18 = 18,     /* 18-bit 6:6:6 in three bytes                */
    TESSEL_FORMAT_24 = 24,     /* bytes blue, green, red                     */
    TESSEL_FORMAT_32 = 4128    /* bytes red, green, blue, alpha              */
};

/* Bytes per row of a host buffer of the given width and format code: rows of
 * up to three bytes per pixel are width x 3 rounded up to a multiple of 4;
 * four-byte formats use width x 4. A host buffer holds stride x height bytes,
 * and the library never writes outside width, height and stride. */
#define TESSEL_HOST_STRIDE(width, format) \
    ((((format) == 4128) || ((format) == -4128)) ? (int32_t)(width) * 4 \
                                                 : (((int32_t)(width) * 3 + 3) & ~3))

/* Bytes per row of a frame of 24 bits per pixel. */
#define TESSEL_FRAME_STRIDE(width) ((((int32_t)(width) + 1) * 3) & ~3)

/* A buffer the host lends for frames. The host keeps ownership. */
typedef struct HostBuffer {
    uint8_t *pixels;   /* first byte of the buffer                      */
    int32_t reserved;
    int32_t x;         /* view position of the first pixel               */
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t format;    /* a pixel format code                            */
} HostBuffer;

/* One rendered frame, valid only during the FrameCallback. */
typedef struct FrameRecord {
    uint8_t *pixels;       /* first byte of the frame                        */
    int32_t reserved;      /* always 0                                       */
    int32_t x;             /* the view's x (0 without a host buffer)         */
    int32_t y;
    int32_t width;         /* canvas width, at most the view width           */
    int32_t height;
    int32_t bitsPerPixel;  /* always 24                                      */
    int32_t stride;        /* TESSEL_FRAME_STRIDE(width)                     */
    int32_t time;          /* playback time of the frame in milliseconds     */
} FrameRecord;

struct DisplayParams;

/* Called after every rendered frame. The result is ignored. */
typedef int32_t (*FrameCallback)(FrameRecord *frame, void *userData);

/* Called before a rectangle {x, y, width, height} of the frame is redrawn,
 * when installed; the player then paints no background of its own. */
typedef int32_t (*BackgroundCallback)(HostBuffer *hostBuffer, int32_t *rect, void *userData,
                                      struct DisplayParams *display);

/* Called when the user activates a link to another document. The path comes
 * from the document and is untrusted: it is a normalised absolute path, but
 * the host decides whether to open it. The string is freed on return. */
typedef int32_t (*LinkCallback)(const char16_t *path, void *userData);

/* The view, as QV_SetDisplayParam and QV_GetFirstFrame take it. */
typedef struct DisplayParams {
    BackgroundCallback backgroundCallback; /* optional                          */
    FrameCallback frameCallback;           /* required                          */
    void *userData;                        /* passed back to both callbacks     */
    HostBuffer *hostBuffer;                /* optional: render into host memory */
    int32_t x;                             /* forced to 0 without a host buffer */
    int32_t y;
    int32_t width;                         /* view size in pixels, > 0          */
    int32_t height;
    int32_t rotation;                      /* whole degrees                     */
    uint32_t flags;                        /* TESSEL_FIT_TO_VIEW                */
    const char16_t *fontFile;              /* SVG font document, or null        */
} DisplayParams;

/* DisplayParams.flags: the canvas takes the view size and the document's
 * viewBox is fitted into it. */
#define TESSEL_FIT_TO_VIEW 0x1u

/* SvgInfo.mask bits. */
#define TESSEL_INFO_WIDTH 0x1
#define TESSEL_INFO_HEIGHT 0x2
#define TESSEL_INFO_DURATION 0x4
#define TESSEL_INFO_TOTAL_SIZE 0x8

typedef struct SvgInfo {
    int32_t mask;       /* which of the fields below to fill                  */
    int32_t width;      /* canvas size in pixels                              */
    int32_t height;
    int32_t duration;   /* playing time in milliseconds, -1 when indefinite  */
    int32_t totalSize;  /* bytes of every file loaded for the document       */
} SvgInfo;

/* Callback types of QV_SetCallback. */
#define TESSEL_CALLBACK_LINK 2

/* Event types of QV_SetEvent. */
#define TESSEL_EVENT_KEY_DOWN 0x100
#define TESSEL_EVENT_POINTER_MOVE 0x200
#define TESSEL_EVENT_POINTER_DOWN 0x201
#define TESSEL_EVENT_POINTER_UP 0x202

/* Key codes of TESSEL_EVENT_KEY_DOWN. */
#define TESSEL_KEY_TAB 9
#define TESSEL_KEY_RETURN 13
#define TESSEL_KEY_LEFT 37
#define TESSEL_KEY_UP 38
#define TESSEL_KEY_RIGHT 39
#define TESSEL_KEY_DOWN 40

/* Players. QV_CreatePlayer returns null when memory runs out.
 * QV_ReleasePlayer stops and destroys every document of the player. */
TESSEL_API PlayerHandle QV_CreatePlayer(void);
TESSEL_API int32_t QV_ReleasePlayer(PlayerHandle player);

/* Documents. QV_OpenFile returns null on failure and leaves the current
 * document as it was; on success the new document becomes current.
 * QV_SelectFile returns the previously current document. */
TESSEL_API DocumentHandle QV_OpenFile(PlayerHandle player, const char16_t *path);
TESSEL_API int32_t QV_CloseFile(PlayerHandle player, DocumentHandle document);
TESSEL_API DocumentHandle QV_SelectFile(PlayerHandle player, DocumentHandle document);
TESSEL_API int32_t QV_GetSVGInfo(PlayerHandle player, SvgInfo *info);

/* The view. The first successful call starts the document's playback thread
 * and renders the first frame. */
TESSEL_API int32_t QV_SetDisplayParam(PlayerHandle player, const DisplayParams *params);

/* Playback of the current document. */
TESSEL_API int32_t QV_Play(PlayerHandle player);
TESSEL_API int32_t QV_Pause(PlayerHandle player);
TESSEL_API int32_t QV_Stop(PlayerHandle player);

/* View control and input. QV_ZoomByRect does nothing and returns 0. */
TESSEL_API int32_t QV_ZoomByPoint(PlayerHandle player, int32_t x, int32_t y, int32_t zoomLevel);
TESSEL_API int32_t QV_ZoomByRect(PlayerHandle player, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
TESSEL_API int32_t QV_InvalidateRect(PlayerHandle player, int32_t x, int32_t y, int32_t width,
                                     int32_t height);
TESSEL_API int32_t QV_Pan(PlayerHandle player, int32_t dx, int32_t dy);
TESSEL_API int32_t QV_SetEvent(PlayerHandle player, int32_t type, intptr_t param1,
                               intptr_t param2);
TESSEL_API int32_t QV_SetCallback(PlayerHandle player, int32_t type, LinkCallback callback,
                                  void *userData);

/* Writes a self-contained copy of the current document. */
TESSEL_API int32_t QV_Pack(PlayerHandle player, const char16_t *outputPath,
                           const char16_t *tempFolder, int32_t embedFlags, int32_t compress);

/* Opens the file, renders frame 0 once through params->frameCallback in the
 * caller's thread, and closes it again. */
TESSEL_API int32_t QV_GetFirstFrame(PlayerHandle player, const char16_t *path,
                                    const DisplayParams *params);

/* ---- Extensions: frames at exact document times ----------------------------
 *
 * Not part of the eighteen QV_ functions. A host that exports an animation or
 * draws a thumbnail needs the frame at a given document time, whatever the
 * wall clock says. Times here are microseconds of document time.
 *
 * tessel_SetTime pauses the current document at `microseconds` and renders
 * that frame before it returns: the frame is delivered once through the
 * FrameCallback, in the caller's thread, into the host buffer when one is set.
 * The whole view is redrawn in one pass, whatever was shown before (a first
 * paint spread over several frames is finished at once), so the frame is
 * complete. FrameRecord.time is the time in whole milliseconds. Afterwards the
 * document is paused: QV_InvalidateRect redraws the same time, QV_Play plays
 * on from it (the playback clock counts whole milliseconds), QV_Stop returns
 * to 0. Times past about 18 hours count as that much. Returns 1
 * without a current document, before the first successful
 * QV_SetDisplayParam, or for a negative time.
 *
 * tessel_GetTime stores the document time the current document is at: the
 * time given to tessel_SetTime while it holds, else the playback clock.
 * Returns 1 without a current document or for a null address.
 *
 * Exporting an animation: open the document, take its duration from
 * QV_GetSVGInfo (TESSEL_INFO_DURATION, milliseconds, -1 when it never ends),
 * call QV_SetDisplayParam once, then tessel_SetTime(player, k * 1000000 / fps)
 * for frame k = 0, 1, ... and copy each frame in the FrameCallback.
 */
TESSEL_API int32_t tessel_SetTime(PlayerHandle player, int64_t microseconds);
TESSEL_API int32_t tessel_GetTime(PlayerHandle player, int64_t *microseconds);

#ifdef __cplusplus
}
#endif

#endif /* TESSEL_H */
