// The window calls plug-ins get, on windows and controls made here: each call against the
// window's own state, stale and wrong handles, and the windowless table.

#include <gtest/gtest.h>

#include <QWidget>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filter/host_services.h"
#include "filter/host_window_calls.h"
#include "platform/gui/menu.h"
#include "ui/plugin_window_calls.h"
#include "window_test_support.h"

namespace zenfir::test {
namespace {

// Keeps one shown window of 200 x 120 and a record of the messages it gets. Tests call the table
// in w_ and then compare its answers with the window object's own state.
class WindowCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    gui_application();
    gui::WindowOptions options;
    options.title = "before";
    options.tool_window = true;
    // Each message is noted and then handled as usual, so recording does not change how the window
    // behaves.
    window_ = gui::Window::create(options, [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
      messages_.push_back({msg, wp});
      return w.default_procedure(msg, wp, lp);
    });
    window_->show(false);
    pump();
    window_->set_client_size(200, 120);
    pump();
  }
  void TearDown() override {
    // StaleHandlesFail gives the window up itself, which leaves nothing to destroy here.
    if (window_) window_->destroy();
  }

  // Taken straight from its function and not through the service table, so this fixture needs no
  // PluginWindowCallsInstallation.
  const HOST_WINDOW_CALLS& w_ = plugin_window_calls();
  std::unique_ptr<gui::Window> window_;
  std::vector<std::pair<uint32_t, uintptr_t>> messages_;
};

TEST(WindowCallsSlot, TheServiceTableHandsOutTheInstalledTableElseTheWindowlessOne) {
  HOST_SERVICES* services = host_services();
  ASSERT_NE(services->host_window_calls, nullptr);
  EXPECT_EQ(services->host_window_calls(), &windowless_window_calls());
  {
    // Installed for the length of this block; its destructor brings the windowless table back, as
    // the check after the block shows.
    PluginWindowCallsInstallation installed;
    EXPECT_EQ(services->host_window_calls(), &plugin_window_calls());
  }
  EXPECT_EQ(services->host_window_calls(), &windowless_window_calls());
}

// Command-line runs and the frame server: every entry exists and fails, even on a live window.
TEST(WindowCallsSlot, WindowlessEveryCallAnswersFalse) {
  gui_application();
  auto window = gui::Window::create({}, [](gui::Window& w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return w.default_procedure(m, wp, lp);
  });
  // A live control, so the control calls below fail because of the table and not for want of a
  // valid handle.
  window->add_control(gui::ControlKind::check_box, 5, "c", {0, 0, 20, 20});
  const HOST_WINDOW_CALLS& w = windowless_window_calls();
  EXPECT_EQ(w.size, sizeof(HOST_WINDOW_CALLS));
  // Reads the table as an array of pointers that starts at window_set_title. This needs the
  // entries to lie side by side from there, and HOST_WINDOW_CALLS_ENTRIES to grow with each one
  // added.
  const auto* entries = reinterpret_cast<void* const*>(&w.window_set_title);
  for (int i = 0; i < HOST_WINDOW_CALLS_ENTRIES; ++i) EXPECT_NE(entries[i], nullptr) << "entry " << i;
  const ZF_HWND h = hwnd(*window);
  char text[16] = "x";
  // A value no call should leave changed: a is passed to the size and value getters and must still
  // be 7 at the end.
  int32_t a = 7, b = 7;
  const uint8_t px[4] = {};
  const MENU_ENTRY item{MENU_ENTRY_ITEM, 1, "a", 0};
  EXPECT_FALSE(w.window_set_title(h, "t"));
  EXPECT_FALSE(w.window_get_title(h, text, 16));
  EXPECT_FALSE(w.window_get_client_size(h, &a, &b));
  EXPECT_FALSE(w.window_set_client_size(h, 10, 10));
  EXPECT_FALSE(w.window_redraw(h, ZF_TRUE));
  EXPECT_FALSE(w.window_is_shown(h));
  EXPECT_FALSE(w.window_paint_image(h, 0, 0, 1, 1, px));
  EXPECT_FALSE(w.window_fill_rect(h, 0, 0, 1, 1, 0));
  // The two calls without a true or false answer have failure values of their own: null here and
  // -1 for control_id.
  EXPECT_EQ(w.window_find_control(h, 5, 0), nullptr);
  EXPECT_EQ(w.control_id(hwnd(*window->control(5))), -1);
  EXPECT_FALSE(w.control_enable(hwnd(*window->control(5)), ZF_TRUE));
  EXPECT_FALSE(w.control_show(hwnd(*window->control(5)), ZF_TRUE));
  EXPECT_FALSE(w.control_set_text(hwnd(*window->control(5)), "t"));
  EXPECT_FALSE(w.control_get_text(hwnd(*window->control(5)), text, 16));
  EXPECT_FALSE(w.control_get_value(hwnd(*window->control(5)), CONTROL_VALUE_CHECK, &a));
  EXPECT_FALSE(w.control_set_value(hwnd(*window->control(5)), CONTROL_VALUE_CHECK, 1));
  EXPECT_FALSE(w.window_attach_menu(h, "HIST"));
  EXPECT_FALSE(w.window_attach_menu_entries(h, &item, 1));
  EXPECT_FALSE(w.menu_check_item(h, 1, ZF_TRUE));
  EXPECT_FALSE(w.menu_check_radio(h, 1, 1, 1));
  EXPECT_FALSE(w.menu_is_checked(h, 1));
  EXPECT_FALSE(w.menu_enable_item(h, 1, ZF_TRUE));
  EXPECT_EQ(a, 7);
  // The window was made with default options, so an empty title means the refused window_set_title
  // left it alone. The missing menu bar shows the same for both attach calls.
  EXPECT_EQ(window->title(), "");
  EXPECT_EQ(window->menu_bar(), nullptr);
  window->destroy();
}

