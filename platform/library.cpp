/*
 * Wraps dlopen(), dlsym() and dlclose() in an object that owns one handle. open() first closes
 * what was held, then keeps either a new handle or an error text. Addresses from symbol() must not
 * be used after close() or another open(). Moving hands the handle over, so it is closed once.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <utility>

namespace zenfir {

Library::Library(const std::filesystem::path& path) { open(path); }

Library::~Library() { close(); }

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      path_(std::move(other.path_)),
      error_(std::move(other.error_)) {}

Library& Library::operator=(Library&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
    error_ = std::move(other.error_);
  }
  return *this;
}

bool Library::open(const std::filesystem::path& path) {
  close();
  path_ = path;
  error_.clear();
  if (!path.is_absolute()) {
    error_ = "not an absolute path: " + path.string();
    return false;
  }
  // Clears an older loader error, so that the text read below belongs to this call.
  dlerror();
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* text = dlerror();
    error_ = text ? text : ("cannot load " + path.string());
    return false;
  }
  return true;
}

void Library::close() {
  if (handle_) {
    dlclose(handle_);
    handle_ = nullptr;
  }
}

void* Library::symbol(const char* name) {
  if (!handle_) {
    error_ = "no library loaded";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(handle_, name);
  // A symbol can exist with a null address; dlerror() then has no text.
  if (!address) {
    const char* text = dlerror();
    error_ = text ? text : (std::string("symbol is null: ") + name);
  }
  return address;
}

}  // namespace zenfir
