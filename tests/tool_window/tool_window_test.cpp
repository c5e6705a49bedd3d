// The tool window on a real (offscreen) window over the engine's built-in filters: what it
// makes from them, what its buttons, lists, boxes, keys and context commands do, and how
// its rows follow switched filters and a changed chain order. One test shows it on an X
// server (Xvfb) and keeps the screenshot.

#include "ui/tool_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "filter/chain.h"
#include "platform/gui/gui_application.h"
#include "platform/settings.h"
#include "resources/message_box.h"
#include "support/required_tools.h"
#include "support/screen_run.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

// Allocated once and never deleted, so the folder outlasts each test and stays valid for the
// application whose ZENFIR_HOME points at it.
test::TempDir& home() {
  static test::TempDir* dir = new test::TempDir;
  return *dir;
}

gui::GuiApplication& application() {
  // The argument count and strings are static so that they live as long as the application they
  // are handed to.
  static int argc = 1;
  static char name[] = "zenfir_test_tool_window";
  static char* argv[] = {name, nullptr};
  static gui::GuiApplication* app = [] {
    // The screenshot run is started on an X server with the platform named.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("ZENFIR_HOME", home().path().c_str(), 1);
    // Both variables have to be set before this construction. The platform yields to one already
    // named, as its last argument is 0, while ZENFIR_HOME is replaced even if the environment had
    // one.
    return new gui::GuiApplication(argc, argv);
  }();
  return *app;
}

// Spends the whole time even when no event is waiting, so that timers falling due meanwhile are
// served too.
void pump(int ms = 30) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Returns the live record of the filter table, not a copy: what a test changes through it is what
// the chain and the tool window see.
FilterRecord& filter(std::string_view key) {
  FilterRecord* f = filter_table().find_by_key(key);
  EXPECT_NE(f, nullptr) << key;
  return *f;
}

// The position in the filter table, which is the number the settings window hooks receive. It is
// separate from menu_index, from which the control ids are built.
int index_of(std::string_view key) { return filter_table().index_of(&filter(key).table); }

// Gives each test a started engine and a tool window whose hooks record into members in place of a
// main window. The tool window is constructed in SetUp() but not yet created, so a test can still
// put stored settings into ini_ before it calls open().
class ToolWindowTest : public ::testing::Test {
 protected:
  // Widgets need the application to exist first; it is made once and shared by the tests that
  // follow.
  static void SetUpTestSuite() { application(); }

  void SetUp() override {
    set_message_box_unattended(true);
    engine_ = Engine::create();
    ASSERT_TRUE(engine_);
    // Takes the place of the main window by reporting success without making one. It has to be
    // installed before start().
    engine_->startup_hooks().create_main_window = [] { return true; };
    ASSERT_TRUE(engine_->start());
    // Rows are laid out from the chain's order, so an empty chain would leave the tests below
    // nothing to check.
    ASSERT_FALSE(filter_chain().order().empty());
    ToolWindowHooks hooks;
    hooks.post_main_command = [this](int id) { posted_.push_back(id); };
    hooks.toggle_settings_window = [this](int f) { toggled_.push_back(f); };
    // Stands in for real settings windows: an odd number of toggles for a filter means its window
    // is shown. One click shows it, a second hides it.
    hooks.settings_window_shown = [this](int f) { return std::count(toggled_.begin(), toggled_.end(), f) % 2 == 1; };
    hooks.forward_key = [this](std::uint32_t msg, std::uintptr_t key, std::intptr_t) {
      keys_.push_back({msg, key});
    };
    // This hook and the next read the members when called, so a test can change the profile or the
    // output state midway.
    hooks.profile_name = [this] { return profile_; };
    hooks.output_running = [this] { return output_running_; };
    hooks.settings_changed = [this] { ++changes_; };
    tool_ = std::make_unique<ToolWindow>(filter_table(), filter_chain(), ini_, hooks);
  }

  void TearDown() override {
    // The tool window goes first, because it works on the engine's filters and its hooks point
    // into this fixture. The check on engine_ matters because gtest runs TearDown() even after a
    // fatal failure in SetUp().
    tool_.reset();
    if (engine_) engine_->stop();
    engine_.reset();
    set_message_box_unattended(false);
  }

  // Pumping after show() lets the toolkit deliver its show and layout events before a test looks
  // at positions or visibility.
  void open() {
    tool_->create();
    tool_->show(true);
    pump();
  }

  gui::Control& control(int id) {
    gui::Control* c = tool_->window().control(id);
    EXPECT_NE(c, nullptr) << id;
    return *c;
  }

