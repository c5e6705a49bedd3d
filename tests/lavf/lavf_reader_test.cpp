// The catch-all reader's table, variable-rate files, and damaged files.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "input/lavf_reader.h"
#include "lavf_test_support.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

TEST(LavfReaderTable, NameFlagsAndPatterns) {
  const BuiltinReader& reader = lavf_file_reader();
  EXPECT_STREQ(reader.table.name, "AVI File Reader ( Video For Windows )");
  EXPECT_STREQ(reader.table.information, reader.table.name);
  EXPECT_EQ(reader.table.flag, static_cast<uint32_t>(INPUT_FLAG_VIDEO | INPUT_FLAG_AUDIO));
  const char* filter = reader.table.filefilter;
  std::vector<std::string> parts;
  for (const char* p = filter; *p; p += std::strlen(p) + 1) parts.emplace_back(p);
  // The containers it opens, so that the open dialog's combined first entry lists them.
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0], "MediaFile");
  for (const char* pattern : {"*.avi;", "*.mp4;", "*.mkv;", "*.mov;", "*.webm;", "*.ts;", "*.wav;", "*.flac;"})
    EXPECT_NE((parts[1] + ";").find(pattern), std::string::npos) << pattern;
  EXPECT_EQ(parts[2], "AllFile (*.*)");
  EXPECT_EQ(parts[3], "*.*");
  EXPECT_LE(std::strlen(filter) + parts[1].size() + 16, 256u) << "longer than the table keeps";
  for (auto entry : {reader.table.func_open != nullptr, reader.table.func_close != nullptr,
                     reader.table.func_info_get != nullptr, reader.table.func_read_video != nullptr,
                     reader.table.func_read_audio != nullptr, reader.table.func_is_keyframe != nullptr,
                     reader.read_video_capped != nullptr, reader.read_audio_capped != nullptr})
    EXPECT_TRUE(entry);
  // Its settings choose the audio track of files with several.
  EXPECT_NE(reader.table.func_config, nullptr);
  EXPECT_EQ(reader.table.func_open(nullptr), nullptr);
  EXPECT_EQ(reader.table.func_open(""), nullptr);
  EXPECT_EQ(reader.table.func_open("/no/such/file.mp4"), nullptr);
}

class LavfFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  }
};

