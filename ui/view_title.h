#pragma once

// The main window's title for the current frame, from its pieces. No toolkit here; the
// filters' own changes are applied by the caller afterwards.

#include <cstdint>
#include <string>

namespace zenfir {

struct TitleFacts {
  std::string file_name;  // without folder
  int width = 0;
  int height = 0;
  int current_frame = 0;
  int frame_count = 0;
  int base = 1;  // "startframe"
  // "*" and "!" (only when their view flags are set).
  bool mark_source_keyframe = false;
  bool mark_recompress = false;
  // The time piece (view flag); rate 0 shows no time.
  bool show_time = false;
  uint32_t rate = 0;
  uint32_t scale = 0;
  // Deinterlace: the global method (0 none, 1 odd, 2 even, 3 doubled, 4 automatic 24 fps,
  // 5 automatic, above: a plug-in's) with its name, the frame's own mode 0..5.
  int method = 0;
  std::string method_name;
  int frame_mode = 0;
  bool analysis_done = false;  // automatic 24 fps: the field order of the frame is known
  int field_order = 0;
  // The profile of the frame.
  int profile_index = 0;
  std::string profile_name;
  // The compression code of the frame's source file and its index.
  int file_index = 0;
  uint32_t source_fourcc = 0;
  // [clip] [key] [mark] [del] [copy]
  bool pasted_image = false;
  uint8_t flags = 0;
};

// "Zenfir" when no edit is open.
std::string view_title(const TitleFacts& facts);
// The pieces on their own (tests): " [hh:mm:ss.cc]" or "" for a rate of 0.
std::string time_piece(int64_t frame, uint32_t rate, uint32_t scale);
std::string deinterlace_piece(const TitleFacts& facts);

}  // namespace zenfir