TEST_F(WindowCalls, TitleAndClientSize) {
  const ZF_HWND h = hwnd(*window_);
  EXPECT_TRUE(w_.window_set_title(h, "ヒストグラム 1"));
  EXPECT_EQ(window_->title(), "ヒストグラム 1");
  char title[64];
  ASSERT_TRUE(w_.window_get_title(h, title, sizeof title));
  EXPECT_STREQ(title, "ヒストグラム 1");
  // Cut to fit, never inside a character: "ヒ" is three bytes.
  char small[5];
  // Five bytes leave four for text beside the terminator. The first character takes three and the
  // second would need three more, so the copy ends after one.
  ASSERT_TRUE(w_.window_get_title(h, small, sizeof small));
  EXPECT_STREQ(small, "ヒ");
  char one[1];
  ASSERT_TRUE(w_.window_get_title(h, one, 1));
  EXPECT_STREQ(one, "");
  // Size 0 has no room even for the terminator, so the call fails, whereas size 1 succeeds with an
  // empty string.
  EXPECT_FALSE(w_.window_get_title(h, title, 0));
  EXPECT_FALSE(w_.window_set_title(h, nullptr));

  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(w_.window_get_client_size(h, &cw, &ch));
  EXPECT_EQ(cw, 200);
  EXPECT_EQ(ch, 120);
  EXPECT_TRUE(w_.window_set_client_size(h, 256, 242));
  // Lets the resize take effect before the size is read back.
  pump();
  ASSERT_TRUE(w_.window_get_client_size(h, &cw, &ch));
  EXPECT_EQ(cw, 256);
  EXPECT_EQ(ch, 242);
  // Both sides must be from 1 to 16384; each pair breaks that on one side.
  for (auto [bw, bh] : {std::pair{0, 10}, {10, 0}, {-1, 10}, {16385, 10}, {10, 16385}})
    EXPECT_FALSE(w_.window_set_client_size(h, bw, bh)) << bw << "x" << bh;
  EXPECT_FALSE(w_.window_get_client_size(h, nullptr, &ch));
  EXPECT_TRUE(w_.window_is_shown(h));
  window_->hide();
  EXPECT_FALSE(w_.window_is_shown(h));
}

