#pragma once

// The INFO list the writer stores after the legacy index: the caller builds its data as
// "INFO" followed by sub-chunks, each written by info_append.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zenfir {

// Sub-chunk codes the save pipeline uses.
inline constexpr uint32_t kInfoTitle = 0x4A425349;      // "ISBJ"
inline constexpr uint32_t kInfoComment = 0x544D4349;    // "ICMT"
inline constexpr uint32_t kInfoCopyright = 0x504F4349;  // "ICOP"

// Size of the sub-chunk info_append writes for a text of `length` bytes: the text with
// its NUL, rounded up to a multiple of 4 (the padding counts in the size).
constexpr uint32_t info_text_size(std::size_t length) { return static_cast<uint32_t>((length + 1 + 3) / 4 * 4); }

// Writes {fourcc, size}, the text, its NUL and zero padding at `out` and returns the
// byte behind it. The caller provides 8 + info_text_size(text.size()) bytes.
uint8_t* info_append(uint8_t* out, uint32_t fourcc, std::string_view text);

// The same, growing a buffer; starts it with "INFO" when it is empty.
void info_append(std::vector<uint8_t>& info, uint32_t fourcc, std::string_view text);

// The longest prefix of `info` ("INFO" plus sub-chunks) that holds only whole sub-chunks
// and is at most max_bytes long; empty when not even "INFO" and one sub-chunk fit or
// the data does not start with "INFO".
std::span<const uint8_t> info_whole_prefix(std::span<const uint8_t> info, std::size_t max_bytes);

}  // namespace zenfir
