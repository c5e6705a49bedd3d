/*
 * Zenfir plug-in SDK: output plug-ins (.zfo).
 *
 * An output plug-in writes the edit in a format of its own.  It exports
 * GetOutputPluginTable, which returns a pointer to a static
 * OUTPUT_PLUGIN_TABLE; the host copies 104 bytes (32-bit build).  For each
 * output the host calls func_output with an OUTPUT_JOB_INFO; the plug-in then
 * pulls frames and audio through the job's callbacks at its own pace, on the
 * host's main thread (the callbacks render frames and handle window
 * messages, so they must not be called from other threads).
 *
 * On Linux the "owner" window of func_config is the host's top-level window
 * as a native X11 window id (NULL when the host runs without windows) and the
 * "module" is the handle dlopen returned for the plug-in; a plug-in that
 * shows a dialog with a toolkit of its own may ignore both.
 *
 * Order of calls: GetOutputPluginTable at registration (the library is
 * unloaded again), then, when an output needs the plug-in, it is loaded for
 * good: GetOutputPluginTable, func_init; before each output func_config_set
 * (when settings are stored), func_output; func_exit at shutdown.
 */
#pragma once

#include "zenfir_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* OUTPUT_PLUGIN_TABLE.flag bits the host adds in its copy. */
enum {
    OUTPUT_FLAG_HAS_CONFIG = 0x100,      /* host: the plug-in has func_config */
    OUTPUT_FLAG_REGISTERED = 0x40000000  /* host: the entry is registered */
};

/* OUTPUT_JOB_INFO.job_flags. */
enum {
    OUTPUT_INFO_VIDEO = 0x1, /* video is delivered (always set) */
    OUTPUT_INFO_AUDIO = 0x2, /* audio is delivered */
    OUTPUT_INFO_BATCH = 0x4  /* the job runs from the batch list */
};

/* Result bits of OUTPUT_JOB_INFO.get_frame_flags. */
enum {
    OUTPUT_FRAME_KEYFRAME = 0x1, /* the frame carries the key frame mark */
    OUTPUT_FRAME_COPY = 0x2      /* the frame is a copy frame (repeat the previous one) */
};

/* Largest settings block func_config_get may report. */
enum { OUTPUT_CONFIG_MAX_SIZE = 16384 };

/* One output job, valid during func_output.  The callbacks return 0 (or
 * NULL) when no output is running. */
typedef struct OUTPUT_JOB_INFO {
    uint32_t job_flags;       /* [0] OUTPUT_INFO_* */
    int32_t frame_width;      /* [4] output frame width */
    int32_t frame_height;     /* [8] output frame height */
    int32_t frame_rate;       /* [12] frame-rate numerator (after any frame-rate change) */
    int32_t frame_scale;      /* [16] frame-rate denominator (fps = rate / scale) */
    int32_t frame_total;      /* [20] number of output frames */
    int32_t frame_bytes;      /* [24] bytes of one 24-bit RGB frame: ((width * 3 + 3) / 4) * 4 * height */
    int32_t sample_rate;      /* [28] audio samples per second (0 without OUTPUT_INFO_AUDIO) */
    int32_t channel_count;    /* [32] audio channels (0 without audio) */
    int32_t sample_total;     /* [36] audio sample frames of the whole job (0 without audio) */
    int32_t sample_bytes;     /* [40] bytes per sample frame = channel_count * 2 (0 without audio) */
    const char *target_path;  /* [44] the output file name chosen by the user */
    /* [48] output frame (0-based) as a bottom-up 24-bit RGB image, rows padded
     * to 4 bytes; valid until the next frame request */
    void *(ZF_API *get_frame)(int32_t frame);
    /* [52] count 16-bit PCM sample frames from start; *delivered (may be NULL)
     * gets the number delivered; valid until the next request */
    void *(ZF_API *get_audio)(int32_t start, int32_t count, int32_t *delivered);
    /* [56] 1 when the user asked to abort (window messages are handled meanwhile) */
    ZF_BOOL(ZF_API *check_abort)(void);
    /* [60] show progress (frames done of total); returns 1 */
    ZF_BOOL(ZF_API *show_progress)(int32_t done, int32_t total);
    /* [64] OUTPUT_FRAME_* bits of an output frame */
    int32_t(ZF_API *get_frame_flags)(int32_t frame);
    /* [68] show the last rendered frame when preview during output is on; returns 1 */
    ZF_BOOL(ZF_API *refresh_preview)(void);
    /* [72] like get_frame in format: ZF_FORMAT_YUY2, ZF_FORMAT_YC48, anything else 24-bit RGB */
    void *(ZF_API *get_frame_as)(int32_t frame, uint32_t format);
    /* Appended after the fields above; a plug-in written for them alone works
     * unchanged. */
    /* [76] audio sample frames of the whole job as 64 bits: sample_total
     * overflows after about 12 hours at 48 kHz (it then holds INT32_MAX) */
    int64_t sample_total64;
    /* [84] the YUV matrix of what get_frame_as delivers for ZF_FORMAT_YUY2 and
     * ZF_FORMAT_YC48: OUTPUT_YUV_BT601 or OUTPUT_YUV_BT709, 0 when a colour
     * plug-in converts and the host cannot tell; tag the file with it */
    int32_t yuv_matrix;
} OUTPUT_JOB_INFO;

/* OUTPUT_JOB_INFO.yuv_matrix: limited-range (16..235) YUV in both cases. */
enum {
    OUTPUT_YUV_BT601 = 601,
    OUTPUT_YUV_BT709 = 709
};

/* The plug-in table. */
typedef struct OUTPUT_PLUGIN_TABLE {
    uint32_t flag;           /* [0] plug-in flags; leave 0 */
    const char *name;        /* [4] name shown in the menu; identifies the user's choice */
    const char *filefilter;  /* [8] file-dialog list: pairs of description and pattern ("*.ext"),
                                each NUL-terminated, ended by an empty text */
    const char *information; /* [12] description for the plug-in information box */
    /* [16] once after loading; anything but 1 unloads the plug-in */
    ZF_BOOL(ZF_API *func_init)(void);
    /* [20] before unloading at shutdown; result ignored */
    ZF_BOOL(ZF_API *func_exit)(void);
    /* [24] write the file; 1 = success */
    ZF_BOOL(ZF_API *func_output)(OUTPUT_JOB_INFO *job);
    /* [28] show the settings dialog; may be NULL */
    ZF_BOOL(ZF_API *func_config)(ZF_HWND owner, ZF_HINSTANCE module);
    /* [32] data NULL: return the size of the settings; else copy them into data (size bytes) */
    int32_t(ZF_API *func_config_get)(void *data, int32_t size);
    /* [36] take settings: what func_config_get gave earlier, or, for one run
     * started from the command line, a text of "key=value" lines (separated by
     * newlines, NUL-terminated, size counting the NUL) that the plug-in
     * documents; 1 = taken, 0 = refused (the output then fails) */
    int32_t(ZF_API *func_config_set)(void *data, int32_t size);
    uint32_t reserved[16];   /* [40] 64 bytes, zero */
} OUTPUT_PLUGIN_TABLE;

/* The export. */
#define ZF_EXPORT_GET_OUTPUT_PLUGIN_TABLE "GetOutputPluginTable"
typedef OUTPUT_PLUGIN_TABLE *(ZF_API *GET_OUTPUT_PLUGIN_TABLE_FUNC)(void);

#ifdef __cplusplus
}
#endif
