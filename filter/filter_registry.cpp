/*
 * Runs the filters' life from start-up to shutdown and carries the host's calls into their
 * callbacks. register_filters gathers records from the built-ins, the extra records and the
 * plug-in libraries, completes their host fields, and then runs func_init on them; one that fails
 * is turned into an inert placeholder. Afterwards the message, update, title and save-frame
 * functions walk the table and call the callbacks through guards, dropping cached results where a
 * filter reports a change. shutdown_filters undoes the registration, using the settings and hooks
 * that register_filters stored in the file-level variables.
 */
#include "filter/filter_registry.h"

#include <algorithm>
#include <cstring>

#include "core/plugin_loader.h"
#include "filter/builtin_filters.h"
#include "filter/chain.h"
#include "filter/host_services.h"
#include "platform/guard.h"
#include "platform/program_folder.h"
#include "platform/settings.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

// False from the start of registration until the func_init loop has ended, so a func_init that
// leads back to filters_initialised() still sees false.
bool g_initialised = false;
// This flag, the settings pointer and the hooks are kept from the registration options because
// shutdown_filters is not given those options. The settings object is not owned and must outlive
// shutdown.
bool g_with_ui = false;
IniFile* g_settings = nullptr;
FilterUiHooks g_ui;

IniFile& settings_of() { return g_settings ? *g_settings : program_settings(); }

std::string guard_name(const FilterRecord& record) { return std::string(FilterTable::name(record)); }

struct ExportNames {
  const char* single;
  const char* list;
};

ExportNames export_names(bool yuy2_mode) {
  if (yuy2_mode) return {ZF_EXPORT_GET_FILTER_TABLE_YUY2, ZF_EXPORT_GET_FILTER_TABLE_LIST_YUY2};
  return {ZF_EXPORT_GET_FILTER_TABLE, ZF_EXPORT_GET_FILTER_TABLE_LIST};
}

// The host bits a plug-in must not bring in its table.
constexpr std::uint32_t kHostFlags = FF_ACTIVE | FF_WINDOW_SHOWN | FF_LIST_MEMBER;

// The list export is tried only when the single export is missing. A single export that exists but
// returns null gives no table, and the list is not asked. Tables that fail check_plugin_table are
// passed over without ending the search.
void take_tables(const PluginFile& file, const ExportNames& names, int limit, std::vector<FoundPlugin>& out) {
  PluginLibrary library = open_plugin_library(file.path);
  if (!library) return;
  std::vector<const FILTER*> tables;
  FILTER* single = nullptr;
  const ExportCall call =
      call_plugin_export<FILTER*()>(*library, names.single, "GetFilterTable()", [&](auto* get) { single = get(); });
  if (call == ExportCall::missing) {
    FILTER** list = nullptr;
    call_plugin_export<FILTER**()>(*library, names.list, "GetFilterTableList()", [&](auto* get) { list = get(); });
    // The list ends at its first null pointer; the count bound stops the walk if none comes within
    // kMaxPluginFilters entries.
    for (std::size_t i = 0; list && list[i] && i < static_cast<std::size_t>(kMaxPluginFilters); ++i)
      tables.push_back(list[i]);
  } else if (single) {
    tables.push_back(single);
  }
  // Marks the first accepted table, not the first in the list. If a library lists three tables and
  // the first is refused, the second counts as first and only the third gets FF_LIST_MEMBER.
  bool first = true;
  for (const FILTER* table : tables) {
    if (static_cast<int>(out.size()) >= limit) break;
    if (check_plugin_table(*table) != PluginRefusal::none) continue;
    FoundPlugin found;
    // The table is copied, so the flag and folder changes below do not touch the plug-in's own
    // memory. Its name and callback pointers still lead into the library.
    std::memcpy(&found.table, table, sizeof(FILTER));
    found.table.flags &= ~kHostFlags;
    if (!first) found.table.flags |= FF_LIST_MEMBER;
    found.table.folder = nullptr;
    found.library_path = library->path();
    // Each found table holds a reference, which keeps the library loaded while its pointers are in
    // use.
    found.library = library;
    found.folder = file.subfolder;
    found.list_member = !first;
    out.push_back(std::move(found));
    first = false;
  }
  // A library that gave nothing is released here with its last reference.
}

// Replaces string ids 1..255 by texts; an id without text gives the fallback.
const char* builtin_text(FilterTable& table, const char* value, std::string_view fallback) {
  // A built-in table may hold a small number in place of a text pointer. Values outside 1..255,
  // null included, are taken as real pointers and returned unchanged.
  const auto id = reinterpret_cast<std::uintptr_t>(value);
  if (id < 1 || id > 255) return value;
  std::string text = string_text(static_cast<int>(id));
  if (text.empty()) text = std::string(fallback);
  return table.keep_text(std::move(text));
}

