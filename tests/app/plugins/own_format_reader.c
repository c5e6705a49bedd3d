/*
 * An input plug-in written from sdk/zenfir_input.h alone: it reads ".zzv" files, a text
 * header "ZZV1 <width> <height> <frames>" describing a picture of vertical stripes at
 * 25 frames per second. Nothing else knows this format.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_input.h"

/* The handle given to the host. The format is stored inside it because own_info hands out its
   address, which stays valid until own_close frees the handle. */
typedef struct OwnFile {
    int width;
    int height;
    int frames;
    BITMAPINFOHEADER format;
} OwnFile;

/* Rows of 24-bit pixels are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes, rounded
   up to 16. */
static int row_bytes(const OwnFile *f) { return (f->width * 3 + 3) / 4 * 4; }

static INPUT_FILE_HANDLE ZF_API own_open(const char *path) {
    char head[64] = {0};
    OwnFile *f;
    FILE *file = fopen(path, "rb");
    if (!file) return NULL;
    /* At most 63 bytes are read, so the zeroed last byte ends the string for sscanf. */
    if (fread(head, 1, sizeof head - 1, file) == 0) head[0] = 0;
    fclose(file);
    f = calloc(1, sizeof *f);
    if (!f) return NULL;
    /* With both sides limited to 4096, the picture size is at most 12288 * 4096 = 50331648 bytes
       and fits an int. */
    if (sscanf(head, "ZZV1 %d %d %d", &f->width, &f->height, &f->frames) != 3 || f->width <= 0 ||
        f->height <= 0 || f->frames <= 0 || f->width > 4096 || f->height > 4096) {
        free(f);
        return NULL;
    }
    f->format.biSize = sizeof f->format;
    f->format.biWidth = f->width;
    f->format.biHeight = f->height;
    f->format.biPlanes = 1;
    f->format.biBitCount = 24;
    f->format.biSizeImage = (uint32_t)(row_bytes(f) * f->height);
    return f;
}

static ZF_BOOL ZF_API own_close(INPUT_FILE_HANDLE handle) {
    free(handle);
    return ZF_TRUE;
}

static ZF_BOOL ZF_API own_info(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO *info) {
    OwnFile *f = handle;
    memset(info, 0, sizeof *info);
    info->stream_flags = INPUT_INFO_VIDEO;
    info->video_rate = 25;
    info->video_scale = 1;
    info->frame_count = f->frames;
    info->video_format = &f->format;
    info->video_format_size = sizeof f->format;
    return ZF_TRUE;
}

/* The buffer must hold biSizeImage bytes. The result is the number of bytes written, or 0 for a
   frame outside the file. */
static int32_t ZF_API own_read_video(INPUT_FILE_HANDLE handle, int32_t frame, void *buffer) {
    OwnFile *f = handle;
    unsigned char *out = buffer;
    int x, y;
    if (frame < 0 || frame >= f->frames) return 0;
    /* x counts bytes, so x / 3 is the pixel. Bit 3 of pixel + frame makes stripes 8 pixels wide
       that move one pixel left per frame: in frame 0 pixel 8 is the first white one, in frame 1 it
       is pixel 7. */
    for (y = 0; y < f->height; ++y)
        for (x = 0; x < row_bytes(f); ++x) out[y * row_bytes(f) + x] = (unsigned char)(((x / 3 + frame) & 8) ? 255 : 0);
    return (int32_t)f->format.biSizeImage;
}

static INPUT_PLUGIN_TABLE table = {
    INPUT_FLAG_VIDEO,
    "Own Format Reader",
    "OwnFormat (*.zzv)\0*.zzv\0",
    "Own Format Reader for tests",
    NULL,
    NULL,
    own_open,
    own_close,
    own_info,
    own_read_video,
    NULL,
    NULL,
    NULL,
    NULL,
    {0},
};

ZF_EXPORT INPUT_PLUGIN_TABLE *GetInputPluginTable(void) { return &table; }
