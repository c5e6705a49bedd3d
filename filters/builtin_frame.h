#pragma once

// The frame of a FILTER_FRAME_INFO as the resize code takes it, and back.

#include "filters/resize_filter.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {

inline FrameBuffers frame_of(const FILTER_FRAME_INFO* fi) {
  FrameBuffers frame;
  frame.image = fi->image;
  frame.work_image = fi->work_image;
  frame.width = fi->width;
  frame.height = fi->height;
  frame.line_bytes = fi->line_bytes;
  frame.pixel_size = fi->pixel_size ? fi->pixel_size : 6;
  return frame;
}

inline void store_frame(FILTER_FRAME_INFO* fi, const FrameBuffers& frame) {
  fi->image = static_cast<YC48_PIXEL*>(frame.image);
  fi->work_image = static_cast<YC48_PIXEL*>(frame.work_image);
  fi->width = frame.width;
  fi->height = frame.height;
}

// The largest picture the buffers hold (their width keeps 8 pixels of margin).
inline ImageSize max_size_of(const FILTER_FRAME_INFO* fi) { return {fi->buffer_width - 8, fi->buffer_height}; }

}  // namespace zenfir
