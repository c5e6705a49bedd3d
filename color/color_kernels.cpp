/*
 * Builds each variant's function table once, on first use, and hands out references that last as
 * long as the program. Until a choice is stored, the current table is derived from the processor's
 * features on each call.
 */
#include "color/color_kernels.h"

#include <atomic>

#include "color/color_kernels_internal.h"
#include "platform/cpu.h"

namespace zenfir {

const char* kernel_level_name(KernelLevel level) {
  switch (level) {
    case KernelLevel::plain: return "plain";
    case KernelLevel::sse2: return "sse2";
    case KernelLevel::avx2: return "avx2";
  }
  return "?";
}

const ColorKernels& plain_color_kernels() {
  static const ColorKernels table = color_detail::make_plain_kernels();
  return table;
}

const ColorKernels& sse2_color_kernels() {
  static const ColorKernels table = color_detail::make_sse2_kernels();
  return table;
}

const ColorKernels& avx2_color_kernels() {
  // The AVX2 code keeps the address of the SSE2 table for its row tails, so that table must be a
  // lasting one.
  static const ColorKernels table =
      cpu_features().avx2 ? color_detail::make_avx2_kernels(sse2_color_kernels()) : sse2_color_kernels();
  return table;
}

const ColorKernels& select_color_kernels(bool sse, bool sse2) {
  if (sse2) return avx2_color_kernels();
  if (sse) return sse2_color_kernels();
  return plain_color_kernels();
}

namespace {
std::atomic<const ColorKernels*> g_current{nullptr};
}

const ColorKernels& current_color_kernels() {
  const ColorKernels* k = g_current.load(std::memory_order_acquire);
  return k ? *k : select_color_kernels(cpu_features().sse, cpu_features().sse2);
}

// Stores only the address, so the table must outlive its use.
void set_current_color_kernels(const ColorKernels& kernels) { g_current.store(&kernels, std::memory_order_release); }

}  // namespace zenfir
