// The reference resize kernels, operation by operation.

#include "color/fixed_point.h"
#include "filters/resize_kernels.h"

namespace zenfir::resize_detail {

using namespace zenfir::fixed;

namespace {

int triple(int v) { return sat16(3 * v); }  // 3 x v, saturated
// The 2 adds half an output step at weight 16384, where mulhi yields v + 0.5 before dropping the
// fraction.
int taper(int v) { return adds(sat16(4 * v), 2); }

// Reads pixels -1 and w, so the row must be edge-extended first. Neighbours 0, 100, 200 give 75
// and 125 for the middle pixel.
void double_h(const std::int16_t* s, std::int16_t* out, int w) {
  for (int x = 0; x < w; ++x) {
    for (int c = 0; c < 3; ++c) {
      const int left = s[3 * (x - 1) + c], mid = s[3 * x + c], right = s[3 * (x + 1) + c];
      out[6 * x + c] = static_cast<std::int16_t>(adds(adds(left, triple(mid)), 2) >> 2);
      out[6 * x + 3 + c] = static_cast<std::int16_t>(adds(adds(triple(mid), right), 2) >> 2);
    }
  }
}

// Averages source pixels 2x and 2x + 1 with halves rounded up: 3 and 4 give 4.
void halve_h(const std::int16_t* s, std::int16_t* out, int n) {
  for (int x = 0; x < n; ++x)
    for (int c = 0; c < 3; ++c)
      out[3 * x + c] = static_cast<std::int16_t>(adds(adds(s[6 * x + c], s[6 * x + 3 + c]), 1) >> 1);
}

// Each tap is truncated on its own before the sum, so the vector kernels must also multiply first
// and add afterwards to match.
int fraction_sample(int a, int b, int c, int w0, int w1, int w2) {
  int sum = adds(mulhi(taper(b), w1), mulhi(taper(a), w0));
  if (w2 != 0) sum = adds(sum, mulhi(taper(c), w2));  // an enlargement has no third tap
  return sum;
}

void fraction_h(const std::int16_t* s, std::int16_t* out, const TapPair* taps, int n) {
  for (int j = 0; j < n; ++j) {
    // Each entry serves two outputs, with its weights repeated over four lanes: j = 5 uses
    // taps[2], x1 and lane 4.
    const TapPair& p = taps[j / 2];
    const int half = j % 2, x = half ? p.x1 : p.x0;
    const int w0 = p.w[0][4 * half], w1 = p.w[1][4 * half], w2 = p.w[2][4 * half];
    for (int c = 0; c < 3; ++c) {
      // Pixel x + 2 is read only when it has a weight.
      const int c2 = w2 != 0 ? s[3 * (x + 2) + c] : 0;
      out[3 * j + c] = static_cast<std::int16_t>(fraction_sample(s[3 * x + c], s[3 * (x + 1) + c], c2, w0, w1, w2));
    }
  }
}

// b is the row with weight 3, a the one with weight 1, so swapping the arguments changes the
// result.
void double_v(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes) {
  for (int i = 0; i < lanes; ++i) out[i] = static_cast<std::int16_t>(adds(adds(a[i], triple(b[i])), 2) >> 2);
}

void halve_v(const std::int16_t* a, const std::int16_t* b, std::int16_t* out, int lanes) {
  for (int i = 0; i < lanes; ++i) out[i] = static_cast<std::int16_t>(adds(adds(a[i], b[i]), 1) >> 1);
}

void fraction_v(const std::int16_t* r0, const std::int16_t* r1, const std::int16_t* r2, int w0, int w1, int w2,
                std::int16_t* out, int lanes) {
  for (int i = 0; i < lanes; ++i)
    out[i] = static_cast<std::int16_t>(fraction_sample(r0[i], r1[i], w2 != 0 ? r2[i] : 0, w0, w1, w2));
}

}  // namespace

ResizeKernels make_plain_resize_kernels() {
  // The order must follow the fields of ResizeKernels. double_h and halve_h share a signature, as
  // do double_v and halve_v, so a mix-up would still compile.
  return {KernelLevel::plain, &double_h, &halve_h, &fraction_h, &double_v, &halve_v, &fraction_v};
}

}  // namespace zenfir::resize_detail
