/*
 * An input plug-in written from sdk/zenfir_input.h alone. It reads ".zrw" files:
 *
 *   0  "ZRW1"
 *   4  width, height, frame count, frames per second, sample rate, channels, sample frames
 *      (uint32 little-endian each)
 *  32  the frames: 24-bit bottom-up bitmaps, rows padded to 4 bytes
 *      then the audio: signed 16-bit interleaved samples
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_input.h"

/* Serves the frames and sound of one .zrw file through the table of callbacks at the end. raw_open
   checks the header and returns a RawFile as the handle, which the other callbacks take back and
   raw_close frees. raw_info hands out pointers to the format headers inside that RawFile, so they
   are valid only until the close. Both read functions share one file position and therefore seek
   before each read. */
typedef struct RawFile {
    FILE *file;
    uint32_t width, height, frames, fps, sample_rate, channels, samples;
    long frame_bytes;
    BITMAPINFOHEADER video;
    WAVEFORMATEX audio;
} RawFile;

static uint32_t le32(const unsigned char *p) {
    /* The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit
       a signed int. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static INPUT_FILE_HANDLE ZF_API raw_open(const char *path) {
    unsigned char head[32];
    RawFile *f;
    FILE *file = fopen(path, "rb");
    if (!file) return NULL;
    if (fread(head, 1, sizeof head, file) != sizeof head || memcmp(head, "ZRW1", 4) != 0) {
        fclose(file);
        return NULL;
    }
    f = calloc(1, sizeof *f);
    if (!f) {
        fclose(file);
        return NULL;
    }
    f->file = file;
    f->width = le32(head + 4);
    f->height = le32(head + 8);
    f->frames = le32(head + 12);
    f->fps = le32(head + 16);
    f->sample_rate = le32(head + 20);
    f->channels = le32(head + 24);
    f->samples = le32(head + 28);
    /* These limits keep the size below small: at most 12288 * 4096 = 50331648 bytes a frame. Zero
       channels is accepted and means a silent clip. */
    if (f->width == 0 || f->height == 0 || f->width > 4096 || f->height > 4096 || f->frames == 0 ||
        f->fps == 0 || f->channels > 2) {
        fclose(file);
        free(f);
        return NULL;
    }
    /* Integer division rounds the row up to 4 bytes before the height multiplies it: width 62
       gives 189 / 4 * 4 = 188, and 40 rows give 7520. */
    f->frame_bytes = (long)((f->width * 3 + 3) / 4 * 4 * f->height);
    f->video.biSize = sizeof f->video;
    f->video.biWidth = (int32_t)f->width;
    /* A positive height marks the bitmap as bottom-up, as the rows are stored. */
    f->video.biHeight = (int32_t)f->height;
    f->video.biPlanes = 1;
    f->video.biBitCount = 24;
    f->video.biSizeImage = (uint32_t)f->frame_bytes;
    f->audio.wFormatTag = 1;
    f->audio.nChannels = (uint16_t)f->channels;
    f->audio.nSamplesPerSec = f->sample_rate;
    f->audio.nBlockAlign = (uint16_t)(2 * f->channels);
    f->audio.nAvgBytesPerSec = f->sample_rate * f->audio.nBlockAlign;
    f->audio.wBitsPerSample = 16;
    return f;
}

static ZF_BOOL ZF_API raw_close(INPUT_FILE_HANDLE handle) {
    RawFile *f = handle;
    fclose(f->file);
    free(f);
    return ZF_TRUE;
}

static ZF_BOOL ZF_API raw_info(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO *info) {
    RawFile *f = handle;
    /* Clearing first leaves the audio fields zero when the clip has no sound. */
    memset(info, 0, sizeof *info);
    info->stream_flags = INPUT_INFO_VIDEO | INPUT_INFO_ALL_KEYFRAMES;
    info->video_rate = (int32_t)f->fps;
    info->video_scale = 1;
    info->frame_count = (int32_t)f->frames;
    info->video_format = &f->video;
    info->video_format_size = sizeof f->video;
    if (f->channels > 0 && f->samples > 0) {
        info->stream_flags |= INPUT_INFO_AUDIO;
        info->audio_sample_count = (int32_t)f->samples;
        info->audio_format = &f->audio;
        info->audio_format_size = sizeof f->audio;
    }
    return ZF_TRUE;
}

static int32_t ZF_API raw_read_video(INPUT_FILE_HANDLE handle, int32_t frame, void *buffer) {
    RawFile *f = handle;
    /* The sign is tested first, since a negative frame cast to unsigned would become a huge
       number. */
    if (frame < 0 || (uint32_t)frame >= f->frames) return 0;
    if (fseek(f->file, 32 + frame * f->frame_bytes, SEEK_SET) != 0) return 0;
    /* A truncated frame counts as a failure and returns 0, though part of the buffer may already
       be overwritten. */
    return fread(buffer, 1, (size_t)f->frame_bytes, f->file) == (size_t)f->frame_bytes ? (int32_t)f->frame_bytes : 0;
}

static int32_t ZF_API raw_read_audio(INPUT_FILE_HANDLE handle, int32_t start, int32_t count, void *buffer) {
    RawFile *f = handle;
    long block = (long)(2 * f->channels);
    if (start < 0 || count <= 0 || (uint32_t)start >= f->samples) return 0;
    if ((uint32_t)(start + count) > f->samples) count = (int32_t)(f->samples - (uint32_t)start);
    /* Sound follows the last frame. With 10 frames of 7520 bytes in stereo, start 1764 lies at 32
       + 75200 + 7056 = 82288. */
    if (fseek(f->file, 32 + (long)f->frames * f->frame_bytes + start * block, SEEK_SET) != 0) return 0;
    return (int32_t)(fread(buffer, (size_t)block, (size_t)count, f->file));
}

/* The entries are positional, so they must keep the order of the SDK's struct. In the file filter,
   the literal's own terminator adds the second zero that ends the list. */
static INPUT_PLUGIN_TABLE table = {
    INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO,
    "Raw Frames Reader",
    "Raw frames (*.zrw)\0*.zrw\0",
    "Raw Frames Reader for end-to-end checks",
    NULL,
    NULL,
    raw_open,
    raw_close,
    raw_info,
    raw_read_video,
    raw_read_audio,
    NULL,
    NULL,
    NULL,
    {0},
};

ZF_EXPORT INPUT_PLUGIN_TABLE *GetInputPluginTable(void) { return &table; }
