// The setting windows on real (offscreen) windows: built from a test filter's declaration,
// driven through their controls as a user would, with the values, func_update and the
// messages func_WndProc receives checked; their menu entries, the context menu's reset, the
// lock during output, and stored positions that no longer fit.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <vector>

#include "filter/chain.h"
#include "filter/filter_registry.h"
#include "filter/host_services.h"
#include "filters/builtin_list.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/menu.h"
#include "platform/gui/messages.h"
#include "platform/settings.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/offscreen_app.h"
#include "ui/filter_menus.h"
#include "ui/filter_windows.h"

namespace zenfir {
namespace {

// Drives the filter setting windows through real offscreen controls, using five small test filters
// with known declarations. The fixture prepares the declarations, an empty settings store and the
// menu; each test may fill the store first and then calls start(), which registers the filters
// through the windows' hooks. Update calls and window messages are recorded through one global
// pointer, and the tests compare that record with the stored values, the controls and the menu.
// Two further tests build menus without the fixture, from the built-in filters and from a table
// made by hand.
gui::GuiApplication& application() { return test::offscreen_application(false); }

// Runs the event loop for at least the given milliseconds, so that posted messages, timers and
// focus changes take effect before a check.
void pump(int ms = 20) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What the test filters were told.
struct Calls {
  // The status of each func_update call, in order, such as UPDATE_TRACK + 1 for the second track.
  std::vector<std::int32_t> updates;
  struct Message {
    std::uint32_t msg;
    ZF_WPARAM wparam;
    ZF_LPARAM lparam;
    ZF_HWND window;
  };
  std::vector<Message> messages;
  bool answer = false;  // func_WndProc's result

  // The messages of one kind, to one window or (window null) to any.
  std::vector<Message> of(std::uint32_t msg, ZF_HWND window = nullptr) const {
    std::vector<Message> out;
    for (const Message& m : messages)
      if (m.msg == msg && (!window || m.window == window)) out.push_back(m);
    return out;
  }
  // Picks the WM_COMMAND messages by the low word of wparam, which holds the command id.
  std::vector<Message> commands(int id) const {
    std::vector<Message> out;
    for (const Message& m : of(ZF_WM_COMMAND))
      if (static_cast<int>(m.wparam & 0xFFFF) == id) out.push_back(m);
    return out;
  }
};
// The callbacks are plain functions without a context argument, so they find the record here. It
// must be set from before registration until after shutdown, because both can call them.
Calls* g_calls = nullptr;

ZF_BOOL ZF_API record_update(FILTER*, int32_t status) {
  g_calls->updates.push_back(status);
  return ZF_TRUE;
}
ZF_BOOL ZF_API record_message(ZF_HWND window, uint32_t msg, ZF_WPARAM wp, ZF_LPARAM lp, ZF_EDIT, FILTER*) {
  // Paint messages are left out: their number depends on the window system and would disturb the
  // checks on the list.
  if (msg == ZF_WM_PAINT) return ZF_FALSE;
  g_calls->messages.push_back({msg, wp, lp, window});
  return g_calls->answer ? ZF_TRUE : ZF_FALSE;
}

// The declarations store pointers to these arrays, so the arrays need static lifetime.
const char* const kTrackNames[] = {"明るさ", "範囲", "広い"};
const int32_t kTrackDefaults[] = {10, 0, 0};
// The third track spans the whole 32-bit range, to catch arithmetic that overflows.
const int32_t kTrackMins[] = {-20, 0, INT_MIN};
const int32_t kTrackMaxs[] = {20, 5, INT_MAX};
const char* const kCheckNames[] = {"反転", "実行"};
// -1 declares the second check as a push button; the first is an ordinary check that starts set.
const int32_t kCheckDefaults[] = {1, -1};
const char* const kRadioNames[] = {"A", "B", "C"};
const int32_t kRadioDefaults[] = {1, 0, 0};

FILTER probe_declaration() {
  FILTER f{};
  f.filter_name = "Probe";
  f.track_count = 3;
  f.track_names = kTrackNames;
  f.track_defaults = kTrackDefaults;
  f.track_mins = kTrackMins;
  f.track_maxs = kTrackMaxs;
  f.check_count = 2;
  f.check_names = kCheckNames;
  f.check_defaults = kCheckDefaults;
  f.func_update = record_update;
  f.func_WndProc = record_message;
  // Import without export, so the menu test can see one entry present and the other absent.
  f.flags = FF_IMPORT;
  return f;
}

// Exactly one check is set by default, as a radio group needs. FF_ALWAYS_ON takes away the ON/OFF
// box, and FF_RESIZABLE makes the size part of what is stored.
FILTER radio_declaration() {
  FILTER f{};
  f.filter_name = "Radio";
  f.check_count = 3;
  f.check_names = kRadioNames;
  f.check_defaults = kRadioDefaults;
  f.flags = FF_CHECK_RADIO | FF_ALWAYS_ON | FF_RESIZABLE;
  f.func_update = record_update;
  return f;
}

// Shows its checks as menu items instead of a window, so it takes an index in the table but has no
// window.
FILTER menu_declaration() {
  FILTER f{};
  f.filter_name = "Choice";
  f.check_count = 3;
  f.check_names = kRadioNames;
  f.check_defaults = kRadioDefaults;
  f.flags = FF_MENU_RADIO | FF_MENU_POPUP;
  f.func_update = record_update;
  return f;
}

ZF_BOOL ZF_API refuse_init(FILTER*) { return ZF_FALSE; }

FILTER broken_declaration() {
  FILTER f{};
  f.filter_name = "Broken";
  f.track_count = 1;
  f.track_names = kTrackNames;
  f.track_defaults = kTrackDefaults;
  f.func_init = refuse_init;
  // Asks for an export entry, so that its removal can be checked after the failed start.
  f.flags = FF_EXPORT;
  return f;
}

// Has no tracks or checks; the client size is fixed at 200 x 150 and the scroll bars belong to the
// window itself.
FILTER scroll_declaration() {
  FILTER f{};
  f.filter_name = "Scroll";
  f.flags = FF_HSCROLL | FF_VSCROLL | FF_RESIZABLE | FF_WINDOW_SIZE;
  f.window_w = 200 | FILTER_WINDOW_SIZE_CLIENT;
  f.window_h = 150 | FILTER_WINDOW_SIZE_CLIENT;
  f.func_WndProc = record_message;
  return f;
}

class FilterWindowsTest : public ::testing::Test {
 protected:
  // Registration is left to start(), so that a test can put stored values into ini_ first.
  void SetUp() override {
    application();
    g_calls = &calls_;
    probe_ = probe_declaration();
    radio_ = radio_declaration();
    choice_ = menu_declaration();
    broken_ = broken_declaration();
    scroll_ = scroll_declaration();
    menu_ = gui::Menu::from_resource(*menu_resource(kMenuZenfir), gui::Menu::Kind::bar);
  }
  void TearDown() override {
    // The filters go first, while the windows and the call record they still use exist. A test
    // that has shut them down itself clears the flag.
    if (registered_) shutdown_filters();
    windows_.reset();
    g_calls = nullptr;
  }

