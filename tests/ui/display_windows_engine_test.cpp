// The playback window and the tool window as the windows of their filter records in a
// running Engine (offscreen): their settings-menu items show them instead of generic
// windows, the filters' notifications reach them, and the tool window's buttons and boxes
// act as the filter menus do. The histogram's window, a generic one, gets its graphs.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filters/histogram_filter.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "support/offscreen_app.h"
#include "ui/display_windows.h"
#include "ui/filter_menus.h"
#include "ui/filter_windows.h"
#include "ui/plugin_window_calls.h"

namespace zenfir {
namespace {

gui::GuiApplication& application() { return test::offscreen_application(false); }

// Lets the loop deliver what was posted until `done` holds (or a second has passed).
bool pump_until(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 1000) gui::GuiApplication::process_pending_events();
  return done();
}

class DisplayWindowsInTheProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    application();
    clip_ = media().file("clip.avi");
    const test::ToolResult made =
        test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v",
                        "10", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip_});
    ASSERT_EQ(made.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << made.err;
  }
  static test::TempDir& media() {
    static test::TempDir* dir = new test::TempDir;
    return *dir;
  }

  void SetUp() override {
    set_message_box_unattended(true);
    // Each test starts with the windows hidden and never placed (the settings file is the
    // process's).
    for (const char* key : {"再生ウィンドウ", "ツールウィンドウ", "ノイズ除去フィルタ", "ヒストグラム"})
      program_settings().remove_section(key);
    engine_ = Engine::create();
    ASSERT_TRUE(engine_);
    // Made as the program makes them: when start-up asks for the main window.
    engine_->startup_hooks().create_main_window = [this] {
      create_windows();
      return true;
    };
    FilterUiHooks& filters = engine_->ui_hooks().filter_windows;
    filters.create = [this] { windows_->create_all(); };
    filters.invalidated = [this](FilterRecord& r) { windows_->invalidated(r); };
    filters.finish = [this] { windows_->finish_menus(); };
    filters.closing = [this](FilterRecord& r) { windows_->closing(r); };
    engine_->ui_hooks().filter_changed = [this](FilterRecord& r) { windows_->refresh(r); };
    engine_->ui_hooks().refresh_view = [this] {
      display_->playback().edit_refreshed();
      windows_->frame_shown();
    };
    ASSERT_TRUE(engine_->start());
    display_->chain_ready(filter_chain());
    ASSERT_EQ(engine_->load(clip_, 0), 1);
  }

  void create_windows() {
    gui::WindowOptions options;
    options.title = "Zenfir";
    // The main window answers the filter menus' commands as the program's does.
    window_ = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                      [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
                                        if (msg == gui::kWmCommand && windows_) {
                                          commands_.push_back(gui::loword(wp));
                                          if (windows_->handle_command(gui::loword(wp))) return 0;
                                        }
                                        return w.default_procedure(msg, wp, lp);
                                      });
    DisplayWindowsSetup setup;
    setup.main_window = &window_->window();
    setup.edit = engine_->edit();
    setup.playback.open_audio = [](const PcmFormat&) { return std::unique_ptr<AudioOut>(); };
    setup.playback.tick_ms = [this] { return clock_ms_ += 5; };
    setup.playback.wait = [](int64_t) {};
    setup.playback.pump = [this] {
      gui::GuiApplication::process_pending_events();
      if (during_playback_) during_playback_();
    };
    setup.render = [this] { engine_->render_current_frame(); };
    display_ = std::make_unique<DisplayWindows>(std::move(setup));
    display_->playback().read_settings(program_settings());

    FilterWindowsOptions o;
    o.owner = &window_->window();
    o.menu = window_->menu();
    o.edit = [this] { return engine_->edit(); };
    o.render = [this] { engine_->render_current_frame(); };
    o.own_window = [this](FilterRecord& record) { return display_->window_for(record); };
    windows_ = std::make_unique<FilterWindows>(std::move(o));
    display_->bind(windows_.get());
  }

  void TearDown() override {
    if (engine_) engine_->stop();
    windows_.reset();
    display_.reset();
    window_.reset();
    engine_.reset();
    set_message_box_unattended(false);
  }

  static FilterRecord& filter(std::string_view name) {
    FilterRecord* record = filter_table().find_by_key(name);
    EXPECT_NE(record, nullptr) << name;
    return *record;
  }
  static int index_of(FilterRecord& record) { return filter_table().index_of(&record.table); }
  gui::Control& tool_control(int id) {
    gui::Control* c = display_->tool().window().control(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }

  static inline std::string clip_;
  // The plug-ins' window calls, which the histogram draws with; the program's main-window
  // binding installs them.
  PluginWindowCallsInstallation window_calls_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<gui::MainWindow> window_;
  std::unique_ptr<DisplayWindows> display_;
  std::unique_ptr<FilterWindows> windows_;
  std::vector<int> commands_;
  int64_t clock_ms_ = 0;
  std::function<void()> during_playback_;
};

