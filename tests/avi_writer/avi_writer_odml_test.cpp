// Files that outgrow one segment: AVIX segments, standard and super indexes, dmlh,
// and the limit on the number of segments. A small injected segment limit makes the
// whole structure appear in files of a few MiB.

#include <gtest/gtest.h>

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

constexpr uint32_t kLimit = 1 << 20;

struct Written {
  int frames = 0;
  std::string audio;  // every PCM byte handed over
};

Written write_interleaved(AviWriter& writer, AVI_WRITER& record, const std::string& path, int frames,
                          uint32_t mode = OPEN_VIDEO | OPEN_AUDIO) {
  Written out;
  EXPECT_EQ(writer.open(record, path, mode), 1);
  uint32_t samples_per_frame = record.wave.nSamplesPerSec / record.video_stream.dwRate;
  for (int i = 0; i < frames; ++i) {
    std::vector<std::byte> frame = test::make_frame(record, i);
    if (writer.write_video(record, frame.data()) != 1) break;
    std::vector<std::byte> pcm = test::make_pcm(samples_per_frame, record.wave.nChannels, i * samples_per_frame);
    if (writer.write_audio(record, pcm.data(), static_cast<uint32_t>(pcm.size())) != 1) break;
    out.audio.append(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    ++out.frames;
  }
  return out;
}

// Walks a segment's movi list and counts its stream chunks.
struct SegmentCounts {
  uint32_t video = 0, audio_chunks = 0;
  uint64_t audio_bytes = 0;
};

SegmentCounts count_chunks(const RiffChunk& movi) {
  SegmentCounts counts;
  for (const RiffChunk& c : movi.children) {
    if (c.id == "00db" || c.id == "00dc") ++counts.video;
    if (c.id == "01wb") {
      ++counts.audio_chunks;
      counts.audio_bytes += c.size;
    }
  }
  return counts;
}

// Checks one stream's super index against the segments and follows every standard
// index entry to the chunk it names.
void check_super_index(const RiffFile& f, const RiffChunk& indx, bool video, uint32_t block_align) {
  ASSERT_EQ(indx.id, "indx");
  ASSERT_EQ(indx.size, kSuperIndexPlaceholderSize);
  uint64_t d = indx.data_offset();
  EXPECT_EQ(f.u16(d), 4u);
  EXPECT_EQ(f.bytes[d + 3], 0u);  // index of indexes
  uint32_t entries = f.u32(d + 4);
  EXPECT_EQ(f.code(d + 8), video ? "00db" : "01wb");
  ASSERT_EQ(entries, f.top.size());
  for (uint32_t k = 0; k < entries; ++k) {
    uint64_t e = d + 24 + 16 * k;
    uint64_t ix = f.u64(e);
    ASSERT_EQ(f.code(ix), video ? "ix00" : "ix01") << k;
    uint32_t n = f.u32(ix + 12);
    EXPECT_EQ(f.u32(e + 8), 8 * n + 32) << k;
    EXPECT_EQ(f.u32(ix + 4), 8 * n + 32) << k;  // with the zero terminator entry
    const RiffChunk* movi = f.top[k].find("movi");
    ASSERT_NE(movi, nullptr);
    SegmentCounts counts = count_chunks(*movi);
    EXPECT_EQ(n, video ? counts.video : counts.audio_chunks) << k;
    EXPECT_EQ(f.u32(e + 12), video ? counts.video : counts.audio_bytes / block_align) << k;
    EXPECT_EQ(f.u16(ix + 8), 2u);
    EXPECT_EQ(f.bytes[ix + 11], 1u);  // index of chunks
    uint64_t base = f.u64(ix + 20);
    EXPECT_EQ(base, movi->children.at(0).offset) << k;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t offset = f.u32(ix + 32 + 8 * i), size = f.u32(ix + 36 + 8 * i);
      uint64_t chunk = base + offset - 8;
      EXPECT_EQ(f.code(chunk), video ? "00db" : "01wb") << k << "/" << i;
      EXPECT_EQ(f.u32(chunk + 4), size & kEntrySizeMask) << k << "/" << i;
    }
    EXPECT_EQ(f.u64(ix + 32 + 8 * n), 0u) << "terminator entry";
  }
}

