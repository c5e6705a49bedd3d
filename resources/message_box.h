#pragma once

// Message boxes by string number. Every message of the program is a string-table
// entry; the text may hold printf conversions that are filled from the arguments.
//
// Who answers, in this order:
//  1. unattended mode (set for "-q" command-line runs): the text goes to stderr and the
//     box's default button is taken: the first button (OK, Yes), or the second one
//     (Cancel, No) when the style has MessageStyle::default_second;
//  2. the UI hook (set by the user interface once the main window exists);
//  3. no user interface (frame server, batch loads with boxes suppressed): nothing is
//     shown; plain boxes answer OK, OK/Cancel boxes Cancel, Yes/No boxes No.

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "resources/formatted_string.h"
#include "resources/message_style.h"
#include "resources/user_messages.h"

namespace zenfir {

// Shows the box and returns one of the answers above that belongs to the box's buttons
// (closing an OK/Cancel box by its frame counts as Cancel). Any other value is replaced
// by the answer taken without user interface.
using MessageBoxHook =
    std::function<int(std::string_view text, std::string_view title, MessageStyle style)>;

void set_message_box_hook(MessageBoxHook hook);  // empty function: no user interface
void set_message_box_unattended(bool unattended);
bool message_box_unattended();

// The answer taken when no box can be shown (rule 3 above) and in unattended mode
// (rule 1); exposed so callers and tests agree on it.
int message_box_default_answer(MessageStyle style, bool unattended);

// A box with the text of string `string_id`, formatted with the arguments, titled
// "Zenfir".
int message_box(int string_id, MessageStyle style, ...);
// The same with a title of the caller's choice.
int message_box_titled(int string_id, std::string_view title, MessageStyle style, ...);
// A box with a text that is not in the string table (the fault report, for example).
int message_box_text(std::string_view text, std::string_view title, MessageStyle style);


// The reporter that shows an operation's messages and questions as these boxes (with the
// rules above, the unattended run's stderr lines included): what the Engine hands its
// operations, and what tests install to see the boxes an operation would show.
UserMessages boxed_user_messages();

}  // namespace zenfir
