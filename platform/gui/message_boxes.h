#pragma once

// Message boxes on Qt: the hook behind message_box(), and the fault report box.

#include <functional>
#include <string>
#include <string_view>

#include "resources/message_box.h"

class QMessageBox;

namespace zenfir::gui {

// Shows a box titled `title` with the buttons, icon and default button of `style`,
// centred over the main window; returns kIdOk/kIdCancel/kIdYes/kIdNo.  Closing the box
// with Escape or the title bar answers Cancel (No for Yes/No boxes).
int show_message_box(std::string_view text, std::string_view title, MessageStyle style);

// Makes show_message_box the hook of message_box().  In unattended mode the resource
// layer's own rule (text to stderr, default answer) stays in force.
void install_message_box_hook();

// The fault report: Yes/No with a stop icon titled "Zenfir : Application Exception".
// True = continue (Yes).  Suitable as the exception guard's report hook.
bool show_fault_report(const std::string& report_text);
inline constexpr std::string_view kFaultReportTitle = "Zenfir : Application Exception";

// Called with every box just before it runs modally (tests click its buttons through it).
void set_message_box_observer(std::function<void(QMessageBox&)> observer);

}  // namespace zenfir::gui
