#pragma once

// "再生速度の情報を変更": the texts the dialog shows and reads, and the change itself.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "edit/edit_session.h"

namespace zenfir {

struct FrameRate {
  uint32_t rate = 0;
  uint32_t scale = 0;
  bool operator==(const FrameRate&) const = default;
};

// "30", "29.97" (up to four decimals), "30000/1001"; leading blanks allowed. nullopt for
// anything else, for a zero part, and for numbers that do not fit in 32 bits (digits are
// accumulated saturating, so no text can overflow the arithmetic).
std::optional<FrameRate> parse_frame_rate_text(std::string_view text);
// A positive sample rate, or nullopt (empty, not a number, zero, too large).
std::optional<uint32_t> parse_sample_rate_text(std::string_view text);

// "%d.%03dfps" when rate is a multiple of scale, else "%d.%03dfps (%d/%d)"; three
// truncated decimals, 64-bit arithmetic; "" for a scale of 0.
std::string frame_rate_label(uint32_t rate, uint32_t scale);
std::string sample_rate_label(uint32_t samples_per_second);

struct PlaybackRateHooks {
  // Every open file with audio plays at the edit's new audio rate.
  std::function<void(EditSession&, const WAVEFORMATEX& target, const WAVEFORMATEX& reference)> set_audio_rate;
  // The filters are told that the edit was altered.
  std::function<void(EditSession&)> edit_altered;
};

// Applies the two texts of the dialog; true when anything changed.
bool apply_playback_rate(EditSession& edit, std::string_view rate_text, std::string_view sample_rate_text,
                         const PlaybackRateHooks& hooks);

}  // namespace zenfir
