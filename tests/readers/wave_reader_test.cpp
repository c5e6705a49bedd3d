// The "Wave File Reader": WAV files of several sample formats made by ffmpeg, the black
// picture offered with them, and hostile headers refused or clipped.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace std::string_literals;

#include "input/black_video.h"
#include "input/wave_file.h"
#include "input/wave_reader.h"
#include "core/system_settings.h"
#include "platform/fourcc.h"
#include "platform/settings.h"
#include "readers/reader_fixtures.h"
#include "sdk/zenfir_bitmap.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Tests the WAV reader at two levels: through the reader's table on files made by ffmpeg, and
// directly on WaveFile with headers built in memory. Audio is compared with the stored bytes, and
// the black picture offered with it is checked for size, content and frame count at 30 frames per
// second. The picture size is shared by the whole process and is set from the program settings by
// func_init. The bytes_of helper only views its string, which must outlive the view.
std::span<const std::byte> bytes_of(const std::string& s) { return std::as_bytes(std::span(s.data(), s.size())); }

// One ffmpeg encoding and the header values expected from it. block_align is the bytes of one
// sample across the channels, such as 6 channels of 4 bytes giving 24.
struct FfmpegWave {
  const char* codec;
  int channels;
  int rate;
  int block_align;
  int tag;
};

TEST(WaveReader, ReadsEverySampleOfFfmpegFiles) {
  ASSERT_TRUE(test::tools_present({"ffmpeg"}));
  test::TempDir dir;
  const FfmpegWave cases[] = {
      // ffmpeg writes WAVE_FORMAT_EXTENSIBLE (0xFFFE) above 16 bits and above 2 channels.
      {"pcm_s16le", 2, 44100, 4, 1},      {"pcm_u8", 1, 8000, 1, 1},          {"pcm_s24le", 2, 48000, 6, 0xFFFE},
      {"pcm_f32le", 1, 22050, 4, 0xFFFE}, {"pcm_s32le", 6, 48000, 24, 0xFFFE}, {"pcm_mulaw", 1, 8000, 1, 7},
  };
  for (const FfmpegWave& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string wav = dir.file(std::string(c.codec) + ".wav");
    const std::string rate = std::to_string(c.rate);
    ASSERT_TRUE(test::ffmpeg_make({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + rate + ":duration=1.5",
                                   "-ac", std::to_string(c.channels), "-c:a", c.codec},
                                  wav));
    test::BuiltinFile file(wave_file_reader(), wav);
    ASSERT_TRUE(file.is_open());
    const INPUT_FILE_INFO& info = file.info();
    EXPECT_EQ(info.stream_flags, INPUT_INFO_VIDEO | INPUT_INFO_AUDIO);
    // The tone lasts 1.5 seconds: 66150 samples at 44100 Hz, and 45 frames at 30 per second.
    const int samples = c.rate * 3 / 2;
    EXPECT_EQ(info.audio_sample_count, samples);
    EXPECT_EQ(info.frame_count, 45);
    EXPECT_EQ(info.video_rate, 30);
    EXPECT_EQ(info.video_scale, 1);
    WAVEFORMATEX wave;
    // An extensible format is longer than WAVEFORMATEX, so only a minimum size is required and
    // just the common header is copied out.
    ASSERT_GE(file.audio_format().size(), sizeof wave);
    std::memcpy(&wave, file.audio_format().data(), sizeof wave);
    EXPECT_EQ(wave.wFormatTag, c.tag);
    EXPECT_EQ(wave.nBlockAlign, c.block_align);

    // Sample for sample what ffmpeg stored as the data chunk.
    const std::string raw = dir.file(std::string(c.codec) + ".raw");
    // Stream copy into the raw data format writes the audio payload without decoding it, which
    // gives a reference independent of the reader.
    ASSERT_EQ(test::run_tool({"ffmpeg", "-y", "-v", "error", "-i", wav, "-map", "0:a", "-c:a", "copy", "-f", "data", raw}).exit_code,
              0);
    const std::string expected = test::read_file(raw);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(samples) * c.block_align);
    std::vector<std::byte> got(expected.size());
    // In uneven pieces, as the host reads by frame.
    std::size_t done = 0;
    for (int start = 0; start < samples;) {
      // 1237 does not divide the totals, so the last piece is short: 66150 samples take 53 full
      // pieces and one of 589.
      const int count = std::min(1237, samples - start);
      std::vector<std::byte> piece(static_cast<std::size_t>(count) * c.block_align);
      ASSERT_EQ(file.read_audio(start, count, piece), count);
      std::memcpy(got.data() + done, piece.data(), piece.size());
      done += piece.size();
      start += count;
    }
    EXPECT_EQ(std::memcmp(got.data(), expected.data(), expected.size()), 0);
    std::vector<std::byte> tail(64);
    // The first position past the end and a negative start both read nothing.
    EXPECT_EQ(file.read_audio(samples, 1, tail), 0);
    EXPECT_EQ(file.read_audio(-1, 1, tail), 0);
  }
}