TEST_F(WindowCalls, RedrawSendsPaint) {
  messages_.clear();
  // Nothing is pumped before messages_ is read, so with ZF_TRUE the paint message must arrive
  // before the call returns.
  EXPECT_TRUE(w_.window_redraw(hwnd(*window_), ZF_TRUE));
  bool painted = false;
  for (auto [msg, wp] : messages_) painted = painted || msg == gui::kWmPaint;
  EXPECT_TRUE(painted);
  messages_.clear();
  EXPECT_TRUE(w_.window_redraw(hwnd(*window_), ZF_FALSE));
  // With ZF_FALSE the repaint may wait for the event loop, which needs to run before the paint can
  // be expected.
  pump(60);
  painted = false;
  for (auto [msg, wp] : messages_) painted = painted || msg == gui::kWmPaint;
  EXPECT_TRUE(painted);
}

// A 3 x 2 picture with rows padded to 12 bytes: bottom-up and top-down give the same
// screen, at the position asked for, clipped at the edges.
TEST_F(WindowCalls, PaintImageBottomUpAndTopDownAtAPosition) {
  const ZF_HWND h = hwnd(*window_);
  const uint32_t top[3] = {0xFF0000, 0x00FF00, 0x0000FF};
  const uint32_t bottom[3] = {0x112233, 0x445566, 0x778899};
  // Colours are written 0xRRGGBB but stored blue, green, red: 0x112233 becomes the bytes 33 22 11.
  auto put_row = [](uint8_t* row, const uint32_t* colours) {
    for (int x = 0; x < 3; ++x) {
      row[3 * x] = colours[x] & 0xFF;
      row[3 * x + 1] = (colours[x] >> 8) & 0xFF;
      row[3 * x + 2] = (colours[x] >> 16) & 0xFF;
    }
  };
  // Two rows of 12 bytes: three pixels take 9, and the last 3 are padding that stays zero.
  uint8_t bottom_up[24] = {}, top_down[24] = {};
  put_row(bottom_up, bottom);
  put_row(bottom_up + 12, top);
  put_row(top_down, top);
  put_row(top_down + 12, bottom);
  struct Case {
    const uint8_t* pixels;
    int height;
    int x, y;
  };
  // The sign of the height gives the row order. With 2 the first row in memory is the lowest on
  // screen, with -2 the highest.
  for (const Case& c : {Case{bottom_up, 2, 10, 20}, Case{top_down, -2, 40, 50}}) {
    // Black all over, so the pixels checked next to the picture are 0 unless the painting spilled
    // over.
    ASSERT_TRUE(w_.window_fill_rect(h, 0, 0, 200, 120, 0x000000));
    ASSERT_TRUE(w_.window_paint_image(h, c.x, c.y, 3, c.height, c.pixels));
    const gui::OwnedImage s = window_->grab_surface();
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(pixel(s, c.x + x, c.y), top[x]) << c.height << " x " << x;
      EXPECT_EQ(pixel(s, c.x + x, c.y + 1), bottom[x]) << c.height << " x " << x;
    }
    // The neighbours to the right, below and to the left must still be black. A width taken from
    // the padded row, four pixels instead of three, would show at c.x + 3.
    EXPECT_EQ(pixel(s, c.x + 3, c.y), 0u);
    EXPECT_EQ(pixel(s, c.x, c.y + 2), 0u);
    EXPECT_EQ(pixel(s, c.x - 1, c.y), 0u);
  }
  // Partly outside: the visible part is drawn.
  ASSERT_TRUE(w_.window_paint_image(h, -2, 119, 3, 2, bottom_up));
  const gui::OwnedImage s = window_->grab_surface();
  // At x = -2 the picture's third column falls on screen column 0, and its second row would be row
  // 120, below the window. One pixel is left, the last of the top row.
  EXPECT_EQ(pixel(s, 0, 119), top[2]);
  // The height may be negative down to -16384, but the width may not. bottom_up has just 24 bytes,
  // so the large sizes must be refused before pixels are read.
  for (auto [wd, ht] : {std::pair{0, 1}, {1, 0}, {-1, 1}, {16385, 1}, {1, 16385}, {1, -16385}})
    EXPECT_FALSE(w_.window_paint_image(h, 0, 0, wd, ht, bottom_up)) << wd << "x" << ht;
  EXPECT_FALSE(w_.window_paint_image(h, 0, 0, 1, 1, nullptr));
}

