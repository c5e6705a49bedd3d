// The source reader on a reader that serves frames from memory: the keyframe walk, frame
// presentation in double-rate mode, rate fitting, the decoded-RGB reader protocol, format
// restrictions and audio placement.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "input/source_reader.h"
#include "source/fake_reader.h"

namespace zenfir { using test::FakeMedia; }

namespace zenfir {
namespace {

using test::fake_media;
using test::FakeTable;

// Both ends are included: range(12, 14) holds 12, 13 and 14. If last is below first - 1, the size
// goes negative and turns into a huge std::size_t, so callers pass ascending bounds.
std::vector<int32_t> range(int32_t first, int32_t last) {
  std::vector<int32_t> v(static_cast<std::size_t>(last - first + 1));
  std::iota(v.begin(), v.end(), first);
  return v;
}

// The steps share one reader and depend on their order: which frames a step reads follows from the
// frame the step before it left in the buffer. Moving or removing a step changes what the next one
// should expect.
TEST(SourceReaderWalk, ReadsFromTheNearestKeyframeOrFromTheLastFrame) {
  FakeTable fake;
  fake_media().keyframes = {0, 12};
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  // A reference, so that clear() below empties the log the fake itself writes to; a copy would
  // never see the later reads.
  auto& reads = fake_media().video_reads;

  struct Step {
    int32_t frame;
    // Every frame asked of the reader for this one step, in the order asked, including those
    // passed through on the way to the wanted frame.
    std::vector<int32_t> expected_reads;
  };
  const Step steps[] = {
      {3, range(0, 3)},     // right after open the walk stops at frame 0
      {10, range(4, 10)},   // continues after the frame in the buffer
      {10, {}},             // the same frame again reads nothing
      {14, range(12, 14)},  // the walk meets keyframe 12 before frame 11 = last + 1
      {5, range(0, 5)},     // backwards: from keyframe 0
      {15, range(12, 15)},  // forward jump past a keyframe
      {16, {16}},           // the next frame alone
  };
  for (const Step& step : steps) {
    // Without this the log would still hold the earlier steps' reads, and the step that expects
    // none could not pass.
    reads.clear();
    const std::byte* frame = source_get_frame(*reader, step.frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(reads, step.expected_reads) << "frame " << step.frame;
    // The fake marks a picture with its frame number in the first byte. This catches a walk that
    // makes the right reads but hands back a picture from further up the walk.
    EXPECT_EQ(static_cast<int>(frame[0]), step.frame);
  }
}

// The log is not cleared after the open here, so the equality also requires that opening reads no
// video frame by itself.
TEST(SourceReaderWalk, FrameTenRightAfterOpenReadsFromZero) {
  FakeTable fake;
  fake_media().keyframes = {0, 12};
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  ASSERT_NE(source_get_frame(*reader, 10), nullptr);
  EXPECT_EQ(fake_media().video_reads, range(0, 10));
  // last_frame names the picture now in the buffer, which is where a walk to a later frame can
  // continue.
  EXPECT_EQ(reader->image().last_frame, 10);
}

TEST(SourceReaderWalk, OutOfRangeFramesAreClampedAndAllKeyframeStreamsNeverWalk) {
  FakeTable fake;
  fake_media().keyframes = {0, 12};
  // The flag outranks the keyframe list: with keyframes at 0 and 12 only, frame 10 would otherwise
  // cost eleven reads, 0 to 10.
  fake_media().stream_flags |= INPUT_INFO_ALL_KEYFRAMES;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  EXPECT_TRUE(reader->image().state & kReaderAllKeyframes);
  EXPECT_EQ(static_cast<int>(source_get_frame(*reader, 10)[0]), 10);
  // The fake's clip has 24 frames, so 1000 is brought down to index 23.
  EXPECT_EQ(static_cast<int>(source_get_frame(*reader, 1000)[0]), 23);
  EXPECT_EQ(static_cast<int>(source_get_frame(*reader, -5)[0]), 0);
  // The log shows 23 and 0, not 1000 and -5: the clamping happens before the reader is asked.
  EXPECT_EQ(fake_media().video_reads, (std::vector<int32_t>{10, 23, 0}));
}

// Doubling touches the rate and the frame count but not the scale, so the duration stays the same:
// 24 × 1001 / 30000 = 48 × 1001 / 60000 = 0.8008 s.
TEST(SourceReaderOpen, DoubleRatePresentsEverySourceFrameTwice) {
  FakeTable fake;
  fake_media().keyframes = {};
  fake_media().rate = 30000;
  fake_media().scale = 1001;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", kOpenDoubleRate), 1);
  const SourceReaderImage& image = reader->image();
  EXPECT_TRUE(image.state & kReaderDoubleRate);
  EXPECT_EQ(image.frame_count, 48);
  EXPECT_EQ(image.video_stream.dwRate, 60000u);
  EXPECT_EQ(image.video_stream.dwScale, 1001u);
  // Presented frames 2k and 2k + 1 both show source frame k; 14 and 15, for example, both show 7.
  for (int32_t k = 0; k < 24; ++k) {
    EXPECT_EQ(static_cast<int>(source_get_frame(*reader, 2 * k)[0]), k);
    EXPECT_EQ(static_cast<int>(source_get_frame(*reader, 2 * k + 1)[0]), k);
  }
  EXPECT_EQ(fake_media().video_reads, range(0, 23));  // the second of each pair reads nothing
}

struct RateFitCase {
  const char* name;
  uint32_t flags;
  // Audio length minus the 2 s of video, in milliseconds; negative when the audio ends first.
  int32_t extra_audio_ms;
  // Whether the open is expected to replace the stream's own rate.
  bool fitted;
};

class SourceReaderRateFit : public ::testing::TestWithParam<RateFitCase> {};

// With 200 ms of extra audio there are 96000 + 9600 = 105600 sample frames, or 2.2 s, and 60
// frames spread over them give 27.27 frames a second in place of 30.
TEST_P(SourceReaderRateFit, FitsTheVideoRateToTheAudioLength) {
  const RateFitCase& c = GetParam();
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.frames = 60;  // 2 s at 30 fps
  m.wave = test::pcm_format(2, 48000, 16);
  // 2 s at 48 kHz are 96000 sample frames, and each millisecond adds or removes 48.
  m.audio_samples = 96000 + 48 * c.extra_audio_ms;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", c.flags), 1);
  const SourceReaderImage& image = reader->image();
  if (c.fitted) {
    const double audio_seconds = m.audio_samples / 48000.0;
    EXPECT_EQ(image.video_stream.dwScale, 1000000u);
    // The cast drops the fraction: 2.2 s of audio gives 27272727 over a scale of 1000000. That
    // loss is far below the tolerance of the duration check that follows.
    EXPECT_EQ(image.video_stream.dwRate, static_cast<uint32_t>(60 / audio_seconds * 1000000.0));
    // Video and audio now end together.
    EXPECT_NEAR(60.0 * image.video_stream.dwScale / image.video_stream.dwRate, audio_seconds, 1e-5);
    EXPECT_TRUE(image.state & kReaderRateFitted);
  } else {
    // Without a fit the source's own 30/1 has to come through unchanged, not as an equal fraction
    // such as 30000000/1000000.
    EXPECT_EQ(image.video_stream.dwScale, 1u);
    EXPECT_EQ(image.video_stream.dwRate, 30u);
  }
}

// The cases put the limit of kOpenFitRateIfApart somewhere between 50 and 200 ms and try 200 ms in
// both directions, while kOpenFitRateToAudio fits even at 50 ms. The names end up in the test
// names, where gtest accepts only letters, digits and underscores, so no decimal point can appear
// in them.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceReaderRateFit,
    ::testing::Values(RateFitCase{"IfApart005Longer", kOpenFitRateIfApart, 50, false},
                      RateFitCase{"IfApart02Longer", kOpenFitRateIfApart, 200, true},
                      RateFitCase{"IfApart02Shorter", kOpenFitRateIfApart, -200, true},
                      RateFitCase{"Always005Longer", kOpenFitRateToAudio, 50, true},
                      RateFitCase{"NoFlag02Longer", 0, 200, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SourceReaderOpen, ReaderThatDecodesIsAskedForDecodedFramesOnly) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.stream_flags |= INPUT_INFO_DECODES_RGB24;
  m.compression = 0x34363248;  // "H264": would need a decoder otherwise
  // An odd width makes the row padding count: 321 × 3 = 963 bytes of pixels need a row of 964.
  m.width = 321;
  m.height = 5;
  m.keyframes = {0, 12};
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  const SourceReaderImage& image = reader->image();
  EXPECT_TRUE(image.state & kReaderDecodesRgb24);
  EXPECT_FALSE(image.state & kReaderDecoder);
  EXPECT_EQ(image.bitmap.biBitCount, 24);
  EXPECT_EQ(image.bitmap.biCompression, ZF_BI_RGB);
  // 322 × 3 / 4 rounds down to 241 four-byte units, or 964 bytes a row, and five rows make 4820.
  EXPECT_EQ(image.bitmap.biSizeImage, (322u * 3 / 4) * 5 * 4);
  // Changed only after the open, which therefore still met the compressed format; from here on the
  // fake describes plain 24-bit pictures.
  m.bits = 24;
  m.compression = 0;
  // The order includes a step back and a jump past keyframe 12. Walking from keyframes would take
  // 6 + 1 + 1 + 9 = 17 reads instead of four.
  for (int32_t f : {5, 6, 0, 20}) ASSERT_NE(source_get_frame(*reader, f), nullptr);
  // The request carries the flag together with the frame number, so the number is masked away.
  // Comparing with the mask itself asks for all of its bits, not just one.
  for (int32_t asked : m.video_reads) EXPECT_EQ(asked & INPUT_READ_DECODED, INPUT_READ_DECODED) << asked;
  EXPECT_EQ(m.video_reads.size(), 4u);  // no keyframe walk either
}

struct RestrictionCase {
  const char* name;
  uint16_t bits;
  uint32_t compression;
  // Open flags; 0 sets no restriction on the format.
  uint32_t flags;
  bool opens;
};

class SourceReaderRestriction : public ::testing::TestWithParam<RestrictionCase> {};

TEST_P(SourceReaderRestriction, RejectsFormatsTheCallerCannotTake) {
  const RestrictionCase& c = GetParam();
  FakeTable fake;
  fake_media().bits = c.bits;
  fake_media().compression = c.compression;
  OwnedSourceReader reader(&fake.table());
  // The restrictions test the format the source has and do not request a conversion, which is why
  // 24-bit RGB is refused under kOpenRgb32Only.
  EXPECT_EQ(source_open(*reader, "clip.bin", c.flags), c.opens ? 1 : -1);
  if (!c.opens) {
    // A refused open must leave nothing half done: no state bits in the image and no slot still
    // taken in the table.
    EXPECT_EQ(reader->image().state, 0u);
    EXPECT_EQ(fake.table().open_slot_count(), 0);
  }
}

// Four-character codes keep their first character in the lowest byte: 0x59 'Y', 0x55 'U', 0x59
// 'Y', 0x32 '2'.
constexpr uint32_t kYuy2 = 0x32595559;
constexpr uint32_t kYc48 = 0x38344359;
// The last two cases differ only in the flag: a codec nobody can decode fails a normal open, but
// passes when the caller wants just the compressed data.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceReaderRestriction,
    ::testing::Values(RestrictionCase{"Rgb24Plain", 24, 0, 0, true},
                      RestrictionCase{"Rgb24AsRgb24", 24, 0, kOpenRgb24Only, true},
                      RestrictionCase{"Rgb24AsRgb32", 24, 0, kOpenRgb32Only, false},
                      RestrictionCase{"Rgb24AsYuy2", 24, 0, kOpenYuy2Only, false},
                      RestrictionCase{"Rgb32AsRgb32", 32, 0, kOpenRgb32Only, true},
                      RestrictionCase{"Yuy2AsYuy2", 16, kYuy2, kOpenYuy2Only, true},
                      RestrictionCase{"Yuy2AsRgb24", 16, kYuy2, kOpenRgb24Only, false},
                      RestrictionCase{"Yc48Plain", 48, kYc48, 0, true},
                      RestrictionCase{"Yc48AsYuy2", 48, kYc48, kOpenYuy2Only, false},
                      RestrictionCase{"UnknownCodec", 24, 0x21212121, 0, false},
                      RestrictionCase{"CompressedOnlyTakesAnyCodec", 24, 0x21212121, kOpenCompressedOnly, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SourceReaderOpen, RejectsDamagedStreamDescriptions) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*damage)(FakeMedia&);
  };
  // Each case spoils one aspect of a description that otherwise opens. Several sit just beyond a
  // limit: 39 bytes is one short of the 40-byte BITMAPINFOHEADER, and 1000/1001000 is 1/1001 of a
  // frame a second. The changed scale byte gives 30 / 10747905, about one frame in four days.
  const Case cases[] = {
      {"format larger than 8192", [](FakeMedia& m) { m.format_size = 8193; }},
      {"format shorter than its header", [](FakeMedia& m) { m.format_size = 39; }},
      {"rate 0", [](FakeMedia& m) { m.rate = 0; }},
      {"scale 0", [](FakeMedia& m) { m.scale = 0; }},
      {"no frames", [](FakeMedia& m) { m.frames = 0; }},
      {"no video", [](FakeMedia& m) { m.stream_flags = 0; }},
      {"width 0", [](FakeMedia& m) { m.width = 0; }},
      {"scale 0x00A40001 (a changed byte)", [](FakeMedia& m) { m.scale = 0x00A40001; }},
      {"scale 2^31 - 1", [](FakeMedia& m) { m.scale = 0x7FFFFFFF; }},
      {"1/1001 frames a second", [](FakeMedia& m) { m.rate = 1000; m.scale = 1001000; }},
      {"10001 frames a second", [](FakeMedia& m) { m.rate = 10001; }},
  };
  for (const Case& c : cases) {
    // Made anew in each round, so the slot count at the end belongs to this case alone.
    FakeTable fake;
    c.damage(fake_media());
    OwnedSourceReader reader(&fake.table());
    EXPECT_EQ(source_open(*reader, "clip.bin", 0), -1) << c.name;
    EXPECT_EQ(fake.table().open_slot_count(), 0) << c.name;
  }
}

TEST(SourceReaderOpen, FrameRatesFromAThousandthToTenThousandAreUsable) {
  struct Case {
    uint32_t rate, scale;
    bool usable;
  };
  // Both limits are themselves usable: 1/1000 and 10000/1 pass, 1/1001 and 10001/1 fail.
  // 0xFFFFFFFF over itself is one frame a second and must pass, so a check that multiplies scale
  // or rate by a limit needs more than 32 bits.
  const Case cases[] = {
      {1, 1000, true},          {1, 1001, false},  {10000, 1, true}, {10001, 1, false},
      {30000, 1001, true},      {0, 1, false},     {1, 0, false},    {25, 0x7FFFFFFF, false},
      {0xFFFFFFFF, 0xFFFFFFFF, true}, {0xFFFFFFFF, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(source_frame_rate_usable(c.rate, c.scale), c.usable) << c.rate << "/" << c.scale;
  // Audio with a sample rate or channel count no file has is no audio; the video opens.
  for (const auto& wave : {test::pcm_format(2, kMaxSourceSampleRate + 1, 16), test::pcm_format(65, 48000, 16)}) {
    FakeTable fake;
    fake_media().wave = wave;
    fake_media().audio_samples = 1000;
    OwnedSourceReader reader(&fake.table());
    ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
    // A bad wave format costs only the audio; the open above still had to return 1.
    EXPECT_FALSE(reader->image().state & kReaderAudio);
  }
}

TEST(SourceReaderOpen, IgnoringVideoOpensAudioOnly) {
  FakeTable fake;
  // No video at all, which makes an open without kOpenIgnoreVideo fail.
  fake_media().stream_flags = 0;
  fake_media().wave = test::pcm_format(1, 8000, 16);
  fake_media().audio_samples = 8000;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.wav", kOpenIgnoreVideo), 1);
  // Comparing both bits at once shows that audio is present and that video is not.
  EXPECT_EQ(reader->image().state & (kReaderVideo | kReaderAudio), kReaderAudio);
  EXPECT_EQ(source_get_frame(*reader, 0), nullptr);
  // Without video the answer is 1 for any such query here, unlike a frame outside an existing
  // video stream, which gives 0.
  EXPECT_EQ(source_is_keyframe(*reader, 5), 1);
}

TEST(SourceReaderAudio, PositionsOfLargeFramesDoNotOverflow) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.rate = 30000;
  m.scale = 1001;
  m.frames = 8000000;
  m.wave = test::pcm_format(2, 48000, 16);
  // The longest length an int32_t holds, so that frame 600000, at sample frame 960960000, is still
  // checked exactly. Frames 2000000 and 7999999 lie beyond it and come out as INT32_MAX.
  m.audio_samples = INT32_MAX;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  for (int32_t f : {0, 1, 600000, 2000000, 7999999}) {
    // f × 1001 × 192000 leaves 32 bits at once; compare with exact arithmetic.
    const __int128 expected = __int128{f} * 1001 * 192000 / (__int128{30000} * 4);
    // Fractions are dropped: frame 1 lies at 1601.6 and gives 1601.
    EXPECT_EQ(source_audio_position(*reader, f), static_cast<int64_t>(std::min<__int128>(expected, INT32_MAX))) << f;
  }
  // Clamped to the audio length.
  m.audio_samples = 1000;
  // A second reader opened after the change, so that it takes up the shorter audio.
  OwnedSourceReader short_audio(&fake.table());
  ASSERT_EQ(source_open(*short_audio, "clip.bin", 0), 1);
  EXPECT_EQ(source_audio_position(*short_audio, 7999999), 1000);
  EXPECT_EQ(source_audio_position(*short_audio, -30), 0);
}

// The product reaches about 6 × 10^24, while 64 bits end near 1.8 × 10^19. The true position is
// about 3.8 × 10^14, so the right answer is the clamp to INT32_MAX, which must be applied after
// the division and not to a wrapped product.
TEST(SourceReaderAudio, ExtremeRatesStayExact) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.rate = 2000000000;
  m.scale = 2000000000 - 1;
  m.frames = 2000000000;
  m.wave = test::pcm_format(2, 192000, 32);
  m.audio_samples = INT32_MAX;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  const int32_t f = 1999999999;
  // f × scale × avg bytes needs more than 64 bits.
  const __int128 expected = __int128{f} * (2000000000 - 1) * (192000 * 8) / (__int128{2000000000} * 8);
  EXPECT_EQ(source_audio_position(*reader, f), static_cast<int64_t>(std::min<__int128>(expected, INT32_MAX)));
}

TEST(SourceReaderAudio, ReaderPlacedAudioIsAskedWithTheIdealPosition) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.stream_flags |= INPUT_INFO_AUDIO_POSITION;
  m.rate = 30000;
  m.scale = 1001;
  m.wave = test::pcm_format(2, 48000, 16);
  m.audio_samples = 480000;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  EXPECT_TRUE(reader->image().state & kReaderAudioPosition);
  // The ideal position is 1001 × 48000 × 100 / 30000 = 160160, and the fake answers with one more.
  // The + 1 proves that the reader's answer is returned and not the calculation.
  EXPECT_EQ(source_audio_position(*reader, 100), int64_t{1001} * 48000 * 100 / 30000 + 1);
  // One call asks the reader exactly once, and nothing is asked during the open.
  EXPECT_EQ(m.position_queries, (std::vector<int32_t>{static_cast<int32_t>(int64_t{1001} * 48000 * 100 / 30000)}));
}

