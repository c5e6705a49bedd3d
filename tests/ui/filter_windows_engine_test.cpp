// The setting windows of the running program (offscreen): the engine registers the filters
// through the windows' hooks, and what changes the filters from outside their windows — a
// profile switch, "all filters off" — shows in the controls, the ON/OFF boxes and the menu.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <memory>

#include "edit/profiles.h"
#include "engine/engine.h"
#include "platform/settings.h"
#include "filter/chain.h"
#include "filter/filter_table.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/offscreen_app.h"
#include "ui/filter_menus.h"
#include "ui/filter_windows.h"

namespace zenfir {
namespace {

// Runs a real engine with offscreen windows and checks that controls and menu follow changes made
// elsewhere. The fixture creates the engine, the main window and the filter windows, then connects
// them through the engine's hooks before starting it, since the start registers the filters. The
// tests then move values through the controls, the filter chain, a profile switch or a shutdown,
// and compare the filter's record with what the controls, the menu and the settings hold.
gui::GuiApplication& application() { return test::offscreen_application(false); }

gui::Control& control(ZF_HWND handle) {
  gui::Control* c = gui::find_control(reinterpret_cast<gui::WindowHandle>(handle));
  EXPECT_NE(c, nullptr);
  return *c;
}

class FilterWindowsInTheProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    // A process-wide setting; TearDown sets it back so that later tests are not affected.
    set_message_box_unattended(true);
    engine_ = Engine::create();
    ASSERT_TRUE(engine_);
    gui::WindowOptions options;
    options.title = "Zenfir";
    // The procedure only passes messages on, so menu commands do not reach the filter windows by
    // themselves. The tests call handle_command directly.
    window_ = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                      [](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                        return w.default_procedure(msg, wp, lp);
                                      });
    FilterWindowsOptions o;
    o.owner = &window_->window();
    o.menu = window_->menu();
    // Both callbacks look up engine_ when they are called, not now.
    o.edit = [this] { return engine_->edit(); };
    o.render = [this] { engine_->render_current_frame(); };
    windows_ = std::make_unique<FilterWindows>(std::move(o));
    engine_->ui_hooks().filter_windows = windows_->registry_hooks();
    engine_->ui_hooks().filter_changed = [this](FilterRecord& r) { windows_->refresh(r); };
    // The fixture has already made the main window, so this startup step only reports success.
    engine_->startup_hooks().create_main_window = [] { return true; };
    ASSERT_TRUE(engine_->start());
  }

  void TearDown() override {
    // TearDown also runs when an ASSERT in SetUp fails, so the engine may be null. It is stopped
    // first because the stop still writes the places of the filter windows.
    if (engine_) engine_->stop();
    windows_.reset();
    window_.reset();
    engine_.reset();
    set_message_box_unattended(false);
  }

  FilterRecord& noise() { return *filter_table().find_by_name("ノイズ除去フィルタ"); }

  // Destruction runs in reverse order of declaration: the filter windows go before the main window
  // whose menu they point to, as in TearDown.
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<gui::MainWindow> window_;
  std::unique_ptr<FilterWindows> windows_;
};

TEST_F(FilterWindowsInTheProgram, OutsideChangesShowInTheWindows) {
  FilterRecord& n = noise();
  const int index = filter_table().index_of(&n.table);
  ASSERT_TRUE(windows_->has_window(index));
  EXPECT_EQ(n.table.window, reinterpret_cast<ZF_HWND>(windows_->window(index)->handle()));
  gui::Menu& menu = *window_->menu();
  // Command ids are built from menu_index, not from the index in the table.
  const int toggle = kFilterToggleCommand + n.menu_index;
  ASSERT_TRUE(menu.contains(toggle));

  // Switched on from the menu, off with every other filter.
  EXPECT_TRUE(windows_->handle_command(toggle));
  EXPECT_TRUE(FilterTable::is_active(n));
  EXPECT_TRUE(control(n.enable_box).checked());
  EXPECT_TRUE(menu.is_checked(toggle));
  // No call to the windows here: the box and the menu item can only follow through the hooks set
  // in SetUp.
  filter_chain().all_filters_off();
  EXPECT_FALSE(FilterTable::is_active(n));
  EXPECT_FALSE(control(n.enable_box).checked());
  EXPECT_FALSE(menu.is_checked(toggle));

  // A profile brings its own values: the slider and the field follow.
  control(n.track_bars[0]).user_set_slider(100, gui::kTbThumbTrack);
  ASSERT_EQ(n.track_store[0], 100);
  ASSERT_NE(engine_->profiles(), nullptr);
  const std::string first = engine_->profiles()->current();
  // The first profile is left with 100 and the other one gets 50, so reading 100 after the switch
  // back proves that each kept its own value.
  ASSERT_TRUE(engine_->set_profile("other"));
  control(n.track_bars[0]).user_set_slider(50, gui::kTbThumbTrack);
  ASSERT_EQ(n.track_store[0], 50);
  // The current name can be empty, and then the profile is addressed as "default".
  ASSERT_TRUE(engine_->set_profile(first.empty() ? "default" : first));
  EXPECT_EQ(n.track_store[0], 100);
  EXPECT_EQ(control(n.track_bars[0]).slider_position(), 100);
  EXPECT_EQ(control(n.track_edits[0]).text(), "100");
}

TEST_F(FilterWindowsInTheProgram, PositionsAreWrittenAtShutdown) {
  FilterRecord& n = noise();
  const int index = filter_table().index_of(&n.table);
  windows_->window(index)->set_position(123, 45);
  windows_->show(index, true);
  const std::string key = filter_table().key(n);
  // TearDown stops the engine once more, so a second stop has to be harmless.
  engine_->stop();
  EXPECT_EQ(program_settings().get_int(key, "x", -1), 123);
  EXPECT_EQ(program_settings().get_int(key, "y", -1), 45);
  EXPECT_EQ(program_settings().get_int(key, "disp", -1), 1);
}

}  // namespace
}  // namespace zenfir
