/*
 * Builds the program's table of colour conversions and takes it down again. color_startup empties
 * the old table, registers the built-in entries and then the plug-ins, and only with the list
 * complete calls the init functions, fills the two colour menus and installs the host services.
 * The functions here share one ColorPlugins record, reached through table(). An entry's index
 * fixes its menu item, so the order of registration must stay stable.
 */
#include "color/color_plugins.h"
#include "platform/program_instance.h"

#include <algorithm>
#include <cstring>

#include "color/color_default_conversion.h"
#include "color/color_selection.h"
#include "color/color_services.h"
#include "core/plugin_loader.h"
#include "filter/builtin_filters.h"
#include "filter/host_services.h"
#include "filter/multi_thread_func.h"
#include "platform/guard.h"
#include "platform/program_folder.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

ColorPlugins& table() { return ProgramInstance<ColorPlugins>::get(); }

// Copies at most 1024 bytes, so a plug-in text without a terminator is cut there instead of being
// read on and on. Null gives an empty string.
std::string bounded_text(const char* text) {
  if (!text) return {};
  return std::string(text, strnlen(text, 1024));
}

// An entry without a name is reported under its library's file name, so that a failing call can
// still be traced to a plug-in.
std::string guard_name_of(const ColorEntry& entry) {
  if (!entry.name.empty()) return entry.name;
  return entry.path.filename().string();
}

void add_builtin(BuiltinColor which) {
  ColorEntry entry;
  entry.table = builtin_color_table(which);
  entry.name = bounded_text(entry.table.name);
  entry.information = bounded_text(entry.table.information);
  table().entries.push_back(std::move(entry));
}

void load_plugin(const std::filesystem::path& file, bool yuy2_mode) {
  Library* library = table().libraries.load(file);
  if (!library) return;
  const char* export_name = yuy2_mode ? ZF_EXPORT_GET_COLOR_PLUGIN_TABLE_YUY2 : ZF_EXPORT_GET_COLOR_PLUGIN_TABLE;
  const char* label = yuy2_mode ? "GetColorPluginTableYUY2()" : "GetColorPluginTable()";
  ColorEntry entry;
  bool copied = false;
  // copied is set last. A null table, or a call that ends before that point, leaves it false, and
  // the half-filled entry is dropped together with its library.
  call_plugin_export<COLOR_PLUGIN_TABLE*()>(*library, export_name, label, [&](auto* get_table) {
    const COLOR_PLUGIN_TABLE* t = get_table();
    if (!t) return;
    std::memcpy(&entry.table, t, sizeof(COLOR_PLUGIN_TABLE));
    entry.name = bounded_text(entry.table.name);
    entry.information = bounded_text(entry.table.information);
    copied = true;
  });
  if (!copied) {
    table().libraries.unload(library);
    return;
  }
  // The built-in mark is the host's: a plug-in must not pass for one of our entries.
  entry.table.flag &= ~static_cast<std::uint32_t>(COLOR_FLAG_BUILTIN);
  // The pointer is borrowed: the PluginSet keeps the library, so the entry must go before the set
  // is cleared.
  entry.library = library;
  entry.path = library->path();
  table().entries.push_back(std::move(entry));
}

}  // namespace

void color_startup(const ColorStartupOptions& options) {
  // Must come before the new options are stored, because the shutdown resets them to their
  // defaults.
  color_shutdown();
  ColorPlugins& t = table();
  t.options = options;
  t.info = COLOR_PROC_INFO{};
  add_builtin(BuiltinColor::bt601);
  if (!options.yuy2_mode) {
    add_builtin(BuiltinColor::bt709);
    add_builtin(BuiltinColor::automatic);
  }
  if (options.load_plugins) {
    // Each folder's files by name, so that item numbers (which configuration files store)
    // do not depend on the order the file system lists them in.
    const auto folders = options.folders.empty() ? plugin_folders() : options.folders;
    const PluginScan scan{kColorPluginExtension, plain_plugin_folders(folders), PluginFileOrder::by_name};
    for (const PluginFile& file : scan_plugin_files(scan)) {
      // The limit counts the built-ins too: with three of them at most 29 plug-ins fit, in YUY2
      // mode with one at most 31. A file that fails to load takes no place.
      if (static_cast<int>(t.entries.size()) >= kMaxColorEntries) break;
      load_plugin(file.path, options.yuy2_mode);
    }
  }
  for (const ColorEntry& e : t.entries)
    if (e.table.func_init) guarded_call(kColorLabelInit, guard_name_of(e), [&] { e.table.func_init(); });

  // The item lists are read from the entries, so they are built only after the last one is
  // registered.
  ColorFilterItems items;
  items.input = color_input_items();
  items.output = color_output_items();
  items.input_update = color_input_update;
  items.output_update = color_output_update;
  set_color_filter_items(std::move(items));
  install_color_host_services(host_services_for_update());
}

void color_shutdown() {
  ColorPlugins& t = table();
  // func_exit is code inside the libraries, so these calls have to finish before the libraries are
  // cleared below.
  for (const ColorEntry& e : t.entries)
    if (e.table.func_exit) guarded_call(kColorLabelExit, guard_name_of(e), [&] { e.table.func_exit(); });
  t.entries.clear();
  t.libraries.clear();
  t.info = COLOR_PROC_INFO{};
  t.options = ColorStartupOptions{};
}

// The span looks into the vector itself, so it does not outlive the next start-up or shutdown.
std::span<const ColorEntry> color_entries() { return table().entries; }
const ColorStartupOptions& color_options() { return table().options; }

std::vector<std::string> color_input_items() {
  std::vector<std::string> items{std::string(kColorInputHeading)};
  // With the three built-ins at indexes 0 to 2, the first plug-in has index 3 and becomes item 4,
  // after the heading.
  for (const ColorEntry& e : table().entries) items.push_back(e.table.func_to_yc48 ? e.name : std::string());
  return items;
}

std::vector<std::string> color_output_items() {
  std::vector<std::string> items{std::string(kColorOutputHeading)};
  for (const ColorEntry& e : table().entries) items.push_back(e.table.func_from_yc48 ? e.name : std::string());
  return items;
}

std::string color_list_plugins() {
  std::string text;
  for (const ColorEntry& e : table().entries) {
    // load_plugin clears the built-in flag, so a plug-in that sets it itself is still listed.
    if (e.builtin()) continue;
    text += e.information + " ( " + e.path.filename().string() + " )\n";
  }
  return text.empty() ? string_text(kStrNothing) : text;
}

COLOR_PROC_INFO& color_proc_info() { return table().info; }

}  // namespace zenfir