// A reader that places its audio in chunks (here of 300 sample frames, where a frame at 25 fps
// and 8 kHz lasts 320): the converted audio of frames read in order is the stream itself,
// each frame's share whole, nothing skipped and no silence in between.
TEST(SourceReaderAudio, ChunkPlacedAudioComesOutWholeFrameAfterFrame) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.stream_flags |= INPUT_INFO_AUDIO_POSITION;
  m.rate = 25;
  m.wave = test::pcm_format(1, 8000, 8);  // converted to 16 bits
  m.audio_samples = 8000;
  // Positions are rounded down to a multiple of 300: frame 1 ideally starts at 320 but is placed
  // at 300. Starting each frame at its placed position would repeat 20 samples here, so
  // consecutive reads have to carry on from where the last one stopped.
  m.position_chunk = 300;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  ASSERT_TRUE(reader->image().state & kReaderConverter);
  std::vector<std::byte> buffer(4096);
  // sample runs on across all 25 frames, which is what exposes a gap or a repeat at a frame
  // border. Mismatches are counted so that one slip does not print thousands of failures.
  int32_t sample = 0, wrong = 0;
  for (int32_t f = 0; f < 25; ++f) {
    ASSERT_EQ(source_read_audio(*reader, f, 1, buffer), 640) << "frame " << f;
    for (int i = 0; i < 320; ++i, ++sample) {
      int16_t v;
      std::memcpy(&v, buffer.data() + 2 * i, 2);
      // 8-bit PCM is unsigned around 128, and the fake's sample n has the value n & 0xFF: sample 0
      // becomes -32768 and sample 128 becomes 0.
      if (v != ((sample & 0xFF) - 128) * 256) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // A read that does not follow on starts afresh at the chunk holding its frame's start.
  ASSERT_EQ(source_read_audio(*reader, 10, 1, buffer), 640);
  int16_t v;
  std::memcpy(&v, buffer.data(), 2);
  // Frame 10 ideally starts at 3200, in the chunk from 3000. 3000 & 0xFF is 184, giving 14336; a
  // start at 3200 itself would give 0.
  EXPECT_EQ(v, ((3000 & 0xFF) - 128) * 256);
}

// A reader whose positions never move on yields silence of the nominal length, and the read
// ends instead of feeding forever.
TEST(SourceReaderAudio, ChunkPlacedAudioWithStuckPositionsEnds) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.stream_flags |= INPUT_INFO_AUDIO_POSITION;
  m.rate = 25;
  m.wave = test::pcm_format(1, 8000, 8);
  m.audio_samples = 8000;
  m.position_chunk = 1 << 30;  // every position maps to 0
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  // Filled with ones, so the zeros found below must have been written by the read.
  std::vector<std::byte> buffer(4096, std::byte{1});
  EXPECT_EQ(source_read_audio(*reader, 5, 1, buffer), 640);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 640, [](std::byte b) { return b == std::byte{0}; }));
}

