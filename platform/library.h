#pragma once

// A loaded shared library (plug-in). Opened with RTLD_NOW | RTLD_LOCAL so that missing
// symbols are found at load time and plug-ins cannot see each other's symbols.

#include <filesystem>
#include <string>

namespace zenfir {

class Library {
 public:
  Library() = default;
  // Opens the library; check is_open() / error().
  explicit Library(const std::filesystem::path& path);
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Only absolute paths are loaded: a relative one would be searched for by the loader in
  // places the user did not choose. Closes a library held before.
  bool open(const std::filesystem::path& path);
  void close();

  bool is_open() const { return handle_ != nullptr; }
  explicit operator bool() const { return is_open(); }
  const std::filesystem::path& path() const { return path_; }
  // Why the last open() or symbol() failed.
  const std::string& error() const { return error_; }

  // The address of an exported symbol; nullptr (and error()) when it is missing.
  void* symbol(const char* name);
  // The symbol as a function pointer type, e.g. function<GetTableFunc>("GetFilterTable").
  template <class Fn>
  Fn* function(const char* name) {
    return reinterpret_cast<Fn*>(symbol(name));
  }

 private:
  void* handle_ = nullptr;
  std::filesystem::path path_;
  std::string error_;
};

}  // namespace zenfir