// Stored packets, keyframes and the capacity of frame reads.
TEST_F(LavfFileTest, PacketsKeyframesAndCapacity) {
  // Two seconds at 25 fps give the 50 frames asserted below, and -g 10 sets the keyframe spacing.
  // With B-frames the stored order differs from the display order, so frame numbers can't simply
  // count packets.
  const std::string path = make_media(
      "keys.mp4", with(lavfi_source("320x240", "25", "2", false),
                       {"-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "10", "-pix_fmt", "yuv420p"}));
  ASSERT_FALSE(path.empty());
  ReaderFile file(path);
  ASSERT_TRUE(file.is_open());
  const BuiltinReader& reader = lavf_file_reader();
  const int32_t n = file.info().frame_count;
  ASSERT_EQ(n, 50);
  // x264 with a group of 10: keyframes at 0, 10, 20, ...; nothing beyond the end.
  for (int32_t k = 0; k < n; ++k) EXPECT_EQ(reader.table.func_is_keyframe(file.handle(), k) != 0, k % 10 == 0) << k;
  EXPECT_FALSE(reader.table.func_is_keyframe(file.handle(), n));
  // The code holds its first character in the lowest byte: 0x48 is 'H', then 0x32, 0x36 and 0x34.
  EXPECT_EQ(file.info().video_handler, 0x34363248u);  // "H264"

  // A buffer one byte short of the image gets nothing; out-of-range frames get nothing.
  std::vector<std::byte> image(file.image_size());
  // INPUT_READ_DECODED is added to the frame number to ask for the image; the plain number asks
  // for the stored packet.
  EXPECT_EQ(reader.read_video_capped(file.handle(), 3 + INPUT_READ_DECODED, image.data(), image.size() - 1), 0);
  EXPECT_EQ(reader.read_video_capped(file.handle(), n + INPUT_READ_DECODED, image.data(), image.size()), 0);
  EXPECT_EQ(reader.read_video_capped(file.handle(), -1, image.data(), image.size()), 0);
  EXPECT_EQ(reader.read_video_capped(file.handle(), 3 + INPUT_READ_DECODED, image.data(), image.size()),
            static_cast<int>(image.size()));

  // Without the decoded bit a frame is its stored packet: keyframes are larger than
  // the frames between them, and a packet never exceeds the buffer.
  std::vector<std::byte> packet(1 << 20);
  // Frame 10 starts a group and 13 lies inside it, so the two sizes compare a keyframe with a
  // predicted frame.
  const int key = reader.read_video_capped(file.handle(), 10, packet.data(), packet.size());
  const int between = reader.read_video_capped(file.handle(), 13, packet.data(), packet.size());
  EXPECT_GT(key, 0);
  EXPECT_GT(between, 0);
  EXPECT_GT(key, between);
  // A packet that doesn't fit is refused as a whole, not cut: one byte less than its size gives 0.
  EXPECT_EQ(reader.read_video_capped(file.handle(), 10, packet.data(), static_cast<std::size_t>(key) - 1), 0);
  // Decoding still works after raw reads moved the demuxer.
  const auto hashes = reference_frame_hashes(path);
  // Frame 14 is not a keyframe, so decoding it depends on earlier pictures and fails if the raw
  // reads left the wrong position behind.
  EXPECT_EQ(file.frame_hash(14), hashes[14]);
}

// A variable-rate file: the slot rule against the tool's own frame times.
TEST_F(LavfFileTest, VariableRateMapsByTimestamps) {
  // Pictures 0-9 last 80 ms each, the rest 40 ms; the container states 25 fps.
  const std::string path = make_media(
      "vfr.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-vf",
                  "setpts='if(lt(N,10),N*2,N+10)/25/TB'", "-fps_mode", "vfr", "-r", "25", "-c:v", "mjpeg"});
  ASSERT_FALSE(path.empty());
  const auto hashes = reference_frame_hashes(path);
  const auto times = reference_frame_times(path);
  ASSERT_EQ(hashes.size(), times.size());
  // Guards against a nearly empty reference, with which the slot loop would prove little.
  ASSERT_GE(hashes.size(), 40u);
  ReaderFile file(path);
  ASSERT_TRUE(file.is_open());
  const double fps = static_cast<double>(file.info().video_rate) / file.info().video_scale;
  ASSERT_GT(fps, 0);
  const int32_t slots = file.info().frame_count;
  // 10 slow pictures take 20 slots, the others one each.
  EXPECT_EQ(slots, static_cast<int32_t>(hashes.size()) + 10);
  for (int32_t k = 0; k < slots; ++k) {
    // A slot shows the last picture that has started by the slot's middle. At 25 fps slot 1 has
    // its middle at 60 ms and still shows picture 0, while slot 2, at 100 ms, shows picture 1,
    // which starts at 80 ms. The 1e-9 absorbs rounding in the sums.
    const double middle = times[0] + (k + 0.5) / fps;
    std::size_t picture = 0;
    while (picture + 1 < times.size() && times[picture + 1] <= middle + 1e-9) ++picture;
    EXPECT_EQ(file.frame_hash(k), hashes[picture]) << "slot " << k;
  }
}

// Damaged files open with a failure, or open and read without crashing or hanging;
// the ctest time limit catches a hang.
TEST_F(LavfFileTest, DamagedFilesFailCleanly) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> sources = {
      {"damage_src.mp4", with(lavfi_source("160x120", "25", "2", true),
                              {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac"})},
      {"damage_src.mkv", with(lavfi_source("160x120", "25", "2", true), {"-c:v", "mpeg4", "-c:a", "flac"})},
      {"damage_src.ts", with(lavfi_source("160x120", "25", "2", true), {"-c:v", "mpeg2video", "-c:a", "mp2"})},
  };
  TempDir dir;
  std::vector<std::string> damaged;
  write_file(dir.path() / "empty.mp4", "");
  damaged.push_back(dir.file("empty.mp4"));
  // The fixed seed gives the same random sequence on every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string garbage(64 * 1024, '\0');
  for (char& c : garbage) c = static_cast<char>(random());
  write_file(dir.path() / "garbage.mkv", garbage);
  damaged.push_back(dir.file("garbage.mkv"));
  for (const auto& [name, args] : sources) {
    const std::string path = make_media(name, args);
    ASSERT_FALSE(path.empty());
    const std::string bytes = read_file(path);
    for (double cut : {0.02, 0.3, 0.6, 0.97}) {
      // The percentage goes into the name, as in cut30damage_src.mp4, so the cuts of one source
      // don't overwrite each other and the extension stays.
      const std::string out = dir.file(std::string("cut") + std::to_string(static_cast<int>(cut * 100)) + name);
      write_file(out, bytes.substr(0, static_cast<std::size_t>(bytes.size() * cut)));
      damaged.push_back(out);
    }
    // Each round starts again from the intact bytes, so damage doesn't add up. Positions may
    // repeat, which makes 24 and 64 upper limits on the bytes changed.
    for (int round = 0; round < 4; ++round) {
      std::string mutated = bytes;
      // Header bytes and scattered bytes through the file.
      for (int i = 0; i < 24; ++i) mutated[random() % std::min<std::size_t>(mutated.size(), 512)] = static_cast<char>(random());
      for (int i = 0; i < 64; ++i) mutated[random() % mutated.size()] = static_cast<char>(random());
      const std::string out = dir.file("mutated" + std::to_string(round) + name);
      write_file(out, mutated);
      damaged.push_back(out);
    }
  }
  const BuiltinReader& reader = lavf_file_reader();
  for (const std::string& path : damaged) {
    SCOPED_TRACE(path);
    ReaderFile file(path);
    // Refusing a damaged file is a valid outcome; only files that open must meet the checks below.
    if (!file.is_open()) continue;
    const INPUT_FILE_INFO& info = file.info();
    EXPECT_GE(info.frame_count, 0);
    EXPECT_LT(info.frame_count, 0x40000000);
    if (info.stream_flags & INPUT_INFO_VIDEO) {
      // The width is asserted before the image buffer is allocated, because the buffer size is
      // computed from it.
      ASSERT_GT(file.width(), 0);
      ASSERT_LE(file.width(), 32768);
      std::vector<std::byte> image(file.image_size());
      // The order jumps to the middle and the end and then back to 1, which forces seeks both
      // ways. With a count of 0 or 1 the list also holds negative numbers, and those reads must
      // end in one of the two accepted results too.
      for (int32_t k : {0, info.frame_count / 2, info.frame_count - 1, 1, info.frame_count - 2}) {
        const int got = reader.read_video_capped(file.handle(), k + INPUT_READ_DECODED, image.data(), image.size());
        EXPECT_TRUE(got == 0 || got == static_cast<int>(image.size()));
      }
    }
    if (info.stream_flags & INPUT_INFO_AUDIO) {
      int32_t delivered = 0;
      // Starts in the middle and then returns to 0, so audio has to seek backwards as well. The
      // second read only has to come back.
      file.audio(info.audio_sample_count / 2, 4000, &delivered);
      EXPECT_LE(delivered, 4000);
      file.audio(0, 4000, &delivered);
    }
  }
}

}  // namespace
}  // namespace zenfir::test