TEST(SourceReaderAudio, ReadsTheSamplesOfTheFramesGiven) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.rate = 25;
  m.wave = test::pcm_format(2, 48000, 16);  // 1920 sample frames per video frame
  m.audio_samples = 48000;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  EXPECT_FALSE(reader->image().state & kReaderConverter);  // 16-bit PCM stays as it is
  std::vector<std::byte> buffer(1 << 20);
  EXPECT_EQ(source_read_audio(*reader, 3, 2, buffer), 2 * 1920 * 4);
  // The reader is asked in sample frames, as start and length: 5760 and 3840.
  EXPECT_EQ(m.audio_reads.back(), std::make_pair(3 * 1920, 2 * 1920));
  // Byte 4 opens the second sample frame, number 5761, whose low byte is 129.
  EXPECT_EQ(static_cast<uint8_t>(buffer[4]), static_cast<uint8_t>(3 * 1920 + 1));
  // To the end of the audio with count < 1; nothing for an empty range.
  EXPECT_EQ(source_read_audio(*reader, 24, 0, buffer), 1920 * 4);
  // Frame 25 would start at sample frame 48000, exactly the end of the audio. Frame 24, read
  // before, still had the last 1920.
  EXPECT_EQ(source_read_audio(*reader, 25, 3, buffer), 0);
  // Never more than the buffer holds.
  std::vector<std::byte> small(100);
  // One frame would fill 7680 bytes; the read is cut to 25 whole sample frames of 4 bytes.
  EXPECT_EQ(source_read_audio(*reader, 0, 1, small), 100);
}

