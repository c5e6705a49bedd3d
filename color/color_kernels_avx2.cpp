// Compiled with -mavx2; called only when the processor has AVX2. Everything instantiated here
// has internal linkage (through the unnamed namespace), so no AVX2-encoded copy of shared
// inline code can be picked by the linker for the other variants; the row tails go to the
// SSE2 table.

#include "color/color_kernels_internal.h"
#include "color/color_simd_planar_avx2.h"

namespace zenfir::color_detail {

namespace {

const ColorKernels* g_sse2 = nullptr;

constexpr int kBlock = 16;  // pixels per planar block

template <class In, class Out, void (*Block)(const In*, Out*), void (*ColorKernels::*Tail)(const In*, Out*, int),
          int kInPerPixel, int kOutPerPixel>
void rows(const In* in, Out* out, int width) {
  int x = 0;
  for (; x + kBlock <= width; x += kBlock) Block(in + kInPerPixel * x, out + kOutPerPixel * x);
  if (x < width) (g_sse2->*Tail)(in + kInPerPixel * x, out + kOutPerPixel * x, width - x);
}

// A block's last odd pixel takes the next pair's colour, so that pair must be in the row; the
// rest of the row, whose last pair keeps its own colour, goes to the SSE2 kernel.
template <bool Bt709>
void yuy2_to_yc48_rows(const std::uint8_t* in, std::int16_t* out, int width) {
  const int pairs = (width + 1) / 2;
  int x = 0;
  for (; x + kBlock <= width && (x + kBlock) / 2 < pairs; x += kBlock) planar::yuy2_to_yc48<Bt709>(in + 2 * x, out + 3 * x);
  if (x < width) (Bt709 ? g_sse2->yuy2_to_yc48_bt709 : g_sse2->yuy2_to_yc48_bt601)(in + 2 * x, out + 3 * x, width - x);
}

template <bool Bt709>
void yc48_to_yuy2_rows(const std::int16_t* in, std::uint8_t* out, int width, bool limit) {
  int x = 0;
  for (; x + kBlock <= width; x += kBlock) planar::yc48_to_yuy2<Bt709>(in + 3 * x, out + 2 * x, limit);
  if (x < width) (Bt709 ? g_sse2->yc48_to_yuy2_bt709 : g_sse2->yc48_to_yuy2_bt601)(in + 3 * x, out + 2 * x, width - x, limit);
}

}  // namespace

ColorKernels make_avx2_kernels(const ColorKernels& sse2) {
  g_sse2 = &sse2;
  ColorKernels k;
  k.level = KernelLevel::avx2;
  k.rgb24_to_yc48 = &rows<std::uint8_t, std::int16_t, &planar::rgb24_to_yc48, &ColorKernels::rgb24_to_yc48, 3, 3>;
  k.yc48_to_rgb24 = &rows<std::int16_t, std::uint8_t, &planar::yc48_to_rgb24, &ColorKernels::yc48_to_rgb24, 3, 3>;
  k.yuy2_to_yc48_bt601 = &yuy2_to_yc48_rows<false>;
  k.yuy2_to_yc48_bt709 = &yuy2_to_yc48_rows<true>;
  k.yc48_to_yuy2_bt601 = &yc48_to_yuy2_rows<false>;
  k.yc48_to_yuy2_bt709 = &yc48_to_yuy2_rows<true>;
  k.yc48_file_bt709_read =
      &rows<std::int16_t, std::int16_t, &planar::file709<false>, &ColorKernels::yc48_file_bt709_read, 3, 3>;
  k.yc48_file_bt709_write =
      &rows<std::int16_t, std::int16_t, &planar::file709<true>, &ColorKernels::yc48_file_bt709_write, 3, 3>;
  k.rgb24_to_yuy2 = &rows<std::uint8_t, std::uint8_t, &planar::rgb24_to_yuy2, &ColorKernels::rgb24_to_yuy2, 3, 2>;
  k.yuy2_to_rgb24 = &rows<std::uint8_t, std::uint8_t, &planar::yuy2_to_rgb24, &ColorKernels::yuy2_to_rgb24, 2, 3>;
  return k;
}

}  // namespace zenfir::color_detail
