/*
 * Checks PcmConverter against values worked out by hand: sample widths, channel mixing, halving,
 * doubling and the resampler between them. It then checks that cutting the input differently
 * leaves the output unchanged, which holds only if partial frames, the previous frame and the
 * resampler phase carry over between calls. Most tests go through run(), which sets up a fresh
 * converter each time, so no state passes from one conversion to the next.
 */
#include "audio/pcm_converter.h"

#include <gtest/gtest.h>

#include "audio_test_util.h"

namespace zenfir {
namespace {

using test::noise_bytes;
using test::s16_bytes;
using test::s16_samples;

// Feeds the input in pieces, 0 meaning all at once. Unlike AudioConverter, this converter appends
// to the output vector, so one vector collects the stream. There is no draining step: an
// incomplete last frame stays inside the converter and never reaches the result.
std::vector<std::byte> run(const WaveFormat& src, const WaveFormat& dst, std::span<const std::byte> in,
                           std::size_t piece) {
  PcmConverter c;
  EXPECT_TRUE(c.setup(src, dst));
  std::vector<std::byte> out;
  if (piece == 0) piece = std::max<std::size_t>(in.size(), 1);
  for (std::size_t at = 0; at < in.size(); at += piece) c.convert(in.subspan(at, std::min(piece, in.size() - at)), out);
  return out;
}

std::vector<int16_t> run16(const WaveFormat& src, const WaveFormat& dst, const std::vector<std::byte>& in) {
  return s16_samples(run(src, dst, in, 0));
}

TEST(PcmRateSteps, ReducesAsDocumented) {
  struct Case {
    uint32_t source, target;
    int32_t reduced_source, reduced_target, steps;
  };
  // Every row keeps target / source = reduced_target / reduced_source * 2^steps. For 96000 to 8000
  // that is 16000 / 24000 * 1/8 = 1/12. For 11025 to 44100 the reduced rates are equal and two
  // doublings do all the work.
  const Case cases[] = {
      {44100, 22050, 22050, 22050, -1},  // one halving, nothing to resample
      {48000, 44100, 24000, 22050, 0},   // both above the limit: halved once
      {22050, 48000, 22050, 24000, 1},   // one doubling, then halved once
      {44100, 44100, 22050, 22050, 0},
      {8000, 8000, 8000, 8000, 0},
      {11025, 44100, 22050, 22050, 2},
      {96000, 8000, 24000, 16000, -3},
  };
  for (const Case& c : cases) {
    const PcmRateSteps r = pcm_rate_steps(c.source, c.target);
    EXPECT_EQ(r.reduced_source, c.reduced_source) << c.source << "->" << c.target;
    EXPECT_EQ(r.reduced_target, c.reduced_target) << c.source << "->" << c.target;
    EXPECT_EQ(r.octave_steps, c.steps) << c.source << "->" << c.target;
  }
}

TEST(PcmConverterAccepts, TakesOnlyWhatItConverts) {
  WaveFormat ext = pcm_format(2, 44100, 24);
  ext.tag = kWaveFormatExtensible;
  ext.extra.resize(22);
  ext.subformat = wave_subformat_guid(kWaveFormatPcm);
  WaveFormat ext_float = ext;
  ext_float.subformat = wave_subformat_guid(kWaveFormatIeeeFloat);
  WaveFormat bad_align = pcm_format(2, 44100, 16);
  // 16-bit stereo needs 4 bytes per frame, so 3 contradicts the other fields.
  bad_align.block_align = 3;
  struct Case {
    WaveFormat f;
    bool source, target;
  };
  // 24 and 32 bits are accepted as a source only, since output is limited to 8 and 16 bits. An
  // extensible format is judged by its subformat: the PCM one passes as a source, the float one
  // does not.
  const Case cases[] = {
      {pcm_format(1, 8000, 8), true, true},      {pcm_format(2, 44100, 16), true, true},
      {pcm_format(2, 44100, 24), true, false},   {pcm_format(2, 44100, 32), true, false},
      {pcm_format(6, 48000, 16), false, false},  {pcm_format(2, 48000, 32, true), false, false},
      {pcm_format(2, 48000, 12), false, false},  {ext, true, false},
      {ext_float, false, false},                 {bad_align, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pcm_converter_accepts(c.f, false), c.source) << c.f.tag << "/" << c.f.channels << "/" << c.f.bits;
    EXPECT_EQ(pcm_converter_accepts(c.f, true), c.target) << c.f.tag << "/" << c.f.channels << "/" << c.f.bits;
  }
}

TEST(PcmConverterSamples, ConvertsWidthsAndChannels) {
  // 8-bit mono to 16-bit stereo: (x - 128) * 256, duplicated.
  EXPECT_EQ(run16(pcm_format(1, 8000, 8), pcm16_format(2, 8000),
                  {std::byte{0}, std::byte{128}, std::byte{255}, std::byte{1}}),
            (std::vector<int16_t>{-32768, -32768, 0, 0, 32512, 32512, -32512, -32512}));
  // 24-bit keeps its upper two bytes, 32-bit its upper 16 bits.
  EXPECT_EQ(run16(pcm_format(1, 8000, 24), pcm16_format(1, 8000),
                  {std::byte{0xFF}, std::byte{0x34}, std::byte{0x12}, std::byte{0x00}, std::byte{0x00}, std::byte{0x80}}),
            (std::vector<int16_t>{0x1234, -32768}));
  // The bytes are little-endian, 0xABCDFFFF; the upper half 0xABCD is -21555 as a signed sample,
  // and the low half is dropped without rounding.
  EXPECT_EQ(run16(pcm_format(1, 8000, 32), pcm16_format(1, 8000),
                  {std::byte{0xFF}, std::byte{0xFF}, std::byte{0xCD}, std::byte{0xAB}}),
            (std::vector<int16_t>{static_cast<int16_t>(0xABCD)}));
  // Stereo to mono: (left + right) >> 1, an arithmetic shift.
  EXPECT_EQ(run16(pcm16_format(2, 8000), pcm16_format(1, 8000), s16_bytes({-1, 0, 3, 4, -32768, -32768, 32767, 32767})),
            (std::vector<int16_t>{-1, 3, -32768, 32767}));
  // 16-bit to 8-bit: upper byte + 128.
  const auto eight = run(pcm16_format(1, 8000), pcm_format(1, 8000, 8), s16_bytes({-32768, -1, 0, 255, 256, 32767}), 0);
  // The upper byte of -1 is -1, giving 127, while 255 has upper byte 0 and gives 128, the same as
  // 0. The conversion thus rounds down and not to the nearest step.
  const std::vector<std::byte> expected = {std::byte{0}, std::byte{127}, std::byte{128},
                                           std::byte{128}, std::byte{129}, std::byte{255}};
  EXPECT_EQ(eight, expected);
}

TEST(PcmConverterRates, HalvingOutputsPairwiseAverages) {
  // 44100 -> 22050: (a + b + 1) >> 1 per channel; an odd last frame waits.
  const auto out = run16(pcm16_format(2, 44100), pcm16_format(2, 22050),
                         s16_bytes({-3, 10, -4, 11, 32767, -32768, 32767, -32768, 7, 7}));
  // First channel: (-3 - 4 + 1) >> 1 = -3. Second: (10 + 11 + 1) >> 1 = 11. The extreme pairs come
  // back unchanged, which requires the sum to be wider than 16 bits. The lone frame of sevens has
  // no partner and gives no output.
  EXPECT_EQ(out, (std::vector<int16_t>{-3, 11, 32767, -32768}));
}

TEST(PcmConverterRates, DoublingAveragesWithThePreviousFrame) {
  // 22050 -> 44100: each frame s[i] gives (avg(s[i-1], s[i]), s[i]); before the first
  // block the previous frame is silence. The last frame carries over to the next block.
  PcmConverter c;
  ASSERT_TRUE(c.setup(pcm16_format(1, 22050), pcm16_format(1, 44100)));
  std::vector<std::byte> out;
  c.convert(s16_bytes({100, 200}), out);
  c.convert(s16_bytes({-101}), out);
  // The first value is (0 + 100 + 1) >> 1 = 50. At the block boundary (200 - 101 + 1) >> 1 = 50;
  // without the added 1 it would be 49, and if the previous frame were lost it would be negative.
  EXPECT_EQ(s16_samples(out), (std::vector<int16_t>{50, 100, 150, 200, 50, -101}));
}

TEST(PcmConverterRates, ResamplerWeightsByArea) {
  // 48000 -> 44100: S = 24000, T = 22050, downward. First output: w0 = 22050, w1 = 1950;
  // second: phase 1950, w0 = 20100, w1 = 3900.
  const auto out = run16(pcm16_format(1, 48000), pcm16_format(1, 44100), s16_bytes({1000, 2000, 3000, 4000}));
  ASSERT_GE(out.size(), 2u);
  // The two weights add up to 24000, which is also the divisor, so the level is preserved. Here
  // 25950000 / 24000 = 1081.25 is cut to 1081, and the next output is 51900000 / 24000 = 2162.5,
  // cut to 2162.
  EXPECT_EQ(out[0], (22050 * 1000 + 1950 * 2000) / 24000);
  EXPECT_EQ(out[1], (20100 * 2000 + 3900 * 3000) / 24000);
  // 22050 -> 48000: one doubling, then upward with S = 22050, T = 24000: a constant stays.
  std::vector<int16_t> constant(500, -1234);
  const auto up = run16(pcm16_format(1, 22050), pcm16_format(1, 48000), s16_bytes(constant));
  // 500 frames correspond to about 1088 at the new rate, so 900 leaves room for frames still held
  // inside while ruling out a loop over almost nothing.
  ASSERT_GT(up.size(), 900u);
  for (std::size_t i = 2; i < up.size(); ++i) ASSERT_EQ(up[i], -1234) << i;  // past the start from silence
}

TEST(PcmConverterRates, OutputLengthFollowsTheRates) {
  struct Case {
    uint32_t source, target;
  };
  for (const Case c : {Case{48000, 44100}, Case{22050, 48000}, Case{44100, 11025}, Case{8000, 44100}, Case{44100, 32000}}) {
    const std::size_t frames = 48000;
    const auto out = run(pcm16_format(1, c.source), pcm16_format(1, c.target), noise_bytes(frames * 2, 9), 0);
    const double expected = static_cast<double>(frames) * c.target / c.source;
    // For 44100 to 11025 the ideal length is 48000 / 4 = 12000 frames. The margin of 8 frames
    // allows for those held back at the end of the stream, but an error in the ratio would exceed
    // it over this length.
    EXPECT_NEAR(static_cast<double>(out.size() / 2), expected, 8.0) << c.source << "->" << c.target;
  }
}

// The same stream cut into 1-byte, 7-byte and whole pieces gives the same bytes.
struct PiecesCase {
  WaveFormat source, target;
};

class PcmConverterPieces : public testing::TestWithParam<PiecesCase> {};

TEST_P(PcmConverterPieces, CuttingDoesNotChangeTheOutput) {
  const auto& c = GetParam();
  // With 4-byte frames this is 12005 bytes, 3001 frames and a stray byte that must be held back in
  // the same way for every cut. With 8-bit mono the extra byte is simply one more frame.
  const auto in = noise_bytes(c.source.block_align * 3001 + 1, 77);
  const auto whole = run(c.source, c.target, in, 0);
  // Without this, a converter that produced nothing would pass every comparison below.
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(run(c.source, c.target, in, 1), whole);
  EXPECT_EQ(run(c.source, c.target, in, 7), whole);
  // Cuts on frame boundaries, so only the rate state has to carry over. The 1-byte and 7-byte runs
  // also force frames to be assembled from leftovers.
  EXPECT_EQ(run(c.source, c.target, in, c.source.block_align * 64), whole);
}

// Covers width and channel changes at an unchanged rate, pure halving, resampling up and down, and
// rows that combine all of these.
INSTANTIATE_TEST_SUITE_P(
    Formats, PcmConverterPieces,
    testing::Values(PiecesCase{pcm_format(1, 22050, 8), pcm16_format(2, 22050)},
                    PiecesCase{pcm_format(2, 44100, 24), pcm16_format(2, 44100)},
                    PiecesCase{pcm_format(2, 44100, 32), pcm16_format(1, 44100)},
                    PiecesCase{pcm16_format(2, 44100), pcm16_format(2, 22050)},
                    PiecesCase{pcm16_format(2, 48000), pcm16_format(2, 44100)},
                    PiecesCase{pcm16_format(1, 22050), pcm16_format(2, 48000)},
                    PiecesCase{pcm16_format(2, 44100), pcm_format(1, 11025, 8)},
                    PiecesCase{pcm_format(1, 8000, 8), pcm16_format(2, 44100)},
                    PiecesCase{pcm_format(2, 96000, 24), pcm16_format(2, 7350)}),
    [](const testing::TestParamInfo<PiecesCase>& info) {
      // Yields names such as 22050Hz8bit1ch_to_22050Hz16bit2ch. GoogleTest needs them to be unique
      // and made of letters, digits and underscores, so two rows with the same rates, widths and
      // channels would clash.
      const auto name = [](const WaveFormat& f) {
        return std::to_string(f.rate) + "Hz" + std::to_string(f.bits) + "bit" + std::to_string(f.channels) + "ch";
      };
      return name(info.param.source) + "_to_" + name(info.param.target);
    });

}  // namespace
}  // namespace zenfir
