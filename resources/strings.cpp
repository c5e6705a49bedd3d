/*
 * Asks the installed overlay for a text, then falls back to the program's table. The mutex covers
 * only copying or replacing the shared pointer; the overlay itself runs outside the lock, so
 * several threads may call it at once.
 */
#include "resources/strings.h"

#include <memory>
#include <mutex>

#include "resources/program_resources.h"

namespace zenfir {
namespace {

std::mutex& overlay_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Shared so that a reader keeps the overlay alive while a new one is being installed.
std::shared_ptr<const StringOverlay>& overlay_slot() {
  static std::shared_ptr<const StringOverlay> slot;
  return slot;
}

std::shared_ptr<const StringOverlay> current_overlay() {
  std::lock_guard lock(overlay_mutex());
  return overlay_slot();
}

}  // namespace

void set_string_overlay(StringOverlay overlay) {
  // An empty function becomes a null pointer, which string_text skips; calling an empty
  // std::function would throw.
  auto next = overlay ? std::make_shared<const StringOverlay>(std::move(overlay)) : nullptr;
  std::lock_guard lock(overlay_mutex());
  overlay_slot() = std::move(next);
}

std::string program_string_text(int id) {
  const std::string* text = program_resources().find_string(id);
  return text ? *text : std::string();
}

std::string string_text(int id) {
  if (const auto overlay = current_overlay()) {
    // Only nullopt falls through to the program's table; an empty string from the overlay counts
    // as a translation.
    if (std::optional<std::string> text = (*overlay)(id)) return std::move(*text);
  }
  return program_string_text(id);
}

}  // namespace zenfir
