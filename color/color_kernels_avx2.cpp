// Compiled with -mavx2; called only when the processor has AVX2. Everything instantiated here
// has internal linkage (through the unnamed namespace), so no AVX2-encoded copy of shared
// inline code can be picked by the linker for the other variants; the row tails go to the
// SSE2 table.

#include "color/color_kernels_internal.h"
#include "color/color_simd_rows.h"
#include "color/simd_ops_avx2.h"

namespace zenfir::color_detail {

namespace {

const ColorKernels* g_sse2 = nullptr;

struct Sse2Tail {
  static void rgb24_to_yc48(const std::uint8_t* in, std::int16_t* out, int n) { g_sse2->rgb24_to_yc48(in, out, n); }
  static void yc48_to_rgb24(const std::int16_t* in, std::uint8_t* out, int n) { g_sse2->yc48_to_rgb24(in, out, n); }
  template <bool Write>
  static void file709(const std::int16_t* in, std::int16_t* out, int n) {
    (Write ? g_sse2->yc48_file_bt709_write : g_sse2->yc48_file_bt709_read)(in, out, n);
  }
  template <bool Bt709>
  static void yuy2_to_yc48(const std::uint8_t* in, std::int16_t* out, int n) {
    (Bt709 ? g_sse2->yuy2_to_yc48_bt709 : g_sse2->yuy2_to_yc48_bt601)(in, out, n);
  }
  template <bool Bt709>
  static void yc48_to_yuy2(const std::int16_t* in, std::uint8_t* out, int n, bool limit) {
    (Bt709 ? g_sse2->yc48_to_yuy2_bt709 : g_sse2->yc48_to_yuy2_bt601)(in, out, n, limit);
  }
  static void rgb24_to_yuy2(const std::uint8_t* in, std::uint8_t* out, int n) { g_sse2->rgb24_to_yuy2(in, out, n); }
  static void yuy2_to_rgb24(const std::uint8_t* in, std::uint8_t* out, int n) { g_sse2->yuy2_to_rgb24(in, out, n); }
};

using Rows = SimdRows<simd::Avx2Ops<Sse2Tail>>;

}  // namespace

ColorKernels make_avx2_kernels(const ColorKernels& sse2) {
  g_sse2 = &sse2;
  return Rows::table(KernelLevel::avx2);
}

}  // namespace zenfir::color_detail
