#pragma once

// What profiles need from the filters: their declarations, their current settings, and a
// way to put loaded settings into them. Kept as a small set of functions so that the
// profile code does not depend on how the filter layer stores its records
// (filter/profile_filter_table.h connects it to the master filter list).

#include <functional>
#include <span>
#include <vector>

#include "edit/filter_config_file.h"
#include "edit/filter_config_file_resolve.h"

namespace zenfir {

struct ProfileFilterAccess {
  // Every filter's key and declaration, in master-list order.
  std::function<std::vector<FilterConfigShape>()> shapes;
  // Every filter's current settings as they are stored, in master-list order.
  std::function<std::vector<FilterConfigRecord>()> current;
  // Puts settings (one per filter, master-list order) into the filters, refreshes their
  // windows, calls each func_update with status 0 and rebuilds the chain order.
  std::function<void(std::span<const FilterConfigSettings>)> apply;

  bool complete() const { return shapes && current && apply; }
};

}  // namespace zenfir
