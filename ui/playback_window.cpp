/*
 * Messages from the window, its menus, seek bar and buttons end up in command(), which drives the
 * controller; the controller calls back through its ports for sound, drawing, waiting and message
 * dispatch. draw() fetches a frame into picture_, paint_picture() scales it into the client area
 * above the controls, and apply_sizing() fits the window to the size fetched last. Since playback
 * runs nested inside play(), other commands can arrive while it is still on the stack. Handlers
 * that change the position or range therefore stop the controller first, then recompute the range,
 * then draw.
 */
#include "ui/playback_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSlider>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "audio/frame_audio.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "filter/host_services.h"
#include "input/source_reader_image.h"
#include "platform/gui/gui_application.h"
#include "platform/gui/menu.h"
#include "platform/settings.h"
#include "resources/program_resources.h"
#include "resources/strings.h"
#include "sdk/zenfir_filter.h"
#include "ui/playback_icons.h"
#include "ui/playback_picture.h"

namespace zenfir {

namespace {

constexpr int kPlayButton = kPlayCmdPlay;
constexpr int kStopButton = kPlayCmdStop;
constexpr int kPauseButton = kPlayCmdPause;
constexpr int kVolumeButton = kPlayCmdVolume;
// The filter's record number of its name, "再生ウィンドウ".
constexpr int kWindowNameString = 96;

// Notes an Esc pressed in any of the program's windows while a playback runs.
class EscapeWatch : public QObject {
 public:
  // The filter sits on the application object and so sees key events for the program's widgets,
  // whichever has the focus. The flag is held by reference and must outlive the watch.
  explicit EscapeWatch(bool& flag) : flag_(flag) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
  }
  ~EscapeWatch() override {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A dialog opened meanwhile keeps its own Esc.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        !QApplication::activeModalWidget()) {
      flag_ = true;
      // Returning true consumes the key, so the focused widget does not act on the same Esc.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool& flag_;
};

int64_t steady_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string window_name() {
  std::string name = string_text(kWindowNameString);
  return name.empty() ? std::string(kPlaybackSection) : name;
}

}  // namespace

// The span is moved along as plain bytes, which command() reads back through payload_as. lParam
// stays 0, so no pointer to this function's locals travels with the message.
bool post_play_request(gui::WindowHandle window, int from, int to) {
  const PLAYBACK_SPAN span{from, to};
  std::vector<std::byte> copy(sizeof span);
  std::memcpy(copy.data(), &span, sizeof span);
  return gui::post_message(window, gui::kWmCommand, PLAYBACK_CMD_PLAY, 0, std::move(copy));
}

// The controller starts with empty ports because the real ones copy hooks_, whose defaults are
// filled in only in the body below. The ports capture `this`, which is one reason the class cannot
// be copied or moved.
PlaybackWindow::PlaybackWindow(gui::Window* owner, EditSession* edit, PlaybackWindowHooks hooks)
    : owner_(owner), edit_(edit), hooks_(std::move(hooks)), controller_(PlaybackPorts{}) {
  if (!hooks_.tick_ms) hooks_.tick_ms = steady_ms;
  if (!hooks_.wait)
    hooks_.wait = [](int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(ms, 0))); };
  if (!hooks_.pump) hooks_.pump = [] { gui::GuiApplication::process_pending_events(); };
  if (!hooks_.open_audio) hooks_.open_audio = [](const PcmFormat& f) { return open_default_audio_out(f); };

  PlaybackPorts ports;
  ports.start_audio = [this](int from, int to) { return start_audio(from, to); };
  ports.tick_ms = hooks_.tick_ms;
  ports.draw = [this](int frame) { draw(frame, true); };
  // After an Esc this returns false once and clears the flag, so one key press is reported once.
  // The hook runs first, so an Esc dispatched in this very pass already counts.
  ports.pump = [this] {
    hooks_.pump();
    if (!escape_) return true;
    escape_ = false;
    return false;
  };
  ports.wait = hooks_.wait;
  // window_ is dereferenced when the port is called, not here: the window is created further down,
  // so nothing may post through the controller before that.
  ports.post_command = [this](int id) { gui::post_command(*window_, id); };
  controller_ = PlaybackController(std::move(ports));

  gui::WindowOptions options;
  options.title = window_name();
  options.frame = {0, 0, kPlaybackFrameWidth, kPlaybackFrameHeight};
  options.owner = owner;
  window_ = gui::Window::create(options, [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return procedure(w, msg, wp, lp);
  });
  if (const MenuResource* menu = menu_resource("PLAY")) window_->set_menu_bar(gui::Menu::from_resource(*menu, gui::Menu::Kind::bar));
  create_controls();

  gui::WindowOptions popup;
  popup.title = window_name();
  popup.frame = {0, 0, kVolumePopupWidth, kVolumePopupHeight};
  popup.owner = window_.get();
  popup.tool_window = true;
  popup.resizable = false;
  popup.min_max_buttons = false;
  volume_ = gui::Window::create(popup, [this](gui::Window& w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    return volume_procedure(w, msg, wp, lp);
  });
  volume_->set_client_size(kVolumePopupWidth, kVolumePopupHeight);
  gui::Control& slider = volume_->add_control(gui::ControlKind::slider, kPlayVolumeSlider, "",
                                              {8, 4, 38, kVolumePopupHeight - 4});
  // The generic slider control has no orientation setting in use here, so the Qt widget is turned
  // directly; if it is not a QSlider the cast gives null and the step is skipped.
  if (auto* s = qobject_cast<QSlider*>(slider.widget())) s->setOrientation(Qt::Vertical);
  slider.set_range(0, kPlayFullVolume);
  slider.set_tick_interval(128);
  slider.set_page_step(16);
  // settings_ still holds its defaults at this point; read_settings() moves the slider again once
  // the stored volume is known.
  slider.set_slider_position(slider_from_volume(settings_.volume));

  set_menu_marks();
  enable_controls(edit_open());
  // Records the starting state, so that the first edit_refreshed() does not take an edit that was
  // already open for a newly opened one.
  was_open_ = edit_open();
}