// Empty reads hand memcpy nothing to copy from (a null source is undefined even for 0 bytes;
// the sanitizer build reports it).
TEST(SourceReaderAudio, EmptyReadsAndMissingFormatsCopyNothing) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.rate = 25;
  // 8-bit audio brings in the converter, so the two reads past the end cover both the raw and the
  // converted path.
  m.wave = test::pcm_format(1, 8000, 8);
  m.audio_samples = 800;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  std::vector<std::byte> buffer(4096);
  // Past the end: nothing was ever read into the converter's queue or the raw buffer.
  EXPECT_EQ(source_read_audio_raw(*reader, 500, 1, buffer), 0);
  EXPECT_EQ(source_read_audio(*reader, 500, 1, buffer), 0);
  // A file without audio: its format copy is empty.
  FakeMedia& silent = fake_media();
  silent.wave.clear();
  silent.audio_samples = 0;
  OwnedSourceReader video_only(&fake.table());
  ASSERT_EQ(source_open(*video_only, "clip.bin", 0), 1);
  EXPECT_EQ(source_read_audio_raw(*video_only, 0, 1, buffer), 0);
  WAVEFORMATEX target{}, reference{};
  // pcm_format yields the format as bytes, so the struct is filled by copying. The temporary lives
  // until the end of the statement, which is long enough for the copy.
  std::memcpy(&target, test::pcm_format(2, 44100, 16).data(), sizeof target);
  std::memcpy(&reference, test::pcm_format(2, 48000, 16).data(), sizeof reference);
  // With no audio there is nothing to relabel, and the call reports that instead of using the
  // empty format.
  EXPECT_FALSE(source_set_audio_rate(*video_only, target, reference));
}

