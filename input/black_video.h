#pragma once

// The picture offered with audio that has no video of its own (a WAV file, an audio-only
// file of the catch-all reader): black YUY2 frames at 30 per second, so that the audio can
// be edited and written like any other file. Its size is the "Wave File Reader" settings
// "w" and "h", kept even and within the program's largest frame.

#include <cstddef>
#include <cstdint>
#include <span>

#include "sdk/zenfir_bitmap.h"

namespace zenfir {

inline constexpr int kBlackVideoRate = 30;
inline constexpr int kBlackVideoScale = 1;
inline constexpr int kBlackVideoDefaultWidth = 640;
inline constexpr int kBlackVideoDefaultHeight = 480;

struct BlackVideoSize {
  int width = kBlackVideoDefaultWidth;
  int height = kBlackVideoDefaultHeight;
  bool operator==(const BlackVideoSize&) const = default;
};

// width and height clamped to 2 .. the maximum and rounded down to even (YUY2 pairs pixels).
BlackVideoSize clamp_black_video_size(int width, int height, int max_width, int max_height);

// The size now set for the black picture (start-up reads it from the settings).
BlackVideoSize black_video_size();
// Sets it (clamped against the program's maximum frame size).
void set_black_video_size(int width, int height);

// A 16-bit "YUY2" header of that size, image size width × height × 2.
BITMAPINFOHEADER black_video_format(BlackVideoSize size);

// Frames of a black picture for audio that lasts sample_count samples at samples_per_second:
// sample_count × 30 ÷ samples_per_second rounded up (the last frame may be partly silent),
// at most INT32_MAX; 0 for a rate of 0.
std::int32_t black_video_frames(std::int64_t sample_count, std::uint32_t samples_per_second);

// Fills one frame (luma 0, neutral colour: bytes 0, 128, 0, 128). Bytes written: the image
// size, or 0 when the buffer is smaller.
std::size_t fill_black_frame(const BITMAPINFOHEADER& format, std::span<std::byte> buffer);

}  // namespace zenfir
