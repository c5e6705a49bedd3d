// The plain AVI layout: chunk order, placeholders, alignment, idx1, padding and headers.

#include <gtest/gtest.h>

#include <cstring>

#include "output/avi_writer.h"
#include "output/avi_writer_layout.h"
#include "output/info_chunk.h"
#include "riff_walker.h"
#include "support/temp_dir.h"
#include "writer_fixture.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::RiffChunk;
using test::RiffFile;

// Writes small AVI files with AviWriter, closes them and checks the bytes on disk through the
// chunk tree that walk_riff builds. The main path is write_plain, which drives open, the
// interleaved writes and close and logs each chunk it wrote, so the layout test can compare movi
// and idx1 with that log entry by entry. Options start from a synchronous setup without
// write-behind or retry delay, and some tests then vary the unit size to show that buffering
// leaves the file unchanged. Smaller tests cover frame durations, an empty file, the bitrate and
// INFO sub-chunks.
AviWriterOptions sync_options() {
  AviWriterOptions options;
  options.unit_bytes = 0;
  options.create_retry_delay = std::chrono::milliseconds(0);
  return options;
}

// Video chunks and odd-sized 8-bit audio chunks interleaved, with an INFO list.
struct PlainFile {
  // Must stay ahead of path, whose initializer uses it: members are initialized in declaration
  // order.
  test::TempDir dir;
  std::string path = dir.file("plain.avi");
  // Size and flags share one word: a 267-byte audio chunk is stored as 267 | kEntryAudio, and
  // kEntrySizeMask gets the size back.
  std::vector<uint32_t> written;  // chunk sizes in write order, audio with kEntryAudio
  RiffFile file;
};

// Returns its result through a parameter because gtest's ASSERT macros need a void function. A
// failed assertion leaves only this function, so the caller has to check out.file itself.
void write_plain(PlainFile& out, AviWriterOptions options) {
  auto record = test::make_record(32, 16, 30000, 1001);
  // 8-bit mono PCM copied as is: every byte count is a valid chunk, odd ones too.
  record->audio_stream.dwScale = 1;
  record->audio_stream.dwRate = 8000;
  record->audio_stream.dwSampleSize = 1;
  // PCM tag 1, one channel, 8000 samples and 8000 bytes per second, a block of 1 byte, 8 bits.
  // With one byte per sample frame, byte counts and sample counts are the same.
  WAVEFORMATEX pcm8{1, 1, 8000, 8000, 1, 8, 0};
  std::memcpy(record->source_audio_format, &pcm8, sizeof pcm8);
  record->source_audio_format_size = sizeof pcm8;

  std::vector<uint8_t> info;
  info_append(info, kInfoTitle, "abc");
  AviWriter writer(options);
  ASSERT_EQ(writer.open(*record, out.path, OPEN_VIDEO | OPEN_AUDIO | OPEN_COPY_AUDIO, info), 1);
  EXPECT_EQ(record->state, ST_AVI | ST_VIDEO | ST_AUDIO);
  for (int i = 0; i < 6; ++i) {
    std::vector<std::byte> frame = test::make_frame(*record, i);
    ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
    out.written.push_back(record->bitmap.biSizeImage);
    // Sizes run from 267 to 272, so odd and even chunks alternate and RIFF's pad byte after odd
    // ones is exercised. 0x80 is silence in unsigned 8-bit PCM.
    std::vector<std::byte> audio(267 + i, std::byte{0x80});
    ASSERT_EQ(writer.write_audio_chunk(*record, audio.data(), static_cast<uint32_t>(audio.size())), 1);
    out.written.push_back(static_cast<uint32_t>(audio.size()) | kEntryAudio);
  }
  // A null pointer with size 0 writes an empty chunk that is not a key frame. It still takes a
  // place in movi, in idx1 and in the frame count.
  ASSERT_EQ(writer.write_video_chunk(*record, nullptr, 0, 0), 1);  // a dropped frame
  out.written.push_back(0 | kEntryNotKey);
  ASSERT_EQ(writer.close(*record), 1);
  EXPECT_EQ(record->state, 0u);
  out.file = test::walk_riff(out.path);
}

