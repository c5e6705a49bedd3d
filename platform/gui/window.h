#pragma once

// Windows with numbered-message procedures, on top of Qt widgets.
//
// Every window has a procedure that receives the messages of messages.h with the usual
// wParam/lParam packing, so that code driving the main window, filter windows and plug-in
// windows can be written in terms of commands and notifications.  Data that does not fit
// into two integers (command lines, dropped paths) travels as a payload object that the
// message owns: it is copied (or moved) when the message is posted and can be read with
// Window::payload() while the procedure runs.  No pointer into the sender's memory is
// ever queued.
//
// Windows are known to plug-ins by handle: a small number that is never reused during a
// run and is looked up with find_window(), so a stale handle finds nothing instead of
// freed memory.
//
// All functions must be called on the thread that created the GuiApplication, except
// post_message()/post_command() by handle, which may be called from any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/gui/image.h"
#include "platform/gui/messages.h"

class QObject;
class QWidget;

namespace zenfir::gui {

class Control;
class Menu;
class Window;

using WindowHandle = uintptr_t;  // 0 = no window

// Paths of a file drop (kWmDropFiles), UTF-8, absolute.
using FileList = std::vector<std::string>;
using MessagePayload = std::variant<std::monostate, std::string, std::vector<std::byte>, FileList>;

using WindowProcedure = std::function<intptr_t(Window&, uint32_t msg, uintptr_t wparam, intptr_t lparam)>;

struct WindowOptions {
  std::string title;
  // Outer rectangle in screen coordinates; width/height <= 0 leave the toolkit's default.
  Rect frame{0, 0, 640, 480};
  Window* owner = nullptr;        // a top-level window this one stays above (filter windows: the main window)
  bool tool_window = false;       // small palette window, no task-bar entry
  bool resizable = true;          // sizing frame
  bool min_max_buttons = true;    // minimise/maximise buttons
  bool accept_files = false;      // receives kWmDropFiles
  bool always_on_top = false;
  bool show_without_activating = false;
};

// Control kinds a window can hold; their notifications reach the parent's procedure as
// kWmCommand (buttons, boxes, edits, combos, lists) or kWmHScroll (sliders).
enum class ControlKind {
  label,          // static text
  push_button,    // kBnClicked
  repeat_button,  // kBnClicked at press, then repeated while held
  check_box,      // kBnClicked after the state changed
  radio_button,
  edit,           // kEnChange, kEnSetFocus, kEnKillFocus
  slider,         // kWmHScroll with kTb* codes
  combo_box,      // kCbnSelChange
  list_box,       // kLbnSelChange
  group_box,
};

class Window {
 public:
  // A top-level window.  It is not shown until show() is called.
  static std::unique_ptr<Window> create(const WindowOptions& options, WindowProcedure procedure);
  // A child window covering rect (client coordinates of parent).
  static std::unique_ptr<Window> create_child(Window& parent, const Rect& rect, WindowProcedure procedure);

  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle handle() const { return handle_; }
  bool alive() const;

  void set_procedure(WindowProcedure procedure);
  // What a procedure calls for messages it leaves alone: kWmClose destroys the window,
  // everything else answers 0.
  intptr_t default_procedure(uint32_t msg, uintptr_t wparam, intptr_t lparam);
  // The payload of the message being delivered now (empty outside a delivery).
  const MessagePayload& payload() const;
  template <class T>
  const T* payload_as() const { return std::get_if<T>(&payload()); }

  // Sends kWmDestroy, then removes the widget and its controls and timers.  Idempotent.
  void destroy();

  // Visibility and state.
  void show(bool activate = true);
  void hide();
  bool visible() const;
  void show_maximized();
  bool maximized() const;
  bool minimized() const;
  void set_enabled(bool enabled);
  bool enabled() const;
  void set_always_on_top(bool on);
  void set_focus();

  void set_title(std::string_view title);
  std::string title() const;

  // Geometry.  frame_rect is the outer rectangle in screen coordinates as far as the window
  // system tells it (some X11 window managers only report it after the window is mapped);
  // client_rect is the drawing area (below a menu bar) in its own coordinates.
  Rect frame_rect() const;
  Rect client_rect() const;
  Point client_to_screen(Point p) const;
  Point screen_to_client(Point p) const;
  void set_position(int x, int y);
  void set_frame_size(int width, int height);
  void set_client_size(int width, int height);
  void set_frame_rect(const Rect& r);

  // Drawing surface of the client area: a retained bitmap like a window's device context.
  // kWmPaint is sent before the surface is put on screen, so a procedure can draw on demand;
  // drawing outside kWmPaint is kept too.  Colours are 0x00RRGGBB.
  void fill_rect(const Rect& r, uint32_t rgb);
  // Copies the part `source` of the image into `dest`, stretched when sizes differ
  // (smooth = filtered scaling, otherwise nearest pixel).  Invalid views draw nothing.
  void draw_image(const ImageView& image, const Rect& source, const Rect& dest, bool smooth = false);
  void draw_raised_edge(const Rect& r);
  // The surface as 32-bit pixels (tests, screenshots).
  OwnedImage grab_surface() const;
  void invalidate();  // repaint soon
  void update_now();  // repaint before returning

