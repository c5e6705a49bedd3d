/*
 * Blends each frame with its neighbours in time. The proc settles the picture size, sizes the
 * frame cache to suit, fetches 2 * range + 1 frames, and then runs the row kernel over bands of
 * lines in the worker pool. The kernel reads from the cached frames, or from widened copies in
 * YUY2 mode, and the results go to the image. Nothing is written until every frame is in hand.
 */
#include "filters/temporal_noise.h"

#include <algorithm>
#include <vector>

#include "color/fixed_point.h"
#include "filter/worker_pool.h"

namespace zenfir::temporal {

TemporalParams temporal_params(int strength, int range, int threshold, bool yuy2) {
  TemporalParams p;
  range = std::clamp(range, 1, 3);
  // The kernel multiplies by k and drops 16 bits, so k / 65536 is the strength share divided by
  // the number of frames. Full strength gives 65536 / 3 = 21845 at range 1 and 65536 / 7 = 9362 at
  // range 3. The clamp to at least 1 matters: range 0 would give 65536, which does not fit 16
  // bits.
  p.k = static_cast<std::int16_t>(std::clamp(strength, 0, 256) * 256 / (2 * range + 1));
  p.bias = static_cast<std::int16_t>(yuy2 ? range : 0);
  const int t = std::clamp(threshold, 0, 256);
  // In YUY2 rows even elements are luma and odd ones colour, hence two scales. A threshold of 256
  // becomes 109 for luma and 112 for colour, and 2048 in YC48.
  for (int i = 0; i < kLanes; ++i)
    p.threshold[i] = static_cast<std::int16_t>(yuy2 ? (i % 2 ? 224 : 219) * t / 510 : 8 * t);
  return p;
}

// 640 gives 648 and 641 gives 656, so at least 8 spare pixels or lines remain.
int cache_extent(int size) { return ((size + 7) & ~7) + 8; }

ZF_BOOL ZF_API temporal_noise_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  if (!fp || !fi || !fi->image || !fp->services || !fp->track_values || fp->track_count < 3) return ZF_TRUE;
  HOST_SERVICES& host = *fp->services;
  if (!host.host_cached_image_sized || !host.host_cache_size) return ZF_TRUE;
  const int range = std::clamp(fp->track_values[1], 1, 3);
  const int n = fi->frame_index;
  // Before the cache has a block the host gives no size: the record's size stands in.
  int width = fi->width, height = fi->height;
  // Called only for the size; the returned image is fetched again below, after the cache has been
  // sized.
  host.host_cached_image_sized(fp, fi->edit, n, &width, &height);
  const bool yuy2 = fi->pixel_size == 2;
  const int ps = yuy2 ? 2 : 6;
  // Sized from a guess, the cache is sized once more when frame n comes out another size
  // (a filter in front of this one changing the size).
  std::vector<const std::uint8_t*> frames;
  int cache_width = 0;
  for (int attempt = 0; attempt < 2 && frames.empty(); ++attempt) {
    if (width <= 0 || height <= 0 || width > fi->buffer_width - 8 || height > fi->buffer_height) return ZF_TRUE;
    cache_width = cache_extent(width);
    const int cache_height = cache_extent(height);
    if (!host.host_cache_size(fp, cache_width, cache_height, 2 * range + 1, HOST_CACHE_WITH_MARGIN)) return ZF_TRUE;
    // Earliest frame first, which puts the current one at index `range`. Its call may also change
    // width and height.
    for (int j = -range; j <= range; ++j) {
      const YC48_PIXEL* image = j == 0 ? host.host_cached_image_sized(fp, fi->edit, n, &width, &height)
                                       : host.host_cached_image_sized(fp, fi->edit, n + j, nullptr, nullptr);
      if (!image) return ZF_TRUE;
      frames.push_back(reinterpret_cast<const std::uint8_t*>(image));
    }
    // The entries hold at most cache_width - 8 by cache_height - 8 pixels.
    if (cache_extent(width) != cache_width || cache_extent(height) != cache_height) frames.clear();
  }
  if (frames.empty() || width > fi->buffer_width - 8 || height > fi->buffer_height) return ZF_TRUE;
  fi->width = width;
  fi->height = height;
  // Lines in a cache entry are cache_width pixels apart, not width.
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(cache_width) * ps;
  const TemporalParams params = temporal_params(fp->track_values[0], range, fp->track_values[2], yuy2);
  const TemporalRow kernel = current_temporal_kernels().row;
  // YUY2 rows are handled in whole pairs, so an odd width is rounded up: width 5 gives 3 pairs, 12
  // samples.
  const int count = yuy2 ? 4 * ((width + 1) / 2) : 3 * width;
  const int step = yuy2 ? 4 : 3;

  // YUY2: every frame widened once; YC48 rows are read in the cache entries themselves.
  std::vector<std::vector<std::int16_t>> wide;
  if (yuy2) {
    wide.resize(frames.size());
    for (std::size_t f = 0; f < frames.size(); ++f) {
      wide[f].resize(static_cast<std::size_t>(count) * height);
      for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = frames[f] + stride * y;
        std::int16_t* out = wide[f].data() + static_cast<std::ptrdiff_t>(count) * y;
        for (int i = 0; i < count; ++i) out[i] = in[i];
      }
    }
  }
  auto row_of = [&](std::size_t f, int y, const std::int16_t* zeros) -> const std::int16_t* {
    if (y < 0 || y >= height) return zeros;
    if (yuy2) return wide[f].data() + static_cast<std::ptrdiff_t>(count) * y;
    return reinterpret_cast<const std::int16_t*>(frames[f] + stride * y);
  };
  // Bands can run in any order, since a line depends on the source frames and not on lines already
  // written.
  worker_pool().for_rows(height, [&](RowBand band) {
    const std::vector<std::int16_t> zeros(static_cast<std::size_t>(count), 0);
    std::vector<std::int16_t> result(yuy2 ? static_cast<std::size_t>(count) : 0);
    for (int y = band.begin; y < band.end; ++y) {
      TemporalRows rows;
      auto frame_rows = [&](std::size_t f) {
        return FrameRows{row_of(f, y - 1, zeros.data()), row_of(f, y, zeros.data()), row_of(f, y + 1, zeros.data())};
      };
      rows.current = frame_rows(static_cast<std::size_t>(range));
      // Skipping the current frame keeps the others in time order, which the saturating sums
      // depend on. With range at most 3 there are at most 6, the size of the array.
      for (std::size_t f = 0; f < frames.size(); ++f)
        if (f != static_cast<std::size_t>(range)) rows.others[rows.other_count++] = frame_rows(f);
      std::uint8_t* line = reinterpret_cast<std::uint8_t*>(fi->image) + static_cast<std::ptrdiff_t>(fi->line_bytes) * y;
      if (yuy2) {
        kernel(result.data(), rows, count, step, params);
        for (int i = 0; i < count; ++i) line[i] = fixed::clamp8(result[static_cast<std::size_t>(i)]);
      } else {
        kernel(reinterpret_cast<std::int16_t*>(line), rows, count, step, params);
      }
    }
  });
  return ZF_TRUE;
}

}  // namespace zenfir::temporal
