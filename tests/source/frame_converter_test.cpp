// FrameConverter against an independent conversion of the whole picture: the scaler
// run top-down into a roomy buffer, flipped here for the bottom-up formats. Every row is
// compared in full (first and last pixel included), the row padding must be zero, and
// guard bytes on both sides of the destination must stay untouched. The sizes are the
// awkward ones: odd widths whose rows do not fill the scaler's SIMD blocks, one-pixel
// columns, and pictures tall enough to be converted in several bands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "input/av_frame_convert.h"
#include "input/band_runner.h"
#include "support/noise_frame.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

constexpr std::size_t kGuard = 256;
constexpr uint8_t kGuardByte = 0xA5;

struct SourceFormat {
  AVPixelFormat format;
  AVPixelFormat plain;  // what the scaler is given
  bool full_range;
};

const SourceFormat kSources[] = {
    {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, false}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV422P, true},
    {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV444P, false}, {AV_PIX_FMT_RGB24, AV_PIX_FMT_RGB24, false},
    {AV_PIX_FMT_BGR0, AV_PIX_FMT_BGR0, false},       {AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP, false},
};

struct Output {
  OutputPixelFormat format;
  AVPixelFormat av;
  const char* name;
};

const Output kOutputs[] = {
    {OutputPixelFormat::rgb24, AV_PIX_FMT_BGR24, "rgb24"},
    {OutputPixelFormat::rgb32, AV_PIX_FMT_BGR0, "rgb32"},
    {OutputPixelFormat::rgb555, AV_PIX_FMT_RGB555LE, "rgb555"},
    {OutputPixelFormat::yuy2, AV_PIX_FMT_YUYV422, "yuy2"},
};

struct Size {
  int width;
  int height;
};

using test::noise_frame;

// 8-bit limited-range 4:2:0 unpacked to YUY2 at its own size takes the scaler's direct route
// (each chroma row serves two picture rows), not its bicubic chroma filter.
bool direct_yuy2(const SourceFormat& source, const Output& out, const AVFrame& frame, int width, int height) {
  return out.format == OutputPixelFormat::yuy2 && source.plain == AV_PIX_FMT_YUV420P && !source.full_range &&
         frame.width == width && frame.height == height;
}

// YUY2 rows end with whole pairs: odd widths too, and the 4:2:0 direct route.
bool whole_pairs(const SourceFormat& source, const Output& out, const AVFrame& frame, int width, int height) {
  return out.format == OutputPixelFormat::yuy2 && (width % 2 == 1 || direct_yuy2(source, out, frame, width, height));
}

// The scaler for a reference conversion. For a YUV output both ranges are given before it is
// set up, as its unscaled YUV routes are chosen then and only repack samples.
SwsContext* reference_scaler(const AVFrame& frame, const SourceFormat& source, int width, int height,
                             AVPixelFormat output, int flags, int matrix, bool yuv_output) {
  SwsContext* context = sws_alloc_context();
  if (!context) return nullptr;
  av_opt_set_int(context, "srcw", frame.width, 0);
  av_opt_set_int(context, "srch", frame.height, 0);
  av_opt_set_int(context, "src_format", source.plain, 0);
  av_opt_set_int(context, "dstw", width, 0);
  av_opt_set_int(context, "dsth", height, 0);
  av_opt_set_int(context, "dst_format", output, 0);
  av_opt_set_int(context, "sws_flags", flags, 0);
  if (yuv_output) {
    av_opt_set_int(context, "src_range", source.full_range ? 1 : 0, 0);
    av_opt_set_int(context, "dst_range", 0, 0);
  }
  if (sws_init_context(context, nullptr, nullptr) < 0) {
    sws_freeContext(context);
    return nullptr;
  }
  const int* coefficients = sws_getCoefficients(matrix);
  sws_setColorspaceDetails(context, coefficients, source.full_range ? 1 : 0, coefficients, yuv_output ? 0 : 1, 0,
                           1 << 16, 1 << 16);
  return context;
}

