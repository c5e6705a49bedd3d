/*
 * Zenfir plug-in SDK: filter plug-ins (.zff).
 *
 * A filter library exports one of the table functions below.  The host copies
 * the first 140 bytes (35 words on a 32-bit build) of each FILTER it returns
 * and from then on works only on its own copy: the FILTER* passed to every
 * callback is that host copy, never the library's table.
 *
 * Conventions: ZF_BOOL results are ZF_TRUE (1) / ZF_FALSE (0).  Frame numbers
 * are 0-based edit frames.  Texts are NUL-terminated UTF-8.  An image is a
 * pointer to pixel (0, 0) of a frame buffer: YC48_PIXEL values in YC48 mode,
 * 2-byte YUY2 pixels in YUY2 mode, rows line_bytes apart, with at least 4
 * spare lines above and below and a few spare pixels either side that may be
 * read (their contents are undefined).
 *
 * All callbacks run on the host's main thread, one at a time; only a
 * MULTI_THREAD_FUNC runs on worker threads, while the main thread waits.
 */
#pragma once

#include "zenfir_bitmap.h"
#include "zenfir_types.h"
#include "zenfir_window.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The edit being worked on, as handed to callbacks; pass it back unchanged to
 * HOST_SERVICES.  Opaque to plug-ins. */
typedef void *ZF_EDIT;

/* A media file a filter opened for itself (HOST_SERVICES.host_media_open). */
typedef void *ZF_MEDIA_HANDLE;

typedef struct FILTER FILTER;
typedef struct FILTER_FRAME_INFO FILTER_FRAME_INFO;
typedef struct HOST_SERVICES HOST_SERVICES;

/* ------------------------------------------------------------------------ */
/* FILTER.flags.  "host" bits are maintained by the host in its copy; a
 * plug-in declares the others in its table. */
enum {
    FF_ACTIVE = 0x1,                /* host: the filter is switched on */
    FF_WINDOW_SHOWN = 0x2,          /* host: the setting window is visible */
    FF_ALWAYS_ON = 0x4,             /* always active; no ON/OFF box or menu check */
    FF_MENU_POPUP = 0x8,            /* menu-type filter: checks go into a popup of their own */
    FF_MENU_TOGGLES = 0x10,         /* menu-type filter, no window: each check is a toggling menu item */
    FF_MENU_RADIO = 0x20,           /* menu-type filter, no window: checks are mutually exclusive items */
    FF_MENU_SEPARATOR = 0x80,       /* a separator follows the filter's menu items */
    FF_MENU_SHARE = 0x100,          /* items go into the popup of the previous menu-type filter */
    FF_PLAIN_TITLE = 0x200,         /* the settings-menu text is the name alone */
    FF_EXTRA_DATA = 0x400,          /* extra_data is saved/restored; extra_defaults used on reset */
    FF_CHAIN_FIRST = 0x800,         /* default chain position first */
    FF_CHAIN_LAST = 0x1000,         /* default chain position last */
    FF_RESIZABLE = 0x2000,          /* resizable setting window; its size is remembered */
    FF_WINDOW_SIZE = 0x4000,        /* window_w / window_h give the window size */
    FF_DISPLAY = 0x8000,            /* display filter: runs on the finished image when previewing */
    FF_LIST_MEMBER = 0x10000,       /* host: not the first filter taken from its library's list */
    FF_OWN_PAINT = 0x20000,         /* the host does not paint the window background */
    FF_INFO_ONLY = 0x40000,         /* the information list shows info_text alone */
    FF_INFO_WITH_NAME = 0x80000,    /* the information list shows the name, a blank and info_text */
    FF_NO_WINDOW = 0x100000,        /* no setting window and no settings-menu entry */
    FF_AUDIO = 0x200000,            /* audio filter: runs in the audio chain */
    FF_CHECK_RADIO = 0x400000,      /* the window's check boxes are mutually exclusive */
    FF_HSCROLL = 0x800000,          /* the window gets a horizontal scroll bar */
    FF_VSCROLL = 0x1000000,         /* the window gets a vertical scroll bar */
    FF_BUILTIN = 0x2000000,         /* built-in: name/label values 1..255 are string-table ids */
    FF_DEINTERLACE_MODE = 0x4000000, /* the filter is a deinterlace mode, not a chain member */
    FF_OWN_INPUT = 0x8000000,       /* fetches its input itself through the frame-cache services */
    FF_IMPORT = 0x10000000,         /* an import-menu entry sends FM_IMPORT */
    FF_EXPORT = 0x20000000,         /* an export-menu entry sends FM_EXPORT */
    FF_MAIN_EVENTS = 0x40000000     /* receives the main-window events FM_MAIN_* */
};

/* The flags value of a filter whose func_init failed (it is never called again). */
#define FILTER_INVALID_FLAGS 0x3FFFFBF8u
/* The name such a filter is shown under. */
#define FILTER_INVALID_NAME "_invalid_filter"

/* Bits of FILTER.window_w / window_h when FF_WINDOW_SIZE is set; bits 0..27
 * hold the size in pixels. */
enum {
    FILTER_WINDOW_SIZE_MASK = 0x0FFFFFFF,   /* the size in pixels */
    FILTER_WINDOW_SIZE_CLIENT = 0x10000000, /* the value is a client-area size, not the outer size */
    FILTER_WINDOW_SIZE_ADD = 0x20000000     /* the value is added to the default size */
};

/* Status argument of func_update. */
enum {
    UPDATE_ALL = 0,           /* unspecified or everything (configuration loaded, reset) */
    UPDATE_TRACK = 0x10000,   /* + track index: that track changed */
    UPDATE_CHECK = 0x20000    /* + check index: that check changed */
};

/* FILTER_FRAME_INFO.flags. */
enum {
    FI_TOP_FIELD_FIRST = 0x10000, /* the field-order setting is top field first */
    FI_FIELDS_REVERSED = 0x20000  /* this frame's deinterlace setting is "reversed" */
};

/* Window messages (ZF_WM_*) a filter's func_WndProc receives, with their
 * customary numbers.  Only the numbers are shared; there is no window system
 * behind them for plug-ins to call. */
