/* A filter plug-in built from sdk/ alone that drives the host services at their edges and
 * keeps what it saw for the test. */
#include <stddef.h>
#include <string.h>

#include "tests/filter/plugin/edge_plugin.h"

static EDGE_RESULTS results;
/* Read at run time, so that the compiler cannot see the write below go astray. */
static volatile uintptr_t fault_address = 16;

ZF_EXPORT EDGE_RESULTS *ZF_API edge_results(void) { return &results; }

static ZF_BOOL ZF_API edge_init(FILTER *fp)
{
    int i;
    memset(&results, 0, sizeof results);
    for (i = 0; i < 256; ++i) {
        /* Every item has a key; the modifiers carry bits beyond Shift, Ctrl and Alt. */
        if (fp->services->host_menu_add(fp, "item", NULL, i, i == 0 ? 0x70 : 0, 0xFF))
            ++results.menu_accepted;
    }
    results.menu_257th = fp->services->host_menu_add(fp, "one too many", NULL, 256, 0, 0);
    return ZF_TRUE;
}

static ZF_BOOL ZF_API edge_wndproc(ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam,
                                   ZF_EDIT edit, FILTER *fp)
{
    (void)window;
    (void)lparam;
    (void)edit;
    (void)fp;
    if (message != FM_MENU_COMMAND) return ZF_FALSE;
    ++results.menu_commands;
    results.last_menu_item = (int32_t)wparam;
    if (wparam == EDGE_FAULT_ITEM) {
        *(volatile int *)fault_address = 1;
    }
    return ZF_FALSE;
}

/* Expects an open edit of at least five frames. */
ZF_EXPORT void ZF_API edge_run_edit_cases(FILTER *fp, ZF_EDIT edit)
{
    HOST_SERVICES *s = fp->services;
    uint8_t *flags = s->host_column(edit, HOST_COLUMN_FLAGS);
    FRAME_RECORD from;
    int32_t count = s->host_frame_count(edit);

    results.current_from_minus5 = s->host_set_current_frame(edit, -5);
    results.current_from_past_end = s->host_set_current_frame(edit, count + 10);

    flags[3] = 0xF5;
    flags[4] = 0x02;
    s->host_entry_get(edit, 4, &from);
    s->host_copy_picture(edit, 3, 4);
    results.flags_after_copy_picture = flags[3];
    {
        FRAME_RECORD to;
        s->host_entry_get(edit, 3, &to);
        results.video_ref_after_copy_picture = (int32_t)(to.video_ref == from.video_ref);
    }

    results.profile_name_96_is_null = s->host_profile_name(edit, 96) == NULL;
    results.profile_name_minus1_is_null = s->host_profile_name(edit, -1) == NULL;
    results.set_profile_96 = s->host_set_profile_name(edit, 96, "Night");
    results.set_profile_minus1 = s->host_set_profile_name(edit, -1, "Night");
    s->host_decode_ref(edit, 16777215u, &results.ref_file, &results.ref_frame);
    results.column_kind2_is_null = s->host_column(edit, 2) == NULL;
}

static FILTER edge_filter = {.flags = 0, .filter_name = EDGE_PLUGIN_NAME, .func_init = edge_init,
                             .func_WndProc = edge_wndproc};

ZF_EXPORT FILTER *ZF_API GetFilterTable(void) { return &edge_filter; }
