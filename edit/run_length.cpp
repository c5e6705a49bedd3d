/*
 * Packs bytes into repeat and literal runs and unpacks them again. The encoder scans once from the
 * front: four equal bytes open a repeat run, anything else a literal run that lasts until the next
 * four equal bytes. The code has no end mark, so the decoder stops when its output is full and
 * leaves the source just behind the last run, where the next row starts.
 */
#include "edit/run_length.h"

#include <algorithm>
#include <cstring>

namespace zenfir {
namespace {

constexpr std::byte kRepeatBit{0x80};
constexpr std::size_t kShortCountLimit = 0x80;

// Needs at <= input.size(), or the unsigned subtraction wraps.
bool four_equal_at(std::span<const std::byte> input, std::size_t at) {
  if (input.size() - at < kRunLengthMinRepeat) return false;
  const std::byte b = input[at];
  return input[at + 1] == b && input[at + 2] == b && input[at + 3] == b;
}

// A repeat of 5 gives 85; a repeat of 300 (0x12C) gives 80 2C 01 00. The count must not be 0 and
// must fit 24 bits.
void put_control(std::vector<std::byte>& out, bool repeat, std::size_t count) {
  const std::byte kind = repeat ? kRepeatBit : std::byte{0};
  if (count < kShortCountLimit) {
    out.push_back(kind | static_cast<std::byte>(count));
    return;
  }
  out.push_back(kind);
  out.push_back(static_cast<std::byte>(count & 0xFF));
  out.push_back(static_cast<std::byte>((count >> 8) & 0xFF));
  out.push_back(static_cast<std::byte>((count >> 16) & 0xFF));
}

}  // namespace

void run_length_encode(std::span<const std::byte> input, std::vector<std::byte>& out) {
  std::size_t at = 0;
  while (at < input.size()) {
    // AA AA AA AA AA 01 02 becomes 85 AA 02 01 02.
    if (four_equal_at(input, at)) {
      const std::byte value = input[at];
      std::size_t end = at + kRunLengthMinRepeat;
      // A stretch longer than kRunLengthMaxCount is continued by a further run.
      const std::size_t limit = at + std::min(kRunLengthMaxCount, input.size() - at);
      while (end < limit && input[end] == value) ++end;
      put_control(out, true, end - at);
      out.push_back(value);
      at = end;
      continue;
    }
    std::size_t end = at + 1;
    const std::size_t limit = at + std::min(kRunLengthMaxCount, input.size() - at);
    while (end < limit && !four_equal_at(input, end)) ++end;
    put_control(out, false, end - at);
    out.insert(out.end(), input.begin() + static_cast<std::ptrdiff_t>(at),
               input.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
}

std::vector<std::byte> run_length_encode(std::span<const std::byte> input) {
  std::vector<std::byte> out;
  out.reserve(input.size() / 64 + 16);
  run_length_encode(input, out);
  return out;
}

bool run_length_decode(ByteSource& input, std::span<std::byte> out) {
  std::size_t at = 0;
  while (at < out.size()) {
    uint8_t control = 0;
    if (!input.read_u8(control)) return false;
    std::size_t count = control & 0x7F;
    if (count == 0) {
      std::byte wide[3];
      if (!input.read(wide)) return false;
      count = static_cast<std::size_t>(wide[0]) | static_cast<std::size_t>(wide[1]) << 8 |
              static_cast<std::size_t>(wide[2]) << 16;
    }
    // Refusing 0 guarantees progress on each pass; the second test keeps the run inside out and
    // cannot wrap, as at < out.size() here.
    if (count == 0 || count > out.size() - at) return false;
    if (control & 0x80) {
      uint8_t value = 0;
      if (!input.read_u8(value)) return false;
      std::memset(out.data() + at, value, count);
    } else if (!input.read(out.subspan(at, count))) {
      return false;
    }
    at += count;
  }
  return true;
}

std::optional<std::size_t> run_length_decode(std::span<const std::byte> input, std::span<std::byte> out) {
  MemorySource source(input);
  if (!run_length_decode(source, out)) return std::nullopt;
  return source.position();
}

}  // namespace zenfir