// The texts of a built-in's name and labels in the current language, each falling back to
// the built-in text. The name is also the filter's key (settings sections, profiles, project
// blocks); the labels are only shown.
void replace_builtin_texts(FilterTable& table, FilterRecord& record, const BuiltinFilter& builtin) {
  FILTER& f = record.table;
  const auto name_id = reinterpret_cast<std::uintptr_t>(f.filter_name);
  // The id has to be read before filter_name is replaced below, since the replacement overwrites
  // it.
  if (name_id >= 1 && name_id <= 255) {
    std::string own = program_string_text(static_cast<int>(name_id));
    table.origin(record).builtin_name = own.empty() ? std::string(builtin.fallback_name) : std::move(own);
  }
  f.filter_name = builtin_text(table, f.filter_name, builtin.fallback_name);
  auto replace_list = [&](const char* const* names, int count,
                          std::span<const std::string_view> fallbacks) -> const char* const* {
    if (!names || count <= 0) return names;
    std::vector<const char*> copy(names, names + count);
    bool changed = false;
    for (std::size_t i = 0; i < copy.size(); ++i) {
      const char* text = builtin_text(table, copy[i], i < fallbacks.size() ? fallbacks[i] : std::string_view());
      // Compares pointers, not characters: a differing pointer means that an id was replaced. A
      // list without ids keeps its original array.
      changed |= text != copy[i];
      copy[i] = text;
    }
    if (!changed) return names;
    // Keep the replaced list alive as long as the table: store the pointers in a text block.
    std::string block(copy.size() * sizeof(const char*), '\0');
    std::memcpy(block.data(), copy.data(), block.size());
    return reinterpret_cast<const char* const*>(table.keep_text(std::move(block)));
  };
  f.track_names = replace_list(f.track_names, f.track_count, builtin.track_fallbacks);
  f.check_names = replace_list(f.check_names, f.check_count, builtin.check_fallbacks);
}

void fill_host_fields(FilterRecord& record, const RegistryOptions& options) {
  FILTER& f = record.table;
  record.main_menu = options.main_menu;
  record.main_window = options.main_window;
  record.instance = options.instance;
  f.window = nullptr;
  f.track_values = record.track_store;
  f.check_values = record.check_store;
  f.services = options.services ? options.services : host_services();
  record.pixel_size = options.yuy2_mode ? kYuy2PixelBytes : kYc48PixelBytes;
  record.chain_position = kNotInChain;
}

void read_window_settings(FilterTable& table, FilterRecord& record, bool position) {
  const FILTER& f = record.table;
  // These filters have no window state to restore. shutdown_filters tests the same flags before
  // writing, so the two stay in step.
  if (f.flags & (FF_NO_WINDOW | FF_MENU_TOGGLES | FF_MENU_RADIO)) return;
  IniFile& ini = settings_of();
  const std::string key = table.key(record);
  if (ini.get_int(key, "disp", 0))
    record.table.flags |= FF_WINDOW_SHOWN;
  else
    record.table.flags &= ~static_cast<std::uint32_t>(FF_WINDOW_SHOWN);
  // When a create hook exists, window_w and window_h must keep the requested size, so the stored
  // "x" and "y" are left for the window layer to read.
  if (!position) return;
  record.table.window_w = ini.get_int(key, "x", 0);
  record.table.window_h = ini.get_int(key, "y", 0);
}

bool call_init(FilterRecord& record) {
  FILTER* fp = &record.table;
  // A filter without func_init counts as initialised. One whose guarded call yields no result
  // counts as failed, just like one that returns FALSE.
  if (!fp->func_init) return true;
  const auto result = guarded_value<ZF_BOOL>(kLabelInit, guard_name(record), [&] { return fp->func_init(fp); });
  return result && *result != ZF_FALSE;
}

void after_true_result(FilterRecord& record) {
  filter_chain().discard_downstream_caches(record);
  if (filter_chain().hooks().refresh_view) filter_chain().hooks().refresh_view();
}

}  // namespace

// Negative counts are refused under the same reasons as counts that are too large. Plug-in and
// extra records pass through this check; built-ins are added without it.
PluginRefusal check_plugin_table(const FILTER& table) {
  if (table.track_count < 0 || table.track_count > FILTER_MAX_TRACKS) return PluginRefusal::too_many_tracks;
  if (table.check_count < 0 || table.check_count > FILTER_MAX_CHECKS) return PluginRefusal::too_many_checks;
  if (!table.filter_name) return PluginRefusal::no_name;
  return PluginRefusal::none;
}

