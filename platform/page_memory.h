#pragma once

// Large zero-filled blocks straight from the system, for frame-sized buffers. Blocks of
// a few megabytes are mapped on 2 MiB boundaries and marked for huge pages: a 1080p
// bitmap is then three page faults instead of fifteen hundred when it is first written,
// and the conversions that stream through it miss the TLB far less. Memory is still
// committed only when touched.

#include <cstddef>
#include <optional>

namespace zenfir {

class PageBlock {
 public:
  PageBlock() = default;
  PageBlock(PageBlock&& other) noexcept;
  PageBlock& operator=(PageBlock&& other) noexcept;
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  ~PageBlock();

  // At least `bytes` zero bytes aligned to the huge-page size; nullopt when the system
  // refuses the mapping or the size overflows.
  static std::optional<PageBlock> map(std::size_t bytes);

  std::byte* data() const { return data_; }

 private:
  void release() noexcept;
  std::byte* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  std::byte* data_ = nullptr;
};

// Blocks at least this large are worth a mapping of their own.
inline constexpr std::size_t kPageBlockThreshold = std::size_t{2} << 20;

}  // namespace zenfir
