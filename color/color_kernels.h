#pragma once

// Row kernels of the pixel-format conversions and the table that selects a variant.
//
// The row rule, kept by every pixel kernel of the program and by each of its variants (these
// conversions, the deinterlace and resize rows in filters/, the 4:2:0 rows in input/):
//  - A kernel reads and writes only the rows it is given: not a byte before a row's first
//    element, not a byte after its last, at any width from 1 up. A row is what the kernel's
//    header says it is; where that includes edge elements (the resize engine's horizontal
//    steps take a source row with a replicated pixel at each end), the caller writes them.
//  - Rows may lie at any address: byte rows at any byte, 16-bit rows at any even address,
//    unless the kernel's header asks for more (the streaming 4:2:0 row: 32 bytes).
//  - So callers allocate exactly the rows, with no slack after them and no padding, and
//    external buffers (a reader's frame, a plug-in's pixels) are passed as they are.
// SIMD code therefore finishes a row through narrower code, the plain kernel or a small local
// block instead of loading or storing past its end. tests/support/kernel_check.h checks every
// variant against the plain one and against this rule, with rows that end at (or start after)
// an inaccessible page.
//
// YC48 rows are int16_t triplets (y, cb, cr). All variants of a kernel give identical bytes.

#include <cstdint>

namespace zenfir {

enum class KernelLevel { plain, sse2, avx2 };

// Name for logs and benchmark labels: "plain", "sse2", "avx2".
const char* kernel_level_name(KernelLevel level);

struct ColorKernels {
  KernelLevel level = KernelLevel::plain;

  // 24-bit B, G, R <-> YC48 (BT.601, full-range RGB).
  void (*rgb24_to_yc48)(const std::uint8_t* bgr, std::int16_t* yc, int width);
  void (*yc48_to_rgb24)(const std::int16_t* yc, std::uint8_t* bgr, int width);

  // YUY2 (Y0 U Y1 V pairs; (width + 1) / 2 pairs) -> YC48. The odd pixel of a pair takes the
  // average of its pair's and the next pair's colour; the last pair of the row its own.
  void (*yuy2_to_yc48_bt601)(const std::uint8_t* yuy2, std::int16_t* yc, int width);
  void (*yuy2_to_yc48_bt709)(const std::uint8_t* yuy2, std::int16_t* yc, int width);
  // YC48 -> YUY2 from the even pixel's colour; `limit` clamps luma to 16..235 and colour to
  // 16..240. With an odd width the missing odd pixel repeats the last pixel's luma.
  void (*yc48_to_yuy2_bt601)(const std::int16_t* yc, std::uint8_t* yuy2, int width, bool limit);
  void (*yc48_to_yuy2_bt709)(const std::int16_t* yc, std::uint8_t* yuy2, int width, bool limit);

  // YC48 stored in a file in the BT.709 sense: reading (file -> image) and writing.
  void (*yc48_file_bt709_read)(const std::int16_t* file, std::int16_t* yc, int width);
  void (*yc48_file_bt709_write)(const std::int16_t* yc, std::int16_t* file, int width);

  // YUY2 filter mode: 24-bit RGB <-> YUY2 directly.
  void (*rgb24_to_yuy2)(const std::uint8_t* bgr, std::uint8_t* yuy2, int width);
  void (*yuy2_to_rgb24)(const std::uint8_t* yuy2, std::uint8_t* bgr, int width);
};

// The variants. plain is always there; sse2 on every x86-64; avx2 only when the processor has
// AVX2 (otherwise it returns the sse2 table).
const ColorKernels& plain_color_kernels();
const ColorKernels& sse2_color_kernels();
const ColorKernels& avx2_color_kernels();

// The variant for the settings "sse" and "sse2" (already forced to 0 when the processor lacks
// the feature): sse2 -> the fastest the processor has (AVX2, else SSE2); sse alone -> SSE2
// code (every x86-64 processor has it); neither -> plain.
const ColorKernels& select_color_kernels(bool sse, bool sse2);

// The program's choice, set at start-up and after the system settings dialog.
const ColorKernels& current_color_kernels();
void set_current_color_kernels(const ColorKernels& kernels);

}  // namespace zenfir