  // Sends the notification a child control would send, with the id and the code packed into one
  // parameter. It is handled before the call returns, so callers check the outcome without
  // pumping.
  void send_command(int id, std::uint16_t code = gui::kBnClicked) {
    gui::send_message(tool_->window(), gui::kWmCommand, gui::make_wparam(static_cast<std::uint16_t>(id), code));
  }

  // Row check boxes in the order they stand in the window (top to bottom, column by column).
  std::vector<std::string> rows_on_screen() {
    std::vector<gui::Control*> boxes;
    // isVisibleTo() asks whether a box would show if the client area did, so hidden rows are left
    // out whatever the state of the top window.
    for (gui::Control* c : tool_->window().controls())
      if (c->kind() == gui::ControlKind::check_box && c->widget()->isVisibleTo(tool_->window().client_widget()))
        boxes.push_back(c);
    std::sort(boxes.begin(), boxes.end(), [](gui::Control* a, gui::Control* b) {
      // Comparing left edges before tops gives column order: a box at left 2, top 38 comes before
      // one at left 254, top 2.
      const gui::Rect ra = a->rect(), rb = b->rect();
      return ra.left != rb.left ? ra.left < rb.left : ra.top < rb.top;
    });
    std::vector<std::string> names;
    for (gui::Control* c : boxes) names.push_back(c->text());
    return names;
  }

  IniFile ini_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<ToolWindow> tool_;
  // Command ids posted to the main window and filter table indices toggled, both in the order they
  // came, repeats included.
  std::vector<int> posted_, toggled_;
  std::vector<std::pair<std::uint32_t, std::uintptr_t>> keys_;
  std::string profile_ = "デフォルト";
  bool output_running_ = false;
  int changes_ = 0;
};

TEST_F(ToolWindowTest, MadeFromTheFiltersAndTheirChecks) {
  open();
  // An icon's command number is also its control id.
  for (const tool::IconEntry& e : tool::icon_table()) EXPECT_EQ(control(e.command).kind(), gui::ControlKind::push_button);
  // Six lists from the menu-type filters' checks.
  const std::vector<std::string> colour = control(204).items();
  ASSERT_FALSE(colour.empty());
  // The first check serves as the heading here, so the list starts with the second check and its
  // index runs one behind the check number.
  EXPECT_EQ(colour.front(), "[ 入力 ] BT.601");
  const std::vector<std::string> field = control(203).items();
  // One item for each check: in this list the index and the check number are the same, which the
  // tests below rely on.
  EXPECT_EQ(field.size(), static_cast<std::size_t>(filter("フィールドオーダー").table.check_count));
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(control(200).items().front().rfind("[ サイズの変更 ] ", 0), 0u) << control(200).items().front();
  // A row for an ordinary filter, named after it, with its two commands; none for the
  // always-on, window-less and menu-type filters.
  const FilterRecord& noise = filter("ノイズ除去フィルタ");
  // The row's two ids come from the filter's menu index: 10001 plus it for the check box, 11001
  // plus it for the settings button.
  EXPECT_EQ(control(10001 + noise.menu_index).text(), "ノイズ除去フィルタ");
  EXPECT_EQ(control(11001 + noise.menu_index).text(), "設定");
  for (const FilterRecord* f : filter_table().filters())
    if (!tool::has_row(f->table.flags)) {
      EXPECT_EQ(tool_->window().control(10001 + f->menu_index), nullptr) << FilterTable::name(*f);
    }
  const auto rows = rows_on_screen();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "ノイズ除去フィルタ"), rows.end());
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "インターレースの解除"), rows.end());
  EXPECT_EQ(tool_->window().title(), "ツールウィンドウ - デフォルト");
  // One column is 252 wide, the width with no stored settings.
  EXPECT_EQ(tool_->window().client_rect().right, 252);
}

TEST_F(ToolWindowTest, IconsPostTheirCommandsOnlyWhileShownAndIdle) {
  open();
  control(9203).click();
  control(5130).click();
  EXPECT_EQ(posted_, (std::vector<int>{9203, 5130}));
  output_running_ = true;
  control(9204).click();
  // Output is marked as ended before the window is hidden, so that only the hiding can explain why
  // the last click posts nothing.
  output_running_ = false;
  tool_->show(false);
  pump();
  control(9205).click();
  EXPECT_EQ(posted_, (std::vector<int>{9203, 5130}));
}

