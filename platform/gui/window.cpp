/*
 * Wraps toolkit widgets as windows driven by numbered messages that go to a WindowProcedure. A
 * window's Impl holds its widgets, timers, controls and menu bar, while a registry maps numeric
 * handles to live objects. Sending runs the procedure at once; posting queues an event under the
 * handle, and one receiver looks the handle up again at delivery, so a message for a window
 * destroyed meanwhile is dropped. Both ways end in Impl::deliver, which copes with a procedure
 * that deletes its own window. kWmCreate goes out once the window is registered, and kWmDestroy
 * before it is taken apart.
 */
#include "platform/gui/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/gui/window_impl.h"

namespace zenfir::gui {
namespace {

// The client area's geometry follows the window's only once its layout has run, which the
// toolkit leaves to the first show or the next turn of the event loop.
void settle_layout(QWidget* window) {
  if (QLayout* layout = window ? window->layout() : nullptr) {
    // Invalidating first drops cached sizes; activate() alone does nothing when the layout
    // believes it is up to date.
    layout->invalidate();
    layout->activate();
  }
}

// Handle tables for windows and controls, guarded by one mutex. The pointers are not owned:
// objects add themselves on creation and must remove themselves before they die.
struct Registry {
  std::mutex mutex;
  // One counter serves windows and controls, so a number names one or the other: 0x10000, 0x10004,
  // 0x10008 and so on. Numbers are not given back, so a stale handle finds nothing rather than a
  // newer window.
  WindowHandle next = 0x10000;
  std::unordered_map<WindowHandle, Window*> windows;
  std::unordered_map<WindowHandle, Control*> controls;
  std::vector<WindowHandle> top_levels;  // creation order
};

Registry& registry() {
  static Registry r;
  return r;
}

MoveSizeHooks& hooks_storage() {
  static MoveSizeHooks hooks;
  return hooks;
}

const MessagePayload& empty_payload() {
  static const MessagePayload empty;
  return empty;
}

// A queued message.  The payload is owned by the event, so the sender's copy may be gone
// long before delivery.
class PostedMessage : public QEvent {
 public:
  static QEvent::Type type() {
    // Registered once on first use; registering again would give a different number and PostOffice
    // would no longer recognise the event.
    static const auto t = static_cast<QEvent::Type>(QEvent::registerEventType());
    return t;
  }
  PostedMessage(WindowHandle target, uint32_t msg, uintptr_t wparam, intptr_t lparam, MessagePayload payload)
      : QEvent(type()), target(target), msg(msg), wparam(wparam), lparam(lparam), payload(std::move(payload)) {}
  WindowHandle target;
  uint32_t msg;
  uintptr_t wparam;
  intptr_t lparam;
  MessagePayload payload;
};

// Receives posted messages on the thread of the application object.
class PostOffice : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != PostedMessage::type()) return QObject::event(e);
    auto* m = static_cast<PostedMessage*>(e);
    // The target is found by handle at this moment, not when the message was posted. find_window
    // has released the registry lock before the procedure runs, so the procedure can create or
    // destroy windows without deadlocking on it.
    if (Window* w = find_window(m->target)) w->impl().deliver(m->msg, m->wparam, m->lparam, m->payload);
    return true;
  }
};

PostOffice* post_office() {
  // Created on first use by the main thread (windows are made there before anything is posted);
  // moved to the application's thread in case that is not the caller's.
  static PostOffice* office = [] {
    auto* o = new PostOffice;
    if (auto* app = QCoreApplication::instance()) o->moveToThread(app->thread());
    return o;
  }();
  return office;
}

QRect to_qrect(const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); }
// QRect::right() is left + width - 1, so the exclusive edges are computed from the size: a QRect
// at 10,20 of 100x50 becomes right 110, bottom 70, where right() would give 109.
Rect from_qrect(const QRect& r) { return Rect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

}  // namespace

// ---- registry ----

WindowHandle register_window(Window* window, bool top_level) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const WindowHandle h = r.next;
  r.next += 4;
  r.windows[h] = window;
  if (top_level) r.top_levels.push_back(h);
  return h;
}

