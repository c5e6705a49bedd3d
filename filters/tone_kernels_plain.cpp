/*
 * Runs both colour-correction kernels one sample or pixel at a time through the shared scalar
 * arithmetic and hands them out as a table.
 */
#include "filters/tone_scalar.h"

namespace zenfir::tone {

namespace {

void tone_plain(std::int16_t* out, const std::int16_t* in, int count, const ToneLanes& lanes, ToneOp op) {
  // The lanes repeat every eight pixels: element 25 uses lane 1, a cb value.
  for (int i = 0; i < count; ++i) out[i] = tone_sample(in[i], i % 24, lanes, op);
}

void rgb_plain(std::int16_t* out, const std::int16_t* in, int width, const RgbStage& stage) {
  for (int x = 0; x < width; ++x) rgb_pixel(out + 3 * x, in + 3 * x, stage);
}

}  // namespace

ToneKernels make_plain_tone_kernels() { return {KernelLevel::plain, tone_plain, rgb_plain}; }

}  // namespace zenfir::tone