TEST_F(ToolWindowTest, AListChoiceIsTheMenuChoice) {
  open();
  FilterRecord& order = filter("フィールドオーダー");
  const int before = FilterTable::selected_item(order);
  // Picks an item other than the current one, so the test does not depend on which is selected at
  // the start.
  const int other = before == 0 ? 1 : 0;
  control(203).set_current_index(other);
  send_command(203, 0x7);  // not a selection change: nothing happens
  EXPECT_EQ(FilterTable::selected_item(order), before);
  send_command(203, gui::kCbnSelChange);
  EXPECT_EQ(FilterTable::selected_item(order), other);
  // The choice is exclusive: the new check is set and the former one cleared.
  EXPECT_EQ(FilterTable::check_values(order)[static_cast<std::size_t>(other)], 1);
  EXPECT_EQ(FilterTable::check_values(order)[static_cast<std::size_t>(before)], 0);
  EXPECT_EQ(changes_, 1);
  EXPECT_TRUE(posted_.empty());

  // With its items in the main menu the list posts the item's command (+ D for colour).
  FilterRecord& colour = filter("色変換の設定");
  // A command number in this slot makes the list post instead of selecting by itself. Index 1 plus
  // the list's offset of 1 is check 2, so 12140 becomes 12142.
  colour.track_store[1] = 12140;
  control(204).set_current_index(1);
  send_command(204, gui::kCbnSelChange);
  EXPECT_EQ(posted_, (std::vector<int>{12140 + 1 + 1}));
}

TEST_F(ToolWindowTest, ListsAndBoxesFollowTheFilters) {
  open();
  FilterRecord& order = filter("フィールドオーダー");
  FilterRecord& noise = filter("ノイズ除去フィルタ");
  gui::Control& box = control(10001 + noise.menu_index);
  EXPECT_FALSE(box.checked());
  // The box asks the main window to switch the filter and keeps showing its state meanwhile.
  box.click();
  EXPECT_EQ(posted_, (std::vector<int>{10001 + noise.menu_index}));
  EXPECT_FALSE(box.checked());
  // Does by hand what the main window would do on receiving the posted command.
  filter_chain().set_filter_active(noise, true);
  const int other = FilterTable::selected_item(order) == 0 ? 1 : 0;
  // The check value and the stored selection are written directly, behind the tool window's back,
  // so only refresh() can bring the new index to the list.
  FilterTable::check_values(order)[static_cast<std::size_t>(other)] = 1;
  order.track_store[0] = other;
  tool_->refresh();
  EXPECT_TRUE(box.checked());
  EXPECT_EQ(control(203).current_index(), other);
  filter_chain().set_filter_active(noise, false);
  tool_->refresh();
  EXPECT_FALSE(box.checked());
}

TEST_F(ToolWindowTest, TheSettingsButtonTogglesThatFiltersWindow) {
  open();
  const FilterRecord& sharpen = filter("シャープフィルタ");
  gui::Control& button = control(11001 + sharpen.menu_index);
  // Reads the pressed state from the toolkit's own button, which is the state the user sees.
  const auto pressed = [&] { return static_cast<QAbstractButton*>(button.widget())->isChecked(); };
  button.click();
  EXPECT_TRUE(pressed());
  button.click();
  EXPECT_FALSE(pressed());
  // Both clicks reach the hook with the filter's table index, although the button's id was made
  // from its menu index.
  EXPECT_EQ(toggled_, (std::vector<int>{index_of("シャープフィルタ"), index_of("シャープフィルタ")}));
  EXPECT_TRUE(posted_.empty());
  // A window shown from elsewhere (its menu item) shows at the next refresh.
  toggled_.push_back(index_of("シャープフィルタ"));
  // The third entry makes the count odd again, so the hook now reports the window as shown;
  // refresh() asks it and presses the button.
  tool_->refresh();
  EXPECT_TRUE(pressed());
}

