#include <gtest/gtest.h>

#include <memory>

#include "color/color_plugins.h"
#include "filters/source_frame_resizer.h"
#include "color/color_selection.h"
#include "color/source_frame_cache.h"
#include "colorsel_support.h"
#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "filter/builtin_filters.h"
#include "filter/filter_registry.h"
#include "filter/host_services.h"
#include "filters/builtin_list.h"
#include "filters/resize_engine.h"
#include "output/source_pass_through.h"

namespace zenfir::test {
namespace {

FilterRecord* color_filter(bool input) {
  for (FilterRecord* r : filter_table().filters())
    if (r->table.func_update == (input ? color_input_update : color_output_update)) return r;
  return nullptr;
}

// The built-in filters registered over the test plug-ins' colour entries, and an edit whose
// one source file delivers a YUY2 picture of 1280 x 720 (scaled down to the edit).
class ColorFiltersTest : public ::testing::Test {
 protected:
  static constexpr int kW = 32, kH = 18;
  void SetUp() override {
    color_startup(test_plugin_options());
    RegistryOptions options;
    options.load_plugins = false;
    register_filters(options);
    edit_ = EditSession::create(SessionGeometry{1280, 720, 10, false});
    ASSERT_TRUE(edit_);
    edit_->image().session_flags |= kSessionOpen;
    edit_->image().width = kW;
    edit_->image().height = kH;
    ASSERT_TRUE(edit_->set_frame_count(2));
    ASSERT_TRUE(source_frame_cache().configure(4, geometry_));
    source_frame_cache().set_resizer(source_frame_resizer());
    source_ = yuy2_pattern(1280, 720, 3);
    source_frame_cache().set_reader([this](EditSession&, int, int) {
      ++reads_;
      DeliveredFrame f;
      f.bits = reinterpret_cast<const std::byte*>(source_.data());
      f.bytes = source_.size();
      f.header.biCompression = ZF_FORMAT_YUY2;
      f.header.biBitCount = 16;
      f.width = 1280;
      f.height = 720;
      return std::optional<DeliveredFrame>(f);
    });
  }
  void TearDown() override {
    source_frame_cache().set_reader({});
    shutdown_filters();
    color_shutdown();
    set_color_filter_items({});
  }
  void choose(FilterRecord& filter, int item) {
    FilterTable::check_values(filter)[static_cast<std::size_t>(item)] = 1;
    filter.track_store[0] = item;
    update_filter(filter, UPDATE_CHECK + item, edit_.get());
  }
  // The edit-sized image of a 1280 x 720 YUY2 picture converted with `form`.
  std::vector<std::uint8_t> expected(YuvForm form) {
    WorkImage src(geometry_), work(geometry_);
    yuy2_to_yc48(source_.data(), src.yc48(1280, 720), form);
    ResizeRequest r;
    r.src = static_cast<YC48_PIXEL*>(src.origin());
    r.work = static_cast<YC48_PIXEL*>(work.origin());
    r.line_bytes = src.line();
    r.W = kW;
    r.H = kH;
    r.w0 = 1280;
    r.h0 = 720;
    return rows_of(resize_yc48(r));
  }
  std::vector<std::uint8_t> rows_of(const void* image) const {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < kH; ++y) {
      const auto* row = static_cast<const std::uint8_t*>(image) + geometry_.line_bytes() * y;
      out.insert(out.end(), row, row + kW * 6);
    }
    return out;
  }

