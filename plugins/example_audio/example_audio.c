/*
 * Example audio filter plug-in.
 *
 * An audio filter carries FF_AUDIO; its func_proc receives one edit frame's audio at a time
 * as interleaved signed 16-bit samples (fi->audio_data, fi->audio_count samples per channel,
 * fi->audio_channels channels) and changes them in place.
 *
 * Its setting window gets a menu bar of its own through the host's window calls: a few gain
 * presets as radio items, kept in step with the slider.
 */
#include "sdk/zenfir_filter.h"

static const char *track_names[] = {"Gain %"};
static const int32_t track_defaults[] = {100};
static const int32_t track_mins[] = {0};
static const int32_t track_maxs[] = {400};

static ZF_BOOL ZF_API func_proc(FILTER *fp, FILTER_FRAME_INFO *fi)
{
    const int32_t gain = fp->track_values[0];
    const int32_t samples = fi->audio_count * fi->audio_channels;
    if (!fi->audio_data || gain == 100) return ZF_TRUE;
    for (int32_t i = 0; i < samples; ++i) {
        int32_t v = fi->audio_data[i] * gain / 100;
        if (v < -32768) v = -32768;
        if (v > 32767) v = 32767;
        fi->audio_data[i] = (int16_t)v;
    }
    return ZF_TRUE;
}

/* The menu bar, described as the host's window calls take it. */
enum { PRESET_FIRST = 1000 };
static const int32_t presets[] = {50, 100, 200};
static const MENU_ENTRY menu[] = {
    {MENU_ENTRY_POPUP, 0, "Presets", 0},
    {MENU_ENTRY_ITEM, PRESET_FIRST + 0, "50%", MENU_STATE_RADIO},
    {MENU_ENTRY_ITEM, PRESET_FIRST + 1, "100%", MENU_STATE_RADIO | MENU_STATE_CHECKED},
    {MENU_ENTRY_ITEM, PRESET_FIRST + 2, "200%", MENU_STATE_RADIO},
    {MENU_ENTRY_END, 0, NULL, 0},
};
enum { PRESET_COUNT = (int)(sizeof(presets) / sizeof(presets[0])) };

/* The radio mark on the preset equal to the gain; none when the slider is elsewhere. */
static void mark_preset(const HOST_WINDOW_CALLS *w, ZF_HWND window, int32_t gain)
{
    for (int32_t i = 0; i < PRESET_COUNT; ++i) {
        if (presets[i] == gain) {
            w->menu_check_radio(window, PRESET_FIRST, PRESET_FIRST + PRESET_COUNT - 1, PRESET_FIRST + i);
            return;
        }
    }
    for (int32_t i = 0; i < PRESET_COUNT; ++i) w->menu_check_item(window, PRESET_FIRST + i, ZF_FALSE);
}

static ZF_BOOL ZF_API func_WndProc(ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam,
                                   ZF_EDIT edit, FILTER *fp)
{
    const HOST_WINDOW_CALLS *w = fp->services ? fp->services->host_window_calls() : NULL;
    const int32_t id = (int32_t)(wparam & 0xFFFF);
    (void)lparam;
    (void)edit;
    if (!w) return ZF_FALSE;
    switch (message) {
    case FM_INIT_DONE:
        w->window_attach_menu_entries(window, menu, MENU_ENTRY_COUNT(menu));
        mark_preset(w, window, fp->track_values[0]);
        return ZF_FALSE;
    case FM_UPDATED:
        mark_preset(w, window, fp->track_values[0]);
        return ZF_FALSE;
    case ZF_WM_COMMAND:
        if (id < PRESET_FIRST || id >= PRESET_FIRST + PRESET_COUNT) return ZF_FALSE;
        fp->track_values[0] = presets[id - PRESET_FIRST];
        fp->services->host_filter_refresh(fp);
        mark_preset(w, window, fp->track_values[0]);
        /* The sound changed: the host runs the filters again. */
        return ZF_TRUE;
    default:
        return ZF_FALSE;
    }
}

static FILTER filter_table = {
    .flags = FF_AUDIO,
    .filter_name = "Example gain",
    .track_count = 1,
    .track_names = track_names,
    .track_defaults = track_defaults,
    .track_mins = track_mins,
    .track_maxs = track_maxs,
    .func_proc = func_proc,
    .func_WndProc = func_WndProc,
    .info_text = "Example gain version 1.0",
};

/* A library may also offer several filters through GetFilterTableList. */
static FILTER *filter_list[] = {&filter_table, NULL};

ZF_EXPORT FILTER **ZF_API GetFilterTableList(void)
{
    return filter_list;
}
