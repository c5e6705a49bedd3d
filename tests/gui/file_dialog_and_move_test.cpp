/*
 * Drives two parts of the interface that depend on a running event loop: the open-file dialog with
 * its extra resource-defined controls, and the hooks that turn frame changes into one drag. In the
 * dialog test a timer queued beforehand finds the modal dialog, sets the controls and accepts or
 * rejects it, and the values come back through the slots. In the drag test the tracker is called
 * directly, and silence for the idle time ends the drag.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>

#include "gui_fixture.h"
#include "platform/gui/file_dialogs.h"
#include "platform/gui/window_impl.h"
#include "resources/resource_parser.h"
#include "support/temp_dir.h"

namespace zenfir::gui {
namespace {

using namespace std::string_literals;

constexpr std::string_view kOptions = R"zrc(
dialog OPTIONS 200 30
  check 32200 "60fps読み込み" 5 2 80 10
  check 32201 "連番AVI読み込み" 90 2 80 10
  combo 32500 "" 5 14 80 40
end
)zrc";

TEST(FileDialogTest, OpenDialogReturnsFileFilterAndExtensionSlots) {
  test::application();
  zenfir::test::TempDir dir;
  const std::string file = dir.file("clip.avi");
  zenfir::test::write_file(file, "RIFF");
  std::string error;
  const auto bundle = parse_resources(kOptions, &error);
  ASSERT_TRUE(bundle) << error;

  DialogSlots slots;
  // Entry 0 starts selected, so the index 1 read back at the end must come from the choice made in
  // the dialog.
  slots.combo[0] = {{"*", "30000/1001"}, 0};
  FileDialogOptions options;
  options.title = "ファイルを開く";
  // The s suffix keeps the length, so the NULs embedded between label and pattern survive. Filter
  // numbers start at 1: number 2 is the AVI pair.
  options.filters = "All\0*.*\0AVI\0*.avi\0\0"s;
  options.filter_index = 2;
  options.initial_path = dir.path().string();
  options.extra = bundle->find_dialog("OPTIONS");
  options.extra_slots = &slots;

  bool saw_extension = false;
  // open_file_dialog does not return until the dialog closes, so the driver has to be queued
  // before the call.
  QTimer::singleShot(0, [&] {
    test::pump_until([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; });
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    EXPECT_EQ(d->selectedNameFilter().toStdString(), "AVI (*.avi)");
    auto* check = d->findChild<QCheckBox*>("control_32201");
    auto* combo = d->findChild<QComboBox*>("control_32500");
    saw_extension = check && combo && combo->count() == 2;
    if (check) check->setChecked(true);
    if (combo) combo->setCurrentIndex(1);
    d->selectFile(QString::fromStdString(file));
    static_cast<QDialog*>(d)->accept();
  });
  const auto result = open_file_dialog(options);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->path, file);
  EXPECT_EQ(result->filter_index, 2);
  EXPECT_TRUE(saw_extension);
  EXPECT_EQ(slots.check[0], 0);
  EXPECT_EQ(slots.check[1], 1);
  EXPECT_EQ(slots.combo[0].selected, 1);

  // Cancelled: nothing chosen and the extension slots untouched.
  QTimer::singleShot(0, [] {
    test::pump_until([] { return QApplication::activeModalWidget() != nullptr; });
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) d->reject();
  });
  slots.check[1] = 0;
  EXPECT_FALSE(open_file_dialog(options));
  EXPECT_EQ(slots.check[1], 0);
}

TEST(MoveSizeHooksTest, DragBeginsOnceCorrectsPositionAndEndsWhenIdle) {
  test::RecordingWindow rec;
  rec.window->set_frame_rect({100, 100, 400, 300});
  rec.window->show();
  test::pump(10);
  int begins = 0, moves = 0, ends = 0;
  MoveSizeHooks hooks;
  hooks.idle_ms = 30;
  hooks.begin = [&](Window&, bool sizing) {
    ++begins;
    EXPECT_FALSE(sizing);
  };
  // The answer replaces the frame. Edges 100 and 400 become 0 and 300, so the width is kept while
  // the window slides left.
  hooks.moved = [&](Window&, const Rect& frame, bool) -> std::optional<Rect> {
    ++moves;
    // Snap: pull the window's left edge onto x = 0.
    return Rect{0, frame.top, frame.width(), frame.bottom};
  };
  hooks.end = [&](Window&) { ++ends; };
  set_move_size_hooks(hooks);

  auto& tracker = *rec.window->impl().tracker;
  tracker.changed(false);
  tracker.changed(false);
  EXPECT_EQ(begins, 1);
  EXPECT_EQ(moves, 2);
  EXPECT_EQ(rec.window->frame_rect().left, 0);
  EXPECT_EQ(rec.of(kWmEnterSizeMove).size(), 1u);
  // No more changes come, so the 30 ms idle time runs out inside the pump.
  ASSERT_TRUE(test::pump_until([&] { return ends == 1; }));
  EXPECT_EQ(rec.of(kWmExitSizeMove).size(), 1u);
  // The hooks capture locals of this test by reference, so they must be removed before it returns.
  set_move_size_hooks({});
}

}  // namespace
}  // namespace zenfir::gui