  ChainGeometry geometry_{1280, 720, 6};
  std::unique_ptr<EditSession> edit_;
  std::vector<std::uint8_t> source_;
  int reads_ = 0;
};

TEST_F(ColorFiltersTest, TheTwoFiltersCarryTheColourItems) {
  FilterRecord* in = color_filter(true);
  FilterRecord* out = color_filter(false);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(FilterTable::name(*in), "色変換の設定");
  EXPECT_EQ(FilterTable::name(*out), "__COLOR_OUT");
  ASSERT_EQ(in->table.check_count, 7);
  ASSERT_EQ(out->table.check_count, 7);
  EXPECT_EQ(FilterTable::check_name(*in, 0), "[ 入力 ]");
  EXPECT_EQ(FilterTable::check_name(*in, 3), "自動");
  EXPECT_EQ(FilterTable::check_name(*in, 5), "Test decline");
  EXPECT_EQ(FilterTable::check_name(*out, 0), "[ 出力 ]");
  EXPECT_EQ(FilterTable::check_name(*out, 5), "");
  EXPECT_TRUE(in->table.flags & FF_MENU_RADIO);
  EXPECT_TRUE(out->table.flags & FF_MENU_SHARE);  // one submenu for both lists
  EXPECT_TRUE(out->table.flags & FF_NO_WINDOW);
  EXPECT_EQ(current_color_selection(), (ColorSelection{0, 0}));
}

TEST_F(ColorFiltersTest, ChangingTheInputEntryReadsTheSourceAgain) {
  FilterRecord& in = *color_filter(true);
  int refreshes = 0;
  filter_chain().hooks().refresh_view = [&] { ++refreshes; };
  const void* image = source_frame_image(*edit_, 0, 0);
  EXPECT_EQ(rows_of(image), expected(YuvForm::bt601));
  source_frame_image(*edit_, 0, 0);
  EXPECT_EQ(reads_, 1);

  choose(in, 3);  // "自動": a 720-row picture is BT.709
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(current_color_selection().input, 3);
  EXPECT_EQ(rows_of(source_frame_image(*edit_, 0, 0)), expected(YuvForm::bt709));
  EXPECT_EQ(reads_, 2);
  // The same item again changes nothing.
  choose(in, 3);
  source_frame_image(*edit_, 0, 0);
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(refreshes, 1);
  // A selection changed without the update handler (a damaged configuration, a plug-in)
  // still does not serve images of the old conversion.
  in.track_store[0] = 1;
  EXPECT_EQ(rows_of(source_frame_image(*edit_, 0, 0)), expected(YuvForm::bt601));
  EXPECT_EQ(reads_, 3);
  filter_chain().hooks().refresh_view = nullptr;
}

TEST_F(ColorFiltersTest, SourceInFormatUsesTheOutputEntry) {
  HOST_SERVICES* services = host_services();
  ASSERT_NE(services->host_source_in_format, nullptr);
  const void* image = source_frame_image(*edit_, 1, 0);
  std::vector<std::uint8_t> got(yuy2_row_bytes(kW) * kH), want(got.size());
  WorkImage copy(geometry_);
  for (int y = 0; y < kH; ++y)
    std::memcpy(static_cast<std::uint8_t*>(copy.origin()) + copy.line() * y,
                static_cast<const std::uint8_t*>(image) + geometry_.line_bytes() * y, kW * 6);

  choose(*color_filter(false), 2);  // BT.709 going out
  ASSERT_EQ(services->host_source_in_format(edit_.get(), 1, got.data(), ZF_FORMAT_YUY2), ZF_TRUE);
  yc48_to_yuy2(copy.yc48(kW, kH), want.data(), YuvForm::bt709);
  EXPECT_EQ(got, want);
  // No edit, no image.
  EXPECT_EQ(services->host_source_in_format(nullptr, 1, got.data(), ZF_FORMAT_YUY2), ZF_FALSE);
}

// The form written frames take: the output selection's, the default where the built-in
// entries leave a format to it, and none at all for a colour plug-in, which converts them
// itself (so the output never takes a frame past it).
TEST_F(ColorFiltersTest, WrittenFramesFollowTheOutputSelection) {
  FilterRecord& out = *color_filter(false);
  ASSERT_EQ(FilterTable::check_name(out, 4), "Test accept");
  constexpr std::uint32_t kRgb = 0;
  struct Case {
    int item;
    std::uint32_t format;
    int height;
    std::optional<YuvForm> form;
  } const cases[] = {
      {0, ZF_FORMAT_YUY2, 720, YuvForm::bt601}, {1, ZF_FORMAT_YUY2, 720, YuvForm::bt601},
      {2, ZF_FORMAT_YUY2, 480, YuvForm::bt709}, {2, ZF_FORMAT_YC48, 480, YuvForm::bt709},
      {2, kRgb, 720, YuvForm::bt601},           {3, ZF_FORMAT_YUY2, 720, YuvForm::bt709},
      {3, ZF_FORMAT_YUY2, 719, YuvForm::bt601}, {4, ZF_FORMAT_YUY2, 720, std::nullopt},
      {4, kRgb, 720, std::nullopt},             {30, ZF_FORMAT_YUY2, 720, YuvForm::bt601},
  };
  for (const Case& c : cases) {
    if (c.item < out.table.check_count)
      choose(out, c.item);
    else
      out.track_store[0] = c.item;  // a stored selection naming no entry
    EXPECT_EQ(builtin_output_form(c.format, c.height), c.form) << "item " << c.item << " height " << c.height;
  }
}

}  // namespace
}  // namespace zenfir::test
