/*
 * Keeps one pointer to the window call table in use and resolves it each time the service is
 * asked. A null pointer stands for the windowless table, which is built on first request and whose
 * entries all report failure. Installing stores only the address, so a caller that kept an earlier
 * table pointer goes on using that table.
 */
#include "filter/host_window_calls.h"

#include "platform/program_instance.h"

namespace zenfir {

namespace {

struct InstalledWindowCalls {
  const HOST_WINDOW_CALLS* calls = nullptr;
};

InstalledWindowCalls& installed() { return ProgramInstance<InstalledWindowCalls>::get(); }

// R{} is zero for ZF_BOOL and null for ZF_HWND. Output arguments are not written: after a refused
// window_get_client_size the caller's two integers hold what they held before.
template <class R, class... A>
R ZF_API refuse(A...) {
  return R{};
}

// Failure is -1 here, where refuse would give 0, a value that could be read as an id.
int32_t ZF_API no_control_id(ZF_HWND) { return -1; }

HOST_WINDOW_CALLS make_windowless() {
  // Zeroed first, so an entry added to the struct stays a null pointer until it is assigned here.
  HOST_WINDOW_CALLS t{};
  t.size = sizeof(HOST_WINDOW_CALLS);
  t.window_set_title = refuse<ZF_BOOL, ZF_HWND, const char*>;
  t.window_get_title = refuse<ZF_BOOL, ZF_HWND, char*, int32_t>;
  t.window_get_client_size = refuse<ZF_BOOL, ZF_HWND, int32_t*, int32_t*>;
  t.window_set_client_size = refuse<ZF_BOOL, ZF_HWND, int32_t, int32_t>;
  t.window_redraw = refuse<ZF_BOOL, ZF_HWND, ZF_BOOL>;
  t.window_is_shown = refuse<ZF_BOOL, ZF_HWND>;
  t.window_paint_image = refuse<ZF_BOOL, ZF_HWND, int32_t, int32_t, int32_t, int32_t, const void*>;
  t.window_fill_rect = refuse<ZF_BOOL, ZF_HWND, int32_t, int32_t, int32_t, int32_t, uint32_t>;
  t.window_find_control = refuse<ZF_HWND, ZF_HWND, int32_t, int32_t>;
  t.control_id = no_control_id;
  t.control_enable = refuse<ZF_BOOL, ZF_HWND, ZF_BOOL>;
  t.control_show = refuse<ZF_BOOL, ZF_HWND, ZF_BOOL>;
  t.control_set_text = refuse<ZF_BOOL, ZF_HWND, const char*>;
  t.control_get_text = refuse<ZF_BOOL, ZF_HWND, char*, int32_t>;
  t.control_get_value = refuse<ZF_BOOL, ZF_HWND, int32_t, int32_t*>;
  t.control_set_value = refuse<ZF_BOOL, ZF_HWND, int32_t, int32_t>;
  t.window_attach_menu = refuse<ZF_BOOL, ZF_HWND, const char*>;
  t.window_attach_menu_entries = refuse<ZF_BOOL, ZF_HWND, const MENU_ENTRY*, int32_t>;
  t.menu_check_item = refuse<ZF_BOOL, ZF_HWND, int32_t, ZF_BOOL>;
  t.menu_check_radio = refuse<ZF_BOOL, ZF_HWND, int32_t, int32_t, int32_t>;
  t.menu_is_checked = refuse<ZF_BOOL, ZF_HWND, int32_t>;
  t.menu_enable_item = refuse<ZF_BOOL, ZF_HWND, int32_t, ZF_BOOL>;
  return t;
}

}  // namespace

const HOST_WINDOW_CALLS& windowless_window_calls() {
  static const HOST_WINDOW_CALLS table = make_windowless();
  return table;
}

void set_host_window_calls(const HOST_WINDOW_CALLS* calls) { installed().calls = calls; }

const HOST_WINDOW_CALLS* ZF_API host_window_calls_service() {
  const HOST_WINDOW_CALLS* calls = installed().calls;
  return calls ? calls : &windowless_window_calls();
}

// The old pointer is saved before the body overwrites it, and it may be null. Guards must end in
// reverse order: if A and then B are made and A ends first, B's end puts A's table back.
ScopedHostWindowCalls::ScopedHostWindowCalls(const HOST_WINDOW_CALLS& calls) : previous_(installed().calls) {
  set_host_window_calls(&calls);
}

ScopedHostWindowCalls::~ScopedHostWindowCalls() { set_host_window_calls(previous_); }

}  // namespace zenfir