  // Timers deliver kWmTimer with wParam = id.  Setting an existing id restarts it with the new interval.
  bool set_timer(uintptr_t id, unsigned interval_ms);
  bool kill_timer(uintptr_t id);

  void set_accept_files(bool on);

  // Menu bar (top-level windows).  The window takes the menu; its items send kWmCommand
  // (posted, so the menu has closed before the command runs).
  void set_menu_bar(std::unique_ptr<Menu> menu);
  Menu* menu_bar();

  // Child controls.  The control belongs to the window.
  Control& add_control(ControlKind kind, int id, std::string_view text, const Rect& rect);
  Control* control(int id);  // the first control with that id
  std::vector<Control*> controls();
  void remove_controls();

  // The widget whose area is the client area (for code that needs Qt directly).
  QWidget* client_widget() const;
  QWidget* top_widget() const;

  struct Impl;
  Impl& impl() { return *impl_; }

 private:
  Window();
  std::unique_ptr<Impl> impl_;
  WindowHandle handle_ = 0;
};

class Control {
 public:
  WindowHandle handle() const { return handle_; }
  int id() const { return id_; }
  ControlKind kind() const { return kind_; }
  Window& parent() const { return parent_; }

  void set_text(std::string_view text);
  std::string text() const;
  void set_checked(bool on);
  bool checked() const;
  void set_enabled(bool on);
  bool enabled() const;
  void set_visible(bool on);
  void set_rect(const Rect& r);
  Rect rect() const;
  bool has_focus() const;
  void set_focus();
  void select_all_text();

  // Sliders.
  void set_range(int minimum, int maximum);
  int minimum() const;
  int maximum() const;
  void set_slider_position(int pos);  // no notification, as a program-set position
  int slider_position() const;
  void set_page_step(int step);
  void set_tick_interval(int interval);
  void set_selection(int start, int end);  // highlighted range; start > end clears it
  std::pair<int, int> selection() const;

  // Combo and list boxes.
  void set_items(const std::vector<std::string>& items);
  std::vector<std::string> items() const;
  void set_current_index(int index);  // -1 = none
  int current_index() const;

  // Repeat buttons: first repetition after delay_ms, then every interval_ms.
  void set_repeat(int delay_ms, int interval_ms);
  void set_icon(const ImageView& icon);

  QWidget* widget() const { return widget_; }

  // Simulates what a user does (tests and keyboard handling): a click, or moving a slider
  // with the given code.  Notifications are sent as for real input.
  void click();
  void user_set_slider(int pos, uint16_t code = kTbThumbTrack);
  void user_set_text(std::string_view text);

 ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

 private:
  friend class Window;
  Control(Window& parent, ControlKind kind, int id, QWidget* widget);
  Window& parent_;
  ControlKind kind_;
  int id_;
  QWidget* widget_;
  WindowHandle handle_ = 0;
  std::pair<int, int> selection_{0, -1};
  bool programmatic_ = false;
  uint16_t pending_scroll_code_ = kTbThumbTrack;
  QObject* focus_notifier_ = nullptr;  // child of the widget, removed with us
};

// Lookup by handle: a window or the window owning a control handle.  nullptr when gone.
Window* find_window(WindowHandle handle);
Control* find_control(WindowHandle handle);

// Synchronous delivery: runs the procedure now and returns its result (0 for a dead window).
intptr_t send_message(Window& window, uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0,
                      MessagePayload payload = {});
// Queued delivery through the event loop; false when the window does not exist.
bool post_message(WindowHandle window, uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0,
                  MessagePayload payload = {});
bool post_message(Window& window, uint32_t msg, uintptr_t wparam = 0, intptr_t lparam = 0,
                  MessagePayload payload = {});
// kWmCommand with wParam = id, lParam = 0, the payload attached.
bool post_command(WindowHandle window, int id, MessagePayload payload = {});
bool post_command(Window& window, int id, MessagePayload payload = {});

// Every top-level window of the program that is alive, in creation order.
std::vector<Window*> top_level_windows();
// The work area (screen minus panels) of the screen showing the window, and of the whole desktop.
Rect work_area(const Window& window);
Rect desktop_rect();

// User moves and resizes of top-level windows.  The window system does not let a program
// see a drag before it happens on X11/Wayland: `moved` runs after each position or size
// change with the new outer rectangle, and a returned rectangle is applied at once
// (set_frame_rect), which is how snapping corrects the position.  A drag counts as ended
// when no further change has arrived for `idle_ms` milliseconds.
struct MoveSizeHooks {
  std::function<void(Window&, bool sizing)> begin;
  std::function<std::optional<Rect>(Window&, const Rect& frame, bool sizing)> moved;
  std::function<void(Window&)> end;
  int idle_ms = 250;
};
void set_move_size_hooks(MoveSizeHooks hooks);

// The state of the modifier keys now, as virtual keys (kVkShift, kVkControl, kVkMenu).
bool key_is_down(int virtual_key);

}  // namespace zenfir::gui
