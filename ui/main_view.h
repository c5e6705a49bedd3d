#pragma once

// The main window's view: the current frame at the chosen zoom, the frame slider with
// its four repeat buttons, the waveform strip, the indicators over the picture and the
// title; the view flags and their settings in section "window".

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/image.h"
#include "platform/gui/window.h"
#include "ui/main_view_image.h"
#include "ui/view_layout.h"
#include "ui/view_title.h"

namespace zenfir {

class EditSession;
class IniFile;

inline constexpr int kFrameSliderId = 9000;
inline constexpr uint32_t kViewBackground = 0x808080;

struct MainViewHooks {
  // The facts of the title that come from outside the edit (filters, settings).
  std::function<void(EditSession&, TitleFacts&)> title_facts;
  // The title after the filters' changes.
  std::function<std::string(EditSession&, std::string)> filter_title;
  // Whether output writes the frame (frame-rate reduction).
  std::function<bool(EditSession&, int frame)> frame_is_written;
  // The audio of the current frame as 16-bit samples; empty without audio.
  std::function<std::vector<int16_t>(EditSession&, int frame)> frame_audio;
  // The view flags changed (menus follow).
  std::function<void()> flags_changed;
};

class MainView {
 public:
  MainView(gui::Window& window, EditSession* edit, MainViewHooks hooks);
  MainView(const MainView&) = delete;
  MainView& operator=(const MainView&) = delete;

  // Section "window": flags, position, size and zoom; then the window takes them.
  void read_settings(const IniFile& settings);
  void write_settings(IniFile& settings) const;

  uint32_t flags() const { return flags_; }
  void set_flag(uint32_t flag, bool on);
  bool flag(uint32_t flag) const { return (flags_ & flag) != 0; }
  int zoom() const { return zoom_; }
  // 9200..9206, 9107, 9108; true when the zoom changed (an exact fit is requested).
  bool set_zoom(int zoom);
  bool handle_zoom_command(int command_id);
  // The view-flag menu commands; true when `command_id` is one.
  bool handle_flag_command(int command_id);
  // The menu command that toggles a view flag, 0 for none.
  static uint32_t flag_of_command(int command_id);

  // The current frame again: indicators, fit, display image, waveform, title, slider.
  void refresh();
  // Messages the view takes: size, paint. True when taken.
  bool handle_message(uint32_t msg, uintptr_t wparam, intptr_t lparam);

  // Slider and buttons.
  void set_slider_range(int first, int end);
  void set_slider_position(int frame);
  void set_slider_selection(int start, int end);
  void enable_controls(bool on);
  void layout();
  gui::Control* slider() const { return slider_; }

  // Client point to image point; false while the picture has no size.
  bool client_to_image(gui::Point client, gui::Point& image) const;
  const PicturePlacement& placement() const { return placement_; }
  const std::string& title() const { return title_; }
  // The display image (24-bit bottom-up RGB of the render result); empty view when none.
  gui::ImageView display_image() const;

 private:
  void paint();
  void paint_waveform(int top, int width);
  void paint_indicators();
  void update_title();
  void fit_window();
  void convert_display_image();
  void store_view_record();

  gui::Window& window_;
  EditSession* edit_;
  MainViewHooks hooks_;
  gui::Control* slider_ = nullptr;
  std::vector<gui::Control*> buttons_;
  uint32_t flags_ = VIEW_WAVEFORM;
  int zoom_ = kZoom100;
  int stored_x_ = 0, stored_y_ = 0, stored_w_ = 640, stored_h_ = 480;
  bool stored_maximized_ = false;
  PicturePlacement placement_;
  std::vector<std::byte> display_;
  int display_width_ = 0, display_height_ = 0;
  std::vector<int16_t> waveform_;
  std::string title_ = "Zenfir";
  bool slider_programmatic_ = false;
};

}  // namespace zenfir
