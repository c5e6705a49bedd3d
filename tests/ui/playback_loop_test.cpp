// The playback loop on the silent device with a test clock: the frames shown for the
// clock, skipping when drawing is slow, the end of the range, repeat, Esc, a play started
// from inside the loop, the tick clock without sound; and the audio feeder's buffers and
// staging buffer.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/audio_out.h"
#include "ui/playback_audio.h"
#include "ui/playback_controller.h"

namespace zenfir {
namespace {

constexpr PcmFormat kFormat{48000, 2, 16};  // 192,000 bytes a second
constexpr int kFrameBytes = 192000 / 30;     // one frame at 30 fps

// A device that records what it is given, in order; its clock moves by advance().
class RecordingAudioOut final : public AudioOut {
 public:
  explicit RecordingAudioOut(const PcmFormat& f, RecordingAudioOut** owner = nullptr)
      : AudioOut(f), silent_(f), owner_(owner) {}
  ~RecordingAudioOut() override {
    if (owner_) *owner_ = nullptr;
  }
  bool write(AudioBuffer& buffer) override {
    if (!silent_.write(buffer)) return false;
    bytes_.insert(bytes_.end(), buffer.bytes.begin(), buffer.bytes.end());
    return true;
  }
  void pause() override { silent_.pause(); }
  void resume() override { silent_.resume(); }
  void reset() override { silent_.reset(); }
  int64_t played_bytes() const override { return silent_.played_bytes(); }
  int64_t advance(int64_t n) { return silent_.advance(n); }
  std::vector<std::byte> bytes_;
  SilentAudioOut silent_;
  RecordingAudioOut** owner_;
};

// Frame f's audio: `size(f)` bytes whose 16-bit samples are all f.
struct FakeAudio {
  std::function<int64_t(int)> size = [](int) { return kFrameBytes; };
  int reads = 0;
  PlaybackAudioSource source() {
    PlaybackAudioSource s;
    s.frame_bytes = [this](int f) { return size(f); };
    s.read_frame = [this](int f, std::span<std::byte> buffer) -> int64_t {
      ++reads;
      const int64_t n = std::min<int64_t>(size(f), static_cast<int64_t>(buffer.size()));
      for (int64_t i = 0; i + 1 < n; i += 2) {
        const int16_t v = static_cast<int16_t>(f);
        std::memcpy(buffer.data() + i, &v, 2);
      }
      return n;
    };
    return s;
  }
};

int16_t sample_at(const std::vector<std::byte>& bytes, std::size_t offset) {
  int16_t v;
  std::memcpy(&v, bytes.data() + offset, 2);
  return v;
}

// A controller whose clock is the test's: every wait advances the device (or the tick)
// by the time waited; drawing can take time too.
struct Rig {
  int64_t tick = 0;
  int64_t draw_cost_ms = 0;
  RecordingAudioOut* device = nullptr;
  bool with_sound = true;
  FakeAudio audio;
  std::vector<int> drawn;
  std::vector<int64_t> draw_clocks;  // the playback clock when each frame was drawn
  std::vector<int> posted;
  std::vector<int64_t> waits;
  std::function<bool()> on_pump;
  std::unique_ptr<PlaybackController> controller;

  // 0: the device plays continuously; else it takes its sound in blocks of this many bytes.
  int64_t block_bytes = 0;
  int64_t owed_bytes = 0;
  void advance(int64_t ms) {
    tick += ms;
    if (!device) return;
    const int64_t bytes = ms * kFormat.bytes_per_second() / 1000;
    if (block_bytes == 0) {
      device->advance(bytes);
      return;
    }
    owed_bytes += bytes;
    while (owed_bytes >= block_bytes) {
      device->advance(block_bytes);
      owed_bytes -= block_bytes;
    }
  }

