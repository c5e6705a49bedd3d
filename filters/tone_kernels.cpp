/*
 * Spreads the per-component parameters over 24 lanes and picks the kernel table that goes with the
 * level already chosen for the colour kernels.
 */
#include "filters/tone_kernels.h"

namespace zenfir::tone {

ToneKernels make_plain_tone_kernels();
ToneKernels make_sse2_tone_kernels();

ToneLanes ToneLanes::of(const std::int16_t gain[3], const std::int16_t offset[3], const std::int16_t centre[3],
                        const std::int16_t gamma[3]) {
  ToneLanes l;
  // 24 is the smallest multiple of both 3 components and 8 lanes per vector; lane 8, for instance,
  // takes component 2.
  for (int i = 0; i < 24; ++i) {
    l.gain[i] = gain[i % 3];
    l.offset[i] = offset[i % 3];
    l.centre[i] = centre[i % 3];
    l.gamma[i] = gamma[i % 3];
  }
  return l;
}

const ToneKernels& plain_tone_kernels() {
  static const ToneKernels k = make_plain_tone_kernels();
  return k;
}

const ToneKernels& sse2_tone_kernels() {
  static const ToneKernels k = make_sse2_tone_kernels();
  return k;
}

// Every level other than plain gets the SSE2 table.
const ToneKernels& tone_kernels_for(KernelLevel level) {
  return level == KernelLevel::plain ? plain_tone_kernels() : sse2_tone_kernels();
}

const ToneKernels& current_tone_kernels() { return tone_kernels_for(current_color_kernels().level); }

}  // namespace zenfir::tone
