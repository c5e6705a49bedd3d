// The playback window's arithmetic: title and time forms, the frame due at a clock
// reading, skips, spans, size modes, volume and hook slots.

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "ui/playback_logic.h"

namespace zenfir {
namespace {

TEST(PlaybackTitle, FormsOfTheTitle) {
  struct Case {
    int position;
    PlaybackRange range;
    uint32_t rate, scale;
    const char* title;
  };
  const Case cases[] = {
      // 100 frames at 30 fps: [1/100] to [100/100].
      {0, {0, 99}, 30, 1, "P  [1/100]  0:00/0:03"},
      {99, {0, 99}, 30, 1, "P  [100/100]  0:03/0:03"},
      // 90 frames: 0:00/0:03 at the first, 0:02/0:03 at the last.
      {0, {0, 89}, 30, 1, "P  [1/90]  0:00/0:03"},
      {89, {0, 89}, 30, 1, "P  [90/90]  0:02/0:03"},
      // A selection counts from its start.
      {15, {10, 39}, 30, 1, "P  [6/30]  0:00/0:01"},
      // 108,000 frames (3600 s): the hours form.
      {0, {0, 107999}, 30, 1, "P  [1/108000]  0:00:00/1:00:00"},
      {107999, {0, 107999}, 30, 1, "P  [108000/108000]  0:59:59/1:00:00"},
      // NTSC rate and scale.
      {1799, {0, 1799}, 30000, 1001, "P  [1800/1800]  1:00/1:00"},
      // Minutes wrap below the hour form: 59:59 total.
      {0, {0, 3599 * 30 - 1}, 30, 1, "P  [1/107970]  0:00/59:59"},
      // A rate of 0 shows no time.
      {3, {0, 9}, 0, 1, "P  [4/10]"},
      // No range: the name alone.
      {0, {}, 30, 1, "P"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(playback_title("P", c.position, c.range, c.rate, c.scale), c.title) << c.title;
}

TEST(PlaybackTitle, LongEditsStayIn64Bits) {
  // 2^31 − 1 frames at 1 fps with scale 1000: the product overflows 32 bits.
  const PlaybackRange range{0, std::numeric_limits<int>::max() - 1};
  EXPECT_EQ(frames_to_seconds(range.length(), 1, 1000), int64_t{2147483647} * 1000);
  EXPECT_EQ(playback_time_text(3600 * 25 + 61, 3600 * 100), "25:01:01/100:00:00");
  EXPECT_FALSE(frames_to_seconds(10, 0, 1));
}

TEST(PlaybackClock, FrameForClock) {
  struct Case {
    int from;
    int64_t ms;
    uint32_t rate, scale;
    int64_t frame;
  };
  const Case cases[] = {
      {0, 0, 30, 1, 0},
      {0, 33, 30, 1, 0},
      {0, 34, 30, 1, 1},
      {0, 100, 30, 1, 3},  // exactly on a frame boundary
      {10, 1000, 30, 1, 40},
      {0, 1001, 30000, 1001, 30},
      {0, 1000, 30000, 1001, 29},
      {5, 500, 0, 1, 5},  // no rate: the clock does not move the picture
      {5, -20, 30, 1, 5},
      // Ten days at 240 fps: beyond 32 bits in the product.
      {0, int64_t{864000000}, 240, 1, int64_t{207360000}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frame_for_clock(c.from, c.ms, c.rate, c.scale), c.frame) << c.ms << " " << c.rate << "/" << c.scale;
  EXPECT_EQ(clock_for_frame(3, 30, 1), 100);
  EXPECT_EQ(clock_for_frame(1, 30, 1), 34);
  EXPECT_FALSE(clock_for_frame(1, 0, 1));
  // The clock of a frame and the frame of that clock agree.
  for (int64_t n = 0; n < 200; ++n) EXPECT_EQ(frame_for_clock(0, *clock_for_frame(n, 30000, 1001), 30000, 1001), n);
  EXPECT_EQ(bytes_to_ms(176400, 176400), 1000);
  EXPECT_EQ(bytes_to_ms(176399, 176400), 999);
  EXPECT_EQ(bytes_to_ms(100, 0), 0);
}

TEST(PlaybackClock, StepsSkipAndEnd) {
  struct Case {
    int position;
    int64_t due;
    int to;
    PlaybackStep::Kind kind;
    int frame, skipped;
  };
  using K = PlaybackStep::Kind;
  const Case cases[] = {
      {-1, 0, 9, K::show, 0, 0},  // the first frame
      {3, 3, 9, K::keep, 3, 0},   // not yet the next frame's time
      {3, 4, 9, K::show, 4, 0},
      {3, 7, 9, K::show, 7, 3},   // rendering fell behind: 4, 5, 6 are skipped
      {8, 9, 9, K::show, 9, 0},   // the last frame is shown
      {9, 10, 9, K::end, 0, 0},   // past the span
      {2, 50, 9, K::end, 0, 0},
  };
  for (const Case& c : cases) {
    const PlaybackStep step = playback_step(c.position, c.due, c.to);
    EXPECT_EQ(step.kind, c.kind) << c.position << "→" << c.due;
    if (c.kind == K::show) {
      EXPECT_EQ(step.frame, c.frame);
      EXPECT_EQ(step.skipped, c.skipped);
    }
  }
}

TEST(PlaybackRangeAndSpan, RangeSpanAndPlayButton) {
  EXPECT_EQ(playback_range(0, 10, 20, 100), (PlaybackRange{0, 99}));
  EXPECT_EQ(playback_range(PLAY_SELECTION, 10, 20, 100), (PlaybackRange{10, 20}));
  EXPECT_EQ(playback_range(PLAY_SELECTION, 10, 20, 0), PlaybackRange{});

  const PlaybackRange range{10, 20};
  EXPECT_EQ(clamp_play_span(0, 100, range), (PlaybackSpan{10, 20}));
  EXPECT_EQ(clamp_play_span(12, 15, range), (PlaybackSpan{12, 15}));
  // A one-frame selection cannot be played (from = to).
  EXPECT_FALSE(clamp_play_span(10, 10, PlaybackRange{10, 10}));
  EXPECT_FALSE(clamp_play_span(15, 12, range));
  EXPECT_FALSE(clamp_play_span(20, 30, range));  // clamped to 20..20
  EXPECT_FALSE(clamp_play_span(0, 5, PlaybackRange{}));

  // Play at the range end starts again from the range start.
  EXPECT_EQ(play_button_start(20, range), 10);
  EXPECT_EQ(play_button_start(14, range), 14);
}

TEST(PlaybackSize, PictureRectanglesAndWindowSizing) {
  // 50 % of 200 × 150: a 160 × 120 area (the minimum) with 100 × 75 centred in it.
  const auto wanted = wanted_picture_area(kPlaySizeHalf, 200, 150);
  ASSERT_TRUE(wanted);
  EXPECT_EQ(*wanted, (PlaySize{160, 120}));
  EXPECT_EQ(playback_picture_rect(kPlaySizeHalf, 160, 120, 200, 150), (gui::Rect{30, 22, 130, 97}));

  struct Case {
    int mode, aw, ah, iw, ih;
    gui::Rect rect;
  };
  const Case cases[] = {
      {kPlaySize100, 640, 480, 640, 480, {0, 0, 640, 480}},
      {kPlaySize200, 160, 120, 200, 150, {-120, -90, 280, 210}},  // offsets may be negative
      {kPlaySizeQuarter, 240, 180, 641, 481, {40, 30, 200, 150}},
      // Fitted modes keep the aspect: wide area, then tall area.
      {kPlaySizeWindow, 400, 100, 200, 100, {100, 0, 300, 100}},
      {kPlaySizeWindow, 200, 400, 200, 100, {0, 150, 200, 250}},
      {kPlaySize640, 640, 480, 1920, 1080, {0, 60, 640, 420}},
      // A 1080p picture in a large area does not overflow.
      {kPlaySizeWindow, 30000, 30000, 1920, 1080, {0, 6562, 30000, 23437}},
      {kPlaySizeWindow, 100, 100, 0, 100, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(playback_picture_rect(c.mode, c.aw, c.ah, c.iw, c.ih), c.rect) << c.mode << " " << c.iw << "x" << c.ih;

  EXPECT_EQ(wanted_picture_area(kPlaySize100, 1920, 1080), (PlaySize{1920, 1080}));
  EXPECT_EQ(wanted_picture_area(kPlaySize640, 1920, 1080), (PlaySize{640, 480}));
  EXPECT_EQ(wanted_picture_area(kPlaySize160, 1920, 1080), (PlaySize{160, 120}));
  EXPECT_FALSE(wanted_picture_area(kPlaySizeWindow, 1920, 1080));
  EXPECT_FALSE(wanted_picture_area(kPlaySizeQuarter, 3, 100));  // a side below 1
}

TEST(PlaybackLayoutTest, ControlsAlongTheBottom) {
  const PlaybackLayout l = playback_layout(320, 272);
  EXPECT_EQ(l.seek, (gui::Rect{0, 242, 208, 272}));
  EXPECT_EQ(l.play, (gui::Rect{212, 244, 236, 268}));
  EXPECT_EQ(l.pause, (gui::Rect{240, 244, 264, 268}));
  EXPECT_EQ(l.stop, (gui::Rect{268, 244, 292, 268}));
  EXPECT_EQ(l.volume, (gui::Rect{297, 247, 315, 265}));
  EXPECT_EQ(volume_popup_origin({500, 400}), (gui::Point{486, 270}));
}

TEST(PlaybackVolume, FloorOfTheScaledSample) {
  struct Case {
    int16_t sample;
    int volume;
    int16_t scaled;
  };
  const Case cases[] = {
      {-3, 128, -2}, {3, 128, 1},   {-1, 128, -1}, {1, 128, 0},  {32767, 128, 16383}, {-32768, 128, -16384},
      {100, 0, 0},   {-100, 0, 0},  {-32768, 255, -32640}, {1000, 64, 250}, {-1001, 64, -251},
  };
  for (const Case& c : cases) EXPECT_EQ(scale_sample(c.sample, c.volume), c.scaled) << c.sample << "×" << c.volume;

  std::vector<int16_t> pcm = {-3, 3, 32767, -32768};
  std::vector<std::byte> bytes(pcm.size() * 2);
  std::memcpy(bytes.data(), pcm.data(), bytes.size());
  apply_volume(bytes, 256);  // unchanged
  std::vector<int16_t> out(pcm.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  EXPECT_EQ(out, pcm);
  apply_volume(bytes, 128);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  EXPECT_EQ(out, (std::vector<int16_t>{-2, 1, 16383, -16384}));

  EXPECT_EQ(volume_from_slider(0), 256);
  EXPECT_EQ(volume_from_slider(256), 0);
  EXPECT_EQ(volume_from_slider(300), 0);
  EXPECT_EQ(slider_from_volume(128), 128);
}

std::vector<std::pair<int, int>>& calls() {
  static std::vector<std::pair<int, int>> list;
  return list;
}
template <int N>
void ZF_API hook(int32_t frame, int32_t code) {
  calls().emplace_back(N, frame * 100 + code);
}

TEST(PlaybackHooks, EightSlotsAndTheNinthRefused) {
  calls().clear();
  PlaybackHookSlots slots;
  const PLAYBACK_HOOK hooks[] = {hook<1>, hook<2>, hook<3>, hook<4>, hook<5>, hook<6>, hook<7>, hook<8>};
  for (PLAYBACK_HOOK h : hooks) EXPECT_TRUE(slots.add(h));
  EXPECT_FALSE(slots.add(hook<9>));
  EXPECT_FALSE(slots.add(nullptr));
  EXPECT_EQ(slots.count(), 8);
  slots.call(7, PLAYBACK_HOOK_BEFORE_FETCH | PLAYBACK_HOOK_PLAYING);
  ASSERT_EQ(calls().size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(calls()[i], std::make_pair(i + 1, 703));
}

TEST(PlaybackSettingsTest, OutOfRangeValuesFallBack) {
  const PlaybackSettings s = sanitized({0xFF, 9, 300});
  EXPECT_EQ(s.options, PLAY_REPEAT | PLAY_NO_FILTER | PLAY_OVERLAY | PLAY_SELECTION);
  EXPECT_EQ(s.size_mode, kPlaySizeWindow);
  EXPECT_EQ(s.volume, 256);
  const PlaybackSettings kept = sanitized({PLAY_REPEAT, 0, 0});
  EXPECT_EQ(kept.size_mode, 0);
  EXPECT_EQ(kept.volume, 0);
}

}  // namespace
}  // namespace zenfir
