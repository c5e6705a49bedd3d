// WAV output: PCM kept bit for bit, the converted and copied formats, the 4 GiB limit
// and a full disk.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <random>

#include "edit/audio_converter_image.h"
#include "output/avi_writer.h"
#include "riff_walker.h"
#include "support/temp_dir.h"
#include "writer_fixture.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::RiffChunk;
using test::RiffFile;

// Returns the payload as a string so that it compares directly with the PCM given to the writer
// and with decoder output. The pad byte is left out because the length comes from the size field.
// A file without a data chunk yields an empty string.
std::string data_of(const RiffFile& f) {
  const RiffChunk* data = f.top.at(0).find("data");
  if (!data) return {};
  std::span<const uint8_t> bytes = f.data(*data);
  return std::string(bytes.begin(), bytes.end());
}

// The parameter is the writer's unit_bytes; the PCM in the file has to be the same for every
// value.
class WavPcm : public ::testing::TestWithParam<std::size_t> {};

TEST_P(WavPcm, KeepsPcmBitForBit) {
  test::TempDir dir;
  std::string path = dir.file("a.wav");
  auto record = test::make_record(16, 16, 25, 1, 48000, 2);
  AviWriterOptions options;
  options.unit_bytes = GetParam();
  AviWriter writer(options);
  // Other bits are ignored for WAV output.
  ASSERT_EQ(writer.open(*record, path, OPEN_WAV | OPEN_VIDEO | OPEN_AUDIO | OPEN_COMPRESS), 1);
  EXPECT_EQ(record->state, ST_WAV | ST_AUDIO);
  // The fixed seed gives the same block sizes on each run: 1 to 3000 stereo sample frames, or 4 to
  // 12000 bytes, so blocks fall below and above the 1000-byte unit and rarely end on its boundary.
  std::mt19937 random(7);
  std::string expected;
  uint32_t sample = 0;
  for (int i = 0; i < 200; ++i) {
    uint32_t samples = 1 + random() % 3000;
    // Each block continues the signal where the previous one stopped, so a lost, repeated or
    // swapped block shows in the comparison.
    std::vector<std::byte> pcm = test::make_pcm(samples, 2, sample);
    sample += samples;
    ASSERT_EQ(writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size())), 1);
    expected.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
  }
  std::vector<std::byte> frame(100);
  EXPECT_EQ(writer.write_video(*record, frame.data()), 1);  // no video in a WAV file
  EXPECT_EQ(writer.bitrate(*record), 0);
  ASSERT_EQ(writer.close(*record), 1);

  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.top.size(), 1u);
  EXPECT_EQ(f.top[0].type, "WAVE");
  ASSERT_EQ(f.top[0].children.size(), 2u);
  EXPECT_EQ(f.top[0].children[0].id, "fmt ");
  // 18 bytes are a full WAVEFORMATEX with its cbSize field.
  EXPECT_EQ(f.top[0].children[0].size, 18u);
  // Compared inside EXPECT_TRUE so that a mismatch does not print more than a megabyte of binary
  // data.
  EXPECT_TRUE(data_of(f) == expected);
  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_TRUE(test::decode_audio_s16(path) == expected);
  }
}

INSTANTIATE_TEST_SUITE_P(WriteUnits, WavPcm, ::testing::Values(0, 1000, 64 * 1024));

TEST(WavFormats, ConvertedAndCopiedFormats) {
  test::TempDir dir;
  auto record = test::make_record(16, 16, 25, 1, 44100, 2);
  // 8-bit mono PCM at 22050 Hz: one byte per sample, so a second of sound is 22050 bytes.
  WAVEFORMATEX target{1, 1, 22050, 22050, 1, 8, 0};
  AudioConverterImage image{};
  ASSERT_TRUE(set_converter_target(image, std::as_bytes(std::span(&target, 1))));
  std::vector<std::byte> bytes = converter_image_to_bytes(image);
  std::memcpy(record->converter, bytes.data(), sizeof record->converter);
  // The rate differs from the converter's 22050 Hz, so the fmt chunk tells which of the two
  // formats the writer chose.
  WAVEFORMATEX copied{1, 1, 11025, 11025, 1, 8, 0};
  std::memcpy(record->source_audio_format, &copied, sizeof copied);
  // 16 leaves out cbSize; the copied file's fmt chunk must keep exactly this length.
  record->source_audio_format_size = 16;

  AviWriter writer;
  // Conversion takes precedence over copying.
  ASSERT_EQ(writer.open(*record, dir.file("c.wav"), OPEN_WAV | OPEN_CONVERT_AUDIO | OPEN_COPY_AUDIO), 1);
  std::vector<std::byte> pcm = test::make_pcm(44100, 2, 0);
  ASSERT_EQ(writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size())), 1);
  ASSERT_EQ(writer.write_audio(*record, nullptr, 0), 1);
  ASSERT_EQ(writer.close(*record), 1);
  RiffFile f = test::walk_riff(dir.file("c.wav"));
  ASSERT_EQ(f.error, "");
  const RiffChunk* fmt = f.top[0].find("fmt ");
  EXPECT_EQ(f.u32(fmt->data_offset() + 4), 22050u);
  // One second went in, so 22050 bytes are due; the tolerance of 2 allows for rounding in the rate
  // conversion.
  EXPECT_NEAR(double(data_of(f).size()), 22050, 2);

  // The same writer and record are opened again after close, so nothing of the converting run may
  // carry over.
  ASSERT_EQ(writer.open(*record, dir.file("p.wav"), OPEN_WAV | OPEN_COPY_AUDIO), 1);
  ASSERT_EQ(writer.write_audio_chunk(*record, pcm.data(), 1001), 1);  // odd: padded
  ASSERT_EQ(writer.close(*record), 1);
  f = test::walk_riff(dir.file("p.wav"));
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.top[0].find("fmt ")->size, 16u);
  // The size field counts the 1001 bytes given, not the pad byte that makes the file length even.
  EXPECT_EQ(data_of(f).size(), 1001u);
  EXPECT_EQ(f.bytes.size() % 2, 0u);
}

