/*
 * A VFAPI reader written against sdk/zenfir_vfapi.h alone. Files "*.tvf" have a 5 x 3
 * 24-bit video stream of 4 frames and a 3-channel 16-bit audio stream (6-byte blocks).
 * Every record's size is checked against this build's sizeof, as a reader does.
 *
 * Video: byte x of row y (top row 0) of frame f is 16 * f + y.
 * Audio: sample frame s fills its 6 bytes with s & 0xFF.
 * The environment variable ZENFIR_TEST_VFAPI_AUDIO_SCALE replaces the audio rate's scale
 * (0 describes an impossible stream). test_vfapi_last_buffer_size keeps the buffer size of
 * the last audio request.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_vfapi.h"

ZF_EXPORT int32_t test_vfapi_last_buffer_size;

static int32_t ZF_API open_file(const char *path, VFAPI_FILE_HANDLE *handle) {
    FILE *file = fopen(path, "rb");
    if (!file) return VFAPI_ERROR;
    fclose(file);
    *handle = malloc(1);
    return *handle ? VFAPI_OK : VFAPI_ERROR;
}

static int32_t ZF_API close_file(VFAPI_FILE_HANDLE handle) {
    free(handle);
    return VFAPI_OK;
}

static int32_t ZF_API get_file_info(VFAPI_FILE_HANDLE handle, VFAPI_FILE_INFO *info) {
    (void)handle;
    if (info->size != sizeof *info) return VFAPI_ERROR;
    info->stream_types = VFAPI_STREAM_VIDEO | VFAPI_STREAM_AUDIO;
    return VFAPI_OK;
}

static int32_t ZF_API get_stream_info(VFAPI_FILE_HANDLE handle, uint32_t stream, void *record) {
    (void)handle;
    if (stream == VFAPI_STREAM_VIDEO) {
        VFAPI_VIDEO_INFO *video = (VFAPI_VIDEO_INFO *)record;
        if (video->size != sizeof *video) return VFAPI_ERROR;
        video->frame_count_low = 4;
        video->frame_count_high = 0;
        video->rate = 24;
        video->scale = 1;
        video->width = 5;
        video->height = 3;
        video->bit_count = 24;
        return VFAPI_OK;
    }
    if (stream == VFAPI_STREAM_AUDIO) {
        VFAPI_AUDIO_INFO *audio = (VFAPI_AUDIO_INFO *)record;
        const char *scale = getenv("ZENFIR_TEST_VFAPI_AUDIO_SCALE");
        if (audio->size != sizeof *audio) return VFAPI_ERROR;
        audio->sample_count_low = 5000;
        audio->sample_count_high = 0;
        audio->rate = 22050;
        audio->scale = scale && *scale ? (uint32_t)atoi(scale) : 1;
        audio->channels = 3;
        audio->bits_per_sample = 16;
        audio->block_align = 6;
        return VFAPI_OK;
    }
    return VFAPI_ERROR;
}

static int32_t ZF_API read_data(VFAPI_FILE_HANDLE handle, uint32_t stream, void *record) {
    (void)handle;
    if (stream == VFAPI_STREAM_VIDEO) {
        VFAPI_VIDEO_READ *request = (VFAPI_VIDEO_READ *)record;
        int64_t frame;
        int y;
        if (request->size != sizeof *request) return VFAPI_ERROR;
        frame = VFAPI_JOIN64(request->frame_low, request->frame_high);
        if (frame < 0 || frame >= 4) return VFAPI_ERROR;
        for (y = 0; y < 3; ++y)
            memset((unsigned char *)request->data + (ptrdiff_t)y * request->pitch, (int)(16 * frame + y), 15);
        return VFAPI_OK;
    }
    if (stream == VFAPI_STREAM_AUDIO) {
        VFAPI_AUDIO_READ *request = (VFAPI_AUDIO_READ *)record;
        int64_t start;
        int32_t i;
        if (request->size != sizeof *request) return VFAPI_ERROR;
        test_vfapi_last_buffer_size = request->buffer_size;
        if (request->count < 0 || request->buffer_size < request->count * 6) return VFAPI_ERROR;
        start = VFAPI_JOIN64(request->start_low, request->start_high);
        for (i = 0; i < request->count; ++i)
            memset((unsigned char *)request->buffer + (ptrdiff_t)i * 6, (int)((start + i) & 0xFF), 6);
        request->delivered = request->count;
        return VFAPI_OK;
    }
    return VFAPI_ERROR;
}

ZF_EXPORT int32_t ZF_API vfGetPluginInfo(VFAPI_PLUGIN_INFO *info) {
    if (info->size != sizeof *info) return VFAPI_ERROR;
    info->api_version = 1;
    info->plugin_version = 1;
    info->stream_types = VFAPI_STREAM_VIDEO | VFAPI_STREAM_AUDIO;
    strcpy(info->description, "Test VFAPI Reader");
    strcpy(info->file_type, "Test VFAPI (*.tvf)|*.tvf");
    return VFAPI_OK;
}

ZF_EXPORT int32_t ZF_API vfGetPluginFunc(VF_PluginFunc *functions) {
    if (functions->size != sizeof *functions) return VFAPI_ERROR;
    functions->OpenFile = open_file;
    functions->CloseFile = close_file;
    functions->GetFileInfo = get_file_info;
    functions->GetStreamInfo = get_stream_info;
    functions->ReadData = read_data;
    return VFAPI_OK;
}
