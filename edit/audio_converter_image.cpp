/*
 * Converts the converter record to and from its stored bytes, and gets or sets the target format
 * inside it. Loading and storing both run clear_converter_runtime, so stage words and live flags
 * are zero in either direction; storing does so on a copy, which leaves the caller's record and
 * its live values untouched.
 */
#include "edit/audio_converter_image.h"

#include <algorithm>

namespace zenfir {

void clear_converter_runtime(AudioConverterImage& image) {
  image.flags &= ~kConverterLiveFlags;
  image.final_stage = {};
  image.first_stage = {};
  std::memset(image.intermediate_format, 0, sizeof image.intermediate_format);
  image.final_pcm = {};
  image.first_pcm = {};
}

AudioConverterImage converter_image_from_bytes(std::span<const std::byte> stored) {
  AudioConverterImage image{};
  // The smaller size bounds the copy: surplus input is ignored, and short input leaves the zeroes
  // set above.
  std::memcpy(&image, stored.data(), std::min(stored.size(), sizeof image));
  clear_converter_runtime(image);
  if (image.target_format_size > kConverterFormatCapacity) image.target_format_size = kConverterFormatCapacity;
  return image;
}

std::vector<std::byte> converter_image_to_bytes(const AudioConverterImage& image) {
  AudioConverterImage copy = image;
  clear_converter_runtime(copy);
  std::vector<std::byte> out(sizeof copy);
  std::memcpy(out.data(), &copy, sizeof copy);
  return out;
}

std::span<const std::byte> converter_target_bytes(const AudioConverterImage& image) {
  const std::size_t size = std::min<std::size_t>(image.target_format_size, kConverterFormatCapacity);
  return {reinterpret_cast<const std::byte*>(image.target_format), size};
}

bool set_converter_target(AudioConverterImage& image, std::span<const std::byte> format) {
  if (format.size() > kConverterFormatCapacity) return false;
  // Without this, a shorter format would leave the previous one's tail in the record.
  std::memset(image.target_format, 0, sizeof image.target_format);
  std::memcpy(image.target_format, format.data(), format.size());
  image.target_format_size = static_cast<uint32_t>(format.size());
  return true;
}

}  // namespace zenfir