TEST(SourceReaderAudio, EightBitAudioIsConvertedToSixteenBits) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.rate = 25;
  m.wave = test::pcm_format(1, 8000, 8);
  m.audio_samples = 8000;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  const SourceReaderImage& image = reader->image();
  ASSERT_TRUE(image.state & kReaderConverter);
  EXPECT_EQ(image.wave.wBitsPerSample, 16);
  EXPECT_EQ(image.wave.nBlockAlign, 2);
  EXPECT_EQ(image.wave.nAvgBytesPerSec, 16000u);
  // The position still counts source sample frames: 320 per frame.
  std::vector<std::byte> buffer(4096);
  EXPECT_EQ(source_read_audio(*reader, 0, 1, buffer), 640);
  int16_t first;
  // Skips the first 16-bit sample and takes the second, source sample 1, expected as -32512.
  std::memcpy(&first, buffer.data() + 2, 2);
  EXPECT_EQ(first, (1 - 128) * 256);  // 8-bit sample 1 → 16 bits
  std::vector<std::byte> raw(4096);
  // The raw read bypasses the converter: the same 320 samples at one byte each.
  EXPECT_EQ(source_read_audio_raw(*reader, 0, 1, raw), 320);
  // Keeping the source format leaves the audio alone.
  OwnedSourceReader kept(&fake.table());
  ASSERT_EQ(source_open(*kept, "clip.bin", kOpenKeepAudioFormat), 1);
  EXPECT_FALSE(kept->image().state & kReaderConverter);
  EXPECT_EQ(kept->image().wave.wBitsPerSample, 8);
}

