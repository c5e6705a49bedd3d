#pragma once

// The host services that go through the user interface (the clipboard, the file dialogs,
// plug-in menu items) and the undo mark. The user interface fills the hooks when its
// windows exist; without them (the frame server, a windowless Engine) those services
// answer FALSE.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "filter/plugin_menu_items.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

class EditSession;

// A clipboard image as 24-bit bottom-up rows (each padded to 4 bytes).
struct ClipboardPicture {
  int width = 0;
  int height = 0;
  std::vector<std::byte> rows;
};

struct HostUiHooks {
  using FileDialog = std::function<std::optional<std::string>(std::string_view filters, std::string_view default_name)>;
  // Puts a 24-bit bottom-up image on the clipboard; false when the clipboard refused it.
  std::function<bool(std::span<const std::byte> rows, int width, int height)> clipboard_put;
  // The clipboard's image in any format it offers, converted; nullopt when it holds none.
  std::function<std::optional<ClipboardPicture>()> clipboard_image;
  // File dialogs with a classic filter list ("name\0pattern\0...") and a proposed name;
  // the chosen path, or nullopt for Cancel. The save dialog asks before overwriting
  // unless the settings say otherwise.
  FileDialog open_dialog;
  FileDialog save_dialog;
  // A plug-in added a menu item: it goes into the menu bar and its key, if any, becomes
  // a default shortcut. Items are reported in order, the first one first.
  std::function<void(const PluginMenuItem&)> menu_item_added;
  // Posts a message to a window of the window layer that is not a filter's own; false
  // when there is no such window.
  std::function<bool(ZF_HWND window, uint32_t message, ZF_WPARAM, ZF_LPARAM)> post_message;
};

// The state of these services: part of the program's service table.
struct HostUiServices {
  HostUiHooks hooks;
  PluginMenuItems menu_items;
};

HostUiServices& host_ui_services();

// Puts the slots of this file into a service table.
void install_host_ui_services(HOST_SERVICES& table);

// A plug-in menu command chosen: FM_MENU_COMMAND with the item id goes to the window the
// item named (a filter's window reaches that filter; without one, the filter that added
// the item). False for commands that are no plug-in item.
bool choose_plugin_menu_item(int command_id, EditSession* edit);

// Copies a path into a caller's buffer of `capacity` bytes with its terminator; false
// (the buffer untouched) when it does not fit.
bool copy_path_to_buffer(std::string_view path, char* buffer, std::size_t capacity);

}  // namespace zenfir
