/*
 * Colour plug-ins for the tests, built once per TEST_KIND from the SDK header alone:
 *   1 accepting: converts the format "TEST" (one byte per pixel, y = 16 * byte) both ways,
 *     declines everything else; counts func_init / func_exit
 *   2 declining: input only, declines every frame (and claims the host's built-in mark)
 *   3 faulting: func_init and both conversions fault
 *   4 YUY2 mode only: exports GetColorPluginTableYUY2
 *   5 no export at all
 */
#include "sdk/zenfir_color.h"

#include <string.h>

#define TEST_FORMAT ZF_FOURCC('T', 'E', 'S', 'T')

static int32_t g_init_calls;
static int32_t g_exit_calls;
static int32_t g_convert_calls;
static COLOR_PROC_INFO g_last_info;

ZF_EXPORT int32_t test_init_calls(void) { return g_init_calls; }
ZF_EXPORT int32_t test_exit_calls(void) { return g_exit_calls; }
ZF_EXPORT int32_t test_convert_calls(void) { return g_convert_calls; }
ZF_EXPORT const COLOR_PROC_INFO *test_last_info(void) { return &g_last_info; }

static ZF_BOOL ZF_API count_init(void) { ++g_init_calls; return ZF_TRUE; }
static ZF_BOOL ZF_API count_exit(void) { ++g_exit_calls; return ZF_TRUE; }

static void fault(void) {
    volatile int *nowhere = (volatile int *)(uintptr_t)16; /* unmapped */
    *nowhere = 1;
}

static ZF_BOOL ZF_API accept_to(COLOR_PROC_INFO *info) {
    ++g_convert_calls;
    g_last_info = *info;
    if (info->format != TEST_FORMAT) return ZF_FALSE;
    const uint8_t *src = (const uint8_t *)info->pixels;
    for (int32_t y = 0; y < info->h; ++y) {
        YC48_PIXEL *row = (YC48_PIXEL *)((uint8_t *)info->yc_image + (ptrdiff_t)y * info->line_size);
        for (int32_t x = 0; x < info->w; ++x) {
            row[x].y = (int16_t)(src[y * info->w + x] * 16);
            row[x].cb = 7;
            row[x].cr = -7;
        }
    }
    return ZF_TRUE;
}

static ZF_BOOL ZF_API accept_from(COLOR_PROC_INFO *info) {
    ++g_convert_calls;
    g_last_info = *info;
    if (info->format != TEST_FORMAT) return ZF_FALSE;
    uint8_t *dst = (uint8_t *)info->pixels;
    for (int32_t y = 0; y < info->h; ++y) {
        const YC48_PIXEL *row = (const YC48_PIXEL *)((const uint8_t *)info->yc_image + (ptrdiff_t)y * info->line_size);
        for (int32_t x = 0; x < info->w; ++x) dst[y * info->w + x] = (uint8_t)(row[x].y / 16);
    }
    return ZF_TRUE;
}

static ZF_BOOL ZF_API decline(COLOR_PROC_INFO *info) {
    ++g_convert_calls;
    g_last_info = *info;
    return ZF_FALSE;
}

static ZF_BOOL ZF_API fault_init(void) { fault(); return ZF_TRUE; }
/* Half the work done, then the crash: the host must not keep the half. */
static ZF_BOOL ZF_API fault_to(COLOR_PROC_INFO *info) {
    ++g_convert_calls;
    memset(info->yc_image, 0x7f, 6);
    fault();
    return ZF_TRUE;
}
static ZF_BOOL ZF_API fault_from(COLOR_PROC_INFO *info) {
    ++g_convert_calls;
    memset(info->pixels, 0x7f, 4);
    fault();
    return ZF_TRUE;
}

#if TEST_KIND == 1
static COLOR_PLUGIN_TABLE g_table = {0, "Test accept", "accepting test plug-in", count_init, count_exit,
                                     accept_to, accept_from, {0}};
ZF_EXPORT COLOR_PLUGIN_TABLE *ZF_API GetColorPluginTable(void) { return &g_table; }
#elif TEST_KIND == 2
static COLOR_PLUGIN_TABLE g_table = {COLOR_FLAG_BUILTIN, "Test decline", "declining test plug-in", 0, 0,
                                     decline, 0, {0}};
ZF_EXPORT COLOR_PLUGIN_TABLE *ZF_API GetColorPluginTable(void) { return &g_table; }
#elif TEST_KIND == 3
static COLOR_PLUGIN_TABLE g_table = {0, "Test fault", "faulting test plug-in", fault_init, 0, fault_to, fault_from,
                                     {0}};
ZF_EXPORT COLOR_PLUGIN_TABLE *ZF_API GetColorPluginTable(void) { return &g_table; }
#elif TEST_KIND == 4
static COLOR_PLUGIN_TABLE g_table = {0, "Test yuy2", "YUY2 mode test plug-in", count_init, count_exit,
                                     accept_to, 0, {0}};
ZF_EXPORT COLOR_PLUGIN_TABLE *ZF_API GetColorPluginTableYUY2(void) { return &g_table; }
#else
ZF_EXPORT int32_t not_a_colour_plugin(void) { return 0; }
#endif
