/*
 * Loads the test plug-in folder through `color_startup` and checks the entry list, the menu items
 * built from it and the conversions those items select. A conversion test passes one `ColorFrame`
 * and an item number to `color_to_yc48` or `color_from_yc48`, then compares the returned
 * `ColorPath` and the pixels with a reference made directly, without any item lookup. The entries
 * live outside the fixtures, so startup has to come before any lookup and shutdown after it. Fault
 * reports are captured by a hook that must be in place before startup, because one plug-in already
 * faults while it is being initialised.
 */
#include <gtest/gtest.h>

#include <optional>

#include "color/color_plugins.h"
#include "color/color_selection.h"
#include "colorsel_support.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Keeps registration order, which fixes the item numbers: item 0 is the heading, so the entry at
// index i is item i + 1. "Test accept" at index 3 is therefore item 4 in the tests below.
std::vector<std::string> entry_names() {
  std::vector<std::string> names;
  for (const ColorEntry& e : color_entries()) names.push_back(e.name);
  return names;
}

class ColorPluginsTest : public ::testing::Test {
 protected:
  // The entry list outlives the fixture object, so it is emptied here; otherwise one test's
  // plug-ins would still be registered when the next begins.
  void TearDown() override { color_shutdown(); }
};

TEST_F(ColorPluginsTest, RegistersBuiltinsThenPluginsByFileNameWithAlignedItems) {
  color_startup(test_plugin_options());
  // The YUY2-only library and the one without export are skipped.
  EXPECT_EQ(entry_names(),
            (std::vector<std::string>{"BT.601", "BT.709", "自動", "Test accept", "Test decline", "Test fault"}));
  // Both lists have seven strings, the heading plus six entries. The blank at output item 5 holds
  // the place, so "Test fault" is item 6 in either direction and one number means the same entry
  // in both.
  EXPECT_EQ(color_input_items(), (std::vector<std::string>{"[ 入力 ]", "BT.601", "BT.709", "自動", "Test accept",
                                                           "Test decline", "Test fault"}));
  // The declining plug-in converts only coming in: its output item stays empty.
  EXPECT_EQ(color_output_items(),
            (std::vector<std::string>{"[ 出力 ]", "BT.601", "BT.709", "自動", "Test accept", "", "Test fault"}));
  // Only the host's entries carry the built-in mark, even when a plug-in claims it.
  std::vector<bool> builtin;
  for (const ColorEntry& e : color_entries()) builtin.push_back(e.builtin());
  EXPECT_EQ(builtin, (std::vector<bool>{true, true, true, false, false, false}));
  // Plug-ins only, in file name order; the three built-in entries are left out of this text.
  EXPECT_EQ(color_list_plugins(),
            "accepting test plug-in ( 1_accept.zfc )\n"
            "declining test plug-in ( 2_decline.zfc )\n"
            "faulting test plug-in ( 3_fault.zfc )\n");
}

// BT.709 and the automatic entry are absent in this mode, so the first plug-in moves up to item 2.
// Its output item is blank, since it converts only coming in.
TEST_F(ColorPluginsTest, Yuy2ModeOffersOnlyBt601AndTheYuy2Export) {
  color_startup(test_plugin_options(true));
  EXPECT_EQ(entry_names(), (std::vector<std::string>{"BT.601", "Test yuy2"}));
  EXPECT_EQ(color_input_items(), (std::vector<std::string>{"[ 入力 ]", "BT.601", "Test yuy2"}));
  EXPECT_EQ(color_output_items(), (std::vector<std::string>{"[ 出力 ]", "BT.601", ""}));
}

TEST_F(ColorPluginsTest, WithoutPluginsTheListSaysNone) {
  // An existing but empty folder: the three built-in entries must still register, and the plug-in
  // list becomes a message instead of an empty string.
  TempDir empty;
  ColorStartupOptions options;
  options.folders = {empty.path()};
  color_startup(options);
  EXPECT_EQ(color_entries().size(), 3u);
  EXPECT_EQ(color_list_plugins(), "ありません。");
}