PlaybackWindow::~PlaybackWindow() { close_windows(); }

// Playback is stopped while the windows it draws into still exist, and the popup goes before the
// window that owns it. Both pointers stay set, so the destructor's call after an explicit one
// reaches destroy() again.
void PlaybackWindow::close_windows() {
  controller_.stop();
  if (volume_) volume_->destroy();
  if (window_) window_->destroy();
}

// The rectangles given here are provisional: layout() at the end replaces them with positions
// computed from the client size. seek_ has to be set before that call, which uses it without a
// check.
void PlaybackWindow::create_controls() {
  seek_ = &window_->add_control(gui::ControlKind::slider, kPlaySeekBar, "", {0, 0, 10, 30});
  struct Button {
    int id;
    PlaybackIcon icon;
    int size;
  };
  for (const Button b : {Button{kPlayButton, PlaybackIcon::play, 24}, Button{kPauseButton, PlaybackIcon::pause, 24},
                         Button{kStopButton, PlaybackIcon::stop, 24}, Button{kVolumeButton, PlaybackIcon::volume, 18}}) {
    gui::Control& button = window_->add_control(gui::ControlKind::push_button, b.id, "", {0, 0, b.size, b.size});
    const PlaybackIconImage icon = playback_icon(b.icon);
    button.set_icon(icon.view());
  }
  layout();
}

void PlaybackWindow::layout() {
  const gui::Rect client = window_->client_rect();
  const PlaybackLayout l = playback_layout(client.width(), client.height());
  seek_->set_rect(l.seek);
  if (gui::Control* c = window_->control(kPlayButton)) c->set_rect(l.play);
  if (gui::Control* c = window_->control(kPauseButton)) c->set_rect(l.pause);
  if (gui::Control* c = window_->control(kStopButton)) c->set_rect(l.stop);
  if (gui::Control* c = window_->control(kVolumeButton)) c->set_rect(l.volume);
}

bool PlaybackWindow::edit_open() const { return edit_ && edit_->is_open(); }

