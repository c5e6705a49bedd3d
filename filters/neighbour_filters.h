#pragma once

// The frame functions of the spatial noise filter, blur and sharpen: parameters from the
// tracks, the edge extension of the source, and the row bands over the worker pool.
//
// YUY2 mode: every byte of a line is widened to 16 bits into a scratch frame with margins of
// its own (the picture's buffer margins are too narrow on the left for three groups at the
// maximum width), the edge extension is done there, and the 16-bit results are clamped to
// 0..255 as they are stored.

#include <cstdint>
#include <optional>
#include <span>

#include "filters/neighbour_kernels.h"
#include "sdk/zenfir_filter.h"

namespace zenfir::neighbour {

// Strength, range and threshold of "ノイズ除去フィルタ".
NeighbourParams noise_params(int strength, int range, int threshold, bool yuy2);
// Strength, range, lower and upper limit of blur and sharpen; nullopt when L >= U.
std::optional<NeighbourParams> unsharp_params(Kind kind, int strength, int range, int lower, int upper, bool yuy2);

// Copies the outermost samples of a YC48 image into `margin` pixels and lines of its buffer
// margins (corners included). The margins must hold them: asserted.
void edge_extend_yc48(void* image, int width, int height, int line_bytes, int buffer_width, int buffer_height,
                      int margin);

// Runs the kernel of `params` on `source` into `target` (frames of the record's geometry);
// the source's margins are written (YC48).
void run_neighbourhood(const FILTER_FRAME_INFO& frame, void* source, void* target, const NeighbourParams& params);

ZF_BOOL ZF_API noise_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API blur_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API sharpen_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
bool noise_keeps_frame(const FILTER& filter);
bool unsharp_keeps_frame(const FILTER& filter);

}  // namespace zenfir::neighbour