// YUY2 of odd width from the scaler's planar 4:2:2 output, which (unlike its packed YUY2,
// which stops after the last pixel's luma and Cb) keeps the last pixel's chroma: pairs of
// Y0 U Y1 V, the last with its one luma twice.
std::vector<uint8_t> odd_yuy2_rows(const AVFrame& frame, const SourceFormat& source, int width, int height, int matrix) {
  SwsContext* context =
      reference_scaler(frame, source, width, height, AV_PIX_FMT_YUV422P, SWS_BICUBIC, matrix, true);
  if (!context) return {};
  const int luma = (width + 64) / 32 * 32, chroma = ((width + 1) / 2 + 64) / 32 * 32;
  std::vector<uint8_t> y(static_cast<std::size_t>(luma) * height), u(static_cast<std::size_t>(chroma) * height),
      v(u.size());
  uint8_t* planes[4] = {y.data(), u.data(), v.data()};
  const int strides[4] = {luma, chroma, chroma};
  const int made = sws_scale(context, frame.data, frame.linesize, 0, frame.height, planes, strides);
  sws_freeContext(context);
  if (made != height) return {};
  const std::size_t used = 4 * static_cast<std::size_t>((width + 1) / 2);
  std::vector<uint8_t> rows(used * static_cast<std::size_t>(height));
  for (int r = 0; r < height; ++r) {
    const std::size_t line = static_cast<std::size_t>(r);
    for (int x = 0; x < width; x += 2) {
      uint8_t* pair = rows.data() + line * used + 2 * static_cast<std::size_t>(x);
      pair[0] = y[line * luma + x];
      pair[1] = u[line * chroma + x / 2];
      pair[2] = y[line * luma + std::min(x + 1, width - 1)];
      pair[3] = v[line * chroma + x / 2];
    }
  }
  return rows;
}

std::size_t used_bytes(const Output& out, int width, bool whole_pairs = false) {
  if (whole_pairs) return 4 * ((static_cast<std::size_t>(width) + 1) / 2);
  return (static_cast<std::size_t>(width) * output_bit_count(out.format) + 7) / 8;
}

// The whole picture converted at once, top-down, with room to spare after every row;
// returns the rows without padding.
std::vector<uint8_t> reference_rows(const AVFrame& frame, const SourceFormat& source, const Output& out, int width,
                                    int height, int matrix) {
  const bool direct = direct_yuy2(source, out, frame, width, height);
  if (out.format == OutputPixelFormat::yuy2 && width % 2 == 1 && !direct)
    return odd_yuy2_rows(frame, source, width, height, matrix);
  SwsContext* context = reference_scaler(frame, source, width, height, out.av, direct ? SWS_POINT : SWS_BICUBIC,
                                         matrix, out.format == OutputPixelFormat::yuy2);
  if (!context) return {};
  const std::size_t used = used_bytes(out, width, whole_pairs(source, out, frame, width, height));
  const std::size_t roomy = (used + 1024) / 64 * 64;
  std::vector<uint8_t> image(roomy * static_cast<std::size_t>(height) + 4096);
  uint8_t* planes[4] = {image.data()};
  const int strides[4] = {static_cast<int>(roomy)};
  const int made = sws_scale(context, frame.data, frame.linesize, 0, frame.height, planes, strides);
  sws_freeContext(context);
  if (made != height) return {};
  std::vector<uint8_t> rows(used * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    uint8_t* row = rows.data() + static_cast<std::size_t>(y) * used;
    std::memcpy(row, image.data() + static_cast<std::size_t>(y) * roomy, used);
    if (direct && width % 2 == 1) {  // the scaler stops after the last luma and its Cb
      row[used - 2] = row[used - 4];
      row[used - 1] = frame.data[2][(y / 2) * frame.linesize[2] + width / 2];
    }
  }
  return rows;
}

// A destination with guard bytes on both sides; the image area starts as guard bytes
// too, so padding left unwritten shows.
struct GuardedImage {
  explicit GuardedImage(std::size_t size) : bytes(kGuard + size + kGuard, kGuardByte), size(size) {}
  std::span<std::byte> image() { return {reinterpret_cast<std::byte*>(bytes.data() + kGuard), size}; }
  const uint8_t* data() const { return bytes.data() + kGuard; }
  bool guards_intact() const {
    auto intact = [](auto first, auto last) { return std::all_of(first, last, [](uint8_t b) { return b == kGuardByte; }); };
    return intact(bytes.begin(), bytes.begin() + kGuard) && intact(bytes.end() - kGuard, bytes.end());
  }
  std::vector<uint8_t> bytes;
  std::size_t size;
};