  void start() {
    FilterWindowsOptions o;
    o.menu = menu_.get();
    o.settings = &ini_;
    o.render = [this] { ++renders_; };
    windows_ = std::make_unique<FilterWindows>(std::move(o));
    RegistryOptions options;
    options.load_plugins = false;
    // Only the test filters are registered, so their order in extra_filters gives the fixed
    // indexes 0 to 4 used throughout.
    options.register_builtins = false;
    options.with_ui = true;
    options.settings = &ini_;
    options.extra_filters = {&probe_, &radio_, &choice_, &broken_, &scroll_};
    options.ui = windows_->registry_hooks();
    // The filter whose init refuses is counted too: it keeps its place in the table and is only
    // marked invalid.
    ASSERT_EQ(register_filters(options, {}), 5);
    registered_ = true;
    ASSERT_TRUE(filter_chain().configure({64, 48, 6}, filter_table()));
    filter_chain().assign_default_positions();
    filter_chain().rebuild_order();
    pump();
  }

  FilterRecord& probe() { return *filter_table().at(0); }
  FilterRecord& radio() { return *filter_table().at(1); }
  FilterRecord& choice() { return *filter_table().at(2); }
  gui::Window& probe_window() { return *windows_->window(0); }
  gui::Control& control(ZF_HWND handle) {
    gui::Control* c = gui::find_control(reinterpret_cast<gui::WindowHandle>(handle));
    EXPECT_NE(c, nullptr);
    return *c;
  }
  std::int32_t track(int i) { return probe().track_store[i]; }

  // Gives the number field of track i the keyboard focus, as a click into it would.
  QLineEdit* focus_field(int i) {
    gui::Window& w = probe_window();
    w.show(true);
    // Qt gives the keyboard focus only to a widget in the active window.
    QApplication::setActiveWindow(w.top_widget());
    auto* line = qobject_cast<QLineEdit*>(control(probe().track_edits[i]).widget());
    line->setFocus(Qt::MouseFocusReason);
    pump();
    return line;
  }

