#pragma once

// The display filters' windows the program makes itself, the playback window and the tool
// window, as the windows of their filter records: the setting windows show, hide and place
// them with their settings-menu items, and the filters' notifications reach their procedures
// (an output that starts stops the playback; the tool window builds itself once the filters
// exist and follows the chain's order). The tool window's buttons go through the setting
// windows and its commands and keys to the main window.

#include <functional>
#include <memory>
#include <string>

#include "filter/filter_table.h"
#include "platform/gui/window.h"
#include "ui/playback_window.h"
#include "ui/tool_window.h"

namespace zenfir {

class EditSession;
class FilterChain;
class FilterWindows;
class IniFile;

struct DisplayWindowsSetup {
  gui::Window* main_window = nullptr;  // the owner, which the tool window's commands and keys go to
  EditSession* edit = nullptr;
  IniFile* settings = nullptr;  // the tool window's settings; null: the program's
  PlaybackWindowHooks playback;
  std::function<bool()> output_running;
  std::function<std::string()> profile_name;
  // A list choice of the tool window changed a filter without a menu command.
  std::function<void()> render;
};

class DisplayWindows {
 public:
  explicit DisplayWindows(DisplayWindowsSetup setup);
  ~DisplayWindows();
  DisplayWindows(const DisplayWindows&) = delete;
  DisplayWindows& operator=(const DisplayWindows&) = delete;

  PlaybackWindow& playback() { return *playback_; }
  ToolWindow& tool() { return *tool_; }

  // FilterWindowsOptions::own_window: the playback or the tool window for their records,
  // else null.
  gui::Window* window_for(FilterRecord& record);
  // The setting windows that show and hide these windows and that the tool window's
  // settings buttons open; null: each window shows itself.
  void bind(FilterWindows* windows) { filter_windows_ = windows; }
  // The chain is configured: the filters' notifications wait in their windows' queues, and
  // the tool window lays out its rows in the chain's order, now and whenever it changes.
  void chain_ready(FilterChain& chain);

 private:
  void show_playback(bool on);

  DisplayWindowsSetup setup_;
  FilterWindows* filter_windows_ = nullptr;
  std::unique_ptr<PlaybackWindow> playback_;
  std::unique_ptr<ToolWindow> tool_;
  int playback_index_ = -1;  // the playback filter's master-list index once its record is known
};

}  // namespace zenfir
