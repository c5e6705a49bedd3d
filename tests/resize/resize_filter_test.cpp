#include "filters/resize_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "filter/worker_pool.h"
#include "frame_buffer.h"

namespace zenfir {
namespace {

TEST(ResizeList, Parsing) {
  struct Case {
    const char* text;
    std::vector<ImageSize> expected;
  };
  const std::vector<ImageSize> fallback = {{640, 480}, {352, 240}, {320, 240}};
  const Case cases[] = {
      {"1280x720,640x480,352x240,320x240", {{1280, 720}, {640, 480}, {352, 240}, {320, 240}}},
      {" 800 * 600 ; 720X480 ,", {{800, 600}, {720, 480}}},
      {"640x480,abc,320x240", {{640, 480}}},   // stops at the first malformed entry
      {"640x480,0x240,320x240", {{640, 480}}},  // and at a zero
      {"640x480 320x240", {{640, 480}}},        // no separator: the list ends
      {"", fallback},
      {"x", fallback},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_resize_list(c.text), c.expected) << c.text;
  std::string many;
  for (int i = 1; i <= 40; ++i) many += std::to_string(i) + "x" + std::to_string(i) + ",";
  EXPECT_EQ(parse_resize_list(many).size(), kMaxResizeListEntries);
}

TEST(ClipTargetText, Parsing) {
  struct Case {
    const char* text;
    ImageSize expected;
  };
  const ImageSize max{1280, 720};
  const Case cases[] = {{"800*600", {800, 600}}, {"20x20", {0, 0}},   {"640x480", {640, 480}}, {"4000x4000", {1280, 720}},
                        {"640", {640, 0}},       {"", {0, 0}},        {"100,31", {100, 0}},    {"x480", {0, 480}}};
  for (const Case& c : cases) EXPECT_EQ(parse_clip_target_text(c.text, max), c.expected) << c.text;
}

TEST(ClipPlan, CutsAndAspect) {
  const ImageSize max{1280, 720};
  struct Case {
    int w, h;
    ClipTracks tracks;
    ClipResizeData data;
    bool yuy2;
    int left, top, cw, ch;
  };
  const Case cases[] = {
      {720, 480, {0, 0, 1000, 0}, {}, false, 688, 0, 32, 480},              // left 1000 leaves 32 columns
      {720, 480, {0, 0, 600, 200}, {}, false, 600, 0, 32, 480},             // right shrinks to what is left
      {720, 480, {10, 20, 30, 40}, {}, false, 30, 10, 650, 450},
      {720, 480, {0, 0, 0, 0}, {640, 480, 1}, false, 0, 0, 640, 480},      // keep aspect: cut from the right
      {720, 480, {0, 0, 3, 5}, {}, true, 2, 0, 714, 480},                   // YUY2: left and right even
      {720, 480, {0, 0, 0, 0}, {32, 32, 1}, false, 0, 0, 480, 480},
  };
  for (const Case& c : cases) {
    const ClipPlan p = plan_clip_resize(c.w, c.h, c.tracks, c.data, max, c.yuy2);
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.top, c.top);
    EXPECT_EQ(p.width, c.cw);
    EXPECT_EQ(p.height, c.ch);
  }
  EXPECT_FALSE(plan_clip_resize(720, 480, {}, {}, max, false).target.has_value());
  EXPECT_EQ(plan_clip_resize(720, 480, {}, {333, 10, 0}, max, true).target, (ImageSize{332, 32}));
  // A flat target on a maximal buffer must not cut the clip down to nothing.
  const ClipPlan flat = plan_clip_resize(32, 32, {}, {32, 4000, 1}, {4096, 4096}, false);
  EXPECT_GE(flat.width, 1);
}

class ResizeFilterFrame : public ::testing::Test {
 protected:
  static constexpr ImageSize kMax{1280, 720};
  ResizeFilterFrame() : a_(kMax.width, kMax.height), b_(kMax.width, kMax.height) {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 720; ++x) a_.at(x, y) = {static_cast<std::int16_t>(x + y), 0, 0};
    frame_ = {a_.yc48(), b_.yc48(), 720, 480, a_.line_bytes(), 6};
  }
  test::FrameBuffer a_, b_;
  FrameBuffers frame_;
  WorkerPool pool_;
};