// The parameter is the writer's unit_bytes, with 0 meaning synchronous writes.
class PlainAvi : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PlainAvi, LayoutIndexAndHeaders) {
  PlainFile out;
  AviWriterOptions options = sync_options();
  options.unit_bytes = GetParam();
  write_plain(out, options);
  const RiffFile& f = out.file;
  // The size checks from here on are assertions rather than expectations because the code after
  // them indexes into the children.
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.top.size(), 1u);
  const RiffChunk& riff = f.top[0];
  EXPECT_EQ(riff.type, "AVI ");
  ASSERT_EQ(riff.children.size(), 5u);
  EXPECT_EQ(riff.children[0].type, "hdrl");
  EXPECT_EQ(riff.children[1].id, "JUNK");
  EXPECT_EQ(riff.children[2].type, "movi");
  EXPECT_EQ(riff.children[3].id, "idx1");
  EXPECT_EQ(riff.children[4].type, "INFO");

  // Header list: avih, two stream lists each with a 2040-byte placeholder, 260-byte JUNK.
  const RiffChunk& hdrl = riff.children[0];
  ASSERT_EQ(hdrl.children.size(), 4u);
  EXPECT_EQ(hdrl.children[0].id, "avih");
  EXPECT_EQ(hdrl.children[0].size, 56u);
  for (int s = 1; s <= 2; ++s) {
    const RiffChunk& strl = hdrl.children[s];
    ASSERT_EQ(strl.type, "strl");
    ASSERT_EQ(strl.children.size(), 3u);
    EXPECT_EQ(strl.children[0].id, "strh");
    EXPECT_EQ(strl.children[1].id, "strf");
    EXPECT_EQ(strl.children[2].id, "JUNK");
    EXPECT_EQ(strl.children[2].size, 2040u);
  }
  EXPECT_EQ(hdrl.children[3].id, "JUNK");
  EXPECT_EQ(hdrl.children[3].size, 260u);
  // None of the OpenDML index or header chunks may appear in a plain file; the space kept for them
  // stays JUNK.
  for (const char* absent : {"indx", "ix00", "ix01", "odml", "dmlh"}) EXPECT_EQ(riff.find(absent), nullptr) << absent;

  // The alignment chunk names the program; movi's first chunk is on a 2048 boundary.
  const RiffChunk& junk = riff.children[1];
  // Compares only the leading text of the chunk, since its total size depends on the padding
  // needed to align movi.
  std::string text(reinterpret_cast<const char*>(f.data(junk).data()), std::strlen("This file was made by Zenfir 0.99k2."));
  EXPECT_EQ(text, "This file was made by Zenfir 0.99k2.");
  const RiffChunk& movi = riff.children[2];
  ASSERT_FALSE(movi.children.empty());
  // The offset is that of the chunk's header, not of its data, so it is the header that sits on
  // the boundary.
  EXPECT_EQ(movi.children[0].offset % 2048, 0u);

  // movi holds the chunks in write order; idx1 points at each of them.
  ASSERT_EQ(movi.children.size(), out.written.size());
  const RiffChunk& idx1 = riff.children[3];
  // An idx1 entry is 16 bytes: id, flags, offset and size. Six video chunks, six audio chunks and
  // the dropped frame make 13 entries, or 208 bytes.
  ASSERT_EQ(idx1.size, 16 * out.written.size());
  uint32_t audio_bytes = 0, largest_audio = 0;
  for (std::size_t i = 0; i < out.written.size(); ++i) {
    uint32_t entry = out.written[i];
    bool audio = entry & kEntryAudio, key = !(entry & kEntryNotKey);
    uint32_t size = entry & kEntrySizeMask;
    const RiffChunk& chunk = movi.children[i];
    // Key frames are stored as 00db and others as 00dc, so the dropped frame is the single 00dc
    // here.
    std::string id = audio ? "01wb" : key ? "00db" : "00dc";
    EXPECT_EQ(chunk.id, id) << i;
    EXPECT_EQ(chunk.size, size) << i;
    uint64_t e = idx1.data_offset() + 16 * i;
    EXPECT_EQ(f.code(e), id) << i;
    // 0x10 is the key frame flag of idx1. Audio entries carry it too; the dropped frame does not.
    EXPECT_EQ(f.u32(e + 4), (audio || key) ? 0x10u : 0u) << i;
    // Index offsets count from the 'movi' type code, which lies 8 bytes into the list, after its
    // id and size. The first chunk therefore has offset 4.
    EXPECT_EQ(movi.offset + 8 + f.u32(e + 8), chunk.offset) << i;
    EXPECT_EQ(f.u32(e + 12), size) << i;
    // Collected for the audio stream header below: 1617 bytes in total, the largest chunk 272.
    if (audio) {
      audio_bytes += size;
      largest_audio = std::max(largest_audio, size);
    }
  }

  uint64_t avih = hdrl.children[0].data_offset();
  EXPECT_EQ(f.u32(avih + 0), 33366u);  // 1001 * 1000000 / 30000
  EXPECT_EQ(f.u32(avih + 12), 0x810u);
  EXPECT_EQ(f.u32(avih + 16), 7u);  // the dropped frame counts
  EXPECT_EQ(f.u32(avih + 24), 2u);
  EXPECT_EQ(f.u32(avih + 32), 32u);
  EXPECT_EQ(f.u32(avih + 36), 16u);
  uint64_t vstrh = hdrl.children[1].children[0].data_offset();
  EXPECT_EQ(f.code(vstrh), "vids");
  EXPECT_EQ(f.u32(vstrh + 20), 1001u);
  EXPECT_EQ(f.u32(vstrh + 24), 30000u);
  EXPECT_EQ(f.u32(vstrh + 32), 7u);
  // The suggested buffer size is one 24-bit frame, 32 * 3 * 16 = 1536 bytes, the largest video
  // chunk written.
  EXPECT_EQ(f.u32(vstrh + 36), 32u * 3 * 16);
  EXPECT_EQ(f.u16(vstrh + 52), 32u);
  EXPECT_EQ(f.u16(vstrh + 54), 16u);
  uint64_t astrh = hdrl.children[2].children[0].data_offset();
  EXPECT_EQ(f.code(astrh), "auds");
  EXPECT_EQ(f.u32(astrh + 4), 1u);  // the copied format's tag
  // The stream length is counted in samples, which equals the byte total because a sample is one
  // byte.
  EXPECT_EQ(f.u32(astrh + 32), audio_bytes);
  EXPECT_EQ(f.u32(astrh + 36), largest_audio);
  EXPECT_EQ(f.u32(astrh + 44), 1u);

  // INFO list after idx1, the sub-chunk padded to 4.
  const RiffChunk& info = riff.children[4];
  ASSERT_EQ(info.children.size(), 1u);
  EXPECT_EQ(info.children[0].id, "ISBJ");
  // "abc" and its terminating zero fill exactly 4 bytes.
  EXPECT_EQ(info.children[0].size, 4u);

  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_EQ(test::decode_errors(out.path), "");
    EXPECT_EQ(test::probe_video_frames(out.path), 6);  // the empty chunk is no picture
  }
}

