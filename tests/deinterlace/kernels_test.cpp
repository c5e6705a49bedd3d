// The SSE2 and AVX2 row kernels against the plain ones, element for element, on rows of every
// length around the vector widths and with values that saturate.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "filters/deinterlace_kernels.h"
#include "filters/deinterlace_frame.h"
#include "filters/deinterlace_scalar.h"
#include "kernel_rows.h"

namespace zenfir::deinterlace {
namespace {

// Random rows go through the plain kernels and then through each vector table, and the plain
// result is the reference: output rows must match element for element and the measure's counts
// must be equal. The remaining tests use no random input; they pin the scalar operators and the
// threshold formula to fixed numbers. The tables are reached through rows_of, so one template
// covers both YC48 samples and YUY2 bytes.
const DeinterlaceKernels* simd_tables[] = {&sse2_deinterlace_kernels(), &avx2_deinterlace_kernels()};

// Bytes are drawn from their full range whatever the mode. For 16-bit samples mode 1 draws from
// the full range; the other modes do so about once in ten, pick an extreme once in ten, and
// otherwise stay within -2100 to 4099.
template <class T>
std::vector<T> random_row(std::mt19937& rng, int count, int mode) {
  std::vector<T> row(static_cast<std::size_t>(count));
  for (auto& v : row) {
    if constexpr (sizeof(T) == 1) {
      v = static_cast<T>(rng() & 0xFF);
    } else {
      // Mostly picture values, some at the ends of the range so that sums saturate.
      const int pick = static_cast<int>(rng() % 10);
      if (mode == 1 || pick == 0)
        v = static_cast<T>(static_cast<int>(rng() % 65536) - 32768);
      else if (pick == 1)
        v = static_cast<T>((rng() & 1) ? 32767 : -32768);
      else
        v = static_cast<T>(static_cast<int>(rng() % 6200) - 2100);
    }
  }
  return row;
}

template <class T>
void compare_all(std::mt19937& rng) {
  const auto& plain = rows_of<T>(plain_deinterlace_kernels());
  const MeasureThresholds thresholds[] = {measure_thresholds(64, sizeof(T) == 1), measure_thresholds(0, sizeof(T) == 1),
                                          measure_thresholds(256, sizeof(T) == 1)};
  // The lengths run from rows shorter than one vector to several vectors plus a tail: 70 bytes are
  // two 32-byte vectors and 6 left over.
  for (int count = 1; count <= 70; ++count) {
    for (int round = 0; round < 12; ++round) {
      // Twelve rounds give each of the three modes four turns at every length.
      const int mode = round % 3;
      std::vector<std::vector<T>> in;
      for (int i = 0; i < 8; ++i) in.push_back(random_row<T>(rng, count, mode));
      // Similar rows make the measure's comparisons go both ways.
      if (mode == 2)
        for (int i = 1; i < 8; ++i)
          for (int e = 0; e < count; ++e)
            if (rng() % 2) in[static_cast<std::size_t>(i)][static_cast<std::size_t>(e)] = in[0][static_cast<std::size_t>(e)];
      // Eight rows because automatic reads eight; the other kernels take the first two to six of
      // them.
      const T* r[8];
      for (int i = 0; i < 8; ++i) r[i] = in[static_cast<std::size_t>(i)].data();

      std::vector<T> want(static_cast<std::size_t>(count)), got(static_cast<std::size_t>(count) + 64);
      for (const DeinterlaceKernels* table : simd_tables) {
        const auto& simd = rows_of<T>(*table);
        const char* name = kernel_level_name(table->level);
        // A failed assertion returns from this lambda only, so the kernels after it are still
        // compared.
        auto check = [&](const char* kernel) {
          for (int e = 0; e < count; ++e)
            ASSERT_EQ(want[static_cast<std::size_t>(e)], got[static_cast<std::size_t>(e)])
                << name << " " << kernel << " count " << count << " element " << e;
          for (std::size_t e = static_cast<std::size_t>(count); e < got.size(); ++e)
            ASSERT_EQ(got[e], T{0x5A}) << name << " " << kernel << " wrote past the row";
        };
        // The 64 elements past the row act as a guard. They are filled once per table, so a stray
        // write stays visible to the later checks too.
        std::fill(got.begin(), got.end(), T{0x5A});
        plain.average(want.data(), r[0], r[1], count);
        simd.average(got.data(), r[0], r[1], count);
        check("average");
        plain.adaptive(want.data(), r[0], r[1], r[2], count);
        simd.adaptive(got.data(), r[0], r[1], r[2], count);
        check("adaptive");
        plain.automatic(want.data(), r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], count);
        simd.automatic(got.data(), r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], count);
        check("automatic");
        plain.stripe(want.data(), r[0], r[1], r[2], r[3], r[4], count);
        simd.stripe(got.data(), r[0], r[1], r[2], r[3], r[4], count);
        check("stripe");
        for (const MeasureThresholds& t : thresholds) {
          // Fresh counts for each threshold keep one measure's result out of the next comparison.
          RowCounts a, b;
          plain.measure(r[0], r[1], r[2], r[3], r[4], r[5], count, t, a);
          simd.measure(r[0], r[1], r[2], r[3], r[4], r[5], count, t, b);
          ASSERT_EQ(a.moving, b.moving) << name << " count " << count;
          ASSERT_EQ(a.combed, b.combed) << name << " count " << count;
          ASSERT_EQ(a.combed_paired, b.combed_paired) << name << " count " << count;
        }
      }
    }
  }
}

