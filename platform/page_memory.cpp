/*
 * Maps anonymous memory and hands it out through a movable owner. map() asks for spare room and
 * exposes a start rounded up to a 2 MiB boundary, while the true start and length are kept because
 * munmap() needs them. The destructor and move assignment both give the mapping back through
 * release().
 */
#include "platform/page_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace zenfir {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
}

PageBlock::PageBlock(PageBlock&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)) {}

PageBlock& PageBlock::operator=(PageBlock&& other) noexcept {
  if (this != &other) {
    release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

PageBlock::~PageBlock() { release(); }

void PageBlock::release() noexcept {
  if (mapping_) munmap(mapping_, mapped_);
  mapping_ = data_ = nullptr;
  mapped_ = 0;
}

std::optional<PageBlock> PageBlock::map(std::size_t bytes) {
  // Leaves room for the rounding and the extra huge page, so neither sum below can wrap.
  if (bytes == 0 || bytes > std::numeric_limits<std::size_t>::max() - 2 * kHugePage) return std::nullopt;
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // One huge page more than needed, so that an aligned start always fits.
  const std::size_t mapped = rounded + kHugePage;
  void* mapping = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return std::nullopt;
  PageBlock block;
  block.mapping_ = static_cast<std::byte*>(mapping);
  block.mapped_ = mapped;
  const auto address = reinterpret_cast<std::uintptr_t>(mapping);
  // The outer modulo turns a full page into 0 for an aligned address; one 0.5 MiB past a boundary
  // moves on by 1.5 MiB.
  block.data_ = block.mapping_ + (kHugePage - address % kHugePage) % kHugePage;
  // Advice only: without huge pages the block works the same with small ones.
  madvise(block.data_, rounded, MADV_HUGEPAGE);
  return block;
}

}  // namespace zenfir