// Compares the bitmap with the reference rows; returns a description of the first
// differences, empty when equal.
std::string compare(const GuardedImage& bitmap, const std::vector<uint8_t>& reference, const Output& out, int width,
                    int height, bool whole_pairs) {
  const std::size_t used = used_bytes(out, width, whole_pairs);
  const std::size_t stride = *bitmap_stride(width, output_bit_count(out.format));
  const bool bottom_up = out.format != OutputPixelFormat::yuy2;
  std::string faults;
  int reported = 0;
  for (int y = 0; y < height && reported < 3; ++y) {
    const uint8_t* row = bitmap.data() + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * stride;
    const uint8_t* expected = reference.data() + static_cast<std::size_t>(y) * used;
    const auto mismatch = std::mismatch(row, row + used, expected);
    if (mismatch.first != row + used) {
      faults += " row " + std::to_string(y) + " byte " + std::to_string(mismatch.first - row) + ";";
      ++reported;
    }
    if (!std::all_of(row + used, row + stride, [](uint8_t b) { return b == 0; })) {
      faults += " row " + std::to_string(y) + " padding not zero;";
      ++reported;
    }
  }
  if (!bitmap.guards_intact()) faults += " written outside the destination;";
  return faults;
}

std::string describe(const SourceFormat& source, const Output& out, Size from, Size to) {
  return std::string(av_get_pix_fmt_name(source.format)) + " " + std::to_string(from.width) + "x" +
         std::to_string(from.height) + " -> " + out.name + " " + std::to_string(to.width) + "x" +
         std::to_string(to.height);
}

void expect_matches_reference(FrameConverter& converter, const AVFrame& frame, const SourceFormat& source,
                              const Output& out, Size to, int matrix = SWS_CS_ITU601, ColorHints hints = {}) {
  const std::string what = describe(source, out, {frame.width, frame.height}, to);
  const auto reference = reference_rows(frame, source, out, to.width, to.height, matrix);
  ASSERT_FALSE(reference.empty()) << what << ": no reference";
  const std::size_t size = *bitmap_image_size(to.width, to.height, output_bit_count(out.format));
  GuardedImage bitmap(size);
  EXPECT_EQ(converter.convert(frame, out.format, to.width, to.height, bitmap.image(), hints), size) << what;
  const std::string faults =
      compare(bitmap, reference, out, to.width, to.height, whole_pairs(source, out, frame, to.width, to.height));
  EXPECT_TRUE(faults.empty()) << what << ":" << faults;
}

// The scaler warns about formats it converts without full chroma interpolation; that is
// expected here and would bury the failures.
class FrameConversion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    saved_level_ = av_log_get_level();
    av_log_set_level(AV_LOG_ERROR);
  }
  static void TearDownTestSuite() { av_log_set_level(saved_level_); }
  static inline int saved_level_ = AV_LOG_INFO;
};

// Odd widths leave a partial SIMD block at the end of every row; the tall sizes take
// several bands.
const Size kSizes[] = {{318, 238}, {317, 237}, {35, 20}, {1, 7}, {35, 2500}, {1, 2100}, {318, 1100}};

TEST_F(FrameConversion, EveryRowEqualsAWholePictureConversionAtItsOwnSize) {
  uint32_t seed = 1;
  for (const SourceFormat& source : kSources) {
    FrameConverter converter;  // one per source: the cached scaler is rebuilt on every size and output change
    for (const Size size : kSizes) {
      const AvFramePtr frame = noise_frame(source.format, size.width, size.height, seed++);
      ASSERT_TRUE(frame);
      for (const Output& out : kOutputs) expect_matches_reference(converter, *frame, source, out, size);
    }
  }
}