TEST_F(WindowCalls, FillRectClipsAndRefusesEmptyRectangles) {
  const ZF_HWND h = hwnd(*window_);
  ASSERT_TRUE(w_.window_fill_rect(h, 0, 0, 200, 120, 0xDFDFDF));
  ASSERT_TRUE(w_.window_fill_rect(h, 190, 110, 50, 50, 0xFF123456));  // the top byte is no colour
  const gui::OwnedImage s = window_->grab_surface();
  // The rectangle would reach column 240 and row 160. It is cut at the window's edge, so the
  // corner pixel is filled and the one left of column 190 keeps the old colour.
  EXPECT_EQ(pixel(s, 199, 119), 0x123456u);
  EXPECT_EQ(pixel(s, 189, 119), 0xDFDFDFu);
  EXPECT_FALSE(w_.window_fill_rect(h, 0, 0, 0, 5, 0));
  EXPECT_FALSE(w_.window_fill_rect(h, 0, 0, 5, -1, 0));
}

TEST_F(WindowCalls, ControlsByIdAndIndex) {
  const ZF_HWND h = hwnd(*window_);
  // Two sliders share the id 12000, so an id alone does not name a control. The index counts
  // controls with the same id in the order they were added; the label between them does not shift
  // it.
  gui::Control& slider0 = window_->add_control(gui::ControlKind::slider, 12000, "", {0, 0, 100, 20});
  gui::Control& label = window_->add_control(gui::ControlKind::label, 7, "12 frames", {0, 20, 100, 16});
  gui::Control& slider1 = window_->add_control(gui::ControlKind::slider, 12000, "", {0, 40, 100, 20});
  EXPECT_EQ(w_.window_find_control(h, 12000, 0), hwnd(slider0));
  EXPECT_EQ(w_.window_find_control(h, 12000, 1), hwnd(slider1));
  // Two sliders mean indexes 0 and 1. An index past the end or below zero finds nothing and does
  // not fall back to the first match.
  EXPECT_EQ(w_.window_find_control(h, 12000, 2), nullptr);
  EXPECT_EQ(w_.window_find_control(h, 12000, -1), nullptr);
  EXPECT_EQ(w_.window_find_control(h, 7, 0), hwnd(label));
  EXPECT_EQ(w_.window_find_control(h, 8, 0), nullptr);
  EXPECT_EQ(w_.control_id(hwnd(slider1)), 12000);
  EXPECT_EQ(w_.control_id(h), -1);
  // A control is no window, a window no control.
  EXPECT_FALSE(w_.window_set_title(hwnd(label), "x"));
  EXPECT_EQ(w_.window_find_control(hwnd(label), 7, 0), nullptr);
  EXPECT_FALSE(w_.control_enable(h, ZF_FALSE));

  EXPECT_TRUE(w_.control_enable(hwnd(slider1), ZF_FALSE));
  EXPECT_FALSE(slider1.enabled());
  EXPECT_TRUE(w_.control_enable(hwnd(slider1), ZF_TRUE));
  EXPECT_TRUE(slider1.enabled());
  EXPECT_TRUE(w_.control_show(hwnd(label), ZF_FALSE));
  EXPECT_FALSE(label.widget()->isVisible());
  EXPECT_TRUE(w_.control_show(hwnd(label), ZF_TRUE));
  // Qt counts a child as visible only while its parent window is shown, so this relies on the
  // show() in SetUp.
  EXPECT_TRUE(label.widget()->isVisible());
}

