// A full disk (here: the file size limit of the process, which makes writes fail just
// like a full disk does) in every write mode: the failing write returns 0 with message
// 1001, and close leaves a file whose sizes, indexes and headers match what reached it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "output/avi_writer.h"
#include "output/avi_writer_layout.h"
#include "riff_walker.h"
#include "support/temp_dir.h"
#include "writer_fixture.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::RiffChunk;
using test::RiffFile;

// Limits the size of files this process writes while it lives.
class FileSizeLimit {
 public:
  // SIGXFSZ would end the process by default; once ignored, a write past the limit fails with an
  // error instead. The limit applies to each file on its own, and the hard limit stays as it was
  // so that the destructor can restore the soft one.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

// One write mode and the point where its disk is full. A unit of 0 is used by the cases named
// sync; segment_limit sets when a new RIFF segment starts, and file_limit is the size at which
// writes begin to fail.
struct FullDiskCase {
  const char* name;
  std::size_t unit;
  uint32_t segment_limit;
  rlim_t file_limit;
};

class FullDisk : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDisk, FailsCleanlyAndLeavesAConsistentFile) {
  const FullDiskCase& c = GetParam();
  test::TempDir dir;
  std::string path = dir.file("full.avi");
  auto record = test::make_record(64, 48, 25, 1);
  AviWriterOptions options;
  options.unit_bytes = c.unit;
  options.segment_limit = c.segment_limit;
  // Counts complete pairs of frame and audio block; a frame whose audio then failed is not
  // included.
  int written = 0;
  int result = 1;
  int closed = 1;
  {
    // Declared before the writer, so it is lifted after the writer is gone: close has to fit the
    // indexes and header updates under the same limit.
    FileSizeLimit limit(c.file_limit);
    AviWriter writer(options);
    ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_AUDIO), 1);
    // A pair takes 9216 bytes of picture, 7056 of sound and two 8-byte headers, 16288 in all. A
    // limit of 300000 is thus hit after about 18 pairs and 900000 after about 55, far below 2000.
    for (; written < 2000; ++written) {
      std::vector<std::byte> frame = test::make_frame(*record, written);
      std::vector<std::byte> pcm = test::make_pcm(1764, 2, written * 1764);
      result = writer.write_video(*record, frame.data());
      if (result == 1) result = writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size()));
      if (result != 1) break;
    }
    EXPECT_EQ(result, 0);
    closed = writer.close(*record);
    EXPECT_EQ(writer_error_message(writer.last_error()), 1001);
    EXPECT_EQ(record->state, 0u);
  }
  EXPECT_EQ(closed, 0) << "a file that lost data must not close as a success";

  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  ASSERT_FALSE(f.top.empty());
  EXPECT_LE(f.bytes.size(), c.file_limit);
  // Counted from the chunks themselves across all segments, as the reference for each header field
  // checked below.
  uint32_t frames = 0;
  for (const RiffChunk& seg : f.top) {
    for (const RiffChunk& chunk : seg.find("movi")->children) frames += chunk.id == "00db";
  }
  EXPECT_GT(frames, 0u);
  // The extra one is a frame that was stored before its audio block failed.
  EXPECT_LE(frames, static_cast<uint32_t>(written) + 1);
  const RiffChunk& hdrl = *f.top[0].find("hdrl");
  uint64_t avih = hdrl.find("avih")->data_offset();
  EXPECT_EQ(f.u32(avih + 16), frames);
  // Offset 32 of the first stream's strh is its length, in frames for video.
  EXPECT_EQ(f.u32(hdrl.children[1].children[0].data_offset() + 32), frames);
  const RiffChunk* idx1 = f.top[0].find("idx1");
  // 0x10 is the flag in avih that announces an idx1. An index may be absent after a full disk, but
  // only with the flag cleared.
  if (f.u32(avih + 12) & 0x10) {
    ASSERT_NE(idx1, nullptr);
    std::size_t chunks = 0;
    // Standard index chunks (ix..) lie in movi too but have no idx1 entry, so they are left out;
    // an entry is 16 bytes.
    for (const RiffChunk& chunk : f.top[0].find("movi")->children) chunks += chunk.id.rfind("ix", 0) != 0;
    EXPECT_EQ(idx1->size / 16, chunks);
  }
  if (const RiffChunk* dmlh = hdrl.find("dmlh")) {
    EXPECT_EQ(f.u32(dmlh->data_offset()), frames);
  }
  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_EQ(test::decode_errors(path), "");
    EXPECT_EQ(test::probe_video_frames(path), static_cast<int>(frames));
  }
}

