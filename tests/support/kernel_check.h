#pragma once

// One checker for every family of pixel kernels (colour conversions, deinterlace, resize, the
// 4:2:0 rows). A family describes each kernel once -- the rows it reads and writes for a width
// and its variants, the plain one first -- and check_kernel() runs every variant against the
// plain one:
//  - on random rows, on rows of the extreme values (all minimum, all maximum, alternating,
//    extremes scattered among random values) and on rows that mostly repeat one another, so
//    that saturation and both sides of every comparison are reached;
//  - at every width from 1 to 70 and at widths around the wider vector blocks and frame sizes;
//  - with every row placed at each offset 0..63 bytes the kernel's alignment allows;
//  - with every row ending right before, or starting right after, an inaccessible page, so
//    that a read or write outside the row (beyond the room it declares) ends the test;
//  - checking that inputs stay unchanged and that nothing around an output row is written.
// Every variant (the plain one too) must keep to the row rule written in color/color_kernels.h.
//
// With ZENFIR_KERNEL_TIMING set (any value; a number above 1 is the width), each variant is
// also timed and its nanoseconds per pixel printed. Nothing asserts a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace zenfir::test {

// The kind of values a row holds, for the patterns that fill it.
enum class RowValues { bytes, int16 };

// One row a kernel reads or writes for a given width.
struct RowSpec {
  std::size_t bytes = 0;    // the whole row, edge elements included
  std::size_t lead = 0;     // bytes of the row before the pointer the kernel gets (edge elements)
  std::size_t align = 1;    // the pointer's alignment the kernel requires; offsets are multiples
  std::size_t room = 0;     // bytes after the row the kernel may touch (declared in its header)
  RowValues values = RowValues::bytes;
};

struct RowLayout {
  std::vector<RowSpec> in, out;
  double pixels = 0;  // pixels one call works on, for the timing (0: the width)
};

// One call: the row pointers (at lead bytes into each row), the width and, for kernels whose
// result is not a row (counts), bytes the variant fills in and which are compared too.
struct KernelCall {
  std::span<const std::uint8_t* const> in;
  std::span<std::uint8_t* const> out;
  int width = 0;
  std::vector<std::uint8_t>* result = nullptr;
};

struct KernelVariant {
  std::string name;
  std::function<void(const KernelCall&)> run;
};

struct KernelCase {
  std::string name;
  std::function<RowLayout(int width)> layout;
  std::vector<KernelVariant> variants;  // the plain reference first
  std::vector<int> extra_widths;        // checked on top of the usual widths (not guarded)
};

// The widths checked for every kernel (the extra widths of a case come on top).
std::vector<int> kernel_check_widths();

// Runs every check on the case; failures are reported as test failures naming the kernel,
// variant, width, pattern and offsets. Returns the number of variant calls compared.
std::size_t check_kernel(const KernelCase& kernel);

// A name usable as a test parameter name (letters, digits and underscores).
std::string kernel_test_name(const std::string& name);

// Test parameters print as their names.
inline void PrintTo(const KernelCase& kernel, std::ostream* os) { *os << kernel.name; }

}  // namespace zenfir::test
