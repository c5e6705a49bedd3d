#pragma once

// From a parsed configuration file to each filter's settings: items whose stored shape
// matches the filter's current declaration are taken, every other item falls back to the
// filter's default, so that a filter that gained sliders keeps its ON state, chain
// position and check boxes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "edit/filter_config_file.h"

namespace zenfir {

inline constexpr int32_t kChainPositionFirst = 0;
inline constexpr int32_t kChainPositionLast = 127;
inline constexpr int32_t kConfigNotInChain = -1;

// What a filter declares about its settings.
struct FilterConfigShape {
  std::string key;
  uint32_t flags = 0;      // FF_* of the filter's table
  bool chainable = false;  // has func_proc, is neither a deinterlace mode nor a display filter
  std::vector<int32_t> track_defaults;  // track_count entries
  std::vector<int32_t> check_defaults;  // check_count entries; < 0 is a push button
  // Only for FF_EXTRA_DATA filters: the block's size and its defaults (nullopt when the
  // filter gives none: the block is then left as it is).
  std::size_t extra_size = 0;
  std::optional<std::vector<std::byte>> extra_defaults;
};

// The settings to put into a filter.
struct FilterConfigSettings {
  bool active = false;
  int32_t chain_position = kConfigNotInChain;
  std::vector<int32_t> tracks;
  std::vector<int32_t> checks;
  std::optional<std::vector<std::byte>> extra;  // nullopt: leave the block unchanged
  friend bool operator==(const FilterConfigSettings&, const FilterConfigSettings&) = default;
};

// The default chain positions of the filters in master-list order: 0 for FF_CHAIN_FIRST,
// 127 for FF_CHAIN_LAST, else 1, 2, 3 ... counting only such filters; -1 for filters that
// cannot be in the chain.
std::vector<int32_t> default_chain_positions(std::span<const FilterConfigShape> filters);

// One filter's settings from the file (which may be empty or foreign).
FilterConfigSettings resolve_filter_settings(const FilterConfigView& file, const FilterConfigShape& shape,
                                             int32_t default_position);

// All filters at once, in master-list order.
std::vector<FilterConfigSettings> resolve_all_filter_settings(const FilterConfigView& file,
                                                              std::span<const FilterConfigShape> filters);

}  // namespace zenfir
