/*
 * Appends integers, four-character codes and raw bytes to a growing buffer, and reads or
 * overwrites values at given offsets. The wider integer methods split their value down to u8, low
 * half first, so the result does not depend on the byte order of the machine. A size not yet known
 * can be appended as a placeholder and filled in later with store_u32 through vector().
 */
#pragma once

// Little-endian record building for the RIFF chunks the writer lays out.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace zenfir {

// Reads four characters without a length check, so shorter codes are not allowed; "RIFF" gives
// 0x46464952.
constexpr uint32_t fourcc(std::string_view code) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 | uint32_t(uint8_t(code[2])) << 16 |
         uint32_t(uint8_t(code[3])) << 24;
}

class RiffBuilder {
 public:
  RiffBuilder() = default;
  explicit RiffBuilder(std::size_t reserve) { bytes_.reserve(reserve); }

  RiffBuilder& u8(uint8_t value) {
    bytes_.push_back(std::byte{value});
    return *this;
  }
  RiffBuilder& u16(uint16_t value) { return u8(uint8_t(value)).u8(uint8_t(value >> 8)); }
  RiffBuilder& u32(uint32_t value) { return u16(uint16_t(value)).u16(uint16_t(value >> 16)); }
  RiffBuilder& u64(uint64_t value) { return u32(uint32_t(value)).u32(uint32_t(value >> 32)); }
  RiffBuilder& code(std::string_view four) { return u32(fourcc(four)); }
  RiffBuilder& zeros(std::size_t count) {
    bytes_.insert(bytes_.end(), count, std::byte{0});
    return *this;
  }
  // The data must not view this builder's own buffer, which may move during the insert.
  RiffBuilder& raw(std::span<const std::byte> data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }

  // The view is valid only until an append makes the vector reallocate.
  std::span<const std::byte> bytes() const { return bytes_; }
  std::vector<std::byte>& vector() { return bytes_; }
  std::size_t size() const { return bytes_.size(); }
  void clear() { bytes_.clear(); }

 private:
  std::vector<std::byte> bytes_;
};

// Overwrites in place and never grows the vector: offset + 4 must not exceed its size.
inline void store_u32(std::vector<std::byte>& bytes, std::size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = std::byte(uint8_t(value >> (8 * i)));
}

inline uint32_t load_u32(std::span<const std::byte> bytes, std::size_t offset) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= uint32_t(bytes[offset + i]) << (8 * i);
  return value;
}

inline uint16_t load_u16(std::span<const std::byte> bytes, std::size_t offset) {
  return uint16_t(uint16_t(bytes[offset]) | uint16_t(bytes[offset + 1]) << 8);
}

}  // namespace zenfir
