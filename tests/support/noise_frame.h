#pragma once

// A decoded-picture stand-in for converter tests: every byte of every plane (padding
// included) differs from its neighbours, so a pixel taken from the wrong place shows.

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

#include "input/av_frame_convert.h"

namespace zenfir::test {

inline AvFramePtr noise_frame(AVPixelFormat format, int width, int height, uint32_t seed) {
  AvFramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = format;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  for (int p = 0; p < 4 && frame->buf[p]; ++p) {
    uint32_t state = seed * 2654435761u + static_cast<uint32_t>(p) * 40503u + 1;
    for (std::size_t i = 0; i < frame->buf[p]->size; ++i) {
      state = state * 1103515245u + 12345u;
      frame->buf[p]->data[i] = static_cast<uint8_t>(state >> 23);
    }
  }
  return frame;
}

}  // namespace zenfir::test