void unregister_window(WindowHandle handle) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.windows.erase(handle);
  // Child windows are not in this list; erasing a handle that is absent does nothing.
  std::erase(r.top_levels, handle);
}

WindowHandle register_control(Control* control) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  const WindowHandle h = r.next;
  r.next += 4;
  r.controls[h] = control;
  return h;
}

void unregister_control(WindowHandle handle) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.controls.erase(handle);
}

// The lock covers the lookup alone and does not keep the window alive afterwards, so use the
// pointer on the thread that destroys windows. post_message merely compares it with null.
Window* find_window(WindowHandle handle) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.windows.find(handle);
  return it == r.windows.end() ? nullptr : it->second;
}

Control* find_control(WindowHandle handle) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.controls.find(handle);
  return it == r.controls.end() ? nullptr : it->second;
}

std::vector<Window*> top_level_windows() {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  // A copy is returned so that the caller can run code that registers or unregisters windows
  // without holding the lock or disturbing its own loop. A pointer in it can still outlive its
  // window.
  std::vector<Window*> out;
  for (WindowHandle h : r.top_levels) {
    auto it = r.windows.find(h);
    if (it != r.windows.end()) out.push_back(it->second);
  }
  return out;
}

const MoveSizeHooks& move_size_hooks() { return hooks_storage(); }
// Replaces the whole set of hooks; MoveSizeTracker skips those left empty.
void set_move_size_hooks(MoveSizeHooks hooks) { hooks_storage() = std::move(hooks); }

// ---- delivery ----

intptr_t Window::Impl::deliver(uint32_t msg, uintptr_t wparam, intptr_t lparam, const MessagePayload& payload) {
  if (destroyed) return 0;
  // The procedure may destroy or even delete this window; keep what we need on the stack.
  std::shared_ptr<bool> token = alive_token;
  // A copy, because the procedure may call set_procedure or delete the window while it runs, which
  // would destroy the callable under its own feet.
  WindowProcedure proc = procedure;
  // Deliveries nest. If a handler working with payload A sends a message with payload B, payload()
  // gives B inside the inner call and A again once it returns.
  const MessagePayload* saved = current_payload;
  current_payload = &payload;
  intptr_t result = proc ? proc(*self, msg, wparam, lparam) : self->default_procedure(msg, wparam, lparam);
  // ~Window clears the token. After that this Impl is gone, so no member may be touched; the
  // shared token and the result live on the stack.
  if (*token) current_payload = saved;
  return result;
}

intptr_t send_message(Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam, MessagePayload payload) {
  // The payload parameter lives until this call returns, so a procedure that needs it for longer
  // must copy it from payload().
  if (!window.alive()) return 0;
  return window.impl().deliver(msg, wparam, lparam, payload);
}

bool post_message(WindowHandle window, uint32_t msg, uintptr_t wparam, intptr_t lparam, MessagePayload payload) {
  // Without an application object there is no event loop to deliver anything. True means queued,
  // not handled: the window can still go away before its turn comes.
  if (!QCoreApplication::instance() || find_window(window) == nullptr) return false;
  QCoreApplication::postEvent(post_office(), new PostedMessage(window, msg, wparam, lparam, std::move(payload)));
  return true;
}

bool post_message(Window& window, uint32_t msg, uintptr_t wparam, intptr_t lparam, MessagePayload payload) {
  return post_message(window.handle(), msg, wparam, lparam, std::move(payload));
}

bool post_command(WindowHandle window, int id, MessagePayload payload) {
  // Going through uint32_t keeps a negative id from being sign-extended to 64 bits. An id such as
  // 0x1234 leaves HIWORD 0, the same as kBnClicked, and lParam 0 means no control; an id above
  // 0xFFFF would spill into the notification code.
  return post_message(window, kWmCommand, static_cast<uintptr_t>(static_cast<uint32_t>(id)), 0, std::move(payload));
}

bool post_command(Window& window, int id, MessagePayload payload) {
  return post_command(window.handle(), id, std::move(payload));
}

// ---- Window ----

Window::Window() : impl_(std::make_unique<Impl>()) { impl_->self = this; }

