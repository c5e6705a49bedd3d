/*
 * Lists plug-in and language files by folder and extension, opens plug-in libraries, and gets a
 * plug-in's information with or without a cache. Folder lists go into scan_plugin_files, whose
 * absolute paths can then be handed to the opening functions. Listing errors count as "nothing
 * there", so a scan goes on past a folder it cannot read. A PluginSet alone owns its libraries;
 * the plain pointers it hands out are good only until the library is unloaded.
 */
#include "core/plugin_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/path.h"

namespace zenfir {

namespace {

// The type test follows links, so a link to a file counts, while a folder named "x.zff" does not.
bool has_extension(const std::filesystem::directory_entry& entry, std::string_view extension) {
  std::error_code ec;
  if (!entry.is_regular_file(ec)) return false;
  return extension_equal(path_extension(entry.path().filename().string()), extension);
}

std::filesystem::path absolute_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute;
}

void sort_if(std::vector<std::filesystem::path>& paths, PluginFileOrder order) {
  if (order == PluginFileOrder::by_name) std::sort(paths.begin(), paths.end());
}

std::vector<std::filesystem::path> files_of(const std::filesystem::path& folder, std::string_view extension,
                                            PluginFileOrder order) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  // A folder that cannot be opened leaves the iterator at its end, and an error while stepping
  // stops the loop; files found until then are kept.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (has_extension(*it, extension)) files.push_back(it->path());
  sort_if(files, order);
  return files;
}

std::vector<std::filesystem::path> subfolders_of(const std::filesystem::path& folder, PluginFileOrder order) {
  std::vector<std::filesystem::path> folders;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps one entry of unreadable type from ending the whole listing,
    // since the loop tests ec.
    std::error_code type_ec;
    if (it->is_directory(type_ec) && is_plugin_folder_name(it->path().filename().string()))
      folders.push_back(it->path());
  }
  sort_if(folders, order);
  return folders;
}

}  // namespace

bool is_plugin_folder_name(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::vector<PluginFile> scan_plugin_files(const PluginScan& scan) {
  std::vector<PluginFile> out;
  auto take = [&](const std::filesystem::path& folder, const std::string& subfolder) {
    for (const auto& file : files_of(folder, scan.extension, scan.order))
      out.push_back(PluginFile{absolute_path(file), subfolder});
  };
  // With sub-folders "x" and "y" in "plugins", sorted by name, the result holds the files of x,
  // then of y, then those of plugins itself with an empty subfolder.
  for (const PluginSearchFolder& folder : scan.folders) {
    if (folder.with_subfolders)
      for (const auto& sub : subfolders_of(folder.path, scan.order)) take(sub, sub.filename().string());
    take(folder.path, "");
  }
  return out;
}

std::vector<PluginSearchFolder> plain_plugin_folders(std::span<const std::filesystem::path> folders) {
  std::vector<PluginSearchFolder> out;
  for (const auto& folder : folders) out.push_back(PluginSearchFolder{folder, false});
  return out;
}

std::vector<PluginSearchFolder> program_plugin_folders(const std::filesystem::path& program_folder,
                                                 std::span<const std::filesystem::path> extra) {
  const auto own = program_folder / std::string(kPluginsFolderName);
  std::vector<PluginSearchFolder> out{PluginSearchFolder{program_folder, false}, PluginSearchFolder{own, true}};
  for (const auto& folder : extra) {
    std::error_code same_ec;
    // Compares the folders on disk, so another spelling or a link to the same folder is caught
    // too. On an error, such as a missing folder, the extra folder stays in the list.
    if (std::filesystem::equivalent(folder, own, same_ec)) continue;
    out.push_back(PluginSearchFolder{folder, true});
  }
  return out;
}

std::vector<std::filesystem::path> scan_language_files(std::span<const std::filesystem::path> folders) {
  std::vector<std::filesystem::path> paths;
  for (PluginFile& file : scan_plugin_files({kLanguageFileExtension, plain_plugin_folders(folders)}))
    paths.push_back(std::move(file.path));
  return paths;
}

PluginLibrary open_plugin_library(const std::filesystem::path& path) {
  auto library = std::make_shared<Library>();
  if (!open_plugin(*library, path)) return nullptr;
  return library;
}

bool open_plugin(Library& library, const std::filesystem::path& path) { return library.open(absolute_path(path)); }

void* library_module_handle(const Library& library) {
  if (!library.is_open()) return nullptr;
  // RTLD_NOLOAD hands out the handle of the library already loaded; the extra reference it
  // takes is given back at once.
  void* handle = dlopen(library.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  // What is returned holds no reference of its own, so it can be used only while library stays
  // open.
  if (handle) dlclose(handle);
  return handle;
}

std::string plugin_guard_name(const Library& library) { return library.path().filename().string(); }

PluginSet& PluginSet::operator=(PluginSet&& other) noexcept {
  if (this != &other) {
    // Unloads the old libraries in their load order, which a plain vector move does not promise.
    // Without the self test above, this would drop the very libraries to be kept.
    clear();
    libraries_ = std::move(other.libraries_);
  }
  return *this;
}

Library* PluginSet::load(const std::filesystem::path& path) {
  const auto absolute = absolute_path(path);
  if (find(absolute)) return nullptr;
  auto library = std::make_unique<Library>();
  if (!library->open(absolute)) return nullptr;
  // Each library sits in its own allocation, so the pointer returned stays good while the vector
  // grows.
  return libraries_.emplace_back(std::move(library)).get();
}

Library* PluginSet::find(const std::filesystem::path& path) const {
  const std::string wanted = absolute_path(path).string();
  for (const auto& library : libraries_)
    if (path_equal(library->path().string(), wanted)) return library.get();
  return nullptr;
}

void PluginSet::unload(const Library* library) {
  std::erase_if(libraries_, [&](const std::unique_ptr<Library>& held) { return held.get() == library; });
}

void PluginSet::clear() {
  // vector::clear() promises no order of destruction, so the libraries are first let go one by one
  // from the front.
  for (auto& library : libraries_) library.reset();
  libraries_.clear();
}

std::optional<PluginInformation> plugin_information(const std::filesystem::path& path, PluginCache* cache,
                                                    const std::function<std::optional<PluginCacheEntry>()>& read) {
  if (cache)
    if (auto cached = cache->lookup(path)) return PluginInformation{std::move(*cached), true};
  auto answer = read();
  if (!answer) return std::nullopt;
  answer->file = path.string();
  // The result is not looked at: an entry that cannot be stored costs another read next time, not
  // the answer.
  if (cache) cache->store(path, *answer);
  return PluginInformation{std::move(*answer), false};
}

std::optional<PluginInformation> library_information(
    const std::filesystem::path& path, PluginCache* cache,
    const std::function<std::optional<PluginCacheEntry>(Library&)>& read) {
  return plugin_information(path, cache, [&]() -> std::optional<PluginCacheEntry> {
    // Unloaded when the lambda returns, so what read() gives back must own its text and hold no
    // pointer into the library.
    Library library;
    if (!open_plugin(library, path)) return std::nullopt;
    return read(library);
  });
}

}  // namespace zenfir
