#include "input/avi_index.h"

#include <algorithm>

namespace zenfir {

std::size_t AviAudioIndex::entry_at(std::int64_t pos) const {
  if (starts.empty()) return 0;
  if (pos < 0) pos = 0;
  // The last entry starting at or before pos; empty entries before a non-empty one share
  // its start and are passed over by upper_bound.
  const auto after = std::upper_bound(starts.begin(), starts.end(), pos);
  const auto i = static_cast<std::size_t>(after - starts.begin()) - 1;
  return pos < starts[i] + static_cast<std::int64_t>(sizes[i]) ? i : count();
}

}  // namespace zenfir
