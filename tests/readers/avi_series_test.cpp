// The "AVIs File Reader": numbered AVI files read as one, by name only.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/avi_file.h"
#include "input/avi_reader.h"
#include "input/avi_series_reader.h"
#include "input/reader_table.h"
#include "input/source_reader.h"
#include "readers/reader_fixtures.h"
#include "support/required_tools.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Makes small MJPEG AVI files whose size, rate, length and sound can each be varied, so that
// members of a series differ in just one respect.
class AviSeriesTest : public testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test goes on without ffmpeg.
  void SetUp() override { ASSERT_TRUE(test::tools_present({"ffmpeg"})); }
  bool make_avi(const std::string& name, const std::string& size, int rate, int frames, bool audio = true,
                int audio_rate = 48000) {
    std::vector<std::string> args{"-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=" + std::to_string(rate)};
    if (audio) {
      // The tone is a second input, so it has to be added before the output options below.
      args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(audio_rate)});
    }
    args.insert(args.end(), {"-frames:v", std::to_string(frames), "-c:v", "mjpeg"});
    if (audio) {
      // The tone has no end of its own, so -t cuts the file at the length of the video. The
      // division must be in floating point: 10 frames at 25 per second are 0.4 seconds, which
      // integers would turn into 0.
      const double seconds = static_cast<double>(frames) / rate;
      args.insert(args.end(), {"-c:a", "pcm_s16le", "-t", std::to_string(seconds)});
    }
    return test::ffmpeg_make(args, dir_.file(name));
  }
  test::TempDir dir_;
};

// Joins 50 frames at 25 per second with 30 frames at 30 per second: two seconds plus one, 80
// frames in all. Video and sound are then read across the seam and compared with the members
// opened on their own.
TEST_F(AviSeriesTest, MembersJoinWithAnEvenRateOverTheSummedDuration) {
  ASSERT_TRUE(make_avi("part1.avi", "64x48", 25, 50));
  ASSERT_TRUE(make_avi("part2.avi", "64x48", 30, 30));
  ASSERT_TRUE(make_avi("part3.avi", "80x48", 30, 30));  // another size ends the series
  auto series = AviSeries::open(dir_.file("part1.avi"));
  ASSERT_TRUE(series);
  EXPECT_EQ(series->member_count(), 2);
  EXPECT_EQ(series->frame_count(), 80);
  EXPECT_EQ(series->video_scale(), 1'000'000u);
  // The rate is per million, cut down to an integer: 80 * 1000000 / 3 = 26666666.67 becomes
  // 26666666.
  EXPECT_EQ(series->video_rate(), 26'666'666u);  // 80 frames over 3 seconds
  ASSERT_TRUE(series->has_audio());
  const auto first = AviFile::open(dir_.file("part1.avi"), nullptr);
  const auto second = AviFile::open(dir_.file("part2.avi"), nullptr);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(series->audio_length(), first->audio_length() + second->audio_length());

  // Frame 60 is frame 10 of the second member, byte for byte.
  std::vector<std::byte> a(second->max_video_chunk()), b(second->max_video_chunk());
  const std::size_t size = second->read_video(10, a);
  ASSERT_GT(size, 0u);
  ASSERT_EQ(series->read_video(60, b), size);
  EXPECT_EQ(std::memcmp(a.data(), b.data(), size), 0);
  // A buffer too small for the frame gets nothing.
  std::vector<std::byte> small(size - 1);
  EXPECT_EQ(series->read_video(60, small), 0u);
  // Valid frames are 0 to 79. Frame 80 reads as nothing even with a large enough buffer, yet
  // is_keyframe still answers true for it.
  EXPECT_EQ(series->read_video(80, b), 0u);
  EXPECT_TRUE(series->is_keyframe(80));

  // Audio that straddles the members is the first's tail and the second's head.
  const std::int64_t end1 = first->audio_length();
  const std::size_t block = first->audio_block();
  // read_audio counts in blocks but fills bytes, so each buffer is scaled by the block size. For
  // 16-bit mono a block is 2 bytes, which makes 200, 200 and 400 bytes.
  std::vector<std::byte> tail(block * 100), head(block * 100), joined(block * 200);
  ASSERT_EQ(first->read_audio(end1 - 100, 100, tail), 100);
  ASSERT_EQ(second->read_audio(0, 100, head), 100);
  ASSERT_EQ(series->read_audio(end1 - 100, 200, joined), 200);
  EXPECT_EQ(std::memcmp(joined.data(), tail.data(), tail.size()), 0);
  EXPECT_EQ(std::memcmp(joined.data() + tail.size(), head.data(), head.size()), 0);
  // A read that runs past the end is shortened to what is left, here 10 of the 100 blocks asked
  // for.
  EXPECT_EQ(series->read_audio(series->audio_length() - 10, 100, joined), 10);
}

