/*
 * Creates the playback window and the tool window and connects them with the main window, the
 * setting windows and the filter chain. window_for hands them out for their built-in filter
 * records and thereby learns the playback filter's index, which show_playback needs to go through
 * the setting windows. bind has to come before chain_ready, which looks at the bound pointer once
 * to decide whether to install the chain's post_message hook.
 */
#include "ui/display_windows.h"

#include "filter/chain.h"
#include "filter/filter_table.h"
#include "platform/gui/menu.h"
#include "platform/settings.h"
#include "resources/resource_ids.h"
#include "sdk/zenfir_filter.h"
#include "ui/filter_windows.h"

namespace zenfir {

namespace {

// Compared with the filter table's key names, so it has to match the record's key exactly and is
// not a caption to translate.
constexpr std::string_view kToolWindowKey = "ツールウィンドウ";

// The flag is required besides the name, so a filter that is not built in cannot claim one of
// these windows by sharing its key.
bool is_builtin_named(const FilterRecord& record, std::string_view key) {
  return (record.table.flags & FF_BUILTIN) && filter_table().key_name(record) == key;
}

}  // namespace

DisplayWindows::DisplayWindows(DisplayWindowsSetup setup) : setup_(std::move(setup)) {
  PlaybackWindowHooks playback = setup_.playback;
  // Replaces the hook in a copy; setup_.playback keeps the caller's version.
  playback.show_window = [this](bool on) { show_playback(on); };
  playback_ = std::make_unique<PlaybackWindow>(setup_.main_window, setup_.edit, std::move(playback));

  ToolWindowHooks hooks;
  gui::Window* main = setup_.main_window;
  hooks.post_main_command = [main](int command) {
    if (main) gui::post_command(*main, command);
  };
  hooks.forward_key = [main](std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) {
    // Sent and not posted, so the main window has dealt with the key by the time this returns.
    if (main && main->alive()) gui::send_message(*main, msg, wparam, lparam);
  };
  hooks.toggle_settings_window = [this](int filter) {
    // The pointer is read when the button is pressed, because bind is called only after this
    // constructor; unbound, the button does nothing.
    if (filter_windows_) filter_windows_->toggle(filter);
  };
  hooks.settings_window_shown = [this](int filter) { return filter_windows_ && filter_windows_->shown(filter); };
  hooks.profile_name = setup_.profile_name;
  hooks.output_running = setup_.output_running;
  hooks.settings_changed = setup_.render;
  IniFile& ini = setup_.settings ? *setup_.settings : program_settings();
  tool_ = std::make_unique<ToolWindow>(filter_table(), filter_chain(), ini, std::move(hooks), main);

  // 1099 plays from the current frame in the playback window.
  if (gui::Menu* bar = main ? main->menu_bar() : nullptr) bar->enable_item(kCmdPlayFromCurrent, true);
}

DisplayWindows::~DisplayWindows() {
  tool_.reset();
  playback_.reset();
}

gui::Window* DisplayWindows::window_for(FilterRecord& record) {
  if (is_builtin_named(record, kPlaybackSection)) {
    playback_index_ = filter_table().index_of(&record.table);
    return &playback_->window();
  }
  if (is_builtin_named(record, kToolWindowKey)) return &tool_->window();
  return nullptr;
}

// Goes through the setting windows when they have the playback window, so that their state
// follows. Before window_for has seen the record the index is -1, and without bound setting
// windows there is nothing to ask; the window is then switched directly.
void DisplayWindows::show_playback(bool on) {
  if (filter_windows_ && filter_windows_->has_window(playback_index_)) {
    filter_windows_->show(playback_index_, on);
    return;
  }
  gui::Window& window = playback_->window();
  on ? window.show() : window.hide();
}

void DisplayWindows::chain_ready(FilterChain& chain) {
  if (filter_windows_) chain.hooks().post_message = post_to_filter_window;
  // The hook keeps this, so the chain must not rebuild its order after this object is gone.
  chain.hooks().order_rebuilt = [this] { tool_->layout(); };
  // The windows were told FM_WINDOW_TOGGLED before the chain had its order.
  tool_->layout();
}

}  // namespace zenfir
