/*
 * Checks the buffer size formulas, the smaller pixel size of YUY2 mode, and the refusal of sizes
 * that are empty or too large to represent. A refusal is reported as an empty optional.
 */
#include "edit/shared_buffers.h"

#include <gtest/gtest.h>

#include <limits>

namespace zenfir {
namespace {

TEST(SharedBuffers, SizesFollowTheFormulasAndRefuseOverflow) {
  // 1280 × 720 × 6 is 5529600 and sets the size itself; at 320 × 240 the product is 460800, so the
  // floor of 2097152 applies.
  EXPECT_EQ(compressed_buffer_size(1280, 720), 1280u * 720 * 6 + 16);
  EXPECT_EQ(compressed_buffer_size(320, 240), 2097152u + 16);
  EXPECT_EQ(frame_buffer_size(1280, 720, 6), 1288u * 728 * 6 + 16);
  EXPECT_EQ(frame_buffer_size(1280, 720, 2), 1288u * 728 * 2 + 16);
  constexpr int big = std::numeric_limits<int>::max();
  if constexpr (sizeof(std::size_t) == 8) {
    // 2^31 squared times 6 does not fit in 64 bits either way round.
    EXPECT_EQ(frame_buffer_size(big, big, std::numeric_limits<std::size_t>::max() / 4), std::nullopt);
  }
  EXPECT_EQ(compressed_buffer_size(0, 720), std::nullopt);
  EXPECT_EQ(frame_buffer_size(-1, 720, 6), std::nullopt);
  EXPECT_EQ(frame_buffer_size(1280, 720, 0), std::nullopt);
}

TEST(SharedBuffers, YuyModeUsesTwoBytePixelsButTheWorkImageStaysYc48) {
  SessionGeometry geometry{.max_width = 320, .max_height = 240, .max_frames = 1024, .yuy2_mode = true};
  auto buffers = SharedBuffers::allocate(geometry);
  ASSERT_TRUE(buffers);
  EXPECT_EQ(buffers->frame_pixel_size, 2u);
  // Frames take 2 bytes per pixel here, 328 × 248 × 2 + 16 = 162704 bytes, while the work image
  // keeps 6.
  EXPECT_EQ(buffers->frame[0].size(), 328u * 248 * 2 + 16);
  EXPECT_EQ(buffers->yc48_work.size(), 328u * 248 * 6 + 16);
  for (auto b : buffers->frame[1].bytes()) ASSERT_EQ(b, std::byte{0});
}

TEST(SharedBuffers, ImpossibleAllocationFailsCleanly) {
  EXPECT_EQ(AlignedBuffer::allocate(0), std::nullopt);
  // This close to the size_t maximum, adding even 9 bytes of padding would wrap around to a tiny
  // size.
  EXPECT_EQ(AlignedBuffer::allocate(std::numeric_limits<std::size_t>::max() - 8), std::nullopt);
}

}  // namespace
}  // namespace zenfir
