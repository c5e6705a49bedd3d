#include "filter/host_ui_services.h"

#include <algorithm>
#include <cstring>

#include "edit/edit_session.h"
#include "edit/frame_edits.h"
#include "edit/undo.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "platform/program_instance.h"

namespace zenfir {
namespace {

// Paths travel in buffers of this size (terminator included).
constexpr std::size_t kPathBufferBytes = 260;
// Larger images than this are no frame of ours; the bound keeps the row arithmetic in range.
constexpr int kMaxClipboardSide = 1 << 15;
// A filter list longer than this has lost its terminating pair of NULs.
constexpr std::size_t kMaxFilterListBytes = 1 << 16;

HostUiHooks& hooks() { return host_ui_services().hooks; }

EditSession* open_session(ZF_EDIT edit) {
  auto* s = static_cast<EditSession*>(edit);
  return s && s->is_open() ? s : nullptr;
}

int bgr24_row_bytes(int width) { return (width * 3 + 3) & ~3; }

// The classic list up to and without its closing NUL pair.
std::string_view filter_list(const char* list) {
  if (!list) return {};
  std::size_t n = 0;
  while (n + 1 < kMaxFilterListBytes && !(list[n] == '\0' && list[n + 1] == '\0')) ++n;
  return {list, n};
}

// 14: a 24-bit bottom-up image (rows padded to 4 bytes) to the clipboard.
ZF_BOOL ZF_API clipboard_put(ZF_HWND, const void* pixels, int32_t width, int32_t height) {
  const auto& put = hooks().clipboard_put;
  if (!put || !pixels || width <= 0 || height <= 0 || width > kMaxClipboardSide || height > kMaxClipboardSide)
    return ZF_FALSE;
  const std::size_t bytes = static_cast<std::size_t>(bgr24_row_bytes(width)) * static_cast<std::size_t>(height);
  return put({static_cast<const std::byte*>(pixels), bytes}, width, height) ? ZF_TRUE : ZF_FALSE;
}

bool has_free_image_slot(const EditSession& s) {
  for (int slot = 1; slot <= kMaxPastedImages; ++slot)
    if (s.image().image_slots[slot] == 0) return true;
  return false;
}

// 15: a clipboard image of the edit's size becomes a new pasted image of the current frame
// (the frame argument does not choose it). TRUE also when the clipboard holds no such image.
ZF_BOOL ZF_API clipboard_take(ZF_HWND, ZF_EDIT edit, int32_t) {
  EditSession* s = open_session(edit);
  const auto& take = hooks().clipboard_image;
  if (!s || !take) return ZF_FALSE;
  const int frame = s->image().current_frame;
  if (frame < 0 || frame >= s->frame_count()) return ZF_FALSE;
  if (!has_free_image_slot(*s)) return ZF_FALSE;
  const std::optional<ClipboardPicture> picture = take();
  if (!picture || picture->width != s->image().width || picture->height != s->image().height) return ZF_TRUE;
  const std::size_t bytes = static_cast<std::size_t>(bgr24_row_bytes(picture->width)) * picture->height;
  if (picture->rows.size() < bytes) return ZF_TRUE;
  const std::span<const std::byte> rows(picture->rows.data(), bytes);
  return paste_image_into_current_frame(*s, pasted_image_bytes(picture->width, picture->height, rows)) ==
                 EditChange::none
             ? ZF_FALSE
             : ZF_TRUE;
}

ZF_BOOL run_file_dialog(const HostUiHooks::FileDialog& dialog, char* name, const char* filters,
                        const char* default_name) {
  if (!dialog || !name) return ZF_FALSE;
  const std::optional<std::string> chosen = dialog(filter_list(filters), default_name ? default_name : "");
  if (!chosen || chosen->empty()) return ZF_FALSE;
  return copy_path_to_buffer(*chosen, name, kPathBufferBytes) ? ZF_TRUE : ZF_FALSE;
}

// 32, 33: the chosen path into the caller's 260-byte buffer.
ZF_BOOL ZF_API open_dialog(char* name, const char* filters, const char* default_name) {
  return run_file_dialog(hooks().open_dialog, name, filters, default_name);
}
ZF_BOOL ZF_API save_dialog(char* name, const char* filters, const char* default_name) {
  return run_file_dialog(hooks().save_dialog, name, filters, default_name);
}

// 67: the whole frame table becomes the undo record, so that what the plug-in changes
// after it is one step of "元に戻す".
ZF_BOOL ZF_API undo_mark(ZF_EDIT edit) {
  EditSession* s = open_session(edit);
  if (!s) return ZF_FALSE;
  mark_for_undo(*s, 0, 0, s->frame_count());
  finish_undo_recording(*s);
  return ZF_TRUE;
}

// 68: an item under the filter's name; FALSE once 256 exist and without a menu bar.
ZF_BOOL ZF_API menu_add(FILTER* fp, const char* text, ZF_HWND window, int32_t item_id, int32_t key,
                        int32_t modifiers) {
  const auto& added = hooks().menu_item_added;
  FilterRecord* record = filter_table().record_of(fp);
  if (!added || !record || !text) return ZF_FALSE;
  const auto item = host_ui_services().menu_items.add(fp, FilterTable::name(*record), text, window, item_id, key,
                                                      modifiers);
  if (!item) return ZF_FALSE;
  added(*item);
  return ZF_TRUE;
}

FilterRecord* filter_with_window(ZF_HWND window) {
  if (!window) return nullptr;
  for (FilterRecord* record : filter_table().filters())
    if (record->table.window == window) return record;
  return nullptr;
}

void deliver_to_filter(FilterRecord& record, ZF_WPARAM item_id, EditSession* edit) {
  if (const auto& post = filter_chain().hooks().post_message)
    post(record, FM_MENU_COMMAND, item_id, 0);
  else
    send_filter_message(record, FM_MENU_COMMAND, item_id, 0, edit);
}

}  // namespace

HostUiServices& host_ui_services() { return ProgramInstance<HostServiceTable>::get().ui; }

void install_host_ui_services(HOST_SERVICES& table) {
  table.host_clipboard_put = clipboard_put;
  table.host_clipboard_take = clipboard_take;
  table.host_open_dialog = open_dialog;
  table.host_save_dialog = save_dialog;
  table.host_undo_mark = undo_mark;
  table.host_menu_add = menu_add;
}

bool choose_plugin_menu_item(int command_id, EditSession* edit) {
  const PluginMenuItem* item = host_ui_services().menu_items.find(command_id);
  if (!item) return false;
  const auto item_id = static_cast<ZF_WPARAM>(static_cast<uint32_t>(item->item_id));
  if (FilterRecord* owner = filter_with_window(item->window)) {
    deliver_to_filter(*owner, item_id, edit);
    return true;
  }
  const auto& post = hooks().post_message;
  if (item->window && post && post(item->window, FM_MENU_COMMAND, item_id, 0)) return true;
  // A window nobody knows: the filter that added the item hears of it.
  if (FilterRecord* adder = filter_table().record_of(const_cast<FILTER*>(item->filter)))
    deliver_to_filter(*adder, item_id, edit);
  return true;
}

bool copy_path_to_buffer(std::string_view path, char* buffer, std::size_t capacity) {
  if (!buffer || path.size() >= capacity) return false;
  std::memcpy(buffer, path.data(), path.size());
  buffer[path.size()] = '\0';
  return true;
}

}  // namespace zenfir