class OpenDml : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OpenDml, SegmentsIndexesAndReaders) {
  test::TempDir dir;
  std::string path = dir.file("odml.avi");
  auto record = test::make_record(64, 48, 25, 1);
  AviWriterOptions options;
  options.unit_bytes = GetParam();
  options.segment_limit = kLimit;
  AviWriter writer(options);
  Written w = write_interleaved(writer, *record, path, 400);
  ASSERT_EQ(w.frames, 400);
  ASSERT_EQ(writer.close(*record), 1);

  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  ASSERT_GE(f.top.size(), 5u);
  EXPECT_EQ(f.top[0].type, "AVI ");
  uint32_t total_video = 0;
  for (std::size_t s = 0; s < f.top.size(); ++s) {
    const RiffChunk& seg = f.top[s];
    if (s > 0) {
      EXPECT_EQ(seg.type, "AVIX") << s;
    }
    EXPECT_LE(seg.end() - seg.offset, kLimit) << "segment " << s << " passed the limit";
    const RiffChunk* movi = seg.find("movi");
    ASSERT_NE(movi, nullptr);
    EXPECT_EQ(movi->children.at(0).offset % 2048, 0u) << s;
    std::size_t n = movi->children.size();
    ASSERT_GE(n, 2u);
    EXPECT_EQ(movi->children[n - 2].id, "ix00") << s;
    EXPECT_EQ(movi->children[n - 1].id, "ix01") << s;
    EXPECT_EQ(seg.find("idx1") != nullptr, s == 0) << s;
    total_video += count_chunks(*movi).video;
  }
  EXPECT_EQ(total_video, 400u);
  // idx1 covers the first segment only, without its standard indexes.
  const RiffChunk* idx1 = f.top[0].find("idx1");
  SegmentCounts first = count_chunks(*f.top[0].find("movi"));
  EXPECT_EQ(idx1->size, 16 * (first.video + first.audio_chunks));

  const RiffChunk& hdrl = *f.top[0].find("hdrl");
  EXPECT_EQ(f.u32(hdrl.find("avih")->data_offset() + 16), 400u);
  const RiffChunk* dmlh = hdrl.find("dmlh");
  ASSERT_NE(dmlh, nullptr);
  EXPECT_EQ(dmlh->size, kDmlhSize);
  EXPECT_EQ(f.u32(dmlh->data_offset()), 400u);
  EXPECT_EQ(hdrl.find("odml")->size, kOdmlPlaceholderSize);
  check_super_index(f, hdrl.children[1].children[2], true, 1);
  check_super_index(f, hdrl.children[2].children[2], false, record->wave.nBlockAlign);
  EXPECT_EQ(f.u32(hdrl.children[2].children[0].data_offset() + 32), 400u * 1764);

  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_EQ(test::decode_errors(path), "");
    EXPECT_EQ(test::probe_video_frames(path), 400);
    EXPECT_TRUE(test::decode_audio_s16(path) == w.audio) << "audio differs after decoding";
  }
}

INSTANTIATE_TEST_SUITE_P(WriteUnits, OpenDml, ::testing::Values(0, 64 * 1024));

// Each stream's super index has room for 126 segments: the chunk that would need a
// 127th is refused, and the file is still closed as a complete OpenDML file.
TEST(OpenDmlLimits, SuperIndexCapacityIsChecked) {
  test::TempDir dir;
  std::string path = dir.file("full.avi");
  auto record = test::make_record(64, 48, 25, 1);
  AviWriterOptions options;
  options.unit_bytes = 0;
  options.segment_limit = 32 * 1024;  // three frames per segment
  AviWriter writer(options);
  ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO), 1);
  std::vector<std::byte> frame = test::make_frame(*record, 0);
  int written = 0;
  int result = 1;
  while (written < 1000 && (result = writer.write_video(*record, frame.data())) == 1) ++written;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(writer.last_error(), WriterError::super_index_full);
  EXPECT_EQ(writer_error_message(writer.last_error()), 1001);
  EXPECT_EQ(written, 126 * 3);
  EXPECT_EQ(writer.close(*record), 1);

  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.top.size(), 126u);
  const RiffChunk& hdrl = *f.top[0].find("hdrl");
  check_super_index(f, hdrl.children[1].children[2], true, 1);
  // The placeholder was not overrun: the OpenDML header still follows the stream list.
  EXPECT_EQ(hdrl.children[2].type, "odml");
  EXPECT_EQ(hdrl.children[2].size, kOdmlPlaceholderSize);
  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_EQ(test::probe_video_frames(path), 126 * 3);
  }
}

TEST(OpenDmlLimits, RollsOverBeforeTheChunkThatWouldPassTheLimit) {
  test::TempDir dir;
  std::string path = dir.file("roll.avi");
  auto record = test::make_record(64, 48, 25, 1);
  AviWriterOptions options;
  options.unit_bytes = 0;
  options.segment_limit = 100 * 1024;
  AviWriter writer(options);
  ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO), 1);
  // Growing chunks: a check made only after the limit was passed would let the segment
  // with the largest chunk overshoot.
  for (uint32_t i = 0; i < 40; ++i) {
    std::vector<std::byte> chunk(1000 + i * 997, std::byte(i));
    ASSERT_EQ(writer.write_video_chunk(*record, chunk.data(), static_cast<uint32_t>(chunk.size()), kChunkKeyFrame), 1);
  }
  ASSERT_EQ(writer.close(*record), 1);
  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  ASSERT_GT(f.top.size(), 3u);
  for (const RiffChunk& seg : f.top) EXPECT_LE(seg.end() - seg.offset, options.segment_limit);
}

}  // namespace
}  // namespace zenfir
