#include "audio/audio_filters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zenfir {
namespace {

std::vector<int16_t> run_gain(std::vector<int16_t> v, int32_t peak, int32_t level) {
  audio_gain(v, peak, level);
  return v;
}

// The rule as written: saturate16(((x × 2^shift) × M) >> 14), in 64 bits.
std::vector<int16_t> reference_gain(std::vector<int16_t> v, int64_t p, int64_t l) {
  if (v.empty() || p == 0) return v;
  if (p > 0) {
    p = std::min<int64_t>(p, 32767);
    l = std::clamp<int64_t>(l, 0, 256);
    if (p == 32767 && l == 256) return v;
  } else {
    p = 32767;
  }
  int shift = 0;
  while (p < 16384) p *= 2, ++shift;
  const int64_t m = (536854528 / p) * l / 256;
  for (int16_t& x : v) x = static_cast<int16_t>(std::clamp<int64_t>(((int64_t{x} << shift) * m) >> 14, -32768, 32767));
  return v;
}

TEST(AudioGain, VolumeAdjustCases) {
  const std::vector<int16_t> in{0, 1, -1, 100, -100, 20000, -20000, 32767, -32768};
  // Track −256: silence; 0: unchanged; 256: doubled with saturation.
  EXPECT_EQ(run_gain(in, -1, 0), std::vector<int16_t>(in.size(), 0));
  EXPECT_EQ(run_gain(in, -1, 256), in);
  EXPECT_EQ(run_gain(in, -1, 512), (std::vector<int16_t>{0, 2, -2, 200, -200, 32767, -32768, 32767, -32768}));
  // Half volume rounds down (arithmetic shift).
  EXPECT_EQ(run_gain({3, -3}, -1, 128), (std::vector<int16_t>{1, -2}));
}

TEST(AudioGain, MaximizeCases) {
  // Loudest 16384 at level 256: roughly doubled.
  const auto doubled = run_gain({16384, -8192, 100}, 16384, 256);
  EXPECT_NEAR(doubled[0], 32767, 2);
  EXPECT_NEAR(doubled[1], -16384, 2);
  EXPECT_NEAR(doubled[2], 200, 1);
  // A −32768 sample counts as 32767: at level 256 nothing changes.
  const std::vector<int16_t> full{-32768, 5, 1000};
  EXPECT_EQ(audio_peak(full), 32767);
  EXPECT_EQ(run_gain(full, audio_peak(full), 256), full);
  // Peak 0 (silence) leaves the block alone.
  const std::vector<int16_t> quiet{0, 0, 0};
  EXPECT_EQ(run_gain(quiet, 0, 256), quiet);
  // Level is clamped to 0..256 when maximizing.
  EXPECT_EQ(run_gain({1000}, 1000, 1000), run_gain({1000}, 1000, 256));
  EXPECT_EQ(run_gain({1000}, 1000, -5), std::vector<int16_t>{0});
  // A peak of 1 scales by 2^14 and saturates.
  EXPECT_EQ(run_gain({1, -1, 0}, 1, 256), (std::vector<int16_t>{32767, -32767, 0}));
}

TEST(AudioPeak, MagnitudesAndOddLengths) {
  EXPECT_EQ(audio_peak({}), 0);
  EXPECT_EQ(audio_peak(std::vector<int16_t>{-1}), 0);
  EXPECT_EQ(audio_peak(std::vector<int16_t>{-2, 1}), 1);
  // The loudest value in the tail after the last full group of eight is found.
  std::vector<int16_t> v(19, 3);
  v[18] = -12000;
  EXPECT_EQ(audio_peak(v), 11999);
}

TEST(AudioKernels, SimdMatchesThePlainLoopAndTheRule) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> sample(-32768, 32767);
  const int32_t peaks[] = {-1, 1, 2, 77, 16383, 16384, 20000, 32767, 40000};
  const int32_t levels[] = {-300, 0, 1, 128, 255, 256, 300, 512};
  for (int length : {0, 1, 7, 8, 9, 64, 333}) {
    std::vector<int16_t> v(static_cast<std::size_t>(length));
    for (auto& x : v) x = static_cast<int16_t>(sample(rng));
    EXPECT_EQ(audio_peak(v), audio_peak_plain(v));
    for (int32_t p : peaks) {
      for (int32_t l : levels) {
        std::vector<int16_t> plain = v;
        audio_gain_plain(plain, p, l);
        EXPECT_EQ(run_gain(v, p, l), plain) << "peak " << p << " level " << l << " n " << length;
        EXPECT_EQ(plain, reference_gain(v, p, l)) << "peak " << p << " level " << l;
      }
    }
  }
}

TEST(VolumeFilters, ProcsWorkOnTheFrameSamples) {
  std::vector<int16_t> samples{1000, -1000, 2000, -2000};
  int32_t track = 256;
  FILTER f{};
  f.track_count = 1;
  f.track_values = &track;
  f.flags = FF_ACTIVE;
  FILTER_FRAME_INFO fi{};
  fi.audio_data = samples.data();
  fi.audio_count = 2;
  fi.audio_channels = 2;
  volume_adjust_proc(&f, &fi);
  EXPECT_EQ(samples, (std::vector<int16_t>{2000, -2000, 4000, -4000}));

  // Maximize does nothing outside an output (no peak known).
  set_volume_maximize_peak(-1);
  volume_maximize_proc(&f, &fi);
  EXPECT_EQ(samples, (std::vector<int16_t>{2000, -2000, 4000, -4000}));
  set_volume_maximize_peak(4000);
  volume_maximize_proc(&f, &fi);
  EXPECT_NEAR(samples[2], 32767, 8);
  volume_maximize_save_end(&f, nullptr);
  EXPECT_EQ(volume_maximize_peak(), -1);
}

}  // namespace
}  // namespace zenfir