TEST_F(ToolWindowTest, ItsMenuItemAndTheFilterNoticesDriveIt) {
  // open() is not called in this test: the filter messages and the menu command have to create and
  // show the window by themselves.
  EXPECT_TRUE(tool_->filter_message(FM_INIT_DONE));
  EXPECT_FALSE(tool_->shown());
  const int item = tool_->menu_command();
  EXPECT_EQ(item, 11003);  // its fixed menu index 2
  // A command that is not its own is declined, which leaves it to others.
  EXPECT_FALSE(tool_->main_command(item + 1));
  EXPECT_TRUE(tool_->main_command(item));
  pump();
  EXPECT_TRUE(tool_->shown());
  FilterRecord& noise = filter("ノイズ除去フィルタ");
  filter_chain().set_filter_active(noise, true);
  // This notice has the effect of refresh(): the box follows the filter without a direct call.
  EXPECT_TRUE(tool_->filter_message(FM_FRAME_SHOWN));
  EXPECT_TRUE(control(10001 + noise.menu_index).checked());
  filter_chain().set_filter_active(noise, false);
  send_command(101);
  EXPECT_TRUE(tool_->filter_message(FM_EXIT));
  // Command 101 chose two columns, and FM_EXIT stored that in the settings.
  EXPECT_EQ(ini_.get_int(tool_->section(), "line", 0), 2);
  EXPECT_FALSE(tool_->filter_message(FM_ACTIVE_CHANGED));
  // The same menu command works as a toggle, so this second use hides the window.
  EXPECT_TRUE(tool_->main_command(item));
  pump();
  EXPECT_FALSE(tool_->shown());
}

TEST_F(ToolWindowTest, RowsFollowTheChainOrderAudioLast) {
  // With only the rows shown, neither icons nor lists take part in the layout. The setting must be
  // in place before open().
  ini_.set_int(tool_->section(), "show", tool::kShowRows);
  open();
  auto rows = rows_on_screen();
  ASSERT_GE(rows.size(), 4u);
  // Refers to rows by reference, so it also works on the list read again after the swap. A name
  // that is not there gives rows.size().
  const auto at = [&](const std::string& name) { return std::find(rows.begin(), rows.end(), name) - rows.begin(); };
  FilterRecord& sharpen = filter("シャープフィルタ");
  FilterRecord& blur = filter("ぼかしフィルタ");
  EXPECT_LT(at("シャープフィルタ"), at("ぼかしフィルタ"));
  // Every audio row stands after every video row.
  std::ptrdiff_t last_video = -1, first_audio = static_cast<std::ptrdiff_t>(rows.size());
  for (const FilterRecord* f : filter_chain().order()) {
    if (!tool::has_row(f->table.flags)) continue;
    const auto k = at(std::string(FilterTable::name(*f)));
    if (f->table.flags & FF_AUDIO)
      first_audio = std::min(first_audio, k);
    else
      last_video = std::max(last_video, k);
  }
  // The starting values, -1 and the row count, let this hold even if one of the two kinds has no
  // rows.
  EXPECT_LT(last_video, first_audio);

  // The positions are swapped first, rebuild_order() puts the chain in their order, and layout()
  // then places the rows by it.
  std::swap(sharpen.chain_position, blur.chain_position);
  filter_chain().rebuild_order();
  tool_->layout();
  rows = rows_on_screen();
  EXPECT_GT(at("シャープフィルタ"), at("ぼかしフィルタ"));
}

TEST_F(ToolWindowTest, ContextCommandsChangeColumnsAndParts) {
  ini_.set_int(tool_->section(), "show", tool::kShowRows);
  open();
  send_command(102);  // "3列表示"
  EXPECT_EQ(tool_->settings().line, 3);
  // Three columns of 252.
  EXPECT_EQ(tool_->window().client_rect().right, 756);
  const auto menu = tool_->context_menu();
  ASSERT_TRUE(menu);
  // The menu mirrors the current settings: the chosen column count is checked and another is not,
  // and the shown rows are checked while the hidden icons are not.
  EXPECT_TRUE(menu->is_checked(102));
  EXPECT_FALSE(menu->is_checked(100));
  EXPECT_TRUE(menu->is_checked(112));
  EXPECT_FALSE(menu->is_checked(110));
  // The only part shown stays shown.
  send_command(112);
  EXPECT_EQ(tool_->settings().show, tool::kShowRows);
  send_command(110);
  EXPECT_EQ(tool_->settings().show, tool::kShowRows | tool::kShowIcons);
  EXPECT_TRUE(control(9202).widget()->isVisibleTo(tool_->window().client_widget()));
  tool_->write_settings();
  EXPECT_EQ(ini_.get_int(tool_->section(), "line", 0), 3);
  // Rows count 4 and icons 1, which makes 5.
  EXPECT_EQ(ini_.get_int(tool_->section(), "show", 0), 5);
}