std::vector<FoundPlugin> scan_plugins(std::span<const PluginSearchFolder> folders, bool yuy2_mode, int limit) {
  std::vector<FoundPlugin> out;
  const ExportNames names = export_names(yuy2_mode);
  const PluginScan scan{kFilterPluginExtension, {folders.begin(), folders.end()}, PluginFileOrder::listing};
  for (const PluginFile& file : scan_plugin_files(scan)) {
    if (static_cast<int>(out.size()) >= limit) break;
    take_tables(file, names, limit, out);
  }
  return out;
}

int register_filters(const RegistryOptions& options, std::span<const BuiltinFilter> builtins, FilterTable& table) {
  table.clear();
  g_initialised = false;
  g_with_ui = options.with_ui;
  g_settings = options.settings;
  g_ui = options.with_ui ? options.ui : FilterUiHooks{};

  // Filled only when append succeeds, so its index matches the table index even when a record is
  // skipped or refused. The loop below relies on that.
  std::vector<const BuiltinFilter*> builtin_of;  // per registered filter; null for the others
  auto add = [&](const FILTER& f, FilterOrigin origin, const BuiltinFilter* builtin) {
    if (!options.with_ui && (f.flags & FF_DISPLAY)) return;
    FilterRecord record{};
    record.table = f;
    if (table.append(record, std::move(origin))) builtin_of.push_back(builtin);
  };
  if (options.register_builtins)
    for (const BuiltinFilter& builtin : builtins) {
      FilterOrigin origin;
      origin.keeps_frame = builtin.keeps_frame;
      origin.plain_mode = builtin.plain_mode;
      add(builtin.table, std::move(origin), &builtin);
    }
  for (const FILTER* extra : options.extra_filters)
    if (extra && check_plugin_table(*extra) == PluginRefusal::none) add(*extra, {}, nullptr);
  if (options.load_plugins) {
    const auto root = options.program_folder.empty() ? program_folder() : options.program_folder;
    // Plug-ins are limited both by their own maximum and by the places left after the built-ins
    // and extra records.
    const int room = std::min(kMaxPluginFilters, kMaxFilters - table.count());
    std::vector<FoundPlugin> found_plugins =
        scan_plugins(program_plugin_folders(root, options.extra_plugin_folders), options.yuy2_mode, room);
    for (FoundPlugin& found : found_plugins) {
      FilterOrigin origin;
      origin.library = found.library;
      origin.library_path = found.library_path;
      if (!found.folder.empty()) origin.folder = table.folder_index(found.folder);
      FILTER f = found.table;
      f.module = found.library.get();
      add(f, std::move(origin), nullptr);
    }
  }

  // Known built-ins have fixed menu indexes; the other filters take consecutive numbers from here.
  // Only those use up a number, so adding a fixed built-in does not shift them.
  int next_menu_index = kFirstFreeMenuIndex;
  for (int i = 0; i < table.count(); ++i) {
    FilterRecord& record = *table.at(i);
    // Null for plug-ins and extra records, which therefore get no fixed menu index and cannot
    // become the deinterlace or field order filter.
    const BuiltinFilter* builtin = builtin_of[static_cast<std::size_t>(i)];
    // An extra record may carry FF_BUILTIN too: its ids are read, without fallbacks.
    if (record.table.flags & FF_BUILTIN) replace_builtin_texts(table, record, builtin ? *builtin : BuiltinFilter{});
    const int fixed = builtin ? fixed_menu_index(builtin->name_id) : -1;
    record.menu_index = fixed >= 0 ? fixed : next_menu_index++;
    fill_host_fields(record, options);
    if (builtin && builtin->name_id == kNameDeinterlace) table.set_deinterlace_filter(&record);
    if (builtin && builtin->name_id == kNameFieldOrder) table.set_field_order_filter(&record);
    // A mode stays switched on as a filter and is chosen through the list of deinterlace modes,
    // which is_saveframe looks up by the selected item.
    if (record.table.flags & FF_DEINTERLACE_MODE) {
      record.table.flags |= FF_ALWAYS_ON;
      table.add_deinterlace_mode(record);
    }
    FilterTable::reset_to_defaults(record);
    if (options.with_ui) read_window_settings(table, record, !g_ui.create);
  }
  if (g_ui.create) g_ui.create();

  // This is a separate pass so that func_init finds all records filled and the windows already
  // created, not just those of the filters before it.
  for (FilterRecord* record : table.filters())
    if (!call_init(*record)) {
      if (g_ui.invalidated) g_ui.invalidated(*record);
      make_filter_invalid(*record, table);
    }
  g_initialised = true;

  if (options.with_ui) {
    if (g_ui.finish) g_ui.finish();
    broadcast_filter_message(FM_INIT_DONE, 0, 0, nullptr, table);
    broadcast_filter_message(FM_WINDOW_TOGGLED, 0, 0, nullptr, table);
  }
  return table.count();
}

