// Keyframe lists are hand-made text: the parser must take any bytes, and reading a file
// in pieces must find exactly the numbers a reading in one piece finds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "edit/keyframe_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::int64_t> whole, pieces;
  zenfir::KeyframeListParser one([&](std::int64_t n) { whole.push_back(n); });
  one.feed(text);
  one.finish();
  zenfir::KeyframeListParser many([&](std::int64_t n) { pieces.push_back(n); });
  const std::size_t step = size > 0 ? 1 + data[0] % 7 : 1;
  for (std::size_t at = 0; at < size; at += step)
    if (!many.feed(text.substr(at, step))) break;
  many.finish();
  if (whole != pieces) std::abort();
  for (std::int64_t n : whole)
    if (n < 0) std::abort();
  return 0;
}