TEST_F(DisplayWindowsInTheProgram, SettingsItemsShowTheProgramsOwnWindows) {
  struct Case {
    const char* key;
    gui::Window* expected;
  };
  const Case cases[] = {{"再生ウィンドウ", &display_->playback().window()},
                        {"ツールウィンドウ", &display_->tool().window()}};
  gui::Menu& menu = *window_->menu();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    FilterRecord& record = filter(c.key);
    const int index = index_of(record);
    ASSERT_TRUE(windows_->has_window(index));
    EXPECT_EQ(windows_->window(index), c.expected) << "a generic window was made instead";
    EXPECT_EQ(record.table.window, reinterpret_cast<ZF_HWND>(c.expected->handle()));
    const int item = kFilterWindowCommand + record.menu_index;
    ASSERT_TRUE(menu.contains(item));

    EXPECT_TRUE(windows_->handle_command(item));
    EXPECT_TRUE(c.expected->visible());
    EXPECT_TRUE(menu.is_checked(item));
    EXPECT_TRUE(record.table.flags & FF_WINDOW_SHOWN);
    // The window's own size, not a declared one.
    EXPECT_GT(c.expected->frame_rect().width(), 100);

    // Closed from its title bar: hidden with the item's check, and the item shows it again.
    gui::send_message(*c.expected, gui::kWmClose);
    EXPECT_FALSE(c.expected->visible());
    EXPECT_FALSE(menu.is_checked(item));
    EXPECT_FALSE(record.table.flags & FF_WINDOW_SHOWN);
    EXPECT_TRUE(windows_->handle_command(item));
    EXPECT_TRUE(c.expected->visible());
  }
  // No other window carries either name.
  for (gui::Window* w : gui::top_level_windows()) {
    if (w == &display_->playback().window() || w == display_->playback().volume_popup() ||
        w == &display_->tool().window())
      continue;
    EXPECT_EQ(w->title().find("再生ウィンドウ"), std::string::npos);
    EXPECT_EQ(w->title().find("ツールウィンドウ"), std::string::npos) << w->title();
  }
}

TEST_F(DisplayWindowsInTheProgram, AnOutputThatStartsStopsThePlayback) {
  FilterRecord& record = filter("再生ウィンドウ");
  PlaybackWindow& playback = display_->playback();
  ASSERT_TRUE(windows_->handle_command(kFilterWindowCommand + record.menu_index));
  bool stopped_by_output = false;
  int passes = 0;
  during_playback_ = [&] {
    if (++passes != 3) return;
    ASSERT_TRUE(playback.controller().playing());
    filter_chain().save_start(*engine_->edit(), 0, 9, true, true);
    stopped_by_output = !playback.controller().playing();
  };
  const PLAYBACK_SPAN span{0, 9};
  gui::send_message(playback.window(), gui::kWmCommand, PLAYBACK_CMD_PLAY, reinterpret_cast<intptr_t>(&span));
  during_playback_ = nullptr;
  EXPECT_GE(passes, 3);
  EXPECT_TRUE(stopped_by_output);
  EXPECT_FALSE(playback.controller().playing());
  // The loop left at once: the clock ran for a few passes, not for the whole second.
  EXPECT_LT(clock_ms_, 500);
}

