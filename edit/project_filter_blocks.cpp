/*
 * Converts filter settings between a run of tagged blocks and single decoded blocks. A block is
 * the tag, a length-prefixed NUL-terminated name, then length-prefixed raw data; both directions
 * follow this one layout, so a change to one must be made in the other.
 */
#include "edit/project_filter_blocks.h"

#include <cstring>

#include "edit/byte_source.h"

namespace zenfir {
namespace {

// Lowest byte first whatever the host order: 0x0102 gives 02 01 00 00.
void put_u32(std::vector<std::byte>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<ProjectFilterBlock> split_filter_blocks(std::span<const std::byte> plain) {
  std::vector<ProjectFilterBlock> blocks;
  MemorySource source(plain);
  const auto tag = std::as_bytes(std::span(kFilterBlockTag.data(), kFilterBlockTag.size()));
  while (source.remaining() >= tag.size() && source.read_equals(tag)) {
    uint32_t name_size = 0;
    // The size counts the NUL, so 0 is malformed; comparing it with the bytes left keeps a damaged
    // length from driving the allocation.
    if (!source.read_u32(name_size) || name_size < 1 || name_size > kMaxFilterNameSize ||
        name_size > source.remaining())
      break;
    std::vector<char> name(name_size);
    if (!source.read(std::as_writable_bytes(std::span(name)))) break;
    const void* nul = std::memchr(name.data(), '\0', name.size());
    if (!nul) break;
    uint32_t data_size = 0;
    if (!source.read_u32(data_size) || data_size > kMaxFilterDataSize || data_size > source.remaining()) break;
    ProjectFilterBlock block;
    block.name.assign(name.data(), static_cast<std::size_t>(static_cast<const char*>(nul) - name.data()));
    block.data.resize(data_size);
    if (!source.read(block.data)) break;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::vector<std::byte> join_filter_block(const ProjectFilterBlock& block) {
  std::vector<std::byte> out;
  const auto tag = std::as_bytes(std::span(kFilterBlockTag.data(), kFilterBlockTag.size()));
  out.insert(out.end(), tag.begin(), tag.end());
  // The NUL is counted: the name "Blur" with 3 data bytes gives 18 + 4 + 5 + 4 + 3 = 34 bytes.
  put_u32(out, static_cast<uint32_t>(block.name.size() + 1));
  const auto name = std::as_bytes(std::span(block.name.c_str(), block.name.size() + 1));
  out.insert(out.end(), name.begin(), name.end());
  put_u32(out, static_cast<uint32_t>(block.data.size()));
  out.insert(out.end(), block.data.begin(), block.data.end());
  return out;
}

}  // namespace zenfir
