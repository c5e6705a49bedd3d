#pragma once

// Registration of every filter at start-up (built-in records, then the .zff plug-ins of the
// program folder), their initialisation, the notifications sent to them, and shutdown. The
// built-in records are the caller's (the program's list: filters/builtin_list.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_loader.h"
#include "filter/builtin_filters.h"
#include "filter/filter_table.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

class EditSession;
class IniFile;

// Guard labels of the filter callbacks.
inline constexpr const char* kLabelInit = "FILTER::func_init()";
inline constexpr const char* kLabelExit = "FILTER::func_exit()";
inline constexpr const char* kLabelProc = "FILTER::func_proc()";
inline constexpr const char* kLabelUpdate = "FILTER::func_update()";
inline constexpr const char* kLabelWndProc = "FILTER::func_WndProc()";
inline constexpr const char* kLabelWndProcOnly = "FILTER::filter_WndProc_only()";
inline constexpr const char* kLabelWndProcOnlyOnce = "FILTER::filter_WndProc_only_once()";
inline constexpr const char* kLabelModifyTitle = "FILTER::func_modify_title()";
inline constexpr const char* kLabelSaveStart = "FILTER::func_save_start()";
inline constexpr const char* kLabelSaveEnd = "FILTER::func_save_end()";
inline constexpr const char* kLabelIsSaveframe = "FILTER::func_is_saveframe()";
inline constexpr const char* kLabelProjectSave = "FILTER::func_project_save()";
inline constexpr const char* kLabelProjectLoad = "FILTER::func_project_load()";

// The pixel size of the mode.
inline constexpr int kYc48PixelBytes = 6;
inline constexpr int kYuy2PixelBytes = 2;

// The filters' user interface (with_ui only), filled by the window layer: the menu entries
// and the setting windows exist before func_init runs, the menus are finished before
// FM_INIT_DONE, and the window positions are taken back before they are written at shutdown.
struct FilterUiHooks {
  // Every record registered and filled: make the menu entries and the windows.
  std::function<void()> create;
  // func_init of this filter failed: hide its window and take its menu entries away.
  std::function<void(FilterRecord&)> invalidated;
  // Every func_init has run: finish the menus.
  std::function<void()> finish;
  // Shutdown, before "x", "y" and "disp" are written: the window's position into
  // window_w / window_h (and the size, for a resizable window, into the settings).
  std::function<void(FilterRecord&)> closing;
};

struct RegistryOptions {
  bool yuy2_mode = false;             // "yuy2mode": only the YUY2 exports are looked up
  bool with_ui = false;               // false: no windows, no menus, no display filters
  std::filesystem::path program_folder;  // where plug-ins are searched; empty = the executable's
  // Further "plugins" folders searched after the program folder's (the settings folder's own),
  // each with its sub-folders; a folder that is the program folder's "plugins" is skipped.
  std::vector<std::filesystem::path> extra_plugin_folders;
  bool load_plugins = true;
  bool register_builtins = true;  // false: the built-in records given are left out
  // Records registered after the built-ins and before the plug-ins (tests' fake filters).
  std::vector<const FILTER*> extra_filters;
  HOST_SERVICES* services = nullptr;  // the table put into every record
  ZF_HWND main_window = nullptr;
  ZF_HMENU main_menu = nullptr;
  ZF_HINSTANCE instance = nullptr;
  // Settings for "disp", "x", "y" of filters with a window (with_ui only); null = program's.
  IniFile* settings = nullptr;
  // With create set, the window layer reads "x" and "y" itself (their defaults depend on
  // the screen) and window_w / window_h keep the requested size until then.
  FilterUiHooks ui;
};

// A plug-in table as found in a library, before it joins the master list.
struct FoundPlugin {
  FILTER table{};
  std::filesystem::path library_path;
  std::shared_ptr<Library> library;
  std::string folder;   // sub-folder of the plug-in folder, "" when none
  bool list_member = false;
};

// Why a table was not registered (for tests and diagnostics).
enum class PluginRefusal { none, too_many_tracks, too_many_checks, no_name };

// Checks a table as declared: track and check counts within 0..32 and a name.
PluginRefusal check_plugin_table(const FILTER& table);

// Copies every table of the current mode from the .zff files of the folders, in order
// (program_plugin_folders gives the program's), at most `limit`.
std::vector<FoundPlugin> scan_plugins(std::span<const PluginSearchFolder> folders, bool yuy2_mode,
                                      int limit = kMaxPluginFilters);

// Start-up registration and, with a user interface, the notifications that follow: `builtins`
// (in master-list order), the extra filters, then the plug-ins; every filter initialised.
// Returns the number of registered filters.
// Start it once; call shutdown_filters first to register again (tests).
int register_filters(const RegistryOptions& options, std::span<const BuiltinFilter> builtins,
                     FilterTable& table = filter_table());

// Shutdown: FM_EXIT, window settings, func_exit of every filter, caches freed, libraries
// unloaded once, the list emptied.
void shutdown_filters(FilterTable& table = filter_table());

// Whether func_init has been run for every filter (edits in track fields are accepted then).
bool filters_initialised();

// Makes a filter invalid (func_init failed): flags FILTER_INVALID_FLAGS, callbacks, counts,
// extra data and folder cleared, name "_invalid_filter". It keeps its place and menu index.
void make_filter_invalid(FilterRecord& record, FilterTable& table = filter_table());

// --- messages to func_WndProc ---

// Sends one message to one filter (guarded); the result. A TRUE result discards the caches
// downstream of the filter and asks the view to show the frame again.
bool send_filter_message(FilterRecord& record, std::uint32_t message, ZF_WPARAM wparam = 0, ZF_LPARAM lparam = 0,
                         EditSession* edit = nullptr);
// To every filter with a func_WndProc and a window, in master-list order.
void broadcast_filter_message(std::uint32_t message, ZF_WPARAM wparam = 0, ZF_LPARAM lparam = 0,
                              EditSession* edit = nullptr, FilterTable& table = filter_table());
// A main-window event (FM_MAIN_*) to every FF_MAIN_EVENTS filter. The context-menu event goes
// to one filter after another until one takes it. Returns whether any filter returned TRUE.
bool send_main_event(std::uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam, EditSession* edit,
                     FilterTable& table = filter_table());
// func_update(status) of one filter (guarded), then FM_UPDATED and downstream cache discard.
void update_filter(FilterRecord& record, std::int32_t status, EditSession* edit = nullptr);
// Lets every filter with func_modify_title rewrite the title (capacity 1024 bytes).
std::string modify_title(std::string title, EditSession* edit, int frame, FilterTable& table = filter_table());
// func_is_saveframe of the selected deinterlace mode when it is a plug-in mode; true = keep.
bool is_saveframe(EditSession* edit, int output_number, int frame, int target_rate, int edit_flags, int interlace,
                  FilterTable& table = filter_table());

// The text of the "プラグインフィルタ情報" list.
std::string plugin_information_text(FilterTable& table = filter_table());

}  // namespace zenfir
