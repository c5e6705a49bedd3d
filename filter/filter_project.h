#pragma once

// The filters' blocks of a project file: each filter with func_project_save stores one block
// ("FilterProject 0.1", its name, its data); loading hands every block back to the first filter
// of that name.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "filter/filter_table.h"

namespace zenfir {

class EditSession;

inline constexpr char kFilterProjectTag[] = "FilterProject 0.1";  // stored with its NUL: 18 bytes
inline constexpr std::size_t kFilterProjectTagBytes = sizeof(kFilterProjectTag);
inline constexpr std::size_t kMaxBlockNameBytes = 256;
inline constexpr std::size_t kMinProjectBuffer = 1 << 20;

// The blocks of every filter that supplies one, back to back.
std::vector<std::byte> save_filter_project_blocks(EditSession* edit, FilterTable& table = filter_table());

struct ProjectBlocksResult {
  bool ok = true;          // false: a damaged block; `error` says why and nothing after it was read
  std::size_t consumed = 0;  // bytes of complete blocks read
  int delivered = 0;       // blocks handed to a filter
  std::string error;
};

// Reads blocks while the next 18 bytes are the tag. Every size is checked against the bytes
// that remain before anything is allocated.
ProjectBlocksResult load_filter_project_blocks(std::span<const std::byte> bytes, EditSession* edit,
                                               FilterTable& table = filter_table());

}  // namespace zenfir
