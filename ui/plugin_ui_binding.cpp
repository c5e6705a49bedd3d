/*
 * Connects the shared host UI services to the window layer by installing callbacks on construction
 * and putting empty ones back on destruction. The clipboard, dialog and message hooks need nothing
 * more, while the menu hook uses the bar and shortcut table handed over later. Items reported
 * before then are picked up from the services' item list, so plug-ins may register items before or
 * after the wiring.
 */
#include "ui/plugin_ui_binding.h"

#include "core/shortcut_keys.h"
#include "core/system_settings.h"
#include "filter/host_ui_services.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/window.h"
#include "ui/plugin_menu_items.h"

namespace zenfir {
namespace {

std::optional<std::string> run_dialog(bool save, std::string_view filters, std::string_view default_name) {
  gui::FileDialogOptions options;
  options.filters = std::string(filters);
  options.initial_path = std::string(default_name);
  // The setting works in reverse: 0 asks before overwriting, other values do not.
  options.confirm_overwrite = system_settings().overwritecheck == 0;
  const auto chosen = save ? gui::save_file_dialog(options) : gui::open_file_dialog(options);
  if (!chosen) return std::nullopt;
  return chosen->path;
}

}  // namespace

PluginUiBinding::PluginUiBinding() {
  HostUiHooks& hooks = host_ui_services().hooks;
  hooks.clipboard_put = [](std::span<const std::byte> rows, int width, int height) {
    const gui::ImageView image{rows.data(), width, height, gui::bgr24_stride(width), gui::PixelLayout::bgr24_bottom_up};
    return gui::set_clipboard_image(image);
  };
  hooks.clipboard_image = []() -> std::optional<ClipboardPicture> {
    auto image = gui::clipboard_image();
    if (!image) return std::nullopt;
    return ClipboardPicture{image->width, image->height, std::move(image->pixels)};
  };
  hooks.open_dialog = [](std::string_view filters, std::string_view name) { return run_dialog(false, filters, name); };
  hooks.save_dialog = [](std::string_view filters, std::string_view name) { return run_dialog(true, filters, name); };
  // The hook captures this. A target that is not set yet is skipped here and caught up by its
  // setter.
  hooks.menu_item_added = [this](const PluginMenuItem& item) {
    if (bar_) add_plugin_menu_item(*bar_, item);
    if (keys_) add_plugin_menu_key(*keys_, item);
  };
  hooks.post_message = [](ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam) {
    return gui::post_message(reinterpret_cast<gui::WindowHandle>(window), message, static_cast<uintptr_t>(wparam),
                             static_cast<intptr_t>(lparam));
  };
}

// Replacing the whole set also drops the menu hook, which would otherwise keep a pointer to this
// dead object.
PluginUiBinding::~PluginUiBinding() { host_ui_services().hooks = HostUiHooks{}; }

void PluginUiBinding::set_menu_bar(gui::Menu* bar) {
  bar_ = bar;
  if (!bar_) return;
  // Items are appended, so handing over the same bar twice would list them twice.
  for (const PluginMenuItem& item : host_ui_services().menu_items.items()) add_plugin_menu_item(*bar_, item);
}

void PluginUiBinding::set_shortcut_table(ShortcutTable* keys) {
  keys_ = keys;
  if (!keys_) return;
  for (const PluginMenuItem& item : host_ui_services().menu_items.items()) add_plugin_menu_key(*keys_, item);
}

}  // namespace zenfir
