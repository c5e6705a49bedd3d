#pragma once

// The host's record of one registered input reader. The table of readers owns these;
// the rest of the program only reads them (names for menus and lists, flags, priority).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "input/builtin_reader.h"
#include "platform/library.h"
#include "sdk/zenfir_input.h"
#include "sdk/zenfir_vfapi.h"

namespace zenfir {

// Longest texts kept from a reader's table, terminating NUL not counted, and the most
// bytes of its file-dialog list, its final empty string included.
inline constexpr std::size_t kReaderNameMax = 255;
inline constexpr std::size_t kReaderInformationMax = 255;
inline constexpr std::size_t kReaderFilterMax = 256;

enum class ReaderKind { builtin, plugin, vfapi };

struct InputReaderEntry {
  ReaderKind kind = ReaderKind::builtin;
  // The reader's table as copied. Its string pointers are never used (the copies below
  // are); its entry points are valid only while the library is loaded. `flag` carries the
  // host bits INPUT_FLAG_HAS_CONFIG, INPUT_FLAG_BUILTIN and INPUT_FLAG_VFAPI.
  INPUT_PLUGIN_TABLE table{};
  std::filesystem::path path;  // the plug-in file; empty for a built-in reader
  std::string name;
  // The strings of the file-dialog list in order: description, patterns, description, ...
  std::vector<std::string> filter;
  std::string information;

  const BuiltinReader* builtin = nullptr;  // for a built-in reader
  Library library;                         // loaded while open_count > 0 (or for config)
  VF_PluginFunc vfapi{};                   // for a VFAPI reader, while loaded
  int open_count = 0;
  // Search rank: 0 first; only 0..31 are ever searched.
  int priority = 0;

  bool by_name_only() const { return (table.flag & INPUT_FLAG_BY_NAME_ONLY) != 0; }
  bool has_config() const { return (table.flag & INPUT_FLAG_HAS_CONFIG) != 0; }
  bool is_builtin() const { return kind == ReaderKind::builtin; }
  bool loaded() const { return kind == ReaderKind::builtin || library.is_open(); }
  // The pattern lists of the file-dialog list (its second string of every pair).
  std::vector<std::string_view> pattern_lists() const;
  // Whether one of the reader's patterns accepts the file's name.
  bool accepts_name(std::string_view path) const;
};

}  // namespace zenfir
