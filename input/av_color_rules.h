#pragma once

// How decoded pictures are described to libswscale: shared by every converter that turns
// decoded frames into our bitmaps, so that all readers agree on colours.

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace zenfir {

// The "J" formats are the full-range variants of the planar ones; the scaler wants the
// plain format with the range given separately.
inline AVPixelFormat without_jpeg_range(AVPixelFormat format, bool& full_range) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P: full_range = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: full_range = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: full_range = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: full_range = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: full_range = true; return AV_PIX_FMT_YUV411P;
    default: return format;
  }
}

// The scaler's matrix for a stream's colour space.
inline int sws_matrix(int color_space) {
  switch (color_space) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;  // BT.601 (470BG, SMPTE170M) and "unspecified"
  }
}

// Whether a frame states its matrix itself (else the container's hint or BT.601 applies).
inline bool is_specified_matrix(int color_space) {
  return color_space != AVCOL_SPC_UNSPECIFIED && color_space != AVCOL_SPC_RESERVED && color_space != AVCOL_SPC_RGB;
}

// What a converter tells the scaler about a decoded picture: its format without the "J"
// variants, and its range and matrix, each the frame's own when it states one, else the
// container's hint (`hint_matrix`, `hint_range`), else BT.601 limited range.
struct PictureColours {
  AVPixelFormat format = AV_PIX_FMT_NONE;
  bool full_range = false;
  int matrix = SWS_CS_ITU601;  // the scaler's matrix
};

inline PictureColours picture_colours(AVPixelFormat frame_format, int frame_space, int frame_range, int hint_matrix,
                                      int hint_range) {
  PictureColours colours;
  colours.format = without_jpeg_range(frame_format, colours.full_range);
  if (!colours.full_range) {
    const int range = frame_range != AVCOL_RANGE_UNSPECIFIED ? frame_range : hint_range;
    colours.full_range = range == AVCOL_RANGE_JPEG;
  }
  colours.matrix = sws_matrix(is_specified_matrix(frame_space) ? frame_space : hint_matrix);
  return colours;
}

}  // namespace zenfir