TEST_F(ColorPluginsTest, InitAndExitRunOnceAndAFaultingInitIsReported) {
  // Declared before startup so that the fault in `func_init` reaches the hook. The hook answers
  // "continue", which lets startup go on to the checks below.
  FaultReports reports;
  TestPlugin accept("1_accept.zfc");  // keeps the library (and its counters) past shutdown
  color_startup(test_plugin_options());
  EXPECT_EQ(accept.call("test_init_calls"), 1);
  EXPECT_EQ(accept.call("test_exit_calls"), 0);
  // Exactly one report: initialising the other plug-ins must not fault.
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(reports.texts[0].find("COLOR_PLUGIN_TABLE::func_init()"), std::string::npos) << reports.texts[0];
  EXPECT_NE(reports.texts[0].find("Test fault"), std::string::npos) << reports.texts[0];
  // `TearDown` shuts down once more after this, so a second `color_shutdown` with no entries left
  // has to be harmless.
  color_shutdown();
  EXPECT_EQ(accept.call("test_exit_calls"), 1);
  EXPECT_TRUE(color_entries().empty());
}

// Input conversions of a YUY2 frame (or the plug-in's own format) by item.
class ColorConversionTest : public ColorPluginsTest {
 protected:
  static constexpr int kW = 16;
  void SetUp() override {
    // Installed before startup for the initialisation fault. The optional ties the hook's lifetime
    // to `SetUp` and `TearDown`, and building it in place matters because the hook captures the
    // object's address.
    reports_.emplace();
    color_startup(test_plugin_options());
  }
  // Replaces the base version, so it shuts down itself, and does so before dropping the hook so
  // that a fault during shutdown is still captured.
  void TearDown() override {
    color_shutdown();
    reports_.reset();
  }
  // Tall enough for the 720-row frames that the automatic entry needs, with six bytes per pixel
  // for YC48.
  ChainGeometry geometry_{64, 800, 6};
  std::optional<FaultReports> reports_;
};

TEST_F(ColorConversionTest, InputItemsChooseTheEntryOrFallBackToBt601) {
  struct Case {
    const char* what;
    int item;
    int height;
    ColorPath path;
    std::optional<YuvForm> form;  // the YUY2 form of the result; none: the plug-in's own
    std::uint32_t format;
  };
  // Six entries make 6 the last valid item, so 7 is the first one past the end. The pair 719 and
  // 720 pins the height at which the automatic entry switches to BT.709. Item 4 appears twice
  // because the same plug-in accepts its own format and declines YUY2.
  const Case cases[] = {
      {"heading", 0, 8, ColorPath::fallback, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"BT.601", 1, 8, ColorPath::entry, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"BT.709", 2, 8, ColorPath::entry, YuvForm::bt709, ZF_FORMAT_YUY2},
      {"auto below HD", 3, 719, ColorPath::entry, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"auto HD", 3, 720, ColorPath::entry, YuvForm::bt709, ZF_FORMAT_YUY2},
      {"plug-in, own format", 4, 8, ColorPath::entry, std::nullopt, kTestFormat},
      {"plug-in declines YUY2", 4, 8, ColorPath::fallback, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"declining plug-in", 5, 8, ColorPath::fallback, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"faulting plug-in", 6, 8, ColorPath::fallback, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"beyond the entries", 7, 8, ColorPath::fallback, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"far beyond", 1000, 8, ColorPath::fallback, YuvForm::bt601, ZF_FORMAT_YUY2},
      {"negative", -5, 8, ColorPath::fallback, YuvForm::bt601, ZF_FORMAT_YUY2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The plug-in's format has one byte per pixel, 16 * 8 = 128 bytes here, while a YUY2 frame of
    // that size takes 256.
    std::vector<std::uint8_t> pixels = c.format == kTestFormat
                                           ? std::vector<std::uint8_t>(kW * c.height, 0)
                                           : yuy2_pattern(kW, c.height, c.item);
    if (c.format == kTestFormat)
      for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
    // The non-zero fill makes a pixel that was never converted stand out against the reference.
    WorkImage got(geometry_, 0x55), want(geometry_, 0x55);
    ColorFrame frame{got.origin(), got.line(), pixels.data(), pixels.size(), kW, c.height, c.format};
    // The path is checked apart from the pixels: heading and "BT.601" give identical images, and
    // only the path tells the fallback from the chosen entry.
    EXPECT_EQ(color_to_yc48(frame, c.item), c.path);
    if (c.form) {
      yuy2_to_yc48(pixels.data(), want.yc48(kW, c.height), *c.form);
    } else {
      // Mirrors the plug-in's own conversion. Pixel (1, 2) has index 33 and value 33, giving {528,
      // 7, -7}.
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < kW; ++x)
          want.at(x, y) = YC48_PIXEL{static_cast<int16_t>(pixels[static_cast<std::size_t>(y * kW + x)] * 16), 7, -7};
    }
    EXPECT_TRUE(same_pixels(got, want, kW, c.height));
  }
  // The faulting plug-in's call was reported under its label.
  bool reported = false;
  // Searches instead of counting, since the list also holds the initialisation fault from `SetUp`.
  for (const auto& text : reports_->texts)
    reported |= text.find("COLOR_PLUGIN_TABLE::func_to_yc48()") != std::string::npos &&
                text.find("Test fault") != std::string::npos;
  EXPECT_TRUE(reported);
}