  Calls calls_;
  FILTER probe_{}, radio_{}, choice_{}, broken_{}, scroll_{};
  IniFile ini_;
  std::unique_ptr<gui::Menu> menu_;
  // Declared after the menu and the settings, and so destroyed before them, because it was given
  // pointers to both.
  std::unique_ptr<FilterWindows> windows_;
  int renders_ = 0;
  bool registered_ = false;
};

TEST_F(FilterWindowsTest, TheWindowIsBuiltFromTheDeclaration) {
  // Has to be stored before start(): the window is shown during registration because of it.
  ini_.set_int("Probe", "disp", 1);
  start();
  FilterRecord& p = probe();
  ASSERT_TRUE(windows_->has_window(0));
  EXPECT_FALSE(windows_->has_window(2)) << "a menu-type filter has no window";
  gui::Window& w = probe_window();
  EXPECT_EQ(gui::find_window(reinterpret_cast<gui::WindowHandle>(p.table.window)), &w);
  EXPECT_EQ(w.title(), "Probe");
  EXPECT_EQ(w.client_rect().width(), 314);
  EXPECT_EQ(w.client_rect().height(), 130);
  EXPECT_TRUE(w.visible());
  EXPECT_TRUE(windows_->shown(0));
  EXPECT_EQ(p.table.services->host_filter_window_shown(&p.table), ZF_TRUE);
  // The first windowed filter's default place: (0, 24).
  EXPECT_EQ(p.table.window_w, 0);
  // After registration these two fields hold the window's place, not a size.
  EXPECT_EQ(p.table.window_h, 24);

  // Rect gives left, top, right and bottom, while the layout gives a width and a height: 56 + 190
  // = 246 and 34 + 24 = 58.
  EXPECT_EQ(control(p.track_bars[1]).rect(), (gui::Rect{56, 34, 246, 58}));
  EXPECT_EQ(control(p.left_buttons[2]).rect(), (gui::Rect{246, 62, 262, 78}));
  EXPECT_EQ(control(p.check_boxes[0]).rect(), (gui::Rect{8, 86, 200, 102}));
  EXPECT_EQ(control(p.check_boxes[1]).rect(), (gui::Rect{10, 106, 304, 124}));
  EXPECT_EQ(control(p.enable_box).rect(), (gui::Rect{299, 2, 311, 13}));
  EXPECT_EQ(control(p.track_labels[0]).text(), "明るさ");
  EXPECT_EQ(control(p.track_edits[0]).text(), "10");
  EXPECT_EQ(control(p.track_bars[0]).slider_position(), 10);
  EXPECT_EQ(control(p.track_bars[0]).minimum(), -20);
  EXPECT_TRUE(control(p.check_boxes[0]).checked());
  EXPECT_EQ(control(p.check_boxes[1]).kind(), gui::ControlKind::push_button);
  EXPECT_EQ(control(p.check_boxes[1]).id(), FILTER_CMD_BUTTON + 1);
  // The wide track: its tick of (max − min) / 2 did not overflow.
  EXPECT_EQ(control(p.track_bars[2]).maximum(), INT_MAX);

  // Registration ends with the two notifications, to the window the filter knows.
  ASSERT_EQ(calls_.of(FM_INIT_DONE, p.table.window).size(), 1u);
  ASSERT_EQ(calls_.of(FM_WINDOW_TOGGLED, p.table.window).size(), 1u);
  // The scroll filter records into the same list, so this compares the first message of each kind
  // to any window; the counts above are for the probe's window alone.
  const auto& all = calls_.messages;
  const auto done = std::find_if(all.begin(), all.end(), [](const Calls::Message& m) { return m.msg == FM_INIT_DONE; });
  const auto toggled =
      std::find_if(all.begin(), all.end(), [](const Calls::Message& m) { return m.msg == FM_WINDOW_TOGGLED; });
  EXPECT_LT(done, toggled);
}

TEST_F(FilterWindowsTest, DraggingTheSliderSetsTheTrack) {
  start();
  calls_.messages.clear();
  gui::Control& slider = control(probe().track_bars[0]);
  slider.user_set_slider(-7, gui::kTbThumbTrack);
  EXPECT_EQ(track(0), -7);
  // The updates were not cleared beforehand, so this also shows that registration itself makes no
  // update call.
  EXPECT_EQ(calls_.updates, (std::vector<std::int32_t>{UPDATE_TRACK + 0}));
  EXPECT_EQ(control(probe().track_edits[0]).text(), "-7");
  EXPECT_TRUE(calls_.of(ZF_WM_HSCROLL).empty()) << "a moved slider is the host's own business";
  EXPECT_GE(renders_, 1);
  // A real drag with the mouse, from the thumb at the far left to beyond the right end.
  slider.user_set_slider(-20, gui::kTbThumbTrack);
  QSlider* widget = qobject_cast<QSlider*>(slider.widget());
  ASSERT_NE(widget, nullptr);
  probe_window().show(false);
  pump();
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(4, widget->height() / 2));
  QTest::mouseMove(widget, QPoint(widget->width() / 2, widget->height() / 2));
  // The middle of −20..20 is about 0. The loose limit leaves room for the width of the thumb,
  // which depends on the style.
  EXPECT_GT(track(0), -10);
  // Moving past the right end must stop at the maximum of 20.
  QTest::mouseMove(widget, QPoint(widget->width() + 40, widget->height() / 2));
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(widget->width() + 40, widget->height() / 2));
  pump();
  EXPECT_EQ(track(0), 20);
  EXPECT_EQ(calls_.updates.back(), UPDATE_TRACK + 0);
  // The end of a drag is the filter's to see.
  EXPECT_FALSE(calls_.of(ZF_WM_HSCROLL).empty());
}

