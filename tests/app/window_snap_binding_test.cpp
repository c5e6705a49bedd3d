#include "ui/window_snap_binding.h"

#include <gtest/gtest.h>

#include "core/system_settings.h"
#include "platform/gui/gui_application.h"
#include "tests/gui/gui_fixture.h"

namespace zenfir {
namespace {

// The binding on real (offscreen) windows: the windows it collects, the snap it
// returns and the followers it moves.
class WindowSnapBindingTest : public ::testing::Test {
 protected:
  // The one application of the whole test program, shared with the other suites.
  static void SetUpTestSuite() { gui::test::application(); }

  std::unique_ptr<gui::Window> window(int x, int y, int w, int h) {
    gui::WindowOptions options;
    options.frame = {x, y, x + w, y + h};
    auto win = gui::Window::create(options, [](gui::Window& self, uint32_t msg, uintptr_t wp, intptr_t lp) {
      return self.default_procedure(msg, wp, lp);
    });
    win->show(false);
    win->set_frame_rect({x, y, x + w, y + h});
    gui::GuiApplication::process_pending_events();
    return win;
  }
};

TEST_F(WindowSnapBindingTest, SnapsAndCarriesAttachedWindows) {
  system_settings().windowsnap = 1;
  auto main = window(100, 100, 400, 300);
  auto attached = window(500, 100, 200, 150);  // on the main window's right edge
  auto other = window(900, 500, 200, 150);
  if (main->frame_rect() != gui::Rect{100, 100, 500, 400} || attached->frame_rect().left != 500) {
    GTEST_SKIP() << "the window system does not place windows where asked";
  }
  WindowSnapBinding binding(main.get());

  // A window dragged to 6 pixels right of `other`'s right edge is pulled onto it.
  binding.begin(*attached, false);
  const auto snapped = binding.moved(*attached, {1106, 520, 1306, 670}, false);
  ASSERT_TRUE(snapped);
  EXPECT_EQ(snapped->left, 1100);
  binding.end(*attached);
  attached->set_frame_rect({500, 100, 700, 250});
  gui::GuiApplication::process_pending_events();

  // The main window moved 30 down (far from every edge): the attached one follows.
  binding.begin(*main, false);
  EXPECT_FALSE(binding.moved(*main, {100, 130, 500, 430}, false));
  binding.end(*main);
  gui::GuiApplication::process_pending_events();
  EXPECT_EQ(attached->frame_rect().top, 130);
  EXPECT_EQ(attached->frame_rect().left, 500);
  EXPECT_EQ(other->frame_rect().top, 500);

  // Switched off: nothing is collected, nothing moves.
  system_settings().windowsnap = 0;
  binding.begin(*attached, false);
  EXPECT_FALSE(binding.moved(*attached, {1106, 520, 1306, 670}, false));
  binding.end(*attached);
}

}  // namespace
}  // namespace zenfir