// Each kind of value on each kind of control: what it reads, what it sets, what it refuses.
TEST_F(WindowCalls, ControlValues) {
  gui::Control& slider = window_->add_control(gui::ControlKind::slider, 1, "", {0, 0, 100, 20});
  slider.set_range(-10, 50);
  gui::Control& edit = window_->add_control(gui::ControlKind::edit, 2, "", {0, 20, 60, 16});
  gui::Control& check = window_->add_control(gui::ControlKind::check_box, 3, "On", {0, 40, 60, 16});
  gui::Control& combo = window_->add_control(gui::ControlKind::combo_box, 4, "", {0, 60, 60, 20});
  combo.set_items({"a", "b", "c"});
  gui::Control& radio = window_->add_control(gui::ControlKind::radio_button, 5, "R", {0, 80, 60, 16});
  // Drops what was recorded while the controls were made and filled, so the check after the loop
  // sees just what the set calls caused.
  messages_.clear();

  struct Case {
    gui::Control* control;
    int32_t kind;
    int32_t set;
    bool accepted;
    int32_t read;  // what a get of the same kind gives afterwards
  };
  // Rows run in order on the same five controls, so each one starts from what the rows before it
  // left. The read column counts for accepted rows only; for refused ones its value is not
  // compared.
  const Case cases[] = {
      {&slider, CONTROL_VALUE_SLIDER, 20, true, 20},
      {&slider, CONTROL_VALUE_SLIDER, 99, true, 50},  // clamped to the range
      {&slider, CONTROL_VALUE_SLIDER, -99, true, -10},
      {&slider, CONTROL_VALUE_CHECK, 1, false, 0},
      {&slider, CONTROL_VALUE_INTEGER, 1, false, 0},
      {&edit, CONTROL_VALUE_INTEGER, -345, true, -345},
      {&edit, CONTROL_VALUE_SLIDER, 3, false, 0},
      {&edit, CONTROL_VALUE_CHOICE, 0, false, 0},
      {&check, CONTROL_VALUE_CHECK, 1, true, 1},
      {&check, CONTROL_VALUE_CHECK, 0, true, 0},
      {&check, CONTROL_VALUE_CHECK, 5, true, 1},
      {&radio, CONTROL_VALUE_CHECK, 1, true, 1},
      {&combo, CONTROL_VALUE_CHOICE, 2, true, 2},
      {&combo, CONTROL_VALUE_CHOICE, -1, true, -1},
      {&combo, CONTROL_VALUE_CHOICE, 3, false, -1},
      {&combo, CONTROL_VALUE_CHOICE, -2, false, -1},
      {&check, 9, 1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.control->id() << " kind " << c.kind << " value " << c.set);
    EXPECT_EQ(w_.control_set_value(hwnd(*c.control), c.kind, c.set), c.accepted ? ZF_TRUE : ZF_FALSE);
    // Equal to none of the expected readings, so a get that claims success without writing is
    // caught.
    int32_t value = 12345;
    const ZF_BOOL readable = w_.control_get_value(hwnd(*c.control), c.kind, &value);
    if (c.accepted) {
      EXPECT_TRUE(readable);
      EXPECT_EQ(value, c.read);
    }
  }
  // Values a program sets are no user's change: the window hears nothing but the edit
  // field's change notice.
  for (auto [msg, wp] : messages_) {
    if (msg == gui::kWmCommand) {
      // 2 is the edit field's id. Its text changes when an integer is set, and that is the one
      // command allowed here.
      EXPECT_EQ(gui::loword(wp), 2);
      EXPECT_EQ(gui::hiword(wp), gui::kEnChange);
    }
    EXPECT_NE(msg, gui::kWmHScroll);
  }

  // Integers are read from the text's start, as a typed number.
  int32_t value = 0;
  // Leading blanks and a sign are accepted, and reading stops at the first character that is no
  // digit: "12x" gives 12.
  for (auto [text, number] : {std::pair{"12x", 12}, {"  -7", -7}, {"+3", 3}}) {
    edit.set_text(text);
    ASSERT_TRUE(w_.control_get_value(hwnd(edit), CONTROL_VALUE_INTEGER, &value)) << text;
    EXPECT_EQ(value, number) << text;
  }
  // Three ways to have no number: no text, no digit at the start, and a value too large for
  // int32_t.
  for (const char* text : {"", "x1", "99999999999"}) {
    edit.set_text(text);
    EXPECT_FALSE(w_.control_get_value(hwnd(edit), CONTROL_VALUE_INTEGER, &value)) << text;
  }
  EXPECT_FALSE(w_.control_get_value(hwnd(edit), CONTROL_VALUE_INTEGER, nullptr));

  EXPECT_TRUE(w_.control_set_text(hwnd(check), "Invert"));
  EXPECT_EQ(check.text(), "Invert");
  char text[32];
  ASSERT_TRUE(w_.control_get_text(hwnd(check), text, sizeof text));
  EXPECT_STREQ(text, "Invert");
  // A slider shows no text, so setting one is refused and not silently dropped.
  EXPECT_FALSE(w_.control_set_text(hwnd(slider), "no text"));
  EXPECT_FALSE(w_.control_set_text(hwnd(check), nullptr));
}