enum {
    ZF_WM_MOVE = 0x0003,
    ZF_WM_SIZE = 0x0005,
    ZF_WM_PAINT = 0x000F,
    ZF_WM_CLOSE = 0x0010,
    ZF_WM_SHOWWINDOW = 0x0018,
    ZF_WM_CONTEXTMENU = 0x007B,
    ZF_WM_KEYDOWN = 0x0100,
    ZF_WM_KEYUP = 0x0101,
    ZF_WM_COMMAND = 0x0111, /* wParam low 16 bits: command id, high 16 bits: notification */
    ZF_WM_TIMER = 0x0113,
    ZF_WM_HSCROLL = 0x0114,
    ZF_WM_VSCROLL = 0x0115,
    ZF_WM_CTLCOLOREDIT = 0x0133,
    ZF_WM_MOUSEMOVE = 0x0200,
    ZF_WM_LBUTTONDOWN = 0x0201,
    ZF_WM_LBUTTONUP = 0x0202,
    ZF_WM_LBUTTONDBLCLK = 0x0203,
    ZF_WM_RBUTTONDOWN = 0x0204,
    ZF_WM_RBUTTONUP = 0x0205,
    ZF_WM_MOUSEWHEEL = 0x020A,
    ZF_WM_DROPFILES = 0x0233,
    ZF_WM_USER = 0x0400     /* first number free for private messages */
};

/* Host notifications to func_WndProc (wParam and lParam 0 unless stated). */
enum {
    FM_FRAME_SHOWN = 1124,     /* posted after a frame was rendered and shown */
    FM_FILE_OPENED = 1125,     /* a file was opened as a new edit */
    FM_FILE_CLOSED = 1126,     /* the edit is about to be closed */
    FM_INIT_DONE = 1127,       /* once, after all filters were initialised */
    FM_EXIT = 1128,            /* at shutdown, before any func_exit */
    FM_SAVE_STARTED = 1129,    /* after the func_save_start calls */
    FM_SAVE_ENDING = 1130,     /* before the func_save_end calls */
    FM_IMPORT = 1131,          /* this filter's import-menu entry was chosen */
    FM_EXPORT = 1132,          /* this filter's export-menu entry was chosen */
    FM_ACTIVE_CHANGED = 1133,  /* posted after this filter's FF_ACTIVE changed */
    FM_WINDOW_TOGGLED = 1134,  /* this filter's window was shown or hidden */
    FM_UPDATED = 1135,         /* posted after func_update; wParam = the same status */
    FM_EDIT_CHANGED = 1136,    /* after a file was opened and after the edit was closed */
    FM_MENU_COMMAND = 1137,    /* a menu item added by host_menu_add; wParam = its item id */
    FM_EDIT_ALTERED = 1138,    /* a file was appended or the edit's rate changed */
    /* Main-window events, FF_MAIN_EVENTS filters only.  Mouse positions in
     * lParam are image pixels of the shown frame (x low 16 bits, y high 16
     * bits) while an edit is open, else 0.  TRUE re-renders the frame. */
    FM_MAIN_LBUTTON_DOWN = 1144,
    FM_MAIN_LBUTTON_UP = 1145,
    FM_MAIN_MOUSE_MOVE = 1146,
    FM_MAIN_KEY_DOWN = 1147,   /* wParam = key code; TRUE suppresses the host's shortcut */
    FM_MAIN_KEY_UP = 1148,
    FM_MAIN_MOVE_SIZE = 1149,  /* lParam = the main window */
    FM_MAIN_LBUTTON_DBLCLK = 1150,
    FM_MAIN_RBUTTON_DOWN = 1151,
    FM_MAIN_RBUTTON_UP = 1152,
    FM_MAIN_WHEEL = 1153,
    FM_MAIN_CONTEXT_MENU = 1154 /* first filter returning TRUE takes it; else the host's menu shows */
};

/* Signed x and y of a main-window mouse position in lParam. */
#define ZF_LPARAM_X(lp) ((int32_t)(int16_t)((uintptr_t)(lp) & 0xFFFFu))
#define ZF_LPARAM_Y(lp) ((int32_t)(int16_t)(((uintptr_t)(lp) >> 16) & 0xFFFFu))

/* WM_COMMAND id the filter window sends when the push button of check j
 * (a check whose default is negative) is pressed: FILTER_CMD_BUTTON + j. */
enum { FILTER_CMD_BUTTON = 12004 };

/* ------------------------------------------------------------------------ */
/* Callbacks.  fp is the host copy of the filter's record. */

/* Process one frame (video) or one frame's audio (FF_AUDIO).  Result ignored. */
typedef ZF_BOOL(ZF_API *FILTER_PROC_FUNC)(FILTER *fp, FILTER_FRAME_INFO *fpip);
/* Once at start-up after all windows exist; ZF_FALSE makes the filter invalid. */
typedef ZF_BOOL(ZF_API *FILTER_INIT_FUNC)(FILTER *fp);
/* Once at shutdown.  Result ignored. */
typedef ZF_BOOL(ZF_API *FILTER_EXIT_FUNC)(FILTER *fp);
/* The host changed a setting; status is UPDATE_ALL, UPDATE_TRACK + i or UPDATE_CHECK + j. */
typedef ZF_BOOL(ZF_API *FILTER_UPDATE_FUNC)(FILTER *fp, int32_t status);
/* Messages of the filter's window, FM_* notifications and main-window events.
 * ZF_TRUE: the image changed; the host drops this filter's and later filters'
 * cached results and renders the current frame again. */
typedef ZF_BOOL(ZF_API *FILTER_WNDPROC_FUNC)(ZF_HWND window, uint32_t message, ZF_WPARAM wparam,
                                             ZF_LPARAM lparam, ZF_EDIT edit, FILTER *fp);
/* An output of frames first..last (the selection) is about to start.  Result ignored. */
typedef ZF_BOOL(ZF_API *FILTER_SAVE_START_FUNC)(FILTER *fp, int32_t first_frame, int32_t last_frame,
                                                ZF_EDIT edit);
/* The output has ended.  Result ignored. */
typedef ZF_BOOL(ZF_API *FILTER_SAVE_END_FUNC)(FILTER *fp, ZF_EDIT edit);
/* Deinterlace modes only, during frame-rate reduction: ZF_TRUE keeps the
 * frame.  output_number counts written frames; target_rate is 24, 20, 15, 12
 * or 10; edit_flags and interlace are the frame's FRAME_* byte and
 * deinterlace byte. */
