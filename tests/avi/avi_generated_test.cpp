// The AVI parser on files of our own small writer: every index kind yields the same frames,
// keyframes and audio; stream selection; formats; variable-bit-rate audio.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "avi/avi_builder.h"
#include "avi/avi_test_util.h"
#include "input/avi_file.h"
#include "sdk/zenfir_bitmap.h"

namespace zenfir::test {
namespace {

// Each test builds an AVI file in memory with build_avi, opens its bytes with open_bytes and
// compares what the parser returns with the frames, keyframes and audio that the AviFixture
// recorded. Expected values therefore come from the writer or from plain arithmetic in the test,
// not from a second parse. A table of specs runs one shared body over the index kinds, while the
// single tests change a few AviSpec fields to reach one behaviour. A failed open stops a test
// early, because the later steps dereference the file.
struct IndexCase {
  const char* name;
  AviSpec spec;
  AviIndexSource expected_source;
};

// Sets the kind, 23 frames and two dropped frames first and runs tweak last, so a tweak can
// override any of them. The table's lambdas convert to this plain function pointer only because
// they capture nothing.
AviSpec with(AviIndexKind kind, void (*tweak)(AviSpec&) = nullptr) {
  AviSpec s;
  s.index = kind;
  s.frames = 23;
  // Dropped frames must keep their numbers: the test expects a frame count of 23, not 21, and
  // frame 6 must still read as frame 6.
  s.dropped = {5, 17};
  if (tweak) tweak(s);
  return s;
}

const IndexCase kIndexCases[] = {
    {"Idx1Relative", with(AviIndexKind::idx1_relative), AviIndexSource::idx1_relative},
    {"Idx1Absolute", with(AviIndexKind::idx1_absolute), AviIndexSource::idx1_absolute},
    {"OpenDmlWithIdx1", with(AviIndexKind::open_dml), AviIndexSource::open_dml},
    {"OpenDmlWithoutIdx1", with(AviIndexKind::open_dml, [](AviSpec& s) { s.idx1_in_open_dml = false; }),
     AviIndexSource::open_dml},
    {"OpenDmlOneSegment", with(AviIndexKind::open_dml, [](AviSpec& s) { s.open_dml_segments = 1; }),
     AviIndexSource::open_dml},
    {"RecListsIdx1", with(AviIndexKind::idx1_relative, [](AviSpec& s) { s.rec_lists = true; }),
     AviIndexSource::idx1_relative},
    {"MonoEightBit", with(AviIndexKind::idx1_absolute, [](AviSpec& s) { s.channels = 1; s.bits = 8; }),
     AviIndexSource::idx1_absolute},
    {"VideoOnly", with(AviIndexKind::open_dml, [](AviSpec& s) { s.audio = false; }), AviIndexSource::open_dml},
    {"AudioOnly", with(AviIndexKind::idx1_relative, [](AviSpec& s) { s.video = false; }),
     AviIndexSource::idx1_relative},
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of IndexCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class AviIndexKinds : public ::testing::TestWithParam<IndexCase> {};

TEST_P(AviIndexKinds, FramesKeyframesAndAudioMatchWhatWasWritten) {
  const IndexCase& c = GetParam();
  const AviFixture fx = build_avi(c.spec);
  std::string error;
  const auto file = open_bytes(fx.bytes, &error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->index_source(), c.expected_source);
  EXPECT_EQ(file->has_video(), c.spec.video);
  EXPECT_EQ(file->has_audio(), c.spec.audio);
  // Checked in both directions: the flag must be set for OpenDML files and clear for files read
  // through idx1.
  EXPECT_EQ((file->flags() & kAviOpenDml) != 0, c.expected_source == AviIndexSource::open_dml);

  if (c.spec.video) {
    // A wrong count ends the test here, before the loop uses i to index the fixture's vectors.
    ASSERT_EQ(file->frame_count(), c.spec.frames);
    EXPECT_EQ(file->video_stream(), fx.video_stream);
    for (int i = 0; i < c.spec.frames; ++i) {
      EXPECT_EQ(read_frame(*file, i), fx.frames[i]) << "frame " << i;
      EXPECT_EQ(file->is_keyframe(i), fx.keyframes[i]) << "frame " << i;
    }
  }
  if (c.spec.audio) {
    ASSERT_EQ(file->audio_block(), fx.block_align);
    // The length is counted in blocks, so it is multiplied by the block size before it is compared
    // with a byte count.
    EXPECT_EQ(file->audio_length() * fx.block_align, static_cast<std::int64_t>(fx.audio.size()));
    // Pieces that start and end inside chunks, span several chunks and the whole stream.
    for (const auto& pieces : std::vector<std::vector<std::int64_t>>{{1}, {7}, {33, 2, 190}, {1 << 20}}) {
      EXPECT_EQ(read_all_audio(*file, pieces), fx.audio);
    }
  }
}

// The generator turns the case name into the last part of the test name, so names in the table
// must be unique and hold only characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Kinds, AviIndexKinds, ::testing::ValuesIn(kIndexCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Without idx1 the movi list is scanned: "db" chunks are keyframes, "dc" chunks are not.
TEST(AviScan, NoIndexScansMoviAndTakesKeyframesFromChunkNames) {
  // With rec lists the chunks lie one list deeper inside movi, and the scan must find the same
  // frames and audio in both layouts.
  for (const bool rec : {false, true}) {
    AviSpec spec;
    spec.index = AviIndexKind::none;
    spec.frames = 10;
    spec.keyframe_interval = 3;
    spec.rec_lists = rec;
    const AviFixture fx = build_avi(spec);
    const auto file = open_bytes(fx.bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->index_source(), AviIndexSource::movi_scan);
    ASSERT_EQ(file->frame_count(), 10);
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(read_frame(*file, i), fx.frames[i]);
      // Interval 3 over 10 frames makes 0, 3, 6 and 9 the keyframes, which the scan can learn only
      // from the chunk names.
      EXPECT_EQ(file->is_keyframe(i), i % 3 == 0) << i;
    }
    EXPECT_EQ(read_all_audio(*file, {100}), fx.audio);
  }
}

// An empty result has several causes here, and is_keyframe tells some of them apart: a dropped
// frame inside the stream is not a keyframe, while a number outside the stream is reported as one.
TEST(AviFrames, OutOfRangeDroppedAndTooSmallBuffersReadNothing) {
  AviSpec spec;
  spec.dropped = {2};
  const AviFixture fx = build_avi(spec);
  const auto file = open_bytes(fx.bytes);
  ASSERT_TRUE(file);
  EXPECT_EQ(read_frame(*file, -1), "");
  EXPECT_EQ(read_frame(*file, spec.frames), "");
  EXPECT_EQ(read_frame(*file, 2), "");
  EXPECT_FALSE(file->is_keyframe(2));
  EXPECT_TRUE(file->is_keyframe(-5));
  EXPECT_TRUE(file->is_keyframe(spec.frames + 3));

  // A buffer one byte short is refused untouched; an exact one is filled.
  const std::size_t size = fx.frames[1].size();
  // The eight extra bytes stay '#' unless a read writes past the frame, so the last check can
  // detect an overrun.
  std::string buffer(size + 8, '#');
  auto bytes = std::as_writable_bytes(std::span<char>(buffer.data(), buffer.size()));
  EXPECT_EQ(file->read_video(1, bytes.first(size - 1)), 0u);
  EXPECT_EQ(buffer, std::string(size + 8, '#'));
  EXPECT_EQ(file->read_video(1, bytes.first(size)), size);
  EXPECT_EQ(buffer.substr(0, size), fx.frames[1]);
  EXPECT_EQ(buffer.substr(size), std::string(8, '#'));
}

TEST(AviAudio, ReadsAreClippedToTheLengthAndTheBuffer) {
  const AviFixture fx = build_avi(AviSpec{});
  const auto file = open_bytes(fx.bytes);
  ASSERT_TRUE(file);
  const std::int64_t length = file->audio_length();
  const std::int64_t block = file->audio_block();
  // The buffer holds the whole stream and 64 bytes more, so in the first reads the stream length
  // is the limit and not the capacity.
  std::string buffer(static_cast<std::size_t>(length * block) + 64, '#');
  auto bytes = std::as_writable_bytes(std::span<char>(buffer.data(), buffer.size()));

  EXPECT_EQ(file->read_audio(length, 1, bytes), 0);
  // A negative start is refused as a whole. It is not moved to 0, which would have returned 9
  // sample frames here.
  EXPECT_EQ(file->read_audio(-1, 10, bytes), 0);
  EXPECT_EQ(file->read_audio(0, 0, bytes), 0);
  // Only three sample frames remain after length - 3, so a request for 100 returns 3 and leaves
  // the next byte untouched.
  EXPECT_EQ(file->read_audio(length - 3, 100, bytes), 3);
  EXPECT_EQ(buffer.substr(0, 3 * block), fx.audio.substr((length - 3) * block));
  EXPECT_EQ(buffer[3 * block], '#');

  // A capacity of 10 sample frames and 3 bytes reads 10 whole sample frames.
  std::fill(buffer.begin(), buffer.end(), '#');
  // With the default block of 4 bytes the capacity is 43 bytes, and 43 / 4 rounds down to 10. The
  // 3 left-over bytes must not receive part of an eleventh sample frame.
  EXPECT_EQ(file->read_audio(5, 1000, bytes.first(10 * block + 3)), 10);
  EXPECT_EQ(buffer.substr(0, 10 * block), fx.audio.substr(5 * block, 10 * block));
  EXPECT_EQ(buffer.substr(10 * block, 3), "###");
  EXPECT_EQ(file->read_audio(5, 1000, bytes.first(block - 1)), 0);
}

// The extra video stream takes number 0, which moves the expected video to 1 and the audio to 2.
// Both an indexed and a scanned file are tried, since each path has to pick chunks by the chosen
// stream number.
TEST(AviStreams, ALaterVideoStreamReplacesAnEarlierOne) {
  AviSpec spec;
  spec.extra_video_first = true;
  for (const AviIndexKind kind : {AviIndexKind::idx1_relative, AviIndexKind::none}) {
    spec.index = kind;
    const AviFixture fx = build_avi(spec);
    const auto file = open_bytes(fx.bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->video_stream(), 1);
    EXPECT_EQ(file->audio_stream(), 2);
    ASSERT_EQ(file->frame_count(), spec.frames);
    for (int i = 0; i < spec.frames; ++i) EXPECT_EQ(read_frame(*file, i), fx.frames[i]);
    EXPECT_EQ(read_all_audio(*file, {64}), fx.audio);
  }
}

TEST(AviStreams, PaletteVideoIsRefusedButItsAudioIsKept) {
  AviSpec spec;
  spec.bit_count = 8;
  // Handler and compression are both zero, so the video counts as uncompressed, and at 8 bits per
  // pixel its colours need a palette.
  spec.handler = 0;
  spec.compression = 0;
  {
    const AviFixture fx = build_avi(spec);
    const auto file = open_bytes(fx.bytes);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->has_video());
    EXPECT_TRUE(file->has_audio());
    EXPECT_EQ(read_all_audio(*file, {50}), fx.audio);
  }
  // Without audio nothing readable is left, so the open itself must fail, and the reason must name
  // the palette rather than just report missing streams.
  spec.audio = false;
  std::string error;
  EXPECT_FALSE(open_bytes(build_avi(spec).bytes, &error));
  EXPECT_NE(error.find("palette"), std::string::npos) << error;
}

TEST(AviFormats, HandlerCodecDataAndUncompressedMarkers) {
  struct Case {
    std::uint32_t handler, compression, expected;
    std::uint16_t bits;
  };
  // These codes are four characters stored with the first one in the lowest byte, so kDib starts
  // with 'D', 0x44, at its low end.
  constexpr std::uint32_t kDib = 0x20424944, kYuy2 = 0x32595559, kMjpg = 0x47504A4D;
  const Case cases[] = {
      {kMjpg, kMjpg, kMjpg, 24},  // the handler
      {0, kYuy2, kYuy2, 16},      // no handler: the compression
      {kDib, 0, 0, 24},           // an uncompressed marker means uncompressed
      {0, 3, 0, 32},              // bit fields are uncompressed too
  };
  for (const Case& c : cases) {
    AviSpec spec;
    spec.handler = c.handler;
    spec.compression = c.compression;
    spec.bit_count = c.bits;
    spec.codec_data = "\x01\x02\x03\x04\x05";
    const std::string bytes = build_avi(spec).bytes;
    const auto file = open_bytes(bytes);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->video_handler(), c.expected);
    // The 40-byte header and 5 bytes of codec data make 45. The odd size also shows that the
    // padding byte RIFF adds after an odd chunk is not counted.
    ASSERT_EQ(file->video_format().size(), 45u);
    BITMAPINFOHEADER bih;
    // Copied out with memcpy because the format is held as bytes, which need not be aligned for
    // the struct.
    std::memcpy(&bih, file->video_format().data(), sizeof bih);
    EXPECT_EQ(bih.biBitCount, c.bits);
    EXPECT_EQ(std::memcmp(file->video_format().data() + 40, "\x01\x02\x03\x04\x05", 5), 0);
  }
}

