#pragma once

// Which decoded pictures our own 4:2:0 conversions take instead of the scaler. To RGB: those
// the scaler itself would convert with its unscaled 4:2:0 code (8 bits, the same size, an
// even number of rows; others go through its general code, whose chroma filtering differs).

#include "input/yuv420_bgr24.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zenfir {

// `plain_format`: the frame's format with a full-range ("J") variant mapped to the plain one.
inline bool takes_yuv420_route(AVPixelFormat plain_format, const AVFrame& frame, int width, int height) {
  return plain_format == AV_PIX_FMT_YUV420P && frame.width == width && frame.height == height && height % 2 == 0 &&
         frame.data[0] && frame.data[1] && frame.data[2];
}

// Those unpacked to YUY2 by our own code: 8 bits, limited range, the same size (any number
// of rows: the last chroma row serves a last odd row alone).
inline bool takes_yuv420_yuy2_route(AVPixelFormat plain_format, const AVFrame& frame, int width, int height) {
  return plain_format == AV_PIX_FMT_YUV420P && frame.width == width && frame.height == height && frame.data[0] &&
         frame.data[1] && frame.data[2];
}

inline Yuv420Planes yuv420_planes(const AVFrame& frame) {
  return {frame.data[0], frame.data[1], frame.data[2], frame.linesize[0], frame.linesize[1], frame.linesize[2]};
}

}  // namespace zenfir