// Needs the windows to exist, as it moves the volume slider and sets menu marks. The bits are
// rebuilt from 0, so a missing key takes the default given here: repeat and nofilter off, select
// on.
void PlaybackWindow::read_settings(const IniFile& ini) {
  PlaybackSettings s;
  s.options = 0;
  if (ini.get_int(kPlaybackSection, "repeat", 0)) s.options |= PLAY_REPEAT;
  if (ini.get_int(kPlaybackSection, "nofilter", 0)) s.options |= PLAY_NO_FILTER;
  if (ini.get_int(kPlaybackSection, "select", 1)) s.options |= PLAY_SELECTION;
  // There is no display overlay here: a stored "overlay" is cleared, as a failed
  // activation would.
  s.size_mode = ini.get_int(kPlaybackSection, "size", kPlaySizeWindow);
  // A position stored for the filter's window is the host's to restore.
  if (ini.find(kPlaybackSection, "x") && ini.find(kPlaybackSection, "y")) placed_ = true;
  s.volume = ini.get_int(kPlaybackSection, "volume", kPlayFullVolume);
  // Stored values can be out of range, so they are used only after sanitized() has run over them.
  settings_ = sanitized(s);
  // From here on the controller's copies of options and volume are the live ones: menu toggles and
  // the volume slider change those and leave settings_ as read. The size mode, in contrast, lives
  // in settings_.
  controller_.options = settings_.options;
  controller_.set_volume(settings_.volume);
  if (gui::Control* c = volume_->control(kPlayVolumeSlider)) c->set_slider_position(slider_from_volume(settings_.volume));
  set_menu_marks();
  enable_controls(edit_open());
}

void PlaybackWindow::write_settings(IniFile& ini) {
  controller_.stop();
  // Options and volume come from the controller, where the user's changes are kept; settings_
  // would give back the values read at start-up.
  const uint32_t o = controller_.options;
  ini.set_int(kPlaybackSection, "repeat", (o & PLAY_REPEAT) ? 1 : 0);
  ini.set_int(kPlaybackSection, "nofilter", (o & PLAY_NO_FILTER) ? 1 : 0);
  ini.set_int(kPlaybackSection, "overlay", (o & PLAY_OVERLAY) ? 1 : 0);
  ini.set_int(kPlaybackSection, "select", (o & PLAY_SELECTION) ? 1 : 0);
  ini.set_int(kPlaybackSection, "size", settings_.size_mode);
  ini.set_int(kPlaybackSection, "volume", controller_.volume);
}

// Has to be called after a change to the options or the size mode, since the menu bar keeps its
// own check state. The context menu is built anew at each opening and sets its marks itself.
void PlaybackWindow::set_menu_marks() {
  const uint32_t o = controller_.options;
  if (gui::Menu* bar = window_->menu_bar()) {
    bar->check_item(kPlayCmdRepeat, (o & PLAY_REPEAT) != 0);
    bar->check_item(kPlayCmdNoFilter, (o & PLAY_NO_FILTER) != 0);
    bar->check_item(kPlayCmdSelection, (o & PLAY_SELECTION) != 0);
    bar->check_item(kPlayCmdOverlay, false);
    bar->check_item(kPlayCmdMaximize, window_->maximized());
    // Size ids are consecutive, so mode 3 marks id 113 and clears the other ids of the group.
    bar->check_radio(kPlayCmdSizeFirst, kPlayCmdSizeFirst + kPlaySizeModes - 1, kPlayCmdSizeFirst + settings_.size_mode);
  }
}

void PlaybackWindow::enable_controls(bool on) {
  if (gui::Menu* bar = window_->menu_bar()) {
    bar->enable_item(kPlayCmdPlayPause, on);
    bar->enable_item(kPlayCmdStop, on);
  }
  for (int id : {kPlaySeekBar, kPlayButton, kStopButton, kPauseButton})
    if (gui::Control* c = window_->control(id)) c->set_enabled(on);
}

// Returns whether the controller reports a changed range, which frame_shown() uses to decide if
// playback must be reset. With no edit open, the range 0 to -1 over 0 frames stands for nothing to
// play.
bool PlaybackWindow::recompute_range() {
  if (!edit_open()) return controller_.update_range(0, -1, 0);
  const EditSessionImage& image = edit_->image();
  if (!controller_.update_range(image.select_start, image.select_end, image.frame_count)) return false;
  const PlaybackRange r = controller_.range();
  const int length = std::max(0, r.end - r.start);
  // The bar counts from the start of the range, not from frame 0: a range of 100 to 250 gives
  // positions 0 to 150. draw() subtracts the start and the scroll handler adds it back.
  seek_->set_range(0, length);
  seek_->set_tick_interval(std::max(1, r.length() / 2));
  // The configured step may be negative or 0; the bar gets its magnitude, and at least 1.
  seek_->set_page_step(std::max(1, std::abs(system_settings().moveA)));
  return true;
}