TEST_F(ResizeFilterFrame, NoneKeepsTheFrameAndProposesTheSourceSize) {
  ResizeFilterData data{100, 100};
  EXPECT_FALSE(resize_filter_proc(frame_, 0, parse_resize_list(""), data, kMax, {704, 396}, {nullptr, &pool_}));
  EXPECT_EQ(frame_.image, a_.yc48());
  EXPECT_EQ(frame_.width, 720);
  EXPECT_EQ(data.width, 704);
  EXPECT_EQ(data.height, 396);
}

TEST_F(ResizeFilterFrame, ListEntryAndSpecifiedSize) {
  const auto list = parse_resize_list("640x480,2000x2000");
  ResizeFilterData data;
  EXPECT_TRUE(resize_filter_proc(frame_, 1, list, data, kMax, {720, 480}, {nullptr, &pool_}));
  EXPECT_EQ(frame_.width, 640);
  EXPECT_EQ(frame_.height, 480);
  EXPECT_EQ(frame_.image, b_.yc48());  // one fractional step: the result is in the second buffer
  EXPECT_EQ(frame_.work_image, a_.yc48());
  EXPECT_EQ(data.width, 640);
  // An entry beyond the maximum is clamped, and the clamped size becomes the specified size.
  EXPECT_TRUE(resize_filter_proc(frame_, 2, list, data, kMax, {720, 480}, {nullptr, &pool_}));
  EXPECT_EQ(frame_.width, 1280);
  EXPECT_EQ(frame_.height, 720);
  EXPECT_EQ(data.width, 1280);
  EXPECT_EQ(data.height, 720);
  // "指定サイズ" with a tiny stored size: at least 32; the same size again changes nothing.
  data = {10, 10};
  EXPECT_TRUE(resize_filter_proc(frame_, 3, list, data, kMax, {720, 480}, {nullptr, &pool_}));
  EXPECT_EQ(frame_.width, 32);
  EXPECT_EQ(frame_.height, 32);
  void* before = frame_.image;
  EXPECT_FALSE(resize_filter_proc(frame_, 3, list, data, kMax, {720, 480}, {nullptr, &pool_}));
  EXPECT_EQ(frame_.image, before);
}

TEST_F(ResizeFilterFrame, ClipOnlyCopiesTheRectangle) {
  clip_resize_proc(frame_, {10, 20, 30, 40}, {}, kMax, {nullptr, &pool_});
  EXPECT_EQ(frame_.width, 650);
  EXPECT_EQ(frame_.height, 450);
  EXPECT_EQ(frame_.image, b_.yc48());
  EXPECT_EQ(b_.at(0, 0).y, 30 + 10);
  EXPECT_EQ(b_.at(649, 449).y, 679 + 459);
}

TEST_F(ResizeFilterFrame, ClipAndScale) {
  clip_resize_proc(frame_, {0, 0, 0, 0}, {640, 480, 1}, kMax, {nullptr, &pool_});
  EXPECT_EQ(frame_.width, 640);
  EXPECT_EQ(frame_.height, 480);
  // A 640 x 480 cut at the corner scaled to 640 x 480 is the cut itself, moved to the origin.
  const YC48_PIXEL* img = static_cast<const YC48_PIXEL*>(frame_.image);
  EXPECT_EQ(img[0].y, 0);
  EXPECT_EQ(reinterpret_cast<const YC48_PIXEL*>(reinterpret_cast<const std::uint8_t*>(img) + a_.line_bytes() * 479)[639].y,
            639 + 479);
}

}  // namespace
}  // namespace zenfir