TEST(WaveReader, TenSecondsGiveThreeHundredBlackFramesOfTheSetSize) {
  ASSERT_TRUE(test::tools_present({"ffmpeg"}));
  test::TempDir dir;
  const std::string wav = dir.file("ten.wav");
  ASSERT_TRUE(test::ffmpeg_make({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "10", "-c:a", "pcm_s16le"},
                                wav));
  test::BuiltinFile file(wave_file_reader(), wav);
  ASSERT_TRUE(file.is_open());
  EXPECT_EQ(file.info().frame_count, 300);
  EXPECT_EQ(file.info().video_handler, kFourccYuy2);
  BITMAPINFOHEADER header;
  ASSERT_EQ(file.video_format().size(), sizeof header);
  std::memcpy(&header, file.video_format().data(), sizeof header);
  EXPECT_EQ(header.biWidth, 640);
  EXPECT_EQ(header.biHeight, 480);
  EXPECT_EQ(header.biBitCount, 16);
  EXPECT_EQ(header.biCompression, kFourccYuy2);
  // YUY2 takes two bytes a pixel, so a frame is 614400 bytes.
  EXPECT_EQ(header.biSizeImage, 640u * 480u * 2u);

  std::vector<std::byte> frame(header.biSizeImage);
  ASSERT_EQ(file.read_video(299, frame), static_cast<int>(header.biSizeImage));
  // In YUY2 the even bytes are brightness and the odd ones colour difference. Brightness 0 with
  // the neutral colour value 128 is black.
  for (std::size_t i = 0; i < frame.size(); ++i)
    ASSERT_EQ(static_cast<int>(frame[i]), i % 2 ? 128 : 0) << "byte " << i;
  std::vector<std::byte> small(header.biSizeImage - 1);
  // A buffer one byte short gets 0, not part of a picture.
  EXPECT_EQ(file.read_video(0, small), 0);
}

