/*
 * Checks picture size, number of files and number of frames against what the edit can hold, and
 * words the refusals. A check either hands back a LimitMessage or passes it through
 * limit_user_message to the caller's messages, so callers can choose when the user is told.
 */
#include "edit/limits.h"

#include <algorithm>
#include <string>

#include "resources/resource_ids.h"

namespace zenfir {

std::optional<LimitMessage> source_size_problem(int width, int height, const SessionGeometry& geometry) {
  // Sides equal to a limit pass. Too large is tested first, so a picture both too wide and too low
  // gets that message.
  if (width > geometry.max_width || height > geometry.max_height)
    return LimitMessage{kStrImageTooLarge, geometry.max_width, geometry.max_height};
  if (width < kMinImageSide || height < kMinImageSide)
    return LimitMessage{kStrImageTooSmall, kMinImageSide, kMinImageSide};
  return std::nullopt;
}

UserMessage limit_user_message(const LimitMessage& message) {
  UserMessage told = user_message(message.string_id, MessageStyle::ok | MessageStyle::icon_warning, message.first,
                                  message.second);
  // The refusal's own text, then the two ways to raise the limit.
  if (message.string_id == kStrImageTooLarge)
    told.text += "\n\nThe largest picture is " + std::to_string(message.first) + "x" + std::to_string(message.second) +
                 ": raise it for one run with --max-size WxH, or for good in the system settings (width and "
                 "height of section [system] in zenfir.ini).";
  return told;
}

bool check_source_limits(int width, int height, const SessionGeometry& geometry, const UserMessages& messages) {
  const auto problem = source_size_problem(width, height, geometry);
  if (problem) messages.tell(limit_user_message(*problem));
  return !problem;
}

std::optional<int> check_file_limit(const EditSession& edit, std::optional<LimitMessage>& refusal) {
  const auto index = edit.first_free_source_index();
  // On success the refusal is left as it was, so the overload below starts from an empty one.
  if (!index) refusal = LimitMessage{kStrTooManyFiles, kMaxSourceFiles, 0};
  return index;
}

std::optional<int> check_file_limit(const EditSession& edit, const UserMessages& messages) {
  std::optional<LimitMessage> refusal;
  const auto index = check_file_limit(edit, refusal);
  if (refusal) messages.tell(limit_user_message(*refusal));
  return index;
}

int check_frame_limit(const EditSession& edit, int first, int count, const UserMessages& messages) {
  if (count <= 0) return 0;
  // With a maximum of 1000, first 990 and count 20, the room is 10: the user is told and 10 comes
  // back. A first beyond the maximum leaves no room.
  const int room = edit.max_frames() - std::clamp(first, 0, edit.max_frames());
  if (count <= room) return count;
  messages.tell(limit_user_message({kStrTooManyFrames, edit.max_frames(), 0}));
  return room;
}

}  // namespace zenfir
