// Decoding ahead while frames are read in order: the frames must be exactly those of
// random access, whatever the order and whenever the reader is closed, and a reader fault
// on the decoding thread is reported on the reading thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "input/decode_ahead.h"
#include "input/source_reader.h"
#include "input/video_decoder.h"
#include "platform/guard.h"
#include "source/fake_reader.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::fake_media;
using test::FakeTable;

constexpr int kWidth = 96;
constexpr int kHeight = 64;
constexpr int32_t kFrames = 48;

constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct Stream {
  const char* name;
  const char* encoder;
  uint32_t fourcc;
  int b_frames;
  int gop;
};

// MJPEG decodes every frame on its own (several decoders side by side); MPEG-4 with
// B-frames goes through one decoder with reordering and keyframe walks.
const Stream kStreams[] = {
    {"mjpeg", "mjpeg", fourcc('M', 'J', 'P', 'G'), 0, 1},
    {"mpeg4_bframes", "mpeg4", fourcc('F', 'M', 'P', '4'), 2, 10},
};

struct Encoded {
  std::vector<std::vector<std::byte>> packets;  // in stored (decode) order
  std::vector<int32_t> keyframes;
};

// Moving pictures encoded by libavcodec, one packet per stored frame as an AVI holds them.
Encoded encode(const Stream& stream) {
  Encoded out;
  const AVCodec* codec = avcodec_find_encoder_by_name(stream.encoder);
  if (!codec) return out;
  AVCodecContext* context = avcodec_alloc_context3(codec);
  context->width = kWidth;
  context->height = kHeight;
  context->time_base = AVRational{1, 25};
  context->pix_fmt = std::string(stream.encoder) == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  context->max_b_frames = stream.b_frames;
  context->gop_size = stream.gop;
  context->thread_count = 1;
  if (avcodec_open2(context, codec, nullptr) < 0) {
    avcodec_free_context(&context);
    return out;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = context->pix_fmt;
  frame->width = kWidth;
  frame->height = kHeight;
  av_frame_get_buffer(frame, 0);
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(context, packet) >= 0) {
      if (packet->flags & AV_PKT_FLAG_KEY) out.keyframes.push_back(static_cast<int32_t>(out.packets.size()));
      const auto* data = reinterpret_cast<const std::byte*>(packet->data);
      out.packets.emplace_back(data, data + packet->size);
      av_packet_unref(packet);
    }
  };
  for (int32_t n = 0; n < kFrames; ++n) {
    av_frame_make_writable(frame);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) frame->data[0][y * frame->linesize[0] + x] = uint8_t(x * 2 + y + n * 5);
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < kHeight / 2; ++y)
        for (int x = 0; x < kWidth / 2; ++x) frame->data[p][y * frame->linesize[p] + x] = uint8_t(128 + p * (x - n));
    frame->pts = n;
    if (avcodec_send_frame(context, frame) >= 0) drain();
  }
  avcodec_send_frame(context, nullptr);
  drain();
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&context);
  return out;
}

class DecodeAheadFrames : public ::testing::TestWithParam<Stream> {
 protected:
  void SetUp() override {
    encoded_ = encode(GetParam());
    ASSERT_TRUE(zenfir::test::codec_present(encoded_.packets.size() == kFrames, std::string("the encoder ") + GetParam().encoder));
    serve();
    reference_ = read_in_order_of(backwards());
  }

  // The fake reader serves the encoded stream (FakeTable resets it).
  void serve() {
    auto& m = fake_media();
    m.frames = kFrames;
    m.width = kWidth;
    m.height = kHeight;
    m.compression = GetParam().fourcc;
    m.stored = encoded_.packets;
    m.keyframes = encoded_.keyframes;
  }

  static std::vector<int32_t> backwards() {
    std::vector<int32_t> order;
    for (int32_t k = kFrames - 1; k >= 0; --k) order.push_back(k);
    return order;
  }
  static std::vector<int32_t> forwards(int32_t first, int32_t last) {
    std::vector<int32_t> order;
    for (int32_t k = first; k <= last; ++k) order.push_back(k);
    return order;
  }