// draw() ignores this request while the controller reports a running playback, so callers stop the
// controller first.
void PlaybackWindow::reset_to_range_start() {
  controller_.position = controller_.range().start;
  draw(controller_.position, false);
}

void PlaybackWindow::edit_opened() {
  enable_controls(true);
  // A hidden window does no fetching; the kWmShowWindow case recomputes the range and draws when
  // it appears.
  if (!window_->visible()) return;
  controller_.stop();
  recompute_range();
  reset_to_range_start();
  // Comes after the draw, because sizing works from image_width_ and image_height_, which the draw
  // has just fetched.
  apply_sizing();
}

// Expects the session to be closed already, so that recompute_range() takes its no-edit branch.
// The picture, bar and title are reset by hand, as draw() returns at once without an edit.
void PlaybackWindow::edit_closed() {
  enable_controls(false);
  if (!window_->visible()) return;
  controller_.stop();
  recompute_range();
  clear_picture();
  seek_->set_slider_position(0);
  window_->set_title(window_name());
}

void PlaybackWindow::frame_shown() {
  if (!window_->visible()) return;
  // Merely moving to another frame leaves playback and position alone; a new selection or frame
  // count stops it and goes back to the start.
  if (recompute_range()) {
    controller_.stop();
    reset_to_range_start();
  }
}

void PlaybackWindow::save_started() {
  if (!window_->visible()) return;
  controller_.stop();
  clear_picture();
}

void PlaybackWindow::save_ending() {
  if (!window_->visible()) return;
  // Fetches the frame again at the kept position, replacing the black area that save_started()
  // left.
  draw(controller_.position, false);
  apply_sizing();
}

// Turns one general refresh signal into opened, closed or frame shown by comparing with the state
// seen last. was_open_ is updated before the handler runs, so a refresh arriving inside it does
// not handle the same change twice.
void PlaybackWindow::edit_refreshed() {
  const bool open = edit_open();
  if (open != was_open_) {
    was_open_ = open;
    open ? edit_opened() : edit_closed();
    return;
  }
  if (open) frame_shown();
}

void PlaybackWindow::stop() { controller_.stop(); }

// A null result means no sound: no edit, a source without usable audio, or a device that did not
// open.
std::unique_ptr<PlaybackAudio> PlaybackWindow::start_audio(int from, int to) {
  if (!edit_open()) return nullptr;
  const auto& media = edit_->image().media;
  if (!(media.state & kReaderAudio) || media.wave.nChannels == 0 || media.wave.nSamplesPerSec == 0) return nullptr;
  FrameAudioRequest reset;
  reset.frame = from;
  reset.mode = FrameAudioMode::reset;
  // The reset goes out with an empty buffer before any samples are read, so that sequential
  // reading begins at `from`. The two callbacks below then ask for frames without a mode of their
  // own.
  frame_audio_read(*edit_, reset, {});
  PcmFormat format;
  format.rate = static_cast<int>(media.wave.nSamplesPerSec);
  format.channels = media.wave.nChannels;
  // The device is opened with 16-bit samples, while rate and channel count follow the source.
  format.bits = 16;
  std::unique_ptr<AudioOut> device = hooks_.open_audio(format);
  if (!device) return nullptr;
  PlaybackAudioSource source;
  // The callbacks hold the session pointer rather than `this`, so the session must outlive the
  // audio object that owns them.
  EditSession* edit = edit_;
  source.frame_bytes = [edit](int frame) {
    FrameAudioRequest request;
    request.frame = frame;
    return frame_audio_bytes(*edit, request);
  };
  source.read_frame = [edit](int frame, std::span<std::byte> buffer) {
    FrameAudioRequest request;
    request.frame = frame;
    return frame_audio_read(*edit, request, buffer);
  };
  return std::make_unique<PlaybackAudio>(std::move(device), std::move(source), from, to, controller_.volume,
                                         hooks_.tick_ms);
}

// Returns only when the controller's loop has ended, so code after a call to it runs after the
// playback.
void PlaybackWindow::play(int from, int to) {
  if (hooks_.output_running && hooks_.output_running()) return;
  if (!edit_open()) return;
  const auto& stream = edit_->image().media.video_stream;
  // An Esc left over from an earlier run would otherwise make the first pump report a stop. The
  // watch below lives exactly as long as the loop.
  escape_ = false;
  EscapeWatch watch(escape_);
  // dwRate / dwScale is the frame rate: 30000 / 1001 is about 29.97 frames a second.
  controller_.play(from, to, stream.dwRate, stream.dwScale, edit_open());
}