TEST(DeinterlaceKernels, SimdEqualsPlainOnYc48Rows) {
  // The fixed seed gives the same rows on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  compare_all<std::int16_t>(rng);
}

TEST(DeinterlaceKernels, SimdEqualsPlainOnYuy2Rows) {
  std::mt19937 rng(11);
  compare_all<std::uint8_t>(rng);
}

// The two operators every mode leans on, on hand-worked values.
TEST(DeinterlaceKernels, StructureAndSoftenByHand) {
  struct StructureCase {
    i16 e[5];
    i16 want;
  };
  // In the second column the neighbour differences are 100, 40, 160 and 100; pairing first with
  // third and second with fourth gives min(160, 100) = 100.
  const StructureCase structures[] = {
      {{600, 500, 400, 300, 200}, 100},       // a steady ramp continues
      {{600, 500, 460, 300, 200}, 100},       // min(max(100, 160), max(40, 100))
      {{1000, 3000, 1000, 3000, 1000}, -2001},  // a zig-zag column
      {{0, 0, 0, 0, 0}, 0},
      {{-32768, 32767, -32768, 32767, -32768}, -32768},  // saturated differences
  };
  for (const auto& c : structures) EXPECT_EQ(structure(c.e[0], c.e[1], c.e[2], c.e[3], c.e[4]), c.want);

  struct SoftCase {
    i16 d, limit, want;
  };
  // Positive differences shrink by the limit and stop at 0. Negative ones rise by it but stop at
  // -1, keeping their sign: -1000 + 400 = -600, while -5 + 10 would be 5 and becomes -1.
  const SoftCase softs[] = {
      {30, 50, 0}, {80, 50, 30}, {0, 0, 0}, {-1000, 0, -1000}, {-1000, 1000, -1}, {-1000, 400, -600}, {-5, 10, -1},
  };
  for (const auto& c : softs) EXPECT_EQ(soften(c.d, c.limit), c.want) << c.d << " " << c.limit;
}

TEST(DeinterlaceKernels, MeasureThresholdsPerFormat) {
  struct Case {
    int threshold;
    bool yuy2;
    i16 k_even, k_odd, z_even, z_odd;
  };
  // The YUY2 factor 80 is T + 16. Only threshold 256 separates the even and odd divisions: 272 ×
  // 876 / 4080 is 58 and 272 × 896 / 4080 is 59, whereas the smaller thresholds truncate to equal
  // values.
  const Case cases[] = {
      {64, false, 320, 320, -320, -320},  // 4T + 64
      {0, false, 64, 64, -64, -64},
      {256, false, 1088, 1088, -1088, -1088},
      {64, true, 17, 17, -18, -18},  // (80 × 876) / 4080 and (80 × 896) / 4080, Z = ~K
      {0, true, 3, 3, -4, -4},
      {256, true, 58, 59, -59, -60},
  };
  for (const auto& c : cases) {
    const MeasureThresholds t = measure_thresholds(c.threshold, c.yuy2);
    EXPECT_EQ(t.moving[0], c.k_even) << c.threshold;
    EXPECT_EQ(t.moving[1], c.k_odd) << c.threshold;
    EXPECT_EQ(t.comb[0], c.z_even) << c.threshold;
    EXPECT_EQ(t.comb[1], c.z_odd) << c.threshold;
  }
}

}  // namespace
}  // namespace zenfir::deinterlace
