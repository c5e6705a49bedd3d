/*
 * Serves dialog templates and menus by name, from a replaceable overlay first and from the
 * built-in bundle when the overlay is absent or returns null. The bundle is parsed once, on first
 * need, and stays until the process ends. Each overlay sits in its own mutex-guarded slot, so
 * setting one does not touch the other.
 */
#include "resources/program_resources.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "resources/resource_parser.h"

namespace zenfir {

// Defined in the source that the build generates from the .zrc files.
std::string_view embedded_resource_text();

namespace {

template <typename Overlay>
struct OverlaySlot {
  std::mutex mutex;
  std::shared_ptr<const Overlay> overlay;

  void set(Overlay next) {
    // An empty function becomes a null pointer, so lookups go straight to the built-in bundle.
    auto shared = next ? std::make_shared<const Overlay>(std::move(next)) : nullptr;
    std::lock_guard lock(mutex);
    overlay = std::move(shared);
  }
  // Hands out a share in the overlay, so a lookup can call it without holding the lock and it
  // outlives a set() made in the meantime.
  std::shared_ptr<const Overlay> get() {
    std::lock_guard lock(mutex);
    return overlay;
  }
};

OverlaySlot<DialogOverlay>& dialog_overlay() {
  static OverlaySlot<DialogOverlay> slot;
  return slot;
}

OverlaySlot<MenuOverlay>& menu_overlay() {
  static OverlaySlot<MenuOverlay> slot;
  return slot;
}

ResourceBundle parse_built_in() {
  std::string error;
  std::optional<ResourceBundle> bundle = parse_resources(embedded_resource_text(), &error);
  if (!bundle) {
    // The build checks this text, so only a broken build gets here.
    std::fprintf(stderr, "zenfir: built-in resources are damaged: %s\n", error.c_str());
    std::abort();
  }
  return std::move(*bundle);
}

}  // namespace

std::string_view program_resource_text() { return embedded_resource_text(); }

const ResourceBundle& program_resources() {
  // A local static is initialised once, even when several threads arrive here together.
  static const ResourceBundle bundle = parse_built_in();
  return bundle;
}

void set_dialog_overlay(DialogOverlay overlay) { dialog_overlay().set(std::move(overlay)); }
void set_menu_overlay(MenuOverlay overlay) { menu_overlay().set(std::move(overlay)); }

const DialogTemplate* dialog_template(std::string_view name) {
  if (const auto overlay = dialog_overlay().get()) {
    if (const DialogTemplate* found = (*overlay)(name)) return found;
  }
  return program_resources().find_dialog(name);
}

const MenuResource* menu_resource(std::string_view name) {
  if (const auto overlay = menu_overlay().get()) {
    if (const MenuResource* found = (*overlay)(name)) return found;
  }
  return program_resources().find_menu(name);
}

}  // namespace zenfir
