#pragma once

// The limits an edit is held to, and the messages told when a file would break one.

#include <optional>

#include "edit/edit_session.h"
#include "resources/user_messages.h"

namespace zenfir {

inline constexpr int kMinImageSide = 32;

// A message by string number with its arguments.
struct LimitMessage {
  int string_id = 0;
  int first = 0;
  int second = 0;
  bool operator==(const LimitMessage&) const = default;
};

// The message for a video of this size, or nullopt when it can be edited.
std::optional<LimitMessage> source_size_problem(int width, int height, const SessionGeometry& geometry);

// The message as an exclamation box says it.
UserMessage limit_user_message(const LimitMessage& message);

// True when a video of this size can be edited; otherwise tells 1006 or 1007.
bool check_source_limits(int width, int height, const SessionGeometry& geometry, const UserMessages& messages);

// The first free file index; with all 64 in use, nullopt (and 1005 in `refusal`).
std::optional<int> check_file_limit(const EditSession& edit, std::optional<LimitMessage>& refusal);
// The same, telling 1005.
std::optional<int> check_file_limit(const EditSession& edit, const UserMessages& messages);

// How many of `count` frames written from position `first` fit below the maximum
// frame count; tells 1008 when some do not.
int check_frame_limit(const EditSession& edit, int first, int count, const UserMessages& messages);

}  // namespace zenfir
