/* The public header compiles as C and the shared library links from C. */
#include <stdio.h>
#include <stddef.h>

#include "tessel.h"

int main(void) {
    PlayerHandle p = QV_CreatePlayer();
    DisplayParams dp = {0};
    SvgInfo info = {TESSEL_INFO_WIDTH, 0, 0, 0, 0};
    if (p == NULL) return 1;
    if (QV_SetDisplayParam(p, &dp) != 1) return 2;
    if (QV_GetSVGInfo(p, &info) != 1) return 3;
    if (QV_ReleasePlayer(p) != 0) return 4;
    if (offsetof(DisplayParams, frameCallback) != sizeof(void *)) return 5;
    if (offsetof(HostBuffer, x) != sizeof(void *) + 4) return 6;
    puts("ok");
    return 0;
}