typedef ZF_BOOL(ZF_API *FILTER_IS_SAVEFRAME_FUNC)(FILTER *fp, ZF_EDIT edit, int32_t output_number,
                                                  int32_t frame, int32_t target_rate,
                                                  int32_t edit_flags, int32_t interlace);
/* The filter's block stored in a project file, handed back at load.  Result ignored. */
typedef ZF_BOOL(ZF_API *FILTER_PROJECT_LOAD_FUNC)(FILTER *fp, ZF_EDIT edit, void *data, int32_t size);
/* First called with data == NULL: store the block size in *size.  Then
 * called with a buffer of at least that size (never less than 1 MiB) to fill.
 * ZF_TRUE both times stores the block. */
typedef ZF_BOOL(ZF_API *FILTER_PROJECT_SAVE_FUNC)(FILTER *fp, ZF_EDIT edit, void *data, int32_t *size);
/* May rewrite the main window title (title holds the host's title; capacity
 * bytes, 1024).  Result ignored. */
typedef ZF_BOOL(ZF_API *FILTER_MODIFY_TITLE_FUNC)(FILTER *fp, ZF_EDIT edit, int32_t frame, char *title,
                                                  int32_t capacity);

/* ------------------------------------------------------------------------ */
/* The filter table.  Fields marked "host" are filled by the host in its copy;
 * leave them zero in the table.  32-bit offsets in brackets. */
struct FILTER {
    uint32_t flags;                   /* [0x00] FF_* behaviour flags */
    int32_t window_w;                 /* [0x04] window width with FF_WINDOW_SIZE (FILTER_WINDOW_SIZE_*); host copy: window x */
    int32_t window_h;                 /* [0x08] window height with FF_WINDOW_SIZE; host copy: window y */
    const char *filter_name;          /* [0x0C] the filter's name (its settings key and project block name) */
    int32_t track_count;              /* [0x10] number of tracks (sliders), 0..32 */
    const char *const *track_names;   /* [0x14] one label per track */
    const int32_t *track_defaults;    /* [0x18] default value per track */
    const int32_t *track_mins;        /* [0x1C] minimum per track; NULL = 0 for all */
    const int32_t *track_maxs;        /* [0x20] maximum per track; NULL = 256 for all */
    int32_t check_count;              /* [0x24] number of checks, 0..32 */
    const char *const *check_names;   /* [0x28] one label per check */
    const int32_t *check_defaults;    /* [0x2C] 0/1 for a check box; negative = push button (value never stored) */
    FILTER_PROC_FUNC func_proc;       /* [0x30] process a frame; NULL = none */
    FILTER_INIT_FUNC func_init;       /* [0x34] start-up; NULL = none */
    FILTER_EXIT_FUNC func_exit;       /* [0x38] shutdown; NULL = none */
    FILTER_UPDATE_FUNC func_update;   /* [0x3C] a setting changed; NULL = none */
    FILTER_WNDPROC_FUNC func_WndProc; /* [0x40] window messages and notifications; NULL = none */
    int32_t *track_values;            /* [0x44] host: current track values (track_count entries) */
    int32_t *check_values;            /* [0x48] host: current check values (check_count entries) */
    void *extra_data;                 /* [0x4C] filter-owned settings block, saved with FF_EXTRA_DATA */
    int32_t extra_size;               /* [0x50] size of extra_data in bytes */
    const char *info_text;            /* [0x54] text for the plug-in information list */
    FILTER_SAVE_START_FUNC func_save_start;     /* [0x58] output starts; NULL = none */
    FILTER_SAVE_END_FUNC func_save_end;         /* [0x5C] output ended; NULL = none */
    HOST_SERVICES *services;                    /* [0x60] host: the host service table */
    ZF_HWND window;                             /* [0x64] host: the setting window, NULL if none */
    ZF_HINSTANCE module;                        /* [0x68] host: the library the filter came from; NULL built-in */
    const void *extra_defaults;                 /* [0x6C] default contents of extra_data, may be NULL */
    FILTER_IS_SAVEFRAME_FUNC func_is_saveframe; /* [0x70] keep/drop during rate reduction; NULL = none */
    FILTER_PROJECT_LOAD_FUNC func_project_load; /* [0x74] project block load; NULL = none */
    FILTER_PROJECT_SAVE_FUNC func_project_save; /* [0x78] project block save; NULL = none */
    FILTER_MODIFY_TITLE_FUNC func_modify_title; /* [0x7C] main title edit; NULL = none */
    void *folder;                               /* [0x80] host: sub-folder the plug-in came from; must be NULL */
    uint32_t reserved[2];                       /* [0x84] copied, not used; zero */
};

/* Size of the part of FILTER the host copies from a plug-in's table. */
#define FILTER_TABLE_SIZE sizeof(FILTER)

/* Most tracks and checks a filter may declare. */
enum { FILTER_MAX_TRACKS = 32, FILTER_MAX_CHECKS = 32 };

/* The host's copy of a filter: the FILTER table followed by the host's own
 * fields.  The FILTER* passed to callbacks points at this record.  Plug-ins
 * should use only the FILTER part; the rest is listed for completeness.
 * For menu-type filters (FF_MENU_TOGGLES / FF_MENU_RADIO) track_store[0] is
 * the selected item (radio), [1] and [2] the first and last menu command id. */
