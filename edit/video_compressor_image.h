#pragma once

// The video compression settings record, 24,704 bytes, little-endian. It is stored in
// the output configuration file, in profiles and project files, and it is the encoder
// half of every source reader and output writer image, so every offset is a file format.
// The words that describe a running encoder (handle, counters, budgets, buffers) are
// 32-bit slots: we write them as 0 and never trust what a stored record holds in them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "sdk/zenfir_bitmap.h"

namespace zenfir {

inline constexpr std::size_t kVideoCompressorImageSize = 24704;
inline constexpr std::size_t kCompressorFormatCapacity = 8192;
inline constexpr std::size_t kCompressorStateCapacity = 16384;

// `flags` bits.
inline constexpr uint32_t kCompressorNoRecompression = 0x8;   // output option: video copied as is
inline constexpr uint32_t kCompressorExtendedDecode = 0x10000;  // decoder use: extended calls

struct VideoCompressorImage {
  uint32_t flags;                    // 0
  uint32_t handle;                   // 4: slot, codec handle while compressing
  uint32_t fourcc;                   // 8: codec code, 0 = uncompressed
  int32_t quality;                   // 12: 0..10000
  int32_t keyframe;                  // 16: key frame interval, 0 = only the first frame
  int32_t datarate;                  // 20: KB per second, 0 = none
  uint32_t frame_number;             // 24: next frame (run-time)
  BITMAPINFOHEADER input;            // 28: input format (run-time)
  int32_t keyframe_countdown;        // 68: run-time
  int32_t budget_per_frame;          // 72: run-time
  int32_t budget;                    // 76: run-time
  uint32_t output_buffer;            // 80: slot
  uint32_t previous_buffer;          // 84: slot
  uint8_t output_format[kCompressorFormatCapacity];  // 88: BITMAPINFO as the codec gives it
  uint32_t output_format_size;       // 8280
  uint8_t state[kCompressorStateCapacity];  // 8284: the codec's saved configuration
  int32_t state_size;                // 24668: 0 = none
  uint8_t unused[32];                // 24672
};

using VIDEO_COMPRESSOR = VideoCompressorImage;

static_assert(sizeof(VideoCompressorImage) == kVideoCompressorImageSize);
static_assert(offsetof(VideoCompressorImage, handle) == 4);
static_assert(offsetof(VideoCompressorImage, fourcc) == 8);
static_assert(offsetof(VideoCompressorImage, quality) == 12);
static_assert(offsetof(VideoCompressorImage, keyframe) == 16);
static_assert(offsetof(VideoCompressorImage, datarate) == 20);
static_assert(offsetof(VideoCompressorImage, frame_number) == 24);
static_assert(offsetof(VideoCompressorImage, input) == 28);
static_assert(offsetof(VideoCompressorImage, keyframe_countdown) == 68);
static_assert(offsetof(VideoCompressorImage, budget_per_frame) == 72);
static_assert(offsetof(VideoCompressorImage, budget) == 76);
static_assert(offsetof(VideoCompressorImage, output_buffer) == 80);
static_assert(offsetof(VideoCompressorImage, previous_buffer) == 84);
static_assert(offsetof(VideoCompressorImage, output_format) == 88);
static_assert(offsetof(VideoCompressorImage, output_format_size) == 8280);
static_assert(offsetof(VideoCompressorImage, state) == 8284);
static_assert(offsetof(VideoCompressorImage, state_size) == 24668);
static_assert(offsetof(VideoCompressorImage, unused) == 24672);

// Reads the record from its stored bytes (fewer bytes leave the rest 0); the run-time
// words come back as 0 and the two lengths are cut to their areas.
inline VideoCompressorImage compressor_image_from_bytes(std::span<const uint8_t> stored) {
  VideoCompressorImage image{};
  std::memcpy(&image, stored.data(), stored.size() < sizeof image ? stored.size() : sizeof image);
  image.handle = 0;
  image.output_buffer = 0;
  image.previous_buffer = 0;
  if (image.output_format_size > kCompressorFormatCapacity) image.output_format_size = kCompressorFormatCapacity;
  if (image.state_size < 0 || image.state_size > static_cast<int32_t>(kCompressorStateCapacity)) image.state_size = 0;
  return image;
}

// Stores the record into its place (exactly kVideoCompressorImageSize bytes), slots 0.
inline void compressor_image_to_bytes(const VideoCompressorImage& image, std::span<uint8_t, kVideoCompressorImageSize> out) {
  VideoCompressorImage copy = image;
  copy.handle = 0;
  copy.output_buffer = 0;
  copy.previous_buffer = 0;
  std::memcpy(out.data(), &copy, sizeof copy);
}

// The output format as the encoder reported it (output_format_size bytes, at most the area).
inline std::span<const uint8_t> compressor_output_format(const VideoCompressorImage& image) {
  std::size_t size = image.output_format_size;
  if (size > kCompressorFormatCapacity) size = kCompressorFormatCapacity;
  return {image.output_format, size};
}

}  // namespace zenfir
