#pragma once

// The filter layer hands its project blocks over back to back with the data as the
// filter gave it; the project file stores the same blocks with the data run-length
// encoded. These convert between that hand-over form and single blocks.

#include <cstddef>
#include <span>
#include <vector>

#include "edit/project_file.h"

namespace zenfir {

// Splits the hand-over form; stops at the first block that is not well formed.
std::vector<ProjectFilterBlock> split_filter_blocks(std::span<const std::byte> plain);

// One block in the hand-over form.
std::vector<std::byte> join_filter_block(const ProjectFilterBlock& block);

}  // namespace zenfir
