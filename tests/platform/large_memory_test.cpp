// Frame-sized blocks from the system and the cache-bypassing copy used to fill them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "platform/page_memory.h"
#include "platform/stream_copy.h"

namespace zenfir {
namespace {

TEST(PageBlock, IsZeroAlignedWritableAndMovesOwnership) {
  const std::size_t bytes = (std::size_t{5} << 20) + 123;
  auto block = PageBlock::map(bytes);
  ASSERT_TRUE(block);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->data()) % (std::size_t{2} << 20), 0u);
  for (std::size_t i = 0; i < bytes; i += 4096) ASSERT_EQ(block->data()[i], std::byte{0});
  EXPECT_EQ(block->data()[bytes - 1], std::byte{0});
  block->data()[bytes - 1] = std::byte{7};
  PageBlock moved = std::move(*block);
  EXPECT_EQ(block->data(), nullptr);
  EXPECT_EQ(moved.data()[bytes - 1], std::byte{7});
  EXPECT_FALSE(PageBlock::map(0));
  EXPECT_FALSE(PageBlock::map(SIZE_MAX - 100));
}

// Every length around the block sizes of the copy, from every alignment of the
// destination and source, with the bytes around the destination left alone.
TEST(StreamingCopy, CopiesExactlyTheBytesAskedFor) {
  std::vector<unsigned char> source(1200);
  std::iota(source.begin(), source.end(), 1);
  std::vector<unsigned char> target(1300);
  for (std::size_t bytes : {0u, 1u, 15u, 16u, 63u, 64u, 255u, 256u, 257u, 300u, 1000u, 1087u}) {
    for (std::size_t to = 0; to < 16; ++to) {
      for (std::size_t from : {0u, 1u, 7u}) {
        std::fill(target.begin(), target.end(), 0xEE);
        copy_streaming(target.data() + 64 + to, source.data() + from, bytes);
        finish_streaming();
        ASSERT_EQ(std::memcmp(target.data() + 64 + to, source.data() + from, bytes), 0) << bytes << " " << to;
        for (std::size_t i = 0; i < 64 + to; ++i) ASSERT_EQ(target[i], 0xEE);
        for (std::size_t i = 64 + to + bytes; i < target.size(); ++i) ASSERT_EQ(target[i], 0xEE);
      }
    }
  }
}

}  // namespace
}  // namespace zenfir
