#pragma once

// Bounded sequential reading of a stored file, from memory or from an open file. Every
// read is exact: a read past the end fails and leaves the source at its end, so that a
// truncated file is told apart from a short field. remaining() lets callers check a
// stored size against what is really there before allocating anything for it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zenfir {

class File;

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Exactly out.size() bytes, or false.
  virtual bool read(std::span<std::byte> out) = 0;
  virtual bool skip(uint64_t count) = 0;
  // Bytes left before the end.
  virtual uint64_t remaining() const = 0;

  bool read_u32(uint32_t& value);
  bool read_u8(uint8_t& value);
  // Whether the next bytes equal `expected` (consumed either way, as far as they go).
  bool read_equals(std::span<const std::byte> expected);
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  bool read(std::span<std::byte> out) override;
  bool skip(uint64_t count) override;
  uint64_t remaining() const override { return bytes_.size() - at_; }
  std::size_t position() const { return at_; }

 private:
  std::span<const std::byte> bytes_;
  std::size_t at_ = 0;
};

// Reads an open file from a start offset to its end (the size taken when constructed),
// through a buffer of its own.
class FileSource final : public ByteSource {
 public:
  FileSource(File& file, int64_t start = 0);
  bool ok() const { return ok_; }
  bool read(std::span<std::byte> out) override;
  bool skip(uint64_t count) override;
  uint64_t remaining() const override { return static_cast<uint64_t>(end_ - position_); }

 private:
  bool refill();

  File& file_;
  bool ok_ = false;
  int64_t end_ = 0;
  int64_t position_ = 0;       // of the next byte handed out
  std::vector<std::byte> buffer_;
  int64_t buffer_start_ = 0;   // file offset of buffer_[0]
  std::size_t buffer_fill_ = 0;
};

}  // namespace zenfir
