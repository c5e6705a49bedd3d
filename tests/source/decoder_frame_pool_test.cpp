// Our picture allocator for decoders: every picture decodes to exactly the bytes that
// libavcodec's own allocator gives, for codecs with and without frame threads, small
// pictures and pictures large enough for huge pages, and pictures stay valid after their
// decoder is gone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include "input/decoder_frame_pool.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

// Encodes a twelve-picture clip with the ffmpeg tool for each codec case, decodes it once with
// libavcodec's buffers and once with the pool, and compares the two. decode_all copies the visible
// bytes of each picture as it comes out and holds references to the first three. It frees the
// decoder before returning, so the test's second look at those references happens without one. The
// unpooled run is the reference for both comparisons.
struct PoolCase {
  const char* name;
  const char* size;
  std::vector<std::string> codec_args;
};

const PoolCase kCases[] = {
    {"h264_720p", "1280x720", {"-c:v", "libx264", "-bf", "2", "-preset", "veryfast", "-pix_fmt", "yuv420p"}},
    {"mpeg4_small", "320x240", {"-c:v", "mpeg4", "-bf", "2", "-q:v", "4"}},
    {"mjpeg_422_odd", "643x361", {"-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-q:v", "3"}},
    {"ffv1_10bit_444", "1280x720", {"-c:v", "ffv1", "-pix_fmt", "yuv444p10le"}},
};

void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }

// The frames in kept are raw owning pointers: the caller of decode_all must release each with
// av_frame_free.
struct Decoded {
  std::vector<std::vector<uint8_t>> pictures;  // visible bytes of every plane, one entry per picture
  std::vector<AVFrame*> kept;                  // references kept past the decoder
};

// Row padding is left out because its size and content may differ between allocators. For 643x361
// yuvj422p each of the 361 rows gives 643 luma and twice 322 chroma bytes, 464607 in all.
std::vector<uint8_t> visible_bytes(const AVFrame& frame) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
  std::vector<uint8_t> out;
  for (int p = 0; p < 4 && frame.data[p]; ++p) {
    const int shift_h = (p == 1 || p == 2) ? d->log2_chroma_h : 0;
    const int rows = AV_CEIL_RSHIFT(frame.height, shift_h);
    // Counts bytes, not samples: a 1280-wide 10-bit plane gives 2560.
    const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(frame.format), frame.width, p);
    for (int y = 0; y < rows; ++y) {
      const uint8_t* row = frame.data[p] + static_cast<std::ptrdiff_t>(y) * frame.linesize[p];
      out.insert(out.end(), row, row + bytes);
    }
  }
  return out;
}

Decoded decode_all(const std::string& path, bool with_pool) {
  Decoded result;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return result;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
  context->thread_count = 0;
  context->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
  // Attached before avcodec_open2, which sets up the frame threads from this context.
  if (with_pool) {
    EXPECT_TRUE(use_decoder_frame_pool(*context));
  }
  EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // A packet may yield no picture or several, because B-frames and frame threads delay output.
  // Emptying the decoder after each send also keeps it from refusing the next packet with EAGAIN.
  auto take = [&] {
    while (avcodec_receive_frame(context, frame) == 0) {
      result.pictures.push_back(visible_bytes(*frame));
      // av_frame_clone adds a reference to the same buffers and copies no pixels, so these frames
      // depend on the buffers' own lifetime.
      if (result.kept.size() < 3) result.kept.push_back(av_frame_clone(frame));
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(context, packet);
      take();
    }
    av_packet_unref(packet);
  }
  // A null packet starts draining; without it, pictures still delayed in the decoder would be
  // lost.
  avcodec_send_packet(context, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  free_decoder_context(context);
  avformat_close_input(&format);
  return result;
}

class DecoderFramePool : public ::testing::TestWithParam<PoolCase> {};

TEST_P(DecoderFramePool, PicturesEqualLibavcodecsOwnAndOutliveTheDecoder) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg"}));
  const PoolCase& c = GetParam();
  test::TempDir dir;
  const std::string path = (dir.path() / "clip.mkv").string();
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                   std::string("testsrc2=size=") + c.size + ":rate=25", "-frames:v", "12"};
  args.insert(args.end(), c.codec_args.begin(), c.codec_args.end());
  args.push_back(path);
  ASSERT_EQ(test::run_tool(args).exit_code, 0);

  Decoded plain = decode_all(path, false);
  Decoded pooled = decode_all(path, true);
  // Keeps two equally empty results from passing as equal: a clip that cannot be opened gives no
  // pictures.
  ASSERT_EQ(plain.pictures.size(), 12u);
  ASSERT_EQ(pooled.pictures.size(), plain.pictures.size());
  for (std::size_t i = 0; i < plain.pictures.size(); ++i) EXPECT_EQ(pooled.pictures[i], plain.pictures[i]) << "picture " << i;
  // The decoder and its pool are gone; the references taken still read their pictures.
  ASSERT_EQ(pooled.kept.size(), 3u);
  for (std::size_t i = 0; i < pooled.kept.size(); ++i) {
    // One block holds the planes of one of our pictures; libavcodec's has one per plane.
    EXPECT_EQ(pooled.kept[i]->buf[1], nullptr);
    // The cases all decode to planar YUV, so several buffers here and one above show that the runs
    // used different allocators.
    EXPECT_NE(plain.kept[i]->buf[1], nullptr);
    EXPECT_EQ(visible_bytes(*pooled.kept[i]), plain.pictures[i]);
    av_frame_free(&pooled.kept[i]);
    av_frame_free(&plain.kept[i]);
  }
}

// GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, DecoderFramePool, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zenfir