// A frame someone waits for is converted in parts on several threads, each part with a
// scaler of its own: every row must still be the whole picture's, the parts' edges and the
// rows whose stores would reach the next part included.
TEST_F(FrameConversion, PartsOnSeveralThreadsEqualAWholePictureConversion) {
  const Size sizes[] = {{1280, 720}, {318, 238}, {317, 237}, {35, 2500}, {1, 2100}, {318, 1100}, {64, 130}};
  for (const int threads : {2, 3, 7}) {
    BandRunner runner(threads);
    uint32_t seed = 500;
    for (const SourceFormat& source : kSources) {
      FrameConverter converter;
      converter.set_band_runner(&runner);
      for (const Size size : sizes) {
        const AvFramePtr frame = noise_frame(source.format, size.width, size.height, seed++);
        ASSERT_TRUE(frame);
        SCOPED_TRACE(threads);
        for (const Output& out : kOutputs) expect_matches_reference(converter, *frame, source, out, size);
      }
      // A scaled picture is converted whole, with the same converter.
      const AvFramePtr frame = noise_frame(source.format, 320, 240, seed++);
      for (const Output& out : kOutputs) expect_matches_reference(converter, *frame, source, out, {317, 237});
    }
  }
}

TEST_F(FrameConversion, ScaledPicturesEqualAWholePictureConversion) {
  const struct {
    Size from;
    Size to;
  } kScalings[] = {{{320, 240}, {317, 237}}, {{35, 20}, {318, 238}}, {{640, 480}, {35, 2500}}, {{8, 8}, {1, 2100}}};
  uint32_t seed = 100;
  for (const SourceFormat& source : kSources) {
    FrameConverter converter;
    for (const auto& scaling : kScalings) {
      const AvFramePtr frame = noise_frame(source.format, scaling.from.width, scaling.from.height, seed++);
      ASSERT_TRUE(frame);
      for (const Output& out : kOutputs) expect_matches_reference(converter, *frame, source, out, scaling.to);
    }
  }
}

// The stream's own colour description wins over the container's; without either, BT.601
// limited range.
TEST_F(FrameConversion, FollowsTheStatedMatrixAndRange) {
  const SourceFormat limited = kSources[0];
  const SourceFormat full{AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, true};
  const struct {
    int frame_space;
    int frame_range;
    ColorHints hints;
    int matrix;
    const SourceFormat& source;
  } kCases[] = {
      {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {}, SWS_CS_ITU601, limited},
      {AVCOL_SPC_BT709, AVCOL_RANGE_UNSPECIFIED, {}, SWS_CS_ITU709, limited},
      {AVCOL_SPC_UNSPECIFIED, AVCOL_RANGE_UNSPECIFIED, {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG}, SWS_CS_ITU709, full},
      {AVCOL_SPC_BT470BG, AVCOL_RANGE_MPEG, {AVCOL_SPC_BT709, AVCOL_RANGE_JPEG}, SWS_CS_ITU601, limited},
      {AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_JPEG, {}, SWS_CS_BT2020, full},
  };
  FrameConverter converter;
  for (const auto& c : kCases) {
    AvFramePtr frame = noise_frame(AV_PIX_FMT_YUV420P, 317, 238, 7);
    ASSERT_TRUE(frame);
    frame->colorspace = static_cast<AVColorSpace>(c.frame_space);
    frame->color_range = static_cast<AVColorRange>(c.frame_range);
    for (const Output& out : {kOutputs[0], kOutputs[3]})
      expect_matches_reference(converter, *frame, c.source, out, {317, 238}, c.matrix, c.hints);
  }
}

// The case the fault was seen with: a real MJPEG picture (4:2:2, full range) 318 wide.
TEST_F(FrameConversion, DecodedMjpegPictureEqualsAWholePictureConversion) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  ASSERT_TRUE(zenfir::test::codec_present(encoder && decoder, "the MJPEG encoder and decoder"));
  AVCodecContext* encoding = avcodec_alloc_context3(encoder);
  encoding->width = 318;
  encoding->height = 238;
  encoding->pix_fmt = AV_PIX_FMT_YUVJ422P;
  encoding->time_base = {1, 25};
  encoding->flags |= AV_CODEC_FLAG_QSCALE;
  encoding->global_quality = FF_QP2LAMBDA * 3;
  ASSERT_GE(avcodec_open2(encoding, encoder, nullptr), 0);
  AVCodecContext* decoding = avcodec_alloc_context3(decoder);
  ASSERT_GE(avcodec_open2(decoding, decoder, nullptr), 0);

  AvFramePtr picture = noise_frame(AV_PIX_FMT_YUVJ422P, 318, 238, 3);
  ASSERT_TRUE(picture);
  AVPacket* packet = av_packet_alloc();
  AvFramePtr decoded(av_frame_alloc());
  ASSERT_GE(avcodec_send_frame(encoding, picture.get()), 0);
  ASSERT_GE(avcodec_receive_packet(encoding, packet), 0);
  ASSERT_GE(avcodec_send_packet(decoding, packet), 0);
  ASSERT_GE(avcodec_receive_frame(decoding, decoded.get()), 0);
  av_packet_free(&packet);
  avcodec_free_context(&encoding);
  avcodec_free_context(&decoding);

  ASSERT_EQ(decoded->width, 318);
  const auto format = static_cast<AVPixelFormat>(decoded->format);
  const bool jpeg = format == AV_PIX_FMT_YUVJ422P;
  const SourceFormat source{format, jpeg ? AV_PIX_FMT_YUV422P : format,
                            jpeg || decoded->color_range == AVCOL_RANGE_JPEG};
  FrameConverter converter;
  for (const Output& out : kOutputs) expect_matches_reference(converter, *decoded, source, out, {318, 238});
}

