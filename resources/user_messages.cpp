#include "resources/user_messages.h"

#include <cstdarg>

#include "resources/message_box.h"

namespace zenfir {

UserMessage user_message(int string_id, MessageStyle style, ...) {
  va_list args;
  va_start(args, style);
  UserMessage message{string_id, vformat_string(string_id, args), style};
  va_end(args);
  return message;
}

UserMessage user_message_titled(int string_id, std::string_view title, MessageStyle style, ...) {
  va_list args;
  va_start(args, style);
  UserMessage message{string_id, vformat_string(string_id, args), style, std::string(title)};
  va_end(args);
  return message;
}

void UserMessages::tell(const UserMessage& message) const {
  if (on_tell) on_tell(message);
}

int UserMessages::ask(const UserMessage& message) const {
  if (on_ask) return on_ask(message);
  return message_box_default_answer(message.style, false);
}

bool UserMessages::unattended() const { return on_unattended && on_unattended(); }

}  // namespace zenfir
