#pragma once

// Connects the window-snapping geometry to the user interface's move and size
// notifications. Active only while "windowsnap" is on.

#include <optional>
#include <vector>

#include "core/window_snap.h"
#include "platform/gui/window.h"

namespace zenfir {

class WindowSnapBinding {
 public:
  // `main` is the main window (may be null before it exists).
  explicit WindowSnapBinding(gui::Window* main = nullptr) : main_(main) {}
  void set_main_window(gui::Window* main) { main_ = main; }

  // Installs the move/size hooks of the user interface.
  void install();

  void begin(gui::Window& window, bool sizing);
  std::optional<gui::Rect> moved(gui::Window& window, const gui::Rect& frame, bool sizing);
  void end(gui::Window& window);

 private:
  gui::Window* main_;
  gui::Window* moving_ = nullptr;
  std::vector<gui::WindowHandle> windows_;
  std::optional<WindowSnapSession> session_;
};

}  // namespace zenfir