// Fetches one frame, lets registered hooks see it before and after, then paints and updates bar
// and title. Those hooks are told through a flag whether playback is running.
void PlaybackWindow::draw(int frame, bool from_loop) {
  if (!edit_open()) return;
  // Outside the loop a draw request waits for the playback to end.
  if (!from_loop && controller_.playing()) return;
  const bool playing = controller_.playing();
  controller_.hooks.call(frame, PLAYBACK_HOOK_BEFORE_FETCH | (playing ? PLAYBACK_HOOK_PLAYING : 0));
  HOST_SERVICES* services = host_services();
  const std::size_t bytes = edit_->buffers().compressed.size();
  // The buffer grows and does not shrink, which avoids an allocation for each frame.
  if (picture_.size() < bytes) picture_.resize(bytes);
  int32_t w = 0, h = 0;
  bool fetched = false;
  // Without filters the picture has the edit's own size, so w and h are set here; in the other
  // branch the service reports the size of the filtered image.
  if (services && (controller_.options & PLAY_NO_FILTER)) {
    w = edit_->image().width;
    h = edit_->image().height;
    fetched = services->host_source_in_format && services->host_source_in_format(edit_, frame, picture_.data(), 0);
  } else if (services && services->host_output_image_in_format) {
    fetched = services->host_output_image_in_format(edit_, frame, picture_.data(), &w, &h, 0);
  }
  // A failed fetch, or a size that needs more bytes than the buffer holds, becomes 0 × 0, which
  // paint_picture() shows as black. An image of 640 × 480 needs 1920 × 480 = 921600 bytes.
  if (!fetched || static_cast<std::size_t>(gui::bgr24_stride(w)) * std::max(h, 0) > picture_.size()) w = h = 0;
  image_width_ = w;
  image_height_ = h;
  controller_.hooks.call(frame, PLAYBACK_HOOK_AFTER_FETCH | (playing ? PLAYBACK_HOOK_PLAYING : 0));
  paint_picture();
  seek_->set_slider_position(frame - controller_.range().start);
  set_title();
}

// Works from the image fetched last and fetches nothing, so a resize can call it during playback
// as well.
void PlaybackWindow::paint_picture() {
  const gui::Rect client = window_->client_rect();
  const int aw = client.width(), ah = std::max(0, client.height() - kPlayControlsHeight);
  picture_rect_ = playback_picture_rect(settings_.size_mode, aw, ah, image_width_, image_height_);
  if (image_width_ <= 0 || image_height_ <= 0) {
    clear_picture();
    return;
  }
  const gui::ImageView image{picture_.data(), image_width_, image_height_, gui::bgr24_stride(image_width_),
                             gui::PixelLayout::bgr24_bottom_up};
  const gui::Rect r = picture_rect_;
  // The bands the picture leaves free.
  constexpr uint32_t kBlack = 0x000000;
  // Top and bottom bands take the full width and side bands just the picture's rows. With ah at
  // 480 and a picture from row 60 to 420, rows 0 to 60 and 420 to 480 are filled. A picture larger
  // than the area has edges outside it and gets no band there.
  if (r.top > 0) window_->fill_rect({0, 0, aw, r.top}, kBlack);
  if (r.bottom < ah) window_->fill_rect({0, std::max(0, r.bottom), aw, ah}, kBlack);
  if (r.left > 0) window_->fill_rect({0, r.top, r.left, r.bottom}, kBlack);
  if (r.right < aw) window_->fill_rect({r.right, r.top, aw, r.bottom}, kBlack);
  // At equal size the image is drawn as it is. The last argument of draw_image is true only when
  // the toolkit has to do the scaling, that is, when at least one side grows.
  const bool same = r.width() == image_width_ && r.height() == image_height_;
  if (!same && r.width() <= image_width_ && r.height() <= image_height_) {
    // Smaller: our own averaging, one pass over the picture.
    shrink_picture_into(image, r.width(), r.height(), shrunk_);
    window_->draw_image(shrunk_.view(), {0, 0, shrunk_.width, shrunk_.height}, r, false);
  } else {
    window_->draw_image(image, {0, 0, image_width_, image_height_}, r, !same);
  }
  window_->invalidate();
}

