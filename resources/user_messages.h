#pragma once

// How an operation reaches the user: it tells (a message to be read) and asks (a question
// with buttons), and its caller decides who answers. The Engine hands its operations the
// program's boxes (resources/message_box.h); a dialog of the user interface may hand its
// own; a test hands a recorder. Operations of edit/, input/ and output/ see only this type,
// so that batch jobs and the frame server run them without a box anywhere below the edge.

#include <functional>
#include <string>
#include <string_view>

#include "resources/message_style.h"

namespace zenfir {

// One message: the string-table entry, its text formatted with the arguments when it was
// made, the box's style and title.
struct UserMessage {
  int string_id = 0;
  std::string text;
  MessageStyle style = MessageStyle::ok;
  std::string title = std::string(kMessageTitle);
  bool operator==(const UserMessage&) const = default;
};

// The message of string `string_id` formatted with the arguments (the string table's
// printf conversions, checked as the boxes check them), titled "Zenfir".
UserMessage user_message(int string_id, MessageStyle style, ...);
// The same with a title of the caller's choice.
UserMessage user_message_titled(int string_id, std::string_view title, MessageStyle style, ...);

// The reporter. Every hook may be empty: nothing is told, and a question takes the answer
// of a run without user interface (OK for a plain message, Cancel, No).
struct UserMessages {
  std::function<void(const UserMessage&)> on_tell;
  // One of the answers of the message's buttons (kIdOk, kIdCancel, kIdYes, kIdNo).
  std::function<int(const UserMessage&)> on_ask;
  // True while nobody is there to act on an answer (command-line runs with "-q"): the
  // answers are the boxes' defaults, so a question that would open a dialog next gives up.
  std::function<bool()> on_unattended;

  void tell(const UserMessage& message) const;
  int ask(const UserMessage& message) const;
  bool unattended() const;
};

}  // namespace zenfir
