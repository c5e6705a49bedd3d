// Feeds arbitrary bytes to the project reader as a whole file, then walks the filter
// blocks after it; the run-length decoder gets the same bytes on its own. A damaged
// project must be refused without a crash, an overlong allocation or a read past the end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "edit/project_reader.h"
#include "edit/run_length.h"
#include "resources/resource_ids.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zenfir;
  const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);

  SessionGeometry geometry;
  geometry.max_width = 640;
  geometry.max_height = 480;
  geometry.max_frames = 1024;
  MemorySource source(bytes);
  ProjectProblem problem;
  if (const auto parsed = parse_project(source, geometry, problem)) {
    if (parsed->frame_count < 0 || parsed->frame_count > geometry.max_frames) std::abort();
    if (parsed->video_ref.size() != static_cast<std::size_t>(parsed->frame_count)) std::abort();
    int blocks = 0;
    while (const auto block = read_filter_block(source)) {
      if (block->data.size() > kMaxFilterDataSize) std::abort();
      ++blocks;
    }
    (void)blocks;
  } else if (problem.message != kStrNotSupported && problem.message != kStrImageTooLarge) {
    std::abort();
  }

  std::vector<std::byte> out(size > 0 ? data[0] * 97u : 0u);
  const auto used = run_length_decode(bytes.subspan(size > 0 ? 1 : 0), out);
  if (used && *used > size) std::abort();
  return 0;
}
