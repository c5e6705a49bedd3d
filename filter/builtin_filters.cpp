/*
 * Maps name ids to fixed menu positions, holds the one shared set of colour filter items, and
 * tells which built-ins pass a frame through unchanged by asking the check functions in their
 * FilterOrigin.
 */
#include "filter/builtin_filters.h"

#include <iterator>

namespace zenfir {

namespace {

ColorFilterItems& color_items_store() {
  // Made on first use, so callers get the default items until set_color_filter_items replaces
  // them.
  static ColorFilterItems items;
  return items;
}

}  // namespace

// For example, 73 is the fourth id in the list and gives 3.
int fixed_menu_index(int name_id) {
  for (std::size_t i = 0; i < std::size(kFixedMenuNameIds); ++i)
    if (kFixedMenuNameIds[i] == name_id) return static_cast<int>(i);
  return -1;
}

void set_color_filter_items(ColorFilterItems items) { color_items_store() = std::move(items); }

const ColorFilterItems& color_filter_items() { return color_items_store(); }

bool builtin_keeps_frame(const FILTER& filter, const FilterOrigin& origin) {
  if (!(filter.flags & FF_BUILTIN) || (filter.flags & FF_OWN_INPUT)) return false;
  return origin.keeps_frame && origin.keeps_frame(filter);
}

bool is_builtin_plain_mode(const FILTER& filter, const FilterOrigin& origin) {
  return (filter.flags & FF_BUILTIN) && (filter.flags & FF_DEINTERLACE_MODE) && origin.plain_mode &&
         origin.plain_mode(filter);
}

}  // namespace zenfir