TEST(SourceReaderAudio, SetAudioRateLabelsTheConvertedAudioWithTheTargetRate) {
  FakeTable fake;
  FakeMedia& m = fake_media();
  m.wave = test::pcm_format(2, 48000, 16);
  m.audio_samples = 48000;
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  WAVEFORMATEX target{}, reference{};
  std::memcpy(&target, test::pcm_format(2, 44100, 16).data(), sizeof target);
  std::memcpy(&reference, test::pcm_format(2, 48000, 16).data(), sizeof reference);
  // The second call must give the same result as the first. Scaling the already changed rate again
  // would end at about 40517 instead of 44100.
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_TRUE(source_set_audio_rate(*reader, target, reference));
    const SourceReaderImage& image = reader->image();
    EXPECT_EQ(image.wave.nSamplesPerSec, 44100u);
    // Bytes per second: 192000 × 44100 / 48000 = 176400. The product before the division is about
    // 8.5 × 10^9 and needs 64 bits.
    EXPECT_EQ(image.audio_stream.dwRate, uint64_t{48000} * 4 * 44100 / 48000);
  }
}

TEST(SourceReaderMap, MapsFramesBetweenRates) {
  // Mapping needs only the rate, scale and frame count of the two images, so no reader is opened.
  SourceReaderImage a{}, b{};
  a.video_stream.dwRate = 30;
  a.video_stream.dwScale = 1;
  a.frame_count = 100;
  b.video_stream.dwRate = 25;
  b.video_stream.dwScale = 1;
  b.frame_count = 100;
  // Frames map by time: frame 25 at 25 frames a second is at 1 s, which is frame 30 at 30 a
  // second.
  EXPECT_EQ(source_map_frame(a, 25, b), 30);
  EXPECT_EQ(source_map_frame(b, 30, a), 25);
  // 99 / 25 s would be frame 118 at 30 a second, but the last of the 100 frames is 99.
  EXPECT_EQ(source_map_frame(a, 99, b), 99);  // clamped to this reader's frames
  EXPECT_EQ(source_map_frame(a, 7, a), 7);
}

