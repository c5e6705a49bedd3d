#pragma once

// Internal to the window layer: the widgets behind a Window and its bookkeeping.

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "platform/gui/menu.h"
#include "platform/gui/window.h"

namespace zenfir::gui {

class ClientWidget;
class TopWidget;

// Follows a run of window-system moves/resizes and decides when a user drag begins and ends.
class MoveSizeTracker {
 public:
  explicit MoveSizeTracker(Window& window);
  void changed(bool sizing);  // a spontaneous geometry change
  void finish();              // no change for a while
  bool active() const { return active_; }

 private:
  Window& window_;
  QTimer idle_;
  bool active_ = false;
};

struct Window::Impl {
  Window* self = nullptr;
  WindowProcedure procedure;
  bool top_level = false;
  bool destroyed = false;
  bool painting = false;  // inside kWmPaint: drawing must not schedule another paint
  std::shared_ptr<bool> alive_token = std::make_shared<bool>(true);
  const MessagePayload* current_payload = nullptr;

  QPointer<TopWidget> top;        // top-level windows only
  QPointer<ClientWidget> client;  // drawing area; for child windows also the outermost widget

  QImage surface;
  uint32_t background_rgb = 0xF0F0F0;

  std::map<uintptr_t, std::unique_ptr<QTimer>> timers;
  std::unique_ptr<Menu> menu_bar;
  std::vector<std::unique_ptr<Control>> controls;
  std::unique_ptr<MoveSizeTracker> tracker;

  // Geometry we set ourselves, so that the echo from the window system is not taken for a user move.
  QRect expected_geometry;

  intptr_t deliver(uint32_t msg, uintptr_t wparam, intptr_t lparam, const MessagePayload& payload);
  void resize_surface(const QSize& size);
  QWidget* outer() const;
};

class ClientWidget : public QWidget {
 public:
  ClientWidget(Window& window, QWidget* parent);
  void detach() { window_ = nullptr; }  // the Window is going away; later events are dropped

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void closeEvent(QCloseEvent*) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab is a key like any other

 private:
  void send_key(QKeyEvent* event, bool up);
  Window* window_;
};

class TopWidget : public QWidget {
 public:
  TopWidget(Window& window, QWidget* owner);
  void detach() { window_ = nullptr; }  // the Window is going away; later events are dropped

 protected:
  void closeEvent(QCloseEvent*) override;
  void moveEvent(QMoveEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;
  bool focusNextPrevChild(bool) override { return false; }

 private:
  void geometry_changed(bool sizing, bool spontaneous);
  Window* window_;
};

// Registry of live windows and controls by handle.
WindowHandle register_window(Window* window, bool top_level);
void unregister_window(WindowHandle handle);
WindowHandle register_control(Control* control);
void unregister_control(WindowHandle handle);

const MoveSizeHooks& move_size_hooks();

uintptr_t mouse_key_flags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

}  // namespace zenfir::gui