TEST_F(FilterWindowsTest, RepeatButtonsStopAtTheLimits) {
  start();
  gui::Control& up = control(probe().right_buttons[1]);
  // The track starts at 0 with a maximum of 5, so five clicks step it and two are left over. Those
  // two make no update and are the ones passed to the filter.
  for (int i = 0; i < 7; ++i) up.click();
  EXPECT_EQ(track(1), 5);
  EXPECT_EQ(std::count(calls_.updates.begin(), calls_.updates.end(), UPDATE_TRACK + 1), 5);
  // At the maximum the command reaches the filter, with the track as its parameter.
  const auto passed = calls_.commands(12003);
  ASSERT_EQ(passed.size(), 2u);
  // The parameter is the index of the track, not its value.
  EXPECT_EQ(passed[0].lparam, 1);
  EXPECT_EQ(control(probe().track_edits[1]).text(), "5");
  control(probe().left_buttons[1]).click();
  EXPECT_EQ(track(1), 4);
  EXPECT_EQ(control(probe().track_bars[1]).slider_position(), 4);

  // Held down, the button repeats.
  up.set_repeat(30, 10);
  control(probe().left_buttons[0]).set_repeat(30, 10);
  probe_window().show(false);
  pump();
  auto* down = qobject_cast<QPushButton*>(control(probe().left_buttons[0]).widget());
  QTest::mousePress(down, Qt::LeftButton);
  // The track starts at 10 and must fall below 8, so a single step per press is not enough. The
  // exact number of repeats depends on timing and is not checked.
  pump(150);
  QTest::mouseRelease(down, Qt::LeftButton);
  EXPECT_LT(track(0), 10 - 2);
}

TEST_F(FilterWindowsTest, TypingIntoTheNumberField) {
  start();
  QLineEdit* field = focus_field(0);
  ASSERT_TRUE(field->hasFocus());
  EXPECT_EQ(field->selectedText(), "10") << "the focus selects the whole text";
  // The first key replaces the selected 10, so the field reads "1", "12" and then "12a", and the
  // last letter leaves the value at 12.
  QTest::keyClicks(field, "12a");
  EXPECT_EQ(track(0), 12);
  EXPECT_EQ(field->text(), "12a") << "the text being typed is left alone";
  EXPECT_EQ(control(probe().track_bars[0]).slider_position(), 12);
  EXPECT_EQ(calls_.updates.back(), UPDATE_TRACK + 0);
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  EXPECT_EQ(track(0), 10) << "an empty field is the default";
  QTest::keyClicks(field, "99999999999999999999999");
  EXPECT_EQ(track(0), 20);
  field->selectAll();
  // This is −(2^32 + 12). Cut to 32 bits it would give −12, which lies within −20..20 and would
  // pass for a valid entry.
  QTest::keyClicks(field, "-4294967308");
  EXPECT_EQ(track(0), -20) << "saturated, never wrapped round";
  // The wide track takes the whole 32-bit range.
  QLineEdit* wide = focus_field(2);
  QTest::keyClicks(wide, "99999999999");
  EXPECT_EQ(track(2), INT_MAX);
  // Leaving the first field rewrote it from the value.
  EXPECT_EQ(field->text(), "-20");
  const std::size_t updates = calls_.updates.size();
  field->setText("7");  // the program's own text while the field has no focus
  EXPECT_EQ(track(0), -20);
  // The host writes this field itself when a value changes. If text set without the focus counted
  // as typing, each such write would come back as another update.
  EXPECT_EQ(calls_.updates.size(), updates);
}

