/*
 * Turns a MessageStyle into a modal QMessageBox and the button pressed into an id.
 * show_message_box() does the work: install_message_box_hook() registers it, and
 * show_fault_report() goes through it unless the application runs unattended. One observer, shared
 * by all boxes, sees each just before it blocks.
 */
#include "platform/gui/message_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <cstdio>

#include "platform/gui/gui_application.h"
#include "platform/gui/main_window.h"

namespace zenfir::gui {
namespace {

std::function<void(QMessageBox&)>& observer() {
  static std::function<void(QMessageBox&)> o;
  return o;
}

QMessageBox::Icon icon_of(MessageStyle style) {
  // The second hex digit picks one icon as a number, not as separate bits: 0x14 & 0xF0 is 0x10,
  // Critical, while 0x30 is Warning and not 0x10 with 0x20.
  switch (static_cast<uint32_t>(style) & 0xF0u) {
    case 0x10: return QMessageBox::Critical;
    case 0x20: return QMessageBox::Question;
    case 0x30: return QMessageBox::Warning;
    case 0x40: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

}  // namespace

int show_message_box(std::string_view text, std::string_view title, MessageStyle style) {
  QMessageBox box(main_window() ? main_window()->top_widget() : nullptr);
  box.setWindowTitle(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
  box.setTextFormat(Qt::PlainText);  // messages may hold "<" and "&" from file names
  box.setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
  box.setIcon(icon_of(style));
  if (has_style(style, MessageStyle::task_modal)) box.setWindowModality(Qt::ApplicationModal);

  const bool second_default = has_style(style, MessageStyle::default_second);
  QMessageBox::StandardButton first = QMessageBox::Ok, second = QMessageBox::NoButton;
  switch (message_buttons(style)) {
    case MessageStyle::ok_cancel: first = QMessageBox::Ok; second = QMessageBox::Cancel; break;
    case MessageStyle::yes_no: first = QMessageBox::Yes; second = QMessageBox::No; break;
    // Any other button set gets a single OK.
    default: break;
  }
  box.setStandardButtons(second == QMessageBox::NoButton ? first : (first | second));
  box.setDefaultButton(second_default && second != QMessageBox::NoButton ? second : first);
  // Gives Escape and the title bar an answer in each layout: Cancel or No with two buttons, OK
  // with one.
  box.setEscapeButton(second == QMessageBox::NoButton ? first : second);

  // The size depends on text, icon and buttons, so all of them must be set before measuring.
  box.adjustSize();
  const QSize size = box.sizeHint();
  const Point at = centred_position(main_window(), size.width(), size.height());
  box.move(at.x, at.y);

  // exec() blocks until the box closes, so the observer must act before it. The box is a local, so
  // the reference must not be kept after this function returns.
  if (observer()) observer()(box);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  const auto answer = clicked ? box.standardButton(clicked) : box.standardButton(box.escapeButton());
  switch (answer) {
    case QMessageBox::Ok: return kIdOk;
    case QMessageBox::Cancel: return kIdCancel;
    case QMessageBox::Yes: return kIdYes;
    case QMessageBox::No: return kIdNo;
    default: return second == QMessageBox::NoButton ? kIdOk : (second == QMessageBox::No ? kIdNo : kIdCancel);
  }
}

void install_message_box_hook() { set_message_box_hook(show_message_box); }

bool show_fault_report(const std::string& report_text) {
  const auto* app = GuiApplication::instance();
  // Unattended, the report goes to stderr and the answer is to continue. Without an application
  // instance the box is still used.
  if (app && app->unattended()) {
    std::fprintf(stderr, "%s\n%s\n", std::string(kFaultReportTitle).c_str(), report_text.c_str());
    return true;
  }
  // Closing the box counts as No and gives false; Yes is the default button, so Enter continues.
  return show_message_box(report_text, kFaultReportTitle,
                          MessageStyle::yes_no | MessageStyle::icon_stop | MessageStyle::task_modal) == kIdYes;
}

// An empty function turns observing off, as show_message_box() tests it before the call.
void set_message_box_observer(std::function<void(QMessageBox&)> o) { observer() = std::move(o); }

}  // namespace zenfir::gui
