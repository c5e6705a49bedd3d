/*
 * Builds menus from resource text and checks their structure, edits, marks and commands, partly
 * through the toolkit's own actions. Lookups by id search nested popups, while lookups by position
 * see one level. A choice in a menu bar is posted to the window as a command, but a tracked
 * context menu returns the id to its caller. The fixture makes a fresh bar for each of its tests
 * from a bundle parsed once, so edits do not leak between tests.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QKeyEvent>
#include <QMenuBar>

#include "gui_fixture.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "resources/resource_parser.h"

namespace zenfir::gui {
namespace {

constexpr std::string_view kMenus = R"zrc(
menu MAIN
  popup "ファイル"
    item 5097 "開く (Ctrl+O)"
    item 1003 "AVI & WAV出力"
    separator
    popup "プラグイン出力"
      item 5395 "placeholder"
    end
    item 1009 "出力の中断 (Esc)" grayed
  end
  popup "表示"
    item 9200 "25%"
    item 9201 "50%"
    item 9202 "100%" checked radio
    item 9203 "200%"
    item 9104 "オーディオ波形の表示" checked
  end
end
menu CONTEXT
  item 9200 "25%"
  item 1020 "画像をコピー"
  item 5147 "元に戻す"
end
)zrc";

// Parsed on first use and then shared. A parse error is reported as a test failure and yields an
// empty bundle instead of dereferencing an empty result.
const ResourceBundle& bundle() {
  static const ResourceBundle b = [] {
    std::string error;
    auto parsed = parse_resources(kMenus, &error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? *parsed : ResourceBundle{};
  }();
  return b;
}

class MenuTest : public ::testing::Test {
 protected:
  // The application must exist before a toolkit widget is made.
  void SetUp() override {
    test::application();
    menu = Menu::from_resource(*bundle().find_menu("MAIN"), Menu::Kind::bar);
  }
  // Lists one level only: a separator appears as 0 and a popup as -1, whatever it holds.
  std::vector<int> ids_of(Menu& m) {
    std::vector<int> ids;
    for (int i = 0; i < m.count(); ++i) ids.push_back(m.id_at(i));
    return ids;
  }
  std::unique_ptr<Menu> menu;
};

TEST_F(MenuTest, ResourceStructureAndInitialStates) {
  ASSERT_EQ(menu->count(), 2);
  EXPECT_EQ(menu->text_at(0), "ファイル");
  Menu* file = menu->popup_at(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ids_of(*file), (std::vector<int>{5097, 1003, 0, -1, 1009}));
  EXPECT_FALSE(menu->is_enabled(1009));
  EXPECT_TRUE(menu->is_enabled(5097));
  EXPECT_TRUE(menu->is_checked(9202));
  EXPECT_TRUE(menu->is_radio(9202));
  EXPECT_TRUE(menu->is_checked(9104));
  EXPECT_FALSE(menu->is_radio(9104));
  EXPECT_TRUE(menu->contains(5395)) << "ids are found inside nested popups";
  EXPECT_FALSE(menu->contains(4242));
}

TEST_F(MenuTest, InsertBeforeGoesIntoThePopupHoldingTheAnchor) {
  // Both insertions name the same anchor and each goes directly above it, so plugin B lands
  // between plugin A and 5395 and the entries keep the order of the calls.
  ASSERT_TRUE(menu->insert_item_before(5395, 5296, "plugin A"));
  ASSERT_TRUE(menu->insert_item_before(5395, 5297, "plugin B"));
  Menu* output = menu->popup_holding(5395);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(ids_of(*output), (std::vector<int>{5296, 5297, 5395}));
  ASSERT_TRUE(menu->remove_item(5395));  // placeholders are removed once the entries are in
  EXPECT_EQ(ids_of(*output), (std::vector<int>{5296, 5297}));

  Menu* folder = menu->insert_popup_before(1009, "folder");
  ASSERT_NE(folder, nullptr);
  folder->append_item(5400, "in folder");
  EXPECT_EQ(menu->popup_holding(5400), folder);
  EXPECT_TRUE(menu->insert_separator_before(1009));
  // The folder and then the separator went in directly above 1009, so the second -1 is the folder
  // and the last 0 the new separator.
  EXPECT_EQ(ids_of(*menu->popup_at(0)), (std::vector<int>{5097, 1003, 0, -1, -1, 0, 1009}));

  EXPECT_FALSE(menu->insert_item_before(4242, 1, "nowhere"));
  EXPECT_FALSE(menu->remove_item(4242));
}

TEST_F(MenuTest, ChecksRadioGreyAndText) {
  EXPECT_TRUE(menu->check_item(9104, false));
  EXPECT_FALSE(menu->is_checked(9104));
  // The arguments are first, last and choice. Marking 9203 clears 9202, which the resource had
  // checked, and makes 9201 a radio item although the resource did not.
  EXPECT_TRUE(menu->check_radio(9200, 9203, 9203));
  for (int id : {9200, 9201, 9202}) EXPECT_FALSE(menu->is_checked(id)) << id;
  EXPECT_TRUE(menu->is_checked(9203));
  EXPECT_TRUE(menu->is_radio(9201));
  // A choice outside 9200 to 9203 is refused before a mark moves, so 9203 stays checked.
  EXPECT_FALSE(menu->check_radio(9200, 9203, 9300)) << "choice outside the range";
  EXPECT_TRUE(menu->is_checked(9203));

  EXPECT_TRUE(menu->enable_item(1009, true));
  EXPECT_TRUE(menu->is_enabled(1009));
  EXPECT_TRUE(menu->enable_item(5097, false));
  EXPECT_FALSE(menu->is_enabled(5097));
  EXPECT_TRUE(menu->enable_at(1, false));  // a whole popup of the bar

  EXPECT_TRUE(menu->set_item_text(5097, "読み込み"));
  EXPECT_EQ(menu->item_text(5097), "読み込み");
  EXPECT_FALSE(menu->check_item(4242, true));
  EXPECT_EQ(menu->item_text(4242), std::nullopt);
}

TEST_F(MenuTest, AmpersandIsShownLiterallyAndNoShortcutsExist) {
  // Each & is doubled, with no special case for a pair: && becomes four.
  EXPECT_EQ(Menu::display_text("A & B && C"), "A && B &&&& C");
  EXPECT_EQ(menu->item_text(1003), "AVI & WAV出力");
  // The toolkit strips single "&" as mnemonic markers: the display text must carry "&&".
  bool found = false;
  // Reads the toolkit's own actions, because item_text gives back the undoubled text and would
  // hide a missing escape.
  for (QAction* top : menu->widget()->actions()) {
    if (!top->menu()) continue;
    for (QAction* a : top->menu()->actions()) {
      if (a->data().toInt() == 1003 && !a->isSeparator()) {
        found = true;
        EXPECT_EQ(a->text().toStdString(), "AVI && WAV出力");
      }
      EXPECT_TRUE(a->shortcut().isEmpty());
    }
  }
  EXPECT_TRUE(found);
  menu->set_item_text(1003, "&Save");
  EXPECT_EQ(menu->item_text(1003), "&Save");
}

TEST_F(MenuTest, ChoosingAnItemPostsItsCommandAndLeavesMarksToTheProgram) {
  test::RecordingWindow rec;
  rec.window->set_menu_bar(std::move(menu));
  // The window has taken the menu and the fixture's pointer is now empty, so the bar is reached
  // through the window.
  Menu* bar = rec.window->menu_bar();
  QAction* zoom = nullptr;
  for (QAction* a : bar->popup_at(1)->widget()->actions())
    if (a->data().toInt() == 9201) zoom = a;
  ASSERT_NE(zoom, nullptr);
  zoom->trigger();
  // The command is posted, so the event loop must run before it can be seen in the log.
  ASSERT_TRUE(test::pump_until([&] { return !rec.of(kWmCommand).empty(); }));
  EXPECT_EQ(rec.of(kWmCommand)[0].wparam, 9201u);
  EXPECT_EQ(rec.of(kWmCommand)[0].lparam, 0);
  // Choosing a radio item does not move the mark: the program decides what is checked.
  EXPECT_FALSE(bar->is_checked(9201));
  EXPECT_TRUE(bar->is_checked(9202));
  EXPECT_TRUE(zoom->isChecked() == false);
}

TEST_F(MenuTest, ContextMenuReturnsTheChosenId) {
  test::RecordingWindow rec;
  rec.window->show();
  auto context = Menu::from_resource(*bundle().find_menu("CONTEXT"), Menu::Kind::popup);
  context->enable_item(5147, false);
  auto* qmenu = static_cast<QMenu*>(context->widget());
  // track blocks until the popup closes, so the choice is scheduled first and runs inside its
  // loop. Making 1020 active and sending Return picks it as a user would.
  QTimer::singleShot(50, qmenu, [qmenu] {
    for (QAction* a : qmenu->actions())
      if (a->data().toInt() == 1020) qmenu->setActiveAction(a);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(qmenu, &enter);
  });
  EXPECT_EQ(context->track(*rec.window, {10, 10}), 1020);
  EXPECT_TRUE(rec.of(kWmCommand).empty()) << "a tracked popup returns its choice instead of sending it";

  QTimer::singleShot(50, qmenu, [qmenu] { qmenu->close(); });
  EXPECT_EQ(context->track(*rec.window, {10, 10}), 0) << "dismissed";
}

TEST(MainWindowTest, MenuBarFromResourceAndRegisteredForCentring) {
  test::application();
  WindowOptions options;
  options.title = "Zenfir";
  options.frame = {100, 100, 740, 580};
  auto main = MainWindow::create(options, bundle().find_menu("MAIN"), {});
  ASSERT_NE(main->menu(), nullptr);
  EXPECT_TRUE(main->menu()->contains(5097));
  EXPECT_EQ(main_window(), &main->window());
  EXPECT_EQ(main->window().title(), "Zenfir");
  // Showing the window and pumping lets the layout run; before that the heights measured below
  // need not be final.
  main->window().show();
  test::pump(10);
  // The client area is what lies below the menu bar.
  const int menu_height = main->menu()->widget()->height();
  EXPECT_GT(menu_height, 0);
  EXPECT_EQ(main->window().client_rect().height(), main->window().top_widget()->height() - menu_height);
  // Destroying the main window also clears the registration, so main_window() gives null rather
  // than a dangling pointer.
  main.reset();
  EXPECT_EQ(main_window(), nullptr);
}

}  // namespace
}  // namespace zenfir::gui
