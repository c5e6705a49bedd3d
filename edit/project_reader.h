#pragma once

// Reading a project file into a scratch copy, checking every field on the way. Nothing
// here touches the open edit: the caller takes the parsed project in only when it is
// complete and sound.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "edit/byte_source.h"
#include "edit/project_file.h"
#include "edit/shared_buffers.h"
#include "resources/resource_ids.h"

namespace zenfir {

// Why a project was refused: the message to show (1003 or 1006 with the maximum size)
// and a plain description for logs and tests.
struct ProjectProblem {
  int message = kStrNotSupported;
  int first = 0;
  int second = 0;
  std::string detail;
};

struct ParsedProject {
  struct Profile {
    int index = 0;
    std::vector<std::byte> config;  // empty: the saver could not read the profile
  };
  struct Image {
    int slot = 0;
    std::vector<std::byte> bytes;
  };

  std::unique_ptr<EditSessionImage> record;
  int32_t frame_count = 0;
  std::vector<uint32_t> video_ref, audio_ref, analysis_a, analysis_b;
  std::vector<uint8_t> deinterlace, cycle_index, flags, profile_index, compression_index, image_slot;
  std::vector<Profile> profiles;
  std::vector<Image> images;
};

// Rows up to and including the repeated header. nullopt with the problem filled in for
// a foreign, damaged or truncated file, or one the geometry cannot hold.
std::optional<ParsedProject> parse_project(ByteSource& source, const SessionGeometry& geometry,
                                           ProjectProblem& problem);

// The next filter block after the repeated header; nullopt at the end of the list: the
// end of the file, bytes that are not a block, or a damaged block.
std::optional<ProjectFilterBlock> read_filter_block(ByteSource& source);

// The checks of a stored record alone (used on the parsed record; exposed for tests).
bool check_project_record(const EditSessionImage& record, const SessionGeometry& geometry,
                          ProjectProblem& problem);

}  // namespace zenfir
