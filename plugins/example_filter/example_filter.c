/*
 * Example video filter plug-in.
 *
 * Shows the smallest complete filter: one exported table function, two tracks (sliders), one
 * check, and a frame function that splits its rows over the host's worker threads.  Its
 * window procedure uses the host's window calls: the title shows the levels as the sliders
 * show them, and a strip below the controls previews the levels on a grey ramp.
 *
 * Build: a shared library with the extension ".zff" that exports GetFilterTable, placed in the
 * program's "plugins" folder.  Only the SDK headers are needed.
 */
#include <stdio.h>

#include "sdk/zenfir_filter.h"

/* Settings the host shows and stores for us.  Their current values arrive in
 * fp->track_values and fp->check_values (the host owns that memory). */
static const char *track_names[] = {"Brightness", "Contrast"};
static const int32_t track_defaults[] = {0, 256};
static const int32_t track_mins[] = {-1024, 0};
static const int32_t track_maxs[] = {1024, 512};
static const char *check_names[] = {"Invert"};
static const int32_t check_defaults[] = {0};

/* What every worker thread needs: the frame and the settings. */
typedef struct {
    FILTER_FRAME_INFO *frame;
    int32_t brightness;
    int32_t contrast; /* 256 = unchanged */
    int32_t invert;
} WORK;

/* Runs on each worker thread for its band of rows.  Bands are disjoint, so no locking. */
static void ZF_API process_rows(int32_t index, int32_t count, void *param1, void *param2)
{
    const WORK *work = (const WORK *)param1;
    const FILTER_FRAME_INFO *fi = work->frame;
    const int32_t first = fi->height * index / count;
    const int32_t last = fi->height * (index + 1) / count;
    (void)param2;
    for (int32_t y = first; y < last; ++y) {
        /* Rows are line_bytes apart, not width pixels. */
        YC48_PIXEL *p = (YC48_PIXEL *)((uint8_t *)fi->image + (ptrdiff_t)y * fi->line_bytes);
        for (int32_t x = 0; x < fi->width; ++x) {
            int32_t v = p[x].y;
            if (work->invert) v = 4096 - v;
            v = (v - 2048) * work->contrast / 256 + 2048 + work->brightness;
            if (v < -32768) v = -32768;
            if (v > 32767) v = 32767;
            p[x].y = (int16_t)v;
        }
    }
}

/* Called once per frame while the filter is switched on.  We change the image in place; a
 * filter that writes into fi->work_image instead must swap image and work_image before
 * returning, so that fi->image names the result. */
static ZF_BOOL ZF_API func_proc(FILTER *fp, FILTER_FRAME_INFO *fi)
{
    WORK work;
    work.frame = fi;
    work.brightness = fp->track_values[0];
    work.contrast = fp->track_values[1];
    work.invert = fp->check_values[0];
    if (work.brightness == 0 && work.contrast == 256 && !work.invert) return ZF_TRUE;
    if (fp->services && fp->services->exec_multi_thread_func)
        fp->services->exec_multi_thread_func(process_rows, &work, NULL);
    else
        process_rows(0, 1, &work, NULL);
    return ZF_TRUE;
}

/* ------------------------------------------------------------------------ */
/* The setting window.  The host builds the window from the table and owns its controls; the
 * filter reaches it only through fp->services->host_window_calls(), by the handle
 * fp->window.  Without user interface every window call fails, which is harmless here. */

/* The preview strip, below the host's controls (the table asks for PREVIEW_ROOM more
 * client height than the default). */
enum { PREVIEW_WIDTH = 256, PREVIEW_HEIGHT = 12, PREVIEW_ROOM = 20 };

/* The luma of a grey ramp's sample after the levels, as 0..255. */
static uint8_t preview_sample(int32_t x, int32_t brightness, int32_t contrast, int32_t invert)
{
    int32_t v = x * 4096 / (PREVIEW_WIDTH - 1);
    if (invert) v = 4096 - v;
    v = (v - 2048) * contrast / 256 + 2048 + brightness;
    if (v < 0) v = 0;
    if (v > 4096) v = 4096;
    return (uint8_t)(v * 255 / 4096);
}

/* A track's value as its slider shows it (the host keeps both in step; reading the control
 * shows how a plug-in reads its window), else the stored value. */
static int32_t shown_value(const HOST_WINDOW_CALLS *w, FILTER *fp, int32_t track)
{
    int32_t value = fp->track_values[track];
    ZF_HWND slider = w->window_find_control(fp->window, SETTING_CTL_SLIDER, track);
    if (slider) w->control_get_value(slider, CONTROL_VALUE_SLIDER, &value);
    return value;
}

static void show_levels(FILTER *fp)
{
    /* One 24-bit row (B, G, R), drawn PREVIEW_HEIGHT times: rows are 3 * 256 bytes, already
     * a multiple of 4. */
    static uint8_t row[PREVIEW_WIDTH * 3];
    const HOST_WINDOW_CALLS *w;
    int32_t brightness, contrast, client_w = 0, client_h = 0;
    char title[96];
    if (!fp->services || !fp->window) return;
    w = fp->services->host_window_calls();
    brightness = shown_value(w, fp, 0);
    contrast = shown_value(w, fp, 1);
    snprintf(title, sizeof title, "Example levels: %d / %d%s", (int)brightness, (int)contrast,
             fp->check_values[0] ? " inverted" : "");
    w->window_set_title(fp->window, title);
    if (!w->window_get_client_size(fp->window, &client_w, &client_h)) return;
    for (int32_t x = 0; x < PREVIEW_WIDTH; ++x) {
        const uint8_t v = preview_sample(x, brightness, contrast, fp->check_values[0]);
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
    for (int32_t y = 0; y < PREVIEW_HEIGHT; ++y)
        w->window_paint_image(fp->window, 8, client_h - PREVIEW_ROOM + 4 + y, PREVIEW_WIDTH, -1, row);
    w->window_redraw(fp->window, ZF_FALSE);
}

static ZF_BOOL ZF_API func_WndProc(ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam,
                                   ZF_EDIT edit, FILTER *fp)
{
    (void)window;
    (void)wparam;
    (void)lparam;
    (void)edit;
    switch (message) {
    case FM_INIT_DONE:
    case FM_UPDATED:
    case ZF_WM_PAINT:
        show_levels(fp);
        break;
    default:
        break;
    }
    /* Nothing here changes the picture. */
    return ZF_FALSE;
}

/* The table the host copies once.  Fields left zero here are filled by the host in its copy. */
static FILTER filter_table = {
    .flags = FF_WINDOW_SIZE,
    /* The default client size, PREVIEW_ROOM pixels higher. */
    .window_w = FILTER_WINDOW_SIZE_ADD | FILTER_WINDOW_SIZE_CLIENT | 0,
    .window_h = FILTER_WINDOW_SIZE_ADD | FILTER_WINDOW_SIZE_CLIENT | PREVIEW_ROOM,
    .filter_name = "Example levels",
    .track_count = 2,
    .track_names = track_names,
    .track_defaults = track_defaults,
    .track_mins = track_mins,
    .track_maxs = track_maxs,
    .check_count = 1,
    .check_names = check_names,
    .check_defaults = check_defaults,
    .func_proc = func_proc,
    .func_WndProc = func_WndProc,
    .info_text = "Example levels version 1.0",
};

ZF_EXPORT FILTER *ZF_API GetFilterTable(void)
{
    return &filter_table;
}
