/*
 * Chooses among the plain, SSE2 and AVX2 versions of the temporal row kernel. Each table is built
 * on first use and kept for the rest of the run, so the references handed out stay valid.
 */
#include "filters/temporal_kernels.h"

#include "platform/cpu.h"

namespace zenfir::temporal {

TemporalKernels make_plain_temporal_kernels();
TemporalKernels make_sse2_temporal_kernels();
TemporalKernels make_avx2_temporal_kernels();

const TemporalKernels& plain_temporal_kernels() {
  static const TemporalKernels k = make_plain_temporal_kernels();
  return k;
}
const TemporalKernels& sse2_temporal_kernels() {
  static const TemporalKernels k = make_sse2_temporal_kernels();
  return k;
}
const TemporalKernels& avx2_temporal_kernels() {
  // Without AVX2 this is a copy of the SSE2 table, its level field included, so the level found
  // there can differ from the one asked for.
  static const TemporalKernels k = cpu_features().avx2 ? make_avx2_temporal_kernels() : sse2_temporal_kernels();
  return k;
}
const TemporalKernels& temporal_kernels_for(KernelLevel level) {
  switch (level) {
    case KernelLevel::plain: return plain_temporal_kernels();
    case KernelLevel::sse2: return sse2_temporal_kernels();
    case KernelLevel::avx2: return avx2_temporal_kernels();
  }
  return plain_temporal_kernels();
}
// The colour kernels' level is looked up on each call.
const TemporalKernels& current_temporal_kernels() { return temporal_kernels_for(current_color_kernels().level); }

}  // namespace zenfir::temporal
