// The codec named in the stored output configuration is the one that writes the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "support/required_tools.h"

namespace zenfir::e2e {
namespace {

struct CodecCase {
  std::string fourcc;   // as stored in the configuration
  std::string tag;      // as ffprobe shows it
  bool lossless;
  bool intra_only;      // every frame a key frame whatever the interval
};

void PrintTo(const CodecCase& c, std::ostream* out) { *out << c.fourcc; }

class StoredCodec : public ::testing::TestWithParam<CodecCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe", "timeout"}));
  }
  test::TempDir home_;
  test::TempDir out_;
};

constexpr int kFrames = 30;
constexpr int kKeyInterval = 10;

TEST_P(StoredCodec, WritesThatCodecReadableEverywhere) {
  const CodecCase& c = GetParam();
  const std::string& source = ffmpeg_fixture(
      "codec_source.avi", {"-f", "lavfi", "-i", "gradients=speed=0.05:size=96x64:rate=25", "-frames:v",
                           std::to_string(kFrames), "-c:v", "rawvideo", "-pix_fmt", "bgr24"});
  ASSERT_FALSE(source.empty());
  // Our own uncompressed output is what a lossless codec must reproduce.
  const std::string plain = out_.file("plain.avi");
  write_codec_options(home_.path(), 4);
  ASSERT_EQ(run_zenfir(home_.path(), {source, "-o", plain}).exit_code, 0);
  const std::string reference = decode_bgr24(plain);

  // RGB in, RGB to the codec: the defaults would encode from YUY2.
  write_codec_options(home_.path(), 4);
  test::write_file(home_.path() / "zenfir.sav", output_config(c.fourcc, 9000, kKeyInterval));
  const std::string output = out_.file("out.avi");
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const StreamInfo info = probe_video(output);
  EXPECT_EQ(info.codec_tag, c.tag);
  EXPECT_EQ(info.frames, kFrames);
  std::string decode_error;
  const std::string decoded = decode_bgr24(output, &decode_error);
  EXPECT_TRUE(decode_error.empty()) << decode_error;
  ASSERT_EQ(decoded.size(), reference.size());
  const double psnr = min_psnr(reference, decoded, 96 * 64 * 3);
  if (c.lossless)
    EXPECT_TRUE(decoded == reference) << "PSNR " << psnr;
  else
    EXPECT_GT(psnr, 30.0);

  const std::vector<bool> keys = packet_keyframes(output);
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kFrames));
  // A key frame at every multiple of the interval; an encoder may add key frames of its
  // own (scene cuts), but never leaves more than the interval between two.
  int since_key = 0;
  for (int i = 0; i < kFrames; ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    if (i % kKeyInterval == 0 || c.intra_only) {
      EXPECT_TRUE(keys[i]);
    }
    since_key = keys[i] ? 0 : since_key + 1;
    EXPECT_LT(since_key, kKeyInterval);
  }
  if (!c.intra_only) {
    EXPECT_NE(std::count(keys.begin(), keys.end(), true), kFrames) << "every frame is a key frame";
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, StoredCodec,
                         ::testing::Values(CodecCase{"H264", "H264", false, false},
                                           CodecCase{"FFV1", "FFV1", true, false},
                                           CodecCase{"HFYU", "HFYU", true, true},
                                           CodecCase{"MJPG", "MJPG", false, true},
                                           CodecCase{"ULRG", "ULRG", true, true}),
                         [](const auto& info) { return info.param.fourcc; });

}  // namespace
}  // namespace zenfir::e2e
