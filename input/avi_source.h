#pragma once

// Positioned reads from an AVI file or from bytes in memory (the fuzzer and tests use
// the latter). Reads never move a shared position, so frames may be read from several
// threads at once.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace zenfir {

class AviByteSource {
 public:
  // Opens a file for reading; nullopt (with error set) when it cannot be opened.
  static std::optional<AviByteSource> open_file(const std::filesystem::path& path, std::string* error);
  // Reads from memory that the caller keeps alive as long as the source.
  static AviByteSource from_memory(std::span<const std::byte> bytes);

  AviByteSource(AviByteSource&& other) noexcept;
  AviByteSource& operator=(AviByteSource&& other) noexcept;
  AviByteSource(const AviByteSource&) = delete;
  AviByteSource& operator=(const AviByteSource&) = delete;
  ~AviByteSource();

  // Size when opened; the reader never looks past it.
  std::int64_t size() const { return size_; }
  // Exactly buffer.size() bytes at offset; false when any byte lies outside the file or
  // the read fails.
  bool read_exact_at(std::int64_t offset, std::span<std::byte> buffer) const;

 private:
  AviByteSource() = default;

  int fd_ = -1;
  std::span<const std::byte> memory_;
  std::int64_t size_ = 0;
};

}  // namespace zenfir
