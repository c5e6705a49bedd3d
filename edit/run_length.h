#pragma once

// The run-length code of project files (the session image, the frame columns and the
// filters' data). A run starts with a control byte c: its count is c & 0x7F, or, when
// that is 0, the 24-bit little-endian number in the next three bytes. c < 0x80 is a
// literal run (count bytes follow as they are), c >= 0x80 a repeat run (one byte
// follows, repeated count times).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "edit/byte_source.h"

namespace zenfir {

inline constexpr std::size_t kRunLengthMaxCount = 8388607;
// Equal bytes from which a repeat run pays.
inline constexpr std::size_t kRunLengthMinRepeat = 4;

// Appends the code of input to out.
void run_length_encode(std::span<const std::byte> input, std::vector<std::byte>& out);
std::vector<std::byte> run_length_encode(std::span<const std::byte> input);

// Decodes exactly out.size() bytes. False on a truncated input, a run of count 0 or a
// run that would go past out.size(); out is then partly written.
bool run_length_decode(ByteSource& input, std::span<std::byte> out);
// The same from memory; the bytes of input consumed, or nullopt.
std::optional<std::size_t> run_length_decode(std::span<const std::byte> input, std::span<std::byte> out);

}  // namespace zenfir
