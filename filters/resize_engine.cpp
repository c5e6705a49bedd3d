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

namespace {

struct Plane {
  std::int16_t* origin;  // pixel (0, 0)
  std::ptrdiff_t line_bytes;
  std::int16_t* row(int y) const {
    return reinterpret_cast<std::int16_t*>(reinterpret_cast<std::uint8_t*>(origin) + line_bytes * y);
  }
};


using Kind = ResizeStep::Kind;

// The steps are run as one pass over bands of output rows rather than one pass per step: for
// a band, each worker computes the horizontal steps of just the source rows the band needs
// and then the vertical steps, with every intermediate row in a buffer of its own thread, so
// intermediate rows are written and read by the same core while still in its cache. Rows
// that two bands both need are computed by both (the same values). The edge extension before
// a step becomes a replicated pixel at each end of a row and a clamped row index.
struct HStep {
  Kind kind;
  int from, to;
  std::vector<TapPair> taps;
};
struct VStep {
  Kind kind;
  int from, to;
  std::vector<FractionTap> taps;
};

// Output rows handled at a time inside a band, so that the intermediate rows fit in a core's
// own cache.
constexpr int kSubBandRows = 32;
// The smallest piece of output rows one thread takes.
constexpr int kMinPieceRows = 8;
// Left margin (pixels) of a thread's rows, for the replicated edge pixel.
constexpr int kRowMargin = 4;

struct FusedResize {
  const ResizeKernels& k;
  Plane source;  // pixel (x0, y0) of the source rectangle at (0, 0)
  Plane out;     // the other buffer
  int w0, h0;
  std::vector<HStep> h;
  std::vector<VStep> v;
  int width;       // width after the horizontal steps
  int row_stride;  // int16 samples between a thread's rows (margins and SIMD room included)

  // Rows of vertical level `level` (0: after the horizontal steps) used by output rows
  // [a, b) of step `level`, clamped to the level's rows (the edge extension).
  RowBand rows_needed(int level, int a, int b) const {
    const VStep& s = v[static_cast<std::size_t>(level)];
    int lo = 0, hi = 0;  // inclusive
    switch (s.kind) {
      case Kind::double_v: lo = a / 2 - 1, hi = (b - 1) / 2 + 1; break;
      case Kind::halve_v: lo = 2 * a, hi = 2 * (b - 1) + 1; break;
      default:
        lo = s.taps[static_cast<std::size_t>(a)].x;
        hi = s.taps[static_cast<std::size_t>(b - 1)].x + 2;
        break;
    }
    return {std::clamp(lo, 0, s.from - 1), std::clamp(hi, 0, s.from - 1) + 1};
  }

  // Source row r through the horizontal steps into dest (two rows of scratch for the steps
  // between).
  void horizontal(int r, std::int16_t* dest, std::int16_t* scratch) const {
    std::int16_t* bufs[2] = {scratch + 3 * kRowMargin, scratch + row_stride + 3 * kRowMargin};
    std::memcpy(bufs[0], source.row(r), 6 * static_cast<std::size_t>(w0));
    int cur = 0, w = w0;
    for (std::size_t i = 0; i < h.size(); ++i) {
      const HStep& s = h[i];
      std::int16_t* in = bufs[cur];
      std::int16_t* o = i + 1 == h.size() ? dest : bufs[1 - cur];
      if (s.kind != Kind::halve_h) {
        std::memcpy(in - 3, in, 6);
        std::memcpy(in + 3 * w, in + 3 * (w - 1), 6);
      }
      switch (s.kind) {
        case Kind::double_h: k.double_h(in, o, w); break;
        case Kind::halve_h: k.halve_h(in, o, s.to); break;
        default: k.fraction_h(in, o, s.taps.data(), s.to); break;
      }
      w = s.to;
      cur = 1 - cur;
    }
  }

  void vertical(const VStep& s, int y, const std::int16_t* const* rows, int first, std::int16_t* dest) const {
    auto at = [&](int r) { return rows[std::clamp(r, 0, s.from - 1) - first]; };
    switch (s.kind) {
      case Kind::double_v: {
        const int src = y / 2, neighbour = y % 2 == 0 ? src - 1 : src + 1;
        k.double_v(at(neighbour), at(src), dest, 3 * width);
        break;
      }
      case Kind::halve_v: k.halve_v(at(2 * y), at(2 * y + 1), dest, 3 * width); break;
      default: {
        const FractionTap& t = s.taps[static_cast<std::size_t>(y)];
        k.fraction_v(at(t.x), at(t.x + 1), at(t.x + 2), t.w0, t.w1, t.w2, dest, 3 * width);
        break;
      }
    }
  }

