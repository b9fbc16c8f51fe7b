/* A complete Tessel host: writes the frames of an SVG document as binary PPM
 * images, OUTDIR/frame-0000.ppm and on.
 *
 *   tessel-host [--live] FILE.svg OUTDIR [WIDTH HEIGHT [FPS [SECONDS]]]
 *
 * By default frame k is the document at time k / FPS (default 10) for every
 * such time before SECONDS (default: the document's duration), each asked
 * for with tessel_SetTime and delivered in this thread. With --live the
 * document plays on its own clock for SECONDS and every frame the playback
 * thread delivers is written. Either way frames arrive through the frame
 * callback with the player's lock held: it copies what it needs and never
 * calls back into the library. */
#define _XOPEN_SOURCE 700
#include <limits.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <tessel.h>

struct Output {
    const char *folder;
    atomic_int frames;
    atomic_int failed;
};

/* Frames are blue-green-red rows of frame->stride bytes; PPM wants RGB. */
static int32_t onFrame(FrameRecord *frame, void *userData) {
    struct Output *out = userData;
    char name[PATH_MAX];
    int n = atomic_fetch_add(&out->frames, 1);
    snprintf(name, sizeof name, "%s/frame-%04d.ppm", out->folder, n);
    FILE *f = fopen(name, "wb");
    if (!f) {
        atomic_store(&out->failed, 1);
        return 0;
    }
    fprintf(f, "P6\n%d %d\n255\n", (int)frame->width, (int)frame->height);
    for (int32_t y = 0; y < frame->height; ++y) {
        const uint8_t *row = frame->pixels + (size_t)y * (size_t)frame->stride;
        for (int32_t x = 0; x < frame->width; ++x) {
            const uint8_t rgb[3] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            fwrite(rgb, 1, 3, f);
        }
    }
    if (fclose(f) != 0) atomic_store(&out->failed, 1);
    return 0;
}

/* The library takes absolute paths as UTF-16. */
static char16_t *widePath(const char *path) {
    char full[PATH_MAX];
    if (!realpath(path, full)) return NULL;
    size_t n = 0;
    char16_t *wide = malloc((sizeof full + 1) * sizeof *wide);
    for (const unsigned char *s = (const unsigned char *)full; wide && *s;) {
        uint32_t c = *s++;
        int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= more ? 0x3Fu >> more : 0x7Fu;
        for (; more > 0 && (*s & 0xC0) == 0x80; --more) c = (c << 6) | (*s++ & 0x3Fu);
        if (c >= 0x10000) {
            wide[n++] = (char16_t)(0xD800 + ((c - 0x10000) >> 10));
            c = 0xDC00 + (c & 0x3FF);
        }
        wide[n++] = (char16_t)c;
    }
    if (wide) wide[n] = 0;
    return wide;
}

int main(int argc, char **argv) {
    int live = argc > 1 && strcmp(argv[1], "--live") == 0;
    argv += live;
    argc -= live;
    if (argc < 3 || argc > 7 || argc == 4) {
        fprintf(stderr, "usage: tessel-host [--live] FILE.svg OUTDIR [WIDTH HEIGHT [FPS [SECONDS]]]\n");
        return 2;
    }
    struct Output out = {argv[2], 0, 0};
    char16_t *path = widePath(argv[1]);
    PlayerHandle player = QV_CreatePlayer();
    DocumentHandle document = path && player ? QV_OpenFile(player, path) : NULL;
    free(path);
    if (!document) {
        fprintf(stderr, "tessel-host: cannot open %s\n", argv[1]);
        if (player) QV_ReleasePlayer(player);
        return 1;
    }

    SvgInfo info = {TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT | TESSEL_INFO_DURATION, 0, 0, 0, 0};
    QV_GetSVGInfo(player, &info);
    DisplayParams view = {0};
    view.frameCallback = onFrame;
    view.userData = &out;
    view.width = argc >= 5 ? atoi(argv[3]) : info.width;
    view.height = argc >= 5 ? atoi(argv[4]) : info.height;
    view.flags = TESSEL_FIT_TO_VIEW;
    double fps = argc >= 6 ? atof(argv[5]) : 10;
    double seconds = argc == 7 ? atof(argv[6]) : info.duration > 0 ? info.duration / 1000.0 : 0;

    int status = 0;
    if ((!live && fps <= 0) || QV_SetDisplayParam(player, &view) != 0) {
        fprintf(stderr, "tessel-host: cannot show %s at %dx%d\n", argv[1], (int)view.width,
                (int)view.height);
        status = 1;
    } else if (live) {
        long ms = (long)(seconds * 1000);
        struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
        QV_Play(player);
        nanosleep(&wait, NULL);
        QV_Pause(player);
    } else {
        atomic_store(&out.frames, 0); /* the first frame, drawn again at time 0 */
        int64_t end = (int64_t)(seconds * 1000000 + 0.5);
        for (long k = 0; status == 0; ++k) {
            int64_t t = (int64_t)((double)k * 1e6 / fps);
            if (k > 0 && t >= end) break;
            status = tessel_SetTime(player, t);
        }
    }
    QV_CloseFile(player, document);
    QV_ReleasePlayer(player); /* no callback runs after this returns */
    if (atomic_load(&out.failed)) {
        fprintf(stderr, "tessel-host: cannot write frames into %s\n", out.folder);
        status = 1;
    }
    printf("%d frames\n", atomic_load(&out.frames));
    return status;
}
