/*
 * Turns the dialog's frame rate and sample rate texts into numbers, prints rates as labels, and
 * writes accepted rates into the open edit's media record. Both parsers share read_digits and
 * fits, so a number is clamped while it is read and refused at the end. apply_playback_rate takes
 * each text on its own: one that does not parse leaves its part of the record alone while the
 * other is still applied. The hooks run after the record is updated.
 */
#include "edit/playback_rate.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace zenfir {
namespace {

constexpr uint64_t kSaturated = std::numeric_limits<uint32_t>::max();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads digits from `pos`, saturating at kSaturated; the number of digits read is returned in `digits`.
uint64_t read_digits(std::string_view text, std::size_t& pos, int& digits) {
  uint64_t value = 0;
  digits = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    // The value is at most 4294967295 before this step, so ten times it plus nine stays far inside
    // 64 bits however long the text is.
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
    if (value > kSaturated) value = kSaturated;
    ++pos;
    ++digits;
  }
  return value;
}

// A clamped number equals kSaturated, so the strict comparison refuses every number that was cut,
// and 4294967295 itself with them.
bool fits(uint64_t value) { return value > 0 && value < kSaturated; }

}  // namespace

std::optional<FrameRate> parse_frame_rate_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  int digits = 0;
  const uint64_t whole = read_digits(text, pos, digits);
  if (digits == 0) return std::nullopt;
  uint64_t rate = whole;
  uint64_t scale = 1;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int decimals = 0;
    const uint64_t fraction = read_digits(text, pos, decimals);
    if (decimals > 4) return std::nullopt;
    // "29.97" has whole 29 and fraction 97: two turns give 2900 over 100, and the fraction makes
    // it 2997 over 100. The result is not reduced, and "30." passes as 30 over 1.
    for (int k = 0; k < decimals; ++k) {
      rate *= 10;
      scale *= 10;
      if (rate > kSaturated) rate = kSaturated;
    }
    rate += fraction;
    if (rate > kSaturated) rate = kSaturated;
  } else if (pos < text.size() && text[pos] == '/') {
    ++pos;
    int scale_digits = 0;
    scale = read_digits(text, pos, scale_digits);
    if (scale_digits == 0) return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  if (!fits(rate) || !fits(scale)) return std::nullopt;
  return FrameRate{static_cast<uint32_t>(rate), static_cast<uint32_t>(scale)};
}

std::optional<uint32_t> parse_sample_rate_text(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  int digits = 0;
  const uint64_t value = read_digits(text, pos, digits);
  if (digits == 0 || pos != text.size() || !fits(value) || value > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string frame_rate_label(uint32_t rate, uint32_t scale) {
  if (scale == 0) return {};
  // 30000 over 1001 gives 29970 here, printed as "29.970fps (30000/1001)".
  const uint64_t thousandths = static_cast<uint64_t>(rate) * 1000 / scale;
  char text[96];
  if (rate % scale == 0) {
    std::snprintf(text, sizeof text, "%llu.%03llufps", static_cast<unsigned long long>(thousandths / 1000),
                  static_cast<unsigned long long>(thousandths % 1000));
  } else {
    std::snprintf(text, sizeof text, "%llu.%03llufps (%u/%u)", static_cast<unsigned long long>(thousandths / 1000),
                  static_cast<unsigned long long>(thousandths % 1000), rate, scale);
  }
  return text;
}

std::string sample_rate_label(uint32_t samples_per_second) {
  char text[32];
  std::snprintf(text, sizeof text, "%uHz", samples_per_second);
  return text;
}

bool apply_playback_rate(EditSession& edit, std::string_view rate_text, std::string_view sample_rate_text,
                         const PlaybackRateHooks& hooks) {
  if (!edit.is_open()) return false;
  SourceReaderImage& media = edit.image().media;
  bool changed = false;
  if (const auto rate = parse_frame_rate_text(rate_text)) {
    media.video_stream.dwRate = rate->rate;
    media.video_stream.dwScale = rate->scale;
    changed = true;
  }
  const bool has_audio = (media.state & 0x4) != 0;
  if (!sample_rate_text.empty() && has_audio) {
    if (const auto s = parse_sample_rate_text(sample_rate_text)) {
      // Copied before the fields below are overwritten, because the hook gets the old format
      // beside the new one.
      const WAVEFORMATEX reference = media.wave;
      const uint32_t old_rate = media.wave.nSamplesPerSec;
      media.wave.nSamplesPerSec = *s;
      media.wave.nAvgBytesPerSec = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(media.wave.nBlockAlign) * *s, kSaturated));
      if (old_rate > 0) {
        // Scales the old byte rate: 176400 at 44100 Hz becomes 176400 * 48000 / 44100 = 192000 at
        // 48000 Hz. Multiplying first loses nothing, since 64 bits hold the product.
        const uint64_t stream_rate = static_cast<uint64_t>(reference.nAvgBytesPerSec) * *s / old_rate;
        media.audio_stream.dwRate = static_cast<uint32_t>(std::min<uint64_t>(stream_rate, kSaturated));
      }
      if (hooks.set_audio_rate) hooks.set_audio_rate(edit, media.wave, reference);
      changed = true;
    }
  }
  if (hooks.edit_altered) hooks.edit_altered(edit);
  return changed;
}

}  // namespace zenfir
