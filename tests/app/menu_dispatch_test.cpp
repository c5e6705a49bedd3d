// Every item of the built main menu and context menu, with a file open: each must be
// enabled and answered by one of the main window's handlers, or be listed below with the
// reason it may stay grey or unanswered for now. The lists are meant to be edited as the
// missing parts land; the test prints what it found either way.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <iostream>
#include <span>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "edit/session_ops.h"
#include "engine/engine.h"
#include "platform/gui/main_window.h"
#include "platform/gui/menu.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "tests/gui/gui_fixture.h"
#include "ui/display_windows.h"
#include "ui/editor_commands.h"
#include "ui/filter_windows.h"
#include "ui/main_view.h"
#include "ui/main_window_binding.h"
#include "ui/save_dialog_wiring.h"

namespace zenfir {
namespace {

// A range of command ids, both ends included, with the reason printed for it. A single command has
// the same id at both ends.
struct StatedReason {
  int first;
  int last;
  const char* why;
};

// Items that may be grey with a file open.
constexpr StatedReason kMayStayGrey[] = {
    {kCmdViewOverlay, kCmdViewOverlay, "this platform has no display overlay"},
    {kCmdUndo, kCmdUndo, "nothing was changed yet"},
    {kCmdPastePicture, kCmdPastePicture, "no picture was copied yet"},
    {kCmdPastePictureToSelection, kCmdPastePictureToSelection, "no picture was copied yet"},
    {kCmdRecentFiles, kCmdRecentFiles, "placeholder of an empty history"},
    {kCmdOutputPlugins, kCmdOutputPlugins, "placeholder: no output plug-in was found"},
    {kCmdReaderSettings, kCmdReaderSettings, "placeholder: no input reader has settings"},
    {kCmdProfiles, kCmdProfiles, "placeholder: no profile is listed"},
};

// Items no handler answers yet.
constexpr StatedReason kNotAnsweredYet[] = {
    {kCmdRecentFiles, kCmdRecentFiles, "placeholder of an empty history"},
    {kCmdOutputPlugins, kCmdOutputPlugins, "placeholder"},
    {kCmdReaderSettings, kCmdReaderSettings, "placeholder"},
    {kCmdProfiles, kCmdProfiles, "placeholder"},
};

// What the main window's procedure (app/program.cpp) carries out itself, after the
// output, engine and editor handlers have declined.
constexpr int kWindowProcedureCommands[] = {
    kCmdClose,          kCmdFileInfo,         kCmdOverlayInfo,      kCmdAllFiltersOff, kCmdVideoCompression,
    kCmdAudioCompression, kCmdKeySettings,    kCmdResetWindowPositions, kCmdExit,      kCmdBatchOutput,
    kCmdSystemSettings, kCmdPlayFromCurrent, 1037, 1038, 1039, 1040, 1041, 1042,  // the priorities
    100, 101, 103, 105, 110,                                  // the information boxes
};

// Gives the first entry whose range holds the id, or null. The result points into the table
// itself, not to a copy, and the test uses that address to note which reasons were needed.
const StatedReason* reason_for(std::span<const StatedReason> list, int id) {
  for (const StatedReason& reason : list)
    if (id >= reason.first && id <= reason.last) return &reason;
  return nullptr;
}

// One command as the menus offer it. The state is recorded when the item is found, so it still
// tells how the menu stood after the edit has been closed.
struct FoundItem {
  int id = 0;
  std::string path;  // popup texts and the item's text
  bool enabled = true;
};

// Goes through the menu depth first. A popup adds its text to the path and is not listed itself,
// so an item two levels down reads "popup > inner popup > item". Entries that have neither a popup
// nor a positive id, such as separators, are skipped.
void walk(gui::Menu& menu, const std::string& path, bool enabled, std::vector<FoundItem>& out) {
  for (int i = 0; i < menu.count(); ++i) {
    const int id = menu.id_at(i);
    const std::string here = path + (path.empty() ? "" : " > ") + menu.text_at(i);
    if (gui::Menu* popup = menu.popup_at(i)) {
      walk(*popup, here, enabled, out);
    } else if (id > 0) {
      out.push_back({id, here, enabled && menu.is_enabled(id)});
    }
  }
}

class MenuDispatch : public ::testing::Test {
 protected:
  // The clip is made once for the suite, since loading does not need a fresh one. The application
  // comes first because the windows made in SetUp need it.
  static void SetUpTestSuite() {
    gui::test::application();
    clip_ = media().file("clip.avi");
    const test::ToolResult made =
        test::run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v",
                        "10", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip_});
    ASSERT_EQ(made.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << made.err;
  }
  // Created at the first call and then shared, so SetUpTestSuite can use it without depending on
  // the order in which globals are built.
  static test::TempDir& media() {
    static test::TempDir* dir = new test::TempDir;
    return *dir;
  }

