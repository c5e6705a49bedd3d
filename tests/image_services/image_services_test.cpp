// Slots 55 to 57 on frame buffers of a small geometry: rectangles clipped to both images
// and the largest picture, results equal to the resize engine and the blend formula, the
// split over the worker pool giving the same bytes, and nothing written outside the picture.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "color/color_convert.h"
#include "filter/chain.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "filter/worker_pool.h"
#include "filters/host_image_services.h"
#include "filters/resize_engine.h"

namespace zenfir::test {
namespace {

// The expected rectangles and byte ranges below are worked out from this 96 by 72 picture, so
// changing either number means recalculating them.
constexpr int kMaxWidth = 96;
constexpr int kMaxHeight = 72;
constexpr std::uint8_t kFill = 0xCD;

// One frame buffer of the chain's geometry, filled with kFill.
class Frame {
 public:
  // The buffer includes the margins around the picture, so a stray write nearby lands in memory
  // the frame owns and can be counted.
  explicit Frame(const ChainGeometry& g) : g_(g), bytes_(g.buffer_bytes(), kFill) {}
  // The services take a YC48 pointer whatever the format, so the YUY2 tests pass this one too.
  YC48_PIXEL* origin() { return reinterpret_cast<YC48_PIXEL*>(bytes_.data() + g_.origin_offset()); }
  // Steps in whole YC48 pixels and therefore suits only that format; bytes_at scales by the pixel
  // size of the geometry.
  YC48_PIXEL& at(int x, int y) { return origin()[static_cast<std::ptrdiff_t>(y) * g_.buffer_width() + x]; }
  // A pattern over the whole picture.
  void paint(int seed) {
    // The seed moves y and cr but not cb, so frames painted with different seeds still agree in cb
    // at the same place.
    for (int y = 0; y < g_.max_height; ++y)
      for (int x = 0; x < g_.max_width; ++x)
        at(x, y) = {static_cast<int16_t>((x * 37 + y * 11 + seed) % 4096), static_cast<int16_t>((x * 5 - y * 3) % 2048),
                    static_cast<int16_t>((y * 7 + seed) % 2048 - 1024)};
  }
  // Bytes outside the largest picture that are no longer kFill.
  int written_outside() const {
    int n = 0;
    const std::ptrdiff_t origin = static_cast<std::ptrdiff_t>(g_.origin_offset());
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(i) - origin;
      // Dividing the offset from the origin by the line size gives the row, the remainder the byte
      // column. Bytes before the origin get -1, since integer division would round small negative
      // offsets to row 0.
      const std::ptrdiff_t line = at >= 0 ? at / g_.line_bytes() : -1;
      const std::ptrdiff_t column = at >= 0 ? at % g_.line_bytes() : -1;
      const bool inside =
          at >= 0 && line < g_.max_height && column < static_cast<std::ptrdiff_t>(g_.max_width) * g_.pixel_size;
      if (!inside && bytes_[i] != kFill) ++n;
    }
    return n;
  }
  // x counts pixels, not bytes. The callers that walk a row byte by byte take column 0 and index
  // from there.
  std::uint8_t* bytes_at(int x, int y) {
    return bytes_.data() + g_.origin_offset() + static_cast<std::size_t>(y) * g_.line_bytes() +
           static_cast<std::size_t>(x) * g_.pixel_size;
  }
  void paint_bytes(int seed) {
    // x counts bytes here and the sum wraps at 256: with y and seed 0, byte 40 is 280 - 256 = 24.
    for (int y = 0; y < g_.max_height; ++y)
      for (int x = 0; x < g_.max_width * g_.pixel_size; ++x) bytes_at(0, y)[x] = static_cast<std::uint8_t>(x * 7 + y * 3 + seed);
  }
  // Joins the visible rows without the margins, so two results can be compared as one vector: 96 *
  // 72 * 6 = 41472 bytes for YC48.
  std::vector<std::uint8_t> picture() const {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < g_.max_height; ++y) {
      const auto* row = bytes_.data() + g_.origin_offset() + static_cast<std::size_t>(y) * g_.line_bytes();
      out.insert(out.end(), row, row + g_.max_width * g_.pixel_size);
    }
    return out;
  }

 private:
  ChainGeometry g_;
  std::vector<std::uint8_t> bytes_;
};

