// Encoding PCM to every format of the encoder list: the formats we build must be complete
// enough for an independent decoder (ffmpeg reading our WAV file) and for our own.

#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_codec.h"
#include "audio/audio_converter.h"
#include "audio_test_util.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using namespace zenfir::test;

// Encodes a generated 300 Hz tone with an encoder from the list, then decodes the result twice:
// with our own converter and with ffmpeg reading a WAV file built from the same format bytes and
// data. Using the same format bytes for the encoder, our decoder and the file shows whether the
// header describes the stream fully. Lossless rows must return the exact samples from the start;
// the others must reach a minimum signal-to-noise ratio, measured after a search for the codec's
// delay.
struct EncodeCase {
  const char* name;
  uint16_t tag;
  uint32_t rate;
  uint16_t channels;
  int variant;
  bool lossless;
};

// Signal-to-noise ratio of `got` against `ref` over a window, best over a delay search
// (codecs add their own delay).
double snr_db(const std::vector<int16_t>& ref, const std::vector<int16_t>& got, int channels, int max_delay) {
  double best = -100;
  for (int d = 0; d <= max_delay; ++d) {
    double sig = 0, err = 0;
    // The inner min keeps the unsigned subtraction from wrapping: when the delay exceeds the
    // frames in `got`, the result is 0 frames and the delay is passed over.
    const std::size_t frames = std::min(ref.size() / channels, got.size() / channels - std::min<std::size_t>(got.size() / channels, d));
    // The window skips the first quarter, where a codec may still be starting up, and covers at
    // most 4000 frames. With 40000 common frames it runs from 10000 to 13999.
    for (std::size_t i = frames / 4; i < std::min(frames, frames / 4 + 4000); ++i)
      for (int c = 0; c < channels; ++c) {
        const double r = ref[i * channels + c], g = got[(i + d) * channels + c];
        sig += r * r;
        err += (r - g) * (r - g);
      }
    // A perfect match would divide by zero, so it counts as 200 dB. An error energy of a hundredth
    // of the signal gives 20 dB. With a silent or empty window nothing is updated, and -100
    // remains if that holds for every delay.
    if (sig > 0) best = std::max(best, err == 0 ? 200.0 : 10 * std::log10(sig / err));
  }
  return best;
}

class EncodeRoundTrip : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeRoundTrip, DecodesBackToTheSignal) {
  const EncodeCase& c = GetParam();
  const AudioEncoderEntry* entry = audio_encoder_for_tag(c.tag);
  ASSERT_TRUE(zenfir::test::codec_present(entry != nullptr, std::string("an encoder for ") + c.name));
  std::string error;
  const auto format = make_encoder_format(*entry, c.rate, c.channels, c.variant, &error);
  ASSERT_TRUE(format.has_value()) << error;
  const auto format_bytes = format->bytes();
  // Plain PCM uses the 16-byte header without the extra-size field; other formats have that 2-byte
  // field, hence 18, followed by their extra bytes.
  EXPECT_EQ(format_bytes.size(), c.tag == kWaveFormatPcm ? 16u : 18u + format->extra.size());

  const WaveFormat pcm = pcm16_format(c.channels, c.rate);
  const auto signal = tone(c.rate * 2, c.channels, c.rate, 300.0);
  AudioConverter enc;
  ASSERT_TRUE(enc.open(pcm.bytes(), format_bytes, &error)) << error;
  bool ok = false;
  // 3001 is odd, so pieces of the 2-byte samples end in the middle of a sample, and the encoder
  // has to carry the rest over.
  const auto encoded = convert_in_pieces(enc, s16_bytes(signal), 3001, true, &ok);
  ASSERT_TRUE(ok);
  ASSERT_FALSE(encoded.empty());

  // Our decoder.
  AudioConverter dec;
  ASSERT_TRUE(dec.open(format_bytes, pcm.bytes(), &error)) << error;
  const auto ours = s16_samples(convert_in_pieces(dec, encoded, 0, true, &ok));
  EXPECT_TRUE(ok);
  EXPECT_GE(ours.size(), signal.size()) << "no samples lost";
  // Codecs pad to whole blocks and add delay, so extra output is allowed up to 8192 frames, which
  // is 16384 samples for stereo.
  EXPECT_LE(ours.size(), signal.size() + c.channels * 8192u);
  const double ours_snr = snr_db(signal, ours, c.channels, 4096);
  if (c.lossless) {
    // Extra samples at the end are ignored, but a delay at the start is not: sample 0 must already
    // match.
    EXPECT_EQ(std::vector<int16_t>(ours.begin(), ours.begin() + signal.size()), signal);
  } else {
    // 12 dB means that the signal has about 16 times the energy of the error.
    EXPECT_GT(ours_snr, 12.0);
  }

  // ffmpeg reading the WAV file we would write.
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
  TempDir dir;
  // The temporaries behind the view live until the end of this statement, so the bytes stay valid
  // while write_file runs.
  write_file(dir.file("ours.wav"), std::string_view(reinterpret_cast<const char*>(make_wav(format_bytes, encoded).data()),
                                                    make_wav(format_bytes, encoded).size()));
  const ToolResult ref = run_tool({"ffmpeg", "-v", "error", "-i", dir.file("ours.wav"), "-f", "s16le", "-"});
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  const auto theirs = s16_samples(to_bytes(ref.out));
  if (c.lossless) {
    // This has to stop the test, because the next line takes signal.size() samples from `theirs`.
    ASSERT_GE(theirs.size(), signal.size());
    EXPECT_EQ(std::vector<int16_t>(theirs.begin(), theirs.begin() + signal.size()), signal);
  } else {
    EXPECT_GT(snr_db(signal, theirs, c.channels, 4096), 12.0);
  }
}

// pcm24 and flac16 can hold 16-bit samples unchanged and are marked lossless. pcm8 is not, since
// it drops the low bits of each sample.
INSTANTIATE_TEST_SUITE_P(
    Encoders, EncodeRoundTrip,
    testing::Values(EncodeCase{"pcm8", kWaveFormatPcm, 22050, 1, 8, false},
                    EncodeCase{"pcm24", kWaveFormatPcm, 48000, 2, 24, true},
                    EncodeCase{"adpcm_ms", kWaveFormatMsAdpcm, 22050, 2, 0, false},
                    EncodeCase{"adpcm_ima", kWaveFormatImaAdpcm, 44100, 1, 0, false},
                    EncodeCase{"alaw", kWaveFormatAlaw, 8000, 1, 0, false},
                    EncodeCase{"mulaw", kWaveFormatMulaw, 16000, 2, 0, false},
                    EncodeCase{"mp3", kWaveFormatMpegLayer3, 44100, 2, 128, false},
                    EncodeCase{"mp3_lsf", kWaveFormatMpegLayer3, 22050, 1, 64, false},
                    EncodeCase{"ac3", kWaveFormatAc3, 48000, 2, 192, false},
                    EncodeCase{"aac", kWaveFormatAac, 44100, 2, 128, false},
                    EncodeCase{"flac16", kWaveFormatFlac, 44100, 2, 16, true}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenfir
