#pragma once

// "色調補正" and "拡張色調補正": the parameters their tracks make, and their frame functions.
//
// YUY2 mode (the same parameters on 8-bit samples; this arithmetic is ours and frozen by the
// golden tests): each byte is widened to the YC48 scale, luma v = (Y - 16) × 16, colour
// v = (C - 128) × 16; the offsets are scaled by 219/255 (luma) and 224/255 (colour),
// truncating toward zero; the YC48 arithmetic runs unchanged on (v, cb, cr) pixels, both
// pixels of a pair taking the pair's colour; back, Y = clamp8(((r + 8) >> 4) + 16) and
// C = clamp8(((r + 8) >> 4) + 128), the pair's colour from its first pixel.

#include <cstdint>
#include <optional>
#include <span>

#include "filters/tone_kernels.h"
#include "sdk/zenfir_filter.h"

namespace zenfir::tone {

// A pass of the tone kernel: its lanes and operation; nullopt when nothing changes.
struct TonePass {
  ToneLanes lanes;
  ToneOp op = ToneOp::offset;
};

// "色調補正" tracks br, ct, gm, lu, sa, hu.
std::optional<TonePass> color_correction_pass(std::span<const std::int32_t, 6> tracks, bool yuy2);

// "拡張色調補正": either the RGB stage, or a Y/Cb/Cr pass, or nothing.
struct ExtCorrection {
  std::optional<RgbStage> rgb;
  std::optional<TonePass> ycc;
};
ExtCorrection ext_color_correction(std::span<const std::int32_t, 15> tracks, bool tv_to_pc, bool pc_to_tv, bool yuy2);

// "RGBの同期": the value just moved copied to the other two of each kind.
void sync_rgb_tracks(std::span<std::int32_t, 15> tracks);

// The YUY2 widening and narrowing of a row of `pairs` pixel pairs (2 × pairs YC48 pixels).
void widen_yuy2(const std::uint8_t* yuy2, std::int16_t* yc, int pairs);
void narrow_yuy2(const std::int16_t* yc, std::uint8_t* yuy2, int pairs);

ZF_BOOL ZF_API color_correction_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API ext_color_correction_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API ext_color_correction_update(FILTER* fp, int32_t status);
// True when the settings change nothing (the chain then skips the filter).
bool color_correction_keeps_frame(const FILTER& filter);
bool ext_color_correction_keeps_frame(const FILTER& filter);

}  // namespace zenfir::tone