// The write-behind ring must not change a single byte: synchronous, a ring of tiny units
// (wrapping many times inside one frame) and a ring of large units give the same file.
INSTANTIATE_TEST_SUITE_P(WriteUnits, PlainAvi, ::testing::Values(0, 512, 4096, 1 << 20));

// The first run, with synchronous writes, is the reference for the others. Every run writes into
// its own temporary directory, so nothing in the file may depend on the path or the time.
TEST(PlainAviBytes, IdenticalForEveryWriteUnit) {
  std::string first;
  for (std::size_t unit : {std::size_t(0), std::size_t(512), std::size_t(4096), std::size_t(1) << 20}) {
    PlainFile out;
    AviWriterOptions options = sync_options();
    options.unit_bytes = unit;
    write_plain(out, options);
    std::string bytes(out.file.bytes.begin(), out.file.bytes.end());
    if (first.empty()) first = bytes;
    else EXPECT_TRUE(bytes == first) << "unit " << unit;
  }
}

TEST(AviHeader, MicroSecondsPerFrame) {
  // The result is scale * 1000000 / rate, rounded down: 1001 * 1000000 / 24000 is 41708.33 and
  // gives 41708. A rate of 0 must give 0 instead of a division by zero.
  struct Case {
    uint32_t rate, scale, expected;
  } cases[] = {{30000, 1001, 33366}, {1000000, 41708, 41708}, {25, 1, 40000}, {24000, 1001, 41708}, {0, 1, 0}};
  for (const Case& c : cases) {
    test::TempDir dir;
    auto record = test::make_record(16, 16, c.rate, c.scale);
    AviWriter writer(sync_options());
    ASSERT_EQ(writer.open(*record, dir.file("a.avi"), OPEN_VIDEO), 1);
    writer.close(*record);
    RiffFile f = test::walk_riff(dir.file("a.avi"));
    ASSERT_EQ(f.error, "");
    const RiffChunk* avih = f.top[0].find("avih");
    ASSERT_NE(avih, nullptr);
    EXPECT_EQ(f.u32(avih->data_offset()), c.expected) << c.rate << "/" << c.scale;
  }
}

