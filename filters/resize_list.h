#pragma once

// The resize list of the "サイズの変更" items ("resizelist", parsed at start-up): set before
// the filters are registered; the filter's items and its frame function follow the list set
// last.

#include <vector>

#include "filters/resize_filter.h"

namespace zenfir {

// An empty list stands for the default one.
void set_resize_list(std::vector<ImageSize> list);
const std::vector<ImageSize>& resize_list();

}  // namespace zenfir
