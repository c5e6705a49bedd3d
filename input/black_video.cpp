#include "input/black_video.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "core/system_settings.h"
#include "platform/fourcc.h"

namespace zenfir {

namespace {

// Read by reader threads, set by start-up and the settings dialog on the main thread.
std::atomic<int> chosen_width{kBlackVideoDefaultWidth};
std::atomic<int> chosen_height{kBlackVideoDefaultHeight};

int clamp_even(int value, int max_value) {
  const int top = std::max(2, max_value & ~1);
  return std::clamp(value, 2, top) & ~1;
}

}  // namespace

BlackVideoSize clamp_black_video_size(int width, int height, int max_width, int max_height) {
  return {clamp_even(width, max_width), clamp_even(height, max_height)};
}

BlackVideoSize black_video_size() { return {chosen_width.load(), chosen_height.load()}; }

void set_black_video_size(int width, int height) {
  const SystemSettings& s = system_settings();
  const BlackVideoSize size = clamp_black_video_size(width, height, s.width, s.height);
  chosen_width = size.width;
  chosen_height = size.height;
}

BITMAPINFOHEADER black_video_format(BlackVideoSize size) {
  BITMAPINFOHEADER format{};
  format.biSize = sizeof(BITMAPINFOHEADER);
  format.biWidth = size.width;
  format.biHeight = size.height;
  format.biPlanes = 1;
  format.biBitCount = 16;
  format.biCompression = kFourccYuy2;
  format.biSizeImage = static_cast<std::uint32_t>(size.width) * static_cast<std::uint32_t>(size.height) * 2;
  return format;
}

std::int32_t black_video_frames(std::int64_t sample_count, std::uint32_t samples_per_second) {
  if (samples_per_second == 0 || sample_count <= 0) return 0;
  // Rounded up: a last partial frame carries the rest of the sound, so that writing the
  // file loses no sample. The count is capped well below 2^63 / 30 first.
  const std::int64_t samples = std::min<std::int64_t>(sample_count, std::int64_t{1} << 56);
  const std::int64_t frames = (samples * kBlackVideoRate + samples_per_second - 1) / samples_per_second;
  return static_cast<std::int32_t>(std::min<std::int64_t>(frames, std::numeric_limits<std::int32_t>::max()));
}

std::size_t fill_black_frame(const BITMAPINFOHEADER& format, std::span<std::byte> buffer) {
  const std::size_t size = format.biSizeImage;
  if (buffer.size() < size) return 0;
  static constexpr std::byte pair[4] = {std::byte{0}, std::byte{128}, std::byte{0}, std::byte{128}};
  for (std::size_t i = 0; i + 4 <= size; i += 4) std::memcpy(buffer.data() + i, pair, 4);
  return size;
}

}  // namespace zenfir
