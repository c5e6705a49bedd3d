#pragma once

// "ノイズ除去(時間軸)フィルタ": its input and the R frames before and after it come from the
// filter's own frame cache (the chain's get-frame-in-front service), 2R + 1 entries.
//
// A frame the host cannot give (no cache memory, a nested run holding the cache) is never
// read: the filter then returns without writing the image. YUY2 mode widens the cached bytes
// to 16 bits, and the results are clamped to 0..255 as they are stored.

#include "filters/temporal_kernels.h"
#include "sdk/zenfir_filter.h"

namespace zenfir::temporal {

TemporalParams temporal_params(int strength, int range, int threshold, bool yuy2);
// The cache entry size for a picture of `size` pixels or lines: rounded up to 8, plus 8.
int cache_extent(int size);

ZF_BOOL ZF_API temporal_noise_proc(FILTER* fp, FILTER_FRAME_INFO* fi);

}  // namespace zenfir::temporal
