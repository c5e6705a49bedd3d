/*
 * A VFAPI client in plain C, written from sdk/zenfir_vfapi.h alone: it loads a VFAPI
 * reader (zenfir.vfp serves Zenfir projects), opens a file through it and dumps the
 * frames and the audio.
 *
 *   vfapi_client [-b] [-r] READER FILE VIDEO_OUT AUDIO_OUT
 *
 * VIDEO_OUT receives every frame as 24-bit pixels (blue, green, red), top line first,
 * width * 3 bytes per line; AUDIO_OUT the audio's sample frames as they come. Either may
 * be "-" to skip that stream. -b reads with a negative pitch (a bottom-up buffer, as a
 * bitmap has it), -r reads the frames in a scrambled order (each lands in its place).
 * The stream descriptions go to standard output:
 *
 *   streams 3
 *   video frames 12 rate 10 scale 1 size 64x48 bits 24
 *   audio samples 52920 rate 44100 scale 1 channels 2 bits 16 align 4
 *
 * Exit status 0 on success, 1 when the reader or the file cannot be used, 2 for a usage
 * error.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_vfapi.h"

static int usage(void) {
    fprintf(stderr, "usage: vfapi_client [-b] [-r] READER FILE VIDEO_OUT AUDIO_OUT\n");
    return 2;
}

static int dump_video(const VF_PluginFunc *f, VFAPI_FILE_HANDLE h, const VFAPI_VIDEO_INFO *v, const char *out_path,
                      int bottom_up, int scrambled) {
    int64_t frames = VFAPI_JOIN64(v->frame_count_low, v->frame_count_high);
    size_t line = (size_t)v->width * 3;
    size_t frame_bytes = line * v->height;
    unsigned char *frame = malloc(frame_bytes ? frame_bytes : 1);
    FILE *out = fopen(out_path, "wb");
    int64_t i;
    int result = 0;
    if (!frame || !out) {
        fprintf(stderr, "vfapi_client: cannot write %s\n", out_path);
        result = 1;
        goto done;
    }
    for (i = 0; i < frames; ++i) {
        /* A fixed odd step through the frames visits each once (frames and step coprime). */
        int64_t n = i;
        VFAPI_VIDEO_READ request;
        if (scrambled) {
            int64_t step = 7;
            while (frames % step == 0 && step < frames) step += 2;
            n = (i * step) % frames;
        }
        memset(&request, 0, sizeof request);
        request.size = sizeof request;
        request.frame_low = VFAPI_LOW32(n);
        request.frame_high = VFAPI_HIGH32(n);
        if (bottom_up) {
            request.data = frame + (v->height - 1) * line;
            request.pitch = -(int32_t)line;
        } else {
            request.data = frame;
            request.pitch = (int32_t)line;
        }
        if (f->ReadData(h, VFAPI_STREAM_VIDEO, &request) != VFAPI_OK) {
            fprintf(stderr, "vfapi_client: frame %lld cannot be read\n", (long long)n);
            result = 1;
            goto done;
        }
        if (bottom_up) {
            /* Back to top line first for the file. */
            unsigned char *swap = malloc(line ? line : 1);
            unsigned y;
            if (!swap) {
                result = 1;
                goto done;
            }
            for (y = 0; y < v->height / 2; ++y) {
                unsigned char *a = frame + y * line, *b = frame + (v->height - 1 - y) * line;
                memcpy(swap, a, line);
                memcpy(a, b, line);
                memcpy(b, swap, line);
            }
            free(swap);
        }
        if (fseek(out, (long)(n * (int64_t)frame_bytes), SEEK_SET) != 0 ||
            fwrite(frame, 1, frame_bytes, out) != frame_bytes) {
            result = 1;
            goto done;
        }
    }
done:
    if (out && fclose(out) != 0) result = 1;
    free(frame);
    return result;
}

