// The host services that filter plug-ins reach the user interface through: their menu
// items in the menu bar and the shortcut table, the clipboard and the delivery of a chosen
// item to a window, offscreen.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/shortcut_keys.h"
#include "edit/edit_session.h"
#include "engine/engine.h"
#include "filter/filter_registry.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "filter/host_ui_services.h"
#include "platform/gui/clipboard.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "platform/library.h"
#include "platform/gui/window.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/temp_dir.h"
#include "tests/filter/plugin/edge_plugin.h"
#include "ui/main_window_binding.h"
#include "ui/plugin_menu_items.h"
#include "ui/plugin_ui_binding.h"

namespace zenfir {
namespace {

// Safe to call from every test: once an application exists it returns at once. Qt requires argc
// and argv to stay valid as long as the application object, so they are static. The object is not
// deleted here and serves the tests that follow. The platform has to be chosen before the
// constructor runs, because Qt reads the variable there.
void ensure_application() {
  if (gui::GuiApplication::instance()) return;
  static int argc = 1;
  static char name[] = "zenfir_test_ui";
  static char* argv[] = {name, nullptr};
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new gui::GuiApplication(argc, argv);
}

// Keeps handling events until ms milliseconds have passed, even when the queue runs empty early,
// so a message posted just before the call has time to arrive.
void pump(int ms = 30) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A key of 0 stands for an item without a shortcut.
PluginMenuItem item(int command_id, std::string popup, std::string text, int key = 0, uint32_t modifiers = 0) {
  PluginMenuItem i;
  i.command_id = command_id;
  i.popup_text = std::move(popup);
  i.text = std::move(text);
  i.key = key;
  i.modifiers = modifiers;
  return i;
}

TEST(PluginMenuItems, GoIntoTheEditPopupUnderTheFiltersName) {
  ensure_application();
  auto bar = gui::Menu::from_resource(*menu_resource(kMenuZenfir), gui::Menu::Kind::bar);
  ASSERT_TRUE(bar);
  gui::Menu* edit = bar->popup_at(kPluginMenuPopupIndex);
  ASSERT_NE(edit, nullptr);
  ASSERT_TRUE(edit->contains(kCmdUndo)) << "the fourth popup is the edit menu";
  // Positions below count from here, so the test doesn't depend on how many items the resource
  // puts in the edit menu.
  const int before = edit->count();

  // Beta comes between the two Alpha items, so the third call must find the existing Alpha popup
  // again instead of extending the last one. Three new entries result: separator, Alpha, Beta.
  EXPECT_TRUE(add_plugin_menu_item(*bar, item(16000, "Alpha", "first")));
  EXPECT_TRUE(add_plugin_menu_item(*bar, item(16001, "Beta", "second")));
  EXPECT_TRUE(add_plugin_menu_item(*bar, item(16002, "Alpha", "third")));
  // One separator, then one popup per filter at the end.
  ASSERT_EQ(edit->count(), before + 3);
  EXPECT_EQ(edit->id_at(before), 0);
  EXPECT_EQ(edit->text_at(before + 1), "Alpha");
  EXPECT_EQ(edit->text_at(before + 2), "Beta");
  gui::Menu* alpha = edit->popup_at(before + 1);
  ASSERT_NE(alpha, nullptr);
  ASSERT_EQ(alpha->count(), 2);
  EXPECT_EQ(alpha->id_at(0), 16000);
  EXPECT_EQ(alpha->id_at(1), 16002);
  EXPECT_EQ(alpha->item_text(16002), "third");
  EXPECT_EQ(bar->popup_holding(16001), edit->popup_at(before + 2));

  // A bar without popups has no edit menu to take the item, so the call reports failure.
  auto empty = gui::Menu::create(gui::Menu::Kind::bar);
  EXPECT_FALSE(add_plugin_menu_item(*empty, item(16000, "Alpha", "first")));
}

TEST(PluginMenuItems, AKeyBecomesADefaultShortcutOfTheItem) {
  ShortcutTable keys;
  keys.clear();
  add_plugin_menu_key(keys, item(16000, "A", "with F1", 0x70, kKeyCtrl | kKeyShift));
  add_plugin_menu_key(keys, item(16001, "A", "without key"));
  EXPECT_EQ(keys.find(0x70, kKeyCtrl | kKeyShift), 16000);
  // -1 means the command has no entry: an item whose key is 0 must not take a row in the table.
  EXPECT_EQ(keys.entry_of(16001), -1);
  // A key and modifiers already taken stay with their command.
  add_plugin_menu_key(keys, item(16002, "A", "same key", 0x70, kKeyCtrl | kKeyShift));
  EXPECT_EQ(keys.find(0x70, kKeyCtrl | kKeyShift), 16000);
  EXPECT_EQ(keys.entry_of(16002), -1);
}

// With the binding alive the services reach the clipboard, the menu bar and windows.
class PluginUi : public ::testing::Test {
 protected:
  // Registers one filter, with plug-in loading and the built-ins switched off. The registry gets a
  // pointer to filter_, which as a fixture member is still there when TearDown shuts the filters
  // down.
  void SetUp() override {
    ensure_application();
    filter_ = FILTER{};
    filter_.filter_name = "Gamma";
    RegistryOptions options;
    options.load_plugins = false;
    options.register_builtins = false;
    options.extra_filters.push_back(&filter_);
    register_filters(options, {});
    fp_ = &filter_table().find_by_name("Gamma")->table;
  }
  // The service table is shared by the whole process. Assigning a default one keeps callbacks of
  // this test's binding from being reached by a later test.
  void TearDown() override {
    shutdown_filters();
    host_ui_services() = HostUiServices{};
  }
  FILTER filter_{};
  // The filter's table as the registry holds it; host_menu_add is given it to tell which filter
  // the item belongs to.
  FILTER* fp_ = nullptr;
};

TEST_F(PluginUi, ClipboardPutThenTakePastesThePicture) {
  PluginUiBinding binding;
  SessionGeometry geometry{64, 48, 20, false};
  auto edit = EditSession::create(geometry);
  ASSERT_TRUE(edit);
  // The session is made to look open by hand, without a file: flag, picture size and frame count
  // are set directly.
  edit->image().session_flags |= kSessionOpen;
  edit->image().width = 6;
  edit->image().height = 4;
  ASSERT_TRUE(edit->set_frame_count(5));
  // The paste goes to the current frame, which is why slot 3 is looked at below.
  edit->image().current_frame = 3;
  const int stride = gui::bgr24_stride(6);
  std::vector<std::byte> pixels(static_cast<std::size_t>(stride) * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 18; ++x) pixels[static_cast<std::size_t>(y * stride + x)] = static_cast<std::byte>(y * 40 + x);

  HOST_SERVICES* s = host_services();
  ASSERT_TRUE(s->host_clipboard_put(nullptr, pixels.data(), 6, 4));
  ASSERT_TRUE(s->host_clipboard_take(nullptr, edit.get(), 0));
  // A slot of 0 means no pasted image; 1 is the number to pass to pasted_image.
  EXPECT_EQ(edit->columns().image_slot[3], 1);
  const auto* pasted = edit->pasted_image(1);
  ASSERT_NE(pasted, nullptr);
  // The stored image has 40 bytes in front of the pixel rows, and the rows must follow unchanged.
  ASSERT_EQ(pasted->size(), 40 + pixels.size());
  EXPECT_EQ(std::memcmp(pasted->data() + 40, pixels.data(), pixels.size()), 0);

  // A picture of another size is left on the clipboard: TRUE, nothing pasted.
  edit->image().current_frame = 4;
  // Only the width differs, 5 against the session's 6, so this one mismatch must be enough to
  // prevent the paste.
  ASSERT_TRUE(s->host_clipboard_put(nullptr, pixels.data(), 5, 4));
  EXPECT_TRUE(s->host_clipboard_take(nullptr, edit.get(), 0));
  EXPECT_EQ(edit->columns().image_slot[4], 0);
}

TEST_F(PluginUi, AChosenItemIsPostedToItsWindowAndItsKeyIsBound) {
  PluginUiBinding binding;
  auto bar = gui::Menu::from_resource(*menu_resource(kMenuZenfir), gui::Menu::Kind::bar);
  ASSERT_TRUE(bar);
  ShortcutTable keys;
  keys.clear();
  std::vector<std::pair<uint32_t, uintptr_t>> received;
  // Records only the menu message and its wp, which carries the plug-in's own item number. Every
  // message still goes on to the default procedure.
  auto window = gui::Window::create(gui::WindowOptions{}, [&](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    if (msg == FM_MENU_COMMAND) received.emplace_back(msg, wp);
    return w.default_procedure(msg, wp, lp);
  });
  ASSERT_TRUE(window);
  const auto handle = reinterpret_cast<ZF_HWND>(window->handle());

  HOST_SERVICES* s = host_services();
  // Added before the menu bar and the keys are known: both get it when they come.
  ASSERT_TRUE(s->host_menu_add(fp_, "early", handle, 7, 0x71, HOST_MENU_ALT));
  // Setting the bar and then the table hands over what was added before. Command ids follow the
  // order of adding: "early" is 16000, "later" 16001.
  binding.set_menu_bar(bar.get());
  binding.set_shortcut_table(&keys);
  ASSERT_TRUE(s->host_menu_add(fp_, "later", handle, 8, 0, 0));
  EXPECT_TRUE(bar->contains(16000));
  EXPECT_TRUE(bar->contains(16001));
  EXPECT_EQ(bar->popup_holding(16000), bar->popup_holding(16001));
  EXPECT_EQ(keys.find(0x71, kKeyAlt), 16000);

  // Command 16001 is translated back to the window and the item number 8 given to host_menu_add.
  // The message waits in the queue until pump runs the event loop.
  EXPECT_TRUE(choose_plugin_menu_item(16001, nullptr));
  EXPECT_TRUE(received.empty()) << "posted, not sent";
  pump();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].second, 8u);
}

