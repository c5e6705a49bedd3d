/*
 * Zenfir plug-in SDK: small types shared by every plug-in interface.
 *
 * All plug-in headers are plain C (C99 and later) and C++ compatible.  Field
 * widths are fixed (int32_t / uint32_t); pointers and handles are native.
 * Records use natural alignment unless a header says otherwise.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Calling convention of every entry point and callback.  Linux x86 has a
 * single C convention, so this stays empty; it marks the functions that
 * cross the plug-in boundary. */
#ifndef ZF_API
#define ZF_API
#endif

/* Exported table functions must have C linkage and be visible. */
#ifdef __cplusplus
#define ZF_EXTERN_C extern "C"
#else
#define ZF_EXTERN_C
#endif
#define ZF_EXPORT ZF_EXTERN_C __attribute__((visibility("default")))

/* A 32-bit truth value: 0 is false, any other value is true.  Entry points
 * return ZF_TRUE (1) for success. */
typedef int32_t ZF_BOOL;
#define ZF_TRUE 1
#define ZF_FALSE 0

/* Opaque handles.  Each is a native pointer; the host hands them out and a
 * plug-in only passes them back. */
typedef void *ZF_HWND;      /* a window (filter window, main window, owner of a dialog) */
typedef void *ZF_HINSTANCE; /* the loaded plug-in library */
typedef void *ZF_HMENU;     /* a menu */
typedef void *ZF_HFONT;     /* a font (on this host a ZF_FONT *, see zenfir_filter.h) */
typedef void *ZF_HDC;       /* a drawing surface */

/* Window-message parameters: native-width words, as messages carry pointers. */
typedef uintptr_t ZF_WPARAM;
typedef intptr_t ZF_LPARAM;

/* Four-character code packed little-endian: ZF_FOURCC('Y','U','Y','2'). */
#define ZF_FOURCC(a, b, c, d)                                                   \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) |                   \
     ((uint32_t)(uint8_t)(c) << 16) | ((uint32_t)(uint8_t)(d) << 24))

/* Pixel format codes used where an interface lets the caller choose the
 * format of an image: 0 is a 24-bit bottom-up RGB bitmap, otherwise a
 * four-character code. */
enum {
    ZF_FORMAT_RGB24 = 0,
    ZF_FORMAT_YUY2 = 0x32595559, /* ZF_FOURCC('Y','U','Y','2'): packed 4:2:2, 2 bytes per pixel */
    ZF_FORMAT_YC48 = 0x38344359  /* ZF_FOURCC('Y','C','4','8'): YC48_PIXEL, 6 bytes per pixel */
};

#ifdef __cplusplus
extern "C" {
#endif

/* The working pixel: luma and two colour differences, 6 bytes, no padding.
 * y: 0 = black, 4096 = white; cb, cr: 0 = neutral, -2048..+2048 = full
 * colour range.  Values beyond these ranges are legal and kept.  Images are
 * stored top row first; rows are a program-wide line size apart (see
 * HOST_SYSTEM_INFO.line_bytes and FILTER_FRAME_INFO.line_bytes). */
typedef struct YC48_PIXEL {
    int16_t y;  /* luma, 0..4096 spans black to white */
    int16_t cb; /* blue colour difference, +-2048 spans the colour range */
    int16_t cr; /* red colour difference, +-2048 spans the colour range */
} YC48_PIXEL;

/* Worker function run on every thread of the host's pool at once (see
 * HOST_SERVICES.exec_multi_thread_func and COLOR_PROC_INFO.run_on_threads).
 * thread_index is 0..thread_count-1; param1 and param2 are passed through
 * unchanged from the request.  Split the work by rows: rows
 * height*index/count up to, not including, height*(index+1)/count.  Data other
 * than the disjoint rows must be kept per thread.  Must not dispatch again. */
typedef void(ZF_API *MULTI_THREAD_FUNC)(int32_t thread_index, int32_t thread_count, void *param1,
                                        void *param2);

/* Host function that runs a MULTI_THREAD_FUNC on every worker thread and
 * returns when all have finished; returns ZF_TRUE. */
typedef ZF_BOOL(ZF_API *ZF_RUN_ON_THREADS)(MULTI_THREAD_FUNC func, void *param1, void *param2);

#ifdef __cplusplus
}
#endif

/* Compile-time layout check usable from C11 and C++11 alike. */
#if defined(__cplusplus)
#define ZF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else /* C99: a negative array size stops the build */
#define ZF_STATIC_ASSERT_JOIN2(a, b) a##b
#define ZF_STATIC_ASSERT_JOIN(a, b) ZF_STATIC_ASSERT_JOIN2(a, b)
#ifdef __COUNTER__
#define ZF_STATIC_ASSERT_ID __COUNTER__
#else
#define ZF_STATIC_ASSERT_ID __LINE__
#endif
#define ZF_STATIC_ASSERT(cond, msg)                                                                \
    typedef char ZF_STATIC_ASSERT_JOIN(zf_static_assert_, ZF_STATIC_ASSERT_ID)[(cond) ? 1 : -1]
#endif

ZF_STATIC_ASSERT(sizeof(YC48_PIXEL) == 6, "YC48_PIXEL is 6 bytes");