std::unique_ptr<Window> Window::create(const WindowOptions& options, WindowProcedure procedure) {
  // Called for its side effect: the receiver must exist before a message can be posted to the new
  // window.
  post_office();
  std::unique_ptr<Window> w(new Window);
  Impl& d = *w->impl_;
  d.top_level = true;
  d.procedure = std::move(procedure);
  QWidget* owner = options.owner ? options.owner->top_widget() : nullptr;
  d.top = new TopWidget(*w, owner);
  Qt::WindowFlags flags = options.tool_window ? Qt::Tool : Qt::Window;
  flags |= Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (options.min_max_buttons) flags |= Qt::WindowMinMaxButtonsHint;
  if (options.always_on_top) flags |= Qt::WindowStaysOnTopHint;
  // Turns off the toolkit's default title bar hints, so that just the buttons chosen above are
  // requested.
  flags |= Qt::CustomizeWindowHint;
  d.top->setWindowFlags(flags);
  if (options.show_without_activating) d.top->setAttribute(Qt::WA_ShowWithoutActivating);
  auto* layout = new QVBoxLayout(d.top);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  d.client = new ClientWidget(*w, d.top);
  layout->addWidget(d.client);
  d.top->setWindowTitle(QString::fromUtf8(options.title.data(), static_cast<int>(options.title.size())));
  // A frame with no width or height leaves size and position to the toolkit.
  if (options.frame.width() > 0 && options.frame.height() > 0) {
    d.top->setGeometry(to_qrect(options.frame));
    d.expected_geometry = d.top->geometry();
  }
  // Makes the minimum and maximum size equal, which is how set_frame_size and set_client_size
  // later recognise a fixed-size window. It must follow setGeometry, or the wrong size would be
  // frozen.
  if (!options.resizable) d.top->setFixedSize(d.top->size());
  d.tracker = std::make_unique<MoveSizeTracker>(*w);
  w->handle_ = register_window(w.get(), true);
  w->set_accept_files(options.accept_files);
  d.resize_surface(d.client->size());
  // Sent last, when the handle, widgets and surface are in place. The caller does not have the
  // pointer yet, so the procedure must work with the Window it is passed. Its result is ignored
  // and cannot veto the creation.
  send_message(*w, kWmCreate);
  return w;
}

// A child has no top widget: its client widget sits directly in the parent's client area, with
// `rect` in the parent's client coordinates. It stays out of top_level_windows() and is shown at
// once.
std::unique_ptr<Window> Window::create_child(Window& parent, const Rect& rect, WindowProcedure procedure) {
  post_office();
  std::unique_ptr<Window> w(new Window);
  Impl& d = *w->impl_;
  d.procedure = std::move(procedure);
  d.client = new ClientWidget(*w, parent.client_widget());
  d.client->setGeometry(to_qrect(rect));
  w->handle_ = register_window(w.get(), false);
  d.resize_surface(d.client->size());
  d.client->show();
  send_message(*w, kWmCreate);
  return w;
}

// destroy() comes first so that the procedure still gets kWmDestroy from a whole object; clearing
// the token then tells a deliver() further up the stack that the Impl is gone.
Window::~Window() {
  destroy();
  *impl_->alive_token = false;
}

bool Window::alive() const { return !impl_->destroyed && impl_->client; }

void Window::set_procedure(WindowProcedure procedure) { impl_->procedure = std::move(procedure); }

intptr_t Window::default_procedure(uint32_t msg, uintptr_t, intptr_t) {
  // Closing tears down the widgets but does not free the Window object, which stays with its owner
  // and reports alive() as false. A procedure that wants this behaviour must pass kWmClose on to
  // here.
  if (msg == kWmClose) destroy();
  return 0;
}

const MessagePayload& Window::payload() const {
  return impl_->current_payload ? *impl_->current_payload : empty_payload();
}

