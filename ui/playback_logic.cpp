/*
 * Holds the playback calculations as functions of their arguments; only the hook slots keep state.
 * Frame and clock conversions are paired so that waiting until a frame's computed time makes that
 * frame due. Picture placement and window sizing share the fixed-mode sizes, and stored settings
 * are checked before use.
 */
#include "ui/playback_logic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zenfir {

namespace {

using Wide = __int128;

// Division in C++ truncates toward zero, so an inexact quotient with differing signs is lowered by
// one: -7 / 2 gives -4, not -3. The divisor must not be 0.
int64_t floor_div(Wide a, Wide b) {
  Wide q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return static_cast<int64_t>(q);
}

int64_t ceil_div(Wide a, Wide b) { return -floor_div(-a, b); }

}  // namespace

PlaybackRange playback_range(uint32_t options, int select_start, int select_end, int frame_count) {
  // Without frames the range is 0 to -1, of length 0, whatever the selection says.
  if (frame_count <= 0) return {};
  if (options & PLAY_SELECTION) return {select_start, select_end};
  return {0, frame_count - 1};
}

std::optional<PlaybackSpan> clamp_play_span(int from, int to, PlaybackRange range) {
  if (from >= to || range.length() == 0) return std::nullopt;
  const PlaybackSpan span{std::max(from, range.start), std::min(to, range.end)};
  // Checked again because clamping can cross the ends: 0 to 5 in a range of 10 to 20 becomes 10 to
  // 5. A single frame, with from equal to to, is refused as well.
  if (span.from >= span.to) return std::nullopt;
  return span;
}

int play_button_start(int position, PlaybackRange range) {
  return position >= range.end ? range.start : position;
}

int64_t frame_for_clock(int from, int64_t clock_ms, uint32_t rate, uint32_t scale) {
  if (rate == 0 || scale == 0 || clock_ms <= 0) return from;
  // At 30000/1001, 1000 ms gives 29.97 and so frame 29 after the start.
  return from + floor_div(Wide{clock_ms} * rate, Wide{scale} * 1000);
}

std::optional<int64_t> clock_for_frame(int64_t frames, uint32_t rate, uint32_t scale) {
  if (rate == 0 || scale == 0) return std::nullopt;
  // Rounding up matches the floor in frame_for_clock: at 30 fps frame 1 gets 34 ms, since at 33 ms
  // the floor still gives 0.
  return ceil_div(Wide{frames} * scale * 1000, Wide{rate});
}

int64_t bytes_to_ms(int64_t bytes, int64_t bytes_per_second) {
  if (bytes_per_second <= 0) return 0;
  return static_cast<int64_t>(Wide{bytes} * 1000 / bytes_per_second);
}

PlaybackStep playback_step(int position, int64_t due, int to) {
  // The end comes only once the due frame is past the last one, so the last frame keeps its full
  // time.
  if (due > to) return {PlaybackStep::Kind::end, 0, 0};
  if (due == position) return {PlaybackStep::Kind::keep, position, 0};
  const int frame = static_cast<int>(due);
  // From position 4 to frame 7, frames 5 and 6 are skipped. A step backwards is shown too, with
  // none skipped.
  const int skipped = frame > position + 1 ? frame - position - 1 : 0;
  return {PlaybackStep::Kind::show, frame, skipped};
}

std::optional<int64_t> frames_to_seconds(int64_t frames, uint32_t rate, uint32_t scale) {
  if (rate == 0) return std::nullopt;
  return floor_div(Wide{frames} * scale, Wide{rate});
}

std::string playback_time_text(int64_t s1, int64_t s2) {
  char text[96];
  // The total alone picks the form, so both halves match: 75 of 3700 seconds reads
  // "0:01:15/1:01:40".
  if (s2 < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld/%lld:%02lld", static_cast<long long>(s1 / 60 % 60),
                  static_cast<long long>(s1 % 60), static_cast<long long>(s2 / 60 % 60),
                  static_cast<long long>(s2 % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld/%lld:%02lld:%02lld", static_cast<long long>(s1 / 3600),
                  static_cast<long long>(s1 / 60 % 60), static_cast<long long>(s1 % 60),
                  static_cast<long long>(s2 / 3600), static_cast<long long>(s2 / 60 % 60),
                  static_cast<long long>(s2 % 60));
  }
  return text;
}

std::string playback_title(std::string_view name, int position, PlaybackRange range, uint32_t rate, uint32_t scale) {
  std::string title(name);
  const int n = range.length();
  if (n == 0) return title;
  // The number shown counts from 1 but the time from 0: at 25 fps the first of 100 frames reads
  // "[1/100]" and "0:00/0:04".
  const int p = position - range.start;
  title += "  [" + std::to_string(p + 1) + "/" + std::to_string(n) + "]";
  const auto s1 = frames_to_seconds(p, rate, scale);
  const auto s2 = frames_to_seconds(n, rate, scale);
  if (s1 && s2) title += "  " + playback_time_text(*s1, *s2);
  return title;
}

PlaySize fixed_mode_picture(int mode, int w, int h) {
  switch (mode) {
    case kPlaySizeHalf: return {w / 2, h / 2};
    case kPlaySize100: return {w, h};
    case kPlaySize200: return {w * 2, h * 2};
    case kPlaySizeQuarter: return {w / 4, h / 4};
    default: return {};
  }
}