  // Frames by number, read in `order` by one reader.
  std::vector<std::vector<std::byte>> read_in_order_of(const std::vector<int32_t>& order) {
    std::vector<std::vector<std::byte>> frames(kFrames);
    OwnedSourceReader reader(&fake_.table());
    EXPECT_EQ(source_open(*reader, "clip.avi", 0), 1);
    EXPECT_TRUE(reader->image().state & kReaderDecoder);
    const std::size_t bytes = reader->frame_bytes();
    for (int32_t k : order) {
      const std::byte* data = source_get_frame(*reader, k);
      if (!data) {
        ADD_FAILURE() << "no frame " << k;
        continue;
      }
      std::vector<std::byte> copy(data, data + bytes);
      if (!frames[static_cast<std::size_t>(k)].empty()) {
        EXPECT_EQ(copy, frames[static_cast<std::size_t>(k)]) << "frame " << k << " read twice differs";
      }
      frames[static_cast<std::size_t>(k)] = std::move(copy);
    }
    return frames;
  }

  void expect_like_random_access(const std::vector<int32_t>& order, const char* what) {
    const auto frames = read_in_order_of(order);
    int mismatches = 0;
    for (int32_t k : order)
      if (frames[static_cast<std::size_t>(k)] != reference_[static_cast<std::size_t>(k)] && ++mismatches <= 3)
        ADD_FAILURE() << what << ": frame " << k << " differs from random access";
    EXPECT_EQ(mismatches, 0) << what;
  }

  FakeTable fake_;
  Encoded encoded_;
  std::vector<std::vector<std::byte>> reference_;
};

TEST_P(DecodeAheadFrames, EveryOrderGivesTheFramesOfRandomAccess) {
  struct Case {
    const char* name;
    std::vector<int32_t> order;
  };
  auto join = [](std::initializer_list<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  const Case cases[] = {
      {"in order", forwards(0, kFrames - 1)},
      // Backwards into frames already decoded ahead, and on in order from there.
      {"back jump during decode-ahead", join({forwards(0, 12), forwards(5, 20)})},
      // Forward within the frames decoded ahead, and far beyond them.
      {"forward skips", join({forwards(0, 6), {8, 9, 11}, forwards(12, 14), {40, 41, 42, 20, 21, 22, 23}})},
      {"same frame twice while ahead", join({forwards(10, 15), {15, 15, 16}})},
      {"in order from the middle", forwards(23, kFrames - 1)},
  };
  for (const Case& c : cases) {
    serve();
    expect_like_random_access(c.order, c.name);
  }
}

TEST_P(DecodeAheadFrames, ClosingWhileDecodingAheadLeavesNothingRunning) {
  OwnedSourceReader reader(&fake_.table());
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(source_open(*reader, "clip.avi", 0), 1);
    const std::size_t bytes = reader->frame_bytes();
    for (int32_t k = 0; k <= 3 + round; ++k) {
      const std::byte* data = source_get_frame(*reader, k);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(std::vector<std::byte>(data, data + bytes), reference_[static_cast<std::size_t>(k)]);
    }
    // The pipeline is busy with the frames after these; closing must stop it first.
    source_close(*reader);
    EXPECT_EQ(reader->image().state, 0u);
    EXPECT_EQ(source_get_frame(*reader, 4), nullptr);
  }
  // And a reader destroyed while decoding ahead.
  {
    OwnedSourceReader other(&fake_.table());
    ASSERT_EQ(source_open(*other, "clip.avi", 0), 1);
    for (int32_t k = 0; k < 3; ++k) ASSERT_NE(source_get_frame(*other, k), nullptr);
  }
}

