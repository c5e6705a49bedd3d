#pragma once

// The master filter list: every registered filter (built-in first, then plug-ins) as the host
// copy of its record, in registration order. The FILTER* handed to every callback is the
// `table` member of one of these records, so a callback's fp leads straight back here.
//
// Registration fills the list once per run (filter_registry.h); afterwards the number and the
// order of filters never change. Profiles, configuration files, the chain and the setting
// windows read and write the values through the accessors below, which know the two places a
// value can live (the record's own 32-entry stores, or the larger store of the deinterlace
// filter whose checks are the deinterlace modes).

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/zenfir_filter.h"

namespace zenfir {

class Library;

using FilterRecord = FILTER_HOST_COPY;

inline constexpr int kMaxFilters = 128;          // built-in plus plug-in
inline constexpr int kMaxPluginFilters = 96;     // plug-in slots
inline constexpr int kMaxPluginFolders = 32;     // sub-folders of the plug-in folder with a record
inline constexpr int kMaxDeinterlaceModes = 96;  // checks of the deinterlace filter
inline constexpr int kChainPositionCount = 128;  // chain positions 0..127
inline constexpr int kNotInChain = -1;
inline constexpr int kDefaultTrackMax = 256;     // range of a track without track_maxs
inline constexpr int kFirstFreeMenuIndex = 21;   // after the fixed menu indexes 0..20

// A sub-folder of the plug-in folder that plug-ins were loaded from.
struct PluginFolder {
  std::string name;
  std::array<ZF_HMENU, 2> popups{};  // popup menus of the setting window layer
};

// Whether a built-in filter, as it stands, does something particular to the frame.
using BuiltinFrameCheck = bool (*)(const FILTER& filter);

// Where a filter came from and the texts the host keeps for it.
struct FilterOrigin {
  std::shared_ptr<Library> library;     // null for built-in filters
  std::filesystem::path library_path;   // the plug-in file
  int folder = -1;                      // index of its PluginFolder, -1 when none
  bool registered_as_mode = false;      // was a deinterlace mode when registered
  bool invalid = false;                 // func_init failed
  // Built-in filters: the name in the program's own language. The name shown follows the
  // language file; settings sections, profiles and project blocks keep this one.
  std::string builtin_name;
  // Built-in filters: what their record says of their frame function (BuiltinFilter).
  BuiltinFrameCheck keeps_frame = nullptr;
  BuiltinFrameCheck plain_mode = nullptr;
};

class FilterTable {
 public:
  FilterTable();
  ~FilterTable();
  FilterTable(const FilterTable&) = delete;
  FilterTable& operator=(const FilterTable&) = delete;

  // --- the master list ---
  int count() const { return count_; }
  // The index-th filter, nullptr outside 0..count-1.
  FilterRecord* at(int index);
  const FilterRecord* at(int index) const;
  // Every filter in master-list order.
  std::span<FilterRecord* const> filters() const { return {list_.data(), static_cast<std::size_t>(count_)}; }
  // Master-list index of a record or of the fp a callback received; -1 for foreign pointers.
  int index_of(const FILTER* fp) const;
  FilterRecord* record_of(FILTER* fp);
  const FilterRecord* record_of(const FILTER* fp) const;

  // First filter whose name equals `name` exactly (project blocks match by bare name).
  FilterRecord* find_by_name(std::string_view name);
  // The filter with this key (settings sections, configuration files).
  FilterRecord* find_by_key(std::string_view key);

  // --- identity ---
  // The name as text ("" when there is none).
  static std::string_view name(const FilterRecord& record);
  // The name a filter is known by in stored files: a built-in's own name whatever the
  // language shown, else the name.
  std::string_view key_name(const FilterRecord& record) const;
  // "<folder>name" for a plug-in from a sub-folder of the plug-in folder, else key_name.
  std::string key(const FilterRecord& record) const;
  const FilterOrigin& origin(const FilterRecord& record) const;
  FilterOrigin& origin(FilterRecord& record);
  std::span<const PluginFolder> folders() const { return folders_; }

