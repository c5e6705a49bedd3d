/*
 * Example video filter plug-in.
 *
 * Shows the smallest complete filter: one exported table function, two tracks (sliders), one
 * check, and a frame function that splits its rows over the host's worker threads.
 *
 * Build: a shared library with the extension ".zff" that exports GetFilterTable, placed in the
 * program's "plugins" folder.  Only the SDK headers are needed.
 */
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

/* The table the host copies once.  Fields left zero here are filled by the host in its copy. */
static FILTER filter_table = {
    .flags = 0,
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
    .info_text = "Example levels version 1.0",
};

ZF_EXPORT FILTER *ZF_API GetFilterTable(void)
{
    return &filter_table;
}