static int dump_audio(const VF_PluginFunc *f, VFAPI_FILE_HANDLE h, const VFAPI_AUDIO_INFO *a, const char *out_path) {
    int64_t samples = VFAPI_JOIN64(a->sample_count_low, a->sample_count_high);
    int64_t start = 0;
    const int32_t chunk = 4096;
    size_t bytes = (size_t)chunk * a->block_align;
    unsigned char *buffer = malloc(bytes ? bytes : 1);
    FILE *out = fopen(out_path, "wb");
    int result = 0;
    if (!buffer || !out || a->block_align == 0) {
        result = 1;
        goto done;
    }
    while (start < samples) {
        VFAPI_AUDIO_READ request;
        memset(&request, 0, sizeof request);
        request.size = sizeof request;
        request.start_low = VFAPI_LOW32(start);
        request.start_high = VFAPI_HIGH32(start);
        request.count = samples - start < chunk ? (int32_t)(samples - start) : chunk;
        request.buffer_size = (int32_t)bytes;
        request.buffer = buffer;
        if (f->ReadData(h, VFAPI_STREAM_AUDIO, &request) != VFAPI_OK || request.delivered <= 0) {
            fprintf(stderr, "vfapi_client: audio at %lld cannot be read\n", (long long)start);
            result = 1;
            goto done;
        }
        if (fwrite(buffer, a->block_align, (size_t)request.delivered, out) != (size_t)request.delivered) {
            result = 1;
            goto done;
        }
        start += request.delivered;
    }
done:
    if (out && fclose(out) != 0) result = 1;
    free(buffer);
    return result;
}

int main(int argc, char **argv) {
    int bottom_up = 0, scrambled = 0, arg = 1, result = 0;
    void *library;
    VF_GET_PLUGIN_INFO_FUNC get_info;
    VF_GET_PLUGIN_FUNC_FUNC get_functions;
    VFAPI_PLUGIN_INFO plugin;
    VF_PluginFunc f;
    VFAPI_FILE_HANDLE h = NULL;
    VFAPI_FILE_INFO file;

    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1]; ++arg) {
        if (strcmp(argv[arg], "-b") == 0) bottom_up = 1;
        else if (strcmp(argv[arg], "-r") == 0) scrambled = 1;
        else return usage();
    }
    if (argc - arg != 4) return usage();

    library = dlopen(argv[arg], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "vfapi_client: %s\n", dlerror());
        return 1;
    }
    get_info = (VF_GET_PLUGIN_INFO_FUNC)dlsym(library, ZF_EXPORT_VF_GET_PLUGIN_INFO);
    get_functions = (VF_GET_PLUGIN_FUNC_FUNC)dlsym(library, ZF_EXPORT_VF_GET_PLUGIN_FUNC);
    memset(&plugin, 0, sizeof plugin);
    plugin.size = sizeof plugin;
    memset(&f, 0, sizeof f);
    f.size = sizeof f;
    if (!get_info || !get_functions || get_info(&plugin) != VFAPI_OK || get_functions(&f) != VFAPI_OK) {
        fprintf(stderr, "vfapi_client: %s is not a VFAPI reader\n", argv[arg]);
        dlclose(library);
        return 1;
    }
    fprintf(stderr, "vfapi_client: %.256s\n", plugin.description);

    if (f.OpenFile(argv[arg + 1], &h) != VFAPI_OK) {
        fprintf(stderr, "vfapi_client: %s cannot be opened\n", argv[arg + 1]);
        dlclose(library);
        return 1;
    }
    memset(&file, 0, sizeof file);
    file.size = sizeof file;
    if (f.GetFileInfo(h, &file) != VFAPI_OK) {
        result = 1;
    } else {
        printf("streams %u\n", file.stream_types);
        if (file.stream_types & VFAPI_STREAM_VIDEO) {
            VFAPI_VIDEO_INFO v;
            memset(&v, 0, sizeof v);
            v.size = sizeof v;
            if (f.GetStreamInfo(h, VFAPI_STREAM_VIDEO, &v) != VFAPI_OK) {
                result = 1;
            } else {
                printf("video frames %lld rate %u scale %u size %ux%u bits %u\n",
                       (long long)VFAPI_JOIN64(v.frame_count_low, v.frame_count_high), v.rate, v.scale, v.width,
                       v.height, v.bit_count);
                if (strcmp(argv[arg + 2], "-") != 0)
                    result |= dump_video(&f, h, &v, argv[arg + 2], bottom_up, scrambled);
            }
        }
        if (file.stream_types & VFAPI_STREAM_AUDIO) {
            VFAPI_AUDIO_INFO a;
            memset(&a, 0, sizeof a);
            a.size = sizeof a;
            if (f.GetStreamInfo(h, VFAPI_STREAM_AUDIO, &a) != VFAPI_OK) {
                result = 1;
            } else {
                printf("audio samples %lld rate %u scale %u channels %u bits %u align %u\n",
                       (long long)VFAPI_JOIN64(a.sample_count_low, a.sample_count_high), a.rate, a.scale,
                       a.channels, a.bits_per_sample, a.block_align);
                if (strcmp(argv[arg + 3], "-") != 0) result |= dump_audio(&f, h, &a, argv[arg + 3]);
            }
        }
    }
    fflush(stdout);
    if (f.CloseFile(h) != VFAPI_OK) result = 1;
    dlclose(library);
    return result;
}
