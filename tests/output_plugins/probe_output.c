/*
 * An output plug-in written from the SDK header alone, as a third party would: it dumps
 * what the host delivers into the target file (every frame in RGB, YUY2 and YC48, then
 * the audio read in uneven consecutive pieces) and records the job and the edge cases
 * the host must get right in an exported record.
 *
 * Settings (func_config_set, "key=value" lines): "crash=1" faults inside func_output,
 * "chunk=N" reads audio N sample frames at a time; anything else is kept as given.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sdk/zenfir_output.h"

#if defined(_WIN32)
#define PROBE_EXPORT __declspec(dllexport)
#else
#define PROBE_EXPORT __attribute__((visibility("default")))
#endif

typedef struct PROBE_RESULT {
    OUTPUT_JOB_INFO job;        /* the record as handed over */
    int32_t outputs;            /* func_output calls */
    int32_t inits;              /* func_init calls */
    int32_t past_end_count;     /* get_audio's count for a request past the end */
    int32_t negative_start_count;
    int32_t frame_flags[256];   /* get_frame_flags of each output frame */
    int32_t null_frame_past_end; /* get_frame(frame_total) was NULL */
    int32_t settings_size;      /* what func_config_set was last given */
    char settings[512];
} PROBE_RESULT;

PROBE_EXPORT PROBE_RESULT probe_result;

static char settings_text[512] = "chunk=1000";

static int setting_int(const char *key, int fallback) {
    const char *at = strstr(settings_text, key);
    size_t n = strlen(key);
    if (!at || at[n] != '=') return fallback;
    return atoi(at + n + 1);
}

static size_t frame_size(uint32_t format, int w, int h) {
    if (format == ZF_FORMAT_YUY2) return (size_t)(w + 1) / 2 * 4 * (size_t)h;
    if (format == ZF_FORMAT_YC48) return ((size_t)w * 6 + 3) / 4 * 4 * (size_t)h;
    return ((size_t)w * 3 + 3) / 4 * 4 * (size_t)h;
}

static ZF_BOOL ZF_API probe_output(OUTPUT_JOB_INFO *job) {
    static const uint32_t formats[3] = {ZF_FORMAT_RGB24, ZF_FORMAT_YUY2, ZF_FORMAT_YC48};
    FILE *out;
    int i, n;
    int32_t count = -1;
    memcpy(&probe_result.job, job, sizeof *job);
    probe_result.outputs++;
    if (setting_int("crash", 0)) {
        volatile int *nowhere = NULL;
        *nowhere = 1;
    }
    out = fopen(job->target_path, "wb");
    if (!out) return 0;
    for (i = 0; i < 3; ++i) {
        for (n = 0; n < job->frame_total; ++n) {
            void *frame = i == 0 ? job->get_frame(n) : job->get_frame_as(n, formats[i]);
            if (!frame) {
                fclose(out);
                return 0;
            }
            fwrite(frame, 1, frame_size(formats[i], job->frame_width, job->frame_height), out);
            if (job->check_abort()) {
                fclose(out);
                return 0;
            }
            job->show_progress(n, job->frame_total);
        }
    }
    for (n = 0; n < job->frame_total && n < 256; ++n) probe_result.frame_flags[n] = job->get_frame_flags(n);
    probe_result.null_frame_past_end = job->get_frame(job->frame_total) == NULL;
    if (job->job_flags & OUTPUT_INFO_AUDIO) {
        int chunk = setting_int("chunk", 1000);
        int64_t at = 0;
        while (at < job->sample_total64) {
            int32_t got = 0;
            void *pcm = job->get_audio((int32_t)at, chunk, &got);
            if (!pcm || got <= 0) break;
            fwrite(pcm, (size_t)job->sample_bytes, (size_t)got, out);
            at += got;
        }
        job->get_audio(job->sample_total, 100, &count);
        probe_result.past_end_count = count;
        count = -1;
        job->get_audio(-5, 10, &count);
        probe_result.negative_start_count = count;
    }
    fclose(out);
    return 1;
}

static ZF_BOOL ZF_API probe_init(void) {
    probe_result.inits++;
    return 1;
}

static int32_t ZF_API probe_config_get(void *data, int32_t size) {
    int32_t length = (int32_t)strlen(settings_text) + 1;
    if (data && size >= length) memcpy(data, settings_text, (size_t)length);
    return length;
}

static int32_t ZF_API probe_config_set(void *data, int32_t size) {
    if (size <= 0 || size > (int32_t)sizeof settings_text) return 0;
    memcpy(settings_text, data, (size_t)size);
    settings_text[size - 1] = '\0';
    probe_result.settings_size = size;
    memcpy(probe_result.settings, settings_text, (size_t)size);
    return 1;
}

static ZF_BOOL ZF_API probe_config(ZF_HWND owner, ZF_HINSTANCE module) {
    (void)owner;
    (void)module;
    strcpy(settings_text, "chunk=777");
    return 1;
}

static OUTPUT_PLUGIN_TABLE probe_table = {
    0, "Probe Writer", "Probe dump (*.probe)\0*.probe\0\0", "Probe Writer 1.0", probe_init, NULL,
    probe_output, probe_config, probe_config_get, probe_config_set, {0}};

PROBE_EXPORT OUTPUT_PLUGIN_TABLE *ZF_API GetOutputPluginTable(void) { return &probe_table; }