typedef struct FILTER_HOST_COPY {
    FILTER table;                                 /* [0x000] the copied table */
    int32_t menu_index;                           /* [0x08C] index used for the filter's menu command ids */
    ZF_HWND main_window;                          /* [0x090] the main window */
    ZF_HWND enable_box;                           /* [0x094] the ON/OFF box of the setting window */
    ZF_HWND track_bars[FILTER_MAX_TRACKS];        /* [0x098] one slider per track */
    ZF_HWND track_edits[FILTER_MAX_TRACKS];       /* [0x118] one number field per track */
    ZF_HWND left_buttons[FILTER_MAX_TRACKS];      /* [0x198] decrement buttons */
    ZF_HWND right_buttons[FILTER_MAX_TRACKS];     /* [0x218] increment buttons */
    ZF_HWND track_labels[FILTER_MAX_TRACKS];      /* [0x298] track labels */
    ZF_HWND check_boxes[FILTER_MAX_CHECKS];       /* [0x318] check boxes or push buttons */
    int32_t track_store[FILTER_MAX_TRACKS];       /* [0x398] current track values */
    int32_t check_store[FILTER_MAX_CHECKS];       /* [0x418] current check values */
    ZF_HMENU main_menu;                           /* [0x498] menu the filter's entries live in */
    int32_t chain_position;                       /* [0x49C] 0..127 order in the chain; -1 not in it */
    ZF_HINSTANCE instance;                        /* [0x4A0] program instance */
    void *cache_image;                            /* [0x4A4] private image buffer for cache fills */
    void *cache_work;                             /* [0x4A8] private work buffer for cache fills */
    void *cache_block;                            /* [0x4AC] frame cache memory */
    int32_t cache_width;                          /* [0x4B0] frame cache entry width in pixels */
    int32_t cache_height;                         /* [0x4B4] frame cache entry height in lines */
    int32_t cache_count;                          /* [0x4B8] frame cache entries */
    int32_t cache_flags;                          /* [0x4BC] HOST_CACHE_* */
    int32_t pixel_size;                           /* [0x4C0] 6 in YC48 mode, 2 in YUY2 mode */
} FILTER_HOST_COPY;

/* ------------------------------------------------------------------------ */
/* The frame handed to func_proc.  The host zeroes it before filling it.
 * Double buffering: read image; write the result in place, or into
 * work_image and then swap the two pointers so that image names the result.
 * A filter that changes the size writes the new width and height. */
struct FILTER_FRAME_INFO {
    uint32_t flags;          /* [0x00] FI_* */
    YC48_PIXEL *image;       /* [0x04] current image; must name the result on return */
    YC48_PIXEL *work_image;  /* [0x08] second buffer of the same geometry for the filter's use */
    int32_t width;           /* [0x0C] image width in pixels */
    int32_t height;          /* [0x10] image height in lines */
    int32_t buffer_width;    /* [0x14] pixels per buffer line (maximum width + 8) */
    int32_t buffer_height;   /* [0x18] maximum image height */
    int32_t frame_index;     /* [0x1C] edit frame number, 0..frame_total-1 */
    int32_t frame_total;     /* [0x20] frames in the edit */
    int32_t source_width;    /* [0x24] width before filtering */
    int32_t source_height;   /* [0x28] height before filtering */
    int16_t *audio_data;     /* [0x2C] audio filters: interleaved signed 16-bit samples */
    int32_t audio_count;     /* [0x30] audio filters: samples per channel */
    int32_t audio_channels;  /* [0x34] audio filters: channel count */
    YC48_PIXEL *spare_image; /* [0x38] display filters: work_image after the chain; else NULL */
    ZF_EDIT edit;            /* [0x3C] the edit, for HOST_SERVICES */
    int32_t pixel_size;      /* [0x40] bytes per pixel: 6 (YC48) or 2 (YUY2) */
    int32_t line_bytes;      /* [0x44] bytes from one buffer line to the next */
    uint32_t reserved[8];    /* [0x48] zero */
};

/* Byte offset of pixel (0, 0) from the start of a frame-buffer allocation. */
#define ZF_IMAGE_ORIGIN_OFFSET(line_bytes, pixel_size) (4 * (line_bytes) + 4 * (pixel_size) + 8)

/* ------------------------------------------------------------------------ */
/* Records exchanged with HOST_SERVICES. */

/* One frame of the edit (host_entry_get / host_entry_set). */
typedef struct FRAME_RECORD {
    uint32_t video_ref;        /* [0] frame reference of the picture (file index << 24 + source frame) */
    uint32_t audio_ref;        /* [4] frame reference of the audio */
    int32_t deinterlace;       /* [8] 0..5, DEINTERLACE_* */
    int32_t cycle_index;       /* [12] position in the five-frame cycle, 0..4 */
    int32_t profile_index;     /* [16] profile, 0..95 */
    int32_t compression_index; /* [20] compression settings, 0..63 */
    int32_t flags;             /* [24] FRAME_* (low four bits only) */
} FRAME_RECORD;

/* Per-frame flags (FRAME_RECORD.flags, host_column(HOST_COLUMN_FLAGS)). */
enum {
    FRAME_KEYFRAME = 0x01,       /* force a keyframe here when compressing */
    FRAME_MARK = 0x02,           /* marked frame */
    FRAME_DECIMATE_FIRST = 0x04, /* drop first when the frame rate is reduced */
    FRAME_COPY = 0x08,           /* output repeats the previous frame here */
    FRAME_EDIT_BITS = 0x0F       /* bits that are edit data; the others are host cache */
};

/* Per-frame deinterlace byte (FRAME_RECORD.deinterlace, host_column(HOST_COLUMN_DEINTERLACE)). */
enum {
    DEINTERLACE_STANDARD = 0, /* the global mode */
    DEINTERLACE_REVERSED = 1,
    DEINTERLACE_ODD = 2,
    DEINTERLACE_EVEN = 3,
    DEINTERLACE_DOUBLED = 4,
    DEINTERLACE_AUTO = 5
};

/* Decoding a frame reference: file index and source frame, with the bias
 * that lets slightly negative frame numbers survive arithmetic. */
#define ZF_FRAME_REF_FILE(ref) ((int32_t)(((uint32_t)(ref) + 256u) >> 24))
#define ZF_FRAME_REF_FRAME(ref) ((int32_t)(((uint32_t)(ref) + 256u) & 0xFFFFFFu) - 256)

/* MEDIA_INFO.media_flags. */
enum {
    MEDIA_INFO_VIDEO = 0x1, /* video values are valid */
    MEDIA_INFO_AUDIO = 0x2  /* audio values are valid */
};

/* Description of the edit, a source file or an opened media file. */
typedef struct MEDIA_INFO {
    uint32_t media_flags;  /* [0] MEDIA_INFO_*; 0 = nothing */
    const char *file_name; /* [4] the file's path (NULL for host_media_open) */
    int32_t width;         /* [8] frame width in pixels */
    int32_t height;        /* [12] frame height in lines */
    int32_t rate;          /* [16] frame-rate numerator */
    int32_t scale;         /* [20] frame-rate denominator */
    int32_t sample_rate;   /* [24] audio samples per second */
    int32_t channels;      /* [28] audio channels */
    int32_t frame_count;   /* [32] frames */
    uint32_t codec;        /* [36] four-character code of the video as decoded */
    int32_t bit_count;     /* [40] bits per pixel of the video as decoded */
    int32_t sample_count;  /* [44] audio sample frames (host_media_open only) */
} MEDIA_INFO;