// The 32-bit sizes of a WAV file: writing stops on a whole sample frame within the limit
// (a small injected limit stands for 4 GiB) with message 1001, and the file stays sound.
TEST(WavLimits, StopsAtTheSizeLimit) {
  // 46 is the header: 12 bytes of RIFF, 26 of fmt and 8 of data header. Stereo frames take 4
  // bytes, so 1000 fits exactly 250 of them and 1002 leaves 2 bytes over; mono frames take 2, so
  // 1001 leaves 1 over.
  struct Case {
    uint16_t channels;
    std::uint64_t limit;
  } cases[] = {{2, 46 + 1000}, {2, 46 + 1002}, {1, 46 + 1001}};
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string path = dir.file("l.wav");
    auto record = test::make_record(16, 16, 25, 1, 8000, c.channels);
    AviWriterOptions options;
    options.wav_limit = c.limit;
    AviWriter writer(options);
    ASSERT_EQ(writer.open(*record, path, OPEN_WAV), 1);
    // A stereo block is 400 bytes, so the third call crosses the limit; a mono block is 200, so
    // the sixth does.
    std::vector<std::byte> pcm = test::make_pcm(100, c.channels, 0);
    int result = 1, calls = 0;
    while (result == 1 && calls < 100) {
      result = writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size()));
      ++calls;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(writer.last_error(), WriterError::file_size_limit);
    EXPECT_EQ(writer_error_message(writer.last_error()), 1001);
    // Reaching the format's limit still closes as a success, unlike the full disk below, where
    // close returns 0.
    EXPECT_EQ(writer.close(*record), 1);
    RiffFile f = test::walk_riff(path);
    ASSERT_EQ(f.error, "") << c.limit;
    EXPECT_LE(f.bytes.size(), c.limit);
    EXPECT_EQ(data_of(f).size() % record->wave.nBlockAlign, 0u);
    // Fewer than two sample frames of room may stay unused. With limit 1046 and stereo, the data
    // must exceed 992 bytes, so the two whole blocks (800 bytes) are not enough: the failing call
    // has to store the part that fits.
    EXPECT_GT(data_of(f).size() + 2u * record->wave.nBlockAlign + 46, c.limit) << "stopped too early";
  }
}

TEST(WavLimits, FullDiskKeepsWholeSampleFrames) {
  test::TempDir dir;
  std::string path = dir.file("f.wav");
  auto record = test::make_record(16, 16, 25, 1, 44100, 2);
  AviWriterOptions options;
  options.unit_bytes = 4096;
  int closed;
  {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved;
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // Only the soft limit is lowered, so it can be raised again afterwards. 100003 less the 46
    // header bytes is 99957, which is not a multiple of 4, so the limit cuts through a sample
    // frame.
    limit.rlim_cur = 100003;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    AviWriter writer(options);
    ASSERT_EQ(writer.open(*record, path, OPEN_WAV), 1);
    std::vector<std::byte> pcm = test::make_pcm(777, 2, 0);
    int result = 1;
    for (int i = 0; i < 1000 && result == 1; ++i)
      result = writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size()));
    closed = writer.close(*record);
    EXPECT_EQ(writer_error_message(writer.last_error()), 1001);
    ::setrlimit(RLIMIT_FSIZE, &saved);
  }
  EXPECT_EQ(closed, 0);
  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  // At most about two 4096-byte units may be lost below the limit of 100003.
  EXPECT_GT(data_of(f).size(), 90000u);
  EXPECT_EQ(data_of(f).size() % 4, 0u);
  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_EQ(test::decode_audio_s16(path).size(), data_of(f).size());
  }
}

}  // namespace
}  // namespace zenfir
