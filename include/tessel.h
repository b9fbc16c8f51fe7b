/*
 * Tessel: plays animated SVG documents inside a host application.
 *
 * The public C interface of libtessel.so.0 (pkg-config tessel, or CMake
 * find_package(Tessel) and Tessel::tessel). docs/embedding.md walks through a
 * host; this header is the reference.
 *
 * A host creates a player, opens one or more documents into it (the last
 * opened, or the one selected, is the current document: playback, view and
 * event calls act on it), sets the view with QV_SetDisplayParam and receives
 * rendered frames through its FrameCallback.
 *
 * Return codes. Every function that returns int32_t returns 0 for success
 * and 1 for failure unless its comment says otherwise. A failed call changes
 * nothing, with one exception: a call that redraws at once (see Threads)
 * also returns 1 when memory runs out while its frame is drawn; that frame
 * is not delivered, the rest of the call takes effect, and the next frame is
 * drawn whole. A null player makes every such function return 1 at once, except
 * QV_ReleasePlayer and QV_ZoomByRect (0). Functions returning a handle return
 * null on failure.
 *
 * Strings. Paths are null-terminated UTF-16 (char16_t) and absolute. A
 * document path may end in a fragment that selects a view: "#viewId" (a view
 * element) or "#svgView(viewBox(x,y,w,h))". The library reads the string
 * during the call only.
 *
 * Threads. The host calls the library from one thread of its own (or
 * serialises its calls); no function may be called from inside a callback.
 * Each document that has a view plays in a playback thread of its own. The
 * FrameCallback and BackgroundCallback run with the player's lock held,
 * either in that thread or in the caller's thread during a call that redraws
 * at once (QV_SetDisplayParam, QV_GetFirstFrame, QV_InvalidateRect, QV_Stop,
 * QV_ZoomByPoint, QV_Pan, QV_SetEvent, tessel_SetTime). A callback must therefore return quickly
 * and must not call into the library (it would wait for the lock it holds); copy what you need and
 * hand it to your own thread. Once QV_CloseFile or QV_ReleasePlayer has returned, no callback of
 * the documents it closed runs any more.
 *
 * Ownership. Handles belong to the library and stay valid until closed or
 * released. Records the host passes in (DisplayParams, HostBuffer, SvgInfo)
 * are read or filled during the call and may be reused at once; the memory a
 * HostBuffer points to stays the host's but is drawn into until the view
 * changes to another buffer or none, or the document is closed. Records the
 * library passes out (FrameRecord, the LinkCallback's string) are valid only
 * during the callback.
 *
 * Compatibility. The library exports only the functions declared here, in
 * the symbol version TESSEL_0; scripts/check-abi.py holds them, the records'
 * layouts and the constants to packaging/libtessel.abi.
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
    TESSEL_FORMAT_8 = 8,     /* one byte: red (or blue when swapped)      */
    TESSEL_FORMAT_12 = 12,   /* 16-bit 4:4:4                               */
    TESSEL_FORMAT_12B = 268, /* same layout as 12                          */
    TESSEL_FORMAT_15 = 15,   /* 16-bit 5:5:5                               */
    TESSEL_FORMAT_16 = 16,   /* 16-bit 5:6:5                               */
    TESSEL_FORMAT_18 = 18,   /* 18-bit 6:6:6 in three bytes                */
    TESSEL_FORMAT_24 = 24,   /* bytes blue, green, red                     */
    TESSEL_FORMAT_32 = 4128  /* bytes red, green, blue, alpha              */
};

/* Bytes per row of a host buffer of the given width and format code: rows of
 * up to three bytes per pixel are width x 3 rounded up to a multiple of 4;
 * four-byte formats use width x 4. A host buffer holds stride x height bytes,
 * and the library never writes outside width, height and stride. */