/* HOST_SYSTEM_INFO.info_flags. */
enum {
    SYSTEM_INFO_EDIT_OPEN = 0x1, /* an edit is open (only when an edit was given) */
    SYSTEM_INFO_NO_UI = 0x2,     /* the program runs without user interface (frame server) */
    SYSTEM_INFO_SSE = 0x4,       /* SSE routines in use */
    SYSTEM_INFO_SSE2 = 0x8       /* SSE2 routines in use */
};

/* The program's limits and state (host_system_info). */
typedef struct HOST_SYSTEM_INFO {
    uint32_t info_flags;      /* [0] SYSTEM_INFO_* */
    const char *version;      /* [4] version text */
    int32_t filter_count;     /* [8] number of registered filters */
    int32_t min_width;        /* [12] smallest frame width, 32 */
    int32_t min_height;       /* [16] smallest frame height, 32 */
    int32_t max_width;        /* [20] largest frame width */
    int32_t max_height;       /* [24] largest frame height */
    int32_t max_frames;       /* [28] largest frame count of an edit */
    const char *edit_path;    /* [32] the edit's file, or NULL without an edit */
    const char *project_file; /* [36] the edit's project file, or NULL */
    const char *output_file;  /* [40] the edit's output file, or NULL */
    int32_t buffer_width;     /* [44] pixels per frame-buffer line (maximum width + 8) */
    int32_t buffer_height;    /* [48] largest frame height (no margin added) */
    int32_t pixel_bytes;      /* [52] 6 (YC48) or 2 (YUY2 mode) */
    int32_t line_bytes;       /* [56] buffer_width * pixel_bytes */
    ZF_HFONT ui_font;         /* [60] the program's user-interface font */
    int32_t build_number;     /* [64] build number */
} HOST_SYSTEM_INFO;

/* Argument values of the services. */
enum {
    HOST_COLUMN_FLAGS = 0,       /* host_column: the FRAME_* byte column */
    HOST_COLUMN_DEINTERLACE = 1, /* host_column: the deinterlace byte column */

    HOST_CACHE_WITH_MARGIN = 0x1, /* host_cache_size: entries laid out like frame buffers with margins */

    HOST_MEDIA_FILTER_VIDEO = 0, /* host_media_filter: the readers' video file list */
    HOST_MEDIA_FILTER_AUDIO = 1, /* host_media_filter: the readers' audio file list */

    HOST_MENU_SHIFT = 0x1, /* host_menu_add modifiers */
    HOST_MENU_CTRL = 0x2,
    HOST_MENU_ALT = 0x4,

    HOST_LOAD_APPEND = 0x2,               /* host_load: add the file's frames to the edit */
    HOST_LOAD_AUDIO = 0x10,               /* host_load: take the edit's audio from the file */
    HOST_LOAD_INTO_SELECTION = 0x100,     /* host_load: append over the selection */
    HOST_LOAD_PROJECT = 0x200,            /* host_load: the file is a project */
    HOST_LOAD_DIALOG = 0x10000,           /* host_load: show the file dialog even with a name */
    HOST_LOAD_PROJECT_MARK_1 = 0x10000000, /* host_load: passed through to project loading */
    HOST_LOAD_PROJECT_MARK_2 = 0x20000000  /* host_load: passed through to project loading */
};

/* Open flags of host_media_open. */
enum {
    MEDIA_OPEN_DOUBLE_RATE = 0x1,       /* every frame is presented twice */
    MEDIA_OPEN_COMPRESSED = 0x4,        /* compressed access only: no decoder, no frame buffer */
    MEDIA_OPEN_KEEP_AUDIO = 0x8,        /* keep the source audio format (no 16-bit PCM conversion) */
    MEDIA_OPEN_NO_AUDIO = 0x10,         /* ignore the audio stream */
    MEDIA_OPEN_NO_VIDEO = 0x20,         /* ignore the video stream */
    MEDIA_OPEN_SEQUENCE = 0x40,         /* open with the numbered-sequence reader */
    MEDIA_OPEN_FIT_RATE = 0x80,         /* fit the video rate to the audio length */
    MEDIA_OPEN_FIT_RATE_IF_OFF = 0x100, /* fit only if the durations differ by more than 0.1 s */
    MEDIA_OPEN_ONLY_YUY2 = 0x10000,     /* deliver YUY2 only */
    MEDIA_OPEN_ONLY_RGB24 = 0x20000,    /* deliver 24-bit RGB only */
    MEDIA_OPEN_ONLY_RGB32 = 0x40000     /* deliver 32-bit RGB only */
};

/* Output flags of host_output. */
enum {
    SAVE_BATCH_ADD = 0x1,  /* register the job in the batch list instead of writing */
    SAVE_SILENT = 0x2,     /* no dialog and no message boxes */
    SAVE_WAV = 0x4,        /* write a WAV file */
    SAVE_AUDIO_WAV = 0x8,  /* write the audio as a PCM WAV without dialog */
    SAVE_PLUGIN = 0x10     /* write through an output plug-in */
};

/* ------------------------------------------------------------------------ */
/* The host service table (74 entry points, fixed slot order; slot * 4 is the
 * byte offset on a 32-bit build).  Frame numbers and sizes are not checked
 * unless stated: keep n within 0..frame_count-1 and sizes within the
 * maximum image size.  Images returned point into host buffers that the next
 * call of the same kind may overwrite.  In YUY2 mode every YC48 image is YUY2. */
