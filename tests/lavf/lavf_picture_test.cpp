// The catch-all reader's picture converter against the scaler converting the whole picture
// at once: 4:2:0 pictures (our own conversion, cut into bands over several threads) and other
// formats (the scaler, in bands), at odd sizes, with and without streaming stores.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "input/av_frame_convert.h"
#include "input/lavf_picture.h"
#include "support/noise_frame.h"

namespace zenfir {
namespace {

using test::noise_frame;

// The whole picture through the scaler, bottom-up 24-bit rows with zeroed padding.
std::vector<uint8_t> scaler_bitmap(const AVFrame& frame, AVPixelFormat plain, bool full_range) {
  const int w = frame.width, h = frame.height;
  // The scaler is given the plain format, with the range passed separately below, so a YUVJ420P
  // frame goes in as YUV420P plus full_range. Source and target sizes are equal, so only the
  // colours are converted.
  SwsContext* context = sws_getContext(w, h, plain, w, h, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!context) return {};
  const int* table = sws_getCoefficients(SWS_CS_ITU601);
  // Brightness 0 and contrast and saturation of 1 << 16, which is 1.0 in 16.16 fixed point, leave
  // the picture unadjusted.
  sws_setColorspaceDetails(context, table, full_range ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
  // Each row gets at least 961 spare bytes, at a multiple of 64, so scaler writes beyond the
  // pixels stay inside the buffer: width 318 needs 954 bytes and gets 1920.
  const std::size_t roomy = (static_cast<std::size_t>(w) * 3 + 1024) / 64 * 64;
  std::vector<uint8_t> rows(roomy * static_cast<std::size_t>(h) + 4096);
  uint8_t* planes[4] = {rows.data()};
  const int strides[4] = {static_cast<int>(roomy)};
  const int made = sws_scale(context, frame.data, frame.linesize, 0, h, planes, strides);
  sws_freeContext(context);
  if (made != h) return {};
  const std::size_t stride = *bitmap_stride(w, 24);
  std::vector<uint8_t> bitmap(stride * static_cast<std::size_t>(h), 0);
  // Row 0 of the picture lands in the last bitmap row, and only width * 3 bytes are copied, so the
  // padding keeps its zeros.
  for (int y = 0; y < h; ++y)
    std::memcpy(bitmap.data() + static_cast<std::size_t>(h - 1 - y) * stride, rows.data() + y * roomy,
                static_cast<std::size_t>(w) * 3);
  return bitmap;
}

TEST(LavfPicture, BandsOverThreadsEqualAWholePictureConversion) {
  const struct {
    AVPixelFormat format, plain;
    bool full_range;
  } kFormats[] = {{AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P, false},
                  {AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV420P, true},
                  {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV422P, false}};
  const struct {
    int width, height;
  } kSizes[] = {{318, 238}, {317, 1100}, {35, 20}, {1, 2100}, {63, 47}};
  // The seed runs on through both passes, so each of the 30 cases has its own noise, the same in
  // every run.
  uint32_t seed = 1;
  for (const bool streaming : {false, true}) {
    // One converter serves all formats and sizes of a pass, so anything it keeps from one picture
    // must not affect the next.
    PictureConverter converter(4, streaming);
    for (const auto& f : kFormats)
      for (const auto& size : kSizes) {
        const AvFramePtr frame = noise_frame(f.format, size.width, size.height, seed++);
        ASSERT_TRUE(frame);
        const auto expected = scaler_bitmap(*frame, f.plain, f.full_range);
        ASSERT_FALSE(expected.empty());
        // The fill exposes padding left unwritten, since the expected padding is zero, and the 64
        // extra bytes reveal writes beyond the end.
        std::vector<std::byte> bitmap(expected.size() + 64, std::byte{0xA5});
        const std::string what = std::string(av_get_pix_fmt_name(f.format)) + " " + std::to_string(size.width) + "x" +
                                 std::to_string(size.height) + (streaming ? " streaming" : "");
        ASSERT_EQ(converter.convert(*frame, size.width, size.height, bitmap), expected.size()) << what;
        EXPECT_EQ(std::memcmp(bitmap.data(), expected.data(), expected.size()), 0) << what;
        for (std::size_t i = expected.size(); i < bitmap.size(); ++i)
          ASSERT_EQ(bitmap[i], std::byte{0xA5}) << what << ": written past the bitmap";
      }
  }
}

}  // namespace
}  // namespace zenfir
