/*
 * Copies, weaves, rebuilds, blends and measures whole frames line by line. The operations that
 * compute pixels choose the element type and kernels through one helper, and most spread their
 * rows through another, over the pool or on the calling thread. Rows may run in any order, because
 * each writes its own output line and reads lines finished before the pass; edge lines must
 * therefore be filled in first. The automatic mode and the stripe blend write the spare lines of
 * their source images, which must be writable and not in use by another call at that time.
 */
#include "filters/deinterlace_frame.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "filter/worker_pool.h"

namespace zenfir::deinterlace {

namespace {

// Copies only the used bytes of a line, not the padding up to the stride. Both pointers may be the
// same image, as when an edge line is repeated into a spare line.
void copy_line(void* out, int out_y, const void* source, int source_y, const FrameShape& shape) {
  std::memmove(line(out, shape, out_y), line(source, shape, source_y), shape.line_bytes_used());
}

template <class T>
T* row(void* origin, const FrameShape& shape, int y) {
  return reinterpret_cast<T*>(line(origin, shape, y));
}
template <class T>
const T* row(const void* origin, const FrameShape& shape, int y) {
  return reinterpret_cast<const T*>(line(origin, shape, y));
}

// Runs fn(T-tag, kernels) with the element type and the row kernels of the shape's format.
template <class Fn>
void with_format(const FrameShape& shape, const Engine& engine, Fn&& fn) {
  // An engine without a table falls back to the plain kernels. Only the type of the tag passed to
  // fn matters, not its value.
  const DeinterlaceKernels& k = engine.kernels ? *engine.kernels : plain_deinterlace_kernels();
  if (shape.yuy2())
    fn(std::uint8_t{}, k.yuy2);
  else
    fn(std::int16_t{}, k.yc48);
}

// Rows 0 .. rows - 1 of a line operation, split over the pool when it has workers.
template <class Fn>
void for_rows(const Engine& engine, int rows, Fn&& fn) {
  if (rows <= 0) return;
  // Bands may run at the same time, so fn must not write anything two rows share. It is captured
  // by reference, which relies on the pool returning only after the last band is done.
  if (engine.pool)
    engine.pool->for_rows(rows, [&](RowBand band) {
      for (int i = band.begin; i < band.end; ++i) fn(i);
    });
  else
    for (int i = 0; i < rows; ++i) fn(i);
}

// Rebuilt lines first, first + 2, ... that have a kept line below them.
int rebuilt_rows(int height, int first) { return height - 2 >= first ? (height - 2 - first) / 2 + 1 : 0; }

}  // namespace

void copy_frame(void* out, const void* source, const FrameShape& shape, const Engine& engine) {
  // A whole frame is several megabytes: one thread alone does not fill the memory bus.
  for_rows(engine, shape.height, [&](int y) { copy_line(out, y, source, y, shape); });
}

void weave(void* out, const void* even, const void* odd, const FrameShape& shape) {
  for (int y = 0; y < shape.height; ++y) copy_line(out, y, (y & 1) ? odd : even, y, shape);
}

void single_field(void* out, const void* source, const FrameShape& shape, bool keep_even_lines, bool interpolate,
                  bool adaptive, const Engine& engine) {
  const int h = shape.height;
  const int kept_parity = keep_even_lines ? 0 : 1;
  // A single line has no neighbour to repeat or to average with.
  if (h < 2) {
    copy_frame(out, source, shape);
    return;
  }
  if (!interpolate) {
    // A dropped line repeats the kept line of its pair; a last even line without a partner
    // below repeats the odd line above it.
    for (int y = 0; y < h; ++y) {
      int from = y;
      if ((y & 1) != kept_parity) from = keep_even_lines ? y - 1 : (y + 1 < h ? y + 1 : y - 1);
      copy_line(out, y, source, from, shape);
    }
    return;
  }
  for (int y = kept_parity; y < h; y += 2) copy_line(out, y, source, y, shape);
  // Dropped lines at an edge have a kept line on one side only and repeat it.
  if (!keep_even_lines) copy_line(out, 0, source, 1, shape);
  if (((h - 1) & 1) != kept_parity) copy_line(out, h - 1, source, h - 2, shape);
  const int first = keep_even_lines ? 1 : 2;
  with_format(shape, engine, [&](auto tag, const auto& k) {
    using T = decltype(tag);
    // Only the adaptive rebuild is split over the pool; the plain average gets an engine without
    // one and stays on the calling thread.
    const int count = shape.elements();
    for_rows(adaptive ? engine : Engine{engine.kernels, nullptr}, rebuilt_rows(h, first), [&](int i) {
      const int y = first + 2 * i;
      T* dst = row<T>(out, shape, y);
      if (adaptive)
        k.adaptive(dst, row<T>(source, shape, y - 1), row<T>(source, shape, y), row<T>(source, shape, y + 1), count);
      else
        k.average(dst, row<T>(source, shape, y - 1), row<T>(source, shape, y + 1), count);
    });
  });
}

void double_fields(void* out, void* work, const void* source, const FrameShape& shape, const Engine& engine) {
  const int h = shape.height;
  if (h <= 0) return;
  // The first and last lines lack a neighbour on one side. They stand in for their own average, so
  // the second pass combines them with themselves.
  copy_line(work, 0, source, 0, shape);
  copy_line(work, h - 1, source, h - 1, shape);
  with_format(shape, engine, [&](auto tag, const auto& k) {
    using T = decltype(tag);
    const int count = shape.elements();
    // The first pass puts the average of the two neighbours in work, the second averages that with
    // the line itself, which weights them about 1:2:1. For 100, 200, 100 work holds 100 and the
    // output is 150.
    for (int y = 1; y < h - 1; ++y)
      k.average(row<T>(work, shape, y), row<T>(source, shape, y - 1), row<T>(source, shape, y + 1), count);
    for (int y = 0; y < h; ++y) k.average(row<T>(out, shape, y), row<T>(source, shape, y), row<T>(work, shape, y), count);
  });
}

void automatic(void* out, void* current, void* previous, const FrameShape& shape, bool top_field_first,
               const Engine& engine) {
  const int h = shape.height;
  if (h < 2) {
    copy_frame(out, current, shape);
    return;
  }
  // The step from a rebuilt line to its kept partner: with the top field first the odd lines are
  // rebuilt and the partner is above, otherwise the even lines are rebuilt and it is below.
  const int k = top_field_first ? -1 : 1;
  for (void* image : {current, previous}) {
    if (k < 0) {
      copy_line(image, h, image, h - 2, shape);
      copy_line(image, h + 1, image, h - 1, shape);
      copy_line(image, -1, image, 1, shape);
    } else {
      copy_line(image, -1, image, 1, shape);
      copy_line(image, -2, image, 0, shape);
      copy_line(image, h, image, h - 2, shape);
    }
    // When both pointers name one image, its spare lines are already filled.
    if (previous == current) break;
  }
  const int first = k < 0 ? 1 : 0;
  const int rows = h / 2;
  for (int i = 0; i < rows; ++i) copy_line(out, first + 2 * i + k, current, first + 2 * i + k, shape);
  // An odd height leaves the last line without a partner: it stays as the source has it.
  if (h & 1) copy_line(out, h - 1, current, h - 1, shape);
  with_format(shape, engine, [&](auto tag, const auto& kernels) {
    using T = decltype(tag);
    const int count = shape.elements();
    for_rows(engine, rows, [&](int i) {
      // The arguments are stepped by k, so for k = -1 the kernel sees the lines from bottom to
      // top, and one kernel serves both field orders.
      const int r = first + 2 * i;
      kernels.automatic(row<T>(out, shape, r), row<T>(current, shape, r - 2 * k), row<T>(current, shape, r - k),
                        row<T>(current, shape, r), row<T>(current, shape, r + k), row<T>(current, shape, r + 2 * k),
                        row<T>(previous, shape, r - 2 * k), row<T>(previous, shape, r), row<T>(previous, shape, r + 2 * k),
                        count);
    });
  });
}

void stripe_blend(void* out, void* current, void* other, const FrameShape& shape, bool top_field_first,
                  const Engine& engine) {
  const int h = shape.height;
  if (h < 2) {
    copy_frame(out, current, shape);
    return;
  }
  // Both spare lines at either edge repeat the nearest line of the same parity, whatever the
  // height's parity, so that no row reads an unset spare line.
  for (void* image : {current, other}) {
    copy_line(image, -2, image, 0, shape);
    copy_line(image, -1, image, 1, shape);
    copy_line(image, h, image, h - 2, shape);
    copy_line(image, h + 1, image, h - 1, shape);
    if (other == current) break;
  }
  // These are chosen so that line y and the lines two away come from the frame that supplies this
  // parity in the weave with the previous frame: with the top field first, even lines from current
  // and odd ones from other. The blend thus works on the woven picture without storing it.
  const void* f1 = top_field_first ? other : current;
  const void* f2 = top_field_first ? current : other;
  with_format(shape, engine, [&](auto tag, const auto& kernels) {
    using T = decltype(tag);
    const int count = shape.elements();
    for_rows(engine, h, [&](int y) {
      // The adjacent lines have the other parity and so come from the other frame.
      const void* x = (y & 1) ? f2 : f1;
      const void* yy = (y & 1) ? f1 : f2;
      kernels.stripe(row<T>(out, shape, y), row<T>(yy, shape, y - 2), row<T>(x, shape, y - 1), row<T>(yy, shape, y),
                     row<T>(x, shape, y + 1), row<T>(yy, shape, y + 2), count);
    });
  });
}

MeasureThresholds measure_thresholds(int threshold, bool yuy2) {
  MeasureThresholds t;
  if (yuy2) {
    // Scales the setting to byte steps with integer division. The default 64 gives 80 * 876 / 4080
    // = 17 for luma and also 17 for colour.
    const int luma = (threshold + 16) * 876 / 4080;
    const int colour = (threshold + 16) * 896 / 4080;
    t.moving[0] = static_cast<std::int16_t>(luma);
    t.moving[1] = static_cast<std::int16_t>(colour);
    // The complement is one below the negative, so 17 becomes -18. As the kernel counts values at
    // or below the limit, -17 itself does not comb.
    t.comb[0] = static_cast<std::int16_t>(~luma);
    t.comb[1] = static_cast<std::int16_t>(~colour);
  } else {
    // The default 64 gives 320 and -320; the largest setting, 256, gives 1088, well inside 16
    // bits.
    const int k = 4 * threshold + 64;
    t.moving[0] = t.moving[1] = static_cast<std::int16_t>(k);
    t.comb[0] = t.comb[1] = static_cast<std::int16_t>(-k);
  }
  return t;
}

RowCounts measure_sums(const void* current, const void* previous, const FrameShape& shape,
                       const MeasureSettings& settings, const Engine& engine) {
  const int w = shape.width, h = shape.height;
  const int range = std::max(settings.margin, 0);
  int m = range;
  // A frame too small for the margin gets a smaller one that leaves about 32 lines or columns: 100
  // x 40 with margin 16 uses 40 / 2 - 16 = 4.
  if (w < 2 * range + 32 || h < 2 * range + 32) m = std::max(std::min(w, h) / 2 - 16, 0);
  // Rounded down to a multiple of 8, which makes the start element even, as the kernel's
  // alternating thresholds require.
  const int mx = m & ~7;
  const int columns = w - 2 * mx;
  // A row reads from r - 1 to r + 2; taking off 4 keeps those reads inside the margins, so no
  // spare line is needed. For 480 lines and margin 16 this gives 222 rows.
  const int rows = std::max((h - 2 * m - 4) / 2, 0);
  const int first = m + (settings.top_field_first ? 1 : 2);
  if (columns <= 0 || rows <= 0) return {};
  const MeasureThresholds thresholds = measure_thresholds(settings.threshold, shape.yuy2());
  const int per_pixel = shape.yuy2() ? 2 : 3;
  const int start = mx * per_pixel;
  const int count = columns * per_pixel;

  // Counted in full width per band and summed once: the result does not depend on how the
  // rows were split.
  std::atomic<std::uint64_t> moving{0}, combed{0}, combed_paired{0};
  with_format(shape, engine, [&](auto tag, const auto& k) {
    using T = decltype(tag);
    auto band_rows = [&](RowBand band) {
      RowCounts sums;
      for (int i = band.begin; i < band.end; ++i) {
        const int r = first + 2 * i;
        k.measure(row<T>(current, shape, r - 1) + start, row<T>(current, shape, r) + start,
                  row<T>(current, shape, r + 1) + start, row<T>(current, shape, r + 2) + start,
                  row<T>(previous, shape, r) + start, row<T>(previous, shape, r + 2) + start, count, thresholds, sums);
      }
      // Each band adds its own sums once at its end, so the workers do not contend for the atomics
      // on every row.
      moving += sums.moving;
      combed += sums.combed;
      combed_paired += sums.combed_paired;
    };
    if (engine.pool)
      engine.pool->for_rows(rows, band_rows);
    else
      band_rows(RowBand{0, rows});
  });
  // Stops at the largest 32-bit value instead of wrapping round.
  auto narrow = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); };
  return {narrow(moving.load()), narrow(combed.load()), narrow(combed_paired.load())};
}

FieldCounts measure(const void* current, const void* previous, const FrameShape& shape, const MeasureSettings& settings,
                    const Engine& engine) {
  const RowCounts sums = measure_sums(current, previous, shape, settings, engine);
  FieldCounts counts;
  // The cap comes before the cast: 70000 becomes 65535, where the cast alone would leave 4464.
  counts.a = static_cast<std::uint16_t>(std::min(sums.combed, kCountCap));
  counts.b = static_cast<std::uint16_t>(std::min(sums.combed_paired, kCountCap));
  counts.s = std::min(sums.moving, kCountCap);
  return counts;
}

}  // namespace zenfir::deinterlace
