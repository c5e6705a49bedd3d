/* What the edge-case filter plug-in saw through the host services: shared between the
 * plug-in (C, sdk/ alone) and the test that loads it. */
#ifndef ZENFIR_TEST_EDGE_PLUGIN_H
#define ZENFIR_TEST_EDGE_PLUGIN_H

#include "sdk/zenfir_filter.h"

#define EDGE_PLUGIN_NAME "Edges"
/* Item id of the menu item whose choice makes the plug-in fault. */
#define EDGE_FAULT_ITEM 999

typedef struct EDGE_RESULTS {
    /* func_init: 257 calls of host_menu_add */
    int32_t menu_accepted;       /* how many of the first 256 were accepted */
    int32_t menu_257th;          /* the 257th call's result */
    /* edge_run_edit_cases */
    int32_t current_from_minus5;
    int32_t current_from_past_end;
    int32_t flags_after_copy_picture; /* frame 3 (0xF5) after its picture came from frame 4 (0x02) */
    int32_t video_ref_after_copy_picture;
    int32_t profile_name_96_is_null;
    int32_t profile_name_minus1_is_null;
    int32_t set_profile_96;
    int32_t set_profile_minus1;
    int32_t ref_file;
    int32_t ref_frame;
    int32_t column_kind2_is_null;
    /* func_WndProc */
    int32_t menu_commands;       /* FM_MENU_COMMAND messages received */
    int32_t last_menu_item;      /* the last one's wParam */
} EDGE_RESULTS;

typedef EDGE_RESULTS *(ZF_API *EDGE_RESULTS_FUNC)(void);
typedef void(ZF_API *EDGE_RUN_FUNC)(FILTER *fp, ZF_EDIT edit);

#endif