TEST_F(FilterWindowsTest, CheckBoxesAndPushButtons) {
  start();
  // The check starts at 1, so one click clears it.
  control(probe().check_boxes[0]).click();
  EXPECT_EQ(probe().check_store[0], 0);
  EXPECT_EQ(calls_.updates.back(), UPDATE_CHECK + 0);
  control(probe().check_boxes[1]).click();
  EXPECT_EQ(probe().check_store[1], -1) << "a push button keeps no value";
  EXPECT_EQ(calls_.commands(FILTER_CMD_BUTTON + 1).size(), 1u);

  // Radio checks: clearing the only set one sets it again.
  FilterRecord& r = radio();
  gui::Control& first = control(r.check_boxes[0]);
  first.click();
  EXPECT_TRUE(first.checked());
  EXPECT_EQ(r.check_store[0], 1);
  // Setting another check must clear the first one in the store and in its box alike.
  control(r.check_boxes[2]).click();
  EXPECT_EQ(std::vector<std::int32_t>(r.check_store, r.check_store + 3), (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_FALSE(first.checked());
  EXPECT_FALSE(r.enable_box) << "FF_ALWAYS_ON: no ON/OFF box";
}

TEST_F(FilterWindowsTest, TheContextMenuItems) {
  start();
  // Moves the track to 11 and clears the check, so that the reset has something to undo.
  control(probe().right_buttons[0]).click();
  control(probe().check_boxes[0]).click();
  calls_.updates.clear();
  gui::send_message(probe_window(), gui::kWmCommand, kCmdFilterWindowReset);
  EXPECT_EQ(track(0), 10);
  EXPECT_EQ(probe().check_store[0], 1);
  EXPECT_EQ(probe().check_store[1], -1);
  // The reset reports one UPDATE_ALL, not one update for each control.
  EXPECT_EQ(calls_.updates, (std::vector<std::int32_t>{UPDATE_ALL}));
  EXPECT_EQ(control(probe().track_edits[0]).text(), "10");
  EXPECT_TRUE(control(probe().check_boxes[0]).checked());

  ASSERT_FALSE(FilterTable::is_active(probe()));
  gui::send_message(probe_window(), gui::kWmCommand, kCmdFilterWindowToggle);
  EXPECT_TRUE(FilterTable::is_active(probe()));
  EXPECT_TRUE(control(probe().enable_box).checked());
  EXPECT_TRUE(menu_->is_checked(kFilterToggleCommand + probe().menu_index));
  // The ON/OFF box itself.
  control(probe().enable_box).click();
  EXPECT_FALSE(FilterTable::is_active(probe()));
  EXPECT_FALSE(menu_->is_checked(kFilterToggleCommand + probe().menu_index));
  // Lets events run first, so that a notification that was posted is counted as well.
  pump();
  EXPECT_FALSE(calls_.of(FM_ACTIVE_CHANGED).empty());
}

// The popup as shown: its two items, greyed while an output runs.
// `choose`: the item to pick, -1 for none.
std::vector<std::pair<std::string, bool>> context_menu_items(gui::Window& window, int choose = -1) {
  std::vector<std::pair<std::string, bool>> items;
  // Set up before the message is sent, because the open popup holds up the send until it closes;
  // the timer fires inside the popup's own event loop. That is also why items can be captured by
  // reference.
  QTimer::singleShot(50, [&items, choose] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!popup) return;
    for (QAction* a : popup->actions()) items.emplace_back(a->text().toStdString(), a->isEnabled());
    if (choose >= 0 && choose < popup->actions().size()) {
      popup->setActiveAction(popup->actions()[choose]);
      QTest::keyClick(popup, Qt::Key_Return);
    } else {
      popup->close();
    }
  });
  // Whatever happened above, the menu does not stay open.
  QTimer::singleShot(2000, [] {
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  });
  // The context menu message carries screen coordinates, so the point inside the window is
  // converted first.
  const gui::Point at = window.client_to_screen({20, 20});
  gui::send_message(window, gui::kWmContextMenu, window.handle(), gui::make_lparam(at.x, at.y));
  return items;
}

TEST_F(FilterWindowsTest, TheContextMenuIsGreyedWhileAnOutputRuns) {
  start();
  probe_window().show(true);
  pump();
  using Items = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(context_menu_items(probe_window()),
            (Items{{"フィルタのON/OFF切替え", true}, {"設定を初期値に戻す", true}}));
  windows_->set_output_running(true);
  EXPECT_EQ(context_menu_items(probe_window()),
            (Items{{"フィルタのON/OFF切替え", false}, {"設定を初期値に戻す", false}}));
  windows_->set_output_running(false);
  // Chosen, the reset comes back to the window as its command.
  control(probe().right_buttons[0]).click();
  ASSERT_EQ(track(0), 11);
  // Item 1 is the reset, the second entry in the lists above.
  context_menu_items(probe_window(), 1);
  pump();
  EXPECT_EQ(track(0), 10);
}

TEST_F(FilterWindowsTest, EverythingIsLockedWhileAnOutputRuns) {
  start();
  windows_->set_output_running(true);
  // Windows 0 and 1 are the probe and the radio filter; index 2 is the menu-type filter, which has
  // none.
  for (int i : {0, 1})
    for (gui::Control* c : windows_->window(i)->controls()) EXPECT_FALSE(c->enabled()) << i << " " << c->id();
  windows_->set_output_running(false);
  for (int i : {0, 1})
    for (gui::Control* c : windows_->window(i)->controls()) EXPECT_TRUE(c->enabled());
}

