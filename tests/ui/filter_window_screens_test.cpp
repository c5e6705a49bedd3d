// The setting window of every built-in filter that has one, on a real X server (Xvfb), kept
// as a picture each in test-artifacts/filter_windows/ of the build tree (or ZENFIR_ARTIFACTS)
// for a look by eye. The test runs itself again under xvfb-run for the pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "filter/filter_registry.h"
#include "filters/builtin_list.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/menu.h"
#include "platform/settings.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "ui/filter_menus.h"
#include "ui/filter_windows.h"
#include "ui/plugin_window_calls.h"

namespace zenfir {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShotsVariable = "ZENFIR_FILTER_WINDOW_SHOTS";

fs::path shots_folder() {
  const char* folder = std::getenv("ZENFIR_ARTIFACTS");
  const fs::path base = folder && *folder ? fs::path(folder)
                                          : fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "test-artifacts";
  return base / "filter_windows";
}

std::string shot_name(int index) { return "filter_window_" + std::to_string(index) + ".png"; }

// The indexes of the built-in filters with a window, in master-list order.
std::vector<int> windowed_builtins() {
  RegistryOptions options;
  options.load_plugins = false;
  options.with_ui = true;
  IniFile ini;
  options.settings = &ini;
  register_filters(options);
  std::vector<int> out;
  for (int i = 0; i < filter_table().count(); ++i)
    if (filter_has_window(*filter_table().at(i))) out.push_back(i);
  shutdown_filters();
  return out;
}

// Run by the test below on the X server: every window shown and grabbed.
TEST(FilterWindowScreens, DISABLED_TakeThePictures) {
  const char* folder = std::getenv(kShotsVariable);
  ASSERT_TRUE(folder && *folder);
  static int argc = 1;
  static char name[] = "zenfir_test_ui";
  static char* argv[] = {name, nullptr};
  static gui::GuiApplication* app = new gui::GuiApplication(argc, argv);
  (void)app;
  // The filters draw and attach their menus through the window calls, as in the program.
  PluginWindowCallsInstallation window_calls;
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
  register_filters(options);
  int taken = 0;
  for (int i = 0; i < filter_table().count(); ++i) {
    if (!windows->has_window(i)) continue;
    windows->show(i, true);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QWidget* top = windows->window(i)->top_widget();
    ASSERT_NE(top, nullptr);
    const QImage image = top->grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString((fs::path(folder) / shot_name(i)).string())));
    windows->show(i, false);
    ++taken;
  }
  EXPECT_GT(taken, 0);
  shutdown_filters();
}

TEST(FilterWindowScreens, EveryBuiltInWindowOnScreen) {
  ASSERT_TRUE(test::tools_present({"xvfb-run"}));
  const std::vector<int> expected = windowed_builtins();
  ASSERT_FALSE(expected.empty());
  const fs::path folder = shots_folder();
  fs::create_directories(folder);
  for (int i : expected) fs::remove(folder / shot_name(i));
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const auto run = test::run_tool(
      {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", self, "--gtest_also_run_disabled_tests",
       "--gtest_filter=FilterWindowScreens.DISABLED_TakeThePictures"},
      {"QT_QPA_PLATFORM=xcb", std::string(kShotsVariable) + "=" + folder.string()});
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  for (int i : expected) {
    const fs::path shot = folder / shot_name(i);
    ASSERT_TRUE(fs::exists(shot)) << shot;
    QImage image(QString::fromStdString(shot.string()));
    EXPECT_GE(image.width(), 64) << shot;
    EXPECT_GE(image.height(), 24) << shot;
  }
}

}  // namespace
}  // namespace zenfir
