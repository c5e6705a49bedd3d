#pragma once

// "再生ウィンドウ": plays the edit (or its selection) in real time with its sound, the
// picture following the sound's clock; the "PLAY" menu bar, the "CONTEXT4" right-click
// menu, a seek bar, play, pause and stop buttons and a volume popup. The playback runs
// inside the command that starts it and dispatches the program's messages itself (see
// PlaybackController).
//
// Commands 100..119 are the window's; 900 registers a playback hook (lParam is the
// function) and 901 plays a span. 901's span travels as a copy in the message's payload
// (post_play_request); a sent 901 without one is read from lParam at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_out.h"
#include "platform/gui/window.h"
#include "ui/playback_controller.h"

namespace zenfir {

class EditSession;
class IniFile;

// The window's command ids.
inline constexpr int kPlayCmdPlay = 100;
inline constexpr int kPlayCmdStop = 101;
inline constexpr int kPlayCmdPause = 102;
inline constexpr int kPlayCmdRepeat = 103;
inline constexpr int kPlayCmdNoFilter = 104;
inline constexpr int kPlayCmdPlayPause = 105;
inline constexpr int kPlayCmdOverlay = 106;
inline constexpr int kPlayCmdSelection = 107;
inline constexpr int kPlayCmdGoToFrame = 108;
inline constexpr int kPlayCmdMaximize = 109;
inline constexpr int kPlayCmdSizeFirst = 110;  // + size mode, up to 117
inline constexpr int kPlayCmdVolume = 119;
inline constexpr int kPlaySeekBar = 120;  // the seek bar's control id
inline constexpr int kPlayVolumeSlider = 121;

// The settings section and the window's name.
inline constexpr const char* kPlaybackSection = "再生ウィンドウ";
inline constexpr int kPlaybackFrameWidth = 328;
inline constexpr int kPlaybackFrameHeight = 313;

struct PlaybackWindowHooks {
  // While an output runs nothing plays.
  std::function<bool()> output_running;
  // Command 108: the edit's current frame becomes this frame.
  std::function<void(int frame)> go_to_frame;
  // The sound device; default the system's default output. nullptr plays silently.
  std::function<std::unique_ptr<AudioOut>(const PcmFormat&)> open_audio;
  // A monotonic clock in ms and the wait between passes; defaults steady_clock and sleep.
  std::function<int64_t()> tick_ms;
  std::function<void(int64_t ms)> wait;
  // Dispatches waiting messages inside the playback loop; default the application's.
  std::function<void()> pump;
  // Shows or hides the window as the filter's settings-menu item does, so that the item's
  // check follows; default the window alone.
  std::function<void(bool on)> show_window;
};

// Posts 901 with a copy of the span, so the sender's variables may be gone by delivery.
bool post_play_request(gui::WindowHandle window, int from, int to);

class PlaybackWindow {
 public:
  // The window starts hidden. `edit` may be null (no edit yet).
  PlaybackWindow(gui::Window* owner, EditSession* edit, PlaybackWindowHooks hooks = {});
  ~PlaybackWindow();
  PlaybackWindow(const PlaybackWindow&) = delete;
  PlaybackWindow& operator=(const PlaybackWindow&) = delete;

  gui::Window& window() { return *window_; }
  PlaybackController& controller() { return controller_; }
  const PlaybackSettings& settings() const { return settings_; }
  int size_mode() const { return settings_.size_mode; }
  gui::Window* volume_popup() { return volume_.get(); }

  // Reads the options at start-up and writes them at the end.
  void read_settings(const IniFile& ini);
  void write_settings(IniFile& ini);

  // The program's notifications.
  void edit_opened();
  void edit_closed();
  void frame_shown();
  void save_started();
  void save_ending();
  // After the main window refreshed: opened, closed or another frame shown.
  void edit_refreshed();
  // Stops a running playback (closing the program).
  void stop();
  // Stops and removes the windows; before the owner goes, which would take them with it.
  void close_windows();

  // The picture rectangle drawn last, and the image size fetched last.
  gui::Rect picture_rect() const { return picture_rect_; }
  int image_width() const { return image_width_; }
  int image_height() const { return image_height_; }

 private:
  intptr_t procedure(gui::Window& w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  intptr_t volume_procedure(gui::Window& w, uint32_t msg, uintptr_t wparam, intptr_t lparam);
  bool command(int id, intptr_t lparam);
  void create_controls();
  void layout();
  void set_menu_marks();
  void enable_controls(bool on);
  bool edit_open() const;
  bool recompute_range();
  void reset_to_range_start();
  void play(int from, int to);
  void draw(int frame, bool from_loop);
  void paint_picture();
  void clear_picture();
  void apply_sizing();
  void set_title();
  void toggle_volume_popup();
  std::unique_ptr<PlaybackAudio> start_audio(int from, int to);

  void show_window();
  void place_first_time();
  void restore();

  gui::Window* owner_;
  EditSession* edit_;
  PlaybackWindowHooks hooks_;
  PlaybackSettings settings_;
  PlaybackController controller_;
  std::unique_ptr<gui::Window> window_;
  std::unique_ptr<gui::Window> volume_;
  gui::Control* seek_ = nullptr;
  int last_size_mode_ = -1;
  bool was_open_ = false;
  bool placed_ = false;
  bool escape_ = false;
  std::vector<std::byte> picture_;  // the image fetched last, 24-bit bottom-up
  gui::OwnedImage shrunk_;  // the picture at its rectangle's size when that is smaller
  int image_width_ = 0;
  int image_height_ = 0;
  gui::Rect picture_rect_;
};

}  // namespace zenfir
