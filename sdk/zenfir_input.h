/*
 * Zenfir plug-in SDK: input plug-ins (.zfi).
 *
 * An input plug-in exports GetInputPluginTable, which returns a pointer to a
 * static INPUT_PLUGIN_TABLE.  The host copies the first 116 bytes (32-bit
 * build) and never writes into the plug-in's table; the strings are copied at
 * registration and not read again.  A plug-in may be loaded and unloaded
 * several times per run: func_init and func_exit run once per load.
 *
 * Texts are NUL-terminated UTF-8.  Every entry point runs on the host's main
 * thread.
 */
#pragma once

#include "zenfir_bitmap.h"
#include "zenfir_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The reader's own handle for one open file: opaque to the host, NULL = failure. */
typedef void *INPUT_FILE_HANDLE;

/* INPUT_PLUGIN_TABLE.flag. */
enum {
    INPUT_FLAG_VIDEO = 0x1,           /* the reader reads video */
    INPUT_FLAG_AUDIO = 0x2,           /* the reader reads audio */
    INPUT_FLAG_HAS_CONFIG = 0x100,    /* host: the reader has func_config (kept for cached entries) */
    INPUT_FLAG_BUILTIN = 0x100000,    /* host: a reader built into the program */
    INPUT_FLAG_VFAPI = 0x200000,      /* host: a VFAPI reader adapted to this interface */
    INPUT_FLAG_BY_NAME_ONLY = 0x400000 /* never chosen by extension, only when named by the caller */
};

/* INPUT_FILE_INFO.stream_flags. */
enum {
    INPUT_INFO_VIDEO = 0x1,               /* the file has video */
    INPUT_INFO_AUDIO = 0x2,               /* the file has audio */
    INPUT_INFO_AUDIO_POSITION = 0x4,      /* place audio through func_get_audio_position */
    INPUT_INFO_ALL_KEYFRAMES = 0x8,       /* any frame can be read without decoding earlier frames */
    INPUT_INFO_DECODES_RGB24 = 0x40000000 /* the reader decodes: see INPUT_READ_DECODED */
};

/* Added to the frame number of func_read_video for a reader that set
 * INPUT_INFO_DECODES_RGB24: deliver that frame as an uncompressed 24-bit
 * bottom-up bitmap instead of the stored data. */
enum { INPUT_READ_DECODED = 0x40000000 };

/* What func_info_get reports about an open file.  The host zeroes the record
 * first; set every field you report.  The formats pointed to must stay valid
 * until the next call into the reader (the host copies them at once). */
typedef struct INPUT_FILE_INFO {
    uint32_t stream_flags;             /* [0] INPUT_INFO_* */
    int32_t video_rate;                /* [4] frame-rate numerator */
    int32_t video_scale;               /* [8] frame-rate denominator (fps = rate / scale) */
    int32_t frame_count;               /* [12] number of video frames */
    BITMAPINFOHEADER *video_format;    /* [16] format of what func_read_video returns (plus colour table or codec data) */
    int32_t video_format_size;         /* [20] its size in bytes; more than 8192 is rejected */
    int32_t audio_sample_count;        /* [24] number of audio sample frames */
    WAVEFORMATEX *audio_format;        /* [28] format of what func_read_audio returns (plus extra bytes) */
    int32_t audio_format_size;         /* [32] its size in bytes; more than 8192 is rejected */
    uint32_t video_handler;            /* [36] four-character code of the video codec, 0 = uncompressed */
    uint32_t reserved[7];              /* [40] zero */
} INPUT_FILE_INFO;

/* Most bytes of a format the host accepts in INPUT_FILE_INFO. */
enum { INPUT_FORMAT_MAX_SIZE = 8192 };

/* The reader table.  Entry points marked "may be NULL" are optional. */
typedef struct INPUT_PLUGIN_TABLE {
    uint32_t flag;           /* [0] INPUT_FLAG_VIDEO / _AUDIO / _BY_NAME_ONLY */
    const char *name;        /* [4] reader name, at most 255 bytes */
    const char *filefilter;  /* [8] file-dialog list: pairs of description and ";"-separated patterns
                                ("*.avi"), each NUL-terminated, ended by an empty text; at most 256 bytes */
    const char *information; /* [12] one-line description (version, author), at most 255 bytes */
    /* [16] once per load; result ignored; may be NULL */
    ZF_BOOL(ZF_API *func_init)(void);
    /* [20] once before unloading; result ignored; may be NULL */
    ZF_BOOL(ZF_API *func_exit)(void);
    /* [24] open a file; NULL when this reader cannot read it */
    INPUT_FILE_HANDLE(ZF_API *func_open)(const char *file);
    /* [28] close it; result ignored */
    ZF_BOOL(ZF_API *func_close)(INPUT_FILE_HANDLE handle);
    /* [32] fill the file's description; non-zero on success */
    ZF_BOOL(ZF_API *func_info_get)(INPUT_FILE_HANDLE handle, INPUT_FILE_INFO *info);
    /* [36] write frame into buffer in the video_format; bytes written, 0 on failure */
    int32_t(ZF_API *func_read_video)(INPUT_FILE_HANDLE handle, int32_t frame, void *buffer);
    /* [40] write count sample frames from start into buffer; sample frames written */
    int32_t(ZF_API *func_read_audio)(INPUT_FILE_HANDLE handle, int32_t start, int32_t count, void *buffer);
    /* [44] non-zero if frame decodes on its own; may be NULL (every frame is a keyframe) */
    ZF_BOOL(ZF_API *func_is_keyframe)(INPUT_FILE_HANDLE handle, int32_t frame);
    /* [48] show the reader's settings dialog; result ignored; may be NULL */
    ZF_BOOL(ZF_API *func_config)(ZF_HWND owner, ZF_HINSTANCE module);
    /* [52] map an ideal audio position (sample frames at the nominal rate) to
     * the sample frame the reader delivers there; only with INPUT_INFO_AUDIO_POSITION */
    int32_t(ZF_API *func_get_audio_position)(INPUT_FILE_HANDLE handle, int32_t position);
    uint32_t reserved[15];   /* [56] zero */
} INPUT_PLUGIN_TABLE;

/* The host's record of one open file: the reader's handle (NULL = free) and
 * the index of the reader in the host's reader table. */
typedef struct INPUT_HANDLE {
    INPUT_FILE_HANDLE reader_handle; /* [0] what func_open returned; NULL = the slot is free */
    int32_t reader_index;            /* [4] index of the reader in the reader table */
} INPUT_HANDLE;

/* The export. */
#define ZF_EXPORT_GET_INPUT_PLUGIN_TABLE "GetInputPluginTable"
typedef INPUT_PLUGIN_TABLE *(ZF_API *GET_INPUT_PLUGIN_TABLE_FUNC)(void);

#ifdef __cplusplus
}
#endif
