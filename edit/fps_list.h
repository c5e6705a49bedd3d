#pragma once

// The frame rates offered when a file is opened ("fpslist"): entries read from the
// setting's text plus the entry that keeps the file's own rate.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

// At most this many entries are read from the text; the no-conversion entry makes 64.
inline constexpr int kMaxFrameRateTextEntries = 63;
inline constexpr int kMaxFrameRateEntries = kMaxFrameRateTextEntries + 1;
inline constexpr std::size_t kFrameRateLabelSize = 32;  // bytes, NUL included

struct FrameRateEntry {
  int32_t rate = 0;   // 0 with scale 0: keep the file's own rate
  int32_t scale = 0;
  std::string label;

  bool converts() const { return rate > 0 && scale > 0; }
  bool operator==(const FrameRateEntry&) const = default;
};

// "29.97fps", "23.976fps", "30fps": the integer part, up to four decimals without
// trailing zeros. Empty for a scale of 0.
std::string frame_rate_label(int32_t rate, int32_t scale);

// Parses the setting. Entries are separated by "," or ";" and are "a/b", "a.f", "a" or
// "*"; reading stops at the end, after 63 entries, or at the first character that fits
// no form (an "a/b" or "a.f" entry before it still counts, a plain "a" does not). An
// entry with a zero rate or denominator, or one too large for 32 bits, is skipped.
// The no-conversion entry takes the place of the last "*" read, or the first place.
std::vector<FrameRateEntry> parse_fps_list(std::string_view text);

// Index of the no-conversion entry; -1 when the list has none.
int no_conversion_index(std::span<const FrameRateEntry> list);

// The program's list, built at start-up and after the settings dialog.
const std::vector<FrameRateEntry>& frame_rate_list();
void build_frame_rate_list(std::string_view fpslist);

}  // namespace zenfir
