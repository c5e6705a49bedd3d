#include "filters/resize_engine.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "filter/worker_pool.h"
#include "filters/resize_kernels.h"

namespace zenfir {

using resize_detail::ResizeKernels;
using resize_detail::TapPair;

namespace {

constexpr int kOne = 16384;  // 1.0 of the fractional weights

// The fractional target: W itself when w < 2W, else the W x 2^k with W' <= w < 2W'.
int fraction_target(int w, int W) {
  if (w < 2 * W) return W;
  int t = W;
  while (static_cast<long long>(t) * 2 <= w) t *= 2;
  return t;
}

}  // namespace

std::vector<ResizeStep> plan_resize(int w0, int h0, int W, int H, bool at_origin) {
  using Kind = ResizeStep::Kind;
  std::vector<ResizeStep> steps;
  if (w0 <= 0 || h0 <= 0 || W <= 0 || H <= 0) return steps;
  auto direction = [&](int n, int N, Kind dbl, Kind frac, Kind half) {
    while (N >= 2 * n) {
      steps.push_back({Kind::edge_extend, n, n});
      steps.push_back({dbl, n, 2 * n});
      n *= 2;
    }
    const int target = fraction_target(n, N);
    if (target != n) {
      steps.push_back({Kind::edge_extend, n, n});
      steps.push_back({frac, n, target});
      n = target;
    }
    while (n >= 2 * N) {
      steps.push_back({half, n, n / 2});
      n /= 2;
    }
  };
  direction(w0, W, Kind::double_h, Kind::fraction_h, Kind::halve_h);
  direction(h0, H, Kind::double_v, Kind::fraction_v, Kind::halve_v);
  if (steps.empty() && !at_origin) steps.push_back({Kind::copy, 0, 0});
  return steps;
}

std::vector<FractionTap> fraction_taps(int from, int to) {
  std::vector<FractionTap> taps;
  if (from <= 0 || to <= 0) return taps;
  taps.reserve(static_cast<std::size_t>(to));
  int f = 0, x = 0;
  if (to <= from) {
    const int r = static_cast<int>(static_cast<long long>(to) * kOne / from);
    for (int j = 0; j < to; ++j) {
      taps.push_back({x, static_cast<int16_t>(r - f), static_cast<int16_t>(std::min(kOne - r + f, r)),
                      static_cast<int16_t>(std::max(kOne - 2 * r + f, 0))});
      f += kOne - r;
      x += 1;
      if (f >= r) {
        f -= r;
        x += 1;
      }
    }
  } else {
    const int r = static_cast<int>(static_cast<long long>(from) * kOne / to);
    for (int j = 0; j < to; ++j) {
      taps.push_back({x, static_cast<int16_t>(kOne - f), static_cast<int16_t>(f), 0});
      f += r;
      if (f >= kOne) {
        f -= kOne;
        x += 1;
      }
    }
  }
  return taps;
}

namespace {

struct Plane {
  std::int16_t* origin;  // pixel (0, 0)
  std::ptrdiff_t line_bytes;
  std::int16_t* row(int y) const {
    return reinterpret_cast<std::int16_t*>(reinterpret_cast<std::uint8_t*>(origin) + line_bytes * y);
  }
};

// Copies the outermost pixels one pixel outward on all four sides.
void edge_extend(const Plane& p, int w, int h) {
  for (int y = 0; y < h; ++y) {
    std::int16_t* r = p.row(y);
    std::memcpy(r - 3, r, 6);
    std::memcpy(r + 3 * w, r + 3 * (w - 1), 6);
  }
  const std::size_t bytes = 6 * static_cast<std::size_t>(w + 2);
  std::memcpy(p.row(-1) - 3, p.row(0) - 3, bytes);
  std::memcpy(p.row(h) - 3, p.row(h - 1) - 3, bytes);
}

std::vector<TapPair> tap_pairs(int from, int to) {
  const std::vector<FractionTap> taps = fraction_taps(from, to);
  std::vector<TapPair> pairs((taps.size() + 1) / 2);
  for (std::size_t j = 0; j < taps.size(); ++j) {
    TapPair& p = pairs[j / 2];
    const int half = static_cast<int>(j % 2);
    (half ? p.x1 : p.x0) = taps[j].x;
    for (int l = 0; l < 4; ++l) {
      p.w[0][4 * half + l] = taps[j].w0;
      p.w[1][4 * half + l] = taps[j].w1;
      p.w[2][4 * half + l] = taps[j].w2;
    }
  }
  if (taps.size() % 2 == 1) pairs.back().x1 = pairs.back().x0;  // the unused half reads real pixels
  return pairs;
}

}  // namespace

YC48_PIXEL* resize_yc48(const ResizeRequest& q, const ResizeContext& context) {
  if (q.src == nullptr || q.work == nullptr || q.line_bytes <= 0 || q.W <= 0 || q.H <= 0 || q.w0 <= 0 || q.h0 <= 0 ||
      q.x0 < 0 || q.y0 < 0) {
    return nullptr;
  }
  const KernelLevel level = (context.kernels ? *context.kernels : current_color_kernels()).level;
  const ResizeKernels& k = resize_detail::resize_kernels_for(level);
  WorkerPool& pool = context.pool ? *context.pool : worker_pool();

  Plane buffers[2] = {{reinterpret_cast<std::int16_t*>(q.src), q.line_bytes},
                      {reinterpret_cast<std::int16_t*>(q.work), q.line_bytes}};
  int cur = 0;  // buffer holding the current image
  Plane image{buffers[0].row(q.y0) + 3 * q.x0, q.line_bytes};
  int w = q.w0, h = q.h0;

  using Kind = ResizeStep::Kind;
  for (const ResizeStep& step : plan_resize(q.w0, q.h0, q.W, q.H, q.x0 == 0 && q.y0 == 0)) {
    const Plane& out = buffers[1 - cur];
    switch (step.kind) {
      case Kind::edge_extend:
        edge_extend(image, w, h);
        continue;
      case Kind::copy:
        // Rows move up and left inside one buffer: top to bottom, each with memmove.
        for (int y = 0; y < h; ++y)
          std::memmove(buffers[0].row(y), image.row(y), 6 * static_cast<std::size_t>(w));
        image = buffers[0];
        continue;
      case Kind::double_h:
        pool.for_rows(h, [&](RowBand b) {
          for (int y = b.begin; y < b.end; ++y) k.double_h(image.row(y), out.row(y), w);
        });
        w = step.to;
        break;
      case Kind::halve_h:
        pool.for_rows(h, [&](RowBand b) {
          for (int y = b.begin; y < b.end; ++y) k.halve_h(image.row(y), out.row(y), step.to);
        });
        w = step.to;
        break;
      case Kind::fraction_h: {
        const std::vector<TapPair> taps = tap_pairs(step.from, step.to);
        pool.for_rows(h, [&](RowBand b) {
          for (int y = b.begin; y < b.end; ++y) k.fraction_h(image.row(y), out.row(y), taps.data(), step.to);
        });
        w = step.to;
        break;
      }
      case Kind::double_v:
        pool.for_rows(step.to, [&](RowBand b) {
          for (int y = b.begin; y < b.end; ++y) {
            const int s = y / 2, neighbour = y % 2 == 0 ? s - 1 : s + 1;
            k.double_v(image.row(neighbour), image.row(s), out.row(y), 3 * w);
          }
        });
        h = step.to;
        break;
      case Kind::halve_v:
        pool.for_rows(step.to, [&](RowBand b) {
          for (int y = b.begin; y < b.end; ++y) k.halve_v(image.row(2 * y), image.row(2 * y + 1), out.row(y), 3 * w);
        });
        h = step.to;
        break;
      case Kind::fraction_v: {
        const std::vector<FractionTap> taps = fraction_taps(step.from, step.to);
        pool.for_rows(step.to, [&](RowBand b) {
          for (int y = b.begin; y < b.end; ++y) {
            const FractionTap& t = taps[static_cast<std::size_t>(y)];
            k.fraction_v(image.row(t.x), image.row(t.x + 1), image.row(t.x + 2), t.w0, t.w1, t.w2, out.row(y), 3 * w);
          }
        });
        h = step.to;
        break;
      }
    }
    cur = 1 - cur;
    image = buffers[cur];
  }
  return reinterpret_cast<YC48_PIXEL*>(buffers[cur].origin);
}

}  // namespace zenfir
