#pragma once

// The built-in audio filters "音量の調整" (volume adjust), "音量の最大化" (volume maximize)
// and the gain and peak kernels they share. Samples are interleaved signed 16-bit PCM.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "sdk/zenfir_filter.h"

namespace zenfir {

// Largest magnitude of a block: x for x >= 0, -x - 1 (the ones' complement) for x < 0, so
// -32768 counts as 32767. 0 for an empty block.
int32_t audio_peak(std::span<const int16_t> samples);

// Scales the block in place. peak > 0: maximize (the loudest value P becomes about
// 32767 × level / 256, level clamped to 0..256); peak < 0: plain gain level / 256 with
// level unclamped; peak 0: nothing.
void audio_gain(std::span<int16_t> samples, int32_t peak, int32_t level);

// The plain loops behind the two (the SIMD versions give the same results; tests compare).
int32_t audio_peak_plain(std::span<const int16_t> samples);
void audio_gain_plain(std::span<int16_t> samples, int32_t peak, int32_t level);

// The peak volume maximize scales with during an output; -1 when none is known.
int32_t volume_maximize_peak();
void set_volume_maximize_peak(int32_t peak);

// What the maximize pre-scan needs of the output side: its progress display, the abort
// question (true when the user confirmed message 1019) and the title refresh. Each may be
// empty (no progress, never aborted).
struct MaximizeScanHooks {
  std::function<void(int first, int last, const std::string& caption)> progress_begin;
  std::function<void(int frame)> progress_frame;
  std::function<bool()> abort_requested;
  std::function<void()> refresh_title;
};
void set_maximize_scan_hooks(MaximizeScanHooks hooks);

// The filters' entry points (FF_AUDIO records of the built-in table).
ZF_BOOL ZF_API volume_adjust_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API volume_maximize_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API volume_maximize_save_start(FILTER* fp, int32_t first_frame, int32_t last_frame, ZF_EDIT edit);
ZF_BOOL ZF_API volume_maximize_save_end(FILTER* fp, ZF_EDIT edit);

}  // namespace zenfir
