#include "platform/aligned_buffer.h"

#include <cstdint>
#include <limits>

namespace zenfir {

std::optional<AlignedBuffer> AlignedBuffer::allocate(std::size_t bytes) {
  if (bytes == 0) return std::nullopt;
  // calloc hands out large blocks as fresh zero pages that the system maps only when they are
  // first touched; zero-filling them ourselves would touch hundreds of megabytes of frame
  // buffers at start-up that a small edit never uses.
  if (bytes >= kPageBlockThreshold) {
    if (auto pages = PageBlock::map(bytes)) {
      AlignedBuffer buffer;
      buffer.data_ = pages->data();
      buffer.pages_ = std::move(*pages);
      buffer.size_ = bytes;
      return buffer;
    }
  }
  if (bytes > std::numeric_limits<std::size_t>::max() - kBufferAlignment) return std::nullopt;
  const std::size_t allocation = bytes + kBufferAlignment;
  auto* block = static_cast<std::byte*>(std::calloc(allocation, 1));
  if (!block) return std::nullopt;
  AlignedBuffer buffer;
  buffer.block_.reset(block);
  const auto address = reinterpret_cast<std::uintptr_t>(block);
  const std::size_t skip = (kBufferAlignment - address % kBufferAlignment) % kBufferAlignment;
  buffer.data_ = block + skip;
  buffer.size_ = bytes;
  return buffer;
}

}  // namespace zenfir
