// The main window while the batch window is open: locked as during an output with the batch
// command left usable, no output started from it, and an output of the batch (with its own
// lock and unlock) leaves it locked.

#include <gtest/gtest.h>

#include "gui/gui_fixture.h"
#include "output/output_progress.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "ui/save_dialog_wiring.h"

namespace zenfir {
namespace {

TEST(OutputCommandsForBatch, TheMainWindowStaysLockedWhileTheBatchWindowIsOpen) {
  gui::test::application();
  gui::WindowOptions options;
  options.title = "Zenfir";
  auto window = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                        [](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                          return w.default_procedure(msg, wp, lp);
                                        });
  ASSERT_TRUE(window);
  gui::Menu& menu = *window->menu();
  OutputCommands outputs([] { return nullptr; });
  outputs.set_main_window(window.get());
  const bool open_before = menu.is_enabled(kCmdOpenProject);
  ASSERT_TRUE(open_before);

  outputs.lock_for_batch(true);
  EXPECT_TRUE(outputs.locked_for_batch());
  EXPECT_FALSE(outputs.running());
  for (int id : {kCmdOpenProject, kCmdAviOutput, kCmdWavOutput, kCmdClose, kCmdExit})
    EXPECT_FALSE(menu.is_enabled(id)) << id;
  EXPECT_TRUE(menu.is_enabled(kCmdBatchOutput));
  EXPECT_TRUE(menu.is_enabled(kCmdAbortOutput));
  EXPECT_TRUE(outputs.handle_command(kCmdAviOutput)) << "taken, and nothing started";
  EXPECT_FALSE(outputs.running());

  // A job of the batch: the output's own lock and unlock come back to the batch's lock.
  outputs.batch_running(true);
  EXPECT_TRUE(outputs.running());
  output_ui_hooks().lock_ui(true);
  EXPECT_FALSE(menu.is_enabled(kCmdBatchOutput));
  output_ui_hooks().lock_ui(false);
  EXPECT_TRUE(menu.is_enabled(kCmdBatchOutput));
  EXPECT_FALSE(menu.is_enabled(kCmdOpenProject));
  outputs.batch_running(false);

  outputs.lock_for_batch(false);
  EXPECT_FALSE(outputs.locked_for_batch());
  EXPECT_EQ(menu.is_enabled(kCmdOpenProject), open_before);
  EXPECT_TRUE(menu.is_enabled(kCmdBatchOutput));
  outputs.set_main_window(nullptr);
}

}  // namespace
}  // namespace zenfir
