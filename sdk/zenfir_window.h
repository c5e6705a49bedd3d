/*
 * Zenfir plug-in SDK: window calls for filter plug-ins.
 *
 * A filter's setting window (FILTER.window) and the windows a filter is told
 * about are ZF_HWND handles of the host's windowing layer, not of any
 * operating-system window API, so a plug-in draws and changes them only
 * through this table:
 *
 *     const HOST_WINDOW_CALLS *w = fp->services->host_window_calls();
 *     w->window_set_title(fp->window, "Levels: 3 changes");
 *
 * A handle is a number the host hands out and never reuses during a run;
 * every call looks it up again, so a handle whose window or control is gone
 * makes the call fail (ZF_FALSE / NULL) instead of touching freed memory.
 *
 * Without a user interface (command-line runs, the frame server) the table
 * still exists and every call answers ZF_FALSE (NULL for handles).
 *
 * Conventions: texts are NUL-terminated UTF-8.  Coordinates are pixels of the
 * window's client area (the drawing area below a menu bar), x to the right,
 * y downwards.  Colours are 0x00RRGGBB.  All calls must be made on the main
 * thread (inside a callback), never from a MULTI_THREAD_FUNC.
 *
 * The table only grows: new entries are appended, and `size` tells how much
 * of it the running host fills.  A plug-in that uses an entry added later
 * checks ZF_WINDOW_CALLS_HAS(calls, entry) first.
 */
#pragma once

#include "zenfir_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* A menu a plug-in describes itself (window_attach_menu_entries): a flat
 * list in menu order, popups opened by MENU_ENTRY_POPUP and closed by
 * MENU_ENTRY_END, as a menu resource is written. */
enum {
    MENU_ENTRY_ITEM = 0,      /* a command: choosing it sends ZF_WM_COMMAND with wParam = id */
    MENU_ENTRY_SEPARATOR = 1, /* a line */
    MENU_ENTRY_POPUP = 2,     /* opens a popup titled `text`; the entries up to its END belong to it */
    MENU_ENTRY_END = 3        /* closes the innermost open popup */
};

/* MENU_ENTRY.state: the item's state when the menu is attached. */
enum {
    MENU_STATE_CHECKED = 0x1, /* check mark (a radio mark with MENU_STATE_RADIO) */
    MENU_STATE_GRAYED = 0x2,  /* disabled */
    MENU_STATE_RADIO = 0x4    /* shown as a radio item */
};

typedef struct MENU_ENTRY {
    int32_t kind;     /* MENU_ENTRY_* */
    int32_t id;       /* items: command id 1..65535; ignored for the other kinds */
    const char *text; /* items and popups: the text, shown literally ("&" is a character) */
    uint32_t state;   /* items: MENU_STATE_*; ignored for the other kinds */
} MENU_ENTRY;

/* Most entries window_attach_menu_entries takes, and the deepest popup nesting. */
enum { MENU_ENTRY_MAX = 1024, MENU_ENTRY_MAX_DEPTH = 8 };

/* What control_get_value / control_set_value exchange. */
enum {
    CONTROL_VALUE_INTEGER = 0, /* the control's text as a decimal integer (edit fields, labels, buttons) */
    CONTROL_VALUE_CHECK = 1,   /* check box or radio button: 1 checked, 0 not */
    CONTROL_VALUE_SLIDER = 2,  /* slider position; setting it clamps to the slider's range */
    CONTROL_VALUE_CHOICE = 3   /* combo or list box: index of the chosen entry, -1 = none */
};

/* Ids of the controls of a setting window the host builds from a FILTER
 * declaration (window_find_control): every slider shares one id, and so does
 * every check box; index i of the search is track or check i.  Push buttons
 * are FILTER_CMD_BUTTON + j (zenfir_filter.h). */