// The program's own wiring: the Engine loads a plug-in from the settings folder, whose items
// land in the main window's menu and whose command reaches it through the Engine.
TEST(PluginUiInTheProgram, APlugInsItemsAreInTheMenuAndTheirCommandReachesIt) {
  ensure_application();
  test::TempDir home;
  const char* previous = std::getenv("ZENFIR_HOME");
  // Copied because setenv may invalidate the text getenv returned. Afterwards the pointer only
  // tells whether the variable was set.
  const std::string previous_home = previous ? previous : "";
  ::setenv("ZENFIR_HOME", home.path().c_str(), 1);
  std::filesystem::create_directories(home.path() / "plugins");
  // The plug-in has to be in the folder before the engine starts and looks for it.
  std::filesystem::copy_file(ZENFIR_EDGE_PLUGIN, home.path() / "plugins" / "edges.zff");
  // This switch and ZENFIR_HOME hold for the whole process, so both are put back at the end.
  set_message_box_unattended(true);
  {
    auto engine = Engine::create();
    ASSERT_TRUE(engine);
    MainWindowBinding binding(*engine);
    gui::WindowOptions options;
    options.title = "Zenfir";
    auto window = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                          [](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                            return w.default_procedure(msg, wp, lp);
                                          });
    ASSERT_TRUE(window);
    // The window already exists; the hook, run during start, only ties it to the binding. This is
    // how the plug-in's items find a menu bar.
    engine->startup_hooks().create_main_window = [&] {
      binding.set_main_window(window.get());
      return true;
    };
    ASSERT_TRUE(engine->start());
    gui::Menu* bar = window->menu();
    ASSERT_NE(bar, nullptr);
    // One filter gets 256 items, 16000 to 16255. The plug-in's attempt at one more is refused,
    // which its menu_257th result confirms below.
    EXPECT_TRUE(bar->contains(16000));
    EXPECT_TRUE(bar->contains(16255));
    EXPECT_FALSE(bar->contains(16256));
    gui::Menu* popup = bar->popup_holding(16000);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup, bar->popup_holding(16255));
    EXPECT_EQ(popup->count(), 256);

    // The engine has this file loaded already. Opening it again reaches the same module, so the
    // results read here are those its callbacks wrote.
    Library plugin(home.path() / "plugins" / "edges.zff");
    auto results = reinterpret_cast<EDGE_RESULTS_FUNC>(plugin.symbol("edge_results"));
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results()->menu_257th, ZF_FALSE);
    // 16042 is the item at offset 42 from 16000. No events are pumped before the check, so the
    // command must reach the plug-in before handle_command returns.
    EXPECT_TRUE(engine->handle_command(16042));
    EXPECT_EQ(results()->menu_commands, 1);
    EXPECT_EQ(results()->last_menu_item, 42);
    engine->stop();
  }
  set_message_box_unattended(false);
  if (previous) ::setenv("ZENFIR_HOME", previous_home.c_str(), 1);
  else ::unsetenv("ZENFIR_HOME");
}

}  // namespace
}  // namespace zenfir
