#pragma once

// The plug-in information cache: what a plug-in library reported about itself,
// kept in the settings file so that it need not be loaded at every start. One
// section per plug-in, named after its file name; an entry counts only while
// the file keeps its path, last-write time and size.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zenfir {

class IniFile;

struct PluginCacheEntry {
  std::string file;  // full path of the plug-in
  int flag = 0;
  std::string name;
  // Pairs of NUL-terminated strings ("AVI file (*.avi)\0*.avi\0..."), as the tables give them.
  std::string filefilter;
  std::string information;

  bool operator==(const PluginCacheEntry&) const = default;
};

// "YYYY/MM/DD hh:mm:ss size" of the file now (UTC); empty when it does not exist.
std::string plugin_check_text(const std::filesystem::path& path);

// The filter list as stored: every NUL written as "\" (and back).
std::string encode_filefilter(std::string_view filter);
std::string decode_filefilter(std::string_view stored);

class PluginCache {
 public:
  explicit PluginCache(IniFile& ini) : ini_(ini) {}

  // The entry of the plug-in at `path`, when its section names that path and
  // its check equals the file's present time and size.
  std::optional<PluginCacheEntry> lookup(const std::filesystem::path& path) const;

  // Rewrites the plug-in's section from `entry` (its `file` is replaced by
  // `path`). A value the settings file cannot hold leaves no entry at all: false.
  bool store(const std::filesystem::path& path, const PluginCacheEntry& entry);

  // The section name of a plug-in: its file name.
  static std::string section_of(const std::filesystem::path& path);

 private:
  IniFile& ini_;
};

}  // namespace zenfir