struct HOST_SERVICES {
    /* 0: image of frame n+offset (clamped) after deinterlacing, before any filter */
    YC48_PIXEL *(ZF_API *host_image_at_offset)(ZF_EDIT edit, int32_t n, int32_t offset);
    /* 1: the same for frame n */
    YC48_PIXEL *(ZF_API *host_image_before_filters)(ZF_EDIT edit, int32_t n);
    /* 2: source frame of n as a bottom-up 24-bit RGB image, valid until the next call */
    void *(ZF_API *host_source_rgb)(ZF_EDIT edit, int32_t n);
    /* 3: audio of frame n in the edit's 16-bit PCM, no audio filters; sample frames (buffer NULL: count only) */
    int32_t(ZF_API *host_audio_raw)(ZF_EDIT edit, int32_t n, int16_t *buffer);
    /* 4: whether fp is switched on */
    ZF_BOOL(ZF_API *host_filter_active)(FILTER *fp);
    /* 5: whether an output is running */
    ZF_BOOL(ZF_API *host_output_running)(ZF_EDIT edit);
    /* 6: the current frame */
    int32_t(ZF_API *host_current_frame)(ZF_EDIT edit);
    /* 7: the number of frames */
    int32_t(ZF_API *host_frame_count)(ZF_EDIT edit);
    /* 8: the edit's frame size */
    ZF_BOOL(ZF_API *host_frame_size)(ZF_EDIT edit, int32_t *width, int32_t *height);
    /* 9: make n current (below 0: frame 0, past the end: the last frame); returns the new
     * current frame */
    int32_t(ZF_API *host_set_current_frame)(ZF_EDIT edit, int32_t n);
    /* 10: set the number of frames, kept within 0..the largest frame count; returns the
     * count set.  An undo record is discarded unless it is one of host_undo_mark that the
     * new frames leave intact */
    int32_t(ZF_API *host_set_frame_count)(ZF_EDIT edit, int32_t n);
    /* 11: copy every field of frame from to frame to; ZF_FALSE (nothing copied) unless both
     * lie in 0..frame_count-1 */
    ZF_BOOL(ZF_API *host_copy_entry)(ZF_EDIT edit, int32_t to, int32_t from);
    /* 12: copy the picture (video_ref and pasted image) of frame from to frame to; the flags of
     * frame to keep their FRAME_EDIT_BITS; ZF_FALSE unless both lie in 0..frame_count-1 */
    ZF_BOOL(ZF_API *host_copy_picture)(ZF_EDIT edit, int32_t to, int32_t from);
    /* 13: copy the audio_ref of frame from to frame to; ZF_FALSE unless both lie in
     * 0..frame_count-1 */
    ZF_BOOL(ZF_API *host_copy_sound)(ZF_EDIT edit, int32_t to, int32_t from);
    /* 14: put a 24-bit bottom-up RGB image (rows padded to 4 bytes) on the clipboard;
     * ZF_FALSE when the clipboard refuses it, for a size that is not positive, and when the
     * program runs without user interface */
    ZF_BOOL(ZF_API *host_clipboard_put)(ZF_HWND window, const void *pixels, int32_t width, int32_t height);
    /* 15: paste a clipboard image of the edit's size into the current frame as a new pasted
     * image (n does not choose the frame; no undo).  ZF_TRUE also when the clipboard holds no
     * such image; ZF_FALSE when all 255 image slots are in use, without an open edit, when
     * the current frame lies outside the edit, and without user interface */
    ZF_BOOL(ZF_API *host_clipboard_take)(ZF_HWND window, ZF_EDIT edit, int32_t n);
    /* 16: read frame n; ZF_FALSE unless n lies in 0..frame_count-1 */
    ZF_BOOL(ZF_API *host_entry_get)(ZF_EDIT edit, int32_t n, FRAME_RECORD *record);
    /* 17: write frame n (flags & FRAME_EDIT_BITS); ZF_FALSE (nothing written) unless n lies
     * in 0..frame_count-1 */
    ZF_BOOL(ZF_API *host_entry_set)(ZF_EDIT edit, int32_t n, const FRAME_RECORD *record);
    /* 18: whether output keeps frame n (counted from the selection start) when the rate is
     * reduced; ZF_FALSE for n outside the selection */
    ZF_BOOL(ZF_API *host_frame_written)(ZF_EDIT edit, int32_t n);
    /* 19: whether the source frame of n is a keyframe of its file */
    ZF_BOOL(ZF_API *host_source_keyframe)(ZF_EDIT edit, int32_t n);
    /* 20: whether frame n (counted from the selection start) cannot be stream-copied and
     * needs recompression; ZF_FALSE for n outside the selection */
    ZF_BOOL(ZF_API *host_needs_recompress)(ZF_EDIT edit, int32_t n);
    /* 21: set fp's window controls from its values */
    ZF_BOOL(ZF_API *host_filter_refresh)(FILTER *fp);
    /* 22: whether fp's window is shown */
    ZF_BOOL(ZF_API *host_filter_window_shown)(FILTER *fp);
    /* 23: describe the edit */
    ZF_BOOL(ZF_API *host_edit_info)(ZF_EDIT edit, MEDIA_INFO *info);
    /* 24: name of profile index (0..95), NULL for other indexes */
    const char *(ZF_API *host_profile_name)(ZF_EDIT edit, int32_t index);
    /* 25: the same as slot 4 */
    ZF_BOOL(ZF_API *host_filter_active_too)(FILTER *fp);
    /* 26: render frame n through the whole chain; pixels (may be NULL) gets 24-bit bottom-up RGB */
    ZF_BOOL(ZF_API *host_output_image)(ZF_EDIT edit, int32_t n, void *pixels, int32_t *width, int32_t *height);
    /* 27: like slot 3 with the audio offset and the audio filters applied */
    int32_t(ZF_API *host_audio_filtered)(ZF_EDIT edit, int32_t n, int16_t *buffer);
    /* 28: the selection */
    ZF_BOOL(ZF_API *host_selection)(ZF_EDIT edit, int32_t *start, int32_t *end);
    /* 29: set the selection; ZF_FALSE (nothing stored) unless start and end lie in
     * 0..frame_count-1 */
    ZF_BOOL(ZF_API *host_set_selection)(ZF_EDIT edit, int32_t start, int32_t end);
    /* 30: convert count 24-bit pixels (B, G, R) to the working format */
    ZF_BOOL(ZF_API *host_rgb_to_yc48)(YC48_PIXEL *out, const uint8_t *rgb, int32_t count);
    /* 31: convert count working-format pixels to 24-bit (B, G, R) */
    ZF_BOOL(ZF_API *host_yc48_to_rgb)(uint8_t *rgb, const YC48_PIXEL *in, int32_t count);
    /* 32: open-file dialog with a filter list ("name\0pattern\0...\0\0") and a proposed
     * name; name is a buffer of 260 bytes for the chosen path.  ZF_FALSE for Cancel, for a
     * path of 260 bytes or more (name untouched: a path is never cut), and without user
     * interface */
    ZF_BOOL(ZF_API *host_open_dialog)(char *name, const char *filter, const char *default_name);
    /* 33: save-file dialog, as slot 32; it asks before replacing a file unless the system
     * settings turn that off */
    ZF_BOOL(ZF_API *host_save_dialog)(char *name, const char *filter, const char *default_name);
    /* 34: integer from the settings file, section = the filter's key */
    int32_t(ZF_API *host_ini_get_int)(FILTER *fp, const char *key, int32_t default_value);
    /* 35: write an integer; returns value */
    int32_t(ZF_API *host_ini_set_int)(FILTER *fp, const char *key, int32_t value);
    /* 36: text from the settings file, at most 259 characters into buffer */
    ZF_BOOL(ZF_API *host_ini_get_text)(FILTER *fp, const char *key, char *buffer, const char *default_text);
    /* 37: write a text */
    ZF_BOOL(ZF_API *host_ini_set_text)(FILTER *fp, const char *key, const char *text);
    /* 38: as host_edit_info, for source file file_index (0..63); ZF_FALSE for another index
     * or an unused one; which parts are filled follows the edit's video and audio */
    ZF_BOOL(ZF_API *host_source_info)(ZF_EDIT edit, MEDIA_INFO *info, int32_t file_index);
    /* 39: decode a frame reference; either output may be NULL */
    ZF_BOOL(ZF_API *host_decode_ref)(ZF_EDIT edit, uint32_t ref, int32_t *file_index, int32_t *frame);
    /* 40: the program's limits; edit may be NULL */
    ZF_BOOL(ZF_API *host_system_info)(ZF_EDIT edit, HOST_SYSTEM_INFO *info);
    /* 41: the index-th registered filter, NULL for a negative index and beyond the end */
    FILTER *(ZF_API *host_filter_at)(int32_t index);
    /* 42: run the chain for frame n up to, not including, fp; fpip (may be NULL) is cleared and gets the size */
    YC48_PIXEL *(ZF_API *host_image_up_to)(FILTER *fp, ZF_EDIT edit, int32_t n, FILTER_FRAME_INFO *fpip);
    /* 43: audio of frame n through the audio filters before fp; sample frames */
    int32_t(ZF_API *host_audio_up_to)(FILTER *fp, ZF_EDIT edit, int32_t n, int16_t *buffer);
    /* 44: set fp's frame cache (HOST_CACHE_* flags); ZF_FALSE = refused, cache in use */
    ZF_BOOL(ZF_API *host_cache_size)(FILTER *fp, int32_t width, int32_t height, int32_t count, int32_t flags);
    /* 45: slot 50 without the size outputs */
    YC48_PIXEL *(ZF_API *host_cached_image)(FILTER *fp, ZF_EDIT edit, int32_t n);
    /* 46: source frame of n moved by offset frames in its file, scaled to the edit size */
    YC48_PIXEL *(ZF_API *host_source_image)(ZF_EDIT edit, int32_t n, int32_t offset);
    /* 47: the last render result as the display image in format (ZF_FORMAT_*) */
    void *(ZF_API *host_display_image)(ZF_EDIT edit, uint32_t format);
    /* 48: the source frame of n in format (ZF_FORMAT_*) into buffer */
    ZF_BOOL(ZF_API *host_source_in_format)(ZF_EDIT edit, int32_t n, void *buffer, uint32_t format);
    /* 49: slot 26 with the output format chosen */
    ZF_BOOL(ZF_API *host_output_image_in_format)(ZF_EDIT edit, int32_t n, void *buffer, int32_t *width,
                                                 int32_t *height, uint32_t format);
    /* 50: image of frame n as it arrives at fp, from fp's frame cache (stride cache_width * pixel size) */
    YC48_PIXEL *(ZF_API *host_cached_image_sized)(FILTER *fp, ZF_EDIT edit, int32_t n, int32_t *width,
                                                  int32_t *height);
    /* 51: run func on every worker thread, return when all are done */
    ZF_BOOL(ZF_API *exec_multi_thread_func)(MULTI_THREAD_FUNC func, void *param1, void *param2);
    /* 52: a new image with the frame-buffer geometry and margins; NULL when memory is short */
    YC48_PIXEL *(ZF_API *host_image_alloc)(void);
    /* 53: free an image from slot 52 */
    ZF_BOOL(ZF_API *host_image_free)(YC48_PIXEL *image);
    /* 54: read a BMP file into image (a frame-buffer image; NULL: size only); *width and
     * *height get its size. Uncompressed 1, 4, 8, 24 and 32 bits, bottom-up or top-down,
     * bfOffBits and biClrUsed honoured; ZF_FALSE for any other file, one larger than the
     * largest picture, one whose palette or pixels lie outside it, or a short file */
    ZF_BOOL(ZF_API *host_bmp_load)(YC48_PIXEL *image, const char *path, int32_t *width, int32_t *height);
    /* 55: resize the source rectangle (source NULL = image itself) into image at width x height */
    ZF_BOOL(ZF_API *host_image_resize)(YC48_PIXEL *image, int32_t width, int32_t height, YC48_PIXEL *source,
                                       int32_t x, int32_t y, int32_t source_width, int32_t source_height);
    /* 56: copy or blend (transparency 0..4096) a source rectangle to (x, y) */
    ZF_BOOL(ZF_API *host_image_blend)(YC48_PIXEL *image, int32_t x, int32_t y, YC48_PIXEL *source,
                                      int32_t sx, int32_t sy, int32_t width, int32_t height,
                                      int32_t transparency);
    /* 57: draw text (image NULL: measure only); font NULL = user-interface font */
    ZF_BOOL(ZF_API *host_text_draw)(YC48_PIXEL *image, int32_t x, int32_t y, const char *text, int32_t red,
                                    int32_t green, int32_t blue, int32_t transparency, ZF_HFONT font,
                                    int32_t *width, int32_t *height);
    /* 58: open a media file of the filter's own (MEDIA_OPEN_* flags); NULL on failure */
    ZF_MEDIA_HANDLE(ZF_API *host_media_open)(const char *path, MEDIA_INFO *info, int32_t flags);
    /* 59: close it */
    ZF_BOOL(ZF_API *host_media_close)(ZF_MEDIA_HANDLE handle);
    /* 60: decode a frame into image (YC48, the file's own size) */
    ZF_BOOL(ZF_API *host_media_video)(ZF_MEDIA_HANDLE handle, YC48_PIXEL *image, int32_t frame);
    /* 61: audio of a frame into buffer; bytes read */
    int32_t(ZF_API *host_media_audio)(ZF_MEDIA_HANDLE handle, void *buffer, int32_t frame);
    /* 62: the decoded frame as the reader delivers it */
    void *(ZF_API *host_media_frame)(ZF_MEDIA_HANDLE handle, int32_t frame);
    /* 63: file-dialog filter list of the readers (HOST_MEDIA_FILTER_*), NULL otherwise */
    const char *(ZF_API *host_media_filter)(int32_t kind);
    /* 64: read count sample frames from start; number read */
    int32_t(ZF_API *host_media_samples)(ZF_MEDIA_HANDLE handle, int32_t start, int32_t count, void *buffer);
    /* 65: deliver 16-bit PCM at that rate and channel count; new sample count, 0 on failure */
    int32_t(ZF_API *host_media_rate)(ZF_MEDIA_HANDLE handle, int32_t sample_rate, int32_t channels);
    /* 66: a per-frame byte column (HOST_COLUMN_*), NULL for other kinds */
    uint8_t *(ZF_API *host_column)(ZF_EDIT edit, int32_t kind);
    /* 67: record the whole frame table for undo, so that the changes that follow become one
     * step of the undo command; ZF_FALSE without an open edit */
    ZF_BOOL(ZF_API *host_undo_mark)(ZF_EDIT edit);
    /* 68: add a menu item to the host's edit menu, in a popup named after the filter (a
     * separator before the first plug-in item); choosing it posts FM_MENU_COMMAND with
     * item_id in wParam to window (to the filter itself when window is no window of the
     * program).  A key other than 0 becomes the item's default shortcut with modifiers
     * (HOST_MENU_*).  ZF_FALSE once 256 items exist (nothing is added) and without user
     * interface */
    ZF_BOOL(ZF_API *host_menu_add)(FILTER *fp, const char *text, ZF_HWND window, int32_t item_id, int32_t key,
                                   int32_t modifiers);
    /* 69: load a file as the program does (HOST_LOAD_* flags; path NULL: the file dialog);
     * ZF_FALSE while output runs */
    ZF_BOOL(ZF_API *host_load)(ZF_EDIT edit, const char *path, int32_t flags);
    /* 70: close the edit; ZF_FALSE while output runs */
    ZF_BOOL(ZF_API *host_close)(ZF_EDIT edit);
    /* 71: run an output (SAVE_* flags) to path (NULL: the edit's output name); plugin_name
     * (may be NULL) selects the output plug-in of exactly that name (ZF_FALSE when none has
     * it), whose dialog asks for its settings unless SAVE_SILENT; ZF_FALSE while output runs */
    ZF_BOOL(ZF_API *host_output)(ZF_EDIT edit, const char *path, int32_t flags, const char *plugin_name);
    /* 72: rename profile index (0..95; ZF_FALSE for others and for names that cannot be a
     * profile file); when the current frame uses it, the renamed profile becomes current */
    ZF_BOOL(ZF_API *host_set_profile_name)(ZF_EDIT edit, int32_t index, const char *name);
    /* 73: the calls that change and draw the filter's windows (zenfir_window.h); never
     * NULL.  Appended after the original 73 slots, which keep their places: a plug-in
     * built before it existed never reads it.  Without user interface every call of the
     * table answers ZF_FALSE. */
    const HOST_WINDOW_CALLS *(ZF_API *host_window_calls)(void);
};