  Rig() {
    PlaybackPorts ports;
    ports.start_audio = [this](int from, int to) -> std::unique_ptr<PlaybackAudio> {
      if (!with_sound) return nullptr;
      auto out = std::make_unique<RecordingAudioOut>(kFormat, &device);
      device = out.get();
      return std::make_unique<PlaybackAudio>(std::move(out), audio.source(), from, to, controller->volume,
                                             [this] { return tick; });
    };
    ports.tick_ms = [this] { return tick; };
    ports.draw = [this](int frame) {
      drawn.push_back(frame);
      draw_clocks.push_back(controller->clock_ms());
      advance(draw_cost_ms);
    };
    ports.pump = [this] { return on_pump ? on_pump() : true; };
    ports.wait = [this](int64_t ms) {
      waits.push_back(ms);
      advance(ms);
    };
    ports.post_command = [this](int id) { posted.push_back(id); };
    controller = std::make_unique<PlaybackController>(std::move(ports));
  }
};

TEST(PlaybackLoop, ShowsEveryFrameWhenDrawingKeepsUp) {
  Rig rig;
  rig.controller->options = 0;
  rig.controller->update_range(0, 0, 100);
  EXPECT_EQ(rig.controller->play(0, 99, 30, 1, true), PlayRefusal::none);
  std::vector<int> expected;
  for (int f = 0; f < 100; ++f) expected.push_back(f);
  expected.push_back(0);  // at the end the range start is drawn again
  EXPECT_EQ(rig.drawn, expected);
  const PlaybackStats& s = rig.controller->last_stats();
  EXPECT_EQ(s.shown, 100);
  EXPECT_EQ(s.skipped, 0);
  EXPECT_EQ(s.due, 100);
  EXPECT_TRUE(s.reached_end);
  EXPECT_EQ(rig.controller->position, 0);
  EXPECT_FALSE(rig.controller->playing());
  EXPECT_FALSE(rig.controller->busy());
  EXPECT_TRUE(rig.posted.empty());  // no repeat
  // The loop never spins: every wait is between 1 and a few ms, and it ends at the span's
  // end (100 frames, 3.33 s) within one wait.
  for (int64_t w : rig.waits) {
    EXPECT_GE(w, 1);
    EXPECT_LE(w, kPlaybackMaxWaitMs);
  }
  EXPECT_GE(rig.tick, 3334);
  EXPECT_LE(rig.tick, 3334 + kPlaybackMaxWaitMs);
}

TEST(PlaybackLoop, ADeviceThatPlaysInBlocksStillShowsEveryFrame) {
  // 2048 sample frames (43 ms at 48 kHz) a block: longer than a frame at 30 fps. The clock
  // runs on with the tick between the device's steps. (Blocks of more than two frames
  // lose one frame at the start, before the device's first step shows how long they are.)
  for (const int64_t block : {int64_t{0}, int64_t{1024 * 4}, int64_t{2048 * 4}}) {
    Rig rig;
    rig.block_bytes = block;
    rig.controller->options = 0;
    rig.controller->update_range(0, 0, 300);
    rig.controller->play(0, 299, 30, 1, true);
    const PlaybackStats& s = rig.controller->last_stats();
    EXPECT_EQ(s.shown, 300) << block;
    EXPECT_EQ(s.skipped, 0) << block;
    // The clock never ran ahead of the sound by more than one block.
    EXPECT_LE(rig.tick, 10000 + 100) << block;
  }
}

TEST(PlaybackAudioFeed, TheClockRunsOnBetweenStepsButNotBeyondOne) {
  int64_t tick = 1000;
  auto out = std::make_unique<RecordingAudioOut>(kFormat);
  RecordingAudioOut* device = out.get();
  FakeAudio audio;
  PlaybackAudio feeder(std::move(out), audio.source(), 0, 100, 256, [&] { return tick; });
  EXPECT_EQ(feeder.clock_ms(), 0);
  tick += 30;
  EXPECT_EQ(feeder.clock_ms(), 0);  // nothing played yet: no step to run on from
  device->advance(192000 * 40 / 1000);  // one 40 ms block
  EXPECT_EQ(feeder.clock_ms(), 40);
  tick += 25;
  EXPECT_EQ(feeder.clock_ms(), 65);
  tick += 25;
  EXPECT_EQ(feeder.clock_ms(), 80);  // at most one step beyond the device
  tick += 500;                        // the device stalls: so does the clock
  EXPECT_EQ(feeder.clock_ms(), 80);
  device->advance(192000 * 40 / 1000);
  EXPECT_EQ(feeder.clock_ms(), 80);  // never backwards
  tick += 10;
  EXPECT_EQ(feeder.clock_ms(), 90);
}

TEST(PlaybackLoop, TheFrameShownIsTheOneDueAtTheAudioClock) {
  Rig rig;
  rig.controller->options = 0;
  rig.controller->update_range(0, 0, 300);
  // Every drawing takes 100 ms: three frames' time at 30 fps.
  rig.draw_cost_ms = 100;
  rig.controller->play(0, 299, 30, 1, true);
  const PlaybackStats& s = rig.controller->last_stats();
  EXPECT_TRUE(s.reached_end);
  EXPECT_EQ(s.shown + s.skipped, s.due);
  EXPECT_EQ(s.due, 300);
  EXPECT_GT(s.skipped, 150);  // frames whose time had passed were skipped
  EXPECT_LT(s.shown, 120);
  // Each frame drawn was the one due at the clock when it was chosen (the clock counts the
  // device's played bytes, so it follows the sound, not a frame counter).
  for (std::size_t i = 0; i + 1 < rig.drawn.size(); ++i) {
    EXPECT_EQ(rig.drawn[i], frame_for_clock(0, rig.draw_clocks[i], 30, 1)) << i;
    if (i > 0) {
      EXPECT_GE(rig.drawn[i] - rig.drawn[i - 1], 3) << i;  // 100 ms a drawing: 3 frames on
    }
  }
}

TEST(PlaybackLoop, RepeatPostsThePlayCommandAtTheEnd) {
  Rig rig;
  rig.controller->options = PLAY_REPEAT;
  rig.controller->update_range(0, 0, 10);
  rig.controller->play(4, 9, 30, 1, true);
  EXPECT_EQ(rig.drawn.front(), 4);
  EXPECT_EQ(rig.drawn.back(), 0);  // the range start
  EXPECT_EQ(rig.posted, std::vector<int>{kCmdPlaybackPlay});
  // The reposted command plays from the range start, since the position is there.
  EXPECT_EQ(play_button_start(rig.controller->position, rig.controller->range()), 0);
}

TEST(PlaybackLoop, SelectionRangeAndRefusals) {
  Rig rig;
  rig.controller->options = PLAY_SELECTION;
  rig.controller->update_range(20, 20, 100);
  // A one-frame selection cannot be played.
  EXPECT_EQ(rig.controller->play(20, 20, 30, 1, true), PlayRefusal::empty_span);
  EXPECT_EQ(rig.controller->play(0, 99, 30, 1, false), PlayRefusal::no_edit);
  EXPECT_TRUE(rig.drawn.empty());
  // A span beyond the selection is clamped to it.
  EXPECT_TRUE(rig.controller->update_range(20, 25, 100));
  EXPECT_EQ(rig.controller->play(0, 99, 30, 1, true), PlayRefusal::none);
  EXPECT_EQ(rig.drawn, (std::vector<int>{20, 21, 22, 23, 24, 25, 20}));
}

TEST(PlaybackLoop, ASecondLoopFromInsideTheFirstIsRefused) {
  Rig rig;
  rig.controller->options = 0;
  rig.controller->update_range(0, 0, 100);
  std::vector<PlayRefusal> inner;
  rig.on_pump = [&] {
    if (rig.drawn.size() == 3 && inner.empty()) {
      inner.push_back(rig.controller->play(0, 99, 30, 1, true));  // still playing
      rig.controller->stop();
      inner.push_back(rig.controller->play(0, 99, 30, 1, true));  // stopped, but inside the first
    }
    return true;
  };
  rig.controller->play(0, 99, 30, 1, true);
  EXPECT_EQ(inner, (std::vector<PlayRefusal>{PlayRefusal::playing, PlayRefusal::busy}));
  EXPECT_EQ(rig.drawn.size(), 3u);  // the stop ended the loop at once
  EXPECT_FALSE(rig.controller->last_stats().reached_end);
  EXPECT_FALSE(rig.controller->busy());
  // Once the first loop has returned, playing works again.
  rig.on_pump = nullptr;
  EXPECT_EQ(rig.controller->play(0, 3, 30, 1, true), PlayRefusal::none);
}

TEST(PlaybackLoop, EscLeavesTheLoopWithThePositionKept) {
  Rig rig;
  rig.controller->options = 0;
  rig.controller->update_range(0, 0, 100);
  rig.on_pump = [&] { return rig.drawn.size() < 5; };
  rig.controller->play(0, 99, 30, 1, true);
  EXPECT_TRUE(rig.controller->last_stats().escaped);
  EXPECT_EQ(rig.controller->position, 4);
  EXPECT_FALSE(rig.controller->playing());
}

TEST(PlaybackLoop, WithoutSoundTheTickClockRuns) {
  Rig rig;
  rig.with_sound = false;
  rig.controller->options = 0;
  rig.controller->update_range(0, 0, 30);
  rig.tick = 123456;  // the tick is taken when the playback starts
  rig.controller->play(0, 29, 30, 1, true);
  EXPECT_EQ(rig.controller->last_stats().shown, 30);
  EXPECT_EQ(rig.controller->last_stats().skipped, 0);
  EXPECT_GE(rig.tick - 123456, 1000);
  EXPECT_LE(rig.tick - 123456, 1000 + kPlaybackMaxWaitMs);
}

TEST(PlaybackLoop, WithoutARateTheFirstFrameStays) {
  Rig rig;
  rig.with_sound = false;
  rig.controller->options = 0;
  rig.controller->update_range(0, 0, 30);
  int passes = 0;
  rig.on_pump = [&] { return ++passes < 50; };
  rig.controller->play(0, 29, 0, 0, true);
  EXPECT_EQ(rig.drawn, std::vector<int>{0});
}

TEST(PlaybackLoop, HooksAroundAPlayback) {
  static std::vector<int> codes;
  codes.clear();
  Rig rig;
  rig.controller->options = 0;
  rig.controller->update_range(0, 0, 5);
  rig.controller->hooks.add([](int32_t frame, int32_t code) { codes.push_back(frame * 100 + code); });
  rig.controller->play(0, 4, 30, 1, true);
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(codes.front(), PLAYBACK_HOOK_STARTED);
  EXPECT_EQ(codes.back(), PLAYBACK_HOOK_ENDED);
}

TEST(PlaybackAudioFeed, BuffersCarryTheFramesInOrderThenSilence) {
  FakeAudio audio;
  auto out = std::make_unique<RecordingAudioOut>(kFormat);
  RecordingAudioOut* device = out.get();
  PlaybackAudio feeder(std::move(out), audio.source(), 3, 5, 256);
  // Four buffers are queued and the device runs.
  EXPECT_EQ(device->silent_.queued_buffers(), 4u);
  EXPECT_FALSE(device->silent_.paused());
  EXPECT_FALSE(feeder.buffer_free());
  EXPECT_EQ(feeder.feed(), 0);  // nothing came back yet
  const auto& bytes = device->bytes_;
  ASSERT_EQ(bytes.size(), 4 * PlaybackAudio::kBufferBytes);
  EXPECT_EQ(sample_at(bytes, 0), 3);
  EXPECT_EQ(sample_at(bytes, kFrameBytes), 4);
  EXPECT_EQ(sample_at(bytes, 2 * kFrameBytes), 5);
  EXPECT_EQ(sample_at(bytes, 3 * kFrameBytes), 0);  // after the last frame
  EXPECT_EQ(sample_at(bytes, bytes.size() - 2), 0);
  // One buffer played: it is free and refilled on the next feed.
  device->advance(PlaybackAudio::kBufferBytes);
  EXPECT_TRUE(feeder.buffer_free());
  EXPECT_EQ(feeder.feed(), 1);
  EXPECT_EQ(feeder.clock_ms(), static_cast<int64_t>(PlaybackAudio::kBufferBytes) * 1000 / 192000);
}

TEST(PlaybackAudioFeed, AFrameLargerThanTheStagingBufferIsPlayedWhole) {
  FakeAudio audio;
  // Frame 1 has 300,000 bytes (more than 262,144): a low frame rate with a high sample rate.
  audio.size = [](int f) -> int64_t { return f == 1 ? 300000 : 4000; };
  auto out = std::make_unique<RecordingAudioOut>(kFormat);
  RecordingAudioOut* device = out.get();
  PlaybackAudio feeder(std::move(out), audio.source(), 0, 2, 256);
  for (int i = 0; i < 4; ++i) {
    device->advance(PlaybackAudio::kBufferBytes);
    feeder.feed();
  }
  EXPECT_GE(feeder.staging_capacity(), 300000u);
  const auto& bytes = device->bytes_;
  ASSERT_GE(bytes.size(), 4000u + 300000u + 4000u);
  EXPECT_EQ(sample_at(bytes, 3998), 0);
  EXPECT_EQ(sample_at(bytes, 4000), 1);
  EXPECT_EQ(sample_at(bytes, 4000 + 299998), 1);  // the frame's last sample
  EXPECT_EQ(sample_at(bytes, 304000), 2);
  EXPECT_EQ(sample_at(bytes, 308000), 0);
}

TEST(PlaybackAudioFeed, VolumeAndSilentFramesAndOddBlockSizes) {
  FakeAudio audio;
  audio.size = [](int f) -> int64_t { return f == 1 ? 0 : 1200; };  // frame 1 has no sound
  auto out = std::make_unique<RecordingAudioOut>(PcmFormat{48000, 6, 16});  // 12-byte sample frames
  RecordingAudioOut* device = out.get();
  PlaybackAudio feeder(std::move(out), audio.source(), 0, 3, 128);
  const auto& bytes = device->bytes_;
  ASSERT_EQ(bytes.size() % 12, 0u);
  EXPECT_EQ(device->silent_.queued_buffers(), 4u);
  EXPECT_EQ(sample_at(bytes, 0), 0);      // frame 0 at half volume: 0
  EXPECT_EQ(sample_at(bytes, 1200), 1);   // frame 1 skipped; frame 2 halved: 1
  EXPECT_EQ(sample_at(bytes, 2400), 1);   // frame 3 halved: 1
  EXPECT_EQ(sample_at(bytes, 3600), 0);   // silence after
}

TEST(PlaybackAudioFeed, TheInUseWordIsAnAtomic) {
  static_assert(std::is_same_v<decltype(AudioBuffer::in_use), std::atomic<int>>);
  EXPECT_TRUE(std::atomic<int>::is_always_lock_free);
}

}  // namespace
}  // namespace zenfir
