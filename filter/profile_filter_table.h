#pragma once

// Connects profiles to the master filter list: the profiles live with the edit, below the
// filters, and reach them only through the access built here.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "edit/profile_filters.h"
#include "filter/filter_table.h"
#include "platform/guard.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

struct ProfileFilterTableHooks {
  // A filter's FF_ACTIVE changed through a load (cache upkeep, menu check, ON/OFF box).
  std::function<void(FilterRecord&, bool on)> active_changed;
  // A filter's values were replaced: refresh its window controls. func_update(0) is called
  // by the adapter afterwards, guarded.
  std::function<void(FilterRecord&)> values_loaded;
  // All filters are loaded: rebuild the chain order.
  std::function<void()> rebuild_order;
};

inline FilterConfigShape profile_filter_shape(const FilterTable& table, const FilterRecord& record) {
  FilterConfigShape shape;
  shape.key = table.key(record);
  shape.flags = record.table.flags;
  shape.chainable = FilterTable::is_chainable(record);
  const auto tracks = FilterTable::track_values(record);
  const auto checks = FilterTable::check_values(record);
  for (int i = 0; i < static_cast<int>(tracks.size()); ++i) shape.track_defaults.push_back(FilterTable::track_default(record, i));
  for (int i = 0; i < static_cast<int>(checks.size()); ++i) shape.check_defaults.push_back(FilterTable::check_default(record, i));
  if (record.table.flags & FF_EXTRA_DATA) {
    shape.extra_size = record.table.extra_data && record.table.extra_size > 0
                           ? static_cast<std::size_t>(record.table.extra_size)
                           : 0;
    const auto defaults = FilterTable::extra_defaults(record);
    if (!defaults.empty()) shape.extra_defaults = std::vector<std::byte>(defaults.begin(), defaults.end());
  }
  return shape;
}

inline FilterConfigRecord profile_filter_record(const FilterTable& table, FilterRecord& record) {
  FilterConfigRecord stored;
  stored.key = table.key(record);
  stored.flags = record.table.flags;
  stored.chain_position = record.chain_position;
  const auto tracks = FilterTable::track_values(record);
  const auto checks = FilterTable::check_values(record);
  stored.tracks.assign(tracks.begin(), tracks.end());
  stored.checks.assign(checks.begin(), checks.end());
  if (record.table.flags & FF_EXTRA_DATA) {
    const auto extra = FilterTable::extra_data(record);
    stored.extra = std::vector<std::byte>(extra.begin(), extra.end());
  }
  return stored;
}

// A menu-type radio filter keeps exactly one item chosen: the first stored check that is on
// (a push button never counts), item 0 when none is. Its index becomes the selected item,
// which the chain and the output read; without this a profile's choice would only live in
// the checks and be lost as soon as the profile is read again.
inline void select_radio_item_from_checks(FilterRecord& record) {
  if (!(record.table.flags & FF_MENU_RADIO)) return;
  const auto checks = FilterTable::check_values(record);
  int chosen = 0;
  for (std::size_t i = 0; i < checks.size(); ++i)
    if (checks[i] > 0 && FilterTable::check_default(record, static_cast<int>(i)) >= 0) {
      chosen = static_cast<int>(i);
      break;
    }
  for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = static_cast<int>(i) == chosen ? 1 : 0;
  record.track_store[0] = chosen;
}

inline void apply_profile_filter_settings(FilterRecord& record, const FilterConfigSettings& settings) {
  FilterTable::set_active_flag(record, settings.active);
  record.chain_position = settings.chain_position;
  const auto tracks = FilterTable::track_values(record);
  for (std::size_t i = 0; i < tracks.size() && i < settings.tracks.size(); ++i) tracks[i] = settings.tracks[i];
  const auto checks = FilterTable::check_values(record);
  for (std::size_t i = 0; i < checks.size() && i < settings.checks.size(); ++i) checks[i] = settings.checks[i];
  if (settings.extra) {
    const auto extra = FilterTable::extra_data(record);
    if (extra.size() == settings.extra->size()) std::copy(settings.extra->begin(), settings.extra->end(), extra.begin());
  }
  select_radio_item_from_checks(record);
}

inline ProfileFilterAccess profile_filter_access(FilterTable& table, ProfileFilterTableHooks hooks = {}) {
  ProfileFilterAccess access;
  access.shapes = [&table] {
    std::vector<FilterConfigShape> shapes;
    for (FilterRecord* record : table.filters()) shapes.push_back(profile_filter_shape(table, *record));
    return shapes;
  };
  access.current = [&table] {
    std::vector<FilterConfigRecord> records;
    for (FilterRecord* record : table.filters()) records.push_back(profile_filter_record(table, *record));
    return records;
  };
  access.apply = [&table, hooks](std::span<const FilterConfigSettings> settings) {
    const auto filters = table.filters();
    for (std::size_t i = 0; i < filters.size() && i < settings.size(); ++i) {
      FilterRecord& record = *filters[i];
      const bool was_active = FilterTable::is_active(record);
      apply_profile_filter_settings(record, settings[i]);
      if (hooks.active_changed && was_active != settings[i].active) hooks.active_changed(record, settings[i].active);
      if (hooks.values_loaded) hooks.values_loaded(record);
      if (record.table.func_update) {
        FILTER* fp = &record.table;
        guarded_call("FILTER::func_update()", FilterTable::name(record), [fp] { fp->func_update(fp, 0); });
      }
    }
    if (hooks.rebuild_order) hooks.rebuild_order();
  };
  return access;
}

}  // namespace zenfir