// Sets up the process-wide filter chain and host service table for each test. Frames must be built
// from geometry_, because the services work out line size and limits from the configured chain,
// not from the pointer they get.
class ImageServices : public ::testing::Test {
 protected:
  void SetUp() override {
    geometry_.max_width = kMaxWidth;
    geometry_.max_height = kMaxHeight;
    // The size has to be set before this call; a failed configuration ends the test before its
    // body runs.
    ASSERT_TRUE(filter_chain().configure(geometry_, filter_table()));
    install_image_host_services(host_services_for_update());
  }
  // Both objects are shared by the whole process. Stopping the pool here keeps the threads that
  // one test starts from reaching the next.
  void TearDown() override {
    worker_pool().stop();
    filter_chain().reset();
  }
  HOST_SERVICES& services() { return *host_services(); }
  ChainGeometry geometry_;
};

// clip_blend gets the picture size as arguments, so no chain has to be configured.
TEST(BlendClip, RectanglesAreCutToBothImagesAndTheLargestPicture) {
  struct Case {
    const char* what;
    int x, y, sx, sy, w, h;
    bool yuy2;
    BlendRect want;
  };
  // A cut on one side moves the other side along. Target (-3, -4) with size 10 by 8 loses 3
  // columns and 4 rows, so the source starts at (3, 4) and 7 by 4 remains. For YUY2 the rounding
  // comes first and goes down: -3 becomes -4, which gives source x 4 and width 6.
  const std::vector<Case> cases = {
      {"inside", 5, 6, 1, 2, 10, 8, false, {5, 6, 1, 2, 10, 8}},
      {"negative target shifts the source", -3, -4, 0, 0, 10, 8, false, {0, 0, 3, 4, 7, 4}},
      {"negative source shifts the target", 2, 2, -5, -1, 10, 8, false, {7, 3, 0, 0, 5, 7}},
      {"past the right and bottom edges", 90, 70, 0, 0, 20, 20, false, {90, 70, 0, 0, 6, 2}},
      {"the source past its edge", 0, 0, 92, 0, 20, 20, false, {0, 0, 92, 0, 4, 20}},
      {"entirely outside", 100, 0, 0, 0, 20, 20, false, {}},
      {"zero size", 0, 0, 0, 0, 0, 20, false, {}},
      {"negative size", 0, 0, 0, 0, -5, 20, false, {}},
      {"huge values do not wrap", INT_MAX - 2, 0, 0, 0, INT_MAX, 5, false, {}},
      {"most negative place", INT_MIN, INT_MIN, 0, 0, INT_MAX, INT_MAX, false, {}},
      {"huge source offset", 0, 0, INT_MIN, 0, 10, 10, false, {}},
      {"YUY2 makes positions and sizes even", 3, 1, 5, 0, 9, 4, true, {2, 1, 4, 0, 8, 4}},
      {"YUY2 negative odd place", -3, 0, 0, 0, 10, 4, true, {0, 0, 4, 0, 6, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BlendRect r = clip_blend(c.x, c.y, c.sx, c.sy, c.w, c.h, kMaxWidth, kMaxHeight, c.yuy2);
    // For an empty result only emptiness counts; its coordinates are left open.
    if (c.want.empty()) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.sx, c.want.sx);
    EXPECT_EQ(r.sy, c.want.sy);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
  }
}

TEST(ResizeClip, TargetsBeyondTheLargestPictureShrinkTheSourceInProportion) {
  struct Case {
    const char* what;
    int tw, th, x, y, w, h;
    bool yuy2;
    ResizeRect want;
  };
  // A target of 192 is twice the largest width, so it becomes 96 and the source width halves from
  // 40 to 20, which keeps the scale. A source running past the picture is cut while the target
  // stays as asked. A negative source place gives an empty result here, whereas blending shifts
  // the target. For the huge target the proportional source size rounds down to 0.
  const std::vector<Case> cases = {
      {"inside", 40, 30, 2, 3, 20, 10, false, {2, 3, 20, 10, 40, 30}},
      {"twice too wide", 192, 30, 0, 0, 40, 10, false, {0, 0, 20, 10, 96, 30}},
      {"too tall", 40, 144, 0, 0, 40, 72, false, {0, 0, 40, 36, 40, 72}},
      {"the source rectangle cut to the picture", 40, 30, 80, 60, 40, 40, false, {80, 60, 16, 12, 40, 30}},
      {"a negative source place", 40, 30, -1, 0, 20, 10, false, {}},
      {"zero target", 0, 30, 0, 0, 20, 10, false, {}},
      {"negative source size", 40, 30, 0, 0, 20, -10, false, {}},
      {"huge target", INT_MAX, INT_MAX, 0, 0, 96, 72, false, {0, 0, 0, 0, 0, 0}},
      {"YUY2 even values", 41, 30, 3, 0, 21, 10, true, {2, 0, 20, 10, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ResizeRect r = clip_resize(c.tw, c.th, c.x, c.y, c.w, c.h, kMaxWidth, kMaxHeight, c.yuy2);
    if (c.want.empty()) {
      EXPECT_TRUE(r.empty());
      continue;
    }
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.width, c.want.width);
    EXPECT_EQ(r.height, c.want.height);
    EXPECT_EQ(r.target_width, c.want.target_width);
    EXPECT_EQ(r.target_height, c.want.target_height);
  }
}

TEST_F(ImageServices, BlendFollowsTheFormulaAndWritesOnlyTheClippedRectangle) {
  // 4096 is left to the next test, where it must change nothing.
  for (int t : {0, 1, 1000, 2048, 4095}) {
    SCOPED_TRACE(t);
    Frame under(geometry_), over(geometry_);
    under.paint(1);
    over.paint(500);
    // The blend works in place, so the expected values need the image as it was.
    Frame before = under;
    // Three columns fall off the left, leaving 37 of 40 and moving the source from x 4 to 7; only
    // 12 rows remain below row 60.
    ASSERT_EQ(services().host_image_blend(under.origin(), -3, 60, over.origin(), 4, 0, 40, 40, t), ZF_TRUE);
    // Target x 0.. from source x 7..; rows 60..71 from source rows 0..11.
    for (int y = 0; y < kMaxHeight; ++y)
      for (int x = 0; x < kMaxWidth; ++x) {
        const bool blended = y >= 60 && x < 37;
        const YC48_PIXEL u = before.at(x, y);
        const YC48_PIXEL o = blended ? over.at(x + 7, y - 60) : u;
        // t weighs the image and 4096 - t the source; adding 2048 before the shift rounds to
        // nearest. With a = 100, b = 200 and t = 1000 the sum is 721248, which gives 176.
        auto mix = [&](int a, int b) { return blended ? (a * t + b * (4096 - t) + 2048) >> 12 : a; };
        ASSERT_EQ(under.at(x, y).y, mix(u.y, o.y)) << x << "," << y;
        ASSERT_EQ(under.at(x, y).cb, mix(u.cb, o.cb)) << x << "," << y;
        ASSERT_EQ(under.at(x, y).cr, mix(u.cr, o.cr)) << x << "," << y;
      }
    EXPECT_EQ(under.written_outside(), 0);
    // The source frame is checked too, as the service must not write around it either.
    EXPECT_EQ(over.written_outside(), 0);
  }
}

// A null source stands for the image itself. The target lies 5 right and 5 down, so an in-place
// copy from the top would reach (5, 5) as a source after overwriting it. Transparency 0 makes the
// expected result an exact copy.
TEST_F(ImageServices, BlendWithinOneImageTakesTheSourceBeforeChangingIt) {
  Frame image(geometry_);
  image.paint(3);
  Frame before = image;
  // Overlapping rectangles, the target below and right of the source.
  ASSERT_EQ(services().host_image_blend(image.origin(), 5, 5, nullptr, 0, 0, 30, 30, 0), ZF_TRUE);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(image.at(x + 5, y + 5).y, before.at(x, y).y) << x << "," << y;
  // Fully transparent, past the picture, and out-of-range transparencies change nothing.
  Frame same = image;
  EXPECT_EQ(services().host_image_blend(image.origin(), 0, 0, same.origin(), 0, 0, 50, 50, 4096), ZF_TRUE);
  EXPECT_EQ(services().host_image_blend(image.origin(), 0, 0, before.origin(), 0, 0, 50, 50, 99999), ZF_TRUE);
  // A rectangle clipped to nothing still counts as success; only the missing image further down is
  // reported as a failure.
  EXPECT_EQ(services().host_image_blend(image.origin(), kMaxWidth, 0, before.origin(), 0, 0, 50, 50, 0), ZF_TRUE);
  EXPECT_EQ(image.picture(), same.picture());
  EXPECT_EQ(services().host_image_blend(nullptr, 0, 0, before.origin(), 0, 0, 5, 5, 0), ZF_FALSE);
  EXPECT_EQ(image.written_outside(), 0);
}

TEST_F(ImageServices, ResizeEqualsTheResizeEngineAndCopiesAnotherSourceFirst) {
  struct Case {
    int tw, th, x, y, w, h;
  };
  // An exact halving of the full picture, an enlargement that fills it, and a ratio that is not a
  // whole number from an odd offset.
  for (const Case& c : std::vector<Case>{{48, 36, 0, 0, 96, 72}, {96, 72, 10, 8, 30, 20}, {70, 50, 3, 4, 61, 41}}) {
    SCOPED_TRACE(testing::Message() << c.tw << "x" << c.th << " from " << c.w << "x" << c.h);
    Frame source(geometry_), image(geometry_);
    source.paint(7);
    // A different pattern from the source, so pixels left over from the image cannot pass for the
    // result.
    image.paint(90);
    ASSERT_EQ(services().host_image_resize(image.origin(), c.tw, c.th, source.origin(), c.x, c.y, c.w, c.h), ZF_TRUE);

    // The engine needs two buffers of the same layout. Its input is painted with the seed of
    // source, so both paths start from equal pixels.
    Frame a(geometry_), b(geometry_);
    a.paint(7);
    ResizeRequest q;
    q.src = a.origin();
    q.work = b.origin();
    q.line_bytes = geometry_.line_bytes();
    q.W = c.tw;
    q.H = c.th;
    q.x0 = c.x;
    q.y0 = c.y;
    q.w0 = c.w;
    q.h0 = c.h;
    YC48_PIXEL* result = resize_yc48(q);
    ASSERT_NE(result, nullptr);
    // The result may end in either buffer, and the returned pointer tells which.
    Frame& expected = result == a.origin() ? a : b;
    // Compares only the target area, 6 bytes for each pixel; the rest of the image is not looked
    // at.
    for (int y = 0; y < c.th; ++y)
      ASSERT_EQ(std::memcmp(&image.at(0, y), &expected.at(0, y), static_cast<std::size_t>(c.tw) * 6), 0) << y;
  }
  Frame image(geometry_);
  image.paint(1);
  const auto before = image.picture();
  // A zero target size, a negative source height and a negative source place are each refused, in
  // line with the empty results of clip_resize.
  EXPECT_EQ(services().host_image_resize(image.origin(), 0, 10, nullptr, 0, 0, 10, 10), ZF_FALSE);
  EXPECT_EQ(services().host_image_resize(image.origin(), 10, 10, nullptr, 0, 0, 10, -1), ZF_FALSE);
  EXPECT_EQ(services().host_image_resize(image.origin(), 10, 10, nullptr, -4, 0, 10, 10), ZF_FALSE);
  EXPECT_EQ(image.picture(), before) << "a refused resize changes nothing";
}

TEST_F(ImageServices, LargeImagesSplitOverThePoolGiveTheSameBytes) {
  // Runs blend, resize and text on one image in turn, so a difference in an early step carries
  // into the later ones and shows in the final bytes.
  auto run = [&] {
    Frame image(geometry_), over(geometry_);
    image.paint(2);
    over.paint(77);
    EXPECT_EQ(services().host_image_blend(image.origin(), 0, 0, over.origin(), 0, 0, kMaxWidth, kMaxHeight, 1234), ZF_TRUE);
    EXPECT_EQ(services().host_image_resize(image.origin(), 80, 64, nullptr, 0, 0, kMaxWidth, kMaxHeight), ZF_TRUE);
    int32_t w = 0, h = 0;
    EXPECT_EQ(services().host_text_draw(image.origin(), 1, 1, "pool", 0, 255, 0, 0, nullptr, &w, &h), ZF_TRUE);
    return image.picture();
  };
  // The reference run has to come before the pool starts.
  const auto alone = run();
  WorkerPoolOptions options;
  options.threads = 4;
  worker_pool().start(options);
  // Without this check a pool that failed to start would compare two single-threaded runs and
  // pass.
  ASSERT_TRUE(worker_pool().enabled());
  EXPECT_EQ(run(), alone);
}

TEST_F(ImageServices, TextIsMeasuredDrawnTheSameEachTimeAndCutToThePicture) {
  int32_t w = 0, h = 0;
  // Without an image the call only measures, and the size found here is the reference for the
  // drawings below.
  ASSERT_EQ(services().host_text_draw(nullptr, 0, 0, "Ag", 0, 0, 0, 0, nullptr, &w, &h), ZF_TRUE);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  int32_t w2 = 0, h2 = 0;
  ASSERT_EQ(services().host_text_draw(nullptr, 0, 0, "Ag\nAg", 0, 0, 0, 0, nullptr, &w2, &h2), ZF_TRUE);
  // Both lines hold the same text, so the width stays that of one line.
  EXPECT_EQ(w2, w);
  EXPECT_EQ(h2, 2 * h) << "a line feed starts a new line";

  auto draw = [&](int x, int y, int transparency) {
    Frame image(geometry_);
    image.paint(0);
    const auto before = image.picture();
    int32_t dw = 0, dh = 0;
    EXPECT_EQ(services().host_text_draw(image.origin(), x, y, "Ag", 255, 255, 255, transparency, nullptr, &dw, &dh),
              ZF_TRUE);
    // The reported size is that of the whole text, even when it is cut, invisible or entirely
    // outside.
    EXPECT_EQ(dw, w);
    EXPECT_EQ(dh, h);
    EXPECT_EQ(image.written_outside(), 0);
    int changed = 0;
    const auto after = image.picture();
    // Steps through whole 6-byte pixels and adds 1 for each that differs in at least one byte.
    for (std::size_t i = 0; i < after.size(); i += 6) changed += std::memcmp(&after[i], &before[i], 6) != 0;
    return std::make_pair(changed, after);
  };
  const auto [inside, first] = draw(10, 10, 0);
  EXPECT_GT(inside, 10) << "the text is not empty";
  EXPECT_EQ(draw(10, 10, 0).second, first) << "the same text gives the same pixels";
  // Only a 3 by 3 corner of the text box is left, at most 9 pixels, while the full text changed
  // more than 10. The next call leaves 2 by 2.
  EXPECT_LT(draw(kMaxWidth - 3, kMaxHeight - 3, 0).first, inside) << "cut at the right and bottom";
  EXPECT_LT(draw(-w + 2, -h + 2, 0).first, inside) << "cut at the left and top";
  // Adding the text size to such a place would overflow an int, so clipping has to cope without
  // that sum.
  EXPECT_EQ(draw(INT_MAX, INT_MAX, 0).first, 0);
  EXPECT_EQ(draw(INT_MIN, INT_MIN, 0).first, 0);
  EXPECT_EQ(draw(10, 10, 4096).first, 0) << "fully transparent";
  EXPECT_EQ(draw(10, 10, 50000).first, 0) << "clamped to fully transparent";
}

TEST_F(ImageServices, TextDrawsInTheColourAskedFor) {
  Frame image(geometry_);
  for (int y = 0; y < kMaxHeight; ++y)
    for (int x = 0; x < kMaxWidth; ++x) image.at(x, y) = {0, 0, 0};
  int32_t w = 0, h = 0;
  // The size field must hold the size of the structure; the value 4 set further down makes the
  // call fail.
  ZF_FONT font{};
  font.size = sizeof font;
  // A tall, bold letter has strokes wide enough to cover whole pixels. Thin ones might give only
  // blended edge pixels, and the search below would find no pure red.
  font.pixel_height = 40;
  font.weight = 700;
  ASSERT_EQ(services().host_text_draw(image.origin(), 0, 0, "W", 255, 0, 0, 0, &font, &w, &h), ZF_TRUE);
  // The converter takes blue first, so red is the last byte.
  const std::uint8_t red[3] = {0, 0, 255};
  YC48_PIXEL want{};
  rgb24_row_to_yc48(red, &want, 1);
  bool found = false;
  // The text is drawn at (0, 0), so the measured size bounds the search.
  for (int y = 0; y < h && !found; ++y)
    for (int x = 0; x < w && !found; ++x) {
      const YC48_PIXEL p = image.at(x, y);
      found = p.y == want.y && p.cb == want.cb && p.cr == want.cr;
    }
  EXPECT_TRUE(found) << "fully covered pixels take the colour";
  EXPECT_EQ(services().host_text_draw(image.origin(), 0, 0, nullptr, 0, 0, 0, 0, nullptr, &w, &h), ZF_FALSE);
  font.size = 4;
  EXPECT_EQ(services().host_text_draw(nullptr, 0, 0, "W", 0, 0, 0, 0, &font, &w, &h), ZF_FALSE);
  // Bytes that are not UTF-8 are drawn as a replacement, never read past the text's end.
  const char broken[] = {'A', static_cast<char>(0xE3), static_cast<char>(0x81), 0};
  // 0xE3 announces a three-byte sequence, but only one more byte comes before the terminator. A
  // decoder that relied on the announced length would step over the zero.
  EXPECT_EQ(services().host_text_draw(nullptr, 0, 0, broken, 0, 0, 0, 0, nullptr, &w, &h), ZF_TRUE);
}

// Repeats the set-up for 2-byte pixels and inherits the clean-up. It does not call the base SetUp,
// which would configure the chain before the pixel size is changed.
class Yuy2ImageServices : public ImageServices {
 protected:
  void SetUp() override {
    geometry_.max_width = kMaxWidth;
    geometry_.max_height = kMaxHeight;
    geometry_.pixel_size = 2;
    ASSERT_TRUE(filter_chain().configure(geometry_, filter_table()));
    install_image_host_services(host_services_for_update());
  }
};

TEST_F(Yuy2ImageServices, PairsStayWholeAndNothingIsWrittenOutsideThePicture) {
  Frame under(geometry_), over(geometry_);
  under.paint_bytes(1);
  over.paint_bytes(90);
  Frame before = under;
  // Odd places and sizes become even: target x 2, source x 4, width 8.
  ASSERT_EQ(services().host_image_blend(under.origin(), 3, 1, over.origin(), 5, 0, 9, 4, 1000), ZF_TRUE);
  for (int y = 0; y < kMaxHeight; ++y)
    for (int x = 0; x < kMaxWidth * 2; ++x) {
      // Pixels 2 to 9 are bytes 4 to 19, and four rows starting at row 1 end before row 5.
      const bool blended = y >= 1 && y < 5 && x >= 4 && x < 20;
      const int u = before.bytes_at(0, y)[x];
      // Source pixel 4 starts at byte 8 and target pixel 2 at byte 4, hence the shift of 4 bytes.
      const int o = blended ? over.bytes_at(0, y - 1)[x + 4] : u;
      // 3096 is 4096 - 1000, the weight of the source.
      const int want = blended ? (u * 1000 + o * 3096 + 2048) >> 12 : u;
      ASSERT_EQ(under.bytes_at(0, y)[x], want) << x << "," << y;
    }
  EXPECT_EQ(under.written_outside(), 0);

  int32_t w = 0, h = 0;
  EXPECT_EQ(services().host_text_draw(under.origin(), kMaxWidth - 5, 3, "Ag", 255, 0, 0, 0, nullptr, &w, &h), ZF_TRUE);
  // Five columns are left at x 91, so a wider text proves that the drawing really crossed the
  // right edge.
  EXPECT_GT(w, 5);
  EXPECT_EQ(under.written_outside(), 0);

  Frame image(geometry_), expected(geometry_), work(geometry_);
  image.paint_bytes(5);
  expected.paint_bytes(5);
  ASSERT_EQ(services().host_image_resize(image.origin(), 41, 30, nullptr, 3, 2, 51, 40), ZF_TRUE);
  // The engine gets the values the service should round to: width 41 to 40, source x 3 to 2 and
  // source width 51 to 50. Rows are not rounded.
  std::uint8_t* result = resize_yuy2(expected.bytes_at(0, 0), work.bytes_at(0, 0), geometry_.line_bytes(), 40, 30, 2,
                                     2, 50, 40);
  ASSERT_NE(result, nullptr);
  // 40 pixels of 2 bytes make 80 bytes a row, read through the returned pointer because the result
  // may lie in either buffer.
  for (int y = 0; y < 30; ++y)
    ASSERT_EQ(std::memcmp(image.bytes_at(0, y), result + static_cast<std::ptrdiff_t>(y) * geometry_.line_bytes(), 80), 0)
        << y;
}

}  // namespace
}  // namespace zenfir::test