TEST_F(FilterWindowsTest, MenuEntriesAndCommands) {
  start();
  // Menu commands are a base plus this number, which need not equal the index in the table.
  const int m = probe().menu_index;
  EXPECT_EQ(menu_->item_text(kFilterToggleCommand + m), "Probe");
  EXPECT_EQ(menu_->item_text(kFilterWindowCommand + m), "Probeの設定");
  EXPECT_EQ(menu_->item_text(kFilterImportCommand + m), "Probe");
  EXPECT_FALSE(menu_->contains(kFilterExportCommand + m));
  EXPECT_FALSE(menu_->contains(kFilterToggleCommand + radio().menu_index)) << "always on";
  EXPECT_FALSE(menu_->contains(kFilterToggleCommand + choice().menu_index)) << "a menu-type filter";
  // Ids of the menu resource that must be gone once the real entries are in place.
  for (int placeholder : {10000, 10999, 11000, 11999, 11998, 14000, 15000}) EXPECT_FALSE(menu_->contains(placeholder));
  // The menu-type filter: a popup of its own with one item per check, the first chosen.
  EXPECT_EQ(choice().track_store[1], kFirstMenuItemCommand);
  // Slots 1 and 2 hold the first and the last command id of the items, so three checks span first
  // to first + 2.
  EXPECT_EQ(choice().track_store[2], kFirstMenuItemCommand + 2);
  gui::Menu* popup = menu_->popup_holding(kFirstMenuItemCommand);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(menu_->is_checked(kFirstMenuItemCommand));
  // Choosing an item moves the check mark and reports UPDATE_CHECK plus the item's number, here 2.
  EXPECT_TRUE(windows_->handle_command(kFirstMenuItemCommand + 2));
  EXPECT_EQ(FilterTable::selected_item(choice()), 2);
  EXPECT_TRUE(menu_->is_checked(kFirstMenuItemCommand + 2));
  EXPECT_FALSE(menu_->is_checked(kFirstMenuItemCommand));
  EXPECT_EQ(calls_.updates.back(), UPDATE_CHECK + 2);

  // Cleared here, so that the two counts of FM_WINDOW_TOGGLED below are one for showing and one
  // for hiding.
  calls_.messages.clear();
  EXPECT_TRUE(windows_->handle_command(kFilterWindowCommand + m));
  EXPECT_TRUE(probe_window().visible());
  EXPECT_TRUE(probe().table.flags & FF_WINDOW_SHOWN);
  EXPECT_TRUE(menu_->is_checked(kFilterWindowCommand + m));
  EXPECT_EQ(calls_.of(FM_WINDOW_TOGGLED, probe().table.window).size(), 1u);
  // Closing the window hides it through the same command.
  gui::send_message(probe_window(), gui::kWmClose);
  pump();
  EXPECT_FALSE(probe_window().visible());
  // Closing only hides the window; it still exists and can be shown again.
  EXPECT_TRUE(probe_window().alive());
  EXPECT_FALSE(windows_->shown(0));
  EXPECT_FALSE(menu_->is_checked(kFilterWindowCommand + m));
  EXPECT_EQ(calls_.of(FM_WINDOW_TOGGLED, probe().table.window).size(), 2u);

  EXPECT_TRUE(windows_->handle_command(kFilterImportCommand + m));
  EXPECT_EQ(calls_.of(FM_IMPORT).size(), 1u);
  // The result tells whether the command belonged to a filter, so an id of no filter gives false.
  EXPECT_FALSE(windows_->handle_command(5097));
}

TEST_F(FilterWindowsTest, HostSlotsReachTheWindow) {
  start();
  FILTER* fp = &probe().table;
  // The filter writes its values directly, and the controls are compared only after
  // host_filter_refresh was asked to bring them in line.
  fp->track_values[1] = 3;
  fp->check_values[0] = 0;
  EXPECT_EQ(fp->services->host_filter_refresh(fp), ZF_TRUE);
  EXPECT_EQ(control(probe().track_bars[1]).slider_position(), 3);
  EXPECT_EQ(control(probe().track_edits[1]).text(), "3");
  EXPECT_FALSE(control(probe().check_boxes[0]).checked());
  EXPECT_EQ(fp->services->host_filter_window_shown(fp), ZF_FALSE);
  windows_->show(0, true);
  EXPECT_EQ(fp->services->host_filter_window_shown(fp), ZF_TRUE);
}

TEST_F(FilterWindowsTest, StoredPlacesThatNoLongerFit) {
  // Stored before start(), as the places are read when the windows are made.
  ini_.set_int("Probe", "x", 1000000);
  ini_.set_int("Probe", "y", -1000000);
  ini_.set_int("Radio", "x", 40);
  ini_.set_int("Radio", "y", 50);
  ini_.set_int("Radio", "w", 3);
  ini_.set_int("Radio", "h", 2000000000);
  start();
  // Off every screen: the default place instead.
  EXPECT_EQ(probe().table.window_w, 0);
  EXPECT_EQ(probe().table.window_h, 24);
  const gui::Rect r = windows_->window(1)->frame_rect();
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.top, 50);
  // The stored width of 3 is raised to the minimum of 64, and the height of two thousand million
  // is cut down to what a screen can hold.
  EXPECT_GE(r.width(), 64);
  EXPECT_LE(r.height(), 10000);
  // Shutdown writes the place back, and the size of the resizable one.
  shutdown_filters();
  registered_ = false;
  EXPECT_EQ(ini_.get_int("Radio", "x", -1), 40);
  EXPECT_GE(ini_.get_int("Radio", "w", -1), 64);
  // The probe cannot be resized, so no width is written and the fallback of −1 comes back.
  EXPECT_EQ(ini_.get_int("Probe", "w", -1), -1);
  EXPECT_EQ(ini_.get_int("Probe", "disp", -1), 0);
}

