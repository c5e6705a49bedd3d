/*
 * A small input plug-in written against sdk/zenfir_input.h alone, built in several
 * variants (READER_VARIANT) that the reader-table tests load like any plug-in:
 *   1 "Test Reader A": video and audio, has a settings dialog
 *   2 "Test Reader B": the same files, no settings dialog
 *   3 "Faulting Reader": func_open dereferences a null pointer
 *   4 overlong, unterminated name, file-dialog list and information texts
 *   5 no GetInputPluginTable export at all
 * Events go to the file named by ZENFIR_TEST_READER_LOG, one "<tag> <event>" line each,
 * so that tests can see loads, unloads and calls across loads of the library.
 *
 * func_open refuses a file whose first bytes contain "reject:<tag>".
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_input.h"

#if READER_VARIANT == 1
#define TAG "A"
#define NAME "Test Reader A"
#elif READER_VARIANT == 2
#define TAG "B"
#define NAME "Test Reader B"
#elif READER_VARIANT == 3
#define TAG "F"
#define NAME "Faulting Reader"
#elif READER_VARIANT == 4
#define TAG "O"
#define NAME "overlong"
#else
#define TAG "N"
#define NAME "No Export Reader"
#endif

#define WIDTH 8
#define HEIGHT 2
#define FRAME_BYTES (WIDTH * 3 * HEIGHT)

static void log_event(const char *event) {
    const char *path = getenv("ZENFIR_TEST_READER_LOG");
    FILE *file;
    if (!path || !*path) return;
    file = fopen(path, "a");
    if (!file) return;
    fprintf(file, "%s %s\n", TAG, event);
    fclose(file);
}

__attribute__((constructor)) static void on_load(void) { log_event("load"); }
__attribute__((destructor)) static void on_unload(void) { log_event("unload"); }

typedef struct TestFile {
    int frames;
} TestFile;

static BITMAPINFOHEADER video_format;
static WAVEFORMATEX audio_format;

static ZF_BOOL ZF_API reader_init(void) {
    log_event("init");
    return ZF_TRUE;
}

static ZF_BOOL ZF_API reader_exit(void) {
    log_event("exit");
    return ZF_TRUE;
}

static INPUT_FILE_HANDLE ZF_API reader_open(const char *path) {
    char head[257];
    size_t got;
    FILE *file;
    TestFile *opened;
#if READER_VARIANT == 3
    volatile int *nowhere = NULL;
    *nowhere = 1;
#endif
    file = fopen(path, "rb");
    if (!file) return NULL;
    got = fread(head, 1, sizeof head - 1, file);
    fclose(file);
    head[got] = '\0';
    if (strstr(head, "reject:" TAG)) return NULL;
    opened = (TestFile *)malloc(sizeof *opened);
    if (!opened) return NULL;
    opened->frames = 10;
    log_event("open");
    return opened;
}

static ZF_BOOL ZF_API reader_close(INPUT_FILE_HANDLE handle) {
    free(handle);
    log_event("close");
    return ZF_TRUE;
}

static ZF_BOOL ZF_API reader_info_get(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO *info) {
    const TestFile *file = (const TestFile *)handle;
    memset(&video_format, 0, sizeof video_format);
    video_format.biSize = sizeof video_format;
    video_format.biWidth = WIDTH;
    video_format.biHeight = HEIGHT;
    video_format.biPlanes = 1;
    video_format.biBitCount = 24;
    video_format.biCompression = ZF_BI_RGB;
    memset(&audio_format, 0, sizeof audio_format);
    audio_format.wFormatTag = ZF_WAVE_FORMAT_PCM;
    audio_format.nChannels = 2;
    audio_format.nSamplesPerSec = 44100;
    audio_format.nBlockAlign = 4;
    audio_format.nAvgBytesPerSec = 44100 * 4;
    audio_format.wBitsPerSample = 16;
    info->stream_flags = INPUT_INFO_VIDEO | INPUT_INFO_AUDIO;
    info->video_rate = 30;
    info->video_scale = 1;
    info->frame_count = file->frames;
    info->video_format = &video_format;
    info->video_format_size = sizeof video_format;
    info->audio_sample_count = 1000;
    info->audio_format = &audio_format;
    info->audio_format_size = 18;
    info->video_handler = 0;
    return ZF_TRUE;
}

static int32_t ZF_API reader_read_video(INPUT_FILE_HANDLE handle, int32_t frame, void *buffer) {
    (void)handle;
    memset(buffer, frame & 0xFF, FRAME_BYTES);
    return FRAME_BYTES;
}

static int32_t ZF_API reader_read_audio(INPUT_FILE_HANDLE handle, int32_t start, int32_t count, void *buffer) {
    unsigned char *bytes = (unsigned char *)buffer;
    int32_t i;
    (void)handle;
    for (i = 0; i < count * 4; ++i) bytes[i] = (unsigned char)((start * 4 + i) & 0xFF);
    return count;
}

static ZF_BOOL ZF_API reader_is_keyframe(INPUT_FILE_HANDLE handle, int32_t frame) {
    (void)handle;
    return frame % 5 == 0;
}

#if READER_VARIANT == 1 || READER_VARIANT == 4
static ZF_BOOL ZF_API reader_config(ZF_HWND owner, ZF_HINSTANCE module) {
    (void)owner;
    log_event(module ? "config" : "config-without-module");
    return ZF_TRUE;
}
#endif

static int32_t ZF_API reader_audio_position(INPUT_FILE_HANDLE handle, int32_t position) {
    (void)handle;
    return position * 2;
}

#if READER_VARIANT == 4
/* Texts that run past every limit; filled at run time so that no terminator follows. */
static char long_name[300];
static char long_filter[400];
static char long_information[300];
#endif

static INPUT_PLUGIN_TABLE table = {
    INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO,
    NAME,
    "Test files (*.tst)\0*.tst\0",
    "Test reader " TAG " version 1",
    reader_init,
    reader_exit,
    reader_open,
    reader_close,
    reader_info_get,
    reader_read_video,
    reader_read_audio,
    reader_is_keyframe,
#if READER_VARIANT == 1 || READER_VARIANT == 4
    reader_config,
#else
    NULL,
#endif
    reader_audio_position,
    {0}};

#if READER_VARIANT == 5
ZF_EXPORT INPUT_PLUGIN_TABLE *GetSomethingElse(void) { return &table; }
#else
ZF_EXPORT INPUT_PLUGIN_TABLE *GetInputPluginTable(void) {
#if READER_VARIANT == 4
    static const char filter_start[] = "Long (*.lng)\0*.lng\0";
    memset(long_name, 'N', sizeof long_name);
    memcpy(long_filter, filter_start, sizeof filter_start - 1);
    memset(long_filter + sizeof filter_start - 1, 'x', sizeof long_filter - (sizeof filter_start - 1));
    /* 254 ASCII bytes, then a two-byte character that a cut at 255 would split. */
    memset(long_information, 'i', sizeof long_information);
    long_information[254] = (char)0xC3;
    long_information[255] = (char)0xA9;
    table.name = long_name;
    table.filefilter = long_filter;
    table.information = long_information;
#endif
    return &table;
}
#endif
