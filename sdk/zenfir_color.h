/*
 * Zenfir plug-in SDK: colour-conversion plug-ins (.zfc).
 *
 * A colour plug-in converts frames between an external pixel format and the
 * working format as they enter and leave the program.  In YC48 mode the host
 * looks up GetColorPluginTable, in YUY2 mode GetColorPluginTableYUY2; both
 * return a pointer to a static COLOR_PLUGIN_TABLE, of which the host copies
 * 92 bytes (32-bit build).  The library stays loaded until shutdown.
 *
 * A conversion function that returns 0 declines the frame, and the host's
 * default conversion runs instead.  Conversions never overlap: the
 * COLOR_PROC_INFO record is shared.
 */
#pragma once

#include "zenfir_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* COLOR_PROC_INFO.flag. */
enum {
    COLOR_PROC_RGB = 0x1,   /* the external pixels are an RGB bitmap (format 0) */
    COLOR_PROC_SSE = 0x100, /* the host's SSE routines are enabled */
    COLOR_PROC_SSE2 = 0x200 /* the host's SSE2 routines are enabled */
};

/* COLOR_PLUGIN_TABLE.flag bit the host adds to its own built-in entries. */
enum { COLOR_FLAG_BUILTIN = 0x10000000 };

/* The frame to convert. */
typedef struct COLOR_PROC_INFO {
    uint32_t flag;                    /* [0] COLOR_PROC_* */
    void *yc_image;                   /* [4] the working image: YC48_PIXEL rows (YUY2 in YUY2 mode), line_size apart */
    void *pixels;                     /* [8] the external pixels */
    uint32_t format;                  /* [12] four-character code of the external format; 0 = RGB bitmap */
    int32_t w;                        /* [16] width in pixels */
    int32_t h;                        /* [20] height in rows */
    int32_t line_size;                /* [24] bytes between rows of yc_image */
    int32_t pixel_size;               /* [28] bytes per working pixel: 6, or 2 in YUY2 mode */
    ZF_RUN_ON_THREADS run_on_threads; /* [32] runs a MULTI_THREAD_FUNC on every worker thread */
    uint32_t reserved[16];            /* [36] zero */
} COLOR_PROC_INFO;

/* The entry table. */
typedef struct COLOR_PLUGIN_TABLE {
    uint32_t flag;           /* [0] not interpreted by the host */
    const char *name;        /* [4] entry name shown in the menu */
    const char *information; /* [8] one-line description for the plug-in list */
    /* [12] after loading; result ignored; may be NULL */
    ZF_BOOL(ZF_API *func_init)(void);
    /* [16] at shutdown; result ignored; may be NULL */
    ZF_BOOL(ZF_API *func_exit)(void);
    /* [20] external pixels to the working format; 0 declines; may be NULL */
    ZF_BOOL(ZF_API *func_to_yc48)(COLOR_PROC_INFO *info);
    /* [24] working format to external pixels; 0 declines; may be NULL */
    ZF_BOOL(ZF_API *func_from_yc48)(COLOR_PROC_INFO *info);
    uint32_t reserved[16];   /* [28] zero */
} COLOR_PLUGIN_TABLE;

/* The exports. */
#define ZF_EXPORT_GET_COLOR_PLUGIN_TABLE "GetColorPluginTable"
#define ZF_EXPORT_GET_COLOR_PLUGIN_TABLE_YUY2 "GetColorPluginTableYUY2"
typedef COLOR_PLUGIN_TABLE *(ZF_API *GET_COLOR_PLUGIN_TABLE_FUNC)(void);
typedef COLOR_PLUGIN_TABLE *(ZF_API *GET_COLOR_PLUGIN_TABLE_YUY2_FUNC)(void);

#ifdef __cplusplus
}
#endif