#define TESSEL_HOST_STRIDE(width, format)                             \
    ((((format) == 4128) || ((format) == -4128)) ? (int32_t)(width)*4 \
                                                 : (((int32_t)(width)*3 + 3) & ~3))

/* Bytes per row of a frame of 24 bits per pixel. */
#define TESSEL_FRAME_STRIDE(width) ((((int32_t)(width) + 1) * 3) & ~3)

/* A buffer the host lends for frames (DisplayParams.hostBuffer). The record
 * is copied by QV_SetDisplayParam; the memory at `pixels` (stride x height
 * bytes, TESSEL_HOST_STRIDE) stays the host's and is never freed by the
 * library, but frames are drawn into it until the view is set without it or
 * with another buffer, or the document is closed: keep it valid until then,
 * and read it only inside the FrameCallback (the playback thread writes it). */
typedef struct HostBuffer {
    uint8_t *pixels; /* first byte of the buffer                      */
    int32_t reserved;
    int32_t x; /* view position of the first pixel               */
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t format; /* a pixel format code                            */
} HostBuffer;

/* One rendered frame. The record and the pixels belong to the library and
 * are valid only during the FrameCallback: copy what you keep. The pixels are
 * `height` rows of `stride` bytes in the format `bitsPerPixel` names. Without
 * a host buffer that is TESSEL_FORMAT_24 (bytes blue, green, red) and
 * TESSEL_FRAME_STRIDE(width); with one, `pixels` is the host buffer's first
 * byte, `bitsPerPixel` its format code (TESSEL_FORMAT_32 is 4128, a swapped
 * format negative) and `stride` its TESSEL_HOST_STRIDE(hostBuffer->width,
 * format), while width and height are the part of the canvas it holds. */
typedef struct FrameRecord {
    uint8_t *pixels;  /* first byte of the frame                        */
    int32_t reserved; /* always 0                                       */
    int32_t x;        /* the view's x (0 without a host buffer)         */
    int32_t y;
    int32_t width; /* canvas width, at most the view width           */
    int32_t height;
    int32_t bitsPerPixel; /* pixel format code: 24, or the host buffer's    */
    int32_t stride;       /* bytes per row, as said above                   */
    int32_t time;         /* playback time of the frame in milliseconds     */
} FrameRecord;

struct DisplayParams;

/* Called after every rendered frame, with the player's lock held, in the
 * playback thread or in the thread of the call that redraws (see Threads
 * above). `userData` is DisplayParams.userData. Must not call the library.
 * The result is ignored. */
typedef int32_t (*FrameCallback)(FrameRecord *frame, void *userData);

/* Called before a rectangle {x, y, width, height} (view pixels) of the frame
 * is redrawn, when installed; the player then paints no background of its
 * own and the host fills the rectangle. `hostBuffer` is the player's copy of
 * the host buffer record (null without one) and `display` the player's copy
 * of the view; both, and `rect`, are valid during the call only and must not
 * be changed. Same thread and lock as the FrameCallback; must not call the
 * library. The result is ignored. */
typedef int32_t (*BackgroundCallback)(HostBuffer *hostBuffer, int32_t *rect, void *userData,
                                      struct DisplayParams *display);

/* Called when the user activates a link to another document, in the thread
 * that called QV_SetEvent. The path comes from the document and is
 * untrusted: it is a normalised absolute path (a file: URL becomes its local
 * path; a URL of any other scheme, such as http: or mailto:, is passed as
 * written, so a host tells the two apart by the leading '/'), but the host
 * decides whether to open it (after the callback has returned: it must not call the
 * library). The string belongs to the library and is freed on return.
 * `userData` is the one given to QV_SetCallback. The result is ignored. */
typedef int32_t (*LinkCallback)(const char16_t *path, void *userData);

/* The view, as QV_SetDisplayParam and QV_GetFirstFrame take it. The record
 * is copied during the call (fontFile is read then and not kept). */