// Blackens the surface above the controls and leaves picture_ and the image size as they are, so
// paint_picture() can bring the same image back.
void PlaybackWindow::clear_picture() {
  const gui::Rect client = window_->client_rect();
  window_->fill_rect({0, 0, client.width(), std::max(0, client.height() - kPlayControlsHeight)}, 0x000000);
  window_->invalidate();
}

// Reads the session without a check; draw(), its caller, has already returned if no edit is open.
void PlaybackWindow::set_title() {
  const auto& stream = edit_->image().media.video_stream;
  window_->set_title(
      playback_title(window_name(), controller_.position, controller_.range(), stream.dwRate, stream.dwScale));
}

// Fits the window to the picture for the fixed size modes. In window mode the picture follows the
// window instead, so only the mode is noted.
void PlaybackWindow::apply_sizing() {
  if (!edit_open() || settings_.size_mode == kPlaySizeWindow) {
    last_size_mode_ = settings_.size_mode;
    return;
  }
  const auto wanted = wanted_picture_area(settings_.size_mode, image_width_, image_height_);
  // last_size_mode_ is left alone here, so a mode change that could not be applied yet is still
  // seen as one at the next call.
  if (!wanted) return;
  const gui::Rect client = window_->client_rect();
  // The controls strip is extra: a wanted area of 640 × 480 needs a client height of 480 +
  // kPlayControlsHeight.
  if (client.width() != wanted->width || client.height() - kPlayControlsHeight != wanted->height) {
    window_->set_client_size(wanted->width, wanted->height + kPlayControlsHeight);
    layout();
    // During playback the repaint is left to the loop, whose next frame uses the new size.
    if (!controller_.playing()) paint_picture();
  } else if (settings_.size_mode != last_size_mode_) {
    // The window already fits but the mode is new, so the old picture is wiped and the frame
    // fetched again.
    clear_picture();
    if (!controller_.playing()) draw(controller_.position, false);
  }
  last_size_mode_ = settings_.size_mode;
}

void PlaybackWindow::restore() {
  if (QWidget* top = window_->top_widget()) top->showNormal();
}

void PlaybackWindow::show_window() {
  if (hooks_.show_window) {
    hooks_.show_window(true);
    return;
  }
  window_->show();
}

// The first time beside the main window, so that it covers neither.
void PlaybackWindow::place_first_time() {
  // read_settings() sets placed_ when a position is stored, which keeps this from overriding it.
  if (!placed_ && owner_) {
    const gui::Rect frame = owner_->frame_rect();
    window_->set_position(frame.right, frame.top);
  }
  placed_ = true;
}

void PlaybackWindow::toggle_volume_popup() {
  if (volume_->visible()) {
    volume_->hide();
    return;
  }
  gui::Control* button = window_->control(kVolumeButton);
  if (!button) return;
  const gui::Rect r = button->rect();
  const gui::Point at = volume_popup_origin(window_->client_to_screen({r.left, r.top}));
  volume_->set_position(at.x, at.y);
  // Synchronised at each opening, because the volume may have been set elsewhere since the popup
  // was last shown.
  if (gui::Control* c = volume_->control(kPlayVolumeSlider)) c->set_slider_position(slider_from_volume(controller_.volume));
  volume_->show();
  volume_->set_focus();
}