TEST_F(FilterWindowsTest, ResetWindowPositions) {
  ini_.set_int("Probe", "x", 200);
  ini_.set_int("Probe", "y", 300);
  start();
  EXPECT_EQ(probe_window().frame_rect().left, 200);
  // The stored place is given up for the default one, (0, 24) for the first filter with a window.
  windows_->reset_positions();
  EXPECT_EQ(probe_window().frame_rect().left, 0);
  EXPECT_EQ(probe_window().frame_rect().top, 24);
}

TEST_F(FilterWindowsTest, AFilterThatFailsToStartLosesItsWindowAndItems) {
  start();
  // The failed filter stays in the table, so the scroll filter after it is still at index 4.
  FilterRecord& broken = *filter_table().at(3);
  EXPECT_TRUE(filter_table().is_invalid(broken));
  EXPECT_EQ(broken.table.window, nullptr);
  EXPECT_FALSE(windows_->has_window(3));
  for (int base : {kFilterToggleCommand, kFilterWindowCommand, kFilterImportCommand, kFilterExportCommand})
    EXPECT_FALSE(menu_->contains(base + broken.menu_index)) << base;
  // The others keep theirs.
  EXPECT_TRUE(menu_->contains(kFilterWindowCommand + filter_table().at(4)->menu_index));
}

TEST_F(FilterWindowsTest, TheWindowsOwnScrollBars) {
  start();
  gui::Window& w = *windows_->window(4);
  EXPECT_EQ(w.client_rect().width(), 200);
  EXPECT_EQ(w.client_rect().height(), 150);
  // The bars are found by object name, so these names must match the ones the window gives them.
  auto* vertical = w.client_widget()->findChild<QScrollBar*>(QStringLiteral("vscroll"));
  auto* horizontal = w.client_widget()->findChild<QScrollBar*>(QStringLiteral("hscroll"));
  ASSERT_NE(vertical, nullptr);
  ASSERT_NE(horizontal, nullptr);
  // QRect::right() is left + width − 1, so 199 means the bar ends flush with the 200 wide client
  // area.
  EXPECT_EQ(vertical->geometry().right(), 199);
  calls_.messages.clear();
  vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  horizontal->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_EQ(calls_.of(ZF_WM_VSCROLL).size(), 1u);
  EXPECT_EQ(calls_.of(ZF_WM_VSCROLL)[0].wparam & 0xFFFF, gui::kTbLineDown);
  // A zero lparam marks a message from the window's own bar; one from a slider control would carry
  // its handle.
  EXPECT_EQ(calls_.of(ZF_WM_VSCROLL)[0].lparam, 0);
  ASSERT_EQ(calls_.of(ZF_WM_HSCROLL).size(), 1u);
  EXPECT_EQ(calls_.of(ZF_WM_HSCROLL)[0].wparam & 0xFFFF, gui::kTbPageDown);
}

// The program's own filters: every entry where it belongs.
TEST(FilterMenus, TheBuiltInFilters) {
  application();
  auto menu = gui::Menu::from_resource(*menu_resource(kMenuZenfir), gui::Menu::Kind::bar);
  IniFile ini;
  FilterWindowsOptions o;
  o.menu = menu.get();
  o.settings = &ini;
  auto windows = std::make_unique<FilterWindows>(std::move(o));
  RegistryOptions options;
  options.load_plugins = false;
  options.with_ui = true;
  options.settings = &ini;
  options.ui = windows->registry_hooks();
  ASSERT_EQ(register_filters(options), 27);
  FilterTable& t = filter_table();
  FilterRecord* noise = t.find_by_name("ノイズ除去フィルタ");
  ASSERT_NE(noise, nullptr);
  EXPECT_EQ(menu->item_text(kFilterToggleCommand + noise->menu_index), "ノイズ除去フィルタ");
  EXPECT_EQ(menu->item_text(kFilterWindowCommand + noise->menu_index), "ノイズ除去フィルタの設定");
  FilterRecord* histogram = t.find_by_name("ヒストグラム");
  EXPECT_EQ(menu->item_text(kFilterWindowCommand + histogram->menu_index), "ヒストグラムの表示");
  // Video entries come before the audio ones, in master-list order.
  gui::Menu* filters = menu->popup_holding(kFilterToggleCommand + noise->menu_index);
  FilterRecord* volume = t.find_by_name("音量の調整");
  // Audio and video filters share one popup.
  EXPECT_EQ(menu->popup_holding(kFilterToggleCommand + volume->menu_index), filters);
  // The deinterlace popup: the six modes, the field order after them, and the settings of the
  // modes that have a window at its end.
  FilterRecord* deinterlace = t.deinterlace_filter();
  const int first = deinterlace->track_store[1];
  gui::Menu* popup = menu->popup_holding(first);
  ASSERT_NE(popup, nullptr);
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(popup->contains(first + i)) << i;
  EXPECT_EQ(popup->text_at(0), "なし");
  // The field order items start at a fixed distance from the first mode, so their ids do not
  // depend on how many modes there are.
  EXPECT_EQ(t.field_order_filter()->track_store[1], first + kMaxDeinterlaceModes);
  EXPECT_TRUE(popup->contains(t.field_order_filter()->track_store[1]));
  FilterRecord* odd = t.find_by_name("奇数");
  // The settings entries close the popup, and this one is the third from the end.
  EXPECT_EQ(popup->id_at(popup->count() - 3), kFilterWindowCommand + odd->menu_index);
  EXPECT_TRUE(menu->is_checked(first + FilterTable::selected_item(*deinterlace)));
  for (int placeholder : {10000, 10999, 11000, 11999, 11998, 10998, 14000, 15000})
    EXPECT_FALSE(menu->contains(placeholder)) << placeholder;
  // Every filter with a window has one, and only those.
  for (int i = 0; i < t.count(); ++i) EXPECT_EQ(windows->has_window(i), filter_has_window(*t.at(i))) << i;
  // Must run before the windows and the settings declared above are destroyed, since the registry
  // was given hooks and a pointer to them.
  shutdown_filters();
}

}  // namespace
}  // namespace zenfir

