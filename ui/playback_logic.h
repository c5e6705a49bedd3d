#pragma once

// The arithmetic of the playback window, free of the toolkit: the range it plays, the
// frame due at a clock reading, the skip decisions, the title with its time forms, the
// picture in the eight size modes, the window size those modes want, the control layout,
// the volume applied to 16-bit samples and the eight hook slots.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gui/messages.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

// Options, stored in the window's settings section.
inline constexpr uint32_t PLAY_REPEAT = 0x1;
inline constexpr uint32_t PLAY_NO_FILTER = 0x2;
inline constexpr uint32_t PLAY_OVERLAY = 0x4;
inline constexpr uint32_t PLAY_SELECTION = 0x8;

inline constexpr int kPlaySizeHalf = 0;
inline constexpr int kPlaySize100 = 1;
inline constexpr int kPlaySize200 = 2;
inline constexpr int kPlaySize640 = 3;
inline constexpr int kPlaySize320 = 4;
inline constexpr int kPlaySize160 = 5;
inline constexpr int kPlaySizeWindow = 6;
inline constexpr int kPlaySizeQuarter = 7;
inline constexpr int kPlaySizeModes = 8;

inline constexpr int kPlayFullVolume = 256;
inline constexpr int kPlayControlsHeight = 32;  // below the picture
inline constexpr int kPlayMinimumAreaWidth = 160;
inline constexpr int kPlayMinimumAreaHeight = 120;
inline constexpr int kPlayHookSlots = 8;

// Both ends inclusive; empty when end < start (no edit).
struct PlaybackRange {
  int start = 0;
  int end = -1;
  int length() const { return end >= start ? end - start + 1 : 0; }
  friend bool operator==(const PlaybackRange&, const PlaybackRange&) = default;
};

// The selection with PLAY_SELECTION, else the whole edit.
PlaybackRange playback_range(uint32_t options, int select_start, int select_end, int frame_count);

// A span to play, clamped to the range; nullopt for an empty one (from >= to before or after
// clamping), which is refused.
struct PlaybackSpan {
  int from = 0;
  int to = 0;
  friend bool operator==(const PlaybackSpan&, const PlaybackSpan&) = default;
};
std::optional<PlaybackSpan> clamp_play_span(int from, int to, PlaybackRange range);

// Where the play button starts: the position, or the range start from the range end.
int play_button_start(int position, PlaybackRange range);

// The frame due `clock_ms` after a playback from `from` started: from + ⌊ms × rate ÷
// (scale × 1000)⌋, exact in wide integers. Without a rate (0) time does not move the
// picture: `from`.
int64_t frame_for_clock(int from, int64_t clock_ms, uint32_t rate, uint32_t scale);
// The clock reading at which frame `from + frames` becomes due (rounded up to a whole ms);
// nullopt without a rate.
std::optional<int64_t> clock_for_frame(int64_t frames, uint32_t rate, uint32_t scale);
// A device position in bytes as milliseconds of the format, truncated; 0 without a rate.
int64_t bytes_to_ms(int64_t bytes, int64_t bytes_per_second);

// What one pass of the playback loop does with the frame due.
struct PlaybackStep {
  enum class Kind { end, show, keep } kind = Kind::keep;
  int frame = 0;    // the frame to show (show)
  int skipped = 0;  // frames whose time passed without being shown (show)
};
PlaybackStep playback_step(int position, int64_t due, int to);

// Seconds of `frames` at rate/scale, truncated; nullopt without a rate.
std::optional<int64_t> frames_to_seconds(int64_t frames, uint32_t rate, uint32_t scale);
// "m:ss/m:ss" below an hour of total, "h:mm:ss/h:mm:ss" from an hour on.
std::string playback_time_text(int64_t seconds, int64_t total_seconds);
// "name  [p/n]  time"; without a rate (or a range) only "name  [p/n]", without a range
// only the name.
std::string playback_title(std::string_view name, int position, PlaybackRange range, uint32_t rate, uint32_t scale);

struct PlaySize {
  int width = 0;
  int height = 0;
  friend bool operator==(const PlaySize&, const PlaySize&) = default;
};
// The picture size of the fixed modes (0, 1, 2, 7) for an image; divisions truncate.
PlaySize fixed_mode_picture(int mode, int image_width, int image_height);
// The picture rectangle in the picture area (the client area without the controls);
// an empty rectangle while either image side is 0.
gui::Rect playback_picture_rect(int mode, int area_width, int area_height, int image_width, int image_height);
// The picture area the window sizing wants, at least 160 × 120; nullopt in mode 6 and
// when a fixed mode's picture has a side below 1.
std::optional<PlaySize> wanted_picture_area(int mode, int image_width, int image_height);

// Control rectangles for a client area of w × h.
struct PlaybackLayout {
  gui::Rect seek, play, pause, stop, volume;
};
PlaybackLayout playback_layout(int width, int height);
// The volume popup's top-left corner for the volume button's screen corner.
gui::Point volume_popup_origin(gui::Point button_corner);
inline constexpr int kVolumePopupWidth = 46;
inline constexpr int kVolumePopupHeight = 128;
// The popup's slider runs 0 (top, loudest) .. 256.
int volume_from_slider(int slider_position);
int slider_from_volume(int volume);

// s → ⌊s × volume ÷ 256⌋ for every 16-bit little-endian sample; nothing at 256 or more.
void apply_volume(std::span<std::byte> pcm16, int volume);
int16_t scale_sample(int16_t sample, int volume);

// Up to eight hooks, in the order registered; a ninth is refused and none is removed.
class PlaybackHookSlots {
 public:
  bool add(PLAYBACK_HOOK hook);
  void call(int frame, int code) const;
  int count() const { return count_; }

 private:
  PLAYBACK_HOOK slots_[kPlayHookSlots] = {};
  int count_ = 0;
};

// The settings of the window's section.
struct PlaybackSettings {
  uint32_t options = PLAY_SELECTION;
  int size_mode = kPlaySizeWindow;
  int volume = kPlayFullVolume;
};
// Stored values out of range fall back to the defaults.
PlaybackSettings sanitized(PlaybackSettings stored);

}  // namespace zenfir