typedef struct DisplayParams {
    BackgroundCallback backgroundCallback; /* optional                          */
    FrameCallback frameCallback;           /* required                          */
    void *userData;                        /* passed back to both callbacks     */
    HostBuffer *hostBuffer;                /* optional: render into host memory;
                                              one whose pixels are null counts
                                              as none                          */
    int32_t x;                             /* forced to 0 without a host buffer */
    int32_t y;
    int32_t width; /* view size in pixels, > 0          */
    int32_t height;
    int32_t rotation;         /* whole degrees                     */
    uint32_t flags;           /* TESSEL_FIT_TO_VIEW                */
    const char16_t *fontFile; /* SVG font document, or null        */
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
    int32_t mask;  /* which of the fields below to fill                  */
    int32_t width; /* canvas size in pixels                              */
    int32_t height;
    int32_t duration;  /* playing time in milliseconds, -1 when indefinite  */
    int32_t totalSize; /* bytes of every file loaded for the document       */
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

/* Players.
 *
 * QV_CreatePlayer returns a new player, or null when memory runs out.
 * QV_ReleasePlayer stops and destroys every document still open in the
 * player, then the player; it waits for their playback threads, so no
 * callback runs after it returns. Always returns 0 (a null player does
 * nothing). The handle is invalid afterwards. */
TESSEL_API PlayerHandle QV_CreatePlayer(void);
TESSEL_API int32_t QV_ReleasePlayer(PlayerHandle player);

/* Documents.
 *
 * QV_OpenFile loads the document at `path` (SVG or gzip-compressed SVGZ,
 * with the files it references) into the player and makes it current. It
 * returns its handle, or null when the player or path is null, the file
 * cannot be read, the document does not load or memory runs out; then the
 * current document stays what it was. The document shows nothing until
 * QV_SetDisplayParam gives it a view.
 *
 * Document handles are checked against the player's open documents before
 * use, never dereferenced on trust: a handle that is closed already, belongs
 * to another player or was never returned by QV_OpenFile gives 1 or null
 * and changes nothing. (A closed handle's value may come back from a later
 * QV_OpenFile; forget it once closed.)
 *
 * QV_CloseFile stops the document's playback (waiting for its thread),
 * destroys it and invalidates its handle; when it was current, the player is
 * left without a current document. Returns 1 for a null player or document,
 * or one that is not open in this player.
 *
 * QV_SelectFile makes `document` current (null: none) and returns the
 * document that was current before (null when none was). A document that is
 * not open in this player, or a null player, gives null and changes nothing.
 * A document left playing keeps playing after another one is selected.
 *
 * QV_GetSVGInfo fills the fields of `info` that info->mask asks for
 * (TESSEL_INFO_*) from the current document and leaves the others as they
 * were: the canvas size in pixels (the view's once it is set), the playing
 * time in milliseconds (-1 when it never ends, 0 for a still picture) and
 * the bytes of every file loaded. Returns 1 without a current document; a
 * null `info` does nothing and returns 0. */
TESSEL_API DocumentHandle QV_OpenFile(PlayerHandle player, const char16_t *path);
TESSEL_API int32_t QV_CloseFile(PlayerHandle player, DocumentHandle document);
TESSEL_API DocumentHandle QV_SelectFile(PlayerHandle player, DocumentHandle document);
TESSEL_API int32_t QV_GetSVGInfo(PlayerHandle player, SvgInfo *info);

/* The view of the current document.
 *
 * QV_SetDisplayParam takes over the view: size, position (with a host
 * buffer), rotation, flags, the host buffer, callbacks and user data, and a
 * font document. The first successful call starts the document's playback
 * thread (stopped, at time 0); a successful call that sets a new size or
 * rotation renders the frame before it returns, delivering it through
 * params->frameCallback in the caller's thread. A call with the same width,
 * height and rotation as before takes over the flags, the host buffer, the
 * callbacks and the user data without redrawing: the next frame (playback,
 * QV_InvalidateRect, QV_Stop) goes to the new callback.
 * Returns 1 without a current document, for a null record or frameCallback,
 * a width or height not in 1..16384 or a frame above 256 MB (stride x
 * height), a host buffer of a format not listed above, a host buffer whose
 * width or height is 0, negative or above 16384 or whose stride x height is
 * above 256 MB, view or buffer positions outside -16384..16384 with a host
 * buffer, or when the frame buffer or the thread cannot be had. */
TESSEL_API int32_t QV_SetDisplayParam(PlayerHandle player, const DisplayParams *params);

/* Playback of the current document, which needs a view first.
 *
 * QV_Play starts the document's clock (from 0 when stopped, from where it
 * was when paused); frames then arrive from the playback thread while
 * anything changes, until the document's end. QV_Pause holds the clock and
 * the picture. QV_Stop resets the document to time 0 and redraws that frame
 * in the caller's thread. Each returns once the playback thread has taken
 * the change; calling one in the state it sets does nothing. Each returns 1
 * without a current document. */
TESSEL_API int32_t QV_Play(PlayerHandle player);
TESSEL_API int32_t QV_Pause(PlayerHandle player);
TESSEL_API int32_t QV_Stop(PlayerHandle player);

/* View control and input to the current document (1 without one).
 *
 * QV_ZoomByPoint scales the picture to 2^zoomLevel of its size (level 0
 * after loading) about view point (x, y): the point of the picture under
 * (x, y) moves to the centre of the canvas. Levels run from
 * TESSEL_ZOOM_MIN (-8) to TESSEL_ZOOM_MAX (8); a level outside that range is
 * taken as the nearest end. Without TESSEL_FIT_TO_VIEW a canvas smaller than
 * the view grows with the zoom, up to the view's size (so the frame stays
 * within the sizes QV_SetDisplayParam accepts). The current level again
 * does nothing; another level redraws the frame at once.
 * QV_Pan moves the picture by (dx, dy) view pixels (positive: right and
 * down) and redraws at once: when nothing animates, the frame's pixels are
 * moved (in the buffer's own format and stride, never outside its width,
 * height and stride) and only the strips the move uncovers are drawn; a pan
 * by the frame's size or more, or while something animates, draws the whole
 * frame. (0, 0) does nothing. A document whose root has
 * zoomAndPan="disable" ignores both but still redraws. QV_ZoomByRect does
 * nothing and always returns 0.
 * QV_InvalidateRect redraws the whole frame at once in the caller's thread
 * (the rectangle is not used).
 *
 * QV_SetEvent passes input; it returns 1 for an unknown type or key.
 * - TESSEL_EVENT_KEY_DOWN, param1 a TESSEL_KEY_* code: Tab, Right and Down
 *   move the focus to the next element that takes it (links and elements
 *   whose animations wait for their events), Left and Up to the previous
 *   one, wrapping around at either end; the first move goes to the first
 *   (Tab, Right, Down) or the last one. Every move sends "focusout" to the
 *   element left and "focusin" to the one reached. Return activates the
 *   focused element.
 * - TESSEL_EVENT_POINTER_MOVE, _DOWN, _UP with x in param1 and y in param2,
 *   in view pixels: the topmost such element under the point (found through
 *   the view's rotation, zoom and pan) receives "mouseover" when the pointer
 *   enters it and "mouseout" when it leaves, "mousemove" on a move,
 *   "mousedown" on a press and "mouseup" on a release; a press or release
 *   also gives it the focus, and a release activates it.
 * Activating an element follows its link, if it is one: a link within the
 * document ("#viewId", "#svgView(...)", the id of an animation, which
 * starts) changes the view or starts the animation; a link to another
 * document goes to the LinkCallback, once, as a normalised absolute path
 * (with its "#fragment"), and nothing else happens. A link whose reference
 * is not valid UTF-8 or whose path does not fit the system's path limit
 * (4096 bytes) is ignored. Otherwise the element receives "activate" and
 * "click". Input that changes the picture (an animation started or ended, a
 * view followed) redraws the frame at once in the caller's thread.
 * QV_SetCallback with TESSEL_CALLBACK_LINK installs the LinkCallback and its
 * user data in the player (null removes it), replacing any earlier one;
 * other types are accepted and ignored; 1 for a null player only. */
#define TESSEL_ZOOM_MIN (-8)
#define TESSEL_ZOOM_MAX 8
TESSEL_API int32_t QV_ZoomByPoint(PlayerHandle player, int32_t x, int32_t y, int32_t zoomLevel);
TESSEL_API int32_t QV_ZoomByRect(PlayerHandle player, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
TESSEL_API int32_t QV_InvalidateRect(PlayerHandle player, int32_t x, int32_t y, int32_t width,
                                     int32_t height);
TESSEL_API int32_t QV_Pan(PlayerHandle player, int32_t dx, int32_t dy);
TESSEL_API int32_t QV_SetEvent(PlayerHandle player, int32_t type, intptr_t param1, intptr_t param2);
TESSEL_API int32_t QV_SetCallback(PlayerHandle player, int32_t type, LinkCallback callback,
                                  void *userData);

/* Writes a self-contained copy of the current document to `outputPath`
 * (which may be the document itself): the PNG (embedFlags 0x1), JPEG (0x2)
 * and SVG (0x4, packed the same way first) files its images name become
 * base64 data: references; with no flag the copy is the document as it is.
 * A document read from UTF-16 is written as UTF-8, its declaration saying so.
 * With `compress` the copy is gzip-compressed. The copy is written to a new
 * temporary file "svgTempFileN.svg" in `tempFolder` (null: the output's
 * folder), created exclusively and never through a link, then renamed over
 * the output. Returns 0 when done; 1 on any failure (a reference it would
 * embed that cannot be read or lies outside the document's folder tree, a
 * folder that cannot be written), leaving the output as it was and no
 * temporary file behind. */
TESSEL_API int32_t QV_Pack(PlayerHandle player, const char16_t *outputPath,
                           const char16_t *tempFolder, int32_t embedFlags, int32_t compress);

/* Opens the file as QV_OpenFile does, renders its complete frame at time 0
 * once through params->frameCallback in the caller's thread, and closes it
 * again; no playback thread is started. Afterwards the player has no
 * current document, whatever was current before (select it again with
 * QV_SelectFile). Returns 1 when the file does not open or the view would
 * be refused by QV_SetDisplayParam. */
TESSEL_API int32_t QV_GetFirstFrame(PlayerHandle player, const char16_t *path,
                                    const DisplayParams *params);

/* ---- Extensions: frames at exact document times ----------------------------
 *
 * Not part of the eighteen QV_ functions. A host that exports an animation or
 * draws a thumbnail needs the frame at a given document time, whatever the
 * wall clock says. Times here are microseconds of document time. Both act on
 * the current document, are called from the host's thread like the others,
 * and never from a callback.
 *
 * tessel_SetTime pauses the current document at `microseconds` and renders
 * that frame before it returns: the frame is delivered once through the
 * FrameCallback, in the caller's thread, into the host buffer when one is set.
 * The whole view is redrawn in one pass, whatever was shown before (a first
 * paint spread over several frames is finished at once), so the frame is
 * complete. FrameRecord.time is the time in whole milliseconds. Afterwards the
 * document is paused: QV_InvalidateRect redraws the same time, QV_Play plays
 * on from it (the playback clock counts whole milliseconds), QV_Stop returns
 * to 0. Document time ends just before 65536 s (about 18 hours): a later
 * time shows that last moment. Returns 1 without a current document, before
 * the first successful QV_SetDisplayParam, or for a negative time.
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

/* ---- Extension: where the focus is -----------------------------------------
 *
 * tessel_GetFocusRect stores the box of the element that has the focus (see
 * QV_SetEvent) as {x, y, width, height} in view pixels, for a host that
 * draws a focus ring around it. Returns 1 without a current document, for a
 * null address, or when nothing has the focus (rect is then unchanged).
 */
TESSEL_API int32_t tessel_GetFocusRect(PlayerHandle player, int32_t *rect);

/* ---- Extension: why a document did not open -------------------------------
 *
 * tessel_GetLoadError copies why the player's latest QV_OpenFile (also the
 * one inside QV_GetFirstFrame) returned null, as a null-terminated English
 * phrase in UTF-8 meant for people, cut to `size` bytes: which limit a
 * document exceeded ("over a limit: elements nested deeper than 1024 levels
 * (line 1025)"), what is wrong with it ("viewBox with zero width on the root
 * svg element", "not a valid SVG document: ..."), or "file not found", "out
 * of memory". One such limit is on a document's geometry: all its paths,
 * polygons and polylines together keep at most 4194304 points and as many
 * path segments ("over a limit: more than 4194304 path points in the
 * document"). The text is empty after an open that succeeded, also when
 * the document opened without part of itself: style sheets past their
 * bounds (1048576 bytes, 8192 rules) are left out and the document is drawn
 * with its presentation attributes, which is no failure of the open. The
 * wording may change between versions: show it, do not parse it. Returns 1
 * for a null player, a null buffer or a size below 1.
 */
TESSEL_API int32_t tessel_GetLoadError(PlayerHandle player, char *buffer, int32_t size);

/* ---- Extension: the host draws device-font text ---------------------------
 *
 * Text that no SVG font serves is drawn by the library in the device's fonts
 * (matched by fontconfig, shaped by HarfBuzz) as glyph outlines, with the
 * text's paints, opacity, transform, clip paths and masks. A host with a text
 * engine of its own installs a TextCallback with tessel_SetTextCallback
 * instead: every such text element of the player's documents (those open and
 * those opened later) is then handed to it as one line while the frame is
 * drawn, at its place in the painting order. The callback draws the line
 * straight into `frame` (the frame being drawn: pixels, stride, size and
 * format as the FrameCallback will receive them; its time is not yet set),
 * within request->box, and returns 1; it returns 0 to have the library draw
 * that text as outlines after all. Drawn by the host, the text takes only
 * the colour of the request: gradients, strokes, group opacity, clip paths
 * and masks around it are not applied. The callback runs where frames are
 * drawn (the playback thread, or the caller's thread in QV_InvalidateRect,
 * QV_GetFirstFrame and tessel_SetTime), must return quickly, and must not
 * call the library; the request is valid only during the call.
 *
 * A null callback returns to the library's own drawing. Returns 1 for a null
 * player, else 0.
 */
typedef struct TextRequest {
    const char *text;  /* the line in UTF-8, white space already handled    */
    uint8_t color[4];  /* fill red, green, blue and alpha (opacities applied;
                          alpha 0 for fill none, black for a fill that is
                          not a plain colour)                               */
    int32_t size;      /* font size in frame pixels                         */
    const char *face;  /* the font-family list as written, UTF-8            */
    int32_t style;     /* font-style: 2 normal, 3 italic, 4 oblique          */
    int32_t weight;    /* CSS font weight, 100 to 900                       */
    int32_t box[4];    /* left, top, right, bottom in frame pixels: from the
                          line's start to its end, an em above the baseline
                          and a quarter of one below                        */
    int32_t direction; /* the line's base direction (the text is in logical
                          order): 1 left to right, 2 right to left         */
} TextRequest;
typedef int32_t (*TextCallback)(const TextRequest *request, FrameRecord *frame, void *userData);
TESSEL_API int32_t tessel_SetTextCallback(PlayerHandle player, TextCallback callback,
                                          void *userData);

#ifdef __cplusplus
}
#endif

#endif /* TESSEL_H */