  // Builds the program's parts in the order they depend on one another. The hooks that cancel
  // dialogs come first, so that nothing done later can wait for a user. Window and binding exist
  // before the engine starts, because the startup hook makes the filter windows on that window.
  // The view and the editor follow the start, and the file is loaded last.
  void SetUp() override {
    // Every dialog and box is cancelled: the commands are offered, not carried out.
    set_dialog_runner([](const DialogTemplate&, DialogSlots&, std::string_view, const DialogCommandHook&) {
      return kDialogCancel;
    });
    // A yes/no box has no Cancel button, so it gets No as the answer that declines.
    set_message_box_hook([](std::string_view, std::string_view, MessageStyle style) {
      return message_buttons(style) == MessageStyle::yes_no ? kIdNo : kIdCancel;
    });
    engine_ = Engine::create();
    ASSERT_TRUE(engine_);
    gui::WindowOptions options;
    options.title = "Zenfir";
    // This window procedure does nothing of its own. The commands that the program's real
    // procedure handles are covered by kWindowProcedureCommands instead.
    window_ = gui::MainWindow::create(options, menu_resource(kMenuZenfir),
                                      [](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
                                        return w.default_procedure(msg, wp, lp);
                                      });
    ASSERT_TRUE(window_);
    binding_ = std::make_unique<MainWindowBinding>(*engine_);
    // The filter menus and the windows of the display filters, as the program makes them.
    engine_->startup_hooks().create_main_window = [this] {
      DisplayWindowsSetup setup;
      setup.main_window = &window_->window();
      setup.edit = engine_->edit();
      // Made before the filter windows, whose own_window callback asks it for the window of a
      // record. The two know each other, so the link back is set by bind() once both exist.
      display_ = std::make_unique<DisplayWindows>(std::move(setup));
      FilterWindowsOptions options;
      options.owner = &window_->window();
      options.menu = window_->menu();
      options.edit = [this] { return engine_->edit(); };
      options.own_window = [this](FilterRecord& record) { return display_->window_for(record); };
      filter_windows_ = std::make_unique<FilterWindows>(std::move(options));
      display_->bind(filter_windows_.get());
      return true;
    };
    EngineUiHooks& ui = engine_->ui_hooks();
    // These hooks reach filter_windows_ when they are called, not when they are set. The pointer
    // is still null here and is filled by create_main_window above.
    ui.filter_windows.create = [this] { filter_windows_->create_all(); };
    ui.filter_windows.invalidated = [this](FilterRecord& r) { filter_windows_->invalidated(r); };
    ui.filter_windows.finish = [this] { filter_windows_->finish_menus(); };
    ui.filter_windows.closing = [this](FilterRecord& r) { filter_windows_->closing(r); };
    ASSERT_TRUE(engine_->start());
    // An empty optional means that no file was chosen, so the commands that ask for a file end
    // there. The hook for saving below is a copy of the one for opening.
    ui.choose_file = [](LoadDialogRequest&) -> std::optional<std::string> { return std::nullopt; };
    ui.choose_open_path = [](std::string_view, std::string_view, const std::string&) -> std::optional<std::string> {
      return std::nullopt;
    };
    ui.choose_save_path = ui.choose_open_path;
    gui::Window& w = window_->window();
    view_ = std::make_unique<MainView>(w, engine_->edit(), MainViewHooks{});
    editor_ = std::make_unique<EditorCommands>(*engine_, *view_, w);
    outputs_ = std::make_unique<OutputCommands>([this] { return engine_->edit(); });
    binding_->set_main_window(window_.get());
    // The hook may be unset, and calling an empty std::function would throw. It is called by hand
    // once the binding has its main window.
    if (ui.output_plugins_registered) ui.output_plugins_registered();
    // The test is about the menus with a file open, so a failed load must stop it here.
    // update_menus() then sets the grey states that the test reads.
    ASSERT_EQ(engine_->load(clip_, 0), 1);
    editor_->update_menus();
  }

  // Runs even if SetUp stopped half way, hence the check of engine_. The users go before what they
  // use: the editor holds references to the view, the window and the engine. stop() comes while
  // filter_windows_ still exists, because the engine's closing and finish hooks call into it. The
  // two global hooks are removed last, so that a box raised during the shutdown is still
  // cancelled.
  void TearDown() override {
    editor_.reset();
    view_.reset();
    outputs_.reset();
    if (engine_) engine_->stop();
    filter_windows_.reset();
    display_.reset();
    binding_.reset();
    window_.reset();
    engine_.reset();
    set_message_box_hook({});
    set_dialog_runner({});
  }

  // Commands in the table count as answered without being run. The others are really offered to
  // the handlers in turn, and the first one that returns true ends the search, so later handlers
  // do not see that id.
  bool answered(int id) {
    if (std::find(std::begin(kWindowProcedureCommands), std::end(kWindowProcedureCommands), id) !=
        std::end(kWindowProcedureCommands))
      return true;
    return outputs_->handle_command(id) || filter_windows_->handle_command(id) || engine_->handle_command(id) ||
           editor_->handle_command(id);
  }

