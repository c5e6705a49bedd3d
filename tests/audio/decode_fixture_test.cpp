// Decoding WAV files that ffmpeg writes with each codec tag, compared with ffmpeg's own
// decode of the same file to 16-bit PCM.

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_converter.h"
#include "audio_test_util.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using namespace zenfir::test;

// Has ffmpeg write a short mix of tone and noise as a WAV file with one codec, decodes that file
// both with ffmpeg and with AudioConverter, and compares the 16-bit samples. A row of the table
// supplies the encoder options, the format tag the file must carry and how strict the comparison
// is. The format bytes and data parsed from the file go straight into the converter, so header
// parsing and decoding are tested together. The decode is repeated with several piece sizes, and
// the result may not depend on how the input is cut.
struct DecodeCase {
  const char* name;
  std::vector<std::string> codec_args;  // ffmpeg output options (above 16 bits ffmpeg writes the extensible format)
  uint16_t tag;                         // expected format tag in the file
  bool exact;                           // bit-exact against ffmpeg's decode
};

class DecodeFixture : public testing::TestWithParam<DecodeCase> {
 protected:
  // An ASSERT here returns from this function alone, so the test body repeats the check before it
  // runs ffmpeg.
  static void SetUpTestSuite() {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
  }
};

TEST_P(DecodeFixture, MatchesFfmpegDecode) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
  const DecodeCase& c = GetParam();
  TempDir dir;
  const std::string wav_path = dir.file("in.wav");
  std::vector<std::string> make = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=f=440:d=1.3:r=44100,aformat=channel_layouts=stereo", "-f", "lavfi", "-i",
                                   "anoisesrc=d=1.3:a=0.1:r=44100", "-filter_complex", "[0][1]amix=inputs=2,volume=2"};
  // ffmpeg applies options to the next file named, so the codec options go after both inputs and
  // before the output path.
  make.insert(make.end(), c.codec_args.begin(), c.codec_args.end());
  make.push_back(wav_path);
  const ToolResult made = run_tool(make);
  ASSERT_EQ(made.exit_code, 0) << "ffmpeg cannot write " << c.name << " (the Debian package ffmpeg writes every one of these): " << made.err;

  const auto wav = parse_wav(read_file(wav_path));
  ASSERT_TRUE(wav.has_value());
  auto format = parse_wave_format(wav->format);
  ASSERT_TRUE(format.has_value());
  EXPECT_EQ(format->tag, c.tag);

  // No rate or channel count is given, so ffmpeg keeps those of the file, and the samples line up
  // with a target format built from the same header.
  const ToolResult ref = run_tool({"ffmpeg", "-v", "error", "-i", wav_path, "-f", "s16le", "-"});
  ASSERT_EQ(ref.exit_code, 0) << ref.err;
  const auto expected = s16_samples(to_bytes(ref.out));
  ASSERT_FALSE(expected.empty());

  const WaveFormat target = pcm16_format(format->channels, format->rate);
  for (std::size_t piece : {std::size_t{0}, std::size_t{7}, std::size_t{4096}}) {
    // A fresh converter for each piece size keeps decoder state from one run out of the next.
    AudioConverter conv;
    std::string error;
    ASSERT_TRUE(conv.open(wav->format, target.bytes(), &error)) << c.name << ": " << error;
    bool ok = false;
    const auto got = s16_samples(convert_in_pieces(conv, wav->data, piece, true, &ok));
    EXPECT_TRUE(ok);
    // The sizes must agree before the loop below uses an index of one vector in the other.
    ASSERT_EQ(got.size(), expected.size()) << c.name << " in pieces of " << piece;
    if (c.exact) {
      EXPECT_EQ(got, expected) << c.name << " in pieces of " << piece;
    } else {
      double worst = 0;
      for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(double(got[i]) - expected[i]));
      // The largest single difference counts, not the average: 1000 against 1064 passes, 1000
      // against 1065 fails.
      EXPECT_LE(worst, 64.0) << c.name << " in pieces of " << piece;
    }
  }
}

// The last field is false for mp2, mp3, ac3 and wmav2, whose decoders may round differently.
// A-law, mu-law, ADPCM and GSM lose quality when encoding, but their decoding is integer
// arithmetic and is compared exactly.
INSTANTIATE_TEST_SUITE_P(
    Codecs, DecodeFixture,
    testing::Values(DecodeCase{"u8", {"-c:a", "pcm_u8"}, 0x0001, true},
                    DecodeCase{"s24", {"-c:a", "pcm_s24le"}, 0xFFFE, true},
                    DecodeCase{"s32", {"-c:a", "pcm_s32le"}, 0xFFFE, true},
                    DecodeCase{"f32", {"-c:a", "pcm_f32le"}, 0xFFFE, true},
                    DecodeCase{"s24_extensible", {"-c:a", "pcm_s24le", "-ac", "6"}, 0xFFFE, true},
                    DecodeCase{"alaw", {"-c:a", "pcm_alaw"}, 0x0006, true},
                    DecodeCase{"mulaw", {"-c:a", "pcm_mulaw"}, 0x0007, true},
                    DecodeCase{"adpcm_ms", {"-c:a", "adpcm_ms"}, 0x0002, true},
                    DecodeCase{"adpcm_ima_wav", {"-c:a", "adpcm_ima_wav"}, 0x0011, true},
                    DecodeCase{"gsm_ms", {"-c:a", "libgsm_ms", "-ar", "8000", "-ac", "1"}, 0x0031, true},
                    DecodeCase{"mp2", {"-c:a", "mp2", "-b:a", "192k"}, 0x0050, false},
                    DecodeCase{"mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, 0x0055, false},
                    DecodeCase{"ac3", {"-c:a", "ac3", "-ar", "48000"}, 0x2000, false},
                    DecodeCase{"flac", {"-c:a", "flac"}, 0xF1AC, true},
                    DecodeCase{"wmav2", {"-c:a", "wmav2", "-b:a", "128k"}, 0x0161, false}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenfir
