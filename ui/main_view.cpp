/*
 * Draws the edit's current frame in the main window at the chosen zoom, with the slider, step
 * buttons, waveform strip, indicators and title around it. refresh() is the main path: it derives
 * the state flags, fits the window, converts the render result to 24-bit pixels, fetches the
 * audio, updates slider and title and then paints. Painting leaves behind placement_, which
 * client_to_image() uses to map points back and store_view_record() copies into the edit session.
 * A zoom or waveform change leaves a fit request in the session flags for the next refresh() with
 * an open edit.
 */
#include "ui/main_view.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "color/color_selection.h"
#include "core/system_settings.h"
#include "edit/edit_session.h"
#include "edit/frame_ref.h"
#include "edit/session_ops.h"
#include "filter/chain.h"
#include "platform/settings.h"
#include "resources/resource_ids.h"
#include "ui/view_icons.h"

namespace zenfir {
namespace {

constexpr std::string_view kWindowSection = "window";

// One row ties a flag bit to its settings key, default and menu command, so reading, writing and
// flag_of_command() pick up a new row without further code. Bits that refresh() derives, such as
// VIEW_AT_SELECT_START, have no row and are therefore not saved.
struct FlagKey {
  uint32_t flag;
  const char* key;
  int def;
  int command;
};
constexpr FlagKey kFlagKeys[] = {
    {VIEW_WAVEFORM, "audio", 1, kCmdViewWaveform},
    {VIEW_PREVIEW_DURING_SAVE, "preview", 0, kCmdViewPreviewDuringSave},
    {VIEW_SHOW_DECIMATION, "deleteframe", 0, kCmdViewDecimation},
    {VIEW_OVERLAY, "overlay", 0, kCmdViewOverlay},
    {VIEW_ALWAYS_ON_TOP, "alwaystop", 0, kCmdViewAlwaysOnTop},
    {VIEW_SOURCE_KEYFRAMES, "avikeyframe", 0, kCmdViewSourceKeyframes},
    {VIEW_RECOMPRESS_MARKS, "recompressframe", 0, kCmdViewRecompress},
    {VIEW_TIME, "time", 0, kCmdViewTime},
    {VIEW_FILTER_ONLY_DURING_SAVE, "nofilter", 0, kCmdViewFilterOnlyDuringSave},
    {VIEW_DATARATE, "datarate", 0, kCmdViewDatarate},
};

// The three button arrays run in parallel: index i gives the command id, icon and position of the
// same button.
constexpr int kButtonIds[] = {kCmdPreviousFrame, kCmdNextFrame, 9003, 9004};
constexpr ViewIcon kButtonIcons[] = {ViewIcon::back, ViewIcon::forward, ViewIcon::in, ViewIcon::out};
// Distance from the right client edge to the button's left edge. In a client area 640 wide the
// buttons start at x = 521, 549, 579 and 607.
constexpr int kButtonOffsets[] = {119, 91, 61, 33};
constexpr int kButtonSize = 24;
// The toolkit tells no keyboard delay: the first repetition after 500 ms, then the
// fastest keyboard repeat rate.
constexpr int kRepeatDelayMs = 500;
constexpr int kRepeatIntervalMs = 1000 / 33;

constexpr uint32_t kWaveOn = 0x3FFF3F;
constexpr uint32_t kWaveOff = 0x3F3F3F;

std::string base_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

// Keeps a reference to the window and plain pointers to its controls, so the window must outlive
// the view. The edit pointer may be null, and the methods that use it test for that.
MainView::MainView(gui::Window& window, EditSession* edit, MainViewHooks hooks)
    : window_(window), edit_(edit), hooks_(std::move(hooks)) {
  slider_ = &window_.add_control(gui::ControlKind::slider, kFrameSliderId, "", {0, 0, 100, kFrameBarHeight});
  for (std::size_t i = 0; i < std::size(kButtonIds); ++i) {
    gui::Control& button =
        window_.add_control(gui::ControlKind::repeat_button, kButtonIds[i], "", {0, 0, kButtonSize, kButtonSize});
    button.set_repeat(kRepeatDelayMs, kRepeatIntervalMs);
    const IconImage icon = view_icon(kButtonIcons[i]);
    button.set_icon(icon.view());
    buttons_.push_back(&button);
  }
  set_slider_range(0, 1);
  enable_controls(false);
  layout();
}

void MainView::read_settings(const IniFile& settings) {
  // Drops every flag but the open state, including the waveform default of the member initializer,
  // so the bits set below come from the settings or the table defaults alone.
  flags_ &= VIEW_EDIT_OPEN;
  for (const FlagKey& k : kFlagKeys)
    if (settings.get_int(kWindowSection, k.key, k.def) != 0) flags_ |= k.flag;
  // No display overlay on this platform: the plain drawing path is the only one.
  flags_ &= ~VIEW_OVERLAY;
  stored_x_ = settings.get_int(kWindowSection, "x", 0);
  stored_y_ = settings.get_int(kWindowSection, "y", 0);
  stored_w_ = settings.get_int(kWindowSection, "w", 640);
  stored_h_ = settings.get_int(kWindowSection, "h", 480);
  if (stored_w_ < 0) stored_w_ = 640;
  if (stored_h_ < 0) stored_h_ = 480;
  zoom_ = std::clamp(settings.get_int(kWindowSection, "zoom", kZoom100), 0, kZoomFit);
  stored_maximized_ = settings.get_int(kWindowSection, "maximize", 0) != 0;
  // The rectangle takes edges, not sizes: x = 100 and w = 640 give a right edge of 740. It is set
  // before maximizing, so that the window has a normal size to return to.
  window_.set_frame_rect({stored_x_, stored_y_, stored_x_ + stored_w_, stored_y_ + stored_h_});
  window_.set_always_on_top(flag(VIEW_ALWAYS_ON_TOP));
  if (stored_maximized_) window_.show_maximized();
  store_view_record();
}

void MainView::write_settings(IniFile& settings) const {
  IniFile::Batch batch(settings);
  for (const FlagKey& k : kFlagKeys) settings.set_int(kWindowSection, k.key, (flags_ & k.flag) ? 1 : 0);
  int x = stored_x_, y = stored_y_, w = stored_w_, h = stored_h_;
  // The frame of a maximized or minimized window is not its normal position, so in those states,
  // or once the window is gone, the values from read_settings() are written back.
  if (window_.alive() && !window_.maximized() && !window_.minimized()) {
    const gui::Rect frame = window_.frame_rect();
    x = frame.left;
    y = frame.top;
    w = frame.width();
    h = frame.height();
  }
  settings.set_int(kWindowSection, "x", x);
  settings.set_int(kWindowSection, "y", y);
  settings.set_int(kWindowSection, "w", w);
  settings.set_int(kWindowSection, "h", h);
  settings.set_int(kWindowSection, "zoom", zoom_);
  settings.set_int(kWindowSection, "maximize", window_.alive() && window_.maximized() ? 1 : 0);
  batch.finish();
}

void MainView::set_flag(uint32_t f, bool on) {
  flags_ = on ? (flags_ | f) : (flags_ & ~f);
  store_view_record();
}

uint32_t MainView::flag_of_command(int id) {
  for (const FlagKey& k : kFlagKeys)
    if (k.command == id) return k.flag;
  return 0;
}

// A zoom outside 0 to kZoomFit is refused and changes nothing. A valid one asks for an exact fit
// even if it equals the current zoom; the window itself is resized later by fit_window().
bool MainView::set_zoom(int zoom) {
  if (zoom < 0 || zoom > kZoomFit) return false;
  zoom_ = zoom;
  if (edit_) edit_->image().session_flags |= kSessionFitWindow;
  store_view_record();
  return true;
}

bool MainView::handle_zoom_command(int id) {
  if (id >= kCmdZoom25 && id <= kCmdZoomWindow) {
    // The fixed zoom commands have consecutive ids in the order of the zoom steps, so the distance
    // from the first is the zoom: the third command gives 2.
    set_zoom(id - kCmdZoom25);
    return true;
  }
  if (id == kCmdZoomIn || id == kCmdZoomOut) {
    // When no next zoom comes back the current one stays, yet the command still counts as handled.
    if (const auto next = id == kCmdZoomIn ? zoom_in(zoom_) : zoom_out(zoom_)) set_zoom(*next);
    return true;
  }
  return false;
}

bool MainView::handle_flag_command(int id) {
  const uint32_t f = flag_of_command(id);
  if (f == 0) return false;
  if (f == VIEW_OVERLAY) return true;  // no overlay here; the item stays grey
  set_flag(f, !flag(f));
  if (f == VIEW_ALWAYS_ON_TOP) window_.set_always_on_top(flag(f));
  if (f == VIEW_WAVEFORM && edit_) edit_->image().session_flags |= kSessionFitWindow;
  if (hooks_.flags_changed) hooks_.flags_changed();
  return true;
}

// end is exclusive while the control takes an inclusive last position: 0 and 100 give the range 0
// to 99 with ticks 50 apart. With no frames the range collapses to 0 and the tick interval stays
// at 1.
void MainView::set_slider_range(int first, int end) {
  slider_->set_range(first, std::max(end - 1, first));
  slider_->set_tick_interval(std::max((end - first) / 2, 1));
  slider_->set_page_step(std::max(std::abs(system_settings().moveA), 1));
}

void MainView::set_slider_position(int frame) { slider_->set_slider_position(frame); }
void MainView::set_slider_selection(int start, int end) { slider_->set_selection(start, end); }

void MainView::enable_controls(bool on) {
  slider_->set_enabled(on);
  for (gui::Control* b : buttons_) b->set_enabled(on);
}

// Anchors the bar to the bottom edge. At 640 by 480 the slider ends at x = 518 and the buttons
// take y from 452 to 476.
void MainView::layout() {
  const gui::Rect client = window_.client_rect();
  const int w = client.width(), h = client.height();
  slider_->set_rect({0, h - kFrameBarHeight, std::max(w - 122, 1), h});
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    const int x = w - kButtonOffsets[i];
    buttons_[i]->set_rect({x, h - 28, x + kButtonSize, h - 28 + kButtonSize});
  }
}

// Scales by the shown part of the picture over its size on screen: with 640 shown pixels drawn 320
// wide from x = 10, client x 170 gives 160 * 640 / 320 = 320. Points outside the picture are not
// clamped, so the result can be negative or past the edge.
bool MainView::client_to_image(gui::Point client, gui::Point& image) const {
  const gui::Rect& d = placement_.dest;
  if (d.width() <= 0 || d.height() <= 0) return false;
  image.x = (client.x - d.left) * placement_.shown_width / d.width();
  image.y = (client.y - d.top) * placement_.shown_height / d.height();
  return true;
}

// The view points into display_ and owns nothing, so it must not be kept across the next
// convert_display_image().
gui::ImageView MainView::display_image() const {
  if (display_.empty()) return {};
  return {display_.data(), display_width_, display_height_, gui::bgr24_stride(display_width_),
          gui::PixelLayout::bgr24_bottom_up};
}

void MainView::convert_display_image() {
  display_width_ = display_height_ = 0;
  if (!edit_ || !edit_->is_open() || !edit_->display().render_image) {
    display_.clear();
    return;
  }
  EditSessionImage& image = edit_->image();
  const int w = image.render_width, h = image.render_height;
  if (w < 1 || h < 1) {
    display_.clear();
    return;
  }
  // Sized by the row stride of the 24-bit format, not by width times three, since rows may carry
  // padding.
  display_.resize(static_cast<std::size_t>(gui::bgr24_stride(w)) * h);
  ColorFrame frame;
  frame.image = const_cast<std::byte*>(edit_->display().render_image);
  frame.line_bytes = filter_chain().geometry().line_bytes();
  frame.pixels = display_.data();
  frame.pixel_bytes = display_.size();
  frame.width = w;
  frame.height = h;
  frame.format = 0;
  if (color_from_yc48(frame) == ColorPath::refused) {
    display_.clear();
    return;
  }
  display_width_ = w;
  display_height_ = h;
  // Resizing may have moved the buffer, so the session gets its address anew after each successful
  // conversion.
  edit_->display().display_image = display_.data();
}

void MainView::fit_window() {
  if (!edit_ || !edit_->is_open()) return;
  EditSessionImage& image = edit_->image();
  // The request is used up here: one refresh() performs the exact fit, and later ones pass false
  // until the flag is set again.
  const bool exact = (image.session_flags & kSessionFitWindow) != 0;
  image.session_flags &= ~kSessionFitWindow;
  WindowFit fit;
  fit.zoom = zoom_;
  fit.image_width = image.render_width > 0 ? image.render_width : image.width;
  fit.image_height = image.render_height > 0 ? image.render_height : image.height;
  fit.waveform = flag(VIEW_WAVEFORM);
  fit.client = window_.client_rect();
  fit.frame = window_.frame_rect();
  fit.maximized = window_.maximized();
  fit.limit = gui::work_area(window_);
  if (const auto frame = fitted_frame(fit, exact)) {
    // Client size is what the fit is about: the outer difference is the window system's.
    const int dw = frame->width() - fit.frame.width();
    const int dh = frame->height() - fit.frame.height();
    window_.set_client_size(std::max(fit.client.width() + dw, 1), std::max(fit.client.height() + dh, 1));
    layout();
  }
}

// The order matters: flags come first because fitting, title and painting test them, the
// conversion and the audio precede paint(), which draws from both, and the record is stored last
// because paint() sets placement_.
void MainView::refresh() {
  EditSession* edit = edit_;
  const bool open = edit && edit->is_open();
  flags_ = open ? (flags_ | VIEW_EDIT_OPEN) : (flags_ & ~VIEW_EDIT_OPEN);
  flags_ &= ~(VIEW_AT_SELECT_START | VIEW_AT_SELECT_END | VIEW_FRAME_DROPPED);
  if (open && edit->frame_count() > 0) {
    const EditSessionImage& image = edit->image();
    if (image.current_frame == image.select_start) flags_ |= VIEW_AT_SELECT_START;
    if (image.current_frame == image.select_end) flags_ |= VIEW_AT_SELECT_END;
    // Without the hook no frame is marked as dropped. Hooks are tested before use because calling
    // an empty std::function throws.
    if (flag(VIEW_SHOW_DECIMATION) && hooks_.frame_is_written && !hooks_.frame_is_written(*edit, image.current_frame))
      flags_ |= VIEW_FRAME_DROPPED;
  }
  if (open) fit_window();
  convert_display_image();
  waveform_.clear();
  if (open && flag(VIEW_WAVEFORM) && !edit->is_busy() && hooks_.frame_audio)
    waveform_ = hooks_.frame_audio(*edit, edit->image().current_frame);
  if (open) {
    // The session holds a bare pointer into waveform_, so it has to be set again each time the
    // vector is replaced.
    edit->display().waveform = waveform_.empty() ? nullptr : waveform_.data();
    edit->image().waveform_samples = static_cast<int32_t>(waveform_.size());
    set_slider_range(0, edit->frame_count());
    slider_programmatic_ = true;
    set_slider_position(edit->image().current_frame);
    set_slider_selection(edit->image().select_start, edit->image().select_end);
    slider_programmatic_ = false;
  }
  enable_controls(open);
  update_title();
  paint();
  store_view_record();
}

void MainView::update_title() {
  std::string title = "Zenfir";
  if (edit_ && edit_->is_open() && edit_->frame_count() > 0) {
    EditSession& edit = *edit_;
    const EditSessionImage& image = edit.image();
    const int frame = clamp_frame(edit, image.current_frame);
    TitleFacts f;
    f.file_name = base_name(edit.file_path());
    f.width = image.width;
    f.height = image.height;
    f.current_frame = frame;
    f.frame_count = edit.frame_count();
    f.base = system_settings().startframe != 0 ? 1 : 0;
    f.mark_source_keyframe = flag(VIEW_SOURCE_KEYFRAMES) && is_source_keyframe(edit, frame);
    f.show_time = flag(VIEW_TIME);
    f.rate = image.media.video_stream.dwRate;
    f.scale = image.media.video_stream.dwScale;
    const FrameColumns& c = edit.columns();
    f.frame_mode = c.deinterlace[frame];
    f.profile_index = c.profile_index[frame];
    f.profile_name = std::string(edit.profile_name(f.profile_index));
    if (const auto source = decode_frame_ref(c.video_ref[frame])) {
      f.file_index = source->file_index;
      const SourceReaderImage& reader = edit.source_file(source->file_index).reader;
      // The stored format counts only if it is large enough for a full header; otherwise the
      // reader's own bitmap header supplies the code.
      if (reader.source_video_format_size >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER header;
        std::memcpy(&header, reader.source_video_format, sizeof header);
        f.source_fourcc = header.biCompression;
      } else {
        f.source_fourcc = reader.bitmap.biCompression;
      }
    }
    f.pasted_image = c.image_slot[frame] != 0;
    f.flags = c.flags[frame];
    if (hooks_.title_facts) hooks_.title_facts(edit, f);
    title = view_title(f);
    if (hooks_.filter_title) title = hooks_.filter_title(edit, std::move(title));
  }
  title_ = title;
  window_.set_title(title_);
}

void MainView::paint() {
  const gui::Rect client = window_.client_rect();
  const bool waveform = flag(VIEW_WAVEFORM);
  const int area_h = picture_area_height(client.height(), waveform);
  const gui::ImageView image = display_image();
  if (!flag(VIEW_EDIT_OPEN) || !image.valid()) {
    // An empty placement makes client_to_image() return false while there is no picture.
    placement_ = PicturePlacement{};
    window_.fill_rect({0, 0, client.width(), client.height() - kFrameBarHeight}, kViewBackground);
    return;
  }
  placement_ = place_picture(zoom_, image.width, image.height, client.width(), client.height(), waveform);
  const gui::Rect d = placement_.dest;
  // Margins around the picture.
  window_.fill_rect({0, 0, client.width(), d.top}, kViewBackground);
  window_.fill_rect({0, d.bottom, client.width(), area_h}, kViewBackground);
  window_.fill_rect({0, d.top, d.left, d.bottom}, kViewBackground);
  window_.fill_rect({d.right, d.top, client.width(), d.bottom}, kViewBackground);
  if (zoom_ == kZoom100) {
    window_.draw_image(image, {0, 0, placement_.shown_width, placement_.shown_height}, d, false);
  } else if (zoom_ >= kZoomFit) {
    window_.draw_image(image, {0, 0, image.width, image.height}, d, true);
  } else {
    const gui::OwnedImage zoomed = zoomed_picture(image, zoom_, placement_);
    window_.draw_image(zoomed.view(), {0, 0, zoomed.width, zoomed.height}, d, false);
  }
  if (waveform) paint_waveform(area_h, client.width());
  paint_indicators();
}

void MainView::paint_waveform(int top, int width) {
  window_.fill_rect({0, top, width, top + 1}, kViewBackground);
  const int columns = std::min(width, kWaveformMaxColumns);
  const std::vector<uint8_t> levels = waveform_levels(waveform_, columns);
  const int centre = top + 1 + kWaveformRows / 2;
  window_.fill_rect({0, top + 1, width, top + 1 + kWaveformRows}, kWaveOff);
  for (int i = 0; i < columns; ++i) {
    // A level k fills 2k + 1 rows around the centre: 5 gives 11 rows, 0 a single one, and 40 is
    // cut to 31 and gives 63. Without samples the band stays unlit.
    const int k = std::min<int>(levels[static_cast<std::size_t>(i)], 31);
    if (waveform_.empty()) continue;
    window_.fill_rect({i, centre - k, i + 1, centre + k + 1}, kWaveOn);
  }
}

void MainView::paint_indicators() {
  const gui::Rect d = placement_.dest;
  const int y = d.top + 6;
  int x = d.left + 6;
  auto tile = [&](int left, ViewIcon which) {
    const IconImage icon = view_icon(which);
    const gui::Rect at{left, y, left + kViewIconSize, y + kViewIconSize};
    window_.draw_image(icon.view(), {0, 0, kViewIconSize, kViewIconSize}, at, false);
    window_.draw_raised_edge(at);
  };
  // The selection-start marker takes the first place and pushes the dropped-frame marker one icon
  // to the right; when it is absent, the dropped-frame marker moves up to the first place.
  if (flag(VIEW_AT_SELECT_START)) {
    tile(x, ViewIcon::in);
    x += kViewIconSize;
  }
  if (flag(VIEW_SHOW_DECIMATION) && flag(VIEW_FRAME_DROPPED)) tile(x, ViewIcon::del);
  if (flag(VIEW_AT_SELECT_END)) tile(window_.client_rect().width() - 30 - d.left, ViewIcon::out);
}

// On a size change the controls move before the picture is painted, and the record follows because
// paint() has set a new placement_. False leaves the message to the caller.
bool MainView::handle_message(uint32_t msg, uintptr_t, intptr_t) {
  switch (msg) {
    case gui::kWmSize:
      layout();
      paint();
      store_view_record();
      return true;
    case gui::kWmPaint:
      // The surface keeps what refresh and resizing drew: painting again here would double
      // the work of every step.
      return true;
    default:
      return false;
  }
}

// Fills a fresh record, so fields not set here are stored as 0, and a window that is gone gives
// zero rectangles. Without an edit there is nowhere to store it.
void MainView::store_view_record() {
  if (!edit_) return;
  MainViewImage view{};
  view.view_flags = flags_;
  const gui::Rect frame = window_.alive() ? window_.frame_rect() : gui::Rect{};
  const gui::Rect client = window_.alive() ? window_.client_rect() : gui::Rect{};
  view.window_x = frame.left;
  view.window_y = frame.top;
  view.view_width = client.width();
  view.view_height = client.height();
  view.zoom = zoom_;
  view.display_format = 0;
  view.image_rect[0] = placement_.dest.left;
  view.image_rect[1] = placement_.dest.top;
  view.image_rect[2] = placement_.dest.width();
  view.image_rect[3] = placement_.dest.height();
  view.shown_size[0] = placement_.shown_width;
  view.shown_size[1] = placement_.shown_height;
  write_main_view(edit_->image(), view);
}

}  // namespace zenfir
