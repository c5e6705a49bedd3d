#pragma once

// The filters' setting windows and their entries in the main menu, built from every
// filter's declaration at registration. Each window is an ordinary window of the window
// layer: its handle is the record's `window`, its controls' handles are in the record's
// control fields, and its procedure handles the sliders, buttons, boxes and number fields
// itself before it passes every message on to the filter's func_WndProc.
//
// The tool window and the main window reach the windows by master-list index.

#include <functional>
#include <memory>
#include <vector>

#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "platform/gui/window.h"
#include "ui/filter_menus.h"

namespace zenfir {

class EditSession;
class IniFile;

namespace gui {
class Menu;
}

struct FilterWindowsOptions {
  gui::Window* owner = nullptr;  // the main window: the setting windows stay above it
  gui::Menu* menu = nullptr;     // the main menu bar the entries go into; null: no entries
  IniFile* settings = nullptr;   // window positions and sizes; null: the program's settings
  std::function<EditSession*()> edit;
  // Renders the current frame again and shows it (after a change the filter reported).
  std::function<void()> render;
  // A window the program made itself for this record (a display filter's own window), or
  // null. Such a window is shown, hidden, checked in the menu, told FM_WINDOW_TOGGLED and
  // put at its stored position as the others are, but keeps its own size and procedure;
  // the filter's messages reach that procedure.
  std::function<gui::Window*(FilterRecord&)> own_window;
};

class FilterWindows {
 public:
  explicit FilterWindows(FilterWindowsOptions options, FilterTable& table = filter_table());
  ~FilterWindows();
  FilterWindows(const FilterWindows&) = delete;
  FilterWindows& operator=(const FilterWindows&) = delete;

  // The registration steps bound to this object (RegistryOptions::ui).
  FilterUiHooks registry_hooks();

  // --- for the tool window and the main window ---
  // Whether filter `index` (master list) has a setting window, and whether it is shown.
  bool has_window(int index) const;
  bool shown(int index) const;
  // Shows (without activating) or hides it, with the menu check and FM_WINDOW_TOGGLED.
  void show(int index, bool on);
  void toggle(int index);
  gui::Window* window(int index) const;

  // A main-window command: the filter menu (10001 + m), the settings menu (11001 + m), import
  // (14001 + m), export (15001 + m) and the items of menu-type filters. False for others.
  bool handle_command(int id);

  // Every control, the menu check and the ON/OFF box from the record (a configuration was
  // loaded, a filter changed its declaration, all filters were switched off).
  void refresh(FilterRecord& record);
  // Posts FM_FRAME_SHOWN to every window: the view has shown a frame.
  void frame_shown();
  // While an output runs every control of every window is disabled and the context menu greyed.
  // The program's own windows take care of themselves.
  void set_output_running(bool running);
  bool output_running() const { return output_running_; }
  // "ウィンドウの位置を初期化": every window to its default position, sizes kept.
  void reset_positions();

  // The steps of registration (also reachable through registry_hooks()).
  void create_all();
  void invalidated(FilterRecord& record);
  void finish_menus();
  void closing(FilterRecord& record);

 private:
  struct Entry;
  Entry* entry_of(const FilterRecord& record) const;
  void create_window(Entry& entry, int ordinal);
  void adopt_window(Entry& entry, gui::Window& window);
  intptr_t procedure(Entry& entry, gui::Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  bool control_command(Entry& entry, int id, int code, intptr_t lparam, intptr_t& forwarded_lparam);
  void context_menu(Entry& entry, gui::Window& window, intptr_t lparam);
  void refresh_track(Entry& entry, int track);
  void refresh_check(Entry& entry, int check);
  void refresh_controls(Entry& entry);
  void sync_active(FilterRecord& record);
  void switch_active(FilterRecord& record);
  void reset_to_defaults(Entry& entry);
  void changed(FilterRecord& record, std::int32_t status);
  bool menu_item_command(FilterRecord& record, int id);
  void render();
  EditSession* edit() const;

  FilterWindowsOptions options_;
  FilterTable& table_;
  std::vector<std::unique_ptr<Entry>> entries_;  // master-list order, null without a window
  std::vector<std::unique_ptr<Entry>> retired_;  // windows of filters that became invalid
  FilterMenuBuild menu_build_;
  bool output_running_ = false;
  bool closed_ = false;  // shutdown has begun: the records are going away
};

// Queues a notification in the filter's window, which hands it to func_WndProc when the
// message loop delivers it (the chain's post_message hook).
void post_to_filter_window(FilterRecord& record, std::uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam);

}  // namespace zenfir
