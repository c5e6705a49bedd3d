/*
 * Merges a parsed configuration file with what the filters declare, giving the settings to apply
 * in the order of the input list. Default chain positions are worked out for the whole list first,
 * since a filter's number depends on those before it. Each filter is then looked up by key, its
 * stored items replace the defaults one by one, and last the declaration overrides what the file
 * may not decide: always-on filters, filters outside the chain and push buttons.
 */
#include "edit/filter_config_file_resolve.h"

#include "sdk/zenfir_filter.h"

namespace zenfir {

std::vector<int32_t> default_chain_positions(std::span<const FilterConfigShape> filters) {
  std::vector<int32_t> positions;
  positions.reserve(filters.size());
  // Starts at 1 because 0 is kChainPositionFirst. Plain, not chainable, FF_CHAIN_LAST, plain gives
  // 1, -1, 127, 2.
  int32_t counter = 1;
  for (const FilterConfigShape& shape : filters) {
    if (!shape.chainable) {
      positions.push_back(kConfigNotInChain);
    } else if (shape.flags & FF_CHAIN_FIRST) {
      positions.push_back(kChainPositionFirst);
    } else if (shape.flags & FF_CHAIN_LAST) {
      positions.push_back(kChainPositionLast);
    } else {
      positions.push_back(counter++);
    }
  }
  return positions;
}

FilterConfigSettings resolve_filter_settings(const FilterConfigView& file, const FilterConfigShape& shape,
                                             int32_t default_position) {
  const bool has_extra = (shape.flags & FF_EXTRA_DATA) != 0;
  FilterConfigSettings settings;
  uint32_t flags_word = 0;
  int32_t position = default_position;
  settings.tracks = shape.track_defaults;
  settings.checks = shape.check_defaults;
  if (has_extra) settings.extra = shape.extra_defaults;

  const FilterConfigEntry* entry = file.find(shape.key);
  const std::size_t expected_count = has_extra ? 5 : 4;
  // A record with the wrong item count is ignored whole, so a filter that gained or lost
  // FF_EXTRA_DATA also falls back to its default position and to a flags word of 0.
  if (entry && entry->well_formed && entry->items.size() == expected_count) {
    const auto& items = entry->items;
    if (auto word = config_item_u32(items[kFilterConfigItemFlags])) flags_word = *word;
    if (auto word = config_item_u32(items[kFilterConfigItemChainPosition])) {
      position = static_cast<int32_t>(*word);
    }
    // Sizes are in bytes: three sliders need 12, and a stored item of 8 leaves all three defaults
    // while the other items are still taken.
    if (items[kFilterConfigItemTracks].size() == shape.track_defaults.size() * 4) {
      settings.tracks = config_item_i32_array(items[kFilterConfigItemTracks]);
    }
    if (items[kFilterConfigItemChecks].size() == shape.check_defaults.size() * 4) {
      settings.checks = config_item_i32_array(items[kFilterConfigItemChecks]);
    }
    if (has_extra && items[kFilterConfigItemExtra].size() == shape.extra_size) {
      const auto extra = items[kFilterConfigItemExtra];
      settings.extra = std::vector<std::byte>(extra.begin(), extra.end());
    }
  }

  settings.active = (flags_word & FF_ACTIVE) != 0 || (shape.flags & FF_ALWAYS_ON) != 0;
  if (!shape.chainable) {
    // The stored position is disregarded here, even one within 0..127.
    settings.chain_position = kConfigNotInChain;
  } else if (position < kChainPositionFirst || position > kChainPositionLast) {
    // Outside the chain's range the filter would silently never run.
    settings.chain_position = default_position;
  } else {
    settings.chain_position = position;
  }
  // A push button keeps its (negative) default as its value whatever the file says.
  for (std::size_t i = 0; i < settings.checks.size(); ++i) {
    if (shape.check_defaults[i] < 0) settings.checks[i] = shape.check_defaults[i];
  }
  return settings;
}

std::vector<FilterConfigSettings> resolve_all_filter_settings(const FilterConfigView& file,
                                                              std::span<const FilterConfigShape> filters) {
  const std::vector<int32_t> defaults = default_chain_positions(filters);
  std::vector<FilterConfigSettings> result;
  result.reserve(filters.size());
  for (std::size_t i = 0; i < filters.size(); ++i) {
    result.push_back(resolve_filter_settings(file, filters[i], defaults[i]));
  }
  return result;
}

}  // namespace zenfir