gui::Rect playback_picture_rect(int mode, int aw, int ah, int iw, int ih) {
  if (iw <= 0 || ih <= 0) return {};
  if (mode >= kPlaySize640 && mode <= kPlaySizeWindow) {
    // Wide products: a 1080p image in a large window overflows 32 bits.
    if (int64_t{ah} * iw <= int64_t{aw} * ih) {
      const int width = static_cast<int>(int64_t{ah} * iw / ih);
      const int left = (aw - width) / 2;
      return {left, 0, left + width, ah};
    }
    const int height = static_cast<int>(int64_t{aw} * ih / iw);
    const int top = (ah - height) / 2;
    return {0, top, aw, top + height};
  }
  const PlaySize size = fixed_mode_picture(mode, iw, ih);
  // A picture larger than the area gets negative offsets and stays centred: 200 wide in 160 starts
  // at -20.
  const int left = (aw - size.width) / 2, top = (ah - size.height) / 2;
  return {left, top, left + size.width, top + size.height};
}

std::optional<PlaySize> wanted_picture_area(int mode, int iw, int ih) {
  PlaySize size;
  switch (mode) {
    case kPlaySize640: size = {640, 480}; break;
    case kPlaySize320: size = {320, 240}; break;
    case kPlaySize160: size = {160, 120}; break;
    case kPlaySizeWindow: return std::nullopt;
    default:
      size = fixed_mode_picture(mode, iw, ih);
      // Also catches unknown modes, for which fixed_mode_picture returns 0 × 0.
      if (size.width < 1 || size.height < 1) return std::nullopt;
      break;
  }
  // A quarter of 320 × 240 is 80 × 60, which is raised to 160 × 120; the picture is then centred
  // in that area.
  return PlaySize{std::max(size.width, kPlayMinimumAreaWidth), std::max(size.height, kPlayMinimumAreaHeight)};
}

// Everything but the seek bar's left end hangs on the right and bottom edges. The rectangles match
// the icons, 24 × 24 and 18 × 18, and the seek bar shrinks to width 0 in a narrow window.
PlaybackLayout playback_layout(int w, int h) {
  PlaybackLayout l;
  l.seek = {0, h - 30, std::max(0, w - 112), h};
  l.play = {w - 108, h - 28, w - 84, h - 4};
  l.pause = {w - 80, h - 28, w - 56, h - 4};
  l.stop = {w - 52, h - 28, w - 28, h - 4};
  l.volume = {w - 23, h - 25, w - 5, h - 7};
  return l;
}

// Centres the 46-wide popup over the 18-wide button (23 - 14 = 9) and leaves 2 pixels between its
// bottom and the button.
gui::Point volume_popup_origin(gui::Point corner) { return {corner.x - 14, corner.y - 130}; }

int volume_from_slider(int position) { return kPlayFullVolume - std::clamp(position, 0, kPlayFullVolume); }
int slider_from_volume(int volume) { return kPlayFullVolume - std::clamp(volume, 0, kPlayFullVolume); }

// At volume 128 a sample of 3 becomes 1 and -3 becomes -2. Volumes from 0 to 256 keep the result
// within 16 bits.
int16_t scale_sample(int16_t sample, int volume) {
  // An arithmetic shift of the product rounds toward minus infinity, as the floor wants.
  return static_cast<int16_t>((int32_t{sample} * volume) >> 8);
}

void apply_volume(std::span<std::byte> pcm16, int volume) {
  if (volume >= kPlayFullVolume) return;
  volume = std::max(volume, 0);
  const std::size_t samples = pcm16.size() / 2;
  std::byte* p = pcm16.data();
  for (std::size_t i = 0; i < samples; ++i, p += 2) {
    int16_t s;
    // Copied through memcpy because the byte span need not be aligned for 16-bit access. An odd
    // last byte stays as it is.
    std::memcpy(&s, p, 2);
    s = scale_sample(s, volume);
    std::memcpy(p, &s, 2);
  }
}

bool PlaybackHookSlots::add(PLAYBACK_HOOK hook) {
  // Refusing null here lets call() run the slots unchecked. A hook added twice is called twice.
  if (!hook || count_ >= kPlayHookSlots) return false;
  slots_[count_++] = hook;
  return true;
}

void PlaybackHookSlots::call(int frame, int code) const {
  for (int i = 0; i < count_; ++i) slots_[i](frame, code);
}

PlaybackSettings sanitized(PlaybackSettings stored) {
  PlaybackSettings s = stored;
  // Unknown option bits are dropped one by one, while a bad mode or volume is replaced, not
  // clamped: -5 becomes full volume, not 0.
  s.options &= PLAY_REPEAT | PLAY_NO_FILTER | PLAY_OVERLAY | PLAY_SELECTION;
  if (s.size_mode < 0 || s.size_mode >= kPlaySizeModes) s.size_mode = kPlaySizeWindow;
  if (s.volume < 0 || s.volume > kPlayFullVolume) s.volume = kPlayFullVolume;
  return s;
}

}  // namespace zenfir
