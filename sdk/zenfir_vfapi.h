/*
 * Zenfir plug-in SDK: VFAPI readers (.vfp) and the frame-server export.
 *
 * A VFAPI reader exports vfGetPluginInfo and vfGetPluginFunc.  Zenfir reads
 * files through such readers, and the program itself exports both functions
 * so that other programs can read a saved project's rendered frames and audio.
 *
 * Every function returns VFAPI_OK (0) for success and VFAPI_ERROR
 * (0x80004005) for failure.  Every record starts with its own size in bytes,
 * which the callee checks before using it.  64-bit counts and positions are
 * split into a low and a high 32-bit word so that the layout is the same on
 * every build.
 */
#pragma once

#include "zenfir_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
enum {
    VFAPI_OK = 0,
    VFAPI_ERROR = -2147467259 /* 0x80004005 as a signed 32-bit value */
};

/* Stream numbers and the bits of the streams-present words. */
enum {
    VFAPI_STREAM_VIDEO = 1,
    VFAPI_STREAM_AUDIO = 2
};

/* A reader's handle for one open file. */
typedef void *VFAPI_FILE_HANDLE;

/* Filled by vfGetPluginInfo. */
typedef struct VFAPI_PLUGIN_INFO {
    uint32_t size;             /* [0] sizeof(VFAPI_PLUGIN_INFO) = 528, set by the caller */
    uint32_t api_version;      /* [4] interface version (1) */
    uint32_t plugin_version;   /* [8] reader version */
    uint32_t stream_types;     /* [12] streams the reader supports: VFAPI_STREAM_VIDEO | VFAPI_STREAM_AUDIO */
    char description[256];     /* [16] reader description */
    char file_type[256];       /* [272] "description|pattern", e.g. "Project (*.zfp)|*.zfp" */
} VFAPI_PLUGIN_INFO;

/* Answer of GetFileInfo. */
typedef struct VFAPI_FILE_INFO {
    uint32_t size;         /* [0] 8, set by the caller */
    uint32_t stream_types; /* [4] streams present: VFAPI_STREAM_VIDEO | VFAPI_STREAM_AUDIO */
} VFAPI_FILE_INFO;

/* Answer of GetStreamInfo for VFAPI_STREAM_VIDEO. */
typedef struct VFAPI_VIDEO_INFO {
    uint32_t size;             /* [0] 32, set by the caller */
    uint32_t frame_count_low;  /* [4] number of frames, low word */
    uint32_t frame_count_high; /* [8] number of frames, high word */
    uint32_t rate;             /* [12] frame-rate numerator */
    uint32_t scale;            /* [16] frame-rate denominator (fps = rate / scale) */
    uint32_t width;            /* [20] frame width in pixels */
    uint32_t height;           /* [24] frame height in lines */
    uint32_t bit_count;        /* [28] bits per pixel of the delivered frames (24) */
} VFAPI_VIDEO_INFO;

/* Answer of GetStreamInfo for VFAPI_STREAM_AUDIO. */
typedef struct VFAPI_AUDIO_INFO {
    uint32_t size;              /* [0] 32, set by the caller */
    uint32_t sample_count_low;  /* [4] number of sample frames, low word */
    uint32_t sample_count_high; /* [8] number of sample frames, high word */
    uint32_t rate;              /* [12] sample-rate numerator */
    uint32_t scale;             /* [16] sample-rate denominator (samples per second = rate / scale) */
    uint32_t channels;          /* [20] channels */
    uint32_t bits_per_sample;   /* [24] bits per sample of one channel */
    uint32_t block_align;       /* [28] bytes per sample frame */
} VFAPI_AUDIO_INFO;

/* Request of ReadData for VFAPI_STREAM_VIDEO: the reader writes the frame's
 * top line at data and each following line pitch bytes further (a negative
 * pitch with data at the last line of a buffer gives a bottom-up image). */
typedef struct VFAPI_VIDEO_READ {
    uint32_t size;       /* [0] 20, set by the caller */
    uint32_t frame_low;  /* [4] frame number, low word */
    uint32_t frame_high; /* [8] frame number, high word */
    void *data;          /* [12] first pixel of the top line */
    int32_t pitch;       /* [16] signed byte distance from one line to the next lower one */
} VFAPI_VIDEO_READ;

/* Request of ReadData for VFAPI_STREAM_AUDIO. */
typedef struct VFAPI_AUDIO_READ {
    uint32_t size;        /* [0] 28, set by the caller */
    uint32_t start_low;   /* [4] first sample frame, low word */
    uint32_t start_high;  /* [8] first sample frame, high word */
    int32_t count;        /* [12] sample frames wanted */
    int32_t delivered;    /* [16] sample frames delivered, written by the reader */
    int32_t buffer_size;  /* [20] size of buffer in bytes; a reader fails rather than overrun it */
    void *buffer;         /* [24] where the sample frames go */
} VFAPI_AUDIO_READ;

/* Filled by vfGetPluginFunc. */
typedef struct VF_PluginFunc {
    uint32_t size; /* [0] sizeof(VF_PluginFunc) = 24, set by the caller */
    /* [4] open path; stores the file's handle (NULL on failure) */
    int32_t(ZF_API *OpenFile)(const char *path, VFAPI_FILE_HANDLE *handle);
    /* [8] close a handle */
    int32_t(ZF_API *CloseFile)(VFAPI_FILE_HANDLE handle);
    /* [12] which streams the file has */
    int32_t(ZF_API *GetFileInfo)(VFAPI_FILE_HANDLE handle, VFAPI_FILE_INFO *info);
    /* [16] describe a stream: info is a VFAPI_VIDEO_INFO or VFAPI_AUDIO_INFO */
    int32_t(ZF_API *GetStreamInfo)(VFAPI_FILE_HANDLE handle, uint32_t stream, void *info);
    /* [20] read: request is a VFAPI_VIDEO_READ or VFAPI_AUDIO_READ */
    int32_t(ZF_API *ReadData)(VFAPI_FILE_HANDLE handle, uint32_t stream, void *request);
} VF_PluginFunc;

/* Joining and splitting the 64-bit values carried in two words. */
#define VFAPI_JOIN64(low, high) ((int64_t)(((uint64_t)(uint32_t)(high) << 32) | (uint32_t)(low)))
#define VFAPI_LOW32(value) ((uint32_t)((uint64_t)(int64_t)(value) & 0xFFFFFFFFu))
#define VFAPI_HIGH32(value) ((uint32_t)((uint64_t)(int64_t)(value) >> 32))

/* The exports. */
#define ZF_EXPORT_VF_GET_PLUGIN_INFO "vfGetPluginInfo"
#define ZF_EXPORT_VF_GET_PLUGIN_FUNC "vfGetPluginFunc"
typedef int32_t(ZF_API *VF_GET_PLUGIN_INFO_FUNC)(VFAPI_PLUGIN_INFO *info);
typedef int32_t(ZF_API *VF_GET_PLUGIN_FUNC_FUNC)(VF_PluginFunc *functions);

#ifdef __cplusplus
}
#endif
