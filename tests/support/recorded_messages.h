#pragma once

// A reporter that keeps what an operation tells and asks instead of showing it, and
// answers the questions from a list.

#include <deque>
#include <vector>

#include "resources/user_messages.h"

namespace zenfir::test {

class RecordedMessages {
 public:
  // The reporter to hand to an operation; it refers to this recorder.
  UserMessages reporter() {
    UserMessages messages;
    messages.on_tell = [this](const UserMessage& message) { told.push_back(message); };
    messages.on_ask = [this](const UserMessage& message) {
      asked.push_back(message);
      if (answers.empty()) return kIdCancel;
      const int answer = answers.front();
      answers.pop_front();
      return answer;
    };
    messages.on_unattended = [this] { return unattended; };
    return messages;
  }

  std::vector<int> told_ids() const { return ids_of(told); }
  std::vector<int> asked_ids() const { return ids_of(asked); }

  std::vector<UserMessage> told;
  std::vector<UserMessage> asked;
  std::deque<int> answers;  // in order; empty: Cancel
  bool unattended = false;

 private:
  static std::vector<int> ids_of(const std::vector<UserMessage>& messages) {
    std::vector<int> ids;
    for (const UserMessage& message : messages) ids.push_back(message.string_id);
    return ids;
  }
};

}  // namespace zenfir::test