void Window::destroy() {
  Impl& d = *impl_;
  if (d.destroyed) return;
  // Delivered while the handle, controls and widgets still exist, so the procedure can read them
  // one last time.
  if (d.client) d.deliver(kWmDestroy, 0, 0, empty_payload());
  // From here deliver() returns 0 at once, so events set off by the teardown below do not reach
  // the procedure.
  d.destroyed = true;
  unregister_window(handle_);
  // Deleted later: destroy() may run inside a timer's own timeout.
  for (auto& [id, timer] : d.timers) {
    timer->stop();
    timer.release()->deleteLater();
  }
  d.timers.clear();
  d.controls.clear();  // controls unregister themselves; their widgets go with the client
  d.menu_bar.reset();
  d.tracker.reset();
  // Taken before top and client are cleared, since outer() would return null afterwards and the
  // widget would be neither hidden nor deleted.
  QWidget* outer = d.outer();
  // The widgets live on until the event loop deletes them, perhaps after this Window is gone, so
  // they are detached first.
  if (d.client) d.client->detach();
  if (d.top) d.top->detach();
  d.top = nullptr;
  d.client = nullptr;
  if (outer) {
    // Hiding takes effect now, while deletion waits for the event loop because destroy() may be
    // running inside one of the widget's own event handlers.
    outer->hide();
    outer->deleteLater();
  }
}

// The outermost widget: the top widget of a top-level window, the client widget of a child, null
// after destroy().
QWidget* Window::Impl::outer() const {
  if (top) return top.data();
  return client.data();
}

QWidget* Window::client_widget() const { return impl_->client.data(); }
QWidget* Window::top_widget() const { return impl_->outer(); }

void Window::show(bool activate) {
  QWidget* w = impl_->outer();
  if (!w) return;
  // The attribute stays set for later shows; show(true) still activates a top-level window through
  // the explicit calls below.
  if (!activate) w->setAttribute(Qt::WA_ShowWithoutActivating);
  w->show();
  if (activate && impl_->top) {
    w->raise();
    w->activateWindow();
  }
}

void Window::hide() {
  if (QWidget* w = impl_->outer()) w->hide();
}

bool Window::visible() const {
  QWidget* w = impl_->outer();
  return w && w->isVisible();
}

void Window::show_maximized() {
  if (impl_->top) impl_->top->showMaximized();
}

bool Window::maximized() const { return impl_->top && impl_->top->isMaximized(); }
bool Window::minimized() const { return impl_->top && impl_->top->isMinimized(); }

void Window::set_enabled(bool enabled) {
  if (QWidget* w = impl_->outer()) w->setEnabled(enabled);
}

bool Window::enabled() const {
  QWidget* w = impl_->outer();
  return w && w->isEnabled();
}

void Window::set_always_on_top(bool on) {
  if (!impl_->top) return;
  const bool was_visible = impl_->top->isVisible();
  impl_->top->setWindowFlag(Qt::WindowStaysOnTopHint, on);
  if (was_visible) impl_->top->show();  // changing flags hides a window
}

void Window::set_focus() {
  if (impl_->client) impl_->client->setFocus(Qt::OtherFocusReason);
}

void Window::set_title(std::string_view title) {
  if (QWidget* w = impl_->outer()) w->setWindowTitle(QString::fromUtf8(title.data(), static_cast<int>(title.size())));
}

std::string Window::title() const {
  QWidget* w = impl_->outer();
  return w ? w->windowTitle().toStdString() : std::string();
}

Rect Window::frame_rect() const {
  QWidget* w = impl_->outer();
  if (!w) return {};
  // A top-level window includes the window system's frame. A child has none, so its client
  // widget's rectangle is given in screen coordinates.
  if (impl_->top) return from_qrect(w->frameGeometry());
  const QPoint origin = w->mapToGlobal(QPoint(0, 0));
  return from_qrect(QRect(origin, w->size()));
}

Rect Window::client_rect() const {
  if (!impl_->client) return {};
  // Before the first show the toolkit has not laid the window out yet.
  if (QLayout* layout = impl_->outer()->layout()) layout->activate();
  return Rect{0, 0, impl_->client->width(), impl_->client->height()};
}

Point Window::client_to_screen(Point p) const {
  if (!impl_->client) return p;
  const QPoint q = impl_->client->mapToGlobal(QPoint(p.x, p.y));
  return {q.x(), q.y()};
}

Point Window::screen_to_client(Point p) const {
  if (!impl_->client) return p;
  const QPoint q = impl_->client->mapFromGlobal(QPoint(p.x, p.y));
  return {q.x(), q.y()};
}

