// The "なし" mode's whole-frame copy is split over the pool; the copy must be the same lines
// whatever the split, and nothing outside the image may be touched.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "deinterlace/test_frames.h"
#include "filter/worker_pool.h"
#include "filters/deinterlace_frame.h"

namespace zenfir::test {
namespace {

TEST(DeinterlaceCopy, SameLinesWhateverTheSplit) {
  struct Case {
    int width, height, pixel_size;
  };
  std::mt19937 rng(7);
  for (const Case c : {Case{1920, 1080, 6}, Case{65, 31, 6}, Case{64, 32, 6}, Case{33, 97, 6}, Case{1280, 720, 2},
                       Case{66, 33, 2}}) {
    Frame source(c.width, c.height, c.pixel_size);
    source.randomize(rng, -3000, 6000);
    for (int threads : {1, 3, 15}) {
      WorkerPool pool;
      pool.start(WorkerPoolOptions{threads, false, false});
      Frame out(c.width, c.height, c.pixel_size);
      const Frame untouched = out;
      deinterlace::copy_frame(out.origin(), source.origin(), out.shape(), {nullptr, &pool});
      EXPECT_TRUE(out.pixels() == source.pixels()) << c.width << "x" << c.height << " threads " << threads;
      // Margins and line ends keep what they held.
      Frame margins = out;
      for (int y = 0; y < c.height; ++y)
        std::memcpy(margins.bytes(y), untouched.bytes(y), margins.shape().line_bytes_used());
      Frame expected_margins = untouched;
      const auto whole = [](Frame& f) {
        const auto* p = static_cast<const std::uint8_t*>(f.origin()) - 4 * f.shape().stride - 4 * f.shape().pixel_size - 8;
        return std::vector<std::uint8_t>(p, p + static_cast<std::size_t>(f.shape().stride) * (f.shape().height + 8) + 16);
      };
      EXPECT_TRUE(whole(margins) == whole(expected_margins)) << "margins written, " << c.width << "x" << c.height;
    }
  }
}

}  // namespace
}  // namespace zenfir::test
