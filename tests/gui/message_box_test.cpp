/*
 * Shows message boxes through the real toolkit and checks how a style becomes buttons, icon,
 * default and answer. An observer sees each box, copies what it shows into the fixture and queues
 * a press, since the call blocks until the box is answered. Other tests cover text looked up by
 * number, the fault report with and without a display, and the placing of boxes over the main
 * window.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "gui_fixture.h"
#include "platform/gui/main_window.h"
#include "platform/gui/message_boxes.h"
#include "resources/message_box.h"
#include "resources/strings.h"

namespace zenfir::gui {
namespace {

struct Seen {
  std::string title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button = QMessageBox::NoButton;
};

// Records what the box shows, then presses `press` (NoButton: Escape).
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::application();
    set_message_box_observer([this](QMessageBox& box) {
      seen.title = box.windowTitle().toStdString();
      seen.text = box.text().toStdString();
      seen.icon = box.icon();
      seen.buttons = box.standardButtons();
      // A box without a default button gives a null pointer, which is recorded as NoButton.
      seen.default_button = box.defaultButton() ? box.standardButton(box.defaultButton()) : QMessageBox::NoButton;
      // Queued with the box as context, so the press comes from the event loop and is dropped if
      // the box is gone first.
      QTimer::singleShot(0, &box, [&box, this] {
        if (press == QMessageBox::NoButton) box.reject();
        else box.button(press)->click();
      });
    });
  }
  void TearDown() override {
    // The observer captures this fixture, so leaving it installed would hand the next box a
    // dangling pointer.
    set_message_box_observer({});
    set_message_box_hook({});
  }
  Seen seen;
  QMessageBox::StandardButton press = QMessageBox::NoButton;
};

TEST_F(MessageBoxTest, StylesGiveButtonsIconsDefaultsAndAnswers) {
  struct Case {
    MessageStyle style;
    QMessageBox::StandardButton press;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton default_button;
    int answer;
  };
  using B = QMessageBox;
  // Escape answers according to the buttons present: a lone OK gives kIdOk, OK with Cancel gives
  // kIdCancel, and Yes with No gives kIdNo.
  const Case cases[] = {
      {MessageStyle::ok, B::Ok, B::Ok, B::NoIcon, B::Ok, kIdOk},
      {MessageStyle::ok, B::NoButton, B::Ok, B::NoIcon, B::Ok, kIdOk},
      {MessageStyle::ok_cancel | MessageStyle::icon_question, B::Ok, B::Ok | B::Cancel, B::Question, B::Ok, kIdOk},
      {MessageStyle::ok_cancel | MessageStyle::icon_warning, B::NoButton, B::Ok | B::Cancel, B::Warning, B::Ok, kIdCancel},
      {MessageStyle::yes_no | MessageStyle::icon_stop, B::Yes, B::Yes | B::No, B::Critical, B::Yes, kIdYes},
      {MessageStyle::yes_no | MessageStyle::default_second, B::No, B::Yes | B::No, B::NoIcon, B::No, kIdNo},
      {MessageStyle::yes_no | MessageStyle::icon_information, B::NoButton, B::Yes | B::No, B::Information, B::Yes, kIdNo},
  };
  for (const auto& c : cases) {
    press = c.press;
    EXPECT_EQ(show_message_box("本文 <b>&amp;</b>", "Zenfir", c.style), c.answer) << static_cast<uint32_t>(c.style);
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.default_button, c.default_button);
    // Markup and an entity must reach the box unaltered, neither escaped nor stripped.
    EXPECT_EQ(seen.text, "本文 <b>&amp;</b>");
    EXPECT_EQ(seen.title, "Zenfir");
  }
}

TEST_F(MessageBoxTest, MessageByNumberGoesThroughTheInstalledHook) {
  // The hook lies between message_box, which takes a text number, and the box on screen.
  // Unattended mode is switched off so that a box appears for the observer to answer.
  install_message_box_hook();
  set_message_box_unattended(false);
  press = QMessageBox::Cancel;
  const int answer = message_box(1046, MessageStyle::ok_cancel);
  EXPECT_EQ(answer, kIdCancel);
  EXPECT_EQ(seen.title, "Zenfir");
  EXPECT_EQ(seen.text, string_text(1046));
  // Two empty strings would also compare equal, so the looked-up text must be shown to exist.
  EXPECT_FALSE(seen.text.empty());
}

TEST_F(MessageBoxTest, FaultReportAsksToContinue) {
  press = QMessageBox::Yes;
  // The test application runs offscreen, where nobody could answer: show it anyway here.
  EXPECT_EQ(show_message_box("report", kFaultReportTitle,
                             MessageStyle::yes_no | MessageStyle::icon_stop | MessageStyle::task_modal),
            kIdYes);
  EXPECT_EQ(seen.title, "Zenfir : Application Exception");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  // Without a display the report is printed and the program continues.
  EXPECT_TRUE(test::application().unattended());
  // Wiped so that the title left by the first box cannot pass for a second one.
  seen = {};
  EXPECT_TRUE(show_fault_report("crash"));
  EXPECT_TRUE(seen.title.empty()) << "no box offscreen";
}

TEST(CentringTest, BoxesAreCentredOnTheMainWindowButStayOnScreen) {
  test::application();
  WindowOptions options;
  options.frame = {200, 150, 800, 550};
  auto main = MainWindow::create(options, nullptr, {});
  main->window().show();
  test::pump(10);
  // The frame is read back because the window system may change what was asked. If kept, it is 600
  // wide and 400 high, which puts a 200 by 100 box at 400, 300.
  const Rect f = main->window().frame_rect();
  const Point p = centred_position(&main->window(), 200, 100);
  EXPECT_EQ(p.x, f.left + (f.width() - 200) / 2);
  EXPECT_EQ(p.y, f.top + (f.height() - 100) / 2);
  // A box larger than the window near the screen's corner is pushed back to the top-left edge.
  main->window().set_frame_rect({0, 0, 300, 200});
  test::pump(10);
  // Plain centring would give (300 - 1000) / 2 = -350 across and (200 - 900) / 2 = -350 down, so
  // it is the clamp that makes these checks pass.
  const Point q = centred_position(&main->window(), 1000, 900);
  EXPECT_GE(q.x, 0);
  EXPECT_GE(q.y, 0);
}

}  // namespace
}  // namespace zenfir::gui
