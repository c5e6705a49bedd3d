/*
 * Turns a string id or a ready text into an answer from a message box. The variadic entry points
 * format their text through vformat_string and meet in message_box_text, which consults the
 * unattended flag, then the installed hook, then the default answer. The flag is atomic and the
 * hook sits behind a mutex, so both can be changed while another thread asks. boxed_user_messages
 * wraps the same path in callbacks.
 */
#include "resources/message_box.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "resources/formatted_string.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

std::mutex& hook_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const MessageBoxHook>& hook_slot() {
  static std::shared_ptr<const MessageBoxHook> slot;
  return slot;
}

std::atomic<bool>& unattended_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// A style outside the two-button sets falls to the default branch, where OK is the one answer
// accepted; message_box_default_answer treats it the same way.
bool answer_fits(int answer, MessageStyle style) {
  switch (message_buttons(style)) {
    case MessageStyle::ok_cancel: return answer == kIdOk || answer == kIdCancel;
    case MessageStyle::yes_no: return answer == kIdYes || answer == kIdNo;
    default: return answer == kIdOk;
  }
}


int vmessage_box(int string_id, std::string_view title, MessageStyle style, va_list args) {
  const std::string text = vformat_string(string_id, args);
  return message_box_text(text, title, style);
}

}  // namespace

void set_message_box_hook(MessageBoxHook hook) {
  auto next = hook ? std::make_shared<const MessageBoxHook>(std::move(hook)) : nullptr;
  std::lock_guard lock(hook_mutex());
  hook_slot() = std::move(next);
}

void set_message_box_unattended(bool unattended) { unattended_flag() = unattended; }
bool message_box_unattended() { return unattended_flag(); }

// For yes_no | default_second (0x104) the button set is 0x4 and `second` is true, so the result is
// kIdNo. When not unattended, default_second makes no difference.
int message_box_default_answer(MessageStyle style, bool unattended) {
  const bool second = has_style(style, MessageStyle::default_second);
  switch (message_buttons(style)) {
    case MessageStyle::ok_cancel:
      return unattended && !second ? kIdOk : kIdCancel;
    case MessageStyle::yes_no:
      return unattended && !second ? kIdYes : kIdNo;
    default:
      return kIdOk;
  }
}

int message_box_text(std::string_view text, std::string_view title, MessageStyle style) {
  if (message_box_unattended()) {
    // The views need not end in a NUL, so both are printed with an explicit length.
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
    return message_box_default_answer(style, true);
  }
  std::shared_ptr<const MessageBoxHook> hook;
  {
    // Only the pointer is copied under the lock. The hook then runs unlocked, so it may open
    // another box or replace the hook, and the copy keeps the running function alive.
    std::lock_guard lock(hook_mutex());
    hook = hook_slot();
  }
  if (hook) {
    const int answer = (*hook)(text, title, style);
    if (answer_fits(answer, style)) return answer;
  }
  return message_box_default_answer(style, false);
}

int message_box(int string_id, MessageStyle style, ...) {
  va_list args;
  va_start(args, style);
  const int answer = vmessage_box(string_id, kMessageTitle, style, args);
  va_end(args);
  return answer;
}

int message_box_titled(int string_id, std::string_view title, MessageStyle style, ...) {
  va_list args;
  va_start(args, style);
  const int answer = vmessage_box(string_id, title, style, args);
  va_end(args);
  return answer;
}

UserMessages boxed_user_messages() {
  UserMessages messages;
  messages.on_tell = [](const UserMessage& m) { message_box_text(m.text, m.title, m.style); };
  messages.on_ask = [](const UserMessage& m) { return message_box_text(m.text, m.title, m.style); };
  messages.on_unattended = [] { return message_box_unattended(); };
  return messages;
}

}  // namespace zenfir
