/*
 * Example audio filter plug-in.
 *
 * An audio filter carries FF_AUDIO; its func_proc receives one edit frame's audio at a time
 * as interleaved signed 16-bit samples (fi->audio_data, fi->audio_count samples per channel,
 * fi->audio_channels channels) and changes them in place.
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

static FILTER filter_table = {
    .flags = FF_AUDIO,
    .filter_name = "Example gain",
    .track_count = 1,
    .track_names = track_names,
    .track_defaults = track_defaults,
    .track_mins = track_mins,
    .track_maxs = track_maxs,
    .func_proc = func_proc,
    .info_text = "Example gain version 1.0",
};

/* A library may also offer several filters through GetFilterTableList. */
static FILTER *filter_list[] = {&filter_table, NULL};

ZF_EXPORT FILTER **ZF_API GetFilterTableList(void)
{
    return filter_list;
}