TEST_F(ColorConversionTest, RgbFramesTakeTheDefaultWhateverBuiltinIsChosen) {
  const int h = 720;  // "自動" would choose BT.709 for a YUY2 frame of this height
  const auto rgb = rgb_pattern(kW, h);
  WorkImage want(geometry_);
  ASSERT_TRUE(rgb_to_yc48(RgbBitmap{rgb.data(), kW, h, 24, {}}, want.yc48(kW, h)));
  for (int item : {1, 2, 3}) {
    SCOPED_TRACE(item);
    WorkImage got(geometry_, 0x55);
    ColorFrame frame{got.origin(), got.line(), const_cast<std::uint8_t*>(rgb.data()), rgb.size(), kW, h, 0};
    EXPECT_EQ(color_to_yc48(frame, item), ColorPath::fallback);
    EXPECT_TRUE(same_pixels(got, want, kW, h));
  }
}

TEST_F(ColorConversionTest, OutputItemsChooseTheFormAndTheDefaultKeepsTheRangeLimit) {
  const int h = 8;
  // Luma runs from -400 to 4100 across a row, past both ends of the nominal 0 to 4096, so the
  // range limit has something to act on.
  WorkImage image(geometry_);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < kW; ++x) image.at(x, y) = YC48_PIXEL{static_cast<int16_t>(-400 + 300 * x), static_cast<int16_t>(100 * y - 400), 300};
  const std::size_t bytes = yuy2_row_bytes(kW) * h;
  struct Case {
    int item;
    YuvForm form;
    ColorPath path;
  };
  // Item 5 is the blank output item and item 6 faults; both must end in the same BT.601 result as
  // the heading.
  for (const Case& c : {Case{0, YuvForm::bt601, ColorPath::fallback}, Case{2, YuvForm::bt709, ColorPath::entry},
                        Case{5, YuvForm::bt601, ColorPath::fallback}, Case{6, YuvForm::bt601, ColorPath::fallback}}) {
    SCOPED_TRACE(c.item);
    std::vector<std::uint8_t> got(bytes, 0xEE), want(bytes, 0xEE);
    ColorFrame frame{image.origin(), image.line(), got.data(), got.size(), kW, h, ZF_FORMAT_YUY2};
    EXPECT_EQ(color_from_yc48(frame, c.item), c.path);
    yc48_to_yuy2(image.yc48(kW, h), want.data(), c.form);
    EXPECT_EQ(got, want);
  }
  // "yuy2limit" reaches the default conversion.
  ColorStartupOptions limited = test_plugin_options();
  // Starting again without a shutdown replaces the running setup, so the options take effect for
  // the next call.
  limited.yuy2_limit = true;
  color_startup(limited);
  std::vector<std::uint8_t> got(bytes), want(bytes);
  ColorFrame frame{image.origin(), image.line(), got.data(), got.size(), kW, h, ZF_FORMAT_YUY2};
  EXPECT_EQ(color_from_yc48(frame, 0), ColorPath::fallback);
  yc48_to_yuy2(image.yc48(kW, h), want.data(), YuvForm::bt601, ColorContext{nullptr, nullptr, true});
  EXPECT_EQ(got, want);
  EXPECT_EQ(got[0], 16);  // y = -400 is clamped to the video range
}