// True means the id was handled, even if nothing happened, and makes procedure() answer 1; false
// passes the message on to the default handling.
bool PlaybackWindow::command(int id, intptr_t lparam) {
  const bool output = hooks_.output_running && hooks_.output_running();
  switch (id) {
    case kPlayCmdPlay:
      // The selection may have changed since the range was last computed, and both the start and
      // the end passed to play() come from it.
      recompute_range();
      play(play_button_start(controller_.position, controller_.range()), controller_.range().end);
      return true;
    case kPlayCmdStop:
      // Stop rewinds to the start of the range, whereas pause below keeps the position for the
      // next play.
      controller_.stop();
      controller_.position = controller_.range().start;
      draw(controller_.position, false);
      return true;
    case kPlayCmdPause:
      controller_.stop();
      return true;
    case kPlayCmdRepeat:
      controller_.options ^= PLAY_REPEAT;
      set_menu_marks();
      return true;
    case kPlayCmdNoFilter:
      controller_.options ^= PLAY_NO_FILTER;
      set_menu_marks();
      draw(controller_.position, false);
      // Filters can change the image size, so the window is fitted after the draw has fetched the
      // new one.
      apply_sizing();
      return true;
    case kPlayCmdPlayPause:
      if (output) return true;
      // Posted rather than called, so the play command with its long-running loop starts from its
      // own message and not inside this one.
      gui::post_command(*window_, controller_.playing() ? kPlayCmdPause : kPlayCmdPlay);
      return true;
    case kPlayCmdOverlay:
      // No display overlay on this platform: the option stays off.
      controller_.options &= ~PLAY_OVERLAY;
      set_menu_marks();
      return true;
    case kPlayCmdSelection:
      controller_.options ^= PLAY_SELECTION;
      set_menu_marks();
      controller_.stop();
      recompute_range();
      reset_to_range_start();
      return true;
    case kPlayCmdGoToFrame:
      if (hooks_.go_to_frame && edit_open()) hooks_.go_to_frame(controller_.position);
      return true;
    case kPlayCmdMaximize:
      if (!window_->maximized()) {
        // The switch to window mode comes before maximizing, because the size command restores a
        // window that is already maximized.
        if (settings_.size_mode != kPlaySizeWindow) command(kPlayCmdSizeFirst + kPlaySizeWindow, 0);
        window_->show_maximized();
      } else {
        restore();
      }
      set_menu_marks();
      return true;
    case kPlayCmdVolume:
      toggle_volume_popup();
      return true;
    case PLAYBACK_CMD_ADD_HOOK:
      // lParam is taken as a function pointer, so the sender must be in this process and pass a
      // function of type PLAYBACK_HOOK.
      controller_.hooks.add(reinterpret_cast<PLAYBACK_HOOK>(lparam));
      return true;
    case PLAYBACK_CMD_PLAY: {
      // The span is read before anything else runs: a posted one is the payload's copy.
      PLAYBACK_SPAN span{};
      // The payload wins over lParam, which is a pointer valid just for a sent message. With
      // neither, the command counts as handled and does nothing.
      if (const auto* bytes = window_->payload_as<std::vector<std::byte>>(); bytes && bytes->size() >= sizeof span)
        std::memcpy(&span, bytes->data(), sizeof span);
      else if (lparam != 0)
        std::memcpy(&span, reinterpret_cast<const void*>(lparam), sizeof span);
      else
        return true;
      if (output) return true;
      // A play request during playback works as a toggle: it stops the running one and its span is
      // dropped.
      if (controller_.playing()) {
        controller_.stop();
        return true;
      }
      // Showing comes first, since the show handler resets the position and draws the first frame,
      // which gives apply_sizing() an image size to work with.
      if (!window_->visible()) show_window();
      recompute_range();
      apply_sizing();
      play(span.from, span.to);
      return true;
    }
    default:
      if (id >= kPlayCmdSizeFirst && id < kPlayCmdSizeFirst + kPlaySizeModes) {
        // A fixed size cannot be applied to a maximized window, so it is restored first. Id 112
        // then selects mode 2.
        if (window_->maximized()) restore();
        settings_.size_mode = id - kPlayCmdSizeFirst;
        set_menu_marks();
        apply_sizing();
        if (!controller_.playing()) paint_picture();
        return true;
      }
      return false;
  }
}

