// The small rules of compression: code comparison, forced key frames, the per-frame
// budget, the quality scales and the codec's own settings block.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "output/codec_catalog.h"
#include "output/codec_fourcc.h"
#include "output/codec_options.h"
#include "output/video_encoder_lavc.h"

namespace zenfir {
namespace {

TEST(CodecSame, NormalisesCaseAndTheUncompressedSpellings) {
  struct Case {
    uint32_t a, b;
    bool same;
  };
  // "DIB" in either case, ended by a blank or a zero byte, means the same as code 0. The fourth
  // byte still counts: DIBX is a codec of its own.
  const Case cases[] = {
      {make_fourcc('D', 'I', 'B', ' '), 0, true},
      {make_fourcc('d', 'i', 'b', ' '), 0, true},
      {make_fourcc('D', 'I', 'B', '\0'), make_fourcc('d', 'i', 'b', ' '), true},
      {make_fourcc('h', '2', '6', '4'), make_fourcc('H', '2', '6', '4'), true},
      {make_fourcc('v', '2', '1', '0'), make_fourcc('V', '2', '1', '0'), true},
      {make_fourcc('H', '2', '6', '4'), make_fourcc('H', '2', '6', '5'), false},
      {make_fourcc('D', 'I', 'B', 'X'), 0, false},
      {kFourccYuy2, 0, false},
      // Only a..z change case: bytes beyond ASCII stay as they are.
      {make_fourcc('\xE1', 'B', 'C', 'D'), make_fourcc('\xC1', 'B', 'C', 'D'), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(codec_same(c.a, c.b), c.same) << std::hex << c.a << " vs " << c.b;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(codec_same(c.b, c.a), c.same);
  }
  // Text and code convert both ways. Code 0 gives empty text, and text shorter than four
  // characters is filled up with zero bytes.
  EXPECT_EQ(fourcc_text(fourcc_from_text("YC48")), "YC48");
  EXPECT_EQ(fourcc_text(0), "");
  EXPECT_EQ(fourcc_from_text("AB"), make_fourcc('A', 'B', '\0', '\0'));
}

TEST(KeyFrameSchedule, ForcesFramesAtMultiplesOfTheInterval) {
  struct Case {
    int interval;
    std::vector<bool> forced;
  };
  // Zero and negative intervals force only the first frame. An interval of 3 forces frames 0, 3
  // and 6.
  const Case cases[] = {
      {0, {true, false, false, false, false}},
      {-3, {true, false, false, false}},
      {1, {true, true, true, true}},
      {3, {true, false, false, true, false, false, true}},
  };
  for (const Case& c : cases) {
    // next() moves the schedule on by one frame, so each case needs a fresh one and exactly one
    // call per frame.
    KeyFrameSchedule schedule(c.interval);
    std::vector<bool> got;
    for (std::size_t i = 0; i < c.forced.size(); ++i) got.push_back(schedule.next());
    EXPECT_EQ(got, c.forced) << "interval " << c.interval;
  }
}

TEST(FrameBudget, IsTheDataRateSpreadOverTheFramesTruncated) {
  // The data rate counts units of 1024 bytes per second: 1000 × 1024 × 1001 / 30000 = 34167.47,
  // cut to 34167. For 300 at 30 frames per second it is 10240 exactly.
  EXPECT_EQ(compressor_frame_budget(1000, 30000, 1001), 34167);
  EXPECT_EQ(compressor_frame_budget(300, 30, 1), 10240);
  EXPECT_EQ(compressor_frame_budget(0, 30, 1), 0);
  // A frame rate of zero gives no budget instead of a division by zero.
  EXPECT_EQ(compressor_frame_budget(100, 0, 1), 0);
  // The product 2000000000 × 1024 × 1000000 needs 64 bits, and the result is held at the largest
  // int instead of wrapping.
  EXPECT_EQ(compressor_frame_budget(2000000000, 1, 1000000), 2147483647);
}

TEST(QualityScales, RunFromWorstToBestAndClampOutsideTheRange) {
  EXPECT_DOUBLE_EQ(crf_for_quality(0), 51.0);
  EXPECT_DOUBLE_EQ(crf_for_quality(10000), 0.0);
  EXPECT_DOUBLE_EQ(crf_for_quality(-5), 51.0);
  EXPECT_DOUBLE_EQ(crf_for_quality(20000), 0.0);
  // On a straight line from 51 down to 0, quality 5490 gives 51 × 0.451 = 23.0.
  EXPECT_NEAR(crf_for_quality(5490), 23.0, 0.05);
  EXPECT_EQ(qscale_for_quality(0), 31);
  EXPECT_EQ(qscale_for_quality(10000), 2);
  // Better quality must never raise either value. Equal neighbours are allowed, since 40 steps of
  // 250 share the 30 whole numbers from 31 to 2.
  for (int q = 0; q < 10000; q += 250) {
    EXPECT_GE(crf_for_quality(q), crf_for_quality(q + 250));
    EXPECT_GE(qscale_for_quality(q), qscale_for_quality(q + 250));
  }
}

class CodecSettingsBlock : public testing::Test {
 protected:
  // Both codes must be in the catalog, because the result of the lookup is dereferenced unchecked.
  // H264 has presets and a quantiser; ULRG is lossless and has neither.
  const CodecDescriptor& x264_ = *catalog_find(fourcc_from_text("H264"));
  const CodecDescriptor& ut_ = *catalog_find(fourcc_from_text("ULRG"));
};

TEST_F(CodecSettingsBlock, RoundTripsEveryField) {
  CodecSettings s = default_codec_settings(x264_);
  // The changed fields have to come back from the block, and the comparison at the end covers the
  // untouched ones as well.
  s.preset = 2;
  s.threads = 6;
  s.direct_quality = 185;
  const auto state = codec_settings_to_state(s);
  const auto back = codec_settings_from_state(x264_, state);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

TEST_F(CodecSettingsBlock, RefusesBlocksThatAreNotOursOrDamaged) {
  const auto good = codec_settings_to_state(default_codec_settings(x264_));
  // Works on a copy of the intact block, so each bad case differs from it in a single respect.
  auto with = [&](auto change) {
    auto b = good;
    change(b);
    return b;
  };
  // The block starts with 4 magic bytes, a 16-bit version and the 16-bit size of the fields that
  // follow, low byte first. The 7-byte case is too short even for this header. Fields are 4 bytes
  // each, so a size of 26 cannot be right.
  const std::vector<std::vector<std::byte>> bad = {
      {},
      std::vector<std::byte>(good.begin(), good.begin() + 7),
      std::vector<std::byte>(good.begin(), good.end() - 1),
      with([](auto& b) { b[0] = std::byte{'X'}; }),                      // magic
      with([](auto& b) { b[4] = b[5] = std::byte{0}; }),                 // version 0
      with([](auto& b) { b[6] = std::byte{8}; b[7] = std::byte{0}; }),   // fewer fields than we need
      with([](auto& b) { b[6] = std::byte{0xFF}; b[7] = std::byte{0xFF}; }),  // claims 64 KB
      with([](auto& b) { b[6] = std::byte{26}; }),                       // not whole fields
  };
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(codec_settings_from_state(x264_, bad[i])) << "case " << i;
  // A block of another codec is not taken over.
  EXPECT_FALSE(codec_settings_from_state(ut_, good));
}

TEST_F(CodecSettingsBlock, LaterVersionsWithMoreFieldsStillLoad) {
  CodecSettings s = default_codec_settings(x264_);
  s.preset = 8;
  auto state = codec_settings_to_state(s);
  state[4] = std::byte{2};                 // version 2
  // The stated size has to grow by the same 8 bytes that are appended below, otherwise the block
  // would be refused as damaged. Only the low byte is changed, so the sum must stay under 256.
  state[6] = std::byte{static_cast<uint8_t>(static_cast<uint8_t>(state[6]) + 8)};  // two more fields
  // A filler other than zero would be noticed if the extra fields were read into known ones.
  state.insert(state.end(), 8, std::byte{0x7F});
  const auto back = codec_settings_from_state(x264_, state);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->preset, 8);
}

TEST_F(CodecSettingsBlock, ValuesOutOfRangeFallBackToDefaults) {
  // Each of the four values is unusable for this codec, so the result has to equal the untouched
  // defaults.
  CodecSettings s = default_codec_settings(ut_);
  s.preset = 99;            // no presets for this codec
  s.threads = -2;
  s.prediction = 7;         // not one of its prediction methods
  s.direct_quality = 40;    // lossless: no quantiser
  const CodecSettings clean = sanitise_codec_settings(ut_, s);
  EXPECT_EQ(clean, default_codec_settings(ut_));

  CodecSettings x = default_codec_settings(x264_);
  // The same for a codec that does have presets and a quantiser: values beyond their ranges are
  // replaced, not passed on.
  x.preset = 10;
  x.direct_quality = 511;
  x.threads = 65;
  EXPECT_EQ(sanitise_codec_settings(x264_, x), default_codec_settings(x264_));
}

}  // namespace
}  // namespace zenfir