void Window::set_position(int x, int y) {
  QWidget* w = impl_->outer();
  if (!w) return;
  w->move(x, y);  // move() places the frame's top-left corner on top-level windows
  impl_->expected_geometry = QRect(QPoint(x, y), w->size());
}

void Window::set_frame_size(int width, int height) {
  QWidget* w = impl_->outer();
  if (!w) return;
  int cw = width, ch = height;
  if (impl_->top) {
    // The window system adds its frame around the widget; keep the outer size as asked when it is known.
    const QRect frame = w->frameGeometry();
    // Takes off the frame's share. If a 800x600 widget has a 816x639 frame geometry, asking for
    // 800x600 outside gives a widget of 784x561. While the frame is unknown both sizes agree and
    // nothing is taken off.
    cw -= frame.width() - w->width();
    ch -= frame.height() - w->height();
  }
  const QSize size(std::max(cw, 1), std::max(ch, 1));
  // Must come before resize(), which is held within the minimum and maximum and would otherwise
  // leave a fixed-size window as it was.
  if (w->minimumSize() == w->maximumSize()) w->setFixedSize(size);  // fixed-size windows stay fixed
  w->resize(size);
  impl_->expected_geometry = QRect(w->pos(), size);
}

void Window::set_client_size(int width, int height) {
  if (!impl_->client) return;
  QWidget* w = impl_->outer();
  // A window not shown yet, or one whose menu bar has just come, has not laid out its client
  // area: the difference would be wrong.
  settle_layout(w);
  // What the window needs beyond its client area, such as a menu bar. A 640x500 widget with a
  // 640x480 client has 0x20 extra, so asking for 800x600 resizes the widget to 800x620. For a
  // child both are the same widget and the extra is zero.
  const QSize extra = w->size() - impl_->client->size();
  const QSize size(std::max(width, 1) + extra.width(), std::max(height, 1) + extra.height());
  if (w->minimumSize() == w->maximumSize()) w->setFixedSize(size);
  w->resize(size);
  settle_layout(w);
  impl_->expected_geometry = QRect(w->pos(), size);
}

void Window::set_frame_rect(const Rect& r) {
  set_position(r.left, r.top);
  set_frame_size(r.width(), r.height());
}

void Window::invalidate() {
  // Ignored during painting, so that a paint handler that invalidates its window does not cause
  // endless repainting. Otherwise update() queues the repaint, and several requests can merge into
  // one.
  if (impl_->client && !impl_->painting) impl_->client->update();
}

void Window::update_now() {
  // Paints before returning, unlike invalidate().
  if (impl_->client) impl_->client->repaint();
}

bool Window::set_timer(uintptr_t id, unsigned interval_ms) {
  if (!alive()) return false;
  auto& slot = impl_->timers[id];
  // Connected on creation only. Setting an existing id again restarts the same timer with the new
  // interval; a second connection would deliver kWmTimer twice per timeout.
  if (!slot) {
    slot = std::make_unique<QTimer>();
    Impl* d = impl_.get();
    QObject::connect(slot.get(), &QTimer::timeout, [d, id] { d->deliver(kWmTimer, id, 0, empty_payload()); });
  }
  // The toolkit takes a signed int: 0xFFFFFFFF would turn into -1, so it is capped at 0x7FFFFFFF
  // ms, about 24.8 days.
  slot->start(static_cast<int>(std::min<unsigned>(interval_ms, 0x7FFFFFFF)));
  return true;
}

bool Window::kill_timer(uintptr_t id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return false;
  // A timer may be killed from its own timeout: let the running signal finish first.
  it->second->stop();
  it->second.release()->deleteLater();
  impl_->timers.erase(it);
  return true;
}

void Window::set_accept_files(bool on) {
  if (impl_->client) impl_->client->setAcceptDrops(on);
  if (impl_->top) impl_->top->setAcceptDrops(on);
}

