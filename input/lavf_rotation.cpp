/*
 * Finds out how far a stream's pictures must be turned to stand upright, and turns BGR24 bitmaps
 * by that amount. upright_quarter_turns() reduces the stream's display matrix to 0 to 3 clockwise
 * quarter turns; turn_bgr24_bitmap() takes such a count and copies pixel by pixel into a second
 * bitmap. The output buffer has to be sized with turned_width() and turned_height(), since odd
 * turns swap the sides.
 */
#include "input/lavf_rotation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavutil/display.h>
}

namespace zenfir {

namespace {

// Null when the stream has no matrix or its data is shorter than the nine 32-bit values that are
// read from it. The pointer refers to the stream's own side data.
const int32_t* display_matrix(const AVStream& stream) {
#if LIBAVFORMAT_VERSION_MAJOR >= 61
  const AVPacketSideData* data = av_packet_side_data_get(stream.codecpar->coded_side_data,
                                                         stream.codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX);
  return data && data->size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data->data) : nullptr;
#else
  size_t size = 0;
  const uint8_t* data = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  return data && size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
#endif
}

// Three bytes per pixel rounded up to a multiple of 4: width 5 needs 15 bytes and takes 16.
std::size_t row_bytes(int width) { return (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4; }

}  // namespace

int upright_quarter_turns(const AVStream& stream) {
  const int32_t* matrix = display_matrix(stream);
  if (!matrix) return 0;
  // The matrix turns counter-clockwise by its angle; showing it turns back.
  const double angle = av_display_rotation_get(matrix);
  // The angle is NaN for a matrix that cannot be inverted to a rotation; the picture then stays as
  // stored.
  if (std::isnan(angle)) return 0;
  double theta = -std::round(angle);
  // Brings the angle into 0 to 359: a matrix angle of 90 gives -90, then 270, so three turns; -90
  // gives 90, so one.
  theta -= 360 * std::floor(theta / 360 + 0.9 / 360);
  for (int turns = 1; turns <= 3; ++turns)
    if (std::fabs(theta - 90 * turns) < 1.0) return turns;
  return 0;
}

// The buffers must not overlap, because pixels are read from places that may already have been
// written. If either is too small, nothing is written.
void turn_bgr24_bitmap(std::span<const std::byte> in, int width, int height, int turns, std::span<std::byte> out) {
  const int out_width = turned_width(width, height, turns), out_height = turned_height(width, height, turns);
  const std::size_t in_row = row_bytes(width), out_row = row_bytes(out_width);
  if (width <= 0 || height <= 0 || in.size() < in_row * static_cast<std::size_t>(height) ||
      out.size() < out_row * static_cast<std::size_t>(out_height))
    return;
  // Top-down coordinates: row r of a bottom-up bitmap of h rows is stored at h − 1 − r.
  auto source = [&](int x, int y) {
    return reinterpret_cast<const uint8_t*>(in.data()) + static_cast<std::size_t>(height - 1 - y) * in_row +
           3 * static_cast<std::size_t>(x);
  };
  // In tiles of output, so that the source rows a tile reads across stay in the cache.
  constexpr int kTile = 32;
  for (int ty = 0; ty < out_height; ty += kTile) {
    for (int tx = 0; tx < out_width; tx += kTile) {
      // Tiles at the right and bottom edges are cut to the picture.
      const int y_end = std::min(out_height, ty + kTile), x_end = std::min(out_width, tx + kTile);
      for (int y = ty; y < y_end; ++y) {
        auto* row = reinterpret_cast<uint8_t*>(out.data()) + static_cast<std::size_t>(out_height - 1 - y) * out_row;
        for (int x = tx; x < x_end; ++x) {
          const uint8_t* p = nullptr;
          // Maps each output pixel back to its source. For one clockwise turn, output (0, 0) reads
          // source (0, height - 1): the bottom left corner moves to the top left.
          switch (turns) {
            case 1: p = source(y, height - 1 - x); break;              // clockwise
            case 2: p = source(width - 1 - x, height - 1 - y); break;  // half turn
            case 3: p = source(width - 1 - y, x); break;               // counter-clockwise
            default: p = source(x, y); break;
          }
          std::memcpy(row + 3 * static_cast<std::size_t>(x), p, 3);
        }
      }
    }
  }
  // The pixel loops never touch the padding, so it is cleared here; at width 5 that is the one
  // byte after the 15 of the pixels.
  for (int y = 0; y < out_height; ++y) {
    auto* row = reinterpret_cast<uint8_t*>(out.data()) + static_cast<std::size_t>(y) * out_row;
    std::memset(row + 3 * static_cast<std::size_t>(out_width), 0, out_row - 3 * static_cast<std::size_t>(out_width));
  }
}

}  // namespace zenfir
