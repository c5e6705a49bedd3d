#include "input/yuv420_bgr24.h"
#include "platform/cpu.h"
#include "platform/stream_copy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zenfir {

namespace {

// The scaler's rounding of its 16.16 coefficients to 16 bits.
std::int16_t round_to_int16(std::int64_t f) {
  const std::int64_t r = (f + (1 << 15)) >> 16;
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(r, -0x8000, 0x7FFF));
}

std::int16_t mulhi(int a, int b) { return static_cast<std::int16_t>((a * b) >> 16); }
std::int16_t sat16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }
std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

Yuv420BgrCoefficients yuv420_bgr_coefficients(const int* inverse_table, bool full_range) {
  std::int64_t crv = inverse_table[0], cbu = inverse_table[1], cgu = -inverse_table[2], cgv = -inverse_table[3];
  std::int64_t cy = 1 << 16, oy = 0;
  if (!full_range) {
    cy = cy * 255 / 219;
    oy = std::int64_t{16} << 16;
  } else {
    crv = crv * 224 / 255;
    cbu = cbu * 224 / 255;
    cgu = cgu * 224 / 255;
    cgv = cgv * 224 / 255;
  }
  Yuv420BgrCoefficients c;
  c.y_offset = round_to_int16(oy * 8);
  c.y = round_to_int16(cy * 8192);
  c.u_to_b = round_to_int16(cbu * 8192);
  c.u_to_g = round_to_int16(cgu * 8192);
  c.v_to_g = round_to_int16(cgv * 8192);
  c.v_to_r = round_to_int16(crv * 8192);
  return c;
}

void yuv420_bgr_row_plain(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* bgr,
                          int width, const Yuv420BgrCoefficients& c) {
  for (int x = 0; x < width; ++x, bgr += 3) {
    const int us = 8 * u[x / 2] - 1024, vs = 8 * v[x / 2] - 1024;
    // The luma offset is taken with a wrapping 16-bit subtraction; no sample reaches the wrap.
    const int luma = mulhi(static_cast<std::int16_t>(8 * y[x] - c.y_offset), c.y);
    const int green = sat16(mulhi(us, c.u_to_g) + mulhi(vs, c.v_to_g));
    bgr[0] = clamp8(sat16(luma + mulhi(us, c.u_to_b)));
    bgr[1] = clamp8(sat16(luma + green));
    bgr[2] = clamp8(sat16(luma + mulhi(vs, c.v_to_r)));
  }
}

Yuv420BgrRow yuv420_bgr_fast_row() { return cpu_features().avx2 ? &yuv420_bgr_row_avx2 : nullptr; }

void yuv420_rows_to_bgr24_bitmap(const Yuv420Planes& planes, int width, int height, int first, int count,
                                 std::uint8_t* bitmap, std::size_t stride, const Yuv420BgrCoefficients& c,
                                 Yuv420BgrRow row, bool streaming) {
  if (width <= 0 || count <= 0) return;
  const std::size_t used = static_cast<std::size_t>(width) * 3;
  // The vector row writes aligned rows with streaming stores itself; other rows, and rows
  // of the plain kernel, are converted in the cache first and then copied out.
  const Yuv420BgrRow direct = streaming && row == &yuv420_bgr_row_avx2 ? &yuv420_bgr_row_avx2_streaming : nullptr;
  thread_local std::vector<std::uint8_t> staging;
  if (streaming && staging.size() < stride) staging.resize(stride);
  // One of the two sides is walked against its memory order, and the hardware prefetchers
  // follow a rising stream best. With streaming stores the picture rows go in rising order,
  // so the decoder's planes are read front to back (the stores bypass the cache and do not
  // mind the bitmap's falling rows); with ordinary stores the bitmap, the larger side, rises
  // instead. Either is about a tenth faster than the other way round.
  for (int i = 0; i < count; ++i) {
    const int y = streaming ? first + i : first + count - 1 - i;
    std::uint8_t* out = bitmap + static_cast<std::size_t>(height - 1 - y) * stride;
    const std::uint8_t *py = planes.y + y * planes.y_stride, *pu = planes.u + (y / 2) * planes.u_stride,
                       *pv = planes.v + (y / 2) * planes.v_stride;
    if (direct && reinterpret_cast<std::uintptr_t>(out) % 32 == 0) {
      direct(py, pu, pv, out, width, c);
      std::memset(out + used, 0, stride - used);
      continue;
    }
    std::uint8_t* target = streaming ? staging.data() : out;
    row(py, pu, pv, target, width, c);
    std::memset(target + used, 0, stride - used);
    if (streaming) copy_streaming(out, target, stride);
  }
  if (streaming) finish_streaming();
}

}  // namespace zenfir