// Full-range 4:2:2 (as MJPEG decodes) into limited-range YUY2, checked against the levels
// themselves rather than the scaler: black 0 and white 255 become 16 and 235, neutral colour
// stays 128. (Told of the full range only after it was set up, the scaler repacked the
// samples unchanged.)
TEST_F(FrameConversion, FullRangePicturesBecomeLimitedRangeYuy2) {
  for (const int width : {64, 63}) {
    AvFramePtr frame = noise_frame(AV_PIX_FMT_YUVJ422P, width, 4, 1);
    ASSERT_TRUE(frame);
    ASSERT_GE(av_frame_make_writable(frame.get()), 0);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < width; ++x) frame->data[0][y * frame->linesize[0] + x] = y % 2 == 0 ? 0 : 255;
      for (int x = 0; x < (width + 1) / 2; ++x) {
        frame->data[1][y * frame->linesize[1] + x] = 128;
        frame->data[2][y * frame->linesize[2] + x] = 128;
      }
    }
    FrameConverter converter;
    const std::size_t size = *bitmap_image_size(width, 4, 16);
    std::vector<std::byte> image(size);
    ASSERT_EQ(converter.convert(*frame, OutputPixelFormat::yuy2, width, 4, image), size);
    const std::size_t stride = *bitmap_stride(width, 16);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < width; ++x) {
        const auto* pair = reinterpret_cast<const uint8_t*>(image.data()) + y * stride + 4 * (x / 2);
        EXPECT_NEAR(pair[2 * (x % 2)], y % 2 == 0 ? 16 : 235, 1) << "width " << width << " row " << y << " pixel " << x;
        EXPECT_NEAR(pair[1], 128, 1);
        EXPECT_NEAR(pair[3], 128, 1);
      }
    }
  }
}

TEST_F(FrameConversion, RefusesWithoutWritingAnything) {
  const AvFramePtr frame = noise_frame(AV_PIX_FMT_YUV420P, 318, 238, 9);
  ASSERT_TRUE(frame);
  AvFramePtr hardware(av_frame_alloc());
  hardware->format = AV_PIX_FMT_VAAPI;
  hardware->width = 318;
  hardware->height = 238;
  hardware->data[0] = frame->data[0];
  const std::size_t size = *bitmap_image_size(318, 238, 24);
  const struct {
    const char* what;
    const AVFrame& frame;
    std::size_t capacity;
    int width;
    int height;
  } kCases[] = {
      {"one byte short", *frame, size - 1, 318, 238},
      {"zero width", *frame, size, 0, 238},
      {"negative height", *frame, size, 318, -238},
      {"a format the scaler cannot read", *hardware, size, 318, 238},
  };
  FrameConverter converter;
  for (const auto& c : kCases) {
    GuardedImage bitmap(c.capacity);
    EXPECT_EQ(converter.convert(c.frame, OutputPixelFormat::rgb24, c.width, c.height, bitmap.image()), 0u) << c.what;
    EXPECT_TRUE(std::all_of(bitmap.bytes.begin(), bitmap.bytes.end(), [](uint8_t b) { return b == kGuardByte; }))
        << c.what;
  }
  // A refusal leaves the converter usable.
  expect_matches_reference(converter, *frame, kSources[0], kOutputs[0], {318, 238});
}

}  // namespace
}  // namespace zenfir
