#include "edit/limits.h"

#include <algorithm>
#include <cstdio>

#include "resources/message_box.h"
#include "resources/resource_ids.h"

namespace zenfir {

std::optional<LimitMessage> source_size_problem(int width, int height, const SessionGeometry& geometry) {
  if (width > geometry.max_width || height > geometry.max_height)
    return LimitMessage{kStrImageTooLarge, geometry.max_width, geometry.max_height};
  if (width < kMinImageSide || height < kMinImageSide)
    return LimitMessage{kStrImageTooSmall, kMinImageSide, kMinImageSide};
  return std::nullopt;
}

void show_limit_message(const LimitMessage& message) {
  message_box(message.string_id, MessageStyle::ok | MessageStyle::icon_warning, message.first,
              message.second);
  if (message.string_id == kStrImageTooLarge) {
    std::fprintf(stderr,
                 "zenfir: the largest picture is %dx%d; raise it for one run with --max-size WxH, or for good in "
                 "the system settings (width and height of section [system] in zenfir.ini)\n",
                 message.first, message.second);
  }
}

bool check_source_limits(int width, int height, const SessionGeometry& geometry) {
  const auto problem = source_size_problem(width, height, geometry);
  if (problem) show_limit_message(*problem);
  return !problem;
}

std::optional<int> check_file_limit(const EditSession& edit) {
  const auto index = edit.first_free_source_index();
  if (!index) show_limit_message({kStrTooManyFiles, kMaxSourceFiles, 0});
  return index;
}

int check_frame_limit(const EditSession& edit, int first, int count) {
  if (count <= 0) return 0;
  const int room = edit.max_frames() - std::clamp(first, 0, edit.max_frames());
  if (count <= room) return count;
  show_limit_message({kStrTooManyFrames, edit.max_frames(), 0});
  return room;
}

}  // namespace zenfir
