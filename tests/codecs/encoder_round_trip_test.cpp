// Every codec of the table encodes generated frames; the result, stored as an AVI file,
// is read back by the ffmpeg tools: the stream carries the codec's four-character code,
// every frame decodes without a complaint, lossless codecs give back exactly what they
// were fed and lossy ones stay close to it.

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "codecs/codec_test_util.h"
#include "output/codec_table.h"
#include "output/video_encoder_lavc.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::EncodeRun;
using test::kTestHeight;
using test::kTestWidth;

// Sends ten generated frames through an encoder, stores the result as AVI and compares what ffmpeg
// decodes with what went in. A case names the codec, the input format and how close the pixels
// must be. The codec table fills a record, the encoder is made from that record, and the same
// record then describes the stream to the muxer, so encoding has to come before the file is
// written. The table is built once and shared by the cases.
enum class Expect { exact, near, psnr30 };

// The yuy2 flag picks the encoder's input and also the pixel format ffmpeg decodes to, so both
// sides of the comparison have one layout.
struct RoundTripCase {
  const char* fourcc;
  bool yuy2;
  Expect expect;
};

// GoogleTest finds this by argument lookup and uses it in failure messages in place of a dump of
// the struct's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.fourcc << (c.yuy2 ? " from YUY2" : " from RGB"); }

// Test names may hold only letters, digits and underscores and must be unique, so the input format
// is appended: H264_rgb and H264_yuy2.
std::string case_name(const testing::TestParamInfo<RoundTripCase>& info) {
  return std::string(info.param.fourcc) + (info.param.yuy2 ? "_yuy2" : "_rgb");
}

class EncoderRoundTrip : public testing::TestWithParam<RoundTripCase> {
 protected:
  static void SetUpTestSuite() {
    // Built once for the suite, so the encoders are not probed again for each case.
    table_ = new CodecTable;
    table_->enumerate(nullptr, probe_lavc_encoder);
  }
  static void TearDownTestSuite() {
    delete table_;
    table_ = nullptr;
  }
  static CodecTable* table_;
};
CodecTable* EncoderRoundTrip::table_ = nullptr;