void Window::set_menu_bar(std::unique_ptr<Menu> menu) {
  Impl& d = *impl_;
  // A child window cannot carry a menu bar; the menu passed in is destroyed on return.
  if (!d.top) return;
  auto* layout = static_cast<QVBoxLayout*>(d.top->layout());
  // The old bar must leave the layout before the assignment below destroys its Menu. Passing null
  // therefore simply removes the bar.
  if (d.menu_bar) layout->setMenuBar(nullptr);
  d.menu_bar = std::move(menu);
  if (d.menu_bar) {
    // The handler keeps the handle, not a pointer, so a choice made after the window is gone posts
    // nothing. Posting also lets the menu finish its own work before the procedure sees the
    // command.
    const WindowHandle h = handle_;
    d.menu_bar->set_on_chosen([h](int id) { post_command(h, id); });
    layout->setMenuBar(d.menu_bar->widget());
    // The toolkit shows a new child of a window only from the event loop; until then the
    // layout would leave the bar out and the client area measured now be off by its height.
    d.menu_bar->widget()->show();
  }
  settle_layout(d.top);
}

Menu* Window::menu_bar() { return impl_->menu_bar.get(); }

// ---- geometry helpers ----

Rect work_area(const Window& window) {
  QScreen* screen = nullptr;
  if (QWidget* w = window.top_widget()) screen = w->screen();
  // Falls back to the primary screen for a window without widgets, and to an empty Rect when there
  // is no screen.
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? from_qrect(screen->availableGeometry()) : Rect{};
}

Rect desktop_rect() {
  QRect all;
  // Screens may lie left of or above the origin: two 1920x1080 screens, one to the left of the
  // primary, give left -1920 and right 1920.
  for (QScreen* s : QGuiApplication::screens()) all = all.united(s->geometry());
  return from_qrect(all);
}

bool key_is_down(int virtual_key) {
  // Asks for the current modifier state rather than that of the last event handled. Keys other
  // than Shift, Control and Alt report false even while held.
  const Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  switch (virtual_key) {
    case kVkShift: return m.testFlag(Qt::ShiftModifier);
    case kVkControl: return m.testFlag(Qt::ControlModifier);
    case kVkMenu: return m.testFlag(Qt::AltModifier);
    default: return false;
  }
}

uintptr_t mouse_key_flags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  // Flags combine: the left button with Shift gives 0x0001 | 0x0004 = 5. Alt has no flag here.
  uintptr_t f = 0;
  if (buttons & Qt::LeftButton) f |= kMkLButton;
  if (buttons & Qt::RightButton) f |= kMkRButton;
  if (buttons & Qt::MiddleButton) f |= kMkMButton;
  if (modifiers & Qt::ShiftModifier) f |= kMkShift;
  if (modifiers & Qt::ControlModifier) f |= kMkControl;
  return f;
}

// ---- move/size tracking ----

MoveSizeTracker::MoveSizeTracker(Window& window) : window_(window) {
  // The end of a move or resize is inferred from silence: changed() restarts this timer, and
  // finish() runs when it expires.
  idle_.setSingleShot(true);
  QObject::connect(&idle_, &QTimer::timeout, [this] { finish(); });
}

void MoveSizeTracker::changed(bool sizing) {
  const MoveSizeHooks& hooks = move_size_hooks();
  if (!active_) {
    // Set before the message and hook run, so that a change they cause joins this session instead
    // of opening another.
    active_ = true;
    send_message(window_, kWmEnterSizeMove);
    if (hooks.begin) hooks.begin(window_, sizing);
  }
  if (hooks.moved) {
    const Rect frame = window_.frame_rect();
    // A corrected frame is applied only when it differs, so a hook that agrees with the current
    // frame causes no further move.
    if (auto corrected = hooks.moved(window_, frame, sizing); corrected && !(*corrected == frame))
      window_.set_frame_rect(*corrected);
  }
  // With idle_ms at 200, changes at 0, 150 and 300 ms end the session at about 500 ms. Zero or
  // negative values become 1.
  idle_.start(std::max(hooks.idle_ms, 1));
}

void MoveSizeTracker::finish() {
  if (!active_) return;
  // Cleared before the message and hook run, so that a move they make starts a session of its own.
  active_ = false;
  idle_.stop();
  send_message(window_, kWmExitSizeMove);
  if (move_size_hooks().end) move_size_hooks().end(window_);
}

}  // namespace zenfir::gui
