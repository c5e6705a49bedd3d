#pragma once

// The user interface's application object: creates the toolkit, picks the display,
// installs the message-box and dialog hooks of the resource layer, and runs the message
// loop.  Exactly one may exist at a time.

#include <memory>
#include <string>

namespace zenfir::gui {

class GuiApplication {
 public:
  // Without DISPLAY and WAYLAND_DISPLAY (and no QT_QPA_PLATFORM chosen by the user) the
  // toolkit runs on its "offscreen" platform and the application counts as unattended:
  // nobody can answer a box, so boxes are answered with their default button.
  // `argc` must outlive the application (the toolkit keeps a reference to it).
  GuiApplication(int& argc, char** argv);
  ~GuiApplication();
  GuiApplication(const GuiApplication&) = delete;
  GuiApplication& operator=(const GuiApplication&) = delete;

  static GuiApplication* instance();

  // No display: boxes take their default answer instead of waiting.
  bool unattended() const { return unattended_; }

  // The font controls and dialogs use: a Japanese-capable face when installed.
  std::string ui_font_family() const;
  // Replaces it (a language resource may name a face); pixel_size <= 0 keeps the size.
  void set_ui_font(const std::string& family, int pixel_size);

  // Message loop until quit(); returns quit's code.
  int run();
  // Ends run() once control returns to the loop (like posting a quit message).
  static void quit(int exit_code = 0);
  // Delivers what is pending, for long jobs on the main thread that keep the window alive.
  static void process_pending_events();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool unattended_ = false;
};

// The decision made at construction, exposed for tests: true when the environment
// names no display and no platform, in which case "offscreen" is selected.
bool needs_offscreen_platform();

}  // namespace zenfir::gui