TEST_P(DecodeAheadFrames, AReaderFaultOnTheDecodingThreadIsReportedOnTheReadingThread) {
  guard_set_main_thread();
  std::mutex mutex;
  std::vector<std::thread::id> reported_on;
  set_fault_report_hook([&](const std::string& text) {
    std::lock_guard lock(mutex);
    reported_on.push_back(std::this_thread::get_id());
    EXPECT_NE(text.find("func_read_video"), std::string::npos) << text;
    return true;  // continue
  });
  constexpr int32_t kFaulty = 30;
  fake_media().throw_on_frame = kFaulty;
  const auto frames = read_in_order_of(forwards(0, kFrames - 1));
  set_fault_report_hook({});
  fake_media().throw_on_frame = -1;

  ASSERT_FALSE(reported_on.empty());
  for (const auto& id : reported_on) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(deferred_fault_count(), 0u);
  const bool independent = GetParam().gop == 1;
  // Frames before it are exact (with B-frames, the few shown before the faulty stored
  // frame may depend on it).
  const int32_t exact_until = independent ? kFaulty : kFaulty - 3;
  for (int32_t k = 0; k < exact_until; ++k)
    EXPECT_EQ(frames[static_cast<std::size_t>(k)], reference_[static_cast<std::size_t>(k)]) << "frame " << k;
  if (independent) {
    // The frame that could not be read shows the picture before it, as a dropped frame;
    // the frames after it do not depend on it.
    EXPECT_EQ(frames[kFaulty], frames[kFaulty - 1]);
    for (int32_t k = kFaulty + 1; k < kFrames; ++k)
      EXPECT_EQ(frames[static_cast<std::size_t>(k)], reference_[static_cast<std::size_t>(k)]) << "frame " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, DecodeAheadFrames, ::testing::ValuesIn(kStreams),
                         [](const auto& info) { return std::string(info.param.name); });

// A reader that may only be called on the reading thread (a plug-in): the decoding
// thread gets its packets through the thread that waits for frames.
TEST(DecodeAheadRelay, PacketsOfAReaderTiedToOneThreadAreReadOnThatThread) {
  const Encoded encoded = encode(kStreams[1]);
  ASSERT_TRUE(zenfir::test::codec_present(encoded.packets.size() == kFrames, std::string("the encoder ") + kStreams[1].encoder));
  const std::thread::id reading_thread = std::this_thread::get_id();
  std::atomic<int> foreign_reads{0};
  auto read = [&](int32_t frame, std::span<std::byte> buffer) -> std::optional<std::size_t> {
    if (std::this_thread::get_id() != reading_thread) ++foreign_reads;
    if (frame < 0 || frame >= kFrames) return std::nullopt;
    const auto& packet = encoded.packets[static_cast<std::size_t>(frame)];
    if (packet.size() > buffer.size()) return std::nullopt;
    std::memcpy(buffer.data(), packet.data(), packet.size());
    return packet.size();
  };
  BITMAPINFOHEADER format{};
  format.biSize = sizeof format;
  format.biWidth = kWidth;
  format.biHeight = kHeight;
  format.biPlanes = 1;
  format.biBitCount = 24;
  format.biCompression = kStreams[1].fourcc;
  auto open = [&] {
    VideoDecoderConfig config;
    config.format = std::span(reinterpret_cast<const std::byte*>(&format), sizeof format);
    config.frame_count = kFrames;
    config.read_packet = read;
    return VideoDecoder::open(std::move(config), nullptr);
  };
  auto reference_decoder = open();
  auto decoder = open();
  ASSERT_TRUE(reference_decoder && decoder);
  const std::size_t bytes = reference_decoder->output_header().biSizeImage;

  std::vector<std::vector<std::byte>> reference(kFrames, std::vector<std::byte>(bytes));
  for (int32_t k = 0; k < kFrames; ++k)
    ASSERT_EQ(reference_decoder->decode(k, reference[static_cast<std::size_t>(k)]), DecodeStatus::decoded) << k;

  DecodeAheadConfig config;
  config.decoder = decoder.get();
  config.read = read;
  config.read_on_decoding_thread = false;
  config.buffer_bytes = bytes;
  config.frame_count = kFrames;
  config.depth = 3;
  config.converters = 2;
  DecodeAhead ahead(std::move(config));
  auto buffer = AlignedBuffer::allocate(bytes);
  ASSERT_TRUE(buffer);
  decoder->restart(0);
  ASSERT_TRUE(ahead.start(0));
  for (int32_t k = 0; k < kFrames; ++k) {
    const auto status = ahead.take(k, *buffer);
    ASSERT_TRUE(status) << k;
    EXPECT_EQ(*status, DecodeStatus::decoded) << k;
    EXPECT_EQ(std::memcmp(buffer->data(), reference[static_cast<std::size_t>(k)].data(), bytes), 0) << "frame " << k;
    if (k == 20) {
      // Frames outside the window are not served; the owner reads them itself.
      EXPECT_FALSE(ahead.take(k + 10, *buffer));
      EXPECT_FALSE(ahead.take(k - 1, *buffer));
    }
  }
  ahead.stop();
  EXPECT_FALSE(ahead.running());
  EXPECT_EQ(foreign_reads.load(), 0);
}

}  // namespace
}  // namespace zenfir