// In series a only the sample rate differs, and the sound is kept. In series b the second member
// has no sound at all, so the whole series loses its sound while both members still supply video.
TEST_F(AviSeriesTest, AudioOfAnotherFormatTakesTheSeriesAudioAway) {
  ASSERT_TRUE(make_avi("a01.avi", "64x48", 25, 25));
  ASSERT_TRUE(make_avi("a02.avi", "64x48", 25, 25, true, 44100));  // rate differs: still taken
  ASSERT_TRUE(make_avi("b01.avi", "64x48", 25, 25));
  ASSERT_TRUE(make_avi("b02.avi", "64x48", 25, 25, false));
  auto a = AviSeries::open(dir_.file("a01.avi"));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->member_count(), 2);
  EXPECT_TRUE(a->has_audio());
  auto b = AviSeries::open(dir_.file("b01.avi"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->member_count(), 2);
  EXPECT_FALSE(b->has_audio());
  // The length is 0 although b01.avi has sound of its own; no partial length is reported.
  EXPECT_EQ(b->audio_length(), 0);
}

// The parser repairs a zero rate from the main header; the series never divides by zero.
TEST_F(AviSeriesTest, AMemberWithRateZeroStillGivesAFiniteRate) {
  ASSERT_TRUE(make_avi("r1.avi", "64x48", 25, 10));
  ASSERT_TRUE(make_avi("r2.avi", "64x48", 25, 10));
  // Zero the video stream header's dwRate (the first "strh" of "vids").
  std::string bytes = test::read_file(dir_.file("r2.avi"));
  // The stream type is the first field of the header chunk's data, after the 4-byte chunk name and
  // the 4-byte size. That is why the name is looked for 8 bytes earlier.
  const std::size_t vids = bytes.find("vids");
  ASSERT_NE(vids, std::string::npos);
  ASSERT_EQ(bytes.compare(vids - 8, 4, "strh"), 0);
  // dwRate is 24 bytes into the stream header, counted from the type field, and is 4 bytes long.
  // The file keeps its length, so the chunk sizes stay right.
  std::memset(bytes.data() + vids + 24, 0, 4);
  test::write_file(dir_.file("r2.avi"), bytes);
  // The series is opened through the untouched file, so the zeroed rate is met in a member that
  // joins later.
  auto series = AviSeries::open(dir_.file("r1.avi"));
  ASSERT_TRUE(series);
  EXPECT_EQ(series->member_count(), 2);
  EXPECT_EQ(series->frame_count(), 20);
  EXPECT_GT(series->video_rate(), 0u);
}

// Both readers are in the table and the same file is opened twice. Without kOpenSequenceReader
// only s1.avi is read, 10 frames; with it s2.avi joins, giving 10 + 15 = 25.
TEST_F(AviSeriesTest, OnlyReachedByName) {
  ASSERT_TRUE(make_avi("s1.avi", "64x48", 25, 10));
  ASSERT_TRUE(make_avi("s2.avi", "64x48", 25, 15));
  ReaderTableConfig config;
  config.builtins = {&avi_file_reader(), &avi_series_file_reader()};
  config.use_cache = false;
  ReaderTable table;
  table.startup(std::move(config));
  {
    // Both source readers hold a pointer to the table, so this block ends their lives before the
    // table is shut down.
    OwnedSourceReader plain(&table);
    ASSERT_EQ(source_open(*plain, dir_.file("s1.avi"), kOpenCompressedOnly), 1);
    EXPECT_EQ(plain->image().frame_count, 10);
    OwnedSourceReader joined(&table);
    ASSERT_EQ(source_open(*joined, dir_.file("s1.avi"), kOpenCompressedOnly | kOpenSequenceReader), 1);
    EXPECT_EQ(joined->image().frame_count, 25);
    EXPECT_TRUE(joined->image().state & 0x2000);
  }
  table.shutdown();
}

}  // namespace
}  // namespace zenfir