TEST_P(EncoderRoundTrip, IndependentDecoderReadsEveryFrame) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  const RoundTripCase c = GetParam();
  const uint32_t fourcc = fourcc_from_text(c.fourcc);
  ASSERT_TRUE(table_->can_compress(fourcc)) << c.fourcc << " is not usable here";

  constexpr int kFrames = 10;
  std::vector<std::vector<uint8_t>> pictures;
  std::vector<std::vector<std::byte>> frames;
  // The frames one after another in the decoder's layout. For RGB that is the top-down picture,
  // not the bottom-up rows the encoder is fed: 320 * 240 * 3 = 230400 bytes a frame. For YUY2 it
  // is the converted input itself, 153600 bytes a frame, so the loss of the conversion is not held
  // against the codec.
  std::vector<uint8_t> expected;
  for (int t = 0; t < kFrames; ++t) {
    pictures.push_back(test::make_picture(kTestWidth, kTestHeight, t));
    frames.push_back(c.yuy2 ? test::picture_to_yuy2(pictures.back(), kTestWidth, kTestHeight)
                            : test::picture_to_dib(pictures.back(), kTestWidth, kTestHeight));
    if (c.yuy2) {
      const auto* b = reinterpret_cast<const uint8_t*>(frames.back().data());
      expected.insert(expected.end(), b, b + frames.back().size());
    } else {
      expected.insert(expected.end(), pictures.back().begin(), pictures.back().end());
    }
  }

  VideoCompressorImage record{};
  ASSERT_TRUE(table_->select(record, fourcc));
  auto encoder = lavc_encoder_factory(*table_)(record);
  ASSERT_NE(encoder, nullptr);
  const BITMAPINFOHEADER input = c.yuy2 ? test::yuy2_header(kTestWidth, kTestHeight) : test::rgb_header(kTestWidth, kTestHeight);
  const EncodeRun run = test::run_encoder(*encoder, input, frames, record);
  ASSERT_TRUE(run.ok);
  ASSERT_EQ(run.frames.size(), static_cast<std::size_t>(kFrames)) << "every frame in gives one frame out";
  EXPECT_TRUE(run.frames.front().key);

  BITMAPINFOHEADER format;
  // Copied out because the record keeps the format as plain bytes; biSize must cover the whole
  // stored format, including codec data after the header.
  std::memcpy(&format, record.output_format, sizeof format);
  EXPECT_EQ(format.biCompression, fourcc);
  EXPECT_EQ(format.biWidth, kTestWidth);
  EXPECT_EQ(format.biHeight, kTestHeight);
  EXPECT_EQ(format.biSize, record.output_format_size);

  test::TempDir dir;
  const auto path = dir.path() / "out.avi";
  std::string error;
  ASSERT_TRUE(test::write_test_avi(path, record, 30, 1, run.frames, &error)) << error;
  EXPECT_EQ(test::probe_codec_tag(path), c.fourcc);
  // Counts packets and leaves the flag values aside: ten frames must be ten packets in the file.
  EXPECT_EQ(test::probe_key_flags(path).size(), static_cast<std::size_t>(kFrames));

  const std::vector<uint8_t> decoded = test::decode_all(path, c.yuy2 ? "yuyv422" : "bgr24", &error);
  ASSERT_EQ(decoded.size(), expected.size()) << error;
  switch (c.expect) {
    case Expect::exact: EXPECT_EQ(test::max_difference(decoded, expected), 0); break;
    // One step of rounding is allowed, for v210 stores 10-bit samples and the 8-bit input is
    // converted both ways.
    case Expect::near: EXPECT_LE(test::max_difference(decoded, expected), 1); break;
    case Expect::psnr30:
      // Measured frame by frame, so that one bad picture cannot hide in the average of ten.
      for (int t = 0; t < kFrames; ++t) {
        const std::size_t size = expected.size() / kFrames;
        const std::span<const uint8_t> got(decoded.data() + t * size, size), want(expected.data() + t * size, size);
        EXPECT_GT(test::psnr(got, want), 30.0) << "frame " << t;
      }
      break;
  }
}

// ULY0 is held to the lossy limit although its coding is lossless, because it stores 4:2:0 and
// YUY2 input loses chroma lines on the way.
INSTANTIATE_TEST_SUITE_P(
    AllCodecs, EncoderRoundTrip,
    testing::Values(RoundTripCase{"H264", false, Expect::psnr30}, RoundTripCase{"H264", true, Expect::psnr30},
                    RoundTripCase{"FFV1", false, Expect::exact}, RoundTripCase{"FFV1", true, Expect::exact},
                    RoundTripCase{"HFYU", false, Expect::exact}, RoundTripCase{"HFYU", true, Expect::exact},
                    RoundTripCase{"FFVH", false, Expect::exact}, RoundTripCase{"FFVH", true, Expect::exact},
                    RoundTripCase{"ULRG", false, Expect::exact}, RoundTripCase{"ULY2", true, Expect::exact},
                    RoundTripCase{"ULY0", true, Expect::psnr30}, RoundTripCase{"M8RG", false, Expect::exact},
                    RoundTripCase{"M8Y2", true, Expect::exact}, RoundTripCase{"MJPG", false, Expect::psnr30},
                    RoundTripCase{"MJPG", true, Expect::psnr30}, RoundTripCase{"FMP4", false, Expect::psnr30},
                    RoundTripCase{"XVID", true, Expect::psnr30}, RoundTripCase{"MPNG", false, Expect::exact},
                    RoundTripCase{"v210", true, Expect::near}),
    case_name);

}  // namespace
}  // namespace zenfir