// Sizes are limited to the maximum, rounded down to even and never fall below 2. 479 becomes 478,
// a limit of 1281 gives 1280, and the floor of 2 wins even over a maximum of 1.
TEST(WaveReader, PictureSizeIsClampedAndEven) {
  struct Case {
    int w, h, max_w, max_h;
    BlackVideoSize want;
  } cases[] = {
      {640, 480, 1280, 720, {640, 480}}, {641, 479, 1280, 720, {640, 478}}, {0, -5, 1280, 720, {2, 2}},
      {99999, 99999, 1280, 720, {1280, 720}}, {5000, 5000, 1281, 721, {1280, 720}}, {1, 1, 1, 1, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EXPECT_EQ(clamp_black_video_size(c.w, c.h, c.max_w, c.max_h), c.want);
  }
}

TEST(WaveReader, StartUpReadsThePictureSizeFromItsSection) {
  program_settings().set_int(kWaveReaderName, "w", 321);
  program_settings().set_int(kWaveReaderName, "h", 100000);
  wave_file_reader().table.func_init();
  // 321 is rounded down to 320. The height of 100000 is cut to the system limit, itself made even.
  EXPECT_EQ(black_video_size(), (BlackVideoSize{320, system_settings().height & ~1}));
  // Puts back 640x480 and runs the start-up again, because the size outlives this test and the
  // ten-second test expects it.
  program_settings().set_int(kWaveReaderName, "w", 640);
  program_settings().set_int(kWaveReaderName, "h", 480);
  wave_file_reader().table.func_init();
  EXPECT_EQ(black_video_size(), (BlackVideoSize{640, 480}));
}

// The count is samples times 30 divided by the rate, rounded up. 441000 at 44100 gives exactly
// 300, and one more sample gives 301.
TEST(WaveReader, FrameCountIsComputedIn64Bits) {
  EXPECT_EQ(black_video_frames(441000, 44100), 300);
  EXPECT_EQ(black_video_frames(441001, 44100), 301);  // the tail gets a frame of its own
  EXPECT_EQ(black_video_frames(1, 48000), 1);
  // The product with 30 is beyond the int range, so the result stops at the largest int.
  EXPECT_EQ(black_video_frames(0x7FFFFFFF, 1), 0x7FFFFFFF);
  // The product needs more than 32 bits although the result, 687194768, fits an int. Adding 47999,
  // the rate less one, rounds the division up.
  EXPECT_EQ(black_video_frames(std::int64_t{1} << 40, 48000), ((std::int64_t{1} << 40) * 30 + 47999) / 48000);
  // A rate of zero gives no frames instead of a division by zero.
  EXPECT_EQ(black_video_frames(1000, 0), 0);
}

// Each case changes a few fields of a good file with 1920 data bytes, or 480 samples of 4 bytes. A
// data size that claims too much is clipped to the bytes present, and an incomplete last sample is
// dropped: 403 bytes give 100 samples. A zero block align is worked out as 2 channels times 16
// bits over 8, which is 4, and the file is refused when that gives zero as well.
TEST(WaveReader, HostileHeaders) {
  using test::WaveSpec;
  struct Case {
    const char* what;
    WaveSpec spec;
    bool opens;
    std::int64_t samples;  // when it opens
  };
  const Case cases[] = {
      {"plain", {}, true, 480},
      {"fmt of 14 bytes", {.fmt_size = 14}, false, 0},
      {"fmt of 8193 bytes", {.fmt_size = 8193}, false, 0},
      {"fmt of 8192 bytes", {.fmt_size = 8192}, true, 480},
      {"fmt of 17 bytes (odd, padded)", {.fmt_size = 17}, true, 480},
      {"data size 0xFFFFFFFF", {.data_size_field = 0xFFFFFFFF}, true, 480},
      {"data past the end", {.data_size_field = 4 * 1000}, true, 480},
      {"data cut mid-sample", {.data_size_field = 4 * 480, .data_bytes = 4 * 100 + 3}, true, 100},
      {"sample rate 0", {.rate = 0}, false, 0},
      {"no channels", {.channels = 0, .block_align = 0}, false, 0},
      {"block align from channels and bits", {.block_align = 0}, true, 480},
      {"block align and bits 0", {.block_align = 0, .bits = 0}, false, 0},
      {"empty data", {.data_size_field = 0, .data_bytes = 0}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = test::make_wave_bytes(c.spec);
    std::string error;
    const auto file = WaveFile::open_memory(bytes_of(bytes), &error);
    ASSERT_EQ(file.has_value(), c.opens) << error;
    if (!file) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(file->sample_count(), c.samples);
    // Holds even for a 16-byte fmt chunk, which is shorter than the structure, so callers can copy
    // a whole WAVEFORMATEX.
    EXPECT_GE(file->format().size(), sizeof(WAVEFORMATEX));
    EXPECT_NE(file->block_align(), 0u);
    // Has room for ten samples more than exist, so it is the end of the data that limits the read,
    // not the buffer.
    std::vector<std::byte> all(static_cast<std::size_t>(c.samples + 10) * file->block_align());
    EXPECT_EQ(file->read_audio(0, c.samples + 10, all), c.samples);
    // A buffer of fewer whole sample frames than asked gets only those.
    std::vector<std::byte> three(3 * file->block_align() + 1);
    // With a block align of 4 the buffer is 13 bytes: three samples fit and the odd byte stays
    // unused. The empty file still gives 0.
    EXPECT_EQ(file->read_audio(0, 10, three), std::min<std::int64_t>(3, c.samples));
  }
}

TEST(WaveReader, RefusesWhatIsNotAWave) {
  // The s suffix keeps the zero size bytes, which would otherwise end the string after RIFF. The
  // last entry has a correct header but no chunks.
  const std::string cases[] = {"", "RIFF", "RIFF\0\0\0\0AVI "s, "RIFX\0\0\0\0WAVE"s, "RIFF\0\0\0\0WAVE"s};
  for (const std::string& bytes : cases) {
    std::string error;
    EXPECT_FALSE(WaveFile::open_memory(bytes_of(bytes), &error).has_value());
    EXPECT_FALSE(error.empty());
  }
  std::string no_data = test::make_wave_bytes({});
  // Keeps the 12-byte file header, the 8-byte chunk header and the 16-byte fmt body, so the format
  // is complete and only the data chunk is absent.
  no_data.resize(12 + 8 + 16);
  EXPECT_FALSE(WaveFile::open_memory(bytes_of(no_data), nullptr).has_value());
}

TEST(WaveReader, CbSizeLargerThanTheChunkIsCut) {
  test::WaveSpec spec;
  // Sixteen bytes of fields, two of cbSize and two extra.
  spec.fmt_size = 20;
  std::string bytes = test::make_wave_bytes(spec);
  // cbSize at offset 12 + 8 + 16 says 1000 extra bytes; the chunk holds 2.
  bytes[36] = static_cast<char>(0xE8);
  bytes[37] = 0x03;
  const auto file = WaveFile::open_memory(bytes_of(bytes), nullptr);
  ASSERT_TRUE(file.has_value());
  WAVEFORMATEX wave;
  std::memcpy(&wave, file->format().data(), sizeof wave);
  // The 20-byte chunk less the 18 bytes of WAVEFORMATEX leaves 2, and the stored field must agree
  // with the bytes really held.
  EXPECT_EQ(wave.cbSize, 2);
  EXPECT_EQ(file->format().size(), 20u);
}

}  // namespace
}  // namespace zenfir
