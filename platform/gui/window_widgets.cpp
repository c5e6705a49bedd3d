// The widgets behind windows: they turn toolkit events into numbered messages.

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <QWheelEvent>

#include "platform/gui/image_convert.h"
#include "platform/gui/keys.h"
#include "platform/gui/window_impl.h"

namespace zenfir::gui {
namespace {

// Floors rather than truncates, so that a position just left of or above the origin stays
// negative: -0.5 becomes -1, where a cast alone would give 0, a pixel inside the widget.
intptr_t point_lparam(const QPointF& p) {
  return make_lparam(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
}

// The colour is packed with red in bits 16 to 23, then green, then blue: 0xFF8000 gives 255, 128,
// 0.
QColor color_of(uint32_t rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// URLs that are not local are left out, so a mixed drop yields just its local files. An empty
// result makes the drag and drop handlers decline.
FileList local_files(const QMimeData* mime) {
  FileList files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

}  // namespace

// ---- ClientWidget ----

ClientWidget::ClientWidget(Window& window, QWidget* parent) : QWidget(parent), window_(&window) {
  // Without tracking, Qt sends move events only while a button is held, and kWmMouseMove would
  // miss plain hovering.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent() covers the whole widget with the surface, so Qt need not erase the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The window procedure draws into the off-screen surface, which is then copied to the widget in
// one step. The painter on the widget is created after kWmPaint, so none is open while the handler
// runs.
void ClientWidget::paintEvent(QPaintEvent*) {
  if (!window_) return;
  auto& d = window_->impl();
  // resize_surface() raises each side to at least 1, so for a widget with a zero side this test is
  // true at every paint; the call then returns early.
  if (d.surface.size() != size()) d.resize_surface(size());
  d.painting = true;
  send_message(*window_, kWmPaint);
  d.painting = false;
  QPainter p(this);
  p.drawImage(0, 0, d.surface);
}

void ClientWidget::resizeEvent(QResizeEvent*) {
  if (!window_) return;
  auto& d = window_->impl();
  // The surface is resized before kWmSize goes out, so that a handler that draws at once finds the
  // new size.
  d.resize_surface(size());
  uintptr_t state = kSizeRestored;
  // Minimised and maximised are states of the top-level window, so a child asks that one. A client
  // widget that is its own top level reports kSizeRestored.
  if (QWidget* top = QWidget::window(); top && top != this) {
    if (top->isMinimized()) state = kSizeMinimized;
    else if (top->isMaximized()) state = kSizeMaximized;
  }
  send_message(*window_, kWmSize, state, make_lparam(width(), height()));
}

void ClientWidget::mousePressEvent(QMouseEvent* e) {
  if (!window_) return;
  uint32_t msg = 0;
  switch (e->button()) {
    case Qt::LeftButton: msg = kWmLButtonDown; break;
    case Qt::RightButton: msg = kWmRButtonDown; break;
    case Qt::MiddleButton: msg = kWmMButtonDown; break;
    default: return;
  }
  if (e->button() == Qt::LeftButton) setFocus(Qt::MouseFocusReason);
  send_message(*window_, msg, mouse_key_flags(e->buttons(), e->modifiers()), point_lparam(e->position()));
}

void ClientWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!window_) return;
  uint32_t msg = 0;
  switch (e->button()) {
    case Qt::LeftButton: msg = kWmLButtonUp; break;
    case Qt::RightButton: msg = kWmRButtonUp; break;
    case Qt::MiddleButton: msg = kWmMButtonUp; break;
    default: return;
  }
  // Qt has already taken the released button out of buttons(), so the flags name those still held;
  // in a press they include the new one.
  send_message(*window_, msg, mouse_key_flags(e->buttons(), e->modifiers()), point_lparam(e->position()));
}

// Qt delivers the second press of a double click here in place of mousePressEvent().
void ClientWidget::mouseDoubleClickEvent(QMouseEvent* e) {
  if (!window_) return;
  uint32_t msg = 0;
  switch (e->button()) {
    case Qt::LeftButton: msg = kWmLButtonDblClk; break;
    case Qt::RightButton: msg = kWmRButtonDblClk; break;
    // The middle button has no double-click message, so its second press goes out as an ordinary
    // one and is not lost.
    default: mousePressEvent(e); return;
  }
  send_message(*window_, msg, mouse_key_flags(e->buttons(), e->modifiers()), point_lparam(e->position()));
}

void ClientWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!window_) return;
  send_message(*window_, kWmMouseMove, mouse_key_flags(e->buttons(), e->modifiers()), point_lparam(e->position()));
}

void ClientWidget::wheelEvent(QWheelEvent* e) {
  if (!window_) return;
  const int delta = e->angleDelta().y();
  // A purely horizontal scroll ends here; ignoring it lets Qt offer the event to the parent
  // widget.
  if (delta == 0) {
    e->ignore();
    return;
  }
  const uintptr_t keys = mouse_key_flags(e->buttons(), e->modifiers());
  // The delta travels as 16 bits: -120 becomes 0xFF88, which the receiver has to read as a signed
  // number. Without the clamp a larger delta could wrap round to the opposite direction.
  const int clamped = std::clamp(delta, -32768, 32767);
  // The wheel position is in screen coordinates, unlike that of the button and move messages.
  send_message(*window_, kWmMouseWheel, make_wparam(static_cast<uint16_t>(keys), static_cast<uint16_t>(clamped)),
               point_lparam(e->globalPosition()));
}

// Sends one key message and, for a press that yields printable text, a kWmChar after it. A key
// without a virtual key code is ignored, so that Qt can offer it to the parent.
void ClientWidget::send_key(QKeyEvent* e, bool up) {
  if (!window_) return;
  const int vk = virtual_key_from_qt(e->key(), e->modifiers().testFlag(Qt::KeypadModifier));
  if (vk == 0) {
    e->ignore();
    return;
  }
  const quint32 native = e->nativeScanCode();
  // A native code of 38 gives 30; the test keeps codes below 8 from wrapping in the unsigned
  // subtraction.
  const uint32_t scan = native >= 8 ? native - 8 : native;  // X11 key codes are evdev codes + 8
  // Alt turns other keys into system keys, but its own key is reported as an ordinary one.
  const bool alt = e->modifiers().testFlag(Qt::AltModifier) && vk != kVkMenu;
  const uint32_t msg = up ? (alt ? kWmSysKeyUp : kWmKeyUp) : (alt ? kWmSysKeyDown : kWmKeyDown);
  send_message(*window_, msg, static_cast<uintptr_t>(vk), key_lparam(scan, e->isAutoRepeat(), up));
  // isPrint() holds back control characters, so Enter, Tab and Backspace arrive as key messages
  // alone.
  if (!up && !alt) {
    const QString text = e->text();
    if (!text.isEmpty() && text.at(0).isPrint())
      send_message(*window_, kWmChar, text.toUcs4().value(0), key_lparam(scan, e->isAutoRepeat(), false));
  }
}

void ClientWidget::keyPressEvent(QKeyEvent* e) { send_key(e, false); }
void ClientWidget::keyReleaseEvent(QKeyEvent* e) { send_key(e, true); }

void ClientWidget::contextMenuEvent(QContextMenuEvent* e) {
  if (!window_) return;
  // A request from the keyboard has no pointer position, and (-1, -1) marks that; otherwise the
  // position is in screen coordinates.
  const intptr_t lp = e->reason() == QContextMenuEvent::Keyboard ? make_lparam(-1, -1) : point_lparam(e->globalPos());
  send_message(*window_, kWmContextMenu, window_->handle(), lp);
}

void ClientWidget::dragEnterEvent(QDragEnterEvent* e) {
  if (!local_files(e->mimeData()).empty()) e->acceptProposedAction();
}

void ClientWidget::dragMoveEvent(QDragMoveEvent* e) {
  if (!local_files(e->mimeData()).empty()) e->acceptProposedAction();
}

void ClientWidget::dropEvent(QDropEvent* e) {
  if (!window_) return;
  FileList files = local_files(e->mimeData());
  if (files.empty()) return;
  e->acceptProposedAction();
  // Posted: the drag source waits for the drop to end, and loading may open dialogs.
  post_message(*window_, kWmDropFiles, 0, point_lparam(e->position()), std::move(files));
}

void ClientWidget::moveEvent(QMoveEvent*) {
  if (!window_) return;
  if (isWindow()) return;
  // Child windows report their position in the parent's client area.
  send_message(*window_, kWmMove, 0, make_lparam(x(), y()));
}

void ClientWidget::closeEvent(QCloseEvent* e) { e->ignore(); }

// ---- TopWidget ----

TopWidget::TopWidget(Window& window, QWidget* owner) : QWidget(owner), window_(&window) {
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void TopWidget::closeEvent(QCloseEvent* e) {
  // The procedure decides; default processing destroys the window.
  e->ignore();
  if (!window_) return;
  send_message(*window_, kWmClose);
}

void TopWidget::geometry_changed(bool sizing, bool spontaneous) {
  if (!window_) return;
  auto& d = window_->impl();
  if (!isVisible() || !d.tracker) return;
  // pos() is the corner of the frame and size() the area inside it, so expected_geometry must be
  // stored in the same mixed form.
  const QRect now(pos(), size());
  if (!spontaneous || now == d.expected_geometry) return;  // our own set_position/size coming back
  // Forgotten once the geometry differs, so that a drag passing through the old rectangle is not
  // mistaken for the program's own change.
  d.expected_geometry = QRect();
  d.tracker->changed(sizing);
}

void TopWidget::moveEvent(QMoveEvent* e) {
  if (!window_) return;
  auto& d = window_->impl();
  if (d.client) {
    // kWmMove carries the screen position of the client area, not of the frame.
    const QPoint origin = d.client->mapToGlobal(QPoint(0, 0));
    send_message(*window_, kWmMove, 0, make_lparam(origin.x(), origin.y()));
  }
  geometry_changed(false, e->spontaneous());
}

void TopWidget::resizeEvent(QResizeEvent* e) {
  if (window_) geometry_changed(true, e->spontaneous());
}

// Minimising need not resize the client widget, so its resizeEvent() alone could miss the new
// state.
void TopWidget::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (!window_) return;
  if (e->type() == QEvent::WindowStateChange) {
    auto& d = window_->impl();
    if (!d.client) return;
    uintptr_t state = isMinimized() ? kSizeMinimized : isMaximized() ? kSizeMaximized : kSizeRestored;
    send_message(*window_, kWmSize, state, make_lparam(d.client->width(), d.client->height()));
  }
}

void TopWidget::showEvent(QShowEvent*) {
  if (window_) send_message(*window_, kWmShowWindow, 1);
}
void TopWidget::hideEvent(QHideEvent*) {
  if (!window_) return;
  // geometry_changed() reports nothing for a hidden window, so the tracker is finished here,
  // before the window hears that it is hidden.
  if (window_->impl().tracker) window_->impl().tracker->finish();
  send_message(*window_, kWmShowWindow, 0);
}

// ---- drawing surface ----

void Window::Impl::resize_surface(const QSize& size) {
  // The old picture stays at the top left; growth shows the background colour and shrinking cuts
  // off the right and bottom.
  const QSize s(std::max(size.width(), 1), std::max(size.height(), 1));
  if (surface.size() == s) return;
  QImage next(s, QImage::Format_RGB32);
  next.fill(color_of(background_rgb));
  if (!surface.isNull()) {
    // The painter has to end before its image is moved, hence the inner scope.
    QPainter p(&next);
    p.drawImage(0, 0, surface);
  }
  surface = std::move(next);
}

// Drawing changes the surface only; invalidate() asks for the paint that brings it to the screen.
void Window::fill_rect(const Rect& r, uint32_t rgb) {
  if (!alive() || r.width() <= 0 || r.height() <= 0) return;
  QPainter p(&impl_->surface);
  p.fillRect(QRect(r.left, r.top, r.width(), r.height()), color_of(rgb));
  invalidate();
}

void Window::draw_image(const ImageView& image, const Rect& source, const Rect& dest, bool smooth) {
  if (!alive() || dest.width() <= 0 || dest.height() <= 0) return;
  const QImage part = to_qimage(image, QRect(source.left, source.top, source.width(), source.height()));
  if (part.isNull()) return;
  QPainter p(&impl_->surface);
  p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
  p.drawImage(QRect(dest.left, dest.top, dest.width(), dest.height()), part);
  invalidate();
}

// Right and bottom are exclusive, hence the -1: with left 0 and right 10 the lines end at pixel 9.
// The dark lines come second and so own the top right and bottom left corners.
void Window::draw_raised_edge(const Rect& r) {
  if (!alive() || r.width() <= 1 || r.height() <= 1) return;
  QPainter p(&impl_->surface);
  const QPalette pal = QApplication::palette();
  p.setPen(pal.color(QPalette::Light));
  p.drawLine(r.left, r.top, r.right - 1, r.top);
  p.drawLine(r.left, r.top, r.left, r.bottom - 1);
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(r.left, r.bottom - 1, r.right - 1, r.bottom - 1);
  p.drawLine(r.right - 1, r.top, r.right - 1, r.bottom - 1);
  invalidate();
}

OwnedImage Window::grab_surface() const { return from_qimage(impl_->surface); }

}  // namespace zenfir::gui
