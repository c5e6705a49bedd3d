#pragma once

// Texts kept in fixed, NUL-terminated byte fields of the session image (paths in
// 260 bytes, info texts in 256). A text that does not fit is refused rather than
// cut, because a cut path names a different file; a field read back from a stored
// image is taken only up to its own end, terminated or not.

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace zenfir {

// Bytes of the field up to its first NUL, or the whole field when it has none.
inline std::string_view fixed_string_view(std::span<const char> field) {
  const void* nul = std::memchr(field.data(), '\0', field.size());
  const std::size_t length =
      nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field.data()) : field.size();
  return {field.data(), length};
}

// Stores the text with its NUL and zeroes the rest of the field. Refused (the field
// unchanged) when text and NUL do not fit or the text holds a NUL of its own.
inline bool store_fixed_string(std::span<char> field, std::string_view text) {
  if (field.empty() || text.size() >= field.size()) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  std::memcpy(field.data(), text.data(), text.size());
  std::memset(field.data() + text.size(), 0, field.size() - text.size());
  return true;
}

// Makes sure a field read from a file ends inside itself.
inline void terminate_fixed_string(std::span<char> field) {
  if (!field.empty()) field.back() = '\0';
}

}  // namespace zenfir