intptr_t PlaybackWindow::procedure(gui::Window& w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  switch (msg) {
    case gui::kWmCommand:
      if (command(gui::loword(wparam), lparam)) return 1;
      break;
    case gui::kWmSize:
      layout();
      paint_picture();
      return 0;
    case gui::kWmShowWindow:
      // Catches up on what the edit notifications skipped while the window was hidden. The draw
      // precedes apply_sizing() so that the image size is current.
      if (wparam) {
        place_first_time();
        recompute_range();
        controller_.position = controller_.range().start;
        draw(controller_.position, false);
        apply_sizing();
      } else {
        controller_.stop();
      }
      return 0;
    case gui::kWmHScroll:
      if (seek_ && static_cast<gui::WindowHandle>(lparam) == seek_->handle()) {
        const uint16_t code = gui::loword(wparam);
        // The end of a drag brings no new position; the moves before it have already been drawn.
        if (code == gui::kTbEndTrack) return 0;
        controller_.stop();
        // Takes the focus back from the bar, so that Space and Return reach this window's key
        // handling.
        w.set_focus();
        recompute_range();
        // Read after recompute_range(), which may have changed the bar's limits. With a range
        // starting at 100, position 25 means frame 125.
        controller_.position = controller_.range().start + seek_->slider_position();
        draw(controller_.position, false);
      }
      return 0;
    case gui::kWmLButtonDown:
    case gui::kWmLButtonDblClk:
      // Clicks on the controls strip are left out. A double click toggles twice, once for each
      // press.
      if (gui::y_from_lparam(lparam) < w.client_rect().height() - kPlayControlsHeight)
        gui::post_command(w, kPlayCmdPlayPause);
      return 0;
    case gui::kWmKeyDown:
      if (wparam == gui::kVkSpace) {
        gui::post_command(w, kPlayCmdPlayPause);
        return 0;
      }
      if (wparam == gui::kVkReturn) {
        command(kPlayCmdGoToFrame, 0);
        return 1;
      }
      break;
    case gui::kWmSysKeyDown:
      // Return as a system key is Alt+Return; it switches between maximized and restored.
      if (wparam == gui::kVkReturn) {
        gui::post_command(w, kPlayCmdMaximize);
        return 0;
      }
      break;
    case gui::kWmContextMenu: {
      const MenuResource* resource = menu_resource("CONTEXT4");
      if (!resource) return 0;
      auto menu = gui::Menu::from_resource(*resource, gui::Menu::Kind::popup);
      // The resource may wrap its items in a submenu; then the first submenu is shown, otherwise
      // the menu itself. `menu` owns both and has to live until track() returns.
      gui::Menu* popup = menu->count() > 0 && menu->popup_at(0) ? menu->popup_at(0) : menu.get();
      const uint32_t o = controller_.options;
      popup->check_item(kPlayCmdRepeat, (o & PLAY_REPEAT) != 0);
      popup->check_item(kPlayCmdSelection, (o & PLAY_SELECTION) != 0);
      popup->check_item(kPlayCmdNoFilter, (o & PLAY_NO_FILTER) != 0);
      popup->check_item(kPlayCmdMaximize, w.maximized());
      popup->check_radio(kPlayCmdSizeFirst, kPlayCmdSizeFirst + kPlaySizeModes - 1,
                         kPlayCmdSizeFirst + settings_.size_mode);
      const bool usable = edit_open() && !(hooks_.output_running && hooks_.output_running());
      popup->enable_item(kPlayCmdPlayPause, usable);
      popup->enable_item(kPlayCmdStop, usable);
      gui::Point at{gui::x_from_lparam(lparam), gui::y_from_lparam(lparam)};
      // Coordinates of -1, -1 mean the menu was called up from the keyboard, so it opens at the
      // client area's corner.
      if (at.x == -1 && at.y == -1) at = w.client_to_screen({0, 0});
      const int chosen = popup->track(w, at);
      // 0 means nothing was chosen. Posting lets this handler finish and release the menu before a
      // play command starts its loop.
      if (chosen != 0) gui::post_command(w, chosen);
      return 0;
    }
    case gui::kWmClose:
      // The window is the filter's: closing hides it, the program keeps it.
      controller_.stop();
      volume_->hide();
      if (hooks_.show_window)
        hooks_.show_window(false);
      else
        w.hide();
      return 0;
    // The filter's notifications (opening, closing and a shown frame come with the main
    // window's refresh, edit_refreshed()).
    case FM_SAVE_STARTED:
      save_started();
      return 0;
    case FM_SAVE_ENDING:
      save_ending();
      return 0;
    case FM_EXIT:
      controller_.stop();
      return 0;
    default:
      break;
  }
  return w.default_procedure(msg, wparam, lparam);
}

intptr_t PlaybackWindow::volume_procedure(gui::Window& w, uint32_t msg, uintptr_t wparam, intptr_t lparam) {
  // Both directions are accepted, as the slider is turned vertical after its creation. The new
  // volume goes to the controller, from which start_audio() and write_settings() take it.
  if (msg == gui::kWmHScroll || msg == gui::kWmVScroll) {
    gui::Control* slider = w.control(kPlayVolumeSlider);
    if (slider && gui::loword(wparam) != gui::kTbEndTrack) controller_.set_volume(volume_from_slider(slider->slider_position()));
    return 0;
  }
  if (msg == gui::kWmClose) {
    // Hidden and not destroyed, so toggle_volume_popup() can show the same window again.
    w.hide();
    return 0;
  }
  return w.default_procedure(msg, wparam, lparam);
}

}  // namespace zenfir