// A handle whose window or control has gone finds nothing; it is never used.
TEST_F(WindowCalls, StaleHandlesFail) {
  gui::Control& check = window_->add_control(gui::ControlKind::check_box, 3, "On", {0, 0, 60, 16});
  // Both handles are taken while their targets are alive; afterwards they are the same values with
  // nothing behind them.
  const ZF_HWND control = hwnd(check);
  const ZF_HWND h = hwnd(*window_);
  // Closes the window but keeps the gui::Window object in window_, so the handles must stop
  // working at destroy() and not only when the object is deleted. The control goes with its
  // window.
  window_->destroy();
  const uint8_t px[4] = {};
  int32_t value = 0;
  EXPECT_FALSE(w_.window_set_title(h, "x"));
  EXPECT_FALSE(w_.window_paint_image(h, 0, 0, 1, 1, px));
  EXPECT_FALSE(w_.window_attach_menu(h, "HIST"));
  EXPECT_EQ(w_.window_find_control(h, 3, 0), nullptr);
  EXPECT_FALSE(w_.control_set_value(control, CONTROL_VALUE_CHECK, 1));
  EXPECT_FALSE(w_.control_get_value(control, CONTROL_VALUE_CHECK, &value));
  EXPECT_FALSE(w_.window_set_title(nullptr, "x"));
  // A made-up value: handles have to be looked up, since following this one as a pointer would
  // crash.
  EXPECT_FALSE(w_.window_set_title(reinterpret_cast<ZF_HWND>(uintptr_t{0x7FFFFFF0}), "x"));
  // Empties the pointer so that TearDown does not destroy the window a second time.
  window_.reset();
}

TEST_F(WindowCalls, TheProgramsMenuResourceWithItsMarks) {
  const ZF_HWND h = hwnd(*window_);
  EXPECT_FALSE(w_.window_attach_menu(h, "NO_SUCH_MENU"));
  // The refused name left no menu bar, so marking an item right after has nothing to work on and
  // fails too.
  EXPECT_EQ(window_->menu_bar(), nullptr);
  EXPECT_FALSE(w_.menu_check_item(h, 100, ZF_TRUE));
  ASSERT_TRUE(w_.window_attach_menu(h, "HIST"));
  pump();
  gui::Menu* menu = window_->menu_bar();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->item_text(100), "RGB");
  EXPECT_EQ(menu->item_text(101), "YCbCr");
  // The client area keeps its size under the new menu bar.
  EXPECT_EQ(window_->client_rect().width(), 200);
  EXPECT_EQ(window_->client_rect().height(), 120);

  // The arguments are the first and last id of the group and then the one to mark. Marking 101
  // takes the mark from 100, and the next call moves it back.
  EXPECT_TRUE(w_.menu_check_radio(h, 100, 101, 101));
  EXPECT_TRUE(w_.menu_is_checked(h, 101));
  EXPECT_FALSE(w_.menu_is_checked(h, 100));
  EXPECT_TRUE(menu->is_radio(101));
  EXPECT_TRUE(w_.menu_check_radio(h, 100, 101, 100));
  EXPECT_TRUE(w_.menu_is_checked(h, 100));
  EXPECT_FALSE(w_.menu_is_checked(h, 101));
  // Two kinds of refusal: 102 lies outside the group 100-101, while 105 lies inside 100-110 and so
  // cannot be refused by its range alone.
  EXPECT_FALSE(w_.menu_check_radio(h, 100, 101, 102));
  EXPECT_FALSE(w_.menu_check_radio(h, 100, 110, 105));
  EXPECT_TRUE(w_.menu_check_item(h, 101, ZF_TRUE));
  EXPECT_TRUE(menu->is_checked(101));
  EXPECT_TRUE(w_.menu_enable_item(h, 101, ZF_FALSE));
  EXPECT_FALSE(menu->is_enabled(101));
  EXPECT_FALSE(w_.menu_enable_item(h, 555, ZF_FALSE));
}

