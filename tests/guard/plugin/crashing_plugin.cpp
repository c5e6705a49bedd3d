// Entry points that fail the way careless plug-ins do. Every function takes an out-value so
// the tests can see how far it got before failing.

#include <stdexcept>

namespace {
volatile int g_zero = 0;
int* volatile g_null = nullptr;
void (*volatile g_null_function)() = nullptr;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  if (depth == g_zero - 1) return 0;  // never: keeps the recursion from being folded away
  return recurse(depth + 1) + frame[0];
}
}  // namespace

extern "C" {

__attribute__((visibility("default"))) int crash_returns_normally(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  return 42;
}

__attribute__((visibility("default"))) int crash_write_null(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  *g_null = 7;
  *static_cast<volatile int*>(progress) = 2;
  return 0;
}

__attribute__((visibility("default"))) int crash_divide_by_zero(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  volatile int result = 100 / g_zero;  // volatile: the division may not move past the next store
  *static_cast<volatile int*>(progress) = 2;
  return result;
}

__attribute__((visibility("default"))) int crash_illegal_instruction(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  __builtin_trap();
}

__attribute__((visibility("default"))) int crash_call_null(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  g_null_function();
  *static_cast<volatile int*>(progress) = 2;
  return 0;
}

__attribute__((visibility("default"))) int crash_throw(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  throw std::runtime_error("plug-in gave up");
}

__attribute__((visibility("default"))) int crash_throw_int(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  throw 17;
}

__attribute__((visibility("default"))) int crash_stack_overflow(int* progress) {
  *static_cast<volatile int*>(progress) = 1;
  return recurse(0);
}

}  // extern "C"
