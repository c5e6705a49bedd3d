#pragma once

// The program's main window: a top-level Window with the menu bar from a menu resource
// and a client area that shows pictures.  It registers itself as the window message
// boxes and dialogs are centred on.

#include <QPointer>
#include <QProgressBar>

#include <memory>
#include <string_view>

#include "platform/gui/menu.h"
#include "platform/gui/window.h"

namespace zenfir {
struct MenuResource;
}

namespace zenfir::gui {

class MainWindow {
 public:
  // `menu` may be null for a window without a menu bar.
  static std::unique_ptr<MainWindow> create(const WindowOptions& options, const MenuResource* menu,
                                            WindowProcedure procedure);
  ~MainWindow();

  Window& window() { return *window_; }
  const Window& window() const { return *window_; }
  Menu* menu() { return window_->menu_bar(); }

  // Fills the client area with the background colour, then draws the image stretched
  // into `dest` (client coordinates) and shows the result.  A convenience over the
  // window's surface for code that repaints the whole picture at once.
  void show_picture(const ImageView& image, const Rect& dest, bool smooth, uint32_t background_rgb);
  void clear_picture(uint32_t background_rgb);

  // A progress bar along the bottom of the client area while a long job runs: shown
  // with (done, total), hidden with total <= 0.
  void show_progress(int done, int total);
  bool progress_visible() const;

 private:
  MainWindow() = default;
  std::unique_ptr<Window> window_;
  QPointer<QProgressBar> progress_;  // belongs to the client widget
};

// The window message boxes and dialogs are centred over; nullptr without one.
Window* main_window();
void set_main_window(Window* window);

// Position for a box of `size` centred over `over` (or the screen when null), pushed back
// so that it does not leave the screen at the top or left.
Point centred_position(const Window* over, int width, int height);

}  // namespace zenfir::gui