  // --- settings ---
  static std::span<std::int32_t> track_values(FilterRecord& record);
  static std::span<const std::int32_t> track_values(const FilterRecord& record);
  static std::span<std::int32_t> check_values(FilterRecord& record);
  static std::span<const std::int32_t> check_values(const FilterRecord& record);
  static std::int32_t track_default(const FilterRecord& record, int track);
  static std::int32_t track_min(const FilterRecord& record, int track);  // 0 without track_mins
  static std::int32_t track_max(const FilterRecord& record, int track);  // 256 without track_maxs
  static std::int32_t check_default(const FilterRecord& record, int check);
  static std::string_view track_name(const FilterRecord& record, int track);
  static std::string_view check_name(const FilterRecord& record, int check);
  // Clamped to [min, max].
  static std::int32_t clamp_track(const FilterRecord& record, int track, std::int32_t value);
  // Tracks and checks to their defaults; extra data from extra_defaults with FF_EXTRA_DATA.
  // Push buttons (negative defaults) keep their default as value.
  static void reset_to_defaults(FilterRecord& record);
  // The filter-owned settings block (empty when there is none).
  static std::span<std::byte> extra_data(FilterRecord& record);
  static std::span<const std::byte> extra_defaults(const FilterRecord& record);

  // --- state ---
  static bool is_active(const FilterRecord& record) { return (record.table.flags & FF_ACTIVE) != 0; }
  // Only the flag; switching a filter on or off with its consequences is set_filter_active (chain.h).
  static void set_active_flag(FilterRecord& record, bool on);
  bool is_invalid(const FilterRecord& record) const { return origin(record).invalid; }
  // Has a func_proc and is neither a deinterlace mode nor a display filter.
  static bool is_chainable(const FilterRecord& record);
  // A menu-type radio filter's selected item (track_store word 0).
  static int selected_item(const FilterRecord& record) { return record.track_store[0]; }

  // --- the built-ins other subsystems look up ---
  FilterRecord* deinterlace_filter() const { return deinterlace_filter_; }
  FilterRecord* field_order_filter() const { return field_order_filter_; }
  // Deinterlace modes in master-list order: index 0 "なし", ... then plug-in modes. A mode
  // whose filter became invalid keeps its place (and does nothing), so indexes never shift.
  int deinterlace_mode_count() const { return static_cast<int>(modes_.size()); }
  FilterRecord* deinterlace_mode(int index) const;
  int deinterlace_mode_index(const FilterRecord& record) const;  // -1 when not a mode

  // --- building (filter_registry.cpp) ---
  // Appends a record (copied); nullptr when the list is full.
  FilterRecord* append(const FilterRecord& record, FilterOrigin origin);
  // Index of the folder record with this exact name, appended when new; -1 when all 32 are used.
  int folder_index(std::string_view name);
  // Keeps texts for the record's lifetime (built-in names replaced by string-table texts).
  const char* keep_text(std::string text);
  void set_deinterlace_filter(FilterRecord* record);
  void set_field_order_filter(FilterRecord* record) { field_order_filter_ = record; }
  // Registers a deinterlace mode: adds its name to the deinterlace filter's checks (up to 96).
  bool add_deinterlace_mode(FilterRecord& mode);
  // Empties the list (shutdown, tests).
  void clear();

 private:
  struct Storage;
  std::unique_ptr<Storage> storage_;
  std::array<FilterRecord*, kMaxFilters + 1> list_{};
  int count_ = 0;
  std::vector<PluginFolder> folders_;
  std::vector<FilterRecord*> modes_;
  FilterRecord* deinterlace_filter_ = nullptr;
  FilterRecord* field_order_filter_ = nullptr;
};

// The program's master filter list.
FilterTable& filter_table();

}  // namespace zenfir