namespace zenfir {
namespace {

// Plug-ins from sub-folders of the plug-in folder: a popup per folder at the top of the filter
// and the settings menu, in order of first use, with a separator after them.
TEST(FilterMenus, SubFolderPopups) {
  application();
  auto bar = gui::Menu::from_resource(*menu_resource(kMenuZenfir), gui::Menu::Kind::bar);
  // A table of its own, filled by hand, so neither the registry nor any plug-in file is involved.
  FilterTable table;
  struct Plugin {
    const char* name;
    const char* folder;
    std::uint32_t flags;
  };
  // A1 and A2 share a folder but X1 comes between them: the popups must follow the first use of
  // each folder and still gather both filters in one. Counting from the first free menu index,
  // Plain is 0, A1 is 1, X1 is 2, A2 is 3 and Loud is 4.
  const Plugin plugins[] = {
      {"Plain", "", 0}, {"A1", "abc", 0}, {"X1", "xyz", 0}, {"A2", "abc", FF_NO_WINDOW}, {"Loud", "", FF_AUDIO},
  };
  int m = kFirstFreeMenuIndex;
  for (const Plugin& p : plugins) {
    FilterRecord record{};
    record.table.filter_name = p.name;
    record.table.flags = p.flags;
    record.menu_index = m++;
    FilterOrigin origin;
    // Without a folder the origin keeps its default, and the filter goes directly into the menu.
    if (*p.folder) origin.folder = table.folder_index(p.folder);
    ASSERT_NE(table.append(record, std::move(origin)), nullptr);
  }
  FilterMenuBuild build = build_filter_menus(*bar, table);
  // Comes after the build and uses its result; the popups and the placeholders are checked only
  // once both steps are done.
  finish_filter_menus(*bar, build);
  gui::Menu* filters = build.filter_popup;
  ASSERT_NE(filters, nullptr);
  ASSERT_NE(filters->popup_at(0), nullptr);
  EXPECT_EQ(filters->text_at(0), "abc");
  EXPECT_EQ(filters->text_at(1), "xyz");
  EXPECT_EQ(filters->id_at(2), 0) << "a separator after the folders";
  EXPECT_EQ(filters->id_at(3), kFilterToggleCommand + kFirstFreeMenuIndex) << "Plain";
  gui::Menu* abc = filters->popup_at(0);
  // Both filters of the folder are listed here, as having no window does not keep A2 out of the
  // filter menu.
  EXPECT_EQ(abc->count(), 2);
  EXPECT_EQ(abc->id_at(0), kFilterToggleCommand + kFirstFreeMenuIndex + 1);
  EXPECT_EQ(abc->id_at(1), kFilterToggleCommand + kFirstFreeMenuIndex + 3);
  gui::Menu* settings = build.settings_popup;
  ASSERT_NE(settings, nullptr);
  EXPECT_EQ(settings->text_at(0), "abc");
  EXPECT_EQ(settings->popup_at(0)->count(), 1) << "A2 has no window";
  EXPECT_EQ(settings->text_at(1), "xyz");
  EXPECT_EQ(settings->id_at(2), 0);
  EXPECT_EQ(settings->item_text(kFilterWindowCommand + kFirstFreeMenuIndex + 4), "Loudの設定");
  for (int placeholder : {10000, 10999, 11000, 11999, 11998, 10998, 14000, 15000})
    EXPECT_FALSE(bar->contains(placeholder)) << placeholder;
}

}  // namespace
}  // namespace zenfir