TEST_F(ColorConversionTest, PluginSeesTheFrameDescription) {
  TestPlugin accept("1_accept.zfc");
  const auto rgb = rgb_pattern(kW, 4);
  WorkImage image(geometry_);
  ColorFrame frame{image.origin(), image.line(), const_cast<std::uint8_t*>(rgb.data()), rgb.size(), kW, 4, 0};
  // The check uses a difference, so it does not depend on where the library's counter stands.
  const int before = accept.call("test_convert_calls");
  EXPECT_EQ(color_to_yc48(frame, 4), ColorPath::fallback);  // it declines RGB
  EXPECT_EQ(accept.call("test_convert_calls"), before + 1);
  const COLOR_PROC_INFO* info = accept.last_info();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->flag, static_cast<std::uint32_t>(COLOR_PROC_RGB | COLOR_PROC_SSE | COLOR_PROC_SSE2));
  // Equal addresses show that the plug-in works on the caller's buffers, not on copies.
  EXPECT_EQ(info->yc_image, image.origin());
  EXPECT_EQ(info->pixels, rgb.data());
  EXPECT_EQ(info->format, 0u);
  EXPECT_EQ(info->w, kW);
  EXPECT_EQ(info->h, 4);
  // The stride belongs to the whole buffer, not to the 16 * 6 = 96 bytes a row of this frame
  // fills.
  EXPECT_EQ(info->line_size, geometry_.line_bytes());
  EXPECT_EQ(info->pixel_size, 6);
  EXPECT_NE(info->run_on_threads, nullptr);
  // A YUY2 frame clears the RGB bit.
  const auto yuy2 = yuy2_pattern(kW, 4);
  frame.pixels = const_cast<std::uint8_t*>(yuy2.data());
  frame.pixel_bytes = yuy2.size();
  frame.format = ZF_FORMAT_YUY2;
  color_to_yc48(frame, 4);
  EXPECT_EQ(accept.last_info()->flag, static_cast<std::uint32_t>(COLOR_PROC_SSE | COLOR_PROC_SSE2));
}

TEST_F(ColorConversionTest, ExternalBufferTooSmallForTheDefaultIsRefused) {
  const auto yuy2 = yuy2_pattern(kW, 8);
  for (int item : {0, 1, 2}) {
    SCOPED_TRACE(item);
    WorkImage got(geometry_, 0x55), untouched(geometry_, 0x55);
    // The frame needs 32 * 8 = 256 bytes and declares 255. The size check has to come before the
    // first write, as the image must keep its fill.
    ColorFrame frame{got.origin(), got.line(), const_cast<std::uint8_t*>(yuy2.data()), yuy2.size() - 1, kW, 8,
                     ZF_FORMAT_YUY2};
    EXPECT_EQ(color_to_yc48(frame, item), ColorPath::refused);
    EXPECT_TRUE(same_pixels(got, untouched, kW, 8));
  }
  WorkImage image(geometry_);
  ColorFrame nothing{image.origin(), image.line(), nullptr, 0, kW, 8, 0};
  EXPECT_EQ(color_from_yc48(nothing, 0), ColorPath::refused);
  ColorFrame empty{image.origin(), image.line(), const_cast<std::uint8_t*>(yuy2.data()), 0, 0, 8, 0};
  EXPECT_EQ(color_to_yc48(empty, 0), ColorPath::refused);
}

TEST_F(ColorConversionTest, Yuy2ModeCopiesYuy2AndConvertsYc48Files) {
  // Replaces the normal-mode entries from `SetUp`. The working image now holds YUY2 at two bytes
  // per pixel, despite the name `color_to_yc48`.
  color_startup(test_plugin_options(true));
  ChainGeometry g{64, 16, 2};
  const int h = 4;
  const auto yuy2 = yuy2_pattern(kW, h);
  WorkImage got(g, 0x55);
  ColorFrame frame{got.origin(), got.line(), const_cast<std::uint8_t*>(yuy2.data()), yuy2.size(), kW, h, ZF_FORMAT_YUY2};
  EXPECT_EQ(color_to_yc48(frame, 1), ColorPath::entry);
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(got.origin()) + got.line() * y, yuy2.data() + yuy2_row_bytes(kW) * y,
                          yuy2_row_bytes(kW)),
              0);
  // A YC48 file row becomes YUY2 the BT.601 way, not bytes read as RGB.
  std::vector<std::uint8_t> file(yc48_file_row_bytes(kW) * h, 0);
  auto* px = reinterpret_cast<YC48_PIXEL*>(file.data());
  // Only the first row is filled, which is enough because just its first two pixels, four bytes,
  // are compared.
  for (int x = 0; x < kW; ++x) px[x] = YC48_PIXEL{4096, 0, 0};
  WorkImage out(g);
  ColorFrame yc{out.origin(), out.line(), file.data(), file.size(), kW, h, ZF_FORMAT_YC48};
  EXPECT_EQ(color_to_yc48(yc, 0), ColorPath::fallback);
  std::vector<std::uint8_t> want(4);
  ColorKernels k = plain_color_kernels();
  k.yc48_to_yuy2_bt601(reinterpret_cast<const std::int16_t*>(px), want.data(), 2, false);
  EXPECT_EQ(std::memcmp(out.origin(), want.data(), 4), 0);
  // Full-scale luma 4096 becomes 235, which also guards against the kernel and the conversion
  // agreeing on a wrong value.
  EXPECT_EQ(static_cast<std::uint8_t*>(out.origin())[0], 235);
}

}  // namespace
}  // namespace zenfir::test
