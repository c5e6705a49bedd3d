// The frame-rate list setting: any text gives at most 64 entries, exactly one of which
// keeps the file's rate, and every other entry has a usable rate and a label that fits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "edit/fps_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto list = zenfir::parse_fps_list(text);
  if (list.empty() || list.size() > static_cast<std::size_t>(zenfir::kMaxFrameRateEntries)) std::abort();
  int keep = 0;
  for (const auto& entry : list) {
    if (entry.label.size() >= zenfir::kFrameRateLabelSize) std::abort();
    if (!entry.converts()) {
      ++keep;
    } else if (entry.rate <= 0 || entry.scale <= 0 || entry.label.empty()) {
      std::abort();
    }
  }
  if (keep != 1) std::abort();
  return 0;
}
