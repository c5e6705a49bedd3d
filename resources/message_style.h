#pragma once

// The style bits and answers of the program's messages, shared by the boxes
// (resources/message_box.h) and the reporter operations tell and ask through
// (resources/user_messages.h).

#include <cstdint>
#include <string_view>

namespace zenfir {

// Values follow the documented message-box style bits so they can be passed through
// unchanged where a plug-in hands us a style.
enum class MessageStyle : uint32_t {
  ok = 0x0,
  ok_cancel = 0x1,
  yes_no = 0x4,
  icon_stop = 0x10,
  icon_question = 0x20,
  icon_warning = 0x30,
  icon_information = 0x40,
  default_second = 0x100,  // the second button is the default
  task_modal = 0x2000,
};

constexpr MessageStyle operator|(MessageStyle a, MessageStyle b) {
  return static_cast<MessageStyle>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool has_style(MessageStyle style, MessageStyle flag) {
  return (static_cast<uint32_t>(style) & static_cast<uint32_t>(flag)) != 0;
}
// The button set without icon or default bits: ok, ok_cancel or yes_no.
constexpr MessageStyle message_buttons(MessageStyle style) {
  return static_cast<MessageStyle>(static_cast<uint32_t>(style) & 0xFu);
}

// Answers.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

inline constexpr std::string_view kMessageTitle = "Zenfir";

}  // namespace zenfir
