#pragma once

// The tool window ("ツールウィンドウ"): icon buttons posting main-window commands, the
// drop-down lists of the menu-type built-in filters, and one row per ordinary filter with its
// ON/OFF box and a settings button. Its arithmetic is tool_window_layout.h; this is the
// window and its messages.
//
// It is shown, hidden and placed like any filter window; the host calls create() once the
// filter windows exist (FM_INIT_DONE), layout() when the window was toggled or the chain
// order was rebuilt (FM_WINDOW_TOGGLED), refresh() after a frame was shown (FM_FRAME_SHOWN)
// and write_settings() at shutdown (FM_EXIT).

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "filter/filter_table.h"
#include "platform/gui/menu.h"
#include "platform/gui/window.h"
#include "ui/tool_window_layout.h"

namespace zenfir {

class FilterChain;
class IniFile;

struct ToolWindowHooks {
  // Posts a command to the main window (icons, ON/OFF boxes 10001 + m, list choices).
  std::function<void(int command)> post_main_command;
  // Shows or hides the setting window of master-list filter i, as its settings-menu item
  // 11001 + m does, and tells whether it is shown. Without them the buttons do nothing.
  std::function<void(int filter)> toggle_settings_window;
  std::function<bool(int filter)> settings_window_shown;
  // A key message (key down or system key down) for the main window's shortcut keys.
  std::function<void(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam)> forward_key;
  // The current profile's name (the title), and whether an output runs (commands ignored).
  std::function<std::string()> profile_name;
  std::function<bool()> output_running;
  // After a list choice was applied here (no menu command id is known for the filter): the
  // settings changed, the frame wants rendering again.
  std::function<void()> settings_changed;
};

class ToolWindow {
 public:
  // The window belongs to `owner` (the main window) when one is given.
  ToolWindow(FilterTable& filters, FilterChain& chain, IniFile& settings, ToolWindowHooks hooks,
             gui::Window* owner = nullptr);
  ~ToolWindow();
  ToolWindow(const ToolWindow&) = delete;
  ToolWindow& operator=(const ToolWindow&) = delete;

  // Reads "line" and "show", makes the controls and lays them out.
  void create();
  void layout();
  void refresh();
  void write_settings() const;
  // The host's filter notices: FM_INIT_DONE creates, FM_WINDOW_TOGGLED lays out (also after
  // the chain order was rebuilt), FM_FRAME_SHOWN refreshes, FM_EXIT writes the settings.
  // False for other messages.
  bool filter_message(std::uint32_t message);

  // The tool window's own settings-menu item (11001 + its menu index, "ツールウィンドウの表示"):
  // shows or hides the window. False for every other command.
  bool main_command(int id);
  int menu_command() const;

  void show(bool on);
  void toggle() { show(!shown()); }
  bool shown() const;

  tool::ToolSettings settings() const { return settings_; }
  // The context menu "CONTEXT_TOOL" with its marks set from the settings.
  std::unique_ptr<gui::Menu> context_menu() const;
  // The display order of the rows (master-list indexes) of the last layout.
  const std::vector<int>& row_order() const { return order_; }

  gui::Window& window() { return *window_; }
  // The settings section: the tool window filter's key.
  std::string section() const;

 private:
  struct List {
    FilterRecord* filter = nullptr;
    int offset = 0;
    gui::Control* control = nullptr;
    int shown_index = -2;  // the last item shown; -2 before the first refresh
  };
  struct Row {
    int filter = 0;
    gui::Control* check = nullptr;
    gui::Control* button = nullptr;
    int shown_state = -1;  // the last ON/OFF state shown; -1 before the first refresh
  };

  intptr_t procedure(gui::Window& window, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
  bool command(int id, int code);
  void choose_list_item(List& list, int index);
  void key_pressed(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
  void deliver_key(std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam);
  void open_context_menu(gui::Point screen);
  int list_height() const;
  void show_settings_state(Row& row);
  Row* row_with_check_id(int id);
  Row* row_with_button_id(int id);

  FilterTable& filters_;
  FilterChain& chain_;
  IniFile& ini_;
  ToolWindowHooks hooks_;
  tool::ToolSettings settings_;
  std::unique_ptr<gui::Window> window_;
  std::vector<gui::Control*> icons_;
  std::vector<List> lists_;
  std::vector<Row> rows_;  // master-list order
  std::vector<int> order_;
  std::string shown_profile_;
  bool title_set_ = false;
  // Key messages posted on to the main window and not yet delivered: (message, key).
  std::set<std::pair<std::uint32_t, std::uintptr_t>> waiting_keys_;
};

}  // namespace zenfir