// The 1 MiB unit is larger than its whole file limit, so that disk fills within the first unit.
// With 256 KiB segments, 900000 bytes run out in the fourth segment.
INSTANTIATE_TEST_SUITE_P(
    Modes, FullDisk,
    ::testing::Values(FullDiskCase{"sync_plain", 0, kDefaultSegmentLimit, 300000},
                      FullDiskCase{"ring_plain", 16 * 1024, kDefaultSegmentLimit, 300000},
                      FullDiskCase{"ring_big_units", 1 << 20, kDefaultSegmentLimit, 300000},
                      FullDiskCase{"sync_segments", 0, 256 * 1024, 900000},
                      FullDiskCase{"ring_segments", 32 * 1024, 256 * 1024, 900000},
                      // The limit falls inside the standard indexes that end a segment.
                      FullDiskCase{"ring_at_rollover", 32 * 1024, 256 * 1024, 256 * 1024 + 100}),
    [](const auto& info) { return std::string(info.param.name); });

// So little room that not even the index fits after cutting back: the file keeps
// correct sizes and headers without an index, and a reader finds the chunks by scanning.
TEST(FullDiskNoRoom, ClosesWithoutIndex) {
  test::TempDir dir;
  std::string path = dir.file("tight.avi");
  auto record = test::make_record(16, 16);
  record->audio_stream.dwScale = 1;
  record->audio_stream.dwRate = 8000;
  // A sample is one byte, so the stream length in strh counts bytes.
  record->audio_stream.dwSampleSize = 1;
  WAVEFORMATEX pcm8{1, 1, 8000, 8000, 1, 8, 0};
  std::memcpy(record->source_audio_format, &pcm8, sizeof pcm8);
  record->source_audio_format_size = sizeof pcm8;
  AviWriterOptions options;
  options.unit_bytes = 0;
  int closed;
  {
    // Each 2-byte block costs 10 bytes in movi but 16 more in idx1. The nearly 4000 chunks that
    // fit would need an index of over 60000 bytes, more than the whole limit.
    FileSizeLimit limit(40000);
    AviWriter writer(options);
    ASSERT_EQ(writer.open(*record, path, OPEN_AUDIO | OPEN_COPY_AUDIO), 1);
    std::vector<std::byte> block(2, std::byte{0x80});
    int result = 1;
    for (int i = 0; i < 200000 && result == 1; ++i) result = writer.write_audio_chunk(*record, block.data(), 2);
    EXPECT_EQ(result, 0);
    closed = writer.close(*record);
  }
  EXPECT_EQ(closed, 0);
  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.top.size(), 1u);
  uint64_t avih = f.top[0].find("avih")->data_offset();
  EXPECT_EQ(f.u32(avih + 12) & 0x10, 0u) << "the index flag promises an index that is not there";
  const RiffChunk* movi = f.top[0].find("movi");
  ASSERT_NE(movi, nullptr);
  EXPECT_GT(movi->children.size(), 1000u);
  // Two bytes per chunk: the stream length must match the chunks in the file, not the calls made.
  EXPECT_EQ(f.u32(f.top[0].find("strh")->data_offset() + 32), 2 * movi->children.size());
}

}  // namespace
}  // namespace zenfir