enum {
    SETTING_CTL_SLIDER = 12000,   /* slider of track i: index i */
    SETTING_CTL_CHECK = 12001,    /* check box: index = its position among the check boxes */
    SETTING_CTL_DECREMENT = 12002, /* decrement button of track i: index i */
    SETTING_CTL_INCREMENT = 12003, /* increment button of track i: index i */
    SETTING_CTL_NUMBER = 13100    /* + i: the number field of track i (index 0) */
};

/* ------------------------------------------------------------------------ */
/* The calls.  Every entry is present (never NULL) up to `size`; each returns
 * ZF_FALSE (or NULL) for a handle that names no living window or control,
 * for a NULL pointer argument and for every argument the entry calls
 * invalid.  Values set by these calls send no notification to the window's
 * procedure (a program-set value, not a user's change), with one exception
 * as on other desktops: a new text of an edit field is announced with the
 * field's change notification (ZF_WM_COMMAND, high word of wParam 0x0300),
 * so a procedure that reacts to typing checks whether the field has been
 * typed into. */
typedef struct HOST_WINDOW_CALLS {
    /* Bytes of this table the host fills (sizeof on the host's build). */
    uint32_t size;
    uint32_t reserved; /* zero */

    /* --- The window itself (a top-level window: a setting window or a window the host
     * made for the plug-in; a control handle fails). --- */

    /* Replaces the title. */
    ZF_BOOL(ZF_API *window_set_title)(ZF_HWND window, const char *title);
    /* Copies the title into buffer (capacity bytes, at least 1), cut at a character
     * boundary to fit, always NUL-terminated. */
    ZF_BOOL(ZF_API *window_get_title)(ZF_HWND window, char *buffer, int32_t capacity);
    /* Size of the client area. */
    ZF_BOOL(ZF_API *window_get_client_size)(ZF_HWND window, int32_t *width, int32_t *height);
    /* Makes the client area width x height (1..16384 each) by resizing the window around
     * it; the window keeps its position.  A menu bar is outside the client area. */
    ZF_BOOL(ZF_API *window_set_client_size)(ZF_HWND window, int32_t width, int32_t height);
    /* Schedules a repaint: the window's procedure receives ZF_WM_PAINT soon.  With now
     * non-zero the paint happens before the call returns. */
    ZF_BOOL(ZF_API *window_redraw)(ZF_HWND window, ZF_BOOL now);
    /* Whether the window is shown. */
    ZF_BOOL(ZF_API *window_is_shown)(ZF_HWND window);

    /* --- Drawing on the client area.  The client area is a retained surface: what is
     * drawn stays until it is drawn over, inside or outside ZF_WM_PAINT, and is put on
     * the screen when the window next paints (window_redraw). --- */

    /* Copies a 24-bit image to the client area with its top-left pixel at (x, y), one
     * image pixel per screen pixel, clipped to the client area.  pixels holds rows of
     * width pixels, 3 bytes each in the order B, G, R, each row padded to a multiple of
     * 4 bytes ((3 * width + 3) & ~3 bytes apart), as a device-independent bitmap: with
     * height > 0 the last row of the picture comes first (bottom-up), with height < 0
     * the picture has -height rows, first row first (top-down).  ZF_FALSE for width < 1,
     * height 0, or a size beyond 16384. */
    ZF_BOOL(ZF_API *window_paint_image)(ZF_HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                                        const void *pixels);
    /* Fills a rectangle of the client area (clipped) with one colour 0x00RRGGBB.
     * ZF_FALSE for a width or height below 1. */
    ZF_BOOL(ZF_API *window_fill_rect)(ZF_HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                                      uint32_t rgb);

    /* --- Controls of a window (the setting window's sliders, number fields, check boxes
     * and buttons; their ids are the command ids the window's messages carry). --- */

    /* The index-th control (0 = the first, in creation order) with that id; several
     * controls may share an id (every slider of a setting window has the same).  NULL
     * when there is none. */
    ZF_HWND(ZF_API *window_find_control)(ZF_HWND window, int32_t id, int32_t index);
    /* The control's id, or -1 for a handle that is no control. */
    int32_t(ZF_API *control_id)(ZF_HWND control);
    /* Enables (non-zero) or greys the control. */
    ZF_BOOL(ZF_API *control_enable)(ZF_HWND control, ZF_BOOL enabled);
    /* Shows (non-zero) or hides the control. */
    ZF_BOOL(ZF_API *control_show)(ZF_HWND control, ZF_BOOL shown);
    /* Replaces the control's text (label, edit field, button, check box). */
    ZF_BOOL(ZF_API *control_set_text)(ZF_HWND control, const char *text);
    /* Copies the control's text into buffer as window_get_title does. */
    ZF_BOOL(ZF_API *control_get_text)(ZF_HWND control, char *buffer, int32_t capacity);
    /* Reads a value of kind CONTROL_VALUE_*.  ZF_FALSE when the control has no value of
     * that kind (CONTROL_VALUE_CHECK of a slider, an integer of a text that does not
     * begin with one). */
    ZF_BOOL(ZF_API *control_get_value)(ZF_HWND control, int32_t kind, int32_t *value);
    /* Sets a value of kind CONTROL_VALUE_*; ZF_FALSE when the control has none of that
     * kind, or for a choice outside -1 .. entries - 1. */
    ZF_BOOL(ZF_API *control_set_value)(ZF_HWND control, int32_t kind, int32_t value);

    /* --- The window's menu bar.  Choosing an item sends ZF_WM_COMMAND with wParam = the
     * item's id (posted: the menu has closed when it arrives).  Attaching a menu replaces
     * the window's previous one; the client area keeps its size. --- */

    /* Attaches the program's menu resource of that name, in the language in use (the
     * built-in filters' menus, such as "HIST").  ZF_FALSE for an unknown name. */
    ZF_BOOL(ZF_API *window_attach_menu)(ZF_HWND window, const char *menu_name);
    /* Attaches a menu the plug-in describes: count entries (1..MENU_ENTRY_MAX).  ZF_FALSE,
     * and nothing attached, for an unknown kind, an item id outside 1..65535, an END
     * without a popup, a popup left open, nesting beyond MENU_ENTRY_MAX_DEPTH or a NULL
     * text of an item or popup. */
    ZF_BOOL(ZF_API *window_attach_menu_entries)(ZF_HWND window, const MENU_ENTRY *entries, int32_t count);
    /* Sets or clears the check mark of the first item with that id. */
    ZF_BOOL(ZF_API *menu_check_item)(ZF_HWND window, int32_t id, ZF_BOOL checked);
    /* Puts the radio mark on item chosen and takes it from every other item with an id in
     * first..last of the same popup.  ZF_FALSE when chosen lies outside first..last or no
     * item has that id. */
    ZF_BOOL(ZF_API *menu_check_radio)(ZF_HWND window, int32_t first, int32_t last, int32_t chosen);
    /* Whether the first item with that id has a check or radio mark. */
    ZF_BOOL(ZF_API *menu_is_checked)(ZF_HWND window, int32_t id);
    /* Enables (non-zero) or greys the first item with that id. */
    ZF_BOOL(ZF_API *menu_enable_item)(ZF_HWND window, int32_t id, ZF_BOOL enabled);
} HOST_WINDOW_CALLS;

/* Whether the running host's table reaches entry `member` (for entries appended later). */
#define ZF_WINDOW_CALLS_HAS(calls, member)                                                          \
    ((calls) != NULL &&                                                                             \
     (calls)->size >= offsetof(HOST_WINDOW_CALLS, member) + sizeof((calls)->member))

/* Entry points in HOST_WINDOW_CALLS after the two header words. */
enum { HOST_WINDOW_CALLS_ENTRIES = 22 };

/* Number of MENU_ENTRY values in an array. */
#define MENU_ENTRY_COUNT(entries) ((int32_t)(sizeof(entries) / sizeof((entries)[0])))

#ifdef __cplusplus
}
#endif
