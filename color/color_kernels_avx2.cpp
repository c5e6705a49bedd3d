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

// Converts `blocks` whole blocks. The input of the next block is loaded while the current one
// is computed: the arithmetic of a block then finds its input in registers instead of filling
// the scheduler with operations that wait for loads (measured: a seventh to a fifth faster).
// kIn and kOut are the elements per pixel of the input and output rows.
template <int kIn, int kOut, class In, class Out, class Load, class Compute>
void run_blocks(const In* in, Out* out, int blocks, Load load, Compute compute) {
  if (blocks <= 0) return;
  auto cur = load(in);
  for (int i = 1; i < blocks; ++i) {
    const auto next = load(in + kIn * kBlock * i);
    compute(cur, out + kOut * kBlock * (i - 1));
    cur = next;
  }
  compute(cur, out + kOut * kBlock * (blocks - 1));
}

constexpr auto kLoadBgr = [](const std::uint8_t* p) { return planar::load_bgr_windows(p); };
constexpr auto kLoadYc = [](const std::int16_t* p) { return planar::load_yc_words(p); };

void rgb24_to_yc48_rows(const std::uint8_t* in, std::int16_t* out, int width) {
  const int blocks = width / kBlock, x = blocks * kBlock;
  run_blocks<3, 3>(in, out, blocks, kLoadBgr, [](const planar::BgrWindows& w, std::int16_t* o) { planar::rgb24_to_yc48(w, o); });
  if (x < width) g_sse2->rgb24_to_yc48(in + 3 * x, out + 3 * x, width - x);
}

void yc48_to_rgb24_rows(const std::int16_t* in, std::uint8_t* out, int width) {
  const int blocks = width / kBlock, x = blocks * kBlock;
  run_blocks<3, 3>(in, out, blocks, kLoadYc, [](const planar::YcWords& w, std::uint8_t* o) { planar::yc48_to_rgb24(w, o); });
  if (x < width) g_sse2->yc48_to_rgb24(in + 3 * x, out + 3 * x, width - x);
}

template <bool Write>
void file709_rows(const std::int16_t* in, std::int16_t* out, int width) {
  const int blocks = width / kBlock, x = blocks * kBlock;
  run_blocks<3, 3>(in, out, blocks, kLoadYc, [](const planar::YcWords& w, std::int16_t* o) { planar::file709<Write>(w, o); });
  if (x < width) (Write ? g_sse2->yc48_file_bt709_write : g_sse2->yc48_file_bt709_read)(in + 3 * x, out + 3 * x, width - x);
}

// A block's last odd pixel takes the next pair's colour, so that pair must be in the row; the
// rest of the row, whose last pair keeps its own colour, goes to the SSE2 kernel.
template <bool Bt709>
void yuy2_to_yc48_rows(const std::uint8_t* in, std::int16_t* out, int width) {
  const int pairs = (width + 1) / 2;
  const int blocks = (pairs - 1) / (kBlock / 2) < width / kBlock ? (pairs - 1) / (kBlock / 2) : width / kBlock;
  const int x = blocks * kBlock;
  run_blocks<2, 3>(in, out, blocks, [](const std::uint8_t* p) { return planar::load_yuy2_pairs(p); },
                   [](const planar::Yuy2Pairs& w, std::int16_t* o) { planar::yuy2_to_yc48<Bt709>(w, o); });
  if (x < width) (Bt709 ? g_sse2->yuy2_to_yc48_bt709 : g_sse2->yuy2_to_yc48_bt601)(in + 2 * x, out + 3 * x, width - x);
}

template <bool Bt709>
void yc48_to_yuy2_rows(const std::int16_t* in, std::uint8_t* out, int width, bool limit) {
  const int blocks = width / kBlock, x = blocks * kBlock;
  if (limit) {
    run_blocks<3, 2>(in, out, blocks, kLoadYc, [](const planar::YcWords& w, std::uint8_t* o) { planar::yc48_to_yuy2<Bt709>(w, o, true); });
  } else {
    run_blocks<3, 2>(in, out, blocks, kLoadYc, [](const planar::YcWords& w, std::uint8_t* o) { planar::yc48_to_yuy2<Bt709>(w, o, false); });
  }
  if (x < width) (Bt709 ? g_sse2->yc48_to_yuy2_bt709 : g_sse2->yc48_to_yuy2_bt601)(in + 3 * x, out + 2 * x, width - x, limit);
}

void rgb24_to_yuy2_rows(const std::uint8_t* in, std::uint8_t* out, int width) {
  const int blocks = width / kBlock, x = blocks * kBlock;
  run_blocks<3, 2>(in, out, blocks, kLoadBgr, [](const planar::BgrWindows& w, std::uint8_t* o) { planar::rgb24_to_yuy2(w, o); });
  if (x < width) g_sse2->rgb24_to_yuy2(in + 3 * x, out + 2 * x, width - x);
}

void yuy2_to_rgb24_rows(const std::uint8_t* in, std::uint8_t* out, int width) {
  const int blocks = width / kBlock, x = blocks * kBlock;
  run_blocks<2, 3>(in, out, blocks, [](const std::uint8_t* p) { return planar::load_yuy2(p); },
                   [](const planar::Yuy2Bytes& w, std::uint8_t* o) { planar::yuy2_to_rgb24(w, o); });
  if (x < width) g_sse2->yuy2_to_rgb24(in + 2 * x, out + 3 * x, width - x);
}

}  // namespace

ColorKernels make_avx2_kernels(const ColorKernels& sse2) {
  g_sse2 = &sse2;
  ColorKernels k;
  k.level = KernelLevel::avx2;
  k.rgb24_to_yc48 = &rgb24_to_yc48_rows;
  k.yc48_to_rgb24 = &yc48_to_rgb24_rows;
  k.yuy2_to_yc48_bt601 = &yuy2_to_yc48_rows<false>;
  k.yuy2_to_yc48_bt709 = &yuy2_to_yc48_rows<true>;
  k.yc48_to_yuy2_bt601 = &yc48_to_yuy2_rows<false>;
  k.yc48_to_yuy2_bt709 = &yc48_to_yuy2_rows<true>;
  k.yc48_file_bt709_read = &file709_rows<false>;
  k.yc48_file_bt709_write = &file709_rows<true>;
  k.rgb24_to_yuy2 = &rgb24_to_yuy2_rows;
  k.yuy2_to_rgb24 = &yuy2_to_rgb24_rows;
  return k;
}

}  // namespace zenfir::color_detail
