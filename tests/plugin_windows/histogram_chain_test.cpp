// "ヒストグラム" registered with the built-in filters and run by the chain as a display
// filter after a preview render: it counts the real display image the colour layer makes,
// on a window made here in the place of its setting window, and keeps its mode in the
// program's settings under its own name.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "color/color_services.h"
#include "edit/edit_session.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "filters/builtin_list.h"
#include "filters/histogram_filter.h"
#include "platform/gui/menu.h"
#include "platform/settings.h"
#include "ui/plugin_window_calls.h"
#include "window_test_support.h"

namespace zenfir::test {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 32;

class HistogramInTheChain : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_application();
    install_color_host_services(host_services_for_update());
    SessionGeometry geometry;
    geometry.max_width = 64;
    geometry.max_height = 48;
    edit_ = EditSession::create(geometry);
    ASSERT_TRUE(edit_);
    edit_->image().session_flags |= kSessionOpen;
    edit_->image().width = kWidth;
    edit_->image().height = kHeight;
    ASSERT_TRUE(edit_->set_frame_count(4));
    const ChainGeometry g{geometry.max_width, geometry.max_height, 6};
    ASSERT_TRUE(filter_chain().configure(g, filter_table()));
    // Every source frame is one colour.
    source_ = std::vector<std::byte>(g.buffer_bytes());
    ChainHooks hooks;
    hooks.source_image = [this, g](EditSession&, int, int) -> const void* {
      auto* origin = source_.data() + g.origin_offset();
      for (int y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<YC48_PIXEL*>(origin + y * g.line_bytes());
        for (int x = 0; x < kWidth; ++x) row[x] = YC48_PIXEL{1500, 300, -200};
      }
      return origin;
    };
    filter_chain().set_hooks(hooks);

    RegistryOptions options;
    options.load_plugins = false;
    options.with_ui = true;
    register_filters(options);
    for (FilterRecord* r : filter_table().filters())
      FilterTable::set_active_flag(*r, (r->table.flags & FF_ALWAYS_ON) != 0);
    filter_chain().assign_default_positions();
    filter_chain().rebuild_order();

    histogram_ = filter_table().find_by_name("ヒストグラム");
    ASSERT_NE(histogram_, nullptr);
    FILTER* fp = &histogram_->table;
    // The host's setting window hands every message to func_WndProc.
    window_ = gui::Window::create({}, [this, fp](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
      if (msg == gui::kWmCommand || msg == gui::kWmPaint)
        return static_cast<intptr_t>(fp->func_WndProc(hwnd(w), msg, wp, lp, edit_.get(), fp));
      return w.default_procedure(msg, wp, lp);
    });
    window_->show(false);
    pump();
    fp->window = hwnd(*window_);
    fp->flags |= FF_WINDOW_SHOWN;
    ASSERT_FALSE(send(FM_INIT_DONE));
    pump();
  }
  void TearDown() override {
    if (histogram_) histogram_->table.window = nullptr;
    shutdown_filters();
    filter_chain().set_hooks({});
    window_->destroy();
  }

  ZF_BOOL send(uint32_t msg, ZF_WPARAM wp = 0) {
    FILTER* fp = &histogram_->table;
    return fp->func_WndProc(fp->window, msg, wp, 0, edit_.get(), fp);
  }

  // Column of graph g (0..2) whose bar is drawn, -1 for none; every column checked.
  std::vector<int> bar_columns() {
    const gui::OwnedImage s = window_->grab_surface();
    std::vector<int> bars;
    for (int g = 0; g < 3; ++g) {
      int found = -1, count = 0;
      for (int x = 0; x < 256; ++x) {
        const uint32_t c = pixel(s, x, g * 81 + 79);
        if (c != 0xDFDFDF && c != 0xBFBFBF) {
          found = x;
          ++count;
        }
      }
      bars.push_back(count == 1 ? found : -1);
    }
    return bars;
  }

  PluginWindowCallsInstallation calls_;
  std::unique_ptr<EditSession> edit_;
  std::vector<std::byte> source_;
  FilterRecord* histogram_ = nullptr;
  std::unique_ptr<gui::Window> window_;
};

TEST_F(HistogramInTheChain, CountsTheDisplayImageOfEachRender) {
  EXPECT_EQ(bar_columns(), (std::vector<int>{-1, -1, -1}));
  ASSERT_NE(filter_chain().render_current_frame(*edit_), nullptr);
  // The colour the display image holds, every pixel alike.
  const auto* rgb = static_cast<const uint8_t*>(host_services()->host_display_image(edit_.get(), ZF_FORMAT_RGB24));
  ASSERT_NE(rgb, nullptr);
  const int b = rgb[0], g = rgb[1], r = rgb[2];
  EXPECT_EQ(bar_columns(), (std::vector<int>{r, g, b}));
  keep_screenshot(*window_, "histogram_chain_rgb.png");

  // YCbCr: the same frame rendered again, counted from its YUY2 display image.
  EXPECT_TRUE(send(ZF_WM_COMMAND, histogram::kItemYcbcr));
  ASSERT_NE(filter_chain().render_current_frame(*edit_), nullptr);
  const auto* yuy2 = static_cast<const uint8_t*>(host_services()->host_display_image(edit_.get(), ZF_FORMAT_YUY2));
  ASSERT_NE(yuy2, nullptr);
  EXPECT_EQ(bar_columns(), (std::vector<int>{yuy2[0], yuy2[1], yuy2[3]}));

  // A hidden window is left alone.
  histogram_->table.flags &= ~FF_WINDOW_SHOWN;
  EXPECT_FALSE(send(FM_WINDOW_TOGGLED));
  EXPECT_FALSE(send(FM_FILE_CLOSED));
  ASSERT_NE(filter_chain().render_current_frame(*edit_), nullptr);
  EXPECT_EQ(bar_columns(), (std::vector<int>{-1, -1, -1}));
}

TEST_F(HistogramInTheChain, TheModeLivesInTheSettingsUnderTheFiltersName) {
  EXPECT_TRUE(send(ZF_WM_COMMAND, histogram::kItemYcbcr));
  EXPECT_FALSE(send(FM_EXIT));
  EXPECT_EQ(program_settings().get_int("ヒストグラム", "mode", -1), 1);
  // The next start reads it back.
  EXPECT_TRUE(send(ZF_WM_COMMAND, histogram::kItemRgb));
  EXPECT_FALSE(send(FM_INIT_DONE));
  EXPECT_TRUE(window_->menu_bar()->is_checked(histogram::kItemYcbcr));
  EXPECT_FALSE(window_->menu_bar()->is_checked(histogram::kItemRgb));
  program_settings().set_int("ヒストグラム", "mode", 0);
}

}  // namespace
}  // namespace zenfir::test