  // Output rows [a, b).
  void band(int a, int b) const {
    if (v.empty()) {
      thread_local std::vector<std::int16_t> scratch;
      if (scratch.size() < 2 * static_cast<std::size_t>(row_stride)) scratch.resize(2 * static_cast<std::size_t>(row_stride));
      for (int y = a; y < b; ++y) horizontal(y, out.row(y), scratch.data());
      return;
    }
    // Row ranges of every level, from the output back to the source.
    const std::size_t levels = v.size();
    std::vector<RowBand> need(levels);
    for (std::size_t l = levels; l-- > 0;) {
      const RowBand next = l + 1 == levels ? RowBand{a, b} : need[l + 1];
      need[l] = rows_needed(static_cast<int>(l), next.begin, next.end);
    }
    std::size_t total_rows = 2;  // the horizontal steps' scratch rows
    for (const RowBand& r : need) total_rows += static_cast<std::size_t>(r.end - r.begin);
    thread_local std::vector<std::int16_t> scratch;
    if (scratch.size() < total_rows * static_cast<std::size_t>(row_stride))
      scratch.resize(total_rows * static_cast<std::size_t>(row_stride));
    std::int16_t* next_row = scratch.data() + 2 * static_cast<std::ptrdiff_t>(row_stride);
    auto take_row = [&] {
      std::int16_t* r = next_row;
      next_row += row_stride;
      return r;
    };
    // Level 0: the source rows themselves when nothing runs horizontally.
    std::vector<const std::int16_t*> rows(static_cast<std::size_t>(need[0].end - need[0].begin));
    for (int r = need[0].begin; r < need[0].end; ++r) {
      if (h.empty()) {
        rows[static_cast<std::size_t>(r - need[0].begin)] = source.row(r);
      } else {
        std::int16_t* d = take_row();
        horizontal(r, d, scratch.data());
        rows[static_cast<std::size_t>(r - need[0].begin)] = d;
      }
    }
    for (std::size_t l = 0; l < levels; ++l) {
      const bool last = l + 1 == levels;
      const RowBand make = last ? RowBand{a, b} : need[l + 1];
      std::vector<const std::int16_t*> made(static_cast<std::size_t>(make.end - make.begin));
      for (int y = make.begin; y < make.end; ++y) {
        std::int16_t* d = last ? out.row(y) : take_row();
        vertical(v[l], y, rows.data(), need[l].begin, d);
        made[static_cast<std::size_t>(y - make.begin)] = d;
      }
      rows = std::move(made);
    }
  }
};

}  // namespace

YC48_PIXEL* resize_yc48(const ResizeRequest& q, const ResizeContext& context) {
  if (q.src == nullptr || q.work == nullptr || q.line_bytes <= 0 || q.W <= 0 || q.H <= 0 || q.w0 <= 0 || q.h0 <= 0 ||
      q.x0 < 0 || q.y0 < 0) {
    return nullptr;
  }
  const KernelLevel level = (context.kernels ? *context.kernels : current_color_kernels()).level;
  WorkerPool& pool = context.pool ? *context.pool : worker_pool();

  const Plane src{reinterpret_cast<std::int16_t*>(q.src), q.line_bytes};
  const Plane rect{src.row(q.y0) + 3 * q.x0, q.line_bytes};
  FusedResize job{resize_detail::resize_kernels_for(level), rect, {reinterpret_cast<std::int16_t*>(q.work), q.line_bytes},
                  q.w0, q.h0, {}, {}, q.w0, 0};
  int widest = q.w0, output_rows = q.h0;
  bool copy = false;
  for (const ResizeStep& step : plan_resize(q.w0, q.h0, q.W, q.H, q.x0 == 0 && q.y0 == 0)) {
    switch (step.kind) {
      case Kind::edge_extend: break;
      case Kind::copy: copy = true; break;
      case Kind::double_h:
      case Kind::halve_h:
        job.h.push_back({step.kind, step.from, step.to, {}});
        break;
      case Kind::fraction_h:
        job.h.push_back({step.kind, step.from, step.to, tap_pairs(step.from, step.to)});
        break;
      case Kind::double_v:
      case Kind::halve_v:
        job.v.push_back({step.kind, step.from, step.to, {}});
        output_rows = step.to;
        break;
      case Kind::fraction_v:
        job.v.push_back({step.kind, step.from, step.to, fraction_taps(step.from, step.to)});
        output_rows = step.to;
        break;
    }
    if (step.kind == Kind::double_h || step.kind == Kind::halve_h || step.kind == Kind::fraction_h) {
      widest = std::max(widest, step.to);
      job.width = step.to;
    }
  }
  if (copy) {
    // Rows move up and left inside one buffer: top to bottom, each with memmove.
    for (int y = 0; y < q.h0; ++y) std::memmove(src.row(y), rect.row(y), 6 * static_cast<std::size_t>(q.w0));
    return q.src;
  }
  if (job.h.empty() && job.v.empty()) return q.src;  // already the size, at the origin
  // Margin on the left, the replicated pixel and the SIMD kernels' room on the right; whole
  // cache lines.
  job.row_stride = (3 * (widest + 2 * kRowMargin) + 31) / 32 * 32;
  // Pieces of the rows go to the threads, large ones first: every piece recomputes the source
  // rows it shares with its neighbours, so pieces are cut small only towards the end, where
  // they keep the threads finishing together.
  pool.for_row_pieces(output_rows, kMinPieceRows, [&](RowBand b) { job.band(b.begin, b.end); });
  return q.work;
}

}  // namespace zenfir