// The record is emptied, not removed, so the indexes of the others stay valid. With func_exit
// cleared, shutdown does not call into a filter that never started. The module and library
// reference stay, so the library remains loaded until shutdown.
void make_filter_invalid(FilterRecord& record, FilterTable& table) {
  FILTER& f = record.table;
  f.flags = FILTER_INVALID_FLAGS;
  f.func_proc = nullptr;
  f.func_init = nullptr;
  f.func_exit = nullptr;
  f.func_update = nullptr;
  f.func_WndProc = nullptr;
  f.func_save_start = nullptr;
  f.func_save_end = nullptr;
  f.func_is_saveframe = nullptr;
  f.func_project_load = nullptr;
  f.func_project_save = nullptr;
  f.func_modify_title = nullptr;
  f.track_count = 0;
  f.check_count = 0;
  f.extra_data = nullptr;
  f.extra_size = 0;
  f.folder = nullptr;
  f.filter_name = FILTER_INVALID_NAME;
  f.window = nullptr;
  record.chain_position = kNotInChain;
  FilterOrigin& origin = table.origin(record);
  origin.invalid = true;
  origin.folder = -1;
}

void shutdown_filters(FilterTable& table) {
  // Sent first, while windows, callbacks and libraries are all still in place.
  broadcast_filter_message(FM_EXIT, 0, 0, nullptr, table);
  for (FilterRecord* record : table.filters()) {
    FILTER* fp = &record->table;
    if (g_with_ui && fp->window && !(fp->flags & (FF_NO_WINDOW | FF_MENU_TOGGLES | FF_MENU_RADIO))) {
      // The hook has to run before the values are written, because it puts the window's current
      // position into window_w and window_h.
      if (g_ui.closing) g_ui.closing(*record);
      IniFile& ini = settings_of();
      const std::string key = table.key(*record);
      ini.set_int(key, "x", fp->window_w);
      ini.set_int(key, "y", fp->window_h);
      ini.set_int(key, "disp", (fp->flags & FF_WINDOW_SHOWN) ? 1 : 0);
    }
    // Cleared before func_exit, so a message sent while the filter is shutting down no longer
    // reaches its window procedure.
    fp->func_WndProc = nullptr;
    if (fp->func_exit) guarded_call(kLabelExit, guard_name(*record), [&] { fp->func_exit(fp); });
    filter_chain().release_cache(*record);
  }
  // Every filter of a library shares it; it is closed when the last one lets go.
  for (FilterRecord* record : table.filters()) {
    // This second loop starts only after every func_exit has run. Releasing a library in the first
    // loop could unload code whose exit callbacks are still to come.
    table.origin(*record).library.reset();
    record->table.module = nullptr;
  }
  filter_chain().reset();
  table.clear();
  g_initialised = false;
  g_ui = {};
}

bool filters_initialised() { return g_initialised; }

bool send_filter_message(FilterRecord& record, std::uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam,
                         EditSession* edit) {
  FILTER* fp = &record.table;
  if (!fp->func_WndProc) return false;
  const auto result = guarded_value<ZF_BOOL>(kLabelWndProc, guard_name(record), [&] {
    return fp->func_WndProc(fp->window, message, wparam, lparam, edit, fp);
  });
  // A guarded call that yields no result counts as FALSE, so a failing filter does not cause a
  // refresh.
  const bool changed = result && *result != ZF_FALSE;
  if (changed) after_true_result(record);
  return changed;
}

void broadcast_filter_message(std::uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam, EditSession* edit,
                              FilterTable& table) {
  for (FilterRecord* record : table.filters())
    if (record->table.func_WndProc && record->table.window) send_filter_message(*record, message, wparam, lparam, edit);
}