  // The items of the context menu as it opens over the picture.
  std::vector<FoundItem> context_menu_items() {
    std::vector<FoundItem> items;
    const MenuResource* resource = menu_resource(kMenuContext);
    EXPECT_NE(resource, nullptr);
    if (!resource) return items;
    std::vector<const MenuItem*> commands;
    // Keeps the commands in the order of the resource. The states read from the open popup are
    // matched to them by position alone.
    for_each_menu_item(resource->items, [&](const MenuItem& item, int) {
      if (item.kind == MenuItemKind::command) commands.push_back(&item);
    });
    std::vector<bool> enabled;
    // The context menu holds up the caller while it is open, so the reading is queued beforehand
    // and runs from the menu's own event loop. If no popup is up after 100 ms, the list stays
    // empty and the size check below fails.
    QTimer::singleShot(100, [&enabled] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup) return;
      for (QAction* action : popup->actions())
        if (!action->isSeparator() && !action->menu()) enabled.push_back(action->isEnabled());
      // Lets context_menu() return. A popup left open would block the test.
      popup->close();
    });
    editor_->context_menu(window_->window().client_to_screen({10, 10}));
    EXPECT_EQ(enabled.size(), commands.size()) << "the context menu did not open as its resource has it";
    // If fewer states than commands were read, the commands without one count as grey instead of
    // reading past the end.
    for (std::size_t i = 0; i < commands.size(); ++i)
      items.push_back({commands[i]->id, "CONTEXT > " + commands[i]->text, i < enabled.size() && enabled[i]});
    return items;
  }

  // Static because SetUpTestSuite fills it before any fixture object exists.
  static inline std::string clip_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<gui::MainWindow> window_;
  std::unique_ptr<MainWindowBinding> binding_;
  std::unique_ptr<DisplayWindows> display_;
  std::unique_ptr<FilterWindows> filter_windows_;
  std::unique_ptr<MainView> view_;
  std::unique_ptr<EditorCommands> editor_;
  std::unique_ptr<OutputCommands> outputs_;
};

TEST_F(MenuDispatch, EveryItemIsEnabledAndAnsweredOrHasAStatedReason) {
  ASSERT_NE(window_->menu(), nullptr);
  std::vector<FoundItem> items;
  // Both menus are read while the file is still open. Closing the edit first would record the grey
  // states of an empty program.
  walk(*window_->menu(), "", true, items);
  const std::vector<FoundItem> context = context_menu_items();
  items.insert(items.end(), context.begin(), context.end());
  // Guards against a menu that was hardly built, for which the loop below would pass without
  // checking much.
  ASSERT_GT(items.size(), 100u);

  // Offered with the edit closed: the editor then declines its commands without acting,
  // and the engine's and the outputs' dialogs are cancelled by the runner above.
  close_edit(*engine_->edit());
  std::vector<std::string> report;
  // Holds addresses of table entries. A placeholder listed in both tables has two entries, so
  // being grey and being unanswered are noted separately.
  std::set<const StatedReason*> used;
  for (const FoundItem& item : items) {
    const bool is_answered = answered(item.id);
    // Items in order are not reported. What follows handles the grey ones, the unanswered ones and
    // those that are both, with both reasons on one line.
    if (item.enabled && is_answered) continue;
    std::string line = std::to_string(item.id) + " " + item.path + ":";
    if (!item.enabled) {
      const StatedReason* why = reason_for(kMayStayGrey, item.id);
      if (why) used.insert(why);
      line += std::string(" grey (") + (why ? why->why : "no stated reason") + ")";
      // Does not end the test, so one run names every item that lacks a reason.
      if (!why) ADD_FAILURE() << "grey without a stated reason: " << item.id << " " << item.path;
    }
    if (!is_answered) {
      const StatedReason* why = reason_for(kNotAnsweredYet, item.id);
      if (why) used.insert(why);
      line += std::string(" not answered (") + (why ? why->why : "no stated reason") + ")";
      if (!why) ADD_FAILURE() << "no handler answers " << item.id << " " << item.path;
    }
    report.push_back(line);
  }
  std::cout << "Menu items that are grey or not answered with a file open:\n";
  for (const std::string& line : report) std::cout << "  " << line << "\n";
  // Reasons no item needed in this run are told, so that the lists shrink as the parts
  // land (the placeholders depend on the plug-ins and the history found).
  for (std::span<const StatedReason> list : {std::span<const StatedReason>(kMayStayGrey),
                                             std::span<const StatedReason>(kNotAnsweredYet)}) {
    for (const StatedReason& reason : list) {
      // An unused reason is printed but is no failure, since which placeholders remain differs
      // from one machine to another.
      if (!used.contains(&reason))
        std::cout << "  not needed in this run: " << reason.first << ".." << reason.last << " (" << reason.why << ")\n";
    }
  }
}

}  // namespace
}  // namespace zenfir