/* Number of entry points in HOST_SERVICES. */
enum { HOST_SERVICES_SLOTS = 74 };

/* ------------------------------------------------------------------------ */
/* The playback window accepts two WM_COMMAND ids from outside, with the
 * argument in lParam. */
enum {
    PLAYBACK_CMD_ADD_HOOK = 900, /* lParam: a PLAYBACK_HOOK; up to 8, never removed */
    PLAYBACK_CMD_PLAY = 901      /* lParam: pointer to a PLAYBACK_SPAN */
};

/* Frames from..to to play. */
typedef struct PLAYBACK_SPAN {
    int32_t from; /* first frame */
    int32_t to;   /* end of the span */
} PLAYBACK_SPAN;

/* Codes passed to a playback hook. */
enum {
    PLAYBACK_HOOK_AFTER_FETCH = 0,  /* the picture was fetched, before drawing (| PLAYBACK_HOOK_PLAYING) */
    PLAYBACK_HOOK_BEFORE_FETCH = 1, /* before the picture is fetched (| PLAYBACK_HOOK_PLAYING) */
    PLAYBACK_HOOK_PLAYING = 2,      /* added while a playback runs */
    PLAYBACK_HOOK_STARTED = 4,      /* a playback starts; frame 0 */
    PLAYBACK_HOOK_ENDED = 8         /* a playback has ended; frame 0 */
};

