#pragma once

// .zfi input plug-ins: loading the library, copying its table and its strings.
//
// A plug-in's strings are read with bounds and copied with forced terminators: a name or
// information text that is longer (or not terminated) is cut at its limit on a UTF-8
// character boundary; a file-dialog list that does not end within its limit loses the
// string that runs past it, so that no cut pattern ever matches the wrong files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/library.h"
#include "sdk/zenfir_input.h"

namespace zenfir {

// Up to max_bytes of a NUL-terminated text; nullptr gives "".
std::string copy_plugin_text(const char* text, std::size_t max_bytes);
// The strings of a double-NUL-ended list that occupies at most max_bytes (final NUL
// included); nullptr gives none.
std::vector<std::string> copy_plugin_filter(const char* list, std::size_t max_bytes);
// The list as a "description\0patterns\0...\0" block (each string followed by its NUL, the
// final empty string left out) and back; the form the information cache encodes.
std::string join_filter(const std::vector<std::string>& strings);
std::vector<std::string> split_filter(std::string_view joined);

struct InputPluginTableCopy {
  INPUT_PLUGIN_TABLE table{};  // flag without host bits, INPUT_FLAG_HAS_CONFIG set from func_config
  std::string name;
  std::vector<std::string> filter;
  std::string information;
};

// Calls GetInputPluginTable of a loaded library under the guard and copies the table and
// its strings. nullopt when the export is missing, returns null or faults.
std::optional<InputPluginTableCopy> read_input_plugin_table(Library& library);

}  // namespace zenfir