// Setting windows start hidden: the menu and the size set then hold when the window shows.
TEST(WindowCallsHidden, MenuAndClientSizeSetWhileHiddenHoldWhenShown) {
  gui_application();
  const HOST_WINDOW_CALLS& w = plugin_window_calls();
  gui::WindowOptions options;
  options.tool_window = true;
  auto window = gui::Window::create(options, [](gui::Window& win, uint32_t m, uintptr_t wp, intptr_t lp) {
    return win.default_procedure(m, wp, lp);
  });
  const ZF_HWND h = hwnd(*window);
  // Menu first, then size, both before show(): the client area must come out at 256 x 242 with the
  // menu bar already counted.
  ASSERT_TRUE(w.window_attach_menu(h, "HIST"));
  ASSERT_TRUE(w.window_set_client_size(h, 256, 242));
  // Neither call may bring the window up as a side effect.
  EXPECT_FALSE(w.window_is_shown(h));
  window->show(false);
  pump();
  int32_t cw = 0, ch = 0;
  ASSERT_TRUE(w.window_get_client_size(h, &cw, &ch));
  EXPECT_EQ(cw, 256);
  EXPECT_EQ(ch, 242);
  window->destroy();
}

TEST_F(WindowCalls, AMenuThePlugInDescribesSendsItsCommands) {
  const ZF_HWND h = hwnd(*window_);
  // One popup that uses each state flag: "Full" starts marked as a radio item and "Off" starts
  // greyed, so both must hold without a later menu_check or menu_enable call.
  const MENU_ENTRY entries[] = {
      {MENU_ENTRY_POPUP, 0, "Presets", 0},
      {MENU_ENTRY_ITEM, 1000, "Half", MENU_STATE_RADIO},
      {MENU_ENTRY_ITEM, 1001, "Full", MENU_STATE_RADIO | MENU_STATE_CHECKED},
      {MENU_ENTRY_SEPARATOR, 0, nullptr, 0},
      {MENU_ENTRY_ITEM, 1002, "Off", MENU_STATE_GRAYED},
      {MENU_ENTRY_END, 0, nullptr, 0},
  };
  ASSERT_TRUE(w_.window_attach_menu_entries(h, entries, MENU_ENTRY_COUNT(entries)));
  gui::Menu* menu = window_->menu_bar();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->text_at(0), "Presets");
  EXPECT_TRUE(w_.menu_is_checked(h, 1001));
  EXPECT_TRUE(menu->is_radio(1001));
  EXPECT_FALSE(menu->is_enabled(1002));
  // A refused list attaches nothing: the menu stays.
  const MENU_ENTRY open_popup[] = {{MENU_ENTRY_POPUP, 0, "P", 0}};
  // Three refusals: a popup without its END, a count of 0, and a null list with a count of 1.
  EXPECT_FALSE(w_.window_attach_menu_entries(h, open_popup, 1));
  EXPECT_FALSE(w_.window_attach_menu_entries(h, entries, 0));
  EXPECT_FALSE(w_.window_attach_menu_entries(h, nullptr, 1));
  // Compares the pointer, so a menu rebuilt with the same content would fail as well.
  EXPECT_EQ(window_->menu_bar(), menu);

  // Choosing an item reaches the window's procedure as a command.
  messages_.clear();
  gui::post_command(*window_, 1000);
  // The posted command is delivered here, and not before.
  pump();
  bool commanded = false;
  // The low word of wp carries the item's id, so the high word is left out of the comparison.
  for (auto [msg, wp] : messages_) commanded = commanded || (msg == gui::kWmCommand && gui::loword(wp) == 1000);
  EXPECT_TRUE(commanded);
}

}  // namespace
}  // namespace zenfir::test