TEST_F(DisplayWindowsInTheProgram, APlayRequestShowsTheWindowThroughItsItem) {
  FilterRecord& record = filter("再生ウィンドウ");
  PlaybackWindow& playback = display_->playback();
  ASSERT_FALSE(playback.window().visible());
  const PLAYBACK_SPAN span{0, 1};
  gui::send_message(playback.window(), gui::kWmCommand, PLAYBACK_CMD_PLAY, reinterpret_cast<intptr_t>(&span));
  EXPECT_TRUE(playback.window().visible());
  EXPECT_TRUE(window_->menu()->is_checked(kFilterWindowCommand + record.menu_index));
  // The first time beside the main window.
  EXPECT_EQ(playback.window().frame_rect().left, window_->window().frame_rect().right);
}

TEST_F(DisplayWindowsInTheProgram, ToolWindowButtonsOpenSettingWindowsAndBoxesSwitchFilters) {
  FilterRecord& tool = filter("ツールウィンドウ");
  FilterRecord& noise = filter("ノイズ除去フィルタ");
  const int noise_index = index_of(noise);
  ASSERT_TRUE(windows_->handle_command(kFilterWindowCommand + tool.menu_index));
  // The rows follow the chain's order, which the window learnt after start-up.
  const std::vector<int>& rows = display_->tool().row_order();
  EXPECT_NE(std::find(rows.begin(), rows.end(), noise_index), rows.end());

  gui::Control& button = tool_control(kFilterWindowCommand + noise.menu_index);
  ASSERT_FALSE(windows_->shown(noise_index));
  button.click();
  EXPECT_TRUE(windows_->shown(noise_index));
  EXPECT_TRUE(window_->menu()->is_checked(kFilterWindowCommand + noise.menu_index));
  button.click();
  EXPECT_FALSE(windows_->shown(noise_index));

  gui::Control& box = tool_control(kFilterToggleCommand + noise.menu_index);
  ASSERT_FALSE(FilterTable::is_active(noise));
  box.click();
  // Posted to the main window, switched there; the box follows once the frame was shown.
  EXPECT_TRUE(pump_until([&] { return FilterTable::is_active(noise); }));
  EXPECT_NE(std::find(commands_.begin(), commands_.end(), kFilterToggleCommand + noise.menu_index), commands_.end());
  EXPECT_TRUE(pump_until([&] { return box.checked(); }));
  EXPECT_TRUE(window_->menu()->is_checked(kFilterToggleCommand + noise.menu_index));
}

TEST_F(DisplayWindowsInTheProgram, TheHistogramDrawsIntoItsGenericWindow) {
  FilterRecord& histogram = filter("ヒストグラム");
  const int index = index_of(histogram);
  ASSERT_TRUE(windows_->has_window(index));
  gui::Window& window = *windows_->window(index);
  ASSERT_TRUE(windows_->handle_command(kFilterWindowCommand + histogram.menu_index));
  ASSERT_TRUE(window.visible());
  EXPECT_EQ(window.client_rect().width(), histogram::kClientWidth);
  engine_->render_current_frame();
  gui::GuiApplication::process_pending_events();
  const gui::OwnedImage surface = window.grab_surface();
  ASSERT_GE(surface.height, histogram::graph_top(2) + histogram::kGraphHeight);
  ASSERT_GE(surface.width, histogram::kGraphWidth);
  // Without counts a graph is all background; after the render every graph has bars.
  const auto colour = [&](int x, int y) {
    const std::byte* p = surface.pixels.data() +
                         static_cast<std::size_t>(surface.height - 1 - y) * gui::bgr24_stride(surface.width) + 3 * x;
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8 |
           std::to_integer<std::uint32_t>(p[2]) << 16;
  };
  for (int g = 0; g < 3; ++g) {
    SCOPED_TRACE(g);
    int bar_pixels = 0;
    for (int y = histogram::graph_top(g); y < histogram::graph_top(g) + histogram::kGraphHeight; ++y)
      for (int x = 0; x < histogram::kGraphWidth; ++x)
        if (const std::uint32_t c = colour(x, y); c != 0xDFDFDF && c != 0xF0F0F0) ++bar_pixels;
    EXPECT_GT(bar_pixels, 0);
  }
}

}  // namespace
}  // namespace zenfir