/* Called on the main thread with the playback position and a PLAYBACK_HOOK_* code. */
typedef void(ZF_API *PLAYBACK_HOOK)(int32_t frame, int32_t code);

/* ------------------------------------------------------------------------ */
/* Exports of a filter library.  In YC48 mode the host looks up only
 * GetFilterTable, then GetFilterTableList; in YUY2 mode only the two YUY2
 * names.  A list is a NULL-terminated array of FILTER pointers. */
#define ZF_EXPORT_GET_FILTER_TABLE "GetFilterTable"
#define ZF_EXPORT_GET_FILTER_TABLE_LIST "GetFilterTableList"
#define ZF_EXPORT_GET_FILTER_TABLE_YUY2 "GetFilterTableYUY2"
#define ZF_EXPORT_GET_FILTER_TABLE_LIST_YUY2 "GetFilterTableListYUY2"

typedef FILTER *(ZF_API *GET_FILTER_TABLE_FUNC)(void);
typedef FILTER **(ZF_API *GET_FILTER_TABLE_LIST_FUNC)(void);
typedef FILTER *(ZF_API *GET_FILTER_TABLE_YUY2_FUNC)(void);
typedef FILTER **(ZF_API *GET_FILTER_TABLE_LIST_YUY2_FUNC)(void);

#ifdef __cplusplus
}
#endif
