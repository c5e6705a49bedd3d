#pragma once

// JPEG and PNG pictures decoded by libavcodec. The size is capped before any pixel is
// decoded (the decoder refuses a picture of more pixels than the largest frame, so a
// small file announcing a huge picture costs nothing), and a picture the decoder reports
// as damaged is a failure, not a partly grey frame.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "input/av_frame_convert.h"

namespace zenfir {

enum class StillFormat { jpeg, png };

// The format by the file's first bytes; nullopt for anything else.
std::optional<StillFormat> still_format_of(std::span<const std::byte> head);

struct StillPicture {
  AvFramePtr frame;  // null on failure
  int width = 0;
  int height = 0;
  std::string error;  // why it failed
};

// Decodes the one picture of a file's bytes (anything after it is ignored).
StillPicture decode_still_image(std::span<const std::byte> bytes, int max_width, int max_height);

}  // namespace zenfir
