// Where the catch-all reader's sound ends, for codecs whose last frame is short, whose
// decoder trims priming and padding, and containers whose timestamps are coarser than
// a sample: the count and the samples must be what libavcodec decodes, as the ffmpeg
// tool gives them.
//
// No tolerance is needed anywhere: both sides run the same decoders and the same
// conversion to 16 bits, and both apply the trimming the container signals (Opus codec
// delay and discard padding in Matroska/WebM, the edit list's priming skip in MP4).
// Neither trims AAC's end padding in MP4, so that counts as sound on both sides.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <cctype>
#include <string>
#include <vector>

#include "lavf_test_support.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

enum class Codec { lossless, lossy };

struct LengthCase {
  const char* name;
  int channels;
  int rate;
  Codec codec;
  std::vector<std::string> args;
};

void PrintTo(const LengthCase& c, std::ostream* os) { *os << c.name; }

// A rising sweep of an odd length, so that no codec's frames fill it evenly and no two
// stretches of it look alike (a steady tone hides a shift by whole periods).
std::vector<std::string> sweep(int rate, int channels, const char* seconds, std::initializer_list<const char*> codec) {
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                "aevalsrc=0.4*sin(2*PI*(300+200*t)*t):s=" + std::to_string(rate) + ":d=" + seconds,
                                "-ac", std::to_string(channels)};
  args.insert(args.end(), codec.begin(), codec.end());
  return args;
}

// Pictures and sound that start together, as a camera or an editor writes them.
std::vector<std::string> with_pictures(const char* seconds, std::initializer_list<const char*> codec) {
  auto args = lavfi_source("160x120", "25", seconds, true);
  args.insert(args.end(), codec.begin(), codec.end());
  return args;
}

const std::vector<LengthCase>& length_cases() {
  static const std::vector<LengthCase> list = {
      // FLAC's last block is short and Matroska's millisecond durations are cut off.
      {"flac_short_block.mkv", 1, 44100, Codec::lossless, with_pictures("0.8", {"-c:v", "mjpeg", "-c:a", "flac"})},
      {"flac_odd.mkv", 2, 44100, Codec::lossless, sweep(44100, 2, "1.23457", {"-c:a", "flac"})},
      {"flac_small_blocks.mkv", 1, 48000, Codec::lossless, sweep(48000, 1, "2.0101", {"-c:a", "flac", "-frame_size", "1152"})},
      {"flac_odd.flac", 1, 44100, Codec::lossless, sweep(44100, 1, "0.9999", {"-c:a", "flac"})},
      {"pcm_odd.mov", 2, 44100, Codec::lossless, sweep(44100, 2, "1.01003", {"-c:a", "pcm_s16le"})},
      {"pcm_with_pictures.mov", 1, 44100, Codec::lossless, with_pictures("1.3", {"-c:v", "mjpeg", "-c:a", "pcm_s16le"})},
      // Priming skipped through the edit list.
      {"aac_odd.mp4", 1, 44100, Codec::lossy, sweep(44100, 1, "1.013", {"-c:a", "aac"})},
      {"aac_with_pictures.mp4", 1, 44100, Codec::lossy, with_pictures("1.2", {"-c:v", "mjpeg", "-c:a", "aac"})},
      {"aac_odd.mkv", 2, 48000, Codec::lossy, sweep(48000, 2, "1.013", {"-c:a", "aac"})},
      // Codec delay at the start and discard padding at the end, in millisecond ticks.
      {"opus_odd.webm", 1, 48000, Codec::lossy, sweep(48000, 1, "1.013", {"-c:a", "libopus"})},
      {"opus_odd.mkv", 2, 48000, Codec::lossy, sweep(48000, 2, "2.0071", {"-c:a", "libopus"})},
      {"mp3_odd.mkv", 1, 44100, Codec::lossy, sweep(44100, 1, "1.013", {"-c:a", "libmp3lame"})},
      // Blocks of two lengths: no frame grid to snap to, so the count is decoded whole.
      {"vorbis_odd.ogg", 1, 44100, Codec::lossy, sweep(44100, 1, "1.013", {"-c:a", "libvorbis"})},
      {"vorbis_odd.mkv", 2, 44100, Codec::lossy, sweep(44100, 2, "1.5003", {"-c:a", "libvorbis"})},
  };
  return list;
}

