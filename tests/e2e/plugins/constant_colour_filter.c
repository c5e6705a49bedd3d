/*
 * A filter plug-in written from sdk/zenfir_filter.h alone: always on, it paints every
 * pixel of every frame one YC48 colour (the YC48 value of pure red), so the output's
 * colour is known exactly.
 */
#include <string.h>

#include "sdk/zenfir_filter.h"

static ZF_BOOL ZF_API paint(FILTER *fp, FILTER_FRAME_INFO *fpip) {
    int x, y;
    (void)fp;
    for (y = 0; y < fpip->height; ++y) {
        YC48_PIXEL *row = (YC48_PIXEL *)((char *)fpip->image + (long)y * fpip->line_bytes);
        for (x = 0; x < fpip->width; ++x) {
            row[x].y = 1225;
            row[x].cb = -691;
            row[x].cr = 2048;
        }
    }
    return ZF_TRUE;
}

static FILTER filter = {
    .flags = FF_ALWAYS_ON | FF_NO_WINDOW,
    .filter_name = "Constant colour",
    .func_proc = paint,
    .info_text = "Constant colour for end-to-end checks",
};

ZF_EXPORT FILTER *GetFilterTable(void) { return &filter; }