TEST(AviAudio, VariableBitRateIsAddressedInBytesWithChunkPositions) {
  AviSpec spec;
  spec.vbr_audio = true;
  for (const AviIndexKind kind : {AviIndexKind::idx1_relative, AviIndexKind::open_dml, AviIndexKind::none}) {
    spec.index = kind;
    const AviFixture fx = build_avi(spec);
    const auto file = open_bytes(fx.bytes);
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->flags() & kAviVbrAudio);
    // A block of one byte makes lengths, starts and counts plain byte numbers, which is why the
    // length below equals the audio size without a factor.
    EXPECT_EQ(file->audio_block(), 1u);
    EXPECT_EQ(file->audio_length(), static_cast<std::int64_t>(fx.audio.size()));
    WAVEFORMATEX wf;
    std::memcpy(&wf, file->audio_format().data(), sizeof wf);
    // The reported format has to agree with audio_block, so that a caller computing sizes from
    // nBlockAlign gets the same units.
    EXPECT_EQ(wf.nBlockAlign, 1);
    EXPECT_EQ(read_all_audio(*file, {13}), fx.audio);

    // 8000 samples per second in chunks of 400 (rate 8000, scale 400): sample p plays in
    // chunk p / 400, which starts after the sizes of the chunks before it.
    std::int64_t before = 0;
    for (std::size_t k = 0; k < fx.audio_chunks.size(); ++k) {
      // The first and the last sample of a chunk map to the same byte. For k = 1, samples 400 and
      // 799 both give the size of chunk 0.
      EXPECT_EQ(file->audio_position(static_cast<std::int64_t>(k) * 400), before) << k;
      EXPECT_EQ(file->audio_position(static_cast<std::int64_t>(k) * 400 + 399), before) << k;
      before += static_cast<std::int64_t>(fx.audio_chunks[k].size());
    }
    // Positions outside the stream are clamped: after the loop before holds the total byte count,
    // and a negative position gives 0.
    EXPECT_EQ(file->audio_position(1'000'000'000), before);
    EXPECT_EQ(file->audio_position(-5), 0);
  }
}

// With fixed-size blocks a sample number is already a read position, so audio_position returns its
// argument unchanged.
TEST(AviAudio, FixedRatePositionsAreNotMapped) {
  const std::string bytes = build_avi(AviSpec{}).bytes;
  const auto file = open_bytes(bytes);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->flags() & kAviVbrAudio);
  EXPECT_EQ(file->audio_position(12345), 12345);
}

}  // namespace
}  // namespace zenfir::test