// Unlike a broadcast, this does not require the filter to have a window, so fp->window may be null
// in the callback.
bool send_main_event(std::uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam, EditSession* edit, FilterTable& table) {
  const bool first_taker = message == FM_MAIN_CONTEXT_MENU;
  const char* label = first_taker ? kLabelWndProcOnlyOnce : kLabelWndProcOnly;
  bool any = false;
  for (FilterRecord* record : table.filters()) {
    FILTER* fp = &record->table;
    if (!(fp->flags & FF_MAIN_EVENTS) || !fp->func_WndProc || table.is_invalid(*record)) continue;
    const auto result = guarded_value<ZF_BOOL>(label, guard_name(*record), [&] {
      return fp->func_WndProc(fp->window, message, wparam, lparam, edit, fp);
    });
    if (!result || *result == ZF_FALSE) continue;
    any = true;
    // The context menu ends with its first taker and discards no caches. For other events the loop
    // goes on, and each filter that returns TRUE has its downstream caches discarded.
    if (first_taker) return true;
    after_true_result(*record);
  }
  return any;
}

void update_filter(FilterRecord& record, std::int32_t status, EditSession* edit) {
  FILTER* fp = &record.table;
  if (fp->func_update) guarded_call(kLabelUpdate, guard_name(record), [&] { fp->func_update(fp, status); });
  auto& hooks = filter_chain().hooks();
  if (fp->window && fp->func_WndProc) {
    // With a posting hook the message goes through it and no result is seen here. The direct call
    // may already discard caches on TRUE; the discard below happens in either case.
    if (hooks.post_message)
      hooks.post_message(record, FM_UPDATED, static_cast<ZF_WPARAM>(status), 0);
    else
      send_filter_message(record, FM_UPDATED, static_cast<ZF_WPARAM>(status), 0, edit);
  }
  filter_chain().discard_downstream_caches(record);
}

std::string modify_title(std::string title, EditSession* edit, int frame, FilterTable& table) {
  constexpr std::size_t kCapacity = 1024;
  std::vector<char> buffer(kCapacity, '\0');
  // At most 1023 bytes are copied, so the zero-filled buffer keeps its final NUL. Each filter then
  // edits what the previous one left, which makes the table order matter.
  std::memcpy(buffer.data(), title.data(), std::min(title.size(), kCapacity - 1));
  for (FilterRecord* record : table.filters()) {
    FILTER* fp = &record->table;
    if (!fp->func_modify_title) continue;
    guarded_call(kLabelModifyTitle, guard_name(*record), [&] {
      fp->func_modify_title(fp, edit, frame, buffer.data(), static_cast<int32_t>(kCapacity));
    });
    buffer[kCapacity - 1] = '\0';  // whatever the filter wrote, the text ends inside the buffer
  }
  return std::string(buffer.data());
}

bool is_saveframe(EditSession* edit, int output_number, int frame, int target_rate, int edit_flags, int interlace,
                  FilterTable& table) {
  const FilterRecord* deinterlace = table.deinterlace_filter();
  if (!deinterlace) return true;
  FilterRecord* mode = table.deinterlace_mode(FilterTable::selected_item(*deinterlace));
  // The frame is kept whenever there is no plug-in to ask: no selected mode, a built-in mode, or a
  // mode without the callback. A failed call keeps it as well, so only an explicit FALSE drops a
  // frame.
  if (!mode || (mode->table.flags & FF_BUILTIN) || !mode->table.func_is_saveframe) return true;
  FILTER* fp = &mode->table;
  const auto keep = guarded_value<ZF_BOOL>(kLabelIsSaveframe, guard_name(*mode), [&] {
    return fp->func_is_saveframe(fp, edit, output_number, frame, target_rate, edit_flags, interlace);
  });
  return !keep || *keep != ZF_FALSE;
}

std::string plugin_information_text(FilterTable& table) {
  std::string text;
  for (FilterRecord* record : table.filters()) {
    const FilterOrigin& origin = table.origin(*record);
    // Limits the list to filters that came from a library. One made invalid still has its module
    // and library, so it is listed too, under its replaced name or its info text.
    if (!record->table.module || !origin.library) continue;
    const std::string name(FilterTable::name(*record));
    const char* info = record->table.info_text ? record->table.info_text : "";
    std::string label = name;
    // FF_INFO_ONLY takes precedence if both flags are set. With neither, the line shows just the
    // name, for example "Blur ( blur.zff )".
    if (record->table.flags & FF_INFO_ONLY)
      label = info;
    else if (record->table.flags & FF_INFO_WITH_NAME)
      label = name + " " + info;
    text += label + " ( " + origin.library_path.filename().string() + " )\n";
  }
  return text.empty() ? string_text(kStrNothing) : text;
}

}  // namespace zenfir
