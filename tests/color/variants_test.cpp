// Every SIMD variant against the plain kernels, in the manner of an assembly checker: the same
// random input to each, outputs compared byte for byte, inputs unchanged, guard bytes around
// the outputs untouched; and buffers that end at (or start after) an inaccessible page.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "color/color_kernels.h"
#include "guarded_buffer.h"
#include "kernel_variants.h"

namespace zenfir {
namespace {

// One kernel in a uniform shape: input bytes -> output bytes for `width` pixels.
struct KernelCase {
  std::string name;
  std::size_t (*in_bytes)(int width);
  std::size_t (*out_bytes)(int width);
  bool yc48_input;  // input is int16 triplets (random with extremes) rather than bytes
  std::function<void(const ColorKernels&, const std::uint8_t*, std::uint8_t*, int)> run;
};

std::size_t rgb_bytes(int w) { return 3 * static_cast<std::size_t>(w); }
std::size_t yc_bytes(int w) { return 6 * static_cast<std::size_t>(w); }
std::size_t yuy2_bytes(int w) { return 4 * static_cast<std::size_t>((w + 1) / 2); }

template <class In, class Out>
auto cast_run(void (*ColorKernels::*member)(const In*, Out*, int)) {
  return [member](const ColorKernels& k, const std::uint8_t* in, std::uint8_t* out, int w) {
    (k.*member)(reinterpret_cast<const In*>(in), reinterpret_cast<Out*>(out), w);
  };
}
template <class In, class Out>
auto cast_run_limit(void (*ColorKernels::*member)(const In*, Out*, int, bool), bool limit) {
  return [member, limit](const ColorKernels& k, const std::uint8_t* in, std::uint8_t* out, int w) {
    (k.*member)(reinterpret_cast<const In*>(in), reinterpret_cast<Out*>(out), w, limit);
  };
}

std::vector<KernelCase> kernel_cases() {
  std::vector<KernelCase> c;
  c.push_back({"rgb24_to_yc48", rgb_bytes, yc_bytes, false, cast_run(&ColorKernels::rgb24_to_yc48)});
  c.push_back({"yc48_to_rgb24", yc_bytes, rgb_bytes, true, cast_run(&ColorKernels::yc48_to_rgb24)});
  c.push_back({"yuy2_to_yc48_bt601", yuy2_bytes, yc_bytes, false, cast_run(&ColorKernels::yuy2_to_yc48_bt601)});
  c.push_back({"yuy2_to_yc48_bt709", yuy2_bytes, yc_bytes, false, cast_run(&ColorKernels::yuy2_to_yc48_bt709)});
  for (bool limit : {false, true}) {
    const std::string suffix = limit ? "_limit" : "";
    c.push_back({"yc48_to_yuy2_bt601" + suffix, yc_bytes, yuy2_bytes, true,
                 cast_run_limit(&ColorKernels::yc48_to_yuy2_bt601, limit)});
    c.push_back({"yc48_to_yuy2_bt709" + suffix, yc_bytes, yuy2_bytes, true,
                 cast_run_limit(&ColorKernels::yc48_to_yuy2_bt709, limit)});
  }
  c.push_back({"yc48_file_bt709_read", yc_bytes, yc_bytes, true, cast_run(&ColorKernels::yc48_file_bt709_read)});
  c.push_back({"yc48_file_bt709_write", yc_bytes, yc_bytes, true, cast_run(&ColorKernels::yc48_file_bt709_write)});
  c.push_back({"rgb24_to_yuy2", rgb_bytes, yuy2_bytes, false, cast_run(&ColorKernels::rgb24_to_yuy2)});
  c.push_back({"yuy2_to_rgb24", yuy2_bytes, rgb_bytes, false, cast_run(&ColorKernels::yuy2_to_rgb24)});
  return c;
}

void fill_random(std::vector<std::uint8_t>& bytes, bool yc48, std::mt19937& rng) {
  if (!yc48) {
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return;
  }
  // A third extremes, a third the usual range, a third anything.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::int16_t v;
    switch (rng() % 6) {
      case 0: v = -32768; break;
      case 1: v = 32767; break;
      case 2:
      case 3: v = static_cast<std::int16_t>(static_cast<int>(rng() % 6000) - 1500); break;
      default: v = static_cast<std::int16_t>(rng()); break;
    }
    std::memcpy(&bytes[i], &v, 2);
  }
}

std::vector<int> test_widths() {
  std::vector<int> w;
  for (int i = 1; i <= 50; ++i) w.push_back(i);
  for (int i : {63, 64, 65, 127, 255, 641, 1279, 1280, 1919, 1920, 1921}) w.push_back(i);
  return w;
}

TEST(ColorVariants, MatchPlainOnRandomRows) {
  const auto variants = test::all_color_variants();
  ASSERT_GE(variants.size(), 2u);
  std::mt19937 rng(12345);
  constexpr std::size_t kGuard = 64;
  constexpr std::uint8_t kCanary = 0xA5;
  for (const KernelCase& kc : kernel_cases()) {
    for (int width : test_widths()) {
      for (int misalign : {0, 1, 2, 6, 13}) {
        const std::size_t in_size = kc.in_bytes(width), out_size = kc.out_bytes(width);
        std::vector<std::uint8_t> input(in_size + 16);
        fill_random(input, kc.yc48_input, rng);
        const std::vector<std::uint8_t> original = input;
        // YC48 rows keep their 2-byte alignment; byte formats go anywhere.
        const std::size_t in_off = kc.yc48_input ? (misalign & ~1u) : static_cast<std::size_t>(misalign);
        std::vector<std::uint8_t> reference;
        for (const ColorKernels* k : variants) {
          std::vector<std::uint8_t> out(out_size + 2 * kGuard + 16, kCanary);
          const std::size_t out_off = kGuard + (kc.name.find("to_yc48") != std::string::npos || kc.name.find("file") != std::string::npos
                                                     ? (misalign & ~1u)
                                                     : static_cast<std::size_t>(misalign));
          kc.run(*k, input.data() + in_off, out.data() + out_off, width);
          ASSERT_EQ(input, original) << kc.name << " " << kernel_level_name(k->level) << " changed its input";
          for (std::size_t i = 0; i < out_off; ++i)
            ASSERT_EQ(out[i], kCanary) << kc.name << " " << kernel_level_name(k->level) << " wrote before, width " << width;
          for (std::size_t i = out_off + out_size; i < out.size(); ++i)
            ASSERT_EQ(out[i], kCanary) << kc.name << " " << kernel_level_name(k->level) << " wrote after, width " << width;
          std::vector<std::uint8_t> result(out.begin() + static_cast<std::ptrdiff_t>(out_off),
                                           out.begin() + static_cast<std::ptrdiff_t>(out_off + out_size));
          if (k == variants.front()) {
            reference = result;
          } else {
            ASSERT_EQ(result, reference) << kc.name << " " << kernel_level_name(k->level) << " width " << width
                                         << " misalign " << misalign;
          }
        }
      }
    }
  }
}

// The kernels that read YC48 get every 16-bit value in every component position (the other
// two components random), so that no input value escapes the comparison with the plain kernel:
// a shortcut that holds for the usual range but not near the ends of the 16-bit range shows.
TEST(ColorVariants, EveryYc48ValueInEveryComponent) {
  const auto variants = test::all_color_variants();
  constexpr int kWidth = 65536;
  std::mt19937 rng(99);
  for (const KernelCase& kc : kernel_cases()) {
    if (!kc.yc48_input) continue;
    for (int component = 0; component < 3; ++component) {
      std::vector<std::uint8_t> input(kc.in_bytes(kWidth));
      fill_random(input, true, rng);
      for (int x = 0; x < kWidth; ++x) {
        const auto v = static_cast<std::int16_t>(x - 32768);
        std::memcpy(&input[6 * static_cast<std::size_t>(x) + 2 * static_cast<std::size_t>(component)], &v, 2);
      }
      std::vector<std::uint8_t> reference(kc.out_bytes(kWidth)), result(kc.out_bytes(kWidth));
      kc.run(*variants.front(), input.data(), reference.data(), kWidth);
      for (const ColorKernels* k : variants) {
        kc.run(*k, input.data(), result.data(), kWidth);
        EXPECT_EQ(result, reference) << kc.name << " " << kernel_level_name(k->level) << " component " << component;
      }
    }
  }
}

// Rows that end at an inaccessible page (and rows that start right after one): any access
// beyond the row faults.
TEST(ColorVariants, TouchNothingOutsideTheRow) {
  std::mt19937 rng(7);
  for (const KernelCase& kc : kernel_cases()) {
    for (const ColorKernels* k : test::all_color_variants()) {
      for (int width : {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 33, 100, 1921}) {
        for (auto guard : {test::GuardedBuffer::Guard::after, test::GuardedBuffer::Guard::before}) {
          test::GuardedBuffer in(kc.in_bytes(width), guard), out(kc.out_bytes(width), guard);
          std::vector<std::uint8_t> bytes(kc.in_bytes(width));
          fill_random(bytes, kc.yc48_input, rng);
          std::memcpy(in.data(), bytes.data(), bytes.size());
          kc.run(*k, in.data(), out.data(), width);  // a stray access ends the test with a fault
        }
      }
      SUCCEED() << kc.name << " " << kernel_level_name(k->level);
    }
  }
}

TEST(ColorSelection, SettingsPickTheVariant) {
  EXPECT_EQ(select_color_kernels(false, false).level, KernelLevel::plain);
  EXPECT_EQ(select_color_kernels(true, false).level, KernelLevel::sse2);
  EXPECT_EQ(select_color_kernels(true, true).level, cpu_features().avx2 ? KernelLevel::avx2 : KernelLevel::sse2);
  EXPECT_EQ(select_color_kernels(false, true).level, select_color_kernels(true, true).level);
}

}  // namespace
}  // namespace zenfir
