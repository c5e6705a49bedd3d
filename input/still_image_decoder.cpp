/*
 * Turns the bytes of a JPEG or PNG file into one decoded libavcodec frame, or into an error text
 * with no frame. The first bytes pick the format, then the size is read straight from the file's
 * header and held against the caller's limits, and only after that is a decoder opened. The whole
 * file goes in as a single packet, and the resulting frame is checked for damage and measured
 * again. No state is kept between calls, and each early return frees what was allocated up to that
 * point.
 */
#include "input/still_image_decoder.h"

#include <cstdint>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace zenfir {

namespace {

// libavcodec's free functions take the address of a pointer and null it. Here that is the
// deleter's own copy, which is enough because unique_ptr drops its pointer anyway.
struct ContextFree {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};

StillPicture failed(std::string why) {
  StillPicture p;
  p.error = std::move(why);
  return p;
}

// Reads a big-endian number of up to four bytes, the byte order of both formats: 01 02 gives 258.
// There is no range check, so the caller must have made sure that at + bytes lies within the span.
std::uint32_t be(std::span<const std::byte> b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

struct Announced {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size the file's header announces, read before anything is decoded: the PNG IHDR, or
// the first JPEG start-of-frame segment. nullopt when the header cannot be found.
std::optional<Announced> announced_size(std::span<const std::byte> bytes, StillFormat format) {
  if (format == StillFormat::png) {
    if (bytes.size() < 24 || be(bytes, 12, 4) != 0x49484452) return std::nullopt;  // "IHDR"
    return Announced{be(bytes, 16, 4), be(bytes, 20, 4)};
  }
  // Starts behind the two-byte start-of-image marker that still_format_of has already matched.
  std::size_t at = 2;
  while (at + 4 <= bytes.size()) {
    if (bytes[at] != std::byte{0xFF}) return std::nullopt;
    const std::uint32_t marker = static_cast<std::uint8_t>(bytes[at + 1]);
    if (marker == 0xFF) {
      ++at;  // fill byte
      continue;
    }
    const std::uint32_t length = be(bytes, at + 2, 2);
    // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // coding conditions), whose payload holds no picture size.
    const bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (start_of_frame) {
      // Behind marker and length come one byte of sample precision, then height, then width, so
      // nine bytes must be present.
      if (at + 9 > bytes.size()) return std::nullopt;
      return Announced{be(bytes, at + 7, 2), be(bytes, at + 5, 2)};
    }
    if (marker == 0xDA || length < 2) return std::nullopt;  // scan data before any frame header
    // The length counts its own two bytes but not the marker: a segment at 2 with length 16 puts
    // the next marker at 20.
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StillFormat> still_format_of(std::span<const std::byte> head) {
  static constexpr unsigned char png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (head.size() >= 8 && std::memcmp(head.data(), png, 8) == 0) return StillFormat::png;
  if (head.size() >= 3 && head[0] == std::byte{0xFF} && head[1] == std::byte{0xD8} && head[2] == std::byte{0xFF})
    return StillFormat::jpeg;
  return std::nullopt;
}

StillPicture decode_still_image(std::span<const std::byte> bytes, int max_width, int max_height) {
  const auto format = still_format_of(bytes);
  if (!format) return failed("neither a JPEG nor a PNG picture");
  const auto announced = announced_size(bytes, *format);
  if (!announced) return failed("the picture's header cannot be read");
  // Compared as unsigned numbers, so that an announced side of 2^31 or more stays huge instead of
  // turning negative and passing.
  if (announced->width == 0 || announced->height == 0 ||
      announced->width > static_cast<std::uint32_t>(max_width) || announced->height > static_cast<std::uint32_t>(max_height))
    return failed("the picture is larger than the largest frame");
  const AVCodec* codec = avcodec_find_decoder(*format == StillFormat::png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
  if (codec == nullptr) return failed("no decoder for the picture");
  std::unique_ptr<AVCodecContext, ContextFree> context(avcodec_alloc_context3(codec));
  if (!context) return failed("out of memory");
  // The decoder checks the announced size against this before allocating anything. It
  // checks its buffer's size, rounded up for alignment, hence the slack; the exact limit
  // is checked once the picture is decoded.
  context->max_pixels = (static_cast<int64_t>(max_width) + 128) * (static_cast<int64_t>(max_height) + 128);
  context->thread_count = 1;
  // With AV_EF_EXPLODE, errors found by these checks make decoding fail instead of being passed
  // over.
  context->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER | AV_EF_EXPLODE;
  if (avcodec_open2(context.get(), codec, nullptr) < 0) return failed("the decoder does not open");

  std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
  if (!packet || bytes.size() > static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
    return failed("picture too large");
  if (av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0) return failed("out of memory");
  // av_new_packet has allocated zeroed padding behind the data. The decoder may read past the end
  // of its input, which the caller's span does not allow for.
  std::memcpy(packet->data, bytes.data(), bytes.size());
  packet->flags |= AV_PKT_FLAG_KEY;

  AvFramePtr frame(av_frame_alloc());
  if (!frame) return failed("out of memory");
  if (avcodec_send_packet(context.get(), packet.get()) < 0) return failed("the picture cannot be decoded");
  // A null packet marks the end of input, so a decoder that holds a picture back hands it out now.
  avcodec_send_packet(context.get(), nullptr);
  if (avcodec_receive_frame(context.get(), frame.get()) < 0) return failed("the picture cannot be decoded");
  if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
    return failed("the picture is damaged");
  // The exact limit for each side: max_pixels bounds only the area, so a very wide, low picture
  // could pass it.
  if (frame->width <= 0 || frame->height <= 0 || frame->width > max_width || frame->height > max_height)
    return failed("the picture is larger than the largest frame");
  StillPicture picture;
  picture.width = frame->width;
  picture.height = frame->height;
  picture.frame = std::move(frame);
  return picture;
}

}  // namespace zenfir
