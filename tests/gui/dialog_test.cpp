/*
 * Drives template dialogs through real Qt widgets and checks how values travel between the slots
 * and the controls. Tests that run a dialog first queue a script with when_shown, then make the
 * blocking call; the script acts on the open window and has to end it, or the call would not
 * return. What the slots hold afterwards shows whether OK carried the edits back or cancelling
 * left them alone. The last test builds panels directly on a host widget, so it needs no modal
 * loop.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "gui_fixture.h"
#include "platform/gui/dialog_runner.h"
#include "resources/dialog.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "resources/resource_parser.h"

namespace zenfir::gui {
namespace {

// The ids run in bands per kind of control, and the offset within a band is the slot index: 32101
// shows text slot 1 and 32201 shows check slot 1. The four numbers after the caption are x, y,
// width and height in dialog units, not pixels.
constexpr std::string_view kDialogs = R"zrc(
dialog PROBE 200 100
  title "テスト"
  edit 32000 "" 10 10 50 12 number
  edit 32100 "" 10 26 100 12
  static 32101 "" 10 40 100 8
  check 32200 "on" 10 50 60 10
  check 32201 "disabled" 10 60 60 10
  combo 32500 "" 10 70 60 40
  list 32600 "" 120 10 60 40
  button 32301 "参照" 120 60 40 14
  button 1 "OK" 100 80 40 14 default
  button 2 "キャンセル" 150 80 40 14
end
)zrc";

// Parsed once on first use. The bundle is static, so the returned reference stays valid for the
// rest of the run.
const DialogTemplate& probe() {
  static const ResourceBundle b = [] {
    std::string error;
    auto parsed = parse_resources(kDialogs, &error);
    EXPECT_TRUE(parsed) << error;
    return parsed ? *parsed : ResourceBundle{};
  }();
  return *b.find_dialog("PROBE");
}

// Starting values that differ from what the scripts enter, so a value that was not carried back
// shows up. Check slot 1 is -1 to cover the disabled box.
DialogSlots filled() {
  DialogSlots s;
  s.edit[0] = 25;
  s.set_text(0, "入力 & text");
  s.set_text(1, "label text");
  s.check[0] = 0;
  s.check[1] = -1;
  s.combo[0] = {{"*", "30000/1001", "24"}, 1};
  s.list[0] = {{"one", "two", "three"}, 0};
  return s;
}

// Runs `script` on the dialog once it is shown modally.
void when_shown(std::function<void(QDialog&)> script) {
  // The function is held by a shared pointer because it has to reschedule itself after when_shown
  // has returned.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [script, poll] {
    if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      script(*d);
      return;
    }
    QTimer::singleShot(5, *poll);
  };
  // The timer cannot fire until an event loop runs, which here is the dialog's own modal loop.
  // That is why when_shown comes before the call that opens the dialog.
  QTimer::singleShot(0, *poll);
}

template <class T>
T* control(QDialog& d, int id) {
  // Controls are found by object name, so the id and the widget type must both match; otherwise
  // the result is null.
  return d.findChild<T*>(QStringLiteral("control_%1").arg(id));
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { test::application(); }
};

TEST_F(DialogTest, ControlsShowTheSlotsAndOkReadsThemBack) {
  DialogSlots slots = filled();
  bool checked_view = false;
  when_shown([&](QDialog& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "replaced title");
    EXPECT_EQ(control<QLineEdit>(d, 32000)->text().toStdString(), "25");
    EXPECT_EQ(control<QLineEdit>(d, 32100)->text().toStdString(), "入力 & text");
    EXPECT_EQ(control<QLabel>(d, 32101)->text().toStdString(), "label text");
    EXPECT_FALSE(control<QCheckBox>(d, 32201)->isEnabled()) << "a negative check value disables the box";
    EXPECT_EQ(control<QComboBox>(d, 32500)->count(), 3);
    EXPECT_EQ(control<QComboBox>(d, 32500)->currentIndex(), 1);
    // Expectations inside a script count for nothing if it never runs, so this flag is checked
    // after the dialog ends.
    checked_view = true;
    control<QLineEdit>(d, 32000)->setText("-12");
    control<QLineEdit>(d, 32100)->setText(QString(300, QChar(u'あ')));  // longer than a slot holds
    control<QCheckBox>(d, 32200)->setChecked(true);
    control<QComboBox>(d, 32500)->setCurrentIndex(2);
    control<QListWidget>(d, 32600)->setCurrentRow(2);
    control<QPushButton>(d, kDialogOk)->click();
  });
  EXPECT_EQ(run_template_dialog(probe(), slots, "replaced title", {}), kDialogOk);
  EXPECT_TRUE(checked_view);
  EXPECT_EQ(slots.edit[0], -12);
  EXPECT_LT(slots.text[0].size(), kDialogTextCapacity);
  // Each あ takes three bytes in UTF-8, so the 300 typed make 900 bytes, and a remainder here would
  // mean a character was split.
  EXPECT_EQ(slots.text[0].size() % 3, 0u) << "cut on a character boundary";
  EXPECT_EQ(slots.text[1], "label text");
  EXPECT_EQ(slots.check[0], 1);
  EXPECT_EQ(slots.check[1], -1) << "a disabled box keeps its marker";
  EXPECT_EQ(slots.combo[0].selected, 2);
  EXPECT_EQ(slots.list[0].selected, 2);
  EXPECT_EQ(slots.end_with, 0);
}

TEST_F(DialogTest, CancelLeavesTheSlotsAsTheyWere) {
  struct Way {
    const char* name;
    std::function<void(QDialog&)> cancel;
  };
  const Way ways[] = {
      {"button", [](QDialog& d) { control<QPushButton>(d, kDialogCancel)->click(); }},
      {"reject", [](QDialog& d) { d.reject(); }},
      {"close", [](QDialog& d) { d.close(); }},
  };
  for (const auto& way : ways) {
    DialogSlots slots = filled();
    const DialogSlots before = slots;
    when_shown([&](QDialog& d) {
      control<QLineEdit>(d, 32000)->setText("999");
      control<QCheckBox>(d, 32200)->setChecked(true);
      way.cancel(d);
    });
    EXPECT_EQ(run_template_dialog(probe(), slots, {}, {}), kDialogCancel) << way.name;
    // Compares the whole slot set, so a change to a slot the script never touched would fail as
    // well.
    EXPECT_TRUE(slots == before) << way.name;
  }
}

TEST_F(DialogTest, HookSeesOpenButtonsChecksAndCancel) {
  DialogSlots slots = filled();
  std::vector<int> told;
  int edit_seen_by_browse = 0;
  auto hook = [&](int id, DialogSlots& s) {
    told.push_back(id);
    if (id == 32301) {
      edit_seen_by_browse = s.edit[0];  // the hook sees what is typed, not what was passed in
      s.set_text(0, "/chosen/file.wav");
      return true;
    }
    return false;
  };
  when_shown([&](QDialog& d) {
    control<QLineEdit>(d, 32000)->setText("77");
    control<QPushButton>(d, 32301)->click();
    EXPECT_EQ(control<QLineEdit>(d, 32100)->text().toStdString(), "/chosen/file.wav") << "refreshed from the slots";
    control<QCheckBox>(d, 32200)->click();
    d.reject();
  });
  EXPECT_EQ(run_template_dialog(probe(), slots, {}, hook), kDialogCancel);
  // Typing into the edit field adds no entry; the button and the check box each report their own
  // id, between the opening and cancelling notices.
  EXPECT_EQ(told, (std::vector<int>{kDialogOpened, 32301, 32200, kDialogCancelled}));
  EXPECT_EQ(edit_seen_by_browse, 77);
  // The path the hook stored was visible in the open dialog, yet cancelling keeps it from the
  // caller.
  EXPECT_EQ(slots.text[0], "入力 & text");
}

TEST_F(DialogTest, HookCanEndTheDialog) {
  for (int end : {kDialogOk, kDialogCancel}) {
    DialogSlots slots = filled();
    auto hook = [end](int id, DialogSlots& s) {
      if (id != 32301) return false;
      s.edit[0] = 5;
      s.end_with = end;
      return true;
    };
    when_shown([](QDialog& d) { control<QPushButton>(d, 32301)->click(); });
    EXPECT_EQ(run_template_dialog(probe(), slots, {}, hook), end);
    // The hook's 5 reaches the caller only when it ends the dialog with OK; with cancel the 25
    // from filled() remains.
    EXPECT_EQ(slots.edit[0], end == kDialogOk ? 5 : 25);
    EXPECT_EQ(slots.end_with, 0);
  }
}

TEST_F(DialogTest, RunDialogUsesTheInstalledRunnerWithProgramTemplates) {
  install_dialog_runner();
  DialogSlots slots;
  slots.edit[0] = 10;
  slots.edit[1] = 20;
  QSize size;
  when_shown([&](QDialog& d) {
    // Taken while the dialog is open, for comparison with the converted template size afterwards.
    size = d.size();
    control<QLineEdit>(d, 32001)->setText("30");
    control<QPushButton>(d, kDialogOk)->click();
  });
  ASSERT_EQ(run_dialog("SELECT", slots), kDialogOk);
  EXPECT_EQ(slots.edit[0], 10);
  EXPECT_EQ(slots.edit[1], 30);
  // Dialog units follow the font: 180 x 62 units.
  QDialog probe_widget;
  const DialogUnits u = dialog_units_for(probe_widget);
  EXPECT_EQ(size, QSize(u.x(180), u.y(62)));
  // An unknown template name is answered like a cancelled dialog, with no script queued because no
  // window opens.
  EXPECT_EQ(run_dialog("NO_SUCH_DIALOG", slots), kDialogCancel);
  // The runner is shared state, so it is cleared to keep later tests from inheriting it.
  set_dialog_runner({});
}

TEST(DialogUnitsTest, ConversionTruncatesLikeTheTemplateMapping) {
  // A horizontal unit is a quarter of the first number and a vertical unit an eighth of the
  // second, so 4 across gives 7 pixels and 8 down gives 15.
  const DialogUnits u{7, 15};
  EXPECT_EQ(u.x(4), 7);
  EXPECT_EQ(u.x(10), 17);  // 70 / 4
  EXPECT_EQ(u.y(8), 15);
  EXPECT_EQ(u.y(12), 22);  // 180 / 8
}

}  // namespace
}  // namespace zenfir::gui

namespace zenfir::gui {
namespace {

// A template gives a combo box the height of its open list; drawn that tall, the closed box
// would cover the controls below it.
TEST_F(DialogTest, ComboBoxesAreDrawnAtAComboBoxsHeight) {
  const DialogTemplate* vcmset = dialog_template(kDlgVcmset);
  ASSERT_NE(vcmset, nullptr);
  QWidget host;
  DialogSlots slots;
  slots.combo[0] = {{"未圧縮"}, 0};
  DialogPanel panel(host, *vcmset, slots, {});
  auto* combo = host.findChild<QComboBox*>(QStringLiteral("control_%1").arg(kDialogComboBase));
  auto* quality = host.findChild<QLineEdit*>(QStringLiteral("control_%1").arg(kDialogEditBase));
  ASSERT_NE(combo, nullptr);
  ASSERT_NE(quality, nullptr);
  EXPECT_LE(combo->height(), combo->sizeHint().height());
  EXPECT_GT(combo->height(), 0);
  EXPECT_LE(combo->geometry().bottom(), quality->geometry().top()) << "the box covers the controls below it";
  // Other controls keep their template heights.
  auto* probe_host = new QWidget;
  DialogSlots probe_slots = filled();
  DialogPanel probe_panel(*probe_host, probe(), probe_slots, {});
  auto* list = probe_host->findChild<QListWidget*>(QStringLiteral("control_%1").arg(kDialogListBase));
  ASSERT_NE(list, nullptr);
  // The probe list is 40 units high in its template, the same as the probe's combo box, but it
  // must not be shrunk to a closed box's height.
  EXPECT_GT(list->height(), combo->sizeHint().height());
  delete probe_host;
}

}  // namespace
}  // namespace zenfir::gui