TEST(SourceReaderKeyframe, AnswersPerFrame) {
  FakeTable fake;
  fake_media().keyframes = {0, 12};
  OwnedSourceReader reader(&fake.table());
  ASSERT_EQ(source_open(*reader, "clip.bin", 0), 1);
  EXPECT_EQ(source_is_keyframe(*reader, 12), 1);
  EXPECT_EQ(source_is_keyframe(*reader, 11), 0);
  // One past the last frame. Frames out of range are answered with 0 here and not clamped as
  // source_get_frame does.
  EXPECT_EQ(source_is_keyframe(*reader, 24), 0);
  EXPECT_EQ(source_is_keyframe(*reader, -1), 0);
  std::vector<std::byte> buffer(1024);
  // Starts at a value that is neither answer, so the checks show that the call sets it.
  uint32_t key = 99;
  EXPECT_EQ(source_read_compressed(*reader, 12, buffer, &key), 8 * 3 * 4);
  EXPECT_EQ(key, kCompressedKeyframe);
  EXPECT_EQ(source_read_compressed(*reader, 13, buffer, &key), 8 * 3 * 4);
  EXPECT_EQ(key, 0u);
  std::vector<std::byte> tiny(10);
  // A buffer too small for the whole frame gets nothing, unlike an audio read, which fills what
  // fits.
  EXPECT_EQ(source_read_compressed(*reader, 13, tiny, &key), 0);
}

}  // namespace
}  // namespace zenfir