// Opening and closing without a write still has to give a complete file: movi and an idx1 of size
// 0 are present, and the RIFF size matches the file length exactly.
TEST(AviHeader, EmptyFileIsStillClosedConsistently) {
  test::TempDir dir;
  auto record = test::make_record(16, 16);
  AviWriter writer(sync_options());
  ASSERT_EQ(writer.open(*record, dir.file("empty.avi"), OPEN_VIDEO | OPEN_AUDIO), 1);
  EXPECT_EQ(writer.close(*record), 1);
  RiffFile f = test::walk_riff(dir.file("empty.avi"));
  ASSERT_EQ(f.error, "");
  ASSERT_EQ(f.top.size(), 1u);
  EXPECT_NE(f.top[0].find("movi"), nullptr);
  const RiffChunk* idx1 = f.top[0].find("idx1");
  ASSERT_NE(idx1, nullptr);
  EXPECT_EQ(idx1->size, 0u);
  EXPECT_EQ(f.top[0].end(), f.bytes.size());
}

TEST(AviWriterBitrate, AverageOverWrittenBytes) {
  test::TempDir dir;
  auto record = test::make_record(16, 16, 25, 1);
  AviWriter writer(sync_options());
  ASSERT_EQ(writer.open(*record, dir.file("b.avi"), OPEN_VIDEO), 1);
  // Without frames there is no duration to divide by, so the rate is 0.
  EXPECT_EQ(writer.bitrate(*record), 0);
  std::vector<std::byte> frame = test::make_frame(*record, 0);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
  // Bytes times rate / frames / scale gives bytes per second, and 8 turns them into bits. Five
  // frames at 25 fps last 0.2 s, so the result is 40 times the bytes written.
  double expected = double(writer.bytes_written()) * 25 / 5 / 1 * 8;
  EXPECT_EQ(writer.bitrate(*record), static_cast<std::int64_t>(expected));
  writer.close(*record);
}

// The size includes the terminating zero and is rounded up to a multiple of 4: "abc" needs 4
// bytes, "abcd" needs 5 and gets 8. Empty text still takes 4.
TEST(InfoChunk, SizesArePaddedToFour) {
  struct Case {
    std::string_view text;
    uint32_t size;
  } cases[] = {{"", 4}, {"abc", 4}, {"abcd", 8}, {"abcdefg", 8}, {"abcdefgh", 12}};
  for (const Case& c : cases) {
    // Room for the 8-byte header, the padded text and 4 guard bytes. The 0xEE fill reveals padding
    // that was not zeroed as well as a write past the end.
    std::vector<uint8_t> buffer(8 + c.size + 4, 0xEE);
    uint8_t* end = info_append(buffer.data(), kInfoComment, c.text);
    EXPECT_EQ(end - buffer.data(), 8 + static_cast<long>(c.size)) << c.text;
    EXPECT_EQ(std::memcmp(buffer.data(), "ICMT", 4), 0);
    uint32_t size;
    std::memcpy(&size, buffer.data() + 4, 4);
    EXPECT_EQ(size, c.size) << c.text;
    for (uint32_t i = static_cast<uint32_t>(c.text.size()); i < c.size; ++i) EXPECT_EQ(buffer[8 + i], 0) << c.text;
    EXPECT_EQ(buffer[8 + c.size], 0xEE) << "wrote past the sub-chunk";
  }
}

TEST(InfoChunk, OverlongInfoKeepsWholeSubChunks) {
  std::vector<uint8_t> info;
  for (int i = 0; i < 100; ++i) info_append(info, kInfoComment, std::string(60, 'x'));
  std::span<const uint8_t> kept = info_whole_prefix(info, kMaxInfoSize);
  EXPECT_LE(kept.size(), kMaxInfoSize);
  // Each 60-character text takes 64 bytes plus an 8-byte header. Past the 4 leading bytes the kept
  // size must be a multiple of 72, so no sub-chunk is cut in half.
  EXPECT_EQ((kept.size() - 4) % (8 + 64), 0u);
  // Data that starts with another chunk id gives an empty prefix, although its 8 bytes are well
  // within the limit.
  EXPECT_TRUE(info_whole_prefix(std::vector<uint8_t>{'J', 'U', 'N', 'K', 0, 0, 0, 0}, 4096).empty());
}

}  // namespace
}  // namespace zenfir
