// Audio of the catch-all reader against the ffmpeg tool's decode of lossless streams.

#include <gtest/gtest.h>

#include <string>
#include <memory>
#include <vector>

#include "input/lavf_reader.h"
#include "lavf_test_support.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

struct AudioFile {
  const char* name;
  std::vector<std::string> args;
  int silent_head_ms;  // the audio starts this much after the video
};

void PrintTo(const AudioFile& f, std::ostream* os) { *os << f.name; }

const std::vector<AudioFile>& audio_files() {
  static const std::vector<AudioFile> list = {
      {"flac_in.mkv", with(lavfi_source("160x120", "25", "2.5", true), {"-c:v", "mjpeg", "-c:a", "flac"}), 0},
      {"pcm_in.mov", with(lavfi_source("160x120", "24", "2", true), {"-c:v", "mjpeg", "-c:a", "pcm_s16le"}), 0},
      {"audio_only.flac",
       {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=2", "-ac", "2", "-c:a", "flac"},
       0},
      {"late_audio.mkv",
       {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-itsoffset", "0.5", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100:duration=1.5", "-map", "0:v", "-map", "1:a", "-c:v", "mjpeg", "-c:a",
        "flac"},
       500},
  };
  return list;
}

class LavfAudioFile : public ::testing::TestWithParam<AudioFile> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    path_ = make_media(GetParam().name, GetParam().args);
    ASSERT_FALSE(path_.empty());
    file_ = std::make_unique<ReaderFile>(path_);
    ASSERT_TRUE(file_->is_open());
    ASSERT_TRUE(file_->info().stream_flags & INPUT_INFO_AUDIO);
    const int rate = static_cast<int>(rate_of());
    channels_ = file_->block_align() / 2;
    const std::string decoded = reference_pcm(path_, channels_, rate);
    ASSERT_FALSE(decoded.empty());
    // The reader's sample 0 is at the first video frame: audio that starts later
    // begins with silence.
    expected_ = std::string(static_cast<std::size_t>(GetParam().silent_head_ms) * rate / 1000 * file_->block_align(), '\0') +
                decoded;
  }
  uint32_t rate_of() {
    // Only the reader's own answer names the delivered rate; the fixtures use 44.1 or
    // 48 kHz.
    return std::string(GetParam().name).find("audio_only") != std::string::npos ? 48000 : 44100;
  }

  std::string path_;
  std::unique_ptr<ReaderFile> file_;
  std::string expected_;
  int channels_ = 0;
};

TEST_P(LavfAudioFile, WholeStreamInFramePiecesIsBitExact) {
  const int block = file_->block_align();
  const int32_t total = file_->info().audio_sample_count;
  const auto expected_samples = static_cast<int32_t>(expected_.size() / static_cast<std::size_t>(block));
  // Where the decoded sound ends, not where the container's rounded durations say.
  EXPECT_EQ(total, expected_samples);
  std::string got;
  for (int32_t start = 0; start < total; start += 1764) {
    int32_t delivered = 0;
    got += file_->audio(start, 1764, &delivered);
    ASSERT_EQ(delivered, std::min(1764, total - start));
  }
  const std::size_t common = std::min(got.size(), expected_.size());
  EXPECT_GT(common, expected_.size() * 9 / 10);
  EXPECT_TRUE(got.compare(0, common, expected_, 0, common) == 0);
}

TEST_P(LavfAudioFile, JumpsGiveTheSameSamples) {
  const int block = file_->block_align();
  const int32_t total = std::min<int32_t>(file_->info().audio_sample_count,
                                          static_cast<int32_t>(expected_.size() / static_cast<std::size_t>(block)));
  // Backwards, forwards past the decode-on window, the same range twice, a piece that
  // straddles the start of late audio, and the very end.
  const std::vector<std::pair<int32_t, int32_t>> reads = {
      {total / 2, 1000}, {total / 4, 777}, {total - 500, 500}, {10, 3000}, {total / 4, 777},
      {total / 4, 777},  {21000, 4000},    {0, 1},             {total * 3 / 4, 5}};
  for (const auto& [start, count] : reads) {
    if (start < 0 || start + count > total) continue;
    const std::string got = file_->audio(start, count);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(count) * block) << start;
    EXPECT_TRUE(got == expected_.substr(static_cast<std::size_t>(start) * block, got.size()))
        << "samples " << start << " +" << count;
  }
}

TEST_P(LavfAudioFile, ReadsAreBoundedByCountAndCapacity) {
  const int block = file_->block_align();
  const int32_t total = file_->info().audio_sample_count;
  std::vector<char> buffer(static_cast<std::size_t>(block) * 100 + 1, '\x55');
  const auto& reader = lavf_file_reader();
  // Capacity for 100 sample frames and one byte: 100 are written, not one byte more.
  EXPECT_EQ(reader.read_audio_capped(file_->handle(), 0, 1000, buffer.data(), buffer.size()), 100);
  EXPECT_EQ(buffer.back(), '\x55');
  // Past the end, negative starts and counts give nothing; the tail is cut at the end.
  EXPECT_EQ(reader.read_audio_capped(file_->handle(), total, 10, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(reader.read_audio_capped(file_->handle(), -5, 10, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(reader.read_audio_capped(file_->handle(), 0, -1, buffer.data(), buffer.size()), 0);
  EXPECT_EQ(reader.read_audio_capped(file_->handle(), total - 3, 100, buffer.data(), buffer.size()), 3);
}

INSTANTIATE_TEST_SUITE_P(Files, LavfAudioFile, ::testing::ValuesIn(audio_files()),
                         [](const ::testing::TestParamInfo<AudioFile>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace zenfir::test
