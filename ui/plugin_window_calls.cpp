/*
 * Implements the table of window, drawing, control and menu functions that plug-ins call with
 * opaque handles. A call resolves its handle to an object through window_of, control_of or
 * menu_of, checks its arguments and passes the work to the window layer. Failure shows in the
 * return value: ZF_FALSE, or a null handle or -1 where a handle or an id is returned. Menus from a
 * named resource and from an entry list meet in attach. The table is built once and holds no
 * per-window state.
 */
#include "ui/plugin_window_calls.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/image.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "resources/program_resources.h"
#include "ui/plugin_menu_entries.h"

namespace zenfir {

namespace {

// Largest width or height a plug-in may draw or ask for.
constexpr int32_t kMaxExtent = 16384;

// Plug-in handles are the window layer's own handles under another type, so no mapping has to be
// kept between the two.
gui::WindowHandle handle_of(ZF_HWND h) { return reinterpret_cast<gui::WindowHandle>(h); }
ZF_HWND hwnd_of(gui::WindowHandle h) { return reinterpret_cast<ZF_HWND>(h); }

// A window, not a control of one (find_window answers the owner for a control handle).
gui::Window* window_of(ZF_HWND h) {
  const gui::WindowHandle handle = handle_of(h);
  // The control test must come first: find_window would accept a control's handle and the call
  // would then act on the owner window.
  if (!handle || gui::find_control(handle)) return nullptr;
  gui::Window* window = gui::find_window(handle);
  // A window can still be found by its handle when it is no longer alive, so both are checked.
  return window && window->alive() ? window : nullptr;
}

gui::Control* control_of(ZF_HWND h) {
  const gui::WindowHandle handle = handle_of(h);
  return handle ? gui::find_control(handle) : nullptr;
}

ZF_BOOL truth(bool b) { return b ? ZF_TRUE : ZF_FALSE; }

// Copies as much of text as fits with its terminating NUL, never splitting a character.
ZF_BOOL copy_text(std::string_view text, char* buffer, int32_t capacity) {
  // Even an empty text needs one byte for the NUL. Capacity 1 therefore succeeds with an empty
  // string.
  if (!buffer || capacity < 1) return ZF_FALSE;
  // A shortened copy still returns ZF_TRUE. Example: "aé" is 3 bytes; with capacity 3, n starts at
  // 2, text[2] is a continuation byte, so n drops to 1 and just "a" is copied.
  std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(capacity) - 1);
  // Back off over continuation bytes so that the cut falls before a lead byte.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return ZF_TRUE;
}

// The leading decimal integer of a text (blanks before it allowed), as a typed number is read.
std::optional<int32_t> leading_integer(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // std::from_chars does not accept a leading plus sign, so it is taken off here.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int32_t value = 0;
  // Parsing stops at the first character that is not a digit, so "12px" gives 12. A text without a
  // number, or one beyond the int32_t range, sets error and yields nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{}) return std::nullopt;
  return value;
}

// Sliders are the one kind refused for text; the integer value calls rely on this test too, as
// they go through the control's text.
bool has_text(const gui::Control& c) { return c.kind() != gui::ControlKind::slider; }
bool has_check(const gui::Control& c) {
  return c.kind() == gui::ControlKind::check_box || c.kind() == gui::ControlKind::radio_button;
}
bool has_choice(const gui::Control& c) {
  return c.kind() == gui::ControlKind::combo_box || c.kind() == gui::ControlKind::list_box;
}

// --- the window ---

ZF_BOOL ZF_API set_title(ZF_HWND h, const char* title) {
  gui::Window* w = window_of(h);
  if (!w || !title) return ZF_FALSE;
  w->set_title(title);
  return ZF_TRUE;
}

ZF_BOOL ZF_API get_title(ZF_HWND h, char* buffer, int32_t capacity) {
  gui::Window* w = window_of(h);
  return w ? copy_text(w->title(), buffer, capacity) : ZF_FALSE;
}

ZF_BOOL ZF_API get_client_size(ZF_HWND h, int32_t* width, int32_t* height) {
  gui::Window* w = window_of(h);
  if (!w || !width || !height) return ZF_FALSE;
  const gui::Rect r = w->client_rect();
  *width = r.width();
  *height = r.height();
  return ZF_TRUE;
}

ZF_BOOL ZF_API set_client_size(ZF_HWND h, int32_t width, int32_t height) {
  gui::Window* w = window_of(h);
  // Sizes outside 1..kMaxExtent are refused, not clamped, and the window stays as it was.
  if (!w || width < 1 || height < 1 || width > kMaxExtent || height > kMaxExtent) return ZF_FALSE;
  w->set_client_size(width, height);
  return ZF_TRUE;
}

ZF_BOOL ZF_API redraw(ZF_HWND h, ZF_BOOL now) {
  gui::Window* w = window_of(h);
  if (!w) return ZF_FALSE;
  if (now)
    w->update_now();
  else
    w->invalidate();
  return ZF_TRUE;
}

ZF_BOOL ZF_API is_shown(ZF_HWND h) {
  gui::Window* w = window_of(h);
  // A handle that no longer names a window gives the same answer as a hidden window.
  return truth(w && w->visible());
}

// --- drawing ---

ZF_BOOL ZF_API paint_image(ZF_HWND h, int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels) {
  gui::Window* w = window_of(h);
  // A negative height marks a top-down picture. Its lower bound is checked before the sign is
  // turned, so -height cannot overflow.
  if (!w || !pixels || width < 1 || height == 0 || width > kMaxExtent || height > kMaxExtent ||
      height < -kMaxExtent)
    return ZF_FALSE;
  const int rows = height > 0 ? height : -height;
  // The caller's rows must be laid out with this stride, and the buffer must hold stride times
  // rows bytes.
  const int stride = gui::bgr24_stride(width);
  const auto* bytes = static_cast<const std::byte*>(pixels);
  // The window layer takes bottom-up rows; a top-down picture is turned over first.
  std::vector<std::byte> flipped;
  if (height < 0) {
    flipped.resize(static_cast<std::size_t>(stride) * rows);
    // Rows swap ends: with rows = 3, source row 0 lands in row 2, row 1 stays and row 2 lands in
    // row 0.
    for (int r = 0; r < rows; ++r)
      std::memcpy(flipped.data() + static_cast<std::size_t>(rows - 1 - r) * stride,
                  bytes + static_cast<std::size_t>(r) * stride, static_cast<std::size_t>(stride));
    bytes = flipped.data();
  }
  // The view only points at the pixels, so flipped has to live until draw_image returns; that is
  // why it is declared outside the if block.
  const gui::ImageView view{bytes, width, rows, stride, gui::PixelLayout::bgr24_bottom_up};
  // Source and target rectangles have equal sizes, so the picture is drawn unscaled with its top
  // left corner at x, y.
  w->draw_image(view, gui::Rect{0, 0, width, rows}, gui::Rect{x, y, x + width, y + rows});
  return ZF_TRUE;
}

ZF_BOOL ZF_API fill_rect(ZF_HWND h, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgb) {
  gui::Window* w = window_of(h);
  if (!w || width < 1 || height < 1) return ZF_FALSE;
  // The sums are made in 64 bits and then capped, as x = 2147483000 with width 1000 would overflow
  // an int32_t; here right becomes 2147483647.
  const int64_t right = std::min<int64_t>(int64_t{x} + width, INT32_MAX);
  const int64_t bottom = std::min<int64_t>(int64_t{y} + height, INT32_MAX);
  // The top byte of the colour is ignored.
  w->fill_rect(gui::Rect{x, y, static_cast<int>(right), static_cast<int>(bottom)}, rgb & 0xFFFFFF);
  return ZF_TRUE;
}

// --- controls ---

ZF_HWND ZF_API find_control(ZF_HWND h, int32_t id, int32_t index) {
  gui::Window* w = window_of(h);
  if (!w || index < 0) return nullptr;
  // Counts just the controls whose id matches, because seen++ runs after the id test. With ids 5,
  // 7, 5, asking for id 5 and index 1 gives the third control.
  int32_t seen = 0;
  for (gui::Control* c : w->controls())
    if (c->id() == id && seen++ == index) return hwnd_of(c->handle());
  return nullptr;
}

int32_t ZF_API control_id(ZF_HWND h) {
  gui::Control* c = control_of(h);
  // -1 stands for a handle that names no control.
  return c ? c->id() : -1;
}

ZF_BOOL ZF_API control_enable(ZF_HWND h, ZF_BOOL enabled) {
  gui::Control* c = control_of(h);
  if (!c) return ZF_FALSE;
  c->set_enabled(enabled != 0);
  return ZF_TRUE;
}

ZF_BOOL ZF_API control_show(ZF_HWND h, ZF_BOOL shown) {
  gui::Control* c = control_of(h);
  if (!c) return ZF_FALSE;
  c->set_visible(shown != 0);
  return ZF_TRUE;
}

ZF_BOOL ZF_API control_set_text(ZF_HWND h, const char* text) {
  gui::Control* c = control_of(h);
  if (!c || !text || !has_text(*c)) return ZF_FALSE;
  c->set_text(text);
  return ZF_TRUE;
}

ZF_BOOL ZF_API control_get_text(ZF_HWND h, char* buffer, int32_t capacity) {
  gui::Control* c = control_of(h);
  if (!c || !has_text(*c)) return ZF_FALSE;
  return copy_text(c->text(), buffer, capacity);
}

ZF_BOOL ZF_API control_get_value(ZF_HWND h, int32_t kind, int32_t* value) {
  gui::Control* c = control_of(h);
  if (!c || !value) return ZF_FALSE;
  // The caller names the kind of value it wants, and a control that does not carry that kind fails
  // with *value left untouched.
  switch (kind) {
    case CONTROL_VALUE_INTEGER: {
      if (!has_text(*c)) return ZF_FALSE;
      // The text is parsed afresh on each call, so an empty or non-numeric field fails instead of
      // reading as 0.
      const auto number = leading_integer(c->text());
      if (!number) return ZF_FALSE;
      *value = *number;
      return ZF_TRUE;
    }
    case CONTROL_VALUE_CHECK:
      if (!has_check(*c)) return ZF_FALSE;
      *value = c->checked() ? 1 : 0;
      return ZF_TRUE;
    case CONTROL_VALUE_SLIDER:
      if (c->kind() != gui::ControlKind::slider) return ZF_FALSE;
      *value = c->slider_position();
      return ZF_TRUE;
    case CONTROL_VALUE_CHOICE:
      if (!has_choice(*c)) return ZF_FALSE;
      *value = c->current_index();
      return ZF_TRUE;
    default:
      return ZF_FALSE;
  }
}

ZF_BOOL ZF_API control_set_value(ZF_HWND h, int32_t kind, int32_t value) {
  gui::Control* c = control_of(h);
  if (!c) return ZF_FALSE;
  switch (kind) {
    case CONTROL_VALUE_INTEGER:
      if (!has_text(*c)) return ZF_FALSE;
      // Writes plain decimal digits, which leading_integer reads back as the same number.
      c->set_text(std::to_string(value));
      return ZF_TRUE;
    case CONTROL_VALUE_CHECK:
      if (!has_check(*c)) return ZF_FALSE;
      c->set_checked(value != 0);
      return ZF_TRUE;
    case CONTROL_VALUE_SLIDER:
      if (c->kind() != gui::ControlKind::slider) return ZF_FALSE;
      // An out-of-range position is moved to the nearest end and still succeeds, unlike an
      // out-of-range choice below, which is refused.
      c->set_slider_position(std::clamp(value, c->minimum(), c->maximum()));
      return ZF_TRUE;
    case CONTROL_VALUE_CHOICE: {
      if (!has_choice(*c)) return ZF_FALSE;
      const auto entries = static_cast<int32_t>(c->items().size());
      // -1 is accepted besides the entry indexes: with 3 entries the valid values are -1, 0, 1 and
      // 2.
      if (value < -1 || value >= entries) return ZF_FALSE;
      c->set_current_index(value);
      return ZF_TRUE;
    }
    default:
      return ZF_FALSE;
  }
}

// --- menus ---

// The menu replaces the old one with the client area kept at its size, so a window whose
// drawing fills its client area does not lose a strip to the menu bar.
ZF_BOOL attach(gui::Window& w, std::unique_ptr<gui::Menu> menu) {
  // The size has to be read before the menu bar changes, since that change can alter the client
  // area.
  const gui::Rect client = w.client_rect();
  w.set_menu_bar(std::move(menu));
  // An empty client area is left alone; set_client_size is asked for positive sizes only.
  if (client.width() > 0 && client.height() > 0) w.set_client_size(client.width(), client.height());
  return ZF_TRUE;
}

ZF_BOOL ZF_API attach_menu(ZF_HWND h, const char* name) {
  gui::Window* w = window_of(h);
  if (!w || !name) return ZF_FALSE;
  const MenuResource* resource = menu_resource(name);
  if (!resource) return ZF_FALSE;
  return attach(*w, gui::Menu::from_resource(*resource, gui::Menu::Kind::bar));
}

ZF_BOOL ZF_API attach_menu_entries(ZF_HWND h, const MENU_ENTRY* entries, int32_t count) {
  gui::Window* w = window_of(h);
  // The count is checked while still signed, because a negative one cast to std::size_t would
  // become a huge span length.
  if (!w || !entries || count < 1 || count > MENU_ENTRY_MAX) return ZF_FALSE;
  const auto resource = menu_from_entries(std::span(entries, static_cast<std::size_t>(count)));
  if (!resource) return ZF_FALSE;
  return attach(*w, gui::Menu::from_resource(*resource, gui::Menu::Kind::bar));
}

// Gives the window's menu only if it holds the id, so the item calls below fail alike for a dead
// window, a window without a menu and an unknown id.
gui::Menu* menu_of(ZF_HWND h, int32_t id) {
  gui::Window* w = window_of(h);
  gui::Menu* menu = w ? w->menu_bar() : nullptr;
  return menu && menu->contains(id) ? menu : nullptr;
}

ZF_BOOL ZF_API check_item(ZF_HWND h, int32_t id, ZF_BOOL checked) {
  gui::Menu* menu = menu_of(h, id);
  return truth(menu && menu->check_item(id, checked != 0));
}

ZF_BOOL ZF_API check_radio(ZF_HWND h, int32_t first, int32_t last, int32_t chosen) {
  // Also refuses a reversed range, since no chosen value can lie in it. The menu lookup below then
  // tests chosen alone, not first or last.
  if (chosen < first || chosen > last) return ZF_FALSE;
  gui::Menu* menu = menu_of(h, chosen);
  return truth(menu && menu->check_radio(first, last, chosen));
}

ZF_BOOL ZF_API is_checked(ZF_HWND h, int32_t id) {
  gui::Menu* menu = menu_of(h, id);
  return truth(menu && menu->is_checked(id));
}

ZF_BOOL ZF_API enable_item(ZF_HWND h, int32_t id, ZF_BOOL enabled) {
  gui::Menu* menu = menu_of(h, id);
  return truth(menu && menu->enable_item(id, enabled != 0));
}

HOST_WINDOW_CALLS make_table() {
  // Value initialisation clears the table, so a member that is not assigned below stays null. A
  // new call therefore needs its own line here.
  HOST_WINDOW_CALLS t{};
  t.size = sizeof(HOST_WINDOW_CALLS);
  t.window_set_title = set_title;
  t.window_get_title = get_title;
  t.window_get_client_size = get_client_size;
  t.window_set_client_size = set_client_size;
  t.window_redraw = redraw;
  t.window_is_shown = is_shown;
  t.window_paint_image = paint_image;
  t.window_fill_rect = fill_rect;
  t.window_find_control = find_control;
  t.control_id = control_id;
  t.control_enable = control_enable;
  t.control_show = control_show;
  t.control_set_text = control_set_text;
  t.control_get_text = control_get_text;
  t.control_get_value = control_get_value;
  t.control_set_value = control_set_value;
  t.window_attach_menu = attach_menu;
  t.window_attach_menu_entries = attach_menu_entries;
  t.menu_check_item = check_item;
  t.menu_check_radio = check_radio;
  t.menu_is_checked = is_checked;
  t.menu_enable_item = enable_item;
  return t;
}

}  // namespace

const HOST_WINDOW_CALLS& plugin_window_calls() {
  // Built on the first call; the static table lets callers keep the reference until the program
  // ends.
  static const HOST_WINDOW_CALLS table = make_table();
  return table;
}

}  // namespace zenfir
