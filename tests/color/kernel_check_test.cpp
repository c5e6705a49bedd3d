// The colour conversion kernels through the shared kernel checker: every SIMD variant against
// the plain one, at every width, offset and pattern, with rows against inaccessible pages.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "color/color_kernels.h"
#include "kernel_variants.h"
#include "support/kernel_check.h"

namespace zenfir {
namespace {

using test::KernelCase;
using test::RowSpec;
using test::RowValues;

// Builds one test case per colour kernel and runs each through the shared checker. A case pairs a
// function giving the input and output row layout for a width with one callable per variant from
// all_color_variants(). color_cases() lists the kernels, color_case() wraps each one, and the
// parameterised test at the end hands them over one by one.
RowSpec rgb_row(int w) { return {.bytes = 3 * static_cast<std::size_t>(w)}; }
RowSpec yc48_row(int w) { return {.bytes = 6 * static_cast<std::size_t>(w), .align = 2, .values = RowValues::int16}; }
// Two pixels share four bytes, so an odd width rounds up to a whole pair: width 7 gives 4 pairs,
// 16 bytes.
RowSpec yuy2_row(int w) { return {.bytes = 4 * static_cast<std::size_t>((w + 1) / 2)}; }

// In and Out must match the member's own pointer types, because the call casts the raw row
// pointers to them. Extra holds arguments that follow the width, such as the limit flag.
template <class In, class Out, class Member, class... Extra>
KernelCase color_case(std::string name, RowSpec (*in)(int), RowSpec (*out)(int), Member member, Extra... extra) {
  KernelCase c{std::move(name), [in, out](int w) { return test::RowLayout{{in(w)}, {out(w)}}; }, {}, {}};
  for (const ColorKernels* k : test::all_color_variants()) {
    // Captures k and the extra arguments by value, since the callable outlives this loop.
    c.variants.push_back({kernel_level_name(k->level), [k, member, extra...](const test::KernelCall& call) {
                            (k->*member)(reinterpret_cast<const In*>(call.in[0]), reinterpret_cast<Out*>(call.out[0]),
                                         call.width, extra...);
                          }});
  }
  return c;
}

std::vector<KernelCase> color_cases() {
  using K = ColorKernels;
  using u8 = std::uint8_t;
  using i16 = std::int16_t;
  std::vector<KernelCase> c;
  c.push_back(color_case<u8, i16>("rgb24_to_yc48", rgb_row, yc48_row, &K::rgb24_to_yc48));
  c.push_back(color_case<i16, u8>("yc48_to_rgb24", yc48_row, rgb_row, &K::yc48_to_rgb24));
  c.push_back(color_case<u8, i16>("yuy2_to_yc48_bt601", yuy2_row, yc48_row, &K::yuy2_to_yc48_bt601));
  c.push_back(color_case<u8, i16>("yuy2_to_yc48_bt709", yuy2_row, yc48_row, &K::yuy2_to_yc48_bt709));
  // The flag is bound into the case, so each setting is checked separately.
  for (bool limit : {false, true}) {
    const std::string suffix = limit ? " limited" : "";
    c.push_back(color_case<i16, u8>("yc48_to_yuy2_bt601" + suffix, yc48_row, yuy2_row, &K::yc48_to_yuy2_bt601, limit));
    c.push_back(color_case<i16, u8>("yc48_to_yuy2_bt709" + suffix, yc48_row, yuy2_row, &K::yc48_to_yuy2_bt709, limit));
  }
  c.push_back(color_case<i16, i16>("yc48_file_bt709_read", yc48_row, yc48_row, &K::yc48_file_bt709_read));
  c.push_back(color_case<i16, i16>("yc48_file_bt709_write", yc48_row, yc48_row, &K::yc48_file_bt709_write));
  c.push_back(color_case<u8, u8>("rgb24_to_yuy2", rgb_row, yuy2_row, &K::rgb24_to_yuy2));
  c.push_back(color_case<u8, u8>("yuy2_to_rgb24", yuy2_row, rgb_row, &K::yuy2_to_rgb24));
  return c;
}

class ColorKernelCheck : public testing::TestWithParam<KernelCase> {};

TEST_P(ColorKernelCheck, VariantsEqualPlainAndStayInsideTheRow) {
  EXPECT_GT(test::check_kernel(GetParam()), 0u);
}

// GoogleTest accepts no spaces in these names, and " limited" has one, so kernel_test_name
// supplies the name; names must also stay unique.
INSTANTIATE_TEST_SUITE_P(Kernels, ColorKernelCheck, testing::ValuesIn(color_cases()),
                         [](const testing::TestParamInfo<KernelCase>& info) { return test::kernel_test_name(info.param.name); });

}  // namespace
}  // namespace zenfir
