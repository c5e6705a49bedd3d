#pragma once

// The colour entries: the built-in conversions "BT.601", "BT.709" and "自動" followed by the
// colour plug-ins (.zfc) of the plug-in folders, in registration order, at most 32. Entry k is
// item k + 1 of the two colour menus; item 0 is the heading. The table lives from start-up to
// shutdown; the plug-in libraries stay loaded all that time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "color/color_convert.h"
#include "core/plugin_loader.h"
#include "sdk/zenfir_color.h"

namespace zenfir {

class Library;

inline constexpr int kMaxColorEntries = 32;

// Guard labels of the calls into colour plug-ins.
inline constexpr const char* kColorLabelInit = "COLOR_PLUGIN_TABLE::func_init()";
inline constexpr const char* kColorLabelExit = "COLOR_PLUGIN_TABLE::func_exit()";
inline constexpr const char* kColorLabelToYc48 = "COLOR_PLUGIN_TABLE::func_to_yc48()";
inline constexpr const char* kColorLabelFromYc48 = "COLOR_PLUGIN_TABLE::func_from_yc48()";

// Menu texts.
inline constexpr std::string_view kColorInputHeading = "[ 入力 ]";
inline constexpr std::string_view kColorOutputHeading = "[ 出力 ]";
inline constexpr std::string_view kColorNameBt601 = "BT.601";
inline constexpr std::string_view kColorNameBt709 = "BT.709";
inline constexpr std::string_view kColorNameAuto = "自動";

// Images of at least this many rows count as HD for "自動".
inline constexpr int kColorAutoHdRows = 720;

struct ColorEntry {
  COLOR_PLUGIN_TABLE table{};        // the copy; built-ins carry COLOR_FLAG_BUILTIN
  const Library* library = nullptr;  // the table's own, loaded until shutdown; null for built-ins
  std::filesystem::path path;        // the library; empty for built-ins
  std::string name;                  // copies of the texts, valid while the entry exists
  std::string information;

  bool builtin() const { return (table.flag & COLOR_FLAG_BUILTIN) != 0; }
};

struct ColorStartupOptions {
  bool yuy2_mode = false;  // "yuy2mode": GetColorPluginTableYUY2 and only "BT.601" built in
  bool sse = true;         // the settings "sse" and "sse2" as told to plug-ins
  bool sse2 = true;
  bool yuy2_limit = false;  // "yuy2limit"
  // Searched in order for *.zfc (each folder's files by name). Empty: plugin_folders() (the
  // program folder, its "plugins" folder, the settings folder's "plugins").
  std::vector<std::filesystem::path> folders;
  bool load_plugins = true;
  // Converter variant and worker pool; null: the program's.
  const ColorKernels* kernels = nullptr;
  WorkerPool* pool = nullptr;
};

// The registered colour entries with the libraries they came from: the program's is owned
// by the Engine (one per running program state).
struct ColorPlugins {
  ColorStartupOptions options;
  PluginSet libraries;  // of the plug-in entries, loaded until shutdown
  std::vector<ColorEntry> entries;
  COLOR_PROC_INFO info{};
};

// Registers the entries, calls every func_init (guarded), gives the two colour filters their
// items and puts the colour entries into the host service table. Calling it again first shuts the previous table down.
void color_startup(const ColorStartupOptions& options = {});
// Calls every func_exit (guarded), then unloads the libraries and empties the table.
void color_shutdown();

// The registered entries.
std::span<const ColorEntry> color_entries();
const ColorStartupOptions& color_options();

// The item lists of the two menus: the heading, then one text per entry (empty when the entry
// cannot convert in that direction, so that item numbers stay aligned with entries).
std::vector<std::string> color_input_items();
std::vector<std::string> color_output_items();

// "%s ( %s )\n" per plug-in entry (information, library file name); "ありません。" when none.
std::string color_list_plugins();

// The program-wide record handed to the entries' conversion functions.
COLOR_PROC_INFO& color_proc_info();

}  // namespace zenfir