TEST_F(ToolWindowTest, KeysGoToTheMainWindowWithoutPilingUp) {
  open();
  // Three equal presses with no pumping in between are forwarded as one, so a held key cannot
  // queue up faster than it is handled. Another key, or the same key under another message, is
  // still forwarded.
  for (int i = 0; i < 3; ++i) gui::send_message(tool_->window(), gui::kWmKeyDown, gui::kVkRight, 1);
  gui::send_message(tool_->window(), gui::kWmKeyDown, gui::kVkLeft, 1);
  gui::send_message(tool_->window(), gui::kWmSysKeyDown, gui::kVkRight, 1);
  pump(50);
  using Key = std::pair<std::uint32_t, std::uintptr_t>;
  EXPECT_EQ(keys_, (std::vector<Key>{{gui::kWmKeyDown, gui::kVkRight}, {gui::kWmKeyDown, gui::kVkLeft},
                                     {gui::kWmSysKeyDown, gui::kVkRight}}));
  // Once the earlier keys have gone out, the same key is accepted again, which brings the total to
  // four.
  gui::send_message(tool_->window(), gui::kWmKeyDown, gui::kVkRight, 1);
  pump(50);
  EXPECT_EQ(keys_.size(), 4u);
}

TEST_F(ToolWindowTest, TheTitleFollowsTheProfile) {
  open();
  profile_ = "アニメ";
  // The title is fetched through the profile_name hook here; changing the profile alone does not
  // touch the window.
  tool_->refresh();
  EXPECT_EQ(tool_->window().title(), "ツールウィンドウ - アニメ");
}

// The screenshot: taken from the X server's own pixels when run there (the test below starts
// this one under Xvfb with ZENFIR_TOOL_WINDOW_SHOT naming the file), else from the window.
TEST_F(ToolWindowTest, Screenshot) {
  ini_.set_int(tool_->section(), "line", 2);
  open();
  filter_chain().set_filter_active(filter("ノイズ除去フィルタ"), true);
  tool_->refresh();
  tool_->window().set_position(40, 40);
  // Longer than the usual wait, as on an X server the window also has to be moved and painted by
  // another process.
  pump(400);
  const char* target = std::getenv("ZENFIR_TOOL_WINDOW_SHOT");
  // An unset or empty variable sends the picture to the temporary home, so the test also runs on
  // its own.
  const fs::path path = target && *target ? fs::path(target) : home().path() / "tool_window.png";
  QWidget* top = tool_->window().top_widget();
  QImage shot;
  if (QGuiApplication::platformName() == "xcb") {
    // Window 0 stands for the whole screen, from which the rectangle of the top window is cut.
    shot = QGuiApplication::primaryScreen()->grabWindow(0, top->x(), top->y(), top->width(), top->height()).toImage();
  } else {
    shot = top->grab().toImage();
  }
  ASSERT_FALSE(shot.isNull());
  // Two columns of 252. The message adds the outer size and minimum width, to show whether the
  // toolkit forced the window wider.
  EXPECT_EQ(tool_->window().client_rect().right, 504) << top->width() << "x" << top->height() << " min " << top->minimumWidth();
  EXPECT_EQ(shot.width(), 504);
  ASSERT_TRUE(shot.save(QString::fromStdString(path.string())));
  // Not one colour: the controls were drawn.
  const QRgb first = shot.pixel(0, 0);
  int differing = 0;
  // Every third pixel both ways is compared with the corner pixel, which is enough to tell a drawn
  // window from a blank one.
  for (int y = 0; y < shot.height(); y += 3)
    for (int x = 0; x < shot.width(); x += 3) differing += shot.pixel(x, y) != first;
  EXPECT_GT(differing, 100);
}

TEST(ToolWindowOnScreen, UnderXvfb) {
  ASSERT_TRUE(test::tools_present({"xvfb-run"}));
  const fs::path shot = test::artifacts() / "tool_window.png";
  // Removes the picture of an earlier run, so that it cannot pass for the one made now.
  fs::remove(shot);
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // Starts this same executable again with one test selected. The option -a lets xvfb-run pick a
  // free display, and the named platform wins because application() does not replace one already
  // set.
  const auto run = test::run_tool({"xvfb-run", "-a", "-s", "-screen 0 1024x768x24", self.string(),
                                   "--gtest_filter=ToolWindowTest.Screenshot"},
                                  {"QT_QPA_PLATFORM=xcb", "ZENFIR_TOOL_WINDOW_SHOT=" + shot.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  // gtest also exits with 0 when its filter matches no test, so the output must show that one test
  // really passed.
  EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
  QImage image(QString::fromStdString(shot.string()));
  ASSERT_FALSE(image.isNull()) << shot;
  EXPECT_EQ(image.width(), 504);
}

}  // namespace
}  // namespace zenfir
