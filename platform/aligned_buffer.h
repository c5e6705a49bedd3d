#pragma once

// A zero-filled block of bytes aligned for the widest SIMD loads we use. Frame-sized blocks
// come straight from the system as fresh pages (see page_memory.h), smaller ones from calloc.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/page_memory.h"

namespace zenfir {

// Bytes every frame-sized buffer carries beyond its last pixel, for loads that run a few
// bytes past a row.
inline constexpr std::size_t kBufferTailBytes = 16;
inline constexpr std::size_t kBufferAlignment = 64;

// A zero-filled, aligned block of bytes that owns its memory.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(AlignedBuffer&& other) noexcept
      : block_(std::move(other.block_)), pages_(std::move(other.pages_)), data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    block_ = std::move(other.block_);
    pages_ = std::move(other.pages_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  static std::optional<AlignedBuffer> allocate(std::size_t bytes);

  std::byte* data() { return data_; }
  const std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::byte> bytes() { return {data_, size_}; }
  std::span<const std::byte> bytes() const { return {data_, size_}; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  struct Free {
    void operator()(std::byte* p) const noexcept { std::free(p); }
  };
  // The block as calloc gave it (small buffers) or the mapping of a frame-sized one;
  // data_ is its first aligned byte.
  std::unique_ptr<std::byte, Free> block_;
  PageBlock pages_;
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace zenfir
