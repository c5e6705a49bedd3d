/*
 * Connects the engine to the main window: requests for dialogs, redraws and menu changes arrive
 * through the hooks the constructor installs, and dropped files go the other way as load calls.
 * The hooks can run before a window is set or after it is taken away, so those that need window_
 * test it first, as do the refresh methods. set_main_window() fills the reader, profile and
 * history menus itself, since changes announced earlier found no menu.
 */
#include "ui/main_window_binding.h"

#include <algorithm>

#include "core/edit_settings.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/history.h"
#include "edit/load.h"
#include "edit/profiles.h"
#include "engine/engine.h"
#include "input/reader_table.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/path.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "output/output_plugins.h"
#include "ui/menu_binding.h"

namespace zenfir {
namespace {

constexpr std::string_view kProjectExtension = ".zfp";
constexpr std::string_view kWaveExtension = ".wav";

bool is_project(std::string_view path) { return extension_equal(path_extension(path), kProjectExtension); }

// The extra controls are bound to request.options by pointer, while the chosen path is the return
// value, which is empty when the dialog gives none.
std::optional<std::string> run_open_dialog(LoadDialogRequest& request) {
  gui::FileDialogOptions options;
  options.title = request.title;
  options.filters = input_build_open_filter(request.filter_kind);
  options.initial_path = request.proposal;
  options.extra = dialog_template(kDlgLoadOption);
  options.extra_slots = &request.options;
  // The proposal's extension preselects the file type that lists it.
  const std::string extension = path_extension(request.proposal);
  const auto filters = gui::parse_filter_list(options.filters);
  for (std::size_t i = 0; i < filters.size() && !extension.empty(); ++i) {
    bool listed = false;
    for (const std::string& pattern : filters[i].patterns)
      listed = listed || extension_equal(path_extension(pattern), extension);
    // A type is preselected only if it has a single pattern, so a combined type listing several
    // extensions is passed over. filter_index counts from 1: if the third type is just *.wav, a
    // proposal ending in .wav gives 3. Without a match the default index stays.
    if (listed && filters[i].patterns.size() == 1) {
      options.filter_index = static_cast<int>(i) + 1;
      break;
    }
  }
  const auto chosen = gui::open_file_dialog(options);
  if (!chosen) return std::nullopt;
  return chosen->path;
}

std::optional<std::string> run_path_dialog(bool save, std::string_view title, std::string_view proposal,
                                           const std::string& filters) {
  gui::FileDialogOptions options;
  options.title = std::string(title);
  options.filters = filters;
  options.initial_path = std::string(proposal);
  if (save) options.default_extension = "zfp";
  const auto chosen = save ? gui::save_file_dialog(options) : gui::open_file_dialog(options);
  if (!chosen) return std::nullopt;
  return chosen->path;
}

}  // namespace

// The hooks capture this, so the binding must live as long as the engine may call them.
MainWindowBinding::MainWindowBinding(Engine& engine) : engine_(engine) {
  EngineUiHooks& ui = engine_.ui_hooks();
  ui.choose_file = run_open_dialog;
  ui.choose_open_path = [](std::string_view title, std::string_view proposal, const std::string& filters) {
    return run_path_dialog(false, title, proposal, filters);
  };
  ui.choose_save_path = [](std::string_view title, std::string_view proposal, const std::string& filters) {
    return run_path_dialog(true, title, proposal, filters);
  };
  ui.refresh_view = [this] {
    if (window_) window_->window().invalidate();
  };
  ui.history_changed = [this] { refresh_history_menu(); };
  ui.profiles_changed = [this] { refresh_profile_menu(); };
  ui.shift_held = [] { return gui::key_is_down(gui::kVkShift); };
  ui.owner = [this] { return window_ ? reinterpret_cast<ZF_HWND>(window_->window().handle()) : nullptr; };
  ui.output_plugins_registered = [this] {
    if (window_ && window_->menu()) apply_output_plugin_menu(*window_->menu(), output_plugin_table().names());
  };
}

void MainWindowBinding::set_main_window(gui::MainWindow* window) {
  window_ = window;
  // A null window is allowed and detaches the menu bar; the menus are then left alone.
  plugin_ui_.set_menu_bar(window_ ? window_->menu() : nullptr);
  if (!window_ || !window_->menu()) return;
  apply_reader_settings_menu(*window_->menu(), input_settings_menu_items());
  refresh_profile_menu();
  refresh_history_menu();
}

// Loads the first file and ignores the rest. The order of the tests decides: a project comes
// first, a .wav file becomes the audio of an open edit even with Ctrl held, and Ctrl appends other
// files. Without an open edit a .wav file gets no special treatment. The discard question is asked
// for a project or a plain load, and a refusal ends the drop; audio and append loads skip it.
void MainWindowBinding::drop_files(const gui::FileList& files) {
  if (files.empty()) return;
  if (window_) window_->window().show(true);
  const std::string& path = files.front();
  EditSession* session = engine_.edit();
  uint32_t flags = system_settings().dragdropdialog ? kLoadShowDialog : 0;
  if (is_project(path)) {
    flags |= kLoadProject;
    if (!engine_.confirm_discard()) return;
  } else if (session && session->is_open() && extension_equal(path_extension(path), kWaveExtension)) {
    flags |= kLoadAudio;
  } else if (gui::key_is_down(gui::kVkControl)) {
    flags |= kLoadAppend;
  } else if (!engine_.confirm_discard()) {
    return;
  }
  engine_.load(path, flags);
}

void MainWindowBinding::refresh_profile_menu() {
  ProfileManager* profiles = engine_.profiles();
  if (!window_ || !window_->menu() || !profiles) return;
  gui::Menu* popup = profile_popup(*window_->menu());
  if (!popup) return;
  const std::vector<ProfileMenuEntry> entries = profiles->menu_entries();
  apply_profile_menu(*popup, entries);
}

void MainWindowBinding::refresh_history_menu() {
  if (!window_ || !window_->menu()) return;
  gui::Menu* popup = window_->menu()->popup_holding(kCmdClearHistory);
  if (!popup) return;
  RecentFiles history(system_settings().loadhistory);
  history.assign(edit_settings().history);
  const std::vector<HistoryMenuItem> items = history_menu_items(history);
  // Entries are changed in place: a removed menu item is freed only when the event loop
  // runs again, which a command list of thousands of loads never lets it do.
  for (int i = 0; i < kMaxHistoryEntries; ++i) {
    const int id = kHistoryCommandBase + i;
    // Stale entries go first, so the second loop finds survivors to retitle and gaps to fill. With
    // entries 0 and 2 in the menu and 0, 1 and 2 in the list, entry 1 is inserted at index 1,
    // between them.
    if (std::none_of(items.begin(), items.end(), [id](const HistoryMenuItem& item) { return item.command_id == id; }))
      popup->remove_item(id);
  }
  int position = 0;
  for (const HistoryMenuItem& item : items) {
    // Ids ascend in the menu as in the list, so an entry new to the menu goes at its index.
    if (!popup->set_item_text(item.command_id, item.text)) popup->insert_item_at(position, item.command_id, item.text);
    popup->enable_item(item.command_id, item.enabled);
    ++position;
  }
}

}  // namespace zenfir
