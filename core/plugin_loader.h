#pragma once

// Finding plug-in files, loading their libraries and calling their exports under the
// exception guard; shared by every kind of plug-in (.zff, .zfc, .zfi, .vfp, .zfo) and, for
// finding files and keeping their information, by language files (.zfl), which are never
// loaded as code.
//
// The kinds differ in where they look and in what order, and those differences are part of
// what users see (menu positions and item numbers follow the order), so they are options
// here rather than one rule for all.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_cache.h"
#include "platform/guard.h"
#include "platform/library.h"

namespace zenfir {

inline constexpr std::string_view kFilterPluginExtension = ".zff";
inline constexpr std::string_view kColorPluginExtension = ".zfc";
inline constexpr std::string_view kInputPluginExtension = ".zfi";
inline constexpr std::string_view kVfapiPluginExtension = ".vfp";
inline constexpr std::string_view kOutputPluginExtension = ".zfo";
inline constexpr std::string_view kLanguageFileExtension = ".zfl";

// The program folder's folder of plug-ins.
inline constexpr std::string_view kPluginsFolderName = "plugins";

// --- where plug-ins are looked for ---

struct PluginSearchFolder {
  std::filesystem::path path;
  // Whether each sub-folder (one level deep, see is_plugin_folder_name) is looked in too,
  // every one before the folder's own files.
  bool with_subfolders = false;
};

enum class PluginFileOrder {
  listing,  // as the file system lists them
  by_name,  // sorted, so that positions do not depend on the file system
};

struct PluginScan {
  std::string_view extension;          // compared without regard to case
  std::vector<PluginSearchFolder> folders;   // looked in in this order
  PluginFileOrder order = PluginFileOrder::by_name;
};

struct PluginFile {
  std::filesystem::path path;  // absolute
  std::string subfolder;       // the sub-folder it was found in; empty when none

  bool operator==(const PluginFile&) const = default;
};

// Every regular file with the scan's extension, folder by folder. Folders that are missing
// or cannot be listed give nothing.
std::vector<PluginFile> scan_plugin_files(const PluginScan& scan);

// The folders given (plugin_folders(), say), each without its sub-folders.
std::vector<PluginSearchFolder> plain_plugin_folders(std::span<const std::filesystem::path> folders);

// The program folder (its own files only), its "plugins" folder with its sub-folders, then
// each of `extra` with its sub-folders; an extra folder that is the program's "plugins"
// folder is left out.
std::vector<PluginSearchFolder> program_plugin_folders(const std::filesystem::path& program_folder,
                                                 std::span<const std::filesystem::path> extra = {});

// Whether a name found in a folder listing may be used as a plug-in sub-folder: not empty,
// not starting with "." (hidden, ".", ".."), no path separator.
bool is_plugin_folder_name(std::string_view name);

// Language files: their paths in search order (the folders given, each by name). Only
// names are read; a language file is never opened as a library.
std::vector<std::filesystem::path> scan_language_files(std::span<const std::filesystem::path> folders);

// --- loading and calling ---

// A library shared by the entries made from it; the last one to let go unloads it.
using PluginLibrary = std::shared_ptr<Library>;

// Loads the library at path (made absolute); null when it does not load.
PluginLibrary open_plugin_library(const std::filesystem::path& path);
// The same into a library of the caller's (one loaded on demand); false when it does not load.
bool open_plugin(Library& library, const std::filesystem::path& path);

// The native module handle of a loaded library, as plug-ins are given it (func_config's
// module), or nullptr.
void* library_module_handle(const Library& library);

// The name a library's calls are guarded with when the plug-in has told none yet: its file name.
std::string plugin_guard_name(const Library& library);

enum class ExportCall {
  done,       // the export ran to its end
  missing,    // the library has no such export
  abandoned,  // it faulted or threw and the call was given up
};

// Looks up `export_name` as a function of type Fn and runs body(fn) under the guard labelled
// `label`, named `guard_name` (without one, the file name). Whatever body reads from plug-in
// memory should be copied inside it, where a bad pointer is still the plug-in's fault.
template <class Fn, class Body>
ExportCall call_plugin_export(Library& library, const char* export_name, std::string_view label, Body&& body,
                              std::optional<std::string_view> guard_name = std::nullopt) {
  Fn* fn = library.function<Fn>(export_name);
  if (!fn) return ExportCall::missing;
  const std::string name = guard_name ? std::string(*guard_name) : plugin_guard_name(library);
  return guarded_call(label, name, [&] { body(fn); }) ? ExportCall::done : ExportCall::abandoned;
}

// Libraries loaded for use and kept until the set ends, which unloads them in the order
// they were loaded. Each path is loaded once.
class PluginSet {
 public:
  PluginSet() = default;
  ~PluginSet() { clear(); }
  PluginSet(PluginSet&&) noexcept = default;
  PluginSet& operator=(PluginSet&& other) noexcept;
  PluginSet(const PluginSet&) = delete;
  PluginSet& operator=(const PluginSet&) = delete;

  // Loads the library at path (made absolute) into the set; null when it does not load or
  // the set holds it already.
  Library* load(const std::filesystem::path& path);
  // The library of that path when the set holds it.
  Library* find(const std::filesystem::path& path) const;
  // Unloads one library now (one that gave nothing usable).
  void unload(const Library* library);
  // Unloads every library, first loaded first.
  void clear();

  std::size_t size() const { return libraries_.size(); }
  bool empty() const { return libraries_.empty(); }

 private:
  std::vector<std::unique_ptr<Library>> libraries_;
};

// --- the plug-in information cache ---

struct PluginInformation {
  PluginCacheEntry entry;
  bool from_cache = false;  // true: nothing of the plug-in was read now
};

// What a plug-in says about itself: from the cache when it holds a valid entry for path,
// else from read(), whose answer is then stored. No cache: always read, nothing stored.
// Nothing when read() has no answer.
std::optional<PluginInformation> plugin_information(const std::filesystem::path& path, PluginCache* cache,
                                                    const std::function<std::optional<PluginCacheEntry>()>& read);

// As plugin_information, read() getting the plug-in's library, which is loaded only for
// it (and only when the cache has no answer) and unloaded again. Nothing as well when the
// library does not load.
std::optional<PluginInformation> library_information(
    const std::filesystem::path& path, PluginCache* cache,
    const std::function<std::optional<PluginCacheEntry>(Library&)>& read);

}  // namespace zenfir