class LavfAudioLength : public ::testing::TestWithParam<LengthCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    const LengthCase& c = GetParam();
    path_ = make_media(c.name, c.args);
    ASSERT_FALSE(path_.empty()) << "ffmpeg cannot make " << c.name << " (the Debian package ffmpeg makes every one of these)";
    expected_ = reference_pcm(path_, c.channels, c.rate);
    ASSERT_FALSE(expected_.empty());
    block_ = c.channels * 2;
    ASSERT_EQ(expected_.size() % static_cast<std::size_t>(block_), 0u);
    expected_count_ = static_cast<int32_t>(expected_.size() / static_cast<std::size_t>(block_));
  }
  // A fresh opening for each read pattern: the first read decides how the stream is
  // positioned.
  std::unique_ptr<ReaderFile> open_file() {
    auto file = std::make_unique<ReaderFile>(path_);
    EXPECT_TRUE(file->is_open());
    if (!file->is_open()) return nullptr;
    EXPECT_TRUE(file->info().stream_flags & INPUT_INFO_AUDIO);
    EXPECT_EQ(file->block_align(), block_);
    return file;
  }
  std::string expected_samples(int32_t start, int32_t count) const {
    return expected_.substr(static_cast<std::size_t>(start) * block_, static_cast<std::size_t>(count) * block_);
  }

  // The offset (in sample frames) at which `piece`, read from `start`, lies best on
  // the reference.
  int best_shift(const std::string& piece, int32_t start) const {
    const auto samples = [](const std::string& bytes) {
      std::vector<int16_t> v(bytes.size() / 2);
      std::memcpy(v.data(), bytes.data(), v.size() * 2);
      return v;
    };
    const std::vector<int16_t> got = samples(piece);
    const std::vector<int16_t> want = samples(expected_);
    const int channels = block_ / 2;
    int best = std::numeric_limits<int>::min();
    double best_error = std::numeric_limits<double>::max();
    for (int shift = -400; shift <= 400; ++shift) {
      const int64_t from = (int64_t{start} + shift) * channels;
      if (from < 0 || from + static_cast<int64_t>(got.size()) > static_cast<int64_t>(want.size())) continue;
      double error = 0;
      for (std::size_t i = 0; i < got.size(); ++i) {
        const double d = got[i] - want[static_cast<std::size_t>(from) + i];
        error += d * d;
      }
      if (error < best_error) {
        best_error = error;
        best = shift;
      }
    }
    return best;
  }

  std::string path_;
  std::string expected_;
  int block_ = 0;
  int32_t expected_count_ = 0;
};

TEST_P(LavfAudioLength, CountAndWholeStreamAreWhatTheDecoderGives) {
  auto file = open_file();
  ASSERT_TRUE(file);
  const int32_t total = file->info().audio_sample_count;
  EXPECT_EQ(total, expected_count_);
  // Read on from the start in pieces that do not divide the codec's frames.
  std::string got;
  for (int32_t start = 0; start < total; start += 1000) {
    int32_t delivered = 0;
    got += file->audio(start, 1000, &delivered);
    ASSERT_EQ(delivered, std::min(1000, total - start)) << start;
  }
  ASSERT_EQ(got.size(), expected_.size());
  const auto mismatch = std::mismatch(got.begin(), got.end(), expected_.begin());
  EXPECT_TRUE(mismatch.first == got.end())
      << "first difference at sample " << (mismatch.first - got.begin()) / block_ << " of " << expected_count_;
  EXPECT_EQ(file->audio(total, 10), "");
}

TEST_P(LavfAudioLength, JumpsLandOnTheSameSamples) {
  auto file = open_file();
  ASSERT_TRUE(file);
  const int32_t total = std::min(file->info().audio_sample_count, expected_count_);
  ASSERT_GT(total, 4000);
  // The very end first (a jump from the opening), then back to the middle, the start,
  // and an end piece cut short by the count.
  const std::vector<std::pair<int32_t, int32_t>> reads = {
      {total - 3000, 3000}, {total / 2, 1500}, {0, 700}, {total - 1, 1}, {total * 3 / 4, 2500}};
  for (const auto& [start, count] : reads) {
    int32_t delivered = 0;
    const std::string got = file->audio(start, count + 50, &delivered);
    ASSERT_EQ(delivered, std::min(count + 50, file->info().audio_sample_count - start)) << start;
    const std::string piece = got.substr(0, static_cast<std::size_t>(count) * block_);
    if (GetParam().codec == Codec::lossless) {
      EXPECT_TRUE(piece == expected_samples(start, count)) << "samples " << start << " +" << count;
    } else if (count >= 500) {
      // A lossy decoder starts a jump from a cleared state, so the samples after it
      // differ a little from those decoded on from the start; their place must not.
      EXPECT_EQ(best_shift(piece, start), 0) << "samples " << start << " +" << count;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LavfAudioLength, ::testing::ValuesIn(length_cases()),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
}  // namespace zenfir::test
