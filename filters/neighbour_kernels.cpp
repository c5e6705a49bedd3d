/*
 * Picks the row kernel table for a processor level: each table is built once, on first use, and
 * the current one follows the level of the colour kernels.
 */
#include "filters/neighbour_kernels.h"

#include "platform/cpu.h"

namespace zenfir::neighbour {

NeighbourKernels make_plain_neighbour_kernels();
NeighbourKernels make_sse2_neighbour_kernels();
NeighbourKernels make_avx2_neighbour_kernels();

const NeighbourKernels& plain_neighbour_kernels() {
  static const NeighbourKernels k = make_plain_neighbour_kernels();
  return k;
}
const NeighbourKernels& sse2_neighbour_kernels() {
  static const NeighbourKernels k = make_sse2_neighbour_kernels();
  return k;
}
const NeighbourKernels& avx2_neighbour_kernels() {
  // Without AVX2 the SSE2 table is copied whole, its level field included, so the table returned
  // here then reports sse2 although avx2 was asked for.
  static const NeighbourKernels k = cpu_features().avx2 ? make_avx2_neighbour_kernels() : sse2_neighbour_kernels();
  return k;
}
const NeighbourKernels& neighbour_kernels_for(KernelLevel level) {
  switch (level) {
    case KernelLevel::plain: return plain_neighbour_kernels();
    case KernelLevel::sse2: return sse2_neighbour_kernels();
    case KernelLevel::avx2: return avx2_neighbour_kernels();
  }
  return plain_neighbour_kernels();
}
const NeighbourKernels& current_neighbour_kernels() { return neighbour_kernels_for(current_color_kernels().level); }

}  // namespace zenfir::neighbour
